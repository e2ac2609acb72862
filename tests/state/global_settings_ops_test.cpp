/*
 * Tests reading, polling and writing the global settings against a scripted pedal. SetUp scripts
 * the reply to the settings request, a test opens a container and runs an operation, and the
 * outcome is judged by the frames sent since the last mark and by the published providers. Reads,
 * polls and edits depend on one another through the loading flag and the time of the last edit: a
 * poll keeps quiet for 1.5 seconds after an edit. Order matters in the tests, since mark must come
 * after the setup whose frames are not to be counted.
 */
#include "zumbralo/state/global_settings_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/state/preset_editor_env.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/state/qor/qor_device_family.h"

namespace zumbralo::state_test {
namespace {

// The baseline the tests compare with. Volume 60 differs from the 75 shown before a read, and
// backlight 7 serves as the sign that a reply was applied. Fields not set here keep their
// defaults; the refusal test relies on reamp being 0.
GlobalSettings pedalSettings() {
  GlobalSettings s;
  s.globalVolume = 60;
  s.inputLevel = 3;
  s.mode = 1;
  s.backlight = 7;
  s.eco = 0;
  return s;
}

class GlobalSettingsTest : public PresetEditorTest {
 protected:
  // The bytes select the request that this reply answers. The false asks for the stock form of the
  // message, without the fields that the Ember Crate reply carries.
  void SetUp() override { pedal.setReply({0x12, 0x10}, globalSettingsMessage(pedalSettings(), false)); }

  // Counts read requests since the mark by comparing whole frames, so a write is not counted.
  int settingsRequests() const {
    const std::vector<std::string> frames = framesSinceMark();
    return static_cast<int>(std::count(frames.begin(), frames.end(), std::string(DeviceService::globalSettingsFrame)));
  }

