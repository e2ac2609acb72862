/*
 * Checks the storage and the transfer of scene data, where a block holds two sets of values and
 * optional on/off states for one slot. Lists of blocks go through buildQorSceneBlob into a header
 * with length and CRC, followed by the blocks, and parseQorSceneData reads them back in slot
 * order. Builders throw on bad input, whereas the data reader throws just for a wrong reply head
 * and turns damaged content into fewer or no blocks. Further tests cover the write of a single
 * block, the state reply, the editing methods and the cycle through scenes.
 */
#include "zumbralo/qor/qor_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/qor/qor_test_bytes.h"
#include "zumbralo/protocol/crc.h"

namespace zumbralo {
namespace {

using testing::hexBytes;
using testing::spacedHex;

// The on/off states and the stale mark keep their defaults; a test that needs them sets them
// afterwards.
QorSceneBlock blockOf(int slot, std::map<int, double> s1 = {}, std::map<int, double> s2 = {}, bool enabled = true,
                      std::uint32_t effectId = 0) {
  QorSceneBlock block;
  block.slot = slot;
  block.enabled = enabled;
  block.effectId = effectId;
  block.s1 = std::move(s1);
  block.s2 = std::move(s2);
  return block;
}

// Drops the keys but keeps the order of iteration, so a comparison with a vector also checks that
// blocks come out by slot.
std::vector<QorSceneBlock> listOf(const QorSceneBlocks& blocks) {
  std::vector<QorSceneBlock> list;
  for (const auto& [slot, block] : blocks) list.push_back(block);
  return list;
}

// Catches std::exception, since builders and parsers throw different types. The tests therefore
// compare the text alone, not the type.
std::string errorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// A data reply around a hand-made blob body, with a correct header unless told otherwise.
Bytes dataReplyOf(const Bytes& body, int count, int version = 1, std::optional<int> total = std::nullopt) {
  Bytes reply{0x12, 0x33, 0x53, 0x43, static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(count)};
  // The length counts the eight header bytes and the body, but not the leading 12 33. A given
  // total replaces it, which lets a test send a wrong length.
  const int length = total.value_or(static_cast<int>(8 + body.size()));
  reply.push_back(static_cast<std::uint8_t>(length));
  reply.push_back(static_cast<std::uint8_t>(length >> 8));
  // The CRC covers the body alone. It stays correct when version, count or total is falsified, so
  // a refusal can be put down to that one field.
  const std::uint16_t crc = Crc16Modbus::ofBytes(body);
  reply.push_back(static_cast<std::uint8_t>(crc));
  reply.push_back(static_cast<std::uint8_t>(crc >> 8));
  reply.insert(reply.end(), body.begin(), body.end());
  return reply;
}

TEST(QorSceneBlob, AnEmptyListIsTheEightByteHeader) {
  // FF FF is the CRC over no bytes, the start value of CRC-16/MODBUS.
  EXPECT_EQ(spacedHex(buildQorSceneBlob(std::vector<QorSceneBlock>{})), "53 43 01 00 08 00 FF FF");
  EXPECT_TRUE(parseQorSceneData(hexBytes("12 33 53 43 01 00 08 00 FF FF")).empty());
  EXPECT_EQ(spacedHex(buildQorSceneDataReply({}, 0x36)), "12 36 53 43 01 00 08 00 FF FF");
}

TEST(QorSceneBlob, BlocksRoundTripInSlotOrder) {
  QorSceneBlock dly = blockOf(7, {{0, 0.5}, {3, -12.0}}, {{7, 2000.0}}, true, 0x0A100003);
  dly.sc1 = true;
  QorSceneBlock nr = blockOf(0, {}, {{1, 1.0}}, false);
  nr.stale = true;
  QorSceneBlock clone = blockOf(9, {{2, 0.25}}, {}, true, 0x0F000001);
  clone.sc2 = false;
  const std::vector<QorSceneBlock> blocks{dly, nr, clone};
  const Bytes blob = buildQorSceneBlob(blocks);
  EXPECT_EQ(blob[2], 2) << "on/off values need version 2";
  EXPECT_EQ(blob[3], 3);
  EXPECT_EQ(blob[4] | (blob[5] << 8), static_cast<int>(blob.size()));
  // Slot 00, flags 80 for stale and not enabled, no s1 values, s2 mask 02 for index 1, then four
  // bytes of effect id. The mask shows that a disabled block keeps its values in the blob, unlike
  // in a block write.
  EXPECT_EQ(spacedHex(Bytes(blob.begin() + 8, blob.begin() + 16)), "00 80 00 02 00 00 00 00") << "NR first";

  Bytes reply{0x12, 0x33};
  reply.insert(reply.end(), blob.begin(), blob.end());
  const QorSceneBlocks read = parseQorSceneData(reply);
  // The blocks went in as slots 7, 0, 9 and come back as 0, 7, 9.
  EXPECT_EQ(listOf(read), (std::vector<QorSceneBlock>{nr, dly, clone}));
  EXPECT_EQ(buildQorSceneBlob(read), blob);
  EXPECT_EQ(buildQorSceneDataReply(blocks), reply);

  EXPECT_EQ(buildQorSceneBlob(std::vector<QorSceneBlock>{blockOf(2, {{0, 1.0}})})[2], 1) << "no on/off: version 1";
}

TEST(QorSceneBlob, OnOffFlagsOfABlock) {
  struct Case {
    std::optional<bool> sc1;
    std::optional<bool> sc2;
    int flags;
  };
  // Each on/off takes two bits, one for present and one for its value, so OFF differs from not
  // set. With bit 0 for enabled, sc1 OFF gives 1 + 2 = 0x03, sc1 ON adds 4, sc2 OFF gives 1 + 8 =
  // 0x09, and both ON give 0x1F.
  const Case cases[] = {{false, std::nullopt, 0x03}, {true, std::nullopt, 0x07}, {true, true, 0x1F}, {std::nullopt, false, 0x09}};
  for (const Case& c : cases) {
    QorSceneBlock block = blockOf(4);
    block.sc1 = c.sc1;
    block.sc2 = c.sc2;
    const Bytes blob = buildQorSceneBlob(std::vector<QorSceneBlock>{block});
    EXPECT_EQ(blob[2], 2);
    // Byte 9 is the flags byte of the first block: eight bytes of header, then the slot. The block
    // write carries the same flags in its byte 3.
    EXPECT_EQ(blob[9], c.flags);
    EXPECT_EQ(qorSceneBlockWrite(block)[3], c.flags);
  }
}

TEST(QorSceneBlob, ValuesAreStoredAsSingleFloats) {
  const Bytes blob = buildQorSceneBlob(std::vector<QorSceneBlock>{blockOf(1, {{0, 0.1}})});
  Bytes reply{0x12, 0x33};
  reply.insert(reply.end(), blob.begin(), blob.end());
  const double read = parseQorSceneData(reply).find(1)->s1.at(0);
  // 0.1 has no exact single form, so the value read differs from the one given. Compare with
  // qorSceneF32 of the original, or use fractions such as 0.5 as the other tests do.
  EXPECT_NE(read, 0.1);
  EXPECT_EQ(read, qorSceneF32(0.1));
}

TEST(QorSceneBlob, ReadersKeepTheFirstOfASlotAndSkipForeignSlots) {
  const Bytes first = hexBytes("05 01 01 00 01 00 00 00 00 00 80 3F");   // EQ, s1[0] = 1
  const Bytes second = hexBytes("05 01 01 00 02 00 00 00 00 00 00 40");  // EQ again, s1[0] = 2
  const Bytes foreign = hexBytes("0A 01 00 00 00 00 00 00");             // slot 10
  const Bytes last = hexBytes("08 00 00 00 03 00 00 00");
  Bytes body = first;
  for (const Bytes* part : {&second, &foreign, &last}) body.insert(body.end(), part->begin(), part->end());
  // The count includes the repeated and the foreign block, because both are walked over even
  // though they are not kept.
  const QorSceneBlocks read = parseQorSceneData(dataReplyOf(body, 4));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read.find(5)->s1.at(0), 1.0);
  EXPECT_EQ(read.find(5)->effectId, 1u);
  EXPECT_EQ(read.find(8)->effectId, 3u) << "the block after the foreign one is read";
  EXPECT_FALSE(read.find(8)->enabled);
}

TEST(QorSceneBlob, DamagedBlobsReadAsNoBlocksAndACutListKeepsWhatCameBefore) {
  const Bytes block = hexBytes("05 01 01 00 01 00 00 00 00 00 80 3F");
  // Mask 03 promises two values, eight bytes, but four follow.
  Bytes twoBlocks = block;
  twoBlocks.insert(twoBlocks.end(), {0x07, 0x01, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0x80, 0x3F});  // 2 values, 1 given
  struct Case {
    const char* what;
    Bytes reply;
    std::size_t blocks;
  };
  Bytes badMagic = dataReplyOf(block, 1);
  badMagic[2] = 0x54;
  Bytes badCrc = dataReplyOf(block, 1);
  // Byte 8 of the reply is the low byte of the CRC, after the two head bytes and six bytes of blob
  // header.
  badCrc[8] ^= 1;
  Bytes padded617 = block;
  // Makes the blob 617 bytes, one above the limit, with a correct length and CRC, so that nothing
  // but the limit can refuse it.
  padded617.resize(617 - 8, 0);
  // Faults in the header void the whole blob. A fault in the list, such as a count of 3 with one
  // block or values past the end, keeps the blocks read before it. The real blob is 8 + 12 = 20
  // bytes, so a length of 21 points past it, and 7 is less than the header itself.
  const Case cases[] = {
      {"whole", dataReplyOf(block, 1), 1},
      {"short", hexBytes("12 33 53 43 01 00 08 00 FF"), 0},
      {"magic", badMagic, 0},
      {"version 3", dataReplyOf(block, 1, 3), 0},
      {"version 0", dataReplyOf(block, 1, 0), 0},
      {"length 7", dataReplyOf(block, 1, 1, 7), 0},
      {"length past the blob", dataReplyOf(block, 1, 1, 21), 0},
      {"length 617", dataReplyOf(padded617, 1), 0},
      {"crc", badCrc, 0},
      {"count beyond the blocks", dataReplyOf(block, 3), 1},
      {"values past the end", dataReplyOf(twoBlocks, 2), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(parseQorSceneData(c.reply).size(), c.blocks) << c.what;

  EXPECT_EQ(errorOf([] { (void)parseQorSceneData(hexBytes("12 34 53 43 01 00 08 00 FF FF")); }), "not a 12 33 reply");
  EXPECT_EQ(errorOf([] { (void)parseQorSceneData(hexBytes("12")); }), "not a 12 33 reply");
  EXPECT_EQ(errorOf([] { (void)parseQorSceneData(hexBytes("12 33 53 43 01 00 08 00 FF FF"), 0x36); }),
            "not a 12 33 reply");
  // The second argument is the reply code to expect, so 12 34 is read when 0x34 is asked for and
  // refused by default.
  EXPECT_TRUE(parseQorSceneData(hexBytes("12 34 53 43 01 00 08 00 FF FF"), 0x34).empty());
}

TEST(QorSceneBlob, TheBuilderRefusesWhatNoReaderWouldTake) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<QorSceneBlock> blocks;
    const char* error;
  };
  const std::map<int, double> eight{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}};
  std::vector<QorSceneBlock> tooMany;
  // A full block takes 8 bytes plus 16 floats, 72 in all. Ten of them and the header make the 728
  // of the error text.
  for (int slot = 0; slot < 10; ++slot) tooMany.push_back(blockOf(slot, eight, eight));  // 72 bytes each
  std::vector<QorSceneBlock> fits(tooMany.begin(), tooMany.begin() + 8);
  // Eight full blocks and the header take 584 bytes; this one adds 8 + 6 * 4 = 32 and reaches 616
  // exactly.
  fits.push_back(blockOf(8, {{0, 1}, {1, 1}, {2, 1}}, {{0, 1}, {1, 1}, {2, 1}}));  // 32 bytes
  // The NaN row uses a disabled block: its values go into the blob as well, so they are checked
  // the same way.
  const Case cases[] = {
      {{blockOf(10)}, "slot: 10 is outside 0..9"},
      {{blockOf(-1)}, "slot: -1 is outside 0..9"},
      {{blockOf(3, {{8, 1.0}})}, "dsp idx: Invalid value: 8"},
      {{blockOf(3, {}, {{-1, 1.0}})}, "dsp idx: Invalid value: -1"},
      {{blockOf(3, {{1, inf}})}, "scene value not finite"},
      {{blockOf(3, {}, {{1, std::numeric_limits<double>::quiet_NaN()}}, false)}, "scene value not finite"},
      {tooMany, "scene blob: 728 is outside 8..616"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { (void)buildQorSceneBlob(c.blocks); }), c.error);
  }
  EXPECT_EQ(buildQorSceneBlob(fits).size(), 616u) << "616 bytes still fit";
}

