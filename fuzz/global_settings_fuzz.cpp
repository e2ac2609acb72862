// The global-settings reply (12 10): any text gives settings or none and a walk of tagged
// entries without throwing; an entry always holds 1 to 16 values.
#include <cstdint>
#include <string_view>

#include "zumbralo/model/global_settings.h"

using namespace zumbralo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& [tag, values] : GlobalSettingsDecoder::tlv(text)) {
    if (values.empty() || values.size() > 16) __builtin_trap();
  }
  if (const auto settings = GlobalSettingsDecoder::decode(text)) {
    if (settings->inputLevel < -32 || settings->globalVolume < 0) __builtin_trap();
    if (settings->ecFunctions && settings->ecFunctions->empty()) __builtin_trap();
  }
  return 0;
}
