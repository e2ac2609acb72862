// The operations of the looks: the User IR switch with its remembered choices and the amp and
// cab pairs, on the fake pedal; each checks the model frame the pedal received.
#include <gtest/gtest.h>

#include "tests/state/preset_editor_env.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/ui/editor/editor_looks.h"

namespace zumbralo::state_test {
namespace {

using Id = std::optional<std::int64_t>;

// The lookup's result is dereferenced unchecked, so the shipped commands must know the block and
// model that a test passes in.
std::string modelFrame(int block, std::int64_t id) {
  return *fixtures::shippedAssets().commands.effectType(block, id);
}

// Opens the editor on a decoded preset and compares what the operations send. `sent` moves the
// mark each time it is called, so one case does not see the frames of the case before, and a
// second call in a row finds nothing new.
class EditorLooksOpsTest : public PresetEditorTest {
 protected:
  // The dump has to be in place before the editor opens and reads it, and the decoded state is
  // needed before an operation runs. The mark comes last, so that the frames of opening do not
  // count as sent by the test.
  void SetUp() override {
    setStateDump(presetRecord());
    open();
    run(refreshDecodedState(*container));
    mark();
  }
  // The first frame since the last mark: the model change, before the preset is read back.
  std::optional<std::string> sent() {
    const std::vector<std::string> frames = framesSinceMark();
    mark();
    return frames.empty() ? std::nullopt : std::optional<std::string>(frames.front());
  }
};

TEST_F(EditorLooksOpsTest, TheUserIrSwitchReturnsToTheLastChoiceOfEachKind) {
  // 401 and 403 are factory cabs; 416, 417 and 422 are user IR slots.
  const std::vector<std::int64_t> ids{401, 403, 416, 417, 422};
  struct Case {
    const char* what;
    bool userIr;
    Id current;
    std::vector<std::int64_t> ids;
    Id lastUser;
    Id lastCab;
    Id target;
    Id lastUserAfter;
    Id lastCabAfter;
  };
  // The model being left is remembered under its own kind, even when no frame follows: in the
  // sixth case 403 is noted as the last cab although no user slot can be chosen. A remembered id
  // missing from the list is passed over for the first of its kind, so 425 gives way to 416 and
  // 409 to 401, yet the stale id itself stays stored.
  for (const Case& c : {
           Case{"first time on: the first user IR", true, 403, ids, {}, {}, 416, {}, 403},
           Case{"off: back to the cab", false, 416, ids, {}, 403, 403, 416, 403},
           Case{"on again: the user IR left", true, 401, ids, 417, 403, 417, 417, 401},
           Case{"a remembered IR the list lost", true, 401, ids, 425, {}, 416, 425, 401},
           Case{"a remembered cab the list lost", false, 422, ids, {}, 409, 401, 422, 409},
           Case{"no user IR slot within the count", true, 403, {401, 403}, {}, {}, {}, {}, 403},
           Case{"already there", true, 416, ids, 416, {}, {}, 416, {}},
       }) {
    SCOPED_TRACE(c.what);
    set(lastUserIrFxIdProvider, c.lastUser);
    set(lastFactoryCabFxIdProvider, c.lastCab);
    // Both memories were just set afresh, also to empty, so a case does not inherit the choices of
    // the one before.
    run(setUserIrMode(*container, c.userIr, c.current, c.ids));
    const std::optional<std::string> want = c.target ? std::optional(modelFrame(4, *c.target)) : std::nullopt;
    EXPECT_EQ(sent(), want);
    EXPECT_EQ(read(lastUserIrFxIdProvider), c.lastUserAfter);
    EXPECT_EQ(read(lastFactoryCabFxIdProvider), c.lastCabAfter);
  }
}

TEST_F(EditorLooksOpsTest, APickInTheIrBlockIsRememberedByItsKind) {
  // Within a kind the later pick wins: 426 replaces 416 and 421 replaces 401.
  for (const std::int64_t id : {416, 426, 401, 421}) rememberIrChoice(*container, id);
  EXPECT_EQ(read(lastUserIrFxIdProvider), 426);
  EXPECT_EQ(read(lastFactoryCabFxIdProvider), 421) << "421 is no user slot";
}

TEST_F(EditorLooksOpsTest, APairMovesTheEditorToThePairedBlock) {
  AmpCabInfo amp{.id = 301, .isCab = false};
  AmpCabInfo cab{.id = 401, .isCab = true};
  set(selectedModuleProvider, std::optional<int>(3));
  // The information describes the amp, so 405 is taken as a cab: it goes to block 4, the selection
  // follows, and 405 becomes the last factory cab.
  run(selectPair(*container, amp, 405));
  EXPECT_EQ(sent(), modelFrame(4, 405));
  EXPECT_EQ(read(selectedModuleProvider), 4);
  EXPECT_EQ(read(lastFactoryCabFxIdProvider), 405);

  // The same call with a cab's information works the other way and sets the amp in block 3.
  run(selectPair(*container, cab, 302));
  EXPECT_EQ(sent(), modelFrame(3, 302));
  EXPECT_EQ(read(selectedModuleProvider), 3);

  // Clone mode is put on a copy of the decoded state. The selection then moves to block 9 instead
  // of the amp's block 3, and no frame leaves.
  DecodedPresetState clone = read(currentPresetStateProvider).value();
  clone.isCloneMode = true;
  set(currentPresetStateProvider, std::optional<DecodedPresetState>(clone));
  set(selectedModuleProvider, std::optional<int>(4));
  run(selectPair(*container, cab, 303));
  EXPECT_EQ(sent(), std::nullopt) << "in clone mode the amp is not changed";
  EXPECT_EQ(read(selectedModuleProvider), 9);
}

TEST_F(EditorLooksOpsTest, NoPairIsChosenWhileAPresetLoadsOrWithoutInformation) {
  set(selectedModuleProvider, std::optional<int>(3));
  set(presetLoadingProvider, true);
  // Neither call may send a frame, move the selection or remember 405. A single check after both
  // is enough, because `sent` looks back to the last mark.
  run(selectPair(*container, AmpCabInfo{.id = 301}, 405));
  set(presetLoadingProvider, false);
  run(selectPair(*container, std::nullopt, 405));
  EXPECT_EQ(sent(), std::nullopt);
  EXPECT_EQ(read(selectedModuleProvider), 3);
  EXPECT_EQ(read(lastFactoryCabFxIdProvider), std::nullopt);
}

}  // namespace
}  // namespace zumbralo::state_test
