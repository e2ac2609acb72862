/*
 * Takes a backup file's text to a written pedal in two steps: the user chooses sections and a
 * preview turns them into a request, then the request's plan is shown and can be run. The dialog's
 * fields hold the whole state, and `rebuild` draws the content anew from them; `request_` decides
 * which step is on view, and `running_` blocks a second start. The long work sits in flows that
 * hold the dialog by QPointer, because it can close during a wait. The route carries a string:
 * closing without one ends the opening loop, while a returned text is opened as the next backup.
 */
#include "zumbralo/ui/qor/qor_restore_dialog.h"

#include <QDateTime>
#include <QHBoxLayout>

#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/ui/qor/qor_restore_picks.h"
#include "zumbralo/ui/qor/qor_restore_progress.h"
#include "zumbralo/state/nam/nam_bank_reset.h"
#include "zumbralo/runtime/settled.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/qor/qor_backup_read.h"
#include "zumbralo/state/qor/qor_backup_ui.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_restore_run.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_pieces.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QColor errorOf(const AppTheme& theme) { return qcolor(theme.error); }
QColor accentOf(const AppTheme& theme) { return qcolor(theme.accent); }

const char* const kUsbLine =
    "USB recommended (Bluetooth is slow: the backup reads ~25 KB, a restore writes 50 presets).";
const char* const kClosingLine =
    "A backup of the pedal as it is now is downloaded first. Each preset written is read back; if the restore "
    "stops (unplugged, power off), load the same file again to resume.";
const char* const kTouchNote =
    "Don't touch the pedal until the restore ends: it selects and saves presets (scenes, EXP A–D).";

KitText* text(const std::string& key, const QString& shown, QFont font = kitLabelFont(13, 400),
              KitText::Ink ink = {}) {
  return keyedText(key.c_str(), shown, std::move(font), std::move(ink));
}

KitText* heading(const std::string& key, const QString& shown) { return text(key, shown, kitLabelFont(13, 700)); }

// A label with its switch at the right; the switch is found by `key`.
QWidget* switchRow(const std::string& key, const QString& label, bool value, std::function<void(bool)> onChanged,
                   bool muted) {
  // Callers leave `onChanged` empty when the switch must not be turned, either because the section
  // is fixed or because a run is going on. `muted` changes only the label's ink, so a switch held
  // during a run keeps its normal label.
  auto* row = new QWidget;
  row->setObjectName(qs(key + "-row"));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 3, 0, 3);
  line->setSpacing(10);
  line->addWidget(text(key + "-label", label, kitLabelFont(14, 400), muted ? KitText::Ink(inkMutedOf) : KitText::Ink()),
                  1, Qt::AlignVCenter);
  auto* toggle = new ZumbToggle({.value = value, .onChanged = std::move(onChanged)});
  toggle->setObjectName(qs(key));
  line->addWidget(toggle, 0, Qt::AlignVCenter);
  return row;
}

void addBullets(QVBoxLayout* column, const std::string& keyPrefix, const std::vector<std::string>& lines,
                std::size_t limit) {
  // The numbering runs on through the closing "more" line: five lines with a limit of 3 give the
  // keys 0 to 3, the last one reading "… 2 more".
  int i = 0;
  for (const std::string& line : qorRestoreBullets(lines, limit)) {
    column->addSpacing(2);
    column->addWidget(text(keyPrefix + std::to_string(i++), qs(line), kitLabelFont(13, 400), inkMutedOf));
  }
}

// A dialog that fades out after Cancel counts as gone.
bool closing(const QorRestoreDialog* dialog) {
  // Without an enclosing layer the dialog counts as open. The pointer is not tested here: `shown`
  // does that first, and restoreFlow relies on whileShown for it.
  const DialogLayer* layer = DialogLayer::enclosing(dialog);
  return layer && layer->closing();
}

// Open, and not closing.
bool shown(const QPointer<QorRestoreDialog>& dialog) { return dialog && !closing(dialog); }

}  // namespace

// ---- rules and texts ----

