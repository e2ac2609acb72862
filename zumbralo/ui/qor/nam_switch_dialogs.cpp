/*
 * Builds the dialogs around moving a pedal between the normal and the NAM firmware, and the
 * coroutines that chain them. A flow opens a dialog with showZumbDialog and waits for the value
 * its route is popped with; a missing or empty value has a meaning of its own in each flow. The
 * reset and backup dialogs keep one outer widget and swap its whole body when their state changes,
 * while the long work runs in static coroutines that hold the dialog by QPointer and test it after
 * each wait. How a forced reset stands is also published through two providers, outside the
 * dialog. Containers are passed by reference or plain pointer into work that outlives the call, so
 * the container has to outlive the dialogs.
 */
#include "zumbralo/ui/qor/nam_switch_dialogs.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/ui/nam/nam_model_manager.h"
#include "zumbralo/platform/clipboard.h"
#include "zumbralo/ui/qor/nam_switch_texts.h"
#include "zumbralo/ui/qor/qor_backup_card.h"
#include "zumbralo/ui/qor/qor_fw_flash_ui.h"
#include "zumbralo/ui/qor/qor_restore_dialog.h"
#include "zumbralo/ui/qor/qor_restore_progress.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/state/qor/qor_app_version.h"
#include "zumbralo/state/qor/qor_backup_now.h"
#include "zumbralo/state/qor/qor_backup_read.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// Empty both when the state has no caps and when the caps carry no info, so callers have a single
// case to handle. The result is a copy: it does not follow later changes of the state.
std::optional<QorInfo> infoOf(ProviderContainer& container) {
  const QorState state = container.read(qorControllerProvider);
  return state.caps ? state.caps->info : std::nullopt;
}


// `key` becomes the object name. `main` sets the kit's footswitch flag; the callers below give it
// to at most one button of a row, the one that carries the flow forward. An empty `onPressed` is
// how callers make a button that does nothing while a cancel is pending.
ZumbButton* dialogButton(const char* key, const QString& label, std::function<void()> onPressed, bool main = false) {
  auto* button = new ZumbButton({.label = label, .onPressed = std::move(onPressed), .height = 44, .minWidth = 104,
                                 .footswitch = main});
  button->setObjectName(key);
  return button;
}

// The buttons at the right, 10 apart, wrapping onto another row where the dialog is too narrow.
void buttonRow(QVBoxLayout* column, const std::vector<QWidget*>& buttons) {
  // The row starts without a parent; adding it to the column at the end hands it, and the buttons
  // in it, to the widget being laid out, which then deletes them.
  auto* row = new QWidget;
  auto* wrap = new WrapLayout(row, 10, 10);
  wrap->setRightAligned(true);
  wrap->setContentsMargins(0, 0, 0, 0);
  for (QWidget* button : buttons) wrap->addWidget(button);
  column->addWidget(row);
}

// Runs `fn` on the view's clock right after the present turn, while the view is still there.
void soon(QWidget* view, ProviderContainer& container, std::function<void()> fn) {
  QPointer<QWidget> alive(view);
  container.read(clockProvider)->schedule(Millis(0), [alive, fn = std::move(fn)] {
    if (alive) fn();
  });
}

// Takes the body out of `host` and puts the new one in.
void replaceBody(QWidget* host, QWidget*& body, QWidget* next) {
  // The swap is often started by a button inside the old body, so that body may only be deleted
  // later: deleting it here would destroy the button while its own press is still being handled.
  // Hiding it first keeps the old and the new body from showing together until the event loop gets
  // to the deletion. `body` is the caller's member, updated in place; null means there is nothing
  // to take out yet.
  if (body) {
    body->hide();
    body->deleteLater();
  }
  body = next;
  host->layout()->addWidget(next);
  next->show();
}

// The step's number in a small filled circle.
class StepNumber : public QWidget {
 public:
  explicit StepNumber(int number) : number_(number) { setFixedSize(22, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = appTheme(this);
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(theme.selectFill));
    // Half a pixel in on each side, so the smoothed edge stays inside the widget: in the 22 by 22
    // box the circle runs from 0.5 to 21.5.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // A pen has to be set again here, because with the NoPen used for the circle the number would
    // not be drawn at all.
    p.setPen(qcolor(theme.selectInk));
    p.setFont(kitLabelFont(12, 700));
    p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
  }

 private:
  int number_;
};

QWidget* heading(const char* key, const QString& text) { return keyedText(key, text, kitLabelFont(15, QFont::Bold)); }

QWidget* note(const char* key, const QString& text) { return keyedText(key, text, kitLabelFont(13, 400), inkMutedOf); }

