// Byte lists written as spaced hex ("12 2A 01") in the Qor codec and session tests.
#pragma once

#include <string>
#include <string_view>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo::testing {

inline Bytes hexBytes(std::string_view spaced) {
  std::string digits;
  for (const char c : spaced) {
    if (c != ' ') digits.push_back(c);
  }
  return bytesOfHex(digits);
}

// `a` followed by `b`.
inline Bytes joinBytes(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Spaced upper-case hex of bytes, for readable failures.
inline std::string spacedHex(const Bytes& bytes) {
  std::string out;
  for (const std::uint8_t b : bytes) {
    const std::uint8_t one[] = {b};
    if (!out.empty()) out += ' ';
    out += SysexChunkUpload::hex(one);
  }
  return out;
}

}  // namespace zumbralo::testing
