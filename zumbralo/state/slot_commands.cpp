/*
 * Runs the clear and the rename of a slot as guarded commands. Each one returns at once if
 * presetLoadingProvider is already set; otherwise it raises that flag, talks to the pedal,
 * refreshes the names and leaves its result in presetLoadStatusProvider. An exception from that
 * work is caught and becomes a status text.
 */
#include "zumbralo/state/slot_commands.h"

#include <exception>
#include <optional>
#include <utility>

#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/names_refresh.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo {

namespace {

void showSlotCommandStatus(ProviderContainer& c, std::string text) {
  c.set(presetLoadStatusProvider, std::optional<std::string>(std::move(text)));
}

QCoro::Task<void> refreshSlotNames(ProviderContainer& c, QorKind kind) {
  if (kind == QorKind::ir) {
    co_await refreshIrNames(c);
  } else {
    co_await refreshCloneNames(c);
  }
}

}  // namespace

// Judges the clear by the transfer's result alone; the names read afterwards are refreshed but not
// compared.
QCoro::Task<bool> clearSlotCommand(ProviderContainer& container, QorKind kind, SlotOpsFor opsFor,
                                   std::vector<std::string> frames, std::string successText) {
  ProviderContainer& c = container;
  // No await lies between this test and raising the flag, so a second command on the same thread
  // cannot slip in.
  if (c.read(presetLoadingProvider)) co_return false;
  c.set(presetLoadingProvider, true);
  // Held until the coroutine ends, so the flag falls only after the last status text is set, on
  // failure too.
  const auto lower = restoreOnExit(c, [&c] { c.set(presetLoadingProvider, false); });
  const std::string failed = slotKindWord(kind) + " command failed";
  bool committed = false;
  std::exception_ptr failure;
  try {
    showSlotCommandStatus(c, "clearing…");
    co_await refreshSlotNames(c, kind);
    const SlotWriteOps ops = opsFor(c.read(deviceServiceProvider));
    const IrWriteResult result = co_await ops.upload(std::move(frames), {});
    // Runs before the result is looked at, so the names are also refreshed after a clear that was
    // not confirmed.
    co_await refreshSlotNames(c, kind);
    committed = result == IrWriteResult::committed;
    switch (result) {
      case IrWriteResult::committed: showSlotCommandStatus(c, successText); break;
      case IrWriteResult::noAck: showSlotCommandStatus(c, failed + " (no ACK)"); break;
      case IrWriteResult::notCommitted:
        showSlotCommandStatus(c, "not confirmed by the pedal — check the slot, power-cycle if it did not change");
        break;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // An exception thrown after the result arrived can leave this true, while the status reports a
    // failure.
    committed = false;
    showSlotCommandStatus(c, failed + ": " + errorText(failure));
  }
  co_return committed;
}

QCoro::Task<void> renameSlotCommand(ProviderContainer& container, QorKind kind, int slot, std::string newName,
                                    SlotOpsFor opsFor) {
  ProviderContainer& c = container;
  if (c.read(presetLoadingProvider)) co_return;
  c.set(presetLoadingProvider, true);
  const auto lower = restoreOnExit(c, [&c] { c.set(presetLoadingProvider, false); });
  std::exception_ptr failure;
  try {
    showSlotCommandStatus(c, "renaming…");
    // Read once, so the verified rename uses the same service for its name reads and its transfer.
    const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
    QCoro::Task<SlotWriteOutcome> renaming =
        renameSlotVerified(c.read(clockProvider), service, kind, slot, std::move(newName), opsFor(service));
    const SlotWriteOutcome outcome = co_await std::move(renaming);
    co_await refreshSlotNames(c, kind);
    showSlotCommandStatus(c, outcome.message);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) showSlotCommandStatus(c, slotKindWord(kind) + " command failed: " + errorText(failure));
}

}  // namespace zumbralo
