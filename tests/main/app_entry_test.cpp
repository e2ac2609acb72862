/*
 * Runs the app's start-up against fake window, file and clipboard services, with two tests on Qt's
 * own. A test builds an AppEntry with make, launches it with start, then lets the two things it
 * waits for happen in turn: prefs.finish opens the preferences, after which the root view and its
 * provider container exist, and becomeReady lets the window be set up and shown. The tests at the
 * end put a virtual clock and other providers into the services and bring up the virtual pedal,
 * then look at the state and at widgets found by name.
 */
#include "zumbralo/main/app_entry.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include "zumbralo/platform/dialogs/qt_file_windows.h"
#include "zumbralo/platform/fake_clipboard.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/platform/fake_window_manager.h"
#include "zumbralo/platform/gui/qt_clipboard.h"
#include "zumbralo/platform/gui/qt_window_manager.h"
#include "tests/support/clock_environment.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/qor/demo/demo_transport.h"
#include "zumbralo/qor/qor_launch_params.h"
#include "zumbralo/state/qor/qor_fetchers.h"
#include "zumbralo/state/qor/qor_unsupported.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/connection_prefs.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo {
namespace {

// Preferences that open when the test says so, as a slow disk would.
struct PreferencesOpening {
  Completer<std::shared_ptr<PreferencesStore>> done;
  std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
  int opened = 0;
  // The function points back to this object, so the object must stay where it is and outlive the
  // opening.
  std::function<QCoro::Task<std::shared_ptr<PreferencesStore>>()> opener() {
    return [this]() -> QCoro::Task<std::shared_ptr<PreferencesStore>> {
      ++opened;
      co_return co_await done;
    };
  }
  void finish() { done.complete(store); }
};

class AppEntryTest : public ::testing::Test {
 protected:
  AppEntry& make(std::shared_ptr<WindowManager> windowManager) {
    // The new entry is complete before the assignment destroys the old one; a test that starts
    // twice therefore resets entry first.
    entry = std::make_unique<AppEntry>(AppServices{windowManager, std::make_shared<FakeClipboard>(), files, prefs.opener()},
                                       &host, ZumbraloAppOptions{.splash = false});
    return *entry;
  }
  // Detached, because the start-up stays suspended until the test finishes the preferences and
  // lets the window become ready, which it does after this call.
  void start(std::vector<std::string> args) { detach(entry->start(std::move(args)), "start-up"); }

