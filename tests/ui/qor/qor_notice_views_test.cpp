// The firmware and app notices as the user meets them, offscreen and found by their keys: the
// update banner, the unsupported-firmware gate, the what's-new banner and dialog, the web-app
// pieces and the pop-ups that queue them. The feeds come from scripted fetchers on the virtual
// clock, the dismissals and the seen list from a real settings file.
#include <gtest/gtest.h>

#include <QShortcut>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "tests/state/preset_editor_env.h"
#include "tests/state/qor/scripted_fetcher.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/platform/web_links.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/ui/qor/qor_fw_flash_ui.h"
#include "zumbralo/ui/qor/qor_notice_popups.h"
#include "zumbralo/state/nam/nam_edition_switch.h"
#include "zumbralo/state/qor/qor_native_update.h"
#include "zumbralo/state/nam/nam_edition_switch.h"
#include "zumbralo/ui/qor/qor_notice_state.h"
#include "zumbralo/ui/qor/qor_pwa_views.h"
#include "zumbralo/ui/qor/qor_unsupported_gate.h"
#include "zumbralo/ui/qor/qor_update.h"
#include "zumbralo/ui/qor/qor_whats_new_views.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/qor_app_version.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feed_urls.h"
#include "zumbralo/state/qor/qor_pwa.h"
#include "zumbralo/state/qor/qor_unsupported.h"
#include "zumbralo/state/qor/qor_whats_new_state.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo::state_test {
namespace {

using namespace std::chrono_literals;
using M = DeviceModel;

const QUrl kCvFeed("https://feeds.example.com/cv/releases.json");
const QUrl kEcFeed("https://feeds.example.com/ec/releases.json");
const QUrl kT2Feed("https://feeds.example.com/t2/releases.json");
const QUrl kNamFeed("https://feeds.example.com/namqor/releases.json");
const QUrl kWhatsNew("https://feeds.example.com/app/whats_new.json");

// The one place where a test picks the pedal. begin() makes both the effective model and the
// device family watch it, so setting it mid-test switches the two together and they cannot
// disagree.
const StateProvider<M> testModel("testModel", M::cinderVane);
// Carries the install query because the start-up hook waits for the web-app state just with it.
// Only a test that overrides the start address with this provider is affected by it.
const StateProvider<QUrl> testStartUrl("testStartUrl", QUrl("file:///home/user/?install=1"));
const StateProvider<std::optional<QorUnsupported>> testVerdict("testVerdict", std::optional<QorUnsupported>());

// The verdict the test sets, while a pedal is connected.
class FixedVerdict final : public QorUnsupportedNotifier {
 public:
  // The connection is checked first, so a disconnect withdraws the verdict although testVerdict
  // still holds one. That is what lets the gate test see the screen go away after its Disconnect
  // button without resetting the verdict itself.
  std::optional<QorUnsupported> build(Ref& ref) override {
    if (!ref.watch(connectionStateProvider)) return std::nullopt;
    return ref.watch(testVerdict);
  }
};

// A newer web build is known.
class NewerBuild final : public QorAppVersionNotifier {
 public:
  // Answers at once and without a fetch, so the reload banner can be up after the first settle,
  // with no scripted feed or clock step.
  std::optional<std::string> build(Ref&) override { return std::string("b2"); }
};

// Counts the calls instead of acting on them. Tests keep their own shared pointer beside the one
// in the container, so the counters can be read while the app code uses the bridge.
class RecordingBridge final : public QorPwaBridge {
 public:
  QCoro::Task<bool> registerApp() override {
    ++registers;
    co_return false;
  }
  void reloadApp() override { ++reloads; }
  int registers = 0;
  int reloads = 0;
};

// Capabilities with info filled in count as custom firmware, while a plain QorCapabilities{} is
// what the tests publish for a stock pedal. The caps2 bits are zero unless a test passes some, as
// the NAM edition test does.
QorCapabilities custom(const std::string& version, std::uint32_t caps2 = 0) {
  QorCapabilities caps;
  caps.longNames = true;
  QorInfo info;
  info.version = version;
  info.caps2 = caps2;
  caps.info = info;
  return caps;
}

// Wraps bare entries as a release list. An empty string gives {"releases":[]}, a well-formed feed
// that simply offers nothing, which is different from a feed that gives no answer.
std::string feed(const std::string& entries) { return R"({"releases":[)" + entries + "]}"; }

// A test scripts its feeds first, then calls begin() for the container, popups() for the view and
// publish() for the pedal's state. Feeds scripted after a fetch has run are seen only by a later
// fetch, hence restart() or an invalidated provider in between.
class QorNoticeViewsTest : public PresetEditorTest {
 protected:
  void SetUp() override {
    // The window runs on the same clock as the scripted feeds, so one w->advance() moves fetches,
    // timers and dialog transitions together.
    w = std::make_unique<test::KitWindow>(QSize{900, 700}, false, "graphite", 0, sharedClock);
    // The path is kept so that restart() and the checks can open further stores on the same file
    // and see what was really written.
    prefsFile = dir.filePath("prefs.ini").toStdString();
    prefs = std::make_shared<AppearancePrefs>(std::make_shared<SettingsPreferencesStore>(prefsFile));
  }
  void TearDown() override {
    // The window goes first, so the clock is flushed with no widgets left to be updated.
    w.reset();
    clock.flush();
  }

