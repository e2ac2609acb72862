// Stand-in for the expression pedal (EXP A-D) assignments that the custom firmware keeps per
// preset, until they are built: whether the firmware has them, and the controller that the save
// asks to finish its pending writes, which has none yet. Tests override the controller.
#pragma once

#include <QCoroTask>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The firmware keeps EXP A-D assignments per preset.
extern const Provider<bool> qorMidiPedalsSupportedProvider;

struct QorPedalsState {
  bool operator==(const QorPedalsState&) const = default;
};

class QorPedalsController : public Notifier<QorPedalsState> {
 public:
  QorPedalsState build(Ref&) override { return QorPedalsState{}; }

  // Waits for the assignment writes still pending (at most 5 s in all) and forgets them.
  virtual QCoro::Task<void> flush() { co_return; }
};

extern const NotifierProvider<QorPedalsController> qorPedalsProvider;

}  // namespace zumbralo