// A row: the number, the text and the step's button at the right.
QWidget* step(const char* key, int number, const QString& text, ZumbButton* button) {
  auto* row = new QWidget;
  // One key names three objects. For "nam-switch-bank" the row is "nam-switch-bank-step", the text
  // is "nam-switch-bank-text" and the button has the plain key.
  row->setObjectName(QString(key) + "-step");
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  line->addWidget(new StepNumber(number), 0, Qt::AlignTop);
  // The joined key is a temporary that lives until the end of this statement, so the pointer from
  // constData() is good for this call only.
  auto* words = keyedText((QByteArray(key) + "-text").constData(), text, kitLabelFont(14, 400));
  // The text takes all the width that is left, which pushes the button to the right edge and lines
  // up the buttons of all steps.
  words->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  line->addWidget(words, 1);
  button->setObjectName(key);
  line->addWidget(button, 0, Qt::AlignTop);
  return row;
}

// Lower than a dialogButton (36 against 44) to fit in a step's row. It gets no object name here;
// step() sets it from the step's key.
ZumbButton* stepButton(const QString& label, std::function<void()> onPressed) {
  return new ZumbButton({.label = label, .onPressed = std::move(onPressed), .height = 36, .minWidth = 96});
}

// The backup dialog of the backup and restore feature, from the switch dialog.
void openBackupDialog(QWidget* context, ProviderContainer& container) {
  // The dialog outlives this function, so the builder captures a pointer to the container and
  // nothing of this stack frame.
  ProviderContainer* c = &container;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [c](ZumbDialogRoute<bool> route) {
    return new QorBackupDialog(*c, [route] { route.pop(); });
  };
  // Not waited for: the switch dialog is not popped and is still there when the backup dialog
  // closes.
  detach(showZumbDialog<bool>(build, context), "opening the backup");
}

// Flashes nothing itself: it asks first and then hands over to the firmware update dialog. The
// view is taken as a QPointer by value, so the coroutine can tell after the question whether the
// widget still exists.
QCoro::Task<void> flashNormalQor(QPointer<QWidget> view, ProviderContainer& container) {
  const bool go = co_await namConfirm(
      view, QStringLiteral("Go back to the normal Qor?"),
      QStringLiteral("Before you flash: back up the pedal (step 1: presets, settings and NAM models in one file). The "
                     "normal Qor then erases the NAM models; your Clones and user IRs are still there (the NAM Qor "
                     "never touched them). After the flash, restore the presets backup you made BEFORE switching to "
                     "the NAM Qor: NAM presets do not play on the normal Qor."),
      QStringLiteral("Firmware update"), true);
  // The switch dialog may have been closed while the question was open; its pointer is then null
  // and there is nothing to open the next dialog on.
  if (!go || !view) co_return;
  co_await openFirmwareUpdateDialog(view, container, DeviceModel::cinderVane);
}

}  // namespace

