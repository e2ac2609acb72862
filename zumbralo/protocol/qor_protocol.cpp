/*
 * Turns app messages into link frames and reads frames and stock name replies back into values.
 * Outbound messages go straight to SysexChunkUpload; both frame readers first normalise the text
 * with frameCore and then rebuild each byte from four characters with decodeGroup. They differ in
 * strictness: appMessageOfFrame takes the payload as it comes, while parseFragment accepts a frame
 * only if building it again gives the same text. No state is kept between calls, so joining
 * fragments is left to the caller.
 */
#include "zumbralo/protocol/qor_protocol.h"

#include <cctype>

#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

// The upper-cased text without its "8080" prefix, when it lies between F0 and F7.
std::optional<std::string> frameCore(std::string_view frame) {
  std::string text = asciiUpper(frame);
  if (text.starts_with("8080")) text.erase(0, 4);
  // The minimum of 4 keeps F0 and F7 from overlapping and lets callers subtract 4 from the size
  // without wrapping.
  if (text.size() < 4 || !text.starts_with("F0") || !text.ends_with("F7")) return std::nullopt;
  return text;
}

enum class Group { ok, notHex, notNibbles };

// A group "0H0L" of upper-case text: two hex numbers, each a nibble.
Group decodeGroup(std::string_view group, std::uint8_t& out) {
  int digits[4];
  for (int i = 0; i < 4; ++i) {
    digits[i] = hexDigitValue(group[i]);
    if (digits[i] < 0) return Group::notHex;
  }
  const int high = digits[0] * 16 + digits[1];
  const int low = digits[2] * 16 + digits[3];
  // Both numbers must have a zero first digit: "010A" gives 0x1A, while "1A00" is hex but has 0x1A
  // where a nibble belongs.
  if (high > 0x0F || low > 0x0F) return Group::notNibbles;
  out = static_cast<std::uint8_t>(high * 16 + low);
  return Group::ok;
}

}  // namespace

std::vector<std::string> QorProtocol::frames(std::span<const std::uint8_t> message) {
  return SysexChunkUpload::buildChunks(message);
}

std::optional<Bytes> QorProtocol::appMessageOfFrame(std::string_view frame) {
  const auto core = frameCore(frame);
  // 20 characters are F0, F7 and four groups (CRC, count, index, length), so body[3] below exists.
  if (!core || core->size() < 20) return std::nullopt;
  const std::string_view nibbles = std::string_view(*core).substr(2, core->size() - 4);
  if (nibbles.size() % 4 != 0) return std::nullopt;

  Bytes body;
  body.reserve(nibbles.size() / 4);
  for (std::size_t i = 0; i < nibbles.size(); i += 4) {
    std::uint8_t b = 0;
    if (decodeGroup(nibbles.substr(i, 4), b) != Group::ok) return std::nullopt;
    body.push_back(b);
  }
  const std::size_t length = body[3];
  Bytes payload(body.begin() + 4, body.end());
  // A length of 0, or one larger than what arrived, leaves the payload whole; only a smaller
  // length trims it.
  if (length > 0 && length < payload.size()) payload.resize(length);
  return payload;
}

std::optional<QorFragment> QorProtocol::parseFragment(std::string_view frame) {
  const auto core = frameCore(frame);
  if (!core) return std::nullopt;
  const std::string_view nibbles = std::string_view(*core).substr(2, core->size() - 4);

  Bytes body;
  bool nibblesOnly = true;
  // One to three leftover characters are not decoded here; they make the text differ from the
  // rebuilt frame below, which rejects it.
  for (std::size_t i = 0; i + 4 <= nibbles.size(); i += 4) {
    std::uint8_t b = 0;
    switch (decodeGroup(nibbles.substr(i, 4), b)) {
      case Group::notHex:
        throw FormatError("not a hex frame: " + std::string(frame));
      case Group::notNibbles:
        nibblesOnly = false;  // cannot be a frame the app built; still look for non-hex text
        break;
      case Group::ok:
        body.push_back(b);
        break;
    }
  }
  // The size test comes first because body[3], the chunk length, may not exist; the 4 counts CRC,
  // count, index and length.
  if (!nibblesOnly || body.size() <= 3 || body.size() != body[3] + 4u) return std::nullopt;

  QorFragment fragment{body[1], body[2], Bytes(body.begin() + 4, body.end())};
  // Rebuilding checks the CRC and the form at once.
  if (SysexChunkUpload::frame(fragment.count, fragment.index, fragment.payload) != "8080" + *core) {
    return std::nullopt;
  }
  return fragment;
}

std::vector<QorStockName> QorProtocol::parseStockNames(std::span<const std::uint8_t> message,
                                                       std::uint8_t command) {
  constexpr std::size_t kSlots = 5;
  constexpr std::size_t kNameBytes = 16;
  constexpr std::size_t kNamesAt = 2 + kSlots;
  // The minimum is 7 + 5 * 16 = 87 bytes, which covers every index used below; extra bytes are
  // ignored.
  if (message.size() < kNamesAt + kSlots * kNameBytes || message[0] != 0x12 || message[1] != command) {
    const std::uint8_t one[] = {command};
    throw FormatError("not a 12 " + SysexChunkUpload::hex(one) + " names reply");
  }
  std::vector<QorStockName> names;
  for (std::size_t i = 0; i < kSlots; ++i) {
    std::string field;
    for (std::size_t j = 0; j < kNameBytes; ++j) {
      // Slot 3 (i = 2) has its flag at byte 4 and its name at bytes 39 to 54; a name may fill all
      // 16 bytes without a zero.
      const std::uint8_t code = message[kNamesAt + kNameBytes * i + j];
      if (code == 0) break;
      field.push_back(static_cast<char>(code));
    }
    names.push_back({static_cast<int>(i + 1), message[2 + i], latin1ToUtf8(field)});
  }
  return names;
}

Bytes QorProtocol::u32(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

}  // namespace zumbralo
