#include "zumbralo/model/qor/qor_value_grid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace zumbralo {

namespace {

bool isWhole(double x) { return std::isfinite(x) && std::floor(x) == x; }

double clampTo(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// Formatted with four decimals and read back, so the value equals its four-decimal text.
double roundTo4Decimals(double v) {
  if (!std::isfinite(v)) return v;
  return qorParseDecimal(qorFixed(v, 4));
}

std::string fixedText(double value, int decimals) {
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "NaN";
  return std::string(buf, end);
}

// Whether the value lies exactly halfway between two texts of that many decimals: its exact
// expansion ends with a 5 right after them (any inexact double shows a non-zero digit within
// the 40 digits after that).
bool isExactTie(double value, int decimals) {
  const std::string longer = fixedText(value, decimals + 41);
  const std::size_t dot = longer.find('.');
  if (dot == std::string::npos) return false;
  const std::size_t tieDigit = dot + 1 + static_cast<std::size_t>(decimals);
  if (tieDigit >= longer.size() || longer[tieDigit] != '5') return false;
  return longer.find_first_not_of('0', tieDigit + 1) == std::string::npos;
}

}  // namespace

Number qorSnapValue(double value, const Number& min, const Number& max, const Number& step) {
  const double lo = min.toDouble();
  const double hi = max.toDouble();
  const double st = step.toDouble();
  double v = std::isnan(value) ? lo : clampTo(value, lo, hi);
  if (st > 0 && std::isfinite(st)) {
    const double n = std::round((v - lo) / st);
    v = clampTo(lo + n * st, lo, hi);
  }
  // Beyond ±2^62 a whole number would not convert to a 64-bit integer safely; it stays a real.
  if (isWhole(st) && isWhole(lo) && std::abs(v) < 0x1p62) return Number(static_cast<std::int64_t>(std::round(v)));
  return Number(roundTo4Decimals(v));
}

std::string formatParamValueKey(double value) {
  const double nearest = std::round(value);
  if (std::isfinite(value) && std::abs(value - nearest) < 1e-6) return qorFixed(nearest, 0);
  std::string text = qorFixed(value, 1);
  if (text == "-0.0") return "0.0";
  return text;
}

std::string qorFixed(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) value = 0.0;  // no "-0"
  // The C++ conversion rounds an exact tie to even; the texts and keys of the model tables
  // round halves away from zero, so a value exactly halfway is moved off the tie first.
  if (isExactTie(value, decimals)) value = std::nextafter(value, value > 0 ? HUGE_VAL : -HUGE_VAL);
  return fixedText(value, decimals);
}

double qorParseDecimal(const std::string& digits) {
  const char* first = digits.data();
  const char* last = first + digits.size();
  if (first != last && *first == '+') ++first;
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    return (first != last && *first == '-') ? -std::numeric_limits<double>::infinity()
                                            : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc()) return std::numeric_limits<double>::quiet_NaN();
  return value;
}

}  // namespace zumbralo
