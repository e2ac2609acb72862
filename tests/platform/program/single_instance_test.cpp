// A later start hands the running instance its link over the local socket. The later start
// blocks as the program does, so it runs on a thread of its own while the test's event loop
// serves the running instance. The socket lies in a folder only the user can enter, and a socket
// that another user made or listens on hears nothing: those tests make one in a child process
// that turns into another user, which takes root; elsewhere they are skipped.
#include "zumbralo/platform/program/single_instance.h"

#include <atomic>
#include <cstring>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "zumbralo/platform/program/program_rules.h"

#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zumbralo::program {
namespace {

QString uniqueName() {
  static int count = 0;
  return QStringLiteral("HelvaranQor.test.%1.%2").arg(QCoreApplication::applicationPid()).arg(++count);
}

struct Received {
  std::uint32_t code = 0;
  std::string data;
  int messages = 0;

  LocalInstanceServer::Handler handler() {
    return [this](std::uint32_t c, const std::string& d) {
      code = c;
      data = d;
      ++messages;
    };
  }
};

// Runs `later` on its own thread and serves the event loop until it is done.
template <typename Fn>
void whileServing(Fn later) {
  QEventLoop loop;
  std::thread thread([&] {
    later();
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, [&loop] {
    ADD_FAILURE() << "the later start did not finish";
    loop.quit();
  });
  guard.start(2 * kForwardTimeoutMs);
  loop.exec();
  thread.join();
}

TEST(SingleInstance, ALaterStartForwardsItsLinkOrAsksForAttention) {
  const QString name = uniqueName();
  Received got;
  LocalInstanceServer server(got.handler(), name);
  ASSERT_TRUE(server.listen());

  std::atomic<bool> forwarded = false;
  whileServing([&] {
    forwarded = LocalSingleInstance(name).forwardToRunningInstance("HELVARANQOR://t3k-callback?code=1");
  });
  EXPECT_TRUE(forwarded);
  EXPECT_EQ(got.messages, 1);
  EXPECT_EQ(got.code, kForwardLinkCode);
  EXPECT_EQ(got.data, "HELVARANQOR://t3k-callback?code=1");

  whileServing([&] { forwarded = LocalSingleInstance(name).forwardToRunningInstance(""); });
  EXPECT_TRUE(forwarded);
  EXPECT_EQ(got.messages, 2);
  EXPECT_EQ(got.code, kForwardFocusCode);
  EXPECT_TRUE(got.data.empty());
}

TEST(SingleInstance, WithoutARunningInstanceTheStartGoesOnAsAFullInstance) {
  EXPECT_FALSE(LocalSingleInstance(uniqueName()).forwardToRunningInstance("helvaranqor://x"));
}

TEST(SingleInstance, ASecondListenerUnderTheSameNameStandsAside) {
  const QString name = uniqueName();
  LocalInstanceServer first([](std::uint32_t, const std::string&) {}, name);
  ASSERT_TRUE(first.listen());
  LocalInstanceServer second([](std::uint32_t, const std::string&) {}, name);
  std::atomic<bool> listening = true;
  // The second one asks whether the name still answers: the first must be served meanwhile.
  QEventLoop loop;
  QTimer::singleShot(0, &loop, [&] {
    listening = second.listen();
    loop.quit();
  });
  loop.exec();
  EXPECT_FALSE(listening);
}

TEST(SingleInstance, AnOversizedLinkBringsTheWindowUpWithoutALink) {
  const QString name = uniqueName();
  int raised = 0;
  std::vector<std::string> links;
  const ForwardActions actions{[&raised] { ++raised; },
                               [&links](const std::string& link) { links.push_back(link); }};
  LocalInstanceServer server(
      [&actions](std::uint32_t code, const std::string& data) {
        handleForwardMessage(code, data, actions);
      },
      name);
  ASSERT_TRUE(server.listen());
  const std::string big = "helvaranqor://" + std::string(8193 - 14, 'a');
  whileServing([&] { LocalSingleInstance(name).forwardToRunningInstance(big); });
  EXPECT_EQ(raised, 1);
  EXPECT_TRUE(links.empty());

  const std::string longest = "helvaranqor://" + std::string(8192 - 14, 'a');
  whileServing([&] { LocalSingleInstance(name).forwardToRunningInstance(longest); });
  EXPECT_EQ(raised, 2);
  EXPECT_EQ(links, (std::vector<std::string>{longest}));
}

#ifdef Q_OS_UNIX

std::string nativeOf(const QString& path) { return QFile::encodeName(path).toStdString(); }

mode_t modeOf(const QString& path) {
  struct stat st {};
  return ::lstat(nativeOf(path).c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(SingleInstanceRendezvous, LiesInAFolderOnlyTheUserCanEnter) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QDir at(root.path());
  const QString name = localInstanceName();
  const QString uid = QString::number(::geteuid());
  const QString temporary = at.filePath("tmp");
  const QString fallback = temporary + "/HelvaranQor-" + uid;
  const auto folder = [&at](const QString& sub, mode_t mode) {
    const QString path = at.filePath(sub);
    EXPECT_TRUE(QDir().mkpath(path));
    EXPECT_EQ(::chmod(nativeOf(path).c_str(), mode), 0);
    return path;
  };
  const QString runtime = folder("runtime", 0700);
  const QString open = folder("open", 0755);
  ASSERT_TRUE(QDir().mkpath(temporary));
  ASSERT_EQ(::symlink(nativeOf(runtime).c_str(), nativeOf(at.filePath("linked")).c_str()), 0);

  const struct {
    const char* what;
    QString runtimeFolder;
    QString expected;
  } cases[] = {
      {"the runtime folder", runtime, runtime + "/" + name},
      {"no runtime folder", QString(), fallback + "/" + name},
      {"a runtime folder others may enter", open, fallback + "/" + name},
      {"a relative runtime folder", "runtime", fallback + "/" + name},
      {"a link to a runtime folder", at.filePath("linked"), fallback + "/" + name},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localInstancePathIn(c.runtimeFolder, temporary), c.expected) << c.what;
    if (c.expected.startsWith(fallback)) {
      EXPECT_EQ(modeOf(fallback), 0700u) << c.what;
    }
    QDir(fallback).removeRecursively();
  }

  // The user's own folder left open is closed first; anything else under its name is not taken.
  ASSERT_TRUE(QDir().mkpath(fallback));
  ASSERT_EQ(::chmod(nativeOf(fallback).c_str(), 0777), 0);
  EXPECT_EQ(localInstancePathIn({}, temporary), fallback + "/" + name);
  EXPECT_EQ(modeOf(fallback), 0700u);
  ASSERT_TRUE(QDir(fallback).removeRecursively());
  ASSERT_EQ(::symlink(nativeOf(runtime).c_str(), nativeOf(fallback).c_str()), 0);
  EXPECT_EQ(localInstancePathIn({}, temporary), QString()) << "a link";
  ASSERT_EQ(::unlink(nativeOf(fallback).c_str()), 0);
  QFile file(fallback);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_EQ(localInstancePathIn({}, temporary), QString()) << "a file";
  ASSERT_TRUE(QFile::remove(fallback));

  if (::geteuid() != 0) GTEST_SKIP() << "folders of another user take root to make";
  ASSERT_EQ(::chown(nativeOf(runtime).c_str(), 65534, 65534), 0);
  EXPECT_EQ(localInstancePathIn(runtime, temporary), fallback + "/" + name) << "another user's runtime folder";
  ASSERT_TRUE(QDir(fallback).removeRecursively());
  ASSERT_TRUE(QDir().mkpath(fallback));
  ASSERT_EQ(::chmod(nativeOf(fallback).c_str(), 0700), 0);
  ASSERT_EQ(::chown(nativeOf(fallback).c_str(), 65534, 65534), 0);
  EXPECT_EQ(localInstancePathIn({}, temporary), QString()) << "another user's folder under the name";
  EXPECT_EQ(modeOf(fallback), 0700u);
}

TEST(SingleInstanceRendezvous, TheRunningInstanceListensThereAndALaterStartFindsIt) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const QString path = localInstancePathIn(runtime.path(), QDir::tempPath());
  ASSERT_EQ(path, QDir(runtime.path()).filePath(localInstanceName()));
  int messages = 0;
  LocalInstanceServer server([&messages](std::uint32_t, const std::string&) { ++messages; }, path);
  ASSERT_TRUE(server.listen());
  EXPECT_TRUE(isOwnSocketFile(path));
  std::atomic<bool> forwarded = false;
  whileServing([&] { forwarded = LocalSingleInstance(path).forwardToRunningInstance(""); });
  EXPECT_TRUE(forwarded);
  EXPECT_EQ(messages, 1);
  EXPECT_FALSE(LocalSingleInstance(QString()).forwardToRunningInstance("helvaranqor://x"));
  EXPECT_FALSE(LocalInstanceServer([](std::uint32_t, const std::string&) {}, QString()).listen());
}

#endif

#ifdef Q_OS_LINUX

constexpr uid_t kOtherUser = 65534;

// A listener at `path` in a child process that may turn into another user once its socket is
// bound, so that the socket file is the test's (root's) and the listener is not; the file can be
// handed to the other user as well. For every connection it reports how many bytes the first
// read brought. The child does nothing but system calls.
class ForeignListener {
 public:
  ForeignListener(const QString& path, bool listenerIsOther, bool fileIsOther) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string native = nativeOf(path);
    std::strncpy(address.sun_path, native.c_str(), sizeof address.sun_path - 1);
    int ready[2];
    int reports[2];
    if (::pipe(ready) != 0 || ::pipe(reports) != 0) {
      problem_ = "no pipe";
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(reports[0]);
      const auto fail = [&ready](char why) {
        [[maybe_unused]] const ssize_t n = ::write(ready[1], &why, 1);
        ::_exit(1);
      };
      const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail('b');
      if (::chmod(address.sun_path, 0777) != 0) fail('m');
      if (fileIsOther && ::chown(address.sun_path, kOtherUser, kOtherUser) != 0) fail('c');
      // Raw calls: only this thread is left in the child.
      if (listenerIsOther && (::syscall(SYS_setgroups, 0, nullptr) != 0 ||
                              ::syscall(SYS_setresgid, kOtherUser, kOtherUser, kOtherUser) != 0 ||
                              ::syscall(SYS_setresuid, kOtherUser, kOtherUser, kOtherUser) != 0)) {
        fail('u');
      }
      if (::listen(s, 8) != 0) fail('l');
      const char ok = 'r';
      [[maybe_unused]] const ssize_t n = ::write(ready[1], &ok, 1);
      for (;;) {
        const int c = ::accept(s, nullptr, nullptr);
        if (c < 0) ::_exit(0);
        char buffer[16384];
        const ssize_t got = ::read(c, buffer, sizeof buffer);
        const long long count = got > 0 ? got : 0;
        [[maybe_unused]] const ssize_t m = ::write(reports[1], &count, sizeof count);
        ::close(c);
      }
    }
    ::close(ready[1]);
    ::close(reports[1]);
    reports_ = reports[0];
    char answer = 0;
    if (pid_ < 0 || ::read(ready[0], &answer, 1) != 1 || answer != 'r') {
      problem_ = std::string("the child could not listen as another user (step ") + answer + ")";
    }
    ::close(ready[0]);
  }

