// The only code that speaks HTTP to the model service: the sign-in URL (authorization code with
// PKCE), the code exchange and refresh, the tone and its models, the model download; every
// failure a `T3kException` whose kind the pick flow branches on and whose message it shows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include "zumbralo/platform/http_client.h"
#include "zumbralo/t3k/t3k_config.h"
#include "zumbralo/t3k/t3k_models.h"
#include "zumbralo/t3k/t3k_tokens.h"

namespace zumbralo {

enum class T3kErrorKind {
  notConfigured,
  notSignedIn,
  cancelled,
  stateMismatch,
  popupBlocked,
  noMatchingModels,
  rateLimited,
  network,
  auth,
  server,
  badFile,
};

// Its text is its message, a complete sentence shown to the user as it stands.
class T3kException : public std::runtime_error {
 public:
  T3kException(T3kErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  T3kErrorKind kind() const { return kind_; }

 private:
  T3kErrorKind kind_;
};

struct T3kCallback {
  std::optional<std::string> code;
  std::optional<std::int64_t> toneId;
  bool cancelled = false;
};

using T3kQuery = std::map<std::string, std::string>;

// The sign-in reply's parameters checked against the pending state: a reply for another state
// fails with `stateMismatch`, an error reply (not a cancel) with `auth`.
T3kCallback t3kParseCallback(const T3kQuery& query, const std::optional<std::string>& expectedState);

// The query of a link (after the first "?", before the first "#"), percent-decoded as UTF-8 with
// "+" as a space; a repeated key keeps its last value, an empty key is skipped. Empty when a
// part does not decode.
T3kQuery t3kQueryOf(std::string_view text);

std::string t3kNetworkMessage(const std::string& detail);

// A reply's body as JSON, decoded in the charset its content type names (UTF-8 when none); none
// when it is empty or does not decode. A body nested past the shared bound fails with `server`
// before it is parsed.
std::optional<nlohmann::json> t3kReplyJson(const HttpResponse& response);

// The largest model file the app takes.
inline constexpr std::int64_t kT3kDownloadCap = std::int64_t{32} << 20;

class T3kClient {
 public:
  T3kClient(T3kConfig config, std::shared_ptr<HttpClient> http, std::shared_ptr<T3kTokenStore> tokens,
            WallClock clock = systemWallClock());

  QUrl authorizeUri(const T3kPkce& pkce, const std::optional<std::string>& architecture, const std::string& format) const;
  QCoro::Task<T3kTokens> exchangeCode(std::string code, std::string verifier);
  QCoro::Task<T3kTokens> refresh();
  QCoro::Task<T3kTone> tone(std::int64_t id);
  QCoro::Task<std::vector<T3kModel>> models(std::int64_t toneId, std::optional<std::string> architecture);
  QCoro::Task<std::pair<T3kTone, std::vector<T3kModel>>> toneForSlot(std::int64_t toneId, QorKind kind,
                                                                     std::optional<std::string> architecture);
  // The access token goes only to the API's own origin: a file served elsewhere is fetched
  // without it.
  QCoro::Task<QByteArray> download(T3kModel model);
  void signOut();

  const T3kConfig& config() const { return config_; }

 private:
  using RequestFor = std::function<HttpRequest(const std::string& accessToken)>;
  QCoro::Task<T3kTokens> token(T3kQueryParameters form, std::optional<std::string> previousRefresh);
  QCoro::Task<HttpResponse> send(HttpRequest request);
  QCoro::Task<HttpResponse> authorized(RequestFor request);
  // An authorized JSON GET answered 200; any other status fails.
  QCoro::Task<HttpResponse> getJson(QUrl url);

  T3kConfig config_;
  std::shared_ptr<HttpClient> http_;
  std::shared_ptr<T3kTokenStore> tokens_;
  WallClock clock_;
};

}  // namespace zumbralo
