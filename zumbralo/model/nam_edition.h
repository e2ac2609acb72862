// Which edition of the custom firmware a pedal runs, told from its info record: the NAM edition,
// its optional blocks, its screen themes, its engine rate and its label, and the model name a
// file's path gives.
//
// The info record's type lives with the Qor codecs, a library above this one, so the functions
// take any record with its version text and second capability word (`QorInfo` is one):
//   namEngineOf(state.caps->info)   // std::optional<QorInfo>
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

template <typename Info>
concept NamInfoRecord = requires(const Info& info) {
  { info.version } -> std::convertible_to<std::string_view>;
  { info.caps2 } -> std::convertible_to<std::uint32_t>;
};

// The second capability word's bit that a pedal running the NAM engine sets.
inline constexpr std::uint32_t kNamEngineCap2 = 0x1000;

// The pedal runs the NAM edition: the engine bit, else a version text that names a NAM build.
bool namEngineOf(std::uint32_t caps2, std::string_view version);

// The numbers of the dotted version right after the last "NAM" of the text (any letter case):
// "cv-NAM1.2.3" gives 1, 2, 3; none without a dot and digits after the digits ("NAM1"),
// with anything between "NAM" and the first digit ("NAM 1.0", "NAM-1.0"), or when a number is
// too large for an int.
std::optional<std::vector<int>> namVersionNumbers(std::string_view text);

// A NAM edition build that has the six Cinder Vane screen themes (its NAM version is 1 or
// later); the other NAM builds offer the eight colourways of the pedal's screen.
bool namCvThemesOf(std::uint32_t caps2, std::string_view version);

// The second capability word's bits of the edition's optional blocks. 0x2000 means something
// else on the normal custom firmware, so it counts only on the NAM engine.
inline constexpr std::uint32_t kNamFxCap2 = 0x2000;
inline constexpr std::uint32_t kNamIrCap2 = 0x4000;

// The NAM edition with the extra delay and reverb blocks: the bit, or a version text whose
// "NAMFX" starts it or follows a hyphen.
bool namFxOf(std::uint32_t caps2, std::string_view version);
// The NAM edition with the cab IR block.
bool namIrOf(std::uint32_t caps2, std::string_view version);

// The screen themes a build offers, in the order of their numbers on the pedal: the six Cinder
// Vane themes, or the eight colourways of the pedal's screen. A swatch is (box, bar) as ARGB.
std::vector<std::string> namThemeNames(bool cinderVaneThemes);
std::vector<std::pair<std::uint32_t, std::uint32_t>> namThemeSwatches(bool cinderVaneThemes);

// The settings write of the screen theme: 11 2A 01 n. A theme outside 0..count-1 is the
// caller's error, a `RangeError` naming "theme".
Bytes namThemeWrite(int theme, int count);

// The engine runs at 44.1 kHz only when the info lists setting 5 with the value 0.
bool namEngineIs48k(bool hasInfo, std::optional<int> rateSetting);

// "NAM Qor" and the first version after a "NAM" (blanks allowed between) as written.
std::string namEditionLabel(std::string_view text);

// The model name of a file: its last path part (either slash), without the extension, with
// blanks for underscores, cleaned as the pedal stores names.
std::string namNameOfFile(std::string_view path);

template <NamInfoRecord Info>
bool namEngineOf(const std::optional<Info>& info) {
  return info && namEngineOf(info->caps2, info->version);
}

template <NamInfoRecord Info>
bool namCvThemesOf(const std::optional<Info>& info) {
  return info && namCvThemesOf(info->caps2, info->version);
}

template <NamInfoRecord Info>
bool namFxOf(const std::optional<Info>& info) {
  return info && namFxOf(info->caps2, info->version);
}

template <NamInfoRecord Info>
bool namIrOf(const std::optional<Info>& info) {
  return info && namIrOf(info->caps2, info->version);
}

template <NamInfoRecord Info>
std::vector<std::string> namThemeNamesOf(const std::optional<Info>& info) {
  return namThemeNames(namCvThemesOf(info));
}

template <NamInfoRecord Info>
std::vector<std::pair<std::uint32_t, std::uint32_t>> namThemeSwatchesOf(const std::optional<Info>& info) {
  return namThemeSwatches(namCvThemesOf(info));
}

// The info's setting 5 holds the rate; `setting(id)` gives a listed setting or none.
template <typename Info>
bool namEngineIs48k(const std::optional<Info>& info) {
  return namEngineIs48k(info.has_value(), info ? info->setting(5) : std::nullopt);
}

template <typename Info>
std::string namEngineRateLabel(const std::optional<Info>& info) {
  return namEngineIs48k(info) ? "48 kHz" : "44.1 kHz";
}

}  // namespace zumbralo
