// The scene views of the module editor: what the SCENES switch reads as and does, its dots and its
// question, when the stale note shows, and that every view hides where it would show nothing.
#include "zumbralo/ui/qor/qor_scene_views.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/ui/qor/block_action_fakes.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

using test::KitWindow;
using test::RecordingScenes;

// Checks the scene views against a recording notifier that stands in for the real one. A test
// publishes a scenes state built from blocks like these, sets the selected effects and parameter
// values where they matter, then builds views and reads their names, texts and visibility. The
// window fixture also turns switches, answers the question and clicks segments, and the calls that
// result are read from the lists of the recording notifier. Those lists grow until a test clears
// them. The selected effects matter because scene values count only for the effect id they were
// stored with.
QorSceneBlock blockOf(int slot, bool enabled = true, std::uint32_t effectId = 0) {
  QorSceneBlock b;
  b.slot = slot;
  b.enabled = enabled;
  b.effectId = effectId;
  return b;
}

// Starts as true. The container's support provider watches it, so a test can withdraw scene
// support while views already exist.
const StateProvider<bool> scenesFeature("test.scenesFeature", true);

class QorSceneViewsTest : public ::testing::Test {
 protected:
  // Whether the view shows once its parent does.
  static bool shows(QWidget* view) {
    // isVisibleTo tells whether the view would show if the host did, so the host itself never has
    // to be shown.
    QWidget host;
    view->setParent(&host);
    const bool shown = view->isVisibleTo(&host);
    // The view is taken out again before the host goes, because a QWidget deletes its children and
    // the tests keep these views on the stack.
    view->setParent(nullptr);
    return shown;
  }
  // The cast holds because the container overrides this provider with a RecordingScenes.
  void publish(QorScenesState state) {
    static_cast<RecordingScenes&>(container.notifier(qorScenesProvider)).publish(std::move(state));
  }

  // Scene support follows the switchable provider above, while on/off per scene is fixed as
  // supported. A test that needs it unsupported builds its own container.
  ProviderContainer container{{qorScenesProvider.overrideWith([] { return std::make_unique<RecordingScenes>(); }),
                               qorScenesSupportedProvider.overrideWith([](Ref& ref) { return ref.watch(scenesFeature); }),
                               qorSceneOnOffSupportedProvider.overrideWithValue(true)}};
};

TEST_F(QorSceneViewsTest, TheScenesSwitchReadsOnWhileTheBlockKeepsDataThatPlays) {
  QorScenesState s;
  s.blocks.set(1, blockOf(1, true, 101));
  s.blocks.set(2, blockOf(2, true, 201));
  // The on/off for SC1 belongs to the block and not to its effect, so it still counts when the
  // values are stale.
  s.blocks.set(6, blockOf(6, true, 601).withOnOff(1, true));
  s.blocks.set(7, blockOf(7, false, 701));
  // Effect id 0 and disabled, so this block has nothing but its on/off in SC2.
  s.blocks.set(3, blockOf(3, false, 0).withOnOff(2, false));
  publish(s);
  SelectedEffects selected;
  // Blocks 1 and 7 have the effect their values were stored for. Blocks 2 and 6 now have another
  // one, 202 instead of 201 and 602 instead of 601, which makes their values stale.
  for (auto [block, id] : std::vector<std::pair<int, int>>{{1, 101}, {2, 202}, {6, 602}, {7, 701}}) selected.set(block, id);
  container.set(currentSelectedEffectsProvider, selected);
  struct Case {
    const char* what;
    int values, onOff;
    bool on;
  };
  // The first number is the block whose values count, the second the block whose on/off counts.
  // With 9 and 3, block 9 has no data at all, yet the switch reads on through the on/off of block
  // 3. Block 7 has the matching effect but is not enabled, so it reads off.
  for (const Case& c : {Case{"live values", 1, 1, true}, Case{"stale values", 2, 2, false},
                        Case{"stale values with their own on/off", 6, 6, true}, Case{"values switched off", 7, 7, false},
                        Case{"the Clone with the AMP's on/off", 9, 3, true}, Case{"nothing", 8, 8, false}}) {
    SCOPED_TRACE(c.what);
    QorSceneSwitch view(container, c.values, c.onOff, false);
    // The name comes from the values block alone, so the pair 9 and 3 gives "scene-switch-9".
    EXPECT_EQ(view.objectName(), QString("scene-switch-%1").arg(c.values));
    EXPECT_EQ(view.value(), c.on);
  }
  QorSceneStaleNote stale(container, 2), live(container, 1);
  EXPECT_TRUE(shows(&stale));
  EXPECT_FALSE(shows(&live));
}