  // Builds the container from the common overrides plus those of the test. The window and prefs
  // must exist already: the preferences override hands out whatever prefs points to when it is
  // built, which is why restart() replaces prefs before it calls this.
  void begin(std::vector<Override> extra = {}) {
    std::vector<Override> all{
        scriptedQorController(),
        effectiveDeviceModelProvider.overrideWith([](Ref& ref) { return ref.watch(testModel); }),
        qorDeviceFamilyProvider.overrideWith([](Ref& ref) { return ref.watch(testModel); }),
        qorFeedUrlProvider.overrideWithValue(kCvFeed),
        qorEcFeedUrlProvider.overrideWithValue(kEcFeed),
        qorT2FeedUrlProvider.overrideWithValue(kT2Feed),
        qorNamFeedUrlProvider.overrideWithValue(kNamFeed),
        qorFeedFetcherProvider.overrideWithValue(feeds.fetcher()),
        qorWhatsNewUrlProvider.overrideWithValue(kWhatsNew),
        qorWhatsNewFetcherProvider.overrideWithValue(feeds.fetcher()),
        appearancePrefsProvider.overrideWith([this](Ref&) { return prefs; }),
        qorOpenLinkProvider.overrideWithValue(LinkOpener([this](const QUrl& uri) { opened.push_back(uri); })),
        // The firmware update dialog's cable probe finds no pedal and no driver to fix.
        fwLinkOpenerProvider.overrideWithValue(
            FwLinkOpener([](std::string) -> QCoro::Task<std::optional<FwLinkHandle>> { co_return std::nullopt; })),
        fwPortsProvider.overrideWithValue(
            FwPortsFunction([](std::string) -> QCoro::Task<std::vector<std::string>> { co_return {}; })),
        fwDriverCheckProvider.overrideWithValue(
            FwDriverCheckFunction([](DeviceModel) -> QCoro::Task<bool> { co_return false; })),
    };
    for (Override& o : extra) all.push_back(std::move(o));
    open(std::move(all), false);
  }

  // The pop-ups over the whole content, as the main page lays them.
  QorNoticePopups* popups() {
    // The content widget is the Qt parent and owns the view, so the returned pointer is good until
    // the window is reset. A test must call this again after restart().
    auto* view = new QorNoticePopups(*container, w->content);
    view->setGeometry(w->content->rect());
    view->show();
    w->settle();
    return view;
  }

  // Replaces the whole controller state; nullopt means that no capabilities are known, as with no
  // pedal. The unchecked cast relies on begin() having installed the scripted controller. The ten
  // virtual seconds give the feed fetches that follow from the new state time to finish, so
  // callers can check the result right away.
  void publish(std::optional<QorCapabilities> caps) {
    QorState state;
    state.caps = std::move(caps);
    static_cast<ScriptedQorController&>(container->notifier(qorControllerProvider)).publish(state);
    w->advance(10s);
  }

  // Searches the object names in the whole window, so dialogs laid over the content are found as
  // well as the cards. Hidden widgets are found too, so a null result proves that the widget is
  // gone, not just invisible.
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return w->window->findChild<T*>(key);
  }
  // A missing widget yields text such as "<no qor-update-title>", so a failed comparison names the
  // key instead of crashing on a null pointer.
  std::string text(const QString& key) const {
    auto* view = find<KitText>(key);
    return (view ? view->text() : QString("<no %1>").arg(key)).toStdString();
  }
  std::string label(const QString& key) const {
    auto* button = find<ZumbButton>(key);
    return (button ? button->params().label : QString("<no %1>").arg(key)).toStdString();
  }
  // Searching backwards from position 0 can match only at the very start, so the rest of the text
  // is not scanned. An empty start matches any text.
  static bool startsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
  // A new run over the same settings file.
  void restart(std::vector<Override> extra = {}) {
    // The window is destroyed before the container because its views hold references to the
    // container. The new preferences object then reads the file afresh, so only what reached the
    // settings file carries over, as after a real restart.
    w.reset();
    container.reset();
    w = std::make_unique<test::KitWindow>(QSize{900, 700}, false, "graphite", 0, sharedClock);
    prefs = std::make_shared<AppearancePrefs>(std::make_shared<SettingsPreferencesStore>(prefsFile));
    begin(std::move(extra));
  }
  // The click lands in the middle of the widget. Afterwards the clock runs through one dialog
  // transition, so a dialog that opened or closed is in its final state for the next check. A
  // missing key fails the test but leaves only this helper; the test body goes on.
  void click(const QString& key) {
    QWidget* target = find(key);
    ASSERT_NE(target, nullptr) << key.toStdString();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    w->settle();
    w->advance(DialogLayer::transition);
  }
  // Visibility also needs every parent to be shown, so a card inside a hidden view does not count.
  bool shown(const QString& key) const {
    QWidget* view = find(key);
    return view && view->isVisible();
  }

