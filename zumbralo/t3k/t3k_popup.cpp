/*
 * Brings the sign-in callback from the program's channel to whoever waits for it. The channel's
 * handler passes each link to `t3kHandleDeepLinkCall`, which puts it on one process-wide stream; a
 * popup subscribed there takes the first callback link, disposes itself and completes its result.
 * The channel must be attached before `t3kDeepLinks` can start listening on it.
 */
#include "zumbralo/t3k/t3k_popup.h"

#include <utility>

#include "zumbralo/platform/test_run.h"
#include "zumbralo/t3k/t3k_config.h"

namespace zumbralo {
namespace {

struct DeepLinks {
  Broadcast<QUrl> stream;
  program::DeepLinkChannel* channel = nullptr;
  bool listening = false;
};

DeepLinks& deepLinks() {
  static DeepLinks links;
  return links;
}

void listenOn(DeepLinks& links) {
  // Without a channel `listening` stays false, so a later `t3kDeepLinks` call tries again once one
  // is attached.
  if (links.listening || !links.channel) return;
  links.channel->setLinkHandler([](const std::string& link) {
    t3kHandleDeepLinkCall("link", QVariant(QString::fromStdString(link)));
  });
  links.listening = true;
}

}  // namespace

NativeT3kPopup::NativeT3kPopup(Broadcast<QUrl>& links, std::function<void()> disposeAction)
    : subscription_(links.listen([this](const QUrl& link) { onLink(link); })), disposeAction_(std::move(disposeAction)) {}

NativeT3kPopup::~NativeT3kPopup() {
  // Gone without a dispose: stop listening, but leave the program's window to the flow.
  subscription_.reset();
}

QCoro::Task<T3kQuery> NativeT3kPopup::result() {
  // The copy lives in the coroutine's frame, so the wait does not read the popup's members once it
  // has begun.
  const Completer<T3kQuery> result = result_;
  T3kQuery query = co_await result;
  co_return query;
}

void NativeT3kPopup::onLink(const QUrl& link) {
  if (result_.isCompleted() || !isT3kCallbackLink(link)) return;
  // Released before the result goes out: whoever awaits it may drop the popup at once.
  Completer<T3kQuery> result = result_;
  dispose();
  result.complete(t3kCallbackQuery(link));
}

void NativeT3kPopup::dispose() {
  if (subscription_) {
    subscription_->cancel();
    subscription_.reset();
  }
  // The member is emptied before the action runs, so a second or nested `dispose` finds nothing to
  // run.
  if (std::function<void()> action = std::exchange(disposeAction_, nullptr)) action();
}

bool isT3kCallbackLink(const QUrl& link) {
  const QUrl redirect(QString::fromStdString(t3kNativeRedirectUri()));
  return link.scheme().compare(redirect.scheme(), Qt::CaseInsensitive) == 0 &&
         link.host().compare(redirect.host(), Qt::CaseInsensitive) == 0;
}

T3kQuery t3kCallbackQuery(const QUrl& link) {
  // The fragment is dropped so that it cannot end up in the last value, and full encoding keeps an
  // escaped "&" inside a value from splitting it before the query is decoded.
  return t3kQueryOf(link.toString(QUrl::FullyEncoded | QUrl::RemoveFragment).toStdString());
}

void t3kAttachDeepLinkChannel(program::DeepLinkChannel* channel) {
  DeepLinks& links = deepLinks();
  links.channel = channel;
  // Cleared so that the next `t3kDeepLinks` call sets the handler on the new channel; the stream
  // and its subscribers stay.
  links.listening = false;
}

program::ChannelReply t3kHandleDeepLinkCall(const std::string& method, const QVariant& argument) {
  if (method == "link" && argument.metaType() == QMetaType::fromType<QString>()) {
    const QUrl link(argument.toString(), QUrl::TolerantMode);
    if (link.isValid() && !link.scheme().isEmpty()) deepLinks().stream.add(link);
  }
  return program::ChannelReply::success();
}

Broadcast<QUrl>& t3kDeepLinks() {
  DeepLinks& links = deepLinks();
  listenOn(links);
  return links.stream;
}

bool t3kDeepLinksListening() { return deepLinks().listening; }

bool popupSupported() { return !isTestRun(); }

std::shared_ptr<T3kPopup> openPopup(const QUrl& authorizeUri, LinkOpener openLink) {
  if (isTestRun()) return nullptr;
  Broadcast<QUrl>& links = t3kDeepLinks();
  // The channel is looked up when the action runs, not captured, so a channel replaced or detached
  // meanwhile is respected.
  const auto close = [] {
    // Its answer does not matter: a window that is gone already needs no closing.
    if (program::DeepLinkChannel* channel = deepLinks().channel) channel->invokeMethod("closeAuthWindow");
  };
  // Created, and so subscribed, before the window is requested, so that a quick callback finds a
  // listener.
  auto popup = std::make_shared<NativeT3kPopup>(links, close);
  program::DeepLinkChannel* channel = deepLinks().channel;
  const program::ChannelReply reply =
      channel ? channel->invokeMethod("openAuthWindow", QVariant(authorizeUri.toString(QUrl::FullyEncoded)))
              : program::ChannelReply::notImplemented();
  // The type is checked before the value because QVariant would also convert a number or a text to
  // true.
  const bool opened = reply.kind == program::ChannelReply::Kind::success &&
                      reply.value.metaType() == QMetaType::fromType<bool>() && reply.value.toBool();
  // The popup is returned in this case too: the callback reaches it through the same stream
  // whichever browser window was used.
  if (!opened && openLink) openLink(authorizeUri);
  return popup;
}

std::shared_ptr<T3kPopup> t3kOpenBrowserPopup(const QUrl& authorizeUri, LinkOpener openLink) {
  return openPopup(authorizeUri, std::move(openLink));
}

}  // namespace zumbralo
