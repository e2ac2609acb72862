// The user slots' part of QorProtocol: name replies, slot messages, name rules, plans and the
// payloads of an upload.
#include <algorithm>

#include "zumbralo/protocol/crc.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

// One used byte and 31 name bytes, in both parseLongNames and longNamesReply.
constexpr std::size_t kLongEntryBytes = 32;
constexpr std::size_t kUploadNameBytes = 64;
constexpr std::size_t kRenameNameBytes = 16;
constexpr std::size_t kLongRenameNameBytes = 32;
constexpr std::size_t kIrPayloadBytes = 2048;
constexpr std::size_t kClonePayloadBytes = 2696;
constexpr std::size_t kCloneFileBytes = 8840;
constexpr std::size_t kCloHeaderBytes = 136;
// Long enough to fill a clone slot's stock name and above the IR limit of 10, so uploadPlan has to
// pass it to uploadMessage explicitly.
constexpr int kFirstStepChars = 15;
constexpr int kIrSamples = 512;
// 2^23 - 1. The clamp uses it on both sides, so -8388608 becomes -8388607.
constexpr std::int32_t kIrSampleMax = 8388607;

bool isIr(QorKind kind) { return kind == QorKind::ir; }

std::string hexByte(std::uint8_t b) {
  const std::uint8_t one[] = {b};
  return SysexChunkUpload::hex(one);
}

// The longest name that the stock messages carry for the kind; uploadPlan and renamePlan switch to
// a long rename above it.
int stockNameMax(QorKind kind) { return isIr(kind) ? 10 : 15; }
std::uint8_t uploadOp(QorKind kind) { return isIr(kind) ? 0x21 : 0x25; }
std::uint8_t renameOp(QorKind kind) { return isIr(kind) ? 0x22 : 0x26; }
std::uint8_t longRenameOp(QorKind kind) { return isIr(kind) ? 0x28 : 0x29; }
std::uint8_t deleteOp(QorKind kind) { return isIr(kind) ? 0x23 : 0x27; }
std::uint8_t commitDomain(QorKind kind) { return isIr(kind) ? 4 : 3; }

void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The name as one byte per character in a zero-padded field; a name that does not fit is refused
// rather than cut, since the rules before this keep every name within its field.
void appendName(Bytes& out, const std::string& name, std::size_t width) {
  if (name.size() > width) {
    throw RangeError::range("name", static_cast<long long>(name.size()), 0, static_cast<long long>(width));
  }
  append(out, Bytes(name.begin(), name.end()));
  // out has already grown by the name, so subtracting its size leaves the field exactly width
  // bytes long: a 5-character name in a 16-byte field gets 11 zeros.
  out.resize(out.size() + width - name.size(), 0);
}

// The characters of a field up to its first zero byte.
std::string fieldText(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::string text;
  // The end is bounded by the data as well as the field, so a field starting at or past the end
  // reads as empty, and one without a zero byte is read to its full width.
  for (std::size_t i = at; i < std::min(bytes.size(), at + width) && bytes[i] != 0; ++i) {
    text.push_back(static_cast<char>(bytes[i]));
  }
  return latin1ToUtf8(text);
}

// Little-endian read without a bounds check: the caller must know that at + 3 lies inside. Each
// byte is widened to unsigned first, because shifting a promoted int by 24 could reach its sign
// bit.
std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// Overwrites four existing bytes in place, little-endian, and does not grow the vector.
void putU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Covers everything from byte 12 on, so the stored CRC (bytes 8 and 9) and the size field (bytes 4
// to 7) lie outside it, while the fields at 20, 124 and 132 lie inside. The bytes must number at
// least 12.
std::uint16_t cloCrc(std::span<const std::uint8_t> bytes) { return Crc16Modbus::ofBytes(bytes.subspan(12)); }

}  // namespace

std::string label(QorKind kind) { return isIr(kind) ? "User IR" : "User Profile"; }

// ---- slot names ----

Bytes QorProtocol::namesRequest(QorKind kind, bool longNames) {
  // The long-names request shares its second byte with the long rename (28 or 29); the first byte,
  // 12 against 11, tells them apart.
  if (longNames) return {0x12, longRenameOp(kind)};
  return {0x12, static_cast<std::uint8_t>(isIr(kind) ? 0x20 : 0x24)};
}

