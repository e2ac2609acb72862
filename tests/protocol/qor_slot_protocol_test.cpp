/*
 * Pins the exact bytes of the name, upload, rename and delete messages that QorProtocol builds,
 * the wording of its refusals, and the payloads it makes from clone files and IR samples. Single
 * messages are compared with hand-written bytes and sizes. The plan tests then compare their steps
 * with what those same message builders return, so a layout error shows up in the message tests
 * first. The tests share no state; where the wording of a refusal counts, it is caught as text
 * through errorOf.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/clo_file.h"
#include "zumbralo/protocol/crc.h"
#include "zumbralo/protocol/qor_protocol.h"

namespace zumbralo {
namespace {

// Writes v least significant byte first, so 100 at offset 20 becomes 64 00 00 00. The caller must
// leave room for four bytes at that offset, and any CRC already in the buffer stays as it was.
void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

using test_support::cloFile;

// A call that throws nothing yields "no error", so a missing refusal fails the comparison with a
// readable text instead of passing unseen.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// ---- names ----

TEST(QorSlotNames, RequestsByKind) {
  // The second byte alone tells the four requests apart. With the flag set it is 28 or 29, the
  // same byte that the long-names reply carries and that parseLongNames is told to expect.
  EXPECT_EQ(QorProtocol::namesRequest(QorKind::ir), (Bytes{0x12, 0x20}));
  EXPECT_EQ(QorProtocol::namesRequest(QorKind::clone), (Bytes{0x12, 0x24}));
  EXPECT_EQ(QorProtocol::namesRequest(QorKind::ir, true), (Bytes{0x12, 0x28}));
  EXPECT_EQ(QorProtocol::namesRequest(QorKind::clone, true), (Bytes{0x12, 0x29}));
}

TEST(QorSlotNames, LongNamesReplyReadsBackWithNamesCutToTheMaximum) {
  const std::vector<QorSlotName> slots{{1, true, "Plexi"}, {2, false, ""}, {3, true, "A name of thirty-one characters!"}};
  const Bytes reply = QorProtocol::longNamesReply(0x29, slots, 20);
  // A four-byte header (12 29, first slot, entry count) is followed by 32 bytes for each slot, so
  // three slots take 4 + 96 = 100 bytes, however short the names are.
  ASSERT_EQ(reply.size(), 4u + 3 * 32);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{0x12, 0x29, 0x01, 0x03}));
  const auto names = QorProtocol::parseLongNames(reply, 0x29);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], (QorSlotName{1, true, "Plexi"}));
  EXPECT_EQ(names[1], (QorSlotName{2, false, ""}));
  EXPECT_EQ(names[2], (QorSlotName{3, true, "A name of thirty-one"}));
}

TEST(QorSlotNames, LongNamesStartAtTheFirstSlotAndStopAtTheFirstZero) {
  // The header announces one entry starting at slot 4. The entry begins with its flag byte, and 7
  // has to read as true just as 1 does.
  Bytes reply{0x12, 0x28, 0x04, 0x01, 0x07};
  const std::string name = "Room";
  reply.insert(reply.end(), name.begin(), name.end());
  reply.push_back(0);
  reply.push_back('X');  // after the end of the name
  // Fills the entry up to its full 32 bytes; the 11 bytes put in so far would be refused as too
  // short.
  reply.resize(4 + 32, 0);
  EXPECT_EQ(QorProtocol::parseLongNames(reply, 0x28), (std::vector<QorSlotName>{{4, true, "Room"}}));
}

TEST(QorSlotNames, LongNamesErrorsNameTheReply) {
  Bytes twoEntries{0x12, 0x28, 0x01, 0x02};
  // Two entries need 4 + 2 * 32 = 68 bytes, so 67 is the longest reply that is still too short.
  twoEntries.resize(67, 0);
  EXPECT_EQ(errorOf([&] { QorProtocol::parseLongNames(twoEntries, 0x28); }),
            "12 28 reply too short (67 bytes for 2 entries)");
  // Three bytes end before the entry count, so there is no size to calculate and the reply is
  // refused as a whole.
  EXPECT_EQ(errorOf([] { QorProtocol::parseLongNames(Bytes{0x12, 0x29, 0x01}, 0x29); }),
            "not a 12 29 long-names reply");
  // A well-formed 12 28 header is refused when 29 is expected, and the text names the expected
  // reply, not the received one.
  EXPECT_EQ(errorOf([] { QorProtocol::parseLongNames(Bytes{0x12, 0x28, 0x01, 0x00}, 0x29); }),
            "not a 12 29 long-names reply");
  EXPECT_THROW(QorProtocol::parseLongNames(twoEntries, 0x28), FormatError);
}

// ---- slot messages ----

TEST(QorSlotMessages, EffectIdsByKindAndSlot) {
  // The id is a base for the kind plus the slot counted from zero: IR slot 10 gives 0x0A100000 +
  // 9.
  EXPECT_EQ(QorProtocol::effectId(QorKind::ir, 1), 0x0A100000u);
  EXPECT_EQ(QorProtocol::effectId(QorKind::ir, 10), 0x0A100009u);
  EXPECT_EQ(QorProtocol::effectId(QorKind::clone, 3), 0x0F000002u);
  // The nearest values outside 1..10 on both sides. Slot 0 would otherwise give an id one below
  // the base.
  for (int slot : {0, 11}) {
    EXPECT_THROW(QorProtocol::effectId(QorKind::ir, slot), RangeError) << slot;
  }
  EXPECT_EQ(errorOf([] { QorProtocol::deleteMessage(QorKind::clone, 11); }), "slot: 11 is outside 1..10");
}

TEST(QorSlotMessages, UploadCarriesTheCleanedNameAndThePayload) {
  const Bytes ir(2048, 0xAB);
  // The control character is dropped before the cut, so it uses up none of the ten characters:
  // "Cab 57 lon" is what remains.
  const Bytes msg = QorProtocol::uploadMessage(QorKind::ir, 3, ir, "Cab\x01 57 long name");
  // 10 header bytes, a 64-byte name field and the 2048-byte payload make 2122. At 19 bytes a frame
  // that is 111 full frames and a shorter one, 112 in all.
  ASSERT_EQ(msg.size(), 2122u);
  EXPECT_EQ(QorProtocol::frames(msg).size(), 112u);
  // The effect id sits in bytes 6 to 9, least significant byte first: slot 3 gives 0x0A100002,
  // sent as 02 00 10 0A.
  EXPECT_EQ(Bytes(msg.begin(), msg.begin() + 10), (Bytes{0x11, 0x21, 0, 0, 0, 0, 0x02, 0x00, 0x10, 0x0A}));
  EXPECT_EQ(std::string(msg.begin() + 10, msg.begin() + 20), "Cab 57 lon") << "printable, cut to 10";
  // The name field covers bytes 10 to 73 and is zero after the name. Its first free byte and its
  // last are checked, then the first payload byte right behind it.
  EXPECT_EQ(msg[20], 0);
  EXPECT_EQ(msg[73], 0);
  EXPECT_EQ(msg[74], 0xAB);

  const Bytes clone(2696, 0x5A);
  // The explicit limit of 20 lets the whole name through, where the call above without a limit cut
  // at 10.
  const Bytes cloneMsg = QorProtocol::uploadMessage(QorKind::clone, 1, clone, "A clone name of 20ch", 20);
  ASSERT_EQ(cloneMsg.size(), 2770u);
  EXPECT_EQ(QorProtocol::frames(cloneMsg).size(), 146u);
  EXPECT_EQ(std::string(cloneMsg.begin() + 10, cloneMsg.begin() + 30), "A clone name of 20ch");

  EXPECT_EQ(errorOf([&] { QorProtocol::uploadMessage(QorKind::clone, 1, ir, "x"); }),
            "payload must be 2696 bytes (got 2048)");
  // With the limit raised to 70 nothing is cut, so the 70 characters reach the check against the
  // 64-byte field.
  EXPECT_EQ(errorOf([&] { QorProtocol::uploadMessage(QorKind::ir, 1, ir, std::string(70, 'x'), 70); }),
            "name: 70 is outside 0..64")
      << "a name longer than its field is refused, not cut";
}

TEST(QorSlotMessages, RenameLongRenameAndDelete) {
  const Bytes rename = QorProtocol::renameMessage(QorKind::ir, 2, "Ten chars!+cut");
  // Six header bytes and a 16-byte name field. Unlike the upload there are no four zero bytes
  // before the effect id, which starts at byte 2.
  ASSERT_EQ(rename.size(), 22u);
  EXPECT_EQ(Bytes(rename.begin(), rename.begin() + 6), (Bytes{0x11, 0x22, 0x01, 0x00, 0x10, 0x0A}));
  EXPECT_EQ(std::string(rename.begin() + 6, rename.begin() + 16), "Ten chars!");
  EXPECT_EQ(rename[16], 0);
  // Fifteen characters are the longest name that still leaves a zero byte in the 16-byte field.
  EXPECT_EQ(QorProtocol::renameMessage(QorKind::clone, 1, "Fifteen chars..").size(), 22u);

  const Bytes longRename = QorProtocol::longRenameMessage(QorKind::clone, 9, "Twenty-five characters!!!", 30);
  // The long rename has the same six-byte header but a 32-byte name field, hence 38 bytes.
  ASSERT_EQ(longRename.size(), 38u);
  EXPECT_EQ(Bytes(longRename.begin(), longRename.begin() + 6), (Bytes{0x11, 0x29, 0x08, 0x00, 0x00, 0x0F}));
  EXPECT_EQ(std::string(longRename.begin() + 6, longRename.begin() + 31), "Twenty-five characters!!!");

  EXPECT_EQ(QorProtocol::deleteMessage(QorKind::ir, 4), (Bytes{0x11, 0x23, 0x03, 0x00, 0x10, 0x0A}));
  EXPECT_EQ(QorProtocol::deleteMessage(QorKind::clone, 1), (Bytes{0x11, 0x27, 0x00, 0x00, 0x00, 0x0F}));
}

TEST(QorSlotNameRules, KeepWhatThePedalShows) {
  // Both bytes of the accented letter and the tab go, while quotes and backticks stay. fontName,
  // given the same text below, removes those as well.
  EXPECT_EQ(QorProtocol::cleanName("Caf\xC3\xA9 \"Bass\"\t`1`", 99), "Caf \"Bass\"`1`");
  EXPECT_EQ(QorProtocol::cleanName("abcdef", 4), "abcd");
  EXPECT_EQ(QorProtocol::fontName("Caf\xC3\xA9 \"Bass\"\t`1`"), "Caf Bass1");
  // Spaces at either end are kept; only the quotes go.
  EXPECT_EQ(QorProtocol::longName("  my \"amp\" ", 30), "  my amp ");
  // The check for an empty name comes after the filtering, so a name made only of removed
  // characters is refused too.
  EXPECT_EQ(errorOf([] { QorProtocol::longName("\"`\"", 30); }), "empty name");
  // longName refuses a name over its limit, whereas cleanName above cuts it.
  EXPECT_EQ(errorOf([] { QorProtocol::longName("abcdefghij", 8); }),
            "name \"abcdefghij\" has 10 characters: the limit is 8");
  EXPECT_THROW(QorProtocol::longName("", 30), ArgumentError);
}

// ---- plans ----

TEST(QorSlotPlans, ShortNamesUploadInOneStep) {
  const Bytes ir(2048, 1);
  const auto plan = QorProtocol::uploadPlan(QorKind::ir, 3, ir, "Room", 30, true);
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].label, "upload 11 21");
  EXPECT_EQ(plan[0].commitDomain, 4);
  EXPECT_EQ(plan[0].bytes, QorProtocol::uploadMessage(QorKind::ir, 3, ir, "Room"));
  EXPECT_EQ(QorProtocol::expectedName(QorKind::ir, plan), "Room");

  // Without long names an upload does not refuse a long name: it stays one step, and the expected
  // name is the one cut to ten characters.
  const auto withoutLongNames = QorProtocol::uploadPlan(QorKind::ir, 3, ir, "A very long IR name", 30, false);
  ASSERT_EQ(withoutLongNames.size(), 1u);
  EXPECT_EQ(QorProtocol::expectedName(QorKind::ir, withoutLongNames), "A very lon");
}

TEST(QorSlotPlans, LongNamesUploadUnderTheFirst15CharactersThenRename) {
  const Bytes clone(2696, 1);
  const std::string name = "Twenty char clone!!!";
  const auto plan = QorProtocol::uploadPlan(QorKind::clone, 2, clone, name, 30, true);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan[0].label, "upload 11 25 (first 15 characters)");
  // The first step already stores a usable short name, and the second replaces it with the full
  // one.
  EXPECT_EQ(plan[0].bytes, QorProtocol::uploadMessage(QorKind::clone, 2, clone, name.substr(0, 15), 15));
  EXPECT_EQ(plan[1].label, "long rename 11 29 (20 characters)");
  EXPECT_EQ(plan[1].bytes, QorProtocol::longRenameMessage(QorKind::clone, 2, name, 30));
  EXPECT_EQ(plan[1].commitDomain, 3);
  EXPECT_EQ(QorProtocol::expectedName(QorKind::clone, plan), name);
  // Given only the first step, the expected name is the 15 characters that step carries, so the
  // result follows the steps passed in and not the name once asked for.
  EXPECT_EQ(QorProtocol::expectedName(QorKind::clone, {plan[0]}), "Twenty char clo");
  // The limit applies to the full name before any step is made, although its first 15 characters
  // would fit.
  EXPECT_EQ(errorOf([&] { QorProtocol::uploadPlan(QorKind::clone, 2, clone, name, 16, true); }),
            "name \"Twenty char clone!!!\" has 20 characters: the limit is 16");
}

TEST(QorSlotPlans, RenamesByNameLength) {
  const auto stock = QorProtocol::renamePlan(QorKind::ir, 2, "Ten chars!", 30, false);
  ASSERT_EQ(stock.size(), 1u);
  EXPECT_EQ(stock[0].label, "rename 11 22");
  EXPECT_EQ(stock[0].bytes.size(), 22u);
  EXPECT_EQ(QorProtocol::expectedName(QorKind::ir, stock), "Ten chars!");

  const auto longPlan = QorProtocol::renamePlan(QorKind::clone, 9, "Twenty-five characters!!!", 30, true);
  ASSERT_EQ(longPlan.size(), 1u);
  EXPECT_EQ(longPlan[0].label, "long rename 11 29 (25 characters)");
  EXPECT_EQ(longPlan[0].bytes.size(), 38u);
  EXPECT_EQ(QorProtocol::expectedName(QorKind::clone, longPlan), "Twenty-five characters!!!");

  // Renaming refuses what an upload would cut. The bound depends on the kind: 10 characters for an
  // IR, 15 for a clone.
  EXPECT_EQ(errorOf([] { QorProtocol::renamePlan(QorKind::ir, 1, "Twelve chars", 30, false); }),
            "names longer than 10 characters need Qor >= 0.4 (long names not detected)");
  EXPECT_EQ(errorOf([] { QorProtocol::renamePlan(QorKind::clone, 1, "Sixteen chars...", 30, false); }),
            "names longer than 15 characters need Qor >= 0.4 (long names not detected)");
}

// ---- payloads ----

TEST(QorCloneFile, ShortFileIsThePayloadItself) {
  const Bytes file = cloFile(2696);
  EXPECT_NO_THROW(QorProtocol::checkClo(file));
  EXPECT_EQ(QorProtocol::modelFromClo(file), file);
}

TEST(QorCloneFile, LongFileIsCutWithItsHeaderAndCrcRewritten) {
  // The long file holds 136 header bytes, then A = 128 and B = 2048 values of four bytes: 136 +
  // 512 + 8192 = 8840. The cut reduces B to 512, which gives 136 + 512 + 2048 = 2696.
  const Bytes file = cloFile(8840);
  const Bytes model = QorProtocol::modelFromClo(file);
  ASSERT_EQ(model.size(), 2696u);
  auto u32 = [&](std::size_t at) {
    return model[at] | (model[at + 1] << 8) | (model[at + 2] << 16) | (static_cast<std::uint32_t>(model[at + 3]) << 24);
  };
  EXPECT_EQ(u32(4), 2696u);
  // The body length counts A and B together: 4 * (128 + 512) = 2560.
  EXPECT_EQ(u32(20), 2560u);
  EXPECT_EQ(u32(132), 512u);
  // The CRC covers everything from byte 12, including the rewritten fields at 20 and 132, so it
  // has to be computed after them. It is stored high byte first, unlike the other header numbers.
  const std::uint16_t crc = Crc16Modbus::ofBytes(std::span<const std::uint8_t>(model).subspan(12));
  EXPECT_EQ(model[8], crc >> 8);
  EXPECT_EQ(model[9], crc & 0xFF);
  EXPECT_NE(std::vector<std::uint8_t>(model.begin() + 8, model.begin() + 10),
            std::vector<std::uint8_t>(file.begin() + 8, file.begin() + 10));
  // From byte 136 on the data is copied unchanged; the cut only drops the tail.
  EXPECT_EQ(Bytes(model.begin() + 136, model.end()), Bytes(file.begin() + 136, file.begin() + 2696));
}

TEST(QorCloneFile, EveryRefusalSaysWhy) {
  Bytes swapped = cloFile(2696);
  std::swap(swapped[8], swapped[9]);
  Bytes noMagic = cloFile(2696);
  noMagic[3] = 'J';
  Bytes shortVtsi = cloFile(2696);
  // The magic and the header survive the cut, so this reaches the size check, which comes before
  // the header is compared.
  shortVtsi.resize(2000);
  Bytes badBody = cloFile(8840);
  // The CRC is not renewed here, yet the header error is expected: the header is checked before
  // the CRC.
  putU32(badBody, 20, 100);
  Bytes badA = cloFile(2696);
  // A is printed as a signed number, so this reads as -1, while the same bits in the total size
  // below read as 4294967295.
  putU32(badA, 124, 0xFFFFFFFF);
  Bytes hugeTotal = cloFile(2696);
  putU32(hugeTotal, 4, 0xFFFFFFFF);
  Bytes dataChanged = cloFile(8840);
  // Byte 5000 lies in the part that the cut would drop. It must still be refused, so the CRC is
  // checked over the whole file before cutting.
  dataChanged[5000] ^= 1;

  const struct {
    Bytes file;
    std::string error;
  } cases[] = {
      {swapped, ".clo CRC-16 mismatch"},
      {dataChanged, ".clo CRC-16 mismatch"},
      {noMagic, "not a .clo file (magic VTSI missing)"},
      {Bytes{'V', 'T', 'S', 'I'}, "not a .clo file (magic VTSI missing)"},
      {shortVtsi, "unexpected .clo size 2000 (expected 8840 or 2696)"},
      {badBody, "inconsistent .clo header (size 8840, body 100, A 128, B 2048)"},
      {badA, "inconsistent .clo header (size 2696, body 2560, A -1, B 512)"},
      {hugeTotal, "inconsistent .clo header (size 4294967295, body 2560, A 128, B 512)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(errorOf([&] { QorProtocol::checkClo(c.file); }), c.error);
    EXPECT_THROW(QorProtocol::modelFromClo(c.file), FormatError);
  }
}

TEST(QorIrPayload, ClampsSamplesToTwentyFourBits) {
  // 9000000 is above the largest 24-bit value, 8388607, and must clamp to 7FFFFF instead of losing
  // its top bits.
  std::vector<std::int32_t> samples(512, 9000000);
  samples[1] = -9000000;
  samples[2] = -1;
  samples[3] = 0x123456;
  const Bytes payload = QorProtocol::irPayloadFromSamples(samples);
  ASSERT_EQ(payload.size(), 2048u);
  // Each sample takes four bytes, least significant first, with the sign extended. The clamp is
  // symmetric: -9000000 becomes -8388607 (01 00 80 FF), not -8388608.
  EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 16),
            (Bytes{0xFF, 0xFF, 0x7F, 0x00, 0x01, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x56, 0x34, 0x12, 0x00}));
  EXPECT_EQ(Bytes(payload.end() - 4, payload.end()), (Bytes{0xFF, 0xFF, 0x7F, 0x00}));
  EXPECT_EQ(errorOf([] { QorProtocol::irPayloadFromSamples(std::vector<std::int32_t>(511)); }),
            "need exactly 512 samples (got 511)");
}

}  // namespace
}  // namespace zumbralo