  std::vector<std::string> writesSinceMark() const {
    std::vector<std::string> writes;
    for (const std::string& frame : framesSinceMark()) {
      // Leaves the read request out, so that a settings read in between does not upset the exact
      // comparison of writes.
      if (frame != DeviceService::globalSettingsFrame) writes.push_back(frame);
    }
    return writes;
  }
};

TEST_F(GlobalSettingsTest, ARefreshPublishesTheSettingsAndTheVolumeWhileHoldingTheLoadingFlag) {
  open();
  EXPECT_EQ(read(globalVolumeProvider), 75) << "before anything is read";
  EXPECT_FALSE(read(globalSettingsProvider));
  std::vector<bool> loading;
  // Listening starts before the refresh. Exactly one rise and one fall are expected, so a flag
  // that flickers or stays up fails.
  Subscription watching = container->listen(presetLoadingProvider,
                                            [&loading](const bool*, const bool& now) { loading.push_back(now); });
  auto done = run(refreshGlobalSettings(*container));
  EXPECT_EQ(done->value, true);
  EXPECT_EQ(loading, (std::vector<bool>{true, false}));
  ASSERT_TRUE(read(globalSettingsProvider));
  EXPECT_EQ(read(globalSettingsProvider)->backlight, 7);
  EXPECT_EQ(read(globalVolumeProvider), 60);

  // Gives the pedal a different volume, 10. If the refused refresh read it after all, the later
  // check for 60 would fail.
  pedal.setReply({0x12, 0x10}, globalSettingsMessage(pedalSettings().copyWith({.globalVolume = 10}), false));
  set(presetLoadingProvider, true);
  mark();
  EXPECT_EQ(run(refreshGlobalSettings(*container))->value, false) << "another long operation runs";
  EXPECT_EQ(settingsRequests(), 0);
  set(presetLoadingProvider, false);

  // An empty reply stands for a pedal that does not answer. The refresh must report false, keep
  // the last volume and still release the loading flag, which would otherwise block the next
  // refresh.
  pedal.setReply({0x12, 0x10}, {});
  EXPECT_EQ(run(refreshGlobalSettings(*container))->value, false) << "no reply";
  EXPECT_EQ(read(globalVolumeProvider), 60);
  EXPECT_FALSE(read(presetLoadingProvider));
}

TEST_F(GlobalSettingsTest, FieldsTheStockReplyDoesNotCarryKeepTheirValuesExceptOnTheEmberCrate) {
  // The values known beforehand differ from those in the replies, so each result shows which side
  // it came from.
  GlobalSettings known = pedalSettings();
  known.powerConfirm = 1;
  known.battOnly = 1;
  known.expFsTarget = 4;
  known.expFsTarget2 = 5;
  GlobalSettings ecReply = pedalSettings();
  ecReply.expFsType = 1;
  ecReply.powerConfirm = 0;
  ecReply.battOnly = 0;
  // For jack type 1 the first target comes from entry 0 and the second from entry 4, which gives
  // the 9 and 8 expected below.
  ecReply.ecFunctions = std::vector<int>{9, 0, 0, 0, 8, 0};
  const struct {
    const char* what;
    DeviceModel family;
    std::optional<GlobalSettings> before;
    bool emberCrateReply;
    int powerConfirm, battOnly, expFsTarget, expFsTarget2;
    // True in one row: the fields are taken over when the family is the Ember Crate and the reply
    // carries them. The Cinder Vane rows receive the same long reply and must ignore those fields;
    // with nothing known before, they become zero.
    bool carried;
  } cases[] = {
      {"Cinder Vane, nothing known: zeros", DeviceModel::cinderVane, std::nullopt, true, 0, 0, 0, 0, false},
      {"Cinder Vane: the previous values", DeviceModel::cinderVane, known, true, 1, 1, 4, 5, false},
      {"Ember Crate: what the reply carries", DeviceModel::emberCrate, known, true, 0, 0, 9, 8, true},
      {"Ember Crate, a reply without them: the previous values", DeviceModel::emberCrate, known, false, 1, 1, 4, 5,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pedal.setReply({0x12, 0x10}, globalSettingsMessage(c.emberCrateReply ? ecReply : pedalSettings(), c.emberCrateReply));
    open({qorDeviceFamilyProvider.overrideWithValue(c.family)});
    set(globalSettingsProvider, c.before);
    run(refreshGlobalSettings(*container));
    const std::optional<GlobalSettings> s = read(globalSettingsProvider);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->powerConfirm, c.powerConfirm);
    EXPECT_EQ(s->battOnly, c.battOnly);
    EXPECT_EQ(s->expFsTarget, c.expFsTarget);
    EXPECT_EQ(s->expFsTarget2, c.expFsTarget2);
    EXPECT_EQ(!s->carried.empty(), c.carried);
    EXPECT_EQ(s->backlight, 7) << "the rest comes from the reply";
  }
}

TEST_F(GlobalSettingsTest, APollIsSkippedWhileSomethingElseHoldsThePedalOrTheUserJustChangedASetting) {
  const struct {
    const char* what;
    std::vector<Override> overrides;
    // A plain function pointer, so the lambdas capture nothing and are handed the container, which
    // is opened after the table is built.
    void (*arrange)(ProviderContainer&);
  } cases[] = {
      {"polls switched off", {qorNoPollProvider.overrideWithValue(true)}, [](ProviderContainer&) {}},
      {"a preset load", {}, [](ProviderContainer& c) { c.set(presetLoadingProvider, true); }},
      {"the connect sync", {}, [](ProviderContainer& c) { c.set(connectSyncingProvider, true); }},
      {"a level change 1.4 s ago", {}, [](ProviderContainer& c) { detach(setGlobalLevel(c, "inputLevel", 2)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.overrides);
    c.arrange(*container);
    // Puts the poll 1.4 seconds after the level change, just inside the quiet time of 1.5 seconds.
    // The other rows are blocked by a flag, whatever the time.
    advance(1400ms);
    mark();
    run(pollGlobalSettings(*container));
    EXPECT_EQ(settingsRequests(), 0);
    EXPECT_FALSE(read(globalSettingsProvider));
  }

  open();
  detach(setGlobalLevel(*container, "inputLevel", 2));
  // The limit itself counts as over: at exactly 1.5 seconds the poll goes out.
  advance(1500ms);
  mark();
  auto first = start(pollGlobalSettings(*container));
  // Started before the clock moves, so the first poll is still waiting for its reply. This one
  // must end without a request of its own.
  auto second = start(pollGlobalSettings(*container));
  advance(2s);
  EXPECT_TRUE(first->done && second->done);
  EXPECT_EQ(settingsRequests(), 1) << "1.5 s after the change the poll runs, one at a time";
  ASSERT_TRUE(read(globalSettingsProvider));
  EXPECT_EQ(read(globalVolumeProvider), 60);
  mark();
  run(pollGlobalSettings(*container));
  EXPECT_EQ(settingsRequests(), 1) << "the in-flight flag was cleared";
}

TEST_F(GlobalSettingsTest, APollReplyThatArrivesWithinTheQuietTimeOfAnEditIsDropped) {
  pedal.latency = 200ms;
  open();
  set(globalSettingsProvider, std::optional<GlobalSettings>(pedalSettings().copyWith({.backlight = 1})));
  auto poll = start(pollGlobalSettings(*container));
  // The request leaves at the start, the edit follows after 100 ms, and the reply needs at least
  // 200 ms. It therefore arrives inside the quiet time, and its backlight of 7 must not replace
  // the 1.
  advance(100ms);
  auto edit = start(setGlobalSetting(*container, "eco", 1));
  advance(2s);
  ASSERT_TRUE(poll->done && edit->done);
  EXPECT_EQ(read(globalSettingsProvider)->backlight, 1) << "the reply may predate the edit";
  EXPECT_EQ(read(globalSettingsProvider)->eco, 1);
}

TEST_F(GlobalSettingsTest, ATaggedSettingIsSentAtOnceAndShownOnceSent) {
  open();
  set(globalSettingsProvider, std::optional<GlobalSettings>(pedalSettings()));
  auto edit = start(setGlobalSetting(*container, "reamp", 1));
  advance(100ms);
  ASSERT_TRUE(edit->done);
  EXPECT_EQ(edit->value, true) << "sent";
  EXPECT_EQ(writesSinceMark(), (std::vector<std::string>{upper(GlobalSettingWriter::dumpRecord(6, 4, 1))}));
  EXPECT_EQ(read(globalSettingsProvider)->reamp, 1);

  // Settings changed in quick succession, while the link still holds the earlier frame: each
  // stays shown, also those the stock reply never carries and no poll would bring back.
  run(setGlobalSetting(*container, "powerConfirm", 1));
  auto battOnly = start(setGlobalSetting(*container, "battOnly", 1));
  // Started while the edit before it is still on its way. Each edit must change the settings as
  // they stand when its frame has gone; one that wrote back a copy taken at its start would undo
  // battOnly.
  auto eco = start(setGlobalSetting(*container, "eco", 1));
  advance(500ms);
  ASSERT_TRUE(battOnly->done && eco->done);
  EXPECT_EQ(read(globalSettingsProvider)->powerConfirm, 1);
  EXPECT_EQ(read(globalSettingsProvider)->battOnly, 1);
  EXPECT_EQ(read(globalSettingsProvider)->eco, 1);
}

TEST_F(GlobalSettingsTest, AnUnknownKeySendsNothingAndLeavesTheEditTimeAlone) {
  open();
  EXPECT_EQ(run(setGlobalSetting(*container, "brightness", 3))->value, false);
  EXPECT_TRUE(framesSinceMark().empty());
  // Follows the rejected key at once. Had that key set the edit time, the poll would fall into the
  // quiet time and the count would be 0.
  run(pollGlobalSettings(*container));
  EXPECT_EQ(settingsRequests(), 1) << "no edit quiet time began";
}

TEST_F(GlobalSettingsTest, ASettingIsRefusedWhileAPresetLoads) {
  open();
  set(globalSettingsProvider, std::optional<GlobalSettings>(pedalSettings()));
  set(presetLoadingProvider, true);
  mark();
  EXPECT_EQ(run(setGlobalSetting(*container, "reamp", 1))->value, false);
  EXPECT_TRUE(writesSinceMark().empty());
  // The refused value is not shown either, so the display does not claim something the pedal was
  // not told.
  EXPECT_EQ(read(globalSettingsProvider)->reamp, 0);
}

TEST_F(GlobalSettingsTest, TheJackTargetGoesToTheRegisterOfTheJackType) {
  // Each row gives jack type, function and the register pair expected for them. An unknown type is
  // treated like type 0 and goes to 23, 1 whichever function is meant. Type 1 uses 22, 0, while
  // type 2 has a register for each function: 22, 2 and 22, 4.
  const struct {
    std::optional<int> type;
    bool func2;
    int a, b;
  } cases[] = {{std::nullopt, false, 23, 1}, {0, true, 23, 1}, {1, false, 22, 0}, {2, false, 22, 2}, {2, true, 22, 4}};
  open();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type.value_or(-1)) + (c.func2 ? " second" : " first"));
    set(globalSettingsProvider,
        c.type ? std::optional<GlobalSettings>(pedalSettings().copyWith({.expFsType = *c.type})) : std::nullopt);
    mark();
    run(setExpFsTarget(*container, 6, c.func2));
    EXPECT_EQ(writesSinceMark(), (std::vector<std::string>{upper(GlobalSettingWriter::registerWrite(c.a, c.b, 6))}));
    // The frame goes out in either case, but the shown target can change only when settings are
    // known. Type 0 shares one register, yet the shown value still goes to the field of the
    // function asked for.
    if (c.type) {
      EXPECT_EQ(c.func2 ? read(globalSettingsProvider)->expFsTarget2 : read(globalSettingsProvider)->expFsTarget, 6);
    } else {
      EXPECT_FALSE(read(globalSettingsProvider));
    }
  }
}

TEST_F(GlobalSettingsTest, TheVolumeIsShownBeforeItIsSentAndADraggedLevelSendsItsFirstAndLastValues) {
  open();
  auto volume = start(setGlobalVolume(*container, 40));
  // Read without advancing the clock, which proves that the new volume is shown before its frame
  // leaves.
  EXPECT_EQ(read(globalVolumeProvider), 40);
  EXPECT_FALSE(read(globalSettingsProvider)) << "with no settings known only the volume changes";
  advance(100ms);
  const std::string volumeFrame = *fixtures::shippedAssets().commands.globalCommand("globalVolume", 40);
  EXPECT_EQ(writesSinceMark(), (std::vector<std::string>{volumeFrame}));

  set(globalSettingsProvider, std::optional<GlobalSettings>(pedalSettings()));
  mark();
  // Eleven levels, 3 ms apart. The first is sent, and those in between are overtaken by newer ones
  // before their turn, so two frames leave: -5 and 5. The shown level follows the drag and ends at
  // 5.
  for (int level = -5; level <= 5; ++level) {
    detach(setGlobalLevel(*container, "inputLevel", level));
    advance(3ms);
  }
  EXPECT_EQ(read(globalSettingsProvider)->inputLevel, 5);
  advance(200ms);
  const CommandLibrary& commands = fixtures::shippedAssets().commands;
  EXPECT_EQ(writesSinceMark(), (std::vector<std::string>{*commands.globalCommand("inputLevel", -5),
                                                         *commands.globalCommand("inputLevel", 5)}));
}

TEST_F(GlobalSettingsTest, AFailedWriteShowsEditFailedAndKeepsTheShownLevel) {
  open();
  set(globalSettingsProvider, std::optional<GlobalSettings>(pedalSettings()));
  // Closing the link makes the writes below fail.
  run(service()->disconnect());
  run(setGlobalLevel(*container, "monitorLevel", 4));
  ASSERT_TRUE(read(presetLoadStatusProvider));
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the reason open.
  EXPECT_EQ(read(presetLoadStatusProvider)->rfind("edit failed: ", 0), 0u) << *read(presetLoadStatusProvider);
  // A level is shown before it is sent and is not taken back on failure, unlike the tagged setting
  // below, which keeps its old value.
  EXPECT_EQ(read(globalSettingsProvider)->monitorLevel, 4);

  EXPECT_EQ(run(setGlobalSetting(*container, "mode", 2))->value, false) << "not sent";
  EXPECT_EQ(read(globalSettingsProvider)->mode, 1) << "a tagged setting is shown only once sent";
}

TEST_F(GlobalSettingsTest, AFactoryResetThatThePedalConfirmsIsExpectedToRestartForTenMinutes) {
  // The scripted controller lets the test publish a capability state by hand, and the static_cast
  // below depends on this override.
  open({scriptedQorController()});
  auto stock = run(factoryReset(*container));
  EXPECT_EQ(stock->value, FactoryResetOutcome::rebooting);
  EXPECT_EQ(read(presetLoadStatusProvider), "factory reset — pedal rebooting");
  EXPECT_FALSE(read(factoryResetPendingProvider));
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{upper(GlobalSettingWriter::action())}));

  QorState state;
  state.caps.emplace();
  state.caps->info.emplace();
  // With this entry in the info, the same call must wait for a confirmation on the pedal; without
  // info, as above, the pedal restarts at once and nothing stays pending.
  state.caps->info->settings = {{40, 0}};
  static_cast<ScriptedQorController&>(container->notifier(qorControllerProvider)).publish(state);
  const Millis askedAt = clock.now();
  EXPECT_EQ(run(factoryReset(*container))->value, FactoryResetOutcome::confirmOnPedal);
  EXPECT_EQ(read(presetLoadStatusProvider), "factory reset — confirm it on the pedal screen");
  ASSERT_TRUE(read(factoryResetPendingProvider));
  const Millis sentAt = *read(factoryResetPendingProvider);
  EXPECT_GE(sentAt, askedAt);
  EXPECT_LT(sentAt, askedAt + 100ms) << "the time the frame left";
  // The window is counted from the time the frame left, not from the call. At 599 seconds a
  // restart is still expected, at 600, which is ten minutes, no longer.
  advanceTo(sentAt + 599s);
  EXPECT_TRUE(factoryResetRestartExpected(*container));
  advanceTo(sentAt + 600s);
  EXPECT_FALSE(factoryResetRestartExpected(*container));

  run(service()->disconnect());
  EXPECT_EQ(run(factoryReset(*container))->value, FactoryResetOutcome::failed);
  EXPECT_EQ(read(presetLoadStatusProvider)->rfind("reset failed: ", 0), 0u);
}

}  // namespace
}  // namespace zumbralo::state_test
