/*
 * Pins down the bytes of the MIDI map protocol: rows, the stored Custom map with its checksums,
 * the replies to the map reads, and the capability bits. Several tests decode a fixed hex reply
 * and also rebuild it, so parser and builder must agree with the bytes and not merely with each
 * other. Numbers wider than a byte go low byte first. Short replies and counts over the limit end
 * in a FormatError.
 */
#include "zumbralo/qor/midi/qor_midi_protocol.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "tests/qor/qor_test_bytes.h"

namespace zumbralo {
namespace {

using testing::hexBytes;

// The fields are, in order, type, channel, low and high number, value condition, function,
// argument and flags, so this row gives CC 16–19 to function 18.
const QorMidiEntry kExpRow{kQorMidiCc, 0, 16, 19, 0, 18, 0, 0};
const QorMidiEntry kPresetPc{kQorMidiPc, 0, 1, 100, 0, 1, 0, 0};

// A call that wrongly succeeds gives "no error", so it shows up as a text mismatch.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const FormatError& e) {
    return e.what();
  }
  return "no error";
}

TEST(QorMidiEntry, RowsAreEightBytesInFieldOrderAndATailIsLeftOut) {
  // Twenty bytes hold two whole rows and four bytes over. In the first row 10 13 is the range
  // 16–19 and 12 is function 18.
  const Bytes bytes = hexBytes("01 00 10 13 00 12 00 00  02 03 01 64 85 01 02 03  AA BB CC DD");
  const std::vector<QorMidiEntry> rows = QorMidiEntry::listOf(bytes);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], kExpRow);
  EXPECT_EQ(rows[1], (QorMidiEntry{2, 3, 1, 100, 0x85, 1, 2, 3}));
  EXPECT_EQ(qorMidiEntriesBytes(rows), Bytes(bytes.begin(), bytes.begin() + 16));
  // A row at offset 13 would end at byte 21, but there are only 20.
  EXPECT_EQ(messageOf([&] { QorMidiEntry::decode(bytes, 13); }), "MIDI map row truncated");
  EXPECT_EQ(kExpRow.toString(), "CC 16–19 -> F18/0");
}

TEST(QorMidiEntry, EqualityAndHashCoverEveryField) {
  std::unordered_set<QorMidiEntry> seen{kExpRow};
  for (std::size_t field = 0; field < 8; ++field) {
    Bytes b = kExpRow.bytes();
    // Flipping one bit is certain to change the byte, whatever it held.
    b[field] ^= 0x40;
    const QorMidiEntry changed = QorMidiEntry::decode(b, 0);
    EXPECT_NE(changed, kExpRow) << field;
    seen.insert(changed);
  }
  // The original and its eight variants are all distinct, so no field is left out of the
  // comparison.
  EXPECT_EQ(seen.size(), 9u);
  EXPECT_TRUE(qorMidiSameEntries(std::vector{kExpRow, kPresetPc}, std::vector{kExpRow, kPresetPc}));
  EXPECT_FALSE(qorMidiSameEntries(std::vector{kExpRow, kPresetPc}, std::vector{kPresetPc, kExpRow}));
  EXPECT_FALSE(qorMidiSameEntries(std::vector{kExpRow}, std::vector{kExpRow, kExpRow}));
}

TEST(QorMidiMapKind, IdsLabelsAndTheFallbackForUnknownIds) {
  // Id 7 belongs to no kind and gives stock instead of an error.
  EXPECT_EQ(qorMidiMapKindById(7), QorMidiMapKind::stock);
  EXPECT_EQ(qorMidiMapKindById(1), QorMidiMapKind::custom);
  EXPECT_EQ(qorMidiMapKindById(3), QorMidiMapKind::pralinova);
  EXPECT_EQ(label(QorMidiMapKind::pralinova), "Pralinova");
  EXPECT_EQ(label(QorMidiMapKind::generic), "Generic MIDI");
  EXPECT_EQ((QorMidiTable{2, 3, {}, 0}.kind()), QorMidiMapKind::generic);
  for (const QorMidiMapKind kind : kQorMidiMapKinds) EXPECT_EQ(qorMidiMapKindById(id(kind)), kind);
}

TEST(QorMidiTableCrc, MatchesAChecksumWorkedOutByHand) {
  // CRC-16/MODBUS of "CVMM" 01 00 02 00 and the two rows, worked out bit by bit.
  const Bytes head = hexBytes("43 56 4D 4D 01 00 02 00 FF FF FF FF");
  EXPECT_EQ(qorMidiTableCrc(head, std::vector{kExpRow, kPresetPc}), 0x1CBC);
  EXPECT_EQ(qorMidiTableCrc(hexBytes("43 56 4D 4D 01 03 00 00"), {}), 0x04E0);
}

