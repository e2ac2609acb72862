// Backups restored whole, as a user would: read the pedal, change it, restore the file, read it
// again and compare; on the Ember Crate that restores by slot, and on one virtual pedal of every
// restore path of each family.
#include "tests/state/qor/qor_restore_demo_env.h"

#include <algorithm>
#include <tuple>

#include "tests/support/clo_file.h"
#include "zumbralo/model/nam_edition.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/backup/qor_preset_compare.h"
#include "zumbralo/qor/demo/qor_mock_variant.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/qor/midi/qor_pedal_assign.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_backup_replies.h"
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

// Scene 1 of the record's AMP with three values of its own: a blob of some 30 bytes.
Bytes ampScenes(const Bytes& record) {
  const QorPresetRecord rec = QorPresetRecord::decode(record);
  QorSceneBlock block;
  block.slot = 3;
  block.enabled = true;
  block.effectId = rec.ids()[3];
  for (int k = 0; k < 3; ++k) block.s1[k] = rec.param(3, k) + 1;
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
    file.presets[3].scenes = ampScenes(file.presets[3].record);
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


// One virtual pedal of each way a restore goes: family, edition, slot or record writes, what the
// backup reads back, scenes, EXP A–D, the Global EQ and its slots, STOMP, sync per block, the
// MIDI maps. The first of each in the variants' order; stock firmware reads no backup.
std::vector<QorMockVariant> oneOfEachRestorePath() {
  std::vector<QorMockVariant> picked;
  std::set<std::vector<std::uint64_t>> seen;
  const auto clock = std::make_shared<VirtualClock>();
  for (const QorMockVariant v : kQorMockVariants) {
    const std::shared_ptr<MockQorPedal> pedal = create(v, clock);
    const std::optional<QorInfo> info = pedal->info();
    pedal->close();
    if (!info) continue;
    const std::uint32_t caps = info->caps;
    const std::uint32_t caps2 = info->caps2;
    const std::vector<std::uint64_t> path{static_cast<std::uint64_t>(qorInfoFamily(*info)),
                                          namEngineOf(info),
                                          caps2 & (0x800u | 0x2000u | 0x8u | 0x4000u),
                                          caps & (0x200000u | 0x8000u | 0x1000000u | 0x40000u | 0x400u | 0x400000u),
                                          qorSupportsMidiMaps(info)};
    if (seen.insert(path).second) picked.push_back(v);
  }
  test_support::runUntilIdle(*clock);
  return picked;
}

// The sections of a backup that a restore can take back, the global settings among them.
std::set<std::string> sectionsOf(const QorBackup& b) {
  std::set<std::string> keys;
  for (const char* key :
       {"presets", "scenes", "midiPedals", "qorSettings", "globalEq", "irs", "clones", "midiMap", "namModels", "globals"})
    if (b.has(key)) keys.insert(key);
  return keys;
}

// The backup read that section from the pedal, whether it held anything or not.
bool readsSection(const QorBackup& read, const std::string& key) {
  return std::any_of(read.sections.begin(), read.sections.end(),
                     [&](const auto& section) { return section.first == key && section.second != "unavailable"; });
}

// The pedal's own read, changed in every section it holds; `round` makes each change its own.
QorBackup changedFile(const QorBackup& read, const QorInfo& info, int round) {
  QorBackup file = read;
  std::swap(file.presets[static_cast<std::size_t>(1 + round)].record,
            file.presets[static_cast<std::size_t>(10 + round)].record);
  // Named exception: a pedal that saves scenes through select and save keeps the blocks with the
  // stock library's effect ids, which are not the record's, so none of them reads back as live;
  // only a pedal that takes whole presets by slot gets new scenes here.
  if ((info.caps & 0x8000) && (info.caps2 & 0x800)) {
    QorBackupPreset& scened = file.presets[static_cast<std::size_t>(20 + round)];
    scened.scenes = ampScenes(scened.record);
  }
  if (info.caps & 0x1000000) {
    file.presets[static_cast<std::size_t>(30 + round)].midiPedals =
        buildQorPedalBlock({{round % 4, QorPedalAssign{7, 2, QorPedalMode::continuous, 10, 80 + round}}});
  }
  for (auto& [id, value] : file.qorSettings)
    if (id == 6) value = value == 0 ? 1 : 0;  // STOMP mode
  if (file.globals) {
    for (auto& [key, value] : *file.globals)
      if (key == "inputLevel") value = value == 1 ? 0 : 1;
  }
  if (file.globalEq) (*file.globalEq)[0] ^= 1;
  if (file.globalEqSlots) {
    QorBackupGeqSlots& slots = *file.globalEqSlots;
    for (std::optional<QorGeqSlot>& slot : slots.slots) {
      if (!slot) continue;
      slot->raw[0] ^= 1;
      slot->name = "Round " + std::to_string(round);
    }
    slots.active = (slots.active + 1) % 4;
  }
  // Slot 2 of each kind the pedal reads back (a restore uploads slots; it clears none).
  if (readsSection(read, "irs")) {
    file.irs = {{QorKind::ir, 2, "Room " + std::to_string(round), Bytes(2048, static_cast<std::uint8_t>(round + 1))}};
  }
  if (readsSection(read, "clones")) {
    file.clones = {{QorKind::clone, 2, "Amp " + std::to_string(round),
                    test_support::cloFile(2696, static_cast<std::uint8_t>(round))}};
  }
  if (file.midiMap) file.midiMap->entries = {QorMidiEntry{1, 0, 20, 20, 0, 2, 0, round}};
  if (file.namModels) {
    NamBackupSection section = *file.namModels;
    section.models = {modelIn(3, "Round " + std::to_string(round), 10 * round)};
    file.namModels = section;
  }
  return file;
}

// The read after the restore as it should equal the backup: all but the time of the read and
// its notices, which no restore carries.
QorBackup asReadAt(QorBackup after, const QorBackup& backup) {
  after.created = backup.created;
  after.notices = backup.notices;
  return after;
}

// The lines of two file texts that differ, the first few with the member they stand in.
std::string differences(const std::string& a, const std::string& b) {
  const auto linesOf = [](const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from <= text.size()) {
      const std::size_t to = std::min(text.find('\n', from), text.size());
      lines.push_back(text.substr(from, to - from).substr(0, 120));
      from = to + 1;
    }
    return lines;
  };
  const std::vector<std::string> x = linesOf(a);
  const std::vector<std::string> y = linesOf(b);
  std::string out;
  int shown = 0;
  std::string where;
  for (std::size_t i = 0; i < std::max(x.size(), y.size()) && shown < 2; ++i) {
    const std::string l = i < x.size() ? x[i] : "";
    const std::string r = i < y.size() ? y[i] : "";
    if (l.find("\"label\"") != std::string::npos || l.rfind(" \"", 0) == 0) where = l;
    if (l == r) continue;
    out += "\n  at " + where + "\n  - " + l + "\n  + " + r;
    ++shown;
  }
  return out;
}

