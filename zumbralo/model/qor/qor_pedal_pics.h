// The table of pedal pictures: which effect model has a drawing of a pedal, under which file
// name, at which width-to-height ratio, read from the data asset "qor_pedal_pics.json". The key
// names picture files, so a key outside [A-Za-z0-9_-]+, like a ratio that is not a finite number
// above 0 or any other fault of the asset, leaves the whole table empty.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <QCoroTask>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

struct QorPedalPic {
  std::string key;
  double aspect = 1;  // width over height
  std::int64_t fxId = 0;

  // "assets/images/pedals/<key>_full.webp" and "…_hero.webp" (the thumbnail).
  std::string full() const;
  std::string hero() const;

  bool operator==(const QorPedalPic&) const = default;
};

using QorPedalPics = std::map<std::int64_t, QorPedalPic>;

// The table by effect id (a later entry of an id replaces an earlier one); empty for any fault.
// Never throws.
QorPedalPics readQorPedalPics(std::string_view text);

class AssetBundle;
// Reads "assets/data/qor_pedal_pics.json" from the bundle; a missing or broken asset is the
// empty table, never an error.
QCoro::Task<QorPedalPics> loadQorPedalPics(std::shared_ptr<AssetBundle> bundle);

// The table, loaded once when first read and kept for the run; readers take the empty table
// while it loads.
extern const FutureProvider<QorPedalPics> qorPedalPicsProvider;
// The loaded table, or the empty one while it loads.
QorPedalPics qorPedalPicsNow(ProviderContainer& container);

}  // namespace zumbralo
