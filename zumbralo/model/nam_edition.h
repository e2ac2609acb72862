// Which edition of the custom firmware a pedal runs, told from its info record: the NAM edition
// and whether that build has the Cinder Vane screen themes.
//
// The info record's type lives with the Qor codecs, a library above this one, so the functions
// take any record with its version text and second capability word (`QorInfo` is one):
//   namEngineOf(state.caps->info)   // std::optional<QorInfo>
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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

template <NamInfoRecord Info>
bool namEngineOf(const std::optional<Info>& info) {
  return info && namEngineOf(info->caps2, info->version);
}

template <NamInfoRecord Info>
bool namCvThemesOf(const std::optional<Info>& info) {
  return info && namCvThemesOf(info->caps2, info->version);
}

}  // namespace zumbralo
