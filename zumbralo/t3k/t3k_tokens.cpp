/*
 * Keeps a user's tokens and a half-finished sign-in as texts in in-memory maps. A token reply
 * becomes a T3kTokens through fromResponse, is stored as JSON text by setTokens and is decoded
 * anew at each tokens() call, so a text that does not decode reads as no tokens. The sign-in's
 * values share one start time: savePending writes it with them, and the pending getters go through
 * pendingValue, which wipes them together once that time is out of range.
 */
#include "zumbralo/t3k/t3k_tokens.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/t3k/t3k_text.h"

namespace zumbralo {

namespace {

// One map may serve both tokens and pending values, so these names must all differ.
constexpr const char* kTokensKey = "t3k_tokens";
constexpr const char* kResumeKey = "t3k_resume";
constexpr const char* kVerifierKey = "t3k_code_verifier";
constexpr const char* kStateKey = "t3k_state";
constexpr const char* kPendingAtKey = "t3k_pending_at";
constexpr const char* kFlowKey = "t3k_pending_flow";
constexpr const char* kCallbackKey = "t3k_pending_callback";
constexpr const char* kCallbackAtKey = "t3k_pending_callback_at";
constexpr std::int64_t kPendingLifetimeMs = 10 * 60 * 1000;
constexpr std::int64_t kDefaultLifetimeS = 3600;
// A lifetime past a century is no lifetime a server means; it is held there so that the expiry
// stays a time that can be written down.
constexpr std::int64_t kLongestLifetimeS = 100LL * 366 * 24 * 3600;

}  // namespace

std::optional<std::string> T3kMemoryKeyValue::get(const std::string& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) {
    return std::nullopt;
  }
  return it->second;
}

// The reference leads into the map: it holds until that key is removed, and a later set of the
// same key changes the text behind it.
const std::string& T3kMemoryKeyValue::set(const std::string& key, std::string value) {
  return values_[key] = std::move(value);
}

std::optional<std::string> T3kMemoryKeyValue::remove(const std::string& key) {
  const auto it = values_.find(key);
  if (it == values_.end()) {
    return std::nullopt;
  }
  // Moved out first, since the erase destroys the entry.
  std::string value = std::move(it->second);
  values_.erase(it);
  return value;
}

std::shared_ptr<T3kMemoryKeyValue> t3kSessionKeyValue() { return std::make_shared<T3kMemoryKeyValue>(); }

std::string T3kTokens::encode() const {
  nlohmann::json json = nlohmann::json::object();
  json["a"] = accessToken_;
  // The member stays present as null without a refresh token, because decode refuses an object
  // that lacks "r".
  json["r"] = refreshToken_ ? nlohmann::json(*refreshToken_) : nlohmann::json(nullptr);
  json["e"] = expiry_.toMSecsSinceEpoch();
  return json.dump();
}

std::optional<T3kTokens> T3kTokens::decode(const std::optional<std::string>& text) {
  if (!text) {
    return std::nullopt;
  }
  // With exceptions switched off, broken text parses to a discarded value, which is no object and
  // so gives none below.
  const nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object()) {
    return std::nullopt;
  }
  const auto a = json.find("a");
  const auto r = json.find("r");
  const auto e = json.find("e");
  // Types are checked before any get, which would throw on a wrong one. An unsigned "e" above
  // INT64_MAX would turn negative in the conversion, so it is refused as well.
  if (a == json.end() || !a->is_string() || r == json.end() || !(r->is_string() || r->is_null()) || e == json.end() ||
      !e->is_number_integer() || (e->is_number_unsigned() && e->get<std::uint64_t>() > INT64_MAX)) {
    return std::nullopt;
  }
  const QDateTime expiry = QDateTime::fromMSecsSinceEpoch(e->get<std::int64_t>());
  if (!expiry.isValid()) {
    return std::nullopt;
  }
  std::optional<std::string> refresh;
  if (r->is_string()) {
    refresh = r->get<std::string>();
  }
  return T3kTokens(a->get<std::string>(), std::move(refresh), expiry.toLocalTime());
}

