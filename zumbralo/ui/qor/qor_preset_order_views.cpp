/*
 * Takes a change of the preset order from question to pedal, and shows the controls for undo and
 * reset. Move, undo and reset each work out an order and hand it to qorBackupAndWriteOrder(), the
 * one place here that calls writePresetOrder(). Move and reset ask first through
 * qorConfirmPresetOrder() and want a backup; undo does neither. These are coroutines that wait on
 * dialogs and the device, so they hold the context widget in a QPointer and give up if it was
 * hidden or destroyed before the write. The two widgets rebuild themselves from the last order
 * recorded and start the coroutines with themselves as the context.
 */
#include "zumbralo/ui/qor/qor_preset_order_views.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/qor/qor_preset_order.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

bool shown(const QPointer<QWidget>& view) { return view && view->isVisible(); }

// A question with Cancel (false) and a primary action (true); a close by other means is false.
QCoro::Task<bool> ask(QWidget* context, const char* key, QString title, std::vector<QString> lines, QString note,
                      QString action) {
  // Captured by value: the dialog calls the builder on its own account, and the copies do not
  // depend on the caller's strings. key is a plain pointer and must be a literal or live as long.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [key, title, lines, note, action](ZumbDialogRoute<bool> route) {
    auto* content = new QWidget;
    content->setObjectName(key);
    QVBoxLayout* column = bareColumn(content);
    column->addWidget(dialogTitle("qor-order-title", title));
    column->addSpacing(12);
    int i = 0;
    for (const QString& line : lines) {
      auto* text = keyedText("qor-order-line", line, kitLabelFont(14, 400));
      text->setObjectName(QString("qor-order-line-%1").arg(i++));
      column->addWidget(text);
      column->addSpacing(6);
    }
    if (!note.isEmpty()) {
      column->addSpacing(4);
      column->addWidget(keyedText("qor-order-note", note, kitLabelFont(12, 400), inkMutedOf));
    }
    column->addSpacing(20);
    QHBoxLayout* buttons = bareRow(column);
    buttons->addStretch(1);
    auto* cancel = new ZumbButton({.label = "Cancel", .onPressed = [route] { route.pop(false); }});
    cancel->setObjectName("qor-order-cancel");
    auto* apply = new ZumbButton({.label = action, .onPressed = [route] { route.pop(true); }, .footswitch = true});
    apply->setObjectName("qor-order-apply");
    buttons->addWidget(cancel);
    buttons->addSpacing(10);
    buttons->addWidget(apply);
    return new ZumbDialog(content, {.maxWidth = 480, .padding = kDialogPadding});
  };
  const std::optional<bool> answer = co_await showZumbDialog<bool>(build, context);
  co_return answer.value_or(false);
}

// One entry for each slot, in slot order, with an empty string where no name is known, so the
// position alone tells the slot.
std::vector<std::string> namesBefore(ProviderContainer& container) {
  const std::map<PresetRef, std::string> names = container.read(presetNamesProvider);
  std::vector<std::string> out;
  for (int i = 0; i < kQorOrderSlots; ++i) {
    const auto it = names.find(qorUserRef(i));
    out.push_back(it == names.end() ? std::string() : it->second);
  }
  return out;
}

// The backup written before the order; false when it was not saved (cancelled or failed).
QCoro::Task<bool> saveBackup(ProviderContainer& container, std::vector<int> order) {
  // A failure here must not end the caller's coroutine: an exception counts as no backup, and the
  // caller then asks whether to go on.
  try {
    const QDateTime now = container.read(wallClockProvider)();
    const std::string text = qorPresetOrderBackup(container, order);
    const std::string name = qorPresetOrderFileName(now);
    Bytes bytes(text.begin(), text.end());
    std::vector<std::string> extensions{"json"};
    std::string title = "Save a backup of the preset order";
    const std::optional<std::string> path =
        co_await saveBytesFile(container, std::move(bytes), std::move(title), name, std::move(extensions));
    co_return path.has_value();
  } catch (const std::exception&) {
    co_return false;
  }
}

}  // namespace

std::string qorPresetOrderBackup(ProviderContainer& container, const std::vector<int>& order) {
  QorPresetOrderBackupInput in;
  in.order = order;
  // Reads the names as they are now, so this must run before the order is written.
  in.namesBefore = namesBefore(container);
  const QorState state = container.read(qorControllerProvider);
  if (state.caps && state.caps->info) in.qorVersion = state.caps->info->version;
  if (const std::optional<PresetRef> current = container.read(currentPresetProvider)) in.currentBefore = current->label();
  in.created = container.read(wallClockProvider)();
  return qorPresetOrderBackupText(in);
}

