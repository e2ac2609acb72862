/*
 * Asks the user which slot a preset's missing NAM model should go into, and answers with the slot
 * number or nothing. A caller gets a function from namModelPlaceOf; calling it shows the dialog if
 * the view still exists and waits for the answer. Inside the dialog the chosen slot is the one
 * piece of changing state: every pick goes through choose, and refresh derives the list, the
 * warning and the confirm button from it. Nothing is loaded here; the caller acts on the returned
 * slot.
 */
#include "zumbralo/ui/nam/nam_model_place.h"

#include <string>
#include <utility>

#include <QPointer>

#include "zumbralo/protocol/text.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"

namespace zumbralo {
namespace {

QString quotedName(const std::string& name) { return "\"" + QString::fromStdString(name) + "\""; }

KitText* errorText(const char* key, const QString& shown) {
  return keyedErrorText(key, shown, kitLabelFont(13, 400));
}

// The view may be destroyed between the making of the request function and its call; the QPointer
// is then null and the answer is empty, as if nothing was chosen.
QCoro::Task<std::optional<int>> placeWhileShown(QPointer<QWidget> view, NamPlaceRequest request) {
  if (!view) co_return std::nullopt;
  QCoro::Task<std::optional<int>> asking = showNamModelPlaceDialog(view, std::move(request));
  co_return co_await std::move(asking);
}

}  // namespace

// chosen_ starts from the member request_, since the parameter has already been moved from;
// request_ must therefore stay declared before chosen_.
NamModelPlaceDialog::NamModelPlaceDialog(NamPlaceRequest request, ZumbDialogRoute<int> route, QWidget* parent)
    : QWidget(parent), request_(std::move(request)), route_(std::move(route)), chosen_(request_.suggestedSlot) {
  setObjectName("nam-place-dialog");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("nam-place-title", "Load the preset's NAM model"));
  column->addSpacing(12);
  const QString text = "This preset plays " + quotedName(request_.model.name) + " (file id " +
                       QString::fromStdString(namFileIdHex(request_.model.fileId)) +
                       "), which is not on the pedal yet. Choose the slot it goes into; the preset then plays it "
                       "from there.";
  column->addWidget(keyedText("nam-place-text", text, kitLabelFont(14, 400)));
  column->addSpacing(14);
  QHBoxLayout* row = bareRow(column);
  row->addWidget(keyedText("nam-place-slot-label", "Slot", kitFont(14, 400), inkMutedOf), 0, Qt::AlignVCenter);
  row->addSpacing(12);
  slots_ = new ZumbDropdown<int>({});
  slots_->setObjectName("nam-place-slot");
  row->addWidget(slots_, 1, Qt::AlignVCenter);
  // Without a suggested slot nothing is preselected, so the confirm button has no action until the
  // user picks one.
  if (!request_.suggestedSlot) {
    column->addSpacing(10);
    column->addWidget(errorText("nam-place-full", "Every slot 02\u201320 holds a model: pick one to replace."));
  }
  // The warning takes its room only while it shows.
  replaceBox_ = new QWidget;
  QVBoxLayout* box = bareColumn(replaceBox_);
  box->addSpacing(10);
  replaceWarning_ = errorText("nam-place-replace", "");
  box->addWidget(replaceWarning_);
  column->addWidget(replaceBox_);
  column->addSpacing(18);
  ZumbButton* cancel = dialogButton("nam-place-cancel", "Cancel", [route = route_] { route.pop(); });
  confirm_ = dialogButton("nam-place-confirm", "Load", {}, true);
  dialogButtonRow(column, {cancel, confirm_});
  // Must come last: it writes to the dropdown, the warning, its box and the confirm button, which
  // all have to exist.
  refresh();
}

// The pointer leads into request_.names, so it holds only while that list is unchanged; null when
// no entry has the slot.
const NamSlotName* NamModelPlaceDialog::entryOf(int slot) const {
  for (const NamSlotName& entry : request_.names) {
    if (entry.slot == slot) return &entry;
  }
  return nullptr;
}

void NamModelPlaceDialog::choose(int slot) {
  chosen_ = slot;
  refresh();
}

void NamModelPlaceDialog::refresh() {
  std::vector<DropdownItem<int>> items;
  for (const NamSlotName& entry : request_.names) {
    // Slots below 2 are not offered as a target.
    if (entry.slot < 2) continue;
    const QString what = entry.used ? QString::fromStdString(entry.name) + " (replace)" : QString("(empty)");
    items.push_back({QString::fromStdString(twoDigits(entry.slot)) + " " + what, entry.slot});
  }
  slots_->set({.value = chosen_, .items = std::move(items), .onChanged = [this](int slot) { choose(slot); }});

  // Stays null with no choice or an unlisted slot, and replaces is then false; so chosen_ and
  // entry are only dereferenced below when both are set.
  const NamSlotName* entry = chosen_ ? entryOf(*chosen_) : nullptr;
  const bool replaces = entry != nullptr && entry->used;
  replaceWarning_->setText(replaces ? "Slot " + QString::fromStdString(twoDigits(*chosen_)) + " holds " + quotedName(entry->name) +
                                          ": it is replaced, and the presets that play it will play " +
                                          quotedName(request_.model.name) + "."
                                    : QString());
  replaceWarning_->setVisible(replaces);
  // Hiding the box as well takes away the spacing of 10 above the warning.
  replaceBox_->setVisible(replaces);

  // Starts from the button's current parameters so that only the label and the action change.
  ZumbButton::Params confirm = confirm_->params();
  confirm.label = replaces ? "Replace and load" : "Load";
  if (chosen_) {
    // The slot is captured by value, so the button answers with the choice of the last refresh;
    // changing chosen_ without refreshing would return the old slot.
    confirm.onPressed = [route = route_, slot = *chosen_] { route.pop(slot); };
  } else {
    confirm.onPressed = {};
  }
  confirm_->setParams(std::move(confirm));
}

QCoro::Task<std::optional<int>> showNamModelPlaceDialog(QWidget* context, NamPlaceRequest request) {
  // The request is copied into the dialog, and the builder stays in this coroutine's frame until
  // the answer arrives.
  std::function<QWidget*(ZumbDialogRoute<int>)> build = [request = std::move(request)](ZumbDialogRoute<int> route) {
    return new ZumbDialog(new NamModelPlaceDialog(request, route), {.maxWidth = 460, .padding = kDialogPadding});
  };
  const std::optional<int> answer = co_await showZumbDialog<int>(build, context);
  co_return answer;
}

NamPlace namModelPlaceOf(QWidget* context) {
  return [view = QPointer<QWidget>(context)](NamPlaceRequest request) {
    return placeWhileShown(view, std::move(request));
  };
}

}  // namespace zumbralo
