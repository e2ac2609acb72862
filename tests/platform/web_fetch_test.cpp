// The fetchers against an HTTP server on loopback that each test starts and scripts: what the
// server answers, and when it says nothing more. Time limits run on a virtual clock.
#include "zumbralo/platform/web_fetch.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include "zumbralo/platform/test_run.h"
#include "zumbralo/runtime/task_utils.h"
#include "tests/support/clock_environment.h"
#include "tests/support/loopback_server.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test_support::EventWait;
using test_support::LoopbackServer;

QByteArray response(int status, const QByteArray& body, const QByteArray& extra = {}) {
  return test_support::httpResponse(status, body, extra);
}

// The virtual clock, telling the test of every limit a fetch arms.
class WatchedClock final : public Clock {
 public:
  explicit WatchedClock(VirtualClock& inner) : inner_(inner) {}
  Millis now() const override { return inner_.now(); }
  TimerId schedule(Millis delay, std::function<void()> fn) override {
    if (onSchedule) onSchedule(delay);
    return inner_.schedule(delay, std::move(fn));
  }
  void cancel(TimerId id) override { inner_.cancel(id); }
  std::function<void(Millis)> onSchedule;

 private:
  VirtualClock& inner_;
};

template <typename T>
struct Fetched {
  bool done = false;
  std::optional<T> value;
  EventWait wait;
};

QCoro::Task<void> fetchText(std::shared_ptr<Clock> clock, QUrl uri, FetchLimits limits,
                            std::shared_ptr<Fetched<std::string>> out) {
  out->value = co_await fetchTextNoCache(std::move(clock), std::move(uri), limits);
  out->done = true;
  out->wait.quit();
}

QCoro::Task<void> fetchBytes(std::shared_ptr<Clock> clock, QUrl uri, FetchLimits limits,
                             std::shared_ptr<Fetched<QByteArray>> out) {
  out->value = co_await fetchBytesNoCache(std::move(clock), std::move(uri), limits);
  out->done = true;
  out->wait.quit();
}

// The loopback tests are the one place where the fetchers may reach a server: the mark of the
// test run goes for their duration.
class WebFetchTest : public ::testing::Test {
 protected:
  WebFetchTest() { qunsetenv(kTestRunMarker); }
  ~WebFetchTest() override {
    qputenv(kTestRunMarker, "1");
    test_support::runUntilIdle(virtualClock);
  }

  std::shared_ptr<Fetched<std::string>> text(const QUrl& uri, FetchLimits limits = {}) {
    auto out = std::make_shared<Fetched<std::string>>();
    detach(fetchText(clock, uri, limits, out));
    return out;
  }
  std::shared_ptr<Fetched<QByteArray>> bytes(const QUrl& uri, FetchLimits limits = {}) {
    auto out = std::make_shared<Fetched<QByteArray>>();
    detach(fetchBytes(clock, uri, limits, out));
    return out;
  }
  // Waits for the server to have the request in.
  void awaitRequest() { ASSERT_TRUE(server.awaitRequest()) << "the server never got the request"; }

  VirtualClock virtualClock;
  std::shared_ptr<WatchedClock> clock = std::make_shared<WatchedClock>(virtualClock);
  LoopbackServer server;
};

TEST_F(WebFetchTest, OnlyASuccessfulAnswerGivesItsBody) {
  const QByteArray notUtf8("{\"name\": \"caf\xE9\"}");
  struct Case {
    int status;
    QByteArray body;
    bool text;   // the text fetcher gives the body
    bool bytes;  // the byte fetcher gives the body
  } cases[] = {
      {200, "{\"releases\": []}", true, true},
      {204, "", true, true},
      {304, "", false, false},
      {404, "not here", false, false},
      {500, "broken", false, false},
      {200, notUtf8, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << " " << c.body.toStdString());
    server.answer("/feed.json", {response(c.status, c.body)});
    auto t = text(server.url("/feed.json"));
    ASSERT_TRUE(t->wait.run());
    EXPECT_EQ(t->value.has_value(), c.text);
    if (c.text) {
      EXPECT_EQ(*t->value, c.body.toStdString());
    }
    auto b = bytes(server.url("/feed.json"));
    ASSERT_TRUE(b->wait.run());
    EXPECT_EQ(b->value.has_value(), c.bytes);
    if (c.bytes) {
      EXPECT_EQ(*b->value, c.body);
    }
  }
}

TEST_F(WebFetchTest, AsksPastEveryCache) {
  server.answer("/app/whats_new.json", {response(200, "[]")});
  auto t = text(server.url("/app/whats_new.json"));
  ASSERT_TRUE(t->wait.run());
  ASSERT_EQ(server.requests.size(), 1u);
  const QByteArray head = server.requests[0].toLower();
  EXPECT_TRUE(head.startsWith("get /app/whats_new.json http/1.1")) << head.toStdString();
  EXPECT_TRUE(head.contains("\r\ncache-control: no-cache")) << head.toStdString();
  EXPECT_TRUE(head.contains("\r\npragma: no-cache")) << head.toStdString();
}

