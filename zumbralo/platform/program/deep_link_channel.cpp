/*
 * Routes calls between application and program through two optional handlers, and checks the
 * argument of openAuthWindow before a browser sees it.
 */
#include "zumbralo/platform/program/deep_link_channel.h"

#include "zumbralo/platform/program/browser_launcher.h"
#include "zumbralo/platform/program/program_rules.h"

namespace zumbralo::program {

ChannelReply handleDeepLinkCall(BrowserLauncher& browser, const std::string& method,
                                const QVariant& argument) {
  if (method == "openAuthWindow") {
    // The type must be exactly QString: a number or byte array, which toString would convert, is
    // answered with false.
    if (argument.metaType() != QMetaType::fromType<QString>()) return ChannelReply::success(false);
    const std::string url = argument.toString().toStdString();
    // Whatever else reaches here (empty, a file, a quote that would end the browser's argument)
    // starts nothing.
    if (!isAcceptableAuthUrl(url)) return ChannelReply::success(false);
    return ChannelReply::success(browser.openAuthWindow(url));
  }
  if (method == "closeAuthWindow") {
    browser.closeAuthWindow();
    return ChannelReply::success();
  }
  return ChannelReply::notImplemented();
}

ChannelReply DeepLinkChannel::invokeMethod(const std::string& method,
                                           const QVariant& argument) const {
  // An empty std::function throws when called, so a missing handler is answered here; sendLink has
  // the same guard.
  if (!methodHandler_) return ChannelReply::notImplemented();
  return methodHandler_(method, argument);
}

void DeepLinkChannel::sendLink(const std::string& url) const {
  if (linkHandler_) linkHandler_(url);
}

}  // namespace zumbralo::program
