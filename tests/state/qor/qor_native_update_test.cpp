// The Windows app's update on the virtual clock: the checks' timing, which feeds give an offer,
// putting one off, and the install with a scripted feed and download, a supported updater that
// writes into a temporary folder of the test's and a recording process runner.
#include "zumbralo/state/qor/qor_native_update.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/state/qor/scripted_fetcher.h"
#include "tests/support/clock_environment.h"
#include "zumbralo/platform/fake_process_runner.h"
#include "zumbralo/platform/program/program_version.h"
#include "zumbralo/qor/flash/fw_source.h"
#include "zumbralo/qor/qor_web_base.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo::testing {
namespace {

using namespace std::chrono_literals;
using P = QorNativeUpdatePhase;

// The feed gives a bare file name, which is resolved against the feed's own address. That makes
// the second address the expected result for the name feedFor() uses by default.
const QUrl kFeed("https://cindervane.example.com/windows/latest.json");
const QUrl kSetup("https://cindervane.example.com/windows/HelvaranQor-setup.exe");

// Downloads by URI on the virtual clock: bytes or a failure, at once or after a delay.
class ScriptedDownloads {
 public:
  struct Answer {
    std::optional<QByteArray> bytes;
    Millis delay{0};
  };
  // The state is shared because fetchers and their running coroutines may outlast this object. It
  // also lets an answer changed later reach a fetcher that was handed out before.
  explicit ScriptedDownloads(std::shared_ptr<Clock> clock) : state_(std::make_shared<State>()) {
    state_->clock = std::move(clock);
  }
  void answer(const QUrl& uri, Answer answer) { state_->answers[uri.toString().toStdString()] = std::move(answer); }
  BytesFetcher fetcher() const {
    return [state = state_](QUrl uri) { return fetch(state, std::move(uri)); };
  }
  const std::vector<QUrl>& calls() const { return state_->calls; }

 private:
  struct State {
    std::shared_ptr<Clock> clock;
    std::map<std::string, Answer> answers;
    std::vector<QUrl> calls;
  };
  static QCoro::Task<std::optional<QByteArray>> fetch(std::shared_ptr<State> state, QUrl uri) {
    state->calls.push_back(uri);
    const auto it = state->answers.find(uri.toString().toStdString());
    // An unknown address is a failed download. The answer is copied before the sleep, so changing
    // the script does not alter a download already under way.
    const Answer answer = it == state->answers.end() ? Answer{} : it->second;
    // With no delay the coroutine does not suspend here, which is why an install can get as far as
    // starting without the clock moving.
    if (answer.delay > Millis(0)) co_await state->clock->sleep(answer.delay);
    co_return answer.bytes;
  }
  std::shared_ptr<State> state_;
};

// The bytes are filler. Another length changes both size and hash, another fill character the hash
// alone, which lets a test fail one check and pass the other.
QByteArray installer(int size, char fill = 'Z') { return QByteArray(size, fill); }

std::string hashOf(const QByteArray& bytes) {
  return sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
}

// Size and hash are taken from the given bytes, so the feed fits them; a mismatch comes from
// serving a different download. Version and file go into the JSON unescaped, so they must not hold
// quotes.
std::string feedFor(const std::string& version, const QByteArray& bytes, const std::string& file = "HelvaranQor-setup.exe") {
  return R"({"version": ")" + version + R"(", "file": ")" + file + R"(", "size": )" + std::to_string(bytes.size()) +
         R"(, "sha256": ")" + hashOf(bytes) + R"(", "date": "2026-12-01"})";
}

class QorNativeUpdateTest : public ::testing::Test {
 protected:
  // The order matters: the subscription goes before the container it listens to, and the clock is
  // run down last, so that detached tasks still sleeping on it can resume and end while the
  // members they use exist.
  ~QorNativeUpdateTest() override {
    watching_.cancel();
    container.reset();
    test_support::runUntilIdle(*clock);
  }

