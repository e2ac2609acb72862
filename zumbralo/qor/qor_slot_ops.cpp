// The user-slot operations of QorOps: uploads with their read-back verdict, and the plans of
// uploads, renames and deletes with the recovery of lost acknowledgements and the final check of
// the slot's name.
#include <algorithm>
#include <utility>

#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/qor_ops.h"

namespace zumbralo {
namespace {

std::string hexByte(std::uint8_t b) {
  const std::uint8_t one[] = {b};
  return SysexChunkUpload::hex(one);
}

// Byte 1 of a step's message is its operation and decides what kind of step it is. A message too
// short to have one gives 0, which fits none of the checks below.
std::uint8_t op(const QorWrite& step) { return step.bytes.size() > 1 ? step.bytes[1] : 0; }
bool isUploadStep(const QorWrite& step) { return op(step) == 0x21 || op(step) == 0x25; }
bool isLongRenameStep(const QorWrite& step) { return op(step) == 0x28 || op(step) == 0x29; }
bool isRenameStep(const QorWrite& step) { return op(step) == 0x22 || op(step) == 0x26 || isLongRenameStep(step); }
bool isDeleteStep(const QorWrite& step) { return op(step) == 0x23 || op(step) == 0x27; }

// The same number serves both directions: 12 28 asks for the long names of an IR, 11 28 writes
// one.
std::uint8_t longNamesOp(QorKind kind) { return kind == QorKind::ir ? 0x28 : 0x29; }
std::uint8_t stockNamesOp(QorKind kind) { return kind == QorKind::ir ? 0x20 : 0x24; }

// The name a step writes: the upload's 64-byte field, the rename's 16 or the long rename's 32.
std::string stepName(const QorWrite& step) {
  const std::size_t at = isUploadStep(step) ? 10 : 6;
  const std::size_t width = isUploadStep(step) ? 64 : isLongRenameStep(step) ? 32 : 16;
  std::string name;
  // Reading stops at the first zero byte, at the field's width or at the end of the message, so a
  // name that fills its field needs no terminator.
  for (std::size_t i = at; i < std::min(step.bytes.size(), at + width) && step.bytes[i] != 0; ++i) {
    name.push_back(static_cast<char>(step.bytes[i]));
  }
  return latin1ToUtf8(name);
}

// Rounds up to frames of 19 bytes: 19 bytes give 37 / 19 = 1, 20 give 38 / 19 = 2. upload()
// compares the result with the count of acknowledged frames, so it has to match the way the
// session cuts a message.
int frameCount(const Bytes& message) { return static_cast<int>((message.size() + 18) / 19); }

// The pointer leads into the caller's list and is valid only as long as that list is neither
// changed nor destroyed. Null means no list or no entry for the slot.
const QorSlotName* entryOf(const std::optional<std::vector<QorSlotName>>& names, int slot) {
  if (!names) return nullptr;
  for (const QorSlotName& entry : *names) {
    if (entry.slot == slot) return &entry;
  }
  return nullptr;
}

std::optional<std::string> slotName(const std::optional<std::vector<QorSlotName>>& names, int slot) {
  const QorSlotName* entry = entryOf(names, slot);
  if (!entry) return std::nullopt;
  return entry->name;
}

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// Without long names only slots 1-5 have a name the pedal reports.
constexpr const char* kNoFarNames = "this firmware cannot read back the names of slots 6–10 (no long names)";

std::string slotText(QorKind kind, int slot) { return label(kind) + " " + std::to_string(slot); }

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  return text;
}

}  // namespace

// ---- upload ----

