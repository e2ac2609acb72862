// The phone's bottom bar and preset volume row on the preset editor's fake pedal: the bar's forms
// by width, the master volume popover's timing on the virtual clock, and the frames the sliders
// send.
#include "zumbralo/ui/phone/phone_bottom_bar.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/state/preset_editor_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/qor/qor_tempo_state.h"
#include "zumbralo/ui/kit/overlay_host.h"
#include "zumbralo/ui/phone/phone_slider.h"

namespace zumbralo::state_test {
namespace {

using test::KitWindow;

// Puts a phone bar on the preset editor's fake pedal. The window runs on `sharedClock`, the clock
// the tests also move through the base class, so popover times and frame delays pass together. The
// destructor runs before the base's members go, so the widgets let go of the container while it
// still lives.
class PhoneBottomBarTest : public PresetEditorTest {
 protected:
  ~PhoneBottomBarTest() override {
    // The bar goes before the window. It sits inside the window, so resetting `w` first would
    // destroy it and this delete would hit it a second time.
    delete bar;
    w.reset();
  }

  // Connects the pedal first, since the bar needs the container that `open` builds. `extra`
  // carries further provider overrides, and `connect` false leaves the pedal unconnected.
  void openBar(int width, bool tapTempo = true, std::vector<Override> extra = {}, bool connect = true) {
    extra.push_back(qorTapTempoProvider.overrideWithValue(tapTempo));
    open(std::move(extra), connect);
    w = std::make_unique<KitWindow>(QSize{640, 480}, false, "graphite", 0, sharedClock);
    // At y 400 the bar leaves room above itself for the popover.
    bar = w->add(new PhoneBottomBar(*container, {}), {0, 400});
    bar->resize(width, bar->sizeHint().height());
    w->settle();
  }

  // Null when no such widget exists, which is how the tests tell that a form lacks an element.
  template <typename T = QWidget>
  T* find(const char* key) const {
    return w->window->findChild<T*>(key);
  }
  // Looked up afresh at each call, because the chip comes and goes with the bar's width and a kept
  // pointer could dangle.
  PhoneVolChip* chip() const { return find<PhoneVolChip>("phone-vol-chip"); }
  void tapChip() {
    QTest::mouseClick(chip(), Qt::LeftButton, {}, {10, 10});
    w->settle();
  }
  // Takes the expected frame from the shipped command table and upper-cases it for the comparison
  // with `framesSinceMark()`, so a test names a value and no bytes.
  std::string globalVolumeFrame(int value) {
    return upper(*fixtures::shippedAssets().commands.globalCommand("globalVolume", value));
  }