std::string qorRestoreMadeLine(const QorBackup& backup) {
  // Cut down to whole milliseconds, which is what QDateTime takes; `floor` also rounds times
  // before 1970 downwards, not towards zero. The line then shows the user's local time.
  const std::int64_t ms = std::chrono::floor<std::chrono::milliseconds>(backup.created.time_since_epoch()).count();
  const std::string made =
      QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString("yyyy-MM-dd HH:mm").toStdString();
  return "Made " + made + " on " + backup.pedal.qorTag.value_or("the stock firmware") + " · " +
         std::to_string(backup.presets.size()) + " presets";
}

std::string qorRestoreMismatchText(bool backupIsNam) {
  // Only the backup's own edition is asked for. The text is right only when the pedal runs the
  // other one, so rebuild uses it under `editionMismatch` alone.
  const std::string both =
      " Here only the pedal settings (global settings, Qor settings, Custom MIDI map) move, no presets. Switching "
      "Qor: back up BEFORE flashing (on the Qor you are leaving), then restore the backup you made earlier on the "
      "other Qor.";
  if (backupIsNam) return "This backup was made on the NAM Qor: restore it after installing the NAM Qor." + both;
  return "This backup was made on the normal Qor: restore it after installing the normal Qor (its presets would "
         "play almost nothing on the NAM Qor)." +
         both + " No NAM backup yet? Clear the User presets.";
}

std::string qorRestoreCrossText(DeviceModel source, DeviceModel target) {
  return "From " + pedalLabel(source) + " to " + pedalLabel(target) +
         ": converted for this pedal, the changes are listed before Restore";
}

std::string qorRestoreNamSwitchText(const std::vector<int>& slots) {
  // Slots 10 and 12 give "Replace the NAM models in slots 10, 12"; slot 10 alone gives "Replace
  // the NAM model in slot 10". An empty list would end the sentence without a number, so buildPlan
  // calls this only when there are conflicts.
  const std::string s = slots.size() > 1 ? "s" : "";
  std::string list;
  for (const int slot : slots) list += (list.empty() ? "" : ", ") + twoDigits(slot);
  return "Replace the NAM model" + s + " in slot" + s + " " + list;
}

std::string qorRestoreSyncSwitchText(std::size_t presets) {
  return "Convert Sync ON to ms / Hz (" + std::to_string(presets) + " preset" + (presets == 1 ? "" : "s") +
         "): this firmware has no Sync per block";
}

std::vector<std::string> qorRestoreBullets(const std::vector<std::string>& lines, std::size_t limit) {
  // Seven lines with a limit of 5 give five bullets and "… 2 more". Exactly five lines give five
  // bullets and nothing after them, so the result has at most one entry above the limit.
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < lines.size() && i < limit; ++i) shown.push_back("• " + lines[i]);
  if (lines.size() > limit) shown.push_back("… " + std::to_string(lines.size() - limit) + " more");
  return shown;
}

std::string qorRestoreOutcomeText(const std::optional<std::string>& message, const QorRestoreResult& result) {
  // A message given by the caller takes the place of the result's own text, but the notes are kept
  // in both cases. They follow after an empty line: "Done" with two notes becomes "Done", a blank
  // line, then one line for each note.
  std::string text = message.value_or(result.text);
  if (!result.notes.empty()) text += "\n";
  for (const std::string& line : result.notes) text += "\n" + line;
  return text;
}

// ---- the dialog ----

QorRestoreDialog::QorRestoreDialog(ProviderContainer& container, std::string text,
                                   ZumbDialogRoute<std::string> route, QWidget* parent)
    : ZumbDialog(new QWidget, {.maxWidth = width, .padding = kDialogPadding, .footer = nullptr}, parent),
      container_(container),
      text_(std::move(text)),
      route_(std::move(route)),
      body_(child()) {
  setObjectName("qor-restore-dialog");
  // The text is parsed once, here. When that fails `backup_` stays null, and the dialog then
  // offers no sections and no Preview, only the problems and Cancel.
  auto [parsed, problems] = QorBackup::parse(text_);
  // Shared and const because the preset picker gets the same backup and each rebuild makes a new
  // picker.
  if (parsed) backup_ = std::make_shared<const QorBackup>(std::move(*parsed));
  problems_ = std::move(problems);
  // The first choice comes from the rules for the pedal as it is now. It is not worked out again
  // when the pedal changes, so the user's own choices survive the rebuilds.
  if (backup_) sections_ = qorRestoreInitialSections(rules());
  busyShown_ = busy();
  bindProvider(
      this, container, qorControllerProvider,
      [this](const QorState& state) {
        // Polls change the controller's state all the time; only the busy flag changes the dialog.
        if (state.busy == busyShown_) return;
        busyShown_ = state.busy;
        rebuild();
      },
      false);
  // The rules depend on the pedal and on the NAM mode, so a change of either can lock, free or
  // reword sections while the dialog is open.
  const auto again = [this](const auto&) { rebuild(); };
  bindProvider(this, container, filePedalProvider, again, false);
  bindProvider(this, container, namModeProvider, again, false);
  // The first drawing comes after the parse and the choice of sections, since it reads both.
  rebuild();
}

