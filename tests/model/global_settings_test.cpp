/*
 * Checks how a settings reply, a string of hex digits, becomes a GlobalSettings value and how
 * setting changes become frames. Most tests build a reply from known settings or entries, damage
 * or shorten it, and decode it again. The decoder reads values at fixed positions and also walks
 * tagged entries; the entries win wherever the walk finds some. Targets for the expression and
 * footswitch jack are then derived from the two lists, and the set called carried names the
 * optional fields that were filled.
 */
#include "zumbralo/model/global_settings.h"

#include <gtest/gtest.h>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

using fixtures::globalSettingsReply;
using fixtures::globalSettingsReplyOf;
using fixtures::SettingEntry;
using fixtures::settingEntries;

// The shared starting point for most decoder tests. Its levels cover both readings of a high byte:
// E5 must come back as -27, but D5 as 213 and not as -43.
GlobalSettings cinderVaneSettings() {
  GlobalSettings s;
  s.globalVolume = 87;
  s.inputLevel = -27;  // sent as E5
  s.fxRecLevel = -11;  // F5
  s.monitorLevel = 213;  // D5
  s.btRecLevel = 20;
  s.mode = 1;
  s.reamp = 1;
  s.expFsType = 0;
  s.backlight = 3;
  s.eco = 1;
  return s;
}

TEST(GlobalSettingsDecoder, RepliesOfEachPedalReadBack) {
  const GlobalSettings cv = cinderVaneSettings();
  GlobalSettings ec = cv;
  ec.expFsType = 2;
  ec.powerConfirm = 1;
  ec.battOnly = 0;
  ec.ecFunctions = std::vector<int>{7, 8, 9, 10, 11, 12};
  ec.ecExpTargets = std::vector<int>{5, 6};

  // The reply is built from ec, which leaves the targets unset; the expected value adds what the
  // decoder derives. Function entry 2 is 9 and entry 4 is 11.
  GlobalSettings expectedEc = ec;
  expectedEc.expFsTarget = 9;  // footswitch type 2 takes function 2
  expectedEc.expFsTarget2 = 11;
  // The derived targets are listed next to the fields that came as entries. The Cinder Vane case
  // expects the set to stay empty.
  expectedEc.carried = {"powerConfirm", "battOnly", "ecFunctions", "ecExpTargets", "expFsTarget", "expFsTarget2"};

  const struct {
    std::string what;
    std::string reply;
    GlobalSettings expected;
  } cases[] = {
      {"a Cinder Vane", globalSettingsReply(cv, false), cv},
      {"an Ember Crate", globalSettingsReply(ec, true), expectedEc},
      {"in lower case", asciiLower(globalSettingsReply(ec, true)), expectedEc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GlobalSettingsDecoder::decode(c.reply), c.expected);
  }
}

TEST(GlobalSettingsDecoder, ShortAndDamagedReplies) {
  const std::string reply = globalSettingsReply(cinderVaneSettings(), false);
  // 288 characters are the 22 before the payload, 66 groups of four and two more. One character
  // less is refused.
  const auto cut = GlobalSettingsDecoder::decode(reply.substr(0, 288));
  ASSERT_TRUE(cut) << "the fixed part up to the BT level is all it needs";
  EXPECT_EQ(cut->btRecLevel, 20);
  EXPECT_EQ(cut->mode, 1);
  // The full reply holds 1 for both reamp and eco, so the 0 shows that a field past the end falls
  // back to its default.
  EXPECT_EQ(cut->reamp, 0) << "past the end";
  EXPECT_EQ(cut->eco, 0) << "past the end";
  EXPECT_EQ(cut->expFsType, 0) << "past the end";
  EXPECT_FALSE(GlobalSettingsDecoder::decode(reply.substr(0, 287)));
  EXPECT_FALSE(GlobalSettingsDecoder::decode(reply.substr(0, 11)));
  EXPECT_FALSE(GlobalSettingsDecoder::decode(""));

  // Payload byte j's nibble pair starts at character 22 + 4j.
  std::string damagedVolume = reply;
  // Offset 1 in a group is the high digit, so a volume of 87, sent as 0507, becomes 0X07.
  damagedVolume[22 + 4 * 22 + 1] = 'X';
  EXPECT_FALSE(GlobalSettingsDecoder::decode(damagedVolume)) << "a damaged fixed value";

  // A count of 0 in the first entry ends the walk: without entries the fixed positions stand.
  std::string noWalk = reply;
  // The first entry has its tag in payload bytes 2 and 3 and its count in byte 4; offset 3 is the
  // low digit of that count.
  noWalk[22 + 4 * 4 + 3] = '0';
  const auto walkLost = GlobalSettingsDecoder::decode(noWalk);
  ASSERT_TRUE(walkLost);
  EXPECT_EQ(walkLost->reamp, 1);
  EXPECT_EQ(walkLost->globalVolume, 87);
}

