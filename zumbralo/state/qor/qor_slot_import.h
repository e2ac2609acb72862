// Filling a Qor pedal's user slot from a picked file: the payload made from the file (a neural
// amp model converted on the way), and one attempt of the import, which makes the payload (or
// takes the one of an earlier attempt), uploads it through the Qor controller and keeps the
// converted clone. The views ask the questions and run the attempts (ui/qor/qor_slots_dialog.h).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QCoroTask>

#include "zumbralo/model/qor/qor_slot_files.h"
#include "zumbralo/protocol/clone_level.h"
#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/nam_conversion.h"

namespace zumbralo {

// Turns a model's text into a clone.
using QorModelConverter = std::function<QCoro::Task<CloProfile>(std::string modelText)>;

// The payload of the file for the kind; a model goes through `convert`. The errors of
// `qorReadSlotFile` and of the converter pass through.
QCoro::Task<QorPayload> qorPayloadOf(QorKind kind, QorPicked picked, QorModelConverter convert);

struct QorImportRequest {
  QorKind kind = QorKind::ir;
  int slot = 1;
  QorPicked picked{};
  std::string name{};
  CloLevelOptions level{};
  // The payload an earlier attempt made: sent again as it is, nothing converted.
  std::optional<Bytes> payload{};
  CloLevelReview review{};
  // Also offer the converted clone's file for saving.
  bool saveClo = false;
};

struct QorImportOutcome {
  bool canRetry = false;
  bool isCancelled = false;
  std::optional<std::string> levelNote{};
  std::optional<Bytes> payload{};
  QorOpResult result{};
};

// One attempt. Never throws: a file that cannot be read or converted gives a failed result
// ("Could not read …" / "Could not convert …"), retryable only for a model whose failure is not
// one of its format; a conversion the user cancelled gives a cancelled outcome.
QCoro::Task<QorImportOutcome> qorImportPaused(ProviderContainer& container, QorImportRequest request);
// The same with the Qor polls paused for its whole length.
QCoro::Task<QorImportOutcome> qorImportWithPollsPaused(ProviderContainer& container, QorImportRequest request);

}  // namespace zumbralo
