#include "zumbralo/qor/flash/fw_source.h"

#include <cmath>
#include <limits>

#include <QByteArrayView>
#include <QCryptographicHash>

#include "zumbralo/model/json_fields.h"
#include "zumbralo/model/json_nesting.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_release_feed.h"

namespace zumbralo {
namespace {

std::string entryName(std::size_t index) { return "release feed: entry " + std::to_string(index); }

// A member that may be missing (or null, as the site's other readers take it), else must be a text.
std::optional<std::string> optionalText(const OrderedJson& entry, const char* key, std::size_t index) {
  const OrderedJson* value = jsonMemberOrNull(entry, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw FormatError(entryName(index) + ": \"" + key + "\" is not a text");
  return value->get<std::string>();
}

// A number taken as a whole number of bytes; beyond the range of one it saturates, which no
// download can match.
std::optional<std::int64_t> optionalSize(const OrderedJson& entry, std::size_t index) {
  const OrderedJson* value = jsonMemberOrNull(entry, "size");
  if (!value) return std::nullopt;
  if (value->is_number_integer()) {
    if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      return std::numeric_limits<std::int64_t>::max();
    }
    return value->get<std::int64_t>();
  }
  if (value->is_number_float()) {
    const double d = std::trunc(value->get<double>());
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
  }
  throw FormatError(entryName(index) + ": \"size\" is not a number");
}

bool textMember(const OrderedJson& entry, const char* key) {
  const OrderedJson* value = jsonMember(entry, key);
  return value && value->is_string();
}

std::vector<int> versionOrder(const std::string& version) {
  return qorVersionNumbers(fwBareVersion(version)).value_or(std::vector<int>{0});
}

bool hasMarker(std::span<const std::uint8_t> bytes, std::string_view marker) {
  if (bytes.size() < marker.size() + 1) return false;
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
  const OrderedJson json = parseJsonNested(text);
  const OrderedJson* list = &json;
  if (json.is_object()) list = jsonMember(json, "releases");
  std::vector<FwRelease> releases;
  if (!list || !list->is_array()) return releases;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const OrderedJson& entry = (*list)[i];
    if (!entry.is_object()) continue;
    // The types of the optional members are checked for every entry, also one that is skipped
    // later: a feed of the wrong shape is not read in part.
    const std::optional<std::string> status = optionalText(entry, "status", i);
    const std::optional<std::string> sha = optionalText(entry, "sha256", i);
    (void)optionalText(entry, "notes_html", i);
    const std::optional<std::int64_t> size = optionalSize(entry, i);
    if (!textMember(entry, "version") || !textMember(entry, "file")) continue;
    const std::string version = entry["version"].get<std::string>();
    if (!qorVersionNumbers(version)) continue;
    FwRelease release;
    release.version = namFeed ? "NAM" + version : version;
    release.status = status.value_or("stable");
    release.file = entry["file"].get<std::string>();
    const OrderedJson* device = jsonMember(entry, "device");
    release.device = qorFeedDevice(device ? *device : OrderedJson());
    release.size = size;
    if (sha) release.sha256 = asciiLower(*sha);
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
    if (!best || compareQorVersions(numbers, bestNumbers) > 0) {
      best = release;
      bestNumbers = std::move(numbers);
    }
  }
  return best;
}

FwImage fwCheckDownload(const FwRelease& release, const Bytes& bytes) {
  const auto count = static_cast<std::int64_t>(bytes.size());
  if (release.size && *release.size != count) {
    throw FwDownloadException("download incomplete (" + std::to_string(count) + " of " + std::to_string(*release.size) +
                              " bytes)");
  }
  if (release.sha256 && sha256Hex(bytes) != *release.sha256) {
    throw FwDownloadException("download damaged (sha256 mismatch)");
  }
  FwImage image = FwImage::parse(bytes);
  if (image.family != release.device) throw FwDownloadException("the feed file is for another pedal");
  return image;
}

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
  return std::string(asciiTrimmed(version).substr(3));
}

bool fwImageIsQor(std::span<const std::uint8_t> bytes) { return hasMarker(bytes, "-Qor"); }
bool fwImageIsNam(std::span<const std::uint8_t> bytes) { return hasMarker(bytes, "-NAM"); }

FwVersionCheck fwCompare(const FwInstalled& installed, const std::optional<std::string>& version, std::optional<bool> nam) {
  const bool candidateNam = nam.value_or(version ? fwIsNamVersion(*version) : false);
  std::optional<bool> installedNam;
  if (const auto* qor = std::get_if<FwInstalledQor>(&installed)) installedNam = fwIsNamVersion(qor->label);
  if (std::holds_alternative<FwInstalledStock>(installed)) installedNam = false;
  if (installedNam && *installedNam != candidateNam) return FwVersionCheck::switchEdition;
  if (!version) return FwVersionCheck::unknown;
  const std::optional<std::vector<int>> candidate = qorVersionNumbers(fwBareVersion(*version));
  if (!candidate) return FwVersionCheck::unknown;
  if (std::holds_alternative<FwInstalledStock>(installed)) return FwVersionCheck::update;
  const auto* qor = std::get_if<FwInstalledQor>(&installed);
  if (!qor) return FwVersionCheck::unknown;
  const std::optional<std::vector<int>> current = qorVersionNumbers(fwBareVersion(qor->label));
  if (!current) return FwVersionCheck::unknown;
  const int order = compareQorVersions(*current, *candidate);
  if (order < 0) return FwVersionCheck::update;
  if (order > 0) return FwVersionCheck::downgrade;
  return FwVersionCheck::same;
}

}  // namespace zumbralo
