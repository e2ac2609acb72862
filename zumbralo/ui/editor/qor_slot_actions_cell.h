// The custom firmware's cell for a user slot in the IR and clone blocks (slots 6 to 10, and every
// slot while the pedal has long names): the slot's name with Load…, Name… and Clear (the slots
// dialog's flows), its TONE3000 load, and for a clone slot the ".clo" button of the last
// conversion. The actions wait while the controller is busy, the pedal is not probed or the slot
// is beyond the pedal's count.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/qor/qor_view_parts.h"

namespace zumbralo {

class QorSlotActionsCell : public QWidget {
  Q_OBJECT

 public:
  // `slot` from 0; `enabled`: a pedal is connected and no preset loads.
  QorSlotActionsCell(ProviderContainer& container, QorKind kind, int slot, bool enabled, QString name,
                     QWidget* parent = nullptr);
  QorKind kind() const { return kind_; }
  int slot() const { return slot_; }
  bool enabled() const { return enabled_; }
  // Whether the buttons act now.
  bool actionsEnabled() const;

 private:
  void rebuild();

  ProviderContainer& container_;
  QorKind kind_;
  int slot_;
  bool enabled_;
  QString name_;
  SwapHost body_;
};

}  // namespace zumbralo
