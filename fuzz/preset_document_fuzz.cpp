// Preset documents the user imports: the checks of the file's pedal and firmware, and the preset
// reader under every layout, with and without the stored record. The reader refuses the file or
// gives a preset within the documented ranges, which writes back as a document.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz/shipped_assets.h"
#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/model/preset_document.h"
#include "zumbralo/model/preset_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  static const DataAssets& assets = fuzz::shippedAssets();
  const auto json = nlohmann::ordered_json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr,
                                                  false);
  if (json.is_discarded()) return 0;
  const DeviceModel file = presetFileDevice(json);
  (void)presetFileHasEcExtras(json);
  (void)namPresetDocIsNam(json);
  (void)crossDeviceRefusal(DeviceModel::torvane2, file, std::nullopt, "T2-Qor1.0", "preset");
  for (const QorFxLayout layout : {QorFxLayout{}, QorFxLayout{true, true, true, false}}) {
    for (const bool useRecord : {false, true}) {
      try {
        const ImportedPreset p = importedPresetFromJson(json, assets, layout, nullptr, useRecord);
        if (p.presetVolume < 0 || p.presetVolume > 100 || p.presetBpm < 40 || p.presetBpm > 260) __builtin_trap();
        if ((p.fs1Mask && (*p.fs1Mask < 0 || *p.fs1Mask > 511)) || (p.fs2Mask && (*p.fs2Mask < 0 || *p.fs2Mask > 511))) {
          __builtin_trap();
        }
        if (!useRecord && p.exactValues != 0) __builtin_trap();
      } catch (const FormatError&) {
      } catch (const JsonTypeError&) {
      }
    }
  }
  (void)encodePresetDocument(json);
  return 0;
}
