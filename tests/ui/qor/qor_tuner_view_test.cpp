// The tuner view, its chip and the blocked-preset dialog over a tuner controller that records
// what the views ask of it: who opens and closes the view (the pedal, Close, a lost capability),
// one view at a time, the A4 steps per family, the readouts and the Torvane 2's close.
#include "zumbralo/ui/qor/qor_tuner_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QHBoxLayout>
#include <QTest>

#include "tests/ui/qor/panel_fakes.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_tuner_state.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {
namespace {

using test::KitWindow;
using test::RecordingTuner;
using namespace std::chrono_literals;

// Both feed overrides in the fixture: one takes the tuner capability away while a view is open,
// the other changes the pedal's family and with it the A4 limits and the blocked dialog.
const StateProvider<bool> tunerFeature("test.tunerFeature", true);
const StateProvider<DeviceModel> family("test.family", DeviceModel::cinderVane);

// An open tuner's state. Flag 0x01 says the tuner is open and 0x02 that a note is heard, so
// live(440) is open but silent. The octave is 4 for any note; a test that needs another sets it
// afterwards.
QorTunerState live(int a4, std::optional<int> note = std::nullopt, double cents = 0, double hz = 0) {
  QorTunerState s;
  s.viewOpen = true;
  QorTunerReading r;
  r.flags = 0x01 | (note ? 0x02 : 0);
  r.note = note;
  r.octave = note ? std::optional<int>(4) : std::nullopt;
  r.cents = cents;
  r.hz = hz;
  r.a4 = a4;
  s.reading = r;
  return s;
}

// Holds a page with the watch that opens and closes the tuner view as the pedal's tuner goes on
// and off. Tests set qorTunerOnProvider for what the pedal does and publish states for what the
// controller knows, then read the recorded calls.
class QorTunerViewTest : public ::testing::Test {
 protected:
  QorTunerViewTest() {
    page = w.add(new QWidget);
    page->resize(400, 300);
    watch = qorWatchTuner(page, container);
  }
  // The watch goes first so that nothing opens a view any more; what is still pending then runs
  // while the window and the container exist.
  ~QorTunerViewTest() override {
    watch = {};
    w.settle();
  }
  // Unchecked cast; the container below creates a RecordingTuner for this provider.
  RecordingTuner& tuner() { return static_cast<RecordingTuner&>(container.notifier(qorTunerProvider)); }
  void settle() {
    w.settle();
    w.advance(DialogLayer::transition);
    w.settle();
  }
  // Counts the dialog layers that hold a tuner view and are not on their way out. A closing layer
  // can still be in the widget tree, so counting the views alone could give one too many.
  int views() const {
    int n = 0;
    for (DialogLayer* layer : w.window->findChildren<DialogLayer*>()) {
      if (!layer->closing() && layer->findChild<QorTunerView*>("qor-tuner")) ++n;
    }
    return n;
  }
  QString text(const char* key) const {
    auto* t = w.window->findChild<KitText*>(key);
    return t ? t->text() : QString("<none>");
  }
  // An invalid colour when the label is missing, so a comparison with a theme colour fails instead
  // of crashing.
  QColor ink(const char* key) const {
    auto* t = w.window->findChild<KitText*>(key);
    return t ? t->color() : QColor();
  }
  const AppTheme& theme() const { return appTheme(w.content); }
  // Detached, because the test goes on while the view is open.
  void openTuner() {
    detach(showQorTuner(page, container), "test tuner");
    settle();
  }
  // Clicks the middle of the widget and lets a dialog finish opening or closing. The ASSERT leaves
  // this helper and not the test, so the lines after a failed click still run.
  void click(const char* key) {
    auto* widget = w.window->findChild<QWidget*>(key);
    ASSERT_TRUE(widget) << key;
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
    settle();
  }

