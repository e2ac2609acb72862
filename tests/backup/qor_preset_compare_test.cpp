// The comparison rules of a restore: stored records against expected ones with and without knob
// knowledge, the live scene blocks of a record, tempo sync turned into plain times, and what of a
// record a pedal plays differently.
#include "zumbralo/backup/qor_preset_compare.h"

#include <gtest/gtest.h>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/model/nam_records.h"

namespace zumbralo {
namespace {

QorPresetRecord recordWith(std::vector<std::uint32_t> ids, std::uint32_t bpm = 120) {
  return QorPresetRecord("Test", 50, bpm, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, std::move(ids), std::vector<double>(80, 1.0));
}

std::vector<std::uint32_t> plainIds() { return {1, 0x02000001, 0x03000001, 0x07000001, 0x0A000001, 0x01000001,
                                                0x04000005, 0x0B000002, 0x0C000001, 0x0F000000}; }

TEST(QorPresetCompare, OnlyValuesThatAreNoKnobMayDiffer) {
  const QorPresetRecord base = recordWith(plainIds());
  const Bytes expected = base.encode();
  std::vector<double> params = base.params();
  params[2 * 8 + 6] = 55;  // DRV, value 6
  const Bytes valueOff = base.copyWith({.params = params}).encode();
  const QorKnobsOf knobs = [](const Bytes&, int block) -> std::optional<std::set<int>> {
    if (block == 2) return std::set<int>{0, 1, 2};
    return std::nullopt;
  };
  EXPECT_TRUE(qorSameStoredPreset(valueOff, expected, knobs));
  EXPECT_FALSE(qorSameStoredPreset(valueOff, expected));
  params[2 * 8 + 1] = 55;  // a knob
  EXPECT_FALSE(qorSameStoredPreset(base.copyWith({.params = params}).encode(), expected, knobs));
  params = base.params();
  params[3 * 8 + 6] = 55;  // AMP: its effect has no definition
  EXPECT_FALSE(qorSameStoredPreset(base.copyWith({.params = params}).encode(), expected, knobs));
  Bytes renamed = expected;
  renamed[6] ^= 1;  // a name byte
  EXPECT_FALSE(qorSameStoredPreset(renamed, expected, knobs));
  EXPECT_FALSE(qorSameStoredPreset(Bytes(expected.begin(), expected.end() - 1), expected, knobs));
  // Without the parameter tag, byte for byte.
  EXPECT_FALSE(qorRecordParamsAt(Bytes(100, 0)));
  EXPECT_TRUE(qorSameStoredPreset(Bytes(100, 0), Bytes(100, 0), knobs));
  EXPECT_FALSE(qorSameStoredPreset(Bytes(100, 1), Bytes(100, 0), knobs));
  EXPECT_TRUE(qorSameBytes(std::nullopt, std::nullopt));
  EXPECT_FALSE(qorSameBytes(Bytes{}, std::nullopt));
}

TEST(QorPresetCompare, LiveSceneBlocksBelongToTheRecordsEffects) {
  const Bytes record = recordWith(plainIds()).encode();
  const auto blockOf = [](int slot, std::uint32_t id) {
    QorSceneBlock b;
    b.slot = slot;
    b.enabled = true;
    b.effectId = id;
    b.stale = true;
    b.sc1 = true;
    return b;
  };
  QorSceneBlocks blocks;
  blocks.set(1, blockOf(1, 0));            // no id: always live
  blocks.set(4, blockOf(4, 0x0A000007));   // IR: only the top byte counts
  blocks.set(7, blockOf(7, 0x0B000099));   // another delay: gone
  const Bytes blob = buildQorSceneBlob(blocks);
  const QorSceneBlocks live = qorLiveSceneBlocks(blob, record);
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live.find(4)->effectId, 0x0A000001u);
  EXPECT_FALSE(live.find(1)->stale);
  EXPECT_EQ(live.find(1)->effectId, 0x02000001u);
  EXPECT_TRUE(qorLiveSceneBlocks(std::nullopt, record).empty());