TEST(QorSceneBlockWrite, BuildsAndReadsTheBlockWrite) {
  QorSceneBlock block = blockOf(7, {{1, 0.5}}, {{0, 1.0}, {2, -1.0}}, true, 99);
  block.sc2 = true;
  const Bytes write = qorSceneBlockWrite(block);
  // Flags 19 are enabled (1), sc2 present (8) and sc2 on (16). The values follow without indexes,
  // s1 before s2 and each in rising order, so the masks 02 and 05 are needed to assign them.
  EXPECT_EQ(spacedHex(write), "11 33 07 19 02 05 00 00 00 3F 00 00 80 3F 00 00 80 BF");
  QorSceneBlock expected = block;
  expected.effectId = 0;  // the write carries no effect
  EXPECT_EQ(parseQorSceneBlockWrite(write), expected);

  QorSceneBlock off = block;
  off.enabled = false;
  EXPECT_EQ(spacedHex(qorSceneBlockWrite(off)), "11 33 07 00 00 00") << "a block not in use sends no values";
  // The sc2 state is lost along with the values, so what comes back is a bare disabled block and
  // not the one sent.
  EXPECT_EQ(parseQorSceneBlockWrite(qorSceneBlockWrite(off)), blockOf(7, {}, {}, false));

  EXPECT_EQ(errorOf([] { (void)qorSceneBlockWrite(blockOf(10)); }), "slot: 10 is outside 0..9");
  // Indexes are checked even for a disabled block, whose values would not be sent.
  EXPECT_EQ(errorOf([] { (void)qorSceneBlockWrite(blockOf(2, {{9, 1.0}}, {}, false)); }), "dsp idx: Invalid value: 9");
  // Four reasons for no value: slot 10, a float cut to three bytes, another command, and fewer
  // than the six bytes of the fixed part.
  EXPECT_EQ(parseQorSceneBlockWrite(hexBytes("11 33 0A 00 00 00")), std::nullopt);
  EXPECT_EQ(parseQorSceneBlockWrite(hexBytes("11 33 01 01 01 00 00 00 80")), std::nullopt);
  EXPECT_EQ(parseQorSceneBlockWrite(hexBytes("11 32 01 00 00 00")), std::nullopt);
  EXPECT_EQ(parseQorSceneBlockWrite(hexBytes("11 33 01 00 00")), std::nullopt);
}

