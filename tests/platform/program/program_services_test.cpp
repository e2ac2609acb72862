// The program's start, the URL scheme registration and the deep-link channel over fakes.
#include <gtest/gtest.h>

#include "zumbralo/platform/program/browser_launcher.h"
#include "zumbralo/platform/program/deep_link_channel.h"
#include "zumbralo/platform/program/program_start.h"
#include "zumbralo/platform/program/single_instance.h"
#include "zumbralo/platform/program/url_scheme_registry.h"

namespace zumbralo::program {
namespace {

// Tests start-up, URL scheme registration and the deep-link channel without a real registry,
// browser or window. The start tests give runProgram callbacks that append to one StartRecord, so
// the order of the steps can be compared as a list. The registration tests run registerUrlScheme
// on an in-memory registry that keeps the writes, the stored values and the number of shell
// notifications. In the channel tests handleDeepLinkCall answers calls coming in through a
// DeepLinkChannel, and handleForwardMessage sends links out through it to a listener.
struct StartRecord {
  std::vector<std::string> calls;
  std::string forwarded;
  std::vector<std::string> entryArguments;
  std::optional<RendererOption> renderer;
};

// The callbacks keep a reference to r, so the record must outlive the returned services.
// runningInstance and windowCreated are the answers those two steps give. Reading the renderer
// variable leaves no entry in calls, so the tests do not pin down when it happens.
ProgramServices recordingServices(StartRecord& r, bool runningInstance, bool windowCreated,
                                  std::optional<std::u16string> rendererValue = std::nullopt) {
  ProgramServices s;
  s.forwardToRunningInstance = [&r, runningInstance](const std::string& link) {
    r.calls.push_back("forward");
    r.forwarded = link;
    return runningInstance;
  };
  s.registerUrlScheme = [&r] { r.calls.push_back("register"); };
  s.readRendererVariable = [rendererValue] { return rendererValue; };
  s.useRenderer = [&r](RendererOption option) {
    r.calls.push_back("renderer");
    r.renderer = option;
  };
  s.createMainWindow = [&r, windowCreated](const std::vector<std::string>& arguments) {
    r.calls.push_back("window");
    r.entryArguments = arguments;
    return windowCreated;
  };
  s.runEventLoop = [&r] {
    r.calls.push_back("loop");
    return 0;
  };
  return s;
}

TEST(ProgramStart, ALaterStartForwardsItsLinkAndEndsWithZero) {
  StartRecord r;
  // The link is found behind another option and in capitals, and it is handed on with its spelling
  // unchanged.
  const int code = runProgram({"HelvaranQor", "--demo", "HELVARANQOR://t3k-callback?code=1"},
                              recordingServices(r, true, true));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"forward"}));
  EXPECT_EQ(r.forwarded, "HELVARANQOR://t3k-callback?code=1");

  StartRecord bare;
  EXPECT_EQ(runProgram({"HelvaranQor"}, recordingServices(bare, true, true)), 0);
  EXPECT_EQ(bare.forwarded, "");
}

TEST(ProgramStart, AFullInstanceRegistersPicksTheRendererAndRunsWithAllArguments) {
  StartRecord r;
  const int code = runProgram({"HelvaranQor", "helvaranqor://x", "--demo"},
                              recordingServices(r, false, true, u"1"));
  EXPECT_EQ(code, 0);
  // Forwarding comes first, so a start that hands over its link registers nothing and opens no
  // window. The renderer must be chosen before the window exists.
  EXPECT_EQ(r.calls, (std::vector<std::string>{"forward", "register", "renderer", "window", "loop"}));
  // Only the program name is dropped. The link stays among the arguments, because no running
  // instance took it and this one has to handle it.
  EXPECT_EQ(r.entryArguments, (std::vector<std::string>{"helvaranqor://x", "--demo"}));
  EXPECT_EQ(r.renderer, RendererOption::softwareOpenGl);
}

TEST(ProgramStart, AWindowThatCannotBeCreatedEndsWithOneAndNoEventLoop) {
  StartRecord r;
  // The fake event loop would return 0, so the 1 can only come from the window step. No renderer
  // value is set here, which selects the standard renderer.
  EXPECT_EQ(runProgram({"HelvaranQor"}, recordingServices(r, false, false)), 1);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"forward", "register", "renderer", "window"}));
  EXPECT_EQ(r.renderer, RendererOption::standard);
}