TEST_F(QorSceneViewsTest, EachViewHidesWhereItWouldShowNothing) {
  QorScenesState base;
  // The scene data counts as read, so the on/off control below hides because of the playing scene
  // and not for want of data.
  base.blocksRead = true;
  publish(base);
  QorBlockSceneSelector selector(container, false);
  QorSceneOnOffControl onOff(container, 5, false);
  EXPECT_TRUE(shows(&selector));
  EXPECT_FALSE(shows(&onOff)) << "the base plays";
  // The views below are built after support is gone, so they have to start hidden.
  container.set(scenesFeature, false);
  QorBlockSceneSelector noSelector(container, true);
  QorSceneSwitch noSwitch(container, 5, 5, true);
  EXPECT_FALSE(shows(&noSelector));
  EXPECT_FALSE(shows(&noSwitch));
}

// The switch of a block in a window, turned by a click on its toggle; the question it may ask is
// answered by the button `answer` ("scene-off-confirm", "scene-off-cancel"), or not at all.
class QorSceneSwitchTurnTest : public QorSceneViewsTest {
 protected:
  RecordingScenes& scenes() { return static_cast<RecordingScenes&>(container.notifier(qorScenesProvider)); }
  // Replaces the whole selection, so a block not listed here has no selected effect.
  void withSelected(std::vector<std::pair<int, int>> ids) {
    SelectedEffects selected;
    for (auto [block, id] : ids) selected.set(block, id);
    container.set(currentSelectedEffectsProvider, selected);
  }
  // Sets the preset's own value of one parameter, which the scene values are compared with. It
  // replaces the values of the other blocks too.
  void withParameter(int block, std::int64_t algId, double value) {
    ParameterValues values;
    OrderedMap<std::int64_t, Number> own;
    own.set(algId, Number(value));
    values.set(block, own);
    container.set(currentParametersProvider, values);
  }
  QorSceneSwitch* place(int values, int onOff) {
    auto* view = w.add(new QorSceneSwitch(container, values, onOff, false));
    w.settle();
    return view;
  }
  // Calls the toggle's callback with the opposite of the current value, then runs the dialog
  // transition to its end so that a question is fully open. A failed ASSERT leaves only this
  // helper, and the calling test goes on.
  void turn(QorSceneSwitch* view) {
    auto* toggle = view->findChild<ZumbToggle*>("header-switch");
    ASSERT_TRUE(toggle && toggle->params().onChanged) << "the switch takes no turn";
    toggle->params().onChanged(!view->value());
    w.settle();
    w.advance(DialogLayer::transition);
    w.settle();
  }
  // An empty string means that no question is open.
  QString question() const {
    auto* text = w.window->findChild<KitText*>("scene-off-text");
    return text ? text->text() : QString();
  }
  // Clicks a point just inside the button and lets the closing transition finish, so the next step
  // starts without a dialog.
  void answer(const char* key) {
    auto* button = w.window->findChild<ZumbButton*>(key);
    ASSERT_TRUE(button) << key;
    QTest::mouseClick(button, Qt::LeftButton, {}, {10, 10});
    w.settle();
    w.advance(DialogLayer::transition);
    w.settle();
  }

  KitWindow w{QSize{900, 600}};
};

TEST_F(QorSceneSwitchTurnTest, SwitchingOnStartsSceneDataAndSwitchingOffWithNothingToLoseAsksNothing) {
  QorScenesState s;
  s.blocksRead = true;
  // Its only SC1 value is the preset's own.
  s.blocks.set(7, blockOf(7, true, 701).withValue(1, 0, 0.5));
  publish(s);
  withSelected({{7, 701}});
  // Parameter 0 is 0.5 in the preset and 0.5 in SC1, so the scene changes nothing and there is
  // nothing to lose.
  withParameter(7, 0, 0.5);
  // Block 5 has no scene data, so its switch starts off and turning it asks for scene data to be
  // enabled.
  QorSceneSwitch* off = place(5, 5);
  EXPECT_FALSE(off->value());
  turn(off);
  EXPECT_EQ(scenes().enables, (std::vector<std::pair<int, bool>>{{5, true}}));

  QorSceneSwitch* on = place(7, 7);
  // On although the value has no effect: the switch looks at whether data is kept, the dots at
  // whether it changes something.
  EXPECT_TRUE(on->value());
  EXPECT_TRUE(on->findChild<QWidget*>("scene-switch-dot-1-off")) << "a value equal to the preset's changes nothing";
  turn(on);
  EXPECT_TRUE(question().isEmpty()) << "nothing to lose, nothing asked";
  // The list was not cleared in between, so the call for block 5 still stands first.
  EXPECT_EQ(scenes().enables, (std::vector<std::pair<int, bool>>{{5, true}, {7, false}}));
  EXPECT_TRUE(scenes().cleared.empty());
}

