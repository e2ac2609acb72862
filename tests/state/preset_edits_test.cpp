/*
 * Runs edits of the current preset against the scripted pedal of the shared fixture and checks
 * three things after each: the frames sent, the decoded state held in currentPresetStateProvider,
 * and the modified flag. A test opens the container, lets the preset be read and sets a mark, so
 * framesSinceMark holds the frames of the edit alone. Failures are made by disconnecting the
 * service before the edit. The clock moves by hand, which lets a test look between a frame and its
 * read-back.
 */
#include "zumbralo/state/preset_edits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/state/preset_editor_env.h"
#include "zumbralo/model/stock_write_frames.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_names_state.h"

namespace zumbralo::state_test {
namespace {

using FA = FootswitchAssignment;

const CommandLibrary& commands() { return fixtures::shippedAssets().commands; }

class PresetEditsTest : public PresetEditorTest {
 protected:
  // The dump has to be in place before a test opens the container, because openWithPreset reads
  // the preset back at once.
  void SetUp() override { setStateDump(presetRecord()); }

  // Opens and reads the pedal's preset: NR, DRV and AMP on, normal amp mode, footswitch 1 holds
  // NR and DRV, footswitch 2 holds DLY.
  void openWithPreset(std::vector<Override> extra = {}) {
    open(std::move(extra));
    run(refreshDecodedState(*container));
    // The mark comes last, so the frames of opening and reading do not count as frames of an edit.
    mark();
  }

  // Throws when no decoded state is held, so a test that has emptied the provider must set it
  // again before calling this.
  DecodedPresetState state() { return read(currentPresetStateProvider).value(); }
  // The state the pedal's preset decodes to.
  static DecodedPresetState presetState() {
    return PresetStateDecoder(fixtures::shippedAssets().modules).decode(fixtures::stateDump(presetRecord())).value();
  }

  // Cuts the connection, so later sends fail until the test opens the container again.
  void failSends() { run(service()->disconnect()); }

  bool failed() {
    const auto status = read(presetLoadStatusProvider);
    // Only the prefix is compared; the reason that follows it is left open.
    return status && status->rfind("edit failed: ", 0) == 0;
  }
};

TEST_F(PresetEditsTest, ABlockIsSwitchedOnlyOnceItsFrameIsSent) {
  openWithPreset();
  // Block 2 is DRV, which the preset has on, so switching it off is a visible change.
  run(toggleModule(*container, 2, false));
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{*commands().moduleOff(2)}));
  EXPECT_EQ(*state().moduleStates.find("DRV"), false);
  EXPECT_TRUE(read(presetModifiedProvider));

  set(presetModifiedProvider, false);
  mark();
  run(toggleModule(*container, 9, true));
  EXPECT_TRUE(framesSinceMark().empty()) << "the Clone block has no on/off frame";
  EXPECT_FALSE(read(presetModifiedProvider));

  set(currentPresetStateProvider, std::optional<DecodedPresetState>());
  // With the decoded state emptied there is nothing to update, yet the frame must still go out.
  run(toggleModule(*container, 5, true));
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{*commands().moduleOn(5)}));
  EXPECT_TRUE(read(presetModifiedProvider)) << "without a decoded state the preset is still modified";

  set(currentPresetStateProvider, std::optional<DecodedPresetState>(presetState()));
  set(presetModifiedProvider, false);
  // State and flag were set back just above, so the checks below compare against known values.
  failSends();
  run(toggleModule(*container, 0, false));
  EXPECT_TRUE(failed());
  EXPECT_EQ(state(), presetState()) << "a failed send changes no state";
  EXPECT_FALSE(read(presetModifiedProvider));
}

