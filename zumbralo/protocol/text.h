// Letter case and hex digits of frame texts and device names (ASCII only, whatever the locale),
// and the one-byte character texts that the pedal sends and stores.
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

// The six ASCII blanks of the C locale, whatever the program's locale.
inline bool asciiBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A text without its leading and trailing ASCII blanks.
inline std::string_view asciiTrimmed(std::string_view text) {
  while (!text.empty() && asciiBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && asciiBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A number of at least two digits, as slots and presets are numbered: "07", "50", "123".
inline std::string twoDigits(int n) { return (n >= 0 && n < 10 ? "0" : "") + std::to_string(n); }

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

// The UTF-8 text of a text whose every byte is one character (Latin-1), as the pedal writes
// firmware tags and slot names.
inline std::string latin1ToUtf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char c : latin1) {
    const auto code = static_cast<std::uint8_t>(c);
    if (code < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// The character that starts at `i` of a UTF-8 text, moving `i` past it. A byte that does not
// start a well-formed sequence is one character of its own value.
inline std::uint32_t nextUtf8Char(std::string_view utf8, std::size_t& i) {
  const auto lead = static_cast<std::uint8_t>(utf8[i]);
  const std::size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  bool wellFormed = length > 1 && i + length <= utf8.size();
  for (std::size_t k = 1; wellFormed && k < length; ++k) {
    wellFormed = (static_cast<std::uint8_t>(utf8[i + k]) & 0xC0) == 0x80;
  }
  if (!wellFormed) {
    ++i;
    return lead;
  }
  std::uint32_t code = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
  i += length;
  return code;
}

// The characters of a UTF-8 text, each reduced to its low byte, at most `limit` of them: the
// inverse of latin1ToUtf8 for the characters Latin-1 has. A byte that does not start a
// well-formed sequence counts as one character of its own value.
inline Bytes latin1BytesOf(std::string_view utf8, std::size_t limit = std::string_view::npos) {
  Bytes out;
  std::size_t i = 0;
  while (i < utf8.size() && out.size() < limit) {
    out.push_back(static_cast<std::uint8_t>(nextUtf8Char(utf8, i)));
  }
  return out;
}

}  // namespace zumbralo
