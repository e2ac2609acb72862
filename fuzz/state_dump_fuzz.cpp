// The stock pedal's state dump (12 41) as it reaches the preset load: any text goes through the
// three decoders, which never throw; what they give is always something the editor can show.
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/shipped_assets.h"
#include "zumbralo/model/ember_crate.h"
#include "zumbralo/model/state_dump_decoders.h"

using namespace zumbralo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both statics are built on the first input and reused for later ones; the library is derived
  // from the assets, so it has to come second.
  static const DataAssets& assets = fuzz::shippedAssets();
  static const EffectLibrary emberCrate = emberCrateDecodeLibrary(assets);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto state = PresetStateDecoder(assets.modules).decode(text)) {
    // A set drops repeats, so equal sizes mean that nothing stands in the chain twice: A, B, A
    // would give 3 against 2 and trap.
    const std::set<std::string> distinct(state->chainOrder.begin(), state->chainOrder.end());
    if (state->chainOrder.size() > 9 || distinct.size() != state->chainOrder.size()) __builtin_trap();
    if (state->moduleStates.size() > 9) __builtin_trap();
    if (state->presetVolume < 0 || state->presetBpm < 0 || state->fs1Mask < 0 || state->fs2Mask < 0) __builtin_trap();
  }
  const SelectedEffects selected = SelectedEffectsDecoder(assets.signatures).decode(text);
  // A selection is either empty or has an entry under key 0; the values decoder below gets this
  // same selection for each library.
  if (!selected.empty() && !selected.contains(0)) __builtin_trap();
  for (const EffectLibrary* library : {&assets.library, &assets.libraryWithStockExtras, &emberCrate}) {
    const ParameterValues values = ParameterValuesDecoder(assets.tables).decode(text, selected, *library);
    for (const auto& [module, byAlgId] : values) {
      // A module without values has to be missing from the map, not present with an empty entry.
      if (byAlgId.empty()) __builtin_trap();
      for (const auto& [algId, value] : byAlgId) {
        // Only a value that is not an integer can be NaN or infinite, so integers skip the test.
        if (!value.isInteger() && !std::isfinite(value.toDouble())) __builtin_trap();
      }
    }
  }
  return 0;
}
