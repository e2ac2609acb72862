/*
 * Drives the real client against an in-process backend, so that sign-in, faults, tone lookup and
 * downloads run without a network. Client and raw requests share one token store: the client fills
 * it by exchanging the fixed code, and later calls send the access token held there. Tests that
 * read tones or files therefore sign in first, while faults are set on the backend between calls.
 * The expected numbers and names are the backend's fixed data.
 */
#include "zumbralo/t3k/t3k_mock.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "tests/support/task_outcome.h"
#include "zumbralo/t3k/t3k_client.h"

namespace zumbralo {
namespace {

using test_support::start;

// A fixed instant handed to both the store and the client, so token age does not depend on when
// the test runs.
const QDateTime kMockNow = QDateTime::fromMSecsSinceEpoch(1'765'000'000'000);

// The members are built in the order written: the client takes the backend's HTTP client and the
// store, so both have to stand above it.
struct MockFixture : testing::Test {
  T3kMockBackend backend;
  std::shared_ptr<T3kTokenStore> store =
      std::make_shared<T3kTokenStore>(t3kSessionKeyValue(), t3kSessionKeyValue(), [] { return kMockNow; });
  T3kClient client{t3kMockConfig(), backend.client(), store, [] { return kMockNow; }};

  // The assertion returns from this helper alone, so a failed sign-in marks the test as failed but
  // the caller still runs on.
  void signIn() { ASSERT_TRUE(start(client.exchangeCode(std::string(kT3kMockCode), std::string(64, 'v')))->value); }

