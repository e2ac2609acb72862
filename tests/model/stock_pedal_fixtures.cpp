/*
 * Builds pedal replies as raw little-endian bytes and turns them into the hex frame text that
 * listeners see. A preset takes the longest path: recordOf fills a record from effect-select
 * frames and library defaults, encode lays it out as nested groups, and stateDump swaps its start
 * for the reply's command bytes. The name and settings replies append their fields straight to a
 * message. All of them end in replyFrame, which hides whether the message needed one chunk or
 * several. The assets loaded by shippedAssets are the only state kept between calls.
 */
#include "tests/model/stock_pedal_fixtures.h"

#include <cstring>
#include <stdexcept>

#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo::fixtures {

namespace {

// Low byte first, and bits above 16 are dropped: 390 (0x0186) goes out as 86 01.
void putU16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putU32(Bytes& out, std::uint32_t v) {
  putU16(out, v & 0xFFFF);
  putU16(out, v >> 16);
}

// A group or a tag of its own layout: id, then the length of what follows.
void putHead(Bytes& out, std::uint32_t id, std::uint32_t length) {
  putU16(out, id);
  putU16(out, length);
}

// Takes 8 bytes in all, 4 of head and 4 of value, so a group holding only tags has a length of 8
// times their number.
void putTag(Bytes& out, std::uint32_t tag, std::uint32_t value) {
  putHead(out, tag, 4);
  putU32(out, value);
}

// The character codes of a name as the bytes they stand for.
Bytes nameBytes(const CharacterMap& map, const std::string& name) {
  Bytes out;
  for (char c : name) {
    const auto code = map.codeFor(std::string(1, c));
    if (!code) throw std::invalid_argument("no code for '" + std::string(1, c) + "'");
    // A code holds one nibble per byte: 040C for "L" collapses to 4C and is parsed as the byte
    // 0x4C.
    out.push_back(static_cast<std::uint8_t>(std::stoi(HexCodec::collapseNibbles(*code), nullptr, 16)));
  }
  return out;
}

}  // namespace

const DataAssets& shippedAssets() {
  // Initialised on the first call; if that throws, the static stays unset and the next call tries
  // again. The coroutine gets its two results as reference parameters, not captures, because
  // captures would live in the temporary lambda and not in the coroutine frame.
  static const std::shared_ptr<const DataAssets> assets = [] {
    std::shared_ptr<const DataAssets> loaded;
    std::exception_ptr error;
    // The directory bundle reads files straight away, so the load ends within this call.
    detach([](std::shared_ptr<const DataAssets>& out, std::exception_ptr& failed) -> QCoro::Task<void> {
      try {
        out = co_await DataAssets::load(std::make_shared<DirectoryAssetBundle>(ZUMB_SOURCE_DIR));
      } catch (...) {
        // Kept for the caller, since a detached task has nobody awaiting it to receive the
        // exception.
        failed = std::current_exception();
      }
    }(loaded, error));
    // Checked before the null test: a failed load also leaves loaded null, and its real cause
    // would be lost behind the general message.
    if (error) std::rethrow_exception(error);
    if (!loaded) throw std::logic_error("the shipped assets did not load at once");
    return loaded;
  }();
  return *assets;
}

// Group lengths are written as constants, so adding or resizing a field means changing the length
// of its group as well.
Bytes PresetRecord::encode() const {
  Bytes r = {0xFF, 0xFF, 0xFF, 0xFF};
  Bytes nameField(16, 0);
  // At most ten characters are copied into the 16-byte field, so its last six bytes stay zero.
  for (std::size_t i = 0; i < name.size() && i < 10; ++i) nameField[i] = static_cast<std::uint8_t>(name[i]);
  r.insert(r.end(), nameField.begin(), nameField.end());
  putHead(r, 0x00FF, 16);
  putTag(r, 0x0001, version);
  putTag(r, 0x0002, 0x514D450A);
  putHead(r, 0x0000, 24);
  putTag(r, 0x1001, 10);
  putTag(r, 0x1002, 8);
  putTag(r, 0x1003, 2);
  putHead(r, 0x0001, 16);
  putTag(r, 0x2001, volume);
  putTag(r, 0x2002, bpm);
  // 390 is the mask tag (8), the order (4 + 10), the ids (4 + 40) and the parameters (4 + 320).
  putHead(r, 0x0002, 390);
  putTag(r, 0x3001, onMask);
  putHead(r, 0x3002, 10);
  r.insert(r.end(), order.begin(), order.end());
  putHead(r, 0x3003, 40);
  for (std::uint32_t id : ids) putU32(r, id);
  putHead(r, 0x3004, 320);
  for (float v : params) {
    std::uint32_t bits;
    // Copies the float's bit pattern, not its rounded value: 1.0 becomes 0x3F800000 and is sent as
    // 00 00 80 3F.
    std::memcpy(&bits, &v, sizeof bits);
    putU32(r, bits);
  }
  putHead(r, 0x0003, 8);
  putU32(r, fs1Mask);
  putU32(r, fs2Mask);
  // Without a state the whole group is left out, head included, which makes the record 12 bytes
  // shorter.
  if (ecState) {
    putHead(r, 0x0004, 8);
    r.insert(r.end(), ecState->begin(), ecState->end());
  }
  return r;
}

std::uint32_t recordIdOf(const DataAssets& assets, int module, std::int64_t effect) {
  const auto frame = assets.commands.effectType(module, effect);
  if (!frame) throw std::invalid_argument("no effect select for " + std::to_string(effect));
  const auto payload = QorProtocol::appMessageOfFrame(*frame);
  if (!payload || payload->size() != 14) throw std::invalid_argument("not an effect select: " + *frame);
  const Bytes& p = *payload;
  // The id is the last four of the 14 payload bytes, lowest byte first; the size check above keeps
  // these reads in range.
  return static_cast<std::uint32_t>(p[10] | p[11] << 8 | p[12] << 16 | p[13] << 24);
}

