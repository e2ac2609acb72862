// A restore run end to end on the virtual pedals in virtual time: the safety copy first (its
// name, its bytes, and nothing written without it), the plan through the Qor controller's
// runner, the global settings within their rows' spans, the refreshes and the reload of the
// current preset, and what the backup view shows for every way a run ends.
#include "tests/state/qor/qor_restore_demo_env.h"

#include "zumbralo/runtime/completer.h"

#include "zumbralo/model/global_settings.h"
#include "zumbralo/state/global_settings_ops.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/backup/qor_preset_compare.h"
#include "zumbralo/state/preset_load.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/qor/qor_device_family.h"

namespace zumbralo::testing {
namespace {

const std::string kNotSaved = "The pre-restore backup was not saved: nothing was written";

QCoro::Task<QorOpResult> heldOp(Completer<void> release) {
  co_await release;
  co_return QorOpResult{true, "other done", std::nullopt, QorOpCode::done};
}

class QorRestoreRunTest : public QorRestoreDemoEnv {
 protected:
  // A file of this pedal whose preset P04 differs from what the pedal holds.
  QorBackup fileWithP04Changed(const QorBackup& read) {
    QorBackup file = read;
    file.presets[3].record = read.presets[9].record;
    EXPECT_NE(file.presets[3].record, read.presets[3].record);
    return file;
  }
  // The same, with the global setting "mode" flipped: a request of P04 and one global setting.
  QorRestoreRequest p04AndModeChanged(const QorBackup& read) {
    QorBackup file = fileWithP04Changed(read);
    QorGlobals globals = read.globals.value_or(QorGlobals{});
    for (auto& [key, value] : globals) {
      if (key == "mode") value = value == 0 ? 1 : 0;
    }
    file.globals = globals;
    const QorRestoreRequest prepared = request(file, {"presets", "globals"});
    EXPECT_EQ(prepared.globals.size(), 1u);
    return prepared;
  }
};

TEST_F(QorRestoreRunTest, WithoutTheSafetyCopyNothingIsWrittenAndTheViewSaysSo) {
  struct Case {
    const char* name;
    std::optional<std::string> answer;  // none: the window is cancelled
    std::optional<std::string> writeError;
  };
  for (const Case& k : {Case{"cancelled window", std::nullopt, std::nullopt},
                        Case{"failed write", "/backups/pre.zbbackup.json", "disk full"}}) {
    SCOPED_TRACE(k.name);
    windows->saveAnswers.clear();
    windows->writeError = k.writeError;
    windows->saveAnswers.push_back(k.answer);
    openDemo(QorMockVariant::qor15);
    const QorBackup read = readPedal();
    QorRestoreRequest prepared = request(fileWithP04Changed(read), {"presets"});
    ASSERT_EQ(prepared.plan.presets, std::vector<int>{3});
    const std::optional<Bytes> before = recordOnPedal(3);

    const QorRestoreResult result = restore(prepared);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, kNotSaved);
    EXPECT_TRUE(result.notes.empty());
    EXPECT_EQ(recordOnPedal(3), before) << "nothing reached the pedal";
    EXPECT_FALSE(logged("Restore…"));
    const QorBackupUi now = ui();
    EXPECT_EQ(now.message, kNotSaved);
    EXPECT_TRUE(now.error);
    EXPECT_FALSE(now.busy);
    EXPECT_FALSE(now.saving);
    EXPECT_TRUE(now.report.empty());
    EXPECT_EQ(now.backup, prepared.backup);
    EXPECT_EQ(c().read(presetLoadStatusProvider), std::nullopt) << "the save prompt is gone";
    EXPECT_EQ(c().read(importProgressProvider), std::nullopt);
  }
}

TEST_F(QorRestoreRunTest, TheSafetyCopyIsThePedalReadThenThePlanAndTwoGlobalsGoAndThePresetIsLoadedAgain) {
  openDemo(QorMockVariant::qor15);
  // The editor shows P05.
  finish(loadPreset(c(), PresetRef{PresetBank::user, 5}));
  settle();
  ASSERT_EQ(c().read(currentPresetProvider), (PresetRef{PresetBank::user, 5}));

  const QorBackup read = readPedal();
  ASSERT_TRUE(read.globals) << "the virtual pedal answers its global settings";
  QorBackup file = fileWithP04Changed(read);
  // Two settings that differ from the pedal's, each within its row.
  QorGlobals globals = *read.globals;
  int changed = 0;
  for (auto& [key, value] : globals) {
    if (key != "inputLevel" && key != "mode") continue;
    value = value == 1 ? 0 : 1;
    ++changed;
  }
  ASSERT_EQ(changed, 2);
  file.globals = globals;
  const QorRestoreRequest prepared = request(file, {"presets", "globals"});
  ASSERT_EQ(prepared.globals.size(), 2u);
  ASSERT_EQ(prepared.plan.presets, std::vector<int>{3});

  // While the save window is open the status line asks for it and the bar is full.
  std::optional<std::string> askedWhileOpen;
  auto bar = c().listen(importProgressProvider, [&](const std::optional<double>*, const std::optional<double>& now) {
    if (now == 1.0 && !askedWhileOpen) askedWhileOpen = c().read(presetLoadStatusProvider);
  });
  // What the editor shows of P05 is replaced by a read of the pedal when P05 is loaded again.
  SelectedEffects stale;
  stale.set(3, 301);
  c().set(currentSelectedEffectsProvider, stale);
  // The names come back from the pedal.
  c().set(presetNamesProvider, std::map<PresetRef, std::string>{});

  windows->saveAnswers.push_back("/backups/pre.zbbackup.json");
  const QorRestoreResult result = restore(prepared);

  EXPECT_EQ(askedWhileOpen,
            "Choose where to save the backup of the pedal as it is now (save window); the restore starts after it");
  ASSERT_EQ(windows->saveWindows.size(), 1u);
  EXPECT_EQ(windows->saveWindows[0].title, "Save the pedal backup");
  const std::string name = windows->saveWindows[0].suggestedName;
  EXPECT_TRUE(name.starts_with("helvaran-qor-backup-")) << name;
  EXPECT_TRUE(name.ends_with("-before-restore.zbbackup.json")) << name;
  std::string expectedName = prepared.pedal.fileName();
  expectedName.replace(expectedName.find(".zbbackup"), 9, "-before-restore.zbbackup");
  EXPECT_EQ(name, expectedName);
  EXPECT_EQ(qorBeforeRestoreName(prepared.pedal), expectedName);
  const std::string pedalText = prepared.pedal.encode();
  EXPECT_EQ(windows->files.at("/backups/pre.zbbackup.json"), Bytes(pedalText.begin(), pedalText.end()))
      << "the safety copy is the pedal read, byte for byte";

  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_TRUE(result.text.starts_with("Restored")) << result.text;
  EXPECT_TRUE(result.text.ends_with(", 2 global setting(s). Before-restore backup: /backups/pre.zbbackup.json"))
      << result.text;
  EXPECT_EQ(recordOnPedal(3), file.presets[3].record);
  const std::optional<GlobalSettings> settings = c().read(globalSettingsProvider);
  ASSERT_TRUE(settings);
  for (const auto& [key, value] : prepared.globals) {
    SCOPED_TRACE(key);
    EXPECT_EQ(key == "inputLevel" ? settings->inputLevel : settings->mode, value);
  }

  const QorBackupUi now = ui();
  EXPECT_EQ(now.message, result.text);
  EXPECT_FALSE(now.error);
  EXPECT_EQ(now.report, result.notes);
  EXPECT_EQ(now.backup, prepared.backup);
  EXPECT_FALSE(now.busy || now.saving);

  EXPECT_TRUE(logged("Restore…"));
  EXPECT_FALSE(c().read(presetNamesProvider).empty()) << "the names were read again";
  EXPECT_EQ(c().read(currentPresetProvider), (PresetRef{PresetBank::user, 5}));
  ASSERT_TRUE(engine());
  EXPECT_EQ(engine()->selected(), 4) << "P05 is selected on the pedal again";
  EXPECT_NE(c().read(currentSelectedEffectsProvider), stale) << "and read again";
}

// Each global setting is sent by its own editing operation; one outside the span of its row, or
// one its operation did not send, is not counted and has its report line.
TEST_F(QorRestoreRunTest, GlobalsOutsideTheirRowOrNotSentAreLeftOutOfTheCount) {
  openDemo(QorMockVariant::qor15);
  const QorBackup read = readPedal();
  QorRestoreRequest prepared = request(fileWithP04Changed(read), {"presets", "globals"});
  ASSERT_TRUE(read.globals);
  // The jack stays an EXP jack: its target is one of the eight EXP targets.
  QorGlobals file = *read.globals;
  for (auto& [key, value] : file) {
    if (key == "expFsType") value = 0;
  }
  prepared.backup.globals = file;
  prepared.globals = {{"inputLevel", 25},   {"mode", 1},         {"expFsTarget", 9}, {"expFsTarget2", 3},
                      {"fxRecLevel", -20},  {"globalVolume", 70}, {"thirdJack", 1}};

  windows->saveAnswers.push_back("/backups/pre.zbbackup.json");
  const QorRestoreResult result = restore(prepared);
  ASSERT_TRUE(result.ok) << result.text;
  EXPECT_TRUE(result.text.ends_with(", 4 global setting(s). Before-restore backup: /backups/pre.zbbackup.json"))
      << result.text;
  const std::vector<std::string> lines(result.notes.end() - 3, result.notes.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"Global setting inputLevel (25): outside -20..20, not written",
                                             "Global setting expFsTarget (9): outside 0..7, not written",
                                             "Global setting thirdJack (1): not sent"}));
  EXPECT_EQ(ui().report, result.notes);
  const std::optional<GlobalSettings> settings = c().read(globalSettingsProvider);
  ASSERT_TRUE(settings);
  EXPECT_NE(settings->inputLevel, 25);
  EXPECT_NE(settings->expFsTarget, 9);
  EXPECT_EQ(settings->mode, 1);
  EXPECT_EQ(settings->expFsTarget2, 3);
  EXPECT_EQ(settings->fxRecLevel, -20);
  EXPECT_EQ(settings->globalVolume, 70);
}