  std::unique_ptr<test::KitWindow> w;
  testing::ScriptedFetcher feeds{sharedClock};
  // A fresh folder for each test, removed with the fixture, so no dismissal or seen notice leaks
  // from one test into the next.
  QTemporaryDir dir;
  std::string prefsFile;
  std::shared_ptr<AppearancePrefs> prefs;
  // Links in the order they were clicked; nothing is handed to a browser. Tests that check several
  // groups of links clear it in between.
  std::vector<QUrl> opened;
};

// ---- the update banner ----

TEST_F(QorNoticeViewsTest, AnOfferShowsItsReleaseAndItsButtonsAct) {
  feeds.answer(kCvFeed, {feed(R"({"version":"1.6","file":"fw.bin","status":"beta","notes_html":"notes/1.6.html"})")});
  begin();
  popups();
  publish(custom("Qor1.5"));
  ASSERT_TRUE(shown("qor-popup-firmwareUpdate"));
  EXPECT_EQ(text("qor-update-title"), "Hey! A newer Custom Firmware is available: Qor 1.6 (beta)");
  EXPECT_EQ(text("qor-update-body"),
            "Your pedal runs Qor 1.5. Update to get the latest features: Update now flashes it from this app (or flash "
            "the file with Helvaran Manager); your IRs, Clones, presets and settings stay.");
  EXPECT_EQ(label("qor-update-download"), "Download Qor 1.6");

  click("qor-update-now");
  ASSERT_TRUE(shown("fw-flash-dialog"));
  EXPECT_EQ(read(fwFlashProvider).family, M::cinderVane);
  // A virtual minute passes with no cable found, and the dialog can still be closed after it.
  w->advance(1min);
  click("fw-close");
  EXPECT_EQ(find("fw-flash-dialog"), nullptr);
  click("qor-update-download");
  click("qor-update-notes");
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://feeds.example.com/cv/fw.bin"),
                                       QUrl("https://feeds.example.com/cv/notes/1.6.html")}));
  EXPECT_TRUE(shown("qor-popup-firmwareUpdate")) << "opening leaves the advice in place";

  click("qor-update-later");
  EXPECT_EQ(find("qor-popup-firmwareUpdate"), nullptr);
  // Read through a second store, so the check proves that the dismissal is in the file and not
  // just in the running preferences. What is stored is the version, so it silences 1.6 and nothing
  // newer.
  EXPECT_EQ(AppearancePrefs(std::make_shared<SettingsPreferencesStore>(prefsFile)).dismissedQorUpdate(), "1.6");

  // A later run: 1.6 stays dismissed, a newer release is offered.
  restart();
  popups();
  publish(custom("Qor1.5"));
  EXPECT_EQ(find("qor-popup-firmwareUpdate"), nullptr);
  // Scripted before the restart, because the new container fetches the feed again. The entry has
  // no status, and the title then says "(stable)".
  feeds.answer(kCvFeed, {feed(R"({"version":"1.7","file":"fw17.bin"})")});
  restart();
  popups();
  publish(custom("Qor1.5"));
  EXPECT_EQ(text("qor-update-title"), "Hey! A newer Custom Firmware is available: Qor 1.7 (stable)");
}

