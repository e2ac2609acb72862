/*
 * Uploads, renames and clears a user IR slot by giving the general slot routines the frames and
 * the upload call that IRs need. uploadIr decodes the WAV, then hands a frame builder to
 * writeIrSlot, which runs the verified write and reads the IR names again. It holds the loading
 * flag for its whole run and reports a failure both in the status line and as an ImportException.
 * Slots count from 0 in the code and from 1 in the texts shown.
 */
#include "zumbralo/state/ir_slot_upload.h"

#include <exception>
#include <memory>
#include <utility>

#include "zumbralo/model/impulse_response.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/names_refresh.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/slot_commands.h"

namespace zumbralo {

namespace {

void setStatus(ProviderContainer& c, std::string text) {
  c.set(presetLoadStatusProvider, std::optional<std::string>(std::move(text)));
}

// buildPayload stays unset here: only an upload has samples to send, and writeIrSlot fills it in.
// The upload function holds its own shared pointer, so the service lives as long as the ops do.
SlotWriteOps irOps(const std::shared_ptr<DeviceService>& service, int slot) {
  SlotWriteOps ops;
  ops.renameChunks = [slot](const std::string& n) { return irRenameChunks(slot, n); };
  ops.upload = [service](std::vector<std::string> frames, DeviceService::Progress progress) {
    return service->uploadIr(std::move(frames), std::move(progress));
  };
  return ops;
}

// Binds the slot now and leaves the service to be supplied by the shared rename and clear commands
// when they run.
SlotOpsFor irOpsFor(int slot) {
  return [slot](const std::shared_ptr<DeviceService>& service) { return irOps(service, slot); };
}

}  // namespace

QCoro::Task<std::optional<PickedFile>> pickIrForUpload(ProviderContainer& container, int slot) {
  std::vector<std::string> extensions{"wav"};
  co_return co_await pickOneFile(container, "Load IR into User IR " + std::to_string(slot + 1), extensions);
}

std::vector<std::string> irRenameChunks(int slot, const std::string& name) {
  return SysexChunkUpload::buildChunks(IrUploadFrame::buildRenameBlob(name, slot));
}

QCoro::Task<SlotWriteOutcome> writeIrSlot(ProviderContainer& container, std::string name,
                                          DeviceService::Progress onProgress, bool resync, int slot,
                                          SlotFrames chunksFor) {
  const std::shared_ptr<DeviceService> service = container.read(deviceServiceProvider);
  SlotWriteOps ops = irOps(service, slot);
  ops.buildPayload = std::move(chunksFor);
  QCoro::Task<SlotWriteOutcome> writing = uploadSlotVerified(container.read(clockProvider), service, QorKind::ir, slot,
                                                             std::move(name), std::move(ops), resync,
                                                             std::move(onProgress));
  const SlotWriteOutcome outcome = co_await std::move(writing);
  // The names are read again whether the write succeeded or not, since a failed write may still
  // have changed the slot's name. The outcome returned is the write's own.
  co_await refreshIrNames(container);
  co_return outcome;
}

QCoro::Task<void> uploadIr(ProviderContainer& container, Bytes bytes, std::string fileName, int slot) {
  ProviderContainer& c = container;
  c.set(presetLoadingProvider, true);
  c.set(importProgressProvider, std::optional<double>());
  // Undoes the flag and the progress however the upload ends, also by an exception; a flag left
  // set would keep rename and clear from running.
  const auto ends = restoreOnExit(c, [&c] {
    c.set(presetLoadingProvider, false);
    c.set(importProgressProvider, std::optional<double>());
  });
  const std::string name = slotName(fileName);

  std::vector<std::int32_t> samples;
  try {
    // The blob is built once as a trial and thrown away, so samples or a name that cannot be
    // encoded are reported here, before a frame is sent.
    samples = WavIr::toDeviceSamples(bytes);
    (void)IrUploadFrame::buildBlob(name, samples, slot);
  } catch (...) {
    const std::string text = errorText(std::current_exception());
    setStatus(c, "IR decode failed: " + text);
    throw ImportException("Could not read this WAV file:\n" + text);
  }

  std::exception_ptr failure;
  try {
    setStatus(c, "Uploading IR…");
    DeviceService::Progress onProgress = [&c](int sent, int all) {
      // A total of 0 shows no fraction, which avoids a division by zero; 3 of 12 gives 0.25.
      c.set(importProgressProvider,
            all == 0 ? std::optional<double>() : std::optional<double>(static_cast<double>(sent) / all));
      setStatus(c, "Uploading IR… " + std::to_string(sent) + "/" + std::to_string(all));
    };
    // The builder takes the name as a parameter, so the write routine can build the frames for the
    // name it settles on. The samples are copied in, which keeps the builder independent of this
    // function's locals.
    SlotFrames chunksFor = [samples, slot](const std::string& n) {
      return SysexChunkUpload::buildChunks(IrUploadFrame::buildBlob(n, samples, slot));
    };
    const SlotWriteOutcome outcome =
        co_await writeIrSlot(c, name, std::move(onProgress), resyncOf(c), slot, std::move(chunksFor));
    setStatus(c, outcome.message);
    if (outcome.ok) co_return;
    // An outcome that is not ok is thrown with its detail text, and canRetry tells the caller
    // whether trying again makes sense.
    throw ImportException(outcome.detail, {.canRetry = outcome.retryable});
  } catch (const ImportException&) {
    // Passed on unchanged: the handler below would replace the text and lose the canRetry flag.
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  const std::string text = errorText(failure);
  setStatus(c, "IR upload failed: " + text);
  throw ImportException("IR upload failed:\n" + text);
}

QCoro::Task<bool> clearIrSlot(ProviderContainer& container, int slot) {
  // The clear frames are built here and passed in whole, because a clear needs neither a name nor
  // samples.
  co_return co_await clearSlotCommand(container, QorKind::ir, irOpsFor(slot),
                                      SysexChunkUpload::buildChunks(IrUploadFrame::buildClearBlob(slot)),
                                      "cleared User IR " + std::to_string(slot + 1) +
                                          " — power-cycle before the next IR edit");
}

QCoro::Task<void> renameIrSlot(ProviderContainer& container, int slot, std::string newName) {
  co_await renameSlotCommand(container, QorKind::ir, slot, std::move(newName), irOpsFor(slot));
}

}  // namespace zumbralo
