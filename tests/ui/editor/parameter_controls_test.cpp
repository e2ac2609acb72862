// The parameter controls: the rules of each kind of control as tables, then the built controls
// with recorded edits, driven through the callbacks a user's turn, pick or tap reaches.
#include "zumbralo/ui/editor/parameter_controls.h"

#include <gtest/gtest.h>

#include <limits>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "tests/ui/kit/kit_window.h"

#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

using Ids = std::vector<std::optional<std::int64_t>>;

// Fields not set here keep the defaults of the type. A test adds the range, step, mask, unit or
// options it is about.
EffectParameter param(std::int64_t algId, WidgetType type, double defaultValue = 0) {
  EffectParameter p;
  p.name = "P" + std::to_string(algId);
  p.algId = algId;
  p.widgetType = type;
  p.defaultValue = Number(defaultValue);
  return p;
}

QorBlockValues valuesOf(std::initializer_list<std::pair<std::int64_t, double>> list) {
  QorBlockValues v;
  for (const auto& [k, x] : list) v.set(k, Number(x));
  return v;
}

// The edits a control made, in order.
struct Recorder {
  // The defaulted comparison lets a test check a whole list of edits at once, order included. With
  // a scene given, an empty value means that the scene's own value was cleared.
  struct Edit {
    int block;
    std::int64_t algId;
    std::optional<int> scene;  // none: the preset's parameter
    std::optional<double> value;
    bool operator==(const Edit&) const = default;
  };
  std::vector<Edit> edits;
  std::vector<int> selected;
  std::vector<double> pedalPositions;

  // The callbacks hold a pointer to this recorder, so it has to outlive the controls built with
  // them. The pedal target here calls its builder at once with the fixed mark "A" and an empty
  // long-press action, so the number of positions recorded tells how often a target was built.
  ParameterControlActions actions() {
    return {.setParameter = [this](int b, std::int64_t a, double v) { edits.push_back({b, a, std::nullopt, v}); },
            .setSceneValue = [this](int b, std::int64_t a, int s, std::optional<double> v) {
              edits.push_back({b, a, s, v});
            },
            .selectScene = [this](int s) { selected.push_back(s); },
            .pedalTarget = [this](int, std::int64_t, const QString&, double position, auto builder) {
              pedalPositions.push_back(position);
              return builder(KnobPedalMark{.letter = "A"}, [] {});
            }};
  }
};

TEST(ParameterControlRules, SwitchesShowAndWriteByTheirKind) {
  // Parameter 7 packs several switches into one number and this switch owns bit 1. The default of
  // 2 has that bit clear, so the switch shows off when it falls back to the default.
  EffectParameter packed = param(7, WidgetType::toggle, 2);
  packed.mask = 1;
  EffectParameter midpoint = param(2, WidgetType::toggle);
  // With a range of -1 to 1 the switch is on from the midpoint upwards, so 0 already counts as on.
  // It writes the ends of the range, not 1 and 0.
  midpoint.min = Number(-1.0);
  midpoint.max = Number(1.0);
  const EffectParameter plain = param(3, WidgetType::toggle);
  struct Case {
    const char* what;
    EffectParameter p;
    std::optional<double> value;
    QorBlockValues values;
    bool on;
    bool changeable;
    double writesOn;
    double writesOff;
    bool sideEffect;
  };
  // A packed write changes its own bit and keeps the rest: from 3, on gives 3 | 1 = 3 and off
  // gives 3 without bit 1 = 2. From 2, on gives 3 and off leaves 2.
  for (const Case& c : {
           Case{"packed bit set beside another", packed, 3, valuesOf({{7, 3}}), true, true, 3, 2, true},
           Case{"packed bit clear", packed, 2, valuesOf({{7, 2}}), false, true, 3, 2, true},
           // Without the packed value a write would clear the other switch: the default shows.
           Case{"packed without the block's value", packed, std::nullopt, {}, false, false, 0, 0, false},
           Case{"-1..1 at its midpoint", midpoint, 0, {}, true, true, 1, -1, false},
           Case{"-1..1 below", midpoint, -0.5, {}, false, true, 1, -1, false},
           Case{"plain on", plain, 5, {}, true, true, 1, 0, true},
           Case{"plain off", plain, 0, {}, false, true, 1, 0, true},
       }) {
    SCOPED_TRACE(c.what);
    const ToggleState s = toggleStateOf(c.p, c.value, c.values);
    EXPECT_EQ(s.on, c.on);
    // An assertion, because the write function is called below: on a mismatch the test has to stop
    // first. The zeros in the unchangeable row are therefore not compared.
    ASSERT_EQ(s.changeable, c.changeable);
    if (!s.changeable) continue;
    EXPECT_EQ(s.write(true), c.writesOn);
    EXPECT_EQ(s.write(false), c.writesOff);
    EXPECT_EQ(s.sideEffect, c.sideEffect);
  }
}

