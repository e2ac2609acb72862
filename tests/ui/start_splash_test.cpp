/*
 * Tests the boot screen laid over the app's content: how long it shows, how it leaves, which
 * palette it takes and what it paints. A virtual clock drives the frames, so a test moves time by
 * hand and reads the scene's state at exact milliseconds. The fixture's open() builds the
 * providers and has to come before layer(), which builds the view on them; a scripted controller
 * plays the pedal. The last tests check the painter's horizon and the palette table without a
 * window.
 */
#include "zumbralo/ui/start_splash.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QTest>

#include "zumbralo/platform/display_settings.h"
#include "zumbralo/runtime/clock_provider.h"
#include "tests/support/scripted_qor_controller.h"
#include "zumbralo/theme/theme_providers.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// The theme travels as the value of setting 1. The version text matters too: with "CV-NAM0.9"
// theme 4 counts as 104, while the default version leaves the number as it is. A default QorState,
// with no info at all, plays a pedal that went away.
QorState pedalShowing(int theme, std::string version = "CV-Qor1.5") {
  QorInfo info;
  info.version = std::move(version);
  info.caps = 0x8;
  info.settings = {{1, theme}};
  QorState state;
  state.caps = QorCapabilities{};
  state.caps->info = info;
  return state;
}

class StartSplashTest : public ::testing::Test {
 protected:
  // Reduced motion and the preferences are fixed when the container is built, so a test that wants
  // other values has to set them before this call.
  ProviderContainer& open(bool reducedMotion = false) {
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(sharedClock), appearancePrefsProvider.overrideWithValue(prefs),
        reducedMotionProvider.overrideWithValue(reducedMotion),
        qorControllerProvider.overrideWith([] { return std::make_unique<ScriptedQorController>(); })});
    return *container;
  }
  // The default here is `enabled` = true because the layer shows no boot screen under test unless
  // told to. The size matters to the frame test, which works out pixel positions from 1422 x 889.
  StartSplashLayer& layer(bool enabled = true) {
    content = new QWidget;
    view = std::make_unique<StartSplashLayer>(*container, content, enabled);
    view->resize(1422, 889);
    view->show();
    return *view;
  }
  ScriptedQorController& pedal() {
    // The cast holds because open() overrides the provider with this very type.
    return static_cast<ScriptedQorController&>(container->notifier(qorControllerProvider));
  }
  ~StartSplashTest() override {
    // The view goes first, since it was built on a reference to the container. The timers are
    // counted after both are gone, so one left running by either shows up here in whichever test
    // caused it.
    view.reset();
    container.reset();
    EXPECT_EQ(clock.pendingTimers(), 0u) << "an animation outlived the boot screen";
  }

  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  VirtualClock& clock = *sharedClock;
  std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
  std::shared_ptr<AppearancePrefs> prefs = std::make_shared<AppearancePrefs>(store);
  std::unique_ptr<ProviderContainer> container;
  QWidget* content = nullptr;
  std::unique_ptr<StartSplashLayer> view;
};

TEST_F(StartSplashTest, CoversTheContentForItsShowThenFadesOutAndIsGone) {
  open();
  StartSplash* splash = layer().splash();
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->objectName(), "start-splash");
  EXPECT_EQ(view->findChild<StartSplash*>("start-splash"), splash);
  EXPECT_TRUE(content->isVisible());
  clock.advance(2600ms);  // frames come every 16 ms: the last one at 2592 ms
  EXPECT_FALSE(splash->leaving());
  EXPECT_NEAR(splash->sceneSeconds(), 2.592, 1e-9);
  // The frame at 163 x 16 = 2608 ms is still 2 ms short; the next, at 2624 ms, is the one that
  // starts the exit. The scene time nevertheless stops at 2.61 s, the end of the show, and not at
  // that frame's time.
  clock.advance(24ms);  // the first frame past 2610 ms
  EXPECT_TRUE(splash->leaving());
  clock.advance(320ms);
  EXPECT_GT(splash->exitProgress(), 0.4);
  EXPECT_NEAR(splash->sceneSeconds(), 2.61, 1e-9) << "the scene froze when it began to leave";
  clock.advance(400ms);
  EXPECT_EQ(view->splash(), nullptr);
  // The search by type shows that the boot screen was removed from the layer, not just hidden.
  EXPECT_EQ(view->findChild<StartSplash*>(), nullptr);
  EXPECT_TRUE(content->isVisible());
}

