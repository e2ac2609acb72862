// The toolbar's widgets offscreen over a controller whose state the test sets: the DSP-load chip's
// presence, text, inks and size, its dialog's rows, the overload banner and its close for the
// run, the battery icon's looks, blink and tooltip, and the demo dialog's choices.
#include <gtest/gtest.h>

#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/qor_battery_views.h"
#include "zumbralo/ui/qor/qor_demo_views.h"
#include "zumbralo/ui/qor/qor_load_views.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_app_version.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_toolbar_rules.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

// Lets a test put a whole state in place, so capabilities appear without a pedal being probed.
class StateController final : public QorController {
 public:
  void publish(QorState state) { setState(std::move(state)); }
};

// The answer to any feature asked for: the override in the fixture ignores which one it is.
const StateProvider<bool> batteryFeature("test.batteryFeature", true);

QorDspLoad reading(int flags, std::optional<int> percent) {
  QorDspLoad load;
  load.flags = flags;
  load.percent = percent;
  load.counter = 42;
  load.m4 = 0.5;
  load.cop = 0.25;
  load.m4Max = 0.6;
  load.copMax = 0.3;
  return load;
}

// The default flags 0x01 mark a reading that has battery data; with 0x00 the indicator stays empty
// whatever the bars say. The bars and the charge pick the icon in these tests, while level and
// voltage stay the same throughout.
QorBattery battery(QorCharge charge, int bars, int flags = 0x01) {
  QorBattery b;
  b.flags = flags;
  b.millivolts = 3700;
  b.charge = charge;
  b.level = 50;
  b.levelMax = 100;
  b.bars = bars;
  b.emptyMillivolts = 3400;
  return b;
}

class QorToolbarWidgetsTest : public ::testing::Test {
 protected:
  // Unchecked cast, valid because the container creates a StateController for this provider.
  StateController& controller() { return static_cast<StateController&>(container.notifier(qorControllerProvider)); }
  // Publishes a new state with just these capability bits, so a second call replaces the bits of
  // the first and does not add to them.
  void probed(std::uint32_t caps) {
    QorState state;
    state.caps = QorCapabilities{};
    state.caps->longNames = true;
    state.caps->info = QorInfo{1, "Qor1.5", caps, 30, {}, 0};
    controller().publish(state);
  }
  // A dialog needs all three steps: the first settle gets it built, the clock then passes its
  // transition, and the second settle handles what the end of the transition set off.
  void settle() {
    w.settle();
    w.advance(DialogLayer::transition);
    w.settle();
  }
  // Null when nothing has that name and type, which the tests use to check that a widget is
  // absent.
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return w.window->findChild<T*>(key);
  }
  QString text(const char* key) const {
    auto* t = find<KitText>(key);
    return t ? t->text() : QString("<none>");
  }

  // Built before the container, whose clock override takes w.clock.
  KitWindow w{QSize{900, 600}};
  ProviderContainer container{{overrideClock(w.clock),
                               qorControllerProvider.overrideWith([] { return std::make_unique<StateController>(); }),
                               qorFeatureProvider.overrideWith(
                                   [](Ref& ref, const QorFeature&) { return ref.watch(batteryFeature); })}};
};

