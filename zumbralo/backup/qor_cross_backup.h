// A backup's presets placed for a restore: at their own slots or from a start slot on, and, when
// the backup comes from another pedal model, each record converted to the target model (block
// models, knobs, the Ember Crate's extra-knob marker, the record's version, the footswitch masks),
// with the Ember Crate state group exactly when the target is an Ember Crate. Pure.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zumbralo/model/cross_pedal.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/device_model.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/backup/qor_backup_file.h"

namespace zumbralo {

// A backup preset and the slot 0..49 it is written to.
using QorSlotPair = std::pair<QorBackupPreset, int>;

struct QorCrossBackup {
  // The source backup with the placed (and converted) presets; a new pedal block when crossing.
  QorBackup backup;
  // One line per change a conversion made, in preset order.
  std::vector<std::string> changes;
  // Target slot -> blocks whose model was replaced: their scene blocks and EXP A–D stay out.
  std::map<int, std::set<int>> dropBlocks;
  // One line per preset that was not converted.
  std::vector<std::string> notes;
};

struct QorCrossRecord {
  std::optional<Bytes> record;
  std::vector<std::string> changes;
  std::set<int> replaced;
  // Set exactly when there is no record.
  std::optional<std::string> refusal;
};

// The backup's presets by index, those chosen (all for none), at their own slots or from `start`
// on; a preset that would go past P50 is a note.
std::pair<std::vector<QorSlotPair>, std::vector<std::string>> qorRestoreSlots(const QorBackup& backup,
                                                                              std::optional<int> start,
                                                                              const std::optional<std::set<int>>& picks);
// `crossing`: both models known and different.
QorCrossBackup qorCrossBackup(const DataAssets& assets, const QorBackup& source, const QorBackup& fresh,
                              const std::vector<QorSlotPair>& pairs, bool crossing, DeviceModel sourceModel,
                              const CrossPedalOptions& options, bool sourceEmberCrate, DeviceModel targetModel);
QorCrossRecord qorCrossRecord(const DataAssets& assets, const Bytes& record, DeviceModel sourceModel,
                              const CrossPedalOptions& options, bool sourceEmberCrate, int version,
                              DeviceModel targetModel);
// The record with the Ember Crate state group exactly when `emberCrate`: the target slot's own
// state when it has one, else the default; a record that does not decode as it is.
Bytes qorRecordForPedal(const Bytes& record, bool emberCrate, const std::optional<Bytes>& current);
// The backup with every record in the form of the target's family (`qorRecordForPedal`, each
// against the record now in its own slot of the fresh read), for a restore that neither crosses
// models nor places presets.
QorBackup qorBackupForPedal(const QorBackup& backup, const QorBackup& fresh, bool emberCrate);
// The record with its version word set; none for a record whose first group is laid out otherwise.
std::optional<Bytes> qorRecordWithVersion(const Bytes& record, int version);
// The record with the block's effect model replaced through the effect signature table; none when
// the table does not know the effect there or the result does not select it.
std::optional<Bytes> qorRecordWithModel(const DataAssets& assets, const Bytes& record, int block, std::int64_t fxId);
// "DRV + DLY + RVB" for 0x184; bits above 8 are not blocks.
std::string qorStompBlockNames(int mask);
// The record seen as a stock 12 41 state dump, and a record read back from such a dump (a dump
// that ends too early is a FormatError).
std::string qorRecordDumpOf(std::span<const std::uint8_t> record);
Bytes qorRecordOfDump(const Bytes& record, const std::string& dump);

}  // namespace zumbralo