PresetRecord recordOf(const DataAssets& assets, const std::map<int, std::int64_t>& effects,
                      const EffectLibrary& library) {
  PresetRecord record;
  for (const auto& [module, effect] : effects) {
    record.ids[static_cast<std::size_t>(module)] = recordIdOf(assets, module, effect);
    // The effect must exist in the given library, as the lookup result is used unchecked.
    for (const EffectParameter& p : library.find(effect)->alg) {
      // Eight values per module: parameter 2 of module 3 lands at 26. An algId above 7 would spill
      // into the next module's values.
      record.params[static_cast<std::size_t>(8 * module + p.algId)] = static_cast<float>(p.defaultValue.toDouble());
    }
  }
  return record;
}

std::string replyFrame(const Bytes& message) {
  const std::vector<std::string> chunks = SysexChunkUpload::buildChunks(message);
  if (chunks.size() == 1) return chunks.front();
  // Joined as the reassembler joins them: the first chunk's checksum, count 1, index 0,
  // length 0, then the payload of every chunk.
  std::string text = "8080F0" + chunks.front().substr(6, 4) + "000100000000";
  // Skips 22 characters of header (6 of start, then 4 each of checksum, count, index and length)
  // and drops the closing F7, hence 24 off the size.
  for (const std::string& chunk : chunks) text += chunk.substr(22, chunk.size() - 24);
  return text + "F7";
}

std::string stateDump(const PresetRecord& record) {
  // 12 41 in place of the record's head and name.
  Bytes message = record.encode();
  // Cutting 18 of the 20 head and name bytes leaves two to overwrite with the command, so the
  // first group starts at byte 2. A 494-byte record gives a 476-byte message.
  message.erase(message.begin(), message.begin() + 18);
  message[0] = 0x12;
  message[1] = 0x41;
  return replyFrame(message);
}

std::string presetNamesReply(const CharacterMap& map, const std::vector<std::string>& names) {
  Bytes message = {0x12, 0x40};
  putU32(message, static_cast<std::uint32_t>(names.size()));
  for (const std::string& name : names) {
    Bytes entry = nameBytes(map, name);
    // Pads a short name with zeros and cuts one longer than 20 bytes, so entry n always starts at
    // byte 6 + 20n.
    entry.resize(20, 0);
    message.insert(message.end(), entry.begin(), entry.end());
  }
  return replyFrame(message);
}

std::string userNamesReply(std::uint8_t command, const CharacterMap& map, const std::vector<std::string>& names) {
  Bytes message = {0x12, command};
  // Five slots are always written: missing ones count as empty and names past the fifth are
  // ignored. The message is 87 bytes long: 2 + 5 + 5 x 16.
  for (std::size_t slot = 0; slot < 5; ++slot) {
    message.push_back(slot < names.size() && !names[slot].empty() ? 1 : 0);
  }
  for (std::size_t slot = 0; slot < 5; ++slot) {
    Bytes entry = slot < names.size() ? nameBytes(map, names[slot]) : Bytes();
    entry.resize(16, 0);
    message.insert(message.end(), entry.begin(), entry.end());
  }
  return replyFrame(message);
}

std::vector<SettingEntry> settingEntries(const GlobalSettings& s, bool emberCrate) {
  // Entries of one value take 5 bytes: the global volume lands at 22, the backlight at 35 and
  // then one setting every 5 bytes up to the footswitch type at 80.
  std::vector<SettingEntry> entries = {
      {0x0101, {1}},
      {0x0102, {0}},
      {0x0201, {0, 0}},
      {0x0202, {s.globalVolume}},
      {0x0302, {0, 0, 0, 0}},
      {GlobalSettingTag::backlight, {s.backlight}},
      {0x0301, {s.inputLevel}},
      {0x0401, {s.fxRecLevel}},
      {0x0402, {s.monitorLevel}},
      {0x0403, {0}},
      {GlobalSettingTag::mode, {s.mode}},
      {0x0405, {s.btRecLevel}},
      {GlobalSettingTag::reamp, {s.reamp}},
      {GlobalSettingTag::eco, {s.eco}},
      {GlobalSettingTag::expFsType, {s.expFsType}},
  };
  // Appended after the fixed entries, so none of the offsets above move. Lists that are not set
  // are sent as zeros, six functions and two targets.
  if (emberCrate) {
    entries.push_back({GlobalSettingTag::powerConfirm, {s.powerConfirm}});
    entries.push_back({GlobalSettingTag::battOnly, {s.battOnly}});
    entries.push_back({GlobalSettingTag::ecFunctions, s.ecFunctions.value_or(std::vector<int>{0, 0, 0, 0, 0, 0})});
    entries.push_back({GlobalSettingTag::ecExpTargets, s.ecExpTargets.value_or(std::vector<int>{0, 0})});
  }
  return entries;
}

std::string globalSettingsReplyOf(const std::vector<SettingEntry>& entries) {
  Bytes message = {0x12, 0x10};
  for (const SettingEntry& e : entries) {
    putHead(message, static_cast<std::uint32_t>(e.tag), static_cast<std::uint32_t>(e.values.size()));
    // A negative level goes out in two's complement: -10 becomes F6.
    for (int v : e.values) message.push_back(static_cast<std::uint8_t>(v));
  }
  return replyFrame(message);
}

}  // namespace zumbralo::fixtures