TEST(ParameterControlRules, SizesOptionsAndPedalPositions) {
  // Both flags together give 76 even with sizes of 90 and 70 at hand. Otherwise the first size
  // given wins, and without one the second flag decides between 80 and 100.
  EXPECT_EQ(controlKnobSize(true, true, 90, 70), 76);
  EXPECT_EQ(controlKnobSize(true, false, 90, 70), 90);
  EXPECT_EQ(controlKnobSize(false, false, std::nullopt, 70), 70);
  EXPECT_EQ(controlKnobSize(false, true, std::nullopt, std::nullopt), 80);
  EXPECT_EQ(controlKnobSize(false, false, std::nullopt, std::nullopt), 100);

  // The value is cut to a whole number and held within the three options: 1.9 gives 1, 7 gives the
  // last index 2, -3 gives 0. No value and NaN both fall back to 0, so the result can always index
  // a list that isn't empty.
  for (const auto& [value, want] : std::vector<std::pair<std::optional<double>, int>>{
           {7, 2}, {1.9, 1}, {-3, 0}, {std::nullopt, 0}, {std::numeric_limits<double>::quiet_NaN(), 0}}) {
    EXPECT_EQ(selectIndexOf(value, 3), want) << value.value_or(-99);
  }

  // An empty range has no width to divide by, so it yields 0. Otherwise the position is the share
  // of the range, 50 of 200 being 0.25, and values outside the range stop at 0 or 1.
  EXPECT_EQ(pedalPositionOf({.min = 5, .max = 5}, 5), 0);
  EXPECT_EQ(pedalPositionOf({.min = 0, .max = 200}, 50), 0.25);
  EXPECT_EQ(pedalPositionOf({.min = 0, .max = 10}, 12), 1);
  EXPECT_EQ(pedalPositionOf({.min = -10, .max = 10}, -20), 0);
}

TEST(ParameterControlRules, SceneDataOnlyForAnActiveSceneOfAnEnabledBlock) {
  QorScenesState scenes;
  scenes.active = 2;
  // Only scene 1 has values here although scene 2 is active. Parameter 1 differs from 50 by less
  // than a 32-bit float can hold at that size.
  const QorSceneBlock dly{.slot = 1, .enabled = true, .effectId = 101, .s1 = {{0, 30}, {1, 50.00000001}}};
  scenes.blocks.set(1, dly);
  // The list is indexed by block, so block 1 holds model 101, the one the scene values were read
  // for.
  const Ids ids{std::nullopt, 101};
  const auto knob = [](std::int64_t a) { return param(a, WidgetType::knob); };

  const std::optional<KnobScenes> s = qorKnobScenes(scenes, 1, knob(0), 50, ids);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (KnobScenes{.active = 2, .base = 50, .sc1 = 30, .sc2 = std::nullopt, .stale = false}));
  EXPECT_EQ(s->shown(2), 50) << "no scene-2 value: the base";
  EXPECT_EQ(qorKnobScenes(scenes, 1, knob(1), 50, ids)->sc1, std::nullopt) << "equal to the base as a float";
  // A different model doesn't drop the scene data, it only marks it stale; the control decides
  // what to do with that.
  EXPECT_TRUE(qorKnobScenes(scenes, 1, knob(0), 50, Ids{std::nullopt, 102})->stale) << "read for another model";

  EXPECT_FALSE(qorKnobScenes(scenes, 1, knob(8), 50, ids)) << "only parameters 0-7";
  EXPECT_FALSE(qorKnobScenes(scenes, 1, param(0, WidgetType::toggle), 50, ids));
  EXPECT_FALSE(qorKnobScenes(scenes, 2, knob(0), 50, ids)) << "no scene block";
  QorScenesState base = scenes;
  // Scene 0 stands for no active scene, so the knob gets no scene data even though the block has
  // stored values.
  base.active = 0;
  EXPECT_FALSE(qorKnobScenes(base, 1, knob(0), 50, ids));
  QorScenesState disabled = scenes;
  disabled.blocks.set(1, dly.copyWith(std::nullopt, false));
  EXPECT_FALSE(qorKnobScenes(disabled, 1, knob(0), 50, ids));
}

