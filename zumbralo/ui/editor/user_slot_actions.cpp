/*
 * Loads, renames and clears the pedal's user IR and clone slots, and builds the cell, the .clo
 * button and the dialogs that start or serve this work. A button press copies the cell's slot data
 * into a SlotFlow, and a free coroutine carries on from that copy, since the cell may be replaced
 * while it runs. Loads from a file and from TONE3000 meet in loadSlot(), which gets the user's
 * consent, finds a source and then uploads until it succeeds or the user gives up. When a slot's
 * content or name changes, its stored tone attribution is replaced or dropped with it.
 */
#include "zumbralo/ui/editor/user_slot_actions.h"

#include <exception>
#include <utility>

#include <QBoxLayout>
#include <QPointer>
#include <QScopeGuard>

#include "zumbralo/model/nam_support.h"
#include "zumbralo/runtime/settled.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/clone_slot_upload.h"
#include "zumbralo/state/ir_slot_upload.h"
#include "zumbralo/model/qor/qor_pedal_pics.h"
#include "zumbralo/ui/t3k/t3k_pick_flow.h"
#include "zumbralo/ui/t3k/t3k_slot_views.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/import_dialogs.h"
#include "zumbralo/ui/kit/nam_level_dialogs.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_field.h"
#include "zumbralo/ui/kit/zumb_pieces.h"

