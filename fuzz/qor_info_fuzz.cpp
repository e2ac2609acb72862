// The info reply of a custom-firmware pedal: the parser either refuses with a FormatError or
// gives an info whose built reply parses back to the same info.
#include <cstdint>
#include <span>

#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_setting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  const std::span<const std::uint8_t> reply(data, size);
  try {
    const QorInfo info = parseQorInfo(reply);
    if (parseQorInfo(buildQorInfoReply(info)) != info) __builtin_trap();
    (void)info.versionLabel();
    (void)qorInfoFamily(info);
    for (const QorSetting setting : kQorSettings) (void)qorSettingMax(setting, info);
  } catch (const FormatError&) {
  }
  return 0;
}
