// The tuner reply of a custom-firmware pedal: refused with a FormatError, or a reading whose
// built reply parses back to the same reading; the note arithmetic and the bass assist take any
// reading. The note, octave and cents found for a frequency give that frequency back: for the
// reading's own frequency and reference, and for the input's first 16 bytes as two doubles
// (reference, frequency), so that every frequency a double holds is tried.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/qor/qor_tuner.h"

using namespace zumbralo;
using fuzz::require;

namespace {

void noteGivesBackTheFrequency(double a4, double hz) {
  const auto found = qorTunerNoteOf(a4, hz);
  const bool valid = std::isfinite(a4) && std::isfinite(hz) && hz > 0 && a4 >= 1;
  require(found.has_value() == valid, "a note for an invalid frequency, or none for a valid one");
  if (!found) return;
  require(found->note >= 0 && found->note <= 11, "a note outside 0..11");
  require(std::abs(found->cents) <= 50 + 1e-9, "more than 50 cents from the nearest note");
  // In semitones from A4, where every frequency a double holds is in range.
  const double semitones = 12.0 * found->octave + ((found->note + 9) % 12) - 57 + found->cents / 100;
  const double wanted = 12 * (std::log2(hz) - std::log2(a4));
  require(std::abs(semitones - wanted) <= 1e-9 * std::max(1.0, std::abs(wanted)),
          "note, octave and cents do not give back the frequency");
  const double back = qorTunerHzOf(found->note, found->octave, a4) * std::exp2(found->cents / 1200);
  if (std::isnormal(back) && std::abs(wanted) < 12 * 1000) {
    require(std::abs(back - hz) <= 1e-9 * hz, "note, octave and cents do not give back the frequency in Hz");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (data && size >= 16) {
    double a4 = 0, hz = 0;
    std::memcpy(&a4, data, 8);
    std::memcpy(&hz, data + 8, 8);
    noteGivesBackTheFrequency(a4, hz);
  }
  try {
    const QorTunerReading reading = parseQorTunerReply(std::span<const std::uint8_t>(data, data ? size : 0));
    require(parseQorTunerReply(buildQorTunerReply(reading)) == reading, "the built reply reads back another reading");
    (void)reading.toString();
    noteGivesBackTheFrequency(reading.a4, reading.hz);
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
