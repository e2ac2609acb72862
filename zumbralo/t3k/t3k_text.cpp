/*
 * Turns loosely typed JSON members into a text or a 64-bit integer, answering none when the value
 * does not fit. The JSON readers check the type before they read, and integer strings go on to the
 * parser, which trims before it looks at digits.
 */
#include "zumbralo/t3k/t3k_text.h"

#include <charconv>
#include <cmath>

#include <QString>
#include <nlohmann/json.hpp>

namespace zumbralo {

std::string t3kTrimmed(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
}

std::optional<std::string> t3kTextOf(const nlohmann::json& value) {
  if (!value.is_string()) {
    return std::nullopt;
  }
  const auto& text = value.get_ref<const std::string&>();
  if (t3kTrimmed(text).empty()) {
    return std::nullopt;
  }
  // Trimming serves only the emptiness test: " a " goes back with its blanks.
  return text;
}

std::optional<std::int64_t> t3kParseInteger(std::string_view text) {
  const std::string trimmed = t3kTrimmed(text);
  std::string_view digits = trimmed;
  // from_chars takes a minus but no plus, so one plus is dropped here; "+-5" is refused by hand,
  // or it would read as -5.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') {
      return std::nullopt;
    }
  }
  if (digits.empty()) {
    return std::nullopt;
  }
  std::int64_t result = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), result);
  // The end check refuses trailing text: "12a" stops at the a and gives none.
  if (error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return result;
}

std::optional<std::int64_t> t3kIntegerOf(const nlohmann::json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto unsignedValue = value.get<std::uint64_t>();
      if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(unsignedValue);
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    // Cuts toward zero: -2.7 gives -2.
    const double whole = std::trunc(value.get<double>());
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (!std::isfinite(whole) || whole >= 9223372036854775808.0 || whole < -9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(whole);
  }
  if (value.is_string()) {
    return t3kParseInteger(value.get_ref<const std::string&>());
  }
  return std::nullopt;
}

}  // namespace zumbralo
