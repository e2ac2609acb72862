/*
 * Drives a preset rail in a test window against a fake pedal and checks it from three sides: the
 * widgets it shows, the provider values it reads or writes, and the select frames the pedal
 * receives. Each test starts with build, which opens the state and window and adds the rail, then
 * changes providers or acts as a pointer or keyboard would. Time is virtual, so delayed work moves
 * on when a helper settles or advances the clock. Tests that loop over cases delete the rail
 * before they build again.
 */
#include "zumbralo/ui/presets/preset_rail.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QWindow>

#include "tests/ui/presets/presets_test_env.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_load.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/zumb_field.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/presets/preset_chip.h"
#include "zumbralo/ui/presets/preset_picking.h"

namespace zumbralo::presets_test {
namespace {

class PresetRailTest : public PresetListTest {
 protected:
  // Runs before the base destructor drops the window. A test may have deleted the rail itself; the
  // QPointer is null then and this does nothing.
  ~PresetRailTest() override { delete rail; }

  // Opens everything afresh, so one test can call it once per case. Provider overrides have to
  // come in through `extra`, as they are given when the state is opened.
  void build(std::vector<Override> extra = {}, bool volume = true) {
    openWith(std::move(extra));
    set(presetNamesProvider, names);
    rail = w->add(new PresetRail(*container, {.showMasterVolume = volume}), {0, 0});
    rail->setFixedHeight(740);
    w->settle();
  }

  // The label of every listed row, top first.
  std::vector<std::string> listed() const {
    std::vector<std::string> labels;
    for (QWidget* row : rail->rows()) labels.push_back(chipOf(row)->params().label.toStdString());
    return labels;
  }
  // A listed row is either a chip or a reorder row with the chip as its child. The casts are
  // unchecked, so a third kind of row would have to be handled here first.
  static PresetChip* chipOf(QWidget* row) {
    if (auto* reorder = qobject_cast<QorReorderRow*>(row)) return static_cast<PresetChip*>(reorder->params().child);
    return static_cast<PresetChip*>(row);
  }
  // The listed row's chip (rows that a change replaced may wait to be deleted).
  PresetChip* chip(const std::string& label) const {
    for (QWidget* row : rail->rows()) {
      if (chipOf(row)->params().label.toStdString() == label) return chipOf(row);
    }
    return nullptr;
  }
  // The assertion leaves only this helper when the field is missing; the calling test runs on.
  void type(const QString& text) {
    ZumbField* field = find<ZumbField>("preset-search");
    ASSERT_TRUE(field);
    QTest::keyClicks(field->editor(), text);
    w->settle();
  }