  // Stands for one start of the app, so a second call in a test is a restart. The container is
  // replaced along with what its notifier remembers; clock, runner, recorded quits, temporary
  // folder and scripted answers carry over.
  void open(std::string version = "1.5", bool supported = true) {
    WindowsUpdaterSetup setup;
    setup.clock = clock;
    setup.runner = runner;
    setup.supported = supported;
    setup.version = std::move(version);
    setup.tempRoot = temp.path();
    setup.quit = [quits = quits, clock = clock](int code) { quits->push_back({code, clock->now()}); };
    std::vector<Override> overrides;
    overrides.push_back(overrideClock(clock));
    overrides.push_back(qorNativeUpdaterProvider.overrideWithValue(
        std::shared_ptr<QorNativeUpdater>(std::make_shared<WindowsUpdater>(std::move(setup)))));
    overrides.push_back(qorWindowsFeedUrlProvider.overrideWithValue(kFeed));
    overrides.push_back(qorWindowsFeedFetcherProvider.overrideWithValue(TextFetcher(site.fetcher())));
    overrides.push_back(qorWindowsSetupFetcherProvider.overrideWithValue(downloads.fetcher()));
    watching_ = {};
    container.reset();
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    // The callback has nothing to do. Holding the subscription builds the notifier and keeps it
    // alive, so its timers run even before a test reads the offer.
    watching_ = container->listen(qorNativeUpdateProvider, [](const auto*, const auto&) {});
  }

