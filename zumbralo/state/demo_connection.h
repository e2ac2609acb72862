// Demo mode's connection: the chosen virtual pedal connected through the normal connect path,
// and the device state cleared when the demo starts or ends. The Qor toolbar starts these
// (state/qor/qor_toolbar_links.h and ui/qor_toolbar.h).
#pragma once

#include <optional>
#include <string>

#include <QCoroTask>

#include "zumbralo/qor/demo/qor_mock_variant.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// True exactly while `connectDemo` runs.
extern const StateProvider<bool> demoConnectingProvider;

// Connects the chosen demo and loads its current preset (P01 when none is shown). Nothing when
// no variant is chosen or a demo connect already runs; an attempt whose variant is changed ends
// at its next step and starts again for the new variant.
// Errors end in the status "demo failed: " and the error's text.
QCoro::Task<void> connectDemo(ProviderContainer& container);

// The choice went from `previous` to `next`: the device state is cleared when the demo ends
// ("demo ended") or starts ("starting the demo…"), and a chosen demo is connected.
QCoro::Task<void> onDemoChanged(ProviderContainer& container, std::optional<QorMockVariant> previous,
                                std::optional<QorMockVariant> next);

// Forgets the connected device, its presets, names and settings, and shows `status`.
void clearDeviceState(ProviderContainer& container, const std::string& status);

}  // namespace zumbralo
