// The selector area under the knob area: which parts its plan shows in the phone and the desktop
// forms, when a block has scene data that plays, and the view on scripted state (the STOMP selector
// with its capacity, the firmware default's note, the scene selectors, the picks it passes on).
#include "zumbralo/ui/editor/selector_area.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLayout>

#include "tests/ui/qor/block_action_fakes.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_stomp_state.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {
namespace {

using test::AssigningQorController;
using test::KitWindow;
using test::RecordingScenes;
using A = FootswitchAssignment;
using Form = SelectorAreaForm;

// Each row gives facts and the plan expected from them: the form, the STOMP part, whether the
// scene selector shows and whether the scene on/off shows. Fields left out keep their defaults, so
// {} means that nothing is shown.
TEST(SelectorAreaPlan, EachFormShowsItsPartsOnlyWhereTheyApply) {
  struct Case {
    const char* what;
    SelectorAreaFacts facts;
    SelectorAreaPlan plan;
  };
  // The base of the rows: a decoded preset and slot 2, with no feature on. The phone facts differ
  // from it only in the phone flag.
  const SelectorAreaFacts desk{.presetState = true, .slot = 2};
  SelectorAreaFacts phone = desk;
  phone.phone = true;
  // Takes the facts by value and returns the changed copy, so no row affects another.
  const auto with = [](SelectorAreaFacts f, auto change) {
    change(f);
    return f;
  };
  // Bit 2 of the mask stands for slot 2, the slot in the base facts, so the block is in the FS1
  // group.
  const auto stompIn = [](SelectorAreaFacts& f) {
    f.stompOn = true;
    f.fs1Mask = 1 << 2;
  };
  // Leaves both masks alone: the note by itself makes the plan show the default instead of the
  // selector.
  const auto stompNote = [](SelectorAreaFacts& f) {
    f.stompOn = true;
    f.note = "FS1 default (not saved)";
  };
  // Scene 2 is active here. Rows that need the base to play set activeScene to 0 afterwards, which
  // removes the on/off but keeps the selector.
  const auto scenesPlaying = [](SelectorAreaFacts& f) {
    f.scenesSupported = f.sceneOnOffSupported = f.hasScenes = f.sceneParams = true;
    f.activeScene = 2;
  };
  const std::vector<Case> cases = {
      {"no decoded preset", with(desk, [&](auto& f) { stompIn(f), f.presetState = false; }), {}},
      {"no decoded preset, phone", with(phone, [&](auto& f) { stompIn(f), f.presetState = false; }), {}},
      {"nothing applies", desk, {}},
      {"STOMP on, the block in a group", with(desk, stompIn), {Form::wrap, StompShown::selector}},
      {"STOMP on, a firmware default", with(desk, stompNote), {Form::wrap, StompShown::defaultNote}},
      {"STOMP on, the block in no group: the empty row stays", with(desk, [](auto& f) { f.stompOn = true; }),
       {Form::wrap}},
      {"scenes without data for the block", with(desk, [](auto& f) { f.scenesSupported = f.sceneParams = true; }),
       {Form::wrap}},
      {"scenes without parameters that hold them", with(desk, [](auto& f) { f.scenesSupported = true; }), {}},
      {"only a scene on/off makes the block's scenes",
       with(desk, [](auto& f) { f.scenesSupported = f.sceneOnOffSupported = f.hasScenes = true; }),
       {Form::wrap, StompShown::nothing, true}},
      {"a scene plays", with(desk, scenesPlaying), {Form::wrap, StompShown::nothing, true, true}},
      {"the base plays", with(desk, [&](auto& f) { scenesPlaying(f), f.activeScene = 0; }),
       {Form::wrap, StompShown::nothing, true, false}},
      {"phone: STOMP on, the block in no group", with(phone, [](auto& f) { f.stompOn = true; }), {}},
      {"phone: the block in a group", with(phone, stompIn), {Form::phone, StompShown::selector}},
      {"phone: a firmware default", with(phone, stompNote), {Form::phone, StompShown::defaultNote}},
      {"phone: scene data but nothing scenes hold or switch",
       with(phone, [](auto& f) { f.scenesSupported = f.hasScenes = true; }), {}},
      {"phone: a scene plays", with(phone, scenesPlaying), {Form::phone, StompShown::nothing, true, true}},
      {"phone: a scene plays, no per-scene on/off",
       with(phone, [&](auto& f) { scenesPlaying(f), f.sceneOnOffSupported = false; }),
       {Form::phone, StompShown::nothing, true, false}},
      {"phone: everything", with(phone, [&](auto& f) { stompIn(f), scenesPlaying(f); }),
       {Form::phone, StompShown::selector, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(selectorAreaPlanOf(c.facts), c.plan);
  }
}

TEST(SelectorAreaPlan, ABlockHasScenesByItsLiveValuesOrItsSlotsOnOff) {
  QorScenesState s;
  // Blocks 1 and 2 carry the effect ids selected below, but block 2 is not enabled, so its values
  // do not count. Block 6 was stored for effect 601 while 602 is selected, so only its sc2 entry
  // can still count, and only where per-scene on/off is supported.
  s.blocks.set(1, QorSceneBlock{.slot = 1, .enabled = true, .effectId = 101, .s1 = {{0, 1}}});
  s.blocks.set(2, QorSceneBlock{.slot = 2, .enabled = false, .effectId = 201});
  s.blocks.set(6, QorSceneBlock{.sc2 = false, .slot = 6, .enabled = true, .effectId = 601});
  // Block 3 has nothing but an on/off for scene 1, which is enough when per-scene on/off is
  // supported.
  s.blocks.set(3, QorSceneBlock{.sc1 = true, .slot = 3});
  s.blocks.set(9, QorSceneBlock{.slot = 9, .enabled = true, .effectId = 901});
  // Indexed by block number, so ten entries cover blocks 1 to 9. Entry 9 stays empty, and the
  // values of block 9 are still expected to count.
  std::vector<std::optional<std::int64_t>> ids(10);
  ids[1] = 101;
  ids[2] = 201;
  ids[6] = 602;  // another model than the scene values were made for
  struct Case {
    const char* what;
    const QorScenesState* state;
    int edited, slot;
    bool onOff;
    bool has;
  };
  // The edited block and its slot are passed apart because they can differ: block 9 is edited in
  // slot 3. A block without an entry, such as 8, and a null state both give false.
  for (const Case& c : {Case{"live values", &s, 1, 1, false, true}, Case{"values switched off", &s, 2, 2, true, false},
                        Case{"stale values, no per-scene on/off", &s, 6, 6, false, false},
                        Case{"stale values with their own on/off", &s, 6, 6, true, true},
                        Case{"the Clone's values", &s, 9, 3, false, true},
                        Case{"the AMP's on/off only", &s, 3, 3, true, true},
                        Case{"no data for the block", &s, 8, 8, true, false},
                        Case{"no scenes state", nullptr, 1, 1, true, false}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(selectorAreaHasScenes(c.state, c.edited, c.slot, ids, c.onOff), c.has);
  }
}

// The test's switches for the features the area reads.
const StateProvider<bool> stompFeature("test.stompFeature", true);
// Both scene switches start off while STOMP starts on, so a test that sets none of them gets the
// STOMP part alone. The fixture's overrides watch them, so a change also reaches areas that are
// already built.
const StateProvider<bool> scenesFeature("test.scenesFeature", false);
const StateProvider<bool> onOffFeature("test.onOffFeature", false);

// Every area in these tests gets this definition whatever block it edits, so the id 201 does not
// follow the block.
EffectDefinition knobDefinition() {
  EffectParameter level;
  level.name = "Level";
  level.algId = 0;
  return EffectDefinition{.id = 201, .name = "Drive", .alg = {level}};
}

class SelectorAreaTest : public ::testing::Test {
 protected:
  // The fakes stand in for the controller and the scenes so that tests can read what was passed
  // on. The three feature providers follow the test's switches.
  SelectorAreaTest()
      : container({overrideClock(window.clock),
                   qorControllerProvider.overrideWith([] { return std::make_unique<AssigningQorController>(); }),
                   qorScenesProvider.overrideWith([] { return std::make_unique<RecordingScenes>(); }),
                   qorStompProvider.overrideWith([](Ref& ref) { return ref.watch(stompFeature); }),
                   qorScenesSupportedProvider.overrideWith([](Ref& ref) { return ref.watch(scenesFeature); }),
                   qorSceneOnOffSupportedProvider.overrideWith([](Ref& ref) { return ref.watch(onOffFeature); })}) {}
  // Runs what is still pending while the container and the window both exist, since members are
  // destroyed only after this body.
  ~SelectorAreaTest() override { window.settle(); }

  // Publishes a decoded preset whose two masks hold the blocks on FS1 and FS2, bit n for block n.
  // Calling it again replaces the state, and open areas follow.
  void preset(int fs1, int fs2) {
    OrderedMap<std::string, bool> states;
    states.set("DRV", true);
    container.set(currentPresetStateProvider, std::optional(DecodedPresetState(false, 100, 120, states, {"DRV"}, fs1, fs2)));
  }
  // Block 9 is edited in slot 3, every other block in the slot of its own number.
  SelectorArea* area(int block, bool phone = false) {
    auto* a = window.add(new SelectorArea(container, {.editedBlock = block, .slot = block == 9 ? 3 : block,
                                                      .definition = knobDefinition(), .phone = phone}));
    // A width of 700 leaves room for the desktop parts on one line; the test of the line break
    // narrows it later.
    a->resize(700, a->sizeHint().height());
    return a;
  }
  // The cast holds because the fixture's override creates exactly this type. The same goes for
  // scenes().
  AssigningQorController& controller() {
    return static_cast<AssigningQorController&>(container.notifier(qorControllerProvider));
  }
  RecordingScenes& scenes() { return static_cast<RecordingScenes&>(container.notifier(qorScenesProvider)); }

  // Must be declared before the container, whose overrides are built from this window's clock.
  KitWindow window;
  ProviderContainer container;
};

// The current part of a kind, not one that a rebuild left to be deleted.
template <typename W>
W* part(QWidget* area, const char* key) {
  // Searches only below the given area, so two areas in one window do not mix. The result is null
  // when the part is not there, which the negative checks rely on.
  return area->findChild<W*>(key);
}

TEST_F(SelectorAreaTest, TheStompSelectorGreysAFullSwitchBelowCapacityNine) {
  struct Case {
    int capacity;
    std::vector<bool> disabled;  // None, FS1, FS2
  };
  // FS1 holds three blocks, so at capacity 3 it is full and cannot take the EQ, while FS2, with
  // one block, stays open. At capacity 9 neither is full.
  for (const Case& c : {Case{3, {false, true, false}}, Case{9, {false, false, false}}}) {
    SCOPED_TRACE(c.capacity);
    container.set(qorStompCapacityProvider, c.capacity);
    preset(0b111, 1 << 5);  // FS1 holds NR, FX1 and DRV; the EQ is on FS2
    SelectorArea* a = area(5);
    auto* selector = part<SegmentedBase>(a, "footswitch-selector");
    ASSERT_TRUE(selector);
    // The segments stand in the order None, FS1, FS2, so the enum value serves as the index.
    EXPECT_EQ(selector->content().selected, static_cast<int>(A::fs2));
    EXPECT_EQ(selector->content().disabled, c.disabled);
    delete a;
  }
}

TEST_F(SelectorAreaTest, AFirmwareDefaultShowsItsNoteInsteadOfASelector) {
  preset(0, 0);  // no groups stored: the firmware puts DRV on FS1 and DLY on FS2
  for (const bool phone : {false, true}) {
    SCOPED_TRACE(phone ? "phone" : "desktop");
    SelectorArea* a = area(2, phone);
    auto* note = part<KitText>(a, "stomp-default-note");
    ASSERT_TRUE(note);
    // The view puts "STOMP: " before the note that the plan's facts carry.
    EXPECT_EQ(note->text(), "STOMP: FS1 default (not saved)");
    EXPECT_FALSE(part<SegmentedBase>(a, "footswitch-selector"));
    delete a;
  }
  // Block 1 has neither a group nor a default here. The desktop form would keep an empty row in
  // this case, as the plan's table shows; the phone does not even build the content widget.
  SelectorArea* fx1 = area(1, true);
  EXPECT_EQ(fx1->plan().form, Form::none) << "on the phone a block without a group or a default shows nothing";
  EXPECT_FALSE(part<QWidget>(fx1, "selector-area-content"));
}

TEST_F(SelectorAreaTest, ThePhoneStacksFullWidthPartsTheDesktopCentresThemInARow) {
  container.set(scenesFeature, true);
  container.set(onOffFeature, true);
  preset(1 << 2, 0);
  QorScenesState playing;
  playing.active = 1;
  playing.blocksRead = true;
  // The effect id must match the one selected for block 2 below, otherwise these values would
  // count as stale.
  playing.blocks.set(2, QorSceneBlock{.slot = 2, .enabled = true, .effectId = 201, .s1 = {{0, 3}}});
  scenes().publish(playing);
  SelectedEffects selected;
  selected.set(2, 201);
  container.set(currentSelectedEffectsProvider, selected);

  SelectorArea* phone = area(2, true);
  auto* stacked = part<FootswitchCell>(phone, "stomp-cell");
  ASSERT_TRUE(stacked);
  EXPECT_TRUE(stacked->params().stacked);
  EXPECT_EQ(stacked->parentWidget()->height(), 70);
  ASSERT_TRUE(part<QWidget>(phone, "scene-selector"));
  // A block on a footswitch gets this text in the scene on/off part. The mask 1 << 2 set above put
  // block 2 on FS1.
  EXPECT_EQ(part<KitText>(phone, "scene-onoff-stomp")->text(), "STOMP · not switched by scenes")
      << "DRV is on FS1: scenes never switch it";

  // The phone area stays in the window; each lookup names the area it searches.
  SelectorArea* desktop = area(2, false);
  auto* below = part<FootswitchCell>(desktop, "stomp-cell");
  ASSERT_TRUE(below);
  EXPECT_TRUE(below->params().labelBelow);
  EXPECT_FALSE(below->params().stacked);
  EXPECT_EQ(part<QWidget>(desktop, "selector-area-content")->height(), 78);
  EXPECT_TRUE(part<QWidget>(desktop, "scene-selector"));
  EXPECT_TRUE(part<QWidget>(desktop, "scene-onoff"));

  // Too narrow for one line: the parts break into lines 6 apart.
  desktop->resize(100, desktop->height());
  QWidget* content = part<QWidget>(desktop, "selector-area-content");
  // Applies the new width to the layout at once, so the geometry read next is current without
  // running the event loop.
  content->layout()->activate();
  const QRect stompAt = below->geometry();
  const QRect sceneAt = part<QWidget>(desktop, "scene-selector")->geometry();
  ASSERT_GT(sceneAt.top(), stompAt.top()) << "on a line of its own";
  // Uses top plus height because QRect::bottom() is one less than that and would make the gap look
  // like 7.
  EXPECT_EQ(sceneAt.top() - (stompAt.top() + stompAt.height()), 6);
}

TEST_F(SelectorAreaTest, PicksGoToTheControllerAndTheAreaFollowsTheState) {
  preset(1 << 7, 0);
  SelectorArea* a = area(7);
  // Calls the callback that the bar would call on a click, so no mouse event is needed.
  part<SegmentedBase>(a, "footswitch-selector")->content().onPick(static_cast<int>(A::fs2));
  EXPECT_EQ(controller().assigned, (std::vector<std::pair<int, A>>{{7, A::fs2}}));

  container.set(qorStompEditingProvider, true);
  // The selector is looked up anew after each change of state, because a rebuild replaces the
  // parts and an older pointer would go stale. An empty callback is what holds the selector.
  EXPECT_FALSE(part<SegmentedBase>(a, "footswitch-selector")->content().onPick) << "held while a write runs";
  container.set(qorStompEditingProvider, false);
  container.set(presetLoadingProvider, true);
  EXPECT_FALSE(part<SegmentedBase>(a, "footswitch-selector")->content().onPick) << "held while a preset loads";
  container.set(presetLoadingProvider, false);

  // The new preset is set by hand, moving block 7 from the FS1 mask to the FS2 mask. The selection
  // must come from this state and not from the earlier pick.
  preset(0, 1 << 7);
  EXPECT_EQ(part<SegmentedBase>(a, "footswitch-selector")->content().selected, static_cast<int>(A::fs2));
  // The area hides but stays alive, so turning the feature on again brings back the same object.
  container.set(stompFeature, false);
  EXPECT_TRUE(a->isHidden()) << "nothing applies without STOMP or scenes";
  container.set(stompFeature, true);
  EXPECT_FALSE(a->isHidden());
  // Lets the replaced parts be deleted first. The count below goes by type and not by name, so a
  // leftover cell would be found.
  window.settle();
  EXPECT_EQ(a->findChildren<FootswitchCell*>().size(), 1u) << "each rebuild replaced its parts";
}

TEST_F(SelectorAreaTest, TheSceneControlsPassPicksToTheScenes) {
  container.set(stompFeature, false);
  container.set(scenesFeature, true);
  container.set(onOffFeature, true);
  preset(0, 0);
  QorScenesState playing;
  playing.active = 2;
  playing.blocksRead = true;
  // The entry belongs to block 3, the slot that area(9) uses, and switches it off in scene 2.
  playing.blocks.set(3, QorSceneBlock{.sc2 = false, .slot = 3});
  scenes().publish(playing);

  SelectorArea* a = area(9);  // the Clone, whose on/off is the AMP's
  ASSERT_EQ(a->plan(), (SelectorAreaPlan{Form::wrap, StompShown::nothing, true, true}));
  EXPECT_EQ(part<KitText>(a, "scene-onoff-title")->text(), "SC2 ON / OFF");
  auto* onOff = part<SegmentedBase>(a, "scene-onoff-bar");
  // Segment 2 is off. Segment 0, picked next, passes on no value at all, so the scene gets neither
  // on nor off for the block.
  EXPECT_EQ(onOff->content().selected, 2) << "SC2 switches it off";
  onOff->content().onPick(0);
  part<SegmentedBase>(a, "scene-select-bar")->content().onPick(1);
  // The pick names slot 3 and the active scene 2, not the edited block 9.
  EXPECT_EQ(scenes().onOffs, (std::vector<std::tuple<int, int, std::optional<bool>>>{{3, 2, std::nullopt}}));
  EXPECT_EQ(scenes().selected, std::vector<int>{1});

  // Scene 0 is the base. Publishing it must rebuild the open area without the on/off but keep the
  // selector, so that a scene can still be chosen.
  playing.active = 0;
  scenes().publish(playing);
  EXPECT_FALSE(part<QWidget>(a, "scene-onoff")) << "no scene on/off while the base plays";
  EXPECT_TRUE(part<QWidget>(a, "scene-selector"));
}

}  // namespace
}  // namespace zumbralo
