/*
 * Shows a list of log lines in a scrolling box, and lets the user pick, change or end the offline
 * demo. The two widgets are independent. The dialog keeps no choice of its own: its buttons write
 * qorDemoProvider and then close, and a change of that provider builds the content again from the
 * stored value. Its callbacks hold the container by pointer, so the container must outlive an open
 * dialog.
 */
#include "zumbralo/ui/qor/qor_demo_views.h"

#include <QHBoxLayout>
#include <QTimer>

#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_toolbar_rules.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Gives the part behind the first dot: "A.b" becomes "b". Without a dot, find() returns npos,
// adding 1 wraps it to 0, and the full name comes back.
std::string memberName(QorMockVariant variant) {
  const std::string full = name(variant);
  return full.substr(full.find('.') + 1);
}

}  // namespace

// ---- log ----

QorLogView::QorLogView(std::vector<std::string> lines, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-log-view");
  for (const std::string& line : lines) {
    // The break goes before a line once there is text, so none trails at the end. Empty lines at
    // the start vanish, while {"a", "", "b"} keeps its gap. A list of nothing but empty lines also
    // ends as "(empty)".
    if (!text_.isEmpty()) text_ += '\n';
    text_ += qs(line);
  }
  if (text_.isEmpty()) text_ = "(empty)";
  QFont mono = kitLabelFont(11, 400);
  mono.setFamily("monospace");
  mono.setStyleHint(QFont::Monospace);
  auto* text = new KitText(text_, mono, [](const AppTheme& theme) { return qcolor(theme.wellInk); });
  text->setObjectName("qor-log-text");
  auto* padded = new QWidget;
  auto* layout = new QVBoxLayout(padded);
  layout->setContentsMargins(10, 8, 10, 8);
  layout->addWidget(text);
  scroll_ = new KitScrollView(padded);
  auto* recess = new ZumbRecess(scroll_, {.radius = 8, .padding = QMarginsF(), .stripColor = std::nullopt});
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(recess);
  setFixedHeight(150);
}

void QorLogView::toEnd() { scroll_->setOffset(scroll_->maxOffset()); }

void QorLogView::showEvent(QShowEvent*) {
  toEnd();
  // Scrolls once more from the event loop, because layout work still queued at the show can change
  // the content's height and with it the largest offset. With `this` as context the call is
  // dropped if the view is deleted first.
  QTimer::singleShot(0, this, [this] { toEnd(); });
}

// A new size changes the largest offset, so the view goes back to the newest line, even if the
// user had scrolled up.
void QorLogView::resizeEvent(QResizeEvent*) { toEnd(); }

// ---- demo dialog ----

QorDemoDialog::QorDemoDialog(ProviderContainer& container, std::function<void()> close, QWidget* parent)
    : ZumbDialog(new QWidget, {.maxWidth = 560, .padding = kDialogPadding, .footer = nullptr}, parent),
      container_(container),
      close_(std::move(close)),
      body_(child()) {
  setObjectName("qor-demo-dialog");
  bindProvider(this, container, qorDemoProvider, [this](const auto&) { rebuild(); }, false);
  rebuild();
}

// Builds a complete new content widget and hands it to body_, so nothing in the old one has to be
// updated. The callbacks take copies of `close` and the container's pointer and thus need no
// member of the dialog.
void QorDemoDialog::rebuild() {
  const std::optional<QorMockVariant> chosen = container_.read(qorDemoProvider);
  ProviderContainer* ref = &container_;
  const std::function<void()> close = close_;
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(dialogTitle("qor-demo-title", "Offline demo"));
  column->addSpacing(12);
  column->addWidget(keyedText("qor-demo-intro",
                              "A virtual pedal runs inside this page: presets, edits, IR / Clone slots and the QOR "
                              "features work, but only locally. Nothing is sent to a MIDI or Bluetooth device. Choose "
                              "the firmware the virtual pedal runs: it restarts and the app probes it again.",
                              kitLabelFont(13, 400), inkMutedOf));
  column->addSpacing(12);
  for (const QorMockVariant variant : qorOfferedDemoVariants()) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    const std::string key = "demo-fw-" + memberName(variant);
    auto* button = new ZumbButton({.label = qs(label(variant)),
                                   .onPressed =
                                       [ref, variant, close] {
                                         ref->set(qorDemoProvider, std::optional<QorMockVariant>(variant));
                                         close();
                                       },
                                   .height = 36,
                                   .minWidth = 150,
                                   .footswitch = chosen == variant});
    button->setObjectName(qs(key));
    // One width for all, so that the hints start in one column.
    button->setFixedWidth(196);
    row->addWidget(button, 0, Qt::AlignTop);
    row->addWidget(keyedText((key + "-hint").c_str(), qs(demoVariantHint(variant)), kitLabelFont(12, 400)), 1);
    column->addLayout(row);
  }
  column->addSpacing(14);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(10);
  if (chosen) {
    buttons->addWidget(dialogButton("demo-exit", "Exit demo", [ref, close] {
      // An empty optional is the stored form of "no demo". It is set before close(), as in the
      // variant buttons.
      ref->set(qorDemoProvider, std::optional<QorMockVariant>());
      close();
    }));
  }
  buttons->addStretch(1);
  buttons->addWidget(dialogButton("demo-close", "Close", close));
  column->addLayout(buttons);
  body_.show(content);
}

QCoro::Task<void> openQorDemoDialog(QWidget* context, ProviderContainer& container) {
  ProviderContainer* ref = &container;
  // The route is copied into the close callback, so the dialog can end itself without knowing how
  // it was opened. No result is passed on, and the bool is just the route's type.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [ref](ZumbDialogRoute<bool> route) {
    return new QorDemoDialog(*ref, [route] { route.pop(); });
  };
  co_await showZumbDialog<bool>(build, context);
}

}  // namespace zumbralo
