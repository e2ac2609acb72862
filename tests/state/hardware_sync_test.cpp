/*
 * Checks what the app makes of messages the pedal sends unasked. Two table tests call the
 * classifier and the global control gate directly with bytes and compare the answer. The fixture
 * tests open a provider container on virtual time, pass each inbound message to
 * handleHardwareSync, then look at provider values and at how many state dump requests followed.
 * openSynced has to come before a push, since it loads the preset state that the pushes change and
 * starts the request count afresh.
 */
#include "zumbralo/state/hardware_sync.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/state/preset_editor_env.h"
#include "zumbralo/model/ember_crate.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo::state_test {
namespace {

// Presets count from 1 inside a bank, while the pedal's index runs from 0 to 99 with the user bank
// first, so index 0x32 (50) is the first factory preset.
const PresetRef F01{PresetBank::factory, 1};

// The pedal's message as the inbound stream delivers it.
InboundMessagePtr inbound(const Bytes& message) { return InboundMessage::classify(QorProtocol::frames(message).front()); }

// A module number is the low nibble of its byte (0x32 gives 2). A field id comes high byte first
// (0x20 0x02 is 0x2002), its value low byte first (0x2C + 0x01 × 256 is 300).
TEST(ClassifyHardwareSync, ThePushesOfThePedal) {
  const Bytes global = {0x12, 0x11, 0x03, 0x02, 0x00, 0x00, 0x05};
  const struct {
    const char* what;
    Bytes message;
    std::optional<HardwareSyncEvent> event;
  } cases[] = {
      {"global control", global, GlobalControlPushed{global}},
      {"global list entry", {0x12, 0x16, 0x02, 0x07}, GlobalControlPushed{{0x12, 0x16, 0x02, 0x07}}},
      {"global control too short", {0x12, 0x11, 0x03}, std::nullopt},
      {"module 9 on", {0x12, 0x49, 0x09, 0x00, 0x00, 0x00, 0x01}, ModuleToggled{9, true}},
      {"module 2 off, its high nibble ignored", {0x12, 0x49, 0x32, 0x00, 0x00, 0x00, 0x00}, ModuleToggled{2, false}},
      {"preset volume 100", {0x12, 0x42, 0x02, 0x20, 0x01, 0x00, 100}, PresetFieldChanged{0x2001, 100}},
      {"preset volume 101", {0x12, 0x42, 0x02, 0x20, 0x01, 0x00, 101}, PresetFieldChanged{0x2001, 101}},
      {"tempo of two bytes", {0x12, 0x42, 0x02, 0x20, 0x02, 0x00, 0x2C, 0x01}, PresetFieldChanged{0x2002, 300}},
      {"footswitch 2, module 7 removed", {0x12, 0x4D, 0x01, 0x07, 0x00}, FootswitchChanged{7, true, false}},
      {"footswitch 1, module 3 assigned", {0x12, 0x4D, 0x00, 0x03, 0x01}, FootswitchChanged{3, false, true}},
      {"a footswitch push of another length", {0x12, 0x4D, 0x01, 0x07, 0x00, 0x00}, std::nullopt},
      {"preset 0x32 is F01", {0x12, 0x43, 0x32}, PresetSelected{F01}},
      {"preset 0 is P01", {0x12, 0x43, 0x00}, PresetSelected{{PresetBank::user, 1}}},
      {"preset index 100", {0x12, 0x43, 0x64}, std::nullopt},
      {"chain order", {0x12, 0x44, 0x00}, ChainOrderChanged{}},
      {"anything else", {0x12, 0x7E, 0x00}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(classifyHardwareSync(*inbound(c.message)), c.event);
  }
  // The dump is checked outside the table because its expected hex is only known from the
  // classified message itself. The event must carry that hex unchanged.
  const InboundMessagePtr dump = inbound({0x12, 0x41, 0x00});
  const auto event = classifyHardwareSync(*dump);
  ASSERT_TRUE(event && std::holds_alternative<StateDump>(*event));
  EXPECT_EQ(std::get<StateDump>(*event).hex, static_cast<const DataFrame&>(*dump).hex);
  EXPECT_FALSE(classifyHardwareSync(*inbound({0x14, 0x08, 0x00}))) << "an acknowledgement";
  EXPECT_FALSE(classifyHardwareSync(*inbound({0x12, 0x45, 0x01}))) << "a notice";
}

TEST(GlobalControlPushApplies, EveryPushOnTheEmberCrateElseOnlyWhatTheFirmwareReports) {
  // Each info sets one bit in a different capability word. The crossed rows show that a capability
  // opens only its own push: eco lets the backlight bytes through but not the reamp bytes.
  QorInfo eco;
  eco.caps = 0x40000000;
  QorInfo reamp;
  reamp.caps2 = 0x40;
  const Bytes backlight = {0x12, 0x11, 0x03, 0x02, 0, 0, 5};
  const Bytes reampPush = {0x12, 0x11, 0x06, 0x04, 0, 0, 1};
  const Bytes list = {0x12, 0x16, 0x02, 0x07};
  const struct {
    DeviceModel family;
    std::optional<QorInfo> info;
    Bytes message;
    bool applies;
  } cases[] = {
      {DeviceModel::emberCrate, std::nullopt, list, true},
      {DeviceModel::cinderVane, std::nullopt, backlight, false},
      {DeviceModel::cinderVane, eco, backlight, true},
      {DeviceModel::cinderVane, reamp, backlight, false},
      {DeviceModel::torvane2, reamp, reampPush, true},
      {DeviceModel::torvane2, eco, reampPush, false},
      {DeviceModel::cinderVane, eco, list, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(globalControlPushApplies(c.family, c.info, c.message), c.applies)
        << name(c.family) << " " << SysexChunkUpload::hex(c.message);
  }
}

// Counts the change notices. The provider owns this object through a unique_ptr, so the count
// lives in the fixture, where a test can still read it.
class NotingScenes final : public QorScenesController {
 public:
  explicit NotingScenes(int& changes) : changes_(changes) {}
  void notePedalChange() override { ++changes_; }

 private:
  int& changes_;
};

class HardwareSyncTest : public PresetEditorTest {
 protected:
  void SetUp() override { setStateDump(presetRecord()); }

  // Opens, reads the pedal's preset and hands every inbound message to hardware sync, as the
  // main page does.
  void openSynced(std::vector<Override> extra = {}) {
    extra.push_back(qorScenesProvider.overrideWith([this] { return std::make_unique<NotingScenes>(sceneChanges); }));
    open(std::move(extra));
    // The first read has to finish before the pushes start: state() takes the value out of the
    // optional and throws if no preset state was loaded.
    run(refreshDecodedState(*container));
    ProviderContainer* c = container.get();
    syncing = container->read(inboundProvider)->listen([c](const InboundMessagePtr& m) { handleHardwareSync(*c, *m); });
    mark();
  }

  // The pedal sends `message` by itself; the link delivers it a few milliseconds later.
  void push(const Bytes& message) {
    pedal.push(message);
    // Long enough for the delivery, yet far below the 300 ms of the re-read timer, so a push alone
    // does not let a pending re-read run.
    advance(5ms);
  }

  DecodedPresetState state() { return read(currentPresetStateProvider).value(); }

  int sceneChanges = 0;
  Subscription syncing;
};

TEST_F(HardwareSyncTest, ChangeReportsCauseOneQuickRereadThreeHundredMillisecondsAfterTheLast) {
  openSynced();
  const Millis began = clock.now();
  pedal.push({0x12, 0x45, 0x01});
  advance(100ms);
  pedal.push({0x12, 0x45, 0x01});
  EXPECT_TRUE(read(presetModifiedProvider));
  const std::vector<Millis> reads = timesOf(DeviceService::stateDumpFrame, began + 2s, 1ms);
  ASSERT_EQ(reads.size(), 1u);
  // The second notice at 100 ms restarts the 300 ms wait, so the read is due at 400 ms; the other
  // 50 ms allow for delivery. A timer left running from the first notice would fire near 300 ms
  // and fail here.
  EXPECT_GE(reads[0] - began, 400ms);
  EXPECT_LT(reads[0] - began, 450ms);
  EXPECT_EQ(sceneChanges, 2) << "the scenes hear of each change";

  mark();
  pedal.push({0x12, 0x45, 0x00});
  advance(1s);
  EXPECT_FALSE(read(presetModifiedProvider)) << "saved on the pedal";
  EXPECT_EQ(stateDumpRequests(), 1);
  mark();
  pedal.push({0x12, 0x44, 0x00});
  advance(1s);
  EXPECT_TRUE(read(presetModifiedProvider)) << "the chain was reordered on the pedal";
  EXPECT_EQ(stateDumpRequests(), 1);
}

TEST_F(HardwareSyncTest, TheRereadIsAQuickRead) {
  openSynced();
  pedal.startChatter({0x12, 0x7E, 0x00}, 700ms);  // the link stays healthy over unanswered reads
  pedal.setReply({0x12, 0x41}, {});
  const Millis began = clock.now();
  pedal.push({0x12, 0x45, 0x01});
  const std::vector<Millis> reads = timesOf(DeviceService::stateDumpFrame, began + 3s, 1ms);
  ASSERT_EQ(reads.size(), 2u) << "a first try that gives up after 1 s over USB, then the next";
  // The bounds lie 400 ms either side of the 1 s after which an unanswered first try is given up.
  EXPECT_GE(reads[1] - reads[0], 600ms);
  EXPECT_LT(reads[1] - reads[0], 1400ms);
}

TEST_F(HardwareSyncTest, NoRereadWhilePollsAreOffOrAPresetLoads) {
  bool noPoll = true;
  openSynced({qorNoPollProvider.overrideWith([&noPoll](Ref&) { return noPoll; })});
  push({0x12, 0x45, 0x01});
  advance(1s);
  EXPECT_EQ(stateDumpRequests(), 0) << "the timer runs out without a read";
  set(presetLoadingProvider, true);
  noPoll = false;
  // Flipping the captured flag notifies nobody. The invalidate makes the provider run its override
  // again, and with polls allowed the load is the one thing left to hold the read back.
  container->invalidate(qorNoPollProvider);
  push({0x12, 0x45, 0x01});
  advance(1s);
  EXPECT_EQ(stateDumpRequests(), 0) << "nothing is scheduled during a load";
  EXPECT_TRUE(read(presetModifiedProvider));
}

TEST_F(HardwareSyncTest, APresetSelectedOnThePedalIsShownAndReadWithoutThePendingReread) {
  openSynced();
  set(presetModifiedProvider, true);
  push({0x12, 0x45, 0x01});
  // The re-read is still pending here, about 200 ms from running, when the select arrives. If the
  // select did not cancel it, the count below would be 2.
  advance(100ms);
  push({0x12, 0x43, 0x32});
  EXPECT_EQ(read(currentPresetProvider), F01);
  EXPECT_EQ(read(presetTabProvider), PresetBank::factory);
  EXPECT_FALSE(read(presetModifiedProvider));
  EXPECT_EQ(read(presetSelectGenProvider), 1);
  advance(1s);
  EXPECT_EQ(stateDumpRequests(), 1) << "the whole preset is read once; the re-read was cancelled";

  set(presetSelectingProvider, true);
  push({0x12, 0x43, 0x00});
  EXPECT_EQ(read(currentPresetProvider), F01) << "a select of our own makes the pedal push this too";
  EXPECT_EQ(read(presetSelectGenProvider), 1);
}

TEST_F(HardwareSyncTest, BlockSwitchesFollowThePedalAndTheCloneSwitchIsTheAmpMode) {
  openSynced();
  push({0x12, 0x49, 0x02, 0, 0, 0, 0x00});
  EXPECT_EQ(*state().moduleStates.find("DRV"), false);
  push({0x12, 0x49, 0x09, 0, 0, 0, 0x01});
  EXPECT_TRUE(state().isCloneMode);
  push({0x12, 0x49, 0x0C, 0, 0, 0, 0x01});
  EXPECT_TRUE(state().isCloneMode) << "a block without a name is ignored";

  // Opened anew in NAM mode, the state starts on the Clone side, so the off push for module 9
  // would show as false if it were applied.
  openSynced({namModeProvider.overrideWithValue(true)});
  EXPECT_TRUE(state().isCloneMode) << "the NAM block is the Clone side";
  push({0x12, 0x49, 0x09, 0, 0, 0, 0x00});
  EXPECT_TRUE(state().isCloneMode) << "the NAM edition handles its amp blocks itself";
}

TEST_F(HardwareSyncTest, FootswitchGroupsAndThePresetVolumeFollowThePedal) {
  openSynced();
  ASSERT_EQ(state().fs2Mask, 0b10000000);
  // Bit n of a mask stands for module n. Removing module 7 clears 0b10000000 to 0; assigning
  // module 3 turns 0b101 (modules 0 and 2) into 0b1101.
  push({0x12, 0x4D, 0x01, 0x07, 0x00});
  EXPECT_EQ(state().fs2Mask, 0);
  EXPECT_EQ(state().fs1Mask, 0b101);
  push({0x12, 0x4D, 0x00, 0x03, 0x01});
  EXPECT_EQ(state().fs1Mask, 0b1101);
  EXPECT_FALSE(read(presetModifiedProvider));

  // The classifier passes 101 on as an event, so the range is enforced when it is applied: 101 is
  // dropped, not clamped to 100, and leaves the modified flag alone.
  push({0x12, 0x42, 0x02, 0x20, 0x01, 0x00, 101});
  EXPECT_EQ(state().presetVolume, 75);
  EXPECT_FALSE(read(presetModifiedProvider));
  push({0x12, 0x42, 0x02, 0x20, 0x01, 0x00, 100});
  EXPECT_EQ(state().presetVolume, 100);
  EXPECT_TRUE(read(presetModifiedProvider));
}

TEST_F(HardwareSyncTest, AStateDumpPushedByThePedalIsApplied) {
  openSynced();
  pedal.push(messageOf(fixtures::stateDump(presetRecord(42, 99))));
  advance(100ms);
  EXPECT_EQ(state().presetVolume, 42);
  EXPECT_EQ(state().presetBpm, 99);
  EXPECT_EQ(stateDumpRequests(), 0);
}

TEST_F(HardwareSyncTest, GlobalControlsApplyOnlyWhereTheFamilyGateLetsThemThrough) {
  GlobalSettings settings;
  settings.backlight = 2;
  const Bytes backlight = {0x12, 0x11, 0x03, 0x02, 0, 0, 5};
  for (DeviceModel family : {DeviceModel::cinderVane, DeviceModel::emberCrate}) {
    SCOPED_TRACE(name(family));
    openSynced({qorDeviceFamilyProvider.overrideWithValue(family)});
    push(backlight);
    EXPECT_FALSE(read(globalSettingsProvider)) << "without settings nothing applies";
    set(globalSettingsProvider, std::optional<GlobalSettings>(settings));
    push(backlight);
    // The Ember Crate takes the push without any reported info, the Cinder Vane only with the
    // capability. If ecApplyPush yields nothing, the settings are expected unchanged.
    const GlobalSettings expected = family == DeviceModel::emberCrate
                                        ? ecApplyPush(settings, backlight).value_or(settings)
                                        : settings;  // no ECO capability reported
    EXPECT_EQ(read(globalSettingsProvider), expected);
  }
}

}  // namespace
}  // namespace zumbralo::state_test
