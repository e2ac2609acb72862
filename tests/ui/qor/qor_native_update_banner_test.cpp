// The offer of a newer Windows app as the user meets it in the notice pop-ups, offscreen and
// found by its keys. The feed and the installer come from a server on loopback through the app's
// own fetchers; the updater is a supported one that writes into the test's temporary folder and
// starts the installer through a recording process runner.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "tests/state/preset_editor_env.h"
#include "tests/support/loopback_server.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/platform/fake_process_runner.h"
#include "zumbralo/platform/test_run.h"
#include "zumbralo/platform/web_links.h"
#include "zumbralo/qor/flash/fw_source.h"
#include "zumbralo/ui/qor/qor_native_update_banner.h"
#include "zumbralo/ui/qor/qor_notice_popups.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/qor/fw_flash_controller.h"
#include "zumbralo/state/qor/qor_native_update.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo::state_test {
namespace {

using namespace std::chrono_literals;
using test_support::EventWait;
using test_support::LoopbackServer;
using P = QorNativeUpdatePhase;

// The switch between the test and the scripted flash: a test sets it in the container, and
// whatever watches it is built again.
const StateProvider<bool> testFlashBusy("testFlashBusy", false);

// A firmware flash that is under way while the test says so.
class ScriptedFlash final : public FwFlashNotifier {
 public:
  // Watching instead of reading ties this state to the switch, so setting testFlashBusy in the
  // middle of a test changes the phase at once for the pop-up too.
  FwFlashState build(Ref& ref) override {
    FwFlashState s;
    s.phase = ref.watch(testFlashBusy) ? FwPhase::flashing : FwPhase::idle;
    return s;
  }
};

// One byte repeated. The same size with another fill gives a file that differs only in its hash,
// which is what the hash test needs.
QByteArray installer(int size, char fill = 'Z') { return QByteArray(size, fill); }

// The span only looks at the array's bytes, so nothing is copied; the array has to live until the
// hash is done.
std::string hashOf(const QByteArray& bytes) {
  return sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
}

// Builds the feed's JSON by hand. A size or hash of nullopt leaves its key out altogether: version
// 1.6, file a.exe, size 1000 and no hash give {"version": "1.6", "file": "a.exe", "size": 1000}.
// Values go in without escaping, so a caller who wants a backslash in the name must pass it
// already escaped for JSON.
QByteArray feedFor(const std::string& version, const std::string& file, std::optional<int> size,
                   std::optional<std::string> sha) {
  std::string text = R"({"version": ")" + version + R"(", "file": ")" + file + "\"";
  if (size) text += R"(, "size": )" + std::to_string(*size);
  if (sha) text += R"(, "sha256": ")" + *sha + "\"";
  return QByteArray::fromStdString(text + "}");
}

// Where the test waits for a fetch (the network needs the event loop).
struct FetchWatch {
  // Set only while a helper waits, and null otherwise. The count goes up for each fetch that
  // returns, with or without a result, so a failed fetch ends the wait too.
  EventWait* waiting = nullptr;
  int done = 0;
};

// A plain function and not a coroutine lambda: its parameters are kept in the coroutine's own
// frame, so the fetcher and the address outlive the call that started it. The watch is only
// pointed to and must outlive the fetch.
QCoro::Task<std::optional<std::string>> fetchTextAndTell(TextFetcher real, QUrl uri, FetchWatch* watch) {
  QCoro::Task<std::optional<std::string>> fetch = real(std::move(uri));
  std::optional<std::string> text = co_await std::move(fetch);
  // The count goes up before the wait is ended, so whoever wakes finds it already changed. With
  // nobody waiting, the count alone tells that the fetch is over.
  ++watch->done;
  if (watch->waiting) watch->waiting->quit();
  co_return text;
}

