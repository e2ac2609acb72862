// How loud a converted amp clone plays: the user's level options, the plan that the level step
// makes of them for a measured clone, its application to the clone's filter B, the note that
// tells the user what was done, and the decibel text every view of a level shows.
#pragma once

#include <optional>
#include <string>

#include "zumbralo/protocol/clone_profile.h"

namespace zumbralo {

// The user's answer to "how loud": bring the clone to the stock amps' level, and a further trim.
// Doubles compare by value, so a trim that is not a number equals nothing.
struct CloLevelOptions {
  bool normalize = false;
  double trimDb = 0;

  bool operator==(const CloLevelOptions&) const = default;
};

// The options that leave the clone's level as recorded ("Import as is").
inline constexpr CloLevelOptions kCloLevelNoChange{.normalize = false, .trimDb = 0};

// The level plan of one conversion.
struct CloLevelReport {
  // The gain that brings the clone to the stock level; only when normalising was asked for.
  std::optional<double> normalizeDb{};
  double trimDb = 0;
  // The cut that keeps the clone's peak at or below +12 dB; never negative.
  double clipReductionDb = 0;

  bool operator==(const CloLevelReport&) const = default;

  // "Normalized to stock level (+6.5 dB), trim -2 dB, level reduced by 1.3 dB to avoid
  // clipping": the parts that apply, first letter upper-cased; none when nothing applies.
  std::optional<std::string> note() const;
};

// The loudness the pedal's own amps play at, in LUFS, and the highest peak a clone may reach,
// in dB over full scale.
inline constexpr double kCloStockLoudness = -9;
inline constexpr double kCloClipLimitDb = 12;

// A value that is not a number stays so.
CloLevelReport planCloLevel(const CloLevelProbe& probe, const CloLevelOptions& options);
// The clone with filter B scaled by the plan's gain, its level moved by as much and the plan's
// note; everything else as it was.
CloProfile applyCloLevel(const CloProfile& profile, const CloLevelOptions& options);

// Throws `CloStateError` "the clone's level could not be measured" unless the level probe and
// every tap of filter B are finite numbers: a clone that is not would play as noise or silence.
void requireCloLevelMeasured(const CloProfile& profile);

// A gain to a tenth of a decibel with its sign and " dB": 6.46 gives "+6.5 dB", -2 "-2 dB",
// -0.04 "0 dB" (no sign on what rounds to zero).
std::string formatDb(double db);

}  // namespace zumbralo