TEST(QorSceneState, ParsesWithAndWithoutTheBaseMask) {
  const QorSceneState state = parseQorSceneState(hexBytes("12 32 01 02 05 03 84 00 52 53"));
  EXPECT_EQ(state.active, 2);
  EXPECT_EQ(state.flags, 5);
  EXPECT_EQ(state.blockCount, 3);
  EXPECT_EQ(state.mask, 0x84);
  EXPECT_EQ(state.byte8, 82);
  EXPECT_EQ(state.base, std::nullopt);
  EXPECT_EQ(buildQorSceneStateReply(state), hexBytes("12 32 01 02 05 03 84 00 52 53"));
  // The base mask is the pair after the tenth byte, low byte first: FF 01 is 0x1FF. The thirteenth
  // byte is ignored and not written again, hence the size of 12.
  const QorSceneState withBase = parseQorSceneState(hexBytes("12 32 01 00 00 00 00 00 52 53 FF 01 00"));
  EXPECT_EQ(withBase.base, 0x1FF);
  EXPECT_EQ(parseQorSceneState(buildQorSceneStateReply(withBase)), withBase);
  EXPECT_EQ(buildQorSceneStateReply(withBase).size(), 12u);
  // One byte of the base mask is not enough; it reads as absent, not as 0xFF.
  EXPECT_EQ(parseQorSceneState(hexBytes("12 32 01 00 00 00 00 00 52 53 FF")).base, std::nullopt);

  EXPECT_EQ(errorOf([] { (void)parseQorSceneState(hexBytes("12 32 01 00 00 00 00 00 52")); }), "not a 12 32 reply");
  EXPECT_EQ(errorOf([] { (void)parseQorSceneState(hexBytes("12 33 01 00 00 00 00 00 52 53")); }), "not a 12 32 reply");
  EXPECT_EQ(errorOf([] { (void)parseQorSceneState(hexBytes("12 32 02 00 00 00 00 00 52 53")); }),
            "12 32 protocol version 2 not supported (this app knows 1)");
}

