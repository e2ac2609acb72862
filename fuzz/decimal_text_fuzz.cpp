// Text typed into a number field (a slider's value, a gain trim), read by the locale-free decimal
// reader: it refuses or gives a number, gives one only for an optional sign, digits and at most
// one point between blanks, never a NaN, and the slider's reading stays within its limits.
#include <cmath>
#include <cstdint>
#include <string>

#include <QString>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/model/editing_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<double> value = zumbralo::parseDecimal(text);
  if (value) {
    zumbralo::fuzz::require(!std::isnan(*value), "a number read is never NaN");
    const std::string trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
    int points = 0, digits = 0;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
      const char c = trimmed[i];
      if (c == '.') {
        ++points;
      } else if (c >= '0' && c <= '9') {
        ++digits;
      } else {
        zumbralo::fuzz::require(i == 0 && (c == '+' || c == '-'), "only a leading sign besides digits and a point");
      }
    }
    zumbralo::fuzz::require(points <= 1 && digits > 0, "one point at most, and a digit");
  }
  const std::optional<double> slider = zumbralo::parseSliderValue(text, -12, 12, 0.5);
  zumbralo::fuzz::require(slider.has_value() == value.has_value(), "the slider reads what the reader reads");
  if (slider) zumbralo::fuzz::require(*slider >= -12 && *slider <= 12, "within the slider's limits");
  return 0;
}
