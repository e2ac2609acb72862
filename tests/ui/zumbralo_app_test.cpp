/*
 * Runs the whole application widget on a virtual clock, with a fake window manager and preferences
 * held in memory. A test opens the app through the fixture, finds pages and layers by type or
 * object name, then advances the clock or sends mouse events and reads the providers, the widgets
 * or the recorded window calls. The tests cover the order of the layers around the main page, the
 * start-up on a virtual pedal, scaling, theme and font, the start splash, the window buttons and
 * the page stack. The container has to outlive the app, which works on it by reference.
 */
#include "zumbralo/ui/zumbralo_app.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "tests/support/clock_environment.h"
#include "zumbralo/platform/fake_window_manager.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/qor_settings_watcher.h"
#include "zumbralo/ui/qor/qor_tempo_views.h"
#include "zumbralo/ui/qor/qor_unsupported_gate.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/qor/fw_flash_guard_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_geq_state.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/state/qor/qor_tuner_state.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/browser_bar_colour_sync.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/preset_browser_page.h"
#include "zumbralo/ui/start_splash.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

class ZumbraloAppTest : public ::testing::Test {
 protected:
  // The demo is chosen before the app is built, so the app finds it at its start and does not have
  // to switch over later. The splash is off unless a test asks for it, as it would cover the page.
  // Call this once at the start of a test; the returned app stays owned by the fixture.
  ZumbraloApp& open(bool splash = false, std::optional<QorMockVariant> demo = std::nullopt) {
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(sharedClock), appearancePrefsProvider.overrideWithValue(prefs),
        windowManagerProvider.overrideWithValue(windows)});
    if (demo) container->set(qorDemoProvider, demo);
    app = std::make_unique<ZumbraloApp>(*container, ZumbraloAppOptions{.splash = splash});
    app->resize(1422, 889);
    app->show();
    return *app;
  }
  // The app goes before the container it refers to. The clock then runs until nothing is waiting,
  // so tasks still pending at the end of a test finish here while the clock exists.
  ~ZumbraloAppTest() override {
    app.reset();
    container.reset();
    test_support::runUntilIdle(clock);
  }

  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  // This reference is bound to the object made on the line above, so the shared pointer has to be
  // declared first.
  VirtualClock& clock = *sharedClock;
  std::shared_ptr<AppearancePrefs> prefs = std::make_shared<AppearancePrefs>(std::make_shared<MemoryPreferencesStore>());
  std::shared_ptr<FakeWindowManager> windows = std::make_shared<FakeWindowManager>();
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<ZumbraloApp> app;
};

// The views between the root and the main page, outermost first.
std::vector<std::string> layersAbove(QWidget* page) {
  std::vector<std::string> names;
  // The walk goes outward from the page while each name is put at the front, so the outermost
  // layer ends up first. Widgets of other types are passed over: a new plain container between two
  // layers leaves the list unchanged, while a swap of two layers does not.
  for (const QWidget* w = enclosingWidget(page); w; w = enclosingWidget(w)) {
    if (qobject_cast<const AppThemeScope*>(w)) names.insert(names.begin(), "theme scope");
    if (qobject_cast<const BrowserBarColourSync*>(w)) names.insert(names.begin(), "browser bars");
    if (qobject_cast<const QorSettingsWatcher*>(w)) names.insert(names.begin(), "settings watcher");
    if (qobject_cast<const UiScale*>(w)) names.insert(names.begin(), "ui scale");
    if (qobject_cast<const AppShell*>(w)) names.insert(names.begin(), "shell");
    if (qobject_cast<const StartSplashLayer*>(w)) names.insert(names.begin(), "splash layer");
    if (qobject_cast<const QorTempoOverlayLayer*>(w)) names.insert(names.begin(), "tempo overlay");
    if (qobject_cast<const QorUnsupportedGate*>(w)) names.insert(names.begin(), "unsupported gate");
  }
  return names;
}

TEST_F(ZumbraloAppTest, WrapsTheMainPageFromTheThemeInward) {
  auto* page = open().shell()->findChild<PresetBrowserPage*>();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(layersAbove(page),
            (std::vector<std::string>{"theme scope", "browser bars", "settings watcher", "ui scale", "shell",
                                      "splash layer", "tempo overlay", "unsupported gate"}));
  EXPECT_EQ(app->findChild<QorSettingsWatcher*>()->periods().info, 10s);
  EXPECT_EQ(app->findChild<QorSettingsWatcher*>()->periods().load, 1s);
  EXPECT_EQ(app->findChild<QorSettingsWatcher*>()->periods().battery, 30s);
  // The page on the shell's stack is the gate with the main page inside it, not the main page
  // itself.
  EXPECT_EQ(app->shell()->currentPage(), app->shell()->findChild<QorUnsupportedGate*>());
  EXPECT_TRUE(container->exists(fwFlashGuardProvider)) << "the flash guard lives as long as the app";
  EXPECT_EQ(app->shell()->findChild<StartSplash*>(), nullptr);
}