  // Declared before the window, so it is destroyed after it: the views in the window use the
  // container until they go.
  ProviderContainer container{{qorTunerProvider.overrideWith([] { return std::make_unique<RecordingTuner>(); }),
                               qorTunerSupportedProvider.overrideWith([](Ref& ref) { return ref.watch(tunerFeature); }),
                               qorTunerOutputSupportedProvider.overrideWithValue(true),
                               qorDeviceFamilyProvider.overrideWith([](Ref& ref) { return ref.watch(family); })}};
  KitWindow w{QSize{900, 700}};
  QWidget* page;
  Subscription watch;
};

TEST_F(QorTunerViewTest, TheTunerOpenedOnThePedalOpensTheViewAndClosingItThereClosesTheView) {
  // The test calls no open function; the watch made in the fixture reacts to this.
  container.set(qorTunerOnProvider, std::optional<bool>(true));
  settle();
  ASSERT_EQ(views(), 1);
  EXPECT_EQ(tuner().calls, (std::vector<std::string>{"openView"})) << "the controller follows a tuner that is on";
  EXPECT_TRUE(container.read(qorTunerViewShowingProvider));

  tuner().calls.clear();
  container.set(qorTunerOnProvider, std::optional<bool>(false));
  settle();
  EXPECT_EQ(views(), 0);
  // Two separate steps in this order: the controller is told that the view alone closes, then that
  // the view has gone.
  EXPECT_EQ(tuner().calls, (std::vector<std::string>{"closeView(view only)", "viewGone"}))
      << "the pedal closed it: no close is sent";
  EXPECT_FALSE(container.read(qorTunerViewShowingProvider));
}

TEST_F(QorTunerViewTest, AFirstClosedReadingAfterAnUnconfirmedOpenKeepsTheErrorInView) {
  openTuner();
  ASSERT_EQ(views(), 1);
  // The starting point that matters here: the provider has never said true, so the false below is
  // not a change from on to off.
  ASSERT_EQ(container.read(qorTunerOnProvider), std::nullopt);
  QorTunerState failed;
  failed.viewOpen = true;
  failed.error = QorTunerController::kNotOpen;
  // An open view with an error, as after an open that the pedal did not confirm.
  tuner().publish(failed);
  tuner().calls.clear();
  container.set(qorTunerOnProvider, std::optional<bool>(false));
  settle();
  EXPECT_EQ(views(), 1) << "the tuner was never known to be on: nothing closed it";
  EXPECT_EQ(text("qor-tuner-status"), QString(QorTunerController::kNotOpen).toUpper());
  EXPECT_EQ(tuner().calls, std::vector<std::string>{});
}

TEST_F(QorTunerViewTest, OneViewAtATimeAndNoneWhileTheControllerOpensOne) {
  openTuner();
  openTuner();
  EXPECT_EQ(views(), 1);
  // The pedal reports its tuner on only after the view is up; the watch must not answer with a
  // second one.
  container.set(qorTunerOnProvider, std::optional<bool>(true));
  settle();
  EXPECT_EQ(views(), 1) << "the watch sees the view up";
  click("qor-tuner-close");
  EXPECT_EQ(views(), 0);

  QorTunerState opening;
  opening.opening = true;
  tuner().publish(opening);
  // The provider is still true from before, so it has to go to false first for the true to be a
  // new change that the watch can see.
  container.set(qorTunerOnProvider, std::optional<bool>(false));
  container.set(qorTunerOnProvider, std::optional<bool>(true));
  settle();
  EXPECT_EQ(views(), 0) << "an open already on its way brings its own view";
}

TEST_F(QorTunerViewTest, CloseClosesThePedalsTunerOnceAndTheLostCapabilityClosesTheView) {
  openTuner();
  auto* close = w.window->findChild<ZumbButton*>("qor-tuner-close");
  ASSERT_TRUE(close);
  tuner().calls.clear();
  // Called directly so that the handler can be looked at before any event is processed: it must be
  // gone at once, or a second press could send another close.
  close->params().onPressed();
  EXPECT_FALSE(close->params().onPressed) << "disabled once pressed";
  settle();
  EXPECT_EQ(tuner().calls, (std::vector<std::string>{"closeView(pedal)", "viewGone"}));
  EXPECT_EQ(views(), 0);

  openTuner();
  tuner().calls.clear();
  container.set(tunerFeature, false);
  settle();
  EXPECT_EQ(views(), 0);
  // No closeView here, unlike both other ways of closing: with the capability lost the pedal is
  // not asked for anything.
  EXPECT_EQ(tuner().calls, (std::vector<std::string>{"viewGone"}));
  EXPECT_FALSE(container.read(qorTunerViewShowingProvider));
}

TEST_F(QorTunerViewTest, TheA4StepsFollowTheFamilysLimits) {
  openTuner();
  struct Case {
    const char* what;
    DeviceModel family;
    int a4;
    bool down, up;
  };
  // The Cinder Vane stops at 450 and the Ember Crate at 435 and 445. At a limit the step beyond it
  // is off and the one back stays on.
  for (const Case& c : {Case{"Cinder Vane at 450", DeviceModel::cinderVane, 450, true, false},
                        Case{"Ember Crate at 445", DeviceModel::emberCrate, 445, true, false},
                        Case{"Ember Crate at 435", DeviceModel::emberCrate, 435, false, true}}) {
    SCOPED_TRACE(c.what);
    container.set(family, c.family);
    tuner().publish(live(c.a4));
    w.settle();
    EXPECT_EQ(text("qor-tuner-a4"), QString::number(c.a4) + " Hz");
    EXPECT_EQ(w.window->findChild<QWidget*>("qor-tuner-a4-down")->isEnabled(), c.down);
    EXPECT_EQ(w.window->findChild<QWidget*>("qor-tuner-a4-up")->isEnabled(), c.up);
  }
  tuner().calls.clear();
  click("qor-tuner-a4-down");
  click("qor-tuner-a4-up");
  // The last case left an Ember Crate at 435. The click on the disabled step down is not recorded,
  // and the step up asks for 435 + 1.
  EXPECT_EQ(tuner().calls, (std::vector<std::string>{"setA4 436"})) << "the step down is off at the bottom";
}

TEST_F(QorTunerViewTest, AClosedTunerSaysSoAndTakesNoA4Step) {
  openTuner();
  QorTunerState closed;
  QorTunerReading r;
  // Without flag 0x01 the tuner is closed. The A4 of 440 is well inside the limits, so the steps
  // are off for that reason alone.
  r.flags = 0;
  r.a4 = 440;
  closed.reading = r;
  tuner().publish(closed);
  w.settle();
  EXPECT_EQ(text("qor-tuner-status"), "THE PEDAL'S TUNER IS CLOSED");
  EXPECT_FALSE(w.window->findChild<QWidget*>("qor-tuner-a4-down")->isEnabled());
  EXPECT_FALSE(w.window->findChild<QWidget*>("qor-tuner-a4-up")->isEnabled());
  EXPECT_EQ(text("qor-tuner-cents"), "— ¢");
  EXPECT_EQ(text("qor-tuner-hz"), "— Hz");
  EXPECT_EQ(text("qor-tuner-letter"), "–");
  EXPECT_EQ(text("qor-tuner-a4-note"), "this session");
}

TEST_F(QorTunerViewTest, ThreeCentsSharpIsInTuneAndThreePointOneIsNot) {
  openTuner();
  // Note numbers count from A, so 1 is A#. The limit of 3 cents is inclusive: 3.0 is in tune, 3.1
  // below is not.
  tuner().publish(live(440, 1, 3.0, 466.9));
  w.settle();
  EXPECT_EQ(text("qor-tuner-cents"), "+3.0 ¢");
  EXPECT_EQ(text("qor-tuner-status"), "IN TUNE");
  EXPECT_EQ(text("qor-tuner-letter"), "A");
  EXPECT_EQ(text("qor-tuner-sharp"), "#");
  EXPECT_EQ(text("qor-tuner-octave"), "4");
  EXPECT_EQ(w.window->findChild<QWidget*>("qor-tuner-note")->accessibleName(), "Note A#4");
  EXPECT_EQ(ink("qor-tuner-letter"), qcolor(theme().screen.highlight));
  EXPECT_EQ(ink("qor-tuner-status"), qcolor(theme().screen.highlight));
  auto* needle = w.window->findChild<QorTunerNeedle*>("qor-tuner-needle");
  EXPECT_TRUE(needle->inTune());
  // target() is where the needle is heading and changes with the reading; position() is where it
  // is drawn and catches up as the clock runs.
  EXPECT_DOUBLE_EQ(needle->target(), 3.0);

  tuner().publish(live(440, 1, 3.1, 467.0));
  w.settle();
  EXPECT_EQ(text("qor-tuner-cents"), "+3.1 ¢");
  EXPECT_EQ(text("qor-tuner-status"), "");
  EXPECT_EQ(ink("qor-tuner-letter"), qcolor(theme().screen.ink));
  EXPECT_FALSE(needle->inTune());
  // 120 ms is past the needle's 90 ms, so it must have arrived exactly.
  w.advance(120ms);
  EXPECT_DOUBLE_EQ(needle->position(), 3.1) << "the needle gets there in 90 ms";
}

TEST_F(QorTunerViewTest, FrequenciesBelow100HzShowTwoDecimals) {
  openTuner();
  // A2 is 110 Hz; these cents bring it to 99.99 and 100 Hz.
  QorTunerState s = live(440, 0, 0);
  // live() leaves hz at 0, so the frequency shown has to be worked out from A4, note, octave and
  // cents.
  s.reading->octave = 2;
  // The usual cents formula, 1200 times log2 of the ratio: 99.99 against 110 Hz is about -165.2
  // cents, and 100 Hz about -165.0.
  s.reading->cents = 1200 * std::log2(99.99 / 110.0);
  tuner().publish(s);
  w.settle();
  EXPECT_EQ(text("qor-tuner-hz"), "99.99 Hz");
  s.reading->cents = 1200 * std::log2(100.0 / 110.0);
  tuner().publish(s);
  w.settle();
  EXPECT_EQ(text("qor-tuner-hz"), "100.0 Hz");
}

TEST_F(QorTunerViewTest, BassReadingsSayAveragedInTheDimColour) {
  openTuner();
  QorTunerState s = live(440);
  // The reading itself has no note here; letter and frequency both have to come from this averaged
  // value, and 41.2 Hz is an E.
  s.bassHz = 41.2;
  tuner().publish(s);
  w.settle();
  EXPECT_EQ(text("qor-tuner-status"), "BASS (AVERAGED)");
  EXPECT_EQ(ink("qor-tuner-status"), qcolor(theme().lcdDim));
  EXPECT_EQ(text("qor-tuner-letter"), "E");
  EXPECT_EQ(text("qor-tuner-hz"), "41.20 Hz");
}

TEST_F(QorTunerViewTest, TheOutputSwitchSendsTheChoice) {
  openTuner();
  tuner().publish(live(440));
  w.settle();
  auto* output = w.window->findChild<SegmentedBase*>("qor-tuner-output");
  ASSERT_TRUE(output);
  // live() sets no flag beyond open, so the switch stands on its first segment; the click below
  // goes to the second.
  EXPECT_EQ(output->content().selected, 0) << "MUTE without the bypass bit";
  tuner().calls.clear();
  QTest::mouseClick(output->segments()[1], Qt::LeftButton, {}, QPoint(10, 10));
  w.settle();
  EXPECT_EQ(tuner().calls, (std::vector<std::string>{"bypass"}));
}

TEST_F(QorTunerViewTest, TheChipShowsWithTheLiveTunerAndOpensTheView) {
  auto* chip = w.add(new QorTunerChip(container, {.height = 40, .style = QorTunerChipStyle::full}), QPoint(20, 400));
  auto* button = w.add(new QorTunerButton(container), QPoint(200, 400));
  EXPECT_TRUE(chip->isVisible());
  EXPECT_TRUE(button->isVisible());
  EXPECT_EQ(chip->text(), "TUNER");
  EXPECT_FALSE(chip->active());
  // This also makes the watch open a view. Setting it to false again closes that view, so the
  // click on the chip starts with none open.
  container.set(qorTunerOnProvider, std::optional<bool>(true));
  EXPECT_TRUE(chip->active()) << "lit while the pedal's tuner is on";
  settle();
  container.set(qorTunerOnProvider, std::optional<bool>(false));
  settle();
  ASSERT_EQ(views(), 0);
  click("phone-tuner-chip");
  EXPECT_EQ(views(), 1);
  click("qor-tuner-close");
  click("desktop-tuner-button");
  EXPECT_EQ(views(), 1);
  click("qor-tuner-close");
  container.set(tunerFeature, false);
  EXPECT_FALSE(chip->isVisible());
  EXPECT_FALSE(button->isVisible());
}

// As the pages hold them, in the app's scale: there a press that the control leaves would leave the
// release with nobody, and the view would never open.
TEST_F(QorTunerViewTest, TheChipAndTheButtonOpenTheViewOnAClickThroughTheAppsScale) {
  // A second window beside the fixture's. The fixture's views(), settle() and click() all work on
  // w, hence the two lambdas.
  KitWindow app{QSize{900, 700}};
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->addWidget(new QorTunerChip(container, {.height = 40, .style = QorTunerChipStyle::full}));
  row->addWidget(new QorTunerButton(container));
  row->addStretch(1);
  app.addScaled(bar);
  app.settle();
  // Searches below the bar, as the dialog layers opened from these controls are found among its
  // children.
  const auto shownViews = [bar] {
    int n = 0;
    for (DialogLayer* layer : bar->findChildren<DialogLayer*>()) {
      if (!layer->closing() && layer->findChild<QorTunerView*>("qor-tuner")) ++n;
    }
    return n;
  };
  const auto settleApp = [&app] {
    app.settle();
    app.advance(DialogLayer::transition);
    app.settle();
  };
  for (const char* key : {"phone-tuner-chip", "desktop-tuner-button"}) {
    SCOPED_TRACE(key);
    tuner().calls.clear();
    const test::ClickSeen seen = test::userClick(bar->findChild<QWidget*>(key));
    settleApp();
    EXPECT_TRUE(seen.drawn);
    EXPECT_TRUE(seen.released) << "the press was left, so the release reached nobody";
    ASSERT_EQ(shownViews(), 1);
    // front() on an empty list is undefined, so the test stops here if nothing was recorded.
    ASSERT_FALSE(tuner().calls.empty());
    EXPECT_EQ(tuner().calls.front(), "openView") << "the view asks the pedal to open its tuner";
    // Closed by a scaled click too, which leaves no view open for the second control.
    EXPECT_TRUE(test::userClick(bar->findChild<QWidget*>("qor-tuner-close")).released);
    settleApp();
    EXPECT_EQ(shownViews(), 0);
  }
}

class QorTunerBlockedTest : public QorTunerViewTest {
 protected:
  // Shows what a user gets who picks a preset while the tuner is open; detached, since the tests
  // answer the dialog themselves.
  void blocked() {
    detach(showQorTunerPresetBlocked(page, container), "test blocked");
    settle();
  }
};

TEST_F(QorTunerBlockedTest, OtherPedalsOnlySayWhy) {
  blocked();
  EXPECT_EQ(text("qor-message-title"), "Tuner open");
  EXPECT_EQ(text("qor-message-text"), "Tuner open: close it to change the preset (the pedal shows its tuner).");
  // The family is the fixture's default, the Cinder Vane: just the message, with no button that
  // would close the pedal's tuner.
  EXPECT_EQ(w.window->findChild<QWidget*>("qor-tuner-blocked-close"), nullptr);
}

TEST_F(QorTunerBlockedTest, TheTorvane2OffersToCloseAndSaysWhatToDoWhenTheCloseIsNotConfirmed) {
  container.set(family, DeviceModel::torvane2);
  container.set(qorTunerOnProvider, std::optional<bool>(true));
  settle();
  // The watch opened a view when the tuner went on. It has to go before the blocked dialog is
  // tested, and qorTunerOnProvider stays true.
  click("qor-tuner-close");
  tuner().calls.clear();

  blocked();
  EXPECT_EQ(text("qor-tuner-blocked-text"),
            "The Torvane 2 is in its tuner: its keys do nothing and no preset can be selected until it closes.");
  // Cancel must send nothing to the pedal.
  click("qor-tuner-blocked-cancel");
  EXPECT_EQ(tuner().calls, std::vector<std::string>{});

  blocked();
  // The provider still says on after the close was sent, so the dialog takes it as not confirmed
  // and explains the way out.
  click("qor-tuner-blocked-close");
  EXPECT_EQ(tuner().calls, (std::vector<std::string>{"close"}));
  EXPECT_EQ(text("qor-message-title"), "Tuner");
  EXPECT_EQ(text("qor-message-text"),
            "The Torvane 2 did not confirm that its tuner closed. Turn Bluetooth off on this device for about 5 s (or "
            "switch the pedal off and on): the pedal leaves its tuner and its keys work again.");
  click("qor-message-ok");

  // Now the provider says off, so the same button ends without a message.
  container.set(qorTunerOnProvider, std::optional<bool>(false));
  blocked();
  click("qor-tuner-blocked-close");
  EXPECT_EQ(text("qor-message-text"), "<none>") << "a confirmed close needs no word";
}

}  // namespace
}  // namespace zumbralo
