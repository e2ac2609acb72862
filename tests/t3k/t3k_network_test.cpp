// The API client over the network HTTP client against two servers on loopback that the test
// starts: the API's own and a second one that stands for a file host elsewhere. Time limits run
// on the virtual clock; the test waits for the network with an event loop that the awaited event
// ends (a real-time guard only keeps a broken test from hanging).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/support/clock_environment.h"
#include "zumbralo/platform/test_run.h"
#include "zumbralo/t3k/t3k_client.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

const QDateTime kNetNow = QDateTime::fromMSecsSinceEpoch(1'765'000'000'000);

class EventWait {
 public:
  void quit() {
    hit_ = true;
    loop_.quit();
  }
  bool run() {
    if (hit_) return true;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop_, &QEventLoop::quit);
    guard.start(10'000);
    loop_.exec();
    return hit_;
  }

 private:
  QEventLoop loop_;
  bool hit_ = false;
};

struct Reply {
  QByteArray bytes;
  bool close = true;
};

// Answers each request by its path from a script; keeps the request heads, lower-cased.
class LoopbackServer {
 public:
  LoopbackServer() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
      }
    });
  }
  std::string base() const { return QString("http://127.0.0.1:%1").arg(server_.serverPort()).toStdString(); }
  void answer(const std::string& path, Reply reply) { replies_[path] = std::move(reply); }

  std::vector<QByteArray> requests;
  std::function<void()> onRequest;

 private:
  void onData(QTcpSocket* socket) {
    QByteArray& pending = buffers_[socket];
    pending.append(socket->readAll());
    const qsizetype end = pending.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QByteArray head = pending.left(end);
    pending.clear();
    requests.push_back(head.toLower());
    const QByteArray path = head.split(' ').value(1);
    const auto it = replies_.find(path.toStdString());
    const Reply reply = it == replies_.end() ? Reply{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"} : it->second;
    socket->write(reply.bytes);
    if (reply.close) socket->disconnectFromHost();
    if (onRequest) onRequest();
  }

  QTcpServer server_;
  std::map<std::string, Reply> replies_;
  std::map<QTcpSocket*, QByteArray> buffers_;
};

QByteArray response(int status, const QByteArray& body, const QByteArray& extra = {}) {
  return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n" + extra + "\r\n" + body;
}

template <typename T>
struct Done {
  bool done = false;
  std::optional<T> value;
  std::optional<T3kException> error;
  EventWait wait;
};

template <typename T>
QCoro::Task<void> trackDone(QCoro::Task<T> task, std::shared_ptr<Done<T>> out) {
  try {
    out->value.emplace(co_await std::move(task));
  } catch (const T3kException& error) {
    out->error.emplace(error);
  }
  out->done = true;
  out->wait.quit();
}

// The one place where the client reaches a server: the mark of the test run goes meanwhile.
class T3kNetworkTest : public testing::Test {
 protected:
  T3kNetworkTest() {
    qunsetenv(kTestRunMarker);
    store->setTokens(T3kTokens("acc-secret", "ref-secret", kNetNow.addSecs(3600)));
  }
  ~T3kNetworkTest() override {
    qputenv(kTestRunMarker, "1");
    test_support::runUntilIdle(virtualClock);
  }

  template <typename T>
  std::shared_ptr<Done<T>> run(QCoro::Task<T> task) {
    auto out = std::make_shared<Done<T>>();
    detach(trackDone<T>(std::move(task), out));
    return out;
  }
  void awaitRequest() {
    EventWait got;
    api.onRequest = [&got] { got.quit(); };
    ASSERT_TRUE(got.run()) << "the server never got the request";
    api.onRequest = nullptr;
  }
  T3kModel modelAt(const std::string& url) {
    T3kModel model;
    model.downloadUrl = url;
    return model;
  }

  VirtualClock virtualClock;
  std::shared_ptr<VirtualClock> clock{&virtualClock, [](VirtualClock*) {}};
  LoopbackServer api;
  LoopbackServer elsewhere;
  std::shared_ptr<T3kTokenStore> store =
      std::make_shared<T3kTokenStore>(t3kSessionKeyValue(), t3kSessionKeyValue(), [] { return kNetNow; });
  T3kClient client{T3kConfig("id", "helvaranqor://t3k-callback", api.base() + "/api/v1"),
                   std::make_shared<NetworkHttpClient>(clock), store, [] { return kNetNow; }};
};

