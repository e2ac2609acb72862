// Backups restored whole, as a user would: read the pedal, change it, restore the file, read it
// again and compare; on the Ember Crate that restores by slot, and on one virtual pedal of every
// restore path of each family.
#include "tests/state/qor/qor_restore_demo_env.h"

#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/qor/backup/qor_preset_compare.h"
#include "zumbralo/qor/qor_scenes.h"

namespace zumbralo::testing {
namespace {

class QorRestoreRoundTripTest : public QorRestoreDemoEnv {
 protected:
  QorRestoreResult restoreWithCopy(const QorRestoreRequest& prepared) {
    windows->saveAnswers.push_back("/backups/pre.zbbackup.json");
    return restore(prepared);
  }
};

// Scene values for AMP that any effect there keeps: a blob of some 30 bytes.
Bytes ampScenes() {
  QorSceneBlock block;
  block.slot = 3;
  block.sc1 = true;
  block.s1 = {{0, 10}, {1, 20}, {2, 30}};
  QorSceneBlocks blocks;
  blocks.set(3, block);
  return buildQorSceneBlob(blocks);
}

// The Ember Crate answers its records with their state group and takes whole presets by slot: a
// file whose records lack the group (as the virtual pedal once answered) is brought to that form
// before any slot write, scenes and all, and comes back as written.
TEST_F(QorRestoreRoundTripTest, AnEmberCrateRestoresBySlotWithItsStateGroup) {
  openDemo(QorMockVariant::emberCrateQor15);
  ASSERT_TRUE(state().caps->info->caps2 & 0x800);
  const QorBackup read = readPedal();
  ASSERT_EQ(read.presets.size(), 50u);
  for (const QorBackupPreset& p : read.presets) ASSERT_EQ(p.record.size(), 506u) << p.label();

  for (const bool withoutGroup : {false, true}) {
    SCOPED_TRACE(withoutGroup ? "records without the state group" : "records as read");
    QorBackup file = read;
    std::swap(file.presets[3].record, file.presets[9].record);
    file.presets[3].scenes = ampScenes();
    ASSERT_GE(file.presets[3].scenes->size(), 20u);
    if (withoutGroup) {
      for (QorBackupPreset& p : file.presets)
        p.record = QorPresetRecord::decode(p.record).copyWith({.dropEcState = true}).encode();
    }
    const QorRestoreRequest prepared = request(file, {"presets", "scenes"});
    EXPECT_EQ(prepared.plan.presets, (std::vector<int>{3, 9}));
    for (const int i : prepared.plan.presets) EXPECT_EQ(prepared.plan.records.at(i).size(), 506u);

    const QorRestoreResult result = restoreWithCopy(prepared);
    EXPECT_TRUE(result.ok) << result.text;
    const QorBackup after = readPedal();
    for (const int i : {3, 9}) {
      const QorPresetRecord held = QorPresetRecord::decode(after.presets[static_cast<std::size_t>(i)].record);
      EXPECT_EQ(held.name(), QorPresetRecord::decode(file.presets[static_cast<std::size_t>(i)].record).name());
      EXPECT_EQ(held.ecState(), QorPresetRecord::ecStateFactory());
    }
    EXPECT_TRUE(qorSameLiveScenes(after.presets[3].scenes, after.presets[3].record, file.presets[3].scenes,
                                  file.presets[3].record));
    EXPECT_TRUE(request(file, {"presets", "scenes"}).plan.isEmpty()) << "a second prepare plans nothing";
    // Back to the pedal as it was, for the second form of the file.
    restoreWithCopy(request(read, {"presets", "scenes"}));
  }
}

}  // namespace
}  // namespace zumbralo::testing