QCoro::Task<QorOpResult> QorOps::upload(QorKind kind, int slot, Bytes payload, std::string name, QorCapabilities caps,
                                        std::function<void(int done, int total)> onProgress) {
  const std::vector<QorWrite> plan =
      QorProtocol::uploadPlan(kind, slot, payload, name, caps.longNameMax(), caps.longNames);
  // What the slot reads in the end: the name as the pedal can show it.
  const std::string final = QorProtocol::expectedName(kind, plan);
  // A second step means that the upload's own name field does not hold the whole final name, so a
  // rename has to follow.
  const bool twoStep = plan.size() == 2;
  const bool resync = qorSupportsUploadResync(caps.info);
  const std::string slotLabel = slotText(kind, slot);
  const std::string what = "The " + slotLabel + " upload";

  std::optional<std::vector<QorSlotName>> names;
  if (caps.longNames) {
    // The names read now are the state before the upload, against which the verdict is judged
    // later. With a two-step plan silence ends the operation here, before any data goes out,
    // because the rename depends on the long names; a one-step upload goes on with the name
    // unknown.
    LongNamesCheck check = co_await longNamesChecked(kind);
    if (!check.answered && twoStep) co_return noAnswer(kind, caps);
    names = std::move(check.names);
    if (!twoStep) {
      const Bytes stock = QorProtocol::namesRequest(kind);
      co_await request(stock, stock);
    }
  } else if (slot <= 5) {
    names = co_await readStockNames(kind);
  }
  // Empty when no list came, when the list lacks the slot, and for slots above 5 without long
  // names, where nothing is asked. All three lead to a temporary name below.
  const std::optional<std::string> current = slotName(names, slot);

  // A slot that already reads the upload's name, or whose name is unknown, could not tell a
  // refused upload from a written one: the data goes in under a fresh name first.
  QorWrite firstStep = plan.front();
  std::string first = QorProtocol::expectedName(kind, {firstStep});
  std::optional<std::string> temp;
  if (!current || *current == first) {
    // The temporary name has to differ from the old name and from both wanted names, or the
    // read-back could not tell which write it sees.
    std::vector<std::string> avoid{first, final};
    if (current) avoid.push_back(*current);
    temp = qorTempName(random_, avoid);
    firstStep = QorWrite{QorProtocol::uploadMessage(kind, slot, payload, *temp), firstStep.commitDomain,
                         "upload 11 " + hexByte(op(firstStep)) + " (temporary name " + inQuotes(*temp) + ")"};
    if (current) {
      log(slotLabel + " already reads " + inQuotes(*current) + ": uploading under the temporary name " + inQuotes(*temp) +
          " first, then renaming it to " + inQuotes(final));
    } else {
      log(slotLabel + ": name unknown (no read-back), uploading under the temporary name " + inQuotes(*temp) + " first");
    }
    first = *temp;
  }

  int acknowledged = 0;
  QorWriteOptions options;
  options.commitDomain = firstStep.commitDomain;
  // Counts the acknowledged frames even when the caller gave no callback, for the check after a
  // lost acknowledgement. The reference stays valid because the write is awaited within this
  // coroutine.
  options.onProgress = [&acknowledged, onProgress](int done, int total) {
    acknowledged = done;
    if (onProgress) onProgress(done, total);
  };
  const QorWriteResult result = co_await session_.write(firstStep.bytes, options);
  // Taken as the write ends, so that the time spent on the read-back counts towards the pause
  // before the rename.
  const Millis uploadedAt = clock_->now();
  const int frames = frameCount(firstStep.bytes);
  log(firstStep.label + ": " + result.text() + " (" + std::to_string(frames) + " frames)");

  std::optional<ReadBack> back;
  if (result.status == QorWriteStatus::noAck) {
    // The pedal stores the upload as its last frame arrives: a lost acknowledgement of that frame
    // can hide a stored upload, which only the slot's name can tell.
    if (acknowledged == frames - 1) {
      // With 6 frames this is reached at 5 acknowledged; at 4 or fewer the last frame was never
      // sent, so no name is asked for.
      log(firstStep.label + ": every frame but the last was acknowledged: the name read back decides");
      ReadBack lastChance = co_await readBack(kind, slot, caps, first);
      // Only another name read back shows that nothing was written; no reply leaves it open.
      if (lastChance.name == first || !lastChance.name) back = std::move(lastChance);
    }
    // Still empty when an earlier frame went unacknowledged or when another name was read back.
    // With upload resync the code nothingSaved sets this case apart for the caller; without it the
    // text carries the power-cycle hint.
    if (!back) {
      const std::string text = firstStep.label + ": no ACK from the pedal. Nothing was written.";
      log(text);
      if (resync) co_return QorOpResult{false, text + " " + kQorResyncNote, std::nullopt, QorOpCode::nothingSaved};
      co_return QorOpResult{false, qorWithPowerCycleHint(text), std::nullopt, QorOpCode::failed};
    }
  } else if (result.status == QorWriteStatus::nak) {
    const std::string text = firstStep.label + ": refused by the pedal (status " +
                             std::to_string(result.nakCode.value_or(0)) + "). Nothing was written.";
    log(text);
    co_return QorOpResult{false, text, std::nullopt, QorOpCode::failed};
  } else if (result.status == QorWriteStatus::notCommitted) {
    log("  no 12 1B list refresh seen: the name read back decides");
  }
  if (!back) back = co_await readBack(kind, slot, caps, first);

  // The verdict weighs the name just written, the old name and the name read back. The refused
  // case dereferences current, so that verdict must come only when the old name is known.
  switch (qorUploadVerdict(first, current, back->name)) {
    case QorUploadVerdict::written: {
      log("read-back: " + slotLabel + " = " + inQuotes(first) + ": upload written");
      if (!temp && !twoStep) {
        const std::string message =
            "verified: " + slotLabel + " = " + inQuotes(final) + " (" + std::to_string(final.size()) + " characters)";
        log(message);
        co_return QorOpResult{true, message, back->names, QorOpCode::done};
      }
      // Only the rest of the pause is slept: of a 3000 ms pause with 1200 ms spent on the
      // read-back, 1800 ms would remain, and after a long read-back none.
      const Millis settle = uploadSettle - (clock_->now() - uploadedAt);
      if (settle > Millis(0)) {
        log("waiting " + std::to_string(settle.count()) + " ms for the pedal to finish the upload before the rename");
        co_await clock_->sleep(settle);
      }
      // Planned afresh from the final name, because a temporary upload needs a rename even when
      // the original plan had a single step.
      std::vector<QorWrite> rename = QorProtocol::renamePlan(kind, slot, final, caps.longNameMax(), caps.longNames);
      std::vector<QorWrite> already;
      // Handing the upload to runPlan() lets its failure texts say under which name the data lies.
      // A temporary upload is held back, because the message for that case is built further down.
      if (!temp) already.push_back(firstStep);
      QorOpResult renamed = co_await runPlan(kind, slot, std::move(rename), caps, final, std::move(already));
      if (renamed.ok) {
        if (temp) renamed.message += " (uploaded as " + inQuotes(*temp) + ", then renamed)";
        co_return renamed;
      }
      if (!temp) co_return renamed;
      const std::string message = qorTempRenameFailedMessage(label(kind), slot, *temp, final, renamed.message);
      log(message);
      co_return QorOpResult{false, message, renamed.names ? renamed.names : back->names, QorOpCode::failed};
    }
    case QorUploadVerdict::refused: {
      log("read-back: " + slotLabel + " still reads " + inQuotes(*current) + " -> the pedal did not write the upload" +
          (resync ? " (Qor upload resync: nothing saved, retry offered)" : ""));
      co_return QorOpResult{false, qorUploadRefusedMessage(what, *current, resync, temp.has_value()), back->names,
                            resync ? QorOpCode::nothingSaved : QorOpCode::failed};
    }
    case QorUploadVerdict::unknown: break;
  }
  if (!caps.longNames && slot > 5) {
    // Nothing was read back, so the data (if the pedal took it) sits under the temporary name.
    const std::string message = what + " was sent under the temporary name " + inQuotes(first) + ", but " +
                                kNoFarNames + ", so it is not verified. If it went through, " + slotLabel +
                                " now reads " + inQuotes(first) + ": use Name… to rename it " + inQuotes(final) + ".";
    log(message);
    co_return QorOpResult{false, message, back->names, QorOpCode::failed};
  }
  // A name that was read is quoted against the one written. Without a reply the outcome stays
  // open, so the text asks for a check and claims neither success nor refusal.
  const std::string message =
      back->name ? "VERIFY FAILED: " + slotLabel + " reads " + inQuotes(*back->name) + ", expected " + inQuotes(first)
                 : what + " was sent, but the slot name could not be read back (no reply): check " + slotLabel +
                       " before using it.";
  log(message);
  co_return QorOpResult{false, resync ? message : qorWithPowerCycleHint(message), back->names, QorOpCode::failed};
}

