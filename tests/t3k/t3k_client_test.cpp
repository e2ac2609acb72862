/*
 * Runs the T3K client through sign-in, refresh, reads and downloads against scripted replies, with
 * the time held at one moment. A test puts tokens in the store, queues the answers, starts a call,
 * and then checks its outcome, the requests recorded and the tokens left behind. Answers are
 * handed out strictly in order, so the queue also says which request gets which reply. The last
 * two tests need no client: they check how the callback link is split into a query and how that
 * query is judged.
 */
#include "zumbralo/t3k/t3k_client.h"

#include <deque>

#include <QUrlQuery>
#include <gtest/gtest.h>

#include "tests/support/task_outcome.h"

namespace zumbralo {
namespace {

using test_support::start;

// The token store and the client both read this as the present, so whether a token is about to
// expire depends only on the seconds a test adds to it.
const QDateTime kNow = QDateTime::fromMSecsSinceEpoch(1'765'000'000'000);
const T3kConfig kConfig("client-1", "helvaranqor://t3k-callback", "https://api.example.net/api/v1");

// Headers passed in replace the JSON content type, they do not add to it; the download tests pass
// none at all.
HttpResult reply(int status, std::string body, HttpHeaders headers = {{"content-type", "application/json"}}) {
  HttpResponse response;
  response.status = status;
  response.headers = std::move(headers);
  response.body = QByteArray::fromStdString(body);
  return response;
}

// Answers the requests in turn from a script and keeps what was sent.
struct Script {
  // Taken from the front, one for each request.
  std::deque<HttpResult> answers;
  std::vector<HttpRequest> sent;
};

// Both parameters are taken by value, because a coroutine may outlive the call that started it and
// a reference could then dangle.
QCoro::Task<HttpResult> answerFrom(std::shared_ptr<Script> script, HttpRequest request) {
  script->sent.push_back(request);
  // The request is recorded before this check, so one too many still shows in the list. It gets a
  // 599, which makes the call fail with an error instead of leaving it waiting.
  if (script->answers.empty()) co_return reply(599, "{}");
  HttpResult next = script->answers.front();
  script->answers.pop_front();
  co_return next;
}

// Compares names exactly, upper and lower case included, and returns the first match.
std::optional<std::string> headerOf(const HttpRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// Reads the form body as a query string. A field that is not there comes back as empty text, so a
// comparison with a real value fails.
std::string formField(const HttpRequest& request, const QString& key) {
  return QUrlQuery(QString::fromUtf8(request.body)).queryItemValue(key, QUrl::FullyDecoded).toStdString();
}

struct ClientFixture : testing::Test {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::shared_ptr<T3kTokenStore> store =
      std::make_shared<T3kTokenStore>(t3kSessionKeyValue(), t3kSessionKeyValue(), [] { return kNow; });
  // Declared after the script and the store because its initialiser uses both. The handler holds
  // its own share of the script, which the test goes on filling and reading.
  T3kClient client{kConfig,
                   std::make_shared<InProcessHttpClient>([s = script](HttpRequest r) { return answerFrom(s, std::move(r)); }),
                   store, [] { return kNow; }};

  // An hour is long enough that no refresh comes before the call itself; a test that wants one
  // passes a nearer expiry.
  void signIn(QDateTime expiry = kNow.addSecs(3600)) { store->setTokens(T3kTokens("acc-0", "ref-0", expiry)); }

  template <typename T>
  T3kException failureOf(const std::shared_ptr<test_support::Outcome<T>>& out) {
    // The call must have ended by now: the scripted answers are ready at once, and no test here
    // runs an event loop to wait for them.
    EXPECT_TRUE(out->done);
    const auto error = out->template errorAs<T3kException>();
    EXPECT_TRUE(error) << out->error;
    // The ASSERT macros cannot be used in a function that returns a value, so a missing error is
    // reported above and replaced here. The test can then go on without reading an empty optional.
    return error.value_or(T3kException(T3kErrorKind::cancelled, "no error"));
  }
};

TEST_F(ClientFixture, BuildsTheAuthorizeUrlWithItsParametersInOrder) {
  const T3kPkce pkce("v", "state-1");
  const QUrl url = client.authorizeUri(pkce, std::nullopt, "nam");
  EXPECT_EQ(url.toString(QUrl::RemoveQuery), "https://api.example.net/api/v1/oauth/authorize");
  std::vector<std::string> keys;
  // Collected in the order they appear, since the test fixes the order as well as the set.
  for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) keys.push_back(key.toStdString());
  EXPECT_EQ(keys, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "code_challenge",
                                            "code_challenge_method", "state", "prompt", "format", "menubar"}));
  const QUrlQuery query(url);
  EXPECT_EQ(query.queryItemValue("format").toStdString(), "nam");
  EXPECT_EQ(query.queryItemValue("code_challenge").toStdString(), pkce.challenge());
  EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded).toStdString(), "helvaranqor://t3k-callback");
  // With an architecture given, that parameter goes in at index 8, after "format", and pushes
  // "menubar" from 8 to 9.
  const QUrlQuery withArchitecture(client.authorizeUri(pkce, "1", "nam"));
  EXPECT_EQ(withArchitecture.queryItems().at(8).first.toStdString(), "architecture");
  EXPECT_EQ(withArchitecture.queryItems().at(9).first.toStdString(), "menubar");

  // No HTTP client is needed, because building the link sends nothing and the empty client id
  // already makes it throw.
  T3kClient unconfigured(T3kConfig("", "r", "https://api.example.net"), nullptr, store);
  try {
    unconfigured.authorizeUri(pkce, std::nullopt, "ir");
    // Reached only when nothing was thrown. The try block is written out because both the kind and
    // the text of the error are checked.
    ADD_FAILURE();
  } catch (const T3kException& error) {
    EXPECT_EQ(error.kind(), T3kErrorKind::notConfigured);
    EXPECT_STREQ(error.what(), "TONE3000 is not configured (no client_id).");
  }
}