  QWidget host;
  PreferencesOpening prefs;
  std::shared_ptr<FakeWindowManager> windows = std::make_shared<FakeWindowManager>();
  std::shared_ptr<FakeFileWindows> files = std::make_shared<FakeFileWindows>();
  // Declared last so that it is destroyed first, while the host widget, the preferences and the
  // services it uses are still there.
  std::unique_ptr<AppEntry> entry;
};

TEST_F(AppEntryTest, SetsTheWindowUpInItsOrderFromWhateverStateThePlatformLeft) {
  windows->state().fullScreen = true;
  windows->state().maximized = true;
  windows->state().minimized = true;
  make(windows);
  start({});
  prefs.finish();
  // The preferences are open by now, yet the window is not touched until it reports ready.
  EXPECT_EQ(windows->calls(), (std::vector<std::string>{"ensureInitialized", "waitUntilReadyToShow"}));
  windows->becomeReady();
  EXPECT_EQ(windows->calls(), (std::vector<std::string>{
                                  "ensureInitialized", "waitUntilReadyToShow", "setTitleBarStyle hidden no-buttons",
                                  "setFullScreen false", "unmaximize", "restore", "setSize 1280x800", "center",
                                  "setMinimumSize 960x640", "setBackgroundColor 00000000", "setTitle Helvaran Qor",
                                  "show", "focus"}));
  const FakeWindowManager::State& s = windows->state();
  EXPECT_FALSE(s.fullScreen || s.maximized || s.minimized);
  EXPECT_TRUE(s.visible && s.focused && s.centred);
  EXPECT_EQ(s.size, QSize(1280, 800));
}

TEST_F(AppEntryTest, ThePreferencesOpenWhileTheWindowWaitsAndNeitherWaitsForTheOther) {
  make(windows);
  start({});
  EXPECT_EQ(prefs.opened, 1) << "opened before the window is ready";
  prefs.finish();
  ASSERT_NE(entry->root(), nullptr) << "the root view is up before the window is shown";
  EXPECT_FALSE(windows->state().visible);
  windows->becomeReady();
  EXPECT_TRUE(windows->state().visible);
}

TEST_F(AppEntryTest, KeepsTheLaunchArgumentsAsTheyCame) {
  make(windows);
  // A flag without a value reads as 1. The link among the arguments is not a flag and must not
  // disturb those around it. The preferences are still opening, so the arguments are kept before
  // that wait ends.
  start({"--qormock=cv-nam1.0", "helvaranqor://t3k-callback?code=1", "--nopoll"});
  EXPECT_EQ(qorLaunchParam("qormock"), "cv-nam1.0");
  EXPECT_EQ(qorLaunchParam("nopoll"), "1");
  entry.reset();
  make(windows);
  start({});
  // The parameters are read through free functions, not from the entry, so those of the first
  // start must not show up here.
  EXPECT_TRUE(qorLaunchParams().empty()) << "started without arguments: an empty list";
}

TEST_F(AppEntryTest, TheRootScopeHoldsThePreferencesOverTheOneStore) {
  prefs.store->setString("device_model_override", "torvane2");
  prefs.store->setString("pedal_colourway", "graphite");
  make(windows);
  start({});
  prefs.finish();
  ProviderContainer& c = *entry->container();
  EXPECT_EQ(c.read(deviceModelOverrideProvider), DeviceModel::torvane2);
  EXPECT_EQ(c.read(connectionPrefsProvider)->modelOverride(), DeviceModel::torvane2);
  EXPECT_EQ(c.read(pedalColourwayProvider).id, "graphite");
  EXPECT_EQ(c.read(appThemeProvider)->colourway.id, "graphite");
  c.notifier(pedalColourwayProvider).select("cream");
  EXPECT_EQ(prefs.store->getString("pedal_colourway"), "cream") << "the appearance writes to the same store";
  EXPECT_EQ(c.read(windowManagerProvider), windows);
  EXPECT_EQ(entry->root()->parentWidget(), &host);
}

TEST_F(AppEntryTest, EveryFileWindowGoesThroughTheFileWindowsOfTheRootScope) {
  make(windows);
  start({});
  prefs.finish();
  files->scriptPick("/presets/Bar Roma.json", Bytes{'{', '}'});
  // Two layers: the outer stays empty until the task has ended, the inner is empty when the pick
  // was cancelled.
  std::optional<std::optional<PickedFile>> picked;
  // The container and the result come in as parameters, since captures would go with the temporary
  // closure if the task were still suspended.
  detach([](ProviderContainer& c, auto& out) -> QCoro::Task<void> {
    std::vector<std::string> extensions{"json", "prst"};
    out = co_await pickOneFile(c, "Import preset", std::move(extensions));
  }(*entry->container(), picked));
  ASSERT_TRUE(picked);
  ASSERT_TRUE(*picked) << "not counted as cancelled";
  EXPECT_EQ((*picked)->name, "Bar Roma.json");
  ASSERT_EQ(files->openWindows.size(), 1u);
  EXPECT_EQ(files->openWindows[0].title, "Import preset");
}

TEST(DesktopServices, AreQtsWindowManagerClipboardAndFileWindows) {
  QWidget window;
  const AppServices services = desktopServices(&window);
  EXPECT_NE(dynamic_cast<QtWindowManager*>(services.windows.get()), nullptr);
  EXPECT_NE(dynamic_cast<QtClipboard*>(services.clipboard.get()), nullptr);
  EXPECT_NE(dynamic_cast<QtFileWindows*>(services.fileWindows.get()), nullptr)
      << "without them every file window would count as cancelled";
  EXPECT_TRUE(services.openPreferences);
}

TEST_F(AppEntryTest, AtTheSmallestWindowTheViewsSeeItsUnits) {
  auto real = std::make_shared<QtWindowManager>(&host);
  make(real);
  start({});
  prefs.finish();
  host.resize(100, 100);  // the minimum size keeps it larger
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);  // lay the views out now
  ASSERT_TRUE(host.isVisible());
  EXPECT_EQ(host.size(), QSize(960, 640));
  // 960 by 640 pixels give 1066.7 by 711.1 units, a scale of 0.9 in both directions: 960 / 0.9 and
  // 640 / 0.9.
  const QSizeF units = UiScale::unitsFor(QSizeF(host.size()));
  EXPECT_NEAR(units.width(), 1066.7, 0.05);
  EXPECT_NEAR(units.height(), 711.1, 0.05);
  // The views below the scale are laid out in those units (to the nearest whole one).
  QWidget* shell = entry->root()->shell();
  EXPECT_NEAR(shell->width(), units.width(), 0.5);
  EXPECT_NEAR(shell->height(), units.height(), 0.5);
  EXPECT_EQ(host.windowTitle(), "Helvaran Qor");
  EXPECT_TRUE(host.windowFlags().testFlag(Qt::FramelessWindowHint));
}

