/*
 * Builds the web addresses the app uses, all derived from one base URL, and reads the build id
 * from a small JSON text. Feeds and site roots are chosen by the shape of that base: a host
 * starting with the Cinder Vane label leads to sibling hosts, while other hosts are handled by
 * relative folders. Manual and help links are then resolved against the site root. Relative
 * references count on the base path ending in "/", since resolution drops whatever follows the
 * last slash.
 */
#include "zumbralo/qor/qor_web_base.h"

#include <nlohmann/json.hpp>

#include "zumbralo/json/json_nesting.h"
#include "zumbralo/protocol/text.h"

#ifndef ZUMB_QOR_SITE_HOST
#error "ZUMB_QOR_SITE_HOST names the custom firmware's site host (set in zumbralo/qor/CMakeLists.txt)"
#endif

namespace zumbralo {
namespace {

QUrl resolved(const QUrl& base, const char* reference) { return base.resolved(QUrl(QString::fromLatin1(reference))); }

// Finds the feed of a family other than the Cinder Vane. The host is tested first, so a preview
// path on a foreign host still takes the mirror folder.
QUrl familyFeed(const QUrl& base, std::string_view label, const char* previewFolder, const char* mirrorFolder) {
  const std::string host = asciiLower(base.host().toStdString());
  // The prefix includes the dot, so only a complete first label matches.
  const std::string cinderVanePrefix = std::string(kQorCinderVaneSiteLabel) + ".";
  if (!host.starts_with(cinderVanePrefix)) return resolved(base, mirrorFolder);
  // From "/next/app/", "../ec/releases.json" becomes "/next/ec/releases.json" on the same host.
  if (base.path().startsWith(QStringLiteral("/next/"))) return resolved(base, previewFolder);
  QUrl feed;
  feed.setScheme(base.scheme());
  feed.setHost(QString::fromStdString(std::string(label) + "." + host.substr(cinderVanePrefix.size())));
  // QUrl gives -1 for an unset port, and setting -1 leaves it unset, so a base with or without a
  // port carries over.
  feed.setPort(base.port());
  feed.setPath(QStringLiteral("/releases.json"));
  return feed;
}

}  // namespace

QUrl qorAppBaseUri() {
  QUrl base;
  base.setScheme(QStringLiteral("https"));
  base.setHost(QStringLiteral(ZUMB_QOR_SITE_HOST));
  base.setPath(QStringLiteral("/app/"));
  return base;
}

QUrl qorFeedUrlFor(DeviceModel family, const QUrl& base) {
  switch (family) {
    case DeviceModel::emberCrate:
      return familyFeed(base, kQorEmberCrateSiteLabel, "../ec/releases.json", "../../helvaran_ember_crate/releases.json");
    case DeviceModel::torvane2:
      return familyFeed(base, kQorTorvane2SiteLabel, "../t2/releases.json", "../../helvaran_torvane2/releases.json");
    default: return resolved(base, "../releases.json");
  }
}

QUrl qorSiteRootFor(DeviceModel family, const QUrl& base) {
  // "/app/" yields "/" and "/next/app/" yields "/next/".
  const QUrl start = resolved(base, "../");
  std::string_view label;
  const char* mirrorFolder = nullptr;
  switch (family) {
    case DeviceModel::emberCrate:
      label = kQorEmberCrateSiteLabel;
      mirrorFolder = "../helvaran_ember_crate/";
      break;
    case DeviceModel::torvane2:
      label = kQorTorvane2SiteLabel;
      mirrorFolder = "../helvaran_torvane2/";
      break;
    default: return start;
  }
  const std::string host = asciiLower(start.host().toStdString());
  const std::string cinderVanePrefix = std::string(kQorCinderVaneSiteLabel) + ".";
  if (host.starts_with(cinderVanePrefix)) {
    // Copying `start` keeps scheme, port and path, so a preview root stays under "/next/" on the
    // family's host, whereas familyFeed stays on the base's host for previews.
    QUrl root = start;
    root.setHost(QString::fromStdString(std::string(label) + "." + host.substr(cinderVanePrefix.size())));
    return root;
  }
  // "/helvaran_cinder_vane/" with "../helvaran_ember_crate/" gives "/helvaran_ember_crate/".
  // Without that folder name there is no sibling to go to, and the root stays as it is.
  if (start.path().endsWith(QStringLiteral("/helvaran_cinder_vane/"))) return resolved(start, mirrorFolder);
  return start;
}

bool qorIsMidiGuide(std::string_view anchor) { return anchor.starts_with("midi/"); }

QUrl qorManualUri(std::string_view anchor, DeviceModel family, const QUrl& base) {
  return qorSiteRootFor(family, base)
      .resolved(QUrl(QStringLiteral("manual/#") + QString::fromUtf8(anchor.data(), static_cast<qsizetype>(anchor.size()))));
}

QUrl qorHelpUri(std::string_view anchor, DeviceModel family, const QUrl& base) {
  if (!qorIsMidiGuide(anchor)) return qorManualUri(anchor, family, base);
  const DeviceModel site = family == DeviceModel::emberCrate ? DeviceModel::emberCrate : DeviceModel::cinderVane;
  // The anchor is resolved as a path below the root, not as a fragment as in qorManualUri.
  return qorSiteRootFor(site, base).resolved(QUrl(QString::fromUtf8(anchor.data(), static_cast<qsizetype>(anchor.size()))));
}

bool qorIsNextBase(const QUrl& uri) {
  const QString path = uri.path();
  return path.startsWith(QStringLiteral("/next/")) || path.contains(QStringLiteral("/next/app/"));
}

bool qorIsNextBuild() {
  static const bool next = qorIsNextBase(qorAppBaseUri());
  return next;
}

std::optional<std::string> parseQorBuildId(std::string_view text) {
  // Runs before the parse, so text it rejects never reaches the parser.
  if (!jsonNestingWithin(text)) return std::nullopt;
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  // With exceptions turned off, a failed parse gives a discarded value, which is no object and
  // ends here too.
  if (!json.is_object()) return std::nullopt;
  const auto build = json.find("build");
  if (build == json.end() || !build->is_string()) return std::nullopt;
  std::string id = build->get<std::string>();
  if (id.empty()) return std::nullopt;
  return id;
}

}  // namespace zumbralo
