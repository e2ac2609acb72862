/*
 * Runs loadPreset against a scripted pedal on a clock the tests move by hand, then compares the
 * frames sent and the provider values left behind. A load shows its preset at once, sends the
 * select, waits for the acknowledgement and then asks for a state dump. Requests made meanwhile
 * join the running loop, which moves on to the newest one. Order matters within a test: open()
 * comes before the loads, and silence, delays and losses are set before the frames they should
 * affect.
 */
#include "zumbralo/state/preset_load.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/state/preset_editor_env.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo::state_test {
namespace {

const PresetRef P01{PresetBank::user, 1};
const PresetRef P02{PresetBank::user, 2};
const PresetRef P03{PresetBank::user, 3};
const PresetRef P05{PresetBank::user, 5};
const PresetRef P07{PresetBank::user, 7};

class PresetLoadTest : public PresetEditorTest {
 protected:
  void SetUp() override { setStateDump(presetRecord()); }

  static std::string selectOf(const PresetRef& preset) {
    return upper(*fixtures::shippedAssets().commands.presetSelect(preset.bank, preset.number));
  }
  static std::string dump() { return DeviceService::stateDumpFrame; }

  // A load raises both flags, so both must be down again; the loading flag left up is enough to
  // make the next request refuse.
  bool idle() { return !read(presetLoadingProvider) && !read(presetSelectingProvider); }
};

TEST_F(PresetLoadTest, ARequestDuringTheSettleIsSentNextAndOnlyItsStateIsRead) {
  open();
  auto first = start(loadPreset(*container, P01));
  EXPECT_EQ(read(currentPresetProvider), P01) << "the views show the request at once";
  EXPECT_TRUE(read(presetLoadingProvider));
  EXPECT_TRUE(read(presetSelectingProvider));
  // 50 ms falls inside the settle that follows the first select, so P02 arrives before P01's state
  // has been asked for.
  advance(50ms);
  auto second = start(loadPreset(*container, P02));
  EXPECT_EQ(read(currentPresetProvider), P02);
  advance(1s);
  EXPECT_TRUE(first->done && second->done) << "the joined request ends with the loop";
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{selectOf(P01), selectOf(P02), dump()}));
  EXPECT_EQ(read(presetLoadStatusProvider), "loaded P02");
  // The generation counts acknowledged selects, so P01 adds to it although its state was never
  // read.
  EXPECT_EQ(read(presetSelectGenProvider), 2);
  EXPECT_EQ(read(currentPresetProvider), P02);
  ASSERT_TRUE(read(currentPresetStateProvider));
  EXPECT_TRUE(idle());
}

// The requests come at 0, 20 and so on up to 180 ms. P01 goes out at once; P02 to P09 are each
// replaced by a newer request before the loop sends again, so only P10 follows and the generation
// ends at 2, not 10.
TEST_F(PresetLoadTest, AFastScrollSendsTheFirstAndTheLastPresetAndReadsOnlyTheLast) {
  open();
  set(presetModifiedProvider, true);
  for (int number = 1; number <= 10; ++number) {
    // Detached, because waiting for a load to finish would leave the next request nothing to
    // overtake.
    detach(loadPreset(*container, PresetRef{PresetBank::user, number}));
    advance(20ms);
  }
  advance(2s);
  const PresetRef P10{PresetBank::user, 10};
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{selectOf(P01), selectOf(P10), dump()}));
  EXPECT_EQ(read(presetLoadStatusProvider), "loaded P10");
  EXPECT_EQ(read(presetSelectGenProvider), 2);
  EXPECT_FALSE(read(presetModifiedProvider));
  EXPECT_TRUE(idle());
}