  // Chosen for the search: one name starts with the word, one has it later in lower case, one does
  // not have it, one belongs to the factory bank, and P41 carries blanks at both ends for the
  // trimming checks.
  std::map<PresetRef, std::string> names{
      {P(3), "Lead Solo"}, {P(10), "big lead"}, {P(17), "Clean"}, {F(5), "LEAD F"}, {P(41), " Lead  "}};
  QPointer<PresetRail> rail;
};

// Both ends count: 10 to 19 gives ten labels, F10 to F19 for the factory bank.
std::vector<std::string> labelsOf(PresetBank bank, int from = 1, int to = 50) {
  std::vector<std::string> labels;
  for (int n = from; n <= to; ++n) labels.push_back(PresetRef{bank, n}.label());
  return labels;
}

TEST_F(PresetRailTest, ListsTheShownBankThatMatchesTheSearch) {
  struct Case {
    const char* what;
    bool factoryBank;
    PresetBank tab;
    const char* search;
    std::vector<std::string> labels;
  };
  for (const Case& c : {
           // P07 has no name here, so only its label can match, and it does so in the other case.
           Case{"the label takes part in the match", true, PresetBank::user, "p07", {"P07"}},
           Case{"blanks search nothing", true, PresetBank::user, "   ", labelsOf(PresetBank::user)},
           Case{"names in any case", true, PresetBank::user, " LEAD", {"P03", "P10", "P41"}},
           Case{"the factory bank", true, PresetBank::factory, "lead", {"F05"}},
           Case{"no factory bank: the user bank whatever the tab", false, PresetBank::factory, "", labelsOf(PresetBank::user)},
       }) {
    SCOPED_TRACE(c.what);
    build({presetFactoryBankProvider.overrideWithValue(c.factoryBank)});
    set(presetTabProvider, c.tab);
    set(presetSearchProvider, std::string(c.search));
    // Read straight after the providers change, with no settling between, so the rail has to list
    // anew at once.
    EXPECT_EQ(listed(), c.labels);
    auto* bank = find<SegmentedBase>("preset-bank");
    ASSERT_TRUE(bank);
    // Asks whether the control would show within the rail, which does not depend on the window
    // being on screen.
    EXPECT_EQ(bank->isVisibleTo(rail), c.factoryBank);
    if (c.factoryBank) {
      EXPECT_EQ(bank->content().selected, c.tab == PresetBank::factory ? 0 : 1);
    }
    // The next build opens the state again before it replaces the window, so the old rail must be
    // gone by then.
    delete rail;
  }
}

TEST_F(PresetRailTest, TheBankControlAndTheSearchFieldWriteTheirProviders) {
  build();
  click(find<SegmentedBase>("preset-bank")->segments().at(0));
  EXPECT_EQ(read(presetTabProvider), PresetBank::factory);
  EXPECT_EQ(listed(), labelsOf(PresetBank::factory));
  // Blanks are dropped and case is ignored for the match only. "f1" is found in F10 to F19 but not
  // in F01, where a zero stands between.
  type("  f1");
  EXPECT_EQ(read(presetSearchProvider), "  f1") << "the text as typed";
  EXPECT_EQ(listed(), labelsOf(PresetBank::factory, 10, 19));
  EXPECT_FALSE(anySelect());
}

// The search text lives in its provider, not in the field. A new rail must therefore fill its
// field from there, or the list would be filtered by a word nobody can see.
TEST_F(PresetRailTest, ARailMadeAgainShowsTheSearchItsListFollows) {
  build();
  type("lead");
  delete rail;
  rail = w->add(new PresetRail(*container, {}), {0, 0});
  EXPECT_EQ(find<ZumbField>("preset-search")->editor()->text(), "lead");
  EXPECT_EQ(listed(), (std::vector<std::string>{"P03", "P10", "P41"}));
}

TEST_F(PresetRailTest, WithoutAPedalOnlyTheFooterShowsAtTheBottom) {
  build();
  set(connectionStateProvider, false);
  w->settle();
  // Hiding widgets only posts a layout request. Sending it now gives the footer its final place
  // before its geometry is read.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // The parts stay in the widget tree and are merely hidden, which is why they can be looked up
  // and asked here.
  for (const char* key : {"preset-search", "preset-bank", "rail-master-volume", PresetRail::listKey}) {
    EXPECT_FALSE(find(key)->isVisibleTo(rail)) << key;
  }
  QWidget* footer = find("preset-rail-footer");
  ASSERT_TRUE(footer->isVisibleTo(rail));
  // A QRect's bottom is its last row of pixels: in a rail 740 high that is 739.
  EXPECT_EQ(footer->geometry().bottom(), rail->height() - 1);
  set(connectionStateProvider, true);
  EXPECT_TRUE(find("preset-search")->isVisibleTo(rail));
}

// Two kinds of busy are told apart. During a select the user may already tap another preset, while
// a long operation shuts the chips; the volume knob is off in both.
TEST_F(PresetRailTest, ChipsAreLiveWhileIdleOrSelectingAndAt40PercentDuringOtherWork) {
  enum class Work { none, select, longOperation };
  struct Case {
    const char* what;
    Work work;
    bool live;
  };
  for (const Case& c : {
           Case{"idle", Work::none, true},
           Case{"a preset select in flight", Work::select, true},
           Case{"a backup or another long operation", Work::longOperation, false},
       }) {
    SCOPED_TRACE(c.what);
    build();
    // Started and not awaited, so the select is still under way when the chip is looked at.
    if (c.work == Work::select) detach(loadPreset(*container, P(2)));
    if (c.work == Work::longOperation) set(presetLoadingProvider, true);
    w->settle();
    PresetChip* p07 = chip("P07");
    EXPECT_EQ(p07->tappable(), c.live);
    EXPECT_DOUBLE_EQ(groupOpacity(p07), c.live ? 1.0 : 0.4);
    EXPECT_EQ(p07->cursor().shape(), c.live ? Qt::PointingHandCursor : Qt::ArrowCursor);
    EXPECT_EQ(find<KnobControl>("rail-master-volume")->params().enabled, c.work == Work::none);
    // Clicks without the fixture's helper, which would settle and let time pass: the current
    // preset must already be P07 right after the tap.
    QTest::mouseClick(p07, Qt::LeftButton, {}, {6, 6});
    EXPECT_EQ(read(currentPresetProvider) == P(7), c.live) << "the tap reached the load, or not";
    set(presetLoadingProvider, false);
    // Lets the detached load and the tap's own load run on before the rail goes.
    advance(2s);
    delete rail;
  }
}

TEST_F(PresetRailTest, ATapLoadsThePresetAndTheRailMarksIt) {
  build();
  click(chip("P07"));
  // Looks for the select frame among those sent since the mark that openWith sets, so this covers
  // the way to the pedal, and the next check the app's own state.
  EXPECT_TRUE(selected(P(7)));
  EXPECT_EQ(read(currentPresetProvider), P(7));
  EXPECT_TRUE(chip("P07")->params().selected);
  EXPECT_TRUE(chip("P07")->slotChip()->filled());
  EXPECT_FALSE(chip("P06")->params().selected);
  EXPECT_EQ(chip("P03")->nameView()->text(), "Lead Solo");
  EXPECT_FALSE(chip("P04")->nameView()->isVisibleTo(chip("P04"))) << "a preset without a name shows its label alone";
}

// The first tap is cancelled and must leave both the pedal and the edits alone. The second must
// ask again, as the edits are still there, and only its discard loads P05 and clears the modified
// flag.
TEST_F(PresetRailTest, UnsavedEditsAreKeptUnlessTheUserDiscardsThem) {
  build();
  set(presetModifiedProvider, true);
  click(chip("P05"));
  ASSERT_TRUE(dialogOpen("unsaved-changes-discard"));
  click(find("unsaved-changes-cancel"));
  EXPECT_FALSE(anySelect());
  EXPECT_TRUE(read(presetModifiedProvider));

  click(chip("P05"));
  click(find("unsaved-changes-discard"));
  EXPECT_TRUE(selected(P(5)));
  EXPECT_FALSE(read(presetModifiedProvider));
}

TEST_F(PresetRailTest, ALoadWhoseRailWentAwayDuringTheQuestionLoadsNothing) {
  build();
  set(presetModifiedProvider, true);
  click(chip("P05"));
  ASSERT_TRUE(dialogOpen("unsaved-changes-discard"));
  // The question belongs to the window and stays open without the rail. Its answer then comes back
  // to a load whose rail no longer exists, and that load has to give up.
  delete rail;
  click(find("unsaved-changes-discard"));
  EXPECT_FALSE(anySelect());
}

// The preset is modified as well, so two reasons to stop the load meet and the test fixes their
// order.
TEST_F(PresetRailTest, AnOpenTunerBlocksTheLoadAndSaysSo) {
  build({qorTunerBlocksPresetsProvider.overrideWithValue(true)});
  set(presetModifiedProvider, true);
  click(chip("P05"));
  EXPECT_TRUE(dialogOpen("qor-message")) << "the blocked-preset dialog says why";
  EXPECT_EQ(read(presetLoadStatusProvider), kTunerBlocksPresetText);
  EXPECT_FALSE(dialogOpen("unsaved-changes-discard")) << "the tuner answers first";
  EXPECT_FALSE(anySelect());
}

TEST_F(PresetRailTest, ReorderRowsOnlyForTheWholeUserBank) {
  struct Case {
    const char* what;
    bool enabled;
    PresetBank tab;
    const char* search;
    bool reorder;
  };
  for (const Case& c : {
           Case{"the user bank, no search", true, PresetBank::user, "", true},
           Case{"blanks are no search", true, PresetBank::user, "  ", true},
           Case{"a search", true, PresetBank::user, "lead", false},
           Case{"the factory bank", true, PresetBank::factory, "", false},
           Case{"a pedal that cannot reorder", false, PresetBank::user, "", false},
       }) {
    SCOPED_TRACE(c.what);
    build({qorReorderEnabledProvider.overrideWithValue(c.enabled)});
    set(presetTabProvider, c.tab);
    set(presetSearchProvider, std::string(c.search));
    // Without rows the loop below would check nothing and still pass.
    ASSERT_FALSE(rail->rows().empty());
    for (QWidget* row : rail->rows()) {
      EXPECT_EQ(qobject_cast<QorReorderRow*>(row) != nullptr, c.reorder) << chipOf(row)->params().label.toStdString();
    }
    delete rail;
  }
}

TEST_F(PresetRailTest, AReorderRowCarriesItsSlotLabelAndTheRailsDragState) {
  build({qorReorderEnabledProvider.overrideWithValue(true)});
  auto* p41 = find<QorReorderRow>("reorder-P41");
  auto* p04 = find<QorReorderRow>("reorder-P04");
  ASSERT_TRUE(p41 && p04);
  // Drag indexes count from zero, so P41 is row 40.
  EXPECT_EQ(p41->params().index, 40);
  // Label and name are joined by a blank and the whole is trimmed: "P41" and " Lead  " give two
  // blanks in the middle and none at the end.
  EXPECT_EQ(p41->params().label, "P41  Lead") << "trimmed at its ends";
  EXPECT_EQ(p04->params().label, "P04") << "no name: the label alone";
  EXPECT_EQ(p41->params().drag, &rail->drag());
  // Calls the row's own callback, with no pointer involved, to show that it is wired to the rail's
  // order question.
  p41->params().onDrop(40, QorReorderTarget::insertAt(2));
  settle();
  EXPECT_TRUE(dialogOpen("qor-order-confirm")) << "a drop asks before it moves anything";
  // The top edge of the list is where a held row makes it scroll, so this starts the scroller that
  // the stop callback must halt.
  rail->scroller()->update(rail->list()->mapToGlobal(QPointF(20, 0)));
  ASSERT_TRUE(rail->scroller()->running());
  p41->params().onDragStop();
  EXPECT_FALSE(rail->scroller()->running());
  click(chipOf(p41));
  EXPECT_TRUE(selected(P(41))) << "the chip inside still loads";
}

TEST_F(PresetRailTest, ScrollPositionDragStateAndScrollerOutliveEveryChange) {
  build({qorReorderEnabledProvider.overrideWithValue(true)});
  KitScrollView* list = rail->list();
  QorReorderScroller* scroller = rail->scroller();
  // A shorter list could not hold an offset of 300, and the check below would say nothing about
  // keeping it.
  ASSERT_GT(list->maxOffset(), 300);
  list->setOffset(300);
  // Row 12 is held over no target. The override keeps reordering enabled even while the loading
  // flag is set below, so the drag has no reason to end here.
  rail->drag().set(12, std::nullopt);
  set(presetNamesProvider, std::map<PresetRef, std::string>{{P(2), "New"}});
  set(currentPresetProvider, std::optional(P(30)));
  set(presetLoadingProvider, true);
  set(presetSelectingProvider, true);
  set(globalVolumeProvider, 40);
  w->settle();
  EXPECT_EQ(rail->list(), list);
  EXPECT_EQ(list->offset(), 300);
  EXPECT_EQ(rail->scroller(), scroller);
  EXPECT_EQ(scroller->controller(), list);
  EXPECT_EQ(scroller->listKey(), PresetRail::listKey);
  EXPECT_EQ(rail->drag().dragging(), std::optional(12));
  // The new name shows that the rows did take the changes while the list, scroller and drag state
  // stayed the same objects.
  EXPECT_EQ(find<QorReorderRow>("reorder-P02")->params().label, "P02 New");
}

// A drag of the pointer from one row to `fraction` down another, still held.
void dragRow(QWidget* from, QWidget* to, double fraction) {
  // Events go to the native window, so Qt finds the widget under the pointer itself, as with a
  // real mouse.
  QWindow* window = from->window()->windowHandle();
  auto at = [window](QWidget* row, double f) {
    return window->mapFromGlobal(row->mapToGlobal(QPoint(60, static_cast<int>(f * row->height()))));
  };
  QTest::mousePress(window, Qt::LeftButton, {}, at(from, 0.5));
  // A drag begins only once the pointer has gone further than the platform's start distance; the
  // next move then carries it to the target.
  QTest::mouseMove(window, at(from, 0.5) + QPoint(0, QApplication::startDragDistance() + 1));
  QTest::mouseMove(window, at(to, fraction));
}
// Kept apart from dragRow so that a test can look at the target while the button is still down.
void releaseOver(QWidget* row, double fraction) {
  QWindow* window = row->window()->windowHandle();
  QTest::mouseRelease(window, Qt::LeftButton, {},
                      window->mapFromGlobal(row->mapToGlobal(QPoint(60, static_cast<int>(fraction * row->height())))));
}

TEST_F(PresetRailTest, ADropOnARowAsksToSwapAndADropOnTheLineToInsert) {
  build({qorReorderEnabledProvider.overrideWithValue(true)});
  auto line = [this](int i) {
    for (DialogLayer* layer : w->window->findChildren<DialogLayer*>()) {
      // A cancelled dialog may still be fading out, and its lines must not be taken for those of
      // the next one.
      if (layer->closing()) continue;
      if (auto* text = layer->findChild<KitText*>(QString("qor-order-line-%1").arg(i))) return text->text();
    }
    return QString("<none>");
  };
  // The middle of a row means a swap with it: P05 is row 4.
  dragRow(find<QorReorderRow>("reorder-P03"), find<QorReorderRow>("reorder-P05"), 0.5);
  EXPECT_EQ(rail->drag().target(), QorReorderTarget::swapWithRow(4));
  releaseOver(find<QorReorderRow>("reorder-P05"), 0.5);
  settle();
  ASSERT_TRUE(dialogOpen("qor-order-confirm"));
  EXPECT_EQ(line(0), "P03 Lead Solo  ↔  P05");
  EXPECT_FALSE(rail->drag().dragging());
  click(find("qor-order-cancel"));
  // The first question has to be gone before the second drag, whose lines are read by the same
  // keys.
  ASSERT_FALSE(dialogOpen("qor-order-confirm"));

  // A tenth of the way down P06, row 5, is the line above it, so the target is insertAt(5). With
  // P01 taken out, P02 to P05 each move up and P01 lands in place P05, not P06.
  dragRow(find<QorReorderRow>("reorder-P01"), find<QorReorderRow>("reorder-P06"), 0.1);
  EXPECT_EQ(rail->drag().target(), QorReorderTarget::insertAt(5));
  releaseOver(find<QorReorderRow>("reorder-P06"), 0.1);
  settle();
  ASSERT_TRUE(dialogOpen("qor-order-confirm"));
  EXPECT_EQ(line(0), "P01  →  P05");
  EXPECT_EQ(line(1), "P02–P05 move up by one");
  EXPECT_FALSE(selected(P(1)) || selected(P(6))) << "a drop loads no preset";
}

TEST_F(PresetRailTest, APresetLoadStartingUnderADragEndsIt) {
  // Overrides only whether the pedal supports ordering and leaves the enabling rule to work by
  // itself, since that rule is what must react to the load.
  build({qorPresetOrderSupportedProvider.overrideWithValue(true)});
  ASSERT_TRUE(find<QorReorderRow>("reorder-P03")) << "the real rule lets the user bank be reordered";
  // Two hundredths down the list is close enough to its top edge to start the scrolling too.
  dragRow(find<QorReorderRow>("reorder-P03"), rail->list(), 0.02);
  ASSERT_EQ(rail->drag().dragging(), std::optional(2));
  ASSERT_TRUE(rail->scroller()->running());
  set(presetLoadingProvider, true);
  w->settle();
  EXPECT_FALSE(find<QorReorderRow>("reorder-P03")) << "no row can be dragged while a preset loads";
  EXPECT_FALSE(rail->drag().dragging());
  EXPECT_FALSE(rail->scroller()->running());
  w->settle();
  EXPECT_FALSE(w->window->findChild<QWidget*>("qor-reorder-chip"));
  // The button has been down all along. Letting go after the rows were replaced must not count as
  // a tap or a drop.
  releaseOver(rail->list(), 0.5);
  EXPECT_FALSE(anySelect());
}

TEST_F(PresetRailTest, HoldingADraggedRowNearTheTopScrollsUpBySixAndAHalfPixelsEvery16Ms) {
  build({qorReorderEnabledProvider.overrideWithValue(true)});
  KitScrollView* list = rail->list();
  QorReorderScroller* scroller = rail->scroller();
  list->setOffset(300);
  scroller->update(list->mapToGlobal(QPointF(20, list->height() / 2.0)));
  EXPECT_FALSE(scroller->running()) << "the middle of the list does not scroll";
  scroller->update(list->mapToGlobal(QPointF(20, 24)));
  EXPECT_DOUBLE_EQ(scroller->speed(), -6.5);
  // Two ticks of 6.5 make 13 whole pixels, so 300 becomes 287 and then 274. A scroller that
  // rounded each step would drift from this.
  advance(QorReorderScroller::tick * 2);
  EXPECT_EQ(list->offset(), 287);
  advance(QorReorderScroller::tick * 2);
  EXPECT_EQ(list->offset(), 274);
  scroller->update(list->mapToGlobal(QPointF(20, 0)));
  advance(QorReorderScroller::tick);
  EXPECT_EQ(list->offset(), 261) << "13 px at the edge";
  // The drag ends (a drop outside every row): the scrolling stops.
  find<QorReorderRow>("reorder-P02")->params().onDragStop();
  EXPECT_FALSE(scroller->running());
  // Four more ticks would show any scrolling that had gone on.
  advance(QorReorderScroller::tick * 4);
  EXPECT_EQ(list->offset(), 261);
}

TEST_F(PresetRailTest, TheMasterVolumeShowsAndSetsTheGlobalVolume) {
  build();
  set(globalVolumeProvider, 62);
  auto* knob = find<KnobControl>("rail-master-volume");
  ASSERT_TRUE(knob);
  EXPECT_EQ(knob->params().value, 62);
  EXPECT_EQ(knob->params().label, "Master Vol");
  // The knob hands over a fraction and the volume is whole: 40.6 is stored as 41.
  knob->params().onChanged(40.6);
  advance(1s);
  EXPECT_EQ(read(globalVolumeProvider), 41);

  delete rail;
  rail = w->add(new PresetRail(*container, {.showMasterVolume = false}), {0, 0});
  EXPECT_FALSE(find("rail-master-volume"));
  // Leaving the volume out does not change the rail's width.
  EXPECT_EQ(rail->width(), 244);
}

}  // namespace
}  // namespace zumbralo::presets_test