QCoro::Task<QorOps::ReadBack> QorOps::readBack(QorKind kind, int slot, QorCapabilities caps, std::string expected) {
  // Polls the names until the slot reads `expected` or kUploadReadBack has passed; a different
  // name does not end the wait early. The limit is tested after a read, so a readable slot is read
  // at least once, and the last pause and read may run past the limit.
  ReadBack back;
  if (!caps.longNames && slot > 5) co_return back;
  const Millis start = clock_->now();
  while (true) {
    std::optional<std::vector<QorSlotName>> list;
    if (caps.longNames) {
      list = co_await readLongNames(kind);
    } else {
      list = co_await readStockNames(kind);
    }
    // A read without a reply keeps the previous list, so one lost reply does not erase a name
    // already seen.
    if (list) back.names = std::move(list);
    back.name = slotName(back.names, slot);
    if (back.name == expected || clock_->now() - start >= kUploadReadBack) break;
    co_await clock_->sleep(kPollPause);
  }
  co_return back;
}

// ---- plans ----

QCoro::Task<QorOpResult> QorOps::runPlan(QorKind kind, int slot, std::vector<QorWrite> plan, QorCapabilities caps,
                                         std::optional<std::string> expected, std::vector<QorWrite> alreadyWritten) {
  // Writes the steps in order and stops at the first one that fails for good. Steps whose outcome
  // is unclear are settled by reading the slot where that is possible, and verify() gives the
  // final verdict. A long rename in the plan means that the long names have to answer before any
  // step is sent.
  const bool longStep = std::any_of(plan.begin(), plan.end(), isLongRenameStep);
  if (longStep) {
    const std::string probe = "probe 12 " + hexByte(longNamesOp(kind));
    if (!co_await probeLongNames(kind)) {
      // The same silence has two meanings: a pedal known to have long names is not answering,
      // while one not known to have them lacks the operation.
      if (caps.longNames) co_return noAnswer(kind, caps);
      // Such firmware acknowledges the long rename and drops it: nothing may be sent.
      log(probe + ": NO REPLY -> this firmware has no long names (stock or Qor <= 0.3). It would ACK 11 " +
          hexByte(longNamesOp(kind)) + " with OK and silently ignore it, so nothing was sent.");
      co_return QorOpResult{false, "Firmware without long names: nothing was written",
          std::nullopt, QorOpCode::notOnFirmware};
    }
    log(probe + ": Qor long names available");
  } else {
    const Bytes stock = QorProtocol::namesRequest(kind);
    co_await request(stock, stock);
  }

  // Seeded with what upload() has already stored, so that a later failure message accounts for it.
  std::vector<QorWrite> written = std::move(alreadyWritten);
  std::optional<std::string> failure;
  // Turned off where all frames were acknowledged without a commit: writtenNote() then does not
  // claim that nothing was written.
  bool failedStep = true;
  for (const QorWrite& step : plan) {
    QorWriteOptions options;
    options.commitDomain = step.commitDomain;
    if (isLongRenameStep(step)) options.commitWait = kLongRenameCommitWait;
    const QorWriteResult result = co_await session_.write(step.bytes, options);
    log(step.label + ": " + result.text() + " (" + std::to_string(frameCount(step.bytes)) + " frames)");
    if (result.ok()) {
      written.push_back(step);
      continue;
    }
    if (result.status == QorWriteStatus::notCommitted) {
      // An expected name gives verify() something to decide on, so the step counts as written for
      // now. Without one verify() compares nothing, so the missing commit has to count as a
      // failure.
      if (expected) {
        log("  (no 12 1B seen: the read-back below decides)");
        written.push_back(step);
        continue;
      }
      failure = step.label +
                ": every frame ACKed but the pedal did not confirm saving it (no flash commit) \u2014 power-cycle the "
                "pedal, then retry";
      failedStep = false;
      break;
    }
    if (result.status == QorWriteStatus::nak) {
      failure = step.label + ": refused by the pedal (status " + std::to_string(result.nakCode.value_or(0)) + ")";
      break;
    }
    // No acknowledgement: the slot's name (or its used flag) tells whether the step went through.
    if (expected && isRenameStep(step)) {
      if (!caps.longNames && slot > 5) {
        const std::string message = step.label + ": no ACK from the pedal, and " + kNoFarNames + ": whether " +
                                    slotText(kind, slot) + " now reads " + inQuotes(*expected) +
                                    " is unknown. Rename it again to be sure (a rename never touches the slot data).";
        log(message);
        co_return QorOpResult{false, message, std::nullopt, QorOpCode::failed};
      }
      // A result of failed runs on to the common failure text below; silent gets its own message,
      // since the pedal may need a restart.
      const RenameRecovery recovery = co_await recoverRename(kind, slot, step, *expected, caps);
      if (recovery == RenameRecovery::written) {
        written.push_back(step);
        continue;
      }
      if (recovery == RenameRecovery::silent) {
        const std::string message =
            step.label + ": no ACK, and the pedal no longer answers (no reply to the name check 12 " +
            hexByte(caps.longNames ? longNamesOp(kind) : stockNamesOp(kind)) + " either). " +
            pedalSilentNote(kind, slot, written, *expected);
        log(message);
        co_return QorOpResult{false, message, std::nullopt, QorOpCode::noAnswer};
      }
    } else if (isDeleteStep(step)) {
      // A delete is not sent again from here: only a list that shows the slot as unused turns the
      // lost acknowledgement into a success.
      const bool cleared = co_await slotUnusedNow(kind, slot, caps);
      if (cleared) {
        log(step.label + ": no ACK, but " + slotText(kind, slot) + " reads unused: the ACK was lost, the delete went "
                         "through");
        written.push_back(step);
        continue;
      }
    }
    failure = step.label + ": no ACK from the pedal";
    break;
  }
  if (failure) {
    const std::string message = trimmed(*failure + ". " + writtenNote(kind, slot, written, failedStep));
    log(message);
    co_return QorOpResult{false, message, std::nullopt, QorOpCode::failed};
  }

  QorOpResult result = co_await verify(kind, slot, expected, caps, longStep);
  // With an upload among the written steps, the name check can fail although the data is stored. A
  // slot that still reads the upload's name lacks just its rename, so the note about the missing
  // long name fits; with another name or no list the user is asked to check the slot.
  const auto upload = std::find_if(written.begin(), written.end(), isUploadStep);
  if (!result.ok && upload != written.end()) {
    if (slotName(result.names, slot) == stepName(*upload)) {
      result.message += ". " + writtenNote(kind, slot, written);
    } else {
      result.message += ". The " + label(kind) + " upload was written; check slot " + std::to_string(slot) +
                        " before using it.";
    }
  }
  co_return result;
}