// Adds the warnings that hold for any reorder to the caller's own lines and returns the answer. It
// writes nothing; on yes the caller goes on to qorBackupAndWriteOrder().
QCoro::Task<bool> qorConfirmPresetOrder(QWidget* context, ProviderContainer& container, std::vector<std::string> lines,
                                        QString title) {
  std::vector<QString> shownLines;
  for (const std::string& line : lines) shownLines.push_back(qs(line));
  shownLines.push_back(
      "MIDI controllers and CC 1 / bank / next-previous select presets by number: these numbers will now play "
      "different sounds.");
  if (container.read(qorDeviceFamilyProvider) == DeviceModel::torvane2) {
    shownLines.push_back(
        "Torvane 2: the A / B / C keys keep their presets (a key follows its preset, not the position). Before you "
        "flash an older Torvane 2 firmware, use Reset order.");
  }
  QString note = "No preset is changed, only their positions. A backup of the order is downloaded first.";
  if (container.read(presetModifiedProvider)) note += " Your unsaved changes stay on the current preset.";
  const bool yes = co_await ask(context, "qor-order-confirm", title, shownLines, note, "Apply");
  co_return yes;
}

// Runs risk acknowledgement, backup and write in that order, so a refusal at any step leaves the
// pedal's order alone. True comes back only when the write succeeded. The container is held by
// reference across the waits and must outlive the coroutine.
QCoro::Task<bool> qorBackupAndWriteOrder(QWidget* context, ProviderContainer& container, std::vector<int> order,
                                         bool backup) {
  const QPointer<QWidget> view(context);
  ProviderContainer& c = container;
  const bool acknowledged = co_await ensureQorRiskAcknowledged(view, c);
  if (!acknowledged || !shown(view)) co_return false;
  if (backup) {
    const bool saved = co_await saveBackup(c, order);
    if (!saved) {
      // With the view gone there is no one to ask, so it stops rather than writing without a
      // backup.
      if (!shown(view)) co_return false;
      std::vector<QString> question{"Continue without a backup of the preset order?"};
      const bool goOn = co_await ask(view, "qor-order-no-backup", "No backup saved", std::move(question), QString(),
                                     "Continue");
      if (!goOn) co_return false;
    }
  }
  if (!shown(view)) co_return false;
  const QorOpResult result = co_await c.notifier(qorControllerProvider).writePresetOrder(order);
  // Once the write has begun its result is returned whatever became of the view; only the message
  // needs it.
  if (!result.ok && shown(view)) {
    co_await showQorMessage(view, "Preset order not changed", qs(result.message), true);
  }
  co_return result.ok;
}

QCoro::Task<void> qorConfirmAndReorder(QWidget* context, ProviderContainer& container, int from, QorReorderTarget target) {
  const std::optional<std::vector<int>> order = target.orderFor(from);
  // A drop that yields no order ends here, before any question.
  if (!order) co_return;
  const QPointer<QWidget> view(context);
  ProviderContainer& c = container;
  const std::vector<std::string> lines = qorReorderLines(from, target, c.read(presetNamesProvider));
  const bool yes = co_await qorConfirmPresetOrder(view, c, lines, "Move presets?");
  if (!yes || !shown(view)) co_return;
  // Writes the order worked out before the question, for the same move whose lines were shown.
  co_await qorBackupAndWriteOrder(view, c, *order, true);
}

QCoro::Task<void> qorUndoPresetOrder(QWidget* context, ProviderContainer& container) {
  const std::optional<QorLastPresetOrder> last = container.read(qorLastPresetOrderProvider);
  if (!last) co_return;
  const QPointer<QWidget> view(context);
  ProviderContainer& c = container;
  // Applying an order and then its inverse leads back: 1, 2, 0 followed by 2, 0, 1 gives 0, 1, 2.
  const std::vector<int> inverse = qorOrderInverse(last->order);
  const bool written = co_await qorBackupAndWriteOrder(view, c, inverse, false);
  // The controller has just recorded the inverse; nothing is left to undo.
  if (written) c.set(qorLastPresetOrderProvider, std::optional<QorLastPresetOrder>());
}

QCoro::Task<void> qorResetPresetOrder(QWidget* context, ProviderContainer& container) {
  const QPointer<QWidget> view(context);
  ProviderContainer& c = container;
  // Asks the pedal itself, as the order may stem from earlier reorders that the last recorded one
  // does not cover.
  const std::optional<QorPresetOrder> read = co_await c.notifier(qorControllerProvider).readPresetOrder();
  if (!shown(view)) co_return;
  if (!read) {
    co_await showQorMessage(view, "Preset order", "No answer from the pedal (12 37).", true);
    co_return;
  }
  if (read->order == qorOrderIdentity()) {
    co_await showQorMessage(view, "Preset order", "The presets are already in their original order.");
    co_return;
  }
  std::vector<std::string> resetLines{"Every user preset goes back to its original slot number (as before any reorder)."};
  const bool yes = co_await qorConfirmPresetOrder(view, c, std::move(resetLines), "Reset the preset order?");
  if (!yes || !shown(view)) co_return;
  // An order is written relative to the present one, as undo shows with its inverse, so the plain
  // identity would change nothing; this works out the order that leads back to it.
  co_await qorBackupAndWriteOrder(view, c, qorOrderToIdentity(read->order), true);
}

// ---- the undo strip ----

QorReorderUndoBar::QorReorderUndoBar(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("qor-reorder-undo-bar");
  bareColumn(this);
  bindProvider(this, container_, qorLastPresetOrderProvider,
               [this](const std::optional<QorLastPresetOrder>&) { rebuild(); });
}