TEST(QorSceneBlockValue, EditsKeepSlotAndOnOff) {
  QorSceneBlock block = blockOf(3);
  // Each call returns an edited copy, so the calls can be chained. The last one passes no value,
  // which removes index 2 and leaves s1 with index 5 alone, mask 0x20.
  block = block.withValue(1, 2, 0.5).withValue(2, 0, 1.0).withValue(1, 5, 0.25).withValue(1, 2, std::nullopt);
  EXPECT_EQ(block.s1, (std::map<int, double>{{5, 0.25}}));
  EXPECT_EQ(block.maskS1(), 0x20);
  EXPECT_EQ(block.maskS2(), 0x01);
  EXPECT_EQ(block.valueOf(0, 5), std::nullopt);
  EXPECT_EQ(block.valueOf(1, 5), 0.25);
  EXPECT_EQ(block.valueOf(2, 0), 1.0);
  EXPECT_TRUE(block.hasValues());

  // Scene 0 has no on/off state, so the last call changes nothing; the text below lists SC1 and
  // SC2 alone.
  const QorSceneBlock switched = block.withOnOff(1, false).withOnOff(2, true).withOnOff(0, true);
  EXPECT_EQ(switched.sc1, false);
  EXPECT_EQ(switched.sc2, true);
  EXPECT_EQ(switched.toString(), "QorSceneBlock(AMP, on true, s1 {5: 0.25}, s2 {0: 1.0}, SC1 OFF, SC2 ON)");
  EXPECT_EQ(switched.withoutOnOff(), block);
  // An empty map and no map mean different things here: the first clears s1, the second keeps s2.
  const QorSceneBlock copied = switched.copyWith(42, false, std::map<int, double>{}, std::nullopt, true);
  EXPECT_EQ(copied.slot, 3);
  EXPECT_EQ(copied.sc1, false) << "on/off stays";
  EXPECT_EQ(copied.effectId, 42u);
  EXPECT_FALSE(copied.hasS1());
  EXPECT_TRUE(copied.hasS2());
  EXPECT_TRUE(copied.stale);
  EXPECT_EQ(copied.toString(), "QorSceneBlock(AMP, on false, s1 {}, s2 {0: 1.0}, SC1 OFF, SC2 ON, stale)");
  // Slot 12 is outside 0..9, yet the block can be built and printed. The range is enforced when
  // bytes are built.
  EXPECT_FALSE(blockOf(12).hasAny());
  EXPECT_EQ(blockOf(12).toString(), "QorSceneBlock(CLONE, on true, s1 {}, s2 {})");
  // An on/off state counts as content even when it is OFF and there are no values.
  EXPECT_TRUE(blockOf(1).withOnOff(2, false).hasAny());
}

