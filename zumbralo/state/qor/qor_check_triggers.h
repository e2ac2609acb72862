// What sets off the checks of a notifier that follows the connected pedal's custom firmware (the
// support gate, the update advice): the controller storing other capabilities, and a change of
// the family in effect while capabilities are there; with capabilities already there when the
// notifier builds, one check once the build has returned.
#pragma once

#include <functional>

#include "zumbralo/model/device_model.h"
#include "zumbralo/qor/qor_capabilities.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

struct QorState;

struct QorCheckTriggers {
  // Whether capabilities that follow `previous` (none before the first store) start a check;
  // without it, all do.
  std::function<bool(const QorState* previous, const QorCapabilities& next)> capsWorthChecking{};
  // Whether a change to this family starts a check; without it, every change does.
  std::function<bool(DeviceModel next)> familyWorthChecking{};
  // Each change of the capabilities, and each change of family that starts a check, before it.
  std::function<void()> changed{};
  // The capabilities went (the pedal went, or it runs the stock firmware).
  std::function<void()> gone{};
  std::function<void(QorCapabilities)> check{};
};

// Listens for the notifier being built on `ref`; the first check runs on `firstCheck`, which the
// notifier owns (with the capabilities of that moment, as newer ones start their own check).
void followQorCapabilities(Ref& ref, Timer& firstCheck, QorCheckTriggers triggers);

}  // namespace zumbralo
