/*
 * Checks the sign-in window that the surrounding program opens on request, and the links by which
 * its answer returns. Opening asks the program over a channel and falls back to the default
 * browser; in both cases the popup then waits for a link with the callback's scheme and host, and
 * turns its query into the result. The attached channel and the test-run mark are process-wide
 * state, so the fixture sets both up and puts them back for the tests that follow.
 */
#include "zumbralo/t3k/t3k_popup.h"

#include <gtest/gtest.h>

#include "tests/support/task_outcome.h"
#include "zumbralo/platform/test_run.h"

namespace zumbralo {
namespace {

using test_support::start;

const QUrl kAuthorize("https://t3k.example.com/api/v1/oauth/authorize?client_id=c&state=s");

// The program's side of the channel, answering "openAuthWindow" as told and counting the calls.
struct PopupFixture : testing::Test {
  program::DeepLinkChannel channel;
  std::vector<std::string> calls;
  // Read at each call, so a test can change the answer before it opens the next popup.
  program::ChannelReply openAnswer = program::ChannelReply::success(true);
  std::vector<QUrl> browsed;

  PopupFixture() {
    // With the mark set no popup would open at all, as the last test shows.
    qunsetenv(kTestRunMarker);
    channel.setMethodHandler([this](const std::string& method, const QVariant& argument) {
      calls.push_back(method == "openAuthWindow" ? method + " " + argument.toString().toStdString() : method);
      return method == "openAuthWindow" ? openAnswer : program::ChannelReply::success();
    });
    t3kAttachDeepLinkChannel(&channel);
  }
  // Detached before the members go, because the channel is a member and the global attachment
  // would otherwise point to a destroyed object.
  ~PopupFixture() override {
    t3kAttachDeepLinkChannel(nullptr);
    qputenv(kTestRunMarker, "1");
  }

