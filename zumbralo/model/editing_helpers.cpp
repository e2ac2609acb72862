/*
 * Computes the small values behind the editor's controls from the arguments alone, without shared
 * state. Footswitch rules work on 64-bit masks with one bit per module; tempo and slider rules
 * share the rounding in clampBpm and snapToStep, so a dragged, nudged or typed value follows one
 * set of limits. Typed text passes through the strict parsers before it is limited and rounded.
 * The slot rules translate effect ids into slot indexes, which the filter compares with the
 * pedal's counts.
 */
#include "zumbralo/model/editing_helpers.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

#include <QString>

#include "zumbralo/model/qor/qor_value_grid.h"

namespace zumbralo {

namespace {

// The bits are handled unsigned because std::popcount accepts no signed type and bit 63 is then an
// ordinary bit.
std::uint64_t bitsOf(std::int64_t mask) { return static_cast<std::uint64_t>(mask); }

bool hasModule(std::int64_t mask, int module) {
  // The range test comes first: shifting a 64-bit value by a negative amount or by 64 and more is
  // undefined.
  return module >= 0 && module < 64 && ((bitsOf(mask) >> module) & 1) != 0;
}

std::string lowerTrimmed(std::string_view text) {
  // QString is used so that letters outside ASCII are lower-cased too, which std::tolower would
  // not do on UTF-8 bytes.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toLower().toStdString();
}

std::string lower(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

}  // namespace

std::string name(FootswitchAssignment a) {
  switch (a) {
    case FootswitchAssignment::none: return "FootswitchAssignment.none";
    case FootswitchAssignment::fs1: return "FootswitchAssignment.fs1";
    case FootswitchAssignment::fs2: return "FootswitchAssignment.fs2";
  }
  return "FootswitchAssignment.none";
}

std::string label(FootswitchAssignment a) {
  switch (a) {
    case FootswitchAssignment::none: return "None";
    case FootswitchAssignment::fs1: return "FS1";
    case FootswitchAssignment::fs2: return "FS2";
  }
  return "None";
}

FootswitchAssignment footswitchAssignmentOf(int module, std::int64_t fs1Mask, std::int64_t fs2Mask) {
  if (hasModule(fs1Mask, module)) return FootswitchAssignment::fs1;
  if (hasModule(fs2Mask, module)) return FootswitchAssignment::fs2;
  return FootswitchAssignment::none;
}

int footswitchModuleCount(std::int64_t mask) { return std::popcount(bitsOf(mask)); }

std::set<FootswitchAssignment> footswitchDisabledOptions(std::int64_t fs1Mask, std::int64_t fs2Mask, int module,
                                                         int capacity) {
  std::set<FootswitchAssignment> disabled;
  // A module already on the footswitch keeps that choice even when it is full. With capacity 3 and
  // mask 0b0111, module 3 loses fs1, but module 1 can still show and keep it.
  if (!hasModule(fs1Mask, module) && footswitchModuleCount(fs1Mask) >= capacity) {
    disabled.insert(FootswitchAssignment::fs1);
  }
  if (!hasModule(fs2Mask, module) && footswitchModuleCount(fs2Mask) >= capacity) {
    disabled.insert(FootswitchAssignment::fs2);
  }
  return disabled;
}

// ---------------------------------------------------------------------------------------------

std::optional<double> bpmFromTaps(const std::vector<std::int64_t>& taps) {
  if (taps.size() < 2) return std::nullopt;
  // The gaps between neighbours add up to last minus first, so the taps in between do not matter:
  // 0, 510, 1000 gives 1000 / 2 = 500 ms, which is 120 BPM. The size test above keeps the divisor
  // at 1 or more.
  const double mean = static_cast<double>(taps.back() - taps.front()) / static_cast<double>(taps.size() - 1);
  // A gap of 3000 ms would be 20 BPM, the lower limit of clampBpm; excluding 0 avoids a division
  // by zero.
  if (mean > 0 && mean < 3000) return 60000 / mean;
  return std::nullopt;
}

// Doubling, rounding and halving gives half steps: 120.3 becomes 240.6, then 241, then 120.5.
double clampBpm(double bpm) { return std::round(2 * std::clamp(bpm, 20.0, 300.0)) / 2; }

std::int64_t delayMs(double bpm, double fraction) {
  // Clamping keeps the divisor at 20 or more. At 120 BPM a fraction of 0.75 gives 500 * 0.75 = 375
  // ms.
  return static_cast<std::int64_t>(std::llround(60000 / clampBpm(bpm) * fraction));
}

// ---------------------------------------------------------------------------------------------

double snapToStep(double value, double step) {
  // The step only selects the precision; the value is not moved to a multiple of it. With step 5,
  // 7.2 becomes 7, not 5.
  if (step == std::round(step)) return std::round(value);
  return qorParseDecimal(qorFixed(value, 1));
}

double snapToGrid(double base, double step, double x) {
  if (step <= 0) return x;
  // Counts steps from base, not from 0: base 20, step 5 and x 33 give 2.6 steps, rounded to 3, so
  // 35. The result is not limited to a range.
  return base + std::round((x - base) / step) * step;
}

double nudge(double value, double step, double count, double min, double max) {
  // Limiting comes last so that rounding cannot push the result past an end. It needs min not
  // above max, as std::clamp requires.
  return std::clamp(snapToStep(value + count * step, step), min, max);
}

double dragLinearStep(double min, double max, double start, double delta, double extent) {
  // A view that is not laid out yet has no extent; a drag there must not make the value NaN.
  if (!(extent > 0)) return std::clamp(start, min, max);
  // With a range of 0 to 100 and an extent of 200, a delta of 20 moves the value by 10.
  return std::clamp(start + delta * (max - min) / extent, min, max);
}

std::optional<double> parsePlainDecimal(std::string_view text) {
  // A number parser would also take an exponent, hexadecimal, "nan" and "inf"; a typed value
  // is read as the user sees it on the field.
  const std::string trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
  // This view points into `trimmed`, which must stay alive until the conversion is done.
  std::string_view digits = trimmed;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    // Only one sign is removed, so a second one, as in "+-5", fails in the loop below. Removing it
    // also matters because std::from_chars accepts no leading plus.
    digits.remove_prefix(1);
  }
  int count = 0, points = 0;
  bool wholeDigit = false;  // a digit other than 0 before the point
  for (char c : digits) {
    if (c >= '0' && c <= '9') {
      ++count;
      if (points == 0 && c != '0') wholeDigit = true;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  // Rejects texts made only of a sign or a point, and those with two points such as "1.2.3".
  if (count == 0 || points > 1) return std::nullopt;
  double value = 0;
  const char* last = digits.data() + digits.size();
  const auto [end, ec] = std::from_chars(digits.data(), last, value, std::chars_format::fixed);
  if (end != last) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Beyond what a double holds: as large as any limit, or as small as nothing.
    value = wholeDigit ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<int> parsePlainInteger(std::string_view text) {
  const std::string trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
  if (trimmed.empty()) return std::nullopt;
  long long value = 0;
  for (char c : trimmed) {
    if (c < '0' || c > '9') return std::nullopt;
    // Capping after each digit keeps the next multiplication by ten far inside long long, however
    // many digits follow.
    value = std::min<long long>(value * 10 + (c - '0'), std::numeric_limits<int>::max());
  }
  return static_cast<int>(value);
}

std::optional<double> parseSliderValue(std::string_view text, double min, double max, double step) {
  const auto value = parsePlainDecimal(text);
  if (!value) return std::nullopt;
  // Limiting first turns an infinite parse result into an end of the range before it is rounded.
  return snapToStep(std::clamp(*value, min, max), step);
}

double valueToRot(double value, double min, double max) {
  if (max == min) return 0;
  // Values outside the range are not limited, so they give angles outside the pointer's travel;
  // the middle of the range gives 150.
  return (value - min) / (max - min) * 300;
}

// ---------------------------------------------------------------------------------------------

std::optional<int> UserSlots::irSlotOf(std::int64_t effectId) {
  if (effectId >= 416 && effectId <= 420) return static_cast<int>(effectId - 416);
  // The second block continues the numbering after the gap at 421: id 424 gives 424 - 422 + 5 = 7.
  if (effectId >= 422 && effectId <= 426) return static_cast<int>(effectId - 422 + 5);
  return std::nullopt;
}

std::optional<int> UserSlots::cloneSlotOf(std::int64_t effectId) {
  if (effectId >= 901 && effectId <= 910) return static_cast<int>(effectId - 901);
  return std::nullopt;
}

std::vector<std::optional<std::int64_t>> UserSlots::filter(const std::vector<std::optional<std::int64_t>>& ids,
                                                           int cloneSlots, int irSlots) {
  std::vector<std::optional<std::int64_t>> kept;
  for (const auto& id : ids) {
    if (id) {
      // Slot indexes start at 0, so with five IR slots id 420 (slot 4) stays and id 422 (slot 5)
      // is dropped.
      if (const auto slot = irSlotOf(*id); slot && *slot >= irSlots) continue;
      if (const auto slot = cloneSlotOf(*id); slot && *slot >= cloneSlots) continue;
    }
    // Empty entries are kept too, but dropping others shortens the list, so positions in the
    // result need not match those in `ids`.
    kept.push_back(id);
  }
  return kept;
}

// ---------------------------------------------------------------------------------------------

bool presetMatchesQuery(const PresetRef& preset, std::string_view query, const std::map<PresetRef, std::string>& names) {
  const std::string q = lowerTrimmed(query);
  if (q.empty()) return true;
  auto it = names.find(preset);
  // The text searched is not trimmed, so a query may span the blank between label and name.
  const std::string searched = lower(preset.label() + " " + (it == names.end() ? std::string() : it->second));
  return searched.find(q) != std::string::npos;
}

std::string effectDisplayName(std::int64_t effectId, const EffectLibrary& library,
                              const std::map<std::int64_t, std::string>& userNames) {
  if (auto it = userNames.find(effectId); it != userNames.end()) return it->second;
  if (const EffectDefinition* definition = library.find(effectId)) return definition->name;
  return "#" + std::to_string(effectId);
}

}  // namespace zumbralo
