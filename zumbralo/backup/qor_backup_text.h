// The small text pieces the backup and restore sources share: two-digit numbers, preset labels and
// joined lists.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zumbralo::backup_text {

inline std::string two(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// "P01".."P50" for index 0..49.
inline std::string presetLabel(int index) { return "P" + two(index + 1); }

inline std::string joined(const std::vector<std::string>& parts, const std::string& with) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? with : "") + parts[i];
  return out;
}

}  // namespace zumbralo::backup_text
