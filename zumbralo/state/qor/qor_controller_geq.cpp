// The controller's Global EQ: the live EQ and its four stored slots, read and written outside the
// runner, each as one exchange with the polls paused. What the pedal reads back goes into the
// Global EQ state and judges the write; a read-back that did not come leaves the state alone.
#include <algorithm>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/nam_edition.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_controller_sections.h"
#include "zumbralo/state/qor/qor_geq_state.h"

namespace zumbralo {
namespace {

// Each read and write here hands a body of pedal operations to pausedExchange, which runs it
// through exchangeSection under the wire's exclusion. The calling coroutine notes the current run
// before the exchange and sets the Global EQ or slots provider afterwards only if that run still
// stands. Slot stores and renames share geqSlotWrite, which reads the one slot back; a recall
// reads the slots info and the live EQ instead, and all three end in slotVerdict. writeGlobalEq
// judges for itself, because there a matching read-back outweighs the acknowledgement.
constexpr std::uint32_t kGlobalEqCap = 0x40000;
// Tested with has2 against the second capability word, while kGlobalEqCap is a bit of the first.
constexpr std::uint32_t kGeqSlotsCap2 = 0x2000;
constexpr const char* kNoSlots = "this firmware has no Global EQ slots (Qor 1.0.4 needed)";

std::optional<QorInfo> infoOf(const QorState& state) { return state.caps ? state.caps->info : std::nullopt; }

// Missing info counts as no Global EQ. With caps 0x50000 the mask leaves 0x40000, so the answer is
// yes; with 0x10000 it leaves 0.
bool hasGlobalEq(const std::optional<QorInfo>& info) { return info && (info->caps & kGlobalEqCap) != 0; }

// The Qor EQ models of the loaded data assets; none while they load or after a failed load.
std::shared_ptr<const QorEqModels> loadedEqModels(ProviderContainer& container) {
  std::shared_ptr<const DataAssets> assets = loadedDataAssets(container);
  if (!assets) return nullptr;
  // The aliasing constructor points at the models but shares ownership of the whole assets, so a
  // coroutine holding this pointer keeps them alive across its awaits.
  return {assets, &assets->qorEqModels};
}

QorOpResult failed(std::string message) { return {false, std::move(message), std::nullopt, QorOpCode::failed}; }

QorOpResult failedOn(const std::exception_ptr& error) { return failed(errorText(error)); }

// The verdict of a slot store, rename or recall: the acknowledgement says whether the pedal took
// it, the read-back whether it kept it. Without a read-back the success says so.
QorOpResult slotVerdict(const QorWriteResult& written, bool verified, std::optional<std::string> notKept,
                        const std::string& success) {
  // The read-back only counts once the write was acknowledged. An acknowledged rename of slot
  // index 1 without a read-back gives "Global EQ slot 2 renamed (not verified)".
  if (written.ok()) {
    if (notKept) return failed(*notKept);
    return {true, verified ? success : success + " (not verified)", std::nullopt, QorOpCode::done};
  }
  if (written.status == QorWriteStatus::nak && written.nakCode == 2) return failed("the pedal refused it (bad data)");
  return failed("no answer from the pedal");
}

// The exchange's batch: everything by value, as it runs under the wire's exclusion.
QCoro::Task<void> exchangeSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock, QorLinkTiming timing,
                                  QorSessionLog log, std::function<QCoro::Task<void>(QorOps&)> body) {
  const std::unique_ptr<QorOps> ops = qorControllerOps(wire, clock, timing, log);
  // Both ops and the body parameter live in this coroutine's frame until the await ends. A lambda
  // coroutine reaches its captures through the closure object, so the closure has to outlast the
  // run.
  co_await body(*ops);
}

}  // namespace

QCoro::Task<void> QorController::pausedExchange(std::shared_ptr<QorWire> wire,
                                                std::function<QCoro::Task<void>(QorOps&)> body) {
  // The action captures copies and no this, so it does not need the controller once it has
  // started. Timing and logger are taken now, not when the wire becomes free.
  auto action = [wire, clock = clock_, timing = linkTiming(), log = logger(), body = std::move(body)] {
    return wire->exclusive(&exchangeSection, wire, clock, timing, log, body);
  };
  // The app state may go during the exchange: the callers' clean-ups then end them as failures.
  co_await whileAlive(liveness_.token(), withPollsPaused(std::move(action)), std::runtime_error("the app state is gone"));
}

bool QorController::geqSlotsOn() const {
  const std::optional<QorInfo> info = infoOf(state());
  // The slots need the Global EQ bit, the slots bit and no NAM engine. hasGlobalEq comes first
  // because it also proves that info is set before it is dereferenced.
  return hasGlobalEq(info) && info->has2(kGeqSlotsCap2) && !namEngineOf(info);
}

