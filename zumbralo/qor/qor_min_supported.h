// Whether the connected pedal runs a custom firmware older than the oldest the app supports for
// its family. The minimum comes from the family's release feed ("min_qor"), else from the app's
// own list; the verdict carries the newest release of the family so that the update screen can
// offer its download and notes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QUrl>

#include "zumbralo/model/device_model.h"
#include "zumbralo/qor/qor_capabilities.h"
#include "zumbralo/qor/qor_release_feed.h"

namespace zumbralo {

// The pedal runs a firmware the app no longer supports.
struct QorUnsupported {
  DeviceModel family = DeviceModel::unknown;
  // The pedal's firmware as shown: qorFamilyLabel of the info's version label.
  std::string current;
  // The minimum version text that was applied (the feed's or the app's own).
  std::string minimum;
  // The newest release of the family in the feed.
  std::optional<QorRelease> latest;
  // The newest release's image and notes page, resolved against the feed's URI; none when the
  // feed names a place on another site (see qorFeedResolved).
  std::optional<QUrl> downloadUri;
  std::optional<QUrl> notesUri;
  // The feed's folder.
  QUrl feedBase;

  // qorFamilyLabel of the latest release's version; none without one.
  std::optional<std::string> latestLabel() const;

  bool operator==(const QorUnsupported&) const = default;
};

// The app's own minimum of a family: "0.9.8" for the Cinder Vane, "0.6" for the Ember Crate,
// "0.2" for the Torvane 2; none for `unknown`.
std::optional<std::string> qorBuiltInMinimum(DeviceModel family);

// The text of the feed's top-level "min_qor" when it holds version numbers that an int can hold;
// none for anything else (a number, a text without digits, a part too large, text that is not
// JSON). Never throws.
std::optional<std::string> parseQorMinSupported(std::string_view text);

// The numbers of a minimum version text; none when it has none or a part too large for an int,
// so that a minimum nobody can meet never gates a pedal.
std::optional<std::vector<int>> qorMinimumNumbers(std::string_view minimum);

// A feed's reference resolved against the feed's URI, kept only when it stays on the feed's own
// site (same scheme, host and port): the feed is outside input, and the update screen opens what
// this gives in the browser.
std::optional<QUrl> qorFeedResolved(const QUrl& feedUri, std::string_view reference);

// The verdict for capabilities, the family in effect, the minimum version text, the feed's
// releases and the feed's URI: none unless the family is a pedal family, the minimum has numbers,
// the capabilities hold an info that is not the NAM edition's and announces this family or none,
// and the info's version numbers are below the minimum's.
std::optional<QorUnsupported> qorSupportCheck(const QorCapabilities& caps, DeviceModel family, std::string_view minimum,
                                              const std::vector<QorRelease>& releases, const QUrl& feedUri);

}  // namespace zumbralo