// The pedal keeps scene values as 32-bit floats: the knob and its chips get them as the step shows them.
TEST(ParameterControlRules, SceneValuesComeWholeOrToTwoDecimals) {
  // The stored column holds what a 32-bit float becomes as a double, for example 2.7000000477 for
  // 2.7. The shown column is compared exactly, so a rest of that kind would fail the test.
  struct Case {
    const char* what;
    std::optional<double> step;
    double stored;
    double shown;
  };
  // A step of 1 doesn't force whole numbers: 12.3456 keeps two decimals and becomes 12.35. A float
  // just under 50, about 49.999996, rounds to 50 and isn't cut down to 49.
  for (const Case& c : {
           Case{"a tenth step", 0.1, static_cast<double>(2.7f), 2.7},
           Case{"a hundredth step", 0.01, static_cast<double>(0.35f), 0.35},
           Case{"below zero", 0.1, static_cast<double>(-6.3f), -6.3},
           Case{"a whole step and value", 1, 12, 12},
           Case{"no step counts as whole", std::nullopt, 40, 40},
           Case{"a whole step, a value between", 1, 12.3456, 12.35},
           Case{"a float a hair below a whole number", 1, static_cast<double>(std::nextafter(50.0f, 0.0f)), 50},
           Case{"a whole value on a half step", 0.5, 12, 12},
       }) {
    SCOPED_TRACE(c.what);
    EffectParameter p = param(0, WidgetType::knob);
    // The step is emptied explicitly for the row without one, so that row doesn't depend on the
    // default of the type.
    p.step = c.step ? std::optional<Number>(Number(*c.step)) : std::nullopt;
    QorScenesState scenes;
    scenes.active = 1;
    // Both scenes store the same number, so one expected value checks that each of them is
    // rounded.
    scenes.blocks.set(1, QorSceneBlock{.slot = 1, .enabled = true, .effectId = 101, .s1 = {{0, c.stored}},
                                       .s2 = {{0, c.stored}}});
    // The base of 99 differs from all stored values in the table. A scene value equal to the base
    // would come back empty, as the test above shows.
    const std::optional<KnobScenes> s = qorKnobScenes(scenes, 1, p, 99, Ids{std::nullopt, 101});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->sc1, c.shown);
    EXPECT_EQ(s->sc2, c.shown);
    EXPECT_EQ(s->base, 99) << "the preset's own value stays as it is";
  }

  EffectParameter tenth = param(0, WidgetType::knob);
  tenth.step = Number(0.1);
  QorScenesState scenes;
  scenes.active = 1;
  scenes.blocks.set(1, QorSceneBlock{.slot = 1, .enabled = true, .effectId = 101, .s1 = {{0, static_cast<double>(2.7f)}}});
  KnobSceneChip chip(1);
  // The chip gets its value through the same function, so its label shows 2.7 and not the digits
  // of the stored float.
  chip.set(*qorKnobScenes(scenes, 1, tenth, 3, Ids{std::nullopt, 101}), std::nullopt, {}, {});
  EXPECT_EQ(chip.text().toStdString(), "SC1 2.7");
}

