// The two calls of demo mode into the virtual pedal's battery and tuner simulation, which are
// being added to the pedal beside this work. Until they are there, these are the only places that
// make them, and they do nothing: the battery keeps its initial reading, and the tuner is not
// told of a preset select.
#pragma once

#include <string>

#include "zumbralo/qor/demo/mock_qor_pedal.h"

namespace zumbralo {

// The launch parameter "qorbatt" for the pedal's battery demo (`setBatteryDemo`).
inline void startBatteryDemo(MockQorPedal& /*pedal*/, const std::string& /*text*/) {}

// A stock preset select reached the pedal (`tunerPresetSelected`).
inline void tellTunerPresetSelected(MockQorPedal& /*pedal*/) {}

}  // namespace zumbralo