TEST_F(QorToolbarWidgetsTest, TheLoadChipNeedsTheBitAndAReadingAndShowsItsInk) {
  auto* chip = w.add(new QorLoadChip(container, {}));
  EXPECT_TRUE(chip->size().isEmpty()) << "no capabilities";
  // 0x1 lacks the load bit and 0x101 has it, so the bit is 0x100. The chip gets a reading without
  // the bit first and then the bit without a reading; either alone must leave it without size.
  probed(0x1);
  container.set(qorDspLoadProvider, std::optional<QorDspLoad>(reading(0x03, 50)));
  EXPECT_TRUE(chip->size().isEmpty()) << "no DSP-load bit";
  probed(0x101);
  container.set(qorDspLoadProvider, std::optional<QorDspLoad>());
  EXPECT_TRUE(chip->size().isEmpty()) << "the bit, but no reading yet";

  const AppTheme& theme = appTheme(chip);
  struct Case {
    QorDspLoad load;
    const char* text;
    QColor ink;
  };
  // Flag 0x02 decides whether the value counts: 95 without it is shown but dim. With it the
  // highlight starts at 85, so 84 keeps the normal ink, and flag 0x04 brings the highlight even at
  // 10. Without a valid reading, flags 0x00, the 70 is not shown at all.
  for (const Case& c : {Case{reading(0x00, 70), "--%", qcolor(theme.lcdDim)},
                        Case{reading(0x03, 84), "84%", qcolor(theme.screen.ink)},
                        Case{reading(0x03, 85), "85%", qcolor(theme.screen.highlight)},
                        Case{reading(0x07, 10), "10%", qcolor(theme.screen.highlight)},
                        Case{reading(0x01, 95), "95%", qcolor(theme.lcdDim)}}) {
    SCOPED_TRACE(c.text);
    container.set(qorDspLoadProvider, std::optional<QorDspLoad>(c.load));
    EXPECT_FALSE(chip->size().isEmpty());
    EXPECT_EQ(chip->text(), c.text);
    EXPECT_EQ(chip->inkColour(), c.ink);
    EXPECT_EQ(chip->accessibleName(), QString("DSP load ") + c.text);
  }
  auto* phone = w.add(new QorLoadChip(container, {.height = 40, .fontSize = 14}), {20, 100});
  // The number box is 34 wide at font size 12 and grows with the font, here to about 39.7 at size
  // 14.
  EXPECT_DOUBLE_EQ(phone->numberWidth(), 34.0 * 14 / 12);
  EXPECT_EQ(phone->height(), 40);
  EXPECT_GT(phone->width(), chip->width()) << "the wider number box";
}

TEST_F(QorToolbarWidgetsTest, ATapOpensTheLoadDialogWhichFollowsTheReadings) {
  probed(0x101);
  // No flags and no percent, though the helper still fills in the raw loads: the dialog must show
  // dashes for them and not 0.5 as if it were measured.
  container.set(qorDspLoadProvider, std::optional<QorDspLoad>(reading(0x00, std::nullopt)));
  auto* chip = w.add(new QorLoadChip(container, {}));
  QTest::mouseClick(chip, Qt::LeftButton, {}, {10, 8});
  settle();
  ASSERT_TRUE(find("qor-load-dialog"));
  EXPECT_EQ(text("qor-load-screen"), "--%");
  EXPECT_EQ(text("qor-load-m4"), "—");
  EXPECT_EQ(text("qor-load-peak"), "—");
  EXPECT_EQ(text("qor-load-highest"), "—");
  EXPECT_EQ(text("qor-load-count"), "42") << "the count always shows";
  EXPECT_TRUE(text("qor-load-explanation").startsWith("The pedal is not on its main screen"));

  // The dialog is still open and has to follow. Flags 0x09 add 0x08, which changes the explanation
  // to the looper window.
  container.set(qorDspLoadProvider, std::optional<QorDspLoad>(reading(0x09, 61)));
  container.set(qorDspPeakProvider, std::optional<double>(77.25));
  w.settle();
  EXPECT_EQ(text("qor-load-screen"), "61%");
  // The expected text is made with the reading's own m4Percent(), so this checks the one decimal
  // and the unit, not the conversion.
  EXPECT_EQ(text("qor-load-m4"), QString::number(reading(0x09, 61).m4Percent(), 'f', 1) + " %");
  EXPECT_EQ(text("qor-load-highest"), "77.3 %");
  EXPECT_TRUE(text("qor-load-explanation").startsWith("The pedal is in its looper window"));
  EXPECT_EQ(text("qor-load-raw"), "raw: M4 0.5000, co-processor 0.2500 (cycles / 250000)");

  // With the reading gone while the dialog is open, a single line takes the place of the values.
  container.set(qorDspLoadProvider, std::optional<QorDspLoad>());
  w.settle();
  EXPECT_EQ(text("qor-load-none"), "No reading from the pedal.");
}

