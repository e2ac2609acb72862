// The NAM section of the whole-pedal backup: the models of slots 2..20 with both pages, the ones
// left out and why, their JSON in the backup file and in preset documents, the check of two pages
// read back, what a restore loads, and the notes on presets that will not find their model. Slot 1
// holds the built-in demo and is never stored. Nothing here talks to the pedal; the reads that
// fill a section live with the store operations.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "zumbralo/model/nam_store_messages.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

struct NamBackupModel {
  // 2..20 in a backup; 1..20 in a preset document.
  int slot = 2;
  std::string name;
  std::uint32_t fileId = 0;
  // 4096 bytes each, bytes 4080..4095 set to FF.
  Bytes mcu;
  Bytes dsp;

  // The 8192-byte NAM3 file (DSP page, then MCU page); a short page is a NamStateError.
  Bytes nam3() const;
  // "05 \"Plexi\"".
  std::string label() const;
  nlohmann::ordered_json toJson() const;
  // Every problem is appended to `problems` and gives none; `anySlot` also takes slot 1.
  static std::optional<NamBackupModel> fromJson(const nlohmann::ordered_json& value, std::vector<std::string>& problems,
                                                bool anySlot = false);
  bool operator==(const NamBackupModel&) const = default;
};

// A model left out of a backup.
struct NamBackupSkip {
  int slot = 2;
  std::string name;
  std::string why;
  // "NAM slot 05 \"Plexi\": <why>, not saved".
  std::string line() const;
  nlohmann::ordered_json toJson() const;
  bool operator==(const NamBackupSkip&) const = default;
};

struct NamBackupSection {
  // Slot 1 is the demo slot and was not stored.
  bool demo = true;
  // The name the pedal lists for slot 1 when it lists it used.
  std::optional<std::string> name;
  // Ascending by slot, one per slot.
  std::vector<NamBackupModel> models;
  std::vector<NamBackupSkip> skipped;

  const NamBackupModel* model(int slot) const;
  NamBackupSection withModels(std::vector<NamBackupModel> list) const;
  nlohmann::ordered_json toJson() const;
  // `value` null: no section and no problem. Every fault of the section is a problem, never an
  // exception; any problem gives none.
  static std::optional<NamBackupSection> parse(const nlohmann::ordered_json& value, std::vector<std::string>& problems);
  bool operator==(const NamBackupSection&) const = default;
};

// What a restore does with the backup's models.
struct NamModelsPlan {
  struct Conflict {
    int slot = 0;
    std::string pedalName;
    std::string backupName;
    bool operator==(const Conflict&) const = default;
  };
  std::vector<NamBackupModel> load;
  // Backup models the pedal already holds (same slot, same file id).
  int present = 0;
  std::vector<Conflict> conflicts;
  std::vector<std::string> notes;
};

// The listed entries of slots 2..20 that are used.
std::vector<NamSlotName> namSlotsToRead(const std::vector<NamSlotName>& names);
// None, or the first problem of two pages read back; `fileId` the id the file claims.
std::optional<std::string> namCheckPages(const Bytes& dsp, const Bytes& mcu,
                                         std::optional<std::uint32_t> fileId = std::nullopt);
// A copy with bytes 4080 to the end set to FF: the store keeps its own trailer there.
Bytes namNormalizePage(const Bytes& page);
// The file id as 8 upper-case hex digits.
std::string namFileIdHex(std::uint32_t id);

// Never talks to the pedal: `pedal` is the fresh read the restore made.
NamModelsPlan namPlanModels(const NamBackupSection& backup, const std::optional<NamBackupSection>& pedal, bool replace);
// `presets`: preset index 0..49 -> record bytes.
std::vector<std::string> namPresetNotes(const std::map<int, Bytes>& presets, const std::optional<NamBackupSection>& pedal,
                                        const std::optional<NamModelsPlan>& plan);

// The model slot block 9 of a record plays, 1..20; none for another id or a record that does not
// decode.
std::optional<int> namSlotOfRecord(const Bytes& record);
// The slots 2..20 the records play.
std::set<int> namSlotsOfRecords(const std::vector<Bytes>& records);
// Block 9 holds a model and block 2 the NAM Boost.
bool namRecordIsNam(const Bytes& record);
// The record with block 9 playing `slot`.
Bytes namRecordOnSlot(const Bytes& record, int slot);

// {"slot": 1, "demo": true}.
nlohmann::ordered_json namModelDoc();
// The "namModel" entry of a preset document: none when it is not an object; (slot, none) for the
// demo; (slot, model) otherwise. A bad entry adds its problem and gives none.
std::optional<std::pair<int, std::optional<NamBackupModel>>> namModelOfDoc(const nlohmann::ordered_json& document,
                                                                           std::vector<std::string>& problems);

}  // namespace zumbralo
