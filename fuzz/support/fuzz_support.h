// What the fuzz targets share: reading structured pieces off the fuzzer's bytes, the data
// assets' own parse of a JSON text, and stopping at a broken property with its name (an abort,
// which libFuzzer and the replay both report with the input that caused it).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/model/json_fields.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo::fuzz {

// The fuzzer's bytes, taken from the front.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(data ? size : 0) {}

  bool empty() const { return at_ == size_; }
  std::size_t remaining() const { return size_ - at_; }

  // The next byte, or 0 once the input is used up.
  std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }

  // The next `n` bytes, or fewer at the end.
  Bytes bytes(std::size_t n) {
    n = std::min(n, remaining());
    Bytes out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }

  Bytes rest() { return bytes(remaining()); }

  std::string restText() {
    const Bytes b = rest();
    return std::string(b.begin(), b.end());
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The packets of a stream as one input: each packet is a length byte and that many bytes (the
// last one cut short where the input ends).
inline std::vector<Bytes> lengthPrefixedPackets(FuzzInput& in) {
  std::vector<Bytes> packets;
  while (!in.empty()) {
    const std::size_t length = in.byte();
    packets.push_back(in.bytes(length));
  }
  return packets;
}

// The input parsed as the data-asset load parses an asset, or nothing when that parse refuses
// it (with a FormatError, as it must: anything else escapes and stops the fuzzer).
inline std::optional<OrderedJson> assetJson(std::string_view text, const std::string& asset) {
  try {
    return parseAssetJson(text, "assets/data/" + asset + ".json");
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

inline bool isHexText(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
  });
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
inline bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= text.size()) return false;
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

}  // namespace zumbralo::fuzz