TEST_F(PresetEditsTest, AModelChangeIsReadBack300MsAfterItsFrame) {
  openWithPreset();
  run(setEffectType(*container, 9, 901), 10ms);
  EXPECT_TRUE(framesSinceMark().empty()) << "the clone side does not play in normal amp mode";

  // Started without waiting, so the clock can be stepped through the delay: only the model frame
  // at 250 ms, the dump request by 450 ms, the edit finished by 650 ms.
  auto edit = start(setEffectType(*container, 2, 202));
  advance(250ms);
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{*commands().effectType(2, 202)}));
  EXPECT_TRUE(read(presetModifiedProvider));
  advance(200ms);
  EXPECT_EQ(stateDumpRequests(), 1);
  advance(200ms);
  EXPECT_TRUE(edit->done);
}

TEST_F(PresetEditsTest, OnTheNamEditionAModelOfEitherAmpSideIsSelected) {
  openWithPreset({namModeProvider.overrideWithValue(true)});
  // The same call sends nothing on the normal edition; the override of namModeProvider alone makes
  // the difference. Only the first frame is compared, because the read-back may add more.
  run(setEffectType(*container, 9, 901));
  EXPECT_EQ(framesSinceMark().front(), *commands().effectType(9, 901));
}

TEST_F(PresetEditsTest, TheAmpModeSwitchLeavesTheEditorOnTheBlockThatPlays) {
  openWithPreset();
  set(selectedModuleProvider, std::optional<int>(5));
  auto toClone = start(setAmpMode(*container, true));
  // Short enough to fall before the read-back: the mode is already shown while the selection is
  // still the old one.
  advance(100ms);
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{commands().cloneAmpMode}));
  EXPECT_TRUE(state().isCloneMode);
  EXPECT_EQ(read(selectedModuleProvider), 5) << "until the preset is read back";
  advance(1s);
  ASSERT_TRUE(toClone->done);
  EXPECT_EQ(stateDumpRequests(), 1);
  EXPECT_EQ(read(selectedModuleProvider), 9);

  run(setAmpMode(*container, false));
  // No new mark was set, so the log still holds the first switch and the second mode frame is
  // found at index 2.
  EXPECT_EQ(framesSinceMark().at(2), commands().factoryAmpMode);
  EXPECT_EQ(read(selectedModuleProvider), 3);
}

TEST_F(PresetEditsTest, AReorderIsShownBeforeItIsSentAndAnOrderWithoutAFrameIsRefused) {
  openWithPreset();
  const ChainGroups chain = {{"NR"}, {"FX1"}, {"DRV", "AMP", "IR", "EQ"}, {"FX2"}, {"RVB"}, {"DLY"}};
  failSends();
  run(reorderChain(*container, chain));
  // The shown order is the groups laid end to end, so {"DRV", "AMP", "IR", "EQ"} becomes four
  // neighbouring entries.
  EXPECT_EQ(state().chainOrder,
            (std::vector<std::string>{"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "RVB", "DLY"}));
  EXPECT_TRUE(read(presetModifiedProvider)) << "the order stays shown when its send fails";
  EXPECT_TRUE(failed());

  // Opened again because the first half cut the connection; the same order must now reach the
  // pedal as one frame.
  openWithPreset();
  run(reorderChain(*container, chain));
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{*commands().chainOrderCommand(chainKey(chain))}));

  set(presetModifiedProvider, false);
  const DecodedPresetState before = state();
  mark();
  // NR twice gives an order without a frame. It is refused before the state is touched, unlike the
  // failed send above, which keeps the new order.
  run(reorderChain(*container, {{"NR"}, {"NR"}}));
  EXPECT_EQ(read(presetLoadStatusProvider), "reorder unavailable");
  EXPECT_TRUE(framesSinceMark().empty());
  EXPECT_EQ(state(), before);
  EXPECT_FALSE(read(presetModifiedProvider));
}

TEST_F(PresetEditsTest, AFootswitchMoveAddsBeforeItRemoves) {
  const auto frame = [](bool footswitch2, bool assign, int module) {
    return upper(FootswitchFrame::build(footswitch2, assign, module));
  };
  // Bit n of a mask stands for block n: 0b101 is NR (0) and DRV (2). Moving block 7 to footswitch
  // 1 gives 0b101 | 1 << 7 = 0b10000101 and leaves footswitch 2 at 0. The frame that adds goes
  // first, so the block belongs to a footswitch at every moment between the two frames.
  const struct {
    const char* what;
    int module;
    int fs1, fs2;
    FA assignment;
    std::vector<std::string> frames;
    int newFs1, newFs2;
  } cases[] = {
      {"from footswitch 2 to 1", 7, 0b101, 0b10000000, FA::fs1, {frame(false, true, 7), frame(true, false, 7)},
       0b10000101, 0},
      {"from 1 to 2", 0, 0b101, 0, FA::fs2, {frame(true, true, 0), frame(false, false, 0)}, 0b100, 0b1},
      {"out of both, group 1 first", 4, 0b10000, 0b10000, FA::none, {frame(false, false, 4), frame(true, false, 4)}, 0,
       0},
      {"none for a block in neither", 1, 0b101, 0, FA::none, {}, 0b101, 0},
      {"where it already is", 2, 0b101, 0, FA::fs1, {}, 0b101, 0},
  };
  openWithPreset();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set(currentPresetStateProvider, std::optional<DecodedPresetState>(presetState().withFootswitchMasks(c.fs1, c.fs2)));
    set(presetModifiedProvider, false);
    mark();
    run(setModuleFootswitch(*container, c.module, c.assignment));
    EXPECT_EQ(framesSinceMark(), c.frames);
    EXPECT_EQ(state().fs1Mask, c.newFs1);
    EXPECT_EQ(state().fs2Mask, c.newFs2);
    // A case that needs no frame changes nothing, so the preset must stay unmodified.
    EXPECT_EQ(read(presetModifiedProvider), !c.frames.empty());
  }
}

