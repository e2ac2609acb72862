// The built program started twice on the offscreen platform: the later start hands the running
// one its link, or only asks for attention, and ends with 0. Each test gives the program a
// temporary folder of its own, where the instance's socket lies, so that the runs never meet
// another program's.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QString programPath() { return QCoreApplication::applicationDirPath() + "/HelvaranQor"; }

class ProgramProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFile::exists(programPath())) GTEST_SKIP() << "the program is not built beside the tests";
    ASSERT_TRUE(home.isValid());
    environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"TMPDIR", "HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME"}) {
      environment.insert(name, home.path());
    }
    environment.insert("QT_QPA_PLATFORM", "offscreen");
  }

  void TearDown() override {
    if (first.state() != QProcess::NotRunning) {
      first.kill();
      first.waitForFinished(10000);
    }
  }

  // Starts the first instance and waits until it listens for later starts.
  void startFirst() {
    QFileSystemWatcher watcher({home.path()});
    QEventLoop loop;
    const auto listening = [this] {
      return !QDir(home.path()).entryList({"HelvaranQor.SingleInstance.*"}, QDir::System).isEmpty();
    };
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, [&] {
      if (listening()) loop.quit();
    });
    QObject::connect(&first, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    first.setProcessEnvironment(environment);
    first.setWorkingDirectory(QCoreApplication::applicationDirPath());
    first.start(programPath(), {});
    if (!listening()) loop.exec();
    ASSERT_TRUE(listening()) << first.readAllStandardError().toStdString();
    ASSERT_EQ(first.state(), QProcess::Running);
  }

  int runLater(const QStringList& arguments) {
    QProcess later;
    later.setProcessEnvironment(environment);
    later.start(programPath(), arguments);
    if (!later.waitForFinished(15000)) {
      later.kill();
      later.waitForFinished();
      return -1;
    }
    return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
  }

  QTemporaryDir home;
  QProcessEnvironment environment;
  QProcess first;
};

TEST_F(ProgramProcess, ALaterStartForwardsToTheRunningInstanceAndEndsWithZero) {
  startFirst();
  EXPECT_EQ(runLater({"HELVARANQOR://t3k-callback?code=abc&state=1"}), 0);
  EXPECT_EQ(runLater({}), 0);
  EXPECT_EQ(runLater({"--demo", "helvaranqor://t3k-callback"}), 0);
  EXPECT_EQ(first.state(), QProcess::Running);
}

#ifndef Q_OS_WIN
// The instance that goes on running registered the scheme for the desktop before its window.
TEST_F(ProgramProcess, TheRunningInstanceIsTheSchemesHandler) {
  startFirst();
  QFile entry(home.filePath("applications/helvaranqor.desktop"));
  ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(entry.readAll());
  EXPECT_NE(text.indexOf("\nExec=\"" + QFileInfo(programPath()).canonicalFilePath() + "\" %u\n"), -1) << text.toStdString();
  EXPECT_NE(text.indexOf("\nMimeType=x-scheme-handler/helvaranqor;\n"), -1);
  EXPECT_NE(text.indexOf("\nNoDisplay=true\n"), -1);
}
#endif

TEST_F(ProgramProcess, WithoutTheApplicationLibraryTheProgramEndsWithOne) {
  // A program alone in a folder cannot create its main window.
  const QString alone = home.filePath("HelvaranQor");
  ASSERT_TRUE(QFile::copy(programPath(), alone));
  QProcess program;
  program.setProcessEnvironment(environment);
  program.start(alone, {});
  ASSERT_TRUE(program.waitForFinished(15000));
  EXPECT_EQ(program.exitCode(), 1);
  EXPECT_TRUE(QDir(home.path()).entryList({"HelvaranQor.SingleInstance.*"}, QDir::System).isEmpty());
}

}  // namespace