QorRestoreRules QorRestoreDialog::rules() const {
  // Without a backup the rules are empty, so the drawing code can ask for them without a test of
  // its own. Otherwise they are worked out at each call from the pedal's current state and never
  // kept.
  if (!backup_) return {};
  return qorRestoreRules(*backup_, container_.read(filePedalProvider), container_.read(namModeProvider));
}

std::set<std::string> QorRestoreDialog::chosenSections() const {
  // The pedal may have changed since the dialog opened: what it cannot take now is not asked for.
  const QorRestoreRules rules = this->rules();
  // The filter works on a copy and `sections_` keeps what the user chose. A section blocked by a
  // change of pedal is left out here, and comes back by itself if the pedal can take it again.
  std::set<std::string> chosen;
  for (const std::string& key : sections_) {
    if (!rules.locked.contains(key) && !rules.blocked.contains(key)) chosen.insert(key);
  }
  return chosen;
}

bool QorRestoreDialog::busy() const { return container_.read(qorControllerProvider).busy; }

// The question changes with the step: once there is a request, whether that restore selects
// presets; before it, whether reading the pedal for the preview does.
std::optional<QString> QorRestoreDialog::touchNote() const {
  // Before a request exists the preview is reading the pedal.
  const bool selects =
      request_ ? qorRestoreSelectsPresets(container_, *request_) : qorBackupSelectsPresets(container_);
  if (!selects) return std::nullopt;
  return QString(kTouchNote);
}

