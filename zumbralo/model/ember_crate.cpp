/*
 * Returns a separate copy of the same extended stock library for both requests and treats every
 * push as not applicable.
 */
#include "zumbralo/model/ember_crate.h"

namespace zumbralo {

EffectLibrary emberCrateDecodeLibrary(const DataAssets& assets) { return assets.libraryWithStockExtras; }

EffectLibrary emberCrateXknobsLibrary(const DataAssets& assets) { return assets.libraryWithStockExtras; }

std::optional<GlobalSettings> ecApplyPush(const GlobalSettings&, std::span<const std::uint8_t>) { return std::nullopt; }

}  // namespace zumbralo