TEST_F(StartSplashTest, ReducedMotionShowsAStillFrameForOneSecond) {
  open(true);
  StartSplash* splash = layer().splash();
  EXPECT_TRUE(splash->reducedMotion());
  EXPECT_EQ(splash->sceneSeconds(), 0.4);
  // At scene time 0.4 s a line that starts at 550 ms would still be invisible. With reduced motion
  // it reports 1.0, so the still frame carries its full text.
  EXPECT_EQ(splash->fadeIn(550, 600), 1.0);
  clock.advance(500ms);
  EXPECT_EQ(splash->sceneSeconds(), 0.4);
  clock.advance(508ms);
  EXPECT_TRUE(splash->leaving());
  clock.advance(660ms);
  EXPECT_EQ(view->splash(), nullptr);
}

TEST_F(StartSplashTest, ATapFreezesTheSceneAndASecondTapChangesNothing) {
  open();
  StartSplash* splash = layer().splash();
  // 496 ms is exactly 31 frames. The line that fades from 150 ms over 600 ms is then 346 ms in,
  // past its middle.
  clock.advance(496ms);
  const double at = splash->sceneSeconds();
  EXPECT_NEAR(at, 0.496, 1e-9);
  EXPECT_GT(splash->fadeIn(150, 600), 0.5);
  QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(300, 700));
  EXPECT_TRUE(splash->leaving());
  clock.advance(320ms);
  const double halfway = splash->exitProgress();
  QTest::mouseClick(splash, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(splash->exitProgress(), halfway);
  EXPECT_EQ(splash->sceneSeconds(), at);
  // This makes 656 ms since the first tap. Had the second tap restarted the exit, only 336 ms of
  // it would have run by now.
  clock.advance(336ms);
  EXPECT_EQ(view->splash(), nullptr);
}

TEST_F(StartSplashTest, TheTitleFadesInLineByLine) {
  open();
  StartSplash* splash = layer().splash();
  clock.advance(144ms);
  EXPECT_EQ(splash->fadeIn(150, 600), 0.0) << "the brand line starts at 150 ms";
  // At 944 ms the brand line, due to finish at 150 + 600 = 750 ms, is complete, and the line
  // starting at 1000 ms has not begun.
  clock.advance(800ms);
  EXPECT_EQ(splash->fadeIn(150, 600), 1.0);
  EXPECT_LT(splash->fadeIn(1000, 500), 0.01) << "TAP TO ENTER comes last";
}

TEST_F(StartSplashTest, ThePaletteIsTheLastScreenThemeClampedToTheSixBootPalettes) {
  struct Case {
    std::optional<int> stored;
    std::optional<int> pedal;
    int palette;
  };
  // A number outside 0 to 5 falls back to palette 0 and not to the nearest one: 104 gives 0, not
  // 5. Where a pedal is present, its theme wins over the stored one.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 0},  // nothing stored, no pedal
      {3, std::nullopt, 3},
      {5, std::nullopt, 5},
      {104, std::nullopt, 0},
      {-1, std::nullopt, 0},
      {1, 3, 3},    // the theme follows the pedal
      {1, 102, 0},  // a NAM edition theme
  };
  for (const Case& c : cases) {
    // -99 marks an absent value in the message, since -1 is itself one of the stored values tried.
    SCOPED_TRACE(testing::Message() << "stored " << c.stored.value_or(-99) << " pedal " << c.pedal.value_or(-99));
    store = std::make_shared<MemoryPreferencesStore>();
    if (c.stored) store->setInt("last_screen_theme", *c.stored);
    prefs = std::make_shared<AppearancePrefs>(store);
    // The old view has to go before open() replaces the container it refers to. The theme is then
    // published before layer(), because a boot screen already shown keeps its palette.
    view.reset();
    open();
    if (c.pedal) pedal().publish(pedalShowing(*c.pedal));
    EXPECT_EQ(layer().theme(), c.palette);
    EXPECT_EQ(view->splash()->palette().id, c.palette);
  }
}