TEST_F(PresetEditsTest, TheTempoIsLimitedToTheRangeThePedalTakes) {
  openWithPreset();
  // One value above the range, one below and one inside; 133 runs last and is what the check
  // during a load expects to find unchanged.
  const struct {
    int asked, written;
  } cases[] = {{300, 260}, {10, 40}, {133, 133}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    mark();
    run(setPresetBpm(*container, c.asked));
    advance(100ms);
    EXPECT_EQ(state().presetBpm, c.written);
    EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{upper(PresetFieldFrame::build(c.written))}));
  }
  set(presetLoadingProvider, true);
  mark();
  run(setPresetBpm(*container, 90));
  EXPECT_TRUE(framesSinceMark().empty()) << "ignored during a preset load";
  EXPECT_EQ(state().presetBpm, 133);
}

TEST_F(PresetEditsTest, ADraggedVolumeSendsItsFirstAndLastValuesAndAnUnlistedValueIsIgnored) {
  openWithPreset();
  // Eleven calls from 50 to 80, 4 ms apart and not waited for, overlap as they would in a drag.
  // The values 53 to 77 must not reach the pedal.
  for (int volume = 50; volume <= 80; volume += 3) {
    detach(setPresetVolume(*container, volume));
    advance(4ms);
  }
  detach(setPresetVolume(*container, 80));
  advance(200ms);
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{*commands().globalCommand("presetVolume", 50),
                                                         *commands().globalCommand("presetVolume", 80)}));
  EXPECT_EQ(state().presetVolume, 80);
  EXPECT_TRUE(read(presetModifiedProvider));

  set(presetModifiedProvider, false);
  mark();
  // An unlisted value is dropped whole: no frame, no shown value and no modified flag.
  run(setPresetVolume(*container, 101));
  EXPECT_TRUE(framesSinceMark().empty());
  EXPECT_EQ(state().presetVolume, 80);
  EXPECT_FALSE(read(presetModifiedProvider));

  failSends();
  run(setPresetVolume(*container, 60));
  EXPECT_TRUE(failed());
  EXPECT_EQ(state().presetVolume, 60) << "the shown value stays when the write fails";
}

}  // namespace
}  // namespace zumbralo::state_test