NamSwitchDialog::NamSwitchDialog(ProviderContainer& container, ZumbDialogRoute<bool> route, QWidget* parent)
    : QWidget(parent), container_(container), route_(route) {
  setObjectName("nam-switch");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("nam-switch-title", QStringLiteral("Switch firmware")));
  column->addSpacing(4);
  // Created empty; refresh() at the end of the constructor fills it in, so it has to exist before
  // that call.
  edition_ = keyedText("nam-switch-edition", {}, kitLabelFont(14, 400), inkMutedOf);
  column->addWidget(edition_);
  column->addSpacing(14);

  ProviderContainer* c = &container;
  // The step buttons start work that may go on after this dialog is gone, so their callbacks
  // capture this guarded pointer instead of `this` and pass it on to the flows.
  QPointer<QWidget> self(this);
  auto* steps = new QWidget;
  QVBoxLayout* list = bareColumn(steps);
  list->setSpacing(10);
  list->addWidget(heading("nam-switch-to-heading", QStringLiteral("Just switched to the NAM Qor")));
  list->addWidget(note("nam-switch-to-note",
                       QStringLiteral("A switch flashed from this app offers a backup first (recommended), then replaces "
                                      "P01–P50 with Empty NAM presets right after the flash. That backup restores on the "
                                      "normal Qor only (no presets of one Qor are restored on the other).")));
  list->addWidget(step("nam-switch-bank", 1,
                       QStringLiteral("Clear P01–P50 by hand (each becomes an Empty NAM preset: the demo model, clean), "
                                      "e.g. after a flash made with another tool. A backup is made first."),
                       stepButton(QStringLiteral("Clear…"), [self, c] {
                         if (self) detach(namClearUserPresets(self, *c), "clearing the User presets");
                       })));
  list->addWidget(step("nam-switch-backup", 2,
                       QStringLiteral("Been on the NAM Qor before: restore the backup you made on the NAM Qor before you "
                                      "left it (presets, settings and NAM models)."),
                       stepButton(QStringLiteral("Restore…"), [self, c] {
                         if (self) openBackupDialog(self, *c);
                       })));
  list->addSpacing(6);
  list->addWidget(heading("nam-switch-back-heading", QStringLiteral("Going back to the normal Qor")));
  list->addWidget(step("nam-switch-models", 1,
                       QStringLiteral("Flash… below offers a backup first (recommended): one file with the NAM presets, "
                                      "the settings and the NAM models (the normal Qor erases the models). Coming back to "
                                      "the NAM Qor = restore that file. Back up… makes one now."),
                       stepButton(QStringLiteral("Back up…"), [self, c] {
                         // The same dialog as behind the Restore… step above; only the text of the
                         // step differs.
                         if (self) openBackupDialog(self, *c);
                       })));
  list->addWidget(step("nam-switch-flash", 2,
                       QStringLiteral("Flash the normal Qor: right after the flash the app replaces P01–P50 with its "
                                      "factory presets (forced). Then you may restore the backup you made on the normal "
                                      "Qor before you flashed the NAM Qor."),
                       stepButton(QStringLiteral("Flash…"), [self, c] {
                         if (self) detach(flashNormalQor(self, *c), "going back to the normal Qor");
                       })));
  list->addWidget(note("nam-switch-lost",
                       QStringLiteral("Lost: the NAM models (re-load them from your backup when you come back). Kept: "
                                      "Clones and user IRs (the NAM Qor never writes there), the stock settings. Themes T "
                                      "Green and Red White show as Default on the normal Qor. Coming back to the NAM Qor: "
                                      "the model list shows Incomplete until you restore the models backup.")));
  // At most 62 % of the window's height; the rest scrolls.
  auto* scrolled = new DialogScrollColumn(steps, [self] {
    // Worked out anew on each call, so a resized window gives a new limit. A window 1000 high
    // allows 620; with no window to ask, 700 stands in and gives 434. The cast drops the fraction.
    const QWidget* window = self ? self->window() : nullptr;
    return static_cast<int>((window ? window->height() : 700) * 0.62);
  });
  scrolled->scroll()->setObjectName("nam-switch-scroll");
  column->addWidget(scrolled);
  column->addSpacing(18);

  // This row goes into the outer column and not into the scrolled steps, so Close stays visible
  // however far the text is scrolled.
  QHBoxLayout* buttons = bareRow(column);
  buttons->addStretch(1);
  auto* close = new ZumbButton({.label = QStringLiteral("Close"), .onPressed = [route] { route.pop(true); }, .height = 44,
                                .minWidth = 104, .footswitch = true});
  close->setObjectName("nam-switch-close");
  buttons->addWidget(close);

  // The listener ignores the state it is handed, because refresh() reads the provider itself. The
  // direct call below fills the edition line before the dialog is first shown.
  bindProvider(this, container, qorControllerProvider, std::function<void(const QorState&)>([this](const QorState&) {
                 refresh();
               }), false);
  refresh();
}

// Without info the label is asked for with an empty version, so the line still gets a text before
// the pedal's info is known and is replaced when the state changes.
void NamSwitchDialog::refresh() {
  const QorState state = container_.read(qorControllerProvider);
  const std::optional<QorInfo> info = state.caps ? state.caps->info : std::nullopt;
  edition_->setText(q(namEditionLabel(info ? info->version : std::string()) + " on this Cinder Vane"));
}

// Done when the dialog closes. The popped value is dropped, so Close and any other way out look
// the same to the caller.
QCoro::Task<void> showNamSwitchDialog(QWidget* context, ProviderContainer& container) {
  ProviderContainer* c = &container;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [c](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(new NamSwitchDialog(*c, route), {.maxWidth = 560, .padding = kDialogPadding});
  };
  co_await showZumbDialog<bool>(build, context);
}

// ---- the replacement dialog ----

NamPresetResetDialog::NamPresetResetDialog(ProviderContainer& container, EditionSwitch which,
                                           ZumbDialogRoute<std::string> route, QWidget* parent)
    : QWidget(parent), container_(container), which_(which), route_(route) {
  setObjectName("nam-reset-modal");
  // Gives the dialog the layout that replaceBody() adds to, so it comes before rebuild(). The body
  // in turn is built before start(), so that the bar and the texts are there for the first
  // progress report.
  bareColumn(this);
  rebuild();
  start();
}

// The attempt number and the flags are handed over by value: a run keeps the ones it began with,
// even after tryAgain() has put new ones into the members.
void NamPresetResetDialog::start() {
  detach(runAttempt(QPointer<NamPresetResetDialog>(this), container_, which_, attempt_, flags_), "replacing the presets");
}

