/*
 * Runs a sign-in from its start to a checked, named file. `startSelect` and `startRedirect` store
 * a pending flow with its state and verifier before the reply can come; `finish` checks the reply
 * against them, exchanges the code and returns the tone picked. On the redirect path
 * `completeRedirect` wraps `finish` and leaves a resume record that `takeResume` collects later.
 * The token store, shared with the API client, carries all of this between calls. The providers at
 * the end build the service on either the mock backend or the network.
 */
#include "zumbralo/t3k/t3k_service.h"

#include <utility>

#include <QString>
#include <QStringDecoder>
#include <nlohmann/json.hpp>

#include "zumbralo/json/json_nesting.h"
#include "zumbralo/runtime/clock_provider.h"

namespace zumbralo {
namespace {

// Key under which `completeRedirect` leaves the resume record for `takeResume`.
constexpr const char* kResumeKey = "t3k_resume";

// Marked noreturn because `finish` ends in this call without a `co_return`.
[[noreturn]] void fail(T3kErrorKind kind, const std::string& message) { throw T3kException(kind, message); }

// These names are stored in the pending flow and the resume record and read back by `kindNamed`,
// so the two functions must change together.
std::string kindName(QorKind kind) { return kind == QorKind::ir ? "ir" : "clone"; }

std::optional<QorKind> kindNamed(const nlohmann::json& name) {
  if (!name.is_string()) return std::nullopt;
  if (name == "ir") return QorKind::ir;
  if (name == "clone") return QorKind::clone;
  return std::nullopt;
}

// The pending flow as JSON: "{}" when none is stored, none when it does not parse as an object.
std::optional<nlohmann::json> flowOf(T3kTokenStore& tokens) {
  const std::optional<std::string> text = tokens.pendingFlow();
  // With exceptions switched off, bad text comes back as a discarded value, which the next line
  // turns into none.
  nlohmann::json flow = nlohmann::json::parse(text.value_or("{}"), nullptr, false);
  if (flow.is_discarded() || !flow.is_object()) return std::nullopt;
  return flow;
}

std::optional<std::string> architectureOf(const nlohmann::json& flow) {
  const auto it = flow.find("architecture");
  if (it == flow.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> integerOf(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  // The parser keeps non-negative integers as unsigned, so a value such as 9223372036854775808
  // would turn negative in the cast below; it counts as absent instead. A number written as 3.0 is
  // refused above, being no integer.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return it->get<std::int64_t>();
}

// The service's word for the kind, not the stored one: a clone slot is "nam" here but "clone" in
// `kindName`. It matches the formats `t3kFilterModels` accepts.
std::string formatFor(QorKind kind) { return kind == QorKind::clone ? "nam" : "ir"; }

}  // namespace

std::string T3kResume::encode() const {
  nlohmann::json json = nlohmann::json::object();
  json["kind"] = kindName(kind);
  json["tone"] = toneId;
  // Left out rather than written as null: an IR record for tone 7 without slot or architecture is
  // {"kind":"ir","tone":7}.
  if (slot) json["slot"] = *slot;
  if (architecture) json["architecture"] = *architecture;
  return json.dump();
}

std::optional<T3kResume> T3kResume::decode(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto kind = kindNamed(json.value("kind", nlohmann::json()));
  const std::optional<std::int64_t> tone = integerOf(json, "tone");
  if (!kind || !tone) return std::nullopt;
  T3kResume resume{.kind = *kind, .toneId = *tone};
  if (const auto it = json.find("architecture"); it != json.end()) {
    if (it->is_string()) {
      resume.architecture = it->get<std::string>();
    } else if (!it->is_null()) {
      // A mistyped architecture rejects the whole record, whereas an unusable slot below is merely
      // left unset.
      return std::nullopt;
    }
  }
  // Checked before narrowing to int: 3000000000 passes `integerOf` but not this range, so the
  // record is kept without a slot.
  if (const std::optional<std::int64_t> slot = integerOf(json, "slot"); slot && *slot >= INT32_MIN && *slot <= INT32_MAX) {
    resume.slot = static_cast<int>(*slot);
  }
  return resume;
}

T3kService::T3kService(T3kConfig config, std::shared_ptr<HttpClient> http, std::shared_ptr<T3kTokenStore> tokens,
                       std::shared_ptr<T3kMockBackend> mock, T3kPopupOpener openWindow, WallClock clock)
    : tokens_(tokens),
      mock_(std::move(mock)),
      client_(std::move(config), std::move(http), std::move(tokens), std::move(clock)),
      openWindow_(std::move(openWindow)) {}

// A mock backend is enough by itself; the real service needs both a configuration and a run in
// which a popup can open.
bool T3kService::isAvailable() const { return mock_ || (config().isConfigured() && popupSupported()); }

std::shared_ptr<T3kPopup> T3kService::startSelect(QorKind kind, const std::optional<std::string>& architecture,
                                                  T3kPopupOpener opener) {
  const T3kPkce pkce = T3kPkce::generate();
  // Built before anything is stored, so a failure here leaves no pending sign-in.
  const QUrl url = client_.authorizeUri(pkce, architecture, formatFor(kind));
  nlohmann::json flow = {{"kind", kindName(kind)}};
  if (architecture) flow["architecture"] = *architecture;
  // Stored before the window opens, since the reply may come at once and `finish` needs the state
  // and verifier.
  tokens_->savePending(flow.dump(), pkce.state(), pkce.verifier());
  const T3kPopupOpener& open = opener ? opener : openWindow_;
  std::shared_ptr<T3kPopup> popup = open ? open(url) : nullptr;
  // Also the case when neither the caller nor the constructor gave an opener.
  if (!popup) {
    tokens_->clearPending();
    fail(T3kErrorKind::popupBlocked, "The browser blocked the TONE3000 window. Allow pop-ups for this site and try again.");
  }
  return popup;
}

QUrl T3kService::startRedirect(QorKind kind, const std::optional<std::string>& architecture, int slot) {
  const T3kPkce pkce(t3kRandomString(64), t3kRandomString(32));
  const QUrl url = client_.authorizeUri(pkce, architecture, formatFor(kind));
  nlohmann::json flow = {{"kind", kindName(kind)}};
  if (architecture) flow["architecture"] = *architecture;
  flow["slot"] = slot;
  // This mark is what `hasRedirectReply` looks for; a flow from `startSelect` has none, so its
  // reply is not taken for a redirect. The slot is stored beside it to come back in the resume
  // record.
  flow["mode"] = "redirect";
  tokens_->savePending(flow.dump(), pkce.state(), pkce.verifier());
  return url;
}

bool T3kService::hasRedirectReply() {
  // Only looks and removes nothing, so it can be asked repeatedly before `completeRedirect`.
  if (!tokens_->pendingCallback()) return false;
  const std::optional<nlohmann::json> flow = flowOf(*tokens_);
  return flow && flow->value("mode", nlohmann::json()) == "redirect";
}

QCoro::Task<std::optional<T3kResume>> T3kService::completeRedirect() {
  if (!hasRedirectReply()) co_return std::nullopt;
  const std::string callback = tokens_->pendingCallback().value_or("");
  // Read now because `finish` clears the pending sign-in, and kind, slot and architecture are
  // still needed afterwards. The callback is removed before the wait so that a second call does
  // not process the same reply.
  const nlohmann::json flow = flowOf(*tokens_).value_or(nlohmann::json::object());
  tokens_->removePendingCallback();
  const std::optional<QorKind> kind = kindNamed(flow.value("kind", nlohmann::json()));
  if (!kind) {
    tokens_->clearPending();
    co_return std::nullopt;
  }
  // A failure leaves through this await, so a resume record is written only for a sign-in that
  // succeeded.
  const std::int64_t toneId = co_await finish(t3kQueryOf(callback));
  T3kResume resume{.kind = *kind, .toneId = toneId, .architecture = architectureOf(flow)};
  if (const std::optional<std::int64_t> slot = integerOf(flow, "slot"); slot && *slot >= INT32_MIN && *slot <= INT32_MAX) {
    resume.slot = static_cast<int>(*slot);
  }
  tokens_->tokensKeyValue().set(kResumeKey, resume.encode());
  co_return std::optional<T3kResume>(resume);
}

QCoro::Task<std::int64_t> T3kService::finish(T3kQuery query) {
  // Both are copied out first, because the pending sign-in is cleared before this function ends on
  // every path.
  const std::optional<std::string> verifier = tokens_->pendingVerifier();
  const std::optional<std::string> state = tokens_->pendingState();
  T3kCallback callback;
  try {
    callback = t3kParseCallback(query, state);
    // The code is exchanged before the tone is looked at, so a reply with a code but no tone can
    // sign the user in and still end as cancelled below.
    if (callback.code) {
      if (!verifier) fail(T3kErrorKind::stateMismatch, "The TONE3000 sign-in expired in this tab: please try again.");
      co_await client_.exchangeCode(*callback.code, *verifier);
    }
  } catch (...) {
    // Cleared on failure as well, so a used state or verifier cannot serve a later reply; the bare
    // throw passes the original error on.
    tokens_->clearPending();
    throw;
  }
  tokens_->clearPending();
  if (!callback.cancelled && callback.toneId) {
    // A reply may name a tone without a code; that is enough when tokens from an earlier sign-in
    // exist, otherwise it fails here.
    if (!tokens_->hasTokens()) fail(T3kErrorKind::notSignedIn, "TONE3000 did not sign you in. Please try again.");
    co_return *callback.toneId;
  }
  fail(T3kErrorKind::cancelled, "No tone selected on TONE3000.");
}

std::optional<T3kPendingCallback> T3kService::takePendingCallback(QorKind kind) {
  const std::optional<std::string> callback = tokens_->pendingCallback();
  if (!callback) return std::nullopt;
  // Removed before the kind is compared, so asking with another kind uses the callback up too. The
  // state and verifier stay stored, since `finish` still needs them for the parameters returned
  // here.
  tokens_->removePendingCallback();
  const std::optional<nlohmann::json> flow = flowOf(*tokens_);
  if (!flow || kindNamed(flow->value("kind", nlohmann::json())) != kind) return std::nullopt;
  return T3kPendingCallback(architectureOf(*flow), t3kQueryOf(*callback));
}

std::optional<T3kResume> T3kService::takeResume(QorKind kind) {
  const std::optional<T3kResume> resume = T3kResume::decode(tokens_->tokensKeyValue().get(kResumeKey));
  // A record of the other kind stays stored, so a later call for that kind can still take it.
  if (!resume || resume->kind != kind) return std::nullopt;
  tokens_->tokensKeyValue().remove(kResumeKey);
  return resume;
}

// The tone and model are taken by value because the coroutine goes on after the caller's arguments
// may be gone.
QCoro::Task<T3kPick> T3kService::download(T3kTone tone, T3kModel model, QorKind kind, int maxSlotNameLength) {
  const QByteArray bytes = co_await client_.download(model);
  // The file is checked before anything is named, so a wrong file ends in an exception and never
  // becomes a pick.
  t3kCheckFile(bytes, kind);
  // Both names are worked out before the return statement moves the tone, the model and the slot
  // name away.
  std::string slotName = t3kSlotName(tone, model, maxSlotNameLength);
  std::string fileName = t3kFileName(slotName, kind);
  co_return T3kPick{.kind = kind,
                    .tone = std::move(tone),
                    .model = std::move(model),
                    .bytes = Bytes(bytes.begin(), bytes.end()),
                    .fileName = std::move(fileName),
                    .slotName = std::move(slotName)};
}

void t3kCheckFile(const QByteArray& bytes, QorKind kind) {
  if (kind == QorKind::ir) {
    // A RIFF file starts with its tag and a 4-byte length, which puts "WAVE" at offset 8. A plain
    // WAV header takes 44 bytes, so a file of that size or less has no room for samples after it.
    if (bytes.size() <= 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
      fail(T3kErrorKind::badFile, "The downloaded TONE3000 file is not a WAV impulse response.");
    }
    return;
  }
  // Stateless decoding counts a character cut off at the end of the data as an error instead of
  // holding it back for a next piece.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  bool model = false;
  // The nesting is tested on the text first, so JSON that is too deep is refused before the parser
  // builds a value from it.
  if (!utf8.hasError() && jsonNestingWithin(text.toStdString())) {
    const nlohmann::json json = nlohmann::json::parse(text.toStdString(), nullptr, false);
    // The order of the tests matters: `[]` on a const object requires the key to exist, so
    // `contains` has to come first.
    model = !json.is_discarded() && json.is_object() && json.contains("architecture") && json["architecture"].is_string();
  }
  if (!model) fail(T3kErrorKind::badFile, "The downloaded TONE3000 file is not a .nam model.");
}

std::string t3kFileName(const std::string& slotName, QorKind kind) {
  return (slotName.empty() ? std::string("tone3000") : slotName) + (kind == QorKind::clone ? ".nam" : ".wav");
}

const Provider<bool> t3kMockModeProvider("t3kMockModeProvider", [](Ref&) { return t3kMockFromUrl(); });

const StateProvider<int> t3kSessionTickProvider("t3kSessionTickProvider", 0);

const Provider<std::shared_ptr<HttpClient>> t3kHttpClientProvider(
    "t3kHttpClientProvider",
    [](Ref& ref) -> std::shared_ptr<HttpClient> { return std::make_shared<NetworkHttpClient>(ref.read(clockProvider)); });

const Provider<std::shared_ptr<T3kTokenStore>> t3kTokenStoreProvider("t3kTokenStoreProvider", [](Ref& ref) {
  // Watched only for the dependency: a change of mock mode makes a new store, so tokens of one
  // mode do not carry over to the other.
  ref.watch(t3kMockModeProvider);
  return std::make_shared<T3kTokenStore>(t3kSessionKeyValue(), t3kSessionKeyValue());
});

namespace {

// The store and opener are held by value across the wait, but the container only by reference, so
// it has to outlive the task.
QCoro::Task<std::shared_ptr<T3kService>> makeService(ProviderContainer& container, std::shared_ptr<T3kTokenStore> tokens,
                                                     T3kPopupOpener openWindow) {
  const T3kConfig config = co_await container.future(t3kConfigProvider);
  std::shared_ptr<HttpClient> http = container.read(t3kHttpClientProvider);
  // The null mock makes `isAvailable` depend on the configuration and popup support.
  co_return std::make_shared<T3kService>(config, std::move(http), std::move(tokens), nullptr, std::move(openWindow));
}

// Wraps a finished service as a task, so that the mock branch returns the same type as
// `makeService`.
QCoro::Task<std::shared_ptr<T3kService>> ready(std::shared_ptr<T3kService> service) { co_return service; }

}  // namespace

const FutureProvider<std::shared_ptr<T3kService>> t3kServiceProvider(
    "t3kServiceProvider", [](Ref& ref) -> QCoro::Task<std::shared_ptr<T3kService>> {
      std::shared_ptr<T3kTokenStore> tokens = ref.watch(t3kTokenStoreProvider);
      const bool mockMode = ref.watch(t3kMockModeProvider);
      LinkOpener openLink = ref.read(qorOpenLinkProvider);
      // The link opener is copied into the function because the service keeps it long after this
      // provider has run.
      T3kPopupOpener openWindow = [openLink](const QUrl& url) { return t3kOpenBrowserPopup(url, openLink); };
      if (mockMode) {
        auto backend = std::make_shared<T3kMockBackend>();
        // The client comes from the same backend that is handed to the service next, so requests
        // and `mock()` reach one object.
        std::shared_ptr<HttpClient> http = backend->client();
        return ready(std::make_shared<T3kService>(t3kMockConfig(), std::move(http), std::move(tokens), std::move(backend),
                                                  std::move(openWindow)));
      }
      return makeService(ref.container(), std::move(tokens), std::move(openWindow));
    });

}  // namespace zumbralo