TEST(ParameterControlRules, SyncSourceLines) {
  EffectParameter time = param(1, WidgetType::knob);
  // The switch that syncs this time is parameter 4. Its value is then a note index, where 0 is a
  // whole note and 4 a quarter.
  time.syncToggleAlgId = 4;
  EffectParameter rate = param(0, WidgetType::knob);
  // The spaces around the unit are deliberate: the line for a rate that isn't synced has to read
  // "fixed Hz" without them.
  rate.unit = " Hz ";
  rate.syncToggleAlgId = 3;
  // The global tempo brings its own note, 0, which replaces the parameter's value of 4. The row
  // with the long delay proves it: 2000 ms is the whole note, where the quarter would be 500.
  const SyncTempo global{.bpm = 120, .global = true, .syncFlags = 4, .dlySyncedNote = 0};
  const SyncTempo preset{.bpm = 120, .global = false};
  using Tone = SyncSourceLines::Tone;
  struct Case {
    const char* what;
    int block;
    EffectParameter p;
    double value;
    bool synced;
    SyncTempo tempo;
    std::int64_t fxId;
    bool cinderVane;
    SyncSourceLines want;
  };
  // At 120 BPM a quarter lasts 60000 / 120 = 500 ms, which as a rate is 2.00 Hz. Without a tempo
  // the second line stays empty instead of showing a number. The tone follows the source: accent
  // for the global note, warning for the preset's note, label when sync is off.
  for (const Case& c : {
           // A whole note at 120 BPM is 2000 ms; this delay stops at 500.
           Case{"global note, short delay", 7, time, 4, true, global, 709, false,
                {"GLOBAL note", "500 ms · GLOBAL 120", Tone::accent}},
           Case{"global note, long delay", 7, time, 4, true, global, 756, false,
                {"GLOBAL note", "2000 ms · GLOBAL 120", Tone::accent}},
           Case{"Cinder Vane 702", 7, time, 0, true, preset, 702, true, {"preset note", "300 ms · 120 BPM", Tone::warning}},
           Case{"preset quarter", 7, time, 4, true, preset, 701, false, {"preset note", "500 ms · 120 BPM", Tone::warning}},
           Case{"rate without a tempo", 6, rate, 4, true, SyncTempo{}, 601, false, {"preset note", "", Tone::warning}},
           Case{"rate", 6, rate, 4, true, preset, 601, false, {"preset note", "2.00 Hz · 120 BPM", Tone::warning}},
           Case{"off, delay time", 7, time, 300, false, preset, 701, false,
                {"Sync off: fixed ms", "the tempo is not used", Tone::label}},
           Case{"off, unit trimmed", 6, rate, 3, false, preset, 601, false,
                {"Sync off: fixed Hz", "the tempo is not used", Tone::label}},
           Case{"off, no unit", 1, param(2, WidgetType::knob), 3, false, preset, 101, false,
                {"Sync off: fixed rate", "the tempo is not used", Tone::label}},
       }) {
    EXPECT_EQ(syncSourceLinesOf(c.block, c.p, c.value, c.synced, c.tempo, c.fxId, c.cinderVane), c.want) << c.what;
  }
}

TEST(ParameterControlRules, TheSourceLinesReadTheLastTempoReading) {
  // The two readings differ only in the flag with value 2. The note 7 is passed on when that flag
  // is set and held back when it isn't, while the flags themselves are handed over as read, 6 and
  // 4.
  QorTapInfo following{.bpm = 96, .syncNote = 7, .syncFlags = 2 | 4};
  QorTapInfo notFollowing{.bpm = 96, .syncNote = 7, .syncFlags = 4};
  struct Case {
    const char* what;
    std::optional<QorTempo> tempo;
    bool global;
    std::optional<int> bpm;
    int flags;
    std::optional<int> note;
  };
  // A tempo of 0 counts as none and becomes empty. A tempo that is still pending is used, but
  // without a tap reading its flags are 0 and it has no note.
  for (const Case& c : {
           Case{"not read yet", std::nullopt, true, std::nullopt, 0, std::nullopt},
           Case{"no tempo yet", QorTempo{.bpm = 0}, false, std::nullopt, 0, std::nullopt},
           Case{"set by the app before a reading", QorTempo{.bpm = 120, .pending = true}, false, 120, 0, std::nullopt},
           Case{"the delay follows the global note", QorTempo{.bpm = 96, .tap = following}, true, 96, 6, 7},
           Case{"a note without following", QorTempo{.bpm = 96, .tap = notFollowing}, true, 96, 4, std::nullopt},
       }) {
    SCOPED_TRACE(c.what);
    const SyncTempo t = syncTempoOf(c.tempo, c.global);
    EXPECT_EQ(t.bpm, c.bpm);
    EXPECT_EQ(t.global, c.global);
    EXPECT_EQ(t.syncFlags, c.flags);
    EXPECT_EQ(t.dlySyncedNote, c.note);
  }
}

class ParameterControlTest : public ::testing::Test {
 protected:
  // Building again deletes the control before it, so pointers found earlier are dead and have to
  // be looked up anew. The recorder keeps its edits across builds; a test clears them itself.
  QWidget* build(const ParameterControlInput& in) {
    owner = std::unique_ptr<QWidget>(parameterControl(in, recorder.actions()));
    return owner.get();
  }
  // The control may itself be the widget asked for, and findChild searches only below it, so the
  // root is tried first. The result is null when neither fits.
  template <typename W>
  W* find() {
    W* w = qobject_cast<W*>(owner.get());
    return w ? w : owner->findChild<W*>();
  }
  // Declared before the control's owner and so destroyed after it, since the control's callbacks
  // point here.
  Recorder recorder;
  std::unique_ptr<QWidget> owner;
};