namespace zumbralo {

namespace {

// Rethrows the stored exception, because that is how its type can be told. Anything not derived
// from std::exception has no text to read and gets the fixed one.
std::string errorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

ZumbButton* dialogButton(const char* key, const QString& label, std::function<void()> onPressed, bool footswitch) {
  auto* b = new ZumbButton(
      {.label = label, .onPressed = std::move(onPressed), .height = 44, .minWidth = 104, .footswitch = footswitch});
  b->setObjectName(key);
  return b;
}

}  // namespace

// ---- the cell ----

UserSlotActions::UserSlotActions(ProviderContainer& container, QorKind kind, Params params, QWidget* parent)
    : QWidget(parent), container_(container), kind_(kind), params_(std::move(params)) {
  // The object name uses the raw slot index, while the labels and the TONE3000 calls use
  // slotNumber().
  setObjectName(QString(kind_ == QorKind::ir ? "ir-slot-%1" : "clone-slot-%1").arg(params_.slot));
  auto* row = new QWidget;
  row->setObjectName("slot-buttons");
  auto* buttons = new QHBoxLayout(row);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(0);
  buttons->addWidget(button("slot-load", "Load…", [this] { return load(); }));
  buttons->addSpacing(4);
  buttons->addWidget(button("slot-rename", "Name…", [this] { return rename(); }));
  buttons->addSpacing(4);
  buttons->addWidget(button("slot-clear", "Clear", [this] { return clear(); }));
  // The .clo button keeps its own 4 from its neighbour, and takes no room while hidden.
  if (kind_ == QorKind::clone) buttons->addWidget(new CloDownloadButton(container_, slotNumber()));

  std::function<void()> onLoad;
  if (params_.enabled) onLoad = [this] { detach(loadFromT3k(), "loading a TONE3000 tone"); };
  auto* panel = new T3kSlotPanelControl({.kind = kind_,
                                         .slotNumber = slotNumber(),
                                         .slotName = params_.name.toStdString(),
                                         .onLoad = std::move(onLoad),
                                         .row = row},
                                        container_);
  auto* cell = new PanelCell(panel, {.label = kind_ == QorKind::ir ? "IR File" : "NAM Profile", .height = cellHeight});
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(cell);
}

QString UserSlotActions::slotLabel() const {
  return QString("%1 %2").arg(kind_ == QorKind::ir ? "User IR" : "User Profile").arg(slotNumber());
}

// A disabled cell gives the button an empty callback. Otherwise the press starts the coroutine and
// detach() takes it over, as a button callback cannot wait for it.
ZumbButton* UserSlotActions::button(const char* key, const QString& label, std::function<QCoro::Task<void>()> action) {
  std::function<void()> onPressed;
  if (params_.enabled) onPressed = [action = std::move(action)] { detach(action(), "a slot action"); };
  auto* b = new ZumbButton({.label = label, .onPressed = std::move(onPressed), .height = 40, .minWidth = 72});
  b->setObjectName(key);
  return b;
}

namespace {

// What a flow of the cell needs once the cell may be gone, copied when it starts. The module
// editor makes the cell again whenever a load or a rename changes what its slot shows, so the
// flow runs on the window's stable context and names its slot by number.
struct SlotFlow {
  // Guarded, so it turns null when the widget is destroyed; the flows test it before they begin.
  QPointer<QWidget> stable;
  ProviderContainer* container;
  QorKind kind;
  // Goes to the calls that pick for, write, rename or clear the slot, while number goes to the
  // TONE3000 calls. Mixing the two would address a different slot.
  int slot;
  int number;
  QString label;
};

// The picked file, or none when the load stops here (cancelled, or refused with its dialog).
QCoro::Task<std::optional<SlotLoadSource>> pickSource(SlotFlow flow) {
  ProviderContainer& container = *flow.container;
  if (flow.kind == QorKind::ir) {
    // settled() hands a failure back as a value. The error dialog has to be awaited, and C++
    // allows no co_await inside a catch handler.
    Settled<std::optional<PickedFile>> picked = co_await whileShown(flow.stable, settled(pickIrForUpload(container, flow.slot)));
    if (picked.error) {
      const ImportErrorOptions options{.title = "IR load failed", .message = QString::fromStdString(errorText(picked.error))};
      co_await showImportErrorDialog(flow.stable, options);
      co_return std::nullopt;
    }
    // The value has two layers: the outer one is the settled result, the inner one is empty when
    // no file was picked. The error is therefore tested first, and an empty pick ends without a
    // dialog.
    if (!*picked.value) co_return std::nullopt;
    co_return SlotLoadSource{.bytes = std::move((*picked.value)->bytes), .fileName = std::move((*picked.value)->name)};
  }

  // The format check runs inside this task, so an unsupported model comes out through settled()
  // just like a failed read. The lambda takes arguments and captures nothing, because a
  // coroutine's captures live in the lambda object and not in the coroutine's own frame.
  const auto readNam = [](ProviderContainer& c, int slot) -> QCoro::Task<std::optional<PickedNam>> {
    std::optional<PickedNam> nam = co_await pickNamForClone(c, slot);
    if (nam) assertNamSupported(nam->namJson);
    co_return nam;
  };
  Settled<std::optional<PickedNam>> picked = co_await whileShown(flow.stable, settled(readNam(container, flow.slot)));
  if (picked.error) {
    // The handlers only fill in the options, and the dialog is awaited after them. The unsupported
    // format needs its own handler ahead of the general one, as it alone offers the list of
    // formats.
    ImportErrorOptions refusal;
    try {
      std::rethrow_exception(picked.error);
    } catch (const UnsupportedNamFormat& e) {
      refusal = ImportErrorOptions{.title = "Unsupported model format",
                                   .message = QString("This .nam is a \"%1\" model, which the clone converter can't convert.")
                                                  .arg(QString::fromStdString(e.reason())),
                                   .showFormats = true};
    } catch (...) {
      refusal = ImportErrorOptions{.title = "NAM load failed",
                                   .message = QString::fromStdString(errorText(std::current_exception()))};
    }
    co_await showImportErrorDialog(flow.stable, refusal);
    co_return std::nullopt;
  }
  if (!*picked.value) co_return std::nullopt;
  PickedNam& nam = **picked.value;
  // A clone source carries text and a model id where an IR source carries bytes; uploadAndRecord()
  // reads the fields that fit the kind.
  co_return SlotLoadSource{.text = std::move(nam.namJson), .modelId = nam.modelId, .fileName = std::move(nam.name)};
}

// One upload under its progress dialog, and what the slot now holds recorded whether or not the
// flow's context still stands: the failure to offer, or none when the upload is over (a failure
// that is not the upload's own goes to the status line).
QCoro::Task<std::optional<ImportException>> uploadAndRecord(SlotFlow flow, const SlotLoadSource& source,
                                                            CloLevelOptions level, UserSlotActions::AfterUpload onUploaded) {
  ProviderContainer& container = *flow.container;
  ZumbDialogRoute<bool> progress = showImportProgressDialog(container, "Importing to " + flow.label, flow.stable);
  std::optional<ImportException> failure;
  std::optional<std::string> otherFailure;
  {
    // Closes the progress dialog when this block ends, by success or by either kind of failure, so
    // it is gone before the status line is set or loadSlot() shows its error dialog.
    const auto closeProgress = qScopeGuard([progress] { progress.pop(); });
    try {
      if (flow.kind == QorKind::ir) {
        co_await uploadIr(container, source.bytes, source.fileName, flow.slot);
      } else {
        const std::shared_ptr<AppearancePrefs> preferences = container.read(appearancePrefsProvider);
        CloLevelReview review = namBoostReview(flow.stable, preferences, QString::fromStdString(source.fileName));
        co_await convertAndUploadClone(container, source.fileName, level, source.text, source.modelId, std::move(review),
                                       flow.slot, preferences->namSaveClo());
      }
    } catch (const ImportException& e) {
      // An ImportException goes back to loadSlot(), which can offer a retry. This handler must
      // stand before the general one, which would otherwise catch it as well.
      failure = e;
    } catch (...) {
      otherFailure = errorText(std::current_exception());
    }
  }
  if (otherFailure) {
    // Not the upload's own report: the user still learns of it, in the status line.
    const char* failedTitle = flow.kind == QorKind::ir ? "IR import failed" : "Import failed";
    container.set(presetLoadStatusProvider, std::optional<std::string>(std::string(failedTitle) + ": " + *otherFailure));
    // An empty result means there is nothing to offer, not that the upload worked: loadSlot()
    // simply ends, as the status line already has the message.
    co_return std::nullopt;
  }
  // Only a successful upload touches the attribution. A TONE3000 load passes onUploaded to store
  // the new tone; any other load forgets the old one, which would otherwise still be credited for
  // content that has been overwritten.
  if (!failure) {
    if (onUploaded) {
      co_await onUploaded();
    } else {
      co_await t3kForgetSlot(container, flow.kind, flow.number);
    }
  }
  co_return failure;
}

QCoro::Task<void> loadSlot(SlotFlow flow, std::optional<SlotLoadSource> source, UserSlotActions::AfterUpload onUploaded) {
  ProviderContainer& container = *flow.container;
  // Nothing starts without a window to show dialogs on, or while a preset loads.
  if (!flow.stable || container.read(presetLoadingProvider)) co_return;

  // Both acknowledgements come before the file pick and the upload, and refusing either ends the
  // load with the slot untouched.
  if (!co_await whileShown(flow.stable, ensureQorRiskAcknowledged(flow.stable, container))) co_return;
  if (!co_await whileShown(flow.stable, ensureBleUploadAcknowledged(flow.stable, container))) co_return;

  // A caller that already has the data, such as loadSlotFromT3k(), skips the file pick.
  if (!source) {
    source = co_await pickSource(flow);
    if (!source) co_return;
  }
  CloLevelOptions level;
  if (flow.kind == QorKind::clone) {
    std::shared_ptr<AppearancePrefs> preferences = container.read(appearancePrefsProvider);
    QString modelName = QString::fromStdString(source->fileName);
    // Asked once, ahead of the upload loop, so a retry keeps the chosen level. No answer ends the
    // load; an IR load skips the question and leaves level at its default.
    const std::optional<CloLevelOptions> asked =
        co_await whileShown(flow.stable, askNamLevel(flow.stable, std::move(preferences), std::move(modelName)));
    if (!asked) co_return;
    level = *asked;
  }

  // Each turn is one upload of the same source. If the first fails and the user chooses to retry,
  // the second turn sends the same data without a new pick. The callback is passed as a copy, not
  // moved, because a later turn may still need it.
  for (;;) {
    const std::optional<ImportException> failure =
        co_await whileShown(flow.stable, uploadAndRecord(flow, *source, level, onUploaded));
    if (!failure) co_return;
    // A clone upload that was cancelled ends quietly, as the user needs no error dialog for their
    // own choice.
    if (flow.kind == QorKind::clone && failure->cancelled()) co_return;
    const ImportErrorOptions options{.title = flow.kind == QorKind::ir ? "IR import failed" : "Import failed",
                                     .message = QString::fromStdString(failure->message()),
                                     .showFormats = flow.kind == QorKind::clone && failure->showSupportedFormats(),
                                     .retry = failure->canRetry()};
    if (!co_await whileShown(flow.stable, showImportErrorDialog(flow.stable, options))) co_return;
  }
}

QCoro::Task<void> loadSlotFromT3k(SlotFlow flow, int nameLength) {
  ProviderContainer& container = *flow.container;
  // The same test is made again in loadSlot(), because a preset may have begun to load while the
  // user was picking a tone.
  if (!flow.stable || container.read(presetLoadingProvider)) co_return;
  const std::optional<T3kPick> picked =
      co_await whileShown(flow.stable, t3kPickForSlotIn(flow.stable, container, flow.kind, flow.number, nameLength));
  if (!picked) co_return;
  SlotLoadSource source{.fileName = picked->fileName};
  if (flow.kind == QorKind::ir) {
    source.bytes = picked->bytes;
  } else {
    // Malformed sequences become replacement characters rather than refusing the tone.
    source.text = QString::fromUtf8(reinterpret_cast<const char*>(picked->bytes.data()),
                                    static_cast<qsizetype>(picked->bytes.size()))
                      .toStdString();
    // Gives the text a new model id, the field that pickSource() fills from the picked model.
    source.modelId = newNamModelId();
  }
  // Holds its own copy of the pick and runs only after a successful upload, so a failed or
  // cancelled load does not credit the new tone to the slot.
  UserSlotActions::AfterUpload remember = [&container, pick = *picked, number = flow.number]() -> QCoro::Task<void> {
    return t3kRemember(container, pick, number, pick.slotName);
  };
  co_await loadSlot(flow, std::move(source), std::move(remember));
}

QCoro::Task<void> renameSlot(SlotFlow flow, QString current, int limit) {
  if (!flow.stable) co_return;
  ProviderContainer& container = *flow.container;
  // The builder copies the label, name and limit, so it does not depend on the cell that started
  // the rename.
  std::function<QWidget*(ZumbDialogRoute<QString>)> build = [label = flow.label, current,
                                                             limit](ZumbDialogRoute<QString> route) {
    return new ZumbDialog(new RenameSlotDialog(label, current, limit, route), {.maxWidth = 380, .padding = kDialogPadding});
  };
  const std::optional<QString> name = co_await whileShown(flow.stable, showZumbDialog<QString>(build, flow.stable));
  // A dialog closed without a name and an empty name both leave the slot as it is.
  if (!name || name->isEmpty()) co_return;
  if (flow.kind == QorKind::ir) {
    co_await renameIrSlot(container, flow.slot, name->toStdString());
  } else {
    co_await renameCloneSlot(container, flow.slot, name->toStdString());
  }
  // The stored tone is forgotten after a rename too, for IR and clone slots alike.
  co_await t3kForgetSlot(container, flow.kind, flow.number);
}

QCoro::Task<void> clearSlot(SlotFlow flow) {
  if (!flow.stable) co_return;
  ProviderContainer& container = *flow.container;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [label = flow.label, kind = flow.kind](ZumbDialogRoute<bool> route) {
    const QString line = kind == QorKind::ir ? "This erases the loaded impulse response."
                                             : "This erases the loaded clone profile.";
    return new ZumbDialog(new ClearSlotDialog(label, line, route), {.maxWidth = 360, .padding = kDialogPadding});
  };
  const std::optional<bool> confirmed = co_await whileShown(flow.stable, showZumbDialog<bool>(build, flow.stable));
  // Cancel answers false and a dialog closed in another way may give no answer; only an explicit
  // true erases the slot.
  if (!confirmed || !*confirmed) co_return;
  bool committed = false;
  if (flow.kind == QorKind::ir) {
    committed = co_await clearIrSlot(container, flow.slot);
  } else {
    committed = co_await clearCloneSlot(container, flow.slot);
  }
  // A clear the pedal did not commit may have left the old content, and with it its attribution.
  if (committed) co_await t3kForgetSlot(container, flow.kind, flow.number);
}

// Reads the cell while it still exists. Later changes to the cell do not reach a flow that has
// started.
SlotFlow flowOf(UserSlotActions* cell, ProviderContainer& container) {
  return {.stable = stableFlowContext(cell),
          .container = &container,
          .kind = cell->kind(),
          .slot = cell->params().slot,
          .number = cell->slotNumber(),
          .label = cell->slotLabel()};
}

}  // namespace

// This and the three methods below are plain functions that return a task, not coroutines. The
// cell is read before the call returns and the coroutine owns its SlotFlow by value, so no
// coroutine frame refers to this. With a co_await in here, the code after it could run on a
// deleted cell.
QCoro::Task<void> UserSlotActions::load(std::optional<SlotLoadSource> source, AfterUpload onUploaded) {
  return loadSlot(flowOf(this, container_), std::move(source), std::move(onUploaded));
}

QCoro::Task<void> UserSlotActions::loadFromT3k() { return loadSlotFromT3k(flowOf(this, container_), nameLength()); }

QCoro::Task<void> UserSlotActions::rename() { return renameSlot(flowOf(this, container_), params_.name, nameLength()); }

QCoro::Task<void> UserSlotActions::clear() { return clearSlot(flowOf(this, container_)); }

// ---- the .clo button ----

CloDownloadButton::CloDownloadButton(ProviderContainer& container, int slotNumber, QWidget* parent)
    : QWidget(parent), container_(container), slotNumber_(slotNumber) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 0, 0, 0);
  button_ = new ZumbButton({.label = ".clo",
                            .onPressed = [this] { detach(save(), "saving a .clo file"); },
                            .height = 40,
                            .minWidth = 56,
                            .footswitch = false});
  button_->setObjectName(QString("clo-download-%1").arg(slotNumber_));
  row->addWidget(button_);
  // The button belongs to the slot of the last conversion only. If that was slot 6, the button
  // made for number 6 shows, and it hides again once a conversion for slot 7 replaces it.
  bindProvider(this, container_, qorLastConvertedCloProvider, [this](const std::optional<ConvertedClo>& clo) {
    const bool shown = clo && clo->slot == slotNumber_;
    button_->setVisible(shown);
    setVisible(shown);
    // sizeHint() depends on whether the button shows, so the layout has to be told to ask again.
    updateGeometry();
  });
}

