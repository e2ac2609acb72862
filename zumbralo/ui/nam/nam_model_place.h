// Where a NAM preset's model goes when the pedal does not hold it yet: the dialog in which the
// user picks the slot, and the place callback that the file import hands to the NAM document
// import. Main thread only.
#pragma once

#include <optional>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/nam/nam_preset_docs.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class KitText;
class ZumbButton;
template <typename T>
class ZumbDropdown;

// "Load the preset's NAM model": a slot 02–20 to load the model into, starting at the suggested
// free slot; a slot in use is replaced. Closes with the chosen slot, or none from "Cancel".
class NamModelPlaceDialog : public QWidget {
  Q_OBJECT

 public:
  NamModelPlaceDialog(NamPlaceRequest request, ZumbDialogRoute<int> route, QWidget* parent = nullptr);

  std::optional<int> chosen() const { return chosen_; }
  void choose(int slot);

 private:
  void refresh();
  const NamSlotName* entryOf(int slot) const;

  NamPlaceRequest request_;
  ZumbDialogRoute<int> route_;
  std::optional<int> chosen_;
  ZumbDropdown<int>* slots_;
  QWidget* replaceBox_;
  KitText* replaceWarning_;
  ZumbButton* confirm_;
};

// The chosen slot; none from "Cancel", the barrier, Esc, or when `context` has gone.
QCoro::Task<std::optional<int>> showNamModelPlaceDialog(QWidget* context, NamPlaceRequest request);

// The place callback over `context`: shows the dialog while `context` is there, else answers none.
NamPlace namModelPlaceOf(QWidget* context);

}  // namespace zumbralo