std::vector<QorSlotName> QorProtocol::parseLongNames(std::span<const std::uint8_t> reply, std::uint8_t op) {
  if (reply.size() < 4 || reply[0] != 0x12 || reply[1] != op) {
    throw FormatError("not a 12 " + hexByte(op) + " long-names reply");
  }
  const int first = reply[2];
  const std::size_t count = reply[3];
  // Ten entries need 4 + 32 * 10 = 324 bytes. A longer reply passes and its tail is ignored; a
  // count of 0 gives an empty list.
  if (reply.size() < 4 + kLongEntryBytes * count) {
    throw FormatError("12 " + hexByte(op) + " reply too short (" + std::to_string(reply.size()) + " bytes for " +
                      std::to_string(count) + " entries)");
  }
  std::vector<QorSlotName> names;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 4 + kLongEntryBytes * i;
    // With first = 1, entry 2 is slot 3 and starts at byte 68: its used flag is there and its name
    // runs from byte 69 to at most byte 99.
    names.push_back({first + static_cast<int>(i), reply[at] != 0, fieldText(reply, at + 1, kLongEntryBytes - 1)});
  }
  return names;
}

Bytes QorProtocol::longNamesReply(std::uint8_t op, const std::vector<QorSlotName>& entries, int max) {
  Bytes reply{0x12, op, 0x01, static_cast<std::uint8_t>(entries.size())};
  // Keeps the limit within the 31 name bytes; a negative max gives empty names.
  const std::size_t limit = static_cast<std::size_t>(std::clamp(max, 0, static_cast<int>(kLongEntryBytes - 1)));
  for (const QorSlotName& entry : entries) {
    reply.push_back(entry.used ? 1 : 0);
    Bytes name = latin1BytesOf(entry.name, limit);
    // Fixes each name at 31 bytes whatever its length, which keeps the entries at the 32-byte
    // stride parseLongNames steps by.
    name.resize(kLongEntryBytes - 1, 0);
    append(reply, name);
  }
  return reply;
}

// ---- slot messages ----

std::uint32_t QorProtocol::effectId(QorKind kind, int slot) {
  if (slot < 1 || slot > 10) throw RangeError::range("slot", slot, 1, 10);
  // Slots count from 1 but ids from 0: IR slot 1 is 0x0A100000 and clone slot 10 is 0x0F000009.
  return static_cast<std::uint32_t>(slot - 1) + (isIr(kind) ? 0x0A100000u : 0x0F000000u);
}

Bytes QorProtocol::uploadMessage(QorKind kind, int slot, std::span<const std::uint8_t> payload,
                                 const std::string& name, std::optional<int> nameMax) {
  const std::size_t size = isIr(kind) ? kIrPayloadBytes : kClonePayloadBytes;
  if (payload.size() != size) {
    throw ArgumentError("payload must be " + std::to_string(size) + " bytes (got " + std::to_string(payload.size()) +
                        ")");
  }
  // The payload always starts at byte 74 (2 + 4 + 4 + 64), so an IR upload is 2122 bytes and a
  // clone upload 2770. At 19 bytes per chunk these take 112 and 146 frames, within the limit of
  // 255.
  Bytes message{0x11, uploadOp(kind)};
  append(message, u32(0));
  append(message, u32(effectId(kind, slot)));
  appendName(message, cleanName(name, nameMax.value_or(stockNameMax(kind))), kUploadNameBytes);
  append(message, payload);
  return message;
}

Bytes QorProtocol::renameMessage(QorKind kind, int slot, const std::string& name) {
  Bytes message{0x11, renameOp(kind)};
  append(message, u32(effectId(kind, slot)));
  // The name is cut silently to 10 or 15 characters, so at least one zero always ends the 16-byte
  // field.
  appendName(message, cleanName(name, stockNameMax(kind)), kRenameNameBytes);
  return message;
}

Bytes QorProtocol::longRenameMessage(QorKind kind, int slot, const std::string& name, int max) {
  Bytes message{0x11, longRenameOp(kind)};
  append(message, u32(effectId(kind, slot)));
  // Here the name is refused rather than cut: longName throws above max, and appendName throws if
  // a max over 32 lets a longer name through.
  appendName(message, longName(name, max), kLongRenameNameBytes);
  return message;
}

Bytes QorProtocol::deleteMessage(QorKind kind, int slot) {
  Bytes message{0x11, deleteOp(kind)};
  append(message, u32(effectId(kind, slot)));
  return message;
}

// ---- name rules ----