// isVisibleTo(this) tells whether the button would show along with this widget, which holds even
// before the window is on screen; isVisible() would be false then and give an empty size.
QSize CloDownloadButton::sizeHint() const { return button_->isVisibleTo(this) ? QWidget::sizeHint() : QSize(0, 0); }

QCoro::Task<void> CloDownloadButton::save() {
  // Taken before the first wait, as the cell may be gone when the save returns. After the co_await
  // only locals are used, and the conversion is a local copy too.
  ProviderContainer& container = container_;
  const std::optional<ConvertedClo> clo = container.read(qorLastConvertedCloProvider);
  if (!clo) co_return;
  std::optional<std::string> path;
  std::optional<std::string> failure;
  try {
    path = co_await qorSaveClo(container, clo->name, clo->bytes);
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  // There are three outcomes: a failure and a saved path are each reported, while a save that
  // returns no path leaves the status line alone.
  if (failure) {
    container.set(presetLoadStatusProvider, std::optional<std::string>(".clo not saved: " + *failure));
  } else if (path) {
    container.set(presetLoadStatusProvider, std::optional<std::string>(".clo saved: " + *path));
  }
}

// ---- the dialogs ----

RenameSlotDialog::RenameSlotDialog(QString slotLabel, QString name, int maxLength, ZumbDialogRoute<QString> route,
                                   QWidget* parent)
    : QWidget(parent), route_(std::move(route)), maxLength_(maxLength), text_(new TextEditingController(name, this)) {
  setObjectName("rename-slot-dialog");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("rename-slot-title", "Rename " + slotLabel));
  column->addSpacing(14);
  QHBoxLayout* top = bareRow(column);
  top->addWidget(keyedText("rename-slot-name", "Name", kitLabelFont(12, 600), inkMutedOf), 1);
  counter_ = keyedText("rename-slot-counter", "", kitLabelFont(12, 400), inkMutedOf);
  top->addWidget(counter_, 0, Qt::AlignRight);
  column->addSpacing(6);
  auto* field = new ZumbField({.controller = text_,
                               .autofocus = true,
                               .maxLength = maxLength_,
                               .hint = QString("Name"),
                               .onChanged = [this](const QString&) { refresh(); },
                               .onSubmitted = [this](const QString&) { submit(); },
                               .recessed = true});
  field->setObjectName("rename-slot-field");
  column->addWidget(field);
  column->addSpacing(22);
  QHBoxLayout* buttons = bareRow(column);
  buttons->addStretch(1);
  buttons->addWidget(dialogButton("rename-slot-cancel", "Cancel", [route = route_] { route.pop(); }, false));
  buttons->addSpacing(10);
  // Made without an action; refresh() at the end of the constructor adds one if the given name is
  // not blank.
  confirm_ = dialogButton("rename-slot-confirm", "Rename", {}, true);
  buttons->addWidget(confirm_);
  connect(text_, &TextEditingController::changed, this, &RenameSlotDialog::refresh);
  // Must come after counter_ and confirm_ are set, since it writes to both.
  refresh();
}

