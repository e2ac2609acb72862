#include "zumbralo/model/stock_write_frames.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/model/name_dumps.h"
#include "zumbralo/protocol/qor_protocol.h"

namespace zumbralo {
namespace {

using fixtures::shippedAssets;

const CharacterMap& shippedMap() { return shippedAssets().characterMap; }

// Where a save frame carries the name: after "8080f0", the checksum, the count, index and
// length, 11 4A, the preset byte and three zero bytes.
std::string nameCodesOf(const std::string& frame) { return frame.substr(6 + 4 + 12 + 8 + 4 + 12, 40); }

TEST(SavePresetFrame, FramesAreExact) {
  const SavePresetFrame save(shippedMap());
  const struct {
    std::string name;
    int preset;
    std::string frame;
  } cases[] = {
      {"Lead 1", 1,
       "8080f00E0D0001000001030101040a0000000000000000040C060506010604020003010000000000000000000000000000f7"},
      {"Crunch", 50,
       "8080f002010001000001030101040a0301000000000000040307020705060E060306080000000000000000000000000000f7"},
      {"", 50,
       "8080f00E010001000001030101040a03010000000000000000000000000000000000000000000000000000000000000000f7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SavePresetFrameText built = save.build(c.name, c.preset);
    EXPECT_EQ(built.frame, c.frame);
    EXPECT_EQ(built.frame.size(), 100u);
    EXPECT_EQ(built.sentName, c.name);
    // The pedal takes it: one chunk of 19 payload bytes, 11 4A, the preset index.
    const auto payload = QorProtocol::appMessageOfFrame(built.frame);
    ASSERT_TRUE(payload);
    ASSERT_EQ(payload->size(), 19u);
    EXPECT_EQ((*payload)[1], 0x4A);
    EXPECT_EQ((*payload)[2], c.preset - 1);
  }
  EXPECT_EQ(nameCodesOf(save.build("", 1).frame), std::string(40, '0')) << "an empty name is ten padding codes";
  EXPECT_EQ(save.build("Eleven Char", 1).sentName, "Eleven Cha");
}

TEST(SavePresetFrame, OnlyUserPresetsOneToFiftyCanBeSaved) {
  const SavePresetFrame save(shippedMap());
  for (int bad : {0, 51, -1}) {
    try {
      (void)save.build("X", bad);
      ADD_FAILURE() << bad << " was accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "presetNumber: must be between 1 and 50");
    }
  }
}

// A character the pedal has no code for must not become padding inside the name: the name
// reader would then refuse the whole block and the preset would lose its name.
TEST(PresetNameCodec, CharactersWithoutACodeAreLeftOutAndTheNameReadsBackAsSent) {
  const SavePresetFrame save(shippedMap());
  const struct {
    std::string name;
    std::string sent;
  } cases[] = {
      {"Caf\xC3\xA9 Lead", "Caf Lead"},
      {"A\tB", "AB"},
      {"\xC3\x84\xC3\x84" "0123456789", "0123456789"},  // left out first, then cut to ten
      {"\xE2\x82\xAC", ""},
      {"Broken \xC3", "Broken "},
      {"Plain", "Plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    const SavePresetFrameText built = save.build(c.name, 7);
    EXPECT_EQ(built.sentName, c.sent);
    EXPECT_EQ(save.codec().sendableName(c.name), c.sent);
    const std::string codes = nameCodesOf(built.frame);
    EXPECT_EQ(codes, save.codec().encodeForSave(c.name));
    // What the pedal lists afterwards is the name as it was sent.
    EXPECT_EQ(isValidNameBlock(codes, shippedMap()), !c.sent.empty());
    if (!c.sent.empty()) {
      EXPECT_EQ(decodeNameBlock(codes, shippedMap()), c.sent);
    }
  }
}

TEST(PresetNameCodec, ACodeThatIsNoNibblePairIsNotSent) {
  CharacterMap map = shippedMap();
  map.codes.set("A", "41");
  map.codes.set("B", "0x42");
  const PresetNameCodec codec(map);
  EXPECT_EQ(codec.sendableName("ABC"), "C");
  EXPECT_EQ(codec.encodeForSave("ABC"), *map.codeFor("C") + std::string(36, '0'));
}

TEST(StockWriteFrames, FieldAndFootswitchFramesAreExact) {
  const std::pair<std::string, std::string> cases[] = {
      {PresetFieldFrame::build(120), "8080f0020c00010000000801010402000202000001000007080000f7"},
      {PresetFieldFrame::build(260), "8080f0070500010000000801010402000202000001000000040001f7"},
      {PresetFieldFrame::build(260 + 65536), PresetFieldFrame::build(260)},
      {FootswitchFrame::build(true, true, 7), "8080f00a0c0001000000050101040d000100070001f7"},
      {FootswitchFrame::build(false, false, 2), "8080f008010001000000050101040d000000020000f7"},
      {FootswitchFrame::build(false, false, 258), FootswitchFrame::build(false, false, 2)},
  };
  for (const auto& [built, expected] : cases) EXPECT_EQ(built, expected);
  const auto payload = QorProtocol::appMessageOfFrame(PresetFieldFrame::build(-1));
  EXPECT_EQ(*payload, (Bytes{0x11, 0x42, 0x02, 0x20, 0x01, 0x00, 0xFF, 0x00}));
}

}  // namespace
}  // namespace zumbralo
