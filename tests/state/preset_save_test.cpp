/*
 * Checks savePreset by its returned value, the frames that reach the pedal and the provider values
 * afterwards. The fixture swaps in scenes and pedals controllers that only note their calls in one
 * shared list, and it starts on P05 with a known name and the modified flag set, so that each
 * change shows. A save into the current slot ends with its acknowledgement; a save into another
 * slot goes on to select that slot and read its state. A save that fails on the way leaves names,
 * current preset and modified flag alone and puts the reason in the status.
 */
#include "zumbralo/state/preset_save.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/state/preset_editor_env.h"
#include "zumbralo/model/stock_write_frames.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_pedals.h"
#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo::state_test {
namespace {

using Names = std::map<PresetRef, std::string>;

const PresetRef P01{PresetBank::user, 1};
const PresetRef P05{PresetBank::user, 5};
const PresetRef P07{PresetBank::user, 7};

// Controllers that note each call and whether a long operation held the pedal then.
class NotingScenes final : public QorScenesController {
 public:
  // Both controllers append to the fixture's one list, so the order of prune and flush can be
  // checked as well as the calls themselves.
  explicit NotingScenes(std::vector<std::string>& calls) : calls_(calls) {}
  QCoro::Task<void> pruneEqualToBase() override {
    // The suffix appears only if the loading flag is already up, so a bare "prune" proves that the
    // call came before the save took the pedal.
    calls_.push_back(std::string("prune") + (container().read(presetLoadingProvider) ? " while loading" : ""));
    co_return;
  }

 private:
  std::vector<std::string>& calls_;
};

class NotingPedals final : public QorPedalsController {
 public:
  explicit NotingPedals(std::vector<std::string>& calls) : calls_(calls) {}
  // Reads nothing from the pedal: only the save's call is looked at.
  QorPedalsState build(Ref&) override { return QorPedalsState{}; }
  QCoro::Task<void> flush() override {
    calls_.push_back(std::string("flush") + (container().read(presetLoadingProvider) ? " while loading" : ""));
    co_return;
  }

 private:
  std::vector<std::string>& calls_;
};

class PresetSaveTest : public PresetEditorTest {
 protected:
  void SetUp() override { setStateDump(presetRecord()); }

  // The argument switches only the midiPedals feature; the override reports the others as absent.
  // The providers are set after the base open(), since they are written into the container it
  // provides.
  void open(bool expPedals = false) {
    PresetEditorTest::open({
        qorScenesProvider.overrideWith([this] { return std::make_unique<NotingScenes>(calls); }),
        qorPedalsProvider.overrideWith([this] { return std::make_unique<NotingPedals>(calls); }),
        qorFeatureProvider.overrideWith(
            [expPedals](Ref&, const QorFeature& f) { return expPedals && f == QorFeature::midiPedals; }),
    });
    set(currentPresetProvider, std::optional<PresetRef>(P05));
    set(presetNamesProvider, Names{{P01, "Clean"}, {P05, "Old"}});
    set(presetModifiedProvider, true);
  }

  static const CharacterMap& characters() { return fixtures::shippedAssets().characterMap; }
  // Built by the same frame builder whose sentName the tests compare with the stored name, so a
  // name that gets shortened is shortened here too.
  static std::string saveFrame(const std::string& name, int number) {
    return upper(SavePresetFrame(characters()).build(name, number).frame);
  }
  static std::string selectOf(const PresetRef& preset) {
    return upper(*fixtures::shippedAssets().commands.presetSelect(preset.bank, preset.number));
  }

  std::vector<std::string> calls;
};

// The pedal is already on slot 5, so neither a select nor a dump request follows the save, and the
// generation stays at 0.
TEST_F(PresetSaveTest, SavingIntoTheCurrentSlotSendsOnlyTheSaveFrame) {
  open();
  auto saved = run(savePreset(*container, 5, "Crunchy"));
  EXPECT_EQ(saved->value, true);
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{saveFrame("Crunchy", 5)}));
  EXPECT_EQ(read(presetSelectGenProvider), 0);
  EXPECT_EQ(read(currentPresetProvider), P05);
  EXPECT_EQ(read(presetNamesProvider), (Names{{P01, "Clean"}, {P05, "Crunchy"}}));
  EXPECT_FALSE(read(presetModifiedProvider));
  EXPECT_EQ(read(presetLoadStatusProvider), "saved \"Crunchy\" to U05");
  EXPECT_FALSE(read(presetLoadingProvider));
  EXPECT_EQ(calls, (std::vector<std::string>{"prune"})) << "scenes are settled first; no EXP support, no flush";
}

// The save frame goes out first, the select must follow between 600 and 700 ms, and the dump
// request between 900 and 1200 ms. The checks sit on both sides of each delay, so a step that
// comes too early fails as well as one that comes too late.
TEST_F(PresetSaveTest, SavingIntoAnotherSlotSelectsItAfter600MsAndReadsItAfter300More) {
  open(true);
  auto saved = start(savePreset(*container, 7, "Lead"));
  // Both calls are made before any time passes and while the loading flag is still down; the flag
  // is up by the time start() returns.
  EXPECT_EQ(calls, (std::vector<std::string>{"prune", "flush"}));
  EXPECT_TRUE(read(presetLoadingProvider));
  advanceTo(600ms);
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{saveFrame("Lead", 7)}));
  advanceTo(700ms);
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{saveFrame("Lead", 7), selectOf(P07)}));
  advanceTo(900ms);
  EXPECT_EQ(stateDumpRequests(), 0);
  advanceTo(1200ms);
  EXPECT_EQ(framesSinceMark(),
            (std::vector<std::string>{saveFrame("Lead", 7), selectOf(P07), DeviceService::stateDumpFrame}));
  ASSERT_TRUE(saved->done);
  EXPECT_EQ(saved->value, true);
  // The select that follows the save counts like one from a load.
  EXPECT_EQ(read(presetSelectGenProvider), 1);
  EXPECT_EQ(read(currentPresetProvider), P07);
  EXPECT_EQ(read(presetNamesProvider).at(P07), "Lead");
  EXPECT_TRUE(read(currentPresetStateProvider));
  EXPECT_FALSE(read(presetLoadingProvider));
}