// The launch arguments scripts/run.sh passes when it is given none.
std::vector<std::string> runCommandDefaults() {
  QFile script(ZUMB_RUN_SCRIPT);
  // The text takes the place of the arguments, so the comparison in the caller fails and prints
  // the reason.
  if (!script.open(QIODevice::ReadOnly)) return {"run.sh not found"};
  // Captures what stands between the set command and the next semicolon: then set --
  // --qormock=qor15; gives --qormock=qor15.
  const QRegularExpression defaults(R"(then set -- ([^;]+);)");
  const QRegularExpressionMatch match = defaults.match(QString::fromUtf8(script.readAll()));
  if (!match.hasMatch()) return {"no default arguments in run.sh"};
  std::vector<std::string> args;
  for (const QString& arg : match.captured(1).split(' ', Qt::SkipEmptyParts)) args.push_back(arg.toStdString());
  return args;
}

using namespace std::chrono_literals;

TEST_F(AppEntryTest, TheRunCommandsDefaultComesUpOnTheVirtualPedalWithP01AndOpensNoPort) {
  const std::vector<std::string> args = runCommandDefaults();
  ASSERT_EQ(args, (std::vector<std::string>{"--qormock=qor15"}));
  auto clock = std::make_shared<VirtualClock>();
  // Both factories count their calls and return no client; the count has to stay 0 although the
  // pedal connects.
  int platformClients = 0;
  AppServices services{windows, std::make_shared<FakeClipboard>(), files, prefs.opener()};
  services.overrides = {
      overrideClock(clock),
      midiPortClientProvider.overrideWithValue(MidiPortClientFactory([&platformClients](std::shared_ptr<Clock>) {
        ++platformClients;
        return std::unique_ptr<MidiPortClient>();
      })),
      bleCentralProvider.overrideWithValue(BleCentralFactory([&platformClients](std::shared_ptr<Clock>) {
        ++platformClients;
        return std::unique_ptr<BleCentral>();
      })),
  };
  // Built by hand because make passes no overrides.
  entry = std::make_unique<AppEntry>(std::move(services), &host, ZumbraloAppOptions{.splash = false});
  start(args);
  prefs.finish();
  ProviderContainer& c = *entry->container();
  // Moves the virtual clock until the first preset state has arrived, for at most 60 s; if it does
  // not arrive, the assertions below fail.
  test_support::runUntil(*clock, [&] { return c.read(currentPresetStateProvider).has_value(); }, 60s);

  EXPECT_TRUE(c.read(connectionStateProvider));
  EXPECT_EQ(c.read(connectedDeviceNameProvider), "Cinder Vane (demo)");
  EXPECT_EQ(c.read(currentPresetProvider), (PresetRef{PresetBank::user, 1}));
  ASSERT_TRUE(c.read(currentPresetStateProvider));
  EXPECT_EQ(c.read(currentPresetStateProvider)->presetVolume, 60);
  // The cast takes an address so that another type gives null; a cast of the reference would
  // throw.
  EXPECT_NE(dynamic_cast<DemoTransport*>(&c.read(deviceServiceProvider)->transport()), nullptr);
  EXPECT_EQ(platformClients, 0) << "no MIDI or BLE client was made";
  clock->advance(5s);
  EXPECT_FALSE(c.read(demoConnectingProvider));
  EXPECT_EQ(platformClients, 0);
  // The entry is a member and would outlive this test's locals, which the overrides refer to; its
  // remaining tasks then run out on the clock.
  entry.reset();
  test_support::runUntilIdle(*clock);
}

