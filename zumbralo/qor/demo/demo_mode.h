// The providers of demo mode that turn the chosen variant into pedals: the virtual Qor pedal,
// tuned by the launch parameters and seeded with slot names, and the simulated stock pedal,
// built once the data assets are loaded and kept while the family and the edition stay.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "zumbralo/qor/demo/demo_preset_engine.h"
#include "zumbralo/qor/demo/demo_transport.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/demo/qor_mock_variant.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The virtual pedal of the chosen variant (Qor 1.5 when none is chosen); a new one for every
// choice, the old one closed.
extern const Provider<std::shared_ptr<MockQorPedal>> qorMockPedalProvider;

// The stock pedal's build, started anew only when demo mode turns on or off, the chosen
// variant's family (Cinder Vane, Ember Crate, Torvane 2) or edition (NAM or not) changes, or
// other data assets are loaded. The demo transport waits on it; its end rebuilds nothing.
extern const Provider<DemoEngineFuture> demoEngineBuildProvider;
// The stock pedal itself, once built.
extern const FutureProvider<std::shared_ptr<DemoPresetEngine>> demoEngineProvider;

// ---- launch parameters that tune the virtual pedal (each gives its default on any error) ----

// "qortheme": a screen theme 0..5, else none.
std::optional<int> initialDemoTheme();
// "qorfault": 1 slot upload disturbed for "upload" in any case, else 0.
int initialUploadFaults();
// "qorbatt": the text as given, none when absent.
std::optional<std::string> initialDemoBattery();
// "qortapdemo": none when absent, empty, "0" or "off"; whole seconds 5..120 in ms; else 20 s.
std::optional<int> initialTapDemoPeriodMs();

// ---- seeds ----

// The slot names the virtual pedal starts with, index 0..9; an empty name is an empty slot.
extern const std::array<const char*, MockQorPedal::kSlots> kDemoIrSlotNames;
extern const std::array<const char*, MockQorPedal::kSlots> kDemoCloneSlotNames;

// "Ember Crate (demo)", "Torvane 2 (demo)" or "Cinder Vane (demo)": the device name the demo
// connects under, which the name-based model detection recognises.
std::string demoDeviceNameOf(QorMockVariant variant);

}  // namespace zumbralo
