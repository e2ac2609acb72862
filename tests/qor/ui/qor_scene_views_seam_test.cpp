// The scene views the module editor places while the scenes panels are stand-ins: what the SCENES
// switch reads as, when the stale note shows, and that every view hides where it would show nothing.
#include "zumbralo/qor/ui/qor_scene_views_seam.h"

#include <gtest/gtest.h>

#include "tests/qor/ui/block_action_fakes.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo {
namespace {

using test::RecordingScenes;

// Stands behind the fixture's support flag as a settable state, so a test can withdraw scene
// support with container.set while the container lives.
const StateProvider<bool> scenesFeature("test.scenesFeature", true);

class QorSceneViewsTest : public ::testing::Test {
 protected:
  // Whether the view shows once its parent does.
  static bool shows(QWidget* view) {
    // The host is never shown, so isVisible() would be false for every view; isVisibleTo(&host)
    // asks whether the view would appear if the host did.
    QWidget host;
    view->setParent(&host);
    const bool shown = view->isVisibleTo(&host);
    // Detached before host goes out of scope: a QWidget deletes its children, and the callers'
    // views live on the stack.
    view->setParent(nullptr);
    return shown;
  }
  void publish(QorScenesState state) {
    // The cast holds because the container below overrides qorScenesProvider with a
    // RecordingScenes.
    static_cast<RecordingScenes&>(container.notifier(qorScenesProvider)).publish(std::move(state));
  }

  ProviderContainer container{{qorScenesProvider.overrideWith([] { return std::make_unique<RecordingScenes>(); }),
                               qorScenesSupportedProvider.overrideWith([](Ref& ref) { return ref.watch(scenesFeature); }),
                               qorSceneOnOffSupportedProvider.overrideWithValue(true)}};
};

TEST_F(QorSceneViewsTest, TheScenesSwitchReadsOnWhileTheBlockKeepsDataThatPlays) {
  QorScenesState s;
  s.blocks.set(1, QorSceneBlock{.slot = 1, .enabled = true, .effectId = 101});
  s.blocks.set(2, QorSceneBlock{.slot = 2, .enabled = true, .effectId = 201});
  s.blocks.set(6, QorSceneBlock{.sc1 = true, .slot = 6, .enabled = true, .effectId = 601});
  s.blocks.set(7, QorSceneBlock{.slot = 7, .enabled = false, .effectId = 701});
  s.blocks.set(3, QorSceneBlock{.sc2 = false, .slot = 3});
  publish(s);
  SelectedEffects selected;
  // The selected effect decides whether a block's data is live: 101 matches block 1 and 701 block
  // 7, while 202 against 201 and 602 against 601 leave blocks 2 and 6 stale.
  for (auto [block, id] : std::vector<std::pair<int, int>>{{1, 101}, {2, 202}, {6, 602}, {7, 701}}) selected.set(block, id);
  container.set(currentSelectedEffectsProvider, selected);
  struct Case {
    const char* what;
    int values, onOff;
    bool on;
  };
  // Values and on/off may come from different blocks. Block 6 reads on despite stale values
  // because sc1 is set there; block 9 has no data here and reads on through block 3, where sc2 is
  // given as false; block 8 has neither.
  for (const Case& c : {Case{"live values", 1, 1, true}, Case{"stale values", 2, 2, false},
                        Case{"stale values with their own on/off", 6, 6, true}, Case{"values switched off", 7, 7, false},
                        Case{"the Clone with the AMP's on/off", 9, 3, true}, Case{"nothing", 8, 8, false}}) {
    SCOPED_TRACE(c.what);
    QorSceneSwitch view(container, c.values, c.onOff, false);
    EXPECT_EQ(view.objectName(), QString("scene-switch-%1").arg(c.values));
    EXPECT_EQ(view.value(), c.on);
  }
  QorSceneStaleNote stale(container, 2), live(container, 1);
  EXPECT_TRUE(shows(&stale));
  EXPECT_FALSE(shows(&live));
}

TEST_F(QorSceneViewsTest, EachViewHidesWhereItWouldShowNothing) {
  QorPitchModels pitch;
  pitch.startingPoints = {QorPitchStartingPoint{.name = "Octave up", .fxId = 650}};
  EXPECT_TRUE(QorPitchModePanel::shows(pitch, 650));
  EXPECT_FALSE(QorPitchModePanel::shows(pitch, 651));
  // The one starting point has fxId 650, so the panel for 651 has nothing to offer.
  QorPitchModePanel none(pitch, 651, {}, true), some(pitch, 650, {}, true);
  EXPECT_FALSE(shows(&none));
  EXPECT_TRUE(shows(&some));

  QorScenesState base;
  base.blocksRead = true;
  publish(base);
  QorBlockSceneSelector selector(container, false);
  QorSceneOnOffControl onOff(container, 5, false);
  EXPECT_TRUE(shows(&selector));
  EXPECT_FALSE(shows(&onOff)) << "the base plays";
  // Support falls before the next two views are built, so this checks how they start out, not how
  // a standing view reacts.
  container.set(scenesFeature, false);
  QorBlockSceneSelector noSelector(container, true);
  QorSceneSwitch noSwitch(container, 5, 5, true);
  EXPECT_FALSE(shows(&noSelector));
  EXPECT_FALSE(shows(&noSwitch));
}

}  // namespace
}  // namespace zumbralo