// A status of "tested" and a missing one both read as stable, while "rc" leaves the brackets out.
// A file or notes link that leads to another host removes its button but not the offer: the third
// entry keeps its title and the Later button and has neither download nor notes. A link starting
// with "//" counts as another host too.
TEST_F(QorNoticeViewsTest, StatusesNotesAndOtherSitesDecideTheTitleAndButtons) {
  struct Case {
    std::string entry;
    std::string title;
    bool download, notes;
  };
  const Case cases[] = {
      {R"({"version":"1.6","file":"fw.bin","status":"tested"})", "Hey! A newer Custom Firmware is available: Qor 1.6 (stable)",
       true, false},
      {R"({"version":"1.6","file":"fw.bin","status":"rc"})", "Hey! A newer Custom Firmware is available: Qor 1.6", true, false},
      {R"({"version":"1.6","file":"https://elsewhere.example.net/fw.bin","notes_html":"//elsewhere.example.net/n.html"})",
       "Hey! A newer Custom Firmware is available: Qor 1.6 (stable)", false, false},
      {R"({"version":"1.6","file":"fw.bin","notes_html":"n.html"})",
       "Hey! A newer Custom Firmware is available: Qor 1.6 (stable)", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    feeds.answer(kCvFeed, {feed(c.entry)});
    // Each case needs its own run, since a feed that was already fetched would otherwise answer
    // for the next entry. No case presses Later, so no dismissal is stored that would hide the
    // following 1.6.
    restart();
    popups();
    publish(custom("Qor1.5"));
    EXPECT_EQ(text("qor-update-title"), c.title);
    EXPECT_EQ(find("qor-update-download") != nullptr, c.download);
    EXPECT_EQ(find("qor-update-notes") != nullptr, c.notes);
    EXPECT_NE(find("qor-update-later"), nullptr);
    publish(std::nullopt);
  }
}

// The Ember Crate and Torvane 2 texts name the version from their feeds. The Cinder Vane case has
// an empty release list and still gets its hint, so that hint does not depend on an offer.
TEST_F(QorNoticeViewsTest, StockHintsPerFamily) {
  struct Case {
    M model;
    QUrl feedUri;
    std::string feedText;
    std::string title, bodyStart, about;
  };
  const Case cases[] = {
      {M::emberCrate, kEcFeed, feed(R"({"version":"1.0","file":"ec.bin","device":"ec"})"),
       "This Ember Crate runs the stock firmware", "Ember Crate QOR 1.0 adds 10 IR + 10 Sound Snare slots",
       "About the Ember Crate QOR"},
      {M::cinderVane, kCvFeed, feed(""), "This pedal runs the stock Helvaran firmware",
       "The Custom Firmware adds 10 IR and 10 Clone slots", "About the QOR"},
      {M::torvane2, kT2Feed, feed(R"({"version":"0.3","file":"t2.bin","device":"T2"})"),
       "This Torvane 2 runs the stock Helvaran firmware", "Torvane 2 QOR 0.3 adds 10 IR + 10 NAM slots", "About the QOR"},
  };
  begin();
  popups();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The model is switched while no capabilities are published, and the answer is in place before
    // publish(), so the fetch for this family meets the right script.
    container->set(testModel, c.model);
    feeds.answer(c.feedUri, {c.feedText});
    // Capabilities without info: a pedal that answered but runs the stock firmware.
    publish(QorCapabilities{});
    ASSERT_TRUE(shown("qor-update-banner"));
    EXPECT_EQ(text("qor-update-title"), c.title);
    EXPECT_TRUE(startsWith(text("qor-update-body"), c.bodyStart)) << text("qor-update-body");
    EXPECT_EQ(label("qor-update-about"), c.about);
    opened.clear();
    click("qor-update-about");
    EXPECT_EQ(opened, (std::vector<QUrl>{c.feedUri.resolved(QUrl("./"))}));
    // Takes the state away, so the next case starts without the banner of this one.
    publish(std::nullopt);
  }
  // Without an Ember Crate release the version and its blank are left out; "Got it" stores the flag.
  container->set(testModel, M::emberCrate);
  // The Ember Crate feed was already read in the first case. Without the invalidation the update
  // provider could keep that result and ignore the new answer.
  container->invalidate(qorUpdateProvider);
  feeds.answer(kEcFeed, {feed(R"({"version":"1.0","file":"x.bin","device":"ec"})")});
  publish(QorCapabilities{});
  click("qor-update-got-it");
  // The Ember Crate has a flag of its own. Closing its hint must leave the other flag unset, or an
  // owner of two pedals would lose a hint never seen.
  EXPECT_TRUE(prefs->stockHintDismissedEc());
  EXPECT_FALSE(prefs->stockHintDismissed());
}

TEST_F(QorNoticeViewsTest, TheNamEditionsOfferFlashesTheCinderVane) {
  // The Cinder Vane feed gives no answer at all, so the offer can come only from the NAM feed.
  feeds.answer(kCvFeed, {std::nullopt});
  feeds.answer(kNamFeed, {feed(R"({"version":"1.3","file":"nam.bin"})")});
  begin();
  popups();
  // The pedal reports 1.2 in its NAM edition and the feed has 1.3, so there is an offer. The
  // edition changes the wording and the feed, while the flash dialog still gets the Cinder Vane as
  // its family.
  publish(custom("cv-NAM1.2", 0x1000));
  EXPECT_EQ(text("qor-update-title"), "Hey! A newer NAM QOR is available: NAM Qor 1.3 (stable)");
  click("qor-update-now");
  ASSERT_TRUE(shown("fw-flash-dialog"));
  EXPECT_EQ(read(fwFlashProvider).family, M::cinderVane);
}

// ---- the gate ----

QorUnsupported verdict(bool withRelease) {
  // Without a release, the latest version and both links stay empty and only feedBase is set,
  // which the download button then falls back to.
  QorUnsupported v;
  v.family = M::cinderVane;
  v.current = "Qor 0.9.5";
  v.minimum = "0.9.8";
  v.feedBase = QUrl("https://feeds.example.com/cv/");
  if (withRelease) {
    v.latest = QorRelease{.version = "1.6", .status = "stable", .device = M::cinderVane, .file = "fw.bin", .notesHtml = "n.html"};
    v.downloadUri = QUrl("https://feeds.example.com/cv/fw.bin");
    v.notesUri = QUrl("https://feeds.example.com/cv/n.html");
  }
  return v;
}

