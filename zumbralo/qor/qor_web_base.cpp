#include "zumbralo/qor/qor_web_base.h"

#include <nlohmann/json.hpp>

#include "zumbralo/protocol/text.h"

#ifndef ZUMB_QOR_SITE_HOST
#error "ZUMB_QOR_SITE_HOST names the custom firmware's site host (set in zumbralo/qor/CMakeLists.txt)"
#endif

namespace zumbralo {
namespace {

QUrl resolved(const QUrl& base, const char* reference) { return base.resolved(QUrl(QString::fromLatin1(reference))); }

QUrl familyFeed(const QUrl& base, std::string_view label, const char* previewFolder, const char* mirrorFolder) {
  const std::string host = asciiLower(base.host().toStdString());
  const std::string cinderVanePrefix = std::string(kQorCinderVaneSiteLabel) + ".";
  if (!host.starts_with(cinderVanePrefix)) return resolved(base, mirrorFolder);
  if (base.path().startsWith(QStringLiteral("/next/"))) return resolved(base, previewFolder);
  QUrl feed;
  feed.setScheme(base.scheme());
  feed.setHost(QString::fromStdString(std::string(label) + "." + host.substr(cinderVanePrefix.size())));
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

bool qorIsNextBase(const QUrl& uri) {
  const QString path = uri.path();
  return path.startsWith(QStringLiteral("/next/")) || path.contains(QStringLiteral("/next/app/"));
}

bool qorIsNextBuild() {
  static const bool next = qorIsNextBase(qorAppBaseUri());
  return next;
}

std::optional<std::string> parseQorBuildId(std::string_view text) {
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto build = json.find("build");
  if (build == json.end() || !build->is_string()) return std::nullopt;
  std::string id = build->get<std::string>();
  if (id.empty()) return std::nullopt;
  return id;
}

}  // namespace zumbralo