  void serve(const std::string& version, const QByteArray& bytes) {
    site.answer(kFeed, {feedFor(version, bytes)});
    downloads.answer(kSetup, {bytes});
  }
  std::optional<QorNativeUpdateState> offer() const { return container->read(qorNativeUpdateProvider); }
  QorNativeUpdateNotifier& notifier() { return container->notifier(qorNativeUpdateProvider); }
  void checkNow() {
    // Starts the check without waiting for it, then runs what is due now. A scripted delay is not
    // skipped: such a check is still running when this returns.
    detach(notifier().check());
    clock->flush();
  }
  void installNow() {
    detach(notifier().install());
    clock->flush();
  }
  // The update folders made in the temporary folder.
  QStringList folders() const {
    return QDir(temp.path()).entryList({QString(WindowsUpdater::folderPrefix) + "*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  }

  struct Quit {
    int code;
    Millis at;
  };
  // Declared first because the runner and the two scripted fetchers are built from it. At the
  // other end, watching_ comes after the container and is therefore destroyed before it.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<FakeProcessRunner> runner = std::make_shared<FakeProcessRunner>(clock);
  std::shared_ptr<std::vector<Quit>> quits = std::make_shared<std::vector<Quit>>();
  QTemporaryDir temp;
  ScriptedFetcher site{clock};
  ScriptedDownloads downloads{clock};
  std::unique_ptr<ProviderContainer> container;
  Subscription watching_;
};

// ---- checks ----

TEST_F(QorNativeUpdateTest, TheFeedIsReadEightSecondsAfterStartThenEverySixHours) {
  serve("1.6", installer(1000));
  open();
  clock->advance(7999ms);
  EXPECT_TRUE(site.calls().empty());
  EXPECT_EQ(offer(), std::nullopt);
  clock->advance(1ms);
  EXPECT_EQ(site.callsTo(kFeed), 1);
  ASSERT_TRUE(offer());
  EXPECT_EQ(offer()->release.version, "1.6");
  EXPECT_EQ(offer()->release.uri, kSetup);
  EXPECT_EQ(offer()->currentVersion, "1.5");
  EXPECT_EQ(offer()->phase, P::available);
  EXPECT_EQ(offer()->error, std::nullopt);
  // The six hours count from the start and not from the first check: 8 s have passed already, so
  // this step ends 1 ms before the six-hour mark.
  clock->advance(6h - 8s - 1ms);
  EXPECT_EQ(site.callsTo(kFeed), 1);
  clock->advance(1ms);
  EXPECT_EQ(site.callsTo(kFeed), 2);
  clock->advance(6h);
  EXPECT_EQ(site.callsTo(kFeed), 3);
  EXPECT_TRUE(downloads.calls().empty()) << "a check downloads nothing";
}

TEST_F(QorNativeUpdateTest, OnlyANewerVersionIsOfferedAndALaterCheckFollowsTheFeed) {
  struct Case {
    const char* feedVersion;
    bool offered;
  };
  for (const Case& c : {Case{"1.5", false}, Case{"1.5.1", true}, Case{"1.5.0.0", false}, Case{"1.6+build7", true},
                        Case{"1.4.9", false}}) {
    serve(c.feedVersion, installer(1000));
    open();
    checkNow();
    EXPECT_EQ(offer().has_value(), c.offered) << c.feedVersion;
  }
  serve("1.6", installer(1000));
  open();
  checkNow();
  ASSERT_TRUE(offer());
  serve("1.5", installer(1000));
  checkNow();
  EXPECT_EQ(offer(), std::nullopt) << "the feed no longer names a newer version";
}

TEST_F(QorNativeUpdateTest, AFeedThatCannotBeReadOrIsMalformedLeavesTheOfferAsItIs) {
  serve("1.6", installer(1000));
  open();
  checkNow();
  const std::optional<QorNativeUpdateState> before = offer();
  ASSERT_TRUE(before);
  // No text at all, broken JSON, and JSON that names a newer version but no installer. A
  // well-formed feed with 1.5 would withdraw the offer; these say nothing usable, so neither the
  // offer nor its phase may change.
  for (const std::optional<std::string>& text : {std::optional<std::string>(), std::optional<std::string>("{"),
                                                 std::optional<std::string>(R"({"version": "1.7"})")}) {
    site.answer(kFeed, {text});
    checkNow();
    EXPECT_EQ(offer(), before) << text.value_or("(no feed)");
  }
  site.answer(kFeed, {std::nullopt, 0ms, true});
  checkNow();
  EXPECT_EQ(offer(), before) << "a fetcher that throws";
}

TEST_F(QorNativeUpdateTest, AFeedThatDoesNotNameAVerifiableInstallerOffersNothing) {
  const QByteArray bytes = installer(1000);
  const std::string hash = hashOf(bytes);
  struct Case {
    const char* what;
    std::string text;
  };
  // Each row is an acceptable feed with something taken out or spoiled. The download is checked
  // against size and hash, so neither may be missing. The file has to be a bare name because it
  // becomes part of the download address and of the path on disk, where a separator or two dots
  // could lead elsewhere. The raw string passes two backslashes to the JSON, which reads them as
  // one.
  const std::vector<Case> cases = {
      {"no hash", R"({"version": "1.6", "file": "setup.exe", "size": 1000})"},
      {"no size", R"({"version": "1.6", "file": "setup.exe", "sha256": ")" + hash + R"("})"},
      {"a backslash", R"({"version": "1.6", "file": "..\\setup.exe", "size": 1000, "sha256": ")" + hash + R"("})"},
      {"two dots", R"({"version": "1.6", "file": "..setup.exe", "size": 1000, "sha256": ")" + hash + R"("})"},
      {"a slash", R"({"version": "1.6", "file": "x/setup.exe", "size": 1000, "sha256": ")" + hash + R"("})"},
  };
  for (const Case& c : cases) {
    open();
    site.answer(kFeed, {c.text});
    checkNow();
    EXPECT_EQ(offer(), std::nullopt) << c.what;
  }
  EXPECT_TRUE(downloads.calls().empty());
}

TEST_F(QorNativeUpdateTest, LaterPutsTheVersionOffForTheRunButANewerOneIsOffered) {
  serve("1.6", installer(1000));
  open();
  clock->advance(8s);
  ASSERT_TRUE(offer());
  notifier().dismiss();
  EXPECT_EQ(offer(), std::nullopt);
  // The clock reaches 6 h 8 s, past the six-hour check. The feed still names 1.6, which stays
  // hidden because the version itself was put off and not just the offer on show.
  clock->advance(6h);
  EXPECT_EQ(site.callsTo(kFeed), 2);
  EXPECT_EQ(offer(), std::nullopt) << "1.6 stays away";
  site.answer(kFeed, {feedFor("1.7", installer(1000))});
  clock->advance(6h);
  ASSERT_TRUE(offer());
  EXPECT_EQ(offer()->release.version, "1.7");
  // A new run has forgotten it.
  serve("1.6", installer(1000));
  open();
  checkNow();
  ASSERT_TRUE(offer());
  EXPECT_EQ(offer()->release.version, "1.6");
}

TEST_F(QorNativeUpdateTest, ChecksDoNotOverlapAndNeverRunOnTopOfAnInstall) {
  site.answer(kFeed, {feedFor("1.6", installer(1000)), 5s});
  downloads.answer(kSetup, {installer(1000), 30s});
  open();
  checkNow();
  checkNow();
  EXPECT_EQ(site.callsTo(kFeed), 1) << "the second check finds the first one running";
  clock->advance(5s);
  ASSERT_TRUE(offer());
  installNow();
  EXPECT_EQ(offer()->phase, P::downloading);
  checkNow();
  EXPECT_EQ(site.callsTo(kFeed), 1) << "no check while downloading";
  notifier().dismiss();
  installNow();
  EXPECT_EQ(offer()->phase, P::downloading) << "Later and a second install wait too";
  EXPECT_EQ(downloads.calls().size(), 1u);
  // The clock goes from 5 s to 35 s and so also passes the eight-second check, which must not
  // reset the phase. The download ends exactly with this step, and the quit is due 800 ms after
  // that.
  clock->advance(30s);
  EXPECT_EQ(offer()->phase, P::starting);
}

// ---- the install ----

TEST_F(QorNativeUpdateTest, TheInstallerIsWrittenToAFreshFolderStartedAndTheAppEnds800msLater) {
  const QByteArray bytes = installer(4096, 'M');
  serve("1.6", bytes);
  open();
  checkNow();
  // The download has no delay and installNow() does not move the clock, so this is also the moment
  // the installer starts and the 800 ms begin.
  const Millis startedAt = clock->now();
  installNow();
  EXPECT_EQ(downloads.calls(), std::vector<QUrl>{kSetup});
  EXPECT_EQ(offer()->phase, P::starting);

  ASSERT_EQ(folders().size(), 1);
  const QString folder = folders().front();
  EXPECT_GT(folder.size(), QString(WindowsUpdater::folderPrefix).size()) << "a random suffix";
  const QString path = QDir(temp.path()).filePath(folder + "/HelvaranQor-setup.exe");
  QFile written(path);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << path.toStdString();
  EXPECT_EQ(written.readAll(), bytes);

  ASSERT_EQ(runner->started().size(), 1u);
  EXPECT_EQ(runner->started()[0].program, QDir::toNativeSeparators(path).toStdString());
  EXPECT_EQ(runner->started()[0].arguments, std::vector<std::string>{"/CLOSEAPPLICATIONS"});
  // The app has to end while the installer goes on, so the installer cannot be a process whose
  // result is awaited.
  EXPECT_TRUE(runner->runs().empty()) << "started on its own, not waited for";

  clock->advance(799ms);
  EXPECT_TRUE(quits->empty());
  clock->advance(1ms);
  ASSERT_EQ(quits->size(), 1u);
  EXPECT_EQ((*quits)[0].code, 0);
  EXPECT_EQ((*quits)[0].at, startedAt + 800ms);
  EXPECT_EQ(offer()->phase, P::starting);

  // A second install gets a folder of its own.
  open();
  checkNow();
  installNow();
  EXPECT_EQ(folders().size(), 2);
}

TEST_F(QorNativeUpdateTest, AFailedInstallStartsNothingAndSaysWhy) {
  const QByteArray bytes = installer(1000);
  struct Case {
    const char* what;
    std::optional<QByteArray> download;
    bool runnerFails;
    std::string error;
  };
  // The rows follow the order of the steps. 990 bytes differ in size and in hash, and the message
  // names the size, so that is compared first; 1000 bytes of Y have the right size and fail on the
  // hash. In the last row the bytes are right and the start fails. Its text is a fragment, which
  // is enough because the messages are searched for it.
  const std::vector<Case> cases = {
      {"no download", std::nullopt, false, "The download failed (offline, or the file is missing)."},
      {"short", installer(990), false, "The download is 990 bytes, the release list says 1000."},
      {"other bytes", installer(1000, 'Y'), false, "The download does not match the release list (SHA-256)."},
      {"cannot start", bytes, true, "cannot be started"},
  };
  for (const Case& c : cases) {
    runner = std::make_shared<FakeProcessRunner>(clock);
    if (c.runnerFails) runner->answer({.fails = true});
    site.answer(kFeed, {feedFor("1.6", bytes)});
    downloads.answer(kSetup, {c.download});
    open();
    checkNow();
    installNow();
    // Longer than the 800 ms between a start and the quit, so a quit planned in spite of the
    // failure would have happened by now.
    clock->advance(1s);
    ASSERT_TRUE(offer()) << c.what;
    EXPECT_EQ(offer()->phase, P::failed) << c.what;
    EXPECT_NE(offer()->error.value_or("").find(c.error), std::string::npos) << c.what << ": " << offer()->error.value_or("");
    EXPECT_TRUE(quits->empty()) << c.what;
    if (!c.runnerFails) {
      EXPECT_TRUE(runner->started().empty()) << c.what;
    }
  }
  // Four installs, one folder: size and hash are checked before a folder is made. The one here
  // comes from the last case, where the download was good and the start failed.
  EXPECT_EQ(folders().size(), 1) << "only the installer that was checked was written";

  // Try again, with the download mended.
  runner = std::make_shared<FakeProcessRunner>(clock);
  site.answer(kFeed, {feedFor("1.6", bytes)});
  downloads.answer(kSetup, {installer(990)});
  open();
  checkNow();
  installNow();
  ASSERT_EQ(offer()->phase, P::failed);
  downloads.answer(kSetup, {bytes});
  // Installing works straight from the failed phase, with no check in between. The file is
  // downloaded again and the old error is cleared.
  installNow();
  EXPECT_EQ(offer()->phase, P::starting);
  EXPECT_EQ(offer()->error, std::nullopt);
  EXPECT_EQ(runner->started().size(), 1u);
}

TEST_F(QorNativeUpdateTest, ACheckAfterAFailureOffersTheSameVersionAgainOrClearsIt) {
  serve("1.6", installer(1000));
  downloads.answer(kSetup, {std::nullopt});
  open();
  checkNow();
  installNow();
  ASSERT_EQ(offer()->phase, P::failed);
  // The feed still names the version that just failed, and the check puts it back to available: a
  // failure does not hide a version for the run as Later does.
  checkNow();
  EXPECT_EQ(offer()->phase, P::available);
  installNow();
  ASSERT_EQ(offer()->phase, P::failed);
  site.answer(kFeed, {feedFor("1.5", installer(1000))});
  checkNow();
  EXPECT_EQ(offer(), std::nullopt);
}

TEST_F(QorNativeUpdateTest, AnOfferGoneBeforeTheDownloadEndsStartsNothing) {
  site.answer(kFeed, {feedFor("1.6", installer(1000))});
  downloads.answer(kSetup, {installer(1000), 10s});
  open();
  checkNow();
  installNow();
  watching_ = {};
  container.reset();
  // The download resumes at 10 s with its notifier gone. The install has to notice that before it
  // acts on the bytes; the missing folder shows that it stopped before writing.
  clock->advance(20s);
  EXPECT_TRUE(runner->started().empty());
  EXPECT_TRUE(quits->empty());
  EXPECT_TRUE(folders().isEmpty());
}

// ---- where it runs ----

TEST_F(QorNativeUpdateTest, AnUnsupportedUpdaterChecksAndOffersNothing) {
  serve("1.6", installer(1000));
  open("1.5", false);
  // Not even a timer is set, so the later checks are not started and then refused; they are never
  // planned.
  EXPECT_EQ(clock->pendingTimers(), 0u);
  clock->advance(7h);
  checkNow();
  EXPECT_TRUE(site.calls().empty());
  EXPECT_EQ(offer(), std::nullopt);
}

TEST(QorNativeUpdater, TheAppsUpdaterRunsOnlyOnWindowsOutsideATestRunWithTheProgramsVersion) {
  EXPECT_TRUE(qorNativeUpdateSupported(true, false));
  EXPECT_FALSE(qorNativeUpdateSupported(true, true));
  EXPECT_FALSE(qorNativeUpdateSupported(false, false));
  EXPECT_FALSE(qorNativeUpdateSupported(false, true));

  auto clock = std::make_shared<VirtualClock>();
  const WindowsUpdaterSetup setup = windowsUpdaterSetup(clock, std::make_shared<FakeProcessRunner>(clock));
  EXPECT_FALSE(setup.supported) << "no installer here, and this is a test run";
  EXPECT_EQ(setup.version, program::programVersion());
  EXPECT_EQ(setup.tempRoot, QDir::tempPath());

  ProviderContainer container({overrideClock(clock)});
  EXPECT_FALSE(container.read(qorNativeUpdaterProvider)->supported());
  EXPECT_EQ(container.read(qorWindowsFeedUrlProvider),
            qorAppBaseUri().resolved(QUrl("../windows/latest.json")));
  EXPECT_EQ(container.read(qorWindowsFeedUrlProvider).path(), "/windows/latest.json");
  std::optional<std::optional<std::string>> version;
  // The lambda captures nothing: it is a temporary that ends with this statement, and a coroutine
  // that was still suspended would lose its captures. The updater is a parameter by value, so the
  // coroutine's frame holds it.
  detach([](std::shared_ptr<QorNativeUpdater> updater, std::optional<std::optional<std::string>>& out) -> QCoro::Task<void> {
    out = co_await updater->currentVersion();
  }(container.read(qorNativeUpdaterProvider), version));
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, std::optional<std::string>(program::programVersion()));
}

// ---- the banner's words ----

TEST(QorNativeUpdateTexts, EachPhaseSaysWhatHappensAndAFlashAsksToWait) {
  QorNativeUpdateState s;
  s.release.version = "1.6";
  // Divided by 1,048,576 this is about 11.77, shown as 11.8 MB.
  s.release.size = 12'345'678;
  s.currentVersion = "1.5";
  const std::string title = "A new version of the Windows app is available";
  EXPECT_EQ(qorNativeUpdateTexts(s, false),
            (QorNativeUpdateTexts{title, "Version 1.6 is ready (this is 1.5). The installer (11.8 MB) is checked, then it "
                                         "replaces this app: Windows asks for permission, the app closes and reopens. "
                                         "Nothing on the pedal changes; connect again afterwards."}));
  // A running flash replaces the text about installing with the request to wait. The next check
  // passes true as well: a download already under way keeps its own text.
  EXPECT_EQ(qorNativeUpdateTexts(s, true).body, "Version 1.6 is ready (this is 1.5). Finish the firmware update first.");
  EXPECT_EQ(qorNativeUpdateTexts(s.copyWith(P::downloading), true).body, "Downloading the installer (11.8 MB)…");
  EXPECT_EQ(qorNativeUpdateTexts(s.copyWith(P::starting), false).body,
            "Starting the installer: the app closes and opens again when it is done.");
  // The error goes in front of the fixed closing words as it is, so it has to bring its own full
  // stop. Without an error a general sentence takes its place.
  EXPECT_EQ(qorNativeUpdateTexts(s.copyWith(P::failed, "The download is 990 bytes, the release list says 1000."), false).body,
            "The download is 990 bytes, the release list says 1000. Nothing was changed; try again, or use the download page.");
  EXPECT_EQ(qorNativeUpdateTexts(s.copyWith(P::failed), false).body,
            "The update failed. Nothing was changed; try again, or use the download page.");
  EXPECT_EQ(qorInstallerSizeText(1000), " (0.0 MB)");
  EXPECT_EQ(qorInstallerSizeText(1048576), " (1.0 MB)");
}

}  // namespace
}  // namespace zumbralo::testing
