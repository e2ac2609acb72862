/*
 * Checks the program's decision rules, mostly by tables of inputs and expected answers. A link's
 * path runs through several of them: deepLinkFromArguments picks it from the command line,
 * forwardMessageFor wraps it, the frame functions turn the message into bytes and back, and
 * deepLinkFromForward decides whether the receiving instance takes it. The rest covers the
 * renderer choice, the registry entries for the URL scheme, window sizes and positions at
 * different dpi, and which browsers and addresses may be used for the auth window.
 */
#include "zumbralo/platform/program/program_rules.h"

#include <gtest/gtest.h>

namespace zumbralo::program {
namespace {

// The scheme is matched without regard to letter case, but the link comes back as written. It must
// begin the argument, so a leading space or an extra letter rules it out, and the colon is enough
// to end the scheme. Argument zero is skipped even when it looks like a link.
TEST(DeepLinkArguments, FindsTheFirstLinkAfterTheProgramName) {
  struct Case {
    std::vector<std::string> arguments;
    std::string link;
  };
  const std::vector<Case> cases = {
      {{"HelvaranQor.exe", "HELVARANQOR://t3k-callback"}, "HELVARANQOR://t3k-callback"},
      {{"HelvaranQor.exe", "helvaranqor://t3k-callback?code=a b"}, "helvaranqor://t3k-callback?code=a b"},
      {{"HelvaranQor.exe", "helvaranqor"}, ""},
      {{"HelvaranQor.exe", "helvaranqor//x"}, ""},
      {{"HelvaranQor.exe", " helvaranqor://x"}, ""},
      {{"HelvaranQor.exe", "xhelvaranqor://x"}, ""},
      {{"helvaranqor://argument-zero"}, ""},
      {{"helvaranqor://argument-zero", "--demo"}, ""},
      {{"HelvaranQor.exe", "--demo", "helvaranqor://first", "HelvaranQor://second"},
       "helvaranqor://first"},
      {{"HelvaranQor.exe", "helvaranqor:"}, "helvaranqor:"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    // The table holds lists with fewer than two arguments, so the message must check the size
    // before it reads argument one.
    EXPECT_EQ(deepLinkFromArguments(c.arguments), c.link)
        << (c.arguments.size() > 1 ? c.arguments[1] : "");
  }
}

TEST(ForwardMessage, CarriesTheLinkOrOnlyAsksForAttention) {
  // The codes are spelled out because a later start and the running instance are separate
  // processes and must agree on them.
  EXPECT_EQ(kForwardLinkCode, 0x48515257u);
  EXPECT_EQ(kForwardFocusCode, 0x48515246u);
  const auto link = forwardMessageFor("helvaranqor://t3k-callback?code=1");
  EXPECT_EQ(link.code, kForwardLinkCode);
  EXPECT_EQ(link.data, "helvaranqor://t3k-callback?code=1");
  const auto focus = forwardMessageFor("");
  EXPECT_EQ(focus.code, kForwardFocusCode);
  EXPECT_TRUE(focus.data.empty());
  EXPECT_TRUE(isForwardCode(kForwardLinkCode));
  EXPECT_TRUE(isForwardCode(kForwardFocusCode));
  // One above the link code: codes are recognised by exact value, not by a range.
  EXPECT_FALSE(isForwardCode(0x48515258));
  EXPECT_FALSE(isForwardCode(0));
}

TEST(ForwardMessage, RunningInstanceTakesOnlyAPrefixedLinkOfAtMost8192Bytes) {
  const std::string prefix = "helvaranqor://";
  // Fills the link up to the limit exactly: the prefix has 14 bytes, so 8178 letters make 8192.
  // The row with one more letter must be refused.
  const std::string longest = prefix + std::string(kForwardMaxLinkBytes - prefix.size(), 'a');
  // The explicit length of 17 keeps the zero byte and the b after it; without it the text would
  // end at the a. Such a link is taken whole.
  const std::string withNul = std::string("helvaranqor://a\0b", 17);
  struct Case {
    std::uint32_t code;
    std::string data;
    std::string link;
  };
  const std::vector<Case> cases = {
      {kForwardLinkCode, "HelvaRanQor://T3K-Callback?code=X", "HelvaRanQor://T3K-Callback?code=X"},
      {kForwardLinkCode, longest, longest},
      {kForwardLinkCode, longest + "a", ""},
      {kForwardLinkCode, "https://example.com", ""},
      {kForwardLinkCode, "helvaranqor", ""},
      {kForwardLinkCode, "", ""},
      {kForwardLinkCode, withNul, withNul},
      {kForwardFocusCode, "helvaranqor://ignored", ""},
      {0x12345678, "helvaranqor://other-code", ""},
  };
  // The code counts as much as the data: a well-formed link under the focus code or an unknown
  // code gives nothing.
  for (const auto& c : cases) {
    EXPECT_EQ(deepLinkFromForward(c.code, c.data), c.link) << c.data.substr(0, 40);
  }
}

TEST(ForwardFrame, ReadsWhatTheSenderWritesAndNeverKeepsAnOversizedLink) {
  const auto frame = encodeForwardFrame(forwardMessageFor("helvaranqor://x"));
  // The code is written with its highest byte first, so 0x48515257 becomes the bytes 48 51 52 57,
  // the letters HQRW.
  EXPECT_EQ(frame.substr(0, 4), "HQRW");
  // Cuts the frame at each length short of the whole, inside the header as well as inside the
  // link. A part must ask for more and not be taken for a short link.
  for (std::size_t cut = 0; cut < frame.size(); ++cut) {
    EXPECT_EQ(readForwardFrame(std::string_view(frame).substr(0, cut)).status,
              ForwardFrameRead::Status::needMore)
        << cut;
  }
  const auto read = readForwardFrame(frame + "trailing");
  ASSERT_EQ(read.status, ForwardFrameRead::Status::complete);
  EXPECT_EQ(read.code, kForwardLinkCode);
  EXPECT_EQ(read.data, "helvaranqor://x");
  // The consumed count ends with the frame, so a caller can tell where the bytes that follow it
  // begin.
  EXPECT_EQ(read.consumed, frame.size());

  const auto focus = readForwardFrame(encodeForwardFrame(forwardMessageFor("")));
  ASSERT_EQ(focus.status, ForwardFrameRead::Status::complete);
  EXPECT_EQ(focus.code, kForwardFocusCode);
  // Without data the frame is its header alone: 8 bytes, of which the code takes 4.
  EXPECT_EQ(focus.consumed, 8u);

  const std::string big(8193, 'h');
  // Just the 8 header bytes are passed in. They are enough to see that 8193 exceeds the limit, so
  // the reader answers at once, marks the frame as oversized and keeps no data.
  const auto oversized = readForwardFrame(encodeForwardFrame({kForwardLinkCode, big}).substr(0, 8));
  ASSERT_EQ(oversized.status, ForwardFrameRead::Status::complete);
  EXPECT_TRUE(oversized.oversized);
  EXPECT_TRUE(oversized.data.empty());
}

// The first character must be 1 and the value may have at most seven characters: 1111111 selects
// software, one more digit falls back to the standard renderer. An unset variable and an empty one
// count the same.
TEST(Renderer, OnlyAShortValueBeginningWithOneSelectsSoftwareOpenGl) {
  struct Case {
    std::optional<std::u16string> value;
    RendererOption option;
  };
  const std::vector<Case> cases = {
      {u"1", RendererOption::softwareOpenGl},   {u"1x", RendererOption::softwareOpenGl},
      {u"12", RendererOption::softwareOpenGl},  {u"1111111", RendererOption::softwareOpenGl},
      {std::nullopt, RendererOption::standard}, {u"", RendererOption::standard},
      {u"0", RendererOption::standard},         {u" 1", RendererOption::standard},
      {u"11111111", RendererOption::standard},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rendererFromVariable(c.value), c.option)
        << (c.value ? std::string(c.value->begin(), c.value->end()) : "unset");
  }
}

TEST(UrlScheme, ThirteenEntriesPointAtTheExecutable) {
  const std::string path = "C:\\Program Files\\Helvaran Qor\\HelvaranQor.exe";
  const auto entries = urlSchemeEntries(path);
  ASSERT_EQ(entries.size(), 13u);
  const std::string icon = "\"C:\\Program Files\\Helvaran Qor\\HelvaranQor.exe\",0";
  // The path needs quotes because it contains a space, and %1, where the shell puts the link, has
  // its own so that the link arrives as one argument.
  const std::string command = "\"C:\\Program Files\\Helvaran Qor\\HelvaranQor.exe\" \"%1\"";
  // An empty value name stands for the key's default value. The last entry points to the
  // Capabilities key, whose URLAssociations name the HelvaranQor.Url class, and that class holds
  // the command. The order is compared too.
  const std::vector<RegistryEntry> expected = {
      {"Software\\Classes\\helvaranqor", "", "URL:Helvaran Qor"},
      {"Software\\Classes\\helvaranqor", "URL Protocol", ""},
      {"Software\\Classes\\helvaranqor\\DefaultIcon", "", icon},
      {"Software\\Classes\\helvaranqor\\shell\\open\\command", "", command},
      {"Software\\Classes\\HelvaranQor.Url", "", "URL:Helvaran Qor"},
      {"Software\\Classes\\HelvaranQor.Url", "URL Protocol", ""},
      {"Software\\Classes\\HelvaranQor.Url\\Application", "ApplicationName", "Helvaran Qor"},
      {"Software\\Classes\\HelvaranQor.Url\\DefaultIcon", "", icon},
      {"Software\\Classes\\HelvaranQor.Url\\shell\\open\\command", "", command},
      {"Software\\HelvaranQor\\Capabilities", "ApplicationName", "Helvaran Qor"},
      {"Software\\HelvaranQor\\Capabilities", "ApplicationDescription", "Helvaran Qor editor"},
      {"Software\\HelvaranQor\\Capabilities\\URLAssociations", "helvaranqor", "HelvaranQor.Url"},
      {"Software\\RegisteredApplications", "Helvaran Qor", "Software\\HelvaranQor\\Capabilities"},
  };
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(kMachineWideTestKey, "Software\\Classes\\helvaranqor\\shell\\open\\command");
}

TEST(UrlScheme, ANewFolderChangesOnlyTheEntriesThatNameThePath) {
  const auto before = urlSchemeEntries("C:\\a\\HelvaranQor.exe");
  const auto after = urlSchemeEntries("D:\\b\\HelvaranQor.exe");
  std::vector<int> changed;
  for (std::size_t i = 0; i < before.size(); ++i) {
    // Positions are counted from one, to match the order of the thirteen entries above. Of these,
    // 3 and 8 are the icons and 4 and 9 the commands.
    if (!(before[i] == after[i])) changed.push_back(static_cast<int>(i) + 1);
  }
  EXPECT_EQ(changed, (std::vector<int>{3, 4, 8, 9}));
  EXPECT_EQ(urlSchemeEntries("C:\\a\\HelvaranQor.exe"), before);
}

TEST(UrlScheme, ModulePathMustBeReadWholeAndSizesCountTheTerminator) {
  EXPECT_FALSE(modulePathUsable(0));
  EXPECT_TRUE(modulePathUsable(1));
  EXPECT_TRUE(modulePathUsable(259));
  // 259 characters pass and 260 do not: a length that reaches 260 counts as a path that may have
  // been cut off.
  EXPECT_FALSE(modulePathUsable(260));
  EXPECT_EQ(registryStringBytes(u""), 2u);
  // Sixteen characters and the terminator make 17 UTF-16 units of two bytes each, so 34.
  EXPECT_EQ(registryStringBytes(u"URL:Helvaran Qor"), 34u);
}

TEST(WindowGeometry, ScalesTheFirstRectangleToTheMonitorAndTruncates) {
  EXPECT_EQ(firstWindowGeometry(96), (Rect{10, 10, 1280, 720}));
  // The scale is 120 / 96 = 1.25, so the position 10 becomes 12.5 and is cut to 12, while 1280x720
  // becomes exactly 1600x900.
  EXPECT_EQ(firstWindowGeometry(120), (Rect{12, 12, 1600, 900}));
  EXPECT_EQ(firstWindowGeometry(144), (Rect{15, 15, 1920, 1080}));
}

TEST(MulDiv, RoundsHalfAwayFromZero) {
  EXPECT_EQ(mulDiv(760, 144, 96), 1140);
  EXPECT_EQ(mulDiv(5, 1, 2), 3);
  EXPECT_EQ(mulDiv(-5, 1, 2), -3);
  EXPECT_EQ(mulDiv(599, 96, 144), 399);
  EXPECT_EQ(mulDiv(1, 1, 0), -1);
}

// A side outside the range is replaced by the default and not moved to the nearest limit: 399
// gives 760, not 400. Both limits themselves are accepted.
TEST(AuthWindowSize, StoredSidesCountOnlyIn400To10000) {
  struct Case {
    std::optional<std::int64_t> stored;
    int side;
  };
  const std::vector<Case> cases = {{399, 760},    {400, 400},   {10000, 10000}, {10001, 760},
                                   {std::nullopt, 760}, {0, 760}, {-400, 760},  {4294967295, 760}};
  for (const auto& c : cases) {
    EXPECT_EQ(storedAuthSide(c.stored, kAuthDefaultWidth), c.side) << c.stored.value_or(-1);
  }
  EXPECT_EQ(storedAuthSide(std::nullopt, kAuthDefaultHeight), 980);
}

TEST(AuthWindowSize, ClosingStoresOnlyANormalWindowOfAtLeast400Units) {
  // Pixels are turned into 96 dpi units before the check: 1140 * 96 / 144 = 760 and 1470 * 96 /
  // 144 = 980. Either flag alone is enough to store nothing.
  EXPECT_EQ(authSizeToStore(false, false, {1140, 1470}, 144), (Size{760, 980}));
  EXPECT_EQ(authSizeToStore(true, false, {1140, 1470}, 144), std::nullopt);
  EXPECT_EQ(authSizeToStore(false, true, {1140, 1470}, 144), std::nullopt);
  // At 96 dpi a pixel is one unit. One side under 400 discards the whole size, so no half-valid
  // pair is stored.
  EXPECT_EQ(authSizeToStore(false, false, {390, 800}, 96), std::nullopt);
  EXPECT_EQ(authSizeToStore(false, false, {800, 390}, 96), std::nullopt);
  EXPECT_EQ(authSizeToStore(false, false, {400, 400}, 96), (Size{400, 400}));
  // Above the range it reads back: stored all the same, ignored by the next read.
  EXPECT_EQ(authSizeToStore(false, false, {20000, 500}, 96), (Size{20000, 500}));
}

TEST(AuthWindowPlacement, ScalesCentresOverTheMainWindowAndKeepsInsideTheWorkArea) {
  struct Case {
    const char* name;
    Rect main;
    Rect work;
    int dpi;
    Rect placed;
  };
  const Size defaults{kAuthDefaultWidth, kAuthDefaultHeight};
  // At 144 dpi the default 760x980 grows to 1140x1470. Centred on a 3840x2160 main window that
  // gives x = 2700 / 2 = 1350 and y = 690 / 2 = 345. A work area of 1000x1040 is smaller on both
  // sides, so the window takes its size and its corner.
  const std::vector<Case> cases = {
      {"144 dpi, room enough", {0, 0, 3840, 2160}, {0, 0, 3840, 2100}, 144, {1350, 345, 1140, 1470}},
      {"144 dpi, reduced to the work area", {0, 0, 1920, 1080}, {0, 0, 1000, 1040}, 144,
       {0, 0, 1000, 1040}},
      {"96 dpi, centred", {100, 50, 1280, 720}, {0, 0, 1920, 1040}, 96, {360, 0, 760, 980}},
      {"main window off to the right", {1800, 100, 400, 300}, {0, 0, 1920, 1040}, 96,
       {1160, 0, 760, 980}},
      {"second monitor on the left", {-1800, 100, 1280, 720}, {-1920, 0, 1920, 1040}, 96,
       {-1540, 0, 760, 980}},
  };
  for (const auto& c : cases) {
    // Centring may leave the work area, and the position is then pulled back. For the main window
    // at (100, 50), y is 50 + (720 - 980) / 2 = -80 and becomes 0. For the one at x = 1800, x is
    // 1620 and becomes 1920 - 760 = 1160. On the left monitor x stays negative, at -1800 + 260 =
    // -1540.
    EXPECT_EQ(placeAuthWindow(c.main, c.work, defaults, c.dpi), c.placed) << c.name;
  }
}

TEST(AuthBrowser, ListAndNames) {
  EXPECT_EQ(pathBaseName("C:\\Program Files\\Microsoft\\Edge\\Application\\MSEDGE.EXE"),
            "MSEDGE.EXE");
  EXPECT_EQ(pathBaseName("/usr/bin/chrome.exe"), "chrome.exe");
  EXPECT_EQ(pathBaseName("chrome.exe"), "chrome.exe");
  EXPECT_EQ(pathBaseName(""), "");
  EXPECT_TRUE(isAuthBrowser(toLowerAscii(pathBaseName("C:\\x\\MSEDGE.EXE"))));
  for (const char* name :
       {"chrome.exe", "msedge.exe", "brave.exe", "vivaldi.exe", "chromium.exe", "opera.exe"}) {
    EXPECT_TRUE(isAuthBrowser(name)) << name;
  }
  EXPECT_FALSE(isAuthBrowser("firefox.exe"));
  EXPECT_FALSE(isAuthBrowser(""));
  // The name is compared as it stands, so a caller has to lower its case first, as the MSEDGE.EXE
  // check above does.
  EXPECT_FALSE(isAuthBrowser("MSEDGE.EXE"));
}

TEST(AuthBrowser, CommandLineForAnAcceptableUrl) {
  EXPECT_EQ(authBrowserCommandLine("C:\\b\\chrome.exe",
                                   "https://www.tone3000.com/api/v1/auth?a=1&b=%20x",
                                   {kAuthDefaultWidth, kAuthDefaultHeight}),
            "\"C:\\b\\chrome.exe\" --app=\"https://www.tone3000.com/api/v1/auth?a=1&b=%20x\" "
            "--window-size=760,980");
  // The quote would close the --app value early and let the rest count as another option. An
  // address that is not accepted gives an empty command line.
  EXPECT_EQ(authBrowserCommandLine("chrome.exe", "https://a.example\" --evil", {760, 980}), "");
}

// The scheme may be in capitals, but the host must be plain: no user part, underscore, non-ASCII
// letter or leading hyphen. A port, if a colon announces one, must be digits; 8443 passes, while
// an empty one, 80a and the six digits of 123456 do not.
TEST(AuthBrowser, OnlyAnAbsoluteHttpsUrlWithAPlainHostIsAccepted) {
  struct Case {
    std::string url;
    bool accepted;
  };
  // Spaces, quotes, backslashes and control characters are refused anywhere in the address, not
  // just in the host. The row with a zero byte gives its length, 26, because the text would
  // otherwise end before that byte and be an acceptable address.
  const std::vector<Case> cases = {
      {"https://www.tone3000.com/oauth/authorize?client_id=x&redirect_uri=helvaranqor%3A%2F%2F",
       true},
      {"HTTPS://auth.example.com", true},
      {"https://127.0.0.1:8443/a", true},
      {"https://auth.example.com?x=1", true},
      {"https://auth.example.com#f", true},
      {"http://auth.example.com/", false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"https://", false},
      {"https:///path", false},
      {"//auth.example.com", false},
      {"auth.example.com", false},
      {"", false},
      {"https://auth.example.com/a b", false},
      {"https://auth.example.com/\"", false},
      {"https://auth.example.com/'", false},
      {"https://auth.example.com/\\", false},
      {"https://auth.example.com/\t", false},
      {std::string("https://auth.example.com/\0", 26), false},
      {"https://auth.example.com/\x7f", false},
      {"https://auth.exämple.com/", false},
      {"https://user@auth.example.com/", false},
      {"https://auth_example.com/", false},
      {"https://-auth.example.com/", false},
      {"https://auth.example.com:/", false},
      {"https://auth.example.com:80a/", false},
      {"https://auth.example.com:123456/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAcceptableAuthUrl(c.url), c.accepted) << c.url;
}

}  // namespace
}  // namespace zumbralo::program
