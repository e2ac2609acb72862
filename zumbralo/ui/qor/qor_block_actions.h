// What the editors do with a block through the custom firmware: put it into a footswitch group,
// and switch it on or off, in the playing scene where scenes may switch it, else in the preset.
// Views call these from their callbacks and leave the outcome to them.
#pragma once

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The footswitch selectors are offered: always on an Ember Crate, else with the STOMP feature.
bool showFootswitchUi(ProviderContainer& container);

// Puts block slot 0..8 into a footswitch group through the controller. A refusal or a pedal that
// did not answer is shown as "Foot switch not changed" over `context`, while it still exists; the
// controller reports the other failures itself. Never throws.
QCoro::Task<void> qorAssignFootswitchFromUi(QWidget* context, ProviderContainer& container, int slot,
                                            FootswitchAssignment assignment);

// Switches the block of slot 0..8 on or off: the playing scene's on/off with per-scene on/off, once
// the scene data is read and for a block in no STOMP group; otherwise the preset's. Never throws.
QCoro::Task<void> qorToggleModuleFromUi(ProviderContainer& container, int slot, bool on);

}  // namespace zumbralo
