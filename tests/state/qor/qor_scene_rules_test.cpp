// The scene rules of a block's on/off: STOMP membership (the Clone as AMP), what the OFF/ON switch
// shows and when the playing scene decides it, which edit a switch makes, and the two support
// providers over the feature gate.
#include "zumbralo/state/qor/qor_scene_rules.h"

#include <gtest/gtest.h>

#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {
namespace {

// Membership is a bit test: block n belongs when bit n is set in either FS mask. Block 9 is the
// exception and is looked up as bit 3, the AMP's bit.
TEST(QorSceneRules, StompMembersAreTheBlocksOfEitherGroupWithTheCloneAsAmp) {
  struct Case {
    int block, fs1, fs2;
    bool member;
  };
  // With FS1 = 1 << 3 both the AMP and block 9 are members, while 1 << 9 on its own makes block 9
  // no member. Block 5 between bits 4 and 6 catches a lookup that is off by one.
  for (const Case& c : {Case{2, 1 << 2, 0, true}, Case{7, 0, 1 << 7, true}, Case{3, 0, 1 << 3, true},
                        Case{9, 1 << 3, 0, true}, Case{9, 1 << 9, 0, false}, Case{5, 1 << 4, 1 << 6, false},
                        Case{0, 0, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "block " << c.block);
    EXPECT_EQ(qorSceneStompMember(c.block, c.fs1, c.fs2), c.member);
  }
}

// A scene state playing `active`, block 3 switched off in SC1 and on in SC2, block 6 following the
// base in both scenes.
QorScenesState playing(int active, bool read = true) {
  // `read` sets only the blocksRead flag; the blocks are filled in either way. A state built with
  // false therefore tests the flag itself and not the absence of data.
  QorScenesState s;
  s.active = active;
  s.blocksRead = read;
  s.blocks.set(3, QorSceneBlock{.sc1 = false, .sc2 = true, .slot = 3, .enabled = true});
  // Block 6 carries a scene value but leaves sc1 and sc2 unset, which is how a scene says that it
  // follows the base. Values alone must not take over the on/off.
  s.blocks.set(6, QorSceneBlock{.slot = 6, .enabled = true, .s1 = {{0, 0.5}}});
  return s;
}

// The two functions are checked together because they must agree: where the scene does not control
// the switch, the shown state has to be the preset's own.
TEST(QorSceneRules, TheShownOnOffIsTheSceneOnlyWhereTheSceneSwitchesTheBlock) {
  const QorScenesState base = playing(0), sc1 = playing(1), sc2 = playing(2);
  struct Case {
    const char* what;
    bool presetOn;
    bool onOffSupported;
    int block;
    const QorScenesState* state;
    bool stomp;
    bool shown, controls;
  };
  // In the rows built on block 3 in SC1 or SC2, presetOn is the opposite of the scene's value, so
  // an answer taken from the wrong source shows up. For example SC1 holds off while the preset is
  // on: shown is off when the scene controls it, and on again once the block is a STOMP member.
  for (const Case& c : {
           Case{"SC1 switches it off", true, true, 3, &sc1, false, false, true},
           Case{"SC2 switches it on", false, true, 3, &sc2, false, true, true},
           Case{"the base plays", true, true, 3, &base, false, true, false},
           Case{"a STOMP member", true, true, 3, &sc1, true, true, false},
           Case{"no per-scene on/off", true, false, 3, &sc1, false, true, false},
           Case{"no scenes state", false, true, 3, nullptr, false, false, false},
           Case{"the scene follows the base", false, true, 6, &sc1, false, false, false},
           Case{"a block without scene data", true, true, 8, &sc2, false, true, false},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qorSceneShownOn(c.presetOn, c.onOffSupported, c.block, c.state, c.stomp), c.shown);
    EXPECT_EQ(qorSceneControlsOnOff(c.onOffSupported, c.block, c.state, c.stomp), c.controls);
  }
}

// The result is the number of the scene to edit, or nullopt when the switch must not become a
// scene edit. Only the first row meets every condition; each other row breaks one of them.
TEST(QorSceneRules, ASwitchEditsThePlayingSceneOnlyOnceItsDataIsReadAndTheBlockIsFree) {
  // `unread` plays SC1 and even holds blocks, yet must give nullopt: an edit made before the read
  // would start from data the pedal never confirmed.
  const QorScenesState base = playing(0), sc2 = playing(2), unread = playing(1, false);
  struct Case {
    const char* what;
    bool onOffSupported;
    const QorScenesState* state;
    bool presetKnown, stomp;
    std::optional<int> scene;
  };
  for (const Case& c : {
           Case{"SC2 plays", true, &sc2, true, false, 2},
           Case{"the base plays", true, &base, true, false, std::nullopt},
           Case{"scene data not read yet", true, &unread, true, false, std::nullopt},
           Case{"no decoded preset", true, &sc2, false, false, std::nullopt},
           Case{"a STOMP member", true, &sc2, true, true, std::nullopt},
           Case{"no per-scene on/off", false, &sc2, true, false, std::nullopt},
           Case{"no scenes", true, nullptr, true, false, std::nullopt},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qorToggleSceneOf(c.onOffSupported, c.state, c.presetKnown, c.stomp), c.scene);
  }
}

// The list has ten places, indexed by block number, so place 0 stays empty. The id set for block
// 12 has no place and is dropped.
TEST(QorSceneRules, SelectedIdsStandAtTheirBlockIndex) {
  SelectedEffects selected;
  selected.set(9, 903);
  selected.set(1, 101);
  selected.set(12, 5);
  const auto ids = qorSelectedIdsOf(selected);
  ASSERT_EQ(ids.size(), 10u);
  EXPECT_EQ(ids[1], 101);
  EXPECT_EQ(ids[9], 903);
  EXPECT_EQ(ids[0], std::nullopt);
}

// The third row is the point of the test: a pedal that reports the on/off feature without scenes
// supports neither, so the second provider has to ask for both features.
TEST(QorSceneRules, PerSceneOnOffNeedsScenesAsWell) {
  struct Case {
    bool scenes, onOff;
    bool supported, onOffSupported;
  };
  for (const Case& c : {Case{true, true, true, true}, Case{true, false, true, false}, Case{false, true, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.scenes << c.onOff);
    // The override replaces the feature gate for this container alone, and features other than the
    // two under test answer false. A new container per row keeps cached provider values from
    // carrying over.
    ProviderContainer container({qorFeatureProvider.overrideWith([c](Ref&, QorFeature f) {
      return f == QorFeature::scenes ? c.scenes : f == QorFeature::sceneOnOff ? c.onOff : false;
    })});
    EXPECT_EQ(container.read(qorScenesSupportedProvider), c.supported);
    EXPECT_EQ(container.read(qorSceneOnOffSupportedProvider), c.onOffSupported);
  }
}

// A marker pair stands for scene 1 and scene 2. Values count only if the block is enabled, its
// effect id matches the selected one and they differ from the base; an on/off counts separately
// from the values.
TEST(QorSceneRules, ADotShowsSceneValuesOrAnOnOffThatDiffersFromTheBase) {
  // The id 701 matches the selection below. The rows with copyWith(702) break that match, which
  // makes the block's values stale.
  QorSceneBlock dly{.slot = 7, .enabled = true, .effectId = 701};
  const SelectedEffects selected = [] {
    SelectedEffects s;
    s.set(7, 701);
    return s;
  }();
  OrderedMap<std::int64_t, Number> base;
  base.set(0, Number(0.5));
  // SC1 plays in every row, yet the row with scene 2 values expects {false, true}: the dots
  // describe what each scene holds, not which one is playing.
  const auto scenesWith = [](QorSceneBlock block) {
    QorScenesState s{.active = 1};
    s.blocks.set(block.slot, block);
    return s;
  };
  struct Case {
    const char* what;
    QorSceneBlock block;
    std::optional<bool> baseOn;
    SceneMarkers want;
  };
  // Base value 0 is 0.5, so a scene value of 0.8 sets a dot and 0.5 does not. With baseOn unknown
  // there is nothing to compare an on/off with, so even "on" counts as a difference.
  for (const Case& c : {
           Case{"no scene data", dly, true, {}},
           Case{"scene 2 values", dly.withValue(2, 0, 0.8), true, {false, true}},
           Case{"a scene value equal to the block's own", dly.withValue(1, 0, 0.5), true, {}},
           Case{"values of a disabled block", dly.withValue(1, 0, 0.8).copyWith(std::nullopt, false), true, {}},
           Case{"stale values", dly.withValue(1, 0, 0.8).copyWith(702), true, {}},
           Case{"scene 1 switches it off", dly.withOnOff(1, false), true, {true, false}},
           Case{"scene 1 keeps it on", dly.withOnOff(1, true), true, {}},
           Case{"any on/off counts without the preset's on-state", dly.withOnOff(2, true), std::nullopt, {false, true}},
           Case{"a stale block shows only its on/off", dly.withValue(1, 0, 0.8).copyWith(702).withOnOff(2, false), true,
                {false, true}},
       }) {
    EXPECT_EQ(qorSceneDots(scenesWith(c.block), 7, selected, base, 7, c.baseOn), c.want) << c.what;
  }
}

}  // namespace
}  // namespace zumbralo