TEST_F(T3kNetworkTest, TheTokenReachesTheApiButNoOtherHost) {
  api.answer("/api/v1/tones/5", {response(200, R"({"id": 5, "title": "Loop"})", "Content-Type: application/json\r\n")});
  api.answer("/files/a.nam", {response(200, "home-file")});
  api.answer("/files/moved.nam", {response(302, "", QByteArray::fromStdString("Location: " + elsewhere.base() + "/b.nam\r\n"))});
  elsewhere.answer("/b.nam", {response(200, "elsewhere-file")});

  auto tone = run(client.tone(5));
  ASSERT_TRUE(tone->wait.run());
  ASSERT_TRUE(tone->value);
  EXPECT_EQ(tone->value->title, "Loop");
  ASSERT_EQ(api.requests.size(), 1u);
  EXPECT_TRUE(api.requests[0].contains("authorization: bearer acc-secret"));

  auto home = run(client.download(modelAt(api.base() + "/files/a.nam")));
  ASSERT_TRUE(home->wait.run());
  EXPECT_EQ(home->value, QByteArray("home-file"));
  EXPECT_TRUE(api.requests.back().contains("authorization: bearer acc-secret"));

  auto direct = run(client.download(modelAt(elsewhere.base() + "/b.nam")));
  ASSERT_TRUE(direct->wait.run());
  EXPECT_EQ(direct->value, QByteArray("elsewhere-file"));

  auto moved = run(client.download(modelAt(api.base() + "/files/moved.nam")));
  ASSERT_TRUE(moved->wait.run());
  EXPECT_EQ(moved->value, QByteArray("elsewhere-file"));
  EXPECT_TRUE(api.requests.back().contains("authorization: bearer acc-secret"));
  ASSERT_EQ(elsewhere.requests.size(), 2u);
  for (const QByteArray& head : elsewhere.requests) {
    EXPECT_FALSE(head.contains("authorization")) << head.toStdString();
    EXPECT_FALSE(head.contains("acc-secret"));
  }
}

TEST_F(T3kNetworkTest, SilenceEndsTheRequestAfterItsLimit) {
  api.answer("/api/v1/tones/5", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", false});
  auto tone = run(client.tone(5));
  awaitRequest();
  virtualClock.advance(29'999ms);
  EXPECT_FALSE(tone->done);
  virtualClock.advance(1ms);
  ASSERT_TRUE(tone->wait.run());
  ASSERT_TRUE(tone->error);
  EXPECT_EQ(tone->error->kind(), T3kErrorKind::network);
  EXPECT_STREQ(tone->error->what(), "TONE3000 did not answer in time. Check the connection and try again.");
  EXPECT_TRUE(store->hasTokens());

  api.answer("/files/slow.nam", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false});
  auto download = run(client.download(modelAt(api.base() + "/files/slow.nam")));
  awaitRequest();
  virtualClock.advance(119'999ms);
  EXPECT_FALSE(download->done);
  virtualClock.advance(1ms);
  ASSERT_TRUE(download->wait.run());
  ASSERT_TRUE(download->error);
  EXPECT_EQ(download->error->kind(), T3kErrorKind::network);
}

TEST_F(T3kNetworkTest, RefusesABodyOverTheCap) {
  api.answer("/files/big.nam",
             {"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kT3kDownloadCap + 1) + "\r\n\r\nabc", false});
  auto download = run(client.download(modelAt(api.base() + "/files/big.nam")));
  ASSERT_TRUE(download->wait.run());
  ASSERT_TRUE(download->error);
  EXPECT_EQ(download->error->kind(), T3kErrorKind::badFile);
}

TEST_F(T3kNetworkTest, ATransportFailureIsANetworkError) {
  std::string closedBase;
  {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    closedBase = QString("http://127.0.0.1:%1").arg(closed.serverPort()).toStdString();
  }
  T3kClient nowhere(T3kConfig("id", "r", closedBase + "/api/v1"), std::make_shared<NetworkHttpClient>(clock), store,
                    [] { return kNetNow; });
  auto tone = run(nowhere.tone(1));
  ASSERT_TRUE(tone->wait.run());
  ASSERT_TRUE(tone->error);
  EXPECT_EQ(tone->error->kind(), T3kErrorKind::network);
  EXPECT_TRUE(std::string(tone->error->what()).starts_with("Could not reach TONE3000 ("));
}

}  // namespace
}  // namespace zumbralo