TEST_F(ZumbraloAppTest, OnTheDefaultVirtualPedalTheScenesGlobalEqAndTunerStateReachTheProviders) {
  open(false, QorMockVariant::qor15);
  // The 15 s are virtual time and cover the connection, the detection and the reads that follow
  // it. The assertion comes first because the checks below mean nothing without a detected pedal.
  clock.advance(15s);
  ASSERT_TRUE(container->read(qorControllerProvider).isQor());
  EXPECT_TRUE(container->read(qorScenesSupportedProvider));
  EXPECT_TRUE(container->read(qorScenesProvider).blocksRead) << "the scene data of the current preset";
  EXPECT_TRUE(container->read(qorGeqProvider).has_value()) << "the Global EQ read after detection";
  EXPECT_TRUE(container->read(qorTunerSupportedProvider));
  EXPECT_EQ(container->read(qorTunerOnProvider), false) << "the watcher's tuner check";
  EXPECT_FALSE(container->read(qorTunerBlocksPresetsProvider));

  // The window coming back to the front asks for a fresh info.
  auto* watcher = app->findChild<QorSettingsWatcher*>();
  ASSERT_NE(watcher, nullptr);
  // The app is sent to the back first, so that the second call is a real return to the front. The
  // last check sees that the pedal is still recognised after it.
  watcher->applicationStateChanged(Qt::ApplicationInactive);
  watcher->applicationStateChanged(Qt::ApplicationActive);
  clock.advance(1s);
  EXPECT_TRUE(container->read(qorControllerProvider).isQor());
}

TEST_F(ZumbraloAppTest, TheSmallestWindowGivesTheMainPage1066UnitsAndItsDesktopLayout) {
  open();
  app->resize(960, 640);
  // The events are processed so that the new size has reached the nested layouts before the page
  // is measured.
  QCoreApplication::processEvents();
  auto* page = app->shell()->findChild<PresetBrowserPage*>();
  ASSERT_NE(page, nullptr);
  // The window is drawn at a scale of 0.9, so 960 pixels give the page 960 / 0.9 = 1066.7 of its
  // own units. That is still wide enough for the desktop layout.
  EXPECT_NEAR(page->width(), 1066.7, 0.5);
  EXPECT_EQ(page->layoutKind(), MainPageLayout::desktop);
  EXPECT_NE(page->findChild<QWidget*>("desktop-layout"), nullptr);
}

TEST_F(ZumbraloAppTest, AnotherColourwayRestylesTheRootOnce) {
  open();
  auto* scope = app->findChild<AppThemeScope*>();
  int restyles = 0;
  QObject::connect(scope, &AppThemeScope::themeChanged, [&restyles] { ++restyles; });
  const PedalColourway& cream = PedalColourway::byId("cream");
  container->notifier(pedalColourwayProvider).select("cream");
  // The count is read directly after the choice, with no clock advance, so the restyle has to
  // happen at once. The same choice made again at the end must leave the count at 1.
  EXPECT_EQ(restyles, 1);
  const QPalette palette = app->shell()->palette();
  EXPECT_EQ(palette.color(QPalette::Window), qcolor(cream.shellHi));
  EXPECT_EQ(palette.color(QPalette::WindowText), qcolor(AppTheme::of(cream, ScreenTheme::byId(0))->ink));
  // The theme is read from the page deep inside the shell, which shows that the new colourway is
  // found from there too and not only at the root.
  EXPECT_EQ(appTheme(app->shell()->findChild<PresetBrowserPage*>()).colourway.id, "cream");
  container->notifier(pedalColourwayProvider).select("cream");
  EXPECT_EQ(restyles, 1);
}

TEST_F(ZumbraloAppTest, WritesInOswaldWithTheSymbolFontBehind) {
  const QFont font = open().shell()->font();
  EXPECT_EQ(font.families(), (QStringList{"Oswald", "QorSymbols"}));
  // The family list only says what was asked for. QFontInfo gives the font really in use, so this
  // fails when Oswald was not loaded and a substitute took its place.
  EXPECT_EQ(QFontInfo(font).family(), "Oswald");
}

