/*
 * Reads a stored preset from a fixed-size little-endian layout and writes it back. A four-byte FF
 * head and a 16-byte name precede the groups, each an id, a length and a body that is either raw
 * or a run of tags framed the same way. decode walks the groups, collects tag bodies by id, checks
 * them and passes the values to the constructor, which checks the list sizes. encode relies on
 * those sizes because it writes literal group lengths, so a layout change has to be made in both
 * directions.
 */
#include "zumbralo/model/qor_preset_record.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "zumbralo/protocol/text.h"

namespace zumbralo {

namespace {

constexpr std::uint32_t kMagic = 0x514D450A;

// Reads little-endian without a bounds check, so the caller must know that two bytes are there: EE
// 01 gives 0x01EE, 494.
std::uint16_t u16At(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void putU16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void putU32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}
void putTagU32(Bytes& out, std::uint16_t tag, std::uint32_t v) {
  putU16(out, tag);
  putU16(out, 4);
  putU32(out, v);
}
std::string hexNoPrefix(std::uint32_t v) {
  std::ostringstream s;
  s << std::hex << v;
  return s.str();
}
[[noreturn]] void fail(const std::string& what) { throw FormatError("preset record: " + what); }

}  // namespace

QorPresetRecord::QorPresetRecord(std::string name, std::uint32_t volume, std::uint32_t bpm, std::uint32_t onMask,
                                 std::vector<int> order, std::vector<std::uint32_t> ids, std::vector<double> params,
                                 std::uint32_t fs1Mask, std::uint32_t fs2Mask, std::optional<Bytes> ecState,
                                 std::uint32_t version)
    : name_(std::move(name)),
      volume_(volume),
      bpm_(bpm),
      onMask_(onMask),
      order_(std::move(order)),
      ids_(std::move(ids)),
      params_(std::move(params)),
      fs1Mask_(fs1Mask),
      fs2Mask_(fs2Mask),
      ecState_(std::move(ecState)),
      version_(version) {
  // The fixed tag lengths in encode and the indexing in param() depend on these sizes. Values are
  // not range-checked here; decode applies the limits on masks and order entries.
  if (order_.size() != 10 || ids_.size() != 10 || params_.size() != 80) {
    throw ArgumentError("record: " + std::to_string(order_.size()) + " order / " + std::to_string(ids_.size()) +
                        " ids / " + std::to_string(params_.size()) + " params");
  }
  if (ecState_ && ecState_->size() != 8) throw ArgumentError("ecState: " + std::to_string(ecState_->size()) + " B");
}

QorPresetRecord QorPresetRecord::decode(std::span<const std::uint8_t> input) {
  std::span<const std::uint8_t> b = input;
  // Two extra leading bytes are dropped only when the total is exactly 496 or 508, so the offsets
  // below hold with or without them.
  if ((b.size() == kSize + 2 || b.size() == kEmberCrateSize + 2) && b[0] == 0x12 && b[1] == 0x4F) b = b.subspan(2);
  if (b.size() != kSize && b.size() != kEmberCrateSize) {
    fail(std::to_string(b.size()) + " bytes (expected 494, Ember Crate 506)");
  }
  if (b[0] != 0xFF || b[1] != 0xFF || b[2] != 0xFF || b[3] != 0xFF) fail("bad head");
  std::string latin1;
  for (std::size_t i = 4; i < 20 && b[i] != 0; ++i) latin1.push_back(static_cast<char>(b[i]));

  // Keyed by tag alone, so the group a tag sits in does not matter and a repeated tag keeps its
  // last body. The spans view the input and are not copies.
  std::map<std::uint16_t, std::span<const std::uint8_t>> tags;
  std::optional<std::span<const std::uint8_t>> stomp;
  std::optional<Bytes> ecState;
  std::size_t at = 20;
  // The subtraction cannot wrap: at starts at 20, below both accepted sizes, and the overrun check
  // keeps each group's end within the record.
  while (b.size() - at >= 4) {
    const std::uint16_t id = u16At(b, at);
    const std::uint16_t length = u16At(b, at + 2);
    const std::size_t body = at + 4;
    if (body + length > b.size()) fail("group " + std::to_string(id) + " overruns (" + std::to_string(length) + " B)");
    if (id == 3) {
      // Group 3 is two bare u32 masks without tag headers, so it must not reach the tag walk.
      stomp = b.subspan(body, length);
    } else if (id == 4 && b.size() == kEmberCrateSize) {
      if (length != 8) fail("group 4 has " + std::to_string(length) + " B");
      ecState = Bytes(b.begin() + static_cast<std::ptrdiff_t>(body), b.begin() + static_cast<std::ptrdiff_t>(body + 8));
    } else {
      std::size_t t = body;
      const std::size_t end = body + length;
      while (end - t >= 4) {
        const std::uint16_t tag = u16At(b, t);
        const std::uint16_t tagLength = u16At(b, t + 2);
        if (t + 4 + tagLength > end) fail("tag " + hexNoPrefix(tag) + " overruns");
        tags[tag] = b.subspan(t + 4, tagLength);
        t += 4 + tagLength;
      }
      // One to three leftover bytes are too few for a tag header and fail: a 10-byte group holding
      // one u32 tag uses 8 and leaves 2.
      if (t != end) fail("group " + std::to_string(id) + " has " + std::to_string(length) + " B of tags");
    }
    at = body + length;
  }
  if (at != b.size()) fail("trailing bytes");

  // Demands the exact length, which keeps the unchecked u32At reads on its result in bounds.
  auto tagOf = [&](std::uint16_t tag, std::size_t length) {
    const auto it = tags.find(tag);
    if (it == tags.end()) fail("tag " + hexNoPrefix(tag) + " missing");
    if (it->second.size() != length) fail("tag " + hexNoPrefix(tag) + " " + std::to_string(it->second.size()) + " B");
    return it->second;
  };
  if (u32At(tagOf(0x0002, 4), 0) != kMagic) fail("bad magic");
  if (u32At(tagOf(0x1001, 4), 0) != 10 || u32At(tagOf(0x1002, 4), 0) != 8) fail("not 10 modules x 8 params");
  if (!stomp || stomp->size() != 8) fail("no STOMP group");
  const auto paramBytes = tagOf(0x3004, 320);
  std::vector<double> params;
  for (std::size_t i = 0; i < 80; ++i) {
    // A finite float widens to double exactly, so encode narrows an unchanged parameter back to
    // the same four bytes.
    const float value = std::bit_cast<float>(u32At(paramBytes, i * 4));
    if (!std::isfinite(value)) fail("a parameter is not a number");
    params.push_back(value);
  }
  const auto idBytes = tagOf(0x3003, 40);
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 0; i < 10; ++i) ids.push_back(u32At(idBytes, i * 4));
  const std::uint32_t onMask = u32At(tagOf(0x3001, 4), 0);
  // Ten modules use bits 0 to 9, so the largest mask accepted is 0x3FF, 1023.
  if (onMask >= 1024) fail("enable mask " + hexNoPrefix(onMask));
  const auto orderBytes = tagOf(0x3002, 10);
  std::vector<int> order(orderBytes.begin(), orderBytes.end());
  for (const int entry : order) {
    if (entry > 9) {
      std::string list = "[";
      for (std::size_t i = 0; i < order.size(); ++i) list += (i ? ", " : "") + std::to_string(order[i]);
      fail("order " + list + "]");
    }
  }
  const std::uint32_t fs1 = u32At(*stomp, 0);
  const std::uint32_t fs2 = u32At(*stomp, 4);
  // The OR tests both masks at once: 0x001 and 0x200 give 0x201, which is above 0x1FF and fails.
  if ((fs1 | fs2) > 0x1FF) fail("STOMP mask beyond module 8");
  if (b.size() == kEmberCrateSize && !ecState) fail("506 B without group 4");
  const std::uint32_t version = u32At(tagOf(0x0001, 4), 0);
  const std::uint32_t volume = u32At(tagOf(0x2001, 4), 0);
  const std::uint32_t bpm = u32At(tagOf(0x2002, 4), 0);
  return QorPresetRecord(latin1ToUtf8(latin1), volume, bpm, onMask, std::move(order), std::move(ids), std::move(params),
                         fs1, fs2, std::move(ecState), version);
}

