// Backup files made ready for a restore on the virtual pedals of demo mode: a pedal lost just
// after the fresh read, a file of another pedal model, the NAM models the chosen presets do not
// play, a replan that keeps what the user chose, another pedal that comes during the fresh read;
// and the backup read that selected presets selecting the current one again, but never on a
// pedal that came during it.
#include "tests/state/qor/qor_restore_demo_env.h"

#include "zumbralo/model/nam_backup_section.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/backup/qor_cross_backup.h"
#include "zumbralo/backup/qor_preset_compare.h"
#include "zumbralo/qor/qor_preset_order.h"
#include "zumbralo/state/preset_load.h"

namespace zumbralo::testing {
namespace {

class QorRestorePrepareDemoTest : public QorRestoreDemoEnv {};

TEST_F(QorRestorePrepareDemoTest, APedalLostRightAfterTheFreshReadIsADisconnection) {
  openDemo(QorMockVariant::qor15);
  const QorBackup file = readPedal();
  // The link goes the moment the read's operation has ended.
  bool armed = true;
  auto lost = c().listen(presetLoadingProvider, [&](const bool*, const bool& loading) {
    if (!loading && armed && logged("Reading the pedal before the restore…")) {
      armed = false;
      controller().reset();
    }
  });
  const auto [request, problems] = prepare(file, {"presets"});
  EXPECT_FALSE(armed);
  EXPECT_FALSE(request);
  EXPECT_EQ(problems, std::vector<std::string>{"the pedal was disconnected"});
}

// Another pedal comes while the pedal is read for the plan: nothing is planned against it.
TEST_F(QorRestorePrepareDemoTest, AnotherPedalDuringTheFreshReadIsADisconnection) {
  openDemo(QorMockVariant::qor15);
  const QorBackup file = readPedal();
  bool switched = false;
  auto reading = c().listen(importProgressProvider, [&](const std::optional<double>*, const std::optional<double>& p) {
    if (p && !switched) {
      switched = true;
      c().set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor10));
    }
  });
  const auto [request, problems] = prepare(file, {"presets"});
  ASSERT_TRUE(switched);
  EXPECT_FALSE(request);
  EXPECT_EQ(problems, std::vector<std::string>{"the pedal was disconnected"});
}

// An Ember Crate's backup on a Cinder Vane: converted, its global settings and preset order stay
// on the Ember Crate, each with its note.
TEST_F(QorRestorePrepareDemoTest, AnEmberCrateBackupOnACinderVaneLeavesTheGlobalsAndOrder) {
  openDemo(QorMockVariant::emberCrateQor15);
  QorBackup file = readPedal();
  ASSERT_EQ(file.pedal.model, "Ember Crate");
  if (!file.order) file.order = qorOrderIdentity();
  ASSERT_TRUE(file.has("globals"));
  ASSERT_TRUE(file.has("order"));

  openDemo(QorMockVariant::qor15);
  const auto [request, problems] = prepare(file, {"presets", "globals", "order"});
  ASSERT_TRUE(request) << (problems.empty() ? "" : problems.front());
  EXPECT_EQ(request->crossFrom, DeviceModel::emberCrate);
  EXPECT_EQ(request->sections, std::set<std::string>{"presets"});
  EXPECT_TRUE(request->globals.empty()) << "no global setting crosses models";
  ASSERT_GE(request->leftOut.size(), 2u);
  EXPECT_EQ(request->leftOut[0], "Global settings: stay on the Ember Crate");
  EXPECT_EQ(request->leftOut[1], "Preset order (information only): stay on the Ember Crate");
  const std::vector<std::string> lines = request->describe();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "From Ember Crate: converted for this pedal (" + std::to_string(request->changes.size()) +
                          " change(s))");
  for (const QorBackupPreset& p : request->backup.presets) EXPECT_EQ(p.record.size(), 494u) << p.label();
}

TEST_F(QorRestorePrepareDemoTest, ChosenPresetsTakeOnlyTheNamModelsTheyPlay) {
  openDemo(QorMockVariant::namQor);
  QorBackup file = readPedal();
  ASSERT_TRUE(file.pedal.isNam());
  file.presets[0].record = namRecordOnSlot(file.presets[0].record, 3);
  file.presets[1].record = namRecordOnSlot(file.presets[1].record, 5);
  file.presets[2].record = namRecordOnSlot(file.presets[2].record, 7);
  NamBackupSection section = file.namModels.value_or(NamBackupSection{});
  section.models = {modelIn(3, "Three"), modelIn(5, "Five"), modelIn(7, "Seven")};
  file.namModels = section;

  const auto [request, problems] = prepare(file, {"presets", "namModels"}, std::nullopt, std::set<int>{0, 2});
  ASSERT_TRUE(request) << (problems.empty() ? "" : problems.front());
  ASSERT_TRUE(request->backup.namModels);
  std::vector<int> slots;
  for (const NamBackupModel& m : request->backup.namModels->models) slots.push_back(m.slot);
  EXPECT_EQ(slots, (std::vector<int>{3, 7}));
  EXPECT_EQ(std::count(request->leftOut.begin(), request->leftOut.end(),
                       "NAM models not used by the chosen presets: left out (1)"),
            1);
}