  ~ForeignListener() {
    stop();
    if (reports_ >= 0) ::close(reports_);
  }

  const std::string& problem() const { return problem_; }

  // Ends the listener; the bytes every connection brought it.
  long long received() {
    stop();
    long long all = 0;
    long long count = 0;
    while (reports_ >= 0 && ::read(reports_, &count, sizeof count) == sizeof count) all += count;
    return all;
  }

 private:
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  int reports_ = -1;
  std::string problem_;
};

// Another user's socket under the instance's name: before, a start handed it the sign-in's code
// and ended as if an instance had taken it. Now it hears nothing, and the start becomes the
// instance.
TEST(SingleInstance, ASocketOfAnotherUserHearsNothingAndThisStartBecomesTheInstance) {
  if (::geteuid() != 0) GTEST_SKIP() << "a socket of another user takes root to make";
  const struct {
    const char* what;
    bool listenerIsOther;
    bool fileIsOther;
  } cases[] = {
      {"another user listens on the user's socket file", true, false},
      {"the socket file is another user's", false, true},
      {"both are another user's", true, true},
  };
  for (const auto& c : cases) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = QDir(folder.path()).filePath(localInstanceName());
    ForeignListener foreign(path, c.listenerIsOther, c.fileIsOther);
    if (!foreign.problem().empty()) GTEST_SKIP() << foreign.problem();
    EXPECT_EQ(isOwnSocketFile(path), !c.fileIsOther) << c.what;

    std::atomic<bool> forwarded = true;
    whileServing([&] {
      forwarded = LocalSingleInstance(path).forwardToRunningInstance("helvaranqor://t3k-callback?code=SECRET&state=S1");
    });
    EXPECT_FALSE(forwarded) << c.what;

    Received got;
    LocalInstanceServer server(got.handler(), path);
    EXPECT_TRUE(server.listen()) << c.what << ": the start takes the name over";
    EXPECT_EQ(foreign.received(), 0) << c.what << ": nothing reached the other user";
    whileServing([&] { forwarded = LocalSingleInstance(path).forwardToRunningInstance("helvaranqor://x"); });
    EXPECT_TRUE(forwarded) << c.what;
    EXPECT_EQ(got.messages, 1) << c.what;
    EXPECT_EQ(got.data, "helvaranqor://x") << c.what;
  }
}

#endif

}  // namespace
}  // namespace zumbralo::program
