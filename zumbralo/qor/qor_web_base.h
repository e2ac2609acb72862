// Where the custom firmware's web site serves the web app and the release feeds, and what the
// app reads of the site's build file. The site's host is a setting of the build
// (ZUMB_QOR_SITE_HOST); every feed and download is resolved from the web app's base.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QUrl>

#include "zumbralo/model/device_model.h"

namespace zumbralo {

// The first label of each family's site host. A base on the Cinder Vane's host finds the other
// families' feeds on their own hosts, the rest of the host name being the same.
inline constexpr std::string_view kQorCinderVaneSiteLabel = "cindervane";
inline constexpr std::string_view kQorEmberCrateSiteLabel = "embercrate";
inline constexpr std::string_view kQorTorvane2SiteLabel = "torvane2";

// https://<the build's site host>/app/, always with its trailing "/", so that a relative name
// resolves inside "/app/".
QUrl qorAppBaseUri();

// The release feed of a family, judged from the base: "../releases.json" for the Cinder Vane and
// any other value; for the Ember Crate and the Torvane 2 a folder beside the preview build, the
// family's own host beside the Cinder Vane's host, or the family's folder on a mirror.
QUrl qorFeedUrlFor(DeviceModel family, const QUrl& base);

// The root of a family's part of the site, which holds its manual: the folder above the web app;
// for the Ember Crate and the Torvane 2 the same place on the family's own host beside the Cinder
// Vane's host, or the family's folder beside a mirror's "helvaran_cinder_vane" folder, else the
// same root.
QUrl qorSiteRootFor(DeviceModel family, const QUrl& base = qorAppBaseUri());

// An anchor of the MIDI guide ("midi/…"), which lives on the Cinder Vane's and the Ember Crate's
// sites, rather than of the manual.
bool qorIsMidiGuide(std::string_view anchor);

// The family's manual at the anchor: "manual/#<anchor>" on the family's site root.
QUrl qorManualUri(std::string_view anchor, DeviceModel family, const QUrl& base = qorAppBaseUri());

// Where a help anchor leads: a MIDI-guide anchor on the Ember Crate's site for the Ember Crate and
// on the Cinder Vane's for every other family; any other anchor the family's manual.
QUrl qorHelpUri(std::string_view anchor, DeviceModel family, const QUrl& base = qorAppBaseUri());

// The URI's path starts with "/next/" or holds "/next/app/": the preview build of the web app.
bool qorIsNextBase(const QUrl& uri);
// qorIsNextBase of the app's base, worked out once.
bool qorIsNextBuild();

// The build id of the site's build file ({"build": "<id>"}): a non-empty text, else none (also
// for text that is not JSON). Never throws.
std::optional<std::string> parseQorBuildId(std::string_view text);

}  // namespace zumbralo
