// The restore plan: a backup (already converted when it comes from another pedal model) held
// against a fresh read of the pedal in the same backup shape, section by section: what must be
// written, what already equals the pedal, and what cannot be restored or plays differently on this
// firmware (the notes). It sends nothing; the restore run carries it out.
//
//   QorRestorePlan plan = qorRestorePlan(backup, fresh, {"presets", "scenes"}, caps, fxIdsOf, knobsOf, false);
//   for (const std::string& line : plan.describe()) show(line);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zumbralo/model/nam_backup_section.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/backup/qor_backup_file.h"
#include "zumbralo/backup/qor_preset_compare.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/qor/qor_capabilities.h"

namespace zumbralo {

// Record bytes -> block -> the effect id the record selects there.
using QorFxIdsOf = std::function<std::map<int, std::uint32_t>(const Bytes&)>;

// A Global EQ slot to write and / or rename; at least one of the two is set.
struct QorGeqSlotRestore {
  int slot = 0;
  std::optional<Bytes> raw;
  std::optional<std::string> name;
  // "slot 3", then the payload's bytes in decimal and the name in double quotes, each after a blank.
  std::string text() const;
  bool operator==(const QorGeqSlotRestore&) const = default;
};

struct QorRestorePlan {
  // Made active before `globalEq` is written, so that the payload lands there.
  std::optional<int> geqInto;
  std::vector<QorGeqSlotRestore> geqSlots;
  // Made active after the slot writes.
  std::optional<int> geqActive;
  std::vector<NamBackupModel> namModels;
  std::vector<NamModelsPlan::Conflict> namConflicts;
  bool namOverwrite = false;
  // Preset index -> block slots whose scene blocks and EXP A–D assignments are left out.
  std::map<int, std::set<int>> dropBlocks;
  // "P03 FX1 · DLY" for each written preset with tempo sync on.
  std::vector<std::string> synced;
  bool unsync = false;
  // In the backup's order.
  std::vector<int> presets;
  // The record written for each index of `presets`.
  std::map<int, Bytes> records;
  std::vector<int> scenes;
  std::vector<int> midiPedals;
  std::optional<QorMidiTable> midiMap;
  // Setting id -> value, in the backup's order.
  std::vector<std::pair<int, int>> settings;
  std::optional<Bytes> globalEq;
  // IRs first, then clones.
  std::vector<QorBackupSlot> uploads;
  std::vector<std::string> notes;

  // Nothing is written (`scenes` and `midiPedals` are parts of `presets`).
  bool isEmpty() const;
  // One line per kind of change.
  std::vector<std::string> describe() const;
  QorRestorePlan withDropBlocks(std::map<int, std::set<int>> blocks) const;
  // Slot writes, plus one for each slot made active.
  int geqSteps() const;

  bool operator==(const QorRestorePlan&) const = default;
};

// "User presets (P01–P50)" for "presets" …; the key itself for a key that is none of them.
std::string qorRestoreSectionLabel(std::string_view key);
// "P01–P50" for exactly 50; else the first 12 labels and "+ n more", joined by ", ".
std::string qorRestoreLabels(const std::vector<int>& indices);

// `pedal` is the fresh read; `fxIdsOf` and `knobsOf` are empty without the data assets. Every
// record of both backups decodes (their readers checked them).
QorRestorePlan qorRestorePlan(const QorBackup& backup, const QorBackup& pedal, const std::set<std::string>& sections,
                              const QorCapabilities& capabilities, const QorFxIdsOf& fxIdsOf, const QorKnobsOf& knobsOf,
                              bool namOverwrite, bool unsync = true);

}  // namespace zumbralo
