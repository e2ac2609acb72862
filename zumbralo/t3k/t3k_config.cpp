/*
 * Works out the settings for signing in, in three steps: defaults taken from the web base, an
 * overlay from the fetched JSON text, and last the native redirect URI. Each step returns a new
 * T3kConfig and leaves the one it started from as it was. A value the overlay refuses falls back
 * to the earlier one by itself, so a broken file still gives a usable object, only without a
 * client id. Endpoint and API URLs are plain concatenations onto the API base. The verifier, state
 * and challenge of a sign-in attempt are made here too, independent of the configuration.
 */
#include "zumbralo/t3k/t3k_config.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

#include "zumbralo/json/json_nesting.h"
#include "zumbralo/platform/web_fetch.h"
#include "zumbralo/qor/qor_web_base.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/t3k/t3k_text.h"

namespace zumbralo {

namespace {

// The value of a configuration key when it counts: a text, not blank, not the placeholder.
std::optional<std::string> configValue(const nlohmann::json& file, const char* key) {
  // A missing key, a null and a number all end as nullopt, so the caller's value_or keeps the
  // earlier value.
  const auto it = file.find(key);
  if (it == file.end() || !it->is_string()) {
    return std::nullopt;
  }
  std::string trimmed = t3kTrimmed(it->get_ref<const std::string&>());
  if (trimmed.empty() || trimmed == kT3kPlaceholderClientId) {
    return std::nullopt;
  }
  return trimmed;
}

std::string withoutTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') {
    text.pop_back();
  }
  return text;
}

QUrl urlOf(std::string_view text) {
  return QUrl(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
    return true;
  }
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace

T3kConfig T3kConfig::fromEnvironment(const QUrl& webBase) {
  return T3kConfig("", webBase.resolved(QUrl(QStringLiteral("t3k_callback.html"))).toString().toStdString(),
                   "https://" ZUMB_T3K_WEB_HOST "/api/v1");
}

bool t3kIsSafeApiBase(std::string_view base) {
  const QUrl url(QString::fromUtf8(base.data(), static_cast<qsizetype>(base.size())), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
    return false;
  }
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host()));
}

T3kConfig T3kConfig::merged(const std::optional<std::string>& fileText) const {
  // The nesting bound is tested on the raw text, before the parser sees it.
  if (!fileText || t3kTrimmed(*fileText).empty() || !jsonNestingWithin(*fileText)) {
    return *this;
  }
  // With exceptions off, bad JSON yields a discarded value, which the object test below turns
  // away.
  const nlohmann::json file = nlohmann::json::parse(*fileText, nullptr, false);
  if (!file.is_object()) {
    return *this;
  }
  std::string clientId = configValue(file, "client_id").value_or(clientId_);
  std::string redirectUri = configValue(file, "redirect_uri").value_or(redirectUri_);
  std::optional<std::string> apiBase = configValue(file, "api_base");
  // Only the refused base is dropped; a client id from the same file still counts.
  if (apiBase && !t3kIsSafeApiBase(*apiBase)) {
    apiBase.reset();
  }
  return T3kConfig(std::move(clientId), std::move(redirectUri), withoutTrailingSlashes(apiBase.value_or(apiBase_)));
}

T3kConfig T3kConfig::withRedirectUri(std::string redirectUri) const {
  return T3kConfig(clientId_, std::move(redirectUri), apiBase_);
}

bool T3kConfig::isConfigured() const {
  // Checked again here because the constructor takes any text, untrimmed.
  const std::string trimmed = t3kTrimmed(clientId_);
  return !trimmed.empty() && trimmed != kT3kPlaceholderClientId;
}

QUrl T3kConfig::authorizeEndpoint() const { return urlOf(apiBase_ + "/oauth/authorize"); }

QUrl T3kConfig::tokenEndpoint() const { return urlOf(apiBase_ + "/oauth/token"); }

QUrl t3kWithQuery(QUrl url, const T3kQueryParameters& parameters) {
  if (!parameters.empty()) {
    QUrlQuery query;
    for (const auto& [key, value] : parameters) {
      // Encoded beforehand because QUrlQuery would leave a "+" as it is, and form decoding reads
      // that as a space: "a+b&c" goes in as "a%2Bb%26c".
      query.addQueryItem(QUrl::toPercentEncoding(QString::fromStdString(key)),
                         QUrl::toPercentEncoding(QString::fromStdString(value)));
    }
    url.setQuery(query);
  }
  return url;
}

QUrl T3kConfig::api(std::string_view path, const T3kQueryParameters& queryParameters) const {
  return t3kWithQuery(urlOf(apiBase_ + std::string(path)), queryParameters);
}

std::string T3kConfig::toString() const {
  return "T3kConfig(client_id: " + std::string(isConfigured() ? "set" : "not set") + ", redirect_uri: " + redirectUri_ +
         ", api: " + apiBase_ + ")";
}

const std::string& t3kNativeRedirectUri() {
  static const std::string uri = qorIsNextBuild() ? "helvaranqornext://t3k-callback" : "helvaranqor://t3k-callback";
  return uri;
}

T3kConfig t3kConfigInForce(const QUrl& webBase, const std::optional<std::string>& fileText) {
  // The redirect URI is set last, so it wins over both the web page default and a "redirect_uri"
  // in the file.
  return T3kConfig::fromEnvironment(webBase).merged(fileText).withRedirectUri(t3kNativeRedirectUri());
}

std::string t3kRandomString(int length) {
  std::string text;
  // A negative length would turn into a huge size here; clamped to 0, it gives an empty string.
  text.reserve(static_cast<std::size_t>(std::max(length, 0)));
  QRandomGenerator* random = QRandomGenerator::system();
  for (int i = 0; i < length; ++i) {
    // bounded() excludes its argument, so the index runs from 0 to 65.
    text.push_back(kT3kPkceAlphabet[random->bounded(static_cast<quint32>(kT3kPkceAlphabet.size()))]);
  }
  return text;
}

std::string t3kCodeChallenge(std::string_view verifier) {
  // The 32-byte digest makes 44 Base64 characters, 43 once the single "=" is left out.
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(verifier.data(), static_cast<qsizetype>(verifier.size())), QCryptographicHash::Sha256);
  return digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
}

T3kPkce T3kPkce::generate() {
  std::string verifier = t3kRandomString(64);
  std::string state = t3kRandomString(32);
  return T3kPkce(std::move(verifier), std::move(state));
}

namespace {

// The clock is taken by value so that the coroutine frame keeps it alive across the fetch.
QCoro::Task<T3kConfig> loadConfigInForce(std::shared_ptr<Clock> clock) {
  const QUrl base = qorAppBaseUri();
  const QUrl file = base.resolved(QUrl(QStringLiteral("t3k_config.json")));
  const std::optional<std::string> text = co_await fetchTextNoCache(std::move(clock), file);
  co_return t3kConfigInForce(base, text);
}

}  // namespace

const FutureProvider<T3kConfig> t3kConfigProvider("t3kConfigProvider", [](Ref& ref) {
  return loadConfigInForce(ref.read(clockProvider));
});

}  // namespace zumbralo
