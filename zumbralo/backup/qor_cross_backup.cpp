/*
 * Places a backup's presets on slots and turns their records into ones the target pedal can hold.
 * qorRestoreSlots makes the pairs, and qorCrossBackup takes them, either matching just the Ember
 * Crate state group or running qorCrossRecord on each preset. A model change goes through text:
 * the record is laid out as a hex dump, signature characters are overwritten and the dump is read
 * back. The work is done on copies, and a preset that is refused becomes a note while the others
 * go on.
 */
#include "zumbralo/backup/qor_cross_backup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/backup/qor_backup_text.h"
#include "zumbralo/backup/qor_preset_compare.h"

namespace zumbralo {

namespace {

// The leading space belongs to the result, so callers append it straight to a slot label. A name
// that does not decode gives no text, which lets a note about a bad preset still be written.
std::string nameOf(const QorBackupPreset& preset) {
  try {
    return " " + preset.name();
  } catch (const FormatError&) {
    return "";
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  throw FormatError("not a hexadecimal digit");
}

// Stores a 32-bit float low byte first whatever the host's byte order: 0.5 is 0x3F000000 and
// becomes 00 00 00 3F. The caller makes sure beforehand that four bytes exist at the position.
void putFloat(Bytes& bytes, std::size_t at, double value) {
  const float f = static_cast<float>(value);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  for (int k = 0; k < 4; ++k) bytes[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(bits >> (8 * k));
}

}  // namespace

// A byte takes four characters, a zero before each hex digit: 0xA7 becomes 0A07. The 22-character
// prefix and the two command bytes put record byte 20 at character 30. qorRecordOfDump and
// qorRecordWithModel rely on these positions.
std::string qorRecordDumpOf(std::span<const std::uint8_t> record) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex = "8080F00000000100000000";
  const auto put = [&hex](std::uint8_t b) {
    hex += '0';
    hex += kDigits[b >> 4];
    hex += '0';
    hex += kDigits[b & 0xF];
  };
  put(0x12);
  put(0x41);
  for (std::size_t i = 20; i < record.size(); ++i) put(record[i]);
  hex += "F7";
  return hex;
}

Bytes qorRecordOfDump(const Bytes& record, const std::string& dump) {
  Bytes out = record;
  for (std::size_t k = 20; k < out.size(); ++k) {
    // Byte 20 has its digits at characters 31 and 33, byte 21 at 35 and 37.
    const std::size_t high = 4 * k - 49;
    const std::size_t low = 4 * k - 47;
    // The low digit lies behind the high one, so one check covers both. A dump one byte short is
    // caught too, since its closing F7 adds two characters and not four.
    if (low >= dump.size()) throw FormatError("the dump ends before the record");
    out[k] = static_cast<std::uint8_t>(hexValue(dump[high]) << 4 | hexValue(dump[low]));
  }
  return out;
}

std::string qorStompBlockNames(int mask) {
  static const char* kNames[] = {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};
  std::string out;
  for (int b = 0; b < 9; ++b) {
    if ((mask & (1 << b)) == 0) continue;
    out += (out.empty() ? "" : " + ") + std::string(kNames[b]);
  }
  return out;
}

std::optional<Bytes> qorRecordWithVersion(const Bytes& record, int version) {
  if (record.size() <= 32) return std::nullopt;
  const Bytes head{0xFF, 0x00};
  const Bytes tag{0x01, 0x00, 0x04, 0x00};
  // The version is overwritten only behind the expected bytes, FF 00 at 20 and 01 00 04 00 at 24;
  // version 2 then puts 02 00 00 00 at bytes 28 to 31.
  if (!std::equal(head.begin(), head.end(), record.begin() + 20) || !std::equal(tag.begin(), tag.end(), record.begin() + 24)) {
    return std::nullopt;
  }
  Bytes out = record;
  const auto v = static_cast<std::uint32_t>(version);
  for (int k = 0; k < 4; ++k) out[28 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
  return out;
}

std::optional<Bytes> qorRecordWithModel(const DataAssets& assets, const Bytes& record, int block, std::int64_t fxId) {
  const ModuleSignatures* entry = assets.signatures.byModule.find(block);
  if (entry == nullptr) return std::nullopt;
  const std::string* text = nullptr;
  for (const auto& [signature, id] : entry->signatures) {
    (void)signature;
    if (id == fxId) {
      text = &signature;
      break;
    }
  }
  if (text == nullptr || static_cast<std::int64_t>(text->size()) != 2 * entry->length) return std::nullopt;
  std::string dump = qorRecordDumpOf(record);
  for (std::int64_t i = 0; i < entry->length; ++i) {
    const std::int64_t position = 2 * i + 2 * entry->offset + 400;
    // Keeps the writes off the 22-character prefix and the closing F7. With offset 0 the first
    // pair goes to characters 400 and 401, which takes a dump of 404 or more.
    if (position < 22 || position + 4 > static_cast<std::int64_t>(dump.size())) return std::nullopt;
    dump[static_cast<std::size_t>(position)] = (*text)[static_cast<std::size_t>(2 * i)];
    dump[static_cast<std::size_t>(position + 1)] = (*text)[static_cast<std::size_t>(2 * i + 1)];
  }
  Bytes out;
  try {
    out = qorRecordOfDump(record, dump);
    // The decoded value is dropped; the call is there to reject a record whose structure the new
    // characters broke.
    QorPresetRecord::decode(out);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  // Reading the selection back catches a signature that decodes to another id, which the structure
  // check would not notice.
  const std::map<int, std::uint32_t> ids = qorRecordFxIds(assets, out);
  const auto at = ids.find(block);
  if (at == ids.end() || static_cast<std::int64_t>(at->second) != fxId) return std::nullopt;
  return out;
}

Bytes qorRecordForPedal(const Bytes& record, bool emberCrate, const std::optional<Bytes>& current) {
  std::optional<QorPresetRecord> decoded;
  try {
    decoded = QorPresetRecord::decode(record);
  } catch (const FormatError&) {
    return record;
  }
  // A record already in the right form goes back byte for byte, and an Ember Crate record thus
  // keeps its own state even if the slot holds another.
  if (decoded->ecState().has_value() == emberCrate) return record;
  if (!emberCrate) return decoded->copyWith({.dropEcState = true}).encode();
  Bytes state = QorPresetRecord::ecStateFactory();
  if (current) {
    try {
      const QorPresetRecord there = QorPresetRecord::decode(*current);
      if (there.ecState()) state = *there.ecState();
    } catch (const FormatError&) {
    }
  }
  return decoded->copyWith({.ecState = state}).encode();
}

QorBackup qorBackupForPedal(const QorBackup& backup, const QorBackup& fresh, bool emberCrate) {
  std::map<int, Bytes> current;
  for (const QorBackupPreset& p : fresh.presets) current[p.index] = p.record;
  std::vector<QorBackupPreset> presets = backup.presets;
  for (QorBackupPreset& p : presets) {
    const auto now = current.find(p.index);
    p.record = qorRecordForPedal(p.record, emberCrate,
                                 now == current.end() ? std::nullopt : std::optional<Bytes>(now->second));
  }
  return backup.withPresets(std::move(presets));
}

std::pair<std::vector<QorSlotPair>, std::vector<std::string>> qorRestoreSlots(const QorBackup& backup,
                                                                              std::optional<int> start,
                                                                              const std::optional<std::set<int>>& picks) {
  std::vector<QorBackupPreset> kept = backup.presets;
  std::stable_sort(kept.begin(), kept.end(),
                   [](const QorBackupPreset& a, const QorBackupPreset& b) { return a.index < b.index; });
  // The picks are source indices, so they apply before placement. An empty set keeps nothing,
  // while no set keeps everything.
  if (picks) {
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const QorBackupPreset& p) { return !picks->count(p.index); }),
               kept.end());
  }
  std::vector<QorSlotPair> pairs;
  std::vector<std::string> notes;
  for (std::size_t j = 0; j < kept.size(); ++j) {
    // With a start the kept presets close up: indices 3 and 7 from start 48 go to slots 48 and 49,
    // and a third preset would get 50 and become a note.
    const int target = start ? *start + static_cast<int>(j) : kept[j].index;
    if (target < 50) {
      pairs.emplace_back(kept[j], target);
    } else {
      notes.push_back("P" + twoDigits(kept[j].index + 1) + nameOf(kept[j]) + ": no slot after P50, not restored");
    }
  }
  return {std::move(pairs), std::move(notes)};
}

// Changes a copy in a fixed order: models, knobs, marker, version, footswitch masks, then a last
// decode before the copy becomes the result. A refusal may still carry change lines gathered on
// the way, so callers test the record first.
QorCrossRecord qorCrossRecord(const DataAssets& assets, const Bytes& record, DeviceModel sourceModel,
                              const CrossPedalOptions& options, bool sourceEmberCrate, int version,
                              DeviceModel targetModel) {
  QorCrossRecord out;
  std::optional<QorPresetRecord> decoded;
  try {
    decoded = QorPresetRecord::decode(record);
  } catch (const FormatError& e) {
    out.refusal = std::string("damaged record (") + e.what() + ")";
    return out;
  }
  std::map<int, std::uint32_t> effects = qorRecordFxIds(assets, record);
  effects.erase(0);
  const std::optional<DecodedPresetState> state = PresetStateDecoder(assets.modules).decode(qorRecordDumpOf(record));
  // Block 9 takes part only when the dump decodes as clone mode; otherwise its stored knobs stay
  // as they are.
  if (!state || !state->isCloneMode) effects.erase(9);

  ImportedPreset preset;
  preset.isCloneMode = false;
  preset.presetBpm = static_cast<int>(decoded->bpm());
  preset.presetVolume = static_cast<int>(decoded->volume());
  for (const auto& [block, id] : effects) {
    preset.selectedEffects.set(block, static_cast<std::int64_t>(id));
    OrderedMap<std::int64_t, Number> knobs;
    for (int k = 0; k < 8; ++k) knobs.set(k, Number(decoded->param(block, k)));
    preset.parameters.set(block, knobs);
  }
  CrossPedalOptions these = options;
  these.sourceEcExtras = sourceEmberCrate && decoded->param(0, 7) == 909.0;
  const CrossPedalImport conversion = crossPedalPreset(preset, assets, sourceModel, these, targetModel);
  out.changes = conversion.notes;
  for (const std::int64_t b : conversion.replaced) out.replaced.insert(static_cast<int>(b));
  const auto refuse = [&out](std::string why) {
    out.refusal = std::move(why);
    out.record.reset();
    return out;
  };

  Bytes copy = record;
  for (const std::int64_t b : conversion.replaced) {
    const std::int64_t* effect = conversion.preset.selectedEffects.find(b);
    if (effect == nullptr) return refuse("block " + std::to_string(b + 1) + ": no model of the target fits");
    const std::optional<Bytes> replaced = qorRecordWithModel(assets, copy, static_cast<int>(b), *effect);
    if (!replaced) return refuse("block " + std::to_string(b + 1) + ": the model id is unknown to the app");
    copy = *replaced;
  }
  // Located after the model changes, in the bytes that will be written. The 320 bytes are 10
  // blocks of 8 four-byte floats, so this check covers the putFloat calls below.
  const std::optional<std::size_t> area = qorRecordParamsAt(copy);
  if (!area || *area + 320 > copy.size()) return refuse("record without parameters");
  for (const auto& [block, id] : effects) {
    (void)id;
    const OrderedMap<std::int64_t, Number>* knobs = conversion.preset.parameters.find(block);
    for (int k = 0; k < 8; ++k) {
      const Number* value = knobs ? knobs->find(k) : nullptr;
      // Block 7, knob 3 sits 32 * 7 + 4 * 3 = 236 bytes into the area. A knob without a converted
      // value becomes 0, so no source value stays behind under the new model.
      putFloat(copy, *area + 32 * static_cast<std::size_t>(block) + 4 * static_cast<std::size_t>(k),
               value ? value->toDouble() : 0.0);
    }
  }
  const double marker = ecLayout(targetModel) && options.targetEcXknobs ? 909.0 : 0.0;
  // Written to set the marker or to clear the source's; any other value in this knob stays.
  if (marker != 0 || decoded->param(0, 7) == 909.0) putFloat(copy, *area + 4 * 7, marker);
  if (static_cast<std::uint32_t>(version) != decoded->version()) {
    const std::optional<Bytes> versioned = qorRecordWithVersion(copy, version);
    if (!versioned) return refuse("record layout unknown (version not set)");
    copy = *versioned;
  }
  try {
    QorPresetRecord result = QorPresetRecord::decode(copy);
    // Masks 0x184 and 0x104 share 0x104, DRV and RVB; FS1 keeps both and FS2 drops to 0.
    const std::uint32_t shared = result.fs1Mask() & result.fs2Mask();
    if (targetModel == DeviceModel::emberCrate && shared != 0) {
      copy = result.copyWith({.fs2Mask = result.fs2Mask() & ~shared}).encode();
      out.changes.push_back("STOMP: " + qorStompBlockNames(static_cast<int>(shared)) +
                            " on FS1 and FS2 \u2014 the Ember Crate keeps a block on one switch: FS1 only");
    }
    QorPresetRecord::decode(copy);
  } catch (const std::exception& e) {
    return refuse(std::string("not a valid record after the conversion (") + e.what() + ")");
  }
  out.record = std::move(copy);
  return out;
}

QorCrossBackup qorCrossBackup(const DataAssets& assets, const QorBackup& source, const QorBackup& fresh,
                              const std::vector<QorSlotPair>& pairs, bool crossing, DeviceModel sourceModel,
                              const CrossPedalOptions& options, bool sourceEmberCrate, DeviceModel targetModel) {
  std::map<int, int> versions;
  std::map<int, Bytes> current;
  std::optional<int> firstVersion;
  for (const QorBackupPreset& p : fresh.presets) {
    current[p.index] = p.record;
    try {
      const int v = static_cast<int>(QorPresetRecord::decode(p.record).version());
      versions[p.index] = v;
      if (!firstVersion) firstVersion = v;
    } catch (const FormatError&) {
    }
  }
  // For slots whose current record gives no version: that of the first readable fresh preset, else
  // a fixed one per model.
  const int defaultVersion = firstVersion.value_or(targetModel == DeviceModel::emberCrate ? 1 : 2);
  const bool targetEc = targetModel == DeviceModel::emberCrate;
  QorCrossBackup out;
  std::vector<QorBackupPreset> placed;
  for (const auto& [preset, slot] : pairs) {
    // State and version are looked up by the target slot, not the source index, because the preset
    // may have moved.
    const auto now = current.find(slot);
    const std::optional<Bytes> there = now == current.end() ? std::nullopt : std::optional<Bytes>(now->second);
    const std::string text = "P" + twoDigits(preset.index + 1) +
                             (slot == preset.index ? std::string() : " to P" + twoDigits(slot + 1)) + nameOf(preset);
    if (!crossing) {
      placed.push_back({slot, qorRecordForPedal(preset.record, targetEc, there), preset.scenes, preset.midiPedals, false});
      continue;
    }
    const auto v = versions.find(slot);
    const QorCrossRecord converted = qorCrossRecord(assets, preset.record, sourceModel, options, sourceEmberCrate,
                                                    v == versions.end() ? defaultVersion : v->second, targetModel);
    if (!converted.record) {
      out.notes.push_back(text + ": not converted (" + converted.refusal.value_or("") + "), not restored");
      continue;
    }
    placed.push_back(
        {slot, qorRecordForPedal(*converted.record, targetEc, there), preset.scenes, preset.midiPedals, false});
    for (const std::string& change : converted.changes) out.changes.push_back(text + ": " + change);
    if (!converted.replaced.empty()) out.dropBlocks[slot] = converted.replaced;
  }
  std::optional<QorBackupPedal> pedal;
  if (crossing) {
    QorBackupPedal p;
    p.model = pedalLabel(targetModel);
    p.qorTag = source.pedal.qorTag;
    p.caps = source.pedal.caps;
    p.irSlots = source.pedal.irSlots;
    p.cloneSlots = source.pedal.cloneSlots;
    pedal = p;
  }
  out.backup = source.withPresets(std::move(placed), std::nullopt, pedal);
  return out;
}

}  // namespace zumbralo
