// The preset write messages byte by byte, the record's wire form and the knob fixes of a
// read-back that differs only in knob values.
#include "zumbralo/backup/qor_preset_writes.h"

#include <gtest/gtest.h>

#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/qor/midi/qor_pedal_assign.h"
#include "zumbralo/qor/qor_scenes.h"

namespace zumbralo {
namespace {

// Value i is i * 0.5, so no two are alike and a value tells its place: block 3, value 6 is 30 *
// 0.5 = 15. A state adds 12 bytes, a header of 4 and the 8 of the state.
QorPresetRecord recordOf(std::optional<Bytes> ecState = std::nullopt) {
  std::vector<double> params(80);
  for (int i = 0; i < 80; ++i) params[static_cast<std::size_t>(i)] = i * 0.5;
  return QorPresetRecord("Written", 50, 120, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::vector<std::uint32_t>(10, 0),
                         params, 0, 0, std::move(ecState));
}

// Returns an empty string when nothing is thrown. Exceptions other than ArgumentError go on to the
// test framework.
std::string errorOf(const std::function<void()>& build) {
  try {
    build();
  } catch (const ArgumentError& e) {
    return e.what();
  }
  return "";
}

TEST(QorPresetWrites, TheRecordsWireForm) {
  const Bytes plain = recordOf().encode();
  ASSERT_EQ(plain.size(), 494u);
  EXPECT_EQ(qorRecordWireForm(plain), plain);
  Bytes ember = recordOf(Bytes{1, 2, 3, 4, 5, 6, 7, 8}).encode();
  ASSERT_EQ(ember.size(), 506u);
  // The group's header. The 8 state bytes follow at 498 to 505.
  ASSERT_EQ(Bytes(ember.begin() + 494, ember.begin() + 498), (Bytes{0x04, 0x00, 0x08, 0x00}));
  const Bytes before = ember;
  const Bytes wire = qorRecordWireForm(ember);
  EXPECT_EQ(ember, before) << "the input is left as it is";
  // In the wire form the second state byte takes the value of the fifth: with 1 to 8 as the state,
  // byte 499 goes from 2 to 5. The other bytes stay.
  EXPECT_EQ(wire[499], ember[502]);
  Bytes expected = ember;
  expected[499] = ember[502];
  EXPECT_EQ(wire, expected);
  Bytes otherHeader = ember;
  // With 9 in place of the 8 in the header the group is not recognised, and the record passes
  // through unchanged.
  otherHeader[496] = 0x09;
  EXPECT_EQ(qorRecordWireForm(otherHeader), otherHeader);
}

TEST(QorPresetWrites, TheRecordWrite) {
  const Bytes ember = recordOf(Bytes{1, 2, 3, 4, 5, 6, 7, 8}).encode();
  const Bytes message = qorPresetRecordWrite(7, ember);
  // 6 bytes of head and the record without its first 4: 6 + 502 = 508. For a plain record it is 6
  // + 490 = 496.
  ASSERT_EQ(message.size(), 508u);
  EXPECT_EQ(Bytes(message.begin(), message.begin() + 6), (Bytes{0x11, 0x4F, 0x07, 0x00, 0x00, 0x00}));
  // The message carries the wire form, so the copied state byte is in it.
  const Bytes wire = qorRecordWireForm(ember);
  EXPECT_EQ(Bytes(message.begin() + 6, message.end()), Bytes(wire.begin() + 4, wire.end()));
  EXPECT_EQ(qorPresetRecordWrite(0, recordOf().encode()).size(), 496u);
  EXPECT_EQ(errorOf([] { qorPresetRecordWrite(50, recordOf().encode()); }), "index: User presets 0..49 only");
  EXPECT_EQ(errorOf([] { qorPresetRecordWrite(-1, recordOf().encode()); }), "index: User presets 0..49 only");
  // 496 bytes is neither of the two record lengths, 494 and 506.
  EXPECT_EQ(errorOf([] { qorPresetRecordWrite(3, Bytes(496, 0)); }), "record: 496 B");
}

TEST(QorPresetWrites, TheSlotWrite) {
  const Bytes record = recordOf().encode();
  const Bytes empty = buildQorSceneBlob(QorSceneBlocks{});
  ASSERT_EQ(empty.size(), 8u);
  const Bytes message = qorSlotWrite(0, record, qorPedalData({}), empty, 1, 1);
  // 6 of head, 490 of record, 24 of pedal data and 8 of an empty scene blob.
  ASSERT_EQ(message.size(), 528u);
  // The last two arguments close the head, and the very last is the family byte.
  EXPECT_EQ(Bytes(message.begin(), message.begin() + 6), (Bytes{0x11, 0x34, 0x00, 0x00, 0x01, 0x01}));
  EXPECT_EQ(Bytes(message.begin() + 6, message.begin() + 496), Bytes(record.begin() + 4, record.end()));
  // The pedal data starts right after the record, with 6 bytes for each of the four EXP entries.
  EXPECT_EQ(Bytes(message.begin() + 496, message.begin() + 502), (Bytes{0xFF, 0, 0, 0, 0, 0})) << "EXP A unassigned";
  EXPECT_EQ(Bytes(message.begin() + 520, message.end()), empty);
  // An Ember Crate's, with an assignment and a scene block, for preset 300 (the u16 index).
  QorPedalAssigns assigns{{1, QorPedalAssign{7, 2, QorPedalMode::continuous, 10, 90}}};
  QorSceneBlock block;
  block.slot = 7;
  block.sc1 = true;
  block.s1[2] = 0.5;
  QorSceneBlocks blocks;
  blocks.set(7, block);
  const Bytes ember = recordOf(Bytes{1, 0, 0, 0, 1, 0, 0, 0}).encode();
  // 300 is 0x012C, sent low byte first as 2C 01. The longer record moves the pedal data to 508 and
  // the scene blob to 532.
  const Bytes full = qorSlotWrite(300, ember, qorPedalData(assigns), buildQorSceneBlob(blocks), 3, 2);
  EXPECT_EQ(Bytes(full.begin(), full.begin() + 6), (Bytes{0x11, 0x34, 0x2C, 0x01, 0x03, 0x02}));
  EXPECT_EQ(Bytes(full.begin() + 508, full.begin() + 532), qorPedalData(assigns));
  EXPECT_EQ(Bytes(full.begin() + 532, full.end()), buildQorSceneBlob(blocks));
  EXPECT_EQ(errorOf([&] { qorSlotWrite(0, Bytes(9, 0), qorPedalData({}), empty, 1, 1); }), "record too short");
  // The family byte says where the record ends: a record of the other family is never framed.
  EXPECT_EQ(errorOf([&] { qorSlotWrite(0, record, qorPedalData({}), empty, 1, 2); }), "record: 494 B for family 2");
  EXPECT_EQ(errorOf([&] { qorSlotWrite(0, ember, qorPedalData({}), empty, 1, 1); }), "record: 506 B for family 1");
  // The pedal data must be exactly 24 bytes, since the scene blob starts right behind it.
  EXPECT_EQ(errorOf([&] { qorSlotWrite(0, record, Bytes(23, 0), empty, 1, 1); }), "pedals: 23 B");
}

TEST(QorPresetWrites, KnobFixes) {
  const QorPresetRecord base = recordOf();
  const Bytes expected = base.encode();
  std::vector<double> params = base.params();
  params[3 * 8 + 1] = 90;  // AMP knob 1
  params[3 * 8 + 6] = 91;  // AMP knob 6
  params[1 * 8 + 4] = 92;  // FX1 value 4, no knob of its effect
  const Bytes readBack = base.copyWith({.params = params}).encode();
  const QorKnobsOf knobs = [](const Bytes&, int block) -> std::optional<std::set<int>> {
    if (block == 1) return std::set<int>{0, 1};
    return std::nullopt;  // every value counts
  };
  // Lists what to send to turn the read-back into the expected record. The order of the two
  // arguments decides whose values end up in the fixes.
  const std::optional<std::vector<QorKnobFix>> fixes = qorKnobFixes(readBack, expected, knobs);
  ASSERT_TRUE(fixes);
  // The fixes carry the expected values, 15 and 12.5, not the 91 and 90 that were read. FX1 value
  // 4 is absent because its knobs are just 0 and 1.
  EXPECT_EQ(*fixes, (std::vector<QorKnobFix>{{3, 6, base.param(3, 6)}, {3, 1, base.param(3, 1)}}))
      << "by block, then parameter downward";
  EXPECT_EQ(qorKnobFixText(fixes->front()), "module 3 #6 (-> 15)");
  EXPECT_EQ(qorKnobFixText((*fixes)[1], true), "module 3 #1 should be 12.5");
  // Without knob knowledge every differing value is a fix.
  EXPECT_EQ(qorKnobFixes(readBack, expected)->size(), 3u);
  // Only a value that is no knob: nothing to fix.
  params = base.params();
  params[1 * 8 + 4] = 92;
  // An empty list says that no knob is off; no list at all says that knob fixes cannot repair the
  // difference.
  EXPECT_EQ(qorKnobFixes(base.copyWith({.params = params}).encode(), expected, knobs), std::vector<QorKnobFix>{});
  // A difference outside the values, or another length: none.
  Bytes renamed = expected;
  // Byte 6 belongs to the name, which no knob change can put right.
  renamed[6] ^= 1;
  EXPECT_FALSE(qorKnobFixes(renamed, expected, knobs));
  EXPECT_FALSE(qorKnobFixes(Bytes(expected.begin(), expected.end() - 1), expected, knobs));
  EXPECT_FALSE(qorKnobFixes(Bytes(100, 0), Bytes(100, 0), knobs)) << "no parameter area";
}

}  // namespace
}  // namespace zumbralo