  QorSceneBlocks dead;
  dead.set(7, blockOf(7, 0x0B000099));
  EXPECT_TRUE(qorSameLiveScenes(buildQorSceneBlob(dead), record, std::nullopt, record));
  EXPECT_FALSE(qorSameLiveScenes(blob, record, std::nullopt, record));
  EXPECT_TRUE(qorSameLiveScenes(blob, record, blob, record));
}

TEST(QorPresetCompare, WhatAPedalPlaysDifferently) {
  const auto caps = [](std::string version, std::uint32_t c, std::uint32_t c2 = 0) {
    return QorCapabilities{true, 5, 5, QorInfo{1, std::move(version), c, 30, {}, c2}};
  };
  std::vector<std::uint32_t> ids = plainIds();
  ids[7] = 0x0B0000C1;
  ids[6] = 0x0B0000C2;  // two Qor delays: one text
  ids[4] = 0x0A100006;  // User IR 7
  ids[9] = 0x0F00000A;  // clone slot 11: outside the user range
  ids[1] = 0x040000C3;  // a pitch model
  const std::vector<std::string> needs = qorRecordNeeds(recordWith(ids), caps("Qor0.9", 0));
  EXPECT_EQ(needs, (std::vector<std::string>{"A Qor pitch model (Drop \u2026 Poly Octave) plays as COMP 1 (needs Qor 1.2)",
                                             "uses User IR 7 (this pedal has 5)", "a Qor delay plays as Pure (needs Qor 1.0)"}));
  EXPECT_TRUE(qorRecordNeeds(recordWith(plainIds()), caps("Qor1.0", 0x80000)).empty());
}

TEST(QorPresetCompare, SmallRules) {
  const QorPresetRecord slow = recordWith(plainIds(), 30);
  EXPECT_EQ(qorRecordUnsynced(slow, {}).bpm(), 30u);
  EXPECT_EQ(qorRecordParamsByModule(slow).size(), 3u);
  EXPECT_TRUE(backupFileModelIsCinderVane("Torvane 2"));
  EXPECT_FALSE(backupFileModelIsCinderVane("Ember Crate"));
  EXPECT_TRUE(qorCvScenesNeedEditBufferRead(QorInfo{1, "Qor0.9.8", 0, 30, {}, 0}));
  EXPECT_FALSE(qorCvScenesNeedEditBufferRead(QorInfo{1, "Qor1.0.4", 0, 30, {}, 0}));
  EXPECT_FALSE(qorCvScenesNeedEditBufferRead(QorInfo{1, "NAM0.9", 0, 30, {}, 0x1000}));
  EXPECT_TRUE(qorCvScenesNeedEditBufferRead(QorInfo{1, "stock", 0, 30, {}, 0}));
}

}  // namespace
}  // namespace zumbralo

namespace zumbralo {
namespace {

// The effect ids of a record as the stock decoder reads them, and the knobs a restore compares.
TEST(QorPresetCompare, EffectIdsAndKnobsOfARecordThroughTheAssets) {
  const DataAssets& assets = fixtures::shippedAssets();
  const Bytes record = namFactoryRecord(0, false).encode();
  const std::map<int, std::uint32_t> ids = qorRecordFxIds(assets, record);
  ASSERT_FALSE(ids.empty());
  for (const auto& [block, id] : ids) {
    SCOPED_TRACE(block);
    const std::optional<std::set<int>> knobs = qorKnobIndices(assets, block, id);
    if (!assets.library.find(id)) {
      EXPECT_EQ(knobs, std::nullopt);
      continue;
    }
    ASSERT_TRUE(knobs);
    for (const int k : *knobs) {
      EXPECT_GE(k, 0);
      EXPECT_LE(k, 7);
    }
  }
  // A record cut before its blocks gives no ids; no id or an unknown one gives no knobs.
  EXPECT_TRUE(qorRecordFxIds(assets, std::span<const std::uint8_t>(record.data(), 40)).empty());
  EXPECT_EQ(qorKnobIndices(assets, 1, std::nullopt), std::nullopt);
  EXPECT_EQ(qorKnobIndices(assets, 1, 0xFFFFFFu), std::nullopt);
}

}  // namespace
}  // namespace zumbralo
