/*
 * Checks how the pedal's name replies are cut into blocks and turned into text. Replies are hex
 * text, built by the fixtures or by hand; each name sits in a block of forty characters, ten codes
 * of four, which are looked up in a character map. Preset names come back as a map without the
 * empty slots, user names as a list in which an empty slot gets a numbered label. The later cases
 * pin down when a block counts as a name at all, which the block reader alone does not decide.
 */
#include "zumbralo/model/name_dumps.h"

#include <gtest/gtest.h>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

using fixtures::presetNamesReply;
using fixtures::shippedAssets;
using fixtures::userNamesReply;

const CharacterMap& shippedMap() { return shippedAssets().characterMap; }

// A name block from code texts, padded with "0000" to ten codes.
std::string block(const std::vector<std::string>& codes) {
  // A code is four characters, so two codes give eight and 32 characters of padding follow. Ten
  // codes get no padding, and an empty list gives forty zeros.
  std::string text;
  for (const auto& c : codes) text += c;
  while (text.size() < 40) text += "0000";
  return text;
}

TEST(NameDumps, APresetNameReplyGivesTheNamedPresetsInPedalOrder) {
  std::vector<std::string> names(100);
  names[0] = "Clean";
  names[9] = "Lead #2";
  names[49] = "Ten Chars!";
  names[50] = "Factory 1";
  names[99] = "~Last One~";
  const std::string reply = presetNamesReply(shippedMap(), names);
  // Indexes 0 to 49 of the list are the user bank and 50 to 99 the factory bank, both numbered
  // from 1: index 9 is user 10 and index 50 is factory 1. The 95 unnamed slots must be absent, not
  // present with empty text.
  const std::map<PresetRef, std::string> expected = {{{PresetBank::user, 1}, "Clean"},
                                                     {{PresetBank::user, 10}, "Lead #2"},
                                                     {{PresetBank::user, 50}, "Ten Chars!"},
                                                     {{PresetBank::factory, 1}, "Factory 1"},
                                                     {{PresetBank::factory, 50}, "~Last One~"}};
  EXPECT_EQ(decodePresetNames(reply, shippedMap()), expected);
  EXPECT_EQ(decodePresetNames(asciiLower(reply), shippedMap()), expected) << "letter case does not matter";
  EXPECT_EQ(decodePresetNames(reply.substr(4), shippedMap()), expected) << "a reply starting F0";

  // A reply to the plain request that carries only the user bank.
  names.resize(50);
  const auto userOnly = decodePresetNames(presetNamesReply(shippedMap(), names), shippedMap());
  EXPECT_EQ(userOnly.size(), 3u);
  for (const auto& [ref, name] : userOnly) EXPECT_EQ(ref.bank, PresetBank::user) << name;
}

TEST(NameDumps, CutRepliesLoseOnlyTheNamesTheyCut) {
  std::vector<std::string> names(100, "Preset");
  const std::string reply = presetNamesReply(shippedMap(), names);
  // Block i needs stripped characters up to 40 + 80 i + 40; the stripped text begins 6 in.
  const auto cut = decodePresetNames(reply.substr(0, 6 + 40 + 80 * 3 + 40), shippedMap());
  EXPECT_EQ(cut.size(), 4u);
  // 85 characters less the six of the frame leave 79, one short of the 80 that the first block
  // needs.
  EXPECT_TRUE(decodePresetNames(reply.substr(0, 85), shippedMap()).empty());
  EXPECT_TRUE(decodePresetNames("", shippedMap()).empty());
  EXPECT_EQ(decodeUserNames("", shippedMap(), "User IR"),
            (std::vector<std::string>{"User IR 1", "User IR 2", "User IR 3", "User IR 4", "User IR 5"}));
}

TEST(NameDumps, UserSlotRepliesNameEmptySlotsByTheirNumber) {
  const std::string ir = userNamesReply(0x20, shippedMap(), {"Room Mic", "", "V30 4x12"});
  EXPECT_EQ(decodeUserNames(ir, shippedMap(), "User IR"),
            (std::vector<std::string>{"Room Mic", "User IR 2", "V30 4x12", "User IR 4", "User IR 5"}));
  const std::string clones = userNamesReply(0x24, shippedMap(), {"", "", "", "", "Plexi"});
  EXPECT_EQ(decodeUserNames(clones, shippedMap(), "User Profile"),
            (std::vector<std::string>{"User Profile 1", "User Profile 2", "User Profile 3", "User Profile 4", "Plexi"}));
}

TEST(NameDumps, WhichBlocksHoldAName) {
  // A copy, so that the extra code does not reach the shared map.
  CharacterMap map = shippedMap();
  map.characters.set("0101", std::string());  // a code that stands for nothing visible
  const std::string A = *map.codeFor("A");
  const std::string b = *map.codeFor("b");
  const struct {
    std::string what;
    std::string block;
    bool valid;
    std::string name;
  } cases[] = {
      {"two characters, then padding", block({A, b}), true, "Ab"},
      {"ten characters", block({A, A, A, A, A, A, A, A, A, b}), true, "AAAAAAAAAb"},
      {"lower-case codes", asciiLower(block({A, b})), true, "Ab"},
      {"a character after the padding", block({A, "0000", b}), false, ""},
      {"only padding: an empty slot", block({}), false, ""},
      {"an unknown code", block({A, "0F0F"}), false, ""},
      {"an empty character counts but shows nothing", block({"0101", A}), true, "A"},
      {"only an empty character", block({"0101"}), true, ""},
      {"39 characters", block({A, b}).substr(1), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both checks are needed: a rejected block and a valid one holding only an empty character
    // both give empty text, so the name alone does not tell them apart.
    EXPECT_EQ(isValidNameBlock(c.block, map), c.valid);
    const std::string reply = "8080F0" + std::string(40, '0') + c.block + "F7";
    EXPECT_EQ(decodeFixedNames(reply, map, 1, 20, 40), std::vector<std::string>{c.name});
  }
  // The block reader itself stops at the first code that ends the name or is unknown.
  EXPECT_EQ(decodeNameBlock(block({A, "0000", b}), map), "A");
  EXPECT_EQ(decodeNameBlock(block({A, "0F0F", b}), map), "A");
}

TEST(NameDumps, StrippingTheFrame) {
  EXPECT_EQ(stripNameFrame("8080f0010203f7"), "010203");
  EXPECT_EQ(stripNameFrame("F00102F7"), "0102");
  EXPECT_EQ(stripNameFrame("8080F00102"), "0102") << "no F7: the end is kept";
  EXPECT_EQ(stripNameFrame("0102"), "0102");
}

}  // namespace
}  // namespace zumbralo
