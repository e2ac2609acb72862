// The knob area's sizing, rows, keys and shown parameters as tables, and its rows as views.
#include "zumbralo/ui/editor/knob_area.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/editor/parameter_controls.h"
#include "zumbralo/ui/kit/knob_control.h"

namespace zumbralo {
namespace {

// Sets just the members these tests need and leaves the rest at their defaults. Tests that depend
// on a mask, a range or a sync switch add them to the result.
EffectParameter param(std::int64_t algId, WidgetType type, std::string name = "P") {
  EffectParameter p;
  p.name = std::move(name);
  p.algId = algId;
  p.widgetType = type;
  return p;
}

TEST(KnobArea, KnobsFitTheWidthBetween72AndTheEditorsSize) {
  using L = EditorLayout;
  struct Case {
    const char* what;
    L layout;
    bool ampFace;
    std::optional<double> width;
    int params;
    double extra;
    std::optional<double> editorSize;
    KnobSizing want;
  };
  // The size is (width - 40) / (parameters + extra) - 24, held between 72 and the editor's size,
  // which is 100 unless given. At a width of 500 that is 460 / 5.6 - 24, about 58, so 72 applies.
  // With no parameters the divisor is 1: 140 gives 100 - 24 = 76. On the amp face, on a phone or
  // without a width the size is fixed and the second member stays empty.
  for (const Case& c : {
           Case{"four knobs and User IR, wide", L::desktop, false, 1600, 4, 1.6, std::nullopt, {100, 100}},
           Case{"four knobs and User IR, narrow", L::desktop, false, 500, 4, 1.6, std::nullopt, {72, 72}},
           // (700 - 40) / 5.6 - 24 = 93.857...
           Case{"in between", L::tablet, false, 700, 4, 1.6, std::nullopt, {660 / 5.6 - 24, 660 / 5.6 - 24}},
           Case{"the editor's own size caps", L::desktop, false, 2000, 2, 0, 90, {90, 90}},
           Case{"no parameters count as one", L::desktop, false, 140, 0, 0, std::nullopt, {76, 76}},
           Case{"unbounded width", L::desktop, false, std::nullopt, 4, 0, std::nullopt, {100, std::nullopt}},
           Case{"on the amp face", L::desktop, true, 500, 4, 0, std::nullopt, {100, std::nullopt}},
           Case{"phone", L::phone, false, 390, 4, 0, std::nullopt, {80, std::nullopt}},
       }) {
    // The doubles are compared exactly, which is why the case in between is written as a
    // calculation and not as a rounded number.
    EXPECT_EQ(knobAreaSizing(c.layout, c.ampFace, c.width, c.params, c.extra, c.editorSize), c.want) << c.what;
  }
}

TEST(KnobArea, CellsBreakIntoBalancedRows) {
  struct Case {
    const char* what;
    double width;
    int cells;
    double extra;
    bool phone;
    KnobRowPlan want;
  };
  // A cell of 116 with its 4 px gap takes 120.
  for (const Case& c : {
           Case{"nothing", 1000, 0, 0, false, {8, 0, 0}},
           Case{"a Clone Mode cell alone still weighs 1.6", 116, 1, 1.6, false, {1, 2, 1}},
           Case{"all in one row", 956, 8, 0, false, {8, 1, 8}},
           Case{"nine over eight: 5 and 4", 956, 9, 0, false, {8, 2, 5}},
           Case{"the wide cell tips a full row over", 956, 8, 1.6, false, {8, 2, 4}},
           Case{"too narrow for one cell", 50, 3, 0, false, {1, 3, 1}},
           Case{"phone: one wrap", 236, 7, 0, true, {2, 4, 7}},
       }) {
    EXPECT_EQ(knobRowPlan(c.width, 116, c.cells, c.extra, c.phone), c.want) << c.what;
  }
}

TEST(KnobArea, RowsWidenWhereTheCellsAreWiderThanAKnob) {
  struct Case {
    const char* what;
    KnobRowPlan plan;
    double width;
    std::vector<int> cells;
    bool phone;
    KnobRowPlan want;
  };
  const std::vector<int> knobs(5, 116);
  // Six cells in total: five knobs of 116 and the wider Foot Switch cell of 188.
  std::vector<int> withFootSwitch = knobs;
  withFootSwitch.push_back(188);
  std::vector<int> scenes(7, 128);
  // The first plan assumes equal cells; this pass adds rows until the widest run fits, and leaves
  // the first member as planned. Five knobs take 5 × 116 + 4 × 4 = 596 and just fit. With scene
  // chips four cells need 524 of the 500 available, so the seven go into three rows of up to 3. A
  // row of one cell cannot be broken further, so it stays even when it is too wide.
  for (const Case& c : {
           Case{"knob cells as planned", knobRowPlan(596, 116, 5, 0, false), 596, knobs, false, {5, 1, 5}},
           // Six knobs fit 716 px; five and the Foot Switch cell take 5 × 116 + 188 + 5 × 4 = 788.
           Case{"the Foot Switch cell tips the row over", knobRowPlan(760, 116, 6, 0, false), 760, withFootSwitch,
                false, {6, 2, 3}},
           // 128 each: four take 524, three 392
           Case{"knobs with scene chips", knobRowPlan(500, 116, 7, 0, false), 500, scenes, false, {4, 3, 3}},
           Case{"a cell wider than the width stands alone", {1, 2, 1}, 100, {116, 116}, false, {1, 2, 1}},
           Case{"phone rows wrap by themselves", knobRowPlan(300, 96, 6, 0, true), 300, withFootSwitch, true,
                {3, 2, 6}},
       }) {
    EXPECT_EQ(knobRowsFitted(c.plan, c.width, c.cells, c.phone), c.want) << c.what;
  }
}

TEST(KnobArea, KeysScenesSlotsAndTempoSwitches) {
  // A mask marks a switch that shares its parameter number with others. The key then ends in
  // "-b2", as two switches with the same number would otherwise claim the same cell.
  EffectParameter packed = param(7, WidgetType::toggle, "Trail");
  packed.mask = 2;
  EXPECT_EQ(parameterKey(7, 751, param(1, WidgetType::knob)), "param-7-751-1");
  EXPECT_EQ(parameterKey(7, 751, packed), "param-7-751-7-b2");
  // A block without a chosen model still gets a usable key, with "none" in place of the id.
  EXPECT_EQ(parameterKey(7, std::nullopt, packed), "param-7-none-7-b2");

  EffectDefinition def{.id = 1, .alg = {param(0, WidgetType::knob), param(8, WidgetType::knob),
                                        param(2, WidgetType::toggle), param(3, WidgetType::eqBand),
                                        param(4, WidgetType::select), param(7, WidgetType::knob)}};
  std::vector<std::int64_t> ids;
  // Knobs and EQ bands are kept, switches and selects are dropped. Knob 8 is left out as well,
  // although knob 7 stays.
  for (const EffectParameter& p : qorSceneParams(def)) ids.push_back(p.algId);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{0, 3, 7}));