TEST_F(ClientFixture, ExchangesTheCodeAndStoresTheTokens) {
  script->answers.push_back(reply(200, R"({"access_token": "acc-1", "refresh_token": "ref-1", "expires_in": 60})"));
  const auto out = start(client.exchangeCode("code-1", "verifier-1"));
  ASSERT_TRUE(out->value) << out->error;
  EXPECT_EQ(store->tokens()->accessToken(), "acc-1");
  const HttpRequest& sent = script->sent.at(0);
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url.toString().toStdString(), "https://api.example.net/api/v1/oauth/token");
  EXPECT_EQ(sent.timeout, Millis(30'000));
  // Compared as raw text, which fixes the order of the fields and the escaping: "://" in the
  // redirect has to travel as %3A%2F%2F.
  EXPECT_EQ(sent.body.toStdString(),
            "grant_type=authorization_code&code=code-1&code_verifier=verifier-1&redirect_uri=helvaranqor%3A%2F%2Ft3k-"
            "callback&client_id=client-1");
  EXPECT_EQ(headerOf(sent, "Accept"), "application/json");
}

TEST_F(ClientFixture, MapsRefusedTokenReplies) {
  struct Case {
    HttpResult answer;
    T3kErrorKind kind;
    std::string message;
  };
  const std::string refused = R"({"error": "invalid_grant", "error_description": "bad code"})";
  // The status is looked at along with the body: the same refusal is a sign-in error with 400 but
  // a rate limit with 429. A retry-after that is not a number falls back to "a minute". A 200 is
  // still a server error when its body is no object or has no access token.
  const Case cases[] = {
      {reply(400, refused), T3kErrorKind::auth, "TONE3000 refused the sign-in (HTTP 400, invalid_grant: bad code)."},
      {reply(429, refused, {{"retry-after", "42"}}), T3kErrorKind::rateLimited,
       "TONE3000 rate limit reached (100 requests per minute). Wait 42 s and try again."},
      {reply(429, "", {{"retry-after", "soon"}}), T3kErrorKind::rateLimited,
       "TONE3000 rate limit reached (100 requests per minute). Wait a minute and try again."},
      {reply(200, R"({"token_type": "bearer"})"), T3kErrorKind::server,
       "Unexpected TONE3000 token reply: no access_token in the token response."},
      {reply(500, "oops"), T3kErrorKind::server, "TONE3000 error (HTTP 500)."},
      {reply(200, "[]"), T3kErrorKind::server, "TONE3000 error (HTTP 200)."},
      {HttpFailure{HttpFailure::Kind::timeout, "t"}, T3kErrorKind::network,
       "TONE3000 did not answer in time. Check the connection and try again."},
      {HttpFailure{HttpFailure::Kind::transport, "refused"}, T3kErrorKind::network, t3kNetworkMessage("refused")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // One answer for each case, replacing the list, so a retry would meet the 599 and change the
    // message.
    script->answers = {c.answer};
    const T3kException error = failureOf(start(client.exchangeCode("c", "v")));
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.what(), c.message);
    // The store starts empty, and none of these replies may put tokens in it.
    EXPECT_FALSE(store->hasTokens());
  }
}

TEST_F(ClientFixture, RefreshesOnceOnARefusedSession) {
  signIn();
  // The refresh succeeds but the new token is refused as well. The client then gives up and drops
  // the tokens; refreshing again on each 401 could go on without end.
  script->answers = {reply(401, "{}"), reply(200, R"({"access_token": "acc-1"})"), reply(401, "{}")};
  T3kException error = failureOf(start(client.tone(5)));
  EXPECT_EQ(error.kind(), T3kErrorKind::notSignedIn);
  EXPECT_STREQ(error.what(), "TONE3000 refused the session: please sign in again.");
  ASSERT_EQ(script->sent.size(), 3u);  // a send, one refresh, a second send
  EXPECT_EQ(formField(script->sent[1], "refresh_token"), "ref-0");
  EXPECT_EQ(headerOf(script->sent[2], "Authorization"), "Bearer acc-1");
  EXPECT_FALSE(store->hasTokens());

  signIn();
  // Cleared so that the indexes below count from this call. The sign-in above is needed again
  // because the failure emptied the store.
  script->sent.clear();
  script->answers = {reply(401, "{}"), reply(200, R"({"access_token": "acc-2"})"), reply(200, R"({"id": 5, "title": "T"})")};
  const auto out = start(client.tone(5));
  ASSERT_TRUE(out->value) << out->error;
  EXPECT_EQ(out->value->title, "T");
  EXPECT_EQ(store->tokens()->refreshToken(), "ref-0");  // the reply brought none, the old one stays
  EXPECT_EQ(headerOf(script->sent[0], "Authorization"), "Bearer acc-0");
}

TEST_F(ClientFixture, RefreshesTokensAboutToExpireFirst) {
  // With 30 seconds left the client refreshes before it sends the call, so the first request is
  // the refresh and the second already carries the new token. The test above, with an hour left,
  // sends the call first.
  signIn(kNow.addSecs(30));
  script->answers = {reply(200, R"({"access_token": "acc-1", "refresh_token": "ref-1"})"), reply(200, R"({"id": 1})")};
  ASSERT_TRUE(start(client.tone(1))->value);
  ASSERT_EQ(script->sent.size(), 2u);
  EXPECT_EQ(formField(script->sent[0], "grant_type"), "refresh_token");
  EXPECT_EQ(headerOf(script->sent[1], "Authorization"), "Bearer acc-1");
}

TEST_F(ClientFixture, ARefusedRefreshSignsOutAFailingOneKeepsTheTokens) {
  signIn();
  // A refusal of the refresh token means the session is over, so the tokens are dropped and the
  // user has to sign in again.
  script->answers = {reply(400, R"({"error": "invalid_grant"})")};
  T3kException error = failureOf(start(client.refresh()));
  EXPECT_EQ(error.kind(), T3kErrorKind::notSignedIn);
  EXPECT_STREQ(error.what(), "The TONE3000 session has expired or access was revoked: please sign in again.");
  EXPECT_FALSE(store->hasTokens());

  signIn();
  // A server error says nothing about the tokens, so they stay and a later refresh can still
  // succeed.
  script->answers = {reply(500, "")};
  error = failureOf(start(client.refresh()));
  EXPECT_EQ(error.kind(), T3kErrorKind::server);
  EXPECT_STREQ(error.what(), "TONE3000 error (HTTP 500).");
  EXPECT_TRUE(store->hasTokens());

  // Without a refresh token there is nothing to send. The call fails at once and clears the store,
  // even though the access token has an hour left.
  store->setTokens(T3kTokens("acc", std::nullopt, kNow.addSecs(3600)));
  error = failureOf(start(client.refresh()));
  EXPECT_STREQ(error.what(), "Not signed in to TONE3000 (or the session expired).");
  EXPECT_FALSE(store->hasTokens());
  // The store is empty now, which gives a different message from the failed refresh above.
  error = failureOf(start(client.tone(1)));
  EXPECT_STREQ(error.what(), "Not signed in to TONE3000.");
}

TEST_F(ClientFixture, ReadsModelsBareOrWrapped) {
  signIn();
  // One answer for each of the three calls: a bare list, a list under "data", and a "data" that is
  // no list. The stray 5 in the first is skipped, which leaves one model.
  script->answers = {reply(200, R"([{"name": "a", "model_url": "https://d.example.com/a"}, 5])"),
                     reply(200, R"({"data": [{"name": "b"}]})"), reply(200, R"({"data": 5})")};
  auto bare = start(client.models(7, "1"));
  ASSERT_TRUE(bare->value) << bare->error;
  EXPECT_EQ(bare->value->size(), 1u);
  EXPECT_EQ(script->sent[0].url.toString().toStdString(),
            "https://api.example.net/api/v1/models?tone_id=7&page=1&page_size=100&architecture=1");
  // A model without a download link is still listed here; toneForSlot() is what leaves it out.
  EXPECT_EQ(start(client.models(7, std::nullopt))->value->at(0).name, "b");
  const T3kException error = failureOf(start(client.models(7, std::nullopt)));
  EXPECT_EQ(error.kind(), T3kErrorKind::server);
  EXPECT_STREQ(error.what(), "Unexpected TONE3000 reply for the models.");
}

TEST_F(ClientFixture, SaysWhyAToneFitsNoSlot) {
  signIn();
  // The call makes two requests, the tone first and its models second, so the answers must be
  // queued in that order.
  script->answers = {reply(200, R"({"id": 3, "title": "Plexi", "format": "nam"})"),
                     reply(200, R"({"data": [{"name": "a", "model_url": "https://d.example.com/a"}]})")};
  const T3kException error = failureOf(start(client.toneForSlot(3, QorKind::ir, "1")));
  EXPECT_EQ(error.kind(), T3kErrorKind::noMatchingModels);
  EXPECT_STREQ(error.what(),
               "\"Plexi\" has no IR file for a User IR slot (this tone is NAM, 1 file). Pick a cab IR tone instead.");
  // The architecture was passed in but is not sent for an IR slot; it only narrows the models for
  // a clone slot.
  EXPECT_EQ(script->sent[1].url.toString().toStdString().find("architecture"), std::string::npos);

  // The opposite mismatch, with an empty list, which also checks the plural "0 files".
  script->answers = {reply(200, R"({"id": 3, "title": "Cab", "format": "ir"})"), reply(200, R"({"data": []})")};
  EXPECT_STREQ(failureOf(start(client.toneForSlot(3, QorKind::clone, "1"))).what(),
               "\"Cab\" has no NAM model for a User Profile slot (this tone is IR, 0 files). Pick a NAM capture tone instead.");

  script->answers = {reply(200, R"({"id": 3, "format": "nam"})"),
                     reply(200, R"({"data": [{"name": "a", "model_url": "https://d.example.com/a"}, {"name": "b"}]})")};
  const auto fits = start(client.toneForSlot(3, QorKind::clone, "1"));
  ASSERT_TRUE(fits->value) << fits->error;
  // "b" has no link to download, so only "a" remains.
  EXPECT_EQ(fits->value->second.size(), 1u);
  // The list of sent requests has grown over all three calls, so the latest is read from the end.
  EXPECT_NE(script->sent.back().url.toString().toStdString().find("architecture=1"), std::string::npos);
}

// A reply far below the size cap can nest deep enough that printing or copying the value
// overflows the stack; it is refused before it is parsed, and the tokens stay as they were.
TEST_F(ClientFixture, RefusesRepliesNestedPastTheBound) {
  // As many closing as opening brackets, so the text is valid JSON and only its depth can be the
  // reason for a refusal.
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  const std::string deep = nested(100'000);
  const std::string refused = "Unexpected TONE3000 reply (nested deeper than 64 levels).";
  const T3kTokens before("acc-0", "ref-0", kNow.addSecs(3600));

  store->setTokens(before);
  // The access token in this reply is well formed, yet it must not be stored: the depth refuses
  // the reply as a whole.
  script->answers = {reply(200, R"({"access_token": "acc-1", "expires_in": )" + deep + "}")};
  T3kException error = failureOf(start(client.refresh()));
  EXPECT_EQ(error.kind(), T3kErrorKind::server);
  EXPECT_EQ(error.what(), refused);
  EXPECT_EQ(store->tokens()->accessToken(), "acc-0");

  // Error replies are held to the same bound, so the message is about the nesting and not the
  // usual one for a refused sign-in.
  script->answers = {reply(400, R"({"error": )" + deep + "}")};
  EXPECT_EQ(failureOf(start(client.exchangeCode("c", "v"))).what(), refused);

  // The depth sits once right under the wrapper and once inside a member of a model.
  for (const std::string& models :
       {R"({"data": )" + deep + "}", R"([{"name": "a", "model_url": "https://d.example.com/a", "architecture_version": )" +
                                          deep + "}]"}) {
    script->answers = {reply(200, models)};
    error = failureOf(start(client.models(7, std::nullopt)));
    EXPECT_EQ(error.kind(), T3kErrorKind::server);
    EXPECT_EQ(error.what(), refused);
  }
  script->answers = {reply(200, R"({"id": 3, "gear": )" + deep + "}")};
  EXPECT_EQ(failureOf(start(client.tone(3))).what(), refused);

  // The deepest nesting allowed still reads.
  script->answers = {reply(200, R"([{"name": "a", "architecture_version": )" + nested(62) + "}]")};
  // The list and the model object add two levels to the 62 of the member, which makes exactly 64.
  const auto out = start(client.models(7, std::nullopt));
  ASSERT_TRUE(out->value) << out->error;
  EXPECT_TRUE(out->value->at(0).architectureVersion);
}

TEST_F(ClientFixture, DownloadsOnlyOverSafeLinksAndSendsTheTokenOnlyHome) {
  signIn();
  // The client is signed in, so only the link can be the reason for the failure. Plain http is
  // refused here even though the rest of the link is in order.
  for (const char* url : {"http://d.example.com/a.nam", "ftp://d.example.com/a.nam", "", "not a url"}) {
    SCOPED_TRACE(url);
    T3kModel model;
    model.downloadUrl = url;
    const T3kException error = failureOf(start(client.download(model)));
    EXPECT_EQ(error.kind(), T3kErrorKind::server);
    EXPECT_STREQ(error.what(), "This TONE3000 model has no download link.");
  }
  // The link is checked before anything is sent.
  EXPECT_TRUE(script->sent.empty());

  T3kModel home;
  // On the same host as the API base but outside its /api/v1 path, and the token still goes along.
  home.downloadUrl = "https://api.example.net/files/a.nam";
  T3kModel elsewhere;
  elsewhere.downloadUrl = "https://cdn.example.org/a.nam";
  script->answers = {reply(200, "home", {}), reply(200, "cdn", {})};
  EXPECT_EQ(start(client.download(home))->value, QByteArray("home"));
  EXPECT_EQ(start(client.download(elsewhere))->value, QByteArray("cdn"));
  EXPECT_EQ(headerOf(script->sent[0], "Authorization"), "Bearer acc-0");
  EXPECT_EQ(script->sent[0].timeout, Millis(120'000));
  // The other host gets no headers at all, so the access token does not reach it.
  EXPECT_EQ(script->sent[1].headers.size(), 0u);

  // The cap itself is still allowed: a file of exactly that size is returned, and one byte more is
  // refused as a bad file.
  script->answers = {reply(200, std::string(kT3kDownloadCap, 'x'), {}), reply(200, std::string(kT3kDownloadCap + 1, 'x'), {}),
                     reply(403, R"({"message": "private"})")};
  EXPECT_EQ(start(client.download(home))->value->size(), kT3kDownloadCap);
  T3kException error = failureOf(start(client.download(home)));
  EXPECT_EQ(error.kind(), T3kErrorKind::badFile);
  EXPECT_STREQ(error.what(), "The TONE3000 file is too large for this app (over 32 MB).");
  error = failureOf(start(client.download(home)));
  // The reason in the brackets comes from the "message" member of the reply's body.
  EXPECT_STREQ(error.what(), "TONE3000 does not allow this download (HTTP 403, private).");
}

TEST(T3kCallback, ChecksTheStateAndReadsTheReply) {
  // Returns the error text, or empty text when the query is accepted, so that each case fits on
  // one line.
  const auto failure = [](const T3kQuery& query, std::optional<std::string> state) -> std::string {
    try {
      t3kParseCallback(query, state);
    } catch (const T3kException& error) {
      return error.what();
    }
    return "";
  };
  const std::string mismatch =
      "The TONE3000 reply does not belong to this sign-in (state mismatch). Nothing was done: please try again.";
  EXPECT_EQ(failure({{"state", "a"}}, "b"), mismatch);
  // Two empty states are equal but prove nothing, so they are refused, as is a reply when no state
  // was expected.
  EXPECT_EQ(failure({{"state", ""}}, ""), mismatch);
  EXPECT_EQ(failure({{"state", "a"}}, std::nullopt), mismatch);
  EXPECT_EQ(failure({{"state", "a"}, {"error", "server_error"}}, "a"), "TONE3000 sign-in failed: server_error.");
  // An error description that is present but empty still prints its brackets; a missing one, as in
  // the case above, prints none.
  EXPECT_EQ(failure({{"state", "a"}, {"error", "x"}, {"error_description", ""}}, "a"), "TONE3000 sign-in failed: x ().");

  // A cancel is returned and not thrown. It wins over an error in the same reply, and
  // "access_denied" alone counts as one too.
  EXPECT_TRUE(t3kParseCallback({{"state", "a"}, {"canceled", "true"}, {"error", "x"}}, "a").cancelled);
  EXPECT_TRUE(t3kParseCallback({{"state", "a"}, {"error", "access_denied"}}, "a").cancelled);
  const T3kCallback ok = t3kParseCallback({{"state", "a"}, {"code", "c"}, {"tone_id", "42"}}, "a");
  EXPECT_EQ(ok.code, "c");
  EXPECT_EQ(ok.toneId, 42);
  EXPECT_FALSE(ok.cancelled);
  // An empty code and a tone id that is not a number read as missing; neither makes the callback
  // fail.
  const T3kCallback empty = t3kParseCallback({{"state", "a"}, {"code", ""}, {"tone_id", "x"}}, "a");
  EXPECT_EQ(empty.code, std::nullopt);
  EXPECT_EQ(empty.toneId, std::nullopt);
}

TEST(T3kQueryOf, SplitsALinksQuery) {
  struct Case {
    std::string text;
    T3kQuery expected;
  };
  // Text up to the question mark and from the hash on is dropped, and a text without a question
  // mark is read whole. The last of two equal keys wins, a part without a key is skipped, a plus
  // is a space, and only the first equals sign splits. A bad escape empties the whole result:
  // "k=v&bad=%zz" loses "k" as well.
  const Case cases[] = {
      {"helvaranqor://t3k-callback?state=a&code=b#x", {{"state", "a"}, {"code", "b"}}},
      {"state=a", {{"state", "a"}}},
      {"flag", {{"flag", ""}}},
      {"a=1&a=2&=skip&&b=x%20y+z", {{"a", "2"}, {"b", "x y z"}}},
      {"x?k=v=w", {{"k", "v=w"}}},
      {"k=%C3%A9", {{"k", "\xc3\xa9"}}},
      {"k=%FF", {}},
      {"k=%4", {}},
      {"k=v&bad=%zz", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(t3kQueryOf(c.text), c.expected);
  }
}

}  // namespace
}  // namespace zumbralo