TEST_F(ZumbraloAppTest, TheSplashCoversTheShellAtStartThenLeaves) {
  open(true);
  ASSERT_NE(app->shell()->findChild<StartSplash*>(), nullptr);
  // The two parts add up to 3280 ms of virtual time, after which the splash has to be gone from
  // the widget tree and not just hidden.
  clock.advance(2624ms + 656ms);
  EXPECT_EQ(app->shell()->findChild<StartSplash*>(), nullptr);
}

TEST_F(ZumbraloAppTest, DialogsAndMenusOpenUnderTheStartSplash) {
  open(true);
  auto* page = app->shell()->findChild<PresetBrowserPage*>();
  // The menu and the dialog are both opened while the splash is still up, the case in which a
  // newly raised layer could end up above it.
  auto* dropdown = new ZumbDropdown<int>({.value = 1, .items = {{"P01", 1}, {"P02", 2}}, .onChanged = [](int) {}}, page);
  dropdown->show();
  dropdown->toggle();
  std::function<QWidget*(ZumbDialogRoute<int>)> build = [](ZumbDialogRoute<int>) { return new ZumbDialog(new QWidget, {}); };
  detach(showZumbDialog<int>(build, page));
  clock.advance(200ms);
  auto* splash = app->shell()->findChild<StartSplash*>();
  auto* layer = app->shell()->findChild<DialogLayer*>();
  ASSERT_NE(splash, nullptr);
  ASSERT_NE(layer, nullptr);
  ASSERT_NE(dropdown->menu(), nullptr);
  const QPoint centre = app->shell()->rect().center();
  // childAt gives the deepest widget at the centre of the shell, so a layer counts as on top when
  // that widget is the layer itself or lies inside it. When there is no widget at that point the
  // answer is false.
  auto onTop = [&](QWidget* w) {
    QWidget* top = app->shell()->childAt(centre);
    return top == w || w->isAncestorOf(top);
  };
  EXPECT_TRUE(onTop(splash)) << "the splash covers what opened under it";
  // The splash's parent also holds the dialog layer and the menu. They share one stack, and that
  // is what lets the splash cover them.
  EXPECT_TRUE(splash->parentWidget()->isAncestorOf(layer) && splash->parentWidget()->isAncestorOf(dropdown->menu()));
  clock.advance(2624ms + 656ms);
  ASSERT_EQ(app->shell()->findChild<StartSplash*>(), nullptr);
  EXPECT_TRUE(onTop(layer)) << "then the dialog is over the page";
}

TEST_F(ZumbraloAppTest, ThePagesWindowButtonsWorkTheWindow) {
  open();
  // An assertion in this lambda leaves only the lambda, so a missing button fails the test but the
  // later clicks are still made.
  auto click = [this](const char* key) {
    auto* button = app->shell()->findChild<QWidget*>(key);
    ASSERT_NE(button, nullptr) << key;
    QTest::mouseClick(button, Qt::LeftButton);
  };
  click("window-minimise");
  click("window-maximise");
  click("window-maximise");
  // With closing prevented, the close button still sends its request, so "close" is in the list,
  // but the window stays open. The two presses on maximise give "maximize" and then "unmaximize",
  // as the fake changes its state after the first.
  windows->state().preventClose = true;
  click("window-close");
  EXPECT_EQ(windows->calls(), (std::vector<std::string>{"minimize", "maximize", "unmaximize", "close"}));
  EXPECT_FALSE(windows->state().closed);
}

TEST_F(ZumbraloAppTest, APressOnTheTopBarsEmptyPartMovesTheWindow) {
  open();
  auto* bar = app->shell()->findChild<QWidget*>("main-top-bar");
  ASSERT_NE(bar, nullptr);
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 30));
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(60, 30));  // on the logo
  EXPECT_EQ(windows->calls(), (std::vector<std::string>{"startDragging", "startDragging"}));
  auto* appearance = app->shell()->findChild<QWidget*>("appearance-button");
  QTest::mousePress(appearance, Qt::LeftButton, {}, QPoint(5, 5));
  // The count stays at the two drags from the bar and the logo, so the press on the button did not
  // get through to the bar behind it.
  EXPECT_EQ(windows->calls().size(), 2u) << "a button takes its own press";
}

TEST_F(ZumbraloAppTest, PagesArePushedOverTheHomePageAndPoppedBackToIt) {
  open();
  auto* home = app->shell()->currentPage();
  auto* other = new QWidget;
  app->shell()->pushPage(other);
  EXPECT_EQ(app->shell()->currentPage(), other);
  app->shell()->popPage();
  // The first pop removes the pushed page. The second finds only the home page and must leave it
  // in place, so the shell is never without a page.
  app->shell()->popPage();
  EXPECT_EQ(app->shell()->currentPage(), home);
}

}  // namespace
}  // namespace zumbralo