std::string QorProtocol::cleanName(const std::string& text, int max) {
  std::string kept;
  for (const char c : text) {
    // Bytes of non-ASCII text fail this test whether char is signed (negative) or unsigned (above
    // 126), so UTF-8 "Café" becomes "Caf".
    if (c >= 32 && c <= 126) kept.push_back(c);
  }
  // Cut after filtering, so dropped characters do not use up the limit; a negative max means no
  // cut.
  if (max >= 0 && kept.size() > static_cast<std::size_t>(max)) kept.resize(static_cast<std::size_t>(max));
  return kept;
}

std::string QorProtocol::fontName(const std::string& text) {
  std::string kept;
  for (const char c : text) {
    if (c >= 32 && c <= 126 && c != '"' && c != '`') kept.push_back(c);
  }
  return kept;
}

std::string QorProtocol::longName(const std::string& text, int max) {
  const std::string name = fontName(text);
  if (name.empty()) throw ArgumentError("empty name");
  // Counts the characters left after fontName, so quotes do not count. A negative max acts as 0
  // and refuses every name.
  if (name.size() > static_cast<std::size_t>(std::max(max, 0))) {
    throw ArgumentError("name \"" + name + "\" has " + std::to_string(name.size()) + " characters: the limit is " +
                        std::to_string(max));
  }
  return name;
}

// ---- plans ----

std::vector<QorWrite> QorProtocol::uploadPlan(QorKind kind, int slot, std::span<const std::uint8_t> payload,
                                              const std::string& name, int longMax, bool longNames) {
  const std::string op = hexByte(uploadOp(kind));
  // An IR name of 12 characters takes two writes (limit 10), a clone name of 12 only one (limit
  // 15). Without long names, a longer name takes the single upload below and uploadMessage cuts
  // it.
  if (longNames && fontName(name).size() > static_cast<std::size_t>(stockNameMax(kind))) {
    const std::string whole = longName(name, longMax);
    // An IR name of 11 to 15 characters is already whole in the first step; the long rename still
    // follows.
    const std::string first = whole.substr(0, std::min<std::size_t>(kFirstStepChars, whole.size()));
    return {
        {uploadMessage(kind, slot, payload, first, kFirstStepChars), commitDomain(kind),
         "upload 11 " + op + " (first " + std::to_string(kFirstStepChars) + " characters)"},
        {longRenameMessage(kind, slot, whole, longMax), commitDomain(kind),
         "long rename 11 " + hexByte(longRenameOp(kind)) + " (" + std::to_string(whole.size()) + " characters)"},
    };
  }
  return {{uploadMessage(kind, slot, payload, name), commitDomain(kind), "upload 11 " + op}};
}

std::vector<QorWrite> QorProtocol::renamePlan(QorKind kind, int slot, const std::string& name, int longMax,
                                              bool longNames) {
  const int stockMax = stockNameMax(kind);
  // The name is cleaned only to measure it; 99 is well above both stock limits, so the cut cannot
  // change the outcome.
  if (cleanName(name, 99).size() > static_cast<std::size_t>(stockMax)) {
    if (!longNames) {
      throw ArgumentError("names longer than " + std::to_string(stockMax) +
                          " characters need Qor >= 0.4 (long names not detected)");
    }
    const std::string whole = longName(name, longMax);
    return {{longRenameMessage(kind, slot, whole, longMax), commitDomain(kind),
             "long rename 11 " + hexByte(longRenameOp(kind)) + " (" + std::to_string(whole.size()) + " characters)"}};
  }
  return {{renameMessage(kind, slot, name), commitDomain(kind), "rename 11 " + hexByte(renameOp(kind))}};
}

std::string QorProtocol::expectedName(QorKind kind, const std::vector<QorWrite>& plan) {
  const std::uint8_t longOp = longRenameOp(kind);
  // Searches from the end, since the last long rename decides the name. The kind must be the one
  // the plan was made for, because the op bytes are compared with that kind's.
  for (auto step = plan.rbegin(); step != plan.rend(); ++step) {
    if (step->bytes.size() > 1 && step->bytes[0] == 0x11 && step->bytes[1] == longOp) {
      return fieldText(step->bytes, 6, kLongRenameNameBytes);
    }
  }
  if (plan.empty()) return {};
  const Bytes& first = plan.front().bytes;
  const bool upload = first.size() > 1 && first[1] == uploadOp(kind);
  // The name follows 2 op bytes and the 4-byte effect id at byte 6, or at byte 10 in an upload,
  // which has a 32-bit zero before the id. Sixteen bytes are enough for the 15-character first
  // step. A delete message ends at byte 6 and so reads as an empty name.
  return fieldText(first, upload ? 10 : 6, kRenameNameBytes);
}