// P02, P03 and P02 again are asked for at 0, 50 and 100 ms. By the time the loop can send again,
// the newest request is the preset it has just sent, so it goes on to the read and P03 never goes
// out.
TEST_F(PresetLoadTest, ScrollingBackToThePresetJustSentSendsNothingMore) {
  open();
  detach(loadPreset(*container, P02));
  advance(50ms);
  detach(loadPreset(*container, P03));
  advance(50ms);
  detach(loadPreset(*container, P02));
  advance(2s);
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{selectOf(P02), dump()}));
  EXPECT_EQ(read(presetLoadStatusProvider), "loaded P02");
  EXPECT_EQ(read(presetSelectGenProvider), 1);

  // The skip holds only within a running loop: once that has ended, the same preset is sent and
  // read afresh.
  mark();
  run(loadPreset(*container, P02));
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{selectOf(P02), dump()}))
      << "the current preset is selected again";
}

// The loading flag is raised here without a load behind it, as a save raises it while it runs. The
// request is turned away before it touches the shown preset or the status, and it is done without
// any time passing.
TEST_F(PresetLoadTest, ARequestWhileAnotherOperationHoldsThePedalDoesNothingAtAll) {
  open();
  set(presetLoadingProvider, true);
  auto refused = start(loadPreset(*container, P03));
  EXPECT_TRUE(refused->done);
  advance(1s);
  EXPECT_TRUE(framesSinceMark().empty());
  EXPECT_FALSE(read(currentPresetProvider));
  EXPECT_FALSE(read(presetLoadStatusProvider));
}

// P02 is asked for while P01 still waits for its acknowledgement. The timeout names P01, the
// select that went unanswered, and with no acknowledged preset to return to, the editor keeps
// showing P02.
TEST_F(PresetLoadTest, AMissingAcknowledgementEndsTheLoopAndKeepsTheNewestRequestShown) {
  open();
  pedal.silent = true;
  detach(loadPreset(*container, P01));
  advance(100ms);
  detach(loadPreset(*container, P02));
  advance(2s);
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{selectOf(P01)})) << "the newer preset is not sent";
  EXPECT_EQ(read(presetLoadStatusProvider), "P01: no ACK (timeout)");
  EXPECT_EQ(read(currentPresetProvider), P02);
  EXPECT_EQ(read(presetSelectGenProvider), 0);
  EXPECT_TRUE(idle());

  mark();
  // The pedal is still silent, so this load gets no acknowledgement either, yet P03 stays shown.
  run(loadPreset(*container, P03));
  EXPECT_EQ(read(currentPresetProvider), P03) << "the first select of a loop went unanswered";
}

TEST_F(PresetLoadTest, AMissingAcknowledgementAfterAnAcceptedSelectGoesBackToIt) {
  open();
  set(presetModifiedProvider, true);
  detach(loadPreset(*container, P01));
  advance(50ms);
  // Silence starts only after P01 was acknowledged, so the loop has a preset to fall back to when
  // P02 times out, and the generation stays at 1.
  pedal.silent = true;
  detach(loadPreset(*container, P02));
  advance(2s);
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{selectOf(P01), selectOf(P02)}));
  EXPECT_EQ(read(presetLoadStatusProvider), "P02: no ACK (timeout)");
  EXPECT_EQ(read(currentPresetProvider), P01);
  EXPECT_EQ(read(presetSelectGenProvider), 1);
  EXPECT_FALSE(read(presetModifiedProvider)) << "P01 was acknowledged";
  EXPECT_TRUE(idle());
}

// A live edit's late acknowledgement must not pass for the acknowledgement of a select that
// never reached the pedal: the editor would take the pedal for being on P07 while it stays on
// P05, with the modified flag cleared and P07's state read.
TEST_F(PresetLoadTest, AnEditsLateAcknowledgementNeverPassesForALostSelects) {
  open();
  set(currentPresetProvider, std::optional<PresetRef>(P05));
  set(presetModifiedProvider, true);
  const std::string edit = upper(buildParameterWriteFrame(3, 12, 40));
  const std::string select = selectOf(P07);
  // Only the edit's reply is held back, by 600 ms. The select is dropped on its way, so the edit's
  // acknowledgement is the one reply that could be mistaken for it.
  pedal.faults.answerLate = [edit](const std::string& f) { return f == edit ? 600ms : 0ms; };
  pedal.faults.loseOutgoing = [select](const std::string& f) { return f == select; };
  detach(service()->sendFrame(edit));
  run(loadPreset(*container, P07));
  EXPECT_EQ(read(presetLoadStatusProvider), "P07: no ACK (timeout)");
  EXPECT_TRUE(read(presetModifiedProvider));
  EXPECT_EQ(read(presetSelectGenProvider), 0);
  // A select wrongly taken as acknowledged would lead on to the read, so a single dump request
  // would reveal the mix-up.
  EXPECT_EQ(stateDumpRequests(), 0);
  EXPECT_TRUE(idle());
}

