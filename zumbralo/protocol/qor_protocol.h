// The custom firmware's codec: an app message to the link frames that carry it, a received frame
// back to its app message, and an outbound frame taken apart (the virtual pedal's intake); the
// user slots' name replies, slot messages and name rules, the plans of writes that one slot
// action needs, and the payloads of a slot upload (clone files, impulse responses). Everything
// above the wire deals in app messages, everything below it in frame texts.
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

// "User IR", "User Profile": the kind in messages and logs.
std::string label(QorKind kind);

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

// One write of a slot plan: the app message, the commit domain the pedal confirms it under (4 for
// IR slots, 3 for clone slots) and its label in the log ("upload 11 21").
struct QorWrite {
  Bytes bytes;
  std::uint8_t commitDomain = 0;
  std::string label;

  bool operator==(const QorWrite&) const = default;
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

  // ---- slot names ----

  // [12 20] / [12 24] for the five stock names; with `longNames` [12 28] / [12 29].
  static Bytes namesRequest(QorKind kind, bool longNames = false);

  // The slots of a long-names reply [12 op first count] + count entries of [used, 31 name
  // bytes ended by a zero byte]; entry i is slot first + i. Throws `FormatError` "not a 12 28
  // long-names reply" or "12 28 reply too short (<n> bytes for <count> entries)".
  static std::vector<QorSlotName> parseLongNames(std::span<const std::uint8_t> reply, std::uint8_t op);

  // The long-names reply of the slots from 1 on, each name cut to `max` characters.
  static Bytes longNamesReply(std::uint8_t op, const std::vector<QorSlotName>& entries, int max);

  // ---- slot messages ----

  // The pedal's effect id of a user slot 1..10. Throws `RangeError` for "slot".
  static std::uint32_t effectId(QorKind kind, int slot);

  // The upload [11 21 / 11 25] + u32 0 + effect id + 64-byte name + payload: 2048 bytes for an
  // IR slot, 2696 for a clone slot, else `ArgumentError`. The name is cleanName(name, nameMax),
  // nameMax 10 (IR) or 15 (clone) unless given.
  static Bytes uploadMessage(QorKind kind, int slot, std::span<const std::uint8_t> payload, const std::string& name,
                             std::optional<int> nameMax = std::nullopt);
  // [11 22 / 11 26] + effect id + 16-byte name (cleanName to 10 or 15 characters).
  static Bytes renameMessage(QorKind kind, int slot, const std::string& name);
  // [11 28 / 11 29] + effect id + 32-byte name (longName(name, max)).
  static Bytes longRenameMessage(QorKind kind, int slot, const std::string& name, int max);
  // [11 23 / 11 27] + effect id.
  static Bytes deleteMessage(QorKind kind, int slot);

  // ---- name rules ----

  // The printable ASCII characters (32..126), cut to `max`.
  static std::string cleanName(const std::string& text, int max);
  // The characters the pedal's font shows: printable ASCII without the double and back quote.
  static std::string fontName(const std::string& text);
  // fontName(text); throws `ArgumentError` "empty name", or "name \"…\" has <n> characters: the
  // limit is <max>".
  static std::string longName(const std::string& text, int max);

  // ---- plans ----

  // One upload, or with long names and a name longer than a stock name, an upload under its
  // first 15 characters and a long rename to the whole name.
  static std::vector<QorWrite> uploadPlan(QorKind kind, int slot, std::span<const std::uint8_t> payload,
                                          const std::string& name, int longMax, bool longNames);
  // One stock rename, or a long rename for a name longer than a stock name. Throws
  // `ArgumentError` for a long name without long names, and the name rules' errors.
  static std::vector<QorWrite> renamePlan(QorKind kind, int slot, const std::string& name, int longMax,
                                          bool longNames);
  // The name the slot reads after the plan: the last long rename's name, else the first step's.
  static std::string expectedName(QorKind kind, const std::vector<QorWrite>& plan);

  // ---- slot payloads ----

  // Checks a clone file (".clo"): magic, size, header and CRC. Throws `FormatError` with the
  // reason.
  static void checkClo(std::span<const std::uint8_t> bytes);
  // The 2696-byte clone payload of a checked clone file; an 8840-byte file is cut to its first
  // 2696 bytes, its header and CRC rewritten.
  static Bytes modelFromClo(std::span<const std::uint8_t> bytes);
  // The 2048-byte IR payload of exactly 512 samples, each clamped to the signed 24-bit range
  // and stored as a 32-bit little-endian integer. Throws `ArgumentError` for another count.
  static Bytes irPayloadFromSamples(std::span<const std::int32_t> samples);
};

}  // namespace zumbralo