// The counter takes the text as typed, while the button goes by the trimmed text. Two spaces with
// a limit of 16 show 2/16 and leave Rename without an action.
void RenameSlotDialog::refresh() {
  counter_->setText(QString("%1/%2").arg(characterCount(text_->text())).arg(maxLength_));
  ZumbButton::Params params = confirm_->params();
  params.onPressed = text_->text().trimmed().isEmpty() ? std::function<void()>() : [this] { submit(); };
  confirm_->setParams(std::move(params));
}

// The Enter key gets here without going through the button, so a blank name is refused again. The
// trimmed name is the dialog's result: " Lead " goes back to renameSlot() as "Lead".
void RenameSlotDialog::submit() {
  const QString name = text_->text().trimmed();
  if (!name.isEmpty()) route_.pop(name);
}

ClearSlotDialog::ClearSlotDialog(QString slotLabel, QString line, ZumbDialogRoute<bool> route, QWidget* parent)
    : QWidget(parent) {
  setObjectName("clear-slot-dialog");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("clear-slot-title", "Clear " + slotLabel + "?"));
  column->addSpacing(12);
  column->addWidget(keyedText("clear-slot-line", line, kitLabelFont(14, 400)));
  column->addSpacing(22);
  QHBoxLayout* buttons = bareRow(column);
  buttons->addStretch(1);
  // The buttons capture only the route, and the value they pop is the answer clearSlot() waits
  // for.
  buttons->addWidget(dialogButton("clear-slot-cancel", "Cancel", [route] { route.pop(false); }, false));
  buttons->addSpacing(10);
  buttons->addWidget(dialogButton("clear-slot-confirm", "Clear", [route] { route.pop(true); }, true));
}

}  // namespace zumbralo
