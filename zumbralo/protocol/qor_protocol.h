// The custom firmware's codec, as far as framing goes: an app message to the link frames that
// carry it, a received frame back to its app message, and an outbound frame taken apart (the
// virtual pedal's intake). Everything above the wire deals in app messages, everything below it
// in frame texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

// One chunk of an app message as the app framed it.
struct QorFragment {
  int count = 0;
  int index = 0;
  Bytes payload;

  bool operator==(const QorFragment&) const = default;
};

// The two kinds of user slots, in this order.
enum class QorKind { ir, clone };

// One user slot: its number (from 1), whether it holds something, and its name.
struct QorSlotName {
  int slot = 0;
  bool used = false;
  std::string name;

  bool operator==(const QorSlotName&) const = default;
};

// One slot of a stock names reply (12 20 or 12 24) as the pedal sends it.
struct QorStockName {
  int slot = 0;
  std::uint8_t flag = 0;
  std::string name;

  bool operator==(const QorStockName&) const = default;
};

struct QorProtocol {
  // The chunk frames of an app message, upper case, in index order; 19 bytes per chunk, no
  // frame for an empty message. Throws std::invalid_argument for a message over 4,845 bytes,
  // whose chunk count would not fit in its byte.
  static std::vector<std::string> frames(std::span<const std::uint8_t> message);

  // The app message of a received frame (any case, with or without "8080"), or nothing when the
  // text is not a frame. A frame joined from several chunks carries length 0 and gives its whole
  // payload. The CRC, count and index are not checked.
  static std::optional<Bytes> appMessageOfFrame(std::string_view frame);

  // (count, index, payload) of a frame exactly as `frames` builds it, CRC included, or nothing.
  // Throws `FormatError` for a frame with characters that are not hex.
  static std::optional<QorFragment> parseFragment(std::string_view frame);

  // The five slots of a stock names reply: [12 command], a flag byte per slot (bytes 2 to 6),
  // then 16 bytes of name per slot, each ended by its first zero byte. Throws `FormatError`
  // ("not a 12 20 names reply") for anything shorter than 87 bytes or of another command.
  static std::vector<QorStockName> parseStockNames(std::span<const std::uint8_t> message,
                                                   std::uint8_t command);

  // A 32-bit value as 4 bytes, little-endian.
  static Bytes u32(std::uint32_t value);
};

}  // namespace zumbralo
