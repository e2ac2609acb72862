/*
 * Makes the bytes for a pedal slot from a picked file, uploads them and reports the result as an
 * outcome. The outer call pauses the polls, the middle one turns exceptions into outcomes, and the
 * inner attempt does the work: read, convert if needed, upload, keep the clone. A shared Converted
 * carries the profile past the payload step, which returns only bytes and a description. A request
 * that already holds a payload skips reading and conversion.
 */
#include "zumbralo/state/qor/qor_slot_import.h"

#include <memory>

#include "zumbralo/model/nam_support.h"
#include "zumbralo/protocol/clone_conversion.h"
#include "zumbralo/state/clone_import.h"
#include "zumbralo/state/clone_slot_upload.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {

// The arguments are taken by value because they must outlive the suspension while the converter
// runs. A file that already yields a payload returns early and never calls the converter.
QCoro::Task<QorPayload> qorPayloadOf(QorKind kind, QorPicked picked, QorModelConverter convert) {
  QorSlotFile file = qorReadSlotFile(kind, picked);
  if (file.payload) co_return std::move(*file.payload);
  const CloProfile profile = co_await convert(std::move(file.modelText));
  co_return qorModelPayload(profile);
}

namespace {

// What the conversion of one attempt left behind.
struct Converted {
  // Empty until a conversion has finished, so it also tells whether this attempt converted
  // anything.
  std::optional<CloProfile> profile;
};

// A coroutine with its own copies of the options and the shared pointer, so the task does not
// depend on the lambda that started it.
QCoro::Task<CloProfile> convertKeeping(ProviderContainer& container, CloLevelOptions level, CloLevelReview review,
                                       std::shared_ptr<Converted> kept, std::string text) {
  CloProfile profile = co_await convertNamTracked(container, std::move(text), level, std::move(review));
  kept->profile = profile;
  co_return profile;
}

// The body of an attempt; what it throws is the caller's to turn into an outcome.
QCoro::Task<QorImportOutcome> attempt(ProviderContainer& container, const QorImportRequest& request,
                                      std::shared_ptr<Converted> kept) {
  // The request comes by reference: qorImportPaused holds it in its own frame and awaits this task
  // at once, which keeps it valid across the suspensions.
  QorController& controller = container.notifier(qorControllerProvider);
  const std::string& fileName = request.picked.name;
  std::optional<std::string> levelNote;
  Bytes payload;
  if (!request.payload) {
    container.set(presetLoadingProvider, true);
    QorPayload made;
    {
      // Bound to the inner scope, so the loading flag drops when the conversion ends or throws,
      // and in any case before the upload begins.
      const auto lower = restoreOnExit(container, [&container] { container.set(presetLoadingProvider, false); });
      QorModelConverter convert = [&container, level = request.level, review = request.review,
                                   kept](std::string text) {
        return convertKeeping(container, level, review, kept, std::move(text));
      };
      made = co_await qorPayloadOf(request.kind, request.picked, std::move(convert));
    }
    if (kept->profile) levelNote = kept->profile->levelNote;
    controller.log(fileName + ": " + made.description + (levelNote ? " (" + *levelNote + ")" : std::string()));
    container.notifier(cloneImportProvider).beginUpload();
    payload = std::move(made.bytes);
  } else {
    payload = *request.payload;
    controller.log(fileName + ": retry, same data (" + std::to_string(payload.size()) + " bytes)");
  }
  QorOpResult result = co_await controller.upload(request.kind, request.slot, payload, request.name);
  // Needs both a successful upload and a profile converted in this attempt; a failed upload keeps
  // no clone.
  if (result.ok && kept->profile) {
    const std::optional<std::string> saved =
        co_await qorAfterCloneConverted(container, request.name, *kept->profile, request.saveClo, request.slot);
    // Both notes are shown on separate lines: "A" and "B" give "A\nB". An empty or absent second
    // note leaves the first as it was.
    if (saved && !saved->empty()) levelNote = levelNote ? *levelNote + "\n" + *saved : *saved;
  }
  // The payload goes back even when the upload reports a failure, so a later request can send the
  // same bytes without converting again.
  co_return QorImportOutcome{.canRetry = false,
                             .isCancelled = false,
                             .levelNote = levelNote,
                             .payload = std::move(payload),
                             .result = std::move(result)};
}

}  // namespace

QCoro::Task<QorImportOutcome> qorImportPaused(ProviderContainer& container, QorImportRequest request) {
  const LiveToken alive = containerAlive(container);
  const auto endImport = restoreOnExit(container, [&container] { container.notifier(cloneImportProvider).end(); });
  auto kept = std::make_shared<Converted>();
  const std::string fileName = request.picked.name;
  const bool model = request.picked.extension() == "nam";
  // Held beyond the handler so that one liveness check comes before all the error cases, which use
  // the container.
  std::exception_ptr failure;
  try {
    QorImportOutcome outcome = co_await attempt(container, request, kept);
    co_return outcome;
  } catch (...) {
    failure = std::current_exception();
  }
  QorImportOutcome outcome;
  // The container may have gone while the attempt was suspended. Then nothing is logged or set,
  // and a blank outcome is returned.
  if (!alive) co_return outcome;
  QorController& controller = container.notifier(qorControllerProvider);
  try {
    std::rethrow_exception(failure);
  } catch (const CloConversionCancelled&) {
    controller.log(fileName + ": conversion cancelled, nothing sent");
    container.set(presetLoadStatusProvider, std::optional<std::string>("NAM conversion cancelled — nothing was sent"));
    outcome.isCancelled = true;
    outcome.result = QorOpResult{.ok = false, .message = "cancelled", .names = {}, .code = QorOpCode::failed};
    co_return outcome;
  } catch (const UnsupportedNamFormat& e) {
    // canRetry keeps its default of false: the same file would fail on its format again.
    controller.log(fileName + ": " + e.what());
    outcome.result = QorOpResult{
        .ok = false, .message = "Could not convert " + fileName + ":\n" + e.what(), .names = {}, .code = QorOpCode::failed};
    co_return outcome;
  } catch (...) {
  }
  const std::string error = errorText(failure);
  controller.log(fileName + ": " + error);
  // An error that only reads like a format error rules out a retry too. For a file that is not a
  // model, the message says "Could not read" and canRetry is false.
  outcome.canRetry = model && !looksLikeNamFormatError(error);
  outcome.result = QorOpResult{.ok = false,
                               .message = (model ? "Could not convert " : "Could not read ") + fileName + ":\n" + error,
                               .names = {},
                               .code = QorOpCode::failed};
  co_return outcome;
}

QCoro::Task<QorImportOutcome> qorImportWithPollsPaused(ProviderContainer& container, QorImportRequest request) {
  QorController& controller = container.notifier(qorControllerProvider);
  // The closure owns the request and passes a copy to the coroutine, so the running import does
  // not refer back to the closure.
  auto run = [&container, request = std::move(request)]() { return qorImportPaused(container, request); };
  QorImportOutcome outcome = co_await controller.withPollsPaused(std::move(run));
  co_return outcome;
}

}  // namespace zumbralo