Bytes QorPresetRecord::encode() const {
  Bytes out{0xFF, 0xFF, 0xFF, 0xFF};
  // Only characters Latin-1 has can be stored; anything else would change the name silently.
  std::size_t count = 0;
  Bytes name;
  std::size_t i = 0;
  const std::string_view utf8 = name_;
  while (i < utf8.size() && count < 10) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    std::uint32_t code = lead;
    std::size_t length = 1;
    if (lead >= 0xC0) {
      length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (i + length > utf8.size()) throw ArgumentError("name", "not Latin-1");
      // The shift leaves the lead byte's payload bits. For é, C3 A9, the mask is 0x1F and the lead
      // gives 3; 3 << 6 | 0x29 is 0xE9, one stored byte.
      code = lead & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
    }
    if (code > 0xFF) throw ArgumentError("name", "not Latin-1");
    name.push_back(static_cast<std::uint8_t>(code));
    i += length;
    ++count;
  }
  name.resize(16, 0);
  out.insert(out.end(), name.begin(), name.end());
  putU16(out, 0x00FF);
  putU16(out, 16);
  putTagU32(out, 0x0001, version_);
  putTagU32(out, 0x0002, kMagic);
  putU16(out, 0x0000);
  putU16(out, 24);
  putTagU32(out, 0x1001, 10);
  putTagU32(out, 0x1002, 8);
  putTagU32(out, 0x1003, 2);
  putU16(out, 0x0001);
  putU16(out, 16);
  putTagU32(out, 0x2001, volume_);
  putTagU32(out, 0x2002, bpm_);
  putU16(out, 0x0002);
  // 390 is 8 for the mask, 14 for the order, 44 for the ids and 324 for the parameters, tag
  // headers included.
  putU16(out, 390);
  putTagU32(out, 0x3001, onMask_);
  putU16(out, 0x3002);
  putU16(out, static_cast<std::uint32_t>(order_.size()));
  for (const int entry : order_) out.push_back(static_cast<std::uint8_t>(entry));
  putU16(out, 0x3003);
  putU16(out, 40);
  for (const std::uint32_t id : ids_) putU32(out, id);
  putU16(out, 0x3004);
  putU16(out, 320);
  // Narrowing rounds: 0.1 set through copyWith decodes as about 0.1000000015, so the two records
  // do not compare equal.
  for (const double value : params_) putU32(out, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
  putU16(out, 0x0003);
  putU16(out, 8);
  putU32(out, fs1Mask_);
  putU32(out, fs2Mask_);
  // These twelve bytes turn the 494-byte record into the 506-byte one, a size at which decode
  // requires the group.
  if (ecState_) {
    putU16(out, 0x0004);
    putU16(out, 8);
    out.insert(out.end(), ecState_->begin(), ecState_->end());
  }
  return out;
}

// dropEcState wins over a given ecState; without either, the present state stays. The result goes
// through the constructor, so a replacement list of the wrong length throws.
QorPresetRecord QorPresetRecord::copyWith(Changes changes) const {
  std::optional<Bytes> ec = changes.dropEcState ? std::nullopt : (changes.ecState ? changes.ecState : ecState_);
  return QorPresetRecord(name_, volume_, bpm_, onMask_, order_, changes.ids.value_or(ids_),
                         changes.params.value_or(params_), changes.fs1Mask.value_or(fs1Mask_),
                         changes.fs2Mask.value_or(fs2Mask_), std::move(ec), version_);
}

const Bytes& QorPresetRecord::ecStateFactory() {
  static const Bytes state{0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  return state;
}

}  // namespace zumbralo
