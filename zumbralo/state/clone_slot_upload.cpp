/*
 * Carries a clone from picked file bytes to a written slot. convertAndUploadClone converts the
 * model or takes over a retained profile, checks it, and gives writeCloneSlot a function that
 * builds the frames for a slot name; a successful write goes on to qorAfterCloneConverted. Clear
 * and rename go through the shared slot commands with the same cloneOps closures. The retained
 * conversion is one value for the whole program, emptied at the start of an upload and filled
 * again only by a retryable failure. Progress and results reach the user through providers, and
 * failures inside the upload leave as ImportException.
 */
#include "zumbralo/state/clone_slot_upload.h"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include <QString>
#include <QStringDecoder>

#include "zumbralo/model/clone_upload_frame.h"
#include "zumbralo/model/nam_support.h"
#include "zumbralo/model/transport_kind.h"
#include "zumbralo/platform/file_windows.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/clone_import.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/names_refresh.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/slot_commands.h"

namespace zumbralo {

namespace {

// The conversion kept for a retry of the same pick; taken by every upload.
struct Retained {
  // Zero matches nothing: newNamModelId starts at 1, and convertAndUploadClone refuses 0 before it
  // compares ids.
  std::uint64_t modelId = 0;
  CloProfile profile;
};
// Built on first use and then shared by the whole program. Nothing here locks it, so uploads must
// stay on one thread.
std::optional<Retained>& retainedConversion() {
  static std::optional<Retained> retained;
  return retained;
}

void setStatus(ProviderContainer& c, std::string text) {
  c.set(presetLoadStatusProvider, std::optional<std::string>(std::move(text)));
}

}  // namespace

// The post-increment hands out 1, 2, 3 and so on, which keeps 0 free to mean "no id". Picking the
// same file twice gives two ids, so the second pick is converted afresh.
std::uint64_t newNamModelId() {
  static std::atomic<std::uint64_t> next{1};
  return next++;
}

const StateProvider<std::optional<ConvertedClo>> qorLastConvertedCloProvider("qorLastConvertedCloProvider",
                                                                             std::optional<ConvertedClo>());

QCoro::Task<std::optional<PickedNam>> pickNamForClone(ProviderContainer& container, int slot) {
  std::vector<std::string> extensions{"nam"};
  // Slots count from 0 in the code and from 1 in what the user reads: slot 0 is "User Profile 1".
  const std::optional<PickedFile> file =
      co_await pickOneFile(container, "Load NAM profile into User Profile " + std::to_string(slot + 1), extensions);
  if (!file) co_return std::nullopt;
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8(QByteArrayView(reinterpret_cast<const char*>(file->bytes.data()),
                                           static_cast<qsizetype>(file->bytes.size())));
  // The decoder puts replacement characters in place of bad bytes and carries on, so this flag,
  // read after decoding, is what tells a damaged file from a good one.
  if (utf8.hasError()) throw FormatError("the model file is not UTF-8 text");
  co_return PickedNam{.namJson = text.toStdString(), .name = file->name, .modelId = newNamModelId()};
}

std::string slotName(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot != std::string::npos && dot >= 1 ? fileName.substr(0, dot) : fileName;
}

// A provider that throws when read counts as "no resync", so the upload still goes ahead without
// it.
bool resyncOf(ProviderContainer& container) {
  try {
    return container.read(qorUploadResyncProvider);
  } catch (...) {
    return false;
  }
}

// The transport is looked up at each call, so the value fits the connection at that moment; every
// kind other than ble gets the shorter wait.
Millis ackTimeout(ProviderContainer& container) {
  return container.read(transportKindProvider) == TransportKind::ble ? Millis(2000) : Millis(1200);
}

std::vector<std::string> cloneRenameChunks(int slot, const std::string& name) {
  return SysexChunkUpload::buildChunks(CloUploadFrame::buildRenameBlob(name, slot));
}

namespace {

// Fills in renaming and uploading but leaves buildPayload empty, since only writeCloneSlot has a
// profile to send and sets it there.
SlotWriteOps cloneOps(const std::shared_ptr<DeviceService>& service, int slot, Millis timeout) {
  SlotWriteOps ops;
  ops.renameChunks = [slot](const std::string& n) { return cloneRenameChunks(slot, n); };
  // The captured shared_ptr keeps the service alive as long as this closure exists; the timeout is
  // fixed when the ops are built.
  ops.upload = [service, timeout](std::vector<std::string> frames, DeviceService::Progress progress) {
    return service->uploadClone(std::move(frames), timeout, std::move(progress));
  };
  return ops;
}

// The container is captured by reference and must outlive the returned function. The timeout is
// read only when the command hands over its service.
SlotOpsFor cloneOpsFor(ProviderContainer& c, int slot) {
  return [&c, slot](const std::shared_ptr<DeviceService>& service) { return cloneOps(service, slot, ackTimeout(c)); };
}

}  // namespace

QCoro::Task<SlotWriteOutcome> writeCloneSlot(ProviderContainer& container, std::string name,
                                             DeviceService::Progress onProgress, bool resync, int slot,
                                             SlotFrames chunksFor) {
  const std::shared_ptr<DeviceService> service = container.read(deviceServiceProvider);
  SlotWriteOps ops = cloneOps(service, slot, ackTimeout(container));
  ops.buildPayload = std::move(chunksFor);
  QCoro::Task<SlotWriteOutcome> writing = uploadSlotVerified(container.read(clockProvider), service, QorKind::clone,
                                                             slot, std::move(name), std::move(ops), resync,
                                                             std::move(onProgress));
  const SlotWriteOutcome outcome = co_await std::move(writing);
  // Runs for a failed outcome too, because a write that broke off may still have changed the slot.
  // An exception from the write skips it.
  co_await refreshCloneNames(container);
  co_return outcome;
}

QCoro::Task<void> convertAndUploadClone(ProviderContainer& container, std::string fileName, CloLevelOptions options,
                                        std::string namJson, std::uint64_t modelId, CloLevelReview askLevel, int slot,
                                        bool saveClo) {
  ProviderContainer& c = container;
  c.set(presetLoadingProvider, true);
  c.set(importProgressProvider, std::optional<double>());
  // Kept in a local so that the busy flag, the progress and the import state are put back on every
  // way out, the throws below included.
  const auto ends = restoreOnExit(c, [&c] {
    c.set(presetLoadingProvider, false);
    c.set(importProgressProvider, std::optional<double>());
    c.notifier(cloneImportProvider).end();
  });
  const std::string name = slotName(fileName);
  // Emptied before anything can fail, so cancelling, a conversion error or a successful upload
  // leaves nothing retained. Only the retryable branch below stores a profile again.
  const std::optional<Retained> retained = std::exchange(retainedConversion(), std::nullopt);

  std::exception_ptr failure;
  try {
    CloProfile profile;
    // If the upload of model 7 failed and Retry comes with 7, the profile is reused and namJson,
    // options and askLevel are not looked at. A new pick comes with id 8, say, and is converted.
    if (retained && modelId != 0 && retained->modelId == modelId) {
      profile = retained->profile;
    } else {
      std::optional<CloProfile> converted;
      try {
        // Cancelling and the time-out are caught here because each needs its own status text and
        // flags. Other conversion errors fall through to the general handler at the end.
        converted = co_await convertNamTracked(c, namJson, options, askLevel);
      } catch (const CloConversionCancelled&) {
        setStatus(c, "NAM conversion cancelled — nothing was sent");
        throw ImportException("Import cancelled", {.cancelled = true});
      } catch (const CloConversionTimeout& e) {
        setStatus(c, std::string("NAM convert failed: ") + e.what());
        throw ImportException(e.message(), {.canRetry = true});
      }
      profile = std::move(*converted);
    }
    // The retained clone passed the same check when it was converted; a blob of one that is not
    // finite would go to the pedal as noise.
    requireCloLevelMeasured(profile);

    // This blob only serves to count the frames for the progress display. The frames that are sent
    // come from chunksFor, which builds them again for the name it is given.
    const Bytes blob = CloUploadFrame::buildBlob(name, profile, slot);
    const int total = static_cast<int>(SysexChunkUpload::buildChunks(blob).size());
    c.notifier(cloneImportProvider).beginUpload(total);
    setStatus(c, "Uploading clone…");
    DeviceService::Progress onProgress = [&c](int sent, int all) {
      // 3 of 12 frames gives 0.25. The cast keeps integer division from giving 0 until the last
      // frame, and a total of 0 clears the fraction instead of dividing by it.
      c.set(importProgressProvider,
            all == 0 ? std::optional<double>() : std::optional<double>(static_cast<double>(sent) / all));
      c.notifier(cloneImportProvider).reportUpload(sent, all);
      setStatus(c, "Uploading clone… " + std::to_string(sent) + "/" + std::to_string(all));
    };
    // Holds its own copy of the profile and leaves the name open, so the writer can ask for frames
    // under a name of its choosing.
    SlotFrames chunksFor = [profile, slot](const std::string& n) {
      return SysexChunkUpload::buildChunks(CloUploadFrame::buildBlob(n, profile, slot));
    };
    const SlotWriteOutcome outcome =
        co_await writeCloneSlot(c, name, std::move(onProgress), resyncOf(c), slot, std::move(chunksFor));
    std::string status = outcome.message;
    if (profile.levelNote) status += " · " + *profile.levelNote;
    setStatus(c, status);
    if (outcome.ok) {
      const std::optional<std::string> saved = co_await qorAfterCloneConverted(c, name, profile, saveClo, slot + 1);
      // The status is read back after the await, so the save result is added to whatever line
      // stands there now, not to the text from before the save window opened.
      if (saved) setStatus(c, c.read(presetLoadStatusProvider).value_or("") + " · " + *saved);
      co_return;
    }
    // Must come before the throw: this is what lets a Retry with the same model id skip the
    // conversion.
    if (outcome.retryable) retainedConversion() = Retained{modelId, profile};
    throw ImportException(outcome.detail, {.canRetry = outcome.retryable});
  } catch (const ImportException&) {
    // These already carry their flags and status text; the general handler would replace both with
    // "Conversion failed".
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  const std::string text = errorText(failure);
  setStatus(c, "NAM convert failed: " + text);
  // A model in a format the converter does not take would fail the same way again, so such an
  // error shows the supported formats and offers no retry. Other errors do the opposite.
  const bool format = looksLikeNamFormatError(text);
  throw ImportException("Conversion failed:\n" + text, {.showSupportedFormats = format, .canRetry = !format});
}

QCoro::Task<bool> clearCloneSlot(ProviderContainer& container, int slot) {
  // A clear is sent as chunk frames built from a blob of its own, in the same framing as an
  // upload.
  co_return co_await clearSlotCommand(container, QorKind::clone, cloneOpsFor(container, slot),
                                      SysexChunkUpload::buildChunks(CloUploadFrame::buildClearBlob(slot)),
                                      "cleared User Profile " + std::to_string(slot + 1) +
                                          " — power-cycle before the next edit");
}

QCoro::Task<void> renameCloneSlot(ProviderContainer& container, int slot, std::string newName) {
  co_await renameSlotCommand(container, QorKind::clone, slot, std::move(newName), cloneOpsFor(container, slot));
}

QCoro::Task<std::optional<std::string>> qorAfterCloneConverted(ProviderContainer& container, std::string name,
                                                               CloProfile profile, bool save, int slotNumber) {
  Bytes bytes = CloCodec::encode(profile);
  // Recorded before the save question, so the clone file stays available when the user declines or
  // the write fails. Name and bytes are copied here because both are moved from below.
  container.set(qorLastConvertedCloProvider, std::optional<ConvertedClo>(ConvertedClo{bytes, name, slotNumber}));
  if (!save) co_return std::nullopt;
  std::optional<std::string> path;
  std::exception_ptr failure;
  try {
    path = co_await qorSaveClo(container, std::move(name), std::move(bytes));
  } catch (...) {
    failure = std::current_exception();
  }
  // A failed save comes back as text and not as an exception: the clone is already in the slot,
  // and throwing would make the caller report the whole upload as failed.
  if (failure) co_return std::optional<std::string>(".clo not saved: " + errorText(failure));
  if (!path) co_return std::nullopt;
  co_return std::optional<std::string>(".clo saved: " + *path);
}

QCoro::Task<std::optional<std::string>> qorSaveClo(ProviderContainer& container, std::string name, Bytes bytes) {
  std::vector<std::string> extensions{"clo"};
  co_return co_await saveBytesFile(container, std::move(bytes), "Save the converted .clo", qorCloFileName(name),
                                   std::move(extensions));
}

// Works in a fixed order: replace, collapse, cut, then strip the ends. For example, My: "Amp"
// becomes My_ _Amp_.clo.
std::string qorCloFileName(const std::string& name) {
  QString text = QString::fromStdString(name).trimmed();
  for (QChar& ch : text) {
    const char16_t u = ch.unicode();
    // Tabs and line breaks inside the name are below 0x20 and become "_" here, before simplified()
    // could turn them into spaces.
    if (u < 0x20 || QStringView(u"\\/:*?\"<>|").contains(ch)) ch = u'_';
  }
  text = text.simplified();  // the ends are trimmed already; runs of white space become one space
  // The cut counts UTF-16 units and can leave a space or dot at the new end, so the ends are
  // stripped after it.
  if (text.size() > 30) text = text.left(30);
  while (!text.isEmpty() && (text.back() == u'.' || text.back().isSpace())) text.chop(1);
  while (!text.isEmpty() && (text.front() == u'.' || text.front().isSpace())) text.remove(0, 1);
  // A name such as "..." has lost all its characters by now.
  if (text.isEmpty()) text = "clone";
  return (text + ".clo").toStdString();
}

}  // namespace zumbralo