  // The user slots lie in two runs with a gap at 421: 416 to 420 count from 0 as id - 416, and 422
  // to 426 as id - 417, so 422 is slot 5 and 426 slot 9. The ids on either side of the runs give
  // no slot.
  for (const auto& [id, want] : std::vector<std::pair<std::int64_t, std::optional<int>>>{
           {415, std::nullopt}, {416, 0}, {420, 4}, {421, std::nullopt}, {422, 5}, {426, 9}, {427, std::nullopt}}) {
    EXPECT_EQ(userIrSlotIndex(id), want) << id;
  }
  // Clone ids run without a gap, 901 to 910 for slots 0 to 9.
  EXPECT_EQ(cloneSlotIndex(901), 0);
  EXPECT_EQ(cloneSlotIndex(910), 9);
  EXPECT_EQ(cloneSlotIndex(911), std::nullopt);
  EXPECT_TRUE(usesQorSlotActions(5, false)) << "slots 6-10 always";
  EXPECT_FALSE(usesQorSlotActions(4, false));
  EXPECT_TRUE(usesQorSlotActions(0, true));

  // A "Sync" switch is an Ember Crate tempo switch; 708's parameter 7 stays with version 3.
  const EffectParameter sync = param(3, WidgetType::toggle, "Sync");
  const EffectDefinition delay{.id = 701, .alg = {param(1, WidgetType::knob), sync}};
  EXPECT_TRUE(parameterShown(7, delay, sync, false, false, false)) << "an Ember Crate";
  EXPECT_FALSE(parameterShown(7, delay, sync, true, false, false)) << "a Cinder Vane before version 3";
  EXPECT_TRUE(parameterShown(7, delay, sync, true, true, false)) << "the NAM edition";
  // An ordinary knob stays visible under the very flags that hide the Sync switch, so the rule
  // touches the switch and not the whole block.
  EXPECT_TRUE(parameterShown(7, delay, param(1, WidgetType::knob), true, false, false));
}

