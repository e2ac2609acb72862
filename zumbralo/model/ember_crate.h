// Stand-in for what sets the Ember Crate apart where the shared tables do not cover it, until
// that work lands: the decode libraries are the stock library with its extras, and no
// global-control push applies yet. Only what the preset editing state calls is here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/global_settings.h"

namespace zumbralo {

// The library to decode Ember Crate dumps with.
EffectLibrary emberCrateDecodeLibrary(const DataAssets& assets);

// The library of the Ember Crate's stock effects with the custom firmware's extra knobs.
EffectLibrary emberCrateXknobsLibrary(const DataAssets& assets);

// The settings after a global-control push (app-message bytes 12 11, 12 16 or 12 17), or none
// when the push does not apply.
std::optional<GlobalSettings> ecApplyPush(const GlobalSettings& settings, std::span<const std::uint8_t> message);

}  // namespace zumbralo