class QorGateTest : public QorNoticeViewsTest {
 protected:
  void beginGate() {
    // The verdict comes from testVerdict alone, so these tests need neither capabilities nor a
    // release feed.
    begin({qorUnsupportedProvider.overrideWith([] { return std::make_unique<FixedVerdict>(); })});
    // Created without a parent and handed to the gate. The first test later finds it under the
    // window by its key, which shows that it stays in the widget tree.
    page = new QWidget;
    page->setObjectName("test-page");
    shortcut = new QShortcut(QKeySequence(Qt::Key_T), page);
    // A window shortcut fires whichever widget of the window has the focus, so covering the page
    // does not silence it. Disabling the page does, because Qt does not trigger shortcuts of
    // disabled widgets.
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, [this] { ++taps; });
    gate = new QorUnsupportedGate(*container, page, w->content);
    gate->setGeometry(w->content->rect());
    gate->show();
    w->settle();
  }
  void tap() {
    // The key goes to the window and not to the page, as it would with the focus elsewhere.
    QTest::keyClick(w->window.get(), Qt::Key_T);
    w->settle();
  }

  QWidget* page = nullptr;
  QShortcut* shortcut = nullptr;
  QorUnsupportedGate* gate = nullptr;
  int taps = 0;
};

TEST_F(QorGateTest, TheScreenCoversThePageAndBlocksItsShortcutsUntilDisconnect) {
  beginGate();
  // Proves that the key reaches the shortcut at all; otherwise the unchanged count under the
  // screen would mean nothing.
  tap();
  EXPECT_EQ(taps, 1) << "without a verdict the page works";
  set(connectionStateProvider, true);
  set(testVerdict, std::optional<QorUnsupported>(verdict(true)));
  w->settle();
  ASSERT_TRUE(shown("qor-unsupported-screen"));
  EXPECT_EQ(gate->screen()->geometry(), gate->rect());
  EXPECT_FALSE(page->isEnabled());
  tap();
  EXPECT_EQ(taps, 1) << "the covered page's shortcut does not act";

  click("qor-unsupported-disconnect");
  // Time for the disconnect to finish. The connection provider is then false, FixedVerdict answers
  // nullopt and the gate drops its screen, although testVerdict was not touched.
  w->advance(1s);
  EXPECT_FALSE(read(connectionStateProvider));
  EXPECT_EQ(gate->screen(), nullptr);
  EXPECT_TRUE(page->isEnabled());
  EXPECT_NE(find("test-page"), nullptr) << "the page lived on under the screen";
  tap();
  EXPECT_EQ(taps, 2);
}

TEST_F(QorGateTest, TheScreenOffersTheDownloadOrTheSite) {
  beginGate();
  set(connectionStateProvider, true);
  set(testVerdict, std::optional<QorUnsupported>(verdict(true)));
  w->settle();
  EXPECT_EQ(text("qor-unsupported-title"), "Your pedal runs Qor 0.9.5: no longer supported by this web app");
  EXPECT_EQ(text("qor-unsupported-body"),
            "This web app works with Qor 0.9.8 or newer. Please update to Qor 1.6: flash the file with Helvaran Manager, "
            "your IRs, Clones, presets and settings stay. Back up your pedal first if you like: the backup is the only "
            "part of the app that works until you update.");
  EXPECT_EQ(label("qor-unsupported-download"), "Download Qor 1.6");
  click("qor-unsupported-download");
  click("qor-unsupported-notes");
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://feeds.example.com/cv/fw.bin"), QUrl("https://feeds.example.com/cv/n.html")}));
  // The backup opens from the screen itself, since the page beneath is disabled.
  click("qor-unsupported-backup");
  EXPECT_TRUE(shown("qor-backup-dialog"));
  click("qor-backup-dialog-close");
  EXPECT_EQ(find("qor-backup-dialog"), nullptr);

  set(testVerdict, std::optional<QorUnsupported>(verdict(false)));
  // The screen is already up, so this checks that a changed verdict updates its texts and buttons
  // without a reconnect.
  w->settle();
  EXPECT_NE(text("qor-unsupported-body").find("Please update to the newest release:"), std::string::npos);
  EXPECT_EQ(label("qor-unsupported-download"), "Get the update");
  EXPECT_EQ(find("qor-unsupported-notes"), nullptr);
  opened.clear();
  click("qor-unsupported-download");
  // With no file to download, the button leads to the folder of the feed.
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://feeds.example.com/cv/")}));
}

// ---- what's new ----

const char* kWhatsNewFeed = R"({"version":"2.4","url":"notes/2.4.html",
  "notice":{"id":"cv-2.4","text":"Scenes are here.","intro":"Three things changed.",
            "sections":[{"title":"Scenes","text":"Three per preset."},{"title":"Tuner","text":"Live."}]},
  "notice_ec":{"id":"ec-notice-1.2","text":"The Ember Crate learns scenes."},
  "notice_t2":{"id":"t2-notice-7","text":"Torvane news."}})";

