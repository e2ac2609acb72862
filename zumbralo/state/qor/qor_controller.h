// Stand-in for the controller of the connected custom-firmware pedal until the controller itself
// is built: its state as the pedal link reads it (the stored capabilities, none before a probe;
// whether an operation runs) and a provider that never probes, so it holds no capabilities, as
// on stock firmware. Tests override it with a controller that publishes capabilities.
#pragma once

#include <optional>

#include "zumbralo/qor/qor_capabilities.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

struct QorState {
  std::optional<QorCapabilities> caps;
  bool busy = false;

  bool operator==(const QorState&) const = default;
};

class QorController : public Notifier<QorState> {
 public:
  QorState build(Ref&) override { return QorState{}; }
};

extern const NotifierProvider<QorController> qorControllerProvider;

}  // namespace zumbralo
