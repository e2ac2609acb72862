/*
 * Talks to TONE3000: it builds the sign-in address, reads the reply that comes back, trades codes
 * for tokens and fetches tones, model lists and files. API calls and downloads run through
 * authorized, which takes the tokens from the shared store, refreshes them when needed and repeats
 * a refused request once; token requests go directly to send. Transport failures and unwanted
 * statuses become a T3kException whose kind callers branch on. Sign-in has a fixed order:
 * authorizeUri, then t3kParseCallback on the reply, then exchangeCode, after which the other
 * requests find tokens in the store.
 */
#include "zumbralo/t3k/t3k_client.h"

#include <QStringDecoder>
#include <nlohmann/json.hpp>

#include "zumbralo/json/json_nesting.h"
#include "zumbralo/platform/web_fetch.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/t3k/t3k_text.h"

namespace zumbralo {

namespace {

// Also used for token requests; file downloads get the longer limit below.
constexpr Millis kJsonTimeout{30'000};
constexpr Millis kDownloadTimeout{120'000};

// Being noreturn, it lets the switches below end a case with a call to it and no break.
[[noreturn]] void fail(T3kErrorKind kind, const std::string& message) { throw T3kException(kind, message); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Escapes are gathered as raw bytes and checked as UTF-8 only at the end, because one character
// may span several: "%C3%A9" gives the bytes 195 and 169, which together are a single letter. A
// cut or non-hex escape, or invalid UTF-8, gives none.
std::optional<std::string> formDecoded(std::string_view part) {
  std::string bytes;
  for (std::size_t i = 0; i < part.size(); ++i) {
    if (part[i] == '+') {
      bytes.push_back(' ');
    } else if (part[i] == '%') {
      // Both digits must lie inside the part: in "%4" the index i + 2 is 2, equal to the size, so
      // it is rejected before part[i + 2] is read.
      if (i + 2 >= part.size()) return std::nullopt;
      const int high = hexValue(part[i + 1]);
      const int low = hexValue(part[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      bytes.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      bytes.push_back(part[i]);
    }
  }
  return decodeStrictUtf8(bytes);
}

// Both sides are percent-encoded, so separators inside a value cannot split the form: the field "a
// b" with value "c&d" becomes a%20b=c%26d.
QByteArray formEncoded(const T3kQueryParameters& fields) {
  QByteArray form;
  for (const auto& [key, value] : fields) {
    if (!form.isEmpty()) form.append('&');
    form.append(QUrl::toPercentEncoding(QString::fromStdString(key)));
    form.append('=');
    form.append(QUrl::toPercentEncoding(QString::fromStdString(value)));
  }
  return form;
}

// Turns an unwanted reply into an exception and never returns. The kind matters to callers: `auth`
// makes refresh drop the stored tokens, while the others leave them in place.
[[noreturn]] void throwFor(const HttpResponse& response, const std::optional<nlohmann::json>& body, bool auth = false) {
  std::string detail;
  if (body && body->is_object()) {
    // The texts found are joined in this order: an error "invalid_grant" with a message "expired"
    // gives "invalid_grant: expired". Members that are absent or not strings are skipped.
    for (const char* key : {"error", "error_description", "message"}) {
      const auto it = body->find(key);
      if (it != body->end() && it->is_string()) {
        if (!detail.empty()) detail += ": ";
        detail += it->get<std::string>();
      }
    }
  }
  const std::string status = std::to_string(response.status);
  const std::string d = detail.empty() ? "" : ", " + detail;
  // Tested before `auth` and the switch, so a rate limit is reported as such whatever was
  // requested. Without a Retry-After value that parses as an integer, the message says "a minute".
  if (response.status == 429) {
    const auto retry = response.header("retry-after");
    const std::optional<std::int64_t> seconds = retry ? t3kParseInteger(*retry) : std::nullopt;
    fail(T3kErrorKind::rateLimited, "TONE3000 rate limit reached (100 requests per minute). Wait " +
                                        (seconds ? std::to_string(*seconds) + " s" : std::string("a minute")) +
                                        " and try again.");
  }
  if (auth) fail(T3kErrorKind::auth, "TONE3000 refused the sign-in (HTTP " + status + d + ").");
  switch (response.status) {
    case 401:
      fail(T3kErrorKind::notSignedIn, "Not signed in to TONE3000.");
    case 403:
      fail(T3kErrorKind::server, "TONE3000 does not allow this download (HTTP 403" + d + ").");
    case 404:
      fail(T3kErrorKind::server, "TONE3000 could not find this tone or file (HTTP 404).");
    default:
      fail(T3kErrorKind::server, "TONE3000 error (HTTP " + status + d + ").");
  }
}

}  // namespace

// Checks the state before anything else, so a reply that belongs to another sign-in cannot deliver
// a code, an error text or a tone id. A cancelled sign-in is returned as a result, not thrown.
T3kCallback t3kParseCallback(const T3kQuery& query, const std::optional<std::string>& expectedState) {
  const auto value = [&query](const char* key) -> std::optional<std::string> {
    const auto it = query.find(key);
    return it == query.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  // A missing or empty expected state is refused outright: otherwise a reply without a state would
  // equal an absent one and pass.
  if (!expectedState || expectedState->empty() || value("state") != expectedState) {
    fail(T3kErrorKind::stateMismatch,
         "The TONE3000 reply does not belong to this sign-in (state mismatch). Nothing was done: please try again.");
  }
  T3kCallback callback;
  const std::optional<std::string> error = value("error");
  // access_denied is the OAuth error for a user who declined, so it counts as a cancellation and
  // skips the throw below.
  callback.cancelled = value("canceled") == "true" || error == "access_denied";
  if (error && !error->empty() && !callback.cancelled) {
    const std::optional<std::string> description = value("error_description");
    fail(T3kErrorKind::auth,
         "TONE3000 sign-in failed: " + *error + (description ? " (" + *description + ")" : std::string()) + ".");
  }
  if (const auto code = value("code"); code && !code->empty()) callback.code = code;
  if (const auto toneId = value("tone_id")) callback.toneId = t3kParseInteger(*toneId);
  return callback;
}

// Gives none for a body that is empty, wrongly encoded, in an unknown charset or not JSON, and
// leaves it to the caller to decide what that means. Only excessive nesting throws.
std::optional<nlohmann::json> t3kReplyJson(const HttpResponse& response) {
  std::string charset = "utf-8";
  if (const auto type = response.header("content-type")) {
    const QString lower = QString::fromStdString(*type).toLower();
    const qsizetype at = lower.indexOf(QLatin1String("charset="));
    if (at >= 0) {
      // 8 is the length of "charset=". From `application/json; charset="UTF-8"; x=1`, already
      // lowered, this takes the text up to the next semicolon and strips the quotes, leaving
      // utf-8.
      charset = lower.mid(at + 8).section(';', 0, 0).trimmed().remove('"').toStdString();
    }
  }
  std::optional<std::string> text;
  if (charset == "utf-8" || charset == "utf8") {
    text = decodeStrictUtf8(std::string_view(response.body.constData(), static_cast<std::size_t>(response.body.size())));
  } else {
    QStringDecoder decoder(charset.c_str());
    if (decoder.isValid()) {
      const QString decoded = decoder.decode(response.body);
      if (!decoder.hasError()) text = decoded.toStdString();
    }
  }
  if (!text || text->empty()) return std::nullopt;
  // Checked on the text, before the parser builds a value from it.
  if (!jsonNestingWithin(*text)) {
    fail(T3kErrorKind::server,
         "Unexpected TONE3000 reply (nested deeper than " + std::to_string(kJsonNestingLimit) + " levels).");
  }
  nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

// Accepts a whole address or a bare query and drops the fragment. "a=1&&b&a=2" gives a = "2" and b
// = "": empty pairs are skipped, a name without "=" has an empty value, and the last duplicate
// wins.
T3kQuery t3kQueryOf(std::string_view text) {
  if (const std::size_t mark = text.find('?'); mark != std::string_view::npos) text.remove_prefix(mark + 1);
  if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) text = text.substr(0, hash);
  T3kQuery query;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first "=" splits the pair, so a value may contain more of them.
    const std::size_t eq = pair.find('=');
    const std::optional<std::string> key = formDecoded(pair.substr(0, eq));
    const std::optional<std::string> value =
        eq == std::string_view::npos ? std::optional<std::string>("") : formDecoded(pair.substr(eq + 1));
    // One undecodable pair discards the whole query. A sign-in reply then has no state and
    // t3kParseCallback rejects it, instead of working with half its fields.
    if (!key || !value) return {};
    if (!key->empty()) query[*key] = *value;
  }
  return query;
}

std::string t3kNetworkMessage(const std::string& detail) {
  return "Could not reach TONE3000 (" + detail +
         "). Check the internet connection. If it keeps failing, the browser may be blocking the cross-origin request "
         "(CORS): use a current Chrome or Edge, or ask the site owner to enable the TONE3000 proxy (README_T3K.md).";
}

// The client keeps no tokens of its own; each authorized request reads the store afresh, so a
// change made there counts from the next request on.
T3kClient::T3kClient(T3kConfig config, std::shared_ptr<HttpClient> http, std::shared_ptr<T3kTokenStore> tokens,
                     WallClock clock)
    : config_(std::move(config)), http_(std::move(http)), tokens_(std::move(tokens)), clock_(std::move(clock)) {}

// Sends only the challenge made from the PKCE verifier; the verifier itself follows in
// exchangeCode, which lets the service check that both come from the same client. The state sent
// here is the one t3kParseCallback has to be given as expected.
QUrl T3kClient::authorizeUri(const T3kPkce& pkce, const std::optional<std::string>& architecture,
                             const std::string& format) const {
  if (!config_.isConfigured()) fail(T3kErrorKind::notConfigured, "TONE3000 is not configured (no client_id).");
  T3kQueryParameters query = {
      {"client_id", config_.clientId()},  {"redirect_uri", config_.redirectUri()},
      {"response_type", "code"},          {"code_challenge", pkce.challenge()},
      {"code_challenge_method", "S256"},  {"state", pkce.state()},
      {"prompt", "select_tone"},          {"format", format},
  };
  if (architecture) query.emplace_back("architecture", *architecture);
  query.emplace_back("menubar", "true");
  return t3kWithQuery(config_.authorizeEndpoint(), query);
}

// Throws only when no usable response arrived. A response with an error status is returned like
// any other, because the callers judge statuses differently: authorized, for one, acts on 401
// itself.
QCoro::Task<HttpResponse> T3kClient::send(HttpRequest request) {
  HttpResult result = co_await http_->send(std::move(request));
  if (auto* response = std::get_if<HttpResponse>(&result)) co_return std::move(*response);
  const HttpFailure& failure = std::get<HttpFailure>(result);
  switch (failure.kind) {
    case HttpFailure::Kind::timeout:
      fail(T3kErrorKind::network, "TONE3000 did not answer in time. Check the connection and try again.");
    case HttpFailure::Kind::tooLarge:
      fail(T3kErrorKind::badFile, "The TONE3000 file is too large for this app (over 32 MB).");
    case HttpFailure::Kind::transport:
      break;
  }
  fail(T3kErrorKind::network, t3kNetworkMessage(failure.message));
}

// Shared by the code exchange and the refresh; it returns the tokens without storing them. An
// OAuth refresh reply may leave out a new refresh token, which is why the previous one is passed
// along.
QCoro::Task<T3kTokens> T3kClient::token(T3kQueryParameters form, std::optional<std::string> previousRefresh) {
  HttpRequest request;
  request.method = "POST";
  request.url = config_.tokenEndpoint();
  request.headers = {{"Accept", "application/json"},
                     {"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};
  request.body = formEncoded(form);
  request.timeout = kJsonTimeout;
  const HttpResponse response = co_await send(std::move(request));
  const std::optional<nlohmann::json> body = t3kReplyJson(response);
  if (response.status == 200 && body && body->is_object()) {
    try {
      co_return T3kTokens::fromResponse(*body, clock_(), previousRefresh);
    } catch (const FormatError& error) {
      fail(T3kErrorKind::server, std::string("Unexpected TONE3000 token reply: ") + error.what() + ".");
    }
  }
  // A 4xx other than 429 means the grant was refused and becomes `auth`: 400 does, while 503 and
  // 429 do not, so a refresh that meets a busy service keeps the session. A 200 without a JSON
  // object also ends here, as a server error.
  throwFor(response, body, response.status >= 400 && response.status <= 499 && response.status != 429);
}

QCoro::Task<T3kTokens> T3kClient::exchangeCode(std::string code, std::string verifier) {
  // Built apart: a braced list inside co_await trips the compiler.
  T3kQueryParameters form;
  form.emplace_back("grant_type", "authorization_code");
  form.emplace_back("code", code);
  form.emplace_back("code_verifier", verifier);
  // OAuth requires the same redirect address as in the authorization request, so this and
  // authorizeUri must both take it from the configuration.
  form.emplace_back("redirect_uri", config_.redirectUri());
  form.emplace_back("client_id", config_.clientId());
  std::optional<std::string> previous;
  T3kTokens tokens = co_await token(std::move(form), std::move(previous));
  // Stored only once the exchange has succeeded; a failed one leaves earlier tokens untouched.
  tokens_->setTokens(tokens);
  co_return tokens;
}

// Trades the stored refresh token for new tokens and stores them. Without a refresh token nothing
// can be renewed, so the leftover tokens are dropped and the user has to sign in again.
QCoro::Task<T3kTokens> T3kClient::refresh() {
  const std::optional<T3kTokens> stored = tokens_->tokens();
  if (!stored || !stored->refreshToken()) {
    tokens_->setTokens(std::nullopt);
    fail(T3kErrorKind::notSignedIn, "Not signed in to TONE3000 (or the session expired).");
  }
  std::optional<T3kTokens> fresh;
  try {
    T3kQueryParameters form;
    form.emplace_back("grant_type", "refresh_token");
    form.emplace_back("refresh_token", *stored->refreshToken());
    form.emplace_back("client_id", config_.clientId());
    std::optional<std::string> previous = stored->refreshToken();
    fresh = co_await token(std::move(form), std::move(previous));
  } catch (const T3kException& error) {
    // Only a refusal by the service ends the session. Network trouble, a rate limit or a server
    // error is passed on with the tokens kept, so a later attempt can still succeed.
    if (error.kind() != T3kErrorKind::auth) throw;
    tokens_->setTokens(std::nullopt);
    fail(T3kErrorKind::notSignedIn, "The TONE3000 session has expired or access was revoked: please sign in again.");
  }
  tokens_->setTokens(*fresh);
  co_return *fresh;
}

// Renews tokens that are expired by the clock, sends, and on a 401 renews once more and sends
// again, because the service can refuse a token before its recorded expiry. A second 401 clears
// the tokens and fails, so a request is sent at most twice.
QCoro::Task<HttpResponse> T3kClient::authorized(RequestFor request) {
  std::optional<T3kTokens> tokens = tokens_->tokens();
  if (!tokens) fail(T3kErrorKind::notSignedIn, "Not signed in to TONE3000.");
  if (tokens->isExpired(clock_())) tokens = co_await refresh();
  HttpRequest first = request(tokens->accessToken());
  HttpResponse response = co_await send(std::move(first));
  if (response.status != 401) co_return response;
  const T3kTokens fresh = co_await refresh();
  // Built anew, since the first request was moved away and carried the old access token. The
  // builder must therefore be callable more than once.
  HttpRequest again = request(fresh.accessToken());
  response = co_await send(std::move(again));
  if (response.status == 401) {
    tokens_->setTokens(std::nullopt);
    fail(T3kErrorKind::notSignedIn, "TONE3000 refused the session: please sign in again.");
  }
  co_return response;
}

QCoro::Task<HttpResponse> T3kClient::getJson(QUrl url) {
  // Named first: a lambda made inside co_await is destroyed twice by the compiler.
  RequestFor build = [url](const std::string& accessToken) {
    HttpRequest request;
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + accessToken}, {"Accept", "application/json"}};
    request.timeout = kJsonTimeout;
    return request;
  };
  HttpResponse response = co_await authorized(std::move(build));
  // Only 200 passes, so callers can go straight to reading the body.
  if (response.status != 200) throwFor(response, t3kReplyJson(response));
  co_return response;
}

QCoro::Task<T3kTone> T3kClient::tone(std::int64_t id) {
  QUrl url = config_.api("/tones/" + std::to_string(id));
  const HttpResponse response = co_await getJson(std::move(url));
  const std::optional<nlohmann::json> body = t3kReplyJson(response);
  if (!body || !body->is_object()) fail(T3kErrorKind::server, "Unexpected TONE3000 reply for the tone.");
  co_return T3kTone::fromJson(*body);
}

QCoro::Task<std::vector<T3kModel>> T3kClient::models(std::int64_t toneId, std::optional<std::string> architecture) {
  T3kQueryParameters query;
  query.emplace_back("tone_id", std::to_string(toneId));
  query.emplace_back("page", "1");
  query.emplace_back("page_size", "100");
  // Left out of the query when none is given, rather than sent empty.
  if (architecture) query.emplace_back("architecture", *architecture);
  QUrl url = config_.api("/models", query);
  const HttpResponse response = co_await getJson(std::move(url));
  const std::optional<nlohmann::json> body = t3kReplyJson(response);
  const nlohmann::json* list = body ? &*body : nullptr;
  // The list may be the reply itself or sit under "data" in an object. An object without "data"
  // leaves a null pointer and fails below, whereas an empty array is a valid, empty result.
  if (list && list->is_object()) {
    const auto data = list->find("data");
    list = data == list->end() ? nullptr : &*data;
  }
  if (!list || !list->is_array()) fail(T3kErrorKind::server, "Unexpected TONE3000 reply for the models.");
  std::vector<T3kModel> models;
  for (const nlohmann::json& item : *list) {
    // Items that are not objects are skipped without failing the rest of the list.
    if (item.is_object()) models.push_back(T3kModel::fromJson(item));
  }
  co_return models;
}

// Loads the tone before its models, since an id that cannot be fetched then ends the call early
// and the filter needs both. A returned list is never empty: with nothing usable for the slot kind
// it throws instead.
QCoro::Task<std::pair<T3kTone, std::vector<T3kModel>>> T3kClient::toneForSlot(std::int64_t toneId, QorKind kind,
                                                                                std::optional<std::string> architecture) {
  T3kTone found = co_await tone(toneId);
  const bool clone = kind == QorKind::clone;
  std::optional<std::string> passed;
  // The architecture narrows the search only for clone slots; for an IR slot a given value is
  // ignored.
  if (clone) passed = architecture;
  const std::vector<T3kModel> all = co_await models(toneId, std::move(passed));
  std::vector<T3kModel> usable = t3kFilterModels(found, all, kind);
  if (usable.empty()) {
    // Counts the models before filtering, so the message can tell a tone with files of the wrong
    // kind ("3 files") from one with none ("0 files").
    const std::size_t n = all.size();
    fail(T3kErrorKind::noMatchingModels,
         "\"" + found.title + "\" has no " + (clone ? "NAM" : "IR") + " " + (clone ? "model" : "file") + " for a " +
             (clone ? "User Profile" : "User IR") + " slot (this tone is " + t3kFormatLabel(found.format) + ", " +
             std::to_string(n) + " file" + (n == 1 ? "" : "s") + "). Pick a " + (clone ? "NAM capture" : "cab IR") +
             " tone instead.");
  }
  co_return std::make_pair(std::move(found), std::move(usable));
}

QCoro::Task<QByteArray> T3kClient::download(T3kModel model) {
  const QUrl url(QString::fromStdString(model.downloadUrl), QUrl::StrictMode);
  // https, as the service serves its files; plain http only on loopback, where the tests serve.
  if (model.downloadUrl.empty() || !url.isValid() || !t3kIsSafeApiBase(model.downloadUrl)) {
    fail(T3kErrorKind::server, "This TONE3000 model has no download link.");
  }
  // The access token goes only to the API's own origin. A file link to another host is fetched
  // without the header, so that host never receives the token.
  const bool ownOrigin = isSameWebOrigin(url, QUrl(QString::fromStdString(config_.apiBase())));
  RequestFor build = [url, ownOrigin](const std::string& accessToken) {
    HttpRequest request;
    request.url = url;
    if (ownOrigin) request.headers = {{"Authorization", "Bearer " + accessToken}};
    request.timeout = kDownloadTimeout;
    request.cap = kT3kDownloadCap;
    return request;
  };
  const HttpResponse response = co_await authorized(std::move(build));
  if (response.status != 200) throwFor(response, t3kReplyJson(response));
  // Checked again after the cap given to the request, so the limit holds even with an HttpClient
  // that does not enforce it. A body of exactly the cap passes.
  if (response.body.size() > kT3kDownloadCap) {
    fail(T3kErrorKind::badFile, "The TONE3000 file is too large for this app (over 32 MB).");
  }
  co_return response.body;
}

void T3kClient::signOut() { tokens_->clear(); }

}  // namespace zumbralo