// An empty result covers both a read that was not started and one that failed or came too late; in
// each case the provider keeps its value.
QCoro::Task<std::optional<QorGeqState>> QorController::readGlobalEq() {
  const std::optional<QorInfo> info = infoOf(state());
  const std::shared_ptr<const QorEqModels> models = loadedEqModels(container());
  if (!hasGlobalEq(info) || namEngineOf(info) || state().busy || !models) co_return std::nullopt;
  // Taken before the first await, so that stands() can later tell whether the answer still belongs
  // to the run that asked.
  const Run started = currentRun();
  std::optional<QorGeqState> read;
  std::function<QCoro::Task<void>(QorOps&)> body = [&read, models](QorOps& ops) -> QCoro::Task<void> {
    read = co_await ops.readGlobalEq(models);
  };
  try {
    co_await pausedExchange(wire(), std::move(body));
  } catch (...) {
    // The exception can mean that the app state is gone, so this path returns without touching a
    // member or the container.
    co_return std::nullopt;
  }
  if (!stands(started)) co_return std::nullopt;
  if (read) container().set(qorGeqProvider, read);
  co_return read;
}

QCoro::Task<std::optional<QorGeqSlotsState>> QorController::readGlobalEqSlots() {
  if (!geqSlotsOn() || state().busy) co_return std::nullopt;
  const Run started = currentRun();
  std::optional<QorGeqSlotsState> read;
  std::function<QCoro::Task<void>(QorOps&)> body = [&read](QorOps& ops) -> QCoro::Task<void> {
    const std::optional<QorGeqSlotsInfo> info = co_await ops.readGeqSlotsInfo();
    if (!info) co_return;
    // The table is built aside and moved into read only after the last slot, so an exception
    // halfway leaves read empty.
    QorGeqSlotsState table{*info, {}};
    // Always all four, whatever the table counts.
    for (int slot = 0; slot < kQorGeqSlots; ++slot) {
      // An entry that comes back empty stays empty in the table; it does not discard the other
      // slots.
      table.entries[static_cast<std::size_t>(slot)] = co_await ops.readGeqSlot(slot);
    }
    read = std::move(table);
  };
  try {
    co_await pausedExchange(wire(), std::move(body));
  } catch (...) {
    co_return std::nullopt;
  }
  if (!stands(started) || !read) co_return std::nullopt;
  container().set(qorGeqSlotsProvider, read);
  co_return read;
}

QCoro::Task<QorOpResult> QorController::writeGlobalEq(QorGeqState wanted) {
  const std::shared_ptr<const QorEqModels> models = loadedEqModels(container());
  if (!hasGlobalEq(infoOf(state())) || !models) {
    co_return QorOpResult{false, "this firmware has no Global EQ (Qor 1.0 needed)", std::nullopt,
                          QorOpCode::notOnFirmware};
  }
  const Run started = currentRun();
  QorWriteResult written;
  std::optional<QorGeqState> readBack;
  std::function<QCoro::Task<void>(QorOps&)> body = [&written, &readBack, wanted,
                                                    models](QorOps& ops) -> QCoro::Task<void> {
    written = co_await ops.writeGlobalEq(wanted, models);
    // The read-back follows in the same exchange, whatever the write returned, so no other user of
    // the wire gets between the two.
    readBack = co_await ops.readGlobalEq(models);
  };
  try {
    co_await pausedExchange(wire(), std::move(body));
  } catch (...) {
    co_return failedOn(std::current_exception());
  }
  // What the pedal read back is stored even when it differs from the wanted values. The run check
  // guards only the state; the verdict below uses the read-back either way.
  if (readBack && stands(started)) {
    ProviderContainer& c = container();
    c.set(qorGeqProvider, readBack);
    // The active slot shown follows the live EQ.
    const std::optional<QorGeqSlotsState> known = c.read(qorGeqSlotsProvider);
    const int active = known ? known->info.active : -1;
    // The value -1 stands for no known table. The range test has to come before the index: an
    // active value of 4 would lie past the four entries, and an entry that was never read is
    // skipped.
    if (active >= 0 && active < kQorGeqSlots && known->entries[static_cast<std::size_t>(active)]) {
      const QorGeqSlot& shown = *known->entries[static_cast<std::size_t>(active)];
      // No slot is read from the pedal here: the payload is rebuilt from the live EQ just read
      // back.
      const QorGeqSlot followed = shown.copyWith(qorGeqPayloadOf(*readBack, *models));
      c.set(qorGeqSlotsProvider, std::optional(known->withSlot(active, followed)));
    }
  }
  // This comes before the acknowledgement checks, so a write whose answer was lost still succeeds
  // when the pedal reads back the wanted values. An empty read-back never equals them.
  if (readBack == wanted) co_return QorOpResult{true, "Global EQ saved on the pedal", std::nullopt, QorOpCode::done};
  if (written.ok()) co_return failed("the pedal did not keep the Global EQ values");
  if (written.status == QorWriteStatus::nak && written.nakCode == 2) {
    co_return failed("the pedal refused the Global EQ values (bad data)");
  }
  co_return failed("no answer from the pedal");
}

