// A typed number (the BPM field's text, a value field's): the whole input is the text. Only plain
// decimal notation is read, exactly when the trimmed text is an optional sign, digits and at most
// one point; what is read is never NaN, keeps its sign, and a slider's value stays in its range.
#include <cmath>
#include <cstdint>
#include <string>

#include <QString>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/model/editing_helpers.h"

namespace {

bool plainDecimal(const std::string& text) {
  std::size_t at = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  int digits = 0, points = 0;
  for (; at < text.size(); ++at) {
    if (text[at] >= '0' && text[at] <= '9') {
      ++digits;
    } else if (text[at] == '.') {
      ++points;
    } else {
      return false;
    }
  }
  return digits > 0 && points <= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zumbralo::fuzz::require;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed().toStdString();
  const auto value = zumbralo::parsePlainDecimal(text);
  require(value.has_value() == plainDecimal(trimmed), "read what is not plain decimal, or refused what is");
  const auto slider = zumbralo::parseSliderValue(text, 20, 300, 0.5);
  require(slider.has_value() == value.has_value(), "a slider reads another notation");
  if (!value) return 0;
  require(!std::isnan(*value), "a number read as NaN");
  require(trimmed[0] == '-' ? *value <= 0 : *value >= 0, "a number lost its sign");
  require(*slider >= 20 && *slider <= 300, "a slider value outside its range");
  const double bpm = zumbralo::clampBpm(*value);
  require(bpm >= 20 && bpm <= 300, "a typed tempo outside 20..300");
  return 0;
}