// A value group must be "0H0L". One whose zero nibbles are not zero would read as a number up to
// 4335, so the reply is malformed wherever the group lies: in a fixed value, in an entry's tag or
// count, or past the last position read.
TEST(GlobalSettingsDecoder, ADamagedValueGroupRefusesTheReply) {
  const std::string reply = globalSettingsReply(cinderVaneSettings(), false);
  // The intact reply must decode first; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(GlobalSettingsDecoder::decode(reply));
  // Offsets 0 and 2 in a group are the digits that must be zero, 1 and 3 carry the value. Reading
  // each pair as a byte gives 16 times the first plus the second, so FFFF would be 255 x 16 + 255
  // = 4335.
  auto at = [](std::size_t payloadByte, std::size_t character) { return 22 + 4 * payloadByte + character; };
  const struct {
    std::string what;
    std::size_t position;
    char c;
  } cases[] = {
      {"input level 0100 (256)", at(40, 0), '1'},
      {"input level low half", at(40, 2), 'F'},
      {"global volume", at(22, 2), '1'},
      {"the first entry's tag", at(2, 0), '1'},
      {"a tag not hex", at(2, 1), 'X'},
      {"the last group", reply.size() - 6, '2'},
      {"the index pair of the header", 14, '1'},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so exactly one character differs from the good reply.
    std::string damaged = reply;
    damaged[c.position] = c.c;
    EXPECT_FALSE(GlobalSettingsDecoder::decode(damaged)) << c.what;
  }
  // The walk alone still reads what comes before a damaged group.
  std::string lateDamage = reply;
  lateDamage[reply.size() - 6] = '2';
  EXPECT_FALSE(GlobalSettingsDecoder::tlv(lateDamage).empty());
}

TEST(GlobalSettingsDecoder, TheEntriesDecideTheOptionalFields) {
  const GlobalSettings cv = cinderVaneSettings();
  // Starts from a new Cinder Vane entry list on every call, so changes don't add up. Entries
  // pushed at the end leave the fixed positions before them where they were.
  auto replyWith = [&](const std::function<void(std::vector<SettingEntry>&)>& change) {
    std::vector<SettingEntry> entries = settingEntries(cv, false);
    change(entries);
    return GlobalSettingsDecoder::decode(globalSettingsReplyOf(entries));
  };
  // The re-amp entry under another tag: its fixed place still holds 1, but the entries rule.
  const auto noReamp = replyWith([](auto& e) { e[12].tag = 0x0407; });
  ASSERT_TRUE(noReamp);
  EXPECT_EQ(noReamp->reamp, 0);

  // This tag takes exactly one value. With two, the entry is ignored: the field keeps 0 and isn't
  // named in carried.
  const auto twoValues = replyWith([](auto& e) { e.push_back({GlobalSettingTag::powerConfirm, {1, 1}}); });
  EXPECT_EQ(twoValues->powerConfirm, 0);
  EXPECT_FALSE(twoValues->carried.count("powerConfirm"));
  const auto oneValue = replyWith([](auto& e) { e.push_back({GlobalSettingTag::powerConfirm, {1}}); });
  EXPECT_EQ(oneValue->powerConfirm, 1);
  EXPECT_EQ(oneValue->carried, std::set<std::string>{"powerConfirm"});

  // Target entry 1 is 6. The second target comes from the function list, which is absent here, so
  // carried doesn't name it.
  const auto onlyTargets = replyWith([](auto& e) { e.push_back({GlobalSettingTag::ecExpTargets, {5, 6}}); });
  EXPECT_EQ(onlyTargets->expFsTarget, 6) << "footswitch type 0 follows expression target 1";
  EXPECT_EQ(onlyTargets->carried, (std::set<std::string>{"ecExpTargets", "expFsTarget"}));
}

