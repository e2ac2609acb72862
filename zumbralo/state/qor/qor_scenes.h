// Stand-in for the scenes of the custom firmware (three per preset) until they are built: the
// controller that hardware sync and the save call, on a pedal without scenes. Tests override it.
#pragma once

#include <QCoroTask>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

struct QorScenesState {
  bool operator==(const QorScenesState&) const = default;
};

class QorScenesController : public Notifier<QorScenesState> {
 public:
  QorScenesState build(Ref&) override { return QorScenesState{}; }

  // The pedal changed the current preset by itself; the scenes are read again shortly after.
  // Without scenes there is nothing to read.
  virtual void notePedalChange() {}

  // Forgets the scene values that equal the base before a save. Without scenes it returns at
  // once.
  virtual QCoro::Task<void> pruneEqualToBase() { co_return; }

  // The delay time was turned on the pedal; the scenes that keep a DLY block are read again.
  // Without scenes there is nothing to read.
  virtual void onDlyTimeNotify() {}
};

extern const NotifierProvider<QorScenesController> qorScenesProvider;

}  // namespace zumbralo