  std::unique_ptr<KitWindow> w;
  // Deleted by the fixture. A test that deletes the bar itself must set this to null, or the
  // destructor deletes it again.
  PhoneBottomBar* bar = nullptr;
};

// Checks the two static rules as a table first, then one built bar that is resized through the
// same forms.
TEST_F(PhoneBottomBarTest, TheBarsFormFollowsItsWidthAndTapTempo) {
  struct Case {
    int width;
    bool tapTempo;
    bool chip;
    QorTunerChipStyle tuner;
  };
  // The pairs stand close to the limits: with tap tempo the volume folds into a chip somewhere
  // between 480 and 470, and the tuner drops from label to glyph between 380 and 370. Without tap
  // tempo even 370 keeps the full row and the full tuner.
  for (const Case& c : {Case{470, true, true, QorTunerChipStyle::label}, Case{480, true, false, QorTunerChipStyle::full},
                        Case{600, true, false, QorTunerChipStyle::full}, Case{470, false, false, QorTunerChipStyle::full},
                        Case{380, true, true, QorTunerChipStyle::label}, Case{370, true, true, QorTunerChipStyle::glyph},
                        Case{370, false, false, QorTunerChipStyle::full}}) {
    SCOPED_TRACE(testing::Message() << c.width << (c.tapTempo ? " with" : " without") << " tap tempo");
    EXPECT_EQ(PhoneBottomBar::compactAt(c.tapTempo, c.width), c.chip);
    // Gets the expected `c.chip`, not the result of `compactAt`, so a wrong answer above does not
    // spoil this check too.
    EXPECT_EQ(PhoneBottomBar::tunerStyleAt(c.chip, c.width), c.tuner);
  }

  // The built bar, one width after another.
  openBar(470);
  EXPECT_TRUE(chip());
  EXPECT_FALSE(find("phone-master")) << "the master row waits in the popover";
  EXPECT_EQ(find<QorTunerChip>("phone-tuner-chip")->params().style, QorTunerChipStyle::label);
  ASSERT_TRUE(find("phone-tempo"));
  EXPECT_TRUE(find("qor-tap-button"));
  const QRect tempo = find("phone-tempo")->geometry();
  EXPECT_GT(tempo.left(), find("qor-load-chip")->geometry().right() + 12) << "the tempo group sits at the right end";

  // The same bar is resized, so the chip must give way to the row in place, without a new bar.
  bar->resize(480, bar->height());
  w->settle();
  EXPECT_FALSE(chip());
  ASSERT_TRUE(find("phone-master"));
  EXPECT_EQ(find<QorTunerChip>("phone-tuner-chip")->params().style, QorTunerChipStyle::full);
  EXPECT_EQ(find("phone-master-value")->parentWidget()->width(), 44);

  bar->resize(370, bar->height());
  w->settle();
  EXPECT_EQ(find<QorTunerChip>("phone-tuner-chip")->params().style, QorTunerChipStyle::glyph);
}

// 370 is the width where the table above has the most cramped form; here the missing tempo group
// is what leaves room for the row.
TEST_F(PhoneBottomBarTest, WithoutTapTempoTheBarKeepsTheFullRowAndNoTempoGroup) {
  openBar(370, false);
  EXPECT_FALSE(chip());
  EXPECT_TRUE(find("phone-master"));
  EXPECT_FALSE(find("phone-tempo"));
  EXPECT_FALSE(find("qor-tap-button"));
  EXPECT_TRUE(find("qor-load-chip"));
}

TEST_F(PhoneBottomBarTest, ThePopoverLeftAloneClosesAfterThreeSeconds) {
  openBar(470);
  tapChip();
  ASSERT_TRUE(bar->popoverOpen());
  QWidget* surface = bar->popover();
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->objectName(), "phone-master-popover");
  EXPECT_TRUE(chip()->params().open) << "the chip shows the accent border";
  // Its bottom-left corner 6 above the bar's, the bar's width less 8 on each side.
  const QPoint barCorner = bar->mapTo(w->window.get(), QPoint(0, 0));
  // `QRect::bottom()` is the last row inside the rectangle, hence the + 1 below. For a bar whose
  // corner maps to (0, 400), the popover must start at x 8, end at y 394 and be 454 wide.
  const QRect placed(surface->mapTo(w->window.get(), QPoint(0, 0)), surface->size());
  EXPECT_EQ(placed.left(), barCorner.x() + 8);
  EXPECT_EQ(placed.bottom() + 1, barCorner.y() - 6);
  EXPECT_EQ(placed.width(), 470 - 16);
  EXPECT_TRUE(surface->findChild<QWidget*>("phone-master"));

