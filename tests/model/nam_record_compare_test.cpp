// Comparing a record read back with the one written: the log lines of the differences, and the
// NAM edition's sameness of what it plays.
#include "zumbralo/model/nam_record_compare.h"

#include <limits>

#include <gtest/gtest.h>

#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/qor_preset_record.h"

namespace zumbralo {
namespace {

// Checks two comparisons that work on encoded records: qorRecordDiff, which returns the
// differences as lines of text, and namSameStoredPreset, which says whether two records amount to
// the same stored preset. The cases start from factory record 7, change a copy through the small
// helpers and encode both sides, so the functions see bytes and have to decode them. Since the
// helpers return a new record and leave their source alone, they can be nested to change several
// fields at once.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Lines = std::vector<std::string>;

QorPresetRecord base() { return namFactoryRecord(7, true); }

QorPresetRecord withParams(const QorPresetRecord& r, const std::function<void(std::vector<double>&)>& change) {
  std::vector<double> p = r.params();
  change(p);
  return r.copyWith({.params = p});
}

QorPresetRecord withIds(const QorPresetRecord& r, const std::function<void(std::vector<std::uint32_t>&)>& change) {
  std::vector<std::uint32_t> ids = r.ids();
  change(ids);
  return r.copyWith({.ids = ids});
}

// Takes ids and values from r, but the name, volume, bpm, mask and order must be passed. A case
// that means to change one field therefore repeats the base's 50, 120, 0x22D and order, or it
// would differ in more than it says.
QorPresetRecord renamed(const QorPresetRecord& r, std::string name, std::uint32_t volume, std::uint32_t bpm,
                        std::uint32_t onMask, std::vector<int> order, std::uint32_t fs1 = 0) {
  return QorPresetRecord(std::move(name), volume, bpm, onMask, std::move(order), r.ids(), r.params(), fs1, 0);
}

Lines diff(const QorPresetRecord& a, const QorPresetRecord& b) { return qorRecordDiff(a.encode(), b.encode()); }

TEST(RecordDiff, NumbersAreWrittenInTheirShortestForm) {
  struct Case {
    double v;
    const char* text;
  };
  // Whole numbers gain ".0", and the exponent form takes over below 0.000001 and from 1e21 up.
  // Negative zero loses its sign. 0.1f is widened to double before the call, so its text shows the
  // digits of the float's value and not 0.1.
  for (const Case& c : {Case{50, "50.0"}, Case{0.5, "0.5"}, Case{-3, "-3.0"}, Case{0, "0.0"}, Case{-0.0, "0.0"},
                        Case{1e-7, "1e-7"}, Case{1.5e-7, "1.5e-7"}, Case{0.000001, "0.000001"}, Case{1e21, "1e+21"},
                        Case{1e20, "100000000000000000000.0"}, Case{123.456, "123.456"}, Case{kNaN, "NaN"},
                        Case{std::numeric_limits<double>::infinity(), "Infinity"},
                        Case{-std::numeric_limits<double>::infinity(), "-Infinity"}, Case{0.1f, "0.10000000149011612"}}) {
    EXPECT_EQ(namDiffNumber(c.v), c.text);
  }
}

TEST(RecordDiff, EachFieldThatDiffersIsALineInOrder) {
  const QorPresetRecord a = base();
  // The list holds eight values per block, so p[17] is block 2, value 1 (2 * 8 + 1) and shows up
  // as "module 2 #1". The mask 0x22C differs from 0x22D in bit 0 alone.
  const QorPresetRecord b = withIds(withParams(renamed(a, "Other", 60, 100, 0x22C, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 3),
                                               [](auto& p) { p[17] = 0.5; }),
                                    [](auto& ids) { ids[7] = 0x0B000002; });
  EXPECT_EQ(diff(a, b), (Lines{"name \"02 Crunch\" != \"Other\"", "volume 50 != 60", "bpm 120 != 100",
                               "on/off 0x22d != 0x22c",
                               "order [0, 2, 3, 4, 5, 1, 6, 7, 8, 9] != [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]",
                               "stomp 0/0 != 3/0", "module 2 #1 1.0 != 0.5", "module 7 id 0xb0000c0 != 0xb000002"}));
  EXPECT_TRUE(diff(a, a).empty());
}

TEST(RecordDiff, AtMostTwentyFourLines) {
  const QorPresetRecord a = base();
  // Thirty values change, which would be thirty lines; the list stops at 24 and keeps the earliest
  // ones.
  const QorPresetRecord b = withParams(a, [](auto& p) {
    for (int i = 0; i < 30; ++i) p[static_cast<std::size_t>(i)] += 1;
  });
  const Lines lines = diff(a, b);
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines.front(), "module 0 #0 50.0 != 51.0");
}

// The record codec refuses a value that is not a number, so only the signed zeros reach the
// comparison as records.
TEST(RecordDiff, SignedZerosAreNoDifference) {
  const QorPresetRecord a = withParams(base(), [](auto& p) { p[4] = 0.0; });
  const QorPresetRecord b = withParams(base(), [](auto& p) { p[4] = -0.0; });
  // The fields compare equal, so the diff falls through to the raw bytes. The two zeros differ in
  // a single bit, which makes exactly one byte line.
  const Lines lines = diff(a, b);
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("byte ", 0), 0u) << line << ": the field is the same";
  EXPECT_EQ(lines.size(), 1u) << "the sign byte of -0.0 differs";
}

