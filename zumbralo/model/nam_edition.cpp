/*
 * Works out from a pedal's capability word and version text which edition and blocks it has, and
 * supplies the theme lists, theme write, label and model name. The engine test gates the theme,
 * delay/reverb and IR tests, so their bits count for nothing on a pedal that fails it. The version
 * parser and the label share one digit scanner but read differently: the parser takes the last
 * NAM, the label the first with a number after it. Nothing here keeps state between calls.
 */
#include "zumbralo/model/nam_edition.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/nam_tag.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 when `from` is the end of the text, so callers may ask right after a trailing dot.
std::size_t digitRun(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && digit(text[end])) ++end;
  return end - from;
}

bool namAt(std::string_view upper, std::size_t at) { return upper.substr(at, 3) == "NAM"; }

}  // namespace

bool namEngineOf(std::uint32_t caps2, std::string_view version) {
  return (caps2 & kNamEngineCap2) != 0 || namTagOf(version);
}

std::optional<std::vector<int>> namVersionNumbers(std::string_view text) {
  const std::string upper = asciiUpper(text);
  const std::size_t at = upper.rfind("NAM");
  if (at == std::string::npos) return std::nullopt;
  const std::string_view rest = std::string_view(upper).substr(at + 3);

  // One run of digits, then at least one group of a dot and digits.
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  std::size_t run = digitRun(rest, pos);
  if (run == 0) return std::nullopt;
  parts.push_back(rest.substr(pos, run));
  pos += run;
  // A dot counts only with a digit behind it: "NAM1.2." gives 1, 2 and stops at the last dot.
  while (pos < rest.size() && rest[pos] == '.' && (run = digitRun(rest, pos + 1)) > 0) {
    parts.push_back(rest.substr(pos + 1, run));
    pos += 1 + run;
  }
  if (parts.size() < 2) return std::nullopt;

  std::vector<int> numbers;
  for (std::string_view part : parts) {
    int n = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), n);
    // A number too large for an int is no version this firmware can mean.
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    numbers.push_back(n);
  }
  return numbers;
}

bool namCvThemesOf(std::uint32_t caps2, std::string_view version) {
  if (!namEngineOf(caps2, version)) return false;
  const std::optional<std::vector<int>> numbers = namVersionNumbers(version);
  // A returned list holds at least two numbers, so front() is valid; NAM0.9 gives false, NAM1.0
  // true.
  return numbers && numbers->front() > 0;
}

bool namFxOf(std::uint32_t caps2, std::string_view version) {
  if (!namEngineOf(caps2, version)) return false;
  if ((caps2 & kNamFxCap2) != 0) return true;
  const std::string upper = asciiUpper(asciiTrimmed(version));
  for (std::size_t at = upper.find("NAMFX"); at != std::string::npos; at = upper.find("NAMFX", at + 1)) {
    // "cv-NAMFX" matches through its hyphen, "XNAMFX" does not; the trimming lets a text with
    // leading blanks match at 0.
    if (at == 0 || upper[at - 1] == '-') return true;
  }
  return false;
}

bool namIrOf(std::uint32_t caps2, std::string_view version) {
  return namEngineOf(caps2, version) && (caps2 & kNamIrCap2) != 0;
}

std::vector<std::string> namThemeNames(bool cinderVaneThemes) {
  // Theme 5 of the Cinder Vane is the green LCD look, named as the screen themes name it.
  if (cinderVaneThemes) return {"Default", "Amber CRT", "Tube Amp", "Synthwave", "Stage Hi-Contrast", "Moss LCD"};
  return {"Black", "Gray", "T White", "Pink", "Purple", "T Black", "T Green", "Red White"};
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> namThemeSwatches(bool cinderVaneThemes) {
  if (cinderVaneThemes) {
    return {{0xFF17181B, 0xFFFFCF3A}, {0xFF211800, 0xFFFF6900}, {0xFF292418, 0xFFDE514A},
            {0xFF211831, 0xFFFF9E00}, {0xFF181818, 0xFFFF8200}, {0xFF083808, 0xFF8CAE08}};
  }
  return {{0xFF17181B, 0xFFFFCF3A}, {0xFF26282C, 0xFFC3CCD8}, {0xFF1A2028, 0xFF9FD8FF}, {0xFF2B1B12, 0xFFFFB48A},
          {0xFF24124F, 0xFFB7E33A}, {0xFF141518, 0xFF7FE2FF}, {0xFF1A2F08, 0xFFC9F13C}, {0xFF2E1210, 0xFFE3665B}};
}

Bytes namThemeWrite(int theme, int count) {
  // With a count of 6, themes 0 to 5 pass; a negative theme must stop here, before the byte cast
  // would wrap it.
  if (theme < 0 || theme >= count) throw RangeError::range("theme", theme, 0, static_cast<long long>(count) - 1);
  return {0x11, 0x2A, 0x01, static_cast<std::uint8_t>(theme)};
}

bool namEngineIs48k(bool hasInfo, std::optional<int> rateSetting) {
  // An unlisted setting does not equal 0, so it counts as 48 kHz, as does a missing info record.
  return !(hasInfo && rateSetting == 0);
}

std::string namEditionLabel(std::string_view text) {
  const std::string upper = asciiUpper(text);
  for (std::size_t at = 0; at + 3 <= upper.size(); ++at) {
    if (!namAt(upper, at)) continue;
    std::size_t pos = at + 3;
    while (pos < text.size() && asciiBlank(text[pos])) ++pos;
    std::size_t run = digitRun(text, pos);
    // A NAM without a number is passed over: "NAMFX NAM 1.2" gives "NAM Qor 1.2".
    if (run == 0) continue;
    const std::size_t from = pos;
    pos += run;
    while (pos < text.size() && text[pos] == '.' && (run = digitRun(text, pos + 1)) > 0) pos += 1 + run;
    return "NAM Qor " + std::string(text.substr(from, pos - from));
  }
  return "NAM Qor";
}

std::string namNameOfFile(std::string_view path) {
  std::string part(path);
  std::replace(part.begin(), part.end(), '\\', '/');
  if (const std::size_t slash = part.rfind('/'); slash != std::string::npos) part = part.substr(slash + 1);
  // The folders must be gone first, or a dot in a folder name could cut the path there. Only the
  // last extension goes: "a_b.v2.nam" reaches the cleaning as "a b.v2", and ".nam" stays whole.
  if (const std::size_t dot = part.rfind('.'); dot != std::string::npos && dot > 0) part.resize(dot);
  std::replace(part.begin(), part.end(), '_', ' ');
  return namCleanName(part);
}

}  // namespace zumbralo