// The caller supplies the write and a check that returns a complaint, or nothing when the read
// slot is as asked. The check runs after the exchange, on the read-back alone.
QCoro::Task<QorOpResult> QorController::geqSlotWrite(int slot, GeqSlotWrite write, GeqSlotCheck notKept,
                                                     std::string success) {
  if (!geqSlotsOn()) co_return QorOpResult{false, kNoSlots, std::nullopt, QorOpCode::notOnFirmware};
  const Run started = currentRun();
  QorWriteResult written;
  std::optional<QorGeqSlot> readBack;
  std::function<QCoro::Task<void>(QorOps&)> body = [&written, &readBack, slot,
                                                    write = std::move(write)](QorOps& ops) -> QCoro::Task<void> {
    written = co_await write(ops);
    readBack = co_await ops.readGeqSlot(slot);
  };
  try {
    co_await pausedExchange(wire(), std::move(body));
  } catch (...) {
    co_return failedOn(std::current_exception());
  }
  if (readBack && stands(started)) {
    const std::optional<QorGeqSlotsState> known = container().read(qorGeqSlotsProvider);
    // One slot cannot stand in for the whole table, so without a known table the read-back serves
    // only the verdict.
    if (known) container().set(qorGeqSlotsProvider, std::optional(known->withSlot(slot, readBack)));
  }
  // Without a read-back the check is not called, and verified is false, which marks an
  // acknowledged write as not verified.
  co_return slotVerdict(written, readBack.has_value(), readBack ? notKept(*readBack) : std::nullopt, success);
}

QCoro::Task<QorOpResult> QorController::writeGlobalEqSlot(int slot, Bytes payload) {
  GeqSlotWrite write = [slot, payload](QorOps& ops) { return ops.writeGeqSlot(slot, payload); };
  // The store sends the first ten bytes, all the pedal keeps.
  Bytes sent(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(payload.size(), 10)));
  // Only the sent part is compared: of a 12-byte payload the first 10 bytes, of a 6-byte one all
  // 6, as the min keeps the copy inside the payload.
  GeqSlotCheck notKept = [sent = std::move(sent)](const QorGeqSlot& read) -> std::optional<std::string> {
    if (qorGeqSameRaw(read.raw, sent)) return std::nullopt;
    return "the pedal did not keep the values";
  };
  // Slots count from 0 in the code and from 1 in the texts, so slot 0 is shown as slot 1.
  std::string success = "Global EQ copied to slot " + std::to_string(slot + 1);
  co_return co_await geqSlotWrite(slot, std::move(write), std::move(notKept), std::move(success));
}

QCoro::Task<QorOpResult> QorController::renameGlobalEqSlot(int slot, std::string name) {
  GeqSlotWrite write = [slot, name](QorOps& ops) { return ops.renameGeqSlot(slot, name); };
  GeqSlotCheck notKept = [name](const QorGeqSlot& read) -> std::optional<std::string> {
    // The names must match exactly; a name the pedal shortened or altered counts as not kept.
    if (read.name == name) return std::nullopt;
    return "the pedal did not keep the name";
  };
  std::string success = "Global EQ slot " + std::to_string(slot + 1) + " renamed";
  co_return co_await geqSlotWrite(slot, std::move(write), std::move(notKept), std::move(success));
}

QCoro::Task<QorOpResult> QorController::recallGlobalEqSlot(int slot) {
  const std::shared_ptr<const QorEqModels> models = loadedEqModels(container());
  if (!geqSlotsOn() || !models) co_return QorOpResult{false, kNoSlots, std::nullopt, QorOpCode::notOnFirmware};
  const Run started = currentRun();
  QorWriteResult written;
  std::optional<QorGeqSlotsInfo> table;
  std::optional<QorGeqState> live;
  std::function<QCoro::Task<void>(QorOps&)> body = [&written, &table, &live, slot,
                                                    models](QorOps& ops) -> QCoro::Task<void> {
    written = co_await ops.recallGeqSlot(slot);
    // Both reads come after the recall, so the table tells which slot is active now and the live
    // EQ what that slot brought.
    table = co_await ops.readGeqSlotsInfo();
    live = co_await ops.readGlobalEq(models);
  };
  try {
    co_await pausedExchange(wire(), std::move(body));
  } catch (...) {
    co_return failedOn(std::current_exception());
  }
  if (stands(started)) {
    ProviderContainer& c = container();
    const std::optional<QorGeqSlotsState> known = c.read(qorGeqSlotsProvider);
    // The table and the live EQ are stored independently, so losing one read does not hold back
    // the other. The new active slot needs a known table to go into.
    if (table && known) c.set(qorGeqSlotsProvider, std::optional(known->withActive(table->active)));
    if (live) c.set(qorGeqProvider, live);
  }
  std::optional<std::string> notKept;
  // Only the active slot decides whether the recall took. A missing table leaves the result
  // unverified, and a missing live EQ does not affect it.
  if (table && table->active != slot) notKept = "the pedal did not change the Global EQ slot";
  const std::string success = "Global EQ slot " + std::to_string(slot + 1) + " recalled";
  co_return slotVerdict(written, table.has_value(), notKept, success);
}

}  // namespace zumbralo
