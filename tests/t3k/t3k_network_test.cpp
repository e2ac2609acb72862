// The API client over the network HTTP client against two servers on loopback that the test
// starts: the API's own and a second one that stands for a file host elsewhere. Time limits run
// on the virtual clock.
#include <memory>
#include <string>

#include <QHostAddress>
#include <QTcpServer>
#include <gtest/gtest.h>

#include "tests/support/clock_environment.h"
#include "tests/support/loopback_server.h"
#include "zumbralo/platform/test_run.h"
#include "zumbralo/t3k/t3k_client.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

using test_support::EventWait;
using test_support::LoopbackServer;

QByteArray response(int status, const QByteArray& body, const QByteArray& extra = {}) {
  return test_support::httpResponse(status, body, extra);
}

// The client and the token store both read this fixed instant, while the time limits run on the
// separate virtual clock.
const QDateTime kNetNow = QDateTime::fromMSecsSinceEpoch(1'765'000'000'000);

// The outcome of one task, shared between the test and the coroutine that fills it. After an
// orderly end exactly one of value and error is set; wait lets the test run the event loop until
// then.
template <typename T>
struct Done {
  bool done = false;
  std::optional<T> value;
  std::optional<T3kException> error;
  EventWait wait;
};

// Takes the outcome by value, so the coroutine frame keeps it alive even if the test has let go of
// it. The flag is set before quit, so a test woken by the wait finds the outcome complete. Only
// T3kException is recorded; another exception would leave the outcome unfinished.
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
    // The token is an hour from expiry by the client's own clock, so its age gives no cause for a
    // refresh before the calls under test.
    store->setTokens(T3kTokens("acc-secret", "ref-secret", kNetNow.addSecs(3600)));
  }
  // The destructor body runs before the members are destroyed, so work still pending is run out
  // while the servers, the clock and the client exist.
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
  // Returns once the server has the request. Tests call it before moving the virtual clock, so
  // that the time is spent on a request already under way.
  void awaitRequest() { ASSERT_TRUE(api.awaitRequest()) << "the server never got the request"; }
  T3kModel modelAt(const std::string& url) {
    T3kModel model;
    model.downloadUrl = url;
    return model;
  }

  VirtualClock virtualClock;
  // The empty deleter lets the HTTP client share a clock that the fixture owns as a plain member;
  // a normal shared_ptr would delete it a second time.
  std::shared_ptr<VirtualClock> clock{&virtualClock, [](VirtualClock*) {}};
  LoopbackServer api;
  LoopbackServer elsewhere;
  std::shared_ptr<T3kTokenStore> store =
      std::make_shared<T3kTokenStore>(t3kSessionKeyValue(), t3kSessionKeyValue(), [] { return kNetNow; });
  // Built from api.base(), so the server has to be declared above the client. The second server
  // listens on a port of its own and is therefore another origin, although both are on loopback.
  T3kClient client{T3kConfig("id", "helvaranqor://t3k-callback", api.base() + "/api/v1"),
                   std::make_shared<NetworkHttpClient>(clock), store, [] { return kNetNow; }};
};

TEST_F(T3kNetworkTest, TheTokenReachesTheApiButNoOtherHost) {
  api.answer("/api/v1/tones/5", {response(200, R"({"id": 5, "title": "Loop"})", "Content-Type: application/json\r\n")});
  api.answer("/files/a.nam", {response(200, "home-file")});
  // The first hop is on the API's host and should carry the token; the Location sends the client
  // to the other server, where the token must be gone.
  api.answer("/files/moved.nam", {response(302, "", QByteArray::fromStdString("Location: " + elsewhere.base() + "/b.nam\r\n"))});
  elsewhere.answer("/b.nam", {response(200, "elsewhere-file")});

  auto tone = run(client.tone(5));
  ASSERT_TRUE(tone->wait.run());
  ASSERT_TRUE(tone->value);
  EXPECT_EQ(tone->value->title, "Loop");
  ASSERT_EQ(api.requests.size(), 1u);
  EXPECT_TRUE(api.requests[0].toLower().contains("authorization: bearer acc-secret"));

  auto home = run(client.download(modelAt(api.base() + "/files/a.nam")));
  ASSERT_TRUE(home->wait.run());
  EXPECT_EQ(home->value, QByteArray("home-file"));
  EXPECT_TRUE(api.requests.back().toLower().contains("authorization: bearer acc-secret"));

  auto direct = run(client.download(modelAt(elsewhere.base() + "/b.nam")));
  ASSERT_TRUE(direct->wait.run());
  EXPECT_EQ(direct->value, QByteArray("elsewhere-file"));

  auto moved = run(client.download(modelAt(api.base() + "/files/moved.nam")));
  ASSERT_TRUE(moved->wait.run());
  EXPECT_EQ(moved->value, QByteArray("elsewhere-file"));
  EXPECT_TRUE(api.requests.back().toLower().contains("authorization: bearer acc-secret"));
  // One request came from the direct download and one from the redirect, so the loop below checks
  // both ways of reaching the other host.
  ASSERT_EQ(elsewhere.requests.size(), 2u);
  for (const QByteArray& request : elsewhere.requests) {
    const QByteArray head = request.toLower();
    EXPECT_FALSE(head.contains("authorization")) << head.toStdString();
    EXPECT_FALSE(head.contains("acc-secret"));
  }
}