TEST(KnobArea, TheDelayBlocksTapTempo) {
  EffectParameter time = param(1, WidgetType::knob, "Time");
  time.min = Number(std::int64_t{30});
  // The fractions show the rounding: 1999.6 becomes an upper limit of 2000 and the value 350.4
  // further down becomes 350.
  time.max = Number(1999.6);
  time.defaultValue = Number(std::int64_t{400});
  time.syncToggleAlgId = 4;
  const EffectDefinition def{.id = 701, .alg = {time, param(4, WidgetType::toggle, "Sync")}};
  // Parameter 4 is the sync switch that parameter 1 names. While it is on, the 3 stored in
  // parameter 1 is not taken as a time, so the setup reports 0 and is inactive.
  QorBlockValues synced;
  synced.set(1, Number(std::int64_t{3}));
  synced.set(4, Number(std::int64_t{1}));
  QorBlockValues plain;
  plain.set(1, Number(350.4));

  EXPECT_EQ(tapTempoSetupOf(7, false, def, plain, false), (TapTempoSetup{30, 2000, 350, true}));
  EXPECT_EQ(tapTempoSetupOf(7, false, def, {}, false), (TapTempoSetup{30, 2000, 400, true})) << "the default";
  EXPECT_EQ(tapTempoSetupOf(7, false, def, synced, false), (TapTempoSetup{30, 2000, 0, false})) << "synced: inert";
  // The same values with the last argument set: the switch is ignored and the 3 is used as it
  // stands.
  EXPECT_EQ(tapTempoSetupOf(7, false, def, synced, true), (TapTempoSetup{30, 2000, 3, true}))
      << "a Cinder Vane is never synced here";
  EXPECT_EQ(tapTempoSetupOf(7, true, def, plain, false), std::nullopt) << "version 3 syncs in the controls";
  // Tap tempo needs the delay block, 7, and a model that has a time parameter; block 6 and the
  // bare definition 702 each lack one of the two.
  EXPECT_EQ(tapTempoSetupOf(6, false, def, plain, false), std::nullopt);
  EXPECT_EQ(tapTempoSetupOf(7, false, EffectDefinition{.id = 702}, plain, false), std::nullopt);
}

TEST(KnobArea, RowsHoldTheirRunsOfCells) {
  const auto cells = [](int n) {
    std::vector<QWidget*> out;
    for (int i = 0; i < n; ++i) out.push_back(new QLabel(QString::number(i)));
    return out;
  };
  // Nine cells under the plan {8, 2, 5} are dealt out in order, 5 to the first row and the
  // remaining 4 to the second. The labels become children of the rows, so the unique_ptr frees
  // them together with the area.
  std::unique_ptr<QWidget> area(knobAreaRows(cells(9), knobRowPlan(956, 116, 9, 0, false), false));
  ASSERT_TRUE(area->findChild<QWidget*>("knob-row-1"));
  EXPECT_EQ(area->findChild<QWidget*>("knob-row-0")->findChildren<QLabel*>().size(), 5);
  EXPECT_EQ(area->findChild<QWidget*>("knob-row-1")->findChildren<QLabel*>().size(), 4);
  EXPECT_FALSE(area->findChild<QWidget*>("knob-row-2"));

  // The phone's plan counts four rows, yet only one row widget is made: it holds the 7 cells and
  // wraps them itself.
  std::unique_ptr<QWidget> phone(knobAreaRows(cells(7), knobRowPlan(236, 96, 7, 0, true), true));
  EXPECT_EQ(phone->findChild<QWidget*>("knob-row-0")->findChildren<QLabel*>().size(), 7);
  EXPECT_FALSE(phone->findChild<QWidget*>("knob-row-1"));
}

// Qt reports the button that caused an event apart from those held down: a move has no causing
// button but the left one held, a release has the left one as cause and none held. sendEvent
// delivers at once, so the result can be checked on the next line.
void sendMouse(QWidget* w, QEvent::Type type, QPointF at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
  QMouseEvent event(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, {},
                    QPointingDevice::primaryPointingDevice());
  QApplication::sendEvent(w, &event);
}