TEST_F(QorSceneSwitchTurnTest, TheCloneAsksBeforeDeletingItsValuesAndTheAmpOnOff) {
  QorScenesState s;
  s.blocksRead = true;
  // SC1 sets parameter 0 to 0.8 against 0.5 in the preset, and SC2 sets parameter 1, for which the
  // preset values hold nothing. Each counts as one value in the question.
  s.blocks.set(9, blockOf(9, true, 900).withValue(1, 0, 0.8).withValue(2, 1, 0.1));
  s.blocks.set(3, blockOf(3, false, 0).withOnOff(2, false));
  publish(s);
  withSelected({{9, 900}});
  withParameter(9, 0, 0.5);
  struct Case {
    const char* what;
    const char* answer;
    bool deleted;
  };
  for (const Case& c : {Case{"cancelled", "scene-off-cancel", false}, Case{"confirmed", "scene-off-confirm", true}}) {
    SCOPED_TRACE(c.what);
    // Both cases share one notifier, so its lists are emptied to show only the calls of this case.
    scenes().enables.clear();
    scenes().cleared.clear();
    QorSceneSwitch* view = place(9, 3);
    EXPECT_TRUE(view->findChild<QWidget*>("scene-switch-dot-1-on"));
    EXPECT_TRUE(view->findChild<QWidget*>("scene-switch-dot-2-on")) << "SC2 has a value and switches the AMP";
    turn(view);
    EXPECT_EQ(question(), "This block has 1 SC1 and 1 SC2 value(s) and its scene on / off. Turning SCENES off deletes "
                          "them (save the preset to make it final; loading the preset again without saving brings them "
                          "back).");
    answer(c.answer);
    using Enables = std::vector<std::pair<int, bool>>;
    // Confirming takes two calls, since the data lies in two blocks: scene data is disabled for
    // block 9, which has the values, and the on/off is cleared for block 3. Cancelling makes
    // neither.
    EXPECT_EQ(scenes().enables, (c.deleted ? Enables{{9, false}} : Enables{}));
    EXPECT_EQ(scenes().cleared, c.deleted ? std::vector<int>{3} : std::vector<int>{});
    delete view;
  }
}

TEST_F(QorSceneSwitchTurnTest, TheSwitchTakesNoTurnWhileAPresetLoadsOrBeforeTheSceneDataWasRead) {
  QorScenesState s;
  publish(s);
  QorSceneSwitch unread(container, 4, 4, false);
  // An empty callback is how the toggle refuses a turn. Here blocksRead has not been set yet.
  EXPECT_FALSE(unread.findChild<ZumbToggle*>("header-switch")->params().onChanged);
  // With the data read, only the loading preset is left as a reason to refuse.
  s.blocksRead = true;
  publish(s);
  container.set(presetLoadingProvider, true);
  QorSceneSwitch loading(container, 4, 4, false);
  EXPECT_FALSE(loading.findChild<ZumbToggle*>("header-switch")->params().onChanged);
}

TEST_F(QorSceneViewsTest, TheIndicatorFollowsThePlayingSceneAndShowsNothingForBase) {
  QWidget host;
  // One indicator lives through all the steps, so they test that it follows changes and not just
  // how it starts.
  auto* indicator = new QorSceneIndicator(container, &host);
  struct Step {
    int active;
    bool supported;
    const char* key;
    bool shown;
  };
  // The last step keeps scene 2 playing and only withdraws support. The indicator must then hide
  // and drop the scene number from its name.
  for (const Step& step : {Step{0, true, "scene-indicator", false}, Step{1, true, "scene-indicator-1", true},
                           Step{2, true, "scene-indicator-2", true}, Step{2, false, "scene-indicator", false}}) {
    SCOPED_TRACE(step.key);
    container.set(scenesFeature, step.supported);
    QorScenesState s;
    s.active = step.active;
    publish(s);
    EXPECT_EQ(indicator->objectName(), step.key);
    EXPECT_EQ(indicator->isVisibleTo(&host), step.shown);
  }
}