// The token request carries the refresh token (or the code and its verifier): a redirect that
// keeps the body and leaves the API's origin ends it, and whatever that origin would answer is
// never stored. A redirect within the origin is followed.
TEST_F(T3kNetworkTest, TheTokenRequestFollowsNoRedirectOffItsOrigin) {
  const QByteArray json = "Content-Type: application/json\r\n";
  elsewhere.answer("/token", {response(200, R"({"access_token": "acc-foreign", "refresh_token": "ref-foreign"})", json)});
  // Both statuses keep the method and the body, so following them would post the refresh token to
  // the other server.
  for (const QByteArray status : {"307", "308"}) {
    SCOPED_TRACE(status.toStdString());
    api.answer("/api/v1/oauth/token",
               {"HTTP/1.1 " + status + " Moved\r\nLocation: " + QByteArray::fromStdString(elsewhere.base()) +
                "/token\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
    auto refreshed = run(client.refresh());
    ASSERT_TRUE(refreshed->wait.run());
    ASSERT_TRUE(refreshed->error);
    EXPECT_EQ(refreshed->error->kind(), T3kErrorKind::server);
    // Counts connections and not requests, so even opening a connection to the other origin fails
    // the test.
    EXPECT_EQ(elsewhere.connections, 0);
    // The stored pair is unchanged after the failure, which also lets the second pass of the loop
    // start from the same refresh token.
    EXPECT_EQ(store->tokens()->accessToken(), "acc-secret");
  }

  // A relative Location resolves against the API's own origin, so this 307 is followed.
  api.answer("/api/v1/oauth/token", {response(307, "", "Location: /api/v1/oauth/token2\r\n")});
  // The reply has no refresh token, and the refresh still succeeds with the new access token.
  api.answer("/api/v1/oauth/token2", {response(200, R"({"access_token": "acc-2"})", json)});
  auto refreshed = run(client.refresh());
  ASSERT_TRUE(refreshed->wait.run());
  ASSERT_TRUE(refreshed->value) << (refreshed->error ? refreshed->error->what() : "");
  EXPECT_EQ(store->tokens()->accessToken(), "acc-2");
  // The redirected request is still a POST, as 307 demands.
  EXPECT_TRUE(api.requests.back().contains("POST /api/v1/oauth/token2"));
}

TEST_F(T3kNetworkTest, SilenceEndsTheRequestAfterItsLimit) {
  // The headers promise 10 bytes and none follow, so the reply never completes and only the time
  // limit can end the call.
  api.answer("/api/v1/tones/5", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", false});
  auto tone = run(client.tone(5));
  awaitRequest();
  // The limit for an API call is 30 seconds: at 29,999 ms the task still waits, and one more
  // millisecond ends it.
  virtualClock.advance(29'999ms);
  EXPECT_FALSE(tone->done);
  virtualClock.advance(1ms);
  ASSERT_TRUE(tone->wait.run());
  ASSERT_TRUE(tone->error);
  EXPECT_EQ(tone->error->kind(), T3kErrorKind::network);
  EXPECT_STREQ(tone->error->what(), "TONE3000 did not answer in time. Check the connection and try again.");
  // Running out of time says nothing about the tokens, so the user stays signed in.
  EXPECT_TRUE(store->hasTokens());

  // Here 3 of the 10 promised bytes arrive. A partial body does not count as an answer, and a
  // download gets 120 seconds instead of 30: 119,999 ms plus 1.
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
  // The announced length is one byte over the cap while only three bytes are sent, and the clock
  // is not moved. The refusal thus rests on the header, before a large body has to be read.
  api.answer("/files/big.nam",
             {"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kT3kDownloadCap + 1) + "\r\n\r\nabc", false});
  auto download = run(client.download(modelAt(api.base() + "/files/big.nam")));
  ASSERT_TRUE(download->wait.run());
  ASSERT_TRUE(download->error);
  EXPECT_EQ(download->error->kind(), T3kErrorKind::badFile);
}

TEST_F(T3kNetworkTest, ATransportFailureIsANetworkError) {
  // Port 0 makes the system choose a free port. The server closes at the end of the block, leaving
  // an address where nothing listens, so the connection is refused.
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
  // The text in the brackets comes from the transport and may differ between systems, so only the
  // part before it is compared.
  EXPECT_TRUE(std::string(tone->error->what()).starts_with("Could not reach TONE3000 ("));
}

}  // namespace
}  // namespace zumbralo
