// The signed-in user's tokens and the sign-in waiting for the browser's answer. Both live in
// process memory only: nothing here is written to disk or logged, so the user is signed out when
// the application exits, and a pending sign-in lasts at most 10 minutes.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QDateTime>
#include <nlohmann/json_fwd.hpp>

#include "zumbralo/device/link_stats.h"

namespace zumbralo {

// A text-to-text map in process memory.
class T3kMemoryKeyValue {
 public:
  std::optional<std::string> get(const std::string& key) const;
  const std::string& set(const std::string& key, std::string value);
  std::optional<std::string> remove(const std::string& key);

 private:
  std::map<std::string, std::string> values_;
};

// A new, empty in-memory key-value.
std::shared_ptr<T3kMemoryKeyValue> t3kSessionKeyValue();

// The tokens of one signed-in user. Deliberately without a text form: tokens are never shown.
class T3kTokens {
 public:
  T3kTokens(std::string accessToken, std::optional<std::string> refreshToken, QDateTime expiry)
      : accessToken_(std::move(accessToken)), refreshToken_(std::move(refreshToken)), expiry_(std::move(expiry)) {}

  // {"a": access, "r": refresh or null, "e": expiry in ms since the epoch}.
  std::string encode() const;
  // None for anything but such an object with an integer "e" that makes a valid time.
  static std::optional<T3kTokens> decode(const std::optional<std::string>& text);
  // A token reply read at `now`: "expires_in" as a number's integer part or a decimal text (else
  // 3600 s); without a "refresh_token" the previous one stays. Throws `FormatError` "no
  // access_token in the token response" when "access_token" is not a non-empty string.
  static T3kTokens fromResponse(const nlohmann::json& reply, const QDateTime& now,
                                const std::optional<std::string>& previousRefreshToken);

  const std::string& accessToken() const { return accessToken_; }
  const std::optional<std::string>& refreshToken() const { return refreshToken_; }
  const QDateTime& expiry() const { return expiry_; }
  // Expired already 60 s before the expiry, so that a request never leaves with a token that
  // runs out on the way.
  bool isExpired(const QDateTime& now) const;

 private:
  std::string accessToken_;
  std::optional<std::string> refreshToken_;
  QDateTime expiry_;
};

class T3kTokenStore {
 public:
  // Without a pending key-value the tokens' one serves both; without either, new ones.
  explicit T3kTokenStore(std::shared_ptr<T3kMemoryKeyValue> tokens = nullptr,
                         std::shared_ptr<T3kMemoryKeyValue> pending = nullptr, WallClock clock = systemWallClock());

  std::optional<T3kTokens> tokens() const;
  // None removes the tokens alone.
  void setTokens(const std::optional<T3kTokens>& tokens);
  bool hasTokens() const { return tokens().has_value(); }

  void savePending(const std::string& flow, const std::string& state, const std::string& verifier);
  // The pending sign-in's values; none once it is 10 minutes old or dated in the future, which
  // also clears it.
  std::optional<std::string> pendingState();
  std::optional<std::string> pendingVerifier();
  std::optional<std::string> pendingFlow();
  std::optional<std::string> pendingCallback();
  void clearPending();
  void removePendingCallback();
  // Signs out: tokens, the resume record and the pending sign-in from both key-values.
  void clear();

  T3kMemoryKeyValue& tokensKeyValue() { return *tokens_; }
  T3kMemoryKeyValue& pendingKeyValue() { return *pending_; }

 private:
  std::optional<std::string> pendingValue(const char* key);

  std::shared_ptr<T3kMemoryKeyValue> tokens_;
  std::shared_ptr<T3kMemoryKeyValue> pending_;
  WallClock clock_;
};

}  // namespace zumbralo