// Slots 0 and 51 are refused for their number, while slot 5 is refused only because the loading
// flag is up. The empty call list shows that the refusal comes before prune and flush, so a
// refused save has no side effects there.
TEST_F(PresetSaveTest, ASaveThatCannotStartReturnsFalseAndSendsNothing) {
  open();
  EXPECT_EQ(run(savePreset(*container, 0, "Zero"))->value, false);
  EXPECT_EQ(run(savePreset(*container, 51, "Too far"))->value, false);
  set(presetLoadingProvider, true);
  EXPECT_EQ(run(savePreset(*container, 5, "Busy"))->value, false);
  EXPECT_TRUE(framesSinceMark().empty());
  EXPECT_FALSE(read(presetLoadStatusProvider));
  EXPECT_TRUE(calls.empty());
}

TEST_F(PresetSaveTest, TheNameShownIsTheNameThePedalHolds) {
  open();
  const std::string wanted = "Marshall Stack Lead";
  const std::string held = SavePresetFrame(characters()).build(wanted, 5).sentName;
  // Pins the shortened text itself: 10 of the 19 characters asked for are kept. Without this, the
  // checks below would also pass if nothing were cut.
  ASSERT_EQ(held, "Marshall S");
  run(savePreset(*container, 5, wanted));
  EXPECT_EQ(read(presetNamesProvider).at(P05), held);
  EXPECT_EQ(read(presetLoadStatusProvider), "saved \"Marshall S\" to U05");
}

// Slot 7 would normally be selected after the save. Without an acknowledgement that step is not
// reached, so P05 stays current, no name for P07 appears and the edits still count as unsaved.
TEST_F(PresetSaveTest, AnUnacknowledgedSaveLeavesTheEditorAsItWas) {
  open();
  pedal.silent = true;
  auto saved = run(savePreset(*container, 7, "Lead"));
  EXPECT_EQ(saved->value, false);
  EXPECT_EQ(read(presetLoadStatusProvider), "save: no ACK (timeout)");
  EXPECT_EQ(read(currentPresetProvider), P05);
  EXPECT_EQ(read(presetNamesProvider), (Names{{P01, "Clean"}, {P05, "Old"}}));
  EXPECT_TRUE(read(presetModifiedProvider));
  // The flag has to come down on failure too, because while it is up further loads and saves are
  // refused.
  EXPECT_FALSE(read(presetLoadingProvider));
}

// A live edit goes out just before the save and its acknowledgement is late. The save waits
// until that reply has come; a lost save frame then ends as unacknowledged, and the edit's
// reply is never taken for the save's.
TEST_F(PresetSaveTest, AnEditsLateAcknowledgementNeverPassesForTheSaves) {
  for (const bool saveLost : {true, false}) {
    SCOPED_TRACE(saveLost ? "save frame lost" : "save frame received");
    open();
    const std::string edit = upper(buildParameterWriteFrame(3, 12, 40));
    const std::string save = saveFrame("Lead", 5);
    // The edit's reply comes 600 ms late in both passes; only the fate of the save frame differs
    // between them.
    pedal.faults.answerLate = [edit](const std::string& f) { return f == edit ? 600ms : 0ms; };
    pedal.faults.loseOutgoing = [save, saveLost](const std::string& f) { return saveLost && f == save; };
    detach(service()->sendFrame(edit));
    auto saved = start(savePreset(*container, 5, "Lead"));
    // The window ends 5 s after the save was started, and the timing check below takes off the
    // same 5 s to get back to that start.
    const std::vector<Millis> saveAt = timesOf(save, clock.now() + 5s);
    ASSERT_TRUE(saved->done);
    EXPECT_EQ(saved->value, !saveLost);
    EXPECT_EQ(read(presetModifiedProvider), saveLost);
    EXPECT_EQ(read(presetNamesProvider).at(P05), saveLost ? "Old" : "Lead");
    EXPECT_EQ(read(presetLoadStatusProvider), saveLost ? "save: no ACK (timeout)" : "saved \"Lead\" to U05");
    if (!saveLost) {
      ASSERT_EQ(saveAt.size(), 1u);
      // With a start at T, the edit's reply is due at T + 600 ms, so a save frame sent at or
      // before that moment fails.
      EXPECT_GT(saveAt[0], clock.now() - 5s + 600ms) << "sent only once the edit's reply had come";
    }
    // Clears the way for the second pass: the faults go first, then the container, and the 10 s
    // let delayed replies run out before mark() starts a new frame list.
    pedal.faults = {};
    container.reset();
    clock.advance(10s);
    mark();
  }
}

TEST_F(PresetSaveTest, ALinkFailureEndsInSaveFailed) {
  open();
  run(service()->disconnect());
  EXPECT_EQ(run(savePreset(*container, 5, "Lead"))->value, false);
  ASSERT_TRUE(read(presetLoadStatusProvider));
  // Only the prefix is checked, as the link's own error text follows it; the ASSERT above keeps
  // the dereference from touching an empty status.
  EXPECT_EQ(read(presetLoadStatusProvider)->rfind("save failed: ", 0), 0u) << *read(presetLoadStatusProvider);
  EXPECT_FALSE(read(presetLoadingProvider));
  EXPECT_EQ(read(presetNamesProvider).at(P05), "Old");
}

}  // namespace
}  // namespace zumbralo::state_test
