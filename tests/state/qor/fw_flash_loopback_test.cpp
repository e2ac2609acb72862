// The newest release read and downloaded through the app's own fetchers from an HTTP server on
// loopback that the test starts. The limits of the fetches run on the virtual clock, which
// stands still; the test waits for the network with an event loop that the load's end quits (a
// real-time guard only keeps a broken test from hanging).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "tests/state/qor/fw_flash_env.h"
#include "zumbralo/platform/test_run.h"
#include "zumbralo/qor/flash/fw_source.h"

namespace zumbralo::testing {
namespace {

using M = DeviceModel;

// Answers each request for a scripted path with its body (200), every other one with a 404;
// records the paths asked for.
class FeedSite {
 public:
  FeedSite() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onData(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  QUrl url(const std::string& host, const std::string& path) const {
    return QUrl(QString::fromStdString("http://" + host + ":" + std::to_string(server_.serverPort()) + path));
  }
  void serve(const std::string& path, QByteArray body) { bodies_[path] = std::move(body); }

  std::vector<std::string> asked;

 private:
  void onData(QTcpSocket* socket) {
    QByteArray& pending = buffers_[socket];
    pending.append(socket->readAll());
    const qsizetype end = pending.indexOf("\r\n\r\n");
    if (end < 0) return;
    const std::string path = pending.left(end).split(' ').value(1).toStdString();
    buffers_.erase(socket);
    asked.push_back(path);
    const auto it = bodies_.find(path);
    const QByteArray body = it == bodies_.end() ? QByteArray() : it->second;
    const QByteArray status = it == bodies_.end() ? "404 Not Found" : "200 OK";
    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<std::string, QByteArray> bodies_;
  std::map<QTcpSocket*, QByteArray> buffers_;
};

QCoro::Task<void> loadThenQuit(FwFlashNotifier& flasher, std::shared_ptr<QEventLoop> loop, std::shared_ptr<bool> done) {
  co_await flasher.loadLatest();
  *done = true;
  loop->quit();
}

class FwFlashLoopbackTest : public FwFlashControllerEnv {
 protected:
  // The fetchers reach no server in a test run: the mark goes for this test's run.
  FwFlashLoopbackTest() { qunsetenv(kTestRunMarker); }
  ~FwFlashLoopbackTest() override { qputenv(kTestRunMarker, "1"); }

  void useSite() {
    open({qorEcFeedUrlProvider.overrideWithValue(site.url("127.0.0.1", "/ec/releases.json"))}, false);
    container->set(connectionStateProvider, true);
    flasher().open(M::emberCrate);
  }

  bool loadLatest() {
    auto loop = std::make_shared<QEventLoop>();
    auto done = std::make_shared<bool>(false);
    detach(loadThenQuit(flasher(), loop, done));
    if (!*done) {
      QTimer guard;
      guard.setSingleShot(true);
      QObject::connect(&guard, &QTimer::timeout, loop.get(), &QEventLoop::quit);
      guard.start(10'000);
      loop->exec();
    }
    return *done;
  }

  FeedSite site;
};

TEST_F(FwFlashLoopbackTest, TheNewestReleaseComesFromTheFeedsSiteThroughTheRealFetchers) {
  const Bytes image = flashImage("Ember Crate");
  const std::string feed = R"({"releases": [{"version": "1.4", "file": "ec-1.4.bin", "device": "EC"},
    {"version": "1.5", "file": "files/ec-1.5.bin", "device": "EC", "size": )" +
                           std::to_string(image.size()) + R"(, "sha256": ")" + sha256Hex(image) + R"("}]})";
  site.serve("/ec/releases.json", QByteArray::fromStdString(feed));
  site.serve("/ec/files/ec-1.5.bin", qbytes(image));
  useSite();
  ASSERT_TRUE(loadLatest());
  EXPECT_EQ(state().phase, FwPhase::ready) << state().message.value_or("");
  ASSERT_TRUE(state().image);
  EXPECT_EQ(state().image->bytes, image);
  EXPECT_EQ(state().sourceLabel, "Latest: Ember Crate Qor 1.5 (stable)");
  EXPECT_EQ(site.asked, (std::vector<std::string>{"/ec/releases.json", "/ec/files/ec-1.5.bin"}));
}

TEST_F(FwFlashLoopbackTest, AFileOnAnotherHostIsRefusedAndNothingIsFetchedFromIt) {
  const Bytes image = flashImage("Ember Crate");
  // The same server under another host name: another site to the feed.
  const std::string elsewhere = site.url("localhost", "/ec/ec-1.5.bin").toString().toStdString();
  site.serve("/ec/releases.json",
             QByteArray::fromStdString(R"([{"version": "1.5", "file": ")" + elsewhere + R"(", "device": "EC"}])"));
  site.serve("/ec/ec-1.5.bin", qbytes(image));
  useSite();
  ASSERT_TRUE(loadLatest());
  EXPECT_EQ(state().phase, FwPhase::idle);
  EXPECT_EQ(state().message, "download failed (the release list points off its site)");
  EXPECT_EQ(site.asked, std::vector<std::string>{"/ec/releases.json"});
}

}  // namespace
}  // namespace zumbralo::testing