// Static, with the dialog as a QPointer, because the dialog can go away while presets are being
// written. Its members are touched only after a check that it is still there and still on this
// attempt. The two providers are set at the start of each attempt, so the stop reason of an
// earlier one does not linger.
QCoro::Task<void> NamPresetResetDialog::runAttempt(QPointer<NamPresetResetDialog> self, ProviderContainer& container,
                                                   EditionSwitch which, int attempt, std::shared_ptr<Flags> flags) {
  const auto current = [self, attempt] { return self && self->attempt_ == attempt; };
  container.set(namForcedResetActiveProvider, true);
  container.set(namForcedResetStoppedProvider, std::optional<std::string>());
  // Holds the shared flags and not the dialog, so the writer can go on asking even when the dialog
  // has been deleted.
  std::function<bool()> isCancelled = [flags] { return flags->cancelRequested; };
  // Called by the writer as it goes. 20 done of 50 gives a fraction of 0.4; a total of 0 gives 0
  // instead of a division by zero, and the clamp keeps a count beyond the total from overfilling
  // the bar.
  std::function<void(const std::string&, int, int)> progress = [self, attempt](const std::string& text, int done, int total) {
    if (!self || self->attempt_ != attempt) return;
    self->step_ = text;
    self->fraction_ = total > 0 ? std::clamp(static_cast<double>(done) / total, 0.0, 1.0) : 0.0;
    self->showProgress();
  };
  NamResetResult result;
  // An exception is turned into a result with a message, so it ends in the same stopped body, with
  // the same Try again, as a stop the writer reports itself.
  try {
    result = co_await namWriteResetBank(container, which, std::move(isCancelled), std::move(progress));
  } catch (const std::exception& e) {
    result = NamResetResult{.cancelled = false, .message = std::string(e.what()), .touched = 0, .written = 0};
  }
  if (!current()) co_return;
  // A result without a message counts as success. The route is popped without a value, which
  // namRunForcedReset() passes on as nullopt.
  if (!result.message) {
    container.set(namForcedResetActiveProvider, false);
    self->route_.pop();
    co_return;
  }
  // On a stop the active flag is left set, since the dialog stays open and the reset is still
  // needed: close() clears it, or the next attempt sets it again. Here only the reason is
  // published, in the same words close() uses for a cancel.
  container.set(namForcedResetStoppedProvider,
                std::optional<std::string>(result.cancelled ? std::string("cancelled by you") : *result.message));
  // Both members are set before rebuild(), which picks the stopped body by `running_` and takes
  // its texts from `result_`.
  self->result_ = result;
  self->running_ = false;
  self->rebuild();
}

// Updates the widgets in place instead of building a new body for each report. In the stopped body
// the three pointers are null and nothing happens. Once a cancel is asked for, the step line keeps
// the stopping text whatever step is reported, while the bar goes on moving. The percentage is
// rounded: 2 of 3 shows as 67%.
void NamPresetResetDialog::showProgress() {
  if (stepView_) {
    stepView_->setText(cancelling_ ? QStringLiteral("Stopping after the preset being written…") : q(step_));
  }
  if (percentView_) percentView_->setText(QString::number(std::lround(fraction_ * 100)) + "%");
  if (bar_) bar_->setValue(fraction_);
}

