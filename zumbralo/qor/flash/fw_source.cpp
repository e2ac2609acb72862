/*
 * Takes a release from feed text to a checked image, and judges a version against the installed
 * firmware. Parsing puts "NAM" in front of the versions of the NAM feed; that prefix is how the
 * edition travels with a version afterwards, and it is taken off again before numbers are
 * compared. A chosen release is then the measure for the downloaded bytes. Nothing here keeps
 * state between calls.
 */
#include "zumbralo/qor/flash/fw_source.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_release_feed.h"

namespace zumbralo {
namespace {

// An unreadable version orders as 0 instead of failing, so its release can still be chosen when
// the family has no other.
std::vector<int> versionOrder(const std::string& version) {
  return qorVersionNumbers(fwBareVersion(version)).value_or(std::vector<int>{0});
}

bool hasMarker(std::span<const std::uint8_t> bytes, std::string_view marker) {
  if (bytes.size() < marker.size() + 1) return false;
  // The bound leaves one byte after the marker, so reading the byte that follows stays inside the
  // image. "-Qor7" matches; "-Qor" at the very end or before a letter does not, and the search
  // goes on.
  for (std::size_t i = 0; i + marker.size() < bytes.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < marker.size() && same; ++k) same = bytes[i + k] == static_cast<std::uint8_t>(marker[k]);
    const std::uint8_t next = bytes[i + marker.size()];
    if (same && next >= '0' && next <= '9') return true;
  }
  return false;
}

}  // namespace

std::string FwRelease::statusSuffix() const {
  const std::string lower = asciiLower(status);
  if (lower == "beta") return " (beta)";
  if (lower == "tested" || lower == "stable") return " (stable)";
  return "";
}

std::vector<FwRelease> fwParseFeed(std::string_view text, bool namFeed) {
  const QorFeedReading flasher{.entryName = "release feed: entry ", .sizeAndHash = true, .checkSkipped = true};
  std::vector<FwRelease> releases;
  for (QorFeedEntry& entry : readQorFeed(text, flasher)) {
    if (!qorVersionNumbers(entry.version)) continue;
    FwRelease release;
    release.version = namFeed ? "NAM" + entry.version : std::move(entry.version);
    release.status = entry.status.value_or("stable");
    release.file = std::move(entry.file);
    release.device = entry.device;
    release.size = entry.size;
    // Lower case here matters because the digest is later compared as exact text with sha256Hex,
    // which writes lower-case digits.
    if (entry.sha256) release.sha256 = asciiLower(*entry.sha256);
    releases.push_back(std::move(release));
  }
  return releases;
}

std::optional<FwRelease> fwLatest(const std::vector<FwRelease>& releases, DeviceModel family) {
  std::optional<FwRelease> best;
  std::vector<int> bestNumbers;
  for (const FwRelease& release : releases) {
    if (release.device != family) continue;
    std::vector<int> numbers = versionOrder(release.version);
    // Only a strictly higher version replaces the best so far, which keeps the earlier entry of
    // two equal ones.
    if (!best || compareQorVersions(numbers, bestNumbers) > 0) {
      best = release;
      bestNumbers = std::move(numbers);
    }
  }
  return best;
}

FwImage fwCheckDownload(const FwRelease& release, const Bytes& bytes) {
  const auto count = static_cast<std::int64_t>(bytes.size());
  // The size is compared first, so a download cut short is reported as incomplete and not as
  // damaged.
  if (release.size && *release.size != count) {
    throw FwDownloadException("download incomplete (" + std::to_string(count) + " of " + std::to_string(*release.size) +
                              " bytes)");
  }
  if (release.sha256 && sha256Hex(bytes) != *release.sha256) {
    throw FwDownloadException("download damaged (sha256 mismatch)");
  }
  FwImage image = FwImage::parse(bytes);
  // The family can only be read from a parsed image, so this check comes last. It stops an intact
  // file that the feed lists under the wrong pedal.
  if (image.family != release.device) throw FwDownloadException("the feed file is for another pedal");
  return image;
}

// The comparison is by exact case and the feed's hashes are held in lower case, so the text passed
// in must be lower case too. Releases without a hash are passed over.
std::optional<FwRelease> fwReleaseBySha(const std::vector<FwRelease>& releases, std::string_view sha256) {
  for (const FwRelease& release : releases) {
    if (release.sha256 && *release.sha256 == sha256) return release;
  }
  return std::nullopt;
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
      QCryptographicHash::Sha256);
  return digest.toHex().toStdString();
}

bool fwIsNamVersion(std::string_view version) { return asciiUpper(asciiTrimmed(version)).starts_with("NAM"); }

std::string fwBareVersion(std::string_view version) {
  if (!fwIsNamVersion(version)) return std::string(version);
  // The prefix test has already found three characters after trimming, so the cut cannot run past
  // the end. " nam1.2" gives "1.2".
  return std::string(asciiTrimmed(version).substr(3));
}

bool fwImageIsQor(std::span<const std::uint8_t> bytes) { return hasMarker(bytes, "-Qor"); }
bool fwImageIsNam(std::span<const std::uint8_t> bytes) { return hasMarker(bytes, "-NAM"); }

FwVersionCheck fwCompare(const FwInstalled& installed, const std::optional<std::string>& version, std::optional<bool> nam) {
  // A given `nam` wins over the prefix of the version text.
  const bool candidateNam = nam.value_or(version ? fwIsNamVersion(*version) : false);
  std::optional<bool> installedNam;
  if (const auto* qor = std::get_if<FwInstalledQor>(&installed)) installedNam = fwIsNamVersion(qor->label);
  if (std::holds_alternative<FwInstalledStock>(installed)) installedNam = false;
  // The edition is judged before the numbers: NAM1.2 installed and 1.3 offered is a switch, not an
  // update. An unknown installed firmware leaves `installedNam` empty and so never gives this
  // verdict.
  if (installedNam && *installedNam != candidateNam) return FwVersionCheck::switchEdition;
  if (!version) return FwVersionCheck::unknown;
  const std::optional<std::vector<int>> candidate = qorVersionNumbers(fwBareVersion(*version));
  if (!candidate) return FwVersionCheck::unknown;
  // Stock firmware has no version to compare, so any readable version of the normal edition is an
  // update. A NAM candidate has already returned as a switch.
  if (std::holds_alternative<FwInstalledStock>(installed)) return FwVersionCheck::update;
  const auto* qor = std::get_if<FwInstalledQor>(&installed);
  if (!qor) return FwVersionCheck::unknown;
  const std::optional<std::vector<int>> current = qorVersionNumbers(fwBareVersion(qor->label));
  if (!current) return FwVersionCheck::unknown;
  // The installed version is the left operand, so a negative order means the pedal is behind: 1.2
  // installed against 1.3 offered is an update.
  const int order = compareQorVersions(*current, *candidate);
  if (order < 0) return FwVersionCheck::update;
  if (order > 0) return FwVersionCheck::downgrade;
  return FwVersionCheck::same;
}

}  // namespace zumbralo
