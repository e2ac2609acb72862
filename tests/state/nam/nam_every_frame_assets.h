// The shipped data assets with a command library that holds every frame a NAM push sends: the
// shipped one has no on/off frames for block 9, the NAM block, so a push skips that one.
#pragma once

#include <memory>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo::testing {

inline std::shared_ptr<const DataAssets> namEveryFrameAssets() {
  static const std::shared_ptr<const DataAssets> assets = [] {
    auto copy = std::make_shared<DataAssets>(fixtures::shippedAssets());
    // 11 49: the block as u32, then on (1) or off (0) as u32, as the other blocks' frames are.
    const auto frame = [](std::uint8_t on) {
      const Bytes payload{0x11, 0x49, 9, 0, 0, 0, on, 0, 0, 0};
      return buildSysexWriteFrame(payload);
    };
    copy->commands.moduleStates.set(9, ModuleStateFrames{frame(1), frame(0)});
    return std::shared_ptr<const DataAssets>(std::move(copy));
  }();
  return assets;
}

}  // namespace zumbralo::testing
