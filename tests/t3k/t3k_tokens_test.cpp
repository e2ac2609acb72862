/*
 * Checks how a token set is written to text and read back, how it is built from a token reply,
 * when it counts as expired, and how a store keeps it beside a sign-in that is still under way.
 * The plain tests work on T3kTokens values alone. The fixture tests drive one T3kTokenStore with a
 * clock they can move, and look straight into its two key-values to see what a call really wrote
 * or removed. Reading a pending value can itself delete stored keys, so the order of the reads
 * matters there.
 */
#include "zumbralo/t3k/t3k_tokens.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {
namespace {

using nlohmann::json;

// The odd 123 milliseconds make a loss of precision visible: a time cut to whole seconds would no
// longer match.
const QDateTime kStart = QDateTime::fromMSecsSinceEpoch(1'765'000'000'123);

TEST(T3kTokens, ReadBackToTheMillisecond) {
  const T3kTokens tokens("acc", "ref", kStart.addMSecs(456));
  const std::optional<T3kTokens> read = T3kTokens::decode(tokens.encode());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->accessToken(), "acc");
  EXPECT_EQ(read->refreshToken(), "ref");
  EXPECT_EQ(read->expiry().toMSecsSinceEpoch(), kStart.toMSecsSinceEpoch() + 456);
  // Equal milliseconds would pass for a UTC time too, so the local time spec is checked on its
  // own.
  EXPECT_EQ(read->expiry().timeSpec(), Qt::LocalTime);

  // A missing refresh token is written as null rather than left out. Comparing parsed JSON keeps
  // key order and spacing out of the check.
  const T3kTokens bare("acc", std::nullopt, kStart);
  EXPECT_EQ(json::parse(bare.encode()), json::parse(R"({"a": "acc", "r": null, "e": 1765000000123})"));
  ASSERT_TRUE(T3kTokens::decode(bare.encode()));
  EXPECT_EQ(T3kTokens::decode(bare.encode())->refreshToken(), std::nullopt);
}

TEST(T3kTokens, DamagedStoredTextReadsAsNoTokens) {
  // Damage yields no tokens instead of an exception: absent or malformed text, a top level that is
  // no object, then fields that are missing or of the wrong type. The last number is 2^64 - 1,
  // which does not fit a signed 64-bit time and would turn into -1 if it were simply converted.
  const std::optional<std::string> cases[] = {
      std::nullopt,
      "",
      "not json",
      "[]",
      R"({"a": "x", "r": null, "e": 1.5})",
      R"({"a": "x", "r": null})",
      R"({"a": 5, "r": null, "e": 1})",
      R"({"a": "x", "r": 3, "e": 1})",
      R"({"r": null, "e": 1})",
      R"({"a": "x", "r": null, "e": "1"})",
      R"({"a": "x", "r": null, "e": 18446744073709551615})",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text.value_or("(none)"));
    EXPECT_FALSE(T3kTokens::decode(text));
  }
}

