// The pedal's live tuner: the poll 12 3F and its reading, the write 11 3E that opens, closes and
// sets up the tuner, the note and frequency arithmetic of the tuner panel, and QorBassAssist,
// which steadies low bass readings the pedal does not name itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

struct QorTunerReading {
  int version = 1;
  // Below 64: bit 0 the tuner is on, bit 1 the pedal names a note.
  int flags = 0;
  // 0 = A, 1 = A#, 2 = B, 3 = C, ... 11 = G#.
  std::optional<int> note;
  // -1..9.
  std::optional<int> octave;
  // NaN or infinity on the wire read as 0.
  double cents = 0;
  double hz = 0;
  // The A4 reference in Hz, 400..480.
  int a4 = 440;
  // Raised by the pedal for every new measurement.
  int seq = 0;
  // Age of the reading (255: none yet).
  int age = 0;

  // "tuner(flags 0x3 C4 -3.2 c 261.15 Hz A4 440 #12 age 2)"
  std::string toString() const;

  bool operator==(const QorTunerReading&) const = default;
};

Bytes qorTunerReadRequest();
// Throws FormatError "not a 12 3F reply", "12 3F protocol version <n> not supported" or
// "12 3F reply out of range (garbled)".
QorTunerReading parseQorTunerReply(std::span<const std::uint8_t> reply);
// The 20-byte reply.
Bytes buildQorTunerReply(const QorTunerReading& reading);

// [11 3E op], and the value as u16 when one is given. Throws RangeError for an op outside
// 0..255 or a value outside 0..65535.
Bytes qorTunerOpWrite(int op, std::optional<int> value = std::nullopt);

// The frequency of a note in an octave for the A4 reference; octaves change at C.
double qorTunerHzOf(int note, int octave, double a4);

struct QorTunerNote {
  double cents = 0;
  int note = 0;
  int octave = 0;
  bool operator==(const QorTunerNote&) const = default;
};
// The nearest note to a frequency and how far off it is; nothing for a frequency that is not a
// positive finite number or a reference below 1.
std::optional<QorTunerNote> qorTunerNoteOf(double a4, double hz);

// The median of the values (the mean of the two middle ones for an even count); 0 for none.
double qorBassMedian(std::vector<double> values);

// Steadies bass readings (25..70 Hz) that the pedal does not name: once ten readings in a row
// agree within 15 cents, their median. Owned by the tuner panel.
class QorBassAssist {
 public:
  static constexpr std::size_t kWindow = 10;
  static constexpr double kLowHz = 25;
  static constexpr double kHighHz = 70;
  static constexpr double kSpreadCents = 15;

  // Takes a poll's reading; gives the steadied frequency or nothing.
  std::optional<double> add(const QorTunerReading& reading);
  void reset();
  std::optional<double> value() const;

 private:
  std::vector<double> window_;
  std::optional<int> lastSeq_;
};

}  // namespace zumbralo
