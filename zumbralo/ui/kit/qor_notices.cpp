/*
 * Asks the user to confirm before a write to the pedal and lets a coroutine wait for the yes or
 * no. Both ensure functions take the same path: first the cases that need no question, then an
 * answer already pending in the container, and last a dialog of their own. The shared state is
 * QorNoticesPending: the first caller puts a Completer there before it waits, later callers wait
 * on a copy, and the first caller clears the entry and completes it when its dialog ends.
 * Preferences are written only after a yes, and a write that fails with a standard exception is
 * logged without changing the answer.
 */
#include "zumbralo/ui/kit/qor_notices.h"

#include <exception>
#include <memory>
#include <optional>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>

#include "zumbralo/model/transport_kind.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/image_blur.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_surface.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {

namespace {

// The answers of the notice dialogs open now, one per notice, kept by the container.
struct QorNoticesPending {
  // Set while a caller waits for the risk dialog; empty means that the next caller opens one.
  std::optional<Completer<bool>> risk;
  std::optional<Completer<bool>> ble;
};

// Held through a shared pointer so that a waiting coroutine and its scope guard keep the state
// alive on their own, whatever becomes of the container.
const Provider<std::shared_ptr<QorNoticesPending>> qorNoticesPendingProvider(
    "qorNoticesPendingProvider", [](Ref&) { return std::make_shared<QorNoticesPending>(); });

QColor wellInkOf(const AppTheme& theme) { return qcolor(theme.wellInk); }

ZumbButton* dialogButton(const char* key, const QString& label, std::function<void()> action, bool primary) {
  auto* b = new ZumbButton({.label = label, .onPressed = std::move(action), .height = 38, .minWidth = 104,
                            .footswitch = primary});
  b->setObjectName(key);
  return b;
}

void buttonRow(QVBoxLayout* column, ZumbButton* cancel, ZumbButton* primary) {
  QHBoxLayout* row = bareRow(column);
  row->addStretch(1);
  row->addWidget(cancel);
  row->addSpacing(10);
  row->addWidget(primary);
}

// Hands a press on its child (a text) to `onTap`.
class Tappable final : public QWidget {
 public:
  Tappable(QWidget* child, std::function<void()> onTap) : onTap_(std::move(onTap)) {
    // Adding the child to the layout also makes this widget its parent and owner.
    bareColumn(this)->addWidget(child);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // An accepted press makes this widget the one that receives the release; the default handler
  // would pass the press on to the parent.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release outside the widget does nothing, so a press can be called off by dragging away.
    if (rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

QWidget* riskDialogPage(ZumbDialogRoute<bool> route) {
  auto* page = new QWidget;
  page->setObjectName("qor-risk-dialog");
  QVBoxLayout* column = bareColumn(page);
  column->addWidget(dialogTitle("qor-risk-title", "Before you write to the pedal"));
  column->addSpacing(14);
  column->addWidget(new QorRiskNotice);
  column->addSpacing(20);
  buttonRow(column, dialogButton("qor-risk-cancel", "Cancel", [route] { route.pop(false); }, false),
            dialogButton("qor-risk-accept", "I understand", [route] { route.pop(true); }, true));
  return page;
}

// Keeps a failed write from leaving the coroutine. Without the catch, the exception would skip the
// completion with the real answer, and the scope guard would tell the waiting callers false
// although the user had agreed.
void store(const std::function<void()>& write) {
  try {
    write();
  } catch (const std::exception& error) {
    // The answer stays in memory for the run.
    logPreferencesWriteError(error);
  }
}

}  // namespace

// ---- the risk notice ----

QorRiskNotice::QorRiskNotice(QWidget* parent) : QWidget(parent) {
  setObjectName("qor-risk-notice");
  QVBoxLayout* column = bareColumn(this);
  column->setContentsMargins(16, 14, 16, 14);
  column->addWidget(keyedText("qor-risk-line-1", "⚠ AT YOUR OWN RISK. Unofficial, not affiliated with Helvaran.",
                              kitLabelFont(15, QFont::Bold), wellInkOf));
  column->addSpacing(8);
  column->addWidget(keyedText("qor-risk-line-2",
                              "We do NOT guarantee that the custom firmware or this app work on your device: it is "
                              "being tested on our own unit only, and different hardware revisions may exist on which "
                              "it may not work or may brick the pedal.",
                              kitLabelFont(13, 400), wellInkOf));
  column->addSpacing(8);
  QFont italic = kitLabelFont(13, 400);
  italic.setItalic(true);
  column->addWidget(keyedText("qor-risk-line-3", "Provided as is, without warranty.", italic, wellInkOf));
}

void QorRiskNotice::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  const AppTheme& theme = appTheme(this);
  const QRectF box = QRectF(rect());
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  // The fill goes down first because the recess is painted over it; blur_ is a member so that it
  // lasts from one paint to the next.
  p.fillPath(shape, qcolor(theme.selectFill));
  RecessPainter::paint(p, box, theme, radius, std::nullopt, blur_);
}

QCoro::Task<bool> ensureQorRiskAcknowledged(QWidget* context, ProviderContainer& container) {
  const std::shared_ptr<AppearancePrefs> prefs = container.read(appearancePrefsProvider);
  if (prefs->riskNoticeAcknowledged()) co_return true;
  const std::shared_ptr<QorNoticesPending> pending = container.read(qorNoticesPendingProvider);
  if (pending->risk) {
    // Copied out of the entry because the first caller resets it when its dialog ends, while this
    // coroutine may still be waiting on the answer.
    Completer<bool> shared = *pending->risk;
    co_return co_await shared;
  }

  Completer<bool> answer;
  // Entered before the first suspension. Nothing can run between the check above and this line on
  // the main thread, so two callers cannot both find the entry empty.
  pending->risk = answer;
  // However this ends, the callers that share the answer hear it, and the next write asks anew.
  auto settle = qScopeGuard([pending, answer]() mutable {
    // The guard also runs after a normal finish, when the answer has already been given, so the
    // code relies on a second complete() leaving the first result in place.
    pending->risk.reset();
    answer.complete(false);
  });
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(riskDialogPage(route), {.maxWidth = 480, .padding = kDialogPadding});
  };
  const std::optional<bool> shown = co_await showZumbDialog<bool>(build, context, {.barrierDismissible = false});
  // A dialog that ends without a value counts as declined, the same as Cancel, which pops false.
  const bool accepted = shown.value_or(false);
  if (accepted) store([&] { prefs->acknowledgeRiskNotice(); });
  // Cleared before completing, so that a caller resumed by the completion does not find the
  // finished entry.
  pending->risk.reset();
  answer.complete(accepted);
  co_return accepted;
}

// ---- the Bluetooth upload notice ----

BleUploadDialog::BleUploadDialog(ZumbDialogRoute<BleUploadAnswer> route, QWidget* parent)
    : QWidget(parent), route_(route) {
  setObjectName("qor-ble-upload-dialog");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("qor-ble-upload-title", "Bluetooth connection"));
  column->addSpacing(14);
  auto* advice = keyedText("qor-ble-upload-text",
                           "For IR and NAM uploads a wired USB connection is recommended. If you want to continue "
                           "anyway, click Continue.",
                           kitLabelFont(14, 400), wellInkOf);
  column->addWidget(new ZumbRecess(advice, {.radius = 10, .padding = {16, 14, 16, 14}}));
  column->addSpacing(14);
  QHBoxLayout* line = bareRow(column);
  // The switch reports a change to setDontShow(), which writes the value back into the switch, so
  // dontShow_ and the picture stay equal.
  toggle_ = new ZumbToggle({.value = false, .onChanged = [this](bool on) { setDontShow(on); }, .height = 26});
  toggle_->setObjectName("qorBleUploadDontShow");
  line->addWidget(toggle_);
  line->addSpacing(10);
  // A tap on the text inverts dontShow_ and takes the same route as the switch.
  auto* label = new Tappable(keyedText("qor-ble-upload-dont-show", "Don't show again", kitLabelFont(14, 400)),
                             [this] { setDontShow(!dontShow_); });
  label->setObjectName("qor-ble-upload-dont-show-label");
  line->addWidget(label);
  line->addStretch(1);
  column->addSpacing(20);
  // Cancel stores nothing, whatever the switch shows.
  buttonRow(column,
            dialogButton("qor-ble-upload-cancel", "Cancel", [this] { route_.pop(BleUploadAnswer{false, false}); }, false),
            dialogButton("qor-ble-upload-continue", "Continue", [this] { route_.pop(BleUploadAnswer{dontShow_, true}); },
                         true));
}

