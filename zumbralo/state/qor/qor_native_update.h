// The Windows application's own update: 8 s after start and every 6 hours it reads the update
// feed, and when the feed names a newer build than this one it holds an offer, which the notice
// pop-ups show. On request it downloads the installer, checks it against the feed's size and
// SHA-256, writes it to a fresh temporary folder, starts it with the switch that lets it close
// this app, and ends the app 800 ms later so that the installer can replace it. Nothing on the
// pedal is touched. The offers the user put off stay away for the rest of the run.
//
// Where no installer can run (anything but Windows) and in a test run the updater is not
// supported: nothing is checked and nothing is offered. Tests put in place an updater that is,
// with a recording process runner.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include "zumbralo/platform/web_fetch.h"
#include "zumbralo/qor/qor_windows_feed.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class ProcessRunner;

enum class QorNativeUpdatePhase { available, downloading, starting, failed };

struct QorNativeUpdateState {
  QorWindowsRelease release;
  // The running app's version.
  std::string currentVersion;
  QorNativeUpdatePhase phase = QorNativeUpdatePhase::available;
  std::optional<std::string> error{};

  // The same offer in another phase, with that error (none unless given).
  QorNativeUpdateState copyWith(QorNativeUpdatePhase next, std::optional<std::string> nextError = std::nullopt) const;
  // Downloading or starting: nothing else may run on top.
  bool working() const;
  bool operator==(const QorNativeUpdateState&) const = default;
};

// What the offer's banner says: its bold title and its body for the phase; with a firmware flash
// busy an available offer asks to finish that first.
struct QorNativeUpdateTexts {
  std::string title;
  std::string body;
  bool operator==(const QorNativeUpdateTexts&) const = default;
};
QorNativeUpdateTexts qorNativeUpdateTexts(const QorNativeUpdateState& state, bool flashBusy);
// " (12.3 MB)": the size in MiB with one decimal, as the banner writes it.
std::string qorInstallerSizeText(std::int64_t size);

class QorNativeUpdater {
 public:
  virtual ~QorNativeUpdater() = default;
  // Whether this run can install an update at all.
  virtual bool supported() const = 0;
  // The running app's version; none when it cannot be told.
  virtual QCoro::Task<std::optional<std::string>> currentVersion() = 0;
  // Writes the installer and starts it; the app ends shortly after. Fails when the file cannot
  // be written or the installer cannot be started.
  virtual QCoro::Task<void> runInstaller(std::string file, QByteArray bytes) = 0;
};

// Supported on Windows outside a test run.
bool qorNativeUpdateSupported(bool windows, bool testRun);

struct WindowsUpdaterSetup {
  std::shared_ptr<Clock> clock{};
  std::shared_ptr<ProcessRunner> runner{};
  // qorNativeUpdateSupported of this platform and run, unless a test says otherwise.
  bool supported = false;
  // The running version: the program's, set once by the build.
  std::string version{};
  // Where the installer's folder is made: the system's temporary folder.
  QString tempRoot{};
  // Ends the app with an exit code: the event loop's exit.
  std::function<void(int)> quit{};
};

// The setup of the app: the platform's support, the program's version, the system's temporary
// folder and the event loop's exit.
WindowsUpdaterSetup windowsUpdaterSetup(std::shared_ptr<Clock> clock, std::shared_ptr<ProcessRunner> runner);

class WindowsUpdater final : public QorNativeUpdater {
 public:
  static constexpr Millis quitDelay{800};
  // The installer's switch that closes the running app.
  static constexpr const char* closeApplications = "/CLOSEAPPLICATIONS";
  static constexpr const char* folderPrefix = "HelvaranQor-update-";

  explicit WindowsUpdater(WindowsUpdaterSetup setup) : setup_(std::move(setup)) {}

  bool supported() const override { return setup_.supported; }
  QCoro::Task<std::optional<std::string>> currentVersion() override;
  // A new folder "HelvaranQor-update-" + a random suffix in the temporary folder, the bytes
  // written there under the file name (which must pass qorInstallerNameIsSafe) and synced to
  // disk, the file started on its own with the single argument "/CLOSEAPPLICATIONS", and the
  // app ended with exit code 0 after 800 ms.
  QCoro::Task<void> runInstaller(std::string file, QByteArray bytes) override;

 private:
  WindowsUpdaterSetup setup_;
};

class QorNativeUpdateNotifier : public Notifier<std::optional<QorNativeUpdateState>> {
 public:
  static constexpr Millis firstCheck{8000};
  static constexpr Millis checkPeriod{21'600'000};

  std::optional<QorNativeUpdateState> build(Ref& ref) override;

  // Reads the feed once and offers its release when it is newer and was not put off; a feed
  // that cannot be read or is malformed, or an unknown running version, changes nothing.
  // Nothing when unsupported, while a check runs, or while a download or an installer start
  // runs. Never throws.
  QCoro::Task<void> check();
  // Downloads, checks and starts the offered installer; a failure leaves the offer `failed`
  // with its text. Nothing without an offer or while one is being installed. Never throws.
  QCoro::Task<void> install();
  // Puts the offered version off for this run. Nothing while it is being installed.
  void dismiss();

 private:
  std::unique_ptr<Timer> first_;
  std::unique_ptr<Timer> periodic_;
  std::set<std::string> dismissed_;
  bool checking_ = false;
};

extern const NotifierProvider<QorNativeUpdateNotifier> qorNativeUpdateProvider;
// The app's updater: a WindowsUpdater on the container's clock with the system's process runner.
extern const Provider<std::shared_ptr<QorNativeUpdater>> qorNativeUpdaterProvider;
// "../windows/latest.json" against the web app's base.
extern const Provider<QUrl> qorWindowsFeedUrlProvider;
extern const Provider<TextFetcher> qorWindowsFeedFetcherProvider;
// Downloads of up to qorInstallerCap bytes.
extern const Provider<BytesFetcher> qorWindowsSetupFetcherProvider;
inline constexpr std::int64_t qorInstallerCap = std::int64_t{512} << 20;

}  // namespace zumbralo
