// The whole-pedal backup of a Qor pedal as one JSON file (".zbbackup.json"): every preset record
// with its stored scenes and EXP A–D block, the global and custom firmware settings, the Global EQ
// and its slots, the preset order, the user IR and clone slots, the Custom MIDI map and, on the
// NAM edition, the neural amp models. The writer adds a checksum over the whole document; the
// reader refuses a file with every problem it finds and never throws for what it checks.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zumbralo/model/nam_backup_section.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/qor/qor_geq.h"

namespace zumbralo {

using QorBackupTime = std::chrono::sys_time<std::chrono::microseconds>;

inline constexpr const char* kQorBackupApp = "Helvaran Qor web app 1.5";
inline constexpr std::size_t kQorBackupIrBytes = 2048;
inline constexpr std::size_t kQorBackupCloneBytes = 2696;
inline constexpr std::size_t kQorBackupPedalBlockBytes = 26;

struct QorBackupPedal {
  // "Cinder Vane", "Ember Crate" or "Torvane 2".
  std::string model = "Cinder Vane";
  std::optional<std::string> qorTag;
  std::optional<std::uint32_t> caps;
  std::optional<std::uint32_t> caps2;
  int irSlots = 5;
  int cloneSlots = 5;
  // "nam", "qor", or none for a normal Qor backup.
  std::optional<std::string> edition;

  bool isNam() const;
  bool operator==(const QorBackupPedal&) const = default;
};

struct QorBackupPreset {
  int index = 0;
  Bytes record;
  std::optional<Bytes> scenes;
  // The 26-byte EXP A–D block.
  std::optional<Bytes> midiPedals;
  // The pedal reported no room for an EXP block in this preset; never in a file.
  bool pedalsNoRoom = false;

  // "P01".."P50".
  std::string label() const;
  // Both decode the record each time; a record that does not decode is its FormatError.
  std::string name() const;
  QorPresetRecord decoded() const;
  bool operator==(const QorBackupPreset&) const = default;
};

struct QorBackupSlot {
  QorKind kind = QorKind::ir;
  int slot = 1;
  std::string name;
  Bytes data;
  bool operator==(const QorBackupSlot&) const = default;
};

struct QorBackupGeqSlots {
  int active = 0;
  int nameMax = 10;
  std::array<std::optional<QorGeqSlot>, 4> slots;
  bool operator==(const QorBackupGeqSlots&) const = default;
};

struct QorBackup {
  std::string app = kQorBackupApp;
  QorBackupTime created{};
  QorBackupPedal pedal;
  // Section name -> "complete", "partial", "none" or "unavailable", in order.
  std::vector<std::pair<std::string, std::string>> sections;
  std::vector<QorBackupPreset> presets;
  std::optional<std::vector<int>> order;
  // The decoded global settings, in order, and the 12 10 reply as received.
  std::optional<std::vector<std::pair<std::string, std::int64_t>>> globals;
  std::optional<std::string> globalsRaw;
  // Setting id -> value, in order.
  std::vector<std::pair<int, int>> qorSettings;
  // The 10 bytes of the active Global EQ.
  std::optional<Bytes> globalEq;
  std::vector<QorBackupSlot> irs;
  std::vector<QorBackupSlot> clones;
  std::optional<QorMidiTable> midiMap;
  std::optional<NamBackupSection> namModels;
  std::optional<QorBackupGeqSlots> globalEqSlots;
  QorGeqSlotsKey globalEqSlotsKey = QorGeqSlotsKey::absent;
  // Remarks of the read or of the file; never written.
  std::vector<std::string> notices;

  // The file's text: the indented body with its document checksum. A preset whose record does
  // not decode is its FormatError.
  std::string encode() const;
  // "helvaran-qor-backup-<tag>-<yyyyMMdd>-<HHmm>.zbbackup.json" in local time.
  std::string fileName() const;
  // (backup, none) or (none, every problem).
  static std::pair<std::optional<QorBackup>, std::vector<std::string>> parse(std::string_view text);
  // Whether the backup holds data for the section.
  bool has(std::string_view section) const;
  QorBackup withPresets(std::vector<QorBackupPreset> list, std::optional<NamBackupSection> nam = std::nullopt,
                        std::optional<QorBackupPedal> pedalBlock = std::nullopt) const;
  // A map was read, the low two option bits agree and the entries are the same.
  static bool sameMidiMap(const std::optional<QorMidiTable>& read, const QorMidiTable& written);

  bool operator==(const QorBackup&) const = default;
};

// The canonical form the document checksum is taken over: no whitespace, members sorted by key.
std::string qorBackupCanonical(std::string_view json);
// The "namModels" word of a file's sections, as its NAM section gives it: "partial" with models
// left out, "complete" with models, else "none".
std::string qorNamSectionStatus(const NamBackupSection& section);

}  // namespace zumbralo
