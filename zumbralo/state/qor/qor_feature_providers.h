// The feature gate in the app state: qorFeatureProvider(feature) answers qorHas for the pedal
// family in effect and the controller's capabilities, and is rebuilt only when one of the two
// changes. Before a detection, on stock firmware and after every rewire it answers false.
#pragma once

#include "zumbralo/qor/qor_feature.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

extern Family<QorFeature, Provider<bool>> qorFeatureProvider;

// Whether the factory bank F01-F50 is offered: never on the NAM edition; on a Torvane 2 as its
// firmware announces it; on every other pedal always.
extern const Provider<bool> presetFactoryBankProvider;

// The controller's info announces an Ember Crate.
extern const Provider<bool> qorEmberCrateQorProvider;

}  // namespace zumbralo