  std::shared_ptr<NativeT3kPopup> open() {
    // The cast gives null both when no popup was opened and when it is of another type, so a test
    // that asserts on the pointer checks both.
    return std::dynamic_pointer_cast<NativeT3kPopup>(openPopup(kAuthorize, [this](const QUrl& url) { browsed.push_back(url); }));
  }
  // The result, once it has come (awaiting one that never comes would hold the wait forever).
  static std::optional<T3kQuery> resultOf(NativeT3kPopup& popup) {
    if (!popup.hasResult()) return std::nullopt;
    return start(popup.result())->value;
  }
  int closes() const { return static_cast<int>(std::count(calls.begin(), calls.end(), "closeAuthWindow")); }
};

TEST_F(PopupFixture, AForwardedCallbackCompletesTheResultAndClosesTheWindowOnce) {
  EXPECT_FALSE(t3kDeepLinksListening());
  const std::shared_ptr<NativeT3kPopup> popup = open();
  ASSERT_TRUE(popup);
  EXPECT_TRUE(t3kDeepLinksListening());
  // The whole list is compared, so an extra call to the program would fail here too.
  EXPECT_EQ(calls, std::vector<std::string>{"openAuthWindow " + kAuthorize.toString().toStdString()});
  EXPECT_TRUE(browsed.empty());
  const auto waiting = start(popup->result());  // a wait that began before the link
  EXPECT_FALSE(waiting->done);

  channel.sendLink("helvaranqor://elsewhere?state=s&code=c");  // another host
  channel.sendLink("https://t3k-callback/?state=s");            // another scheme
  EXPECT_FALSE(waiting->done);

  // Scheme and host match in any case, and path and fragment are ignored. The query is decoded, so
  // "s%20t" becomes "s t".
  channel.sendLink("HelvaranQor://T3K-Callback/done?state=s%20t&code=abc&tone_id=9001#frag");
  ASSERT_TRUE(waiting->done);
  const T3kQuery expected{{"state", "s t"}, {"code", "abc"}, {"tone_id", "9001"}};
  EXPECT_EQ(waiting->value, expected);
  EXPECT_EQ(closes(), 1);

  channel.sendLink("helvaranqor://t3k-callback?state=later");  // a second link changes nothing
  EXPECT_EQ(resultOf(*popup), expected);
  popup->dispose();
  popup->dispose();
  // The window was closed when the link arrived, so neither dispose closes it again.
  EXPECT_EQ(closes(), 1);
  EXPECT_FALSE(popup->isClosed());
}

TEST_F(PopupFixture, AWindowTheProgramDoesNotOpenGoesToTheDefaultBrowser) {
  // Only a success holding true counts as an opened window; false, an empty success and a missing
  // method all lead to the browser.
  const program::ChannelReply answers[] = {program::ChannelReply::success(false), program::ChannelReply::success(),
                                           program::ChannelReply::notImplemented()};
  for (const program::ChannelReply& answer : answers) {
    openAnswer = answer;
    browsed.clear();
    const std::shared_ptr<NativeT3kPopup> popup = open();
    ASSERT_TRUE(popup);
    EXPECT_EQ(browsed, std::vector<QUrl>{kAuthorize});
    // The link still completes the result when the browser showed the page, because the popup
    // listens in either case.
    channel.sendLink("helvaranqor://t3k-callback?state=s&code=c");
    const std::optional<T3kQuery> result = resultOf(*popup);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->at("code"), "c");
  }
  t3kAttachDeepLinkChannel(nullptr);  // no program at all
  browsed.clear();
  EXPECT_TRUE(open());
  EXPECT_EQ(browsed, std::vector<QUrl>{kAuthorize});
}

TEST_F(PopupFixture, DisposingBeforeTheCallbackStopsWaitingAndClosesOnce) {
  const std::shared_ptr<NativeT3kPopup> popup = open();
  popup->dispose();
  popup->dispose();
  // Without a callback the first dispose does the closing, and the second finds nothing left to
  // do.
  EXPECT_EQ(closes(), 1);
  channel.sendLink("helvaranqor://t3k-callback?state=s&code=c");
  EXPECT_FALSE(popup->hasResult());
}

TEST_F(PopupFixture, TheChannelTakesOnlyTextLinksAndAnswersEveryCallWithAnEmptySuccess) {
  std::vector<QUrl> seen;
  // Declared after the list it writes to, so the subscription is destroyed first.
  const Subscription listening = t3kDeepLinks().listen([&seen](const QUrl& link) { seen.push_back(link); });
  // This table hides the fixture's own list of the same name within the test. Six rows must be
  // ignored: a number, raw bytes, no value, text that is no link, empty text and another method.
  const struct {
    const char* method;
    QVariant argument;
  } calls[] = {
      {"link", QVariant(42)},
      {"link", QVariant(QByteArray("helvaranqor://t3k-callback"))},
      {"link", QVariant()},
      {"link", QVariant(QString("::not a url::"))},
      {"link", QVariant(QString(""))},
      {"other", QVariant(QString("helvaranqor://t3k-callback"))},
      {"link", QVariant(QString("helvaranqor://t3k-callback?code=1"))},
  };
  for (const auto& call : calls) {
    const program::ChannelReply reply = t3kHandleDeepLinkCall(call.method, call.argument);
    EXPECT_EQ(reply.kind, program::ChannelReply::Kind::success) << call.method;
    EXPECT_FALSE(reply.value.isValid()) << call.method;
  }
  EXPECT_EQ(seen, std::vector<QUrl>{QUrl("helvaranqor://t3k-callback?code=1")});
}

// The whole scheme is compared, so one that merely begins with the right letters is refused, and
// so is a bare host name without a scheme.
TEST(T3kCallbackLinks, MatchTheRedirectsSchemeAndHostOnly) {
  const struct {
    const char* link;
    bool matches;
  } cases[] = {
      {"helvaranqor://t3k-callback", true},
      {"helvaranqor://t3k-callback/any/path?x=1#y", true},
      {"HELVARANQOR://T3K-CALLBACK", true},
      {"helvaranqor://other", false},
      {"helvaranqornext://t3k-callback", false},
      {"https://t3k-callback", false},
      {"t3k-callback", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isT3kCallbackLink(QUrl(c.link)), c.matches) << c.link;
}

TEST(T3kPopupTestRun, NoWindowOpensInATestRun) {
  // A precondition for the rest: the mark has to be set here, which relies on other fixtures
  // restoring it.
  ASSERT_TRUE(isTestRun());
  EXPECT_FALSE(popupSupported());
  int browsed = 0;
  EXPECT_FALSE(openPopup(kAuthorize, [&browsed](const QUrl&) { ++browsed; }));
  EXPECT_FALSE(t3kOpenBrowserPopup(kAuthorize, [&browsed](const QUrl&) { ++browsed; }));
  EXPECT_EQ(browsed, 0);
}

}  // namespace
}  // namespace zumbralo