void BleUploadDialog::setDontShow(bool on) {
  dontShow_ = on;
  // Works on a copy of the current parameters so that the callback and the height survive the
  // change of value.
  ZumbToggle::Params params = toggle_->params();
  params.value = on;
  toggle_->setParams(std::move(params));
}

// The demo check comes first: with the virtual pedal active no notice is due, even if the
// transport reads as Bluetooth. The preferences are consulted only once a Bluetooth link is
// certain.
bool qorBleUploadNoticeDue(ProviderContainer& container) {
  if (container.read(qorDemoActiveProvider)) return false;
  if (container.read(transportKindProvider) != TransportKind::ble) return false;
  return !container.read(appearancePrefsProvider)->bleUploadHintDismissed();
}

QCoro::Task<bool> ensureBleUploadAcknowledged(QWidget* context, ProviderContainer& container) {
  // Checked before the pending entry, so a caller whose link is no longer Bluetooth goes on at
  // once even while an earlier caller's dialog is still open.
  if (!qorBleUploadNoticeDue(container)) co_return true;
  const std::shared_ptr<QorNoticesPending> pending = container.read(qorNoticesPendingProvider);
  if (pending->ble) {
    Completer<bool> shared = *pending->ble;
    co_return co_await shared;
  }

  // Held by this coroutine across the wait, since the dismissal is written only after the dialog
  // has closed.
  const std::shared_ptr<AppearancePrefs> prefs = container.read(appearancePrefsProvider);
  Completer<bool> answer;
  pending->ble = answer;
  auto settle = qScopeGuard([pending, answer]() mutable {
    pending->ble.reset();
    answer.complete(false);
  });
  std::function<QWidget*(ZumbDialogRoute<BleUploadAnswer>)> build = [](ZumbDialogRoute<BleUploadAnswer> route) {
    return new ZumbDialog(new BleUploadDialog(route), {.maxWidth = 460, .padding = kDialogPadding});
  };
  const std::optional<BleUploadAnswer> shown =
      co_await showZumbDialog<BleUploadAnswer>(build, context, {.barrierDismissible = false});
  // The test for a value comes first, so a dialog closed without an answer gives false and is not
  // dereferenced.
  const bool ok = shown && shown->ok;
  // The switch counts only together with Continue; a declined upload leaves the notice due next
  // time.
  if (ok && shown->dontShow) store([&] { prefs->dismissBleUploadHint(); });
  pending->ble.reset();
  answer.complete(ok);
  co_return ok;
}

}  // namespace zumbralo