TEST(GlobalSettingsDecoder, TheEntryWalk) {
  const std::vector<SettingEntry> entries = {{0x0203, {3}}, {0x0408, {1, 2, 3}}, {0x0203, {4}}};
  const std::string reply = globalSettingsReplyOf(entries);
  EXPECT_EQ(GlobalSettingsDecoder::tlv(reply),
            (std::map<int, std::vector<int>>{{0x0203, {4}}, {0x0408, {1, 2, 3}}}))
      << "a repeated tag keeps its last entry";

  std::vector<SettingEntry> tooLong = entries;
  // The long entry stands second. Tag 0x0203 therefore keeps {3} from the first entry; a result of
  // {4} would mean the walk had gone on to the last one.
  tooLong.insert(tooLong.begin() + 1, {0x0501, std::vector<int>(17, 1)});
  EXPECT_EQ(GlobalSettingsDecoder::tlv(globalSettingsReplyOf(tooLong)),
            (std::map<int, std::vector<int>>{{0x0203, {3}}})) << "a count of 17 ends the walk";

  std::vector<SettingEntry> empty = entries;
  empty.insert(empty.begin() + 1, {0x0501, {}});
  EXPECT_EQ(GlobalSettingsDecoder::tlv(globalSettingsReplyOf(empty)).size(), 1u) << "a count of 0 ends it";

  // An entry cut short is dropped; the ones before it stay.
  EXPECT_EQ(GlobalSettingsDecoder::tlv(reply.substr(0, reply.size() - 2 - 4 * 3)),
            (std::map<int, std::vector<int>>{{0x0203, {3}}, {0x0408, {1, 2, 3}}}));

  // A payload of 12 14 23 behind a normal header: the walk looks at the first two payload bytes
  // before it reads any entry.
  const std::string notASettingsReply = globalSettingsReplyOf({}).substr(0, 22) + "0102" + "0104" + "0203" + "F7";
  EXPECT_TRUE(GlobalSettingsDecoder::tlv(notASettingsReply).empty()) << "12 14 is another reply";
  EXPECT_TRUE(GlobalSettingsDecoder::tlv("8080F00000").empty());
}

TEST(EcWithControls, TargetsFollowTheFootswitchType) {
  GlobalSettings s;
  EXPECT_EQ(ecWithControls(s), s) << "without lists nothing is derived";
  // Five functions are enough, because the highest entry used is number 4, for the second target.
  s.ecFunctions = std::vector<int>{7, 8, 9, 10, 11};
  s.ecExpTargets = std::vector<int>{5, 6};
  // Type 1 takes function entry 0, type 2 takes function entry 2, and type 0 takes target entry 1.
  const struct {
    int type;
    int target;
  } cases[] = {{1, 7}, {2, 9}, {0, 6}};
  for (const auto& c : cases) {
    s.expFsType = c.type;
    const GlobalSettings d = ecWithControls(s);
    EXPECT_EQ(d.expFsTarget, c.target) << c.type;
    EXPECT_EQ(d.expFsTarget2, 11) << c.type;
    EXPECT_EQ(d.carried, (std::set<std::string>{"expFsTarget", "expFsTarget2"}));
  }
  // Two functions reach neither entry 2 nor entry 4, so nothing is derived and the target set
  // beforehand survives.
  GlobalSettings shortLists;
  shortLists.expFsType = 2;
  shortLists.expFsTarget = 4;
  shortLists.ecFunctions = std::vector<int>{1, 2};
  const GlobalSettings kept = ecWithControls(shortLists);
  EXPECT_EQ(kept.expFsTarget, 4) << "no entry 2: the old target stays";
  EXPECT_TRUE(kept.carried.empty());
}

TEST(GlobalSettingWriter, FramesAreExact) {
  // Each payload byte is sent as two digits with a zero before each. Here 000A announces ten
  // bytes: 11 11 05 02 00 00 and then the value 1 as four bytes, lowest first.
  EXPECT_EQ(GlobalSettingWriter::dumpRecord(5, 2, 1), "8080F00A0400010000000A0101010100050002000000000001000000000000F7");
  EXPECT_EQ(GlobalSettingWriter::dumpRecord(3 + 256, 2 - 512, -1),
            "8080F0000600010000000A0101010100030002000000000F0F0F0F0F0F0F0FF7")
      << "tag bytes cut to 8 bits, the value a 32-bit two's complement";
  EXPECT_EQ(GlobalSettingWriter::registerWrite(0x16, 2, 9), "8080F00E0B0001000000040101010600020009F7");
  // Every argument is cut to its low byte: 0x116 becomes 0x16, 258 becomes 2 and 265 becomes 9.
  EXPECT_EQ(GlobalSettingWriter::registerWrite(0x116, 258, 265), GlobalSettingWriter::registerWrite(0x16, 2, 9));
  EXPECT_EQ(GlobalSettingWriter::action(), "8080F0040B0001000000020101030FF7");
}

TEST(GlobalSettings, CopyWithReplacesOnlyWhatIsGiven) {
  const GlobalSettings s = cinderVaneSettings();
  const GlobalSettings louder = s.copyWith({.globalVolume = 100, .ecFunctions = std::vector<int>{1}});
  EXPECT_EQ(louder.globalVolume, 100);
  EXPECT_EQ(louder.ecFunctions, std::vector<int>{1});
  // A nullopt in the patch means "keep", so copyWith can't remove a list once it is set.
  EXPECT_EQ(louder.copyWith({.globalVolume = 87, .ecFunctions = std::nullopt}).ecFunctions, std::vector<int>{1});
  EXPECT_EQ(s.copyWith({}), s);
}

}  // namespace
}  // namespace zumbralo
