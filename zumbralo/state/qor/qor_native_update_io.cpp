// The updater's reach into the system: the temporary folder, the installer file, its start and
// the app's end.
#include <stdexcept>
#include <utility>

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

#include "zumbralo/platform/process_runner.h"
#include "zumbralo/platform/program/program_version.h"
#include "zumbralo/platform/test_run.h"
#include "zumbralo/state/qor/qor_native_update.h"

namespace zumbralo {
namespace {

#ifdef Q_OS_WIN
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The wait before the end runs on the clock, which the coroutine keeps for itself: the
// updater may go meanwhile, the app's end does not.
QCoro::Task<void> quitAfter(std::shared_ptr<Clock> clock, std::function<void(int)> quit) {
  co_await clock->sleep(WindowsUpdater::quitDelay);
  if (quit) quit(0);
}

}  // namespace

bool qorNativeUpdateSupported(bool windows, bool testRun) { return windows && !testRun; }

WindowsUpdaterSetup windowsUpdaterSetup(std::shared_ptr<Clock> clock, std::shared_ptr<ProcessRunner> runner) {
  WindowsUpdaterSetup setup;
  setup.clock = std::move(clock);
  setup.runner = std::move(runner);
  setup.supported = qorNativeUpdateSupported(kWindows, isTestRun());
  setup.version = program::programVersion();
  setup.tempRoot = QDir::tempPath();
  setup.quit = [](int code) { QCoreApplication::exit(code); };
  return setup;
}

QCoro::Task<std::optional<std::string>> WindowsUpdater::currentVersion() {
  std::optional<std::string> version;
  if (!setup_.version.empty()) version = setup_.version;
  co_return version;
}

QCoro::Task<void> WindowsUpdater::runInstaller(std::string file, QByteArray bytes) {
  const std::shared_ptr<Clock> clock = setup_.clock;
  const std::shared_ptr<ProcessRunner> runner = setup_.runner;
  const std::function<void(int)> quit = setup_.quit;
  if (!qorInstallerNameIsSafe(file)) throw std::runtime_error("The installer's name is not a plain program file name.");

  // A folder of its own, made fresh with a name nobody can guess beforehand, that nothing else
  // has written into: the program started from it is the one just checked.
  QTemporaryDir folder(QDir(setup_.tempRoot).filePath(QString::fromLatin1(folderPrefix) + QStringLiteral("XXXXXX")));
  if (!folder.isValid()) throw std::runtime_error("The temporary folder could not be made: " + folder.errorString().toStdString());
  folder.setAutoRemove(false);
  const QString path = QDir(folder.path()).filePath(QString::fromStdString(file));
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    throw std::runtime_error("The installer could not be written: " + out.errorString().toStdString());
  }

  runner->startDetached(QDir::toNativeSeparators(path).toStdString(), {closeApplications});
  co_await quitAfter(clock, quit);
}

}  // namespace zumbralo
