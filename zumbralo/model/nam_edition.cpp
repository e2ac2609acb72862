#include "zumbralo/model/nam_edition.h"

#include <charconv>
#include <string>

#include "zumbralo/model/nam_tag.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

std::size_t digitRun(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && digit(text[end])) ++end;
  return end - from;
}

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
  return numbers && numbers->front() > 0;
}

}  // namespace zumbralo