QCoro::Task<QorOpResult> QorOps::verify(QorKind kind, int slot, std::optional<std::string> expected,
                                        QorCapabilities caps, bool longStep) {
  std::optional<std::vector<QorSlotName>> list;
  if (caps.longNames) {
    // A long rename may take the pedal a while to store: its name is polled for a few seconds.
    const Millis start = clock_->now();
    while (true) {
      std::optional<std::vector<QorSlotName>> read = co_await readLongNames(kind);
      if (read) list = std::move(read);
      // One read is enough when no name is expected or no long rename was made. Otherwise the poll
      // ends on the expected name or after kLongRenameVerify, tested after the read, so at least
      // one read takes place.
      if (!expected || slotName(list, slot) == expected || !longStep || clock_->now() - start >= kLongRenameVerify) {
        break;
      }
      co_await clock_->sleep(kPollPause);
    }
  } else if (slot <= 5) {
    list = co_await readStockNames(kind);
  }
  if (!list) {
    // Silence is a failure only when there is a name to confirm; otherwise the steps already
    // carried out stand as the result.
    if (expected) co_return QorOpResult{false, "read-back: no reply", std::nullopt, QorOpCode::failed};
    co_return QorOpResult{true, "done (no read-back available)", std::nullopt, QorOpCode::done};
  }
  const std::string slotLabel = slotText(kind, slot);
  const std::optional<std::string> name = slotName(list, slot);
  if (!expected || name == expected) {
    const std::string message =
        expected ? "verified: " + slotLabel + " = " + inQuotes(*expected) + " (" + std::to_string(expected->size()) +
                       " characters)"
                 : "done: " + slotLabel;
    log(message);
    co_return QorOpResult{true, message, list, QorOpCode::done};
  }
  const std::string message =
      "VERIFY FAILED: " + slotLabel + " reads " + inQuotes(name.value_or("?")) + ", expected " + inQuotes(*expected);
  log(message);
  co_return QorOpResult{false, message, list, QorOpCode::failed};
}

