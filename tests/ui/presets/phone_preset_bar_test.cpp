/*
 * Checks the phone's preset bar at two levels. Two table tests call the free functions
 * phoneStepPreset and phonePickerRect with plain values; the other tests build a real bar in a
 * test window, click its arrows, name and picker rows, then ask the environment which preset was
 * selected. The fixture's build() must come first, since it makes the window and container that
 * the other helpers use. Tests that remove the bar or the window halfway check which of the two a
 * waiting load depends on.
 */
#include "zumbralo/ui/presets/phone_preset_bar.h"

#include <gtest/gtest.h>

#include <QPointer>

#include "tests/ui/kit/user_click.h"
#include "tests/ui/presets/presets_test_env.h"
#include "zumbralo/ui/qor/community_try_views.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_load.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/presets/preset_chip.h"

namespace zumbralo::presets_test {
namespace {

// The search "lead" keeps P03, P10 and P41 in the user bank, whatever their case, and F03 alone in
// the factory bank; "two" keeps just P10. The expected steps below rest on these sets.
const std::map<PresetRef, std::string> kLeads{{P(3), "Lead one"}, {P(10), "LEAD two"}, {P(41), "lead three"},
                                              {P(17), "Clean"}, {F(3), "Lead F"}};

// A preset the search keeps steps round the matches of its own bank; one the search leaves out
// steps round the whole bank, so P50 goes on to P01. No value means there is nowhere else to go.
TEST(PhoneStepPreset, StepsThroughWhatTheSearchKeepsAndWraps) {
  struct Case {
    const char* what;
    PresetRef from;
    int delta;
    const char* search;
    std::optional<PresetRef> to;
  };
  for (const Case& c : {
           // The matches are P03, P10, P41, so one step from P10 gives P41. In the last case five
           // steps from P03, index 0, reach 5 mod 3 = 2, which is P41 again.
           Case{"next match", P(10), 1, "lead", P(41)},
           Case{"next wraps to the first match", P(41), 1, "lead", P(3)},
           Case{"previous wraps to the last match", P(3), -1, "lead", P(41)},
           Case{"only its own bank", F(3), 1, "lead", std::nullopt},
           Case{"not matching itself: the whole bank", P(50), 1, "lead", P(1)},
           Case{"not matching itself, backwards", P(1), -1, "lead", P(50)},
           Case{"a lone match gives no step at all", P(10), 1, "two", std::nullopt},
           Case{"no search", F(50), 1, "", F(1)},
           Case{"several steps", P(3), 5, "lead", P(41)},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(phoneStepPreset(c.from, c.delta, c.search, kLeads), c.to);
  }
}

TEST(PhonePickerRect, HangsUnderTheBarWithinItsLimits) {
  struct Case {
    const char* what;
    QRectF anchor;
    double screenHeight;
    double bottomPadding;
    QRectF panel;
  };
  // The panel's top is the anchor's bottom plus 4: 20 + 50 + 4 = 74. Its height is what remains
  // above the bottom padding and a 12 margin, 400 - 34 - 12 - 74 = 280 in the third case, held
  // between 160 and 440. The last case has just 84 left, so the minimum wins and the panel runs
  // past the screen's end.
  for (const Case& c : {
           Case{"room enough: at most 440", {10, 20, 300, 50}, 800, 0, {10, 74, 300, 440}},
           Case{"down to 12 above the bottom", {10, 20, 300, 50}, 400, 0, {10, 74, 300, 314}},
           Case{"the bottom padding is no room", {10, 20, 300, 50}, 400, 34, {10, 74, 300, 280}},
           Case{"100 below the bar: still 160", {0, 400, 320, 60}, 560, 0, {0, 464, 320, 160}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(phonePickerRect(c.anchor, {500, c.screenHeight}, c.bottomPadding), c.panel);
  }
}

class PhonePresetBarTest : public PresetListTest {
 protected:
  // Runs before the base class is torn down, so the bar goes while the base's members still exist.
  // If a test has already removed it, the pointer is null and the delete does nothing.
  ~PhonePresetBarTest() override { delete bar; }

  // Each call opens a new window and overwrites `bar`, so a test that builds in a loop has to get
  // rid of the previous bar first.
  void build(PresetRef preset, std::vector<Override> extra = {}, QPoint at = {20, 20}) {
    openWith(std::move(extra), {420, 760});
    set(presetNamesProvider, kLeads);
    set(currentPresetProvider, std::optional(preset));
    bar = w->add(new PhonePresetBar(*container, preset), at);
    bar->setFixedWidth(380);
    w->settle();
  }
  // A failed ASSERT here leaves just this helper; the calling test carries on.
  void press(const char* key) {
    auto* button = find<ZumbIconButton>(key);
    ASSERT_TRUE(button);
    click(button, {12, 12});
  }
  PhonePresetPickerPanel* picker() const { return find<PhonePresetPickerPanel>("phone-preset-picker"); }
  // Asserts nothing about the result, because one test also calls it where no picker may open.
  void openPicker() {
    click(find("phone-preset-name"), {30, 10});
    w->advance(200ms);
    w->settle();
  }

  // While a flow waits: the bar made again, as the phone body does, or the whole window gone.
  void takeAway(bool window) {
    if (window) {
      delete w->scope;
    } else {
      // deleteLater() merely queues the deletion, so settle() has to follow before the callers
      // check that `bar` is null.
      bar->deleteLater();
    }
    settle();
  }

  // Becomes null by itself when the bar is destroyed elsewhere, which takeAway() and the
  // destructor rely on.
  QPointer<PhonePresetBar> bar;
};

TEST_F(PhonePresetBarTest, TheArrowsStepThroughTheSearchAndLoad) {
  build(P(10));
  set(presetSearchProvider, std::string("lead"));
  press("phone-preset-next");
  EXPECT_TRUE(selected(P(41)));
  EXPECT_EQ(read(currentPresetProvider), P(41));
  // The test hands the loaded preset to the bar itself, so that the next step starts from P41 and
  // wraps to P03.
  bar->setPreset(P(41));
  mark();
  press("phone-preset-next");
  EXPECT_TRUE(selected(P(3))) << "wraps";
  bar->setPreset(P(3));
  mark();
  press("phone-preset-prev");
  EXPECT_TRUE(selected(P(41)));
}

TEST_F(PhonePresetBarTest, ALoneMatchLoadsNothingNotEvenAgain) {
  build(P(10));
  set(presetSearchProvider, std::string("two"));
  // Taken before the presses, so the check is that the status stays unchanged, whatever its text.
  const auto status = read(presetLoadStatusProvider);
  press("phone-preset-next");
  press("phone-preset-prev");
  EXPECT_FALSE(anySelect());
  EXPECT_EQ(read(presetLoadStatusProvider), status);
}

TEST_F(PhonePresetBarTest, ArrowsAndNameStayLiveOnlyWhileIdleOrSelecting) {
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
    build(P(10));
    // Started without waiting for it, so the load is still under way during the checks below.
    if (c.work == Work::select) detach(loadPreset(*container, P(2)));
    if (c.work == Work::longOperation) set(presetLoadingProvider, true);
    w->settle();
    for (const char* key : {"phone-preset-prev", "phone-preset-next"}) {
      // An arrow is disabled by having no press handler, so the test looks at whether one is set.
      EXPECT_EQ(static_cast<bool>(find<ZumbIconButton>(key)->params().onPressed), c.live) << key;
    }
    QWidget* name = find("phone-preset-name");
    EXPECT_EQ(name->cursor().shape(), c.live ? Qt::PointingHandCursor : Qt::ArrowCursor);
    openPicker();
    EXPECT_EQ(picker() != nullptr, c.live);
    if (picker()) {
      for (PresetChip* row : picker()->rows()) ASSERT_TRUE(row->tappable()) << row->params().label.toStdString();
      w->window->findChild<DialogLayer*>()->pop();
      settle();
    }
    set(presetLoadingProvider, false);
    // Gives the detached load time to end before its bar is deleted and the next round opens a new
    // window.
    advance(2s);
    delete bar;
  }
}

TEST_F(PhonePresetBarTest, AModifiedPresetIsMarkedAndAskedAboutBeforeStepping) {
  build(P(10));
  auto* title = w->window->findChild<CommunityLcdTitle*>();
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), "LEAD two");
  set(presetModifiedProvider, true);
  EXPECT_EQ(title->text(), QString::fromUtf8("LEAD two  ✱"));
  press("phone-preset-next");
  ASSERT_TRUE(dialogOpen("unsaved-changes-discard"));
  EXPECT_FALSE(anySelect());
  click(find("unsaved-changes-discard"));
  // With no search set, the step goes through the whole bank: P10 to P11.
  EXPECT_TRUE(selected(P(11)));
}

// The phone body makes the bar again on every change of the preset's state, so a load goes on
// without it; only the window's going ends it.
TEST_F(PhonePresetBarTest, ALoadGoesOnWhenTheBarIsMadeAgainDuringTheQuestionAndEndsWithTheWindow) {
  for (const bool windowGoes : {false, true}) {
    SCOPED_TRACE(windowGoes ? "the window goes" : "the bar is made again");
    build(P(10));
    set(presetModifiedProvider, true);
    press("phone-preset-next");
    ASSERT_TRUE(dialogOpen("unsaved-changes-discard"));
    takeAway(windowGoes);
    ASSERT_FALSE(bar);
    // The question outlives the bar and the window's scope: its button must still be there to take
    // the click in both rounds.
    EXPECT_TRUE(test::userClick(find("unsaved-changes-discard")).released);
    settle();
    EXPECT_EQ(selected(P(11)), !windowGoes);
    // Stronger than the line above: no other preset may have been selected either.
    if (windowGoes) EXPECT_FALSE(anySelect());
  }
}

TEST_F(PhonePresetBarTest, AnOpenTunerBlocksTheStep) {
  build(P(10), {qorTunerBlocksPresetsProvider.overrideWithValue(true)});
  press("phone-preset-next");
  EXPECT_TRUE(dialogOpen("qor-message")) << "the blocked-preset dialog says why";
  EXPECT_EQ(read(presetLoadStatusProvider), "Tuner open: close it to change the preset");
  EXPECT_FALSE(anySelect());
}

TEST_F(PhonePresetBarTest, ThePickerHangsUnderTheBarAndLoadsTheTappedPreset) {
  build(F(30));
  openPicker();
  PhonePresetPickerPanel* panel = picker();
  ASSERT_TRUE(panel);
  // Both boxes are mapped to the window, so that they can be compared although the widgets have
  // different parents.
  const QRect barBox(bar->mapTo(w->window.get(), QPoint(0, 0)), bar->size());
  const QRect panelBox(panel->mapTo(w->window.get(), QPoint(0, 0)), panel->size());
  EXPECT_EQ(panelBox.left(), barBox.left());
  EXPECT_EQ(panelBox.width(), barBox.width());
  EXPECT_EQ(panelBox.top(), barBox.top() + barBox.height() + 4);
  EXPECT_EQ(panelBox.height(), 440);

  EXPECT_TRUE(find("phone-preset-picker-bank")->isVisibleTo(panel));
  EXPECT_EQ(panel->shownBank(), PresetBank::factory);
  EXPECT_EQ(panel->rows().front()->params().label, "F01");
  auto* current = find<PresetChip>("phone-pick-current");
  ASSERT_TRUE(current);
  EXPECT_EQ(current->params().label, "F30");
  // The current row carries the key "phone-pick-current" in place of its numbered one.
  EXPECT_FALSE(find("phone-pick-F30"));
  // The current row stands 40 % of the way down the list's view.
  KitScrollView* list = panel->list();
  // The 40 % is of the free height, list less row: a 400 high list with a 40 high row would put
  // its top at 144. The tolerance of 2 allows for rounding.
  const int rowTop = current->mapTo(list, QPoint(0, 0)).y();
  EXPECT_NEAR(rowTop, 0.4 * (list->height() - current->height()), 2);

  click(find<SegmentedBase>("phone-preset-picker-bank")->segments().at(1));
  EXPECT_EQ(panel->shownBank(), PresetBank::user);
  EXPECT_EQ(panel->list()->offset(), 0) << "no current row in the user bank: the top";
  click(find("phone-pick-P02"));
  EXPECT_FALSE(picker()) << "the picker closed with the preset";
  EXPECT_TRUE(selected(P(2)));
}

TEST_F(PhonePresetBarTest, APickedPresetIsLoadedThoughTheBarWasMadeAgainButNotOnceTheWindowIsGone) {
  for (const bool windowGoes : {false, true}) {
    SCOPED_TRACE(windowGoes ? "the window goes" : "the bar is made again");
    build(P(5));
    openPicker();
    ASSERT_TRUE(picker());
    takeAway(windowGoes);
    ASSERT_FALSE(bar);
    EXPECT_TRUE(test::userClick(find("phone-pick-P07")).released);
    settle();
    EXPECT_FALSE(picker());
    EXPECT_EQ(selected(P(7)), !windowGoes);
    if (windowGoes) EXPECT_FALSE(anySelect());
  }
}

TEST_F(PhonePresetBarTest, WithoutTheFactoryBankThePickerListsTheUserBankFromTheTop) {
  // The current preset F40 is in a bank that is not offered, so there is no current row to scroll
  // to.
  build(F(40), {presetFactoryBankProvider.overrideWithValue(false)});
  openPicker();
  PhonePresetPickerPanel* panel = picker();
  ASSERT_TRUE(panel);
  EXPECT_FALSE(find("phone-preset-picker-bank")->isVisibleTo(panel));
  EXPECT_EQ(panel->rows().front()->params().label, "P01");
  EXPECT_EQ(panel->rows().back()->params().label, "P50");
  EXPECT_EQ(panel->list()->offset(), 0);
}

TEST_F(PhonePresetBarTest, WithoutAPedalEveryPickerRowIsDisabled) {
  build(P(5));
  set(connectionStateProvider, false);
  openPicker();
  ASSERT_TRUE(picker());
  for (PresetChip* row : picker()->rows()) EXPECT_FALSE(row->tappable()) << row->params().label.toStdString();
}

TEST_F(PhonePresetBarTest, ATapBesideThePickerClosesItWithoutALoad) {
  build(P(5));
  openPicker();
  ASSERT_TRUE(picker());
  QWidget* page = w->window->findChild<DialogLayer*>()->page();
  // The picker shares the bar's left edge at x = 20, so x = 5 lies beside it.
  click(page, {5, page->height() - 5});
  EXPECT_FALSE(picker());
  EXPECT_FALSE(anySelect());
}

TEST_F(PhonePresetBarTest, ABarLowOnTheScreenStillGetsA160PixelPicker) {
  // The window is 760 high: the bar's bottom edge 100 above it.
  openWith({}, {420, 760});
  set(presetNamesProvider, kLeads);
  bar = w->add(new PhonePresetBar(*container, P(1)), {20, 0});
  bar->setFixedWidth(380);
  w->settle();
  // Moved after settling, when the bar's height is known. Its bottom is then at 660 and the
  // panel's top at 664, which leaves 760 - 12 - 664 = 84, below the minimum of 160.
  bar->move(20, 760 - 100 - bar->height());
  openPicker();
  ASSERT_TRUE(picker());
  EXPECT_EQ(picker()->height(), 160);
}

}  // namespace
}  // namespace zumbralo::presets_test
