// The choice of demo mode: which virtual pedal runs, if any, and the diagnostic switch that stops
// the custom firmware's polls. The device service builds the demo transport while a virtual
// pedal is chosen; the demo picker, About dialog and connection controls set the choice.
#pragma once

#include <optional>
#include <string_view>

#include "zumbralo/qor/demo/qor_mock_variant.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The chosen virtual pedal, or none for the real one. Starts with the launch parameter
// "qormock".
extern const StateProvider<std::optional<QorMockVariant>> qorDemoProvider;

// True while a virtual pedal is chosen; the device service is then built on the demo transport.
extern const Provider<bool> qorDemoActiveProvider;

// The launch parameter "nopoll": every custom-firmware poll is off.
extern const Provider<bool> qorNoPollProvider;

// True for "1", "on", "true" and "yes" in any letter case.
bool qorNoPollFromQuery(std::optional<std::string_view> text);

}  // namespace zumbralo
