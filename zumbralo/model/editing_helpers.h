// Small pure rules that the editor's views, the edit operations and the preset import share:
// footswitch assignments, tap-tempo arithmetic, slider and knob values, the user slots a pedal
// has, and the search and naming of presets and effects.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/preset_ref.h"

namespace zumbralo {

// ---- footswitches ----

enum class FootswitchAssignment { none, fs1, fs2 };

std::string name(FootswitchAssignment a);   // "FootswitchAssignment.fs1"
std::string label(FootswitchAssignment a);  // "None", "FS1", "FS2"

// From the two masks: fs1 when the module's bit is in fs1Mask (also when it is in both), else
// fs2 when in fs2Mask, else none.
FootswitchAssignment footswitchAssignmentOf(int module, std::int64_t fs1Mask, std::int64_t fs2Mask);

// The number of modules (set bits) in a mask.
int footswitchModuleCount(std::int64_t mask);

// The assignments the module cannot take because that footswitch already holds `capacity`
// other modules; none is never among them.
std::set<FootswitchAssignment> footswitchDisabledOptions(std::int64_t fs1Mask, std::int64_t fs2Mask, int module,
                                                         int capacity);

// ---- tap tempo ----

// 60000 over the mean gap between taps (milliseconds, oldest first), unrounded; none for fewer
// than two taps or a mean gap outside 0..3000 ms (both ends excluded).
std::optional<double> bpmFromTaps(const std::vector<std::int64_t>& taps);

// Limited to 20..300 and rounded to the nearest half BPM (halves away from zero).
double clampBpm(double bpm);

// The length in whole milliseconds of `fraction` of a beat at that tempo (clamped first).
std::int64_t delayMs(double bpm, double fraction);

// ---- slider and knob values ----

// A whole step rounds to an integer (halves away from zero); any other step to one decimal.
double snapToStep(double value, double step);

// base + a whole number of steps nearest to x; x unchanged for a step that is not positive.
double snapToGrid(double base, double step, double x);

// `count` steps from the value, snapped, limited to min..max.
double nudge(double value, double step, double count, double min, double max);

// A drag of `delta` over `extent` moves across the range in proportion, from `start`; limited
// to min..max. An extent of zero or less moves nothing.
double dragLinearStep(double min, double max, double start, double delta, double extent);

// The trimmed text read in plain decimal notation: an optional sign, digits and at most one point
// ("-5", "+42.6", ".5", "7."); none for anything else, an exponent, hexadecimal, "nan" and "inf"
// among it. A number beyond what a double holds is infinite, one too small for it zero, so the
// result is never NaN.
std::optional<double> parsePlainDecimal(std::string_view text);
// The trimmed text as a whole number written in plain digits ("7", "042"); none for anything else,
// a sign, a point and an exponent among it. Digits beyond what an int holds read as its largest.
std::optional<int> parsePlainInteger(std::string_view text);

// The trimmed text as a number limited to min..max and snapped; none when it is not a number.
std::optional<double> parseSliderValue(std::string_view text, double min, double max, double step);

// The knob's pointer angle in degrees, 0 to 300 across the range; 0 when the range is empty.
double valueToRot(double value, double min, double max);

// ---- user slots ----

struct UserSlots {
  // Slot index 0-9 of a user IR effect (416-420 are slots 0-4, 422-426 slots 5-9), or none.
  static std::optional<int> irSlotOf(std::int64_t effectId);
  // Slot index 0-9 of a user clone effect (901-910), or none.
  static std::optional<int> cloneSlotOf(std::int64_t effectId);

  // The ids in order without the user slots the pedal does not have (slot index not below the
  // pedal's count); empty entries and every other id remain.
  static std::vector<std::optional<std::int64_t>> filter(const std::vector<std::optional<std::int64_t>>& ids,
                                                         int cloneSlots, int irSlots);
};

// ---- names ----

// Whether the trimmed, lower-cased query is empty or found in "<label> <name>" lower-cased
// ("f03 lead"); a preset without a name is searched by its label and the blank.
bool presetMatchesQuery(const PresetRef& preset, std::string_view query, const std::map<PresetRef, std::string>& names);

// The user slot's name when it has one, else the library's name, else "#" and the id.
std::string effectDisplayName(std::int64_t effectId, const EffectLibrary& library,
                              const std::map<std::int64_t, std::string>& userNames);

}  // namespace zumbralo
