// The pedal's global settings: read after a connect and when the settings dialog opens, polled
// by the heartbeat so that changes made on the pedal show, written one setting at a time from
// the settings views, and the factory reset. A read never overwrites what the user changed in
// the last 1.5 s, and the fields the stock reply does not carry keep their last known values.
#pragma once

#include <string>

#include <QCoroTask>

#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo {

// True when a reply was read, decoded and published. Holds the loading flag for its exchange.
QCoro::Task<bool> refreshGlobalSettings(ProviderContainer& container);

// The heartbeat's read: skipped with the no-poll launch parameter, while a poll, a preset load
// or the connect sync runs, and within 1.5 s of a global-settings edit; a reply that arrives
// within 1.5 s of an edit made during the wait is dropped.
QCoro::Task<void> pollGlobalSettings(ProviderContainer& container);

// A tagged setting ("mode", "reamp", "expFsType", "backlight", "eco", "powerConfirm",
// "battOnly"), sent at once and shown once sent; any other key is ignored. True when the frame
// was sent (and the container still stands), so that a caller may tell others of the change;
// false for an unknown key, while a preset loads and after a failed send.
QCoro::Task<bool> setGlobalSetting(ProviderContainer& container, std::string key, int value);
// An input or recording level ("inputLevel", "fxRecLevel", "btRecLevel", "monitorLevel", or
// another level of the command library), shown at once and sent through the edit coalescer.
// These three answer as setGlobalSetting does: true when their frame was sent (a level or volume
// that a newer one replaced before it went counts as not sent).
QCoro::Task<bool> setGlobalLevel(ProviderContainer& container, std::string key, int value);
QCoro::Task<bool> setGlobalVolume(ProviderContainer& container, int value);
// The target of the EXP/footswitch jack's first or second function.
QCoro::Task<bool> setExpFsTarget(ProviderContainer& container, int value, bool isFunc2 = false);

QCoro::Task<FactoryResetOutcome> factoryReset(ProviderContainer& container);
// A factory reset that the pedal must confirm was sent less than 600 s ago.
bool factoryResetRestartExpected(ProviderContainer& container);

}  // namespace zumbralo