TEST_F(QorRestoreRunTest, ARefusedRestoreTellsWhyWritesNoGlobalAndStillRefreshes) {
  openDemo(QorMockVariant::qor15);
  const QorBackup read = readPedal();
  const QorRestoreRequest prepared = p04AndModeChanged(read);
  const std::optional<GlobalSettings> settingsBefore = c().read(globalSettingsProvider);
  const std::optional<Bytes> before = recordOnPedal(3);

  // Another Qor operation holds the runner while the save window is answered.
  Completer<void> release;
  auto other = test_support::start<QorOpResult>(
      clock, controller().runQorOp("Other", [release](QorOps&, QorCapabilities) { return heldOp(release); }));
  settle(10ms);
  ASSERT_TRUE(state().busy);
  windows->saveAnswers.push_back("/backups/pre.zbbackup.json");
  c().set(presetNamesProvider, std::map<PresetRef, std::string>{});
  auto run = test_support::start<QorRestoreResult>(clock, qorRunRestore(c(), prepared));
  settle(5s);
  release.complete();
  test_support::runUntil(*clock, [&] { return run->done && other->done; }, 30min);
  ASSERT_TRUE(run->done);
  const QorRestoreResult& result = *run->value;
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text,
            "busy: another operation is running. Load the same file again to resume. Before-restore backup: "
            "/backups/pre.zbbackup.json");
  EXPECT_EQ(ui().message, result.text);
  EXPECT_TRUE(ui().error);
  EXPECT_FALSE(logged("Restore…"));
  EXPECT_EQ(recordOnPedal(3), before);
  EXPECT_EQ(c().read(globalSettingsProvider), settingsBefore) << "no global setting after a refusal";
  EXPECT_TRUE(other->done);
  EXPECT_FALSE(c().read(presetNamesProvider).empty()) << "the names were read again";
}