QCoro::Task<QorOps::NameNow> QorOps::slotNameNow(QorKind kind, int slot, QorCapabilities caps) {
  // Keeps two cases apart: no reply at all, and a reply whose list gives no name for the slot.
  // recoverRename() gives up on the first but sends again on the second.
  if (caps.longNames) {
    const LongNamesCheck check = co_await longNamesChecked(kind);
    co_return NameNow{check.answered, slotName(check.names, slot)};
  }
  if (slot > 5) co_return NameNow{};
  const std::optional<std::vector<QorSlotName>> list = co_await readStockNames(kind);
  co_return NameNow{list.has_value(), slotName(list, slot)};
}

QCoro::Task<bool> QorOps::slotUnusedNow(QorKind kind, int slot, QorCapabilities caps) {
  std::optional<std::vector<QorSlotName>> list;
  if (caps.longNames) {
    list = (co_await longNamesChecked(kind)).names;
  } else if (slot <= 5) {
    list = co_await readStockNames(kind);
  }
  const QorSlotName* entry = entryOf(list, slot);
  // A missing list or entry counts as not unused, so a silent pedal does not pass for a finished
  // delete.
  co_return entry != nullptr && !entry->used;
}

QCoro::Task<RenameRecovery> QorOps::recoverRename(QorKind kind, int slot, QorWrite step, std::string expected,
                                                  QorCapabilities caps) {
  // Asks for the name first, sends the rename at most once more, and asks again only if that write
  // too goes unacknowledged. The order matters: a rename that did go through needs no second
  // write.
  const std::string slotLabel = slotText(kind, slot);
  const NameNow now = co_await slotNameNow(kind, slot, caps);
  if (!now.answered) {
    log(step.label + ": no ACK and no reply to the name check: the pedal does not answer");
    co_return RenameRecovery::silent;
  }
  if (now.name == expected) {
    log(step.label + ": no ACK, but " + slotLabel + " already reads " + inQuotes(expected) +
        ": the ACK was lost, the rename went through");
    co_return RenameRecovery::written;
  }
  log(step.label + ": no ACK; " + slotLabel + " reads " + inQuotes(now.name.value_or("?")) +
      ": sending the rename once more");
  co_await clock_->sleep(kPollPause);
  QorWriteOptions options;
  options.commitDomain = step.commitDomain;
  options.commitWait = kLongRenameCommitWait;
  const QorWriteResult again = co_await session_.write(step.bytes, options);
  log(step.label + " (again): " + again.text());
  // A missing commit notice is accepted, because runPlan() has the name read back once the plan is
  // through.
  if (again.ok() || again.status == QorWriteStatus::notCommitted) co_return RenameRecovery::written;
  if (again.status == QorWriteStatus::nak) co_return RenameRecovery::failed;
  const NameNow after = co_await slotNameNow(kind, slot, caps);
  if (!after.answered) co_return RenameRecovery::silent;
  co_return after.name == expected ? RenameRecovery::written : RenameRecovery::failed;
}

