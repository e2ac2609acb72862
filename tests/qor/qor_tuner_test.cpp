/*
 * Checks the tuner's byte codec, its note arithmetic and the bass assist that steadies low
 * readings. Replies are assembled from hex text, parsed into a reading and built back, while
 * garbled ones must raise a FormatError with a fixed message. The note tests convert between
 * frequency and note, octave and cents in both directions. The bass assist keeps state between
 * calls, so its readings must arrive in the order written, with a new sequence number for each one
 * meant to count.
 */
#include "zumbralo/qor/qor_tuner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/qor/qor_test_bytes.h"

namespace zumbralo {
namespace {

using testing::hexBytes;
using testing::spacedHex;

// A4 440, seq 12, age 2; the note, octave, flags and byte 19 as given.
Bytes replyWith(const char* flagsNoteOctave, const char* tail = "B8 01 0C 00 02 00") {
  // Bytes 0 to 2 are the header and version, 3 to 5 the flags, note and octave, 6 to 9 the cents
  // and 10 to 13 the hertz as little-endian floats. The tail starts at byte 14 with A4 and the
  // sequence number, both low byte first (B8 01 = 440), then the age and byte 19.
  return hexBytes(std::string("12 3F 01 ") + flagsNoteOctave + " CD CC 4C C0 66 93 82 43 " + tail);
}

// Turns the outcome into text so that accepted and refused replies fit one table. Only FormatError
// is caught; another exception type fails the test.
std::string errorOf(const Bytes& reply) {
  try {
    (void)parseQorTunerReply(reply);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "(parsed)";
}

TEST(QorTunerCodec, ParsesTheReadingAndBuildsItBack) {
  const QorTunerReading reading = parseQorTunerReply(replyWith("03 03 04"));
  EXPECT_EQ(reading.flags, 3);
  // Notes count semitones up from A = 0, so 3 is C.
  EXPECT_EQ(reading.note, 3);
  EXPECT_EQ(reading.octave, 4);
  EXPECT_NEAR(reading.cents, -3.2, 1e-6);
  EXPECT_NEAR(reading.hz, 261.15, 0.002);
  EXPECT_EQ(reading.a4, 440);
  EXPECT_EQ(reading.seq, 12);
  EXPECT_EQ(reading.age, 2);
  EXPECT_EQ(reading.toString(), "tuner(flags 0x3 C4 -3.2 c 261.15 Hz A4 440 #12 age 2)");
  EXPECT_EQ(buildQorTunerReply(reading), replyWith("03 03 04"));
  EXPECT_EQ(buildQorTunerReply(reading).size(), 20u);

  // FF as the note and 7F as the octave mean that no note is named. The two AA bytes after byte 19
  // are ignored, and building the reading again gives 20 bytes without them.
  const QorTunerReading none = parseQorTunerReply(replyWith("3D FF 7F", "90 01 FF FF FF 00 AA AA"));
  EXPECT_EQ(none.note, std::nullopt);
  EXPECT_EQ(none.octave, std::nullopt);
  EXPECT_EQ(none.a4, 400);
  EXPECT_EQ(none.toString(), "tuner(flags 0x3d - -3.2 c 261.15 Hz A4 400 #65535 age 255)");
  EXPECT_EQ(spacedHex(buildQorTunerReply(none)), spacedHex(replyWith("3D FF 7F", "90 01 FF FF FF 00")));
  EXPECT_EQ(parseQorTunerReply(buildQorTunerReply(none)), none);
}

TEST(QorTunerCodec, AGarbledReplyIsRefused) {
  struct Case {
    Bytes reply;
    const char* error;
  };
  // Each row breaks one rule, and the accepted rows mark the limits: note 11 is the highest, the
  // octave is a signed byte that may be -1, and A4 may be 480. A reply of 19 bytes is refused as a
  // different message, not as a garbled one.
  const Case cases[] = {
      {replyWith("01 0C 04"), "12 3F reply out of range (garbled)"},   // note 12
      {replyWith("01 FE 04"), "12 3F reply out of range (garbled)"},   // note 254
      {replyWith("01 0B FF"), "(parsed)"},                             // octave -1
      {replyWith("01 0B 0A"), "12 3F reply out of range (garbled)"},   // octave 10
      {replyWith("01 0B FE"), "12 3F reply out of range (garbled)"},   // octave -2
      {replyWith("41 00 04"), "12 3F reply out of range (garbled)"},   // flag bit 6
      {replyWith("80 00 04"), "12 3F reply out of range (garbled)"},   // flag bit 7
      {replyWith("01 00 04", "B8 01 0C 00 02 01"), "12 3F reply out of range (garbled)"},  // byte 19
      {replyWith("01 00 04", "8F 01 0C 00 02 00"), "12 3F reply out of range (garbled)"},  // A4 399
      {replyWith("01 00 04", "E1 01 0C 00 02 00"), "12 3F reply out of range (garbled)"},  // A4 481
      {replyWith("01 00 04", "E0 01 0C 00 02 00"), "(parsed)"},                            // A4 480
      {hexBytes("12 3F 01 01 00 04 00 00 00 00 00 00 00 00 B8 01 0C 00 02"), "not a 12 3F reply"},
      {hexBytes("12 3E 01 01 00 04 00 00 00 00 00 00 00 00 B8 01 0C 00 02 00"), "not a 12 3F reply"},
      {hexBytes("12 3F 02 01 00 04 00 00 00 00 00 00 00 00 B8 01 0C 00 02 00"),
       "12 3F protocol version 2 not supported"},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.reply), c.error) << spacedHex(c.reply);
}

TEST(QorTunerCodec, NotANumberReadsAsZero) {
  Bytes reply = replyWith("01 00 04");
  // This fills both floats, the cents at 6 to 9 and the hertz at 10 to 13; the next lines turn the
  // hertz alone into infinity, so both kinds of non-finite value are covered.
  for (int i = 6; i < 14; ++i) reply[i] = 0xFF;  // NaN
  reply[13] = 0x7F;
  reply[12] = 0x80;
  reply[11] = 0x00;
  reply[10] = 0x00;  // +infinity
  const QorTunerReading reading = parseQorTunerReply(reply);
  EXPECT_EQ(reading.cents, 0.0);
  EXPECT_EQ(reading.hz, 0.0);
}

TEST(QorTunerWrites, OpAndOptionalValue) {
  EXPECT_EQ(qorTunerOpWrite(1), hexBytes("11 3E 01"));
  // The optional value follows the op as 16 bits, low byte first: 442 = 0x01BA gives BA 01.
  EXPECT_EQ(qorTunerOpWrite(2, 442), hexBytes("11 3E 02 BA 01"));
  EXPECT_EQ(qorTunerReadRequest(), hexBytes("12 3F"));
  // The op must fit one byte and the value two; larger numbers throw instead of being cut.
  EXPECT_THROW((void)qorTunerOpWrite(256), RangeError);
  EXPECT_THROW((void)qorTunerOpWrite(4, 70000), RangeError);
}

TEST(QorTunerNotes, FrequencyAndNearestNote) {
  EXPECT_DOUBLE_EQ(qorTunerHzOf(0, 4, 440), 440.0);
  EXPECT_NEAR(qorTunerHzOf(3, 4, 440), 261.63, 0.005);
  // The octave number changes at C, not at A: note 2 of octave 3 is one semitone below note 3 of
  // octave 4.
  EXPECT_NEAR(qorTunerHzOf(2, 3, 440), 246.94, 0.005) << "B3 sits just below C4";
  EXPECT_NEAR(qorTunerHzOf(7, 1, 432), 41.2 * 432 / 440, 0.01);

  const std::optional<QorTunerNote> c4 = qorTunerNoteOf(440, 261.63);
  ASSERT_TRUE(c4);
  EXPECT_EQ(c4->note, 3);
  EXPECT_EQ(c4->octave, 4);
  EXPECT_NEAR(c4->cents, 0, 0.05);
  const std::optional<QorTunerNote> sharp = qorTunerNoteOf(440, 446);
  ASSERT_TRUE(sharp);
  EXPECT_EQ(sharp->note, 0);
  EXPECT_NEAR(sharp->cents, 1200 * std::log2(446.0 / 440), 1e-9);
  EXPECT_EQ(qorTunerNoteOf(440, 27.5)->octave, 0);
  EXPECT_EQ(qorTunerNoteOf(440, 246.94)->octave, 3);

  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both arguments must be finite and the frequency above zero. An A4 of 0.5 is refused too,
  // although it is positive.
  for (const auto& [a4, hz] : std::vector<std::pair<double, double>>{
           {440, 0}, {440, -5}, {0.5, 440}, {440, inf}, {440, nan}, {inf, 440}, {nan, 440}}) {
    EXPECT_EQ(qorTunerNoteOf(a4, hz), std::nullopt) << a4 << " / " << hz;
  }
}

// The note, octave and cents name the frequency again, also far below the octave -1 of the wire
// (C-1 is about 8.18 Hz at 440): the octave number falls at every C, never rounds toward zero.
TEST(QorTunerNotes, NoteOctaveAndCentsGiveBackTheFrequency) {
  const struct {
    double a4, hz;
    int note, octave;
  } cases[] = {
      {440, 8.18, 3, -1},   // C-1
      {440, 8.0, 3, -1},    // C-1, 38 cents flat
      {440, 7.72, 2, -2},   // B-2, just below C-1
      {440, 5.0, 6, -2},    // D#-2, 49 cents sharp
      {440, 4.09, 3, -2},   // C-2
      {440, 1.0, 3, -4},    // C-4
      {440, 0.3, 6, -6},    // D#-6
      {440, 0.01, 7, -11},  // E-11
      {432, 8.0, 3, -1},
      {440, 27.5, 0, 0},
      {440, 261.63, 3, 4},
      {440, 20000, 6, 10},
  };
  // For 7.72 Hz, 12 × log2(7.72 / 440) is about -69.99, so the nearest semitone is -70 from A4.
  // Adding 57 counts from C0: -13, which is octave -2 and eleven semitones above its C, hence B.
  // Rounding toward zero would give octave -1.
  for (const auto& c : cases) {
    const std::optional<QorTunerNote> found = qorTunerNoteOf(c.a4, c.hz);
    ASSERT_TRUE(found) << c.hz;
    EXPECT_EQ(found->note, c.note) << c.hz;
    EXPECT_EQ(found->octave, c.octave) << c.hz;
    EXPECT_LE(std::abs(found->cents), 50.0) << c.hz;
    // The tolerance scales with the frequency, as the table spans 0.01 to 20000 Hz.
    EXPECT_NEAR(qorTunerHzOf(found->note, found->octave, c.a4) * std::exp2(found->cents / 1200), c.hz, c.hz * 1e-12)
        << c.hz;
  }

  // A frequency so far below the reference that their quotient is no double any more.
  const std::optional<QorTunerNote> far = qorTunerNoteOf(1e300, 1e-30);
  ASSERT_TRUE(far);
  // The left side is the distance from A4 in semitones; A4 itself gives 48 + 9 - 57 = 0. The right
  // side subtracts logarithms, because 1e-30 / 1e300 would underflow to zero.
  EXPECT_NEAR(12.0 * far->octave + (far->note + 9) % 12 - 57 + far->cents / 100,
              12 * (std::log2(1e-30) - std::log2(1e300)), 1e-9);
}

// The default flags value 1 is the case the assist collects: the tuner is on and the pedal names
// no note.
QorTunerReading bass(double hz, int seq, int flags = 1) {
  QorTunerReading reading;
  reading.flags = flags;
  reading.hz = hz;
  reading.seq = seq;
  return reading;
}

TEST(QorBassAssist, TenAgreeingReadingsGiveTheirMedian) {
  QorBassAssist assist;
  // All ten lie within about 13 cents, close enough to agree; sorted, the two in the middle are
  // 41.15 and 41.2.
  const double hz[] = {41.0, 41.3, 41.1, 41.2, 41.05, 41.25, 41.15, 41.1, 41.2, 41.3};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(assist.add(bass(hz[i], i)), std::nullopt) << i;
  EXPECT_EQ(assist.add(bass(hz[8], 8)), std::nullopt) << "a repeated sequence number adds nothing";
  const std::optional<double> steady = assist.add(bass(hz[9], 9));
  ASSERT_TRUE(steady);
  EXPECT_DOUBLE_EQ(*steady, (41.15 + 41.2) / 2);
  EXPECT_EQ(assist.value(), steady);

  EXPECT_TRUE(assist.add(bass(41.2, 10))) << "the window slides";
  EXPECT_EQ(assist.add(bass(80, 11)), std::nullopt) << "out of the bass range: the window is cleared";
  // After the clearing a full set of ten is needed again, with sequence numbers not used before.
  for (int i = 0; i < 10; ++i) assist.add(bass(41.0, 20 + i));
  EXPECT_TRUE(assist.value());
  EXPECT_EQ(assist.add(bass(41.0, 40, 3)), std::nullopt) << "the pedal names the note: forget everything";
  EXPECT_EQ(assist.value(), std::nullopt);
  for (int i = 0; i < 10; ++i) assist.add(bass(i < 5 ? 40.0 : 40.4, 50 + i));
  EXPECT_EQ(assist.value(), std::nullopt) << "17 cents apart";
  assist.add(bass(41.0, 60, 0));
  EXPECT_EQ(assist.value(), std::nullopt) << "the tuner is off";
}

TEST(QorBassAssist, TheMedianOfAnOddCountIsTheMiddle) {
  // The input need not be sorted. An even count gives the mean of the middle two, and an empty
  // list gives 0.
  EXPECT_EQ(qorBassMedian({3, 1, 2}), 2);
  EXPECT_EQ(qorBassMedian({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(qorBassMedian({}), 0);
}

}  // namespace
}  // namespace zumbralo
