#include "zumbralo/protocol/clone_level.h"

#include <charconv>
#include <cmath>

namespace zumbralo {

std::string formatDb(double db) {
  // std::round takes halves away from zero.
  const double r = std::round(db * 10) / 10;
  const bool whole = r == std::trunc(r);
  std::string text = r > 0 ? "+" : r < 0 ? "-" : "";
  // Locale-free: the application's locale may write a decimal comma.
  char digits[400];  // the widest double in fixed notation
  const auto [end, ec] = whole ? std::to_chars(digits, digits + sizeof digits, std::fabs(r), std::chars_format::fixed, 0)
                               : std::to_chars(digits, digits + sizeof digits, std::fabs(r), std::chars_format::fixed, 1);
  if (ec == std::errc()) text.append(digits, end);
  return text + " dB";
}

}  // namespace zumbralo
