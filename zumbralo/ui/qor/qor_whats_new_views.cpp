/*
 * Builds the what's-new banner and the dialog it opens. A change of the visible notice, of the
 * loaded feed or of the device model runs follow(), which reads all three afresh, so it doesn't
 * matter which one fired. The banner's "See what's new" button carries copies of what was read,
 * and these pass by value through openDialog() and showQorWhatsNewDialog() to the dialog page.
 */
#include "zumbralo/ui/qor/qor_whats_new_views.h"

#include <exception>
#include <vector>

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/model/device_model.h"
#include "zumbralo/platform/web_links.h"
#include "zumbralo/ui/qor/qor_notice_parts.h"
#include "zumbralo/ui/qor/qor_notice_state.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/qor_whats_new_state.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// A four-pointed sparkle with a small one beside it, in the text's colour.
class Sparkle : public QWidget {
 public:
  // The coordinates in paintEvent() are made for this square, so both have to change together: the
  // big star spans x 0.5 to 16.5 and y 3.5 to 19.5, the small one x 12 to 20 and y 0.5 to 8.5.
  Sparkle() { setFixedSize(20, 20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Goes from tip to tip, clockwise from the top. Each side is a quadratic curve pulled in by a
    // control point near the centre: with radius 8, w is 2.24.
    const auto star = [](QPointF c, double r) {
      QPainterPath path;
      const double w = r * 0.28;
      path.moveTo(c.x(), c.y() - r);
      path.quadTo(c.x() + w, c.y() - w, c.x() + r, c.y());
      path.quadTo(c.x() + w, c.y() + w, c.x(), c.y() + r);
      path.quadTo(c.x() - w, c.y() + w, c.x() - r, c.y());
      path.quadTo(c.x() - w, c.y() - w, c.x(), c.y() - r);
      return path;
    };
    const QColor ink = qcolor(appTheme(this).selectInk);
    p.fillPath(star({8.5, 11.5}, 8), ink);
    p.fillPath(star({16, 4.5}, 4), ink);
  }
};

// The notice lives in the coroutine's own parameters, so a rebuild of the banner that deletes the
// pressed button doesn't take it away. A banner already gone opens nothing.
QCoro::Task<void> openDialog(QPointer<QWidget> context, ProviderContainer& container, QorWhatsNew whatsNew,
                             QorWhatsNewNotice notice, bool ec, bool t2) {
  if (!context) co_return;
  co_await showQorWhatsNewDialog(context, container, std::move(whatsNew), std::move(notice), ec, t2);
}

}  // namespace

QorNoticeBanner::QorNoticeBanner(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("qor-notice-banner");
  bareColumn(this);
  bindProvider(this, container, qorNoticeVisibleProvider, [this](const std::optional<QorWhatsNewNotice>&) { follow(); });
  bindProvider(this, container, qorWhatsNewProvider, [this](const AsyncValue<std::optional<QorWhatsNew>>&) { follow(); },
               false);
  bindProvider(this, container, effectiveDeviceModelProvider, [this](const DeviceModel&) { follow(); }, false);
}

