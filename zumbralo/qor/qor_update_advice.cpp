/*
 * Picks at most one piece of advice for a pedal and words it for the banner. adviseQorUpdate first
 * separates custom from stock firmware, then sends NAM pedals to their own feed and compares the
 * rest with the newest release of their family. Offers and newer-firmware hints pass through a
 * dismissal check based on a key built from their contents, while the stock hint obeys a separate
 * flag. The text functions work from the finished advice or verdict alone and make no version
 * decisions.
 */
#include "zumbralo/qor/qor_update_advice.h"

#include <algorithm>
#include <cctype>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_min_supported.h"

namespace zumbralo {
namespace {

std::string lower(std::string text) {
  // The unsigned char parameter matters: std::tolower is undefined for negative char values other
  // than EOF.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool isPedalFamily(DeviceModel family) {
  return family == DeviceModel::cinderVane || family == DeviceModel::emberCrate || family == DeviceModel::torvane2;
}

// A feed version that cannot be parsed counts as 0, so the comparison still has numbers to work
// with. An unreadable installed version is handled differently: the callers give no advice at all.
std::vector<int> numbersOrZero(const std::string& version) {
  return qorVersionNumbers(version).value_or(std::vector<int>{0});
}

std::string joined(const std::vector<int>& numbers) {
  std::string out;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i) out += '.';
    out += std::to_string(numbers[i]);
  }
  return out;
}

// Drops advice whose key equals the stored one. The match is exact, so dismissing one release does
// not silence the next, whose version makes a different key.
std::optional<QorUpdateAdvice> unlessDismissed(QorUpdateAdvice advice, const std::optional<std::string>& dismissed) {
  const std::string key = std::visit(
      [](const auto& a) -> std::string {
        // QorStockHint has no dismissKey, so this check lets the visitor compile for the whole
        // variant. The stock hint itself does not come through here; adviseQorUpdate tests its
        // flag instead.
        if constexpr (requires { a.dismissKey(); }) {
          return a.dismissKey();
        } else {
          return {};
        }
      },
      advice);
  if (dismissed && *dismissed == key) return std::nullopt;
  return advice;
}

// The NAM counterpart of the family comparison. It stays silent while the feed is not fetched, has
// no latest release, or the installed version is unreadable.
std::optional<QorUpdateAdvice> namAdvice(const QorCapabilities& caps, const std::optional<std::string>& dismissed,
                                         const std::optional<std::vector<QorRelease>>& namReleases,
                                         const QUrl& namFeedUri) {
  if (!namReleases) return std::nullopt;
  const std::optional<QorRelease> latest = latestQorRelease(*namReleases);
  const std::optional<std::vector<int>> installed = caps.info ? caps.info->versionNumbers() : std::nullopt;
  if (!latest || !installed) return std::nullopt;
  // Equal and newer both end here, so a NAM pedal ahead of its feed gets no newer-firmware hint.
  if (compareQorVersions(*installed, numbersOrZero(latest->version)) >= 0) return std::nullopt;
  QorUpdateAvailable offer;
  offer.family = DeviceModel::cinderVane;
  // This flag, not the family, marks the offer as NAM: it selects the "nam:" key, the label and
  // the banner text.
  offer.nam = true;
  offer.currentLabel = "NAM Qor " + joined(*installed);
  offer.release = *latest;
  // File and notes resolve against the NAM feed's address, since its references are relative to
  // that feed and not to the family's.
  offer.fileUri = qorFeedResolved(namFeedUri, latest->file);
  if (latest->notesHtml) offer.notesUri = qorFeedResolved(namFeedUri, *latest->notesHtml);
  return unlessDismissed(offer, dismissed);
}

}  // namespace

// A status that is neither of these nor "beta" gets no suffix.
bool qorReleaseIsStable(const QorRelease& release) {
  const std::string status = lower(release.status);
  return status == "tested" || status == "stable";
}

bool qorReleaseIsBeta(const QorRelease& release) { return lower(release.status) == "beta"; }

std::string qorReleaseStatusSuffix(const QorRelease& release) {
  if (qorReleaseIsBeta(release)) return " (beta)";
  if (qorReleaseIsStable(release)) return " (stable)";
  return {};
}

// Keeps the keys of different families apart when their version numbers coincide. Changing a
// prefix would bring back banners users have already dismissed, because stored keys would no
// longer match.
std::string qorDismissPrefix(DeviceModel family) {
  switch (family) {
    case DeviceModel::emberCrate: return "ec:";
    case DeviceModel::torvane2: return "t2:";
    default: return {};
  }
}

