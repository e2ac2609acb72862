// The update advice for the connected pedal: from its capabilities and its family's release feed
// (and the NAM edition's feed), whether to offer a newer custom firmware, to say that the pedal
// runs a firmware newer than the feed knows, or to introduce the custom firmware to a pedal on
// the stock firmware. Also the banner's texts for each advice, and the update screen's for a
// firmware below the minimum.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QUrl>

#include "zumbralo/model/device_model.h"
#include "zumbralo/qor/qor_capabilities.h"
#include "zumbralo/qor/qor_min_supported.h"
#include "zumbralo/qor/qor_release_feed.h"

namespace zumbralo {

// The lower-cased status is "tested" or "stable".
bool qorReleaseIsStable(const QorRelease& release);
bool qorReleaseIsBeta(const QorRelease& release);
// " (beta)", " (stable)" or nothing.
std::string qorReleaseStatusSuffix(const QorRelease& release);

// "ec:" for the Ember Crate, "t2:" for the Torvane 2, nothing for every other family.
std::string qorDismissPrefix(DeviceModel family);

// The installed major and minor numbers are above the released ones.
bool qorNewerMajorMinor(const std::vector<int>& installed, const std::vector<int>& released);

struct QorUpdateAvailable {
  DeviceModel family = DeviceModel::cinderVane;
  // An offer of the NAM edition's firmware.
  bool nam = false;
  std::string currentLabel;
  QorRelease release;
  // The image and the notes page; none when the feed names a place on another site.
  std::optional<QUrl> fileUri;
  std::optional<QUrl> notesUri;

  std::string dismissKey() const;
  std::string latestLabel() const;
  bool operator==(const QorUpdateAvailable&) const = default;
};

struct QorNewerFirmwareHint {
  DeviceModel family = DeviceModel::cinderVane;
  std::string currentLabel;
  std::string releasedVersion;
  std::string installedLabel;

  std::string dismissKey() const;
  std::string releasedLabel() const;
  bool operator==(const QorNewerFirmwareHint&) const = default;
};

struct QorStockHint {
  // The family's site: the feed's folder.
  QUrl siteUri;
  std::optional<QorRelease> release;
  DeviceModel family = DeviceModel::cinderVane;
  bool operator==(const QorStockHint&) const = default;
};

using QorUpdateAdvice = std::variant<QorUpdateAvailable, QorNewerFirmwareHint, QorStockHint>;

// The family the advice is about (the Cinder Vane for the NAM edition).
DeviceModel qorAdviceFamily(const QorUpdateAdvice& advice);

// The advice for the pedal: `releases` is the family's feed, `namReleases` the NAM edition's feed
// (none while not fetched); the dismissed key and the stock-hint flag are the family's stored
// ones. References of a feed resolve only onto the feed's own site.
std::optional<QorUpdateAdvice> adviseQorUpdate(const QorCapabilities& caps, const std::vector<QorRelease>& releases,
                                               const QUrl& feedUri, const std::optional<std::string>& dismissedKey,
                                               DeviceModel family,
                                               const std::optional<std::vector<QorRelease>>& namReleases,
                                               const QUrl& namFeedUri, bool stockHintDismissed);

struct QorUpdateTexts {
  std::string title;
  std::string body;
  bool operator==(const QorUpdateTexts&) const = default;
};
QorUpdateTexts qorUpdateTexts(const QorUpdateAdvice& advice);

// The update screen's title and body for a pedal below its family's minimum.
QorUpdateTexts qorUnsupportedTexts(const QorUnsupported& verdict);

}  // namespace zumbralo