void NamPresetResetDialog::rebuild() {
  // These point into the old body, which replaceBody() is about to get rid of. Only the running
  // body sets them again.
  bar_ = nullptr;
  stepView_ = nullptr;
  percentView_ = nullptr;
  auto* body = new QWidget;
  QVBoxLayout* column = bareColumn(body);
  const std::string bank = namResetBankName(which_);
  const bool toNam = which_ == EditionSwitch::toNam;
  if (running_) {
    column->addWidget(dialogTitle("nam-reset-title", q("Replacing your presets with " + bank)));
    column->addSpacing(12);
    column->addWidget(keyedText(
        "nam-reset-text",
        toNam ? QStringLiteral("P01–P50 become 50 Empty NAM presets, each written and read back. Keep the pedal "
                               "connected and do not touch it: this takes well under a minute.")
              : QStringLiteral("F01–F50 are read, then P01–P50 become the factory presets, each written and read back. "
                               "Keep the pedal connected and do not touch it: this takes about a minute."),
        kitLabelFont(14, 400)));
    column->addSpacing(16);
    QHBoxLayout* line = bareRow(column);
    // Starts at the fraction reached so far, so the rebuild made by cancel() does not throw the
    // bar back to zero.
    bar_ = new NamProgressBar(fraction_);
    bar_->setObjectName("nam-reset-bar");
    line->addWidget(bar_, 1, Qt::AlignVCenter);
    line->addSpacing(12);
    percentView_ = keyedText("nam-reset-percent", {}, kitLabelFont(13, 600));
    line->addWidget(percentView_, 0, Qt::AlignVCenter);
    column->addSpacing(8);
    stepView_ = keyedText("nam-reset-step", {}, kitLabelFont(13, 400), inkMutedOf);
    column->addWidget(stepView_);
    column->addSpacing(20);
    QPointer<NamPresetResetDialog> self(this);
    // While a cancel is pending the button has no callback, so pressing it again does nothing.
    auto* cancelButton = dialogButton("nam-reset-cancel", cancelling_ ? QStringLiteral("Cancelling…") : QStringLiteral("Cancel"),
                                      cancelling_ ? std::function<void()>() : [self] {
                                        if (self) self->cancel();
                                      });
    buttonRow(column, {cancelButton});
    replaceBody(this, body_, body);
    // Fills the percentage and the step line, which were created empty just above.
    showProgress();
    return;
  }
  const bool cancelled = result_ && result_->cancelled;
  column->addWidget(dialogTitle("nam-reset-title", cancelled ? QStringLiteral("Stopped: the presets are only partly replaced")
                                                             : QStringLiteral("The presets could not be replaced")));
  column->addSpacing(12);
  column->addWidget(keyedErrorText("nam-reset-stopped",
                                   cancelled ? QStringLiteral("You cancelled the reset.")
                                             : q("Stopped: " + (result_ ? result_->message.value_or("") : std::string()) + "."),
                                   kitLabelFont(14, 600), !cancelled));
  column->addSpacing(10);
  const int written = result_ ? result_->written : 0;
  // Left unset when there is no result, so that "not known" stays distinct from "none touched";
  // the written count simply falls back to 0.
  const std::optional<int> touched = result_ ? std::optional<int>(result_->touched) : std::nullopt;
  column->addWidget(keyedText(
      "nam-reset-left",
      q(namResetLeftText(which_, written, touched) +
        " The reset is still needed: Try again (presets already written are written again). If it keeps stopping, "
        "check the USB cable and copy the log details for a report."),
      kitLabelFont(14, 400)));
  column->addSpacing(20);
  QPointer<NamPresetResetDialog> self(this);
  buttonRow(column, {dialogButton("nam-reset-copy", copied_ ? QStringLiteral("Copied") : QStringLiteral("Copy log details"),
                                  [self] {
                                    if (self) self->copy();
                                  }),
                     dialogButton("nam-reset-close", QStringLiteral("Close"),
                                  [self] {
                                    if (self) self->close();
                                  }),
                     dialogButton("nam-reset-again", QStringLiteral("Try again"),
                                  [self] {
                                    if (self) self->tryAgain();
                                  },
                                  true)});
  replaceBody(this, body_, body);
}

// Only asks for the stop. The writer sees the flag the next time it calls `isCancelled`, and the
// dialog stays in its running body until runAttempt() gets the result. A second call, or one after
// the run has ended, is ignored.
void NamPresetResetDialog::cancel() {
  if (!running_ || cancelling_) return;
  flags_->cancelRequested = true;
  cancelling_ = true;
  rebuild();
}

// Hides QWidget::close(), which is not virtual: a call through a QWidget pointer would reach that
// one and skip all of this. The popped text is what namRunForcedReset() returns. It starts as
// "stopped" because an empty text would be read there as success.
void NamPresetResetDialog::close() {
  container_.set(namForcedResetActiveProvider, false);
  std::string reason = "stopped";
  if (result_ && result_->cancelled) {
    reason = "cancelled by you";
  } else if (result_ && result_->message) {
    reason = *result_->message;
  }
  route_.pop(reason);
}

// Puts every member of the last run back to its start value before the body is rebuilt: `running_`
// must already be true for rebuild() to choose the progress body, and the fraction 0 for the bar
// to start empty.
void NamPresetResetDialog::tryAgain() {
  if (running_) return;
  // The old run's flag stays with it; the new attempt gets its own.
  flags_ = std::make_shared<Flags>();
  cancelling_ = false;
  copied_ = false;
  result_.reset();
  step_ = "Starting…";
  fraction_ = 0;
  running_ = true;
  // Has to come before start(), which hands the number to the new run. Any report still carrying
  // the old number is then ignored.
  ++attempt_;
  rebuild();
  start();
}

// The whole text is put together before the clipboard is touched, so it shows the result and the
// link log as they are at the press, even if another attempt starts while the copy is under way.
// Values that are not known are left unset in the report.
void NamPresetResetDialog::copy() {
  const std::optional<QorInfo> info = infoOf(container_);
  NamResetReport report{.which = which_,
                        .build = container_.read(qorRunningBuildProvider),
                        .pedalVersion = info ? std::optional<std::string>(info->version) : std::nullopt,
                        .cancelled = result_ && result_->cancelled,
                        .message = result_ ? result_->message : std::nullopt,
                        .written = result_ ? std::optional<int>(result_->written) : std::nullopt,
                        .touched = result_ ? std::optional<int>(result_->touched) : std::nullopt};
  std::string text = namResetLogDetails(report, container_.read(linkLogProvider));
  detach(copyDetails(QPointer<NamPresetResetDialog>(this), container_, std::move(text)), "copying the log details");
}

