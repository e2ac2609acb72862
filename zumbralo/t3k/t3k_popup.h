// The sign-in window as the sign-in flow sees it, and its desktop form: the application asks the
// program over the deep-link channel to open the sign-in page in a browser window, and waits for
// the callback link that a later start of the program forwards to the running one.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QUrl>
#include <QVariant>

#include "zumbralo/platform/program/deep_link_channel.h"
#include "zumbralo/platform/web_links.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/t3k/t3k_client.h"

namespace zumbralo {

class T3kPopup {
 public:
  virtual ~T3kPopup() = default;
  // The callback's query parameters: completed at most once, never with an error, perhaps
  // never.
  virtual QCoro::Task<T3kQuery> result() = 0;
  // Whether the user closed the window; no browser window says, so false.
  virtual bool isClosed() const { return false; }
  virtual void dispose() {}
};

using T3kPopupOpener = std::function<std::shared_ptr<T3kPopup>(const QUrl& authorizeUri)>;

// Waits on the deep-link stream from its creation on; the first callback link completes the
// result and disposes the popup. The dispose action runs at most once.
class NativeT3kPopup final : public T3kPopup {
 public:
  NativeT3kPopup(Broadcast<QUrl>& links, std::function<void()> disposeAction);
  ~NativeT3kPopup() override;

  QCoro::Task<T3kQuery> result() override;
  // Whether the result has come: a wait on a result that never comes is never let go, so tests
  // look before they await.
  bool hasResult() const { return result_.isCompleted(); }
  void dispose() override;

 private:
  void onLink(const QUrl& link);

  Completer<T3kQuery> result_;
  std::optional<Subscription> subscription_;
  std::function<void()> disposeAction_;
};

// True when the link's scheme and host are those of the native redirect URI (any case); path,
// query and fragment do not count.
bool isT3kCallbackLink(const QUrl& link);

// The query parameters a callback link carries, form-decoded.
T3kQuery t3kCallbackQuery(const QUrl& link);

// Hands the program's channel to the application's side; the program does it once, before the
// application starts. Until then (and in tests that attach none) no window opens through it.
void t3kAttachDeepLinkChannel(program::DeepLinkChannel* channel);

// The application's answer to a call of the program: always an empty success; only "link" with
// a text that parses as a URL adds that URL to the deep-link stream.
program::ChannelReply t3kHandleDeepLinkCall(const std::string& method, const QVariant& argument);

// The process-wide stream of the links the program sends; the first call starts listening on
// the attached channel.
Broadcast<QUrl>& t3kDeepLinks();
// Whether the stream listens on the channel yet.
bool t3kDeepLinksListening();

// False in an automated test run, else true.
bool popupSupported();

// A popup waiting for the callback, after asking the program to open a sign-in window for the
// URL; when the program answers anything but true (or cannot be reached), the URL goes to the
// default browser through `openLink`. None in an automated test run.
std::shared_ptr<T3kPopup> openPopup(const QUrl& authorizeUri, LinkOpener openLink);

// The desktop's sign-in window: `openPopup`.
std::shared_ptr<T3kPopup> t3kOpenBrowserPopup(const QUrl& authorizeUri, LinkOpener openLink);

}  // namespace zumbralo