// Nothing is updated in place: code that changes a field calls this to show it. A part's state
// therefore has to live in the dialog's fields, because the widgets of the last drawing are
// replaced.
void QorRestoreDialog::rebuild() {
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(dialogTitle("qor-restore-title", "Restore a backup"));
  const QorRestoreRules rules = this->rules();
  if (backup_) {
    column->addSpacing(6);
    column->addWidget(text("qor-restore-made", qs(qorRestoreMadeLine(*backup_)), kitLabelFont(13, 400), inkMutedOf));
    if (rules.editionMismatch) {
      column->addSpacing(10);
      column->addWidget(keyedErrorText("qor-restore-nam-mismatch", qs(qorRestoreMismatchText(rules.backupIsNam)),
                                       kitLabelFont(13, 400)));
      // Offered only when the pedal runs the NAM edition and the backup does not, the case in
      // which the mismatch text advises clearing the User presets.
      if (container_.read(namModeProvider)) {
        std::function<void()> clear;
        if (!running_) {
          // The bank made here is itself the text of a backup. Popping it closes this dialog and
          // lets openRestoreFlow open a new one on it, so clearing goes through the same preview
          // and restore as a file. When no bank comes back the dialog stays as it is.
          clear = [this] {
            const std::optional<QorCapabilities> caps = container_.read(qorControllerProvider).caps;
            // Both the capabilities and the info inside them may be missing; either gap becomes
            // nullopt, and the bank is then asked for without flags or version.
            const std::optional<QorInfo> info = caps ? caps->info : std::nullopt;
            std::string bank = namEmptyBankBackup(info ? std::optional<std::uint32_t>(info->caps) : std::nullopt,
                                                  info ? std::optional<std::string>(info->version) : std::nullopt);
            if (!bank.empty()) route_.pop(std::move(bank));
          };
        }
        column->addSpacing(8);
        QHBoxLayout* row = bareRow(column);
        auto* button = new ZumbButton({.label = "Clear the User presets…",
                                       .onPressed = std::move(clear),
                                       .height = 34,
                                       .minWidth = 104,
                                       .footswitch = false});
        button->setObjectName("qor-restore-nam-factory");
        row->addWidget(button);
        row->addStretch(1);
      }
    }
    if (rules.cross) {
      column->addSpacing(10);
      column->addWidget(
          text("qor-restore-cross", qs(qorRestoreCrossText(rules.source, rules.target)), kitLabelFont(13, 600), accentOf));
    }
  }
  column->addSpacing(14);
  // Only this part scrolls, so the title above and the buttons below stay in reach with a long
  // plan. The limit is asked for through a function and so follows the window: 1000 pixels of
  // height allow 600.
  column->addWidget(new DialogScrollColumn(
      buildScrolling(), [this] { return window() ? static_cast<int>(window()->height() * 0.6) : 480; }));

  if (running_) {
    column->addSpacing(12);
    // The progress of the run, or of the preview's read, with the note about touching the pedal.
    column->addWidget(new QorRestoreProgress(container_, touchNote()));
  }

  column->addSpacing(18);
  QHBoxLayout* buttons = bareRow(column);
  buttons->addStretch(1);
  // Cancel keeps its action during a run. It pops no text, so the opening loop ends, and the
  // handler holds its own copy of the route and needs nothing from the dialog.
  buttons->addWidget(dialogButton("qor-restore-cancel", "Cancel", [route = route_] { route.pop(); }));
  if (running_) {
    buttons->addSpacing(10);
    auto* spinner = new ZumbSpinner(22);
    spinner->setObjectName("qor-restore-spinner");
    buttons->addWidget(spinner, 0, Qt::AlignVCenter);
  }
  const QPointer<QorRestoreDialog> self(this);
  // One button at a time: Preview until a request exists, Restore from then on. An unreadable file
  // gets neither.
  if (backup_ && !request_) {
    std::function<void()> go;
    // `go` stays empty while the controller is busy, while a run is going on, or when no section
    // is left after the rules have had their say. The button is still drawn, but without an
    // action.
    if (!busy() && !running_ && !chosenSections().empty()) go = [self] {
      if (self) detach(self->preview(), "previewing a restore");
    };
    buttons->addSpacing(10);
    buttons->addWidget(dialogButton("qor-restore-preview", "Preview", std::move(go), true));
  } else if (request_) {
    std::function<void()> go;
    // The globals are held apart from the plan, so a request is empty only when both are. The plan
    // stays on view with its notes, and Restore gets no action.
    const bool nothing = request_->plan.isEmpty() && request_->globals.empty();
    if (!busy() && !running_ && !nothing) go = [self] {
      if (self) detach(self->restore(), "restoring a backup");
    };
    buttons->addSpacing(10);
    buttons->addWidget(dialogButton("qor-restore-run", "Restore", std::move(go), true));
  }
  body_.show(content);
}

QWidget* QorRestoreDialog::buildScrolling() {
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  if (!problems_.empty()) {
    // With a parsed backup the problems are taken to come from a failed preview, without one from
    // the file itself. The list stops at `problemsShown` and does not count the rest.
    column->addWidget(keyedErrorText("qor-restore-problems", backup_ ? "Preview failed:" : "This file cannot be restored:",
                                     kitLabelFont(13, 700)));
    for (std::size_t i = 0; i < problems_.size() && i < problemsShown; ++i) {
      column->addSpacing(2);
      column->addWidget(
          text("qor-restore-problem-" + std::to_string(i), qs("• " + problems_[i]), kitLabelFont(13, 400), errorOf));
    }
    column->addSpacing(12);
  }
  const QorRestoreRules rules = this->rules();
  // The sections give way to the plan as soon as there is a request, so the choices a plan was
  // made from cannot be changed while it is shown.
  if (backup_ && !request_) column->addWidget(buildSections(rules));
  if (request_) column->addWidget(buildPlan(rules));
  column->addSpacing(12);
  column->addWidget(text("qor-restore-usb", kUsbLine, kitLabelFont(12, 400), inkMutedOf));
  return content;
}