TEST_F(QorSceneViewsTest, TheDotsAreKeyedByTheirFlagsAndTheScenesRowSaysWhatScenesSwitch) {
  QorSceneDots both(true, true), sc2(false, true), none(false, false);
  // Both flags are written out one after the other, SC1 first, so SC2 alone gives "falsetrue".
  EXPECT_EQ(both.objectName(), "scene-dots-truetrue");
  EXPECT_EQ(sc2.objectName(), "scene-dots-falsetrue");
  EXPECT_GT(both.sizeHint().width(), sc2.sizeHint().width());
  EXPECT_FALSE(shows(&none));

  QorScenesState s;
  s.active = 2;
  publish(s);
  for (bool perSceneOnOff : {true, false}) {
    SCOPED_TRACE(perSceneOnOff);
    // The fixture fixes on/off per scene as supported, so each round needs a container of its own
    // to try both settings.
    ProviderContainer local{{qorScenesProvider.overrideWith([] { return std::make_unique<RecordingScenes>(); }),
                             qorScenesSupportedProvider.overrideWithValue(true),
                             qorSceneOnOffSupportedProvider.overrideWithValue(perSceneOnOff)}};
    QorScenesSection section(local);
    auto* row = section.findChild<QorRow*>();
    ASSERT_TRUE(row);
    // This container has its own notifier, still in its starting state, so the row names the base.
    EXPECT_EQ(section.findChild<KitText*>("scenes-active")->text(), "BASE");
    auto* body = row->findChild<KitText*>("qor-info-body");
    ASSERT_TRUE(body);
    const QString info = body->text();
    // The two sentences exclude each other: each setting must show its own and leave out the
    // other.
    EXPECT_EQ(info.contains("never turns blocks on or off"), !perSceneOnOff) << info.toStdString();
    EXPECT_EQ(info.contains("can switch blocks on or off"), perSceneOnOff);
  }
}

TEST_F(QorSceneSwitchTurnTest, TheSegmentsPickTheSceneAndTheBlocksOnOffButNotWhileAPresetLoads) {
  QorScenesState s;
  s.active = 2;
  s.blocksRead = true;
  publish(s);
  for (bool loading : {false, true}) {
    SCOPED_TRACE(loading);
    // Set before the views are built, so that they start in the state under test.
    container.set(presetLoadingProvider, loading);
    scenes().selected.clear();
    scenes().onOffs.clear();
    auto* selector = w.add(new QorBlockSceneSelector(container, false), {20, 20});
    auto* onOff = w.add(new QorSceneOnOffControl(container, 6, false), {20, 140});
    w.settle();
    // The clicks run in this order, and the recorded on/off calls are compared in the same order,
    // ON before OFF.
    for (const char* key : {"scene-select-1", "scene-onoff-ON", "scene-onoff-OFF"}) {
      QWidget* segment = w.window->findChild<QWidget*>(key);
      ASSERT_TRUE(segment) << key;
      QTest::mouseClick(segment, Qt::LeftButton, {}, segment->rect().center());
      w.settle();
    }
    using OnOffs = std::vector<std::tuple<int, int, std::optional<bool>>>;
    EXPECT_EQ(scenes().selected, loading ? std::vector<int>{} : std::vector<int>{1});
    // Each entry is the block, the scene and the wanted state. Scene 2 is the one playing in the
    // published state, so a click on ON for block 6 gives 6, 2, true.
    EXPECT_EQ(scenes().onOffs, (loading ? OnOffs{} : OnOffs{{6, 2, true}, {6, 2, false}}));
    // The bar has a graphics effect only while it is blocked by a loading preset.
    EXPECT_EQ(selector->findChild<QWidget*>("scene-select-bar")->graphicsEffect() != nullptr, loading);
    // Both views go before the next round, because the segments are looked up by name in the whole
    // window and old ones could be found instead.
    delete selector;
    delete onOff;
  }
}