TEST_F(QorNoticeViewsTest, TheNoticeBannerIsMarkedSeenOpensItsDialogAndCloses) {
  feeds.answer(kWhatsNew, {kWhatsNewFeed});
  begin();
  popups();
  ASSERT_TRUE(shown("qor-popup-releaseNotice"));
  EXPECT_EQ(text("qor-notice-title"), "New in 2.4");
  EXPECT_EQ(text("qor-notice-intro"), "Three things changed.");
  // The id is stored as soon as the banner is shown, before any button is pressed, and it is read
  // back from the file here.
  EXPECT_EQ(AppearancePrefs(std::make_shared<SettingsPreferencesStore>(prefsFile)).qorNoticesSeen(),
            std::vector<std::string>{"cv-2.4"});

  click("qor-notice-see");
  ASSERT_TRUE(shown("qor-whats-new-dialog"));
  EXPECT_EQ(text("qor-whats-new-title"), "What's new in 2.4");
  EXPECT_EQ(text("qor-whats-new-intro"), "Three things changed.");
  // Sections are numbered from 1 and joined as title, colon and text. The title is the first span,
  // which the next check expects to be bold.
  EXPECT_EQ(text("qor-whats-new-section-1"), "Scenes: Three per preset.");
  EXPECT_TRUE(find<KitText>("qor-whats-new-section-1")->params().spans.front().bold);
  EXPECT_EQ(text("qor-whats-new-section-2"), "Tuner: Live.");
  click("qor-whats-new-notes");
  // The link resolves against the folder of the what's-new feed, app/, and not against a firmware
  // feed.
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://feeds.example.com/app/notes/2.4.html")}));
  click("qor-whats-new-close");
  EXPECT_EQ(find("qor-whats-new-dialog"), nullptr);
  EXPECT_TRUE(shown("qor-popup-releaseNotice")) << "the banner stays";

  click("qor-notice-close");
  EXPECT_EQ(find("qor-popup-releaseNotice"), nullptr);

  // The next run: the seen list of the settings file keeps it hidden.
  restart();
  popups();
  w->advance(1s);
  EXPECT_EQ(find("qor-popup-releaseNotice"), nullptr);
  // In the first run the banner stayed up although its id was already stored. What hides it is the
  // list as it was at the start of the run, so this run, which begins with "cv-2.4" in it, shows
  // nothing.
  EXPECT_EQ(read(qorNoticesSeenAtStartProvider), std::set<std::string>{"cv-2.4"});
}

TEST_F(QorNoticeViewsTest, EachFamilyGetsItsOwnNoticeAndTitles) {
  feeds.answer(kWhatsNew, {kWhatsNewFeed});
  begin();
  // Chosen before the view exists, so the first notice shown is already that of the Ember Crate
  // and the Cinder Vane's does not get in first.
  container->set(testModel, M::emberCrate);
  popups();
  // The 1.2 comes from the end of the notice id "ec-notice-1.2"; the 2.4 at the top of the feed is
  // not used for this family.
  EXPECT_EQ(text("qor-notice-title"), "New in EC QOR 1.2");
  EXPECT_EQ(find("qor-notice-intro"), nullptr);
  click("qor-notice-see");
  EXPECT_EQ(text("qor-whats-new-title"), "What's new in EC QOR 1.2");
  EXPECT_EQ(text("qor-whats-new-text"), "The Ember Crate learns scenes.");
  EXPECT_EQ(find("qor-whats-new-notes"), nullptr) << "no release notes on the Ember Crate";
  click("qor-whats-new-close");

  // A Torvane 2 on the stock firmware gets none; on the custom firmware its own.
  container->set(testModel, M::torvane2);
  w->settle();
  EXPECT_EQ(find("qor-popup-releaseNotice"), nullptr);
  publish(custom("T2-Qor0.3"));
  ASSERT_TRUE(shown("qor-notice-banner"));
  // The id "t2-notice-7" puts no number into the title, unlike that of the Ember Crate.
  EXPECT_EQ(text("qor-notice-title"), "New for the Torvane 2");
}

TEST_F(QorNoticeViewsTest, SectionsWithoutAnIntroShowOnlyInTheDialog) {
  feeds.answer(kWhatsNew, {R"({"version":"2.5","url":"n.html","notice":{"id":"cv-2.5","text":"Plain text.",
    "sections":[{"title":"Looper","text":"Sixty seconds."}]}})"});
  begin();
  popups();
  ASSERT_TRUE(shown("qor-notice-banner"));
  EXPECT_EQ(text("qor-notice-title"), "New in 2.5");
  // The banner does not fall back to the notice's text when the intro is missing.
  EXPECT_EQ(find("qor-notice-intro"), nullptr) << "the banner shows only its title and buttons";
  click("qor-notice-see");
  EXPECT_EQ(find("qor-whats-new-intro"), nullptr);
  EXPECT_EQ(find("qor-whats-new-text"), nullptr) << "with sections the text stays out";
  EXPECT_EQ(text("qor-whats-new-section-1"), "Looper: Sixty seconds.");
}

TEST_F(QorNoticeViewsTest, AFeedBreakingItsRulesShowsNoBanner) {
  // The version has 25 characters while the rest of the feed is well formed. The feed is dropped
  // as a whole, so the notice in it is not shown under some shortened version either.
  feeds.answer(kWhatsNew, {R"({"version":"1234567890123456789012345","url":"n.html","notice":{"id":"a","text":"b"}})"});
  begin();
  popups();
  w->advance(1s);
  EXPECT_EQ(find("qor-notice-banner"), nullptr);
  // Checks the decision as well as the widget, so the banner is not merely absent because the view
  // failed to build.
  EXPECT_FALSE(read(qorNoticeVisibleProvider));
}