TEST_F(StartSplashTest, ThePedalsThemeIsKeptForTheNextStartAndADisconnectKeepsIt) {
  open();
  StartSplash* splash = layer().splash();
  pedal().publish(pedalShowing(3));
  EXPECT_EQ(prefs->lastScreenTheme(), 3);
  EXPECT_EQ(store->getInt("last_screen_theme"), 3);
  EXPECT_EQ(splash->palette().id, 0) << "the boot screen shown keeps its palette";
  pedal().publish(QorState{});  // the pedal went away: theme 0, no longer followed
  EXPECT_EQ(store->getInt("last_screen_theme"), 3);
  // 104 has no boot palette, so 0 is stored in place of the 3 kept until now.
  pedal().publish(pedalShowing(4, "CV-NAM0.9"));  // a NAM colourway, 104
  EXPECT_EQ(store->getInt("last_screen_theme"), 0);
}

TEST_F(StartSplashTest, AThemeTheStoreCannotKeepIsLoggedAndTheRunGoesOn) {
  open();
  layer();
  // Writes are refused from here on, so the value read back below can come only from memory.
  store->setWritable(false);
  EXPECT_NO_THROW(pedal().publish(pedalShowing(2)));
  EXPECT_EQ(prefs->lastScreenTheme(), 2) << "kept in memory for the run";
}

TEST_F(StartSplashTest, UnderTestTheLayerShowsOnlyTheContent) {
  open();
  EXPECT_FALSE(startSplashEnabled());
  // No third argument is given, so the layer decides for itself whether to show the boot screen.
  StartSplashLayer plain(*container, new QWidget);
  EXPECT_EQ(plain.splash(), nullptr);
  EXPECT_EQ(plain.findChild<StartSplash*>(), nullptr);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(StartSplashTest, AFrameDrawsTheSceneInThePalettesColours) {
  open();
  StartSplash* splash = layer().splash();
  clock.advance(1200ms);
  const QImage frame = splash->grab().toImage();
  ASSERT_EQ(frame.size(), QSize(1422, 889));
  const SynthwavePalette& palette = SynthwavePalette::forTheme(0);
  // 0.66 x 889 is 586.74, cut to row 586; column 711 is the middle of the window. The size check
  // above guards these positions, which would miss the line in a scaled image.
  const int horizon = static_cast<int>(0.66 * 889);
  const QColor line = frame.pixelColor(711, horizon);
  const QColor expected = QColor::fromRgba(palette.horizon.argb);
  EXPECT_NEAR(line.red(), expected.red(), 24);
  EXPECT_NEAR(line.green(), expected.green(), 24);
  EXPECT_NEAR(line.blue(), expected.blue(), 24);
  QSet<QRgb> colours;
  // Every seventh pixel both ways gives 127 x 204 samples, enough to tell a painted scene from a
  // flat fill without reading the whole image.
  for (int y = 0; y < frame.height(); y += 7) {
    for (int x = 0; x < frame.width(); x += 7) colours.insert(frame.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 500) << "sky, grid, glow, wave and words";
}

TEST(SynthwavePainter, TheHorizonSitsLowerOnANarrowWindow) {
  // A square window still counts as wide and keeps 0.66; the one taller than it is wide gets 0.62.
  EXPECT_EQ(SynthwavePainter::horizonFraction(QSizeF(1422, 889)), 0.66);
  EXPECT_EQ(SynthwavePainter::horizonFraction(QSizeF(800, 800)), 0.66);
  EXPECT_EQ(SynthwavePainter::horizonFraction(QSizeF(600, 900)), 0.62);
}

TEST(SynthwavePalette, SixPalettesByScreenTheme) {
  EXPECT_EQ(SynthwavePalette::forTheme(3).skyTop, Colour(0xFF12002E));
  EXPECT_EQ(SynthwavePalette::forTheme(5).waveGlow, Colour(0xFF8BAC0F));
  // 6 is the first number past the table, and it gives palette 0 just as 107 does.
  EXPECT_EQ(SynthwavePalette::forTheme(6).id, 0);
  EXPECT_EQ(SynthwavePalette::forTheme(107).id, 0);
}

}  // namespace
}  // namespace zumbralo
