// The small text pieces the backup and restore sources share: preset labels and joined lists.
#pragma once

#include <string>
#include <vector>

#include "zumbralo/protocol/text.h"

namespace zumbralo::backup_text {

// "P01".."P50" for index 0..49.
inline std::string presetLabel(int index) { return "P" + twoDigits(index + 1); }

inline std::string joined(const std::vector<std::string>& parts, const std::string& with) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? with : "") + parts[i];
  return out;
}

}  // namespace zumbralo::backup_text