// ---- slot payloads ----

void QorProtocol::checkClo(std::span<const std::uint8_t> bytes) {
  // This test must come first: 136 bytes reach just past the last header field read below (bytes
  // 132 to 135).
  if (bytes.size() < kCloHeaderBytes || bytes[0] != 'V' || bytes[1] != 'T' || bytes[2] != 'S' || bytes[3] != 'I') {
    throw FormatError("not a .clo file (magic VTSI missing)");
  }
  if (bytes.size() != kClonePayloadBytes && bytes.size() != kCloneFileBytes) {
    throw FormatError("unexpected .clo size " + std::to_string(bytes.size()) + " (expected " +
                      std::to_string(kCloneFileBytes) + " or " + std::to_string(kClonePayloadBytes) + ")");
  }
  const std::uint32_t total = u32At(bytes, 4);
  const std::uint32_t body = u32At(bytes, 20);
  const auto arrayA = static_cast<std::int32_t>(u32At(bytes, 124));
  const std::uint32_t arrayB = u32At(bytes, 132);
  // Compared in 64 bits, so a hostile size field cannot wrap into agreement.
  const long long length = static_cast<long long>(bytes.size());
  // The fields must agree with each other and with the real size. For 2696 bytes, body is 2560 and
  // B is 512, since 512 * 4 = 2696 - 648; for 8840 bytes, body is 8704 and B is 2048. A is 128 in
  // both.
  const bool agrees = total == length && static_cast<long long>(total) == static_cast<long long>(body) + 136 &&
                      arrayA == 128 && static_cast<long long>(arrayB) * 4 == static_cast<long long>(total) - 648;
  if (!agrees) {
    throw FormatError("inconsistent .clo header (size " + std::to_string(total) + ", body " + std::to_string(body) +
                      ", A " + std::to_string(arrayA) + ", B " + std::to_string(arrayB) + ")");
  }
  // The CRC is stored high byte first, unlike the little-endian header fields.
  const std::uint16_t stored = static_cast<std::uint16_t>((bytes[8] << 8) | bytes[9]);
  if (stored != cloCrc(bytes)) throw FormatError(".clo CRC-16 mismatch");
}

Bytes QorProtocol::modelFromClo(std::span<const std::uint8_t> bytes) {
  // Everything below relies on this check: it leaves only two possible sizes, so a file that is
  // not 2696 bytes long has 8840 and can be cut.
  checkClo(bytes);
  if (bytes.size() == kClonePayloadBytes) return Bytes(bytes.begin(), bytes.end());
  Bytes model(bytes.begin(), bytes.begin() + kClonePayloadBytes);
  // The three size-dependent fields become 2696, 2560 and 512; the 128 at byte 124 is the same for
  // both sizes and stays.
  putU32(model, 4, kClonePayloadBytes);
  putU32(model, 20, kClonePayloadBytes - kCloHeaderBytes);
  putU32(model, 132, (kClonePayloadBytes - 648) / 4);
  // Computed after the header changes, because bytes 20 and 132 are inside the range the CRC
  // covers.
  const std::uint16_t crc = cloCrc(model);
  model[8] = static_cast<std::uint8_t>(crc >> 8);
  model[9] = static_cast<std::uint8_t>(crc);
  // Holds the rewritten model to the same rules as a file, so a mistake in the header arithmetic
  // throws here instead of reaching an upload.
  checkClo(model);
  return model;
}

Bytes QorProtocol::irPayloadFromSamples(std::span<const std::int32_t> samples) {
  if (samples.size() != kIrSamples) {
    throw ArgumentError("need exactly " + std::to_string(kIrSamples) + " samples (got " +
                        std::to_string(samples.size()) + ")");
  }
  Bytes payload;
  payload.reserve(kIrPayloadBytes);
  for (const std::int32_t sample : samples) {
    // 9000000 is clamped to 8388607 and stored as FF FF 7F 00; -1 keeps its sign through the
    // unsigned cast and is stored as FF FF FF FF. 512 samples of 4 bytes give the 2048 that
    // uploadMessage demands.
    append(payload, u32(static_cast<std::uint32_t>(std::clamp(sample, -kIrSampleMax, kIrSampleMax))));
  }
  return payload;
}

}  // namespace zumbralo
