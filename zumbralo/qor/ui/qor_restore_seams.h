// Stand-in for what the restore dialog uses of the NAM edition's preset bank reset, which is not
// built yet: the backup of 50 empty presets that "Clear the User presets…" opens. It answers an
// empty text, which the dialog takes as nothing to open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zumbralo {

// The text of a backup of 50 empty presets for a Cinder Vane on the NAM edition with the given
// caps word and version text.
inline std::string namEmptyBankBackup(std::optional<std::uint32_t> /*caps*/, std::optional<std::string> /*version*/) {
  return {};
}

}  // namespace zumbralo
