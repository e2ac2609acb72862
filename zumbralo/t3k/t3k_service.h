// What the pick flow and its dialogs hold of the model service: the configuration, the API
// client, the token store and, in mock mode, the mock backend. It starts a sign-in (PKCE
// material, the pending sign-in, the sign-in window), finishes it from the reply's parameters,
// downloads the chosen model, checks that the file is one the slot can take and names it. The
// providers that make and share these objects live here too.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>

#include "zumbralo/platform/http_client.h"
#include "zumbralo/platform/web_links.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/t3k/t3k_client.h"
#include "zumbralo/t3k/t3k_config.h"
#include "zumbralo/t3k/t3k_mock.h"
#include "zumbralo/t3k/t3k_pick.h"
#include "zumbralo/t3k/t3k_popup.h"
#include "zumbralo/t3k/t3k_tokens.h"

namespace zumbralo {

// A sign-in that a browser redirect finished, for the pick flow to resume.
struct T3kResume {
  QorKind kind = QorKind::ir;
  std::int64_t toneId = 0;
  std::optional<int> slot{};
  std::optional<std::string> architecture{};

  // {"kind", "tone", and "slot" and "architecture" only when present}.
  std::string encode() const;
  // None for anything but such an object with a known kind, an integer tone and an
  // architecture that is a string or null; a "slot" counts only as an integer.
  static std::optional<T3kResume> decode(const std::optional<std::string>& text);
  bool operator==(const T3kResume&) const = default;
};

// A waiting reply taken for a slot kind: the flow's architecture and the reply's parameters.
using T3kPendingCallback = std::pair<std::optional<std::string>, T3kQuery>;

class T3kService {
 public:
  // `openWindow` is the sign-in window used when `startSelect` is given none.
  T3kService(T3kConfig config, std::shared_ptr<HttpClient> http, std::shared_ptr<T3kTokenStore> tokens,
             std::shared_ptr<T3kMockBackend> mock, T3kPopupOpener openWindow, WallClock clock = systemWallClock());

  const T3kConfig& config() const { return client_.config(); }
  T3kClient& client() { return client_; }
  const std::shared_ptr<T3kTokenStore>& tokens() const { return tokens_; }
  // None outside mock mode.
  const std::shared_ptr<T3kMockBackend>& mock() const { return mock_; }

  bool isAvailable() const;
  bool isSignedIn() const { return tokens_->hasTokens(); }

  // Opens the sign-in window for a tone for a slot of that kind. Fails with `notConfigured`
  // without a client id and with `popupBlocked` when no window opens; neither leaves a pending
  // sign-in behind.
  std::shared_ptr<T3kPopup> startSelect(QorKind kind, const std::optional<std::string>& architecture,
                                        T3kPopupOpener opener = nullptr);
  // The sign-in URL for the caller to open in its own window; the reply comes back by redirect.
  QUrl startRedirect(QorKind kind, const std::optional<std::string>& architecture, int slot);
  bool hasRedirectReply();
  QCoro::Task<std::optional<T3kResume>> completeRedirect();
  // The tone picked, once the reply's code (if any) has given tokens. Every failure clears the
  // pending sign-in.
  QCoro::Task<std::int64_t> finish(T3kQuery query);
  std::optional<T3kPendingCallback> takePendingCallback(QorKind kind);
  // The stored resume record when it is of that kind (and then removed), else none.
  std::optional<T3kResume> takeResume(QorKind kind);
  // The model's file, checked for the slot kind and named for the slot.
  QCoro::Task<T3kPick> download(T3kTone tone, T3kModel model, QorKind kind, int maxSlotNameLength);
  // Tokens, resume record and pending sign-in go.
  void signOut() { client_.signOut(); }

 private:
  std::shared_ptr<T3kTokenStore> tokens_;
  std::shared_ptr<T3kMockBackend> mock_;
  T3kClient client_;
  T3kPopupOpener openWindow_;
};

// Fails with `badFile` unless the bytes are a WAV file (an IR slot: more than 44 bytes, "RIFF"
// and "WAVE" in their places) or a model file (a clone slot: strict UTF-8 JSON, an object with a
// string "architecture").
void t3kCheckFile(const QByteArray& bytes, QorKind kind);

// The slot name ("tone3000" when empty) with ".nam" for a clone slot, ".wav" for an IR slot.
std::string t3kFileName(const std::string& slotName, QorKind kind);

// The launch parameter "t3kmock".
extern const Provider<bool> t3kMockModeProvider;
// Raised by one after each sign-in attempt.
extern const StateProvider<int> t3kSessionTickProvider;
// The network client every request of the real service goes through.
extern const Provider<std::shared_ptr<HttpClient>> t3kHttpClientProvider;
// Two new in-memory key-values; new ones only when mock mode changes.
extern const Provider<std::shared_ptr<T3kTokenStore>> t3kTokenStoreProvider;
// In mock mode a fresh mock backend with its own configuration; else the configuration in force
// over the shared client and store.
extern const FutureProvider<std::shared_ptr<T3kService>> t3kServiceProvider;

}  // namespace zumbralo