void QorNoticeBanner::follow() {
  const std::optional<QorWhatsNewNotice> notice = container_.read(qorNoticeVisibleProvider);
  // A feed with no value yet and a loaded feed without news both become nullopt here, so one test
  // below covers them.
  const std::optional<QorWhatsNew> whatsNew = container_.read(qorWhatsNewProvider).value().value_or(std::nullopt);
  const DeviceModel model = container_.read(effectiveDeviceModelProvider);
  const bool ec = model == DeviceModel::emberCrate, t2 = model == DeviceModel::torvane2;
  // Compared by id, so a rebuild caused by the feed or the model doesn't mark the same notice
  // again. When the notice goes, shownId_ is emptied, and the same id coming back is marked anew.
  if (notice && shownId_ != notice->id) {
    try {
      container_.read(appearancePrefsProvider)->markQorNoticeSeen(notice->id);
    } catch (const std::exception&) {
      // The preferences keep the list in memory when they cannot store it.
    }
  }
  shownId_ = notice ? std::optional<std::string>(notice->id) : std::nullopt;
  // A click on a button inside this panel may lead here, so the panel is hidden at once but
  // deleted only when control is back in the event loop.
  if (body_) {
    body_->hide();
    body_->deleteLater();
    body_ = nullptr;
  }
  if (!whatsNew || !notice) {
    setVisible(false);
    return;
  }
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  QHBoxLayout* head = bareRow(column);
  head->addWidget(new Sparkle, 0, Qt::AlignTop);
  head->addSpacing(8);
  // The flags go in as t2, ec here, the reverse of openDialog() and the dialog's constructor. Both
  // are bool, so the compiler won't notice a swap.
  head->addWidget(qorNoticeHeading("qor-notice-title", q(qorNoticeTitle(*whatsNew, *notice, t2, ec))), 1);
  if (notice->intro) {
    column->addSpacing(6);
    column->addWidget(qorNoticeBody("qor-notice-intro", q(*notice->intro)));
  }
  column->addSpacing(12);
  ProviderContainer* c = &container_;
  QPointer<QWidget> self(this);
  const std::string id = notice->id;
  column->addWidget(qorNoticeButtonRow(
      {qorNoticeButton("qor-notice-see", "See what's new",
                       [self, c, whatsNew = *whatsNew, notice = *notice, ec, t2] {
                         detach(openDialog(self, *c, whatsNew, notice, ec, t2), "opening what's new");
                       }, true),
       qorNoticeButton("qor-notice-close", "Close", [c, id] { c->set(qorNoticeClosedProvider, std::optional<std::string>(id)); })}));
  body_ = qorNoticePanel(content);
  layout()->addWidget(body_);
  setVisible(true);
}

QorWhatsNewDialog::QorWhatsNewDialog(ProviderContainer& container, QorWhatsNew whatsNew, QorWhatsNewNotice notice,
                                     bool isEmberCrate, bool isTorvane2, ZumbDialogRoute<bool> route, QWidget* parent)
    : QWidget(parent) {
  setObjectName("qor-whats-new-dialog");
  QVBoxLayout* column = bareColumn(this);
  const bool family = isEmberCrate || isTorvane2;
  const std::string title =
      family ? qorWhatsNewDialogTitle(whatsNew, notice, isTorvane2, isEmberCrate) : "What's new in " + whatsNew.version;
  column->addWidget(dialogTitle("qor-whats-new-title", q(title)));
  column->addSpacing(14);
  const QFont body = kitLabelFont(14, 400);
  // With at least one section, the intro and the sections are shown and notice.text is left out.
  // Without sections only notice.text appears, even if there is an intro.
  if (!notice.sections.empty()) {
    if (notice.intro) {
      column->addWidget(keyedText("qor-whats-new-intro", q(*notice.intro), body));
      column->addSpacing(10);
    }
    int n = 0;
    for (const QorNoticeSection& section : notice.sections) {
      auto* paragraph = new KitText({.spans = {{q(section.title) + ": ", true}, {q(section.text), false}}, .font = body});
      paragraph->setObjectName(QString("qor-whats-new-section-%1").arg(++n));
      column->addWidget(paragraph);
      column->addSpacing(8);
    }
  } else {
    column->addWidget(keyedText("qor-whats-new-text", q(notice.text), body));
    column->addSpacing(8);
  }
  column->addSpacing(10);
  std::vector<QWidget*> buttons;
  if (!family) {
    ProviderContainer* c = &container;
    const QUrl url = whatsNew.url;
    buttons.push_back(qorNoticeButton("qor-whats-new-notes", "Release notes", [c, url] { c->read(qorOpenLinkProvider)(url); }));
  }
  buttons.push_back(qorNoticeButton("qor-whats-new-close", "Close", [route] { route.pop(true); }, true));
  column->addWidget(qorNoticeButtonRow(buttons));
}

QCoro::Task<void> showQorWhatsNewDialog(QWidget* context, ProviderContainer& container, QorWhatsNew whatsNew,
                                        QorWhatsNewNotice notice, bool isEmberCrate, bool isTorvane2) {
  ProviderContainer* c = &container;
  // The builder owns copies of the notice and stays in the coroutine's frame until the dialog
  // closes. The answer is dropped, since nothing depends on how it was closed.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [c, whatsNew, notice, isEmberCrate,
                                                          isTorvane2](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(new QorWhatsNewDialog(*c, whatsNew, notice, isEmberCrate, isTorvane2, route),
                          {.maxWidth = 560, .padding = kDialogPadding});
  };
  co_await showZumbDialog<bool>(build, context);
}

}  // namespace zumbralo