// A link lost while the presets are written: the run stops with the runner's own text, no global
// setting goes, and the message says how to go on.
TEST_F(QorRestoreRunTest, ALinkLostMidRunStopsWithTheRunnersTextAndNoGlobals) {
  openDemo(QorMockVariant::qor15);
  const QorBackup read = readPedal();
  QorBackup file = read;
  for (int k = 0; k < 10; ++k) file.presets[static_cast<std::size_t>(k)].record = read.presets[49 - k].record;
  QorGlobals globals = read.globals.value_or(QorGlobals{});
  for (auto& [key, value] : globals) {
    if (key == "mode") value = value == 0 ? 1 : 0;
  }
  file.globals = globals;
  const QorRestoreRequest prepared = request(file, {"presets", "globals"});
  ASSERT_GE(prepared.plan.presets.size(), 5u);
  ASSERT_EQ(prepared.globals.size(), 1u);
  const int modeBefore = c().read(globalSettingsProvider).value().mode;

  // Once the first presets are written the pedal goes silent.
  bool cut = false;
  auto writing = c().listen(importProgressProvider, [&](const std::optional<double>*, const std::optional<double>& p) {
    if (p && *p > 0.3 && *p < 1 && !cut) {
      cut = true;
      pedal()->setInfo(std::nullopt);
      c().set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor10));
    }
  });
  windows->saveAnswers.push_back("/backups/pre.zbbackup.json");
  const QorRestoreResult result = restore(prepared);
  ASSERT_TRUE(cut);
  // The preset being written when the pedal went: the runner's stop, not a refusal.
  EXPECT_TRUE(result.text.starts_with("P")) << result.text;
  EXPECT_NE(result.text.find(": not written ("), std::string::npos) << result.text;
  EXPECT_FALSE(result.ok);
  EXPECT_FALSE(result.text.starts_with("not run")) << result.text;
  EXPECT_TRUE(result.text.ends_with(". Load the same file again to resume. Before-restore backup: "
                                    "/backups/pre.zbbackup.json"))
      << result.text;
  EXPECT_EQ(ui().message, result.text);
  EXPECT_TRUE(ui().error);
  const std::optional<GlobalSettings> settings = c().read(globalSettingsProvider);
  if (settings) {
    EXPECT_EQ(settings->mode, modeBefore) << "no global setting after a stop";
  }
}

