// Stand-in for the model's slider value rules until they reach this branch: the same names and
// signatures, so that the views need no change when the real ones replace this header.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "zumbralo/model/qor/qor_value_grid.h"

namespace zumbralo {

// A whole step rounds to an integer (halves away from zero); any other step to one decimal.
inline double snapToStep(double value, double step) {
  if (step == std::round(step)) return std::round(value);
  return qorParseDecimal(qorFixed(value, 1));
}

// The trimmed text as a number limited to min..max and snapped; none when it is not a number.
// Only integer or decimal notation with an optional sign is a number ("-5", "+42.6", ".5", "7."):
// no exponent, hexadecimal, "nan" or "inf", which a number parser would take.
inline std::optional<double> parseSliderValue(std::string_view text, double min, double max, double step) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int digits = 0, points = 0;
  bool wholeDigit = false;  // a digit other than 0 before the point
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
      if (points == 0 && c != '0') wholeDigit = true;
    } else if (c == '.') {
      ++points;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0 || points > 1) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Beyond what a double holds: as large as any limit, or as small as nothing.
    value = wholeDigit ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  if (negative) value = -value;
  return snapToStep(std::clamp(value, min, max), step);
}

}  // namespace zumbralo