TEST_F(ParameterControlTest, ASelectShowsItsClampedOptionOrADash) {
  EffectParameter p = param(2, WidgetType::select);
  p.options = std::vector<std::string>{"A", "B", "C"};
  // Value 7 is past the three options and shows the last one, "C". Showing it writes nothing: the
  // only edit recorded below is the pick, whose index 1 is the value.
  build({.block = 1, .parameter = p, .value = 7});
  auto* dropdown = find<DropdownBase>();
  ASSERT_TRUE(dropdown);
  EXPECT_EQ(dropdown->shownLabel(), "C");
  dropdown->entries().onPick(1);
  EXPECT_EQ(recorder.edits, (std::vector<Recorder::Edit>{{1, 2, std::nullopt, 1}}));

  build({.block = 1, .parameter = p, .value = 1, .readOnly = true});
  EXPECT_FALSE(find<DropdownBase>()->options().enabled);

  // Without options there is nothing to pick from, so a plain text with a dash takes the place of
  // the dropdown.
  p.options = std::vector<std::string>{};
  build({.block = 1, .parameter = p, .value = 1});
  EXPECT_FALSE(find<DropdownBase>());
  ASSERT_TRUE(find<KitText>());
  EXPECT_EQ(find<KitText>()->text(), "—");
}

TEST_F(ParameterControlTest, ASyncSwitchMovesTheTimesItDrives) {
  EffectDefinition def{.id = 701, .name = "Delay"};
  EffectParameter sw = param(4, WidgetType::toggle);
  // The default of 350 is what the time returns to when sync goes off, because by then the
  // parameter holds a note index and no longer its old time.
  EffectParameter time = param(1, WidgetType::knob, 350);
  time.syncToggleAlgId = 4;
  EffectParameter other = param(2, WidgetType::knob, 40);
  other.syncToggleAlgId = 4;
  other.syncToggleMask = 2;  // synced by a packed bit, not by this switch
  def.alg = {time, other, sw};
  const ParameterControlInput in{
      .block = 7, .parameter = sw, .value = 0, .definition = def, .tempoV3 = true};
  build(in);
  find<ZumbToggle>()->params().onChanged(true);
  // The switch is written first and the time after it. On sets the time to note 4, a quarter; off
  // sets it back to 350. Parameter 2 names the same switch but with a mask, so it must not appear
  // in either list.
  EXPECT_EQ(recorder.edits, (std::vector<Recorder::Edit>{{7, 4, std::nullopt, 1}, {7, 1, std::nullopt, 4}}));
  recorder.edits.clear();
  find<ZumbToggle>()->params().onChanged(false);
  EXPECT_EQ(recorder.edits, (std::vector<Recorder::Edit>{{7, 4, std::nullopt, 0}, {7, 1, std::nullopt, 350}}));

  recorder.edits.clear();
  ParameterControlInput old = in;
  old.tempoV3 = false;
  build(old);
  find<ZumbToggle>()->params().onChanged(true);
  EXPECT_EQ(recorder.edits, (std::vector<Recorder::Edit>{{7, 4, std::nullopt, 1}})) << "no side effect before v3";

  ParameterControlInput readOnly = in;
  readOnly.readOnly = true;
  build(readOnly);
  // A read-only switch is still built, but it has no callback through which an edit could start.
  EXPECT_FALSE(find<ZumbToggle>()->params().onChanged);
}

TEST_F(ParameterControlTest, APackedSwitchWithoutItsValueCannotBeTurned) {
  // The default of 1 has this switch's bit set, so it shows on. With no value for the block the
  // other bits are unknown, and the switch gets no callback.
  EffectParameter trail = param(7, WidgetType::toggle, 1);
  trail.mask = 1;
  build({.block = 7, .parameter = trail, .value = std::nullopt});
  EXPECT_TRUE(find<ZumbToggle>()->params().value) << "the default";
  EXPECT_FALSE(find<ZumbToggle>()->params().onChanged);

  // From 2, turning on writes 2 | 1 = 3, which keeps the bit of the neighbouring switch.
  build({.block = 7, .parameter = trail, .value = 2, .blockValues = valuesOf({{7, 2}})});
  find<ZumbToggle>()->params().onChanged(true);
  EXPECT_EQ(recorder.edits, (std::vector<Recorder::Edit>{{7, 7, std::nullopt, 3}})) << "the other bit stays";
}

