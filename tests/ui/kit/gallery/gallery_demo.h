// What a sheet on a virtual pedal needs, as demo mode connects it: the shipped data assets, read
// once, and the overrides that hand them to the container and stop any real transport.
#pragma once

#include <memory>
#include <stdexcept>
#include <vector>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"

namespace zumbralo::gallery {

inline std::shared_ptr<const DataAssets> shippedAssets() {
  static std::shared_ptr<const DataAssets> assets;
  if (assets) return assets;
  detach([](std::shared_ptr<AssetBundle> bundle, std::shared_ptr<const DataAssets>& out) -> QCoro::Task<void> {
    out = co_await DataAssets::load(std::move(bundle));
  }(std::make_shared<DirectoryAssetBundle>(DirectoryAssetBundle::locateRoot()), assets));
  return assets;
}

inline std::vector<Override> demoOverrides() {
  return {dataAssetsProvider.overrideWithValue(shippedAssets()),
          transportFactoryProvider.overrideWithValue(TransportFactory([](TransportKind) -> std::unique_ptr<Transport> {
            throw std::logic_error("a real transport was built in demo mode");
          }))};
}

}  // namespace zumbralo::gallery