TEST_F(QorToolbarWidgetsTest, TheBannerComesWithTheWarningAndItsCloseHoldsForTheRun) {
  auto* banner = w.add(new QorDspLoadBanner(container, QMarginsF(14, 14, 14, 0)));
  banner->resize(600, 10);
  // Zero height without a warning, so the layout gives the banner no room, not even its top margin
  // of 14.
  EXPECT_EQ(banner->heightForWidth(600), 0);
  container.set(qorDspLoadProvider, std::optional<QorDspLoad>(reading(0x03, 88)));
  container.set(qorDspWarnProvider, true);
  EXPECT_FALSE(banner->isHidden());
  EXPECT_TRUE(banner->text().contains("of its power (now 88 %)"));
  // The top margin of 14 and more than 30 for the content.
  EXPECT_GT(banner->heightForWidth(600), 14 + 30);
  // Without a percent the sentence drops its "(now …)" part and the banner stays.
  container.set(qorDspLoadProvider, std::optional<QorDspLoad>(reading(0x03, std::nullopt)));
  EXPECT_FALSE(banner->text().contains("(now"));

  auto* close = find<ZumbIconButton>("qor-dsp-load-close");
  ASSERT_TRUE(close);
  EXPECT_EQ(close->params().semanticLabel, "Close");
  // Calls the handler directly, so the result does not depend on where the layout has put the
  // button.
  close->params().onPressed();
  EXPECT_TRUE(banner->isHidden());
  EXPECT_EQ(banner->heightForWidth(600), 0);
  EXPECT_TRUE(qorSessionFlag(container));
  container.set(qorDspWarnProvider, false);
  // Resets the flag of the closed episode, as for a new one. The session flag set by the close is
  // still true and alone has to keep the banner away when the warning returns.
  container.set(qorDspWarnClosedProvider, false);
  container.set(qorDspWarnProvider, true);
  EXPECT_EQ(banner->heightForWidth(600), 0) << "a new episode in the same run";
}

TEST_F(QorToolbarWidgetsTest, TheBatteryShowsItsLookAndBlinksTenSecondsOnceEmpty) {
  auto* indicator = w.add(new QorBatteryIndicator(container));
  EXPECT_EQ(indicator->size(), QSize(0, 0)) << "nothing to show";
  container.set(qorBatteryProvider, std::optional<QorBattery>(battery(QorCharge::none, 2, 0x00)));
  EXPECT_EQ(indicator->size(), QSize(0, 0)) << "a reading without battery data";
  container.set(batteryFeature, false);
  container.set(qorBatteryProvider, std::optional<QorBattery>(battery(QorCharge::none, 2)));
  EXPECT_EQ(indicator->size(), QSize(0, 0)) << "no battery feature";
  // No new reading is set here: the indicator has to pick up the one that came while the feature
  // was off.
  container.set(batteryFeature, true);
  ASSERT_TRUE(indicator->icon());
  EXPECT_EQ(indicator->icon()->objectName(), "qor-battery-bars2");
  // Copied, so these colours stay those of two bars when the icon changes below.
  const QorBatteryPainter two = indicator->icon()->painter();
  EXPECT_EQ(two.outline(), two.ink) << "two bars in the normal ink";

  container.set(qorBatteryProvider, std::optional<QorBattery>(battery(QorCharge::none, 1)));
  const QorBatteryPainter one = indicator->icon()->painter();
  EXPECT_EQ(indicator->icon()->objectName(), "qor-battery-bars1");
  EXPECT_EQ(one.outline(), one.weak) << "one bar in amber";

  container.set(qorBatteryProvider, std::optional<QorBattery>(battery(QorCharge::charging, 3)));
  EXPECT_EQ(indicator->icon()->objectName(), "qor-battery-charging");
  EXPECT_EQ(indicator->icon()->painter().outline(), indicator->icon()->painter().ink);
  container.set(qorBatteryProvider, std::optional<QorBattery>(battery(QorCharge::full, 4)));
  EXPECT_EQ(indicator->icon()->objectName(), "qor-battery-full");
  EXPECT_EQ(indicator->icon()->painter().outline(), indicator->icon()->painter().charge);

  container.set(qorBatteryProvider, std::optional<QorBattery>(battery(QorCharge::none, 0)));
  // Kept through all the readings that follow, so the test also relies on the indicator changing
  // its icon in place and not building a new one.
  QorBatteryIcon* icon = indicator->icon();
  EXPECT_EQ(icon->objectName(), "qor-battery-low");
  EXPECT_TRUE(icon->blinking());
  EXPECT_EQ(icon->blinkFactor(), 1);
  // The factor changes every 500 ms between 1 and 0.25, and scales the opacity of the empty colour
  // as the next check reads it back from the painter.
  w.advance(500ms);
  EXPECT_EQ(icon->blinkFactor(), 0.25);
  EXPECT_NEAR(icon->painter().outline().alphaF(), icon->painter().empty.alphaF() * 0.25, 0.01);
  w.advance(500ms);
  EXPECT_EQ(icon->blinkFactor(), 1);
  // A new empty reading does not start the 10 s again.
  w.advance(4s);
  // Still empty but with other flags, so it is a real change of the provider 5 s into the
  // blinking.
  container.set(qorBatteryProvider, std::optional<QorBattery>(battery(QorCharge::none, 0, 0x05)));
  // 0.5, 0.5, 4 and 5 s add up to the 10 s since the first empty reading. Had the second one
  // started the time again, the icon would blink for 5 s more.
  w.advance(5s);
  EXPECT_FALSE(icon->blinking()) << "steady after 10 s";
  EXPECT_EQ(icon->blinkFactor(), 1);
  // One reading that is not empty ends the episode; the next empty one counts as new and starts
  // its own 10 s.
  container.set(qorBatteryProvider, std::optional<QorBattery>(battery(QorCharge::none, 3)));
  container.set(qorBatteryProvider, std::optional<QorBattery>(battery(QorCharge::none, 0)));
  EXPECT_TRUE(icon->blinking()) << "away from empty and back blinks again";
  container.set(qorBatteryProvider, std::optional<QorBattery>());
  EXPECT_EQ(indicator->size(), QSize(0, 0));
}