TEST_F(ParameterControlTest, ASyncedTimeIsANoteList) {
  EffectParameter time = param(1, WidgetType::knob);
  time.syncToggleAlgId = 4;
  struct Case {
    const char* what;
    bool cinderVane;
    bool tempoV3;
    bool list;
  };
  // The time is synced in all three rows, since parameter 4 is 1 in the block's values. Cinder
  // Vane before v3 still keeps its knob; the other two rows become a list.
  for (const Case& c : {Case{"Ember Crate", false, false, true}, Case{"Cinder Vane before v3", true, false, false},
                        Case{"Cinder Vane with v3", true, true, true}}) {
    SCOPED_TRACE(c.what);
    build({.block = 7, .parameter = time, .value = 350, .blockValues = valuesOf({{1, 350}, {4, 1}}),
           .cinderVane = c.cinderVane, .tempoV3 = c.tempoV3});
    auto* list = find<DropdownBase>();
    ASSERT_EQ(list != nullptr, c.list);
    EXPECT_EQ(find<KnobControl>() != nullptr, !c.list);
    if (!list) continue;
    // A time of 350 can stand here when the switch was set without the time being changed. It
    // isn't one of the 11 notes, so the list shows the quarter, the same note the switch writes.
    EXPECT_EQ(list->shownLabel(), "1/4") << "350 is no note";
    EXPECT_EQ(list->entries().labels.size(), 11);
    // The lines that name the tempo source come only with v3; the note list itself doesn't need
    // it.
    EXPECT_EQ(owner->findChild<QWidget*>("sync-source") != nullptr, c.tempoV3);
  }
}

TEST_F(ParameterControlTest, AKnobEditsTheActiveSceneUnlessItsValuesAreStale) {
  QorScenesState scenes;
  scenes.active = 2;
  // Scene 1 has the value 30 and the active scene 2 has none, so showing 30 would mean that the
  // wrong scene was read.
  scenes.blocks.set(1, QorSceneBlock{.slot = 1, .enabled = true, .effectId = 101, .s1 = {{0, 30}}});
  ParameterControlInput in{.block = 1, .parameter = param(0, WidgetType::knob), .value = 50,
                           .selectedIds = {std::nullopt, 101}, .scenes = scenes};
  build(in);
  KnobControl* knob = find<KnobControl>();
  EXPECT_EQ(knob->params().value, 50) << "no scene-2 value: the base";
  // A turn is recorded for scene 2, and a clear is the same edit without a value. Tapping the chip
  // of scene 1 only selects that scene and adds no edit.
  knob->params().onChanged(62);
  knob->params().onSceneClear(2);
  knob->params().onSceneTap(1);
  EXPECT_EQ(recorder.edits, (std::vector<Recorder::Edit>{{1, 0, 2, 62}, {1, 0, 2, std::nullopt}}));
  EXPECT_EQ(recorder.selected, std::vector<int>{1});

  recorder.edits.clear();
  // The scene values were read for model 101 and the block now holds 102. Writing into the scene
  // would mix two models, so the turn goes to the preset's parameter and clearing isn't offered.
  in.selectedIds = {std::nullopt, 102};
  build(in);
  knob = find<KnobControl>();
  EXPECT_FALSE(knob->params().onSceneClear);
  knob->params().onChanged(70);
  EXPECT_EQ(recorder.edits, (std::vector<Recorder::Edit>{{1, 0, std::nullopt, 70}})) << "stale: the preset's own";

  in.readOnly = true;
  build(in);
  EXPECT_FALSE(find<KnobControl>()->params().onSceneTap);
  EXPECT_FALSE(find<KnobControl>()->params().enabled);

  // With no scene active the knob still keeps room for the row of scene chips, but only for
  // parameters that can have scene values: 0 does, 8 doesn't.
  scenes.active = 0;
  build({.block = 1, .parameter = param(0, WidgetType::knob), .value = 50, .scenes = scenes});
  EXPECT_TRUE(find<KnobControl>()->params().reserveSceneRow);
  build({.block = 1, .parameter = param(8, WidgetType::knob), .value = 50, .scenes = scenes});
  EXPECT_FALSE(find<KnobControl>()->params().reserveSceneRow);
}