QCoro::Task<void> NamPresetResetDialog::copyDetails(QPointer<NamPresetResetDialog> self, ProviderContainer& container,
                                                    std::string text) {
  const bool copied = co_await copyTextToClipboard(container, std::move(text));
  // Try again may have been pressed during the copy. Going on would mark the new attempt as
  // already copied and rebuild its progress body for nothing.
  if (!self || self->running_) co_return;
  // A failed copy leaves this false, so the button keeps offering "Copy log details".
  self->copied_ = copied;
  self->rebuild();
}

// ---- the backup dialog ----

NamSwitchBackupDialog::NamSwitchBackupDialog(ProviderContainer& container, std::string phrase,
                                             ZumbDialogRoute<std::string> route, QWidget* parent)
    : QWidget(parent), container_(container), phrase_(std::move(phrase)), route_(route) {
  setObjectName("nam-switch-backup");
  // The layout must exist before rebuild(), because replaceBody() adds the body to it.
  bareColumn(this);
  rebuild();
  QPointer<NamSwitchBackupDialog> self(this);
  ProviderContainer* c = &container;
  // Put off to a later turn, so that the constructor returns and the dialog can be put up before
  // the backup begins.
  soon(this, container, [self, c] { detach(backUp(self, *c), "backing up before the switch"); });
}

// Makes the one change of phase this dialog has, from reading to saved or none. A missing path
// covers a cancelled, an unread and an unsaved backup alike, which is why the text of the last
// phase names all three.
QCoro::Task<void> NamSwitchBackupDialog::backUp(QPointer<NamSwitchBackupDialog> self, ProviderContainer& container) {
  const std::optional<std::string> path = co_await qorBackupNow(container);
  if (!self) co_return;
  self->path_ = path;
  self->phase_ = path ? Phase::saved : Phase::none;
  self->rebuild();
}

// Builds the body for the present phase. Only the reading phase can be rebuilt in place, after a
// press on cancel; the other two are final, and their single button pops the route.
void NamSwitchBackupDialog::rebuild() {
  auto* body = new QWidget;
  QVBoxLayout* column = bareColumn(body);
  QPointer<NamSwitchBackupDialog> self(this);
  ZumbDialogRoute<std::string> route = route_;
  switch (phase_) {
    case Phase::reading: {
      column->addWidget(dialogTitle("nam-switch-backup-title", q("Backing up the pedal " + phrase_ + "…")));
      column->addSpacing(12);
      column->addWidget(keyedText("nam-switch-backup-text",
                                  QStringLiteral("Step 1 of 2: the app reads every preset and setting of the pedal (it "
                                                 "does not select them), then asks where to save the file. Keep the "
                                                 "pedal connected."),
                                  kitLabelFont(14, 400)));
      column->addSpacing(14);
      auto* progress = new QWidget;
      progress->setObjectName("nam-switch-backup-progress");
      bareColumn(progress)->addWidget(new QorRestoreProgress(container_));
      column->addWidget(progress);
      column->addSpacing(20);
      ProviderContainer* c = &container_;
      buttonRow(column, {dialogButton("nam-switch-backup-cancel",
                                      cancelling_ ? QStringLiteral("Cancelling…") : QStringLiteral("Cancel the switch"),
                                      cancelling_ ? std::function<void()>() : [self, c] {
                                        // Does not close the dialog. It asks the backup to stop
                                        // and shows "Cancelling…"; backUp() then moves to the
                                        // final phase when qorBackupNow() returns.
                                        if (!self) return;
                                        self->cancelling_ = true;
                                        qorCancelBackup(*c);
                                        self->rebuild();
                                      })});
      break;
    }
    case Phase::saved: {
      column->addWidget(dialogTitle("nam-switch-backup-title", QStringLiteral("Backup saved")));
      column->addSpacing(12);
      column->addWidget(keyedText("nam-switch-backup-saved",
                                  q("The backup is in " + path_.value_or("") +
                                    ". Keep it: restore it (Settings, Backup & restore) when you come back to this "
                                    "firmware."),
                                  kitLabelFont(14, 400)));
      column->addSpacing(20);
      // Captured by value along with the route, so the button needs nothing from the dialog
      // object. The path reaches namSwitchBackup() as the popped value.
      const std::string path = path_.value_or("");
      buttonRow(column, {dialogButton("nam-switch-backup-ok", QStringLiteral("Continue"), [route, path] { route.pop(path); },
                                      true)});
      break;
    }
    case Phase::none: {
      column->addWidget(dialogTitle("nam-switch-backup-title", QStringLiteral("No backup: nothing was changed")));
      column->addSpacing(12);
      column->addWidget(keyedText("nam-switch-backup-none",
                                  QStringLiteral("The backup was cancelled, not read or not saved, so the app changes "
                                                 "nothing: no flash, no preset replaced. Try again and save the backup "
                                                 "file."),
                                  kitLabelFont(14, 400)));
      column->addSpacing(20);
      // An empty text stands for "no backup"; namSwitchBackup() turns it into nullopt.
      buttonRow(column, {dialogButton("nam-switch-backup-ok", QStringLiteral("OK"), [route] { route.pop(std::string()); },
                                      true)});
      break;
    }
  }
  replaceBody(this, body_, body);
}