// Patch numbers are cut off before comparing: 1.4.9 against 1.4.2 compares 1.4 with 1.4 and gives
// false, 1.5.0 against 1.4.2 gives true. A list shorter than two numbers is used whole.
bool qorNewerMajorMinor(const std::vector<int>& installed, const std::vector<int>& released) {
  const auto firstTwo = [](const std::vector<int>& v) {
    return std::vector<int>(v.begin(), v.begin() + std::min<std::ptrdiff_t>(2, std::ssize(v)));
  };
  return compareQorVersions(firstTwo(installed), firstTwo(released)) > 0;
}

// Version 2.1.0 gives "nam:2.1.0" for the NAM edition but plain "2.1.0" for the Cinder Vane, so
// dismissing one leaves the other.
std::string QorUpdateAvailable::dismissKey() const {
  return (nam ? std::string("nam:") : qorDismissPrefix(family)) + release.version;
}

std::string QorUpdateAvailable::latestLabel() const {
  return nam ? "NAM Qor " + release.version : qorFamilyLabel(family, release.version);
}

// Built on the installed version, not the released one: the hint stays dismissed as the feed moves
// on and returns when the pedal runs another version.
std::string QorNewerFirmwareHint::dismissKey() const { return qorDismissPrefix(family) + "newer:" + installedLabel; }

std::string QorNewerFirmwareHint::releasedLabel() const { return qorFamilyLabel(family, releasedVersion); }

DeviceModel qorAdviceFamily(const QorUpdateAdvice& advice) {
  return std::visit([](const auto& a) { return a.family; }, advice);
}

std::optional<QorUpdateAdvice> adviseQorUpdate(const QorCapabilities& caps, const std::vector<QorRelease>& releases,
                                               const QUrl& feedUri, const std::optional<std::string>& dismissedKey,
                                               DeviceModel family,
                                               const std::optional<std::vector<QorRelease>>& namReleases,
                                               const QUrl& namFeedUri, bool stockHintDismissed) {
  if (!isPedalFamily(family)) return std::nullopt;
  std::vector<QorRelease> ofFamily;
  // Entries for other devices are left out, so a release for another family cannot be taken as the
  // latest.
  for (const QorRelease& release : releases) {
    if (release.device == family) ofFamily.push_back(release);
  }
  const std::optional<QorRelease> latest = latestQorRelease(ofFamily);
  // Either sign is enough to count as custom. A pedal with long names but no info is therefore not
  // shown the stock hint, and as its version is unknown it gets no advice.
  const bool custom = caps.longNames || caps.info;
  if (custom) {
    // Must come before the check on latest: a NAM pedal depends only on its own feed, and its
    // version must not be compared with the family's releases.
    if (namEngineOf(caps.info)) return namAdvice(caps, dismissedKey, namReleases, namFeedUri);
    if (!latest || !caps.info) return std::nullopt;
    const std::optional<DeviceModel> announced = qorAnnouncedFamily(caps.info);
    // A pedal that announces another family than the one asked about would be measured against the
    // wrong releases. One that announces none is taken as the given family.
    if (announced && *announced != family) return std::nullopt;
    const std::optional<std::vector<int>> installed = caps.info->versionNumbers();
    if (!installed) return std::nullopt;
    const std::string current = qorFamilyLabel(family, caps.info->versionLabel());
    const std::vector<int> released = numbersOrZero(latest->version);
    const int order = compareQorVersions(*installed, released);
    if (order < 0) {
      QorUpdateAvailable offer;
      offer.family = family;
      offer.currentLabel = current;
      offer.release = *latest;
      offer.fileUri = qorFeedResolved(feedUri, latest->file);
      if (latest->notesHtml) offer.notesUri = qorFeedResolved(feedUri, *latest->notesHtml);
      return unlessDismissed(offer, dismissedKey);
    }
    // An installed patch above the feed's is no reason for a hint; only a higher major or minor
    // is.
    if (order == 0 || !qorNewerMajorMinor(*installed, released)) return std::nullopt;
    QorNewerFirmwareHint hint;
    hint.family = family;
    hint.currentLabel = current;
    hint.releasedVersion = latest->version;
    hint.installedLabel = caps.info->versionLabel();
    return unlessDismissed(hint, dismissedKey);
  }
  // The Cinder Vane is introduced even with no release at hand, as its stock text names no
  // version. The other families need one to name.
  if (stockHintDismissed || (family != DeviceModel::cinderVane && !latest)) return std::nullopt;
  // Resolving "./" drops the file name: a feed at /a/feed.json gives /a/.
  return QorStockHint{feedUri.resolved(QUrl(QStringLiteral("./"))), latest, family};
}

