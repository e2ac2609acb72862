// Letter case and hex digits of frame texts and device names (ASCII only, whatever the locale).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

inline std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The value of one hex digit (either case), or -1.
inline int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a hex text (either case), two digits each; a frame text becomes the bytes that
// go on the wire. Throws `FormatError` for an odd length or a character that is not a digit.
inline Bytes bytesOfHex(std::string_view text) {
  if (text.size() % 2 != 0) throw FormatError("hex string has odd length");
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hexDigitValue(text[i]);
    const int low = hexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) throw FormatError("invalid hex byte at " + std::to_string(i / 2));
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return bytes;
}

}  // namespace zumbralo