TEST(QorMidiCustomBlock, HeadCrcAndBlockCrcOverTheStoredRows) {
  const QorMidiTable table{1, 0, {kExpRow, kPresetPc}, 7};
  // After the tag and 01 come options 00, the count 02 00, generation 07 00 00 00 and the table
  // checksum BC 1C, which is the 0x1CBC of the test above despite another generation. E2 1C is the
  // second checksum, 0x1CE2.
  EXPECT_EQ(buildQorMidiCustomBlock(table),
            testing::joinBytes(hexBytes("43 56 4D 4D 01 00 02 00 07 00 00 00 BC 1C E2 1C"),
                               qorMidiEntriesBytes(table.entries)));
}

TEST(QorMidiCustomBlock, OnlyTheFirstSixtyFourRowsAreStoredAndCounted) {
  QorMidiTable seventy{1, 1, {}, 0};
  for (int i = 0; i < 70; ++i)
    seventy.entries.push_back({1, 0, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 0, 5, 0, 0});
  QorMidiTable first64 = seventy;
  first64.entries.resize(64);
  const Bytes block = buildQorMidiCustomBlock(seventy);
  // A head of 16 bytes and 64 rows make 528 bytes; the last six of the seventy rows are dropped.
  EXPECT_EQ(block.size(), 16u + 64u * 8u);
  EXPECT_EQ(block[6], 64);
  EXPECT_EQ(block, buildQorMidiCustomBlock(first64));
  // Bytes 12 and 13 hold the checksum, low byte first. The whole block can serve as the head
  // because the sum takes only its first eight bytes from there, and these already carry the count
  // 64.
  EXPECT_EQ(block[12] | (block[13] << 8), qorMidiTableCrc(block, first64.entries));
}

TEST(QorMidiCustomState, DecodesItsFieldsAndRefusesShortRepliesAndOtherVersions) {
  // Byte 3 is the protocol version. Further on, 05 is the row count, 03 the options, 2A 00 00 01
  // the generation 0x0100002A and 34 12 the checksum; the EE behind them is ignored.
  const Bytes reply = hexBytes("12 39 00 01 01 81 05 40 03 2A 00 00 01 34 12 EE");
  const QorMidiCustomState state = parseQorMidiCustomState(reply);
  EXPECT_EQ(state, (QorMidiCustomState{1, 0x81, 5, 64, 3, 0x0100002A, 0x1234}));
  EXPECT_EQ(buildQorMidiCustomStateReply(state), Bytes(reply.begin(), reply.end() - 1));
  // These are 14 bytes, one fewer than the reply needs.
  EXPECT_EQ(messageOf([] { parseQorMidiCustomState(hexBytes("12 39 00 01 01 81 05 40 03 2A 00 00 01 34")); }),
            "not a 12 39 00 reply");
  EXPECT_EQ(messageOf([] { parseQorMidiCustomState(hexBytes("12 39 00 02 01 81 05 40 03 2A 00 00 01 34 12")); }),
            "12 39 protocol 2 not supported");
  EXPECT_EQ(messageOf([] { parseQorMidiCustomState(hexBytes("12 3C 00 01 01 81 05 40 03 2A 00 00 01 34 12")); }),
            "not a 12 39 00 reply");
}

TEST(QorMidiCustomEntries, DecodesItsRowsAndRefusesMoreThanEight) {
  const std::vector<QorMidiEntry> rows{kExpRow, kPresetPc, kExpRow};
  // Starting at row 1 skips the first row, and the chunk keeps its start so that the reader knows
  // where the rows belong.
  EXPECT_EQ(parseQorMidiCustomEntries(buildQorMidiCustomEntriesReply(rows, 1)),
            (QorMidiEntriesChunk{1, {kPresetPc, kExpRow}}));
  EXPECT_EQ(parseQorMidiCustomEntries(hexBytes("12 39 01 05 00 77")), (QorMidiEntriesChunk{5, {}}));
  Bytes nine = hexBytes("12 39 01 00 09");
  // Nine rows take 72 bytes and 77 are present, so the count above eight is what gets refused.
  nine.resize(5 + 77, 0);
  EXPECT_EQ(messageOf([&] { parseQorMidiCustomEntries(nine); }), "12 39 01 truncated");
  EXPECT_EQ(messageOf([] { parseQorMidiCustomEntries(hexBytes("12 39 01 00 01 01 00 10 13 00 12 00")); }),
            "12 39 01 truncated");
  EXPECT_EQ(messageOf([] { parseQorMidiCustomEntries(hexBytes("12 39 01 00")); }), "not a 12 39 01 reply");
}