// The same for the installer's bytes. Both fetchers report to one watch, which works because the
// tests wait for the feed before they start a download.
QCoro::Task<std::optional<QByteArray>> fetchBytesAndTell(BytesFetcher real, QUrl uri, FetchWatch* watch) {
  QCoro::Task<std::optional<QByteArray>> fetch = real(std::move(uri));
  std::optional<QByteArray> bytes = co_await std::move(fetch);
  ++watch->done;
  if (watch->waiting) watch->waiting->quit();
  co_return bytes;
}

class QorNativeUpdateBannerTest : public PresetEditorTest {
 protected:
  // The fetchers reach the server on loopback only outside a test run: the mark goes here.
  QorNativeUpdateBannerTest() { qunsetenv(kTestRunMarker); }
  // Puts the mark back for the tests that run later in the same process.
  ~QorNativeUpdateBannerTest() override { qputenv(kTestRunMarker, "1"); }

  void SetUp() override { w = std::make_unique<test::KitWindow>(QSize{900, 700}, false, "graphite", 0, sharedClock); }
  // The window and its views go first, then the clock runs what is left, so late work finds no
  // views to update.
  void TearDown() override {
    w.reset();
    clock.flush();
  }

  // Starts the app, or starts it anew within one test. The old pop-ups are deleted before open
  // because they were built on the container of the round before. The server, the temporary
  // folder, the runner and the recorded quits carry over from round to round.
  void begin() {
    delete popups;
    popups = nullptr;
    WindowsUpdaterSetup setup;
    setup.clock = sharedClock;
    setup.runner = runner;
    // Set by hand, so the updater takes part on whatever system runs the tests. Version 1.5 is the
    // running app, which makes the 1.6 of the feeds the newer one.
    setup.supported = true;
    setup.version = "1.5";
    setup.tempRoot = temp.path();
    // Records the exit code and the test clock's time instead of ending the test process.
    setup.quit = [this](int code) { quits.push_back({code, clock.now()}); };
    open({scriptedQorController(),
          fwFlashProvider.overrideWith([] { return std::make_unique<ScriptedFlash>(); }),
          qorNativeUpdaterProvider.overrideWithValue(
              std::shared_ptr<QorNativeUpdater>(std::make_shared<WindowsUpdater>(std::move(setup)))),
          qorWindowsFeedUrlProvider.overrideWithValue(server.url("/windows/latest.json")),
          // The app's own fetchers, telling the test when they are done.
          qorWindowsFeedFetcherProvider.overrideWith([this](Ref& ref) {
            // The real fetcher does the work and the wrapper only reports its end. The inner
            // lambda holds a pointer to the fixture's watch, not to the Ref, which is good only
            // during this call.
            TextFetcher real = textFetcherOn(ref.read(clockProvider));
            FetchWatch* tell = &watch;
            return TextFetcher([tell, real](QUrl uri) { return fetchTextAndTell(real, std::move(uri), tell); });
          }),
          qorWindowsSetupFetcherProvider.overrideWith([this](Ref& ref) {
            BytesFetcher real = bytesFetcherOn(ref.read(clockProvider), qorInstallerCap);
            FetchWatch* tell = &watch;
            return BytesFetcher([tell, real](QUrl uri) { return fetchBytesAndTell(real, std::move(uri), tell); });
          }),
          qorOpenLinkProvider.overrideWithValue(LinkOpener([this](const QUrl& uri) { opened.push_back(uri); }))},
         false);
    // Built after open, since it needs the new container. It gets its size by hand because no
    // layout does that here.
    popups = new QorNoticePopups(*container, w->content);
    popups->setGeometry(w->content->rect());
    popups->show();
    w->settle();
  }

  // Sets the answers for both paths and may be called again in the middle of a test to change what
  // the site offers. The name must match the feed's file for a download to find its answer.
  void serve(const QByteArray& feed, const QByteArray& setup, const QString& name = "HelvaranQor-setup.exe") {
    server.answer("/windows/latest.json", {test_support::httpResponse(200, feed)});
    server.answer("/windows/" + name, {test_support::httpResponse(200, setup)});
  }