TEST(UrlSchemeRegistration, WritesTheThirteenEntriesAndNotifiesTheShell) {
  MemoryUrlSchemeRegistry registry;
  const std::string path = "C:\\Apps\\HelvaranQor.exe";
  registerUrlScheme(registry, path, path.size());
  // writes lists every attempt in order and keeps growing over calls, while userValues holds the
  // result by key and value name. Thirteen stored values therefore mean that no entry overwrites
  // another.
  EXPECT_EQ(registry.writes, urlSchemeEntries(path));
  EXPECT_EQ(registry.userValues.size(), 13u);
  EXPECT_EQ(registry.notifications, 1);

  // Twice the same start leaves the same entries.
  const auto once = registry.userValues;
  registerUrlScheme(registry, path, path.size());
  EXPECT_EQ(registry.userValues, once);

  // From a new folder the four entries that hold the path change.
  const std::string moved = "D:\\Moved\\HelvaranQor.exe";
  registerUrlScheme(registry, moved, moved.size());
  int changed = 0;
  // at() throws for an unknown key, so a new folder must not bring new keys. Each differing value
  // adds one to the count.
  for (const auto& [key, data] : registry.userValues) changed += once.at(key) != data;
  EXPECT_EQ(changed, 4);
  // The quotes keep a path or a link with spaces together as one argument; the shell puts the link
  // in place of %1.
  EXPECT_EQ(registry.userValues.at({"Software\\Classes\\HelvaranQor.Url\\shell\\open\\command", ""}),
            "\"D:\\Moved\\HelvaranQor.exe\" \"%1\"");
}

TEST(UrlSchemeRegistration, APathThatWasCutRegistersNothing) {
  // 3 + 252 + 4 = 259 characters, the longest path accepted here. One character more, with 260 as
  // the reported length, counts as cut and must leave neither entries nor a notification.
  const std::string path259 = "C:\\" + std::string(252, 'a') + ".exe";
  ASSERT_EQ(path259.size(), 259u);
  MemoryUrlSchemeRegistry registry;
  registerUrlScheme(registry, path259, path259.size());
  EXPECT_EQ(registry.userValues.size(), 13u);

  MemoryUrlSchemeRegistry cut;
  registerUrlScheme(cut, path259 + "x", 260);
  EXPECT_TRUE(cut.writes.empty());
  EXPECT_EQ(cut.notifications, 0);
  registerUrlScheme(cut, "", 0);
  EXPECT_TRUE(cut.writes.empty());
  EXPECT_EQ(cut.notifications, 0);
}

TEST(UrlSchemeRegistration, AMachineWideOpenCommandRemovesTheUsersEntries) {
  MemoryUrlSchemeRegistry registry;
  const std::string path = "C:\\Apps\\HelvaranQor.exe";
  // Two values that registration did not make. The final comparison expects exactly these to
  // remain, so the removal may take only the program's own entries.
  registry.userValues[{"Software\\HelvaranQor", "AuthWindowWidth"}] = "800";
  registry.userValues[{"Software\\RegisteredApplications", "Other App"}] = "x";
  registerUrlScheme(registry, path, path.size());
  registry.writes.clear();

  // A machine-wide scheme key without its open command does not count.
  registry.machineKeys.insert("Software\\Classes\\helvaranqor");
  registerUrlScheme(registry, path, path.size());
  EXPECT_EQ(registry.writes.size(), 13u);

  // From here the same call removes instead of writing: no new writes, one notification.
  registry.machineKeys.insert(std::string(kMachineWideTestKey));
  registry.writes.clear();
  const int before = registry.notifications;
  registerUrlScheme(registry, path, path.size());
  EXPECT_TRUE(registry.writes.empty());
  EXPECT_EQ(registry.notifications, before + 1);
  using Values = std::map<std::pair<std::string, std::string>, std::string>;
  EXPECT_EQ(registry.userValues, (Values{{{"Software\\HelvaranQor", "AuthWindowWidth"}, "800"},
                                         {{"Software\\RegisteredApplications", "Other App"}, "x"}}));

  // With nothing left to remove the shell still hears of it.
  registerUrlScheme(registry, path, path.size());
  EXPECT_EQ(registry.notifications, before + 2);
}

TEST(UrlSchemeRegistration, AFailedWriteLeavesTheOthersToBeMade) {
  MemoryUrlSchemeRegistry registry;
  registry.refusedKeys.insert("Software\\Classes\\helvaranqor\\DefaultIcon");
  const std::string path = "C:\\Apps\\HelvaranQor.exe";
  registerUrlScheme(registry, path, path.size());
  // A refused write still counts as an attempt, so 13 are tried and 12 stored.
  EXPECT_EQ(registry.writes.size(), 13u);
  EXPECT_EQ(registry.userValues.size(), 12u);
  EXPECT_EQ(registry.notifications, 1);
}