QWidget* QorRestoreDialog::buildSections(const QorRestoreRules& rules) {
  auto* content = new QWidget;
  content->setObjectName("qor-restore-sections");
  QVBoxLayout* column = bareColumn(content);
  const QPointer<QorRestoreDialog> self(this);
  for (const std::string& key : rules.present) {
    // A fixed section is drawn switched off even when `sections_` still holds it. This matches
    // chosenSections, which leaves it out of the request.
    const bool fixed = rules.locked.contains(key) || rules.blocked.contains(key);
    std::function<void(bool)> onChanged;
    if (!fixed && !running_) onChanged = [self, key](bool on) {
      if (self) self->setSection(key, on);
    };
    column->addWidget(switchRow("qor-restore-" + key, qs(qorRestoreSectionText(rules, key)),
                                !fixed && sections_.contains(key), std::move(onChanged), fixed));
    // The picker shows only while presets are going to be restored. Its picks and start are handed
    // in from the dialog and reported back, because the rebuild after each change replaces the
    // picker and would lose them.
    if (key == "presets" && !fixed && sections_.contains(key)) {
      column->addSpacing(4);
      column->addWidget(new QorRestorePresetPicks({.backup = backup_,
                                                   .picks = picks_,
                                                   .start = start_,
                                                   .enabled = !running_,
                                                   .onPicks =
                                                       [self](std::optional<std::set<int>> picks) {
                                                         if (!self) return;
                                                         self->picks_ = std::move(picks);
                                                         self->rebuild();
                                                       },
                                                   .onStart =
                                                       [self](std::optional<int> start) {
                                                         if (!self) return;
                                                         self->start_ = start;
                                                         self->rebuild();
                                                       }}));
      column->addSpacing(6);
    }
  }
  return content;
}

QWidget* QorRestoreDialog::buildPlan(const QorRestoreRules& rules) {
  auto* content = new QWidget;
  content->setObjectName("qor-restore-plan");
  QVBoxLayout* column = bareColumn(content);
  // These refer into `request_`, which replan replaces. The handlers below run later, so they
  // capture `self` and none of these references.
  const QorRestoreRequest& request = *request_;
  const QorRestorePlan& plan = request.plan;
  const QPointer<QorRestoreDialog> self(this);
  if (!plan.namConflicts.empty()) {
    std::vector<int> slots;
    // The slots are gathered first because the switch above the list names them all in its label.
    for (const auto& conflict : plan.namConflicts) slots.push_back(conflict.slot);
    std::function<void(bool)> onChanged;
    if (!running_) onChanged = [self](bool on) {
      // Each switch passes only its own choice and nullopt for the other one. What it shows next
      // is read from the new plan, not from the click.
      if (self) self->replan(on, std::nullopt);
    };
    column->addWidget(
        switchRow("qor-restore-nam-overwrite", qs(qorRestoreNamSwitchText(slots)), plan.namOverwrite, onChanged, false));
    for (const auto& conflict : plan.namConflicts) {
      column->addSpacing(2);
      column->addWidget(text("qor-restore-nam-conflict-" + std::to_string(conflict.slot),
                             qs(twoDigits(conflict.slot) + ": the pedal holds \"" + conflict.pedalName +
                                "\", the backup \"" + conflict.backupName + "\""),
                             kitLabelFont(13, 400), inkMutedOf));
    }
    column->addSpacing(2);
    column->addWidget(text("qor-restore-nam-off",
                           "Off: those slots keep the pedal's models (the presets that use them play those).",
                           kitLabelFont(13, 400), inkMutedOf));
    column->addSpacing(12);
  }
  if (!plan.synced.empty()) {
    std::function<void(bool)> onChanged;
    if (!running_) onChanged = [self](bool on) {
      if (self) self->replan(std::nullopt, on);
    };
    column->addWidget(
        switchRow("qor-restore-unsync", qs(qorRestoreSyncSwitchText(plan.synced.size())), plan.unsync, onChanged, false));
    column->addSpacing(2);
    column->addWidget(text("qor-restore-unsync-text",
                           "Each synced delay / modulation gets the time / rate it plays at the preset's BPM; Sync is "
                           "turned off. Without it a synced delay plays as a 20 ms echo there.",
                           kitLabelFont(13, 400), inkMutedOf));
    column->addSpacing(12);
  }
  column->addWidget(heading("qor-restore-what", "What changes on the pedal"));
  for (const std::string& line : request.describe()) {
    column->addSpacing(2);
    // The key holds the line's text, not its position, so an entry is found under the same key
    // wherever it stands in the list.
    column->addWidget(text("qor-restore-line-" + line, qs("• " + line)));
  }
  if (!request.changes.empty()) {
    column->addSpacing(12);
    column->addWidget(heading("qor-restore-changes", qs("Converted for the " + pedalLabel(rules.target))));
    addBullets(column, "qor-restore-change-", request.changes, changesShown);
  }
  if (!request.leftOut.empty()) {
    column->addSpacing(12);
    column->addWidget(heading("qor-restore-left-out", "Left out"));
    addBullets(column, "qor-restore-left-out-", request.leftOut, linesShown);
  }
  if (!plan.notes.empty()) {
    column->addSpacing(12);
    column->addWidget(heading("qor-restore-notes", "Not restored / plays differently here"));
    addBullets(column, "qor-restore-note-", plan.notes, linesShown);
  }
  column->addSpacing(12);
  column->addWidget(text("qor-restore-closing", kClosingLine, kitLabelFont(13, 400), inkMutedOf));
  return content;
}

