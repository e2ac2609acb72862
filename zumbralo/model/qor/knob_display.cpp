/*
 * Formats a knob's value for editing and reads typed text back, independent of the locale's
 * decimal separator. parse gets its number from firstNumber, which finds the digit runs and leaves
 * the conversion to readDecimal, and then applies fromDisplay; editText goes the other way through
 * toDisplay. Neither result is clamped to a knob's range.
 */
#include "zumbralo/model/qor/knob_display.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace zumbralo {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isPoint(char c) { return c == '.' || c == ','; }

std::size_t digitsFrom(std::string_view s, std::size_t i) {
  while (i < s.size() && isDigit(s[i])) ++i;
  return i;
}

// "-0012.50" read as a double, locale-free. Beyond what a double holds it is infinite when it
// has a whole part and zero when it is all fraction, as the slider's own reading does.
double readDecimal(bool negative, std::string_view whole, std::string_view fraction) {
  std::string text(whole.empty() ? std::string_view("0") : whole);
  if (!fraction.empty()) text.append(".").append(fraction);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves value untouched when the result is out of range, so the digits decide;
    // leading zeros do not make a whole part large.
    const bool large = whole.find_first_not_of('0') != std::string_view::npos;
    value = large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

}  // namespace

std::string KnobDisplay::editText(double value) const {
  const double shown = toDisplay ? toDisplay(value) : value;
  // Room for the longest double in fixed notation, a sign and 309 digits, plus a point and 89
  // decimals; anything longer gives an empty text.
  char buf[400];
  const auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, shown, std::chars_format::fixed, decimals < 0 ? 0 : decimals);
  if (ec != std::errc()) return {};
  return std::string(buf, end);
}

std::optional<double> KnobDisplay::firstNumber(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::size_t j = i;
    const bool signed_ = s[j] == '+' || s[j] == '-';
    if (signed_) ++j;
    if (j < s.size() && isDigit(s[j])) {
      const std::size_t wholeEnd = digitsFrom(s, j);
      std::string_view fraction;
      // A point counts only with a digit after it: "12." reads as 12, and "1.234,5" stops at
      // 1.234.
      if (wholeEnd + 1 < s.size() && isPoint(s[wholeEnd]) && isDigit(s[wholeEnd + 1])) {
        fraction = s.substr(wholeEnd + 1, digitsFrom(s, wholeEnd + 1) - wholeEnd - 1);
      }
      return readDecimal(s[i] == '-', s.substr(j, wholeEnd - j), fraction);
    }
    // A fraction without leading digits keeps its sign: "-.5" is -0.5, not 5.
    if (j + 1 < s.size() && isPoint(s[j]) && isDigit(s[j + 1])) {
      return readDecimal(s[i] == '-', {}, s.substr(j + 1, digitsFrom(s, j + 1) - j - 1));
    }
  }
  return std::nullopt;
}

std::optional<double> KnobDisplay::parse(std::string_view typed) const {
  const auto number = firstNumber(typed);
  if (!number) return std::nullopt;
  return fromDisplay ? fromDisplay(*number) : *number;
}

}  // namespace zumbralo