TEST_F(QorSceneViewsTest, TheSelectorAndTheOnOffControlSayHowScenesWork) {
  QorScenesState s;
  s.active = 1;
  s.blocksRead = true;
  publish(s);
  QorBlockSceneSelector selector(container, false);
  EXPECT_EQ(selector.accessibleName().toStdString(),
            "Plays the scene on the pedal and picks what the knobs edit. BASE = the preset as saved; SC1 / SC2 change "
            "the parameters of the blocks whose SCENES switch is on. Also on the pedal (SCENE mode: encoder + ◀, then ◀ "
            "= BASE ↔ SC1, ▶ = BASE ↔ SC2) and by MIDI CC 82 (SC1), 83 (SC2), 85 (BASE).");
  // The flag changes only the part about the pedal's own controls: encoder and arrows without it,
  // FS1 and FS2 with it.
  EXPECT_EQ(qorSceneSelectorLabel(true).toStdString(),
            "Plays the scene on the pedal and picks what the knobs edit. BASE = the preset as saved; SC1 / SC2 change "
            "the parameters of the blocks whose SCENES switch is on. Also on the pedal (SCENE mode: long FS1, then FS1 "
            "= BASE ↔ SC1, FS2 = BASE ↔ SC2) and by MIDI CC 82 (SC1), 83 (SC2), 85 (BASE).");
  // The text names the playing scene, here SC1, because the published state has scene 1 active.
  QorSceneOnOffControl onOff(container, 5, false);
  EXPECT_EQ(onOff.accessibleName().toStdString(),
            "The on/off of this block in SC1: BASE = as the preset, ON / OFF = this scene switches it. The block's "
            "OFF/ON switch in a scene does the same. Blocks in a STOMP group are never switched by scenes.");
}

}  // namespace
}  // namespace zumbralo

namespace zumbralo {
namespace {

TEST_F(QorSceneSwitchTurnTest, APlayingSceneFillsItsSegmentWithItsColourIn160Ms) {
  QorScenesState s;
  s.active = 0;
  s.blocksRead = true;
  publish(s);
  auto* selector = w.add(new QorBlockSceneSelector(container, false), {20, 20});
  w.settle();
  // Found through the base class, which is enough to read the segments and the progress of the
  // fill.
  auto* bar = selector->findChild<SegmentedBase*>("scene-select-bar");
  ASSERT_TRUE(bar);
  const QList<SegmentView*> segments = bar->segments();
  ASSERT_EQ(segments.size(), 3);
  EXPECT_EQ(segments[1]->labelColor(), QColor::fromRgba(0xFF3D9BFF)) << "SC1's label in blue while clear";
  EXPECT_EQ(segments[2]->labelColor(), QColor::fromRgba(0xFFFF4F5E)) << "SC2's in red";
  EXPECT_EQ(segments[0]->ownFill(), qcolor(container.read(appThemeProvider)->accent)) << "BASE plays in the accent colour";

  // The bar takes the new scene as the editor passes it on.
  ZumbSegmentedParams<int> sp;
  sp.value = 2;
  sp.segments = {{"BASE", 0, QColor(Qt::gray), std::nullopt},
                 {"SC1", 1, QColor::fromRgba(0xFF3D9BFF), std::nullopt},
                 {"SC2", 2, QColor::fromRgba(0xFFFF4F5E), std::nullopt}};
  sp.onChanged = [](int) {};
  sp.transition = Millis(160);
  // Setting new parameters needs the typed class, whose values are int here. The same bar is
  // changed in place, so the fill can run from the old state to the new one.
  static_cast<ZumbSegmented<int>*>(bar)->set(sp);
  // The segment reports its final colours at once, while fillIn tells how far the fill has come.
  EXPECT_EQ(bar->segments()[2]->ownFill(), QColor::fromRgba(0xFFFF4F5E));
  EXPECT_EQ(bar->segments()[2]->labelColor(), QColor::fromRgba(0xFF14161A)) << "near-black reads better on the red";
  EXPECT_LT(bar->fillIn(), 0.5);
  // Half of the 160 ms. Only values strictly between the ends are required, so the test does not
  // depend on the shape of the curve.
  w.advance(Millis(80));
  EXPECT_GT(bar->fillIn(), 0.0);
  EXPECT_LT(bar->fillIn(), 1.0);
  // 80 + 100 = 180 ms is past the end of the 160 ms, and the fill must stop at exactly 1.
  w.advance(Millis(100));
  EXPECT_DOUBLE_EQ(bar->fillIn(), 1.0);
}

}  // namespace
}  // namespace zumbralo
