// The save dialog: stores the pedal's edit buffer into one of the 50 user slots under a name.
//   std::optional<bool> saved = co_await showSavePresetDialog(this, container);
//   // true: saved; false: "Cancel" or a failed save (the reason is in the status line);
//   // none: closed by the barrier or Esc.
// Its name and slot are worked out once when it opens; while the save runs nothing closes it but
// the save's own end. Main thread only.
#pragma once

#include <optional>

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class CommunityCallout;
template <typename T>
class ZumbDropdown;
class KitText;
class TextEditingController;
class ZumbButton;

// What the dialog starts with: the name of a preset imported since the last preset select, else
// the current preset's stored name (empty without one); the current preset's slot when it is a
// user slot, else 1.
struct SavePresetStart {
  QString name{};
  int slot = 1;

  bool operator==(const SavePresetStart&) const = default;
};
SavePresetStart savePresetStartOf(ProviderContainer& container);

class SavePresetDialog : public QWidget {
  Q_OBJECT

 public:
  static constexpr int maxNameLength = 10;

  SavePresetDialog(ProviderContainer& container, bool overwriteWarning, ZumbDialogRoute<bool> route,
                   QWidget* parent = nullptr);

  QString name() const;
  int slot() const { return slot_; }
  bool saving() const { return saving_; }
  // Not saving yet, and the name holds more than blanks.
  bool canSave() const;

 private:
  void setSlot(int slot);
  void refresh();
  void refreshSlot();
  void refreshCallout();
  void save();

  ProviderContainer& container_;
  ZumbDialogRoute<bool> route_;
  TextEditingController* text_;
  int slot_ = 1;
  bool saving_ = false;
  KitText* counter_;
  ZumbDropdown<int>* slots_;
  CommunityCallout* callout_ = nullptr;
  ZumbButton* cancel_;
  ZumbButton* confirm_;
};

// Shows the save dialog over the window of `context`, with the callout that the chosen slot's
// preset is overwritten when `overwriteWarning`.
QCoro::Task<std::optional<bool>> showSavePresetDialog(QWidget* context, ProviderContainer& container,
                                                      bool overwriteWarning = false);

}  // namespace zumbralo
