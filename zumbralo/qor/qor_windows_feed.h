// The Windows application's update feed ("../windows/latest.json" beside the web app) and the
// rules the update applies to what it names: how app versions read and compare, which installer
// it may fetch and start, and the check of the downloaded bytes against the feed.
//
// The feed is outside input, and what it names is run as a program. So a release is offered only
// when the feed gives the installer's exact size and SHA-256, names it by a plain ".exe" file name
// in the feed's own folder, and the feed itself came over https (plain http only from this
// machine, where the tests serve it); the download must then match both the size and the hash.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QUrl>

namespace zumbralo {

struct QorWindowsRelease {
  // The feed's version text, trimmed.
  std::string version;
  // The installer's file name: a plain base name (qorInstallerNameIsSafe).
  std::string file;
  // The installer's address: the feed's folder with the file name.
  QUrl uri;
  // The installer's byte count, at least 1.
  std::int64_t size = 0;
  // The installer's SHA-256, 64 lower-case hexadecimal digits.
  std::string sha256;

  bool operator==(const QorWindowsRelease&) const = default;
};

// The download does not match the release (its size or its SHA-256).
class QorNativeUpdateMismatch : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The numbers of an app version: the trimmed text up to its first "+" (build metadata does not
// count) must be one to four dot-separated decimal numbers, each one an int can hold. None for
// anything else.
std::optional<std::vector<int>> qorAppVersionNumbers(std::string_view text);

// The candidate has a greater number at the first of the four positions where the two differ
// (a missing number counts as 0). False when either is no version.
bool qorAppVersionIsNewer(std::string_view candidate, std::string_view current);

// A file name that stays in the folder it is written to and is started as a program: not empty,
// ending in ".exe" (any case), with no "/", "\", ":", "..", control character or DEL.
bool qorInstallerNameIsSafe(std::string_view name);

// The feed may name an installer to run: an https address with a host, or an http one whose
// host is this machine (127.0.0.0/8, ::1 or "localhost").
bool qorWindowsFeedIsTrusted(const QUrl& feedUri);

// The release the feed names, or none: for text that is not JSON, another top level than an
// object, a "version" that is not a text holding an app version, a "file" that is not a text
// passing qorInstallerNameIsSafe, a "size" that is not a whole number of at least 1, a "sha256"
// that is not a text of exactly 64 hexadecimal digits (either case), or a feed address that
// qorWindowsFeedIsTrusted refuses. "date" and other members are not read. Never throws.
std::optional<QorWindowsRelease> parseQorWindowsFeed(std::string_view text, const QUrl& feedUri);

// Nothing when the bytes are the release's; otherwise a QorNativeUpdateMismatch: "The download
// is <count> bytes, the release list says <size>." or "The download does not match the release
// list (SHA-256)."
void checkQorWindowsDownload(std::span<const std::uint8_t> bytes, const QorWindowsRelease& release);

}  // namespace zumbralo