// Goes by the key alone, because buildSections gives a handler only to sections that are free
// while nothing runs.
void QorRestoreDialog::setSection(const std::string& key, bool on) {
  if (on) {
    sections_.insert(key);
  } else {
    sections_.erase(key);
  }
  rebuild();
}

// Refused during a run: restoreFlow works on a copy of the request, and a change now would show a
// plan other than the one being written.
void QorRestoreDialog::replan(std::optional<bool> namOverwrite, std::optional<bool> unsync) {
  if (!request_ || running_) return;
  request_ = qorReplanRestore(container_, *request_, namOverwrite, unsync);
  rebuild();
}

// The sections, start and picks are copied into the flow's parameters at the call, so the request
// matches what was chosen at the click. This method is no coroutine itself and uses `this` only
// before the flow's first wait. An empty `prepare` stands for the normal preparer.
QCoro::Task<void> QorRestoreDialog::preview(QorRestorePreparer prepare) {
  if (!prepare) prepare = qorPrepareRestore;
  return previewFlow(QPointer<QorRestoreDialog>(this), container_, text_, chosenSections(), start_, picks_,
                     std::move(prepare));
}

QCoro::Task<void> QorRestoreDialog::previewFlow(QPointer<QorRestoreDialog> self, ProviderContainer& container,
                                                std::string text, std::set<std::string> sections,
                                                std::optional<int> start, std::optional<std::set<int>> picks,
                                                QorRestorePreparer prepare) {
  if (!self || self->running_) co_return;
  // Set and drawn before the first wait, so the switches and Preview have already lost their
  // actions when the event loop runs again.
  self->running_ = true;
  self->rebuild();
  std::optional<QorRestorePrepared> prepared;
  std::exception_ptr error;
  try {
    prepared = co_await prepare(container, std::move(text), std::move(sections), start, std::move(picks));
  } catch (...) {
    // Kept for later and not thrown on at once: `running_` has to be cleared and the dialog drawn
    // first, or it would stay blocked behind its spinner.
    error = std::current_exception();
  }
  // The dialog may have gone during the read, and then the answer is dropped. After an exception
  // `prepared` is empty, so the earlier request and problems stay in place.
  if (self) {
    if (prepared) {
      self->request_ = std::move(prepared->first);
      self->problems_ = std::move(prepared->second);
    }
    self->running_ = false;
    self->rebuild();
  }
  // Rethrown even when the dialog is gone, so the caller that started the flow still learns of the
  // failure.
  if (error) std::rethrow_exception(error);
}

QCoro::Task<void> QorRestoreDialog::restore() { return restoreFlow(QPointer<QorRestoreDialog>(this), container_); }

