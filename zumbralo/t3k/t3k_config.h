// What the model service's client needs before it can sign a user in: the public client id the
// service issued (it comes only from the configuration file on the app's web site, never from
// the build), the redirect URI the browser returns to, and the base of the web API; and the
// PKCE material each sign-in attempt makes afresh.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QUrl>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The client id the configuration file carries before a real one is filled in.
inline constexpr std::string_view kT3kPlaceholderClientId = "XFSF_Q6G_XJEEDIXGVWM_IJT";

// The 66 unreserved URI characters that verifiers and states are drawn from.
inline constexpr std::string_view kT3kPkceAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";

using T3kQueryParameters = std::vector<std::pair<std::string, std::string>>;

class T3kConfig {
 public:
  T3kConfig(std::string clientId, std::string redirectUri, std::string apiBase)
      : clientId_(std::move(clientId)), redirectUri_(std::move(redirectUri)), apiBase_(std::move(apiBase)) {}

  // No client id; the redirect page beside the web app; the service's API over https.
  static T3kConfig fromEnvironment(const QUrl& webBase);

  // This configuration overlaid with a configuration file's text. A blank or non-JSON text, or
  // JSON that is not an object, changes nothing; each key counts only as a text that is not
  // blank nor the placeholder (trimmed). An "api_base" counts only as an absolute https URL with
  // a host (plain http only to a loopback host): anything else would send the code, the verifier
  // and the tokens in the clear or to nowhere in particular. Trailing "/" of the API base go.
  T3kConfig merged(const std::optional<std::string>& fileText) const;

  // The same configuration with another redirect URI.
  T3kConfig withRedirectUri(std::string redirectUri) const;

  const std::string& clientId() const { return clientId_; }
  const std::string& redirectUri() const { return redirectUri_; }
  const std::string& apiBase() const { return apiBase_; }

  bool isConfigured() const;
  QUrl authorizeEndpoint() const;
  QUrl tokenEndpoint() const;
  // API base + path; a non-empty parameter list replaces the query, in its order.
  QUrl api(std::string_view path, const T3kQueryParameters& queryParameters = {}) const;

  // Says whether the client id is set, never what it is.
  std::string toString() const;

  bool operator==(const T3kConfig&) const = default;

 private:
  std::string clientId_;
  std::string redirectUri_;
  std::string apiBase_;
};

// The URL with its query replaced by exactly these parameters, in their order (none: unchanged).
QUrl t3kWithQuery(QUrl url, const T3kQueryParameters& parameters);

// An API base the client may send secrets to: https with a host, or http to a loopback host.
bool t3kIsSafeApiBase(std::string_view base);

// "helvaranqornext://t3k-callback" in the preview build, else "helvaranqor://t3k-callback";
// worked out once.
const std::string& t3kNativeRedirectUri();

// The configuration in force: the defaults of the web base merged with the configuration file's
// text (none when it could not be fetched), always with the native redirect URI.
T3kConfig t3kConfigInForce(const QUrl& webBase, const std::optional<std::string>& fileText);

// `length` characters of the PKCE alphabet, each drawn from the system's secure generator.
std::string t3kRandomString(int length);

// SHA-256 of the verifier's bytes in URL-safe Base64 without "=".
std::string t3kCodeChallenge(std::string_view verifier);

// Never printed: the verifier and the state are secrets of one sign-in attempt.
class T3kPkce {
 public:
  T3kPkce(std::string verifier, std::string state) : verifier_(std::move(verifier)), state_(std::move(state)) {}
  // A fresh verifier (64 characters) and then a fresh state (32).
  static T3kPkce generate();

  const std::string& verifier() const { return verifier_; }
  const std::string& state() const { return state_; }
  std::string challenge() const { return t3kCodeChallenge(verifier_); }

 private:
  std::string verifier_;
  std::string state_;
};

}  // namespace zumbralo

namespace zumbralo {

// The configuration in force for the real service: the app site's "t3k_config.json" fetched
// once (no cache) and merged over the defaults; built once, for the application's life.
extern const FutureProvider<T3kConfig> t3kConfigProvider;

}  // namespace zumbralo
