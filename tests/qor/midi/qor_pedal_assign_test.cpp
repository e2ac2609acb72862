/*
 * Pins the exact bytes of pedal assignments and the way they are read back. Everything rests on
 * one six-byte entry: four of them make the 24 bytes of pedal data, which the write, the reply and
 * the stored block each put behind a header of their own. The tests follow that order, building
 * bytes, comparing them with hex text and parsing them again. Bad values inside an entry or a
 * block read as unassigned or empty, while data that is too short throws a FormatError. The last
 * tests cover the sweep of a pedal and the MIDI rows that drive it.
 */
#include "zumbralo/qor/midi/qor_pedal_assign.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "tests/qor/qor_test_bytes.h"

namespace zumbralo {
namespace {

using testing::hexBytes;

// FF in the first byte alone marks an entry as unassigned. The trailing space lets the text be
// joined with more hex.
const std::string kUnassigned = "FF 00 00 00 00 00 ";

// Catches FormatError only, so an exception of another type still fails the test. A call that
// returns normally gives "no error", which then shows up in the failed comparison.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const FormatError& e) {
    return e.what();
  }
  return "no error";
}

TEST(QorPedalAssign, EntriesBeyondThePedalsSlotsKnobsOrModesReadAsUnassigned) {
  struct Case {
    std::string bytes;
    std::optional<QorPedalAssign> expected;
  };
  // Slot 9, knob 7 and mode 2 are the last values accepted; 0A, 08 and 03 make the whole entry
  // unassigned. The two range bytes are clamped instead: C8 is 200 and reads as 100. A range may
  // run downwards, as FF 14 does with 100 to 20, and the sixth byte is ignored.
  const std::vector<Case> cases = {
      {"0A 00 00 00 64 00", std::nullopt},
      {"02 08 00 00 64 00", std::nullopt},
      {"02 00 03 00 64 00", std::nullopt},
      {"FF 01 01 10 20 00", std::nullopt},
      {"02 00 00 00 C8 00", QorPedalAssign{2, 0, QorPedalMode::continuous, 0, 100}},
      {"09 07 02 FF 14 99", QorPedalAssign{9, 7, QorPedalMode::momentary, 100, 20}},
  };
  for (const Case& c : cases) EXPECT_EQ(qorPedalEntryOf(hexBytes(c.bytes), 0), c.expected) << c.bytes;
  // The sixth byte carries nothing when read, yet five bytes are still too few.
  EXPECT_EQ(errorOf([] { qorPedalEntryOf(hexBytes("02 00 00 00 64"), 0); }), "pedal data truncated");
}

TEST(QorPedalAssign, EncodingClampsTheRangeAndWritesTheRestAsItIs) {
  // The minimum -5 becomes 00 and the maximum 150 becomes 64, which is 100.
  EXPECT_EQ(qorPedalEntryBytes(QorPedalAssign{3, 1, QorPedalMode::toggle, -5, 150}), hexBytes("03 01 01 00 64 00"));
  EXPECT_EQ(qorPedalEntryBytes(std::nullopt), hexBytes("FF 00 00 00 00 00"));
  // Keys 0 and 2 are absent and must come out as unassigned entries, so that 1 and 3 keep their
  // places.
  const QorPedalAssigns assigns{{1, {3, 1, QorPedalMode::toggle, 20, 80}},
                                {3, {8, 0, QorPedalMode::continuous, 0, 100}},
                                {7, {1, 1, QorPedalMode::continuous, 0, 100}}};
  const Bytes data = qorPedalData(assigns);
  EXPECT_EQ(data, hexBytes(kUnassigned + "03 01 01 14 50 00 " + kUnassigned + "08 00 00 00 64 00"));
  QorPedalAssigns kept = assigns;
  kept.erase(7);
  EXPECT_EQ(parseQorPedalData(data), kept) << "keys outside 0..3 are not written";
  // Starting one byte in leaves 23 of the 24 bytes needed.
  EXPECT_EQ(errorOf([&] { parseQorPedalData(data, 1); }), "pedal data truncated");
  EXPECT_EQ(qorPedalsWrite(kept), hexBytes("11 3D " + kUnassigned + "03 01 01 14 50 00 " + kUnassigned +
                                           "08 00 00 00 64 00"));
}

TEST(QorPedalsReply, DecodesFlagsAndAssignmentsAndRefusesShortOrNewerReplies) {
  const QorPedalAssigns assigns{{0, {2, 5, QorPedalMode::momentary, 10, 90}}};
  const Bytes reply = buildQorPedalsReply(assigns, false, true);
  EXPECT_EQ(reply, hexBytes("12 3D 01 83 02 05 02 0A 5A 00 " + kUnassigned + kUnassigned + kUnassigned));
  EXPECT_EQ(parseQorPedalsReply(reply), (QorPedalsRead{0x83, assigns}));
  // Compared with 0x83 above, having no assignments drops 0x02 and a true second argument brings
  // 0x04. The next call leaves out the third argument and loses 0x80 too; 0x01 stays in all three.
  EXPECT_EQ(buildQorPedalsReply({}, true, true)[3], 0x85);
  EXPECT_EQ(buildQorPedalsReply({}, false)[3], 0x01);
  // A reply is 4 + 24 = 28 bytes, and one byte less counts as no reply of this kind at all.
  EXPECT_EQ(errorOf([&] { parseQorPedalsReply(Bytes(reply.begin(), reply.end() - 1)); }), "not a 12 3D reply");
  Bytes v2 = reply;
  // Byte 2 holds the protocol version; the rest of the reply stays valid, so only the version can
  // be refused.
  v2[2] = 2;
  EXPECT_EQ(errorOf([&] { parseQorPedalsReply(v2); }), "12 3D protocol 2 not supported");
  EXPECT_EQ(qorPedalsRequest(), hexBytes("12 3D"));
  EXPECT_EQ(qorPedalsRequest(7), hexBytes("12 3D 07"));
}