QCoro::Task<void> QorRestoreDialog::restoreFlow(QPointer<QorRestoreDialog> self, ProviderContainer& container) {
  // A dialog fading out after Cancel is refused here too, although its widget still exists.
  if (!shown(self) || !self->request_ || self->running_) co_return;
  // Asked before `running_` is set, so a refusal leaves the dialog as it was and there is nothing
  // to put back.
  const bool acknowledged = co_await whileShown(self, ensureQorRiskAcknowledged(self, container));
  // All conditions are tested again, because the dialog stayed alive during the question: it may
  // be closing, or another run may have begun.
  if (!acknowledged || closing(self) || !self->request_ || self->running_) co_return;
  // Copied after the wait, so a replan made during the question is included. From here on the run
  // does not depend on the dialog's fields.
  QorRestoreRequest request = *self->request_;
  self->running_ = true;
  self->rebuild();
  // Closed meanwhile: the outcome reaches the user through the backup card's message.
  const QorRestoreResult result = co_await whileShown(self, qorRunRestore(container, std::move(request)));
  if (closing(self)) co_return;
  self->running_ = false;
  // Read only after the run, so that it is the message the run left behind; the result's own text
  // serves when there is none.
  const std::string text = qorRestoreOutcomeText(container.read(qorBackupUiProvider).message, result);
  // The closing dialog still stands while it fades: the message opens from it, in its window.
  QWidget* at = self;
  // No text is popped, so openRestoreFlow ends and does not open another dialog after a finished
  // restore.
  self->route_.pop();
  co_await showQorMessage(at, result.ok ? "Restore done" : "Restore stopped", qs(text), !result.ok);
}

// ---- opening ----

namespace {

QCoro::Task<void> openRestoreFlow(QPointer<QWidget> self, ProviderContainer& container, std::string text) {
  if (!self) co_return;
  ProviderContainer* ref = &container;
  // Each round shows one dialog. A text popped by it, such as the empty bank from "Clear the User
  // presets…", becomes the next round's backup; closing without a text ends the loop.
  while (true) {
    // The builder holds its own copy of the text and a plain pointer to the container, so the
    // assignment at the end of a round does not reach a dialog already built.
    std::function<QWidget*(ZumbDialogRoute<std::string>)> build = [ref, text](ZumbDialogRoute<std::string> route) {
      return new QorRestoreDialog(*ref, text, route);
    };
    std::optional<std::string> again = co_await whileShown(self, showZumbDialog<std::string>(build, self));
    if (!again) co_return;
    text = std::move(*again);
  }
}

QCoro::Task<void> pickAndRestoreFlow(QPointer<QWidget> self, ProviderContainer& container) {
  std::vector<std::string> extensions{"json"};
  std::string title = "Restore a pedal backup";
  // A failure arrives as a value here because C++ allows no co_await inside a catch block, and the
  // message below has to be awaited.
  Settled<std::optional<PickedFile>> picked =
      co_await whileShown(self, settled(pickOneFile(container, std::move(title), std::move(extensions))));
  if (picked.error) {
    co_await showQorMessage(self, "Restore failed", qs(errorText(picked.error)), true);
    co_return;
  }
  // Read only after the error has been ruled out. It is itself an optional: a cancelled pick gives
  // none, and like an empty file it ends the flow without a message.
  const std::optional<PickedFile>& file = *picked.value;
  if (!file || file->bytes.empty()) co_return;
  // Decoding replaces malformed sequences: the dialog then reports what it cannot read.
  const QByteArray bytes(reinterpret_cast<const char*>(file->bytes.data()), static_cast<qsizetype>(file->bytes.size()));
  std::string text = QString::fromUtf8(bytes).toStdString();
  co_await openRestoreFlow(self, container, std::move(text));
}

}  // namespace

// The plain pointer becomes a QPointer at the call, before any wait, so the flow can tell when its
// view has been deleted. The container is held by reference and must outlive the flow.
QCoro::Task<void> openQorRestoreDialog(QWidget* context, ProviderContainer& container, std::string text) {
  return endsQuietly(openRestoreFlow(QPointer(context), container, std::move(text)));
}

QCoro::Task<void> qorPickAndRestore(QWidget* context, ProviderContainer& container) {
  return endsQuietly(pickAndRestoreFlow(QPointer(context), container));
}

}  // namespace zumbralo
