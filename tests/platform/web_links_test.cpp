/*
 * Checks which addresses openWebLinkWith passes on to an opener, using a callback that records
 * links in place of the desktop. The test-run mark in the environment blocks all opening, so
 * opened() lifts it around a single call, while the last test leaves it in place and expects
 * silence.
 */
#include "zumbralo/platform/web_links.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zumbralo/platform/test_run.h"

namespace zumbralo {
namespace {

// What reaches the desktop's opener, with the test run's mark cleared as the app runs.
std::vector<QUrl> opened(const QUrl& uri) {
  std::vector<QUrl> seen;
  qunsetenv(kTestRunMarker);
  openWebLinkWith(uri, [&seen](const QUrl& link) { seen.push_back(link); });
  // The environment belongs to the whole process, and OpensNothingInATestRun does not set the mark
  // itself, so it must be back before this returns.
  qputenv(kTestRunMarker, "1");
  return seen;
}

TEST(OpenWebLink, OpensOnlyPlainWebAddresses) {
  struct Case {
    QUrl uri;
    bool opens;
  } cases[] = {
      {QUrl("https://cindervane.example.com/manual/#screen"), true},
      {QUrl("http://cindervane.example.com/releases/"), true},
      {QUrl("HTTPS://cindervane.example.com/"), true},
      {QUrl("file:///etc/passwd"), false},
      {QUrl("javascript:alert(1)"), false},
      {QUrl("https:///x"), false},
      {QUrl("https://cindervane.example.com/a\nb"), false},
      {QUrl::fromEncoded("https://cindervane.example.com/a%0Ab"), false},
      {QUrl::fromEncoded("https://cindervane.example.com/a%20b"), false},
      {QUrl("https://cindervane.example.com/a\tb"), false},
      {QUrl("manual/#screen"), false},
      {QUrl("//cindervane.example.com/"), false},
      {QUrl("mailto:someone@example.com"), false},
      {QUrl(), false},
  };
  for (const Case& c : cases) {
    // The fully encoded form keeps a line break or tab in the address visible as a percent escape
    // in the failure message.
    SCOPED_TRACE(c.uri.toString(QUrl::FullyEncoded).toStdString());
    const std::vector<QUrl> seen = opened(c.uri);
    EXPECT_EQ(seen.size(), c.opens ? 1u : 0u);
    // The size check above does not stop the test, so an empty list must not be indexed here.
    if (c.opens && !seen.empty()) {
      EXPECT_EQ(seen[0], c.uri);
    }
  }
}

TEST(OpenWebLink, OpensNothingInATestRun) {
  std::vector<QUrl> seen;
  openWebLinkWith(QUrl("https://cindervane.example.com/"), [&seen](const QUrl& link) { seen.push_back(link); });
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace zumbralo
