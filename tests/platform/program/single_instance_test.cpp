// A later start hands the running instance its link over the local socket. The later start
// blocks as the program does, so it runs on a thread of its own while the test's event loop
// serves the running instance.
#include "zumbralo/platform/program/single_instance.h"

#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocalSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include "zumbralo/platform/program/program_rules.h"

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
  LocalInstanceServer server(
      [&got](std::uint32_t code, const std::string& data) {
        got.code = code;
        got.data = data;
        ++got.messages;
      },
      name);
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

}  // namespace
}  // namespace zumbralo::program
