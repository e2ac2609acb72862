/*
 * Reads the JSON assets one after another and assembles them into a single DataAssets, which is
 * handed out const once it is complete. The order of the steps matters: the EQ, FX, chorus and
 * pitch models come first because their definitions extend the stock library, the signatures are
 * resolved against that extended library, and the library with stock extras is derived last from
 * results already in place. An error on the way leaves the coroutine, so a half-filled object
 * never reaches a caller.
 */
#include "zumbralo/model/data_assets.h"

#include <utility>
#include <vector>

#include "zumbralo/model/json_fields.h"
#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

namespace {

// Reads "assets/data/<name>.json": its text, parsed as JSON, with an object at the top level.
QCoro::Task<OrderedJson> readAsset(std::shared_ptr<AssetBundle> bundle, std::string name) {
  // The bundle and the name are parameters taken by value, so the coroutine frame owns both while
  // the load is suspended.
  const std::string path = "assets/data/" + name + ".json";
  const std::string text = co_await bundle->loadString(path);
  co_return parseAssetJson(text, path);
}

// Every custom firmware and NAM definition, in the order they enter the library.
std::vector<EffectDefinition> extraDefinitions(const DataAssets& a) {
  // Reads the model tables of `a`, so those must be filled before the call; an empty table would
  // simply add nothing.
  std::vector<EffectDefinition> out;
  for (const auto& m : a.qorEqModels.models) out.push_back(m.definition());
  for (const auto& m : a.qorFxModels.models()) out.push_back(m.definition());
  for (auto& d : a.qorPitchModels.definitions()) out.push_back(std::move(d));
  for (auto& d : namEffectDefinitions()) out.push_back(std::move(d));
  return out;
}

}  // namespace

QCoro::Task<std::shared_ptr<const DataAssets>> DataAssets::load(std::shared_ptr<AssetBundle> bundle) {
  auto a = std::make_shared<DataAssets>();

  const OrderedJson eq = co_await readAsset(bundle, "qor_eq_models");
  a->qorEqModels = QorEqModels::fromJson(eq);

  const OrderedJson fx = co_await readAsset(bundle, "qor_fx_models");
  const QorFxModels fxModels = QorFxModels::fromJson(fx);
  const OrderedJson chorus = co_await readAsset(bundle, "qor_chorus_models");
  // The chorus models have to be merged in here, before the library is built, or their definitions
  // would be missing from it.
  a->qorFxModels = fxModels.merged(QorFxModels::fromJson(chorus));

  const OrderedJson pitch = co_await readAsset(bundle, "qor_pitch_models");
  a->qorPitchModels = QorPitchModels::fromJson(pitch);

  const OrderedJson stock = co_await readAsset(bundle, "effect_library");
  a->library = EffectLibrary::fromJson(stock).withEffects(extraDefinitions(*a));

  const OrderedJson commands = co_await readAsset(bundle, "command_library");
  a->commands = CommandLibrary::fromJson(commands);
  const OrderedJson modules = co_await readAsset(bundle, "modules");
  a->modules = Modules::fromJson(modules);
  const OrderedJson characters = co_await readAsset(bundle, "character_map");
  a->characterMap = CharacterMap::fromJson(characters);
  // Built on the extended library so that signatures can name custom firmware models too.
  const OrderedJson signatures = co_await readAsset(bundle, "effect_signatures");
  a->signatures = EffectSignatures::build(signatures, a->library);

  const OrderedJson locations = co_await readAsset(bundle, "algid_location_map");
  const OrderedJson values = co_await readAsset(bundle, "value_reverse_lookup");
  a->tables = ParameterTables::fromJson(locations, values);

  const OrderedJson capabilities = co_await readAsset(bundle, "device_capabilities");
  a->capabilities = DeviceCapabilities::fromJson(capabilities);

  // Needs both the extended library and the merged FX models, so it can only follow those steps.
  a->libraryWithStockExtras = withStockFxExtras(a->library, a->qorFxModels);
  co_return a;
}

EffectLibrary DataAssets::withStockFxExtras(const EffectLibrary& library, const QorFxModels& fx) {
  std::vector<EffectDefinition> extended;
  for (const auto& [block, stockBlock] : fx.stockBlocks()) {
    for (std::int64_t id : stockBlock.stockFxIds) {
      // An id the library does not know is skipped. Each copy starts from the definition in
      // `library`, which stays unchanged during the loop, so the pointer remains valid.
      if (const EffectDefinition* d = library.find(id)) extended.push_back(fx.withStockExtras(block, *d));
    }
  }
  return library.withEffects(extended);
}

const FutureProvider<std::shared_ptr<const DataAssets>> dataAssetsProvider(
    "dataAssetsProvider", [](Ref& ref) { return DataAssets::load(ref.read(assetBundleProvider)); });

}  // namespace zumbralo