void QorReorderUndoBar::rebuild() {
  // First, so that the timer of the old strip cannot take away the new one.
  timer_.reset();
  if (strip_) {
    layout()->removeWidget(strip_);
    strip_->hide();
    // Deleted later, because the rebuild may be running inside a press on the strip's own button.
    strip_->deleteLater();
    strip_ = nullptr;
  }
  const std::optional<QorLastPresetOrder> last = container_.read(qorLastPresetOrderProvider);
  if (!last) return;
  const std::shared_ptr<Clock> clock = container_.read(clockProvider);
  // Recorded at 100 s and rebuilt at 104 s, the strip gets a 6 s timer; at 110 s or later none is
  // shown.
  const Millis elapsed = clock->now() - last->atClock;
  if (elapsed >= shownFor) return;
  strip_ = new QWidget;
  strip_->setObjectName("qor-reorder-undo-strip");
  auto* row = new QHBoxLayout(strip_);
  row->setContentsMargins(4, 4, 4, 4);
  row->addWidget(keyedText("qor-reorder-undo-text", "Order saved", kitLabelFont(13, 500)), 1, Qt::AlignVCenter);
  QPointer<QorReorderUndoBar> self(this);
  ProviderContainer* c = &container_;
  // The bar is the context, not the strip: the strip may go by timer while undo waits on a dialog,
  // and that must not stop it. The container pointer must stay valid as long as the button.
  auto* undo = new ZumbButton({.label = "Undo",
                               .onPressed = [self, c] { detach(qorUndoPresetOrder(self, *c), "preset order undo"); },
                               .height = 32,
                               .minWidth = 72});
  undo->setObjectName("qor-reorder-undo");
  row->addWidget(undo, 0, Qt::AlignVCenter);
  layout()->addWidget(strip_);
  strip_->show();
  // What is left of the 10 s on the container's clock: a rail built anew mid-way keeps the end.
  clock_ = clock;
  timer_ = std::make_unique<Timer>(*clock_);
  timer_->start(shownFor - elapsed, [this] {
    // Only the strip goes; the record stays in the provider, so the settings row keeps its "Undo
    // last".
    if (!strip_) return;
    layout()->removeWidget(strip_);
    strip_->hide();
    strip_->deleteLater();
    strip_ = nullptr;
  });
}

// ---- the settings card's row ----

QorPresetOrderSection::QorPresetOrderSection(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("qor-preset-order-section");
  bareColumn(this);
  // Support, the controller's state and the last order each decide part of the row, so a change in
  // one of them rebuilds it whole.
  bindProvider(this, container_, qorPresetOrderSupportedProvider, [this](const bool&) { rebuild(); });
  bindProvider(this, container_, qorControllerProvider, [this](const QorState&) { rebuild(); }, false);
  bindProvider(this, container_, qorLastPresetOrderProvider, [this](const std::optional<QorLastPresetOrder>&) { rebuild(); },
               false);
}

void QorPresetOrderSection::rebuild() {
  if (row_) {
    layout()->removeWidget(row_);
    row_->hide();
    row_->deleteLater();
    row_ = nullptr;
  }
  const bool supported = container_.read(qorPresetOrderSupportedProvider);
  // Hiding the section also stops a coroutine started from it at its next shown() check.
  setVisible(supported);
  if (!supported) return;
  // While the controller is busy both buttons get an empty handler, so a press cannot start a
  // second write; the change of state that ends it builds them anew with handlers.
  const bool busy = container_.read(qorControllerProvider).busy;
  QPointer<QorPresetOrderSection> self(this);
  ProviderContainer* c = &container_;
  auto* controls = new QWidget;
  auto* buttons = new QHBoxLayout(controls);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(8);
  // Offered as long as an order is recorded, without the strip's time limit.
  if (container_.read(qorLastPresetOrderProvider)) {
    auto* undo = new ZumbButton(
        {.label = "Undo last",
         .onPressed = busy ? std::function<void()>() : [self, c] { detach(qorUndoPresetOrder(self, *c), "undo last"); },
         .height = 36,
         .minWidth = 96});
    undo->setObjectName("qor-order-undo-last");
    buttons->addWidget(undo);
  }
  auto* reset = new ZumbButton(
      {.label = "Reset order",
       .onPressed = busy ? std::function<void()>() : [self, c] { detach(qorResetPresetOrder(self, *c), "reset order"); },
       .height = 36,
       .minWidth = 96});
  reset->setObjectName("qor-order-reset");
  buttons->addWidget(reset);
  row_ = new QorRow({.label = "Order",
                     .control = controls,
                     .caption = "Drag a User preset in the list (touch: long-press)",
                     .info = "Drop it on the line between two presets to insert it there, or on another preset to swap "
                             "them. Nothing is overwritten: only the numbers change. Reset order puts every preset back "
                             "on its original number: do it before you go back to the stock firmware.",
                     .infoAnchor = "presets-order",
                     .stackNarrow = true,
                     .qorChip = false,
                     .container = &container_});
  layout()->addWidget(row_);
  row_->show();
}

}  // namespace zumbralo
