// What sets the Ember Crate apart from the other pedals where the shared tables do not cover
// it: the tempo toggles (sync and trail switches) of several of its delays and reverbs, which
// the effect library may lack and which are added wherever its effects are decoded, shown or
// written; and its global controls, pushed one setting or one list entry at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/global_settings.h"
#include "zumbralo/model/ordered_map.h"

namespace zumbralo {

// Effect id -> its tempo toggles (name, algorithm id; default 0, a toggle control), in table
// order: 708 "S-Sync" 5, "D-Sync" 6, "Trail" 7; the reverbs 801-810 one "Trail" each.
const OrderedMap<std::int64_t, std::vector<EffectParameter>>& emberCratePendingParams();

// The tempo toggle with that algorithm id of that effect, or none.
std::optional<EffectParameter> emberCratePendingParam(std::int64_t effect, std::int64_t algId);

// For a tempo toggle of a delay or reverb (modules 7 and 8) the parameter write 11 48 of 1 (any
// value but 0) or 0; none for anything else, which the caller builds otherwise.
std::optional<std::string> emberCrateParameterFrame(std::int64_t module, std::int64_t effect, std::int64_t algId,
                                                    double value);

// The library to decode Ember Crate dumps with: the stock library with its extras, each effect
// of the toggle table given the toggles at algorithm ids its parameters leave free.
EffectLibrary emberCrateDecodeLibrary(const DataAssets& assets);

// The library of the Ember Crate's stock effects with the custom firmware's extra knobs, as the
// editor shows them (the Ember Crate's layout with the 0.97 models and the extra knobs).
EffectLibrary emberCrateXknobsLibrary(const DataAssets& assets);

// The definition the editor shows: the toggles in place of the parameters at their algorithm
// ids, sorted by algorithm id; the Mod Delay's (708) unlinked parameter 4 follows "S-Sync".
EffectDefinition emberCrateEditorDefinition(const EffectDefinition& definition);

// Whether a parameter is a tempo toggle: a toggle named "Trail" or "Sync" or ending in "-Sync"
// (in any case, blanks around ignored), or one that another parameter names as its sync switch.
bool isEmberCrateTempoParam(const EffectDefinition& definition, const EffectParameter& parameter);

// Whether a parameter is an Ember Crate tempo toggle, which another pedal receiving the preset
// must skip. With `exceptTempoV3`, a parameter that the Cinder Vane's tempo sync of version 3
// has too is not one.
bool qorEmberCrateOnlyParam(const DataAssets& assets, std::optional<std::int64_t> effect, std::int64_t algId,
                            int module, bool exceptTempoV3);

// The settings after a global-control push (app-message bytes 12 11, 12 16 or 12 17), or none
// when the push does not apply.
std::optional<GlobalSettings> ecApplyPush(const GlobalSettings& settings, std::span<const std::uint8_t> message);

}  // namespace zumbralo
