/*
 * Swaps a whole-window update screen in and out as the unsupported-firmware verdict changes. The
 * constructor takes over the page and binds the verdict to follow(), which removes the old screen,
 * enables or disables the page and, given a verdict, lays a new screen over it. The screen carries
 * one card, whose buttons use the container when clicked, so the container has to outlive them. No
 * layout manages page and screen; follow() and resizeEvent() set their geometry by hand.
 */
#include "zumbralo/ui/qor/qor_unsupported_gate.h"

#include <vector>

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/platform/web_links.h"
#include "zumbralo/qor/qor_update_advice.h"
#include "zumbralo/ui/qor/qor_backup_card.h"
#include "zumbralo/ui/qor/qor_notice_parts.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/state/qor/qor_unsupported.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QCoro::Task<void> showBackup(QPointer<QWidget> context, ProviderContainer* container) {
  if (!context) co_return;
  // A named local lives in the coroutine frame, so the builder lasts until the awaited dialog is
  // done.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [container](ZumbDialogRoute<bool> route) {
    return new QorBackupDialog(*container, [route] { route.pop(); });
  };
  co_await showZumbDialog<bool>(build, context);
}

QWidget* card(ProviderContainer& container, const QorUnsupported& verdict, QWidget* screen) {
  const QorUpdateTexts texts = qorUnsupportedTexts(verdict);
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(dialogTitle("qor-unsupported-title", q(texts.title)));
  column->addSpacing(12);
  column->addWidget(keyedText("qor-unsupported-body", q(texts.body), kitLabelFont(14, 400)));
  column->addSpacing(18);

  // The click handlers run long after this function has returned, so they hold the container's
  // address and a copy of each URI, not the locals.
  ProviderContainer* c = &container;
  const auto open = [c](QUrl uri) { return [c, uri] { c->read(qorOpenLinkProvider)(uri); }; };
  std::vector<QWidget*> buttons;
  const std::optional<std::string> latest = verdict.latestLabel();
  // The direct download needs both the URI and a label for its caption; with either missing, the
  // button opens feedBase instead.
  if (verdict.downloadUri && latest) {
    buttons.push_back(qorNoticeButton("qor-unsupported-download", "Download " + q(*latest), open(*verdict.downloadUri), true));
  } else {
    buttons.push_back(qorNoticeButton("qor-unsupported-download", "Get the update", open(verdict.feedBase), true));
  }
  if (verdict.notesUri) buttons.push_back(qorNoticeButton("qor-unsupported-notes", "What's new", open(*verdict.notesUri)));
  // follow() can delete the screen while the card's handlers are still about, so the backup gets a
  // pointer that turns null with it.
  QPointer<QWidget> self(screen);
  buttons.push_back(qorNoticeButton("qor-unsupported-backup", "Back up first",
                                    [self, c] { detach(showBackup(self, c), "opening the backup"); }));
  buttons.push_back(qorNoticeButton("qor-unsupported-disconnect", "Disconnect",
                                    [c] { detach(disconnectDevice(*c), "disconnecting"); }));
  column->addWidget(qorNoticeButtonRow(buttons));
  return new ZumbDialog(content, {.maxWidth = 560, .padding = {24, 22, 24, 18}});
}

}  // namespace

QorUnsupportedGate::QorUnsupportedGate(ProviderContainer& container, QWidget* page, QWidget* parent)
    : QWidget(parent), container_(container), page_(page) {
  setObjectName("qor-unsupported-gate");
  // Qt hides a widget when its parent changes, hence the show() that follows.
  page_->setParent(this);
  page_->show();
  bindProvider(this, container, qorUnsupportedProvider,
               [this](const std::optional<QorUnsupported>& verdict) { follow(verdict); });
}

void QorUnsupportedGate::follow(const std::optional<QorUnsupported>& verdict) {
  // An equal verdict keeps the screen that is up, and its focus. With no verdict yet and no
  // screen, both tests hold and nothing happens.
  if (verdict == shown_ && (screen_ != nullptr) == verdict.has_value()) return;
  shown_ = verdict;
  if (screen_) {
    // Hiding takes effect at once, while deletion waits for the event loop, so a handler of the
    // old screen that is still running can finish.
    screen_->hide();
    screen_->deleteLater();
    screen_ = nullptr;
  }
  // Has to come before the return below, so that a withdrawn verdict enables the page again.
  page_->setEnabled(!verdict);
  if (!verdict) return;
  screen_ = new QorUnsupportedScreen(container_, *verdict, this);
  // The gate may not be resized again for a long time, so the new screen gets its size here.
  screen_->setGeometry(rect());
  screen_->show();
  screen_->raise();
  screen_->setFocus();
}

void QorUnsupportedGate::resizeEvent(QResizeEvent*) {
  page_->setGeometry(rect());
  if (screen_) screen_->setGeometry(rect());
}

QorUnsupportedScreen::QorUnsupportedScreen(ProviderContainer& container, const QorUnsupported& verdict, QWidget* parent)
    : QWidget(parent) {
  setObjectName("qor-unsupported-screen");
  setFocusPolicy(Qt::StrongFocus);
  holdChild(this, card(container, verdict, this));
}

void QorUnsupportedScreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), gradientIn(appTheme(this).faceGradient, rect()));
}

// Nothing beneath the screen may be reached.
void QorUnsupportedScreen::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace zumbralo