TEST_F(WebFetchTest, AServerThatSaysNothingGivesNothingAfterFifteenSeconds) {
  server.answer("/silent", {"", false});
  auto t = text(server.url("/silent"));
  awaitRequest();
  virtualClock.advance(14'999ms);
  EXPECT_FALSE(t->done);
  virtualClock.advance(1ms);
  ASSERT_TRUE(t->done);
  EXPECT_FALSE(t->value);
}

TEST_F(WebFetchTest, BodiesHaveTheirOwnTimeLimits) {
  // Headers and the first bytes, then nothing: a text body gets 15 s, a download 120 s.
  const QByteArray stalled = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789";
  server.answer("/slow", {stalled, false});
  for (const bool download : {false, true}) {
    SCOPED_TRACE(download ? "bytes" : "text");
    const Millis limit = download ? 120'000ms : 15'000ms;
    EventWait armed;
    clock->onSchedule = [&armed, limit](Millis d) {
      if (d == limit) armed.quit();
    };
    // The limits before the body differ from the body's, so that the one armed is the body's.
    FetchLimits limits;
    limits.connect = 30'000ms;
    limits.response = 30'000ms;
    std::shared_ptr<Fetched<std::string>> t;
    std::shared_ptr<Fetched<QByteArray>> b;
    if (download) {
      b = bytes(server.url("/slow"), limits);
    } else {
      t = text(server.url("/slow"), limits);
    }
    ASSERT_TRUE(armed.run()) << "the body's limit was never armed";
    clock->onSchedule = nullptr;
    const auto done = [&] { return download ? b->done : t->done; };
    virtualClock.advance(limit - 1ms);
    EXPECT_FALSE(done());
    virtualClock.advance(1ms);
    ASSERT_TRUE(done());
    EXPECT_FALSE(download ? b->value.has_value() : t->value.has_value());
  }
}

TEST_F(WebFetchTest, ABodyOverItsCapGivesNothing) {
  const QByteArray feed((1 << 20), 'a');
  server.answer("/full", {response(200, feed)});
  server.answer("/over", {response(200, feed + "a")});
  // Without a length the server's closing ends the body: the cap holds while it comes.
  server.answer("/unsized", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + feed + "a"});
  auto full = text(server.url("/full"));
  ASSERT_TRUE(full->wait.run());
  ASSERT_TRUE(full->value);
  EXPECT_EQ(full->value->size(), feed.size());
  for (const char* path : {"/over", "/unsized"}) {
    SCOPED_TRACE(path);
    auto t = text(server.url(path));
    ASSERT_TRUE(t->wait.run());
    EXPECT_FALSE(t->value);
  }

  FetchLimits small;
  small.bytesCap = 1000;
  server.answer("/image-ok", {response(200, QByteArray(1000, '\x5A'))});
  server.answer("/image-big", {response(200, QByteArray(1001, '\x5A'))});
  auto ok = bytes(server.url("/image-ok"), small);
  ASSERT_TRUE(ok->wait.run());
  ASSERT_TRUE(ok->value);
  EXPECT_EQ(ok->value->size(), 1000);
  auto big = bytes(server.url("/image-big"), small);
  ASSERT_TRUE(big->wait.run());
  EXPECT_FALSE(big->value);
}

// A body is kept in one buffer of its own length when the server gives it, and never in more
// room than the cap when it does not: growing past the cap is memory the cap does not bound.
TEST_F(WebFetchTest, ABodyIsHeldInNoMoreRoomThanItsLengthOrTheCap) {
  FetchLimits limits;
  limits.bytesCap = 3 << 20;
  const QByteArray image(limits.bytesCap - 5, '\x5A');
  server.answer("/sized", {response(200, image)});
  server.answer("/unsized", {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + image});
  for (const char* path : {"/sized", "/unsized"}) {
    SCOPED_TRACE(path);
    auto got = bytes(server.url(path), limits);
    ASSERT_TRUE(got->wait.run());
    ASSERT_TRUE(got->value);
    EXPECT_EQ(*got->value, image);
    EXPECT_LE(got->value->capacity(), limits.bytesCap);
    if (std::string_view(path) == "/sized") {
      EXPECT_EQ(got->value->capacity(), image.size());
    }
  }
}

