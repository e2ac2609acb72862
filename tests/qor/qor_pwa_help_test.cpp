// The web-app edition's platform and browser detection and its install help; on the desktop the
// user-agent text is empty.
#include "zumbralo/qor/qor_pwa_help.h"

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

using P = QorPwaPlatform;

TEST(QorPwaHelpTest, PlatformAndBrowserFromTheUserAgent) {
  struct Case {
    const char* ua;
    P platform;
    const char* name;
  };
  // The browser tokens overlap: the Edge, Opera and Samsung texts also contain "Chrome" and
  // "Safari", so the more specific token has to win. On the iPhone the platform decides, and CriOS
  // is still named Safari. An empty text gives the fallback name "this browser".
  for (const Case& c : {Case{"", P::desktopOther, "this browser"},
                        Case{"Mozilla/5.0 (Windows NT 10.0) Chrome/120.0 Safari/537.36 Edg/120.0", P::desktopChromium,
                             "Edge"},
                        Case{"Mozilla/5.0 (Linux; Android 14) SamsungBrowser/23.0 Chrome/115.0 Mobile Safari/537.36",
                             P::androidOther, "Samsung Internet"},
                        Case{"Mozilla/5.0 (Linux; Android 14) Chrome/120.0 Mobile Safari/537.36", P::androidChromium,
                             "Chrome"},
                        Case{"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0) CriOS/120.0 Safari/604.1", P::ios, "Safari"},
                        Case{"Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0", P::desktopOther,
                             "Firefox"},
                        Case{"Mozilla/5.0 (Macintosh) Chrome/120.0 Safari/537.36 OPR/105.0", P::desktopChromium,
                             "Opera"}}) {
    EXPECT_EQ(qorPwaPlatformOf(c.ua), c.platform) << c.ua;
    EXPECT_EQ(qorBrowserName(c.ua), c.name) << c.ua;
  }
  // Called without an argument, the platform comes from the default user agent, which on the
  // desktop counts as no touch platform.
  EXPECT_FALSE(qorIsTouchPlatform(qorPwaPlatformOf()));
  EXPECT_TRUE(qorIsTouchPlatform(P::ios));
}

TEST(QorPwaHelpTest, TheDesktopsHelpAndTheInstallableOnes) {
  // The default name "this browser" opens the first help line and is capitalised there.
  const QorInstallHelp desktop = qorInstallHelpFor(qorPwaPlatformOf(), qorBrowserName());
  EXPECT_EQ(desktop.title, "Use Chrome or Edge");
  ASSERT_EQ(desktop.lines.size(), 2u);
  EXPECT_EQ(desktop.lines[0], "This browser cannot install the app and cannot talk to the pedal (no Web Bluetooth).");
  EXPECT_FALSE(desktop.installable);
  EXPECT_FALSE(desktop.note);
  // The same platform gives a different text by browser name: for Safari the line also mentions
  // Web MIDI.
  EXPECT_EQ(qorInstallHelpFor(P::desktopOther, "Safari").lines[0],
            "Safari cannot install the app and cannot talk to the pedal (no Web Bluetooth and no Web MIDI).");

  const QorInstallHelp edge = qorInstallHelpFor(P::desktopChromium, "Edge");
  EXPECT_EQ(edge.title, "Install on this computer (Edge)");
  EXPECT_TRUE(edge.installable);
  // The note is optional: it is set for this installable case and absent from the desktop help
  // above.
  EXPECT_TRUE(edge.note);
  // Looks for the quoted phrase alone, so the rest of the line can be reworded without breaking
  // the test.
  EXPECT_NE(edge.lines[0].find("\"App available\""), std::string::npos);
  EXPECT_EQ(qorInstallHelpFor(P::androidChromium, "Chrome").lines.size(), 3u);

  // The iPhone help names an invented browser.
  const QorInstallHelp ios = qorInstallHelpFor(P::ios, "Safari");
  EXPECT_EQ(ios.title, "iPhone / iPad: use the Wavlet browser (no install)");
  // The browser name passed in is inserted into the second line here.
  EXPECT_EQ(qorInstallHelpFor(P::androidOther, "Samsung Internet").lines[1],
            "Samsung Internet has no Web MIDI / Web Bluetooth support the app can rely on.");
}

TEST(QorPwaHelpTest, TheInstallQuery) {
  EXPECT_TRUE(qorInstallRequested(QUrl("https://x.example.com/app/?install=1")));
  // The parameter's value counts, not its presence: install=0 is no request, and neither is an
  // address without a query.
  EXPECT_FALSE(qorInstallRequested(QUrl("https://x.example.com/app/?install=0")));
  EXPECT_FALSE(qorInstallRequested(QUrl("file:///home/user/")));
}

}  // namespace
}  // namespace zumbralo