// ---- the flows ----

QCoro::Task<NamBackupChoice> namAskBackup(QWidget* context, std::string phrase) {
  // The phrase is set into the middle of a sentence, so it must read well there: "before replacing
  // the presets" gives "A backup before replacing the presets keeps your presets…".
  std::function<QWidget*(ZumbDialogRoute<NamBackupChoice>)> build = [phrase](ZumbDialogRoute<NamBackupChoice> route) {
    auto* content = new QWidget;
    content->setObjectName("nam-ask-backup");
    QVBoxLayout* column = bareColumn(content);
    column->addWidget(dialogTitle("nam-ask-backup-title", QStringLiteral("Back up the pedal first? (recommended)")));
    column->addSpacing(12);
    column->addWidget(keyedText("nam-ask-backup-text",
                                q("A backup " + phrase +
                                  " keeps your presets, settings and NAM models in a file: restore it (Settings, Backup "
                                  "& restore) when you come back to this firmware. Without it the presets that get "
                                  "replaced are gone."),
                                kitLabelFont(14, 400)));
    column->addSpacing(22);
    buttonRow(column, {dialogButton("nam-ask-backup-cancel", QStringLiteral("Cancel"),
                                    [route] { route.pop(NamBackupChoice::cancel); }),
                       dialogButton("nam-ask-backup-skip", QStringLiteral("Continue without backup"),
                                    [route] { route.pop(NamBackupChoice::skip); }),
                       dialogButton("nam-ask-backup-yes", QStringLiteral("Back up"),
                                    [route] { route.pop(NamBackupChoice::backUp); }, true)});
    return new ZumbDialog(content, {.maxWidth = 480, .padding = kDialogPadding});
  };
  // Only a tap outside is ruled out here, while the backup and reset dialogs rule out Escape as
  // well. If the dialog closes without an answer, that counts as cancel and not as leave to go on
  // without a backup.
  const std::optional<NamBackupChoice> choice =
      co_await showZumbDialog<NamBackupChoice>(build, context, {.barrierDismissible = false});
  co_return choice.value_or(NamBackupChoice::cancel);
}

// Returns the path of the saved file, or nullopt when there is none. Neither a tap outside nor
// Escape closes the dialog, as the backup runs inside it and its buttons are the way out.
QCoro::Task<std::optional<std::string>> namSwitchBackup(QWidget* context, ProviderContainer& container, std::string phrase) {
  ProviderContainer* c = &container;
  std::function<QWidget*(ZumbDialogRoute<std::string>)> build = [c, phrase](ZumbDialogRoute<std::string> route) {
    return new ZumbDialog(new NamSwitchBackupDialog(*c, phrase, route), {.maxWidth = 480, .padding = kDialogPadding});
  };
  const std::optional<std::string> path =
      co_await showZumbDialog<std::string>(build, context, {.barrierDismissible = false, .escapeDismissible = false});
  // A dialog closed without a value and the empty text from its OK button mean the same to the
  // caller: no backup was saved.
  if (!path || path->empty()) co_return std::nullopt;
  co_return path;
}

namespace {

// The view is checked when the question is due, not when the flow was set up. A view that has gone
// answers cancel, so nothing goes ahead unasked.
QCoro::Task<NamBackupChoice> askIfShown(QPointer<QWidget> view, std::string phrase) {
  if (!view) co_return NamBackupChoice::cancel;
  co_return co_await namAskBackup(view, std::move(phrase));
}

// As above for the backup itself: a view that has gone counts as no backup saved.
QCoro::Task<std::optional<std::string>> backUpIfShown(QPointer<QWidget> view, ProviderContainer& container,
                                                      std::string phrase) {
  if (!view) co_return std::nullopt;
  co_return co_await namSwitchBackup(view, container, std::move(phrase));
}

std::uint32_t capsOf(const QorInfo& info) { return info.caps; }

// An empty version is treated as unknown, so callers see one form of "no version" and not two.
std::optional<std::string> versionOf(const std::optional<QorInfo>& info) {
  if (!info || info->version.empty()) return std::nullopt;
  return info->version;
}

}  // namespace

