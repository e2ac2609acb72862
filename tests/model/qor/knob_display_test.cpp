/*
 * Checks how typed text becomes a knob value and how a value becomes text to edit. firstNumber
 * finds the number in the text, parse passes it through fromDisplay, and editText goes the other
 * way through toDisplay and rounds to `decimals` places.
 */
#include "zumbralo/model/qor/knob_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zumbralo {
namespace {

TEST(KnobDisplay, ParseTakesTheFirstNumberOfTheTypedText) {
  struct Case {
    const char* typed;
    std::optional<double> number;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // A comma counts as a decimal point, and a sign counts only directly before the number: "a-b7"
  // is 7 and "+-5" is -5. Exponents and hex are not read, so "1e3" stops at 1 and "0x10" at 0.
  const Case cases[] = {
      {"-3,5 dB", -3.5}, {"12 kHz", 12},  {"+7", 7},       {"3.5", 3.5},    {"-.5", -0.5},   {".5", 0.5},
      {",25", 0.25},     {"+.5", 0.5},    {"-,5 dB", -0.5}, {"5.", 5},      {"1.2.3", 1.2},  {"+-5", -5},
      {"a-b7", 7},       {"x 0042 y", 42}, {"1e3", 1},     {"0x10", 0},     {"-", std::nullopt},
      {".", std::nullopt}, {"-.", std::nullopt}, {"", std::nullopt}, {"dB", std::nullopt}, {"nan", std::nullopt},
      {"inf", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(KnobDisplay::firstNumber(c.typed), c.number);
  }
  const std::string huge(400, '9');
  EXPECT_EQ(KnobDisplay::firstNumber(huge), inf) << "too large for a double, yet a number";
  EXPECT_EQ(KnobDisplay::firstNumber("-" + huge), -inf);
  EXPECT_EQ(KnobDisplay::firstNumber("." + std::string(400, '0') + "1"), 0.0) << "too small: nothing";
  // -0.0 compares equal to 0.0, so only signbit can show that the minus was kept.
  EXPECT_TRUE(std::signbit(*KnobDisplay::firstNumber("-.0"))) << "the sign stays on a fraction alone";
}

TEST(KnobDisplay, ParseAndEditTextGoThroughTheDisplayUnits) {
  // Shown in percent of a 0..1 value.
  KnobDisplay percent{.toDisplay = [](double v) { return v * 100; },
                      .fromDisplay = [](double x) { return x / 100; },
                      .text = {},
                      .decimals = 1};
  EXPECT_EQ(percent.parse("-.5 %"), -0.005);
  EXPECT_EQ(percent.parse("50"), 0.5);
  EXPECT_EQ(percent.parse("half"), std::nullopt) << "no number never reaches fromDisplay";
  EXPECT_EQ(percent.editText(0.25), "25.0");
  percent.decimals = 0;
  EXPECT_EQ(percent.editText(0.256), "26");
  percent.decimals = 2;
  EXPECT_EQ(percent.editText(-0.5), "-50.00");
}

}  // namespace
}  // namespace zumbralo
