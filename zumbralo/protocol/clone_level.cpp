/*
 * Plans a clone's gain from its measured loudness and peak, applies it to filter B and words the
 * result. The plan adds normalising gain and trim, then takes off whatever would lift the peak
 * over the limit; applying it scales the taps and moves the stored probe to match. A gain that is
 * not a number is carried into taps and probe, for the final check to refuse.
 */
#include "zumbralo/protocol/clone_level.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "zumbralo/protocol/clone_conversion.h"

namespace zumbralo {

std::string formatDb(double db) {
  // std::round takes halves away from zero.
  const double r = std::round(db * 10) / 10;
  const bool whole = r == std::trunc(r);
  // The sign comes from the rounded value: -0.04 rounds to negative zero, which is neither above
  // nor below 0, and fabs drops its sign too.
  std::string text = r > 0 ? "+" : r < 0 ? "-" : "";
  // Locale-free: the application's locale may write a decimal comma.
  char digits[400];  // the widest double in fixed notation
  const auto [end, ec] = whole ? std::to_chars(digits, digits + sizeof digits, std::fabs(r), std::chars_format::fixed, 0)
                               : std::to_chars(digits, digits + sizeof digits, std::fabs(r), std::chars_format::fixed, 1);
  if (ec == std::errc()) text.append(digits, end);
  return text + " dB";
}

}  // namespace zumbralo

namespace zumbralo {

namespace {

std::string oneDecimal(double value) {
  char digits[400];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string(digits, end) : std::string("?");
}

}  // namespace

std::optional<std::string> CloLevelReport::note() const {
  std::string text;
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (normalizeDb) add("normalized to stock level (" + formatDb(*normalizeDb) + ")");
  if (trimDb != 0) add("trim " + formatDb(trimDb));
  // A cut that is not a number fails this comparison and adds no text.
  if (clipReductionDb > 0) add("level reduced by " + oneDecimal(clipReductionDb) + " dB to avoid clipping");
  if (text.empty()) return std::nullopt;
  text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

CloLevelReport planCloLevel(const CloLevelProbe& probe, const CloLevelOptions& options) {
  CloLevelReport report;
  if (options.normalize) report.normalizeDb = kCloStockLoudness - probe.loudness;
  report.trimDb = options.trimDb;
  // Decibels by which the peak would pass the limit: +6.5 dB on a peak of 2 (about 6 dB) gives
  // about 0.5. The floor of 1e-30 keeps a silent clone's logarithm finite, and as the second
  // argument of std::max it lets a NaN peak through.
  const double headroom =
      report.normalizeDb.value_or(0) + report.trimDb + 20 * std::log10(std::max(probe.peak, 1e-30)) - kCloClipLimitDb;
  // std::max would turn a NaN into 0 here; it stays NaN, and the clone is refused downstream.
  report.clipReductionDb = std::isnan(headroom) ? headroom : std::max(0.0, headroom);
  return report;
}

CloProfile applyCloLevel(const CloProfile& profile, const CloLevelOptions& options) {
  const CloLevelReport report = planCloLevel(profile.levelProbe, options);
  const double gainDb = report.normalizeDb.value_or(0) + report.trimDb - report.clipReductionDb;
  const double factor = std::pow(10.0, gainDb / 20);
  CloProfile out = profile;
  out.arrayB.clear();
  out.arrayB.reserve(profile.arrayB.size());
  for (const float tap : profile.arrayB) out.arrayB.push_back(static_cast<float>(tap * factor));
  // Loudness is in decibels and takes the gain added; the peak is linear and takes the factor.
  out.levelProbe = {.loudness = profile.levelProbe.loudness + gainDb, .peak = profile.levelProbe.peak * factor};
  out.levelNote = report.note();
  out.biquad = kCloBiquad;
  return out;
}

void requireCloLevelMeasured(const CloProfile& profile) {
  const bool finite = std::isfinite(profile.levelProbe.loudness) && std::isfinite(profile.levelProbe.peak) &&
                      std::all_of(profile.arrayB.begin(), profile.arrayB.end(), [](float t) { return std::isfinite(t); });
  if (!finite) throw CloStateError("the clone's level could not be measured");
}

}  // namespace zumbralo