  // The first check 8 s after start; waits until its fetch from the server is over.
  void firstCheck() {
    // The fetch may end while the clock is being moved. Its quit would then come before run and
    // the wait would have nothing to wake it, so the count is compared first and run is called
    // only if the fetch is still out.
    EventWait over;
    const int before = watch.done;
    watch.waiting = &over;
    w->advance(8s);
    if (watch.done == before) {
      EXPECT_TRUE(over.run()) << "the feed fetch never ended";
    }
    // The wait object is about to go out of scope, so the watch must let go of it before a later
    // fetch ends.
    watch.waiting = nullptr;
    w->settle();
  }
  // Presses the main button and waits until the download is over (the install then goes on at
  // once to the installer's start or a failure).
  void installAndWait() {
    // The same pattern as for the first check: the click also moves the clock, and the download
    // may be over by the time it returns.
    EventWait over;
    const int before = watch.done;
    watch.waiting = &over;
    click("qor-native-update-install");
    if (watch.done == before) {
      EXPECT_TRUE(over.run()) << "the download never ended";
    }
    watch.waiting = nullptr;
    w->settle();
  }

  std::optional<QorNativeUpdateState> offer() const { return container->read(qorNativeUpdateProvider); }
  template <typename T = QWidget>
  T* find(const QString& key) const {
    return w->window->findChild<T*>(key);
  }
  // Asks for real visibility, which also needs the parents to be shown; find alone would accept a
  // hidden view.
  bool shown(const QString& key) const {
    QWidget* view = find(key);
    return view && view->isVisible();
  }
  // A missing view gives a text such as <no qor-native-update-title>, so a failed comparison names
  // the key instead of crashing.
  std::string text(const QString& key) const {
    auto* view = find<KitText>(key);
    return (view ? view->text() : QString("<no %1>").arg(key)).toStdString();
  }
  // A button is on when it has something to call. A missing button counts as off, so a check for
  // off does not prove that the button is there.
  bool enabled(const QString& key) const {
    auto* button = find<ZumbButton>(key);
    return button && bool(button->params().onPressed);
  }
  // Sends a real mouse click to the middle of the view, so a button without a callback does
  // nothing, as for the user. The clock then moves on by a dialog's transition.
  void click(const QString& key) {
    QWidget* target = find(key);
    ASSERT_NE(target, nullptr) << key.toStdString();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    w->settle();
    w->advance(DialogLayer::transition);
  }
  // The path is the second word of the request line: GET /windows/latest.json HTTP/1.1 gives
  // /windows/latest.json. The order is that of arrival.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const QByteArray& request : server.requests) out.push_back(request.split(' ').value(1).toStdString());
    return out;
  }
  // The updater's own download folders, told by their prefix. The rest of the name is not known
  // beforehand, so tests list them instead of building the path.
  QStringList folders() const {
    return QDir(temp.path()).entryList({QString(WindowsUpdater::folderPrefix) + "*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  }

  struct Quit {
    int code;
    Millis at;
  };
  std::unique_ptr<test::KitWindow> w;
  LoopbackServer server;
  QTemporaryDir temp;
  std::shared_ptr<FakeProcessRunner> runner = std::make_shared<FakeProcessRunner>(sharedClock);
  std::vector<Quit> quits;
  std::vector<QUrl> opened;
  FetchWatch watch;
  QorNoticePopups* popups = nullptr;
};

TEST_F(QorNativeUpdateBannerTest, TheOfferFromTheSiteIsDownloadedCheckedStartedAndTheAppEnds) {
  // 200,000 bytes appear in the offer as 0.2 MB.
  const QByteArray setup = installer(200'000, 'M');
  serve(feedFor("1.6", "HelvaranQor-setup.exe", setup.size(), hashOf(setup)), setup);
  begin();
  // Nothing may show before the first check has brought an answer.
  EXPECT_FALSE(shown("qor-popup-nativeUpdate"));
  firstCheck();
  ASSERT_TRUE(shown("qor-popup-nativeUpdate"));
  EXPECT_EQ(text("qor-native-update-title"), "A new version of the Windows app is available");
  EXPECT_EQ(text("qor-native-update-body"),
            "Version 1.6 is ready (this is 1.5). The installer (0.2 MB) is checked, then it replaces this app: Windows "
            "asks for permission, the app closes and reopens. Nothing on the pedal changes; connect again afterwards.");
  // The download page is offered only after a failure, as the next test shows.
  EXPECT_EQ(find("qor-native-update-page"), nullptr);
  EXPECT_TRUE(enabled("qor-native-update-later"));
  EXPECT_EQ(find<ZumbButton>("qor-native-update-install")->params().label, "Download and install");

  installAndWait();
  ASSERT_TRUE(offer());
  EXPECT_EQ(offer()->phase, P::starting) << offer()->error.value_or("");
  EXPECT_EQ(text("qor-native-update-body"), "Starting the installer: the app closes and opens again when it is done.");
  EXPECT_FALSE(enabled("qor-native-update-later"));
  EXPECT_FALSE(enabled("qor-native-update-install"));
  // One request for the feed and one for the installer, in that order: the download neither reads
  // the feed again nor fetches the file twice.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/windows/latest.json", "/windows/HelvaranQor-setup.exe"}));

  ASSERT_EQ(folders().size(), 1);
  const QString path = QDir(temp.path()).filePath(folders().front() + "/HelvaranQor-setup.exe");
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(written.readAll(), setup);
  ASSERT_EQ(runner->started().size(), 1u);
  // Qt builds the path with forward slashes, while the runner is given the system's own
  // separators, so the expected path is converted first.
  EXPECT_EQ(runner->started()[0].program, QDir::toNativeSeparators(path).toStdString());
  EXPECT_EQ(runner->started()[0].arguments, std::vector<std::string>{"/CLOSEAPPLICATIONS"});

  const Millis startedAt = clock.now();
  // The two steps pin the delay from both sides: at 799 ms the app is still running, and one more
  // millisecond ends it.
  w->advance(799ms);
  EXPECT_TRUE(quits.empty());
  w->advance(1ms);
  ASSERT_EQ(quits.size(), 1u);
  EXPECT_EQ(quits[0].code, 0);
  EXPECT_EQ(quits[0].at, startedAt + 800ms);
}

TEST_F(QorNativeUpdateBannerTest, AShortDownloadFailsWithItsSizesAndOffersTryAgainAndTheDownloadPage) {
  const QByteArray setup = installer(1000);
  // The feed promises 1000 bytes and the hash of the full file, but the server sends 990. Size and
  // hash are both wrong, and the message must be the one about the size.
  serve(feedFor("1.6", "HelvaranQor-setup.exe", 1000, hashOf(setup)), installer(990));
  begin();
  firstCheck();
  installAndWait();
  ASSERT_TRUE(offer());
  EXPECT_EQ(offer()->phase, P::failed);
  EXPECT_EQ(text("qor-native-update-body"),
            "The download is 990 bytes, the release list says 1000. Nothing was changed; try again, or use the download page.");
  EXPECT_TRUE(runner->started().empty());
  // A failed download must leave no folder behind.
  EXPECT_TRUE(folders().isEmpty());
  EXPECT_EQ(find<ZumbButton>("qor-native-update-install")->params().label, "Try again");
  EXPECT_TRUE(enabled("qor-native-update-later"));
  click("qor-native-update-page");
  // The page is the folder the feed lies in, so it follows the feed's address.
  EXPECT_EQ(opened, std::vector<QUrl>{server.url("/windows/")});

  // The site mends the file: Try again installs it.
  serve(feedFor("1.6", "HelvaranQor-setup.exe", 1000, hashOf(setup)), setup);
  // No new start and no new check in between: the same button works on the offer that failed.
  installAndWait();
  EXPECT_EQ(offer()->phase, P::starting);
  // The count covers the whole test, so it also shows that the failed attempt started nothing.
  EXPECT_EQ(runner->started().size(), 1u);
  w->advance(1s);
  EXPECT_EQ(quits.size(), 1u);
}

TEST_F(QorNativeUpdateBannerTest, ADownloadWithAnotherHashStartsNothing) {
  // Both files have 1000 bytes, so the size check passes and only the hash can stop the install.
  serve(feedFor("1.6", "HelvaranQor-setup.exe", 1000, hashOf(installer(1000, 'A'))), installer(1000, 'B'));
  begin();
  firstCheck();
  installAndWait();
  EXPECT_EQ(offer()->phase, P::failed);
  EXPECT_EQ(offer()->error, "The download does not match the release list (SHA-256).");
  EXPECT_TRUE(runner->started().empty());
  EXPECT_TRUE(quits.empty());
}

TEST_F(QorNativeUpdateBannerTest, AFeedWithoutAHashOrWithAnEscapingNameOffersNothingAndNothingIsDownloaded) {
  const QByteArray setup = installer(1000);
  struct Case {
    const char* what;
    QByteArray feed;
  };
  // Each feed is complete but for one flaw. The four backslashes in the source are two in the JSON
  // text, which a JSON reader takes as one in the name.
  const std::vector<Case> cases = {
      {"no hash", feedFor("1.6", "HelvaranQor-setup.exe", 1000, std::nullopt)},
      {"a backslash", feedFor("1.6", "..\\\\HelvaranQor-setup.exe", 1000, hashOf(setup))},
      {"two dots", feedFor("1.6", "..HelvaranQor-setup.exe", 1000, hashOf(setup))},
  };
  for (const Case& c : cases) {
    // Only the requests are cleared, so each round is judged by its own. The runner keeps its
    // record, and the check after the loop covers all three rounds.
    server.requests.clear();
    serve(c.feed, setup);
    begin();
    firstCheck();
    EXPECT_FALSE(shown("qor-popup-nativeUpdate")) << c.what;
    EXPECT_EQ(offer(), std::nullopt) << c.what;
    // The server has an installer ready in each round, so the missing request is the app's own
    // decision and not a failed download.
    EXPECT_EQ(paths(), std::vector<std::string>{"/windows/latest.json"}) << c.what;
  }
  EXPECT_TRUE(runner->started().empty());
}

TEST_F(QorNativeUpdateBannerTest, WhileAFlashRunsTheInstallWaitsButLaterStillWorks) {
  const QByteArray setup = installer(1000);
  serve(feedFor("1.6", "HelvaranQor-setup.exe", 1000, hashOf(setup)), setup);
  begin();
  firstCheck();
  // The flash starts when the offer is already up, so the text and the button have to change in
  // place.
  container->set(testFlashBusy, true);
  w->settle();
  EXPECT_EQ(text("qor-native-update-body"), "Version 1.6 is ready (this is 1.5). Finish the firmware update first.");
  EXPECT_FALSE(enabled("qor-native-update-install"));
  EXPECT_TRUE(enabled("qor-native-update-later"));
  container->set(testFlashBusy, false);
  w->settle();
  EXPECT_TRUE(enabled("qor-native-update-install"));
  container->set(testFlashBusy, true);
  w->settle();
  // Putting the offer off is allowed during a flash, since it installs nothing. It drops the offer
  // itself, not just the pop-up.
  click("qor-native-update-later");
  EXPECT_EQ(offer(), std::nullopt);
  EXPECT_FALSE(shown("qor-popup-nativeUpdate"));
  // Only the feed was read: neither the waiting offer nor its dismissal fetched the installer.
  EXPECT_EQ(paths(), std::vector<std::string>{"/windows/latest.json"});
}

}  // namespace
}  // namespace zumbralo::state_test