TEST(QorScenes, SelectAndTheSamePresetCycle) {
  EXPECT_EQ(qorSceneSelect(2), hexBytes("11 32 02"));
  EXPECT_EQ(errorOf([] { (void)qorSceneSelect(3); }), "scene: 3 is outside 0..2");
  EXPECT_EQ(qorSceneStateRequest(), hexBytes("12 32"));
  EXPECT_EQ(qorSceneDataRequest(), hexBytes("12 33"));
  EXPECT_EQ(qorSceneDataRequest(0x36), hexBytes("12 36"));

  auto only = [](std::vector<int> scenes) {
    // Captures the list by copy, because the returned lambda outlives the parameter it was made
    // from.
    return [scenes](int scene) { return std::find(scenes.begin(), scenes.end(), scene) != scenes.end(); };
  };
  // The search goes upward from the current scene and passes over those the predicate rejects:
  // from 0 with just 2 allowed it gives 2. When none is left it returns to 0 without asking the
  // predicate, as {1, 2} from scene 2 shows. From 0 itself there is then no next scene.
  EXPECT_EQ(qorSamePresetNext(0, only({2})), 2);
  EXPECT_EQ(qorSamePresetNext(0, only({})), std::nullopt);
  EXPECT_EQ(qorSamePresetNext(0, only({1, 2})), 1);
  EXPECT_EQ(qorSamePresetNext(2, only({1, 2})), 0);
  EXPECT_EQ(qorSamePresetNext(1, only({1})), 0);
  EXPECT_EQ(qorSamePresetNext(1, only({1, 2})), 2);

  QorInfo info;
  info.caps = 0x8000;
  EXPECT_TRUE(qorSupportsScenes(info));
  EXPECT_FALSE(qorSupportsScenes(std::nullopt));
}

}  // namespace
}  // namespace zumbralo
