// The UTF-16 code units of a UTF-8 text, for the rules that count and filter a name's
// characters as the pedal's other editors do (a character beyond the BMP counts as two). A byte
// that does not start a well-formed sequence counts as one unit of its own value.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "zumbralo/protocol/text.h"

namespace zumbralo {

inline std::vector<std::uint32_t> utf16Units(std::string_view utf8) {
  std::vector<std::uint32_t> out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    std::uint32_t code = nextUtf8Char(utf8, i);
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(0xD800 + (code >> 10));
      out.push_back(0xDC00 + (code & 0x3FF));
    } else {
      out.push_back(code);
    }
  }
  return out;
}

}  // namespace zumbralo
