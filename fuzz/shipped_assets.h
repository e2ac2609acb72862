// The data assets of the source tree, for the targets whose readers work on the asset tables (a
// dump is read against the shipped signatures, locations and character codes). Loaded once; a
// tree without them stops the run, since the target would test nothing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo::fuzz {

inline const DataAssets& shippedAssets() {
  static const std::shared_ptr<const DataAssets> assets = [] {
    const std::string root = std::string(ZUMB_SOURCE_DIR);
    std::shared_ptr<const DataAssets> loaded;
    std::string error;
    // The directory bundle reads at once, so the load has ended when detach returns.
    detach([](std::string dir, std::shared_ptr<const DataAssets>& out, std::string& failed) -> QCoro::Task<void> {
      try {
        out = co_await DataAssets::load(std::make_shared<DirectoryAssetBundle>(dir));
      } catch (const std::exception& e) {
        failed = e.what();
      }
    }(root, loaded, error));
    if (!loaded) {
      std::fprintf(stderr, "fuzz: the assets under %s did not load: %s\n", root.c_str(), error.c_str());
      std::abort();
    }
    return loaded;
  }();
  return *assets;
}

}  // namespace zumbralo::fuzz
