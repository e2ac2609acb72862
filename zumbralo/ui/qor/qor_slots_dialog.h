// The Qor pedal's user slots: the slots dialog with a column of slot rows per kind, and the flows
// behind the rows' buttons: load a file into a slot (risk and Bluetooth notices, file window, name
// in the kit's name dialog, model level, then attempts of the import with the polls paused),
// rename and clear. Every write goes through the Qor controller, which reads the name back.
// Each flow ends quietly at its next step once the view that started it is gone; an operation
// already running on the pedal still completes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "zumbralo/model/qor/qor_slot_files.h"
#include "zumbralo/ui/qor/qor_view_parts.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/qor_name_dialog.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class KitText;

// The file window "Load into User IR 3" for the kind's files; none when cancelled. Errors of the
// window reach the caller.
QCoro::Task<std::optional<QorPicked>> pickQorFile(ProviderContainer& container, QorKind kind, int slot);

using QorAfterUpload = std::function<QCoro::Task<void>(std::string name)>;

// Fills the slot (numbered from 1) from `picked`, or from a file the user picks. The flow runs on
// `context`: a view that a provider change rebuilds passes a context that outlives it
// (`stableFlowContext`), since the flow ends quietly when its context goes.
QCoro::Task<void> qorLoadSlot(QWidget* context, ProviderContainer& container, QorKind kind, int slot,
                              std::optional<QorPicked> picked = std::nullopt, QorAfterUpload onUploaded = {});
// Picks a tone for the slot (numbered from 1) on TONE3000 and loads it, remembering where it came
// from once the upload is done.
QCoro::Task<void> qorLoadSlotFromT3k(QWidget* context, ProviderContainer& container, QorKind kind, int slot);
QCoro::Task<void> qorRenameSlot(QWidget* context, ProviderContainer& container, QorKind kind, int slot,
                                std::string current);
QCoro::Task<void> qorClearSlot(QWidget* context, ProviderContainer& container, QorKind kind, int slot);

// One slot's line: label, name ("qor-slot-name-" + kind + "-" + slot), "empty" mark and buttons
// ("qor-slot-load-…", "qor-slot-rename-…", "qor-slot-clear-…").
class SlotRow : public QWidget {
  Q_OBJECT

 public:
  // The flows the buttons start end once `owner` is gone (the rows come and go with the state).
  SlotRow(ProviderContainer& container, QWidget* owner, QorKind kind, int slot, std::optional<QorSlotName> name,
          bool busy, QWidget* parent = nullptr);
  QString nameText() const;
  // Narrow rows leave out the TONE3000 button, which the other buttons need the room of.
  static constexpr int t3kMinWidth = 470;
  // The least width a name keeps: that of the longest names.
  static int nameRoom();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  KitText* name_;
  QWidget* t3k_;
};

// A kind's header and one row per slot.
class SlotColumn : public QWidget {
  Q_OBJECT

 public:
  SlotColumn(ProviderContainer& container, QWidget* owner, QorKind kind, int count,
             const std::vector<QorSlotName>& names, bool busy, QWidget* parent = nullptr);
};

// The slots dialog (key "qor-slots-dialog") for the kinds in their order; it follows the Qor
// state and the demo choice.
class QorSlotsDialog : public ZumbDialog {
  Q_OBJECT

 public:
  QorSlotsDialog(ProviderContainer& container, std::vector<QorKind> kinds, std::function<void()> close,
                 QWidget* parent = nullptr);
  const std::vector<QorKind>& kinds() const { return kinds_; }
  // The first two columns stand side by side: where the room exceeds 760 and each column still
  // holds its names whole.
  bool sideBySide() const { return sideBySide_; }
  static constexpr double maxWidth = 1360;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  int columnsWidth() const;
  bool pairFits(int width) const;

  ProviderContainer& container_;
  std::vector<QorKind> kinds_;
  std::function<void()> close_;
  SwapHost body_;
  bool sideBySide_ = false;
  int builtWidth_ = -1;
  int pairLeast_ = 0;  // the room two columns side by side need
};

QCoro::Task<void> openQorSlotsDialog(QWidget* context, ProviderContainer& container, std::vector<QorKind> kinds);

}  // namespace zumbralo