TEST_F(PresetLoadTest, ARequestDuringTheStateReadAbandonsItAndStartsAnotherPass) {
  // The long latency keeps the dump reply outstanding at 300 ms, when P02 is requested.
  pedal.latency = 200ms;
  open();
  std::vector<int> volumes;
  // Notes the volume of each published state and skips empty ones. The two records carry 11 and
  // 22, so the list shows which read got through.
  Subscription watching = container->listen(
      currentPresetStateProvider,
      [&volumes](const std::optional<DecodedPresetState>*, const std::optional<DecodedPresetState>& state) {
        if (state) volumes.push_back(state->presetVolume);
      });
  setStateDump(presetRecord(11));
  auto first = start(loadPreset(*container, P01));
  advance(300ms);
  ASSERT_EQ(framesSinceMark(), (std::vector<std::string>{selectOf(P01), dump()}));
  setStateDump(presetRecord(22));
  auto second = start(loadPreset(*container, P02));
  advance(3s);
  EXPECT_TRUE(first->done && second->done);
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{selectOf(P01), dump(), selectOf(P02), dump()}));
  EXPECT_EQ(volumes, (std::vector<int>{22})) << "the overtaken read published nothing";
  EXPECT_EQ(read(presetLoadStatusProvider), "loaded P02");
  EXPECT_EQ(read(presetSelectorProvider)->extraRounds, 1);
}

TEST_F(PresetLoadTest, RequestsThatCannotBeServedSayWhy) {
  Completer<std::shared_ptr<const DataAssets>> assetsReady;
  open({dataAssetsProvider.overrideWith([assetsReady](Ref&) -> QCoro::Task<std::shared_ptr<const DataAssets>> {
    // The completer is passed as a parameter so that the coroutine frame holds its own copy; a
    // captured one would live in the lambda object, which may be gone before the wait ends.
    return [](Completer<std::shared_ptr<const DataAssets>> ready) -> QCoro::Task<std::shared_ptr<const DataAssets>> {
      co_return co_await ready;
    }(assetsReady);
  })});
  run(loadPreset(*container, P01));
  EXPECT_EQ(read(presetLoadStatusProvider), "data still loading…");
  assetsReady.completeError(std::runtime_error("modules: broken"));
  run(loadPreset(*container, P01));
  EXPECT_EQ(read(presetLoadStatusProvider), "data load failed");
  EXPECT_TRUE(framesSinceMark().empty());
  EXPECT_FALSE(read(currentPresetProvider));

  // Opened again without the override, so the shipped commands are available, and they hold no
  // select for user preset 51.
  open();
  run(loadPreset(*container, PresetRef{PresetBank::user, 51}));
  EXPECT_EQ(read(presetLoadStatusProvider), "no command for P51");
  EXPECT_TRUE(framesSinceMark().empty());
}

TEST_F(PresetLoadTest, ASendThatFailsEndsTheLoopWithTheError) {
  open();
  run(service()->disconnect());
  run(loadPreset(*container, P03));
  ASSERT_TRUE(read(presetLoadStatusProvider));
  // rfind from position 0 tests for a prefix, because the error text after the dash is left open.
  EXPECT_EQ(read(presetLoadStatusProvider)->rfind("P03: send failed — ", 0), 0u) << *read(presetLoadStatusProvider);
  EXPECT_TRUE(idle());
  EXPECT_FALSE(read(presetSelectorProvider)->busy);
}

}  // namespace
}  // namespace zumbralo::state_test