// The knob area of a block with two knobs (and a third while `third`), each at its value.
struct AreaFixture {
  // Describes the cells in the form the area expects. The key decides between the two functions:
  // `make` builds a control for a key that is new, `update` hands fresh input to the one already
  // standing. The input is captured by value, because the area uses the functions after this call
  // has returned.
  std::vector<KnobAreaCell> cells(std::int64_t model, double gain, double level, bool third = false) {
    std::vector<KnobAreaCell> out;
    const auto knob = [&](std::int64_t algId, double value) {
      const ParameterControlInput in{.block = 1, .parameter = param(algId, WidgetType::knob), .value = value};
      out.push_back({.key = parameterKey(1, model, in.parameter),
                     .make = [this, in] { return new ParameterControl(in, actions()); },
                     .update = [this, in](QWidget* w) { static_cast<ParameterControl*>(w)->set(in, actions()); }});
    };
    knob(0, gain);
    knob(1, level);
    if (third) knob(2, 5);
    return out;
  }
  ParameterControlActions actions() {
    return {.setParameter = [this](int, std::int64_t algId, double v) { edits.emplace_back(algId, v); }};
  }
  // The plan is made before the cells are moved away, as it needs their number. A width of 800
  // fits six cells, so two or three share one row.
  void set(std::vector<KnobAreaCell> c) {
    const KnobRowPlan plan = knobRowPlan(800, 116, static_cast<int>(c.size()), 0, false);
    area->set(std::move(c), plan, false);
  }
  // Only for keys that are present: the area returns null for an unknown key, and the result is
  // used without a check.
  KnobControl* knob(const QString& key) { return area->cell(key)->findChild<KnobControl*>(); }

  std::vector<std::pair<std::int64_t, double>> edits;
  test::KitWindow w;
  // The initializer puts the view into `w`, so `w` has to be declared above it. `edits` stands
  // before both and thus outlives the controls that write to it.
  KnobAreaView* area = w.add(new KnobAreaView);
};

TEST(KnobAreaView, AKnobKeepsItsDragWhileAnotherValueChanges) {
  AreaFixture f;
  f.set(f.cells(101, 50, 20));
  KnobControl* gain = f.knob("param-1-101-0");
  ASSERT_TRUE(gain);
  QWidget* dial = gain->findChild<QWidget*>("knob-dial");
  QPointF at(dial->width() / 2.0, dial->height() / 2.0);
  sendMouse(dial, QEvent::MouseButtonPress, at);
  // Up means more: 25 px of 250 over a range of 100 adds 10, so the first edit takes the gain from
  // 50 to 60.
  at.ry() -= 25;
  sendMouse(dial, QEvent::MouseMove, at);
  ASSERT_TRUE(gain->dragging());

  // The pedal turns the other knob; the build that follows keeps both.
  f.set(f.cells(101, 60, 33));
  // The same pointer proves that the cell was found by its key and updated. A rebuilt knob would
  // have lost the press and with it the rest of the drag.
  EXPECT_EQ(f.knob("param-1-101-0"), gain);
  EXPECT_TRUE(gain->dragging());
  EXPECT_EQ(f.knob("param-1-101-1")->params().value, 33);
  at.ry() -= 25;
  sendMouse(dial, QEvent::MouseMove, at);
  sendMouse(dial, QEvent::MouseButtonRelease, at);
  // The two moves make the two edits; press, release and the update in between add none.
  ASSERT_EQ(f.edits.size(), 2u);
  EXPECT_EQ(f.edits.back(), (std::pair<std::int64_t, double>{0, 70})) << "50 and 50 px of 250 over 0..100";
}

TEST(KnobAreaView, NewKeysGiveFreshCellsAndGoneKeysTakeTheirs) {
  AreaFixture f;
  f.set(f.cells(101, 50, 20));
  // A QPointer turns null when its widget is destroyed, so the test can ask about a cell that is
  // gone. A plain pointer would dangle.
  QPointer<QWidget> gain = f.area->cell("param-1-101-0");
  QPointer<QWidget> level = f.area->cell("param-1-101-1");

  f.set(f.cells(101, 50, 20, true));
  EXPECT_EQ(f.area->cell("param-1-101-0"), gain) << "kept while the rows are laid anew";
  ASSERT_TRUE(f.area->cell("param-1-101-2"));
  EXPECT_TRUE(f.area->cell("param-1-101-2")->isVisible());

  // The model is part of the key, so going from 101 to 102 matches none of the old cells. The
  // checks follow without an event loop in between, so the old cells must already be deleted when
  // `set` returns.
  f.set(f.cells(102, 50, 20));
  EXPECT_FALSE(gain) << "another model: every control is new";
  EXPECT_FALSE(level);
  EXPECT_FALSE(f.area->cell("param-1-101-2"));
  ASSERT_TRUE(f.area->cell("param-1-102-0"));
  // Counts what is really in the area, so a control left behind from the old model would show up
  // here.
  EXPECT_EQ(f.area->findChildren<ParameterControl*>().size(), 2);
}

}  // namespace
}  // namespace zumbralo