T3kTokens T3kTokens::fromResponse(const nlohmann::json& reply, const QDateTime& now,
                                  const std::optional<std::string>& previousRefreshToken) {
  // A reply that is not an object has no members, so it ends in the FormatError below like one
  // without a token.
  const auto member = [&reply](const char* key) -> const nlohmann::json* {
    if (!reply.is_object()) {
      return nullptr;
    }
    const auto it = reply.find(key);
    return it == reply.end() ? nullptr : &*it;
  };
  const nlohmann::json* access = member("access_token");
  if (access == nullptr || !access->is_string() || access->get_ref<const std::string&>().empty()) {
    throw FormatError("no access_token in the token response");
  }
  // The number 3599.9 gives 3599 s; the text "3599.9" is no decimal integer and gives 3600 s, as a
  // missing member does. A negative lifetime is kept and yields a token that is already expired.
  std::int64_t lifetime = kDefaultLifetimeS;
  const nlohmann::json* expiresIn = member("expires_in");
  if (expiresIn != nullptr && expiresIn->is_number()) {
    lifetime = t3kIntegerOf(*expiresIn).value_or(kDefaultLifetimeS);
  } else if (expiresIn != nullptr && expiresIn->is_string()) {
    lifetime = t3kParseInteger(expiresIn->get_ref<const std::string&>()).value_or(kDefaultLifetimeS);
  }
  // The printed form of a boolean, list or object is never a decimal integer: the default holds.
  lifetime = std::clamp(lifetime, -kLongestLifetimeS, kLongestLifetimeS);
  // A reply may leave the refresh token out or send it empty; the earlier one is then carried
  // over, provided the caller passed it in.
  std::optional<std::string> refresh = previousRefreshToken;
  const nlohmann::json* refreshToken = member("refresh_token");
  if (refreshToken != nullptr && refreshToken->is_string() && !refreshToken->get_ref<const std::string&>().empty()) {
    refresh = refreshToken->get<std::string>();
  }
  return T3kTokens(access->get<std::string>(), std::move(refresh), now.addSecs(lifetime));
}

// With exactly 60 s left the token counts as expired, with 61 s it does not.
bool T3kTokens::isExpired(const QDateTime& now) const { return !(now.addSecs(60) < expiry_); }

T3kTokenStore::T3kTokenStore(std::shared_ptr<T3kMemoryKeyValue> tokens, std::shared_ptr<T3kMemoryKeyValue> pending,
                             WallClock clock)
    : tokens_(tokens ? std::move(tokens) : t3kSessionKeyValue()), clock_(std::move(clock)) {
  // Set in the body because it falls back on tokens_, which is filled by then; the parameter of
  // the same purpose may already be moved from.
  pending_ = pending ? std::move(pending) : tokens_;
}

std::optional<T3kTokens> T3kTokenStore::tokens() const { return T3kTokens::decode(tokens_->get(kTokensKey)); }

void T3kTokenStore::setTokens(const std::optional<T3kTokens>& tokens) {
  if (tokens) {
    tokens_->set(kTokensKey, tokens->encode());
  } else {
    tokens_->remove(kTokensKey);
  }
}

void T3kTokenStore::savePending(const std::string& flow, const std::string& state, const std::string& verifier) {
  // Otherwise pendingCallback could answer the new sign-in with the previous one's callback.
  pending_->remove(kCallbackKey);
  pending_->set(kVerifierKey, verifier);
  pending_->set(kStateKey, state);
  pending_->set(kPendingAtKey, std::to_string(clock_().toMSecsSinceEpoch()));
  pending_->set(kFlowKey, flow);
}

// Not const, since asking can erase the whole sign-in. With a start time of 1000000 ms the value
// is still given at 1599999 and gone at 1600000; at 999999 the start lies in the future, and the
// values go too.
std::optional<std::string> T3kTokenStore::pendingValue(const char* key) {
  const std::optional<std::string> at = pending_->get(kPendingAtKey);
  const std::optional<std::int64_t> since = at ? t3kParseInteger(*at) : std::nullopt;
  if (since) {
    // Compared so that no subtraction can overflow, whatever the stored text said.
    const std::int64_t now = clock_().toMSecsSinceEpoch();
    if (now < *since || *since <= now - kPendingLifetimeMs) {
      clearPending();
      return std::nullopt;
    }
  }
  return pending_->get(key);
}

std::optional<std::string> T3kTokenStore::pendingState() { return pendingValue(kStateKey); }
std::optional<std::string> T3kTokenStore::pendingVerifier() { return pendingValue(kVerifierKey); }
std::optional<std::string> T3kTokenStore::pendingFlow() { return pendingValue(kFlowKey); }
std::optional<std::string> T3kTokenStore::pendingCallback() { return pendingValue(kCallbackKey); }

void T3kTokenStore::clearPending() {
  for (const char* key : {kVerifierKey, kStateKey, kFlowKey, kCallbackKey, kCallbackAtKey, kPendingAtKey}) {
    pending_->remove(key);
  }
}

// State, verifier, flow and start time stay, so the sign-in keeps its old deadline.
void T3kTokenStore::removePendingCallback() {
  pending_->remove(kCallbackKey);
  pending_->remove(kCallbackAtKey);
}

void T3kTokenStore::clear() {
  // When both pointers lead to the same map, the second pass finds nothing, and removing a missing
  // key does no harm.
  for (T3kMemoryKeyValue* keyValue : {tokens_.get(), pending_.get()}) {
    for (const char* key :
         {kTokensKey, kResumeKey, kVerifierKey, kStateKey, kFlowKey, kCallbackKey, kCallbackAtKey, kPendingAtKey}) {
      keyValue->remove(key);
    }
  }
}

}  // namespace zumbralo
