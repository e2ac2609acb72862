// Tempo sync of the custom firmware (tempo version 3): a delay's or modulation's time parameter
// holds a note division instead of milliseconds or hertz while its switch parameter is on. The
// links between the two, the switches packed into one value (the 751-756 delays keep Trail and
// Sync in parameter 7), the definitions adapted to these switches, and the plain values a synced
// effect has at a tempo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/ordered_map.h"
#include "zumbralo/model/state_dump_decoders.h"

namespace zumbralo {

// Parameter values of one block, by alg id.
using QorBlockValues = OrderedMap<std::int64_t, Number>;

// The time parameter `time` follows the tempo while the switch at `sync` is on; with a mask the
// switch is that bit of a packed value.
struct QorSyncLink {
  std::int64_t time = 0;
  std::int64_t sync = 0;
  std::optional<std::int64_t> mask;

  bool operator==(const QorSyncLink&) const = default;
  // "d1 <- d7 & 2"
  std::string text() const;
};

// The links of an effect of the Cinder Vane's set in FX1 (1), FX2 (6) or DLY (7); none for other
// blocks, other effects and no effect.
std::vector<QorSyncLink> qorCvSyncLinks(int block, std::optional<std::int64_t> fxId);

// The links of an Ember Crate effect: those of the Cinder Vane's set for the Mod Delay (708) and
// the 751-756 delays, else one per parameter that names its sync toggle, in parameter order.
std::vector<QorSyncLink> qorEcSyncLinks(int block, const EffectDefinition& definition);

// ---- switch values ----

// The two packed switches as the pedal takes them: 0..3 as they are, any other finite value 1
// from 0.5 on, else 0; 0 for nothing and for a value that is not finite.
int qorPackedValue(std::optional<double> value);
bool qorPackedBit(std::optional<double> value, std::int64_t bit);
int qorPackedWith(std::optional<double> value, std::int64_t bit, bool on);

// Whether a switch is on: its bit with a mask; without one exactly 1 (`exact`) or anything but 0.
// Off for nothing and for a value that is not finite.
bool qorSyncOn(std::optional<double> value, std::optional<std::int64_t> mask, bool exact = true);
// Whether the parameter's own sync toggle is on in `values`; false when it names none.
bool qorParamSynced(const EffectParameter& parameter, const QorBlockValues& values, bool exact);
// The first link whose time is the parameter and whose switch is on (exact), or none.
std::optional<QorSyncLink> qorSyncedLinkOf(const std::vector<QorSyncLink>& links, std::int64_t algId,
                                           const QorBlockValues& values);

// ---- definitions ----

// Whether the parameter exists only with tempo version 3: a sync switch of the effect's links,
// the Mod Delay's (708) parameter 7, or parameter 4 of the delays 710-718.
bool qorCvTempoV3Param(int block, std::optional<std::int64_t> fxId, std::int64_t algId);
// Whether a parameter of a tempo-version-3 definition stays when a preset goes to a pedal
// without it: a packed switch, a delay's or reverb's parameter 7, parameter 4 of 710-718, or an
// unpacked sync switch of the effect's links.
bool qorCvTempoV3Keeps(int block, const EffectDefinition& definition, const EffectParameter& parameter);
// The definition as tempo version 3 shows it: trail switches named "Trail", the Mod Delay with
// its S-Sync, D-Sync and Trail toggles, the 751-756 delays with Trail and Sync as bits of
// parameter 7. Other effects and blocks as they are.
EffectDefinition qorCvTempoV3Definition(int block, const EffectDefinition& definition);
// The Ember Crate's own Qor delays (751-756) and reverbs (851-855) in their tempo-version-3 form.
EffectDefinition qorEcQorFxDefinition(int block, const EffectDefinition& definition);

// ---- synced presets ----

// "FX1", "FX2", "DLY" (in this order) for each block whose effect has a synced time.
std::vector<std::string> qorSyncedBlocks(const SelectedEffects& effects, const ParameterValues& values);

// The block's values with every synced time replaced by the plain value the tempo gives and its
// switch turned off; none when no switch is on.
std::optional<QorBlockValues> qorUnsyncParams(int block, std::optional<std::int64_t> fxId,
                                              const QorBlockValues& values, int bpm);

}  // namespace zumbralo