TEST_F(QorToolbarWidgetsTest, TheBatteryTooltipStaysInTheWindowAndATapTogglesIt) {
  container.set(qorBatteryProvider, std::optional<QorBattery>(battery(QorCharge::none, 3)));
  // At x 880 in a window 900 wide a tooltip of 260 would run over the right edge, which forces it
  // to move left.
  auto* indicator = w.add(new QorBatteryIndicator(container), {880, 20});
  indicator->setOpen(true);
  ASSERT_TRUE(indicator->tip());
  const QRect tip = indicator->tip()->geometry();
  EXPECT_EQ(tip.width(), 260);
  // QRect::right() is the last pixel inside, left + width - 1, so the 1 gives the true edge: 892
  // in a window 900 wide.
  EXPECT_EQ(tip.right() + 1, w.window->width() - 8) << "8 px inside the right edge";
  // The tooltip takes no mouse events, so it cannot catch the tap meant to close it.
  EXPECT_TRUE(indicator->tip()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(indicator->tip()->findChild<QWidget*>("qor-battery-tip"));
  indicator->setOpen(false);
  EXPECT_FALSE(indicator->tip());

  // A tap shows it for 3 s; a tap on a shown one hides it.
  QTest::mouseClick(indicator, Qt::LeftButton, {}, {10, 8});
  EXPECT_TRUE(indicator->open());
  // 2.9 s and then 0.2 s more put one check on each side of the 3 s.
  w.advance(2900ms);
  EXPECT_TRUE(indicator->open());
  w.advance(200ms);
  EXPECT_FALSE(indicator->open());
  // The clock does not move between these two taps, so the second one closes the tooltip and not
  // its timer.
  QTest::mouseClick(indicator, Qt::LeftButton, {}, {10, 8});
  QTest::mouseClick(indicator, Qt::LeftButton, {}, {10, 8});
  EXPECT_FALSE(indicator->open());
}

TEST_F(QorToolbarWidgetsTest, TheDemoDialogChoosesAVariantAndEndsTheDemo) {
  auto* anchor = w.add(new QWidget);
  // Not awaited: the test itself has to press a button in the dialog.
  detach(openQorDemoDialog(anchor, container), "the test's dialog");
  settle();
  ASSERT_TRUE(find("qor-demo-dialog"));
  EXPECT_FALSE(find("demo-exit")) << "no demo chosen";
  auto* ember = find<ZumbButton>("demo-fw-emberCrateQor15");
  ASSERT_TRUE(ember);
  // The footswitch look marks the variant in use, so no button may have it before a choice is
  // made.
  EXPECT_FALSE(ember->params().footswitch);
  ember->params().onPressed();
  settle();
  EXPECT_EQ(container.read(qorDemoProvider), QorMockVariant::emberCrateQor15);

  // Opened a second time because the marked button and the exit button depend on the variant
  // chosen at the time.
  detach(openQorDemoDialog(anchor, container), "the test's dialog");
  settle();
  EXPECT_TRUE(find<ZumbButton>("demo-fw-emberCrateQor15")->params().footswitch);
  ASSERT_TRUE(find<ZumbButton>("demo-exit"));
  find<ZumbButton>("demo-exit")->params().onPressed();
  settle();
  EXPECT_EQ(container.read(qorDemoProvider), std::nullopt);
}

}  // namespace
}  // namespace zumbralo
