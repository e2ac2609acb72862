/*
 * Builds the save form and carries it through one save. The start values are read from the
 * providers, typing and slot choices then change only the dialog's own state, and save() locks the
 * form before it starts a coroutine that closes the route with the outcome. saving_ is the switch
 * for the lock: refresh() and refreshSlot() derive the buttons and the dropdown from it, so it has
 * to change before they run. The route ties both ends together, since popping it is what hands
 * showSavePresetDialog() its answer.
 */
#include "zumbralo/ui/kit/save_preset.h"

#include <map>
#include <string>
#include <utility>

#include <QPointer>

#include "zumbralo/model/preset_ref.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_save.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/community_callout.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo {
namespace {

constexpr int kUserSlots = 50;

// A slot missing from the map and a slot stored with an empty name both give "", so callers cannot
// tell them apart.
std::string storedNameOf(ProviderContainer& container, const PresetRef& preset) {
  const std::map<PresetRef, std::string> names = container.read(presetNamesProvider);
  auto it = names.find(preset);
  return it != names.end() ? it->second : std::string();
}

// Each item pairs the slot's label with its plain number, so what the dropdown reports can go
// straight into setSlot().
std::vector<DropdownItem<int>> slotItems() {
  std::vector<DropdownItem<int>> items;
  for (int n = 1; n <= kUserSlots; ++n) {
    items.push_back({QString::fromStdString(PresetRef{PresetBank::user, n}.label()), n});
  }
  return items;
}

// Ends the save the dialog started; the dialog closes with its outcome only while it is still open.
QCoro::Task<void> saveAndClose(ProviderContainer& container, int slot, std::string name, ZumbDialogRoute<bool> route,
                               QPointer<SavePresetDialog> dialog) {
  const bool saved = co_await whileShown(dialog, savePreset(container, slot, std::move(name)));
  // A failed save closes the dialog too, with false: saving_ is never reset, so the form cannot be
  // used for a second try.
  route.pop(saved);
}

}  // namespace

SavePresetStart savePresetStartOf(ProviderContainer& container) {
  SavePresetStart start;
  const std::optional<std::pair<std::string, std::int64_t>> imported = container.read(importedPresetNameProvider);
  const std::optional<PresetRef> current = container.read(currentPresetProvider);
  // The imported name carries the select generation it belongs to. Stored with 7 it counts while
  // the provider still says 7; once that says 8 the current preset's name is used instead.
  if (imported && imported->second == container.read(presetSelectGenProvider)) {
    start.name = QString::fromStdString(imported->first);
  } else if (current) {
    start.name = QString::fromStdString(storedNameOf(container, *current));
  }
  // The slot does not depend on where the name came from: an imported name over user preset 12
  // still starts at slot 12.
  if (current && current->bank == PresetBank::user) start.slot = current->number;
  return start;
}