// Called where the capabilities include long names but the check got no reply. The code noAnswer
// keeps this apart from notOnFirmware, so a silent pedal is not reported as firmware without long
// names.
QorOpResult QorOps::noAnswer(QorKind kind, const QorCapabilities& caps) {
  const std::string op = hexByte(longNamesOp(kind));
  log("probe 12 " + op + ": NO REPLY to " + std::to_string(tries) + " tries, although this pedal answered it at connect (" +
      caps.label() + "): no answer from the pedal, nothing was sent.");
  return {false,
          "No answer from the pedal (long-name check 12 " + op + ", " + std::to_string(tries) +
              " tries): nothing was written. Check the USB cable / Bluetooth link and that Helvaran Manager is closed, "
              "then retry.",
          std::nullopt, QorOpCode::noAnswer};
}

// Describes what is already on the pedal when a plan did not succeed. An upload outranks the list
// of labels, because its data lies under a shortened name the user has to know. With nothing
// written, failedStep chooses between saying so and an empty text.
std::string QorOps::writtenNote(QorKind kind, int slot, const std::vector<QorWrite>& written, bool failedStep) {
  const auto upload = std::find_if(written.begin(), written.end(), isUploadStep);
  if (upload != written.end()) {
    const std::string name = stepName(*upload);
    return "The " + label(kind) + " data was written to slot " + std::to_string(slot) + " under its first " +
           std::to_string(name.size()) + " characters (" + inQuotes(name) +
           "); the long name is missing: use Name\u2026 to set it.";
  }
  if (!written.empty()) {
    std::string labels;
    for (const QorWrite& step : written) labels += (labels.empty() ? "" : ", ") + step.label;
    return "Already written: " + labels + ".";
  }
  return failedStep ? "Nothing was written." : "";
}

// Advice for a pedal that fell silent during a rename. With an upload in `written` the slot's data
// is known to be there and just the name is open; without one the slot may read the old or the
// expected name, depending on whether the rename arrived.
std::string QorOps::pedalSilentNote(QorKind kind, int slot, const std::vector<QorWrite>& written,
                                    const std::string& expected) {
  std::string note =
      "If the pedal's screen is frozen, switch it off and on (or press the reset button on the back). ";
  const std::string slotNumber = std::to_string(slot);
  const auto upload = std::find_if(written.begin(), written.end(), isUploadStep);
  if (upload != written.end()) {
    const std::string name = inQuotes(stepName(*upload));
    return note + "The " + label(kind) + " data is in slot " + slotNumber + " (it was read back under " + name +
           " before the rename). After the restart, reopen this dialog: if slot " + slotNumber + " shows " + name +
           " instead of " + inQuotes(expected) + ", use Name\u2026 to set the full name.";
  }
  return note + "After the restart, reopen this dialog and check slot " + slotNumber +
         ": it reads either its previous name or " + inQuotes(expected) + " (a rename never touches the slot data).";
}

}  // namespace zumbralo
