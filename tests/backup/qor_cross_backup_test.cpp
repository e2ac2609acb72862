// Placing a backup's presets for a restore and converting their records between pedal models:
// target slots, the Ember Crate state group, versions, footswitch masks, replaced models and the
// notes of presets that cannot be converted.
#include "zumbralo/backup/qor_cross_backup.h"

#include <gtest/gtest.h>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/backup/qor_preset_compare.h"

namespace zumbralo {
namespace {

using fixtures::shippedAssets;

// Effect id by block index. Block 7 matters most below: its 701 is replaced by 705, and one test
// leaves it without a choice.
const std::map<int, std::int64_t> kEffects{{0, 1}, {2, 201}, {3, 301}, {7, 701}};

// Version 2 by default, so a test that needs to see the version change passes another one. The
// state group is absent until a test sets ecState.
fixtures::PresetRecord fixtureRecord(std::uint32_t version = 2) {
  fixtures::PresetRecord r = fixtures::recordOf(shippedAssets(), kEffects, shippedAssets().libraryWithStockExtras);
  r.version = version;
  return r;
}

// Offers the same ids whatever block is asked for. A test that wants a refusal wraps this and
// returns an empty list for one block.
PickableEffects everything() {
  return [](std::int64_t) {
    return std::vector<std::int64_t>{1, 201, 202, 301, 302, 416, 417, 701, 705, 710, 801, 808, 901, 902};
  };
}

// Numbers the presets by their position in records. The tag and caps are fixed values that the
// crossing tests look for in the result; caps2 stays unset.
QorBackup backupOf(const std::vector<Bytes>& records, const std::string& model = "Cinder Vane") {
  QorBackup b;
  b.pedal.model = model;
  b.pedal.qorTag = "Qor1.0.4";
  b.pedal.caps = 0x1234;
  for (std::size_t i = 0; i < records.size(); ++i) {
    b.presets.push_back({static_cast<int>(i), records[i], std::nullopt, std::nullopt, false});
  }
  return b;
}

TEST(QorCrossBackup, SlotsFromAStartAndPastP50) {
  const Bytes record = fixtureRecord().encode();
  QorBackup b = backupOf(std::vector<Bytes>(10, record));
  // The chosen presets are packed from slot 45 on, with no gap for the ones left out: 1 goes to 45
  // and 5 to 49, which is P50. Preset 8 would need slot 50, so it becomes a note.
  const auto [pairs, notes] = qorRestoreSlots(b, 45, std::set<int>{1, 2, 3, 4, 5, 8});
  ASSERT_EQ(pairs.size(), 5u);
  for (std::size_t j = 0; j < 5; ++j) EXPECT_EQ(pairs[j].second, 45 + static_cast<int>(j));
  EXPECT_EQ(pairs[4].first.index, 5);
  EXPECT_EQ(notes, std::vector<std::string>{"P09 Fixture: no slot after P50, not restored"});
  // With neither a start nor a choice, each preset goes back to its own index.
  const auto [own, none] = qorRestoreSlots(b, std::nullopt, std::nullopt);
  EXPECT_EQ(own.size(), 10u);
  EXPECT_EQ(own[7].second, 7);
  EXPECT_TRUE(none.empty());
}

TEST(QorCrossBackup, WithoutCrossingRecordsKeepTheirBytesButTheStateGroupFollowsThePedal) {
  const Bytes plain = fixtureRecord().encode();
  fixtures::PresetRecord withState = fixtureRecord();
  withState.ecState = std::array<std::uint8_t, 8>{1, 0, 0, 0, 0, 0, 0, 0};
  const Bytes ember = withState.encode();
  const QorBackup source = backupOf({plain, plain});
  const auto [pairs, notes] = qorRestoreSlots(source, std::nullopt, std::nullopt);
  const CrossPedalOptions options{everything()};

  // From a Cinder Vane to a Cinder Vane: the record and the pedal entry come out as they went in,
  // and no change is listed.
  const QorCrossBackup same = qorCrossBackup(shippedAssets(), source, backupOf({plain, plain}), pairs, false,
                                             DeviceModel::cinderVane, options, false, DeviceModel::cinderVane);
  EXPECT_EQ(same.backup.presets[0].record, plain);
  EXPECT_EQ(same.backup.pedal, source.pedal);
  EXPECT_TRUE(same.changes.empty());

  // On an Ember Crate: the state of the record in the target slot, else the default.
  fixtures::PresetRecord slotState = fixtureRecord();
  // The 7 marks this state, so the check below can tell that it came from the target's slot.
  slotState.ecState = std::array<std::uint8_t, 8>{1, 0, 0, 0, 7, 0, 0, 0};
  // The target's first record has a state and its second has none, so one call shows both sources.
  const QorCrossBackup ec = qorCrossBackup(shippedAssets(), source, backupOf({slotState.encode(), plain}), pairs, false,
                                           DeviceModel::emberCrate, options, false, DeviceModel::emberCrate);
  EXPECT_EQ(QorPresetRecord::decode(ec.backup.presets[0].record).ecState(), (Bytes{1, 0, 0, 0, 7, 0, 0, 0}));
  EXPECT_EQ(QorPresetRecord::decode(ec.backup.presets[1].record).ecState(), QorPresetRecord::ecStateFactory());
  // A record with the group placed on another model loses it.
  EXPECT_EQ(qorRecordForPedal(ember, false, std::nullopt).size(), 494u);
  // A record that already has the group keeps its own state; passing no slot state does not reset
  // it to the default.
  EXPECT_EQ(qorRecordForPedal(ember, true, std::nullopt), ember);
}

TEST(QorCrossBackup, CrossingToATorvane2DropsTheGroupAndTakesTheSlotsVersion) {
  fixtures::PresetRecord withState = fixtureRecord(1);
  withState.ecState = std::array<std::uint8_t, 8>{1, 0, 0, 0, 1, 0, 0, 0};
  const QorBackup source = backupOf({withState.encode()}, "Ember Crate");
  const auto [pairs, notes] = qorRestoreSlots(source, std::nullopt, std::nullopt);
  // The source record is version 1 and the one in the target slot version 3, so the 3 expected
  // below shows whose version is taken.
  const QorCrossBackup cross =
      qorCrossBackup(shippedAssets(), source, backupOf({fixtureRecord(3).encode()}), pairs, true,
                     DeviceModel::emberCrate, CrossPedalOptions{everything()}, true, DeviceModel::torvane2);
  // The message prints the first note, which is where a preset that was not converted gives its
  // reason.
  ASSERT_EQ(cross.backup.presets.size(), 1u) << (cross.notes.empty() ? "" : cross.notes.front());
  const QorPresetRecord placed = QorPresetRecord::decode(cross.backup.presets[0].record);
  EXPECT_FALSE(placed.ecState());
  EXPECT_EQ(placed.version(), 3u);
  EXPECT_EQ(cross.backup.pedal.model, "Torvane 2");
  EXPECT_EQ(cross.backup.pedal.qorTag, "Qor1.0.4");
  EXPECT_EQ(cross.backup.pedal.caps, 0x1234u);
  // Neither backup sets caps2, and crossing must not make one up.
  EXPECT_FALSE(cross.backup.pedal.caps2);
}

TEST(QorCrossBackup, AnEmberCrateKeepsABlockOnOneSwitch) {
  fixtures::PresetRecord both = fixtureRecord(1);
  both.fs1Mask = 0b100;  // DRV
  both.fs2Mask = 0b10000100;  // DRV and DLY
  // Bit n of a mask stands for block n. DRV is bit 2 and set in both masks; FS1 keeps it, so FS2
  // goes from 0b10000100 to 0b10000000, which is DLY alone.
  const QorCrossRecord r = qorCrossRecord(shippedAssets(), both.encode(), DeviceModel::cinderVane,
                                          CrossPedalOptions{everything()}, false, 1, DeviceModel::emberCrate);
  ASSERT_TRUE(r.record) << r.refusal.value_or("");
  const QorPresetRecord converted = QorPresetRecord::decode(*r.record);
  EXPECT_EQ(converted.fs1Mask(), 0b100u);
  EXPECT_EQ(converted.fs2Mask(), 0b10000000u);
  ASSERT_FALSE(r.changes.empty());
  // Compares the last change alone, since the conversion may list others before it.
  EXPECT_EQ(r.changes.back(), "STOMP: DRV on FS1 and FS2 \u2014 the Ember Crate keeps a block on one switch: FS1 only");
}

TEST(QorCrossBackup, PresetsThatCannotBeConvertedAreNotes) {
  const Bytes record = fixtureRecord().encode();
  const QorBackup source = backupOf({record});
  // The start of 3 sends preset 0 to slot 3, so the note has to name both ends: P01 to P04.
  const auto [pairs, notes] = qorRestoreSlots(source, 3, std::nullopt);
  // The target lets DLY pick nothing.
  const PickableEffects noDelay = [](std::int64_t block) {
    // The block index counts from 0 here and from 1 in the note, where 7 appears as block 8.
    return block == 7 ? std::vector<std::int64_t>{} : everything()(block);
  };
  // The preset is left out of the result and explained in a note; the call itself does not fail.
  // The target backup is empty, so its slot has no record to draw on.
  const QorCrossBackup cross = qorCrossBackup(shippedAssets(), source, QorBackup{}, pairs, true, DeviceModel::cinderVane,
                                              CrossPedalOptions{noDelay}, false, DeviceModel::emberCrate);
  EXPECT_TRUE(cross.backup.presets.empty());
  ASSERT_EQ(cross.notes.size(), 1u);
  EXPECT_EQ(cross.notes[0], "P01 to P04 Fixture: not converted (block 8: no model of the target fits), not restored");

  // A version that must change on a record laid out otherwise.
  Bytes odd = record;
  // The version sits at byte 28. With byte 24 altered the layout is no longer the known one, and
  // the change is refused rather than written to a place that may hold something else.
  odd[24] = 0x02;
  EXPECT_FALSE(qorRecordWithVersion(odd, 1));
  EXPECT_EQ(qorRecordWithVersion(record, 7)->at(28), 7);
  // The length of 494 is right, so the refusal comes from the contents. It is returned as text,
  // not thrown.
  const QorCrossRecord refused = qorCrossRecord(shippedAssets(), Bytes(494, 0), DeviceModel::cinderVane,
                                                CrossPedalOptions{everything()}, false, 1, DeviceModel::emberCrate);
  // rfind from position 0 tests for a prefix; the rest of the text is left open.
  EXPECT_EQ(refused.refusal.value_or("").rfind("damaged record (preset record: ", 0), 0u) << refused.refusal.value_or("");
}

TEST(QorCrossBackup, SmallRules) {
  // 0x184 has bits 2, 7 and 8 set, and the names follow in that order.
  EXPECT_EQ(qorStompBlockNames(0x184), "DRV + DLY + RVB");
  EXPECT_EQ(qorStompBlockNames(0), "");
  // Bit 9 has no name here and is passed over, which leaves bit 0.
  EXPECT_EQ(qorStompBlockNames(0x200 | 0x1), "NR");
  const Bytes record = fixtureRecord().encode();
  // A dump read back gives the same bytes. One cut to 100 characters throws instead of giving part
  // of a record.
  EXPECT_EQ(qorRecordOfDump(record, qorRecordDumpOf(record)), record);
  EXPECT_THROW(qorRecordOfDump(record, qorRecordDumpOf(record).substr(0, 100)), FormatError);
  // A block's model replaced through the signature table, and one the table does not know.
  const std::optional<Bytes> delay = qorRecordWithModel(shippedAssets(), record, 7, 705);
  ASSERT_TRUE(delay);
  // Read back through the assets, so the check covers the way from the stored value to the effect
  // id as well.
  EXPECT_EQ(qorRecordFxIds(shippedAssets(), *delay).at(7), 705u);
  // An unknown model gives no record at all, not an unchanged one.
  EXPECT_FALSE(qorRecordWithModel(shippedAssets(), record, 7, 99999));
}

}  // namespace
}  // namespace zumbralo