TEST(QorMidiCustomEntries, TheBuilderSendsAtMostEightRowsAndNoneFromTheEndOn) {
  const std::vector<QorMidiEntry> ten(10, kExpRow);
  // Ten rows split into eight and two, and a start at or past the end gives a chunk with count 0.
  EXPECT_EQ(buildQorMidiCustomEntriesReply(ten, 0).size(), 5u + 64u);
  EXPECT_EQ(buildQorMidiCustomEntriesReply(ten, 8).size(), 5u + 16u);
  EXPECT_EQ(buildQorMidiCustomEntriesReply(ten, 10), hexBytes("12 39 01 0A 00"));
  EXPECT_EQ(buildQorMidiCustomEntriesReply(ten, 12), hexBytes("12 39 01 0C 00"));
  // The start travels in one byte, so 256 cannot be sent.
  EXPECT_THROW(buildQorMidiCustomEntriesReply(ten, 256), RangeError);
}

TEST(QorMidiTableChunk, DecodesAndRefusesMoreThanSixtyFourRowsInAll) {
  const QorMidiTable table{2, 3, {kPresetPc, kExpRow}, 0};
  const Bytes reply = buildQorMidiTableReply(table, 0);
  // The head holds map id 2, start 0, total 2, options 3 and the number of rows in this chunk, 2.
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 7), hexBytes("12 3C 02 00 02 03 02"));
  EXPECT_EQ(parseQorMidiTableChunk(reply), (QorMidiTableChunk{2, 0, 2, 3, {kPresetPc, kExpRow}}));
  // Even a chunk without rows repeats the total and the options.
  EXPECT_EQ(buildQorMidiTableReply(table, 2), hexBytes("12 3C 02 02 02 03 00"));
  // 0x41 is a total of 65, one over the limit; the next case shows that 64 passes.
  EXPECT_EQ(messageOf([] { parseQorMidiTableChunk(hexBytes("12 3C 00 00 41 00 00")); }), "12 3C: 65 entries");
  EXPECT_EQ(parseQorMidiTableChunk(hexBytes("12 3C 00 08 40 00 00")).total, 64);
  // One row is announced, but one byte of it is present.
  EXPECT_EQ(messageOf([] { parseQorMidiTableChunk(hexBytes("12 3C 00 00 01 00 01 01")); }), "12 3C truncated");
  EXPECT_EQ(messageOf([] { parseQorMidiTableChunk(hexBytes("12 3C 00 00 01 00")); }), "not a 12 3C reply");
  EXPECT_EQ(qorMidiTableRequest(3, 8), hexBytes("12 3C 03 08"));
  EXPECT_EQ(qorMidiCustomEntriesRequest(16), hexBytes("12 39 01 10"));
}

TEST(QorMidiCapabilities, TempoVersionsNeedTheirBitAndNoNamEdition) {
  // Gives infos that differ only in their two capability words.
  const auto info = [](std::uint32_t caps, std::uint32_t caps2) {
    QorInfo i;
    i.version = "Qor1.2";
    i.caps = caps;
    i.caps2 = caps2;
    return std::optional<QorInfo>(i);
  };
  EXPECT_FALSE(qorSupportsTempoV3(std::nullopt));
  EXPECT_TRUE(qorSupportsTempoV3(info(0x400000, 0)));
  // Bit 0x1000 in the second word switches tempo v3 off although its own bit is set.
  EXPECT_FALSE(qorSupportsTempoV3(info(0x400000, 0x1000)));
  EXPECT_FALSE(qorSupportsTempoV2(info(0x400000, 0)));
  EXPECT_TRUE(qorSupportsTempoV2(info(0x2000000, 0)));
  // Either of two bits is enough for MIDI v2, but the tempo v2 bit 0x2000000 is not one of them.
  EXPECT_TRUE(qorSupportsMidiV2(info(0x10000000, 0)));
  EXPECT_TRUE(qorSupportsMidiV2(info(0x1000000, 0)));
  EXPECT_FALSE(qorSupportsMidiV2(info(0x2000000, 0)));
}

}  // namespace
}  // namespace zumbralo