  // The two steps pin the limit: still open at 2999 ms, closed at 3000 ms.
  w->advance(2999ms);
  EXPECT_TRUE(bar->popoverOpen());
  w->advance(1ms);
  EXPECT_FALSE(bar->popoverOpen());
  EXPECT_FALSE(bar->popover());
  EXPECT_FALSE(chip()->params().open);
}

TEST_F(PhoneBottomBarTest, AFingerOnThePopoverHoldsItOpenAndLiftingItClosesItThreeSecondsLater) {
  openBar(470);
  tapChip();
  // Two of the three seconds are used up before the press. The release must therefore start a full
  // new term: resuming the old one would close the popover after 1 s and fail the 2999 ms check.
  w->advance(2s);
  auto* slider = bar->popover()->findChild<PhoneSlider*>("phone-master");
  ASSERT_TRUE(slider);
  QTest::mousePress(slider, Qt::LeftButton, {}, {slider->width() / 2, slider->height() / 2});
  w->advance(10s);
  EXPECT_TRUE(bar->popoverOpen()) << "held";
  QTest::mouseRelease(slider, Qt::LeftButton, {}, {slider->width() / 2, slider->height() / 2});
  w->advance(2999ms);
  EXPECT_TRUE(bar->popoverOpen());
  w->advance(1ms);
  EXPECT_FALSE(bar->popoverOpen());
}

TEST_F(PhoneBottomBarTest, ATapOutsideThePopoverClosesItAtOnceAndATapOnTheChipRestartsIt) {
  openBar(470);
  tapChip();
  // Two seconds on either side of the second tap make four since the first, so the popover is open
  // at the end only if that tap started the time anew.
  w->advance(2s);
  tapChip();
  w->advance(2s);
  EXPECT_TRUE(bar->popoverOpen()) << "opened again: 3 s from the second tap";
  // The popover's parent is the layer around it. The point (5, 5) lies near that layer's corner,
  // far from the popover just above the bar.
  QWidget* layer = bar->popover()->parentWidget();
  QTest::mouseClick(layer, Qt::LeftButton, {}, {5, 5});
  w->settle();
  EXPECT_FALSE(bar->popoverOpen());
  EXPECT_FALSE(chip()->params().open);
}

TEST_F(PhoneBottomBarTest, TheMasterSliderWritesTheGlobalVolume) {
  openBar(600);
  auto* slider = find<PhoneSlider>("phone-master");
  ASSERT_TRUE(slider);
  EXPECT_EQ(slider->params().value, 75);
  const PhoneSliderTrack track{static_cast<double>(slider->width())};
  // The x where the track reads 30: the inset at the left end plus three tenths of the thumb's
  // travel. Starting from 75, the click must jump there directly.
  const int x = static_cast<int>(std::lround(PhoneSliderTrack::inset + 0.3 * track.travel()));
  QTest::mouseClick(slider, Qt::LeftButton, {}, {x, slider->height() / 2});
  advance(200ms);
  EXPECT_EQ(read(globalVolumeProvider), 30);
  EXPECT_EQ(slider->params().value, 30);
  EXPECT_EQ(find<LcdValueField>("phone-master-value")->params().value, 30);
  // Exactly one frame, so the jump from 75 to 30 sends no values in between.
  EXPECT_EQ(framesSinceMark(), std::vector<std::string>{globalVolumeFrame(30)});
}

TEST_F(PhoneBottomBarTest, WhileAPresetLoadsTheVolumeIsDisabledAndTheChipOpensNothing) {
  openBar(600);
  set(presetLoadingProvider, true);
  EXPECT_FALSE(find<PhoneSlider>("phone-master")->params().enabled);
  EXPECT_FALSE(find<LcdValueField>("phone-master-value")->params().editable);
  // The wide form is checked first, then the same loading state on the compact form, whose chip
  // must lose its tap handler.
  bar->resize(470, bar->height());
  w->settle();
  EXPECT_FALSE(chip()->params().onTap);
  tapChip();
  EXPECT_FALSE(bar->popoverOpen());
  set(presetLoadingProvider, false);
  tapChip();
  EXPECT_TRUE(bar->popoverOpen());
  set(presetLoadingProvider, true);
  // Loading starts while the popover is open, so its row has to follow the state without being
  // opened again.
  EXPECT_FALSE(bar->popover()->findChild<PhoneSlider*>("phone-master")->params().enabled) << "the popover's row too";
}

TEST_F(PhoneBottomBarTest, TheBarGoingAwayTakesItsPopoverAndTimer) {
  openBar(470);
  tapChip();
  // A `QPointer` turns null when its widget is destroyed. The popover hangs in a layer of the
  // window and not under the bar, so deleting the bar does not remove it by parenthood alone.
  QPointer<QWidget> surface = bar->popover();
  delete bar;
  bar = nullptr;
  w->settle();
  EXPECT_FALSE(surface);
  // The fixture's end checks that no timer outlived the bar.
}

TEST_F(PhoneBottomBarTest, TheBarHiddenWithTheLinkTakesItsPopover) {
  // The layout hides the bar when the pedal goes: its volume row must not stay over the page.
  openBar(470);
  tapChip();
  ASSERT_TRUE(bar->popoverOpen());
  QPointer<QWidget> surface = bar->popover();
  bar->hide();
  w->settle();
  EXPECT_FALSE(bar->popoverOpen());
  EXPECT_FALSE(surface);
  // Searches the whole window, since the popover is not the bar's child. At 470 the bar has no
  // volume row of its own, so a hit would be the popover's.
  EXPECT_FALSE(bar->window()->findChild<QWidget*>("phone-master")) << "no master row left to drag";

  // Showing the bar again must not bring the popover back by itself.
  bar->show();
  w->settle();
  EXPECT_FALSE(bar->popoverOpen());
  EXPECT_FALSE(chip()->params().open);
  tapChip();
  EXPECT_TRUE(bar->popoverOpen()) << "shown again, the chip opens it as before";
}

TEST_F(PhoneBottomBarTest, TheTempoChipShowsTheScopeMarkOnlyWithTheSetting) {
  struct Case {
    std::optional<int> scope;
    bool global;
  };
  // No scope at all means no mark; 0 and 1 both show it and differ in `global`.
  for (const Case& c : {Case{std::nullopt, false}, Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.scope ? *c.scope : -1);
    // The overrides go in when the container is built, so each case needs a new one. Bar, window
    // and container go in this order because the widgets read the container. In the first pass all
    // three are still empty.
    delete bar;
    bar = nullptr;
    w.reset();
    container.reset();
    openBar(470, true,
            {qorTempoScopeProvider.overrideWithValue(c.scope), qorTempoGlobalProvider.overrideWithValue(c.global)},
            false);
    auto* tempo = find<PhoneTempoChip>("phone-tempo");
    ASSERT_TRUE(tempo);
    auto* readout = tempo->findChild<QorTempoReadout*>();
    ASSERT_TRUE(readout);
    EXPECT_EQ(readout->params().height, c.scope ? 20 : 38) << "the chip height less 2 without the mark";
    EXPECT_FALSE(readout->params().boxed);
    EXPECT_FALSE(readout->params().bpmUnit);
    auto* mark = tempo->findChild<QorGlobalTempoMark*>();
    EXPECT_EQ(mark != nullptr, c.scope.has_value());
    if (mark) {
      EXPECT_EQ(mark->params().global, c.global);
    }
  }
  // The bar of the last case is still up and serves for the measuring check.
  EXPECT_FALSE(find<PhoneTempoChip>("phone-tempo")->measuring());
  set(qorTapMeasuringProvider, true);
  EXPECT_TRUE(find<PhoneTempoChip>("phone-tempo")->measuring());
}

TEST_F(PhoneBottomBarTest, ThePresetVolumeRowTakesNoRoomWithoutADecodedPreset) {
  // The dump is in the fake pedal before the connection, yet the row stays empty until
  // `refreshDecodedState` below has decoded it.
  setStateDump(presetRecord(64));
  open();
  w = std::make_unique<KitWindow>(QSize{640, 480}, false, "graphite", 0, sharedClock);
  auto* row = w->add(new PhonePresetVolume(*container), {0, 100});
  row->resize(400, row->sizeHint().height());
  EXPECT_EQ(row->sizeHint().height(), 0);
  EXPECT_FALSE(find("phone-preset-volume-value"));

  run(refreshDecodedState(*container));
  // Set after the refresh, so that its traffic does not count towards the single volume frame
  // expected at the end.
  mark();
  // `adjustSize` takes the height the row now asks for, but may change the width too; the next
  // line sets 400 again and keeps the new height.
  row->adjustSize();
  row->resize(400, row->height());
  ASSERT_TRUE(row->row());
  EXPECT_GE(row->height(), 30);
  EXPECT_EQ(find<LcdValueField>("phone-preset-volume-value")->params().value, 64);
  PhoneSlider* slider = row->row()->slider();
  // Two pixels from the right edge, which the slider must read as its top value, 100.
  QTest::mouseClick(slider, Qt::LeftButton, {}, {static_cast<int>(slider->width() - 2), slider->height() / 2});
  advance(200ms);
  EXPECT_EQ(read(currentPresetStateProvider)->presetVolume, 100);
  EXPECT_EQ(find<LcdValueField>("phone-preset-volume-value")->params().value, 100);
  EXPECT_EQ(framesSinceMark().size(), 1u);
  delete row;
}

}  // namespace
}  // namespace zumbralo::state_test
