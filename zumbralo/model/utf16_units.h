// The UTF-16 code units of a UTF-8 text, for the rules that count and filter a name's
// characters as the pedal's other editors do (a character beyond the BMP counts as two). A byte
// that does not start a well-formed sequence counts as one unit of its own value.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zumbralo {

inline std::vector<std::uint32_t> utf16Units(std::string_view utf8) {
  std::vector<std::uint32_t> out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    const std::size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    bool wellFormed = length > 1 && i + length <= utf8.size();
    for (std::size_t k = 1; wellFormed && k < length; ++k) {
      wellFormed = (static_cast<std::uint8_t>(utf8[i + k]) & 0xC0) == 0x80;
    }
    if (!wellFormed) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(0xD800 + (code >> 10));
      out.push_back(0xDC00 + (code & 0x3FF));
    } else {
      out.push_back(code);
    }
    i += length;
  }
  return out;
}

}  // namespace zumbralo