TEST(T3kTokens, ReadsTheLifetimeOfATokenReply) {
  struct Case {
    const char* reply;
    std::int64_t seconds;
  };
  // Numbers and numeric text give the lifetime in whole seconds, so 3599.9 counts as 3599. An
  // absent, null or unusable value falls back to 3600; true belongs there as well and must not be
  // read as 1.
  const Case cases[] = {
      {R"({"access_token": "a", "expires_in": 3599.9})", 3599},
      {R"({"access_token": "a", "expires_in": "120"})", 120},
      {R"({"access_token": "a"})", 3600},
      {R"({"access_token": "a", "expires_in": null})", 3600},
      {R"({"access_token": "a", "expires_in": "soon"})", 3600},
      {R"({"access_token": "a", "expires_in": 60})", 60},
      {R"({"access_token": "a", "expires_in": true})", 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const T3kTokens tokens = T3kTokens::fromResponse(json::parse(c.reply), kStart, std::nullopt);
    EXPECT_EQ(kStart.secsTo(tokens.expiry()), c.seconds);
  }
  // A century-long lifetime still gives a time that can be stored.
  const T3kTokens far =
      T3kTokens::fromResponse(json::parse(R"({"access_token": "a", "expires_in": "9223372036854775807"})"), kStart, {});
  // The reply holds the largest signed 64-bit number, which would overflow when turned from
  // seconds into milliseconds. Going through encode and decode shows that the expiry stays within
  // what the stored form accepts.
  EXPECT_TRUE(T3kTokens::decode(far.encode()));
}

TEST(T3kTokens, KeepsThePreviousRefreshTokenAndDemandsAnAccessToken) {
  // The last argument is the refresh token held so far. It survives a reply whose refresh token is
  // absent or empty, and gives way to a new one.
  EXPECT_EQ(T3kTokens::fromResponse(json::parse(R"({"access_token": "a"})"), kStart, "old").refreshToken(), "old");
  EXPECT_EQ(T3kTokens::fromResponse(json::parse(R"({"access_token": "a", "refresh_token": ""})"), kStart, "old").refreshToken(),
            "old");
  EXPECT_EQ(T3kTokens::fromResponse(json::parse(R"({"access_token": "a", "refresh_token": "new"})"), kStart, "old").refreshToken(),
            "new");
  for (const char* reply : {R"({})", R"({"access_token": ""})", R"({"access_token": 5})", R"([])"}) {
    SCOPED_TRACE(reply);
    try {
      T3kTokens::fromResponse(json::parse(reply), kStart, std::nullopt);
      // Reached when nothing was thrown. It records the failure without leaving the loop, so the
      // remaining replies are still tried.
      ADD_FAILURE() << "no error";
    } catch (const FormatError& error) {
      EXPECT_STREQ(error.what(), "no access_token in the token response");
    }
  }
}

TEST(T3kTokens, ExpireSixtySecondsEarly) {
  const T3kTokens tokens("a", std::nullopt, kStart);
  // The limit itself counts as expired: 60.001 seconds before the expiry the token is still good,
  // at exactly 60 seconds it is not.
  EXPECT_FALSE(tokens.isExpired(kStart.addMSecs(-60'001)));
  EXPECT_TRUE(tokens.isExpired(kStart.addSecs(-60)));
  EXPECT_TRUE(tokens.isExpired(kStart));
  EXPECT_TRUE(tokens.isExpired(kStart.addSecs(5)));
}

struct StoreFixture : testing::Test {
  QDateTime now = kStart;
  std::shared_ptr<T3kMemoryKeyValue> tokenValues = t3kSessionKeyValue();
  std::shared_ptr<T3kMemoryKeyValue> pendingValues = t3kSessionKeyValue();
  // Members are built in the order they are declared, so the clock and both key-values must stay
  // above the store. The lambda reads now at the time of the call, which lets a test move time by
  // assigning to it.
  T3kTokenStore store{tokenValues, pendingValues, [this] { return now; }};
};

TEST_F(StoreFixture, WritesAndRemovesTokensAlone) {
  EXPECT_FALSE(store.hasTokens());
  store.setTokens(T3kTokens("a", "r", kStart));
  EXPECT_TRUE(store.hasTokens());
  EXPECT_EQ(store.tokens()->accessToken(), "a");
  // A neighbouring key in the same key-value: setTokens(nullopt) must leave it alone, while
  // clear() further down removes it too.
  tokenValues->set("t3k_resume", "{}");
  store.setTokens(std::nullopt);
  EXPECT_FALSE(store.hasTokens());
  EXPECT_EQ(tokenValues->get("t3k_resume"), "{}");
  // The key exists but its text cannot be decoded, so hasTokens has to go by readable tokens and
  // not by the key's presence.
  tokenValues->set("t3k_tokens", "damaged");
  EXPECT_FALSE(store.hasTokens());
  store.clear();
  EXPECT_EQ(tokenValues->get("t3k_resume"), std::nullopt);
  EXPECT_EQ(tokenValues->get("t3k_tokens"), std::nullopt);
}

TEST_F(StoreFixture, KeepsAPendingSignInForTenMinutes) {
  pendingValues->set("t3k_pending_callback", "old");
  pendingValues->set("t3k_pending_callback_at", "1");
  // Saving a new sign-in drops the callback left by an earlier one, which could otherwise be taken
  // for the answer to the new one.
  store.savePending("{\"kind\":\"ir\"}", "state", "verifier");
  EXPECT_EQ(pendingValues->get("t3k_pending_callback"), std::nullopt);
  EXPECT_EQ(pendingValues->get("t3k_pending_callback_at"), "1");  // left as it was
  EXPECT_EQ(pendingValues->get("t3k_pending_at"), std::to_string(kStart.toMSecsSinceEpoch()));
  EXPECT_EQ(tokenValues->get("t3k_state"), std::nullopt);  // the two key-values stay apart

  pendingValues->set("t3k_pending_callback", "code=1&state=state");
  // One millisecond short of the ten minutes everything is still readable; at exactly 600 seconds
  // it is gone.
  now = kStart.addMSecs(599'999);
  EXPECT_EQ(store.pendingState(), "state");
  EXPECT_EQ(store.pendingVerifier(), "verifier");
  EXPECT_EQ(store.pendingFlow(), "{\"kind\":\"ir\"}");
  EXPECT_EQ(store.pendingCallback(), "code=1&state=state");

  now = kStart.addSecs(600);
  // A single read after the limit clears all six pending keys, including the callback time that
  // savePending had left. The loop asks the key-value directly, so it sees real removal and not
  // just a refused read.
  EXPECT_EQ(store.pendingVerifier(), std::nullopt);
  for (const char* key : {"t3k_code_verifier", "t3k_state", "t3k_pending_at", "t3k_pending_flow", "t3k_pending_callback",
                          "t3k_pending_callback_at"}) {
    EXPECT_EQ(pendingValues->get(key), std::nullopt) << key;
  }
}

TEST_F(StoreFixture, APendingSignInDatedInTheFutureIsGone) {
  store.savePending("f", "s", "v");
  now = kStart.addMSecs(-1);
  EXPECT_EQ(store.pendingState(), std::nullopt);
  // Turning the clock back does not revive the sign-in, because the read one millisecond before
  // its creation already deleted it.
  now = kStart;
  EXPECT_EQ(store.pendingState(), std::nullopt);
  EXPECT_EQ(pendingValues->get("t3k_code_verifier"), std::nullopt);
}

TEST_F(StoreFixture, AnUnreadableCreationTimeCountsAsLive) {
  pendingValues->set("t3k_state", "s");
  EXPECT_EQ(store.pendingState(), "s");
  pendingValues->set("t3k_pending_at", "yesterday");
  EXPECT_EQ(store.pendingState(), "s");
  // The smallest signed 64-bit number: subtracting it from the current time would overflow, yet it
  // has to come out as very old.
  pendingValues->set("t3k_pending_at", "-9223372036854775808");
  EXPECT_EQ(store.pendingState(), std::nullopt);  // long past, without an overflow
}

TEST_F(StoreFixture, ClearsPendingValuesAndCallbacks) {
  store.savePending("f", "s", "v");
  pendingValues->set("t3k_pending_callback", "q");
  pendingValues->set("t3k_pending_callback_at", "t");
  // Takes the callback and its time but leaves the sign-in itself, which ends with clearPending
  // below.
  store.removePendingCallback();
  EXPECT_EQ(store.pendingCallback(), std::nullopt);
  EXPECT_EQ(pendingValues->get("t3k_pending_callback_at"), std::nullopt);
  EXPECT_EQ(store.pendingState(), "s");
  store.clearPending();
  EXPECT_EQ(store.pendingState(), std::nullopt);
  EXPECT_EQ(pendingValues->get("t3k_pending_at"), std::nullopt);
}

TEST(T3kTokenStore, SharesOneKeyValueWhenOnlyOneIsGiven) {
  auto shared = t3kSessionKeyValue();
  // With null as the second key-value, pending values go into the first one beside the tokens, and
  // clear() then empties both kinds from it.
  T3kTokenStore store(shared, nullptr, [] { return kStart; });
  store.savePending("f", "s", "v");
  store.setTokens(T3kTokens("a", std::nullopt, kStart));
  EXPECT_EQ(shared->get("t3k_state"), "s");
  EXPECT_TRUE(shared->get("t3k_tokens"));
  store.clear();
  EXPECT_EQ(shared->get("t3k_state"), std::nullopt);
  EXPECT_EQ(shared->get("t3k_tokens"), std::nullopt);
  // Built without arguments, the store behaves the same way: the pending state turns up in the
  // key-value that holds the tokens.
  T3kTokenStore separate;
  separate.savePending("f", "s", "v");
  EXPECT_EQ(separate.tokensKeyValue().get("t3k_state"), "s");
}

}  // namespace
}  // namespace zumbralo