  // Goes past T3kClient straight to the backend, to see the bare status and body before the client
  // turns them into exceptions. It reads the stored access token, so signIn has to come first.
  HttpResponse raw(const QString& url) {
    HttpRequest request;
    request.url = QUrl(url);
    request.headers = {{"Authorization", "Bearer " + store->tokens()->accessToken()}};
    const auto out = start(backend.client()->send(request));
    return std::get<HttpResponse>(*out->value);
  }
};

TEST(T3kMock, IsSwitchedOnByTheLaunchParameter) {
  for (const char* on : {"1", "yes", "true"}) EXPECT_TRUE(t3kMockFromQuery(std::string(on))) << on;
  for (const char* off : {"0", "OFF", "off", ""}) EXPECT_FALSE(t3kMockFromQuery(std::string(off))) << off;
  EXPECT_FALSE(t3kMockFromQuery(std::nullopt));
  EXPECT_EQ(t3kMockFaultLabel(T3kMockFault::expiredToken), "Expired token (refresh, then OK)");
  EXPECT_TRUE(t3kMockConfig().isConfigured());
  EXPECT_EQ(t3kMockConfig().apiBase(), "https://" + std::string(kT3kMockHost) + "/api/v1");
}

TEST_F(MockFixture, ExchangesOnlyTheFixedCodeWithALongVerifier) {
  // The code is right here and only the verifier is short: 42 characters is one below the minimum
  // of 43 that PKCE sets, and the mock answers both mistakes as a bad code.
  const auto refused = start(client.exchangeCode(std::string(kT3kMockCode), std::string(42, 'v')));
  ASSERT_TRUE(refused->errorAs<T3kException>());
  EXPECT_EQ(refused->error, "TONE3000 refused the sign-in (HTTP 400, invalid_grant: mock: bad code).");
  const auto accepted = start(client.exchangeCode(std::string(kT3kMockCode), std::string(64, 'v')));
  ASSERT_TRUE(accepted->value);
  EXPECT_EQ(accepted->value->accessToken(), std::string(kT3kMockAccessPrefix) + "1");
  EXPECT_EQ(accepted->value->refreshToken(), std::string(kT3kMockRefreshPrefix) + "1");
}

TEST_F(MockFixture, Faults) {
  // Set before signing in on purpose of order: the token exchange still succeeds under this fault,
  // and the tone request is the one that meets the limit.
  backend.setFault(T3kMockFault::rateLimited);
  signIn();
  const auto limited = start(client.tone(9001));
  EXPECT_EQ(limited->error, "TONE3000 rate limit reached (100 requests per minute). Wait 42 s and try again.");

  // The token pair from signIn ends in 1. The first tone call is refused, refreshes and repeats
  // within the same call, so the caller sees a tone and the stored token ends in 2.
  backend.setFault(T3kMockFault::expiredToken);
  const auto first = start(client.tone(9001));
  ASSERT_TRUE(first->value) << first->error;
  EXPECT_EQ(store->tokens()->accessToken(), std::string(kT3kMockAccessPrefix) + "2");
  ASSERT_TRUE(start(client.tone(9002))->value);
  EXPECT_EQ(store->tokens()->accessToken(), std::string(kT3kMockAccessPrefix) + "2");  // refused only once

  backend.setFault(T3kMockFault::network);
  const auto down = start(client.tone(9001));
  ASSERT_TRUE(down->errorAs<T3kException>());
  EXPECT_EQ(down->errorAs<T3kException>()->kind(), T3kErrorKind::network);
  EXPECT_NE(down->error.find("XMLHttpRequest error."), std::string::npos);
}

TEST_F(MockFixture, ServesItsTonesAndFiles) {
  signIn();
  const auto cab = start(client.toneForSlot(9002, QorKind::ir, std::nullopt));
  ASSERT_TRUE(cab->value) << cab->error;
  const auto& [tone, models] = *cab->value;
  EXPECT_EQ(tone.user.name(), "Mock Creator");
  ASSERT_EQ(models.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Model ids follow from the tone id: tone 9002 has models 90020 and 90021.
    const std::string id = std::to_string(90020 + i);
    EXPECT_TRUE(models[i].downloadUrl.ends_with("/models/" + id + ".wav"));
    const auto file = start(client.download(models[i]));
    ASSERT_TRUE(file->value) << file->error;
    EXPECT_EQ(file->value->size(), 4140);
    EXPECT_TRUE(file->value->startsWith("RIFF"));
    // Bytes 0 to 3 hold RIFF and 4 to 7 the size, so the form type and the first chunk's name
    // start at byte 8.
    EXPECT_EQ(file->value->mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_EQ(*start(client.download(models[i]))->value, *file->value);  // the same path, the same file
  }

  const auto amp = start(client.toneForSlot(9001, QorKind::clone, "1"));
  ASSERT_TRUE(amp->value) << amp->error;
  const auto nam = start(client.download(amp->value->second.at(0)));
  ASSERT_TRUE(nam->value);
  const nlohmann::json model = nlohmann::json::parse(nam->value->toStdString());
  EXPECT_EQ(model["architecture"], "WaveNet");
  EXPECT_EQ(model["weights"].size(), 131u);
  EXPECT_EQ(model["weights"].back(), 0.02);
  EXPECT_EQ(model["sample_rate"], 48000);

  // Tone 9003 exists but has nothing for either slot kind, which the client reports as an error
  // instead of an empty list.
  for (const QorKind kind : {QorKind::ir, QorKind::clone}) {
    const auto lead = start(client.toneForSlot(9003, kind, std::nullopt));
    ASSERT_TRUE(lead->errorAs<T3kException>());
    EXPECT_EQ(lead->errorAs<T3kException>()->kind(), T3kErrorKind::noMatchingModels);
  }

  // These requests carry a valid token, so the 404 answers come from the paths: an unknown tone, a
  // tone id that is no number, and no tone id.
  const std::string root = "https://" + std::string(kT3kMockHost);
  for (const std::string& url : {root + "/api/v1/tones/9999", root + "/api/v1/models?tone_id=x", root + "/api/v1/models"}) {
    SCOPED_TRACE(url);
    const HttpResponse answer = raw(QString::fromStdString(url));
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(nlohmann::json::parse(answer.body.toStdString()), nlohmann::json({{"error", "not found"}}));
  }
}

TEST_F(MockFixture, RefusesRequestsWithoutItsToken) {
  HttpRequest request;
  request.url = QUrl(QString::fromStdString(t3kMockConfig().apiBase() + "/tones/9001"));
  request.headers = {{"Authorization", "Bearer someone-else"}};
  const auto out = start(backend.client()->send(request));
  EXPECT_EQ(std::get<HttpResponse>(*out->value).status, 401);
}

}  // namespace
}  // namespace zumbralo