// Ties the overload that works without widgets to real dialogs. The call at the end goes to that
// other overload, chosen by its first argument, and not back to this one. The callbacks hold the
// view as a QPointer, so `context` itself is not used after the first line.
QCoro::Task<NamSwitchGoOn> namOptionalSwitchBackup(QWidget* context, ProviderContainer& container, std::string phrase) {
  const QPointer<QWidget> view(context);
  ProviderContainer* c = &container;
  NamSwitchBackupViews views{
      .ask = [view](std::string p) { return askIfShown(view, std::move(p)); },
      .backUp = [view, c](std::string p) { return backUpIfShown(view, *c, std::move(p)); },
      .shown = [view] { return !view.isNull(); },
  };
  co_return co_await namOptionalSwitchBackup(container, std::move(views), std::move(phrase));
}

// Returns nullopt when the reset dialog ends without a text, which is its success case, and
// otherwise the reason it stopped. A missing window is returned as a reason too, so the caller
// does not take a reset that did not run for a finished one. `needsBackup` adds the optional
// backup in front; choosing to skip it can still lead on to the reset, while a cancel ends here.
QCoro::Task<std::optional<std::string>> namRunForcedReset(EditionSwitch which, QWidget* context,
                                                          ProviderContainer& container, bool needsBackup) {
  const QPointer<QWidget> view(context);
  const std::string gone = "the window could not be shown";
  if (!view) co_return gone;
  if (needsBackup) {
    const NamSwitchGoOn backup = co_await namOptionalSwitchBackup(view, container, "before replacing the presets");
    if (!backup.goOn) co_return std::string("cancelled, or the backup was not saved: nothing was written");
    // Checked again, because the question and the backup may have been open for a long time and
    // the window can have closed meanwhile.
    if (!view) co_return gone;
  }
  ProviderContainer* c = &container;
  std::function<QWidget*(ZumbDialogRoute<std::string>)> build = [c, which](ZumbDialogRoute<std::string> route) {
    return new ZumbDialog(new NamPresetResetDialog(*c, which, route), {.maxWidth = 480, .padding = kDialogPadding});
  };
  // Can be left only through the dialog's own route: neither a tap outside nor Escape closes it in
  // the middle of writing.
  const std::optional<std::string> stopped =
      co_await showZumbDialog<std::string>(build, view, {.barrierDismissible = false, .escapeDismissible = false});
  if (!stopped || stopped->empty()) co_return std::nullopt;
  co_return stopped;
}

// Writes no preset itself: it makes the text of a backup with 50 empty presets and opens the usual
// restore dialog on it. The pedal's info is read before the question, so the backup carries the
// caps and version from that moment.
QCoro::Task<void> namClearUserPresets(QWidget* context, ProviderContainer& container) {
  const QPointer<QWidget> view(context);
  const std::optional<QorInfo> info = infoOf(container);
  const bool go = co_await namConfirm(
      view, QStringLiteral("Clear all 50 User presets?"),
      QStringLiteral("P01–P50 become \"Empty\" (NAM on the demo model, GATE on, BOOST and EQ off). Next screen: "
                     "Restore makes a backup of the pedal as it is first, then writes the 50 presets."),
      QStringLiteral("Continue"));
  if (!go || !view) co_return;
  // Comes after the check, so that answering no leaves the edition switch state as it was.
  container.notifier(namEditionSwitchProvider).dismiss();
  std::string text = namEmptyBankBackup(info ? std::optional<std::uint32_t>(capsOf(*info)) : std::nullopt, versionOf(info));
  co_await openQorRestoreDialog(view, container, std::move(text));
}

// The same path as namClearUserPresets(), but the 50 records are first read from the pedal's
// factory bank, so this one needs a working link before the restore dialog can open.
QCoro::Task<void> qorReinstallFactoryPresets(QWidget* context, ProviderContainer& container) {
  const QPointer<QWidget> view(context);
  const std::optional<QorInfo> info = infoOf(container);
  const bool go = co_await namConfirm(
      view, QStringLiteral("Reinstall the factory presets?"),
      QStringLiteral("P01–P50 get the factory presets F01–F50 of this firmware. Next screen: Restore makes a backup of "
                     "the pedal as it is first, then writes the 50 presets."),
      QStringLiteral("Continue"));
  if (!go || !view) co_return;
  const std::optional<std::vector<Bytes>> records = co_await qorReadFactoryBank(container);
  // If the factory bank could not be read, the flow ends here without opening the restore dialog,
  // and before the edition switch is dismissed.
  if (!records || !view) co_return;
  container.notifier(namEditionSwitchProvider).dismiss();
  std::string text =
      qorFactoryBankBackup(*records, info ? std::optional<std::uint32_t>(capsOf(*info)) : std::nullopt, versionOf(info));
  co_await openQorRestoreDialog(view, container, std::move(text));
}

}  // namespace zumbralo