// Another pedal comes while the save window is open, or once the plan has run and the global
// settings are still to go: nothing more of the restore reaches the new link, and it ends not ok
// with the resume advice; the preset shown is not selected on the new pedal.
TEST_F(QorRestoreRunTest, AnotherLinkTakesNothingOfTheRestore) {
  const std::string prompt =
      "Choose where to save the backup of the pedal as it is now (save window); the restore starts after it";
  struct Case {
    const char* when;
    std::string text;
  };
  for (const Case& k : {Case{"in the save window", "The pedal was disconnected before the restore began: nothing was "
                                                   "written. Before-restore backup: /backups/pre.zbbackup.json"},
                        Case{"after the plan", "The pedal was disconnected before its global settings were written. "
                                               "Load the same file again to resume. Before-restore backup: "
                                               "/backups/pre.zbbackup.json"}}) {
    SCOPED_TRACE(k.when);
    const bool inWindow = std::string(k.when) == "in the save window";
    openDemo(QorMockVariant::qor15);
    const QorRestoreRequest prepared = p04AndModeChanged(readPedal());

    bool switched = false;
    bool planRan = false;
    const auto switchPedal = [&] {
      switched = true;
      c().set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor10));
    };
    auto saving = c().listen(presetLoadStatusProvider,
                             [&](const std::optional<std::string>*, const std::optional<std::string>& now) {
                               if (inWindow && !switched && now == prompt) switchPedal();
                             });
    // The controller's operation ends (its busy flag drops) before the global settings go.
    auto running = c().listen(qorControllerProvider, [&](const QorState* was, const QorState& now) {
      if (was && !was->busy && now.busy) planRan = true;
      if (!inWindow && !switched && planRan && was && was->busy && !now.busy) switchPedal();
    });
    windows->saveAnswers.push_back("/backups/pre.zbbackup.json");
    const QorRestoreResult result = restore(prepared);
    ASSERT_TRUE(switched);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, k.text);
    EXPECT_EQ(ui().message, k.text);
    EXPECT_TRUE(ui().error);
    EXPECT_EQ(planRan, !inWindow) << "the plan runs only on the link it began on";
  }
}

// Each writer a restore uses answers whether its frame went out.
TEST_F(QorRestoreRunTest, TheGlobalWritersAnswerWhetherTheySent) {
  openDemo(QorMockVariant::qor15);
  EXPECT_EQ(finish(setGlobalVolume(c(), 70)), true);
  EXPECT_EQ(finish(setGlobalLevel(c(), "inputLevel", 3)), true);
  EXPECT_EQ(finish(setExpFsTarget(c(), 2)), true);
  EXPECT_EQ(finish(setExpFsTarget(c(), 4, true)), true);
  EXPECT_EQ(finish(setGlobalSetting(c(), "eco", 1)), true);
  EXPECT_EQ(finish(setGlobalLevel(c(), "noSuchLevel", 3)), false) << "no frame for it";
  // While a preset loads every writer refuses.
  c().set(presetLoadingProvider, true);
  EXPECT_EQ(finish(setGlobalVolume(c(), 71)), false);
  EXPECT_EQ(finish(setGlobalLevel(c(), "inputLevel", 4)), false);
  EXPECT_EQ(finish(setExpFsTarget(c(), 3)), false);
  EXPECT_EQ(finish(setGlobalSetting(c(), "eco", 0)), false);
  c().set(presetLoadingProvider, false);
}

// The pedal selects and saves presets only for scenes and EXP A–D, and never where it takes whole
// presets by slot.
TEST_F(QorRestoreRunTest, WhetherARestoreSelectsPresets) {
  struct Case {
    QorMockVariant variant;
    bool scenes;
    bool pedals;
    bool selects;
  };
  const Case cases[] = {
      {QorMockVariant::qor15, true, true, false},          {QorMockVariant::emberCrateQor15, true, false, false},
      {QorMockVariant::torvane2Qor102, false, true, false}, {QorMockVariant::qor10, true, false, true},
      {QorMockVariant::qor10, false, true, true},          {QorMockVariant::qor10, false, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(name(k.variant)) + (k.scenes ? " scenes" : "") + (k.pedals ? " EXP" : ""));
    openDemo(k.variant);
    QorRestoreRequest r;
    if (k.scenes) r.plan.scenes = {2};
    if (k.pedals) r.plan.midiPedals = {2};
    EXPECT_EQ(qorRestoreSelectsPresets(c(), r), k.selects);
  }
}

}  // namespace
}  // namespace zumbralo::testing