TEST_F(WebFetchTest, FollowsAtMostFiveRedirects) {
  for (int i = 0; i < 6; ++i) {
    server.answer(QString("/hop%1").arg(i),
                  {response(302, "", "Location: " + server.url(QString("/hop%1").arg(i + 1)).toEncoded() + "\r\n")});
  }
  server.answer("/hop6", {response(200, "landed")});
  auto five = text(server.url("/hop1"));
  ASSERT_TRUE(five->wait.run());
  EXPECT_EQ(five->value, std::optional<std::string>("landed"));
  auto six = text(server.url("/hop0"));
  ASSERT_TRUE(six->wait.run());
  EXPECT_FALSE(six->value);
}

// A download a feed vouches for stays on the feed's site: a redirect to another host or port
// gives nothing. Within the site, and for other fetches, a redirect is followed as before.
TEST_F(WebFetchTest, ADownloadThatKeepsItsOriginRefusesARedirectOffTheSite) {
  LoopbackServer elsewhere;
  elsewhere.answer("/image.bin", {response(200, "foreign image")});
  server.answer("/away", {response(302, "", "Location: " + elsewhere.url("/image.bin").toEncoded() + "\r\n")});
  server.answer("/moved", {response(307, "", "Location: /image.bin\r\n")});
  server.answer("/image.bin", {response(200, "own image")});
  FetchLimits site;
  site.keepOrigin = true;

  auto away = bytes(server.url("/away"), site);
  ASSERT_TRUE(away->wait.run());
  EXPECT_FALSE(away->value);
  auto moved = bytes(server.url("/moved"), site);
  ASSERT_TRUE(moved->wait.run());
  EXPECT_EQ(moved->value, QByteArray("own image"));

  auto followed = bytes(server.url("/away"));
  ASSERT_TRUE(followed->wait.run());
  EXPECT_EQ(followed->value, QByteArray("foreign image"));
  EXPECT_TRUE(isSameWebOrigin(QUrl("HTTPS://Site.example/a"), QUrl("https://site.example:443/b")));
  EXPECT_FALSE(isSameWebOrigin(QUrl("https://site.example/a"), QUrl("http://site.example/a")));
  EXPECT_FALSE(isSameWebOrigin(QUrl("http://site.example/a"), QUrl("http://site.example:8080/a")));
}

TEST_F(WebFetchTest, NoRequestForAnotherSchemeOrInATestRun) {
  server.answer("/feed.json", {response(200, "[]")});
  for (const QUrl& uri : {QUrl("file:///etc/hostname"), QUrl("ftp://127.0.0.1/feed.json"), QUrl("feed.json"),
                          QUrl("https:///feed.json")}) {
    SCOPED_TRACE(uri.toString().toStdString());
    auto t = text(uri);
    EXPECT_TRUE(t->done);
    EXPECT_FALSE(t->value);
    auto b = bytes(uri);
    EXPECT_TRUE(b->done);
    EXPECT_FALSE(b->value);
  }
  qputenv(kTestRunMarker, "1");
  auto t = text(server.url("/feed.json"));
  auto b = bytes(server.url("/feed.json"));
  EXPECT_TRUE(t->done && b->done);
  EXPECT_FALSE(t->value);
  EXPECT_FALSE(b->value);
  EXPECT_EQ(server.connections, 0);
  EXPECT_EQ(virtualClock.pendingTimers(), 0u);
}

TEST_F(WebFetchTest, AClosedPortGivesNothing) {
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
  const quint16 port = closed.serverPort();
  closed.close();
  auto t = text(QUrl(QString("http://127.0.0.1:%1/feed.json").arg(port)));
  ASSERT_TRUE(t->wait.run());
  EXPECT_FALSE(t->value);
}

// What the strict decoding accepts: well-formed UTF-8 only, returned byte for byte.
TEST(DecodeStrictUtf8, RefusesEveryMalformedSequence) {
  struct Case {
    const char* bytes;
    bool ok;
  } cases[] = {
      {"", true},
      {"plain ASCII", true},
      {"caf\xC3\xA9 \xE2\x9A\xA0 \xF0\x9F\x8E\xB8", true},
      {"\xEF\xBB\xBF{}", true},           // a byte-order mark is a character like any other
      {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF
      {"caf\xE9", false},                 // Latin-1
      {"\xC0\xAF", false},                // overlong "/"
      {"\xE0\x80\xAF", false},            // overlong, three bytes
      {"\xED\xA0\x80", false},            // a surrogate
      {"\xF4\x90\x80\x80", false},        // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xE2\x9A", false},                // cut short
      {"\x80", false},                    // a lone continuation byte
      {"\xC3\x28", false},                // a lead byte without its continuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::optional<std::string> got = decodeStrictUtf8(c.bytes);
    EXPECT_EQ(got.has_value(), c.ok);
    if (got) {
      EXPECT_EQ(*got, c.bytes);
    }
  }
}

}  // namespace
}  // namespace zumbralo
