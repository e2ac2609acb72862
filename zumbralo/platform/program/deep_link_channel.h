// The channel "helvaran_qor/deep_link" between the application and the program, in process: the
// application asks the program to open and close the browser's sign-in window, and the program
// passes on the deep links that later starts forwarded ("link", no reply awaited).
#pragma once

#include <functional>
#include <string>

#include <QVariant>

namespace zumbralo::program {

class BrowserLauncher;

inline constexpr const char* kDeepLinkChannelName = "helvaran_qor/deep_link";

struct ChannelReply {
  // `notImplemented` is the empty reply: the method is not known.
  enum class Kind { success, notImplemented };
  Kind kind = Kind::notImplemented;
  QVariant value;
  static ChannelReply success(QVariant value = {}) { return {Kind::success, std::move(value)}; }
  static ChannelReply notImplemented() { return {}; }
};

// The program's answers: "openAuthWindow" with a text that `isAcceptableAuthUrl` takes is
// answered with whether a browser was started for it, anything else with false and nothing
// started or closed; "closeAuthWindow" closes the tracked window and succeeds with no value; any
// other method is not implemented. Names compare exactly.
ChannelReply handleDeepLinkCall(BrowserLauncher& browser, const std::string& method,
                                const QVariant& argument);

class DeepLinkChannel {
 public:
  using MethodHandler = std::function<ChannelReply(const std::string&, const QVariant&)>;
  using LinkHandler = std::function<void(const std::string&)>;

  // The program's side.
  void setMethodHandler(MethodHandler handler) { methodHandler_ = std::move(handler); }
  // A call of the application; not implemented while the program has set no handler.
  ChannelReply invokeMethod(const std::string& method, const QVariant& argument = {}) const;

  // The application's side.
  void setLinkHandler(LinkHandler handler) { linkHandler_ = std::move(handler); }
  // The program's "link"; dropped while the application listens to none.
  void sendLink(const std::string& url) const;

 private:
  MethodHandler methodHandler_;
  LinkHandler linkHandler_;
};

}  // namespace zumbralo::program