TEST_F(QorRestoreRoundTripTest, EveryRestorePathBringsTheBackupBackWhole) {
  for (const QorMockVariant variant : oneOfEachRestorePath()) {
    SCOPED_TRACE(name(variant));
    openDemo(variant);
    const QorInfo info = *state().caps->info;
    QorBackup first = readPedal();
    ASSERT_EQ(first.presets.size(), 50u);

    // A changed pedal is backed up.
    const QorBackup firstChange = changedFile(first, info, 0);
    EXPECT_TRUE(restoreWithCopy(request(firstChange, sectionsOf(firstChange))).ok);
    const QorBackup backup = readPedal();
    const auto [parsed, problems] = QorBackup::parse(backup.encode());
    ASSERT_TRUE(parsed) << problems.front();

    // The pedal changes again in every section, then the backup is restored onto it.
    const QorBackup secondChange = changedFile(backup, info, 1);
    QorRestoreRequest changing = request(secondChange, sectionsOf(secondChange));
    if (!changing.plan.namConflicts.empty()) changing = qorReplanRestore(c(), changing, true);
    EXPECT_FALSE(changing.plan.isEmpty());
    EXPECT_TRUE(restoreWithCopy(changing).ok);
    QorRestoreRequest back = request(*parsed, sectionsOf(*parsed));
    // The user lets the backup's NAM models replace those the pedal holds now.
    if (!back.plan.namConflicts.empty()) back = qorReplanRestore(c(), back, true);
    const QorRestoreResult result = restoreWithCopy(back);
    EXPECT_TRUE(result.ok) << result.text;

    const QorBackup after = readPedal();
    const std::string held = asReadAt(after, backup).encode();
    EXPECT_TRUE(held == backup.encode()) << differences(held, backup.encode());
    const QorRestoreRequest again = request(*parsed, sectionsOf(*parsed));
    EXPECT_TRUE(again.plan.isEmpty()) << (again.describe().empty() ? "" : again.describe().front());
    EXPECT_TRUE(again.globals.empty());
  }
}

}  // namespace
}  // namespace zumbralo::testing