TEST_F(ParameterControlTest, TheExpTargetWrapsKnobsZeroToSeven) {
  // A range of 5 to 5 would divide by zero if the position were worked out as a plain share; the
  // target has to get 0.
  EffectParameter flat = param(3, WidgetType::knob);
  flat.min = Number(5.0);
  flat.max = Number(5.0);
  build({.block = 1, .parameter = flat, .value = 5, .expSupported = true});
  EXPECT_EQ(recorder.pedalPositions, std::vector<double>{0});
  EXPECT_EQ(find<KnobControl>()->params().pedalMark->letter, "A");
  EXPECT_TRUE(find<KnobControl>()->params().onLongPress);

  build({.block = 1, .parameter = flat, .value = 5, .readOnly = true, .expSupported = true});
  EXPECT_FALSE(find<KnobControl>()->params().onLongPress);
  build({.block = 1, .parameter = param(8, WidgetType::knob), .value = 5, .expSupported = true});
  // The two positions come from the first two builds. A read-only knob is therefore still wrapped
  // in its target and loses only the long press.
  EXPECT_EQ(recorder.pedalPositions.size(), 2u) << "parameter 8 has no EXP target";
  EXPECT_FALSE(find<KnobControl>()->params().pedalMark);
}

// Sent straight to the widget, so the handler has run when this returns. A move names no button
// but reports the left one as held, and a release reports none held, as in a real drag.
void sendMouse(QWidget* w, QEvent::Type type, QPointF at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent event(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {},
                    QPointingDevice::primaryPointingDevice());
  QApplication::sendEvent(w, &event);
}

TEST(ParameterControlWidget, AKnobKeepsItsDragThroughAValueFromThePedal) {
  // Declared before the window, so it outlives the control that the window holds.
  Recorder recorder;
  EffectParameter time = param(1, WidgetType::knob);
  time.max = Number(1000.0);
  time.syncToggleAlgId = 4;
  ParameterControlInput in{.block = 7, .parameter = time, .value = 300, .expSupported = true, .tempoV3 = true,
                           .tempo = SyncTempo{.bpm = 120}};
  test::KitWindow w;
  auto* control = w.add(new ParameterControl(in, recorder.actions()));
  KnobControl* knob = control->findChild<KnobControl*>();
  ASSERT_TRUE(knob);
  QWidget* dial = knob->findChild<QWidget*>("knob-dial");
  QPointF at(dial->width() / 2.0, dial->height() / 2.0);
  sendMouse(dial, QEvent::MouseButtonPress, at);
  // Upwards is a smaller y and raises the value. These 10 px start the drag, and 10 more follow
  // after the push.
  at.ry() -= 10;
  sendMouse(dial, QEvent::MouseMove, at);
  ASSERT_TRUE(knob->dragging());

  // The pedal pushes another value, and the tempo is read, while the finger is still down.
  in.value = 420;
  in.tempo = SyncTempo{.bpm = 90};
  // Setting new input has to update the knob in place. A rebuilt knob would lose the drag, which
  // is why the same pointer is expected below.
  control->set(in, recorder.actions());
  EXPECT_EQ(control->findChild<KnobControl*>(), knob);
  EXPECT_TRUE(knob->dragging());
  // The knob takes over the pushed 420 even though the drag goes on from its own start. Had the
  // drag restarted from the push, the last edit would not be 300 + 80 = 380.
  EXPECT_EQ(knob->params().value, 420);
  EXPECT_EQ(knob->params().pedalMark->letter, "A") << "the target's mark stays";
  EXPECT_EQ(recorder.pedalPositions.size(), 1u) << "the target is not built again";
  at.ry() -= 10;
  sendMouse(dial, QEvent::MouseMove, at);
  sendMouse(dial, QEvent::MouseButtonRelease, at);
  EXPECT_FALSE(knob->dragging());
  ASSERT_FALSE(recorder.edits.empty());
  // 20 px of 250 over the range of 1000, from where the drag began: the finger's own track.
  EXPECT_EQ(recorder.edits.back().value, 380) << "the drag went on after the push";

  // Syncing the time turns the knob into a note list.
  in.blockValues = valuesOf({{4, 1}});
  control->set(in, recorder.actions());
  EXPECT_FALSE(control->findChild<KnobControl*>());
  EXPECT_TRUE(control->findChild<DropdownBase*>());
}

}  // namespace
}  // namespace zumbralo