// Every release feed the app asks for reads `text`.
QCoro::Task<std::optional<std::string>> serveFeed(std::string text, QUrl) { co_return text; }

class AppEntryNoticesTest : public AppEntryTest {
 protected:
  // Starts the run command's default (the virtual pedal) with every release feed reading `feed`.
  void startOnVirtualPedal(const std::string& feed, std::vector<Override> extra = {}) {
    AppServices services{windows, std::make_shared<FakeClipboard>(), files, prefs.opener()};
    services.overrides = {
        overrideClock(clock),
        midiPortClientProvider.overrideWithValue(
            MidiPortClientFactory([](std::shared_ptr<Clock>) { return std::unique_ptr<MidiPortClient>(); })),
        bleCentralProvider.overrideWithValue(
            BleCentralFactory([](std::shared_ptr<Clock>) { return std::unique_ptr<BleCentral>(); })),
        qorFeedFetcherProvider.overrideWithValue(QorTextFetcher([feed](QUrl uri) { return serveFeed(feed, uri); })),
    };
    for (Override& o : extra) services.overrides.push_back(std::move(o));
    entry = std::make_unique<AppEntry>(std::move(services), &host, ZumbraloAppOptions{.splash = false});
    start(runCommandDefaults());
    prefs.finish();
    ProviderContainer& c = *entry->container();
    test_support::runUntil(*clock, [&] { return c.read(currentPresetStateProvider).has_value(); }, 60s);
    // Gives the feed and the notices that depend on it time to appear; the layout pass after it
    // gives them the sizes the tests compare.
    clock->advance(5s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  // The entry lives in the base class and would be destroyed after this class's clock member, so
  // it is ended here while the clock can still run its tasks.
  void TearDown() override {
    entry.reset();
    test_support::runUntilIdle(*clock);
  }
  // Searches below the shell by object name, hidden widgets included, so finding one does not mean
  // that it is shown. Needs the root view, so call it after startOnVirtualPedal.
  QWidget* find(const char* key) const { return entry->root()->shell()->findChild<QWidget*>(key); }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
};

TEST_F(AppEntryNoticesTest, OnTheVirtualPedalANewerReleaseShowsTheUpdateBannerOverTheMainPage) {
  // No minimum version in this feed, so the pedal stays usable and the newer 9.9 is just offered.
  startOnVirtualPedal(R"({"releases":[{"version":"9.9","file":"fw.bin"}]})");
  QWidget* popup = find("qor-popup-firmwareUpdate");
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->isVisible());
  QWidget* page = find("preset-browser-page");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->isAncestorOf(popup)) << "the pop-ups lie over the main page";
  EXPECT_EQ(popup->geometry(), page->rect());
  EXPECT_NE(find("qor-update-download"), nullptr);
  EXPECT_EQ(find("qor-unsupported-screen"), nullptr);
  EXPECT_TRUE(page->isEnabled());
}

TEST_F(AppEntryNoticesTest, APedalBelowTheFeedsMinimumIsCoveredByTheUpdateScreen) {
  // The minimum of 9.0 is above the virtual pedal's version, and the override switches the support
  // check on for the virtual pedal, so the screen has to appear.
  startOnVirtualPedal(R"({"min_qor":"9.0","releases":[{"version":"9.9","file":"fw.bin"}]})",
                      {qorSupportGateInDemoProvider.overrideWith([](Ref&) { return true; })});
  QWidget* screen = find("qor-unsupported-screen");
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->isVisible());
  QWidget* gate = find("qor-unsupported-gate");
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(screen->geometry(), gate->rect());
  EXPECT_FALSE(find("preset-browser-page")->isEnabled()) << "the page beneath takes no focus or shortcut";
  EXPECT_NE(find("qor-unsupported-disconnect"), nullptr);
}

}  // namespace
}  // namespace zumbralo