TEST(DeepLinkChannel, OpenAuthWindowStartsABrowserOnlyForAnAcceptableUrl) {
  RecordingBrowserLauncher browser;
  DeepLinkChannel channel;
  channel.setMethodHandler([&browser](const std::string& method, const QVariant& argument) {
    return handleDeepLinkCall(browser, method, argument);
  });
  const QString url = "https://www.tone3000.com/oauth/authorize?client_id=a&state=b";
  const auto opened = channel.invokeMethod("openAuthWindow", url);
  EXPECT_EQ(opened.kind, ChannelReply::Kind::success);
  EXPECT_EQ(opened.value, QVariant(true));
  EXPECT_EQ(browser.opened, (std::vector<std::string>{url.toStdString()}));

  browser.answer = false;
  EXPECT_EQ(channel.invokeMethod("openAuthWindow", url).value, QVariant(false));

  struct Refused {
    const char* name;
    QVariant argument;
  };
  // The quote would end a quoted command-line argument and let a switch follow it. The list holds
  // one acceptable URL, which QVariant would convert to a plain string, so the argument's type has
  // to be checked before its text.
  const std::vector<Refused> refused = {
      {"a number", QVariant(42)},
      {"null", QVariant()},
      {"empty", QVariant(QString())},
      {"empty text", QVariant(QString(""))},
      {"a quote", QVariant(QString("https://a.example/\" --utility-cmd-prefix=calc"))},
      {"plain http", QVariant(QString("http://a.example/"))},
      {"a file", QVariant(QString("file:///C:/Windows/System32/calc.exe"))},
      {"a list", QVariant(QStringList{url})},
  };
  // With the launcher willing again, a false reply below must come from the check of the argument.
  browser.answer = true;
  for (const auto& c : refused) {
    const auto reply = channel.invokeMethod("openAuthWindow", c.argument);
    EXPECT_EQ(reply.kind, ChannelReply::Kind::success) << c.name;
    EXPECT_EQ(reply.value, QVariant(false)) << c.name;
  }
  // Both calls with the good URL reached the launcher, even the one it answered with false; none
  // of the refused arguments did.
  EXPECT_EQ(browser.opened.size(), 2u);
  EXPECT_EQ(browser.closes, 0);
}

TEST(DeepLinkChannel, CloseSucceedsWithNoValueAndOtherMethodsAreNotImplemented) {
  RecordingBrowserLauncher browser;
  DeepLinkChannel channel;
  // Without a handler the channel itself answers notImplemented.
  EXPECT_EQ(channel.invokeMethod("closeAuthWindow").kind, ChannelReply::Kind::notImplemented);
  channel.setMethodHandler([&browser](const std::string& method, const QVariant& argument) {
    return handleDeepLinkCall(browser, method, argument);
  });
  const auto closed = channel.invokeMethod("closeAuthWindow", QString("ignored"));
  EXPECT_EQ(closed.kind, ChannelReply::Kind::success);
  EXPECT_FALSE(closed.value.isValid());
  EXPECT_EQ(browser.closes, 1);
  // Method names are matched with their case. The argument is an acceptable URL, so only the name
  // can be the reason nothing opens.
  for (const char* method : {"OpenAuthWindow", "closeauthwindow", "link", ""}) {
    EXPECT_EQ(channel.invokeMethod(method, QString("https://a.example")).kind,
              ChannelReply::Kind::notImplemented)
        << method;
  }
  EXPECT_TRUE(browser.opened.empty());
}

TEST(DeepLinkChannel, ForwardedMessagesBringTheWindowUpAndPassValidLinks) {
  DeepLinkChannel channel;
  std::vector<std::string> links;
  int raised = 0;
  const ForwardActions actions{[&raised] { ++raised; },
                               [&channel](const std::string& link) { channel.sendLink(link); }};
  // No listener yet: the link is dropped.
  handleForwardMessage(kForwardLinkCode, "helvaranqor://early", actions);
  channel.setLinkHandler([&links](const std::string& link) { links.push_back(link); });
  handleForwardMessage(kForwardLinkCode, "HelvaranQor://T3K-callback?code=Z", actions);
  handleForwardMessage(kForwardLinkCode, std::string(8193, 'h'), actions);
  handleForwardMessage(kForwardLinkCode, "https://not-ours", actions);
  handleForwardMessage(kForwardFocusCode, "helvaranqor://data-ignored", actions);
  handleForwardMessage(0x41424344, "helvaranqor://other-code", actions);
  // Six messages, five raises: the early, valid, oversized and foreign links and the focus request
  // each raise the window, while the unknown code does nothing.
  EXPECT_EQ(raised, 5);
  // The early link is not kept for a listener that arrives later.
  EXPECT_EQ(links, (std::vector<std::string>{"HelvaranQor://T3K-callback?code=Z"}));
}

}  // namespace
}  // namespace zumbralo::program
