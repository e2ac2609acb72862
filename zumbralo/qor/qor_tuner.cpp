/*
 * Translates between tuner messages and QorTunerReading, converts between note and frequency, and
 * steadies low notes. A 20-byte reply is checked field by field before a reading is filled, and
 * buildQorTunerReply lays out the same bytes in reverse. QorBassAssist takes such readings one
 * after another, keeps a window of recent frequencies and gives their median once the window is
 * full and narrow enough.
 */
#include "zumbralo/qor/qor_tuner.h"

#include <algorithm>
#include <cmath>

#include "zumbralo/model/qor/qor_value_grid.h"
#include "zumbralo/qor/qor_wire_numbers.h"

namespace zumbralo {
namespace {

using qorwire::appendF32;
using qorwire::appendU16;
using qorwire::f32At;
using qorwire::u16At;

constexpr int kReplyBytes = 20;
// This value and kNoOctave mark an absent note or octave on the wire; parsing turns them into
// empty optionals and building turns them back.
constexpr std::uint8_t kNoNote = 255;
constexpr std::int8_t kNoOctave = 127;

// A NaN kept in a reading would make it compare unequal to itself.
double finiteOrZero(float value) { return std::isfinite(value) ? value : 0.0; }

}  // namespace

std::string QorTunerReading::toString() const {
  static constexpr const char* kNames[] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // The test for an empty string makes flags of 0 print one digit, "0x0". The unsigned type lets
  // the shift reach zero even for negative flags.
  for (unsigned rest = static_cast<unsigned>(flags); hex.empty() || rest != 0; rest >>= 4) {
    hex.insert(hex.begin(), kDigits[rest & 0xF]);
  }
  const std::string noteName = note && *note >= 0 && *note < 12 ? kNames[*note] : "-";
  return "tuner(flags 0x" + hex + " " + noteName + (octave ? std::to_string(*octave) : "") + " " +
         qorFixed(cents, 1) + " c " + qorFixed(hz, 2) + " Hz A4 " + std::to_string(a4) + " #" + std::to_string(seq) +
         " age " + std::to_string(age) + ")";
}

Bytes qorTunerReadRequest() { return {0x12, 0x3F}; }

QorTunerReading parseQorTunerReply(std::span<const std::uint8_t> reply) {
  // The length comes first, because every later read up to byte 19 relies on it. Longer replies
  // pass and their extra bytes are ignored.
  if (reply.size() < kReplyBytes || reply[0] != 0x12 || reply[1] != 0x3F) throw FormatError("not a 12 3F reply");
  if (reply[2] != 1) throw FormatError("12 3F protocol version " + std::to_string(reply[2]) + " not supported");
  const int flags = reply[3];
  const int note = reply[4];
  // The octave byte is signed: 0xFF reads as -1, which the range check below accepts.
  const int octave = static_cast<std::int8_t>(reply[5]);
  const int a4 = u16At(reply, 14);
  // Any one field out of range rejects the whole reply, so no half-valid reading gets out. The two
  // absent markers are exempt from the note and octave ranges.
  const bool garbled = reply[19] != 0 || (flags & 0xC0) != 0 || (note >= 12 && note != kNoNote) ||
                       ((octave < -1 || octave > 9) && octave != kNoOctave) || a4 < 400 || a4 > 480;
  if (garbled) throw FormatError("12 3F reply out of range (garbled)");
  QorTunerReading reading;
  reading.version = reply[2];
  reading.flags = flags;
  if (note != kNoNote) reading.note = note;
  if (octave != kNoOctave) reading.octave = octave;
  reading.cents = finiteOrZero(f32At(reply, 6));
  reading.hz = finiteOrZero(f32At(reply, 10));
  reading.a4 = a4;
  reading.seq = u16At(reply, 16);
  reading.age = reply[18];
  return reading;
}

// Values are narrowed without range checks, so a reading outside the parser's limits gives a reply
// that parseQorTunerReply rejects or reads differently.
Bytes buildQorTunerReply(const QorTunerReading& reading) {
  Bytes reply{0x12,
              0x3F,
              static_cast<std::uint8_t>(reading.version),
              static_cast<std::uint8_t>(reading.flags),
              static_cast<std::uint8_t>(reading.note.value_or(kNoNote)),
              static_cast<std::uint8_t>(reading.octave.value_or(kNoOctave))};
  appendF32(reply, reading.cents);
  appendF32(reply, reading.hz);
  appendU16(reply, static_cast<std::uint32_t>(reading.a4));
  appendU16(reply, static_cast<std::uint32_t>(reading.seq));
  reply.push_back(static_cast<std::uint8_t>(reading.age));
  // The parser requires this last byte to be zero.
  reply.push_back(0);
  return reply;
}

Bytes qorTunerOpWrite(int op, std::optional<int> value) {
  // Checked before the cast, which would otherwise wrap 256 to operation 0.
  if (op < 0 || op > 255) throw RangeError::range("op", op, 0, 255);
  Bytes write{0x11, 0x3E, static_cast<std::uint8_t>(op)};
  if (value) {
    if (*value < 0 || *value > 0xFFFF) throw RangeError::range("value", *value, 0, 0xFFFF);
    appendU16(write, static_cast<std::uint32_t>(*value));
  }
  return write;
}

double qorTunerHzOf(int note, int octave, double a4) {
  // Notes count from A but octaves begin at C, so 9 is added: A (0) becomes step 9 and C (3) step
  // 0. The second modulo keeps negative notes in range. A4 gives 48 + 9 - 57 = 0, hence exactly
  // a4.
  const int step = ((note + 9) % 12 + 12) % 12;
  return a4 * std::pow(2.0, (12.0 * octave + step - 57) / 12.0);
}

std::optional<QorTunerNote> qorTunerNoteOf(double a4, double hz) {
  // An infinite or NaN input has no nearest note (and no integer to round to).
  if (!std::isfinite(hz) || !std::isfinite(a4) || !(hz > 0) || a4 < 1) return std::nullopt;
  // The difference of the logarithms, not the logarithm of the quotient: a tiny frequency over a
  // large reference would underflow to 0 and have no note at all.
  const double x = 12 * (std::log2(hz) - std::log2(a4));
  // Whole semitones from A4. With a4 at 440, 261.63 Hz gives -9: note 3 (C), and 60 semitones
  // above C-1, so octave 4.
  const auto n = static_cast<long long>(std::llround(x));
  QorTunerNote found;
  found.note = static_cast<int>(((n % 12) + 12) % 12);
  // Floor division: below C-1 (about 8.18 Hz at 440) truncation would name the octave above.
  const long long fromC = n + 69;
  // One semitone below C-1 gives fromC = -1, which floors to -1 and so names octave -2.
  found.octave = static_cast<int>((fromC >= 0 ? fromC / 12 : -((-fromC + 11) / 12)) - 1);
  found.cents = (x - static_cast<double>(n)) * 100;
  return found;
}

// Takes its own copy, so sorting leaves the caller's window in arrival order.
double qorBassMedian(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

std::optional<double> QorBassAssist::add(const QorTunerReading& reading) {
  // Bit 0 must be set and bit 1 clear; otherwise the window is dropped and must fill again from
  // nothing.
  if ((reading.flags & 1) == 0 || (reading.flags & 2) != 0) {
    reset();
    return std::nullopt;
  }
  // Polling the same measurement twice must not count it twice. A repeated sequence number still
  // returns the current value.
  if (lastSeq_ != reading.seq) {
    lastSeq_ = reading.seq;
    if (reading.hz >= kLowHz && reading.hz <= kHighHz) {
      window_.push_back(reading.hz);
      if (window_.size() > kWindow) window_.erase(window_.begin());
    } else {
      // One frequency outside the band empties the window, so the median covers only consecutive
      // in-band measurements.
      window_.clear();
    }
  }
  return value();
}

void QorBassAssist::reset() {
  window_.clear();
  lastSeq_.reset();
}

std::optional<double> QorBassAssist::value() const {
  if (window_.size() < kWindow) return std::nullopt;
  const auto [lowest, highest] = std::minmax_element(window_.begin(), window_.end());
  // The spread is in cents: 41 Hz and 41.5 Hz lie about 21 apart. A lowest value of zero is
  // excluded before it can become a divisor.
  if (!(*lowest > 0) || 1200 * std::log2(*highest / *lowest) >= kSpreadCents) return std::nullopt;
  return qorBassMedian(window_);
}

}  // namespace zumbralo