TEST(QorPedalBlock, ChecksumMarkAndDamagedBlocks) {
  // Both checksums in this test fit the low byte of the sum of the 24 data bytes, xor 0x44. Four
  // FF bytes add up to 0x3FC, and 0xFC xor 0x44 is 0xB8; zeros leave 0x44.
  EXPECT_EQ(buildQorPedalBlock({}), hexBytes("50 B8 " + kUnassigned + kUnassigned + kUnassigned + kUnassigned));
  Bytes zeros = hexBytes("50 44");
  // Two header bytes and 24 data bytes. Zeros are real assignments to slot 0, knob 0, not
  // unassigned entries.
  zeros.resize(26, 0);
  EXPECT_EQ(parseQorPedalBlock(zeros), (QorPedalAssigns{{0, {0, 0, QorPedalMode::continuous, 0, 0}},
                                                        {1, {0, 0, QorPedalMode::continuous, 0, 0}},
                                                        {2, {0, 0, QorPedalMode::continuous, 0, 0}},
                                                        {3, {0, 0, QorPedalMode::continuous, 0, 0}}}));
  const QorPedalAssigns assigns{{2, {4, 6, QorPedalMode::toggle, 0, 100}}};
  Bytes block = buildQorPedalBlock(assigns);
  EXPECT_EQ(parseQorPedalBlock(block), assigns);
  block.push_back(0x77);
  EXPECT_EQ(parseQorPedalBlock(block), assigns) << "bytes after the block are ignored";
  // Only the checksum is wrong now; the block reads as empty and nothing is thrown.
  block[1] += 1;
  EXPECT_TRUE(parseQorPedalBlock(block).empty());
  block = buildQorPedalBlock(assigns);
  block[0] = 0x51;
  EXPECT_TRUE(parseQorPedalBlock(block).empty());
  // This block still has the wrong mark 0x51, so the error shows that the length is checked before
  // the mark.
  EXPECT_EQ(errorOf([&] { parseQorPedalBlock(Bytes(block.begin(), block.begin() + 25)); }), "pedal block truncated");
}

TEST(QorPedalAssign, PercentForClampsThePositionAndSweepsBothWays) {
  EXPECT_DOUBLE_EQ((QorPedalAssign{0, 0, QorPedalMode::continuous, 20, 80}.percentFor(1.5)), 80.0);
  // Halfway from 80 down to 20 is 80 + 0.5 * (20 - 80) = 50. Positions outside 0 to 1 stop at the
  // nearer end.
  EXPECT_DOUBLE_EQ((QorPedalAssign{0, 0, QorPedalMode::continuous, 80, 20}.percentFor(0.5)), 50.0);
  EXPECT_DOUBLE_EQ((QorPedalAssign{0, 0, QorPedalMode::continuous, 80, 20}.percentFor(-1)), 80.0);
  EXPECT_EQ((QorPedalAssign{2, 0, QorPedalMode::continuous, 20, 80}.toString()), "slot 2 knob 0 continuous 20..80");
  EXPECT_EQ(label(QorPedalMode::momentary), "Momentary");
  // The first and last elements are equal and collapse into one; the second differs only in its
  // maximum and must stay apart.
  std::unordered_set<QorPedalAssign> set{{1, 2, QorPedalMode::toggle, 3, 4}, {1, 2, QorPedalMode::toggle, 3, 5},
                                         {1, 2, QorPedalMode::toggle, 3, 4}};
  EXPECT_EQ(set.size(), 2u);
}

TEST(QorPedalTriggers, EveryRowThatDrivesOneExp) {
  // A row covers a run of numbers for consecutive pedals: the third and fourth values are its
  // first and last number, the seventh is the pedal the first number belongs to. The row with 12
  // instead of 18 must never show up.
  const QorMidiTable table{0, 0,
                           {{1, 0, 16, 19, 0, 18, 0, 0},
                            {2, 2, 125, 127, 0, 18, 1, 0},
                            {1, 0, 30, 30, 0, 18, 3, 0},
                            {1, 0, 40, 43, 0, 12, 0, 0},
                            {7, 0, 50, 51, 0, 18, 0, 0}},
                           0};
  EXPECT_EQ(qorPedalTriggers(table, 1), (std::vector<std::string>{"CC 17", "PC 125 ch 2", "? 51"}));
  // The second row starts at pedal 1 with 125, so pedal 3 gets 125 + 2 = 127. The fifth row ends
  // at 51, which is pedal 1, and gives nothing here.
  EXPECT_EQ(qorPedalTriggers(table, 3), (std::vector<std::string>{"CC 19", "PC 127 ch 2", "CC 30"}));
  EXPECT_EQ(qorPedalTriggers(table, 0), (std::vector<std::string>{"CC 16", "? 50"}));
  EXPECT_TRUE(qorPedalTriggers(std::nullopt, 0).empty());
}

}  // namespace
}  // namespace zumbralo
