// Where a firmware image comes from and how it compares with the pedal's: the release feed of
// a pedal family (one JSON document per family, another for the NAM edition), the newest
// release of a family, the check of a downloaded image against its entry, the edition markers
// inside an image, and the verdict on a candidate version against the firmware last seen on
// the pedal. Pure functions; the flash controller fetches and decides.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zumbralo/model/device_model.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/flash/fw_image.h"

namespace zumbralo {

// One entry of a release feed.
struct FwRelease {
  // As the feed writes it; "NAM" + that on the NAM edition's feed.
  std::string version{};
  std::string status = "stable";
  // The image's reference as written, relative to the feed's URI.
  std::string file{};
  DeviceModel device = DeviceModel::cinderVane;
  std::optional<std::int64_t> size{};
  // Lower-case hexadecimal as the feed gives it (not checked for form: a wrong one never
  // matches a download).
  std::optional<std::string> sha256{};

  // " (beta)", " (stable)" for "tested" and "stable", in any case; "" for anything else.
  std::string statusSuffix() const;

  bool operator==(const FwRelease&) const = default;
};

// In the order the flash dialog picks its wording by.
enum class FwVersionCheck { update, same, downgrade, unknown, switchEdition };

// The firmware the app knows on a pedal model.
struct FwInstalledQor {
  std::string label{};  // the version label, "NAM" + it on the NAM edition
  bool operator==(const FwInstalledQor&) const = default;
};
struct FwInstalledStock {
  bool operator==(const FwInstalledStock&) const = default;
};
struct FwInstalledUnknown {
  bool operator==(const FwInstalledUnknown&) const = default;
};
using FwInstalled = std::variant<FwInstalledUnknown, FwInstalledStock, FwInstalledQor>;

// No release or no usable download; the message is shown after the controller's own words.
class FwDownloadException : public std::runtime_error {
 public:
  explicit FwDownloadException(const std::string& message) : std::runtime_error(message) {}
  std::string message() const { return what(); }
};

// The releases of a feed in feed order: the top level is an object whose "releases" is the
// list, or the list itself; any other top level has none. Entries that are not objects, lack a
// text "version" or "file", or whose version holds no number are skipped. Throws FormatError
// for text that is not JSON (the reader's words) and for an entry whose "status", "sha256" or
// "notes_html" is there but no text, or whose "size" is there but no number: such a feed is not
// read at all. On the NAM feed each version becomes "NAM" + the version.
std::vector<FwRelease> fwParseFeed(std::string_view text, bool namFeed);

// The release of the family with the highest version numbers (of the bare version; none read
// counts as 0), the first of equal ones; none without a release of the family.
std::optional<FwRelease> fwLatest(const std::vector<FwRelease>& releases, DeviceModel family);

// The image when the bytes are the release: the size and the SHA-256 where the feed gives them,
// checked before the image is parsed, then the image and its family. Throws FwDownloadException
// "download incomplete (N of M bytes)", "download damaged (sha256 mismatch)" or "the feed file
// is for another pedal", and FwImageException as the parse gives it.
FwImage fwCheckDownload(const FwRelease& release, const Bytes& bytes);

// The first release whose sha256 is exactly the text.
std::optional<FwRelease> fwReleaseBySha(const std::vector<FwRelease>& releases, std::string_view sha256);

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

// The text, trimmed and in upper case, begins with "NAM".
bool fwIsNamVersion(std::string_view version);
// A NAM version trimmed and without its "NAM"; any other text as it is.
std::string fwBareVersion(std::string_view version);

// The bytes hold "-Qor" (exact case) followed by a digit: a Qor build.
bool fwImageIsQor(std::span<const std::uint8_t> bytes);
// The same for "-NAM": a NAM edition build.
bool fwImageIsNam(std::span<const std::uint8_t> bytes);

// The candidate version against the installed firmware. Without `nam` the edition is read from
// the version (none: the normal edition). A known installed edition other than the candidate's
// is `switchEdition` even without a version.
FwVersionCheck fwCompare(const FwInstalled& installed, const std::optional<std::string>& version,
                         std::optional<bool> nam = std::nullopt);

}  // namespace zumbralo
