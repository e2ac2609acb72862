#include "zumbralo/state/qor/qor_restore_callbacks.h"

#include <chrono>
#include <exception>

#include "zumbralo/model/command_library.h"
#include "zumbralo/model/qor/qor_tempo_sync.h"
#include "zumbralo/model/stock_write_frames.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/backup/qor_preset_compare.h"

namespace zumbralo {

namespace {

using namespace std::chrono_literals;

constexpr int kPinFx1 = 1;
constexpr int kPinFx2 = 6;
constexpr int kPinDly = 7;

std::optional<std::uint32_t> fxIdOfBlock(const std::map<int, std::uint32_t>& fxIds, int block) {
  const auto it = fxIds.find(block);
  if (it == fxIds.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::vector<std::pair<int, int>> qorRestorePinSlots(const std::map<int, std::uint32_t>& fxIds,
                                                    const QorPresetRecord& record) {
  std::vector<std::pair<int, int>> pins;
  for (const int block : {kPinFx1, kPinFx2, kPinDly}) {
    const std::optional<std::uint32_t> fx = fxIdOfBlock(fxIds, block);
    for (const QorSyncLink& link : qorCvSyncLinks(block, fx ? std::optional<std::int64_t>(*fx) : std::nullopt)) {
      const double v = record.param(block, static_cast<int>(link.sync));
      bool pinned = qorSyncOn(v, link.mask);
      if (!pinned && block == kPinDly) pinned = link.mask ? (v == 0 || v == 1) : v == 0;
      if (!pinned) continue;
      pins.emplace_back(block, static_cast<int>(link.sync));
      pins.emplace_back(block, static_cast<int>(link.time));
    }
  }
  return pins;
}

QCoro::Task<bool> qorSendStockFrame(QorSession& session, std::shared_ptr<Clock> clock,
                                    std::optional<std::string> frame, Millis pause) {
  if (!frame) co_return false;
  std::optional<Bytes> message = QorProtocol::appMessageOfFrame(*frame);
  if (!message || message->empty()) co_return false;
  const QorWriteResult written = co_await session.write(std::move(*message));
  co_await clock->sleep(pause);
  co_return written.ok();
}

QorSelectPreset qorRestoreSelect(QorSession& session, std::shared_ptr<Clock> clock,
                                 std::shared_ptr<const DataAssets> assets) {
  return [&session, clock, assets](int index) -> QCoro::Task<bool> {
    std::optional<std::string> frame;
    try {
      frame = assets->commands.presetSelect(PresetBank::user, index + 1);
    } catch (const std::exception&) {
      frame.reset();
    }
    return qorSendStockFrame(session, clock, std::move(frame), 300ms);
  };
}

QorSavePreset qorRestoreSave(QorSession& session, std::shared_ptr<Clock> clock,
                             std::shared_ptr<const DataAssets> assets) {
  return [&session, clock, assets](int index, std::string name) -> QCoro::Task<bool> {
    std::optional<std::string> frame;
    try {
      frame = SavePresetFrame(assets->characterMap).build(name, index + 1).frame;
    } catch (const std::exception&) {
      frame.reset();
    }
    return qorSendStockFrame(session, clock, std::move(frame), 600ms);
  };
}

QorKnobsOf qorRestoreKnobsOf(std::shared_ptr<const DataAssets> assets) {
  return [assets](const Bytes& record, int block) -> std::optional<std::set<int>> {
    return qorKnobIndices(*assets, block, fxIdOfBlock(qorRecordFxIds(*assets, record), block));
  };
}

QorPinSlots qorRestorePins(std::shared_ptr<const DataAssets> assets) {
  return [assets](const Bytes& record) {
    return qorRestorePinSlots(qorRecordFxIds(*assets, record), QorPresetRecord::decode(record));
  };
}

}  // namespace zumbralo
