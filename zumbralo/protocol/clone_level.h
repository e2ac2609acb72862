// How loud a converted amp clone plays: the user's level options and the plan that the level
// step makes of them, and the decibel text every view of a level shows. The plan itself and its
// application to a clone come with the clone conversion; the dialogs that ask for the options
// need only these values.
#pragma once

#include <optional>
#include <string>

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
};

// A gain to a tenth of a decibel with its sign and " dB": 6.46 gives "+6.5 dB", -2 "-2 dB",
// -0.04 "0 dB" (no sign on what rounds to zero).
std::string formatDb(double db);

}  // namespace zumbralo