SavePresetDialog::SavePresetDialog(ProviderContainer& container, bool overwriteWarning, ZumbDialogRoute<bool> route,
                                   QWidget* parent)
    : QWidget(parent), container_(container), route_(std::move(route)) {
  setObjectName("save-preset-dialog");
  // Read once and not bound, so a later preset change cannot replace what the user has typed.
  const SavePresetStart start = savePresetStartOf(container_);
  slot_ = start.slot;
  text_ = new TextEditingController(start.name, this);

  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("save-preset-title", "Save preset"));
  column->addSpacing(12);
  QHBoxLayout* top = bareRow(column);
  top->addWidget(keyedText("save-preset-name-label", "Preset name", kitLabelFont(12, 600), inkMutedOf), 1);
  counter_ = keyedText("save-preset-counter", "", kitLabelFont(12, 400), inkMutedOf);
  top->addWidget(counter_, 0, Qt::AlignRight);
  column->addSpacing(6);
  // Enter reaches save() whatever state the Save button is in, which is why save() checks
  // canSave() itself.
  auto* field = new ZumbField({.controller = text_,
                               .textAlign = Qt::AlignLeft,
                               .autofocus = true,
                               .maxLength = maxNameLength,
                               .hint = QString("Name"),
                               .onSubmitted = [this](const QString&) { save(); },
                               .recessed = true});
  field->setObjectName("save-preset-name");
  column->addWidget(field);
  column->addSpacing(4);
  QHBoxLayout* slotRow = bareRow(column);
  slotRow->addWidget(keyedText("save-preset-slot-label", "Slot: ", kitFont(14, 400), inkMutedOf), 0, Qt::AlignVCenter);
  slotRow->addSpacing(8);
  slots_ = new ZumbDropdown<int>({});
  slots_->setObjectName("save-preset-slot");
  slotRow->addWidget(slots_, 0, Qt::AlignVCenter);
  slotRow->addStretch(1);
  if (overwriteWarning) {
    column->addSpacing(12);
    callout_ = new CommunityCallout(
        {.text = "It cannot be undone; export it or make a backup first if you want to keep it.", .error = true});
    column->addWidget(callout_);
    // A stored name that changes while the dialog is open has to reach the title; nothing else
    // here shows stored names, so without the callout there is no binding.
    bindProvider(this, container_, presetNamesProvider,
                 [this](const std::map<PresetRef, std::string>&) { refreshCallout(); });
  }
  column->addSpacing(22);
  // Both buttons start without an action; refresh() supplies it.
  cancel_ = dialogButton("save-preset-cancel", "Cancel", {});
  confirm_ = dialogButton("save-preset-confirm", "Save", {}, true);
  dialogButtonRow(column, {cancel_, confirm_});
  connect(text_, &TextEditingController::changed, this, &SavePresetDialog::refresh);
  // The start name was set before the signal was connected, so the first pass is made by hand.
  // Both calls need the widgets above to exist.
  refresh();
  refreshSlot();
}

QString SavePresetDialog::name() const { return text_->text(); }

// Blanks are trimmed for this test only; save() passes the text on as it stands.
bool SavePresetDialog::canSave() const { return !saving_ && !text_->text().trimmed().isEmpty(); }

void SavePresetDialog::setSlot(int slot) {
  slot_ = slot;
  refreshSlot();
}

// Takes each button's present parameters and swaps only the action, so label and look stay. With
// two blanks typed the counter reads "2/10" and Save has no action.
void SavePresetDialog::refresh() {
  counter_->setText(QString("%1/%2").arg(characterCount(text_->text())).arg(maxNameLength));
  ZumbButton::Params cancel = cancel_->params();
  cancel.onPressed = saving_ ? std::function<void()>() : [route = route_] { route.pop(false); };
  cancel_->setParams(std::move(cancel));
  ZumbButton::Params confirm = confirm_->params();
  confirm.onPressed = canSave() ? [this] { save(); } : std::function<void()>();
  confirm_->setParams(std::move(confirm));
}

void SavePresetDialog::refreshSlot() {
  std::function<void(int)> onSlot;
  if (!saving_) onSlot = [this](int slot) { setSlot(slot); };
  slots_->set(
      {.value = slot_, .items = slotItems(), .onChanged = onSlot, .width = 110.0, .enabled = !saving_, .height = 40});
  refreshCallout();
}

void SavePresetDialog::refreshCallout() {
  // Null when the dialog was opened without the overwrite warning.
  if (!callout_) return;
  const PresetRef slot{PresetBank::user, slot_};
  const std::string stored = storedNameOf(container_, slot);
  callout_->setTitle(QString::fromStdString(slot.label() + (stored.empty() ? "" : " " + stored) + " is overwritten."));
}

void SavePresetDialog::save() {
  if (!canSave()) return;
  // Set before anything else, so a second Enter fails canSave() and cannot start another save.
  saving_ = true;
  route_.hold(true);
  refresh();
  refreshSlot();
  // Nothing awaits this task, so it takes its own copies of name, slot and route, and a QPointer
  // because the dialog may be gone first. The container is held by reference and must outlive the
  // save.
  detach(saveAndClose(container_, slot_, text_->text().toStdString(), route_, QPointer<SavePresetDialog>(this)),
         "saving a preset");
}

QCoro::Task<std::optional<bool>> showSavePresetDialog(QWidget* context, ProviderContainer& container,
                                                      bool overwriteWarning) {
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [&container, overwriteWarning](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(new SavePresetDialog(container, overwriteWarning, route),
                          {.maxWidth = 380, .padding = kDialogPadding});
  };
  const std::optional<bool> answer = co_await showZumbDialog<bool>(build, context);
  co_return answer;
}

}  // namespace zumbralo
