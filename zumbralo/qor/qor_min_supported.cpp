/*
 * Decides whether a pedal's firmware is below the minimum for its family and gathers what an
 * update screen needs. The minimum text comes from parseQorMinSupported or qorBuiltInMinimum, and
 * the caller passes it to qorSupportCheck. That check gives up with no verdict whenever a fact is
 * missing or contradictory, so a pedal is gated only on a definite comparison.
 */
#include "zumbralo/qor/qor_min_supported.h"

#include <nlohmann/json.hpp>

#include "zumbralo/json/json_nesting.h"
#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/model/nam_edition.h"

namespace zumbralo {

std::optional<std::string> QorUnsupported::latestLabel() const {
  if (!latest) return std::nullopt;
  return qorFamilyLabel(family, latest->version);
}

std::optional<std::string> qorBuiltInMinimum(DeviceModel family) {
  switch (family) {
    case DeviceModel::cinderVane: return "0.9.8";
    case DeviceModel::emberCrate: return "0.6";
    case DeviceModel::torvane2: return "0.2";
    default: return std::nullopt;
  }
}

std::optional<std::vector<int>> qorMinimumNumbers(std::string_view minimum) { return tagVersionNumbersExact(minimum); }

std::optional<std::string> parseQorMinSupported(std::string_view text) {
  // Nesting depth is checked before the parser runs. The parse call below has exceptions off, so
  // bad JSON becomes a discarded value that fails the is_object test.
  if (!jsonNestingWithin(text)) return std::nullopt;
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto minimum = json.find("min_qor");
  if (minimum == json.end() || !minimum->is_string()) return std::nullopt;
  std::string value = minimum->get<std::string>();
  if (!qorMinimumNumbers(value)) return std::nullopt;
  return value;
}

std::optional<QUrl> qorFeedResolved(const QUrl& feedUri, std::string_view reference) {
  const QUrl relative(QString::fromUtf8(reference.data(), static_cast<qsizetype>(reference.size())));
  if (!feedUri.isValid() || !relative.isValid()) return std::nullopt;
  QUrl target = feedUri.resolved(relative);
  // The comparison runs on the resolved target, so an absolute reference or one starting with "//"
  // is caught as well. QUrl reports -1 for a port that is not written, so an explicit default port
  // differs from an omitted one.
  if (!target.isValid() || target.scheme() != feedUri.scheme() || target.host() != feedUri.host() ||
      target.port() != feedUri.port() || target.host().isEmpty()) {
    return std::nullopt;
  }
  return target;
}

std::optional<QorUnsupported> qorSupportCheck(const QorCapabilities& caps, DeviceModel family, std::string_view minimum,
                                              const std::vector<QorRelease>& releases, const QUrl& feedUri) {
  if (family != DeviceModel::cinderVane && family != DeviceModel::emberCrate && family != DeviceModel::torvane2) {
    return std::nullopt;
  }
  const std::optional<std::vector<int>> minimumNumbers = qorMinimumNumbers(minimum);
  if (!minimumNumbers || !caps.info) return std::nullopt;
  const QorInfo& info = *caps.info;
  // The NAM edition has a line of versions of its own.
  if (namEngineOf(caps.info)) return std::nullopt;
  const std::optional<DeviceModel> announced = qorAnnouncedFamily(caps.info);
  // Only a definite announcement of another family stops the check; an info that announces none
  // goes on.
  if (announced && *announced != family) return std::nullopt;
  const std::optional<std::vector<int>> numbers = info.versionNumbers();
  // A version equal to the minimum passes: against 0.9.8, 0.9.7 gets a verdict and 0.9.8 does not.
  if (!numbers || compareQorVersions(*numbers, *minimumNumbers) >= 0) return std::nullopt;

  // Filtered first, so that another family's higher version cannot be picked as the latest.
  std::vector<QorRelease> ofFamily;
  for (const QorRelease& release : releases) {
    if (release.device == family) ofFamily.push_back(release);
  }
  QorUnsupported verdict;
  verdict.family = family;
  verdict.current = qorFamilyLabel(family, info.versionLabel());
  verdict.minimum = std::string(minimum);
  verdict.latest = latestQorRelease(ofFamily);
  // Without a release the verdict still stands, just with no download or notes.
  if (verdict.latest) {
    verdict.downloadUri = qorFeedResolved(feedUri, verdict.latest->file);
    if (verdict.latest->notesHtml) verdict.notesUri = qorFeedResolved(feedUri, *verdict.latest->notesHtml);
  }
  // Resolving "./" drops the feed's file name and keeps its folder.
  verdict.feedBase = feedUri.resolved(QUrl(QStringLiteral("./")));
  return verdict;
}

}  // namespace zumbralo
