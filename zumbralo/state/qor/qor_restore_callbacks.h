// What the restore run hands the backup runner to reach the pedal the stock way: select a user
// preset and save the edit buffer into one (scenes and EXP A–D go that way), the knobs of a
// record's blocks for comparing a read-back, and the tempo-sync values written again through the
// edit buffer after a record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/backup/qor_backup_runner.h"
#include "zumbralo/qor/qor_session.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

// The (block, parameter) pairs of the record's tempo-sync switches and times in FX1, FX2 and DLY,
// switch before time. A delay's switch that is off is written again too when it holds exactly 0
// (exactly 0 or 1 when packed), so the pedal cannot read its time as a note division.
std::vector<std::pair<int, int>> qorRestorePinSlots(const std::map<int, std::uint32_t>& fxIds,
                                                    const QorPresetRecord& record);

// Sends the stock frame's message and waits `pause` whatever the answer; true when the pedal
// acknowledged or committed it. A frame without a message fails at once, unsent.
QCoro::Task<bool> qorSendStockFrame(QorSession& session, std::shared_ptr<Clock> clock,
                                    std::optional<std::string> frame, Millis pause);

// Over the operation's session, which must outlive them: select waits 300 ms, save 600 ms.
QorSelectPreset qorRestoreSelect(QorSession& session, std::shared_ptr<Clock> clock,
                                 std::shared_ptr<const DataAssets> assets);
QorSavePreset qorRestoreSave(QorSession& session, std::shared_ptr<Clock> clock,
                             std::shared_ptr<const DataAssets> assets);
QorKnobsOf qorRestoreKnobsOf(std::shared_ptr<const DataAssets> assets);
QorPinSlots qorRestorePins(std::shared_ptr<const DataAssets> assets);

}  // namespace zumbralo
