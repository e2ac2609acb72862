// The tuner reply of a custom-firmware pedal: refused with a FormatError, or a reading whose
// built reply parses back to the same reading; the note arithmetic and the bass assist take any
// reading.
#include <cstdint>
#include <span>

#include "zumbralo/qor/qor_tuner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  try {
    const QorTunerReading reading = parseQorTunerReply(std::span<const std::uint8_t>(data, size));
    if (parseQorTunerReply(buildQorTunerReply(reading)) != reading) __builtin_trap();
    (void)reading.toString();
    (void)qorTunerNoteOf(reading.a4, reading.hz);
    QorBassAssist assist;
    for (int i = 0; i < 12; ++i) {
      QorTunerReading next = reading;
      next.seq = reading.seq + i;
      (void)assist.add(next);
    }
  } catch (const FormatError&) {
  }
  return 0;
}