QorUpdateTexts qorUpdateTexts(const QorUpdateAdvice& advice) {
  if (const auto* offer = std::get_if<QorUpdateAvailable>(&advice)) {
    const std::string latest = offer->latestLabel() + qorReleaseStatusSuffix(offer->release);
    const std::string& current = offer->currentLabel;
    // Tested before the family, because a NAM offer carries the Cinder Vane's family and would
    // otherwise get the text about Clones.
    if (offer->nam) {
      return {"Hey! A newer NAM QOR is available: " + latest,
              "Your pedal runs " + current +
                  ". Update to get the latest fixes: Update now flashes it from this app (or flash the file with "
                  "Helvaran Manager); your NAM models, presets and settings stay."};
    }
    switch (offer->family) {
      case DeviceModel::emberCrate:
        return {"Hey! A newer Ember Crate Custom Firmware is available: " + latest,
                "Your Ember Crate runs " + current +
                    ". Update to get the latest features: Update now flashes it from this app (or flash the file "
                    "with Helvaran Manager); your IRs, Sound Snares, presets and settings stay."};
      case DeviceModel::torvane2:
        return {"Hey! A newer Torvane 2 Custom Firmware is available: " + latest,
                "Your Torvane 2 runs " + current +
                    ". Update to get the latest features: Update now flashes it from this app (or flash the file "
                    "with Helvaran Manager); your IRs, NAM captures, presets and settings stay."};
      default:
        return {"Hey! A newer Custom Firmware is available: " + latest,
                "Your pedal runs " + current +
                    ". Update to get the latest features: Update now flashes it from this app (or flash the file "
                    "with Helvaran Manager); your IRs, Clones, presets and settings stay."};
    }
  }
  if (const auto* hint = std::get_if<QorNewerFirmwareHint>(&advice)) {
    return {"This pedal runs " + hint->currentLabel + ", newer than this web app knows",
            "This web app is made for " + hint->releasedLabel() +
                ". Reload the page later to get a newer web app; until then, effects it does not know show as \"no "
                "decoded effect\"."};
  }
  // The two other alternatives have returned by now, so this get finds the stock hint.
  const auto& stock = std::get<QorStockHint>(advice);
  // The leading space belongs to the version, so the sentence reads properly with or without one.
  const std::string version = stock.release ? " " + stock.release->version : std::string();
  switch (stock.family) {
    case DeviceModel::emberCrate:
      return {"This Ember Crate runs the stock firmware",
              "Ember Crate QOR" + version +
                  " adds 10 IR + 10 Sound Snare slots, names up to 30 characters, STOMP and SCENE on the footswitches, "
                  "the DSP meter and MIDI maps. Your 5 IRs and 5 Sound Snares are kept on the first install; back "
                  "them up first (going back to the stock firmware empties the slots). At your own risk."};
    case DeviceModel::torvane2:
      return {"This Torvane 2 runs the stock Helvaran firmware",
              "Torvane 2 QOR" + version +
                  " adds 10 IR + 10 NAM slots, names up to 30 characters, the DSP meter, MIDI maps and pedals, tempo "
                  "and tap, the Global EQ and new models. Your 5 IRs and 5 NAM captures are kept on the first "
                  "install; back them up first. At your own risk."};
    default:
      return {"This pedal runs the stock Helvaran firmware",
              "The Custom Firmware adds 10 IR and 10 Clone slots, names up to 30 characters, screen themes, the I/O "
              "tab (Direct Monitor, USB Rec), persistent brightness and more. Heads-up: on the first install from the "
              "stock firmware your IRs and Clones are lost (presets and settings stay). At your own risk."};
  }
}

QorUpdateTexts qorUnsupportedTexts(const QorUnsupported& verdict) {
  const bool ec = verdict.family == DeviceModel::emberCrate;
  const std::string device = ec ? label(DeviceModel::emberCrate) : "pedal";
  // Without a known latest release the body says "the newest release", so the sentence stays
  // whole.
  return {"Your " + device + " runs " + verdict.current + ": no longer supported by this web app",
          "This web app works with " + qorFamilyLabel(verdict.family, verdict.minimum) + " or newer. Please update to " +
              verdict.latestLabel().value_or("the newest release") + ": flash the file with Helvaran Manager, your " +
              (ec ? "IRs, Sound Snares" : "IRs, Clones") + ", presets and settings stay. Back up your " + device +
              " first if you like: the backup is the only part of the app that works until you update."};
}

}  // namespace zumbralo
