/*
 * Builds and parses the byte messages about the NAM model store; it sends nothing and keeps no
 * state. Most topics have a request builder, a parser for the reply and a builder for the same
 * reply, and the last two must agree on every offset. Three kinds of message begin with 12 29,
 * told apart by the third byte: FF for an MCU page, FE for the link status, otherwise the first
 * slot of a names page. Slots are 1-based in the interface, page reads carry slot - 1, and writes
 * carry the record id from `namModelId`. Words of 32 bits go low byte first.
 */
#include "zumbralo/model/nam_store_messages.h"

#include <algorithm>
#include <cstdio>

#include <QString>

#include "zumbralo/model/nam_records.h"

namespace zumbralo {

namespace {

std::string lowerHex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

// The caller must have checked that four bytes follow `at`. Each byte is widened before its shift,
// since a promoted int could overflow at 24.
std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// 0x0F000001 is appended as 01 00 00 0F.
void putU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Overwrites in place, so `out` must already reach `at` + 4.
void setU32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

bool startsWith(std::span<const std::uint8_t> b, std::initializer_list<std::uint8_t> prefix) {
  return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

// The four letters stand behind the two command bytes. The length test comes first because `equal`
// does not check the end of `b`.
bool hasMagic(std::span<const std::uint8_t> b, const char* magic) {
  return b.size() >= 6 && std::equal(magic, magic + 4, b.begin() + 2);
}

// Slot 20 gives 19. A slot outside 1..20 throws before the cast could wrap it into a valid-looking
// byte.
std::uint8_t indexOf(int slot) {
  namModelId(slot);  // the slot's range check
  return static_cast<std::uint8_t>(slot - 1);
}

// UTF-8 up to the first zero byte, malformed sequences replaced.
std::string nameOfField(std::span<const std::uint8_t> field) {
  // Without a zero byte `end` is the end of the field, and the whole field is the name.
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  const QByteArray raw(reinterpret_cast<const char*>(field.data()), static_cast<qsizetype>(end - field.begin()));
  return QString::fromUtf8(raw).toStdString();
}

const char* verdictReasonText(int code) {
  static const char* const texts[] = {nullptr,
                                      "no free MCU sector",
                                      "trailer write",
                                      "erase of a reused sector",
                                      "data write",
                                      "data read-back differs",
                                      "page check after the write",
                                      "state write",
                                      "stale pending page",
                                      "invalid page",
                                      "no pending MCU page",
                                      "MCU / DSP pages do not match",
                                      "MCU store not ready",
                                      "invalid slot"};
  // The caller passes four bits, so 0, 14 and 15 can arrive too; they yield no text.
  return code >= 1 && code <= 13 ? texts[code] : nullptr;
}

}  // namespace

// Chunk 8 is the short last one of a page; the chunks before it have the full size.
std::size_t namChunkLength(int chunk) { return chunk == 8 ? 416 : kNamChunkSize; }
std::size_t namChunkOffset(int chunk) { return static_cast<std::size_t>(chunk) * kNamChunkSize; }

std::string NamSlotName::text() const {
  return "NamSlotName(" + std::to_string(slot) + ", " + (used ? "true" : "false") + ", \"" + name + "\")";
}

std::string NamStoreInfo::text() const {
  return "NamStoreInfo(split [" + std::to_string(split[0]) + ", " + std::to_string(split[1]) + ", " +
         std::to_string(split[2]) + "], flags 0x" + lowerHex(flags) + ")";
}

std::string NamLinkStatus::linkText() const {
  // The order decides: a running upload hides an earlier failure, and flag 8 is looked at only
  // when neither applies.
  if (uploadRunning()) return "upload running on the MCU -> DSP link";
  if (!dspGaveUp()) return (flags & 8) != 0 ? "last upload completed by the DSP" : "link idle";
  std::string why;
  switch (reason) {
    case 1: why = "3 NAKs of one block"; break;
    case 2: why = "6 time-outs of one block"; break;
    case 3: why = "queue full"; break;
    default: why = "reason " + std::to_string(reason);
  }
  return "the DSP store gave the upload up at block " + std::to_string(block) + " (" + why + ", stage " +
         std::to_string(stage) + ", rc " + std::to_string(rc) + ")";
}

std::string NamLinkStatus::verdictText() const {
  if (!verdict) return "no 11 25 verdict";
  // Bit 7 names the side, bits 3 to 6 the reason, bit 2 a busy link and bits 0 and 1 the outcome.
  // 0x09 reads "MCU page refused - no free MCU sector".
  const int v = *verdict;
  std::string text = (v & 0x80) != 0 ? "DSP" : "MCU";
  text += " page ";
  switch (v & 3) {
    case 0: text += "stored"; break;
    case 2: text += "forwarded to the DSP"; break;
    // Outcomes 1 and 3 both end here.
    default: text += "refused";
  }
  if ((v & 4) != 0) text += " (link busy)";
  if (const char* why = verdictReasonText((v >> 3) & 0x0F)) text += std::string(" - ") + why;
  return text;
}

std::string NamLinkStatus::text() const {
  return "NamLinkStatus(v" + std::to_string(version) + ", flags 0x" + lowerHex(static_cast<std::uint32_t>(flags)) +
         ", " + verdictText() + ")";
}

std::string NamShed::text() const {
  return "NamShed(bits 0x" + lowerHex(static_cast<std::uint32_t>(bits)) + ", flags 0x" +
         lowerHex(static_cast<std::uint32_t>(flags)) + ")";
}

// ---- slot names

Bytes namNamesRequest(int first) { return {0x12, 0x29, static_cast<std::uint8_t>(first)}; }

std::vector<NamSlotName> parseNamNames(std::span<const std::uint8_t> reply) {
  // FF in the third byte marks an MCU page reply, which shares the first two bytes.
  if (reply.size() < 4 || !startsWith(reply, {0x12, 0x29}) || reply[2] == 0xFF)
    throw FormatError("not a 12 29 names page");
  const int first = reply[2];
  const std::size_t count = reply[3];
  // Checked before any entry is read, so that `subspan` below stays inside the reply. Two entries
  // need 4 + 64 = 68 bytes.
  if (reply.size() < 4 + 32 * count)
    throw FormatError("12 29 page too short (" + std::to_string(reply.size()) + " B)");
  std::vector<NamSlotName> names;
  for (std::size_t i = 0; i < count; ++i) {
    const int slot = first + static_cast<int>(i);
    if (slot > kNamSlots) break;  // a count past the store's end names no slot
    const auto entry = reply.subspan(4 + 32 * i, 32);
    // Only a flag of exactly 1 means used. The other 31 bytes of the entry are the name.
    names.push_back({slot, entry[0] == 1, nameOfField(entry.subspan(1))});
  }
  return names;
}

Bytes buildNamNamesReply(int first, std::span<const NamSlotName> entries) {
  Bytes out{0x12, 0x29, static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(entries.size())};
  for (const NamSlotName& e : entries) {
    out.push_back(e.used ? 1 : 0);
    // One byte of the field stays zero, which leaves 30 for the name, the limit that
    // `namCleanName` cuts to.
    const Bytes field = namNameField(e.name, 31);
    out.insert(out.end(), field.begin(), field.end());
  }
  return out;
}

// ---- store description

Bytes namStoreInfoRequest() { return {0x12, 0x1E, 0x07}; }

// The first two bounds may be equal but the third must be larger: 7, 7, 15 passes, while 7, 15, 15
// does not.
bool namSplitValid(const std::array<int, 3>& s) {
  return s[0] > 0 && s[0] <= s[1] && s[1] < s[2] && s[2] < 23;
}

// Reads the version at 6, the split at 10, 14 and 18 and the flags at 22. A reply from
// `buildNamNoStoreInfoReply` has another magic and so gives none.
std::optional<NamStoreInfo> parseNamStoreInfo(std::span<const std::uint8_t> reply) {
  if (reply.size() < 66 || !startsWith(reply, {0x12, 0x1E}) || !hasMagic(reply, "E6U1")) return std::nullopt;
  // Read unsigned: a split word past int range is no valid split.
  std::array<std::uint32_t, 3> raw{u32At(reply, 10), u32At(reply, 14), u32At(reply, 18)};
  // The same rule as `namSplitValid`, applied to the unsigned words. Once it holds, every word is
  // below 23 and the casts to int lose nothing.
  if (!(raw[0] > 0 && raw[0] <= raw[1] && raw[1] < raw[2] && raw[2] < 23)) return std::nullopt;
  NamStoreInfo info;
  info.version = u32At(reply, 6);
  info.split = {static_cast<int>(raw[0]), static_cast<int>(raw[1]), static_cast<int>(raw[2])};
  info.flags = u32At(reply, 22);
  return info;
}

// The split is not checked here; an invalid one makes a reply that `parseNamStoreInfo` turns down.
Bytes buildNamStoreInfoReply(const NamStoreInfo& info) {
  Bytes out(514, 0);
  out[0] = 0x12;
  out[1] = 0x1E;
  std::copy_n("E6U1", 4, out.begin() + 2);
  setU32(out, 6, info.version);
  for (int i = 0; i < 3; ++i) setU32(out, 10 + 4 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(info.split[i]));
  setU32(out, 22, info.flags);
  return out;
}

Bytes buildNamNoStoreInfoReply() {
  Bytes out(514, 0);
  out[0] = 0x12;
  out[1] = 0x1E;
  std::copy_n("E6D1", 4, out.begin() + 2);
  return out;
}

// ---- MCU page read

Bytes namMcuReadPrefix(int slot, int chunk) {
  // The chunk is not range-checked, which lets `buildNamMcuReadReply` echo a bad one together with
  // its error status.
  return {0x12, 0x29, 0xFF, indexOf(slot), static_cast<std::uint8_t>(chunk)};
}

// The request is exactly the prefix that its reply repeats before the status byte.
Bytes namMcuReadRequest(int slot, int chunk) { return namMcuReadPrefix(slot, chunk); }

std::pair<int, Bytes> parseNamMcuReadReply(std::span<const std::uint8_t> reply, int slot, int chunk) {
  const Bytes prefix = namMcuReadPrefix(slot, chunk);
  // A status byte must follow the prefix, so equal length is too short as well. This also keeps
  // the comparison below within the reply.
  if (reply.size() <= prefix.size()) throw FormatError("MCU page reply too short");
  if (!std::equal(prefix.begin(), prefix.end(), reply.begin())) throw FormatError("not the MCU page reply asked for");
  return {reply[5], Bytes(reply.begin() + 6, reply.end())};
}

// Status 0 comes with data, 1 means no page and is followed by a full chunk of FF, and 2 means a
// chunk outside 0..8 and ends the reply.
Bytes buildNamMcuReadReply(int slot, int chunk, const std::optional<Bytes>& page) {
  Bytes out = namMcuReadPrefix(slot, chunk);
  if (chunk < 0 || chunk > 8) {
    out.push_back(2);
    return out;
  }
  out.push_back(page ? 0 : 1);
  const std::size_t n = namChunkLength(chunk);
  if (!page) {
    out.insert(out.end(), n, 0xFF);
    return out;
  }
  // Both ends are clamped to the page, so a page shorter than expected gives fewer bytes or none
  // instead of a read past its end.
  const std::size_t from = std::min(namChunkOffset(chunk), page->size());
  const std::size_t to = std::min(from + n, page->size());
  out.insert(out.end(), page->begin() + static_cast<std::ptrdiff_t>(from), page->begin() + static_cast<std::ptrdiff_t>(to));
  return out;
}

// ---- DSP page read

Bytes namDspReadRequest(int slot, int chunk) {
  return {0x12, 0x38, 0x00, indexOf(slot), static_cast<std::uint8_t>(chunk)};
}

// For a reply to `namDspReadRequest`, `kind` is 0 and `index` is slot - 1. All three echoed bytes
// must match, so a late reply for another chunk is refused.
std::pair<int, Bytes> parseQorSlotReadReply(std::span<const std::uint8_t> reply, int kind, int index, int chunk) {
  if (reply.size() < 8 || !startsWith(reply, {0x12, 0x38}) || reply[2] != kind || reply[3] != index ||
      reply[4] != chunk)
    throw FormatError("not the 12 38 reply asked for");
  // Low byte first: A0 01 is 416. Bytes beyond this length are ignored.
  const std::size_t length = static_cast<std::size_t>(reply[6]) | static_cast<std::size_t>(reply[7]) << 8;
  if (length > kNamChunkSize || reply.size() < 8 + length)
    throw FormatError("12 38: " + std::to_string(length) + " data bytes");
  return {reply[5], Bytes(reply.begin() + 8, reply.begin() + 8 + static_cast<std::ptrdiff_t>(length))};
}

// Starts from the request, so the echoed bytes are those that `parseQorSlotReadReply` compares.
Bytes buildNamDspReadReply(int slot, int chunk, int status, std::span<const std::uint8_t> data) {
  Bytes out = namDspReadRequest(slot, chunk);
  out.push_back(static_cast<std::uint8_t>(status));
  out.push_back(static_cast<std::uint8_t>(data.size()));
  out.push_back(static_cast<std::uint8_t>(data.size() >> 8));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// ---- writes

Bytes namUploadMessage(int slot, std::span<const std::uint8_t> page, const std::string& name) {
  if (page.size() != kNamPageSize)
    throw ArgumentError("page must be " + std::to_string(kNamPageSize) + " bytes (got " + std::to_string(page.size()) + ")");
  const std::uint32_t id = namModelId(slot);
  const std::string clean = namCleanName(name);
  // Tested after cleaning, so a name of blanks alone is refused too.
  if (clean.empty()) throw ArgumentError("empty name");
  Bytes out{0x11, 0x25};
  out.reserve(4170);
  // With this zero word, the id and the 64-byte name, the page starts at offset 74.
  putU32(out, 0);
  putU32(out, id);
  const Bytes field = namNameField(clean, 64);
  out.insert(out.end(), field.begin(), field.end());
  out.insert(out.end(), page.begin(), page.end());
  return out;
}

// The name field is 32 bytes here against 64 in the upload. A cleaned name has at most 30, so it
// fits either with a closing zero.
Bytes namRenameMessage(int slot, const std::string& name) {
  const std::uint32_t id = namModelId(slot);
  const std::string clean = namCleanName(name);
  if (clean.empty()) throw ArgumentError("empty name");
  Bytes out{0x11, 0x29};
  putU32(out, id);
  const Bytes field = namNameField(clean, 32);
  out.insert(out.end(), field.begin(), field.end());
  return out;
}

Bytes namDeleteMessage(int slot) {
  Bytes out{0x11, 0x27};
  // An invalid slot throws here, so no delete message is returned for it.
  putU32(out, namModelId(slot));
  return out;
}

// ---- link status

Bytes namLinkStatusRequest() { return {0x12, 0x29, 0xFE}; }

std::optional<NamLinkStatus> parseNamLinkStatus(std::span<const std::uint8_t> reply) {
  if (reply.size() < 17 || !startsWith(reply, {0x12, 0x29, 0xFE})) return std::nullopt;
  const int version = reply[3];
  if (version != 1 && version != 2) return std::nullopt;
  NamLinkStatus s;
  s.version = version;
  s.flags = reply[4];
  s.block = reply[6];
  s.reason = reply[7];
  s.stage = reply[8];
  // The cast to 16 bits signed restores negative codes: FE FF is -2.
  s.rc = static_cast<std::int16_t>(static_cast<std::uint16_t>(reply[9] | reply[10] << 8));
  // A version 1 or shorter reply leaves the verdict empty, which `verdictText` reports as "no 11
  // 25 verdict".
  if (version == 2 && reply.size() >= 31) s.verdict = reply[17];
  return s;
}

// Always writes version 2 at the full 31 bytes, so the verdict is read back. Bytes 6 to 10 stay
// zero, and the parser therefore sees block, reason, stage and rc as 0.
Bytes buildNamLinkStatusReply(int counter, int flags, int verdict, int lastIndex, int forwarded) {
  Bytes out(31, 0);
  out[0] = 0x12;
  out[1] = 0x29;
  out[2] = 0xFE;
  out[3] = 0x02;
  out[4] = static_cast<std::uint8_t>(flags);
  out[5] = static_cast<std::uint8_t>(forwarded & 0xFF);
  out[14] = static_cast<std::uint8_t>(lastIndex);
  out[17] = static_cast<std::uint8_t>(verdict);
  out[18] = static_cast<std::uint8_t>(counter & 0xFF);
  out[19] = static_cast<std::uint8_t>(lastIndex);
  out[26] = 0xFF;
  return out;
}

// ---- shed

Bytes namShedRequest() { return {0x12, 0x1E, 0x08}; }

std::optional<NamShed> parseNamShed(std::span<const std::uint8_t> reply) {
  if (reply.size() < 10 || !startsWith(reply, {0x12, 0x1E}) || !hasMagic(reply, "E6S1")) return std::nullopt;
  return NamShed{reply[6], reply[7]};
}

Bytes buildNamShedReply(const NamShed& shed) {
  // The two closing zeros bring the reply to the 10 bytes that `parseNamShed` demands.
  return {0x12, 0x1E, 'E', '6', 'S', '1', static_cast<std::uint8_t>(shed.bits), static_cast<std::uint8_t>(shed.flags), 0, 0};
}

// ---- preset scan

Bytes namPresetScanRequest(int index) {
  Bytes out{0x12, 0x4F};
  // The index takes four bytes and is not range-checked.
  putU32(out, static_cast<std::uint32_t>(index));
  return out;
}

QorPresetRecord parseNamPresetScanReply(std::span<const std::uint8_t> reply) {
  if (reply.size() < 2 || !startsWith(reply, {0x12, 0x4F})) throw FormatError("not a 12 4F reply");
  // Everything behind the command bytes is the record. A `FormatError` from decoding reaches the
  // caller, unlike in `namViewOfDump`.
  return QorPresetRecord::decode(reply.subspan(2));
}

}  // namespace zumbralo
