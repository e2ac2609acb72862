// The "device_capabilities" asset: a clear FormatError, or capabilities in which each model's
// own name patterns detect a model, and every question the editor asks gets an answer.
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/command_library.h"
#include "zumbralo/model/device_capabilities.h"

using namespace zumbralo;
using fuzz::require;

// Reads capabilities from the input, feeds each model's own name patterns back through detection,
// then puts the stock sets' modules and ids to the other queries. Only detection has its result
// checked; the rest are called to show that they return or throw FormatError.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto json =
      fuzz::assetJson(std::string_view(reinterpret_cast<const char*>(data), data ? size : 0), "device_capabilities");
  if (!json) return 0;
  try {
    const DeviceCapabilities caps = DeviceCapabilities::fromJson(*json);
    const CommandLibrary commands;
    for (const auto& [model, names] : caps.match) {
      for (const auto& pattern : names.usb) {
        // Any known model will do, not just the one that owns the pattern: if two models list the
        // same pattern, detect can return only one of them.
        require(caps.detect(TransportKind::usb, pattern) != DeviceModel::unknown, "a USB name pattern detects nothing");
      }
      for (const auto& pattern : names.ble) {
        require(caps.detect(TransportKind::ble, pattern) != DeviceModel::unknown, "a BLE name pattern detects nothing");
      }
      (void)caps.displayName(model);
    }
    for (const auto& [model, sets] : caps.stock) {
      for (const auto& [module, ids] : sets) {
        (void)caps.availableEffectIds(commands, model, module, true);
        // The ids come from the model's own stock set, so ids outside it are not tried here.
        for (std::int64_t id : ids) {
          (void)caps.modelOrigin(model, module, id);
          (void)caps.listBadge(model, module, id);
        }
      }
    }
  } catch (const FormatError&) {
  }
  return 0;
}