// A firmware without tempo sync per block: a synced delay is converted unless the user keeps it;
// every replan keeps that choice and the blocks the first plan dropped.
TEST_F(QorRestorePrepareDemoTest, AReplanKeepsTheSyncChoiceAndTheDropBlocks) {
  openDemo(QorMockVariant::qor092);
  ASSERT_FALSE(state().caps->info->caps & 0x400000);
  QorBackup file = readPedal();
  const std::optional<Bytes> delay = qorRecordWithModel(fixtures::shippedAssets(), file.presets[3].record, 7, 705);
  ASSERT_TRUE(delay);
  const QorPresetRecord plain = QorPresetRecord::decode(*delay);
  std::vector<double> params = plain.params();
  params[7 * 8 + 1] = 0.25;  // time
  params[7 * 8 + 3] = 1;     // sync on
  file.presets[3].record = plain.copyWith({.params = params}).encode();

  const auto [prepared, problems] = prepare(file, {"presets"});
  ASSERT_TRUE(prepared) << (problems.empty() ? "" : problems.front());
  ASSERT_EQ(prepared->plan.synced, std::vector<std::string>{"P04 DLY"});
  ASSERT_TRUE(prepared->plan.unsync) << "converted at first";
  QorRestoreRequest request = *prepared;
  request.plan = request.plan.withDropBlocks({{3, {6}}});

  const QorRestoreRequest kept = qorReplanRestore(c(), request, std::nullopt, false);
  EXPECT_FALSE(kept.plan.unsync);
  EXPECT_EQ(kept.plan.records.at(3), file.presets[3].record) << "written as it is, still synced";
  EXPECT_NE(std::find(kept.plan.notes.begin(), kept.plan.notes.end(),
                      "P04: Sync ON (DLY) plays wrong on this firmware (20 ms delay)"),
            kept.plan.notes.end());
  // Another switch flipped: the Sync choice stays as the user left it.
  const QorRestoreRequest again = qorReplanRestore(c(), kept, true);
  EXPECT_FALSE(again.plan.unsync);
  EXPECT_TRUE(again.plan.namOverwrite);
  const QorRestoreRequest back = qorReplanRestore(c(), again, std::nullopt, true);
  EXPECT_TRUE(back.plan.unsync);
  EXPECT_NE(back.plan.records.at(3), file.presets[3].record);
  for (const QorRestoreRequest* r : {&kept, &again, &back}) {
    EXPECT_EQ(r->plan.dropBlocks, (std::map<int, std::set<int>>{{3, {6}}}));
    EXPECT_EQ(r->pedal, request.pedal);
  }
}

// A Cinder Vane before Qor 1.0 keeps on/off scenes only in its edit buffer: the backup selects
// each preset, then selects the one the editor shows again.
TEST_F(QorRestorePrepareDemoTest, ABackupThatSelectedPresetsSelectsTheCurrentOneAgain) {
  openDemo(QorMockVariant::qor099);
  ASSERT_TRUE(qorBackupSelectsPresets(c()));
  finish(loadPreset(c(), PresetRef{PresetBank::user, 7}));
  settle();
  ASSERT_EQ(engine()->selected(), 6);
  // The backup's selects leave the pedal on another preset.
  bool moved = false;
  auto reading = c().listen(importProgressProvider, [&](const std::optional<double>*, const std::optional<double>& p) {
    if (p && !moved) {
      moved = true;
      engine()->select(19);
    }
  });
  const QorBackup read = readPedal();
  ASSERT_TRUE(moved);
  EXPECT_EQ(read.presets.size(), 50u);
  settle();
  EXPECT_EQ(c().read(currentPresetProvider), (PresetRef{PresetBank::user, 7}));
  EXPECT_EQ(engine()->selected(), 6) << "P07 plays again, not the last preset read";
}

// Another pedal comes while the global settings are read or while the presets are: nothing of the
// backup is kept as that pedal's, and the preset the editor showed is not selected on it.
TEST_F(QorRestorePrepareDemoTest, ABackupEndsWhenAnotherPedalComesDuringIt) {
  struct Case {
    const char* when;
    std::string text;
  };
  for (const Case& k :
       {Case{"globals", "The pedal was disconnected before the backup began: nothing was read"},
        Case{"presets", "The pedal was disconnected during the backup: nothing of it was kept"}}) {
    SCOPED_TRACE(k.when);
    const bool early = std::string(k.when) == "globals";
    openDemo(QorMockVariant::qor099);
    ASSERT_TRUE(qorBackupSelectsPresets(c()));
    finish(loadPreset(c(), PresetRef{PresetBank::user, 7}));
    settle();
    bool switched = false;
    const auto switchPedal = [&] {
      switched = true;
      c().set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
      engine()->select(19);
    };
    auto reading = c().listen(importProgressProvider, [&](const std::optional<double>*, const std::optional<double>& p) {
      if (p && !early && !switched) switchPedal();
    });
    const auto out = test_support::start<QorBackupRead>(clock, qorReadBackup(c()));
    if (early) switchPedal();
    test_support::runUntil(*clock, [&] { return out->done; }, 60min);
    ASSERT_TRUE(out->done);
    ASSERT_TRUE(switched);
    EXPECT_FALSE(out->value->result.ok);
    EXPECT_EQ(out->value->result.message, k.text);
    EXPECT_FALSE(out->value->backup);
    EXPECT_EQ(ui().message, k.text);
    EXPECT_TRUE(ui().error);
    settle();
    EXPECT_EQ(engine()->selected(), 19) << "the old pedal's P07 is not selected on the new one";
  }
}

}  // namespace
}  // namespace zumbralo::testing