TEST(RecordDiff, LengthsBytesAndRecordsThatDoNotDecode) {
  const QorPresetRecord a = base();
  // Eight bytes of state make the encoded record twelve bytes longer. The length line then stands
  // alone, with no byte lines for the shifted rest.
  const QorPresetRecord ec = a.copyWith({.ecState = Bytes(8, 1)});
  EXPECT_EQ(diff(a, ec), (Lines{"length 494 != 506"}));

  Bytes x = a.encode();
  Bytes y = x;
  y[1] ^= 0x0F;  // the magic
  const Lines broken = qorRecordDiff(x, y);
  ASSERT_EQ(broken.size(), 1u);
  EXPECT_EQ(broken[0].rfind("not a record: preset record: ", 0), 0u) << broken[0];
  // Neither side decodes here, yet the first line is about the length: lengths are compared before
  // the records are read.
  EXPECT_EQ(qorRecordDiff(Bytes{}, Bytes{1}).front(), "length 0 != 1");

  // Equal fields but for bytes the decoder reads nothing from: one line per byte, hex without
  // leading zeros.
  Bytes c = x;
  // "02 Crunch" has ended before these two bytes of the name field. The assertion below has to
  // hold first, since a byte the decoder did read would come out as a field line instead.
  c[15] = 0x0A;
  c[16] = 0x1F;
  ASSERT_TRUE(QorPresetRecord::decode(c) == a) << "the name field's bytes after its end are not read";
  EXPECT_EQ(qorRecordDiff(x, c), (Lines{"byte 15 0x0 != 0xa", "byte 16 0x0 != 0x1f"}));
}

TEST(NamSameness, WhatTheEditionDoesNotPlayDoesNotCount) {
  const QorPresetRecord written = base();
  struct Case {
    const char* what;
    QorPresetRecord read;
    bool same;
  };
  // Each case changes one aspect of the written record. Bit 7 of 0x22D is clear, so the delay is
  // off and its time p[57] may differ. Block 1 is ignored altogether, even its on bit (0x22F),
  // whereas block 3's id and values are ignored but its on bit counts (0x225 clears it).
  const Case cases[] = {
      {"the same", written, true},
      {"trailing blanks", renamed(written, "02 Crunch  ", 50, 120, 0x22D, written.order()), true},
      {"another bpm, order, stomp", renamed(written, "02 Crunch", 50, 90, 0x22D, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 5), true},
      {"delay off in both, other values", withParams(written, [](auto& p) { p[57] = 999; }), true},
      {"blocks 1, 3, 6 hold other things",
       withIds(withParams(written, [](auto& p) { p[8] = 5; p[24] = 5; p[48] = 5; }),
               [](auto& ids) { ids[1] = 1; ids[3] = 2; ids[6] = 3; }),
       true},
      {"another volume", renamed(written, "02 Crunch", 51, 120, 0x22D, written.order()), false},
      {"another name", renamed(written, "02 Crunc", 50, 120, 0x22D, written.order()), false},
      {"block 3 off", renamed(written, "02 Crunch", 50, 120, 0x225, written.order()), false},
      {"block 1 on", renamed(written, "02 Crunch", 50, 120, 0x22F, written.order()), true},
      {"another gate value", withParams(written, [](auto& p) { p[0] = 51; }), false},
      {"another model", withIds(written, [](auto& ids) { ids[9] += 1; }), false},
  };
  for (const Case& c : cases) EXPECT_EQ(namSameStoredPreset(c.read.encode(), written.encode()), c.same) << c.what;

  const QorPresetRecord zero = withParams(written, [](auto& p) { p[73] = -0.0; });
  EXPECT_TRUE(namSameStoredPreset(withParams(written, [](auto& p) { p[73] = 0.0; }).encode(), zero.encode()));
  Bytes broken = written.encode();
  broken[0] = 0;
  // A record that does not decode is the same as nothing, whichever side it is on, and the failure
  // comes back as false and not as an exception.
  EXPECT_FALSE(namSameStoredPreset(broken, written.encode()));
  EXPECT_FALSE(namSameStoredPreset(written.encode(), broken));
}

TEST(NamSameness, ANormalDelayCountsAsTheDelayTheEditionPlaysForIt) {
  // Bit 7 switches the delay on. With it off the delay's values would not be compared and the last
  // expectation could not fail.
  const QorPresetRecord on = renamed(base(), "02 Crunch", 50, 120, 0x22D | 0x80, base().order());
  const QorPresetRecord written = withIds(withParams(on, [](auto& p) {
    const std::vector<double> normal{40, 500, 20, 9, 9, 9, 9, 1};
    std::copy(normal.begin(), normal.end(), p.begin() + 56);
  }), [](auto& ids) { ids[7] = 0x0B000002; });
  // This is what the conversion makes of the normal delay: 40, 500, 20 and the final 1 stay, the
  // four nines become 40, 30, 0, 0, and the id changes to 0x0B0000C1.
  const QorPresetRecord read = withIds(withParams(on, [](auto& p) {
    const std::vector<double> converted{40, 500, 20, 40, 30, 0, 0, 1};
    std::copy(converted.begin(), converted.end(), p.begin() + 56);
  }), [](auto& ids) { ids[7] = 0x0B0000C1; });
  EXPECT_TRUE(namSameStoredPreset(read.encode(), written.encode()));
  // One step of delay time, 501 against 500, is enough to tell the presets apart, so the
  // conversion does not hide real differences.
  const QorPresetRecord otherTime = withParams(read, [](auto& p) { p[57] = 501; });
  EXPECT_FALSE(namSameStoredPreset(otherTime.encode(), written.encode()));
}

}  // namespace
}  // namespace zumbralo
