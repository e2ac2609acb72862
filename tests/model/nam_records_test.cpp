// What the NAM edition's records hold: the conversions of delays, reverbs and EQs stored by other
// firmwares, the factory and empty records, the view of a state dump, and model names.
#include "zumbralo/model/nam_records.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/model/stock_pedal_fixtures.h"

namespace zumbralo {
namespace {

using Values = std::vector<double>;
// Holds the edition's record builders and its conversions of foreign blocks to exact ids and
// values. A conversion takes a block id with its value list and gives back a target id with eight
// values, whatever the length of the input; the EQ conversion may also answer with nothing. The
// factory and empty records are checked field by field and then sent through encode and decode,
// which must return an equal record. The last tests cover reading a state dump as a record and
// cutting names to what a name field can hold.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NamRecords, DelaysOfOtherFirmwaresPlayAsTheEditionsDelays) {
  struct Case {
    const char* what;
    std::uint32_t id;
    Values in;
    std::uint32_t target;
    Values out;
  };
  // The last output value is the trail, as 0 or 1. For the edition's own delay a stored 3 becomes
  // 1 and a 2 becomes 0. For 0x0B000001, 0x0B000012 and 0x0B00000C the trail is read from value 4
  // instead: a 9 there gives 0 although the last value is 1, and a 1 there gives 1 although the
  // last value is 0. An id that is no delay gets the default values, not its own.
  const Case cases[] = {
      {"NAM delay, trail 3", 0x0B0000C0, {30, 400, 35, 0, 100, 0, 0, 3}, 0x0B0000C0, {30, 400, 35, 0, 100, 0, 0, 1}},
      {"NAM delay, trail 2", 0x0B0000C0, {30, 400, 35, 0, 100, 0, 0, 2}, 0x0B0000C0, {30, 400, 35, 0, 100, 0, 0, 0}},
      {"NAM echo, short list", 0x0B0000C1, {30, 350}, 0x0B0000C1, {30, 350, 0, 0, 0, 0, 0, 0}},
      {"normal delay as tape", 0x0B000002, {40, 500, 20, 9, 9, 9, 9, 1}, 0x0B0000C1, {40, 500, 20, 40, 30, 0, 0, 1}},
      {"trail in value 4", 0x0B000001, {40, 500, 20, 9, 9, 9, 9, 1}, 0x0B0000C0, {40, 500, 20, 0, 100, 0, 0, 0}},
      {"trail in value 4, on", 0x0B000012, {40, 500, 20, 0, 1, 0, 0, 0}, 0x0B0000C0, {40, 500, 20, 0, 100, 0, 0, 1}},
      {"tape-like, trail in 4", 0x0B00000C, {1, 2, 3, 0, 1, 0, 0, 0}, 0x0B0000C1, {1, 2, 3, 40, 30, 0, 0, 1}},
      {"no delay", 0x70000000, {1, 2, 3, 4, 5, 6, 7, 1}, 0x0B0000C0, {30, 400, 35, 0, 100, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NamBlockValues got = namDlyLegacy(c.id, c.in);
    EXPECT_EQ(got.first, c.target);
    EXPECT_EQ(got.second, c.out);
  }
}

TEST(NamRecords, ReverbsOfOtherFirmwaresPlayAsSpringOrRoom) {
  const Values v{40, 10, 20, 0, 0, 0, 0, 1};
  EXPECT_EQ(namRvbLegacy(0x0C000004, v), (NamBlockValues{0x0C000004, v}));
  // Ids 6 and 7 both end at 0x0C000004 and id 2 at 0x0C000000, with the values carried over
  // unchanged. The final case is no reverb at all, so its values are dropped for defaults.
  EXPECT_EQ(namRvbLegacy(0x0C000007, v), (NamBlockValues{0x0C000004, v}));
  EXPECT_EQ(namRvbLegacy(0x0C000006, v), (NamBlockValues{0x0C000004, v}));
  EXPECT_EQ(namRvbLegacy(0x0C000002, v), (NamBlockValues{0x0C000000, v}));
  EXPECT_EQ(namRvbLegacy(0x70000000, v), (NamBlockValues{0x0C000000, {30, 0, 50, 0, 0, 0, 0, 0}}));
}

TEST(NamRecords, OldEqsBecomeTheEqsTheEditionPlays) {
  struct Case {
    const char* what;
    Values in;
    Values out;
  };
  // Bands run to 12 on the old side and to 50 on the new one, so 12 gives 50 and 1 gives 4.
  // Anything beyond is clamped: 30, 1e30 and infinity all give 50. NaN and missing bands count as
  // 0. Value 5 of the result is 50 in every case.
  const Case cases[] = {
      {"the bands", {12, -12, 1, 0.25, 30}, {50, -50, 4, 0, 50, 50, 0, 0}},
      {"a huge band", {1e30, -1e30, 0, 0, 0}, {50, -50, 0, 0, 0, 50, 0, 0}},
      {"not numbers and infinities", {kNaN, kInf, -kInf, -0.4, 0.5}, {0, 50, -50, 0, 2}},
      {"missing bands", {}, {0, 0, 0, 0, 0, 50, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<NamBlockValues> got = namEqLegacy(0x70000002, c.in);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, 0x01000035u);
    Values want = c.out;
    // The case with five outputs lists just the bands. It is filled up to eight values here and
    // given the 50 at place 5 that the other cases spell out.
    want.resize(8, 0);
    if (c.out.size() == 5) want[5] = 50;
    EXPECT_EQ(got->second, want);
  }
  EXPECT_EQ(namEqLegacy(0x70000003, Values{3, kNaN, -4}),
            (std::optional<NamBlockValues>{{0x010000C0, {3, -2, 0, 3, -4, 50, 0, 100}}}));
  // For an EQ the edition already has, the answer is empty and not a copy of the values, so a
  // caller can tell that there was nothing to convert.
  EXPECT_EQ(namEqLegacy(0x010000C0, Values{1, 2}), std::nullopt);
}

TEST(NamRecords, FactoryRecordsFollowTheirTemplateAndSlot) {
  // The index counts five templates per model slot: 7 / 5 = 1 gives "02" and model id 0x0F000001,
  // and 7 % 5 = 2 gives Crunch. In the same way 49 gives slot 10 with template 4, Boost.
  const QorPresetRecord r = namFactoryRecord(7, true);
  EXPECT_EQ(r.name(), "02 Crunch");
  EXPECT_EQ(r.ids()[9], 0x0F000001u);
  EXPECT_EQ(r.onMask(), 0x22Du);
  EXPECT_EQ(r.ids()[7], 0x0B0000C0u);
  EXPECT_EQ(r.ids()[8], 0x0C000000u);
  // Bits 7 and 8 belong to the delay and the reverb. Their ids and defaults are in the record, but
  // they stay off until someone switches them on.
  EXPECT_EQ((r.onMask() >> 7) & 3u, 0u) << "delay and reverb stored off";
  EXPECT_EQ(r.param(0, 0), 50);
  EXPECT_EQ(r.param(0, 2), 100);
  EXPECT_EQ(r.param(2, 0), 6);
  EXPECT_EQ(r.param(2, 1), 1);
  EXPECT_EQ(r.param(4, 0), 50);
  EXPECT_EQ(r.param(9, 0), 3);
  EXPECT_EQ(r.param(9, 1), -4);
  EXPECT_EQ(r.param(7, 1), 400);
  EXPECT_EQ(r.param(8, 2), 50);
  EXPECT_EQ(r.order(), (std::vector<int>{0, 2, 3, 4, 5, 1, 6, 7, 8, 9}));
  EXPECT_EQ(r.volume(), 50u);
  EXPECT_EQ(r.bpm(), 120u);
  EXPECT_EQ(r.version(), 2u);
  EXPECT_FALSE(r.ecState());

  const QorPresetRecord clean = namFactoryRecord(0, false);
  EXPECT_EQ(clean.name(), "01 Clean");
  // 0x229 is 0x22D without bit 2, so block 2 is off in Clean and on in Crunch.
  EXPECT_EQ(clean.onMask(), 0x229u);
  EXPECT_EQ(clean.ids()[7], 0x70000000u);
  EXPECT_EQ(clean.param(7, 1), 0) << "no delay defaults without the blocks";
  EXPECT_EQ(namFactoryRecord(49, false).name(), "10 Boost");
  EXPECT_EQ(namFactoryRecord(49, false).ids()[9], 0x0F000009u);
  EXPECT_EQ(namFactoryRecord(18, false).param(5, 2), 2) << "Lead";
  EXPECT_EQ(namFactoryRecord(19, false).param(5, 4), 1.5) << "Boost";
  // Alternating the flag sends records with and without the delay and reverb blocks through the
  // codec. A default that the encoding could not hold exactly would show here.
  for (int k = 0; k < 50; ++k) {
    const QorPresetRecord f = namFactoryRecord(k, k % 2 == 0);
    EXPECT_EQ(QorPresetRecord::decode(f.encode()), f) << k;
  }
  EXPECT_THROW(namFactoryRecord(50, false), RangeError);
  EXPECT_THROW(namFactoryRecord(-1, false), RangeError);
}

TEST(NamRecords, TheEmptyRecordPlaysTheGateAndSlotOne) {
  const QorPresetRecord r = namEmptyRecord();
  EXPECT_EQ(r.name(), "Empty");
  // 0x209 is bits 0, 3 and 9: the gate, block 3 and the model block, whose id 0x0F000000 is slot
  // 1.
  EXPECT_EQ(r.onMask(), 0x209u);
  EXPECT_EQ(r.ids(), (std::vector<std::uint32_t>{27, 0x70000000, 0x70000001, 0x70000000, 0x0A000001, 0x010000C0,
                                                  0x70000000, 0x70000000, 0x70000000, 0x0F000000}));
  // Ten blocks of eight values. Index 32 is block 4, value 0; 45 and 47 are values 5 and 7 of
  // block 5.
  std::vector<double> values(80, 0.0);
  values[0] = 15;
  values[2] = 100;
  values[32] = 50;
  values[45] = 50;
  values[47] = 100;
  EXPECT_EQ(r.params(), values);
  EXPECT_EQ(QorPresetRecord::decode(r.encode()), r);
}

TEST(NamRecords, ModelIdsAndDefaults) {
  EXPECT_EQ(namModelId(1), 0x0F000000u);
  // Slots count from 1 and ids from 0, hence 20 gives 0x13. Slots 0 and 21 are refused, so no id
  // outside the twenty can be formed.
  EXPECT_EQ(namModelId(20), 0x0F000013u);
  EXPECT_THROW(namModelId(0), RangeError);
  EXPECT_THROW(namModelId(21), RangeError);
  EXPECT_EQ(namFxDefaults(0x0C000004), (std::array<double, 8>{30, 50, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(namFxDefaults(0x0B0000C1), (std::array<double, 8>{30, 350, 40, 40, 30, 0, 0, 0}));
  EXPECT_EQ(namFxDefaults(0x0B000002), std::nullopt);
}

TEST(NamRecords, TheViewOfAStateDumpIsItsRecord) {
  fixtures::PresetRecord record;
  record.ids[9] = 0x0F000002;
  // Index 72 is 9 * 8, the first value of block 9, and is read back below as param(9, 0).
  record.params[72] = 1.5f;
  const std::optional<NamPresetView> view = namViewOfDump(fixtures::stateDump(record));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->record.ids()[9], 0x0F000002u);
  EXPECT_EQ(view->record.param(9, 0), 1.5);
  EXPECT_EQ(view->record.name(), "");
  // A missing dump, a text that is not a complete reply and a well-framed reply of another kind
  // all come back as no view, without an exception.
  EXPECT_EQ(namViewOfDump(std::nullopt), std::nullopt);
  EXPECT_EQ(namViewOfDump(std::string("8080F0")), std::nullopt);
  EXPECT_EQ(namViewOfDump(fixtures::replyFrame(Bytes{0x12, 0x40, 0, 0})), std::nullopt) << "no state dump";
}

TEST(NamNames, CleanNamesAndNameFields) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Cutting this at 30 characters leaves the blank at the end, and the expected result has 29. The
  // trimming therefore has to come after the cut.
  const std::string forty = std::string(29, 'a') + " " + std::string(10, 'b');
  const Case cases[] = {
      {forty, std::string(29, 'a')},
      {"  my \"amp\" `x`  ", "my amp x"},
      {"caf\xC3\xA9\tbar", "cafbar"},
      {std::string(35, 'z'), std::string(30, 'z')},
      {"   ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(namCleanName(c.in), c.out) << c.in;

  const Bytes field = namNameField(std::string(40, 'n'), 32);
  ASSERT_EQ(field.size(), 32u);
  // A 32-byte field takes at most 31 characters, as the last byte stays zero to end the name. In a
  // field of one byte that leaves no room for any character.
  EXPECT_EQ(std::count(field.begin(), field.end(), 'n'), 31);
  EXPECT_EQ(field.back(), 0);
  EXPECT_EQ(namNameField("ab", 4), (Bytes{'a', 'b', 0, 0}));
  EXPECT_EQ(namNameField("ab", 1), (Bytes{0}));
}

}  // namespace
}  // namespace zumbralo