// ---- the pop-ups ----

TEST_F(QorNoticeViewsTest, OneCardAtATimeInOrderOfPriority) {
  feeds.answer(kWhatsNew, {kWhatsNewFeed});
  feeds.answer(kCvFeed, {feed(R"({"version":"1.6","file":"fw.bin"})")});
  begin();
  QorNoticePopups* view = popups();
  publish(custom("Qor1.5"));
  // Both notices wait in the queue, but the view shows just its front. The two checks below hold
  // the view to that.
  EXPECT_EQ(read(qorNoticeQueueProvider),
            (std::vector<QorPopupNotice>{QorPopupNotice::firmwareUpdate, QorPopupNotice::releaseNotice}));
  EXPECT_TRUE(shown("qor-popup-firmwareUpdate"));
  EXPECT_EQ(find("qor-notice-banner"), nullptr);

  // A tap on the dark area around the card does nothing.
  QWidget* popup = find("qor-popup-firmwareUpdate");
  // The pop-up spans the whole content, so a point 5 px from its corner lies outside the card.
  QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(5, 5));
  w->settle();
  EXPECT_TRUE(shown("qor-popup-firmwareUpdate"));

  click("qor-update-later");
  EXPECT_TRUE(shown("qor-popup-releaseNotice"));
  EXPECT_EQ(view->shown(), QorPopupNotice::releaseNotice);

  // An edition switch takes the card's place at once, and the notice comes back after it.
  container->notifier(namEditionSwitchProvider).publish(EditionSwitch::toNam, false, false);
  w->settle();
  EXPECT_TRUE(shown("qor-popup-namEditionSwitch"));
  // The notice's card is removed and built again later, not just covered. It can return although
  // its id is already stored, since the seen list from the start of the run decides.
  EXPECT_EQ(find("qor-popup-releaseNotice"), nullptr);
  container->notifier(namEditionSwitchProvider).dismiss();
  w->settle();
  EXPECT_TRUE(shown("qor-popup-releaseNotice"));

  click("qor-notice-close");
  EXPECT_EQ(view->shown(), std::nullopt);
  // The view still covers the whole content when it has no card. Without this attribute it would
  // swallow every click meant for the page below.
  EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents)) << "empty, it lets every input through";
}

TEST_F(QorNoticeViewsTest, TheDesktopNeverQueuesTheReloadOrInstallAndNeverRegisters) {
  auto bridge = std::make_shared<RecordingBridge>();
  // The cast gives the override the base pointer type that the provider holds, while the test
  // keeps the derived one for its counters. The start address is watched so that it can be changed
  // later in the test.
  begin({qorPwaBridgeProvider.overrideWithValue(std::static_pointer_cast<QorPwaBridge>(bridge)),
         qorStartUrlProvider.overrideWith([](Ref& ref) { return ref.watch(testStartUrl); })});
  popups();
  EXPECT_EQ(read(qorNoticeQueueProvider), std::vector<QorPopupNotice>{});
  // An optional holding false is a known answer, "not a touch device", as opposed to nullopt,
  // which would mean not yet known.
  EXPECT_EQ(read(qorTouchDeviceProvider), std::optional<bool>(false));
  EXPECT_FALSE(read(qorAppReloadVisibleProvider));
  EXPECT_FALSE(read(qorInstallBannerVisibleProvider));
  // The toolbar's install button and the about dialog's web-app section take no room here.
  QorInstallToolbarButton button(*container);
  QorPwaAboutSection about(*container);
  for (QWidget* piece : std::initializer_list<QWidget*>{&button, &about}) {
    EXPECT_TRUE(piece->isHidden()) << piece->objectName().toStdString();
  }

  // The start-up hook waits 20 × 100 ms for the web-app state and acts on none of its reads.
  auto page = std::make_unique<QWidget>();
  auto reads = start(qorPwaStartup(page.get(), *container));
  // One millisecond short of 20 × 100 ms, to show that the hook uses its full wait and does not
  // give up early.
  advance(1999ms);
  EXPECT_FALSE(reads->done);
  advance(1ms);
  ASSERT_TRUE(reads->done);
  // One read at the start and one after each of the 20 waits make 21.
  EXPECT_EQ(reads->value, 21);
  EXPECT_EQ(bridge->registers, 0);
  EXPECT_EQ(find("qor-install-dialog"), nullptr);

  // Without the install query nothing is waited for; a page gone stops it at once.
  set(testStartUrl, QUrl("file:///home/user/"));
  auto plain = start(qorPwaStartup(page.get(), *container));
  auto gone = start(qorPwaStartup(nullptr, *container));
  // The clock is not advanced here, so both calls must end without a single 100 ms wait.
  w->settle();
  EXPECT_TRUE(plain->done);
  EXPECT_TRUE(gone->done);
}

