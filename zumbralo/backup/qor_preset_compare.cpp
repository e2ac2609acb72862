/*
 * Tells whether a pedal holds what a backup holds, and what a record asks of the firmware. Stored
 * records are compared byte by byte, with the parameter area that qorRecordParamsAt finds judged
 * by a knob lookup such as qorKnobIndices gives. Scene blobs are first cut down to the blocks that
 * still fit the record's effects, then built again and compared. qorRecordFxIds gets a record's
 * effects through the dump form of the cross-model code, which in turn relies on it. The functions
 * keep no state between calls.
 */
#include "zumbralo/backup/qor_preset_compare.h"

#include <algorithm>

#include "zumbralo/model/device_model.h"
#include "zumbralo/model/ember_crate.h"
#include "zumbralo/model/nam_edition.h"
#include "zumbralo/model/nam_tag.h"
#include "zumbralo/model/qor/qor_fx_frames.h"
#include "zumbralo/model/qor/qor_tempo_sync.h"
#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/backup/qor_cross_backup.h"

namespace zumbralo {

namespace {

constexpr std::size_t kParamBytes = 320;

bool inSet(std::uint32_t id, std::initializer_list<std::uint32_t> set) {
  return std::find(set.begin(), set.end(), id) != set.end();
}

std::optional<QorPresetRecord> decoded(const Bytes& record) {
  try {
    return QorPresetRecord::decode(record);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

}  // namespace

bool qorSameBytes(const std::optional<Bytes>& a, const std::optional<Bytes>& b) {
  if (!a || !b) return !a && !b;
  return *a == *b;
}

std::optional<std::size_t> qorRecordParamsAt(std::span<const std::uint8_t> record) {
  // The sum on the left keeps a record shorter than four bytes out of the loop, where size() - 4
  // would wrap around. The result may equal the record's size, so callers check that the area
  // fits.
  for (std::size_t i = 0; i + 4 <= record.size(); ++i)
    if (record[i] == 0x04 && record[i + 1] == 0x30 && record[i + 2] == 0x40 && record[i + 3] == 0x01) return i + 4;
  return std::nullopt;
}

// Without a parameter area or a lookup the two must be equal. With both, a differing value is
// forgiven only if the lookup knows the block's effect and does not list the parameter.
bool qorSameStoredPreset(const Bytes& stored, const Bytes& expected, const QorKnobsOf& knobsOf) {
  if (stored.size() != expected.size()) return false;
  const std::optional<std::size_t> p = qorRecordParamsAt(expected);
  if (!p || !knobsOf || *p + kParamBytes > expected.size()) return stored == expected;
  for (std::size_t i = 0; i < expected.size(); ++i)
    if ((i < *p || i >= *p + kParamBytes) && stored[i] != expected[i]) return false;
  for (int j = 0; j < 80; ++j) {
    const std::size_t at = *p + 4 * static_cast<std::size_t>(j);
    // Bytes are compared, not numbers, so 0.0 and -0.0 count as different. Value 59 is block 7,
    // parameter 3, at 4 * 59 = 236 bytes into the area.
    if (std::equal(stored.begin() + static_cast<std::ptrdiff_t>(at), stored.begin() + static_cast<std::ptrdiff_t>(at + 4),
                   expected.begin() + static_cast<std::ptrdiff_t>(at)))
      continue;
    const std::optional<std::set<int>> knobs = knobsOf(expected, j / 8);
    if (!knobs || knobs->count(j % 8)) return false;
  }
  return true;
}

// A blob that is absent or does not parse, and a record that does not decode, all give an empty
// set; qorSameLiveScenes therefore takes them as equal to a blob with nothing live in it.
QorSceneBlocks qorLiveSceneBlocks(const std::optional<Bytes>& scenes, const Bytes& record) {
  QorSceneBlocks live;
  if (!scenes) return live;
  const std::optional<QorPresetRecord> r = decoded(record);
  if (!r) return live;
  const std::vector<std::uint32_t>& ids = r->ids();
  // The parser expects a whole reply, so the two leading bytes are put in front of the blob.
  Bytes reply{0x12, kQorSceneDataSub};
  reply.insert(reply.end(), scenes->begin(), scenes->end());
  QorSceneBlocks blocks;
  try {
    blocks = parseQorSceneData(reply);
  } catch (const FormatError&) {
    return live;
  }
  for (const auto& [key, block] : blocks) {
    if (block.slot < 0 || block.slot >= static_cast<int>(ids.size())) continue;
    const std::uint32_t id = ids[static_cast<std::size_t>(block.slot)];
    // In slots 4 and 9 the top byte decides: 0x0A000002 and 0x0A100003 match there, but would not
    // in another slot. A block with effect id 0 is kept for whatever effect the record has.
    const bool topOnly = block.slot == 4 || block.slot == 9;
    const bool same = topOnly ? (block.effectId >> 24) == (id >> 24) : block.effectId == id;
    if (block.effectId != 0 && !same) continue;
    QorSceneBlock copy = block;
    copy.effectId = id;
    copy.stale = false;
    live.set(key, copy);
  }
  return live;
}

bool qorSameLiveScenes(const std::optional<Bytes>& scenesA, const Bytes& recordA, const std::optional<Bytes>& scenesB,
                       const Bytes& recordB) {
  const QorSceneBlocks a = qorLiveSceneBlocks(scenesA, recordA);
  const QorSceneBlocks b = qorLiveSceneBlocks(scenesB, recordB);
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return buildQorSceneBlob(a) == buildQorSceneBlob(b);
}

std::map<int, std::map<int, double>> qorRecordParamsByModule(const QorPresetRecord& record) {
  std::map<int, std::map<int, double>> out;
  for (const int block : {1, 6, 7})
    for (int i = 0; i < 8; ++i) out[block][i] = record.param(block, i);
  return out;
}

QorPresetRecord qorRecordUnsynced(const QorPresetRecord& record, const std::map<int, std::uint32_t>& fxIds) {
  const int bpm = record.bpm() < 40 || record.bpm() > 260 ? 120 : static_cast<int>(record.bpm());
  std::vector<double> params = record.params();
  for (const int block : {1, 6, 7}) {
    QorBlockValues values;
    for (int i = 0; i < 8; ++i) values.set(i, Number(record.param(block, i)));
    const auto id = fxIds.find(block);
    const std::optional<std::int64_t> fxId =
        id == fxIds.end() ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(id->second));
    const std::optional<QorBlockValues> changed = qorUnsyncParams(block, fxId, values, bpm);
    if (!changed) continue;
    // Parameters the conversion does not return keep their values, and indices outside 0 to 7 are
    // dropped so that they cannot spill into a neighbouring block. DLY parameter 3 is params[7 * 8
    // + 3], which is params[59].
    for (const auto& [i, value] : *changed)
      if (i >= 0 && i < 8) params[static_cast<std::size_t>(block * 8 + i)] = value.toDouble();
  }
  return record.copyWith({.params = std::move(params)});
}

// Without info both capability words are 0 and the family is unknown, so Qor models count as
// unsupported while the checks tied to a family stay silent. Several blocks may lead to the same
// text, which add keeps to one entry.
std::vector<std::string> qorRecordNeeds(const QorPresetRecord& record, const QorCapabilities& capabilities) {
  const std::optional<QorInfo>& info = capabilities.info;
  const DeviceModel family = info ? qorInfoFamily(*info) : DeviceModel::unknown;
  const std::uint32_t caps = info ? info->caps : 0;
  const std::uint32_t caps2 = info ? info->caps2 : 0;
  const bool ec = family == DeviceModel::emberCrate, tv2 = family == DeviceModel::torvane2,
             cv = family == DeviceModel::cinderVane;
  // The capability bit for newer delays and reverbs depends on the family: 0x80000000 on Ember
  // Crate and Torvane 2, 0x80000 elsewhere.
  const bool newer = (ec || tv2) ? (caps & 0x80000000u) != 0 : (caps & 0x80000u) != 0;
  const std::string v = ec ? "Ember Crate Qor 1.0" : tv2 ? "Torvane 2 Qor 1.0" : "Qor 1.0";
  const std::string otherV = tv2 ? "Torvane 2 Qor 1.0" : "Qor 1.0";
  const bool nam = (caps2 & 0x1000u) != 0 || (info && namTagOf(info->version));
  const bool pitchPlayable = (cv || ec || tv2) && !nam && (caps2 & 0x8000u) != 0;
  std::vector<std::string> out;
  const auto add = [&](const std::string& text) {
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
  };
  for (const std::uint32_t c : record.ids()) {
    const std::uint32_t type = c >> 24, low = c & 0xFF;
    if (low >= 0xC0 && type == 0x01 && (caps & 0x20000u) == 0) add("a Qor EQ model plays as GT EQ 1 (needs Qor 1.0)");
    if (low >= 0xC0 && type == 0x0B && !newer) add("a Qor delay plays as Pure (needs " + v + ")");
    if (low >= 0xC0 && type == 0x0C && !newer) add("a Qor reverb plays as Air (needs " + v + ")");
    const bool inA = inSet(c, {0x07000015, 0x07000019, 0x0700001A, 0x0700001B, 0x07000028, 0x0700002D, 0x07000039,
                               0x07000040, 0x07000048, 0x07000049, 0x0700004E, 0x07000053, 0x07000055, 0x0700006A,
                               0x0700006E, 0x07000077, 0x0A00001E});
    if (cv && inA && (caps & 0x100000u) == 0)
      add(type == 0x07 ? "a Ember Crate amp plays as TWD Deluxe (needs Qor 1.0)"
                       : "the Ember Crate cab Bass 4x10 is missing (needs Qor 1.0)");
    if (tv2 && type == 0x07 && inA && (caps & 0x100000u) == 0)
      add("a Ember Crate amp plays as TWD Deluxe (needs Torvane 2 Qor 1.0)");
    if ((cv || tv2) && (caps & 0x80000000u) == 0 &&
        inSet(c, {0x0B000001, 0x0B000008, 0x0B00000C, 0x0B00000E, 0x0B000010, 0x0B000011, 0x0B000012, 0x0B000018,
                  0x0B000035}))
      add("a Ember Crate delay plays as Pure (needs " + otherV + ")");
    if ((cv || tv2) && (caps & 0x80000000u) == 0 &&
        inSet(c, {0x04000001, 0x04000003, 0x04000004, 0x04000012, 0x04000013, 0x04000014, 0x04000016, 0x04000017,
                  0x0400001A, 0x0400001B, 0x0400001C, 0x05000008}))
      add("a Ember Crate modulation / C-Wah plays as COMP 1 (needs " + otherV + ")");
    // The range ends with the last pitch model of the custom firmware's table.
    if (c >= 0x040000C0 && c <= 0x040000C6 && !pitchPlayable)
      add("A Qor pitch model (Drop \u2026 Poly Octave) plays as COMP 1 (needs Qor 1.2)");
    if (ec && c == 0x0A000002 && (caps & 0x100000u) == 0)
      add("the Cinder Vane cab TWD-P 1x10 is missing (needs Ember Crate Qor 1.0)");
    for (const QorKind kind : {QorKind::ir, QorKind::clone}) {
      const std::uint32_t first = kind == QorKind::ir ? 0x0A100000u : 0x0F000000u;
      const int count = kind == QorKind::ir ? capabilities.irSlots : capabilities.cloneSlots;
      // The unsigned id is compared with first before the subtraction below, which would wrap
      // otherwise. 0x0A100005 is User IR 6 and is reported if the pedal has 5 slots.
      if (c < first || c >= first + 10) continue;
      const int n = static_cast<int>(c - first) + 1;
      if (n > count)
        add("uses " + std::string(kind == QorKind::ir ? "User IR" : "User Profile") + " " + std::to_string(n) +
            " (this pedal has " + std::to_string(count) + ")");
      break;
    }
  }
  return out;
}

bool backupFileModelIsCinderVane(const std::string& model) { return model != "Ember Crate"; }

// Unknown info or an unreadable version gives the cautious answer, true. A nam engine is settled
// before the version is looked at; after that a first number of 0 needs the edit buffer and 1 does
// not.
bool qorCvScenesNeedEditBufferRead(const std::optional<QorInfo>& info) {
  if (!info) return true;
  if (namEngineOf(info)) return false;
  const std::optional<std::vector<int>> numbers = qorVersionNumbers(info->version);
  return !numbers || numbers->empty() || numbers->front() < 1;
}

std::map<int, std::uint32_t> qorRecordFxIds(const DataAssets& assets, std::span<const std::uint8_t> record) {
  std::map<int, std::uint32_t> ids;
  for (const auto& [block, id] : SelectedEffectsDecoder(assets.signatures).decode(qorRecordDumpOf(record))) {
    ids[static_cast<int>(block)] = static_cast<std::uint32_t>(id);
  }
  return ids;
}

// None and an empty set mean different things to qorSameStoredPreset: none makes a difference
// count, an empty set forgives it for the whole block.
std::optional<std::set<int>> qorKnobIndices(const DataAssets& assets, int block, std::optional<std::uint32_t> fxId) {
  if (!fxId) return std::nullopt;
  const EffectDefinition* definition = assets.library.find(*fxId);
  if (!definition) return std::nullopt;
  const EffectDefinition shown = qorFxEditorDefinition(assets, block, *definition, true);
  std::set<int> knobs;
  for (const EffectParameter& parameter : shown.alg) {
    if (!isEmberCrateTempoParam(*definition, parameter)) knobs.insert(static_cast<int>(parameter.algId));
  }
  return knobs;
}

}  // namespace zumbralo
