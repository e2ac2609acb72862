// Text typed or pasted into a knob's entry field: the first number in it is read without a
// locale, an exponent or a NaN, and only where the text holds a digit.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/model/qor/knob_display.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto number = zumbralo::KnobDisplay::firstNumber(text);
  const bool hasDigit = text.find_first_of("0123456789") != std::string_view::npos;
  using zumbralo::fuzz::require;
  require(number.has_value() == hasDigit, "a number exactly where there is a digit");
  require(!number || !std::isnan(*number), "never NaN");
  const zumbralo::KnobDisplay half{.toDisplay = [](double v) { return v / 2; },
                                   .fromDisplay = [](double x) { return x * 2; },
                                   .text = {},
                                   .decimals = 2};
  require(!number || half.parse(text) == *number * 2, "parse goes through fromDisplay");
  if (number && std::isfinite(*number) && std::abs(*number) < 1e15) {
    // The edit text of a value reads back as that value's display number, to its decimals.
    const auto again = zumbralo::KnobDisplay::firstNumber(half.editText(*number * 2));
    require(again && std::abs(*again - *number) <= 0.005 + std::abs(*number) * 1e-12, "the edit text reads back");
  }
  return 0;
}
