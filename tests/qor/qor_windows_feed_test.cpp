// The Windows app's update feed and the rules on what it names: versions, the installer's name,
// the feed's own address, the size and hash it must give, and the check of a download.
#include "zumbralo/qor/qor_windows_feed.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zumbralo/qor/flash/fw_source.h"

namespace zumbralo {
namespace {

const QUrl kFeed("https://cindervane.example.com/windows/latest.json");
// Has the shape of a SHA-256 in hexadecimal, 64 digits, and belongs to no particular download.
const std::string kHash(64, 'a');

// The values go into the text as they are, so a caller adds the quotes itself and can also put a
// bare number where a string belongs. An empty argument leaves its key out altogether. The closing
// date entry follows the last comma, which keeps the JSON valid whichever keys are missing, and it
// checks that an unknown key holding an object does no harm.
std::string feed(const std::string& version, const std::string& file, const std::string& size,
                 const std::string& sha) {
  std::string text = "{";
  if (!version.empty()) text += R"("version": )" + version + ",";
  if (!file.empty()) text += R"("file": )" + file + ",";
  if (!size.empty()) text += R"("size": )" + size + ",";
  if (!sha.empty()) text += R"("sha256": )" + sha + ",";
  return text + R"("date": {"any": "thing"}})";
}

// Nothing is escaped here. A backslash meant for the parsed name must already be doubled in the
// JSON text, which takes four in an ordinary C++ literal.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

TEST(QorWindowsFeed, AVersionIsOneToFourNumbersBeforeAnyBuildMetadata) {
  struct Case {
    const char* text;
    std::optional<std::vector<int>> numbers;
  };
  const std::vector<Case> cases = {
      {"1.5", std::vector<int>{1, 5}},
      {"  1.5.1\n", std::vector<int>{1, 5, 1}},
      {"1.5.0.0", std::vector<int>{1, 5, 0, 0}},
      {"1.6+build7", std::vector<int>{1, 6}},
      {"7", std::vector<int>{7}},
      {"1.2.3.4.5", std::nullopt},
      {"v1.6", std::nullopt},
      {"1.6-beta", std::nullopt},
      {"1..6", std::nullopt},
      {"1.6.", std::nullopt},
      {"+build7", std::nullopt},
      {"", std::nullopt},
      {"99999999999.1", std::nullopt},  // no int holds it
  };
  for (const Case& c : cases) EXPECT_EQ(qorAppVersionNumbers(c.text), c.numbers) << c.text;
}

TEST(QorWindowsFeed, NewerComparesTheFourPositionsAMissingOneCountingAsZero) {
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  };
  // Positions are compared as numbers, so 1.10 is above 1.9, where a comparison as text would say
  // the opposite. If either side can't be read as a version the answer is "not newer", as with
  // "v1.6" as the candidate or an empty current version.
  const std::vector<Case> cases = {
      {"1.5", "1.5", false},       {"1.5.1", "1.5", true},     {"1.5.0.0", "1.5", false},
      {"1.6+build7", "1.5", true}, {"1.6+build7", "1.6", false}, {"1.4.9", "1.5", false},
      {"1.10", "1.9", true},       {"2", "1.99.99.99", true},  {"1.2.3.4.5", "1.0", false},
      {"v1.6", "1.5", false},      {"1.6", "", false},         {"1.6", "1.1.3.0", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qorAppVersionIsNewer(c.candidate, c.current), c.newer) << c.candidate << " against " << c.current;
  }
}

TEST(QorWindowsFeed, AnInstallerNameIsAPlainExeFileName) {
  // The extension matches in either case, and percent signs are plain characters of the name:
  // "%2e%2e%2fx.exe" is not decoded into a path.
  for (const char* good : {"HelvaranQor-setup-1.6.exe", "setup.EXE", "a b (x64).exe", "%2e%2e%2fx.exe"}) {
    EXPECT_TRUE(qorInstallerNameIsSafe(good)) << good;
  }
  // The name with a NUL inside needs its length of 10 spelled out, because a string built from the
  // bare literal would end after "set". Two dots in a row are refused anywhere in the name, and
  // ".exe" alone has no name before its extension.
  for (const std::string& bad : std::vector<std::string>{"", ".exe", "setup.msi", "setup.exe.txt", "dir/setup.exe", "..\\setup.exe",
                                "sub\\setup.exe", "C:setup.exe", "C:\\Windows\\setup.exe", "setup..exe",
                                "set\tup.exe", std::string("set\0up.exe", 10), "set\x7Fup.exe", "set\nup.exe"}) {
    EXPECT_FALSE(qorInstallerNameIsSafe(bad)) << bad;
  }
}

TEST(QorWindowsFeed, AFeedIsTrustedOverHttpsOrFromThisMachineOnly) {
  for (const char* good : {"https://cindervane.example.com/windows/latest.json", "http://127.0.0.1:8080/w/latest.json",
                           "http://127.1.2.3/latest.json", "http://localhost:99/latest.json", "http://[::1]:5/latest.json",
                           "HTTPS://Example.com/latest.json"}) {
    EXPECT_TRUE(qorWindowsFeedIsTrusted(QUrl(good))) << good;
  }
  // The host has to be a loopback address, not just begin like one, which rules out
  // 127.0.0.1.example.com. The last address is https but names no host.
  for (const char* bad : {"http://cindervane.example.com/windows/latest.json", "http://128.0.0.1/latest.json",
                          "http://127.0.0.1.example.com/latest.json", "ftp://127.0.0.1/latest.json",
                          "file:///C:/windows/latest.json", "latest.json", "https:///latest.json"}) {
    EXPECT_FALSE(qorWindowsFeedIsTrusted(QUrl(bad))) << bad;
  }
}

TEST(QorWindowsFeed, AFullFeedGivesItsReleaseInTheFeedsFolder) {
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
  // The version loses its outer spaces but keeps its build metadata, the hash is stored in lower
  // case, and the file name replaces latest.json as the last part of the feed's address.
  const std::optional<QorWindowsRelease> release =
      parseQorWindowsFeed(feed(quoted(" 1.6+build7 "), quoted("HelvaranQor Setup 1.6.exe"), "1000", quoted(upper)), kFeed);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->version, "1.6+build7");
  EXPECT_EQ(release->file, "HelvaranQor Setup 1.6.exe");
  EXPECT_EQ(release->uri, QUrl("https://cindervane.example.com/windows/HelvaranQor%20Setup%201.6.exe"));
  EXPECT_EQ(release->size, 1000);
  EXPECT_EQ(release->sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");

  // A "?" or "#" in the name is part of the name, not a query of the address.
  const std::optional<QorWindowsRelease> odd = parseQorWindowsFeed(feed(quoted("1.6"), quoted("a?b#c.exe"), "1", quoted(kHash)),
                                                                   QUrl("http://127.0.0.1:8000/w/latest.json?x=1"));
  ASSERT_TRUE(odd);
  // QUrl::path() returns the decoded path, so the "?" and "#" show up as themselves here. The
  // feed's own "?x=1" must not carry over to the installer's address.
  EXPECT_EQ(odd->uri.path(), "/w/a?b#c.exe");
  EXPECT_FALSE(odd->uri.hasQuery());
  EXPECT_FALSE(odd->uri.hasFragment());
}

TEST(QorWindowsFeed, AFeedWithoutEverythingAnInstallNeedsGivesNoRelease) {
  const std::string v = quoted("1.6");
  const std::string f = quoted("setup.exe");
  const std::string h = quoted(kHash);
  struct Case {
    const char* what;
    std::string text;
  };
  // Apart from the first two, each case spoils one field of an otherwise full feed. The size
  // beyond any file is 2^64 - 1, more than a signed 64-bit number holds.
  const std::vector<Case> cases = {
      {"not JSON", "{version"},
      {"a list", "[" + feed(v, f, "1000", h) + "]"},
      {"no version", feed("", f, "1000", h)},
      {"a number for a version", feed("1.6", f, "1000", h)},
      {"five numbers", feed(quoted("1.2.3.4.5"), f, "1000", h)},
      {"a leading letter", feed(quoted("v1.6"), f, "1000", h)},
      {"no file", feed(v, "", "1000", h)},
      {"an empty file", feed(v, quoted(""), "1000", h)},
      {"a slash", feed(v, quoted("files/setup.exe"), "1000", h)},
      {"a backslash", feed(v, quoted("..\\\\setup.exe"), "1000", h)},
      {"two dots", feed(v, quoted("..setup.exe"), "1000", h)},
      {"a drive", feed(v, quoted("C:setup.exe"), "1000", h)},
      {"not a program", feed(v, quoted("setup.bat"), "1000", h)},
      {"a control character", feed(v, quoted("set\\u0001up.exe"), "1000", h)},
      {"no size", feed(v, f, "", h)},
      {"size 0", feed(v, f, "0", h)},
      {"a negative size", feed(v, f, "-5", h)},
      {"a fractional size", feed(v, f, "1000.5", h)},
      {"a size as text", feed(v, f, quoted("1000"), h)},
      {"a size beyond any file", feed(v, f, "18446744073709551615", h)},
      {"no hash", feed(v, f, "1000", "")},
      {"63 digits", feed(v, f, "1000", quoted(std::string(63, 'a')))},
      {"65 digits", feed(v, f, "1000", quoted(std::string(65, 'a')))},
      {"not hexadecimal", feed(v, f, "1000", quoted(std::string(63, 'a') + "g"))},
      {"a hash as a number", feed(v, f, "1000", "12")},
  };
  for (const Case& c : cases) EXPECT_EQ(parseQorWindowsFeed(c.text, kFeed), std::nullopt) << c.what;
  // Without this check the cases above could all pass for the wrong reason, namely a base feed
  // that is refused anyway.
  EXPECT_TRUE(parseQorWindowsFeed(feed(v, f, "1000", h), kFeed)) << "the full feed the cases start from";
  // The parser checks the feed's address itself, so good text from a refused address gives no
  // release either.
  EXPECT_EQ(parseQorWindowsFeed(feed(v, f, "1000", h), QUrl("http://cindervane.example.com/windows/latest.json")),
            std::nullopt)
      << "a feed over plain http from another machine";
}

TEST(QorWindowsFeed, ADownloadMustMatchBothTheSizeAndTheHash) {
  const Bytes bytes(1000, 0x5A);
  QorWindowsRelease release;
  release.version = "1.6";
  release.file = "setup.exe";
  release.size = 1000;
  release.sha256 = sha256Hex(bytes);
  EXPECT_NO_THROW(checkQorWindowsDownload(bytes, release));

  // Turns the outcome into text so that the exact message can be compared. An exception of another
  // type is not caught and fails the test.
  const auto mismatch = [](const Bytes& got, const QorWindowsRelease& r) -> std::string {
    try {
      checkQorWindowsDownload(got, r);
    } catch (const QorNativeUpdateMismatch& e) {
      return e.what();
    }
    return "(matched)";
  };
  // These 990 bytes have a different hash too, so the message shows that the size is checked
  // first.
  EXPECT_EQ(mismatch(Bytes(990, 0x5A), release), "The download is 990 bytes, the release list says 1000.");
  Bytes changed = bytes;
  // Flipping one bit keeps the length at 1000, which leaves only the hash to notice the change.
  changed[500] ^= 1;
  EXPECT_EQ(mismatch(changed, release), "The download does not match the release list (SHA-256).");
  QorWindowsRelease unhashed = release;
  unhashed.sha256.clear();
  EXPECT_EQ(mismatch(bytes, unhashed), "The download does not match the release list (SHA-256).")
      << "a release without a hash matches nothing";
  QorWindowsRelease unsized = release;
  unsized.size = 0;
  // Zero bytes against a size of 0 would count as equal, so this message proves that a size of 0
  // is refused in its own right.
  EXPECT_EQ(mismatch(Bytes(), unsized), "The download is 0 bytes, the release list says 0.")
      << "a release without a size matches nothing";
}

}  // namespace
}  // namespace zumbralo