TEST_F(QorNoticeViewsTest, TheReloadBannerWhenANewerBuildIsKnown) {
  auto bridge = std::make_shared<RecordingBridge>();
  // The feed has no notice, so no release banner competes for the place. Its version and link are
  // enough for the What's new button.
  feeds.answer(kWhatsNew, {R"({"version":"2.4","url":"n.html"})"});
  begin({qorAppVersionProvider.overrideWith([] { return std::make_unique<NewerBuild>(); }),
         qorPwaBridgeProvider.overrideWithValue(std::static_pointer_cast<QorPwaBridge>(bridge))});
  popups();
  ASSERT_TRUE(shown("qor-popup-appReload"));
  EXPECT_EQ(text("qor-app-reload-title"), "A new version of this app is available");
  EXPECT_EQ(label("qor-app-reload-whats-new"), "What's new in 2.4");
  click("qor-app-reload-whats-new");
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://feeds.example.com/app/n.html")}));
  click("qor-app-reload-now");
  // The recording bridge does not really reload, so the banner is still there for the Later
  // button.
  EXPECT_EQ(bridge->reloads, 1);
  click("qor-app-reload-later");
  EXPECT_EQ(find("qor-popup-appReload"), nullptr);
  EXPECT_FALSE(read(qorAppReloadVisibleProvider));
}

TEST_F(QorNoticeViewsTest, TheInstallBannerWhereAWebBuildWouldShowIt) {
  // On the desktop this provider is otherwise false. Only the closed flag is kept, so that closing
  // the banner still takes it away.
  begin({qorInstallBannerVisibleProvider.overrideWith([](Ref& ref) { return !ref.watch(qorInstallBannerClosedProvider); })});
  popups();
  ASSERT_TRUE(shown("qor-popup-install"));
  EXPECT_EQ(text("qor-install-title"), "Install Helvaran QOR as an app");
  EXPECT_EQ(text("qor-install-body"),
            "Its own window and icon, starts without the network, updates itself. Also later from the install icon in "
            "the top bar.");
  click("qor-install-now");
  EXPECT_EQ(find("qor-popup-install"), nullptr);
  // Install now also counts as dismissing the banner: it is stored at once, whether or not the
  // dialog leads to an installation.
  EXPECT_TRUE(AppearancePrefs(std::make_shared<SettingsPreferencesStore>(prefsFile)).installBannerDismissed());
  ASSERT_TRUE(shown("qor-install-dialog"));
  EXPECT_EQ(text("qor-install-dialog-title"), "Use Chrome or Edge");
  click("qor-install-close");
  EXPECT_EQ(find("qor-install-dialog"), nullptr);
}

TEST_F(QorNoticeViewsTest, TheInstallDialogPerPlatform) {
  begin();
  const auto show = [this](QorPwaPlatform platform, std::string browser) {
    // Platform and browser are captured by value because they are parameters of show and would be
    // gone if the dialog were built again after it returned.
    std::function<QWidget*(ZumbDialogRoute<bool>)> build = [platform, browser](ZumbDialogRoute<bool> route) {
      return new ZumbDialog(new QorInstallDialog(route, platform, browser), {.maxWidth = 520});
    };
    // The dialog's result is not awaited. The task ends when the test presses Close.
    detach(showZumbDialog<bool>(build, w->content), "install dialog");
    w->advance(DialogLayer::transition);
  };
  // First with what this run itself reports, which leads to the advice to change the browser, in
  // the error colour and without note or offline text.
  show(qorPwaPlatformOf(), qorBrowserName());
  EXPECT_EQ(text("qor-install-dialog-title"), "Use Chrome or Edge");
  EXPECT_EQ(find<KitText>("qor-install-dialog-title")->color(), qcolor(appTheme(w->content).error));
  EXPECT_EQ(text("qor-install-line-1"),
            "1. This browser cannot install the app and cannot talk to the pedal (no Web Bluetooth).");
  EXPECT_TRUE(startsWith(text("qor-install-line-2"), "2. Open this page in Chrome or Edge"));
  EXPECT_EQ(find("qor-install-line-3"), nullptr);
  EXPECT_EQ(find("qor-install-note"), nullptr);
  EXPECT_EQ(find("qor-install-offline"), nullptr);
  click("qor-install-close");

  // The platform is passed in, so the steps of a desktop Chromium browser can be checked without
  // running in one.
  show(QorPwaPlatform::desktopChromium, "Edge");
  EXPECT_EQ(text("qor-install-dialog-title"), "Install on this computer (Edge)");
  EXPECT_NE(find<KitText>("qor-install-dialog-title")->color(), qcolor(appTheme(w->content).error));
  EXPECT_TRUE(startsWith(text("qor-install-line-1"), "1. Click the \"App available\" install icon"));
  EXPECT_TRUE(shown("qor-install-note"));
  EXPECT_EQ(text("qor-install-offline"), kQorInstallOfflineText);
  click("qor-install-close");
}

}  // namespace
}  // namespace zumbralo::state_test
