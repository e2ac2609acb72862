// The backup runner's writes: one preset written and proved by reading it back (by slot, or by
// record with its knobs repaired through the edit buffer), and the restore run over a plan.
#include <algorithm>
#include <cstdio>
#include <set>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/model/nam_record_compare.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/nam/nam_store_ops.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/backup/qor_backup_runner.h"
#include "zumbralo/backup/qor_backup_text.h"
#include "zumbralo/backup/qor_preset_writes.h"
#include "zumbralo/qor/midi/qor_midi_transfer.h"
#include "zumbralo/qor/midi/qor_pedal_assign.h"
#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/completer.h"

namespace zumbralo {

namespace {

std::string fixesText(const std::vector<QorKnobFix>& fixes, bool should = false) {
  std::vector<std::string> parts;
  for (const QorKnobFix& f : fixes) parts.push_back(qorKnobFixText(f, should));
  return backup_text::joined(parts, ", ");
}

bool contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// An undecodable record gives an empty name here instead of letting the FormatError out, since the
// name serves only progress text and the save.
std::string nameOf(const Bytes& record) {
  try {
    return QorPresetRecord::decode(record).name();
  } catch (const FormatError&) {
    return "";
  }
}

// "committed" and "not committed" of a write that asked for the notice both took the write.
QorWriteResult taken(QorWriteResult result) {
  // Callers can then test ok() alone. Whoever needs to know whether the notice arrived has to look
  // at the status before this call, as writeRecord does for recordCommit_. A nak passes through
  // with its code, which the retry rules depend on.
  if (result.status == QorWriteStatus::committed || result.status == QorWriteStatus::notCommitted) {
    return QorWriteResult{QorWriteStatus::acked, std::nullopt};
  }
  return result;
}

}  // namespace

// True only when the pedal has reported its info, bit 0x800 of caps2 is set and the family is one
// of three. Without info the answer is false, and presets then go out with 11 4F.
bool QorBackupRunner::slotWriteOn() const {
  const std::optional<QorInfo>& info = capabilities_.info;
  if (!info || (info->caps2 & 0x800) == 0) return false;
  const DeviceModel f = qorInfoFamily(*info);
  return f == DeviceModel::cinderVane || f == DeviceModel::emberCrate || f == DeviceModel::torvane2;
}

bool QorBackupRunner::namTarget() const { return namEngineOf(capabilities_.info); }

// Torvane 2 is read with 0x35, and every other family, or a pedal without info, with 0x34.
std::uint8_t QorBackupRunner::scenesOp() const {
  const std::optional<QorInfo>& info = capabilities_.info;
  return info && qorInfoFamily(*info) == DeviceModel::torvane2 ? 0x35 : 0x34;
}

// The number picks the record size that misfit accepts and goes into each 11 34 message. A pedal
// without info counts as family 1, so an Ember Crate needs its info before its records fit.
int QorBackupRunner::family() const {
  const std::optional<QorInfo>& info = capabilities_.info;
  return info && qorInfoFamily(*info) == DeviceModel::emberCrate ? 2 : 1;
}

// None means the record has the exact size for this family. Otherwise the result is the finished
// message for the user. It is asked before anything is sent, so a refused record leaves the
// pedal's preset untouched.
std::optional<std::string> QorBackupRunner::misfit(int index, const Bytes& record) const {
  if (record.size() == qorRecordBytesOfFamily(family())) return std::nullopt;
  return backup_text::presetLabel(index) + ": not written (a record of " + std::to_string(record.size()) +
         " bytes does not fit this pedal)";
}

// What the read-back is compared with, not what is sent. Without bit 0x400 in caps both footswitch
// masks are expected as zero, so a record sent with fs1Mask 5 is proved against one with fs1Mask
// 0. That branch decodes the record, so one that does not decode throws FormatError here.
Bytes QorBackupRunner::expectedOf(const Bytes& record) const {
  const std::optional<QorInfo>& info = capabilities_.info;
  if (info && (info->caps & 0x400) != 0) return record;
  return QorPresetRecord::decode(record).copyWith({.fs1Mask = 0u, .fs2Mask = 0u}).encode();
}

// No read-back is never a match. On a NAM target a record that fails the first comparison gets a
// second chance with the NAM one; other pedals have only the first.
bool QorBackupRunner::matches(const std::optional<Bytes>& readBack, const Bytes& expected) const {
  if (!readBack) return false;
  if (qorSameStoredPreset(*readBack, expected, knobsOf)) return true;
  return namTarget() && namSameStoredPreset(*readBack, expected);
}

// Returns once no message has arrived for quietGap, or after quietMax at the latest, so a pedal
// that keeps talking cannot hold the run forever. With a gap of 300 ms and a message at 200 ms,
// the wait ends at 500 ms.
QCoro::Task<void> QorBackupRunner::quietLineWait() {
  Completer<void> done;
  Clock& clock = *clock_;
  const Millis gap = quietGap;
  // The timer id is shared because the listener replaces it at each message, and the code after
  // the wait must cancel the newest timer, not the first.
  auto quiet = std::make_shared<TimerId>(clock.schedule(gap, [done]() mutable { done.complete(); }));
  const TimerId cap = clock.schedule(quietMax, [done]() mutable { done.complete(); });
  {
    // Held only while waiting: every message from the pedal starts the quiet gap again.
    Subscription heard = session_.wire()->messages().listen([&clock, quiet, done, gap](const Bytes&) {
      // Without this cancel the older timer would still fire and end the wait before the line had
      // been quiet for a full gap.
      clock.cancel(*quiet);
      *quiet = clock.schedule(gap, [done]() mutable { done.complete(); });
    });
    co_await done;
  }
  // Only one of the two timers ended the wait; the other may still be pending and is dropped here.
  clock.cancel(*quiet);
  clock.cancel(cap);
}

// Sends one record with 11 4F and learns on the way whether this pedal announces its commits.
// recordCommit_ starts as unknown; the first write then settles it as yes or no. The result says
// only that the write was taken, so callers still read the preset back.
QCoro::Task<QorWriteResult> QorBackupRunner::writeRecord(QorSession& session, int index, Bytes record) {
  Bytes message = qorPresetRecordWrite(index, record);
  // A pedal known not to send the notice is no longer asked for it, which spares a full commitWait
  // on every later preset.
  if (recordCommit_ == Notice::no) co_return co_await session.write(std::move(message));
  QorWriteOptions options;
  options.commitDomain = 2;
  options.commitWait = commitWait;
  const QorWriteResult result = co_await session.write(std::move(message), options);
  if (result.status == QorWriteStatus::committed) {
    recordCommit_ = Notice::yes;
  } else if (result.status == QorWriteStatus::notCommitted) {
    // Only an unknown state turns to no. After one notice has been seen, a single missing one is
    // logged and later writes go on waiting for it.
    if (recordCommit_ == Notice::unknown) recordCommit_ = Notice::no;
    log("11 4F " + std::to_string(index) + ": no 12 1B 02 within " + std::to_string(commitWait.count()) + " ms");
  }
  co_return taken(result);
}

// Writes record, scenes and EXP A–D in one 11 34 message and proves each part by reading it back.
// None means written and proved. An outcome with fallback true sends the caller to 11 4F with
// select and save; with fallback false the caller stops the restore with the message.
QCoro::Task<std::optional<QorSlotWriteOutcome>> QorBackupRunner::writeBySlot(QorSession& session, QorRestorePlan plan,
                                                                             QorBackupPreset preset, Bytes record,
                                                                             Bytes expected) {
  const int i = preset.index;
  const std::string label = backup_text::presetLabel(i);
  if (std::optional<std::string> refused = misfit(i, record)) co_return QorSlotWriteOutcome{false, std::move(*refused)};
  const auto dropAt = plan.dropBlocks.find(i);
  // Block slots whose scenes and EXP assignments the plan leaves out. A drop set of {4} removes
  // the scene block of slot 4 and every pedal assigned to slot 4, while the rest of the preset is
  // still sent.
  const std::set<int> drop = dropAt == plan.dropBlocks.end() ? std::set<int>{} : dropAt->second;
  QorSceneBlocks scenes;
  if (contains(plan.scenes, i)) {
    for (const auto& [slot, block] : qorLiveSceneBlocks(preset.scenes, record))
      if (!drop.count(slot)) scenes.set(slot, block);
  }
  QorPedalAssigns pedals;
  const bool withPedals = contains(plan.midiPedals, i);
  // A preset planned for EXP A–D but holding no block leaves pedals empty. The empty assignment is
  // still sent, and is compared in the read-back below.
  if (withPedals && preset.midiPedals) {
    for (const auto& [exp, assign] : parseQorPedalBlock(*preset.midiPedals))
      if (!drop.count(assign.slot)) pedals.emplace(exp, assign);
  }
  const Bytes blob = buildQorSceneBlob(scenes);
  const Bytes sentPedals = qorPedalData(pedals);
  // The || terms are grouped before the ?:, so any one of them gives 3: a pins callback alone is
  // enough, even with no scene and no pedal to send. Only when all three are missing is it 1.
  const int flags = pins || !scenes.empty() || !pedals.empty() ? 3 : 1;
  const Bytes message = qorSlotWrite(i, record, sentPedals, blob, flags, family());

  QorWriteResult result;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) {
      log(label + ": 11 34 " + result.text() + ", writing it again");
      co_await clock_->sleep(retryPause);
    }
    QorWriteOptions options;
    options.commitDomain = 2;
    options.commitWait = commitWait;
    result = taken(co_await session.write(message, options));
    if (result.ok()) break;
    // A nak with code 1 or 4 is worth a second try, as is a failure that is not a nak. Any other
    // nak code would only come back the same way, so the loop ends at once.
    if (result.status == QorWriteStatus::nak && result.nakCode != 1 && result.nakCode != 4) break;
  }
  if (!result.ok()) {
    // Code 5 falls back, because the scenes and EXP A–D can still go through the edit buffer. Code
    // 3 and whatever is left end the restore at this preset.
    if (result.status == QorWriteStatus::nak && result.nakCode == 5) {
      co_return QorSlotWriteOutcome{true, "11 34 status 5 (record written, scenes / EXP A\u2013D not)"};
    }
    if (result.status == QorWriteStatus::nak && result.nakCode == 3) {
      co_return QorSlotWriteOutcome{false, label + ": not written (its scenes leave no room for EXP A\u2013D)"};
    }
    co_return QorSlotWriteOutcome{false, label + ": not written (11 34 " + result.text() + ")"};
  }
  std::optional<Bytes> back = co_await readRecord(i);
  // One mismatch is not final: after retryPause the record is read a second time, and only that
  // second answer decides.
  if (!matches(back, expected)) {
    co_await clock_->sleep(retryPause);
    back = co_await readRecord(i);
  }
  if (!matches(back, expected)) {
    if (back) log(label + ": 11 34 read-back differs: " + backup_text::joined(qorRecordDiff(*back, expected), "; "));
    co_return QorSlotWriteOutcome{true, std::string("11 34 read back ") + (back ? "a different preset" : "nothing")};
  }
  if (!scenes.empty()) {
    const std::optional<Bytes> read = co_await readScenes(i, scenesOp());
    // The record is proved first because this comparison takes the record read back as well as the
    // one sent. Scenes are read only when some were sent.
    if (!qorSameLiveScenes(read, *back, blob, record)) {
      co_return QorSlotWriteOutcome{true, "11 34: its scenes read back different"};
    }
  }
  if (withPedals && pedalReads_) {
    // Both sides are compared in encoded form. A reply without a block counts as no assignments,
    // so it passes only if none were sent. Where pedalReads_ is false, EXP A–D go unproved.
    const QorPedalsReadBack read = co_await readPedals(i);
    const QorPedalAssigns readAssigns = read.block ? parseQorPedalBlock(*read.block) : QorPedalAssigns{};
    if (qorPedalData(readAssigns) != sentPedals) {
      co_return QorSlotWriteOutcome{true, "11 34: its EXP A\u2013D read back different"};
    }
  }
  co_return std::nullopt;
}

// Writes a single preset outside a restore: none on success, else the text of the problem. The
// slot write carries no scenes and no EXP assignments. A record that reads back changed is
// reported, not repaired through the edit buffer as restore does.
QCoro::Task<std::optional<std::string>> QorBackupRunner::writePresetChecked(int index, Bytes record) {
  const std::string label = backup_text::presetLabel(index);
  QorSessionOptions options;
  options.readTimeout = session_.readTimeout();
  options.sendTimeout = session_.sendTimeout();
  options.retries = 3;
  if (std::optional<std::string> refused = misfit(index, record)) co_return refused;
  // A session of its own on the same wire, so that the ack timeout and the three retries apply to
  // these writes and leave session_ as it is.
  QorSession session(session_.wire(), clock_, writeAckTimeout.value_or(session_.ackTimeout()), log_, options);
  const Bytes expected = expectedOf(record);

  QorWriteResult result;
  bool bySlot = false;
  if (slotWriteOn()) {
    bySlot = true;
    const Bytes message =
        qorSlotWrite(index, record, qorPedalData({}), buildQorSceneBlob(QorSceneBlocks{}), 1, family());
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt > 0) {
        log(label + ": 11 34 " + result.text() + ", writing it again");
        co_await clock_->sleep(retryPause);
      }
      QorWriteOptions write;
      // slotCommit_ is learned like recordCommit_, but apart from it, because 11 34 and 11 4F may
      // differ in sending the notice. writeBySlot neither reads nor changes it and always asks.
      if (slotCommit_ != Notice::no) {
        write.commitDomain = 2;
        write.commitWait = commitWait;
      }
      result = co_await session.write(message, write);
      if (result.status == QorWriteStatus::committed) {
        slotCommit_ = Notice::yes;
      } else if (result.status == QorWriteStatus::notCommitted) {
        if (slotCommit_ == Notice::unknown) slotCommit_ = Notice::no;
        log(label + ": 11 34 brought no 12 1B 02 within " + std::to_string(commitWait.count()) + " ms");
      }
      result = taken(result);
      if (result.ok()) break;
      if (result.status == QorWriteStatus::nak && result.nakCode != 1 && result.nakCode != 4) break;
    }
    if (!result.ok()) log(label + ": 11 34 " + result.text() + "; written with 11 4F");
  }
  // Every failed slot write ends up here, whatever its nak code, unlike in writeBySlot, where some
  // codes stop the run. There is nothing but the record to lose, and 11 4F carries that in full.
  if (!bySlot || !result.ok()) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt > 0) {
        log(label + ": 11 4F " + result.text() + ", writing it again");
        co_await clock_->sleep(retryPause);
      }
      result = co_await writeRecord(session, index, record);
      if (result.ok()) break;
    }
  }
  if (!result.ok()) co_return label + ": not written (" + result.text() + ")";
  std::optional<Bytes> back = co_await readRecord(index);
  if (!matches(back, expected)) {
    co_await clock_->sleep(retryPause);
    back = co_await readRecord(index);
  }
  if (matches(back, expected)) co_return std::nullopt;
  if (back) log(label + ": read-back differs: " + backup_text::joined(qorRecordDiff(*back, expected), "; "));
  co_return label + ": the pedal reads back " + (back ? "a different preset" : "nothing");
}

// A start of 0 runs the sections first and then the presets. A larger start resumes at that
// position in plan.presets and skips the sections. On a stop, stoppedAt is the start to pass next
// time; a failed model or slot upload gives 0, so the sections run again from the top.
QCoro::Task<QorRestoreResult> QorBackupRunner::restore(QorBackup backup, QorRestorePlan plan, int start,
                                                       QorSavePreset save, QorSelectPreset select) {
  QorRestoreResult out;
  out.notes = plan.notes;
  std::vector<std::string>& notes = out.notes;
  std::set<int> secondPart;
  for (const int i : plan.scenes) secondPart.insert(i);
  for (const int i : plan.midiPedals) secondPart.insert(i);
  const int sectionSteps = static_cast<int>(plan.namModels.size()) + (plan.midiMap ? 1 : 0) +
                           static_cast<int>(plan.settings.size()) + (plan.globalEq ? 1 : 0) + plan.geqSteps() +
                           static_cast<int>(plan.uploads.size());
  // secondPart is a set, so a preset with both scenes and EXP A–D is one step. With 2 settings,
  // the Global EQ, 10 presets and 3 presets with a second part, the total is 2 + 1 + 10 + 3 = 16,
  // and a resumed run begins at 3.
  total_ = sectionSteps + static_cast<int>(plan.presets.size()) + static_cast<int>(secondPart.size());
  done_ = start > 0 ? sectionSteps : 0;
  const auto step = [this](const std::string& text) {
    ++done_;
    if (progress) progress(text, done_, total_);
  };
  // Fills the shared result and returns a copy, so the notes gathered before the stop reach the
  // caller too.
  const auto stop = [&out](std::string text, int at) {
    out.ok = false;
    out.text = std::move(text);
    out.stoppedAt = at;
    return out;
  };
  // What the pedal refused in this run is not counted as restored.
  int settingsRefused = 0;
  int geqRefused = 0;

  if (start == 0) {
    NamStoreOps nam(session_, clock_, log_);
    for (const NamBackupModel& model : plan.namModels) {
      // Each upload waits for the line to fall quiet, so that messages still arriving from the
      // step before do not mix with its replies.
      co_await quietLineWait();
      const NamOpResult loaded = co_await nam.upload(model.slot, model.nam3(), model.name);
      if (!loaded.ok) co_return stop("NAM model " + model.label() + ": " + loaded.message, 0);
      step("NAM model " + model.label());
    }
    if (plan.midiMap) {
      QorSessionOptions options;
      options.readTimeout = session_.readTimeout();
      options.sendTimeout = session_.sendTimeout();
      options.retries = 2;
      QorSession commit(session_.wire(), clock_, writeAckTimeout.value_or(session_.ackTimeout()), log_, options);
      const QorMidiCustomWriteResult written =
          co_await qorWriteMidiCustom(session_, commit, plan.midiMap->entries, plan.midiMap->options);
      // The read-back decides, not the result of the write, which only supplies the wording of the
      // note. A map that does not match is noted and the run goes on.
      const QorMidiTableRead read = co_await qorReadMidiTable(session_, 1);
      if (!read.table && !read.noReply) log("12 39: " + read.problem);
      if (!QorBackup::sameMidiMap(read.table, *plan.midiMap)) {
        notes.push_back("Custom MIDI map: not restored (" + written.message() + ")");
      }
      step("Custom MIDI map");
    }
    std::optional<QorInfo> info = capabilities_.info;
    for (const auto& [id, value] : plan.settings) {
      const std::optional<QorSetting> setting = qorSettingById(id);
      if (setting && ops_) {
        QorVerified<QorInfo> written = co_await ops_->writeSetting(*setting, value, info);
        if (!written.result.ok) {
          notes.push_back("Qor setting " + label(*setting) + ": " + written.result.message);
          ++settingsRefused;
        }
        co_await quietLineWait();
        // The next setting is written against the info just read back. With the info from the
        // start, it would be handed values older than the settings already restored. capabilities_
        // itself stays unchanged.
        if (written.readBack) info = std::move(written.readBack);
      } else {
        ++settingsRefused;
      }
      step("Qor settings");
    }
    // Counts as a step whether or not the pedal took it; a refusal is noted and never ends the
    // run. Slots count from 0 here and from 1 in the texts.
    const auto activate = [&](int slot) -> QCoro::Task<void> {
      QorWriteResult r;
      if (ops_) r = co_await ops_->recallGeqSlot(slot);
      if (!r.ok()) {
        notes.push_back("Global EQ slot " + std::to_string(slot + 1) + ": not made active (" + r.text() + ")");
        ++geqRefused;
      }
      step("Global EQ slot " + std::to_string(slot + 1));
    };
    // The order matters: 11 3A names no slot and sets the active Global EQ, so the slot meant to
    // receive it is made active first. The stored slots follow, and geqActive comes last so that
    // none of these writes decides which slot stays active.
    if (plan.geqInto) co_await activate(*plan.geqInto);
    if (plan.globalEq) {
      Bytes message{0x11, 0x3A};
      message.insert(message.end(), plan.globalEq->begin(), plan.globalEq->end());
      const QorWriteResult r = co_await session_.write(std::move(message));
      if (!r.ok()) {
        notes.push_back("Global EQ: refused (" + r.text() + ")");
        ++geqRefused;
      }
      step("Global EQ");
    }
    for (const QorGeqSlotRestore& slot : plan.geqSlots) {
      bool refused = false;
      if (slot.raw) {
        QorWriteResult r;
        if (ops_) r = co_await ops_->writeGeqSlot(slot.slot, *slot.raw);
        if (!r.ok()) {
          notes.push_back("Global EQ slot " + std::to_string(slot.slot + 1) + ": refused (" + r.text() + ")");
          refused = true;
        }
      }
      if (slot.name) {
        QorWriteResult r;
        if (ops_) r = co_await ops_->renameGeqSlot(slot.slot, *slot.name);
        if (!r.ok()) {
          notes.push_back("Global EQ slot " + std::to_string(slot.slot + 1) + " name \"" + *slot.name +
                          "\": refused (" + r.text() + ")");
          refused = true;
        }
      }
      // A slot whose data and name are both refused counts once, as it is one step; the final text
      // compares refusals with steps.
      if (refused) ++geqRefused;
      step("Global EQ slot " + std::to_string(slot.slot + 1));
    }
    if (plan.geqActive) co_await activate(*plan.geqActive);
    for (const QorBackupSlot& slot : plan.uploads) {
      co_await quietLineWait();
      co_await clock_->sleep(uploadPause);
      const std::string kind = qorSlotLabel(slot.kind);
      // This result stands when ops_ is missing, so a planned upload without operations stops the
      // run instead of passing as done.
      QorOpResult r{false, "no operations", std::nullopt, QorOpCode::failed};
      if (ops_) r = co_await ops_->upload(slot.kind, slot.slot, slot.data, slot.name, capabilities_);
      if (!r.ok) co_return stop(kind + " " + std::to_string(slot.slot) + ": " + r.message, 0);
      step(kind + " " + std::to_string(slot.slot));
    }
  }

  // The presets, each proved by reading it back.
  QorSessionOptions presetOptions;
  presetOptions.readTimeout = session_.readTimeout();
  presetOptions.sendTimeout = session_.sendTimeout();
  presetOptions.retries = 3;
  QorSession presets(session_.wire(), clock_, writeAckTimeout.value_or(session_.ackTimeout()), log_, presetOptions);
  std::map<int, const QorBackupPreset*> byIndex;
  // The pointers stay valid across the awaits because backup is a by-value parameter kept in the
  // coroutine frame. If an index occurs twice, the later preset wins.
  for (const QorBackupPreset& p : backup.presets) byIndex[p.index] = &p;
  const bool stomp = capabilities_.info && (capabilities_.info->caps & 0x400) != 0;
  std::set<int> bySlot;
  int written = 0;
  // A record the plan holds for this preset replaces the one from the backup. Writing, comparing
  // and the later scene save must all use this choice, or the proof would test another record.
  const auto recordFor = [&plan](const QorBackupPreset& p) {
    const auto it = plan.records.find(p.index);
    return it == plan.records.end() ? p.record : it->second;
  };
  // p is a position in plan.presets, not a preset number, and it is what stop reports. With
  // presets {3, 7, 9}, a failure at preset 7 gives 1.
  for (int p = std::max(start, 0); p < static_cast<int>(plan.presets.size()); ++p) {
    const int i = plan.presets[static_cast<std::size_t>(p)];
    const auto found = byIndex.find(i);
    if (found == byIndex.end()) continue;
    const QorBackupPreset& preset = *found->second;
    const std::string label = backup_text::presetLabel(i);
    const Bytes record = recordFor(preset);
    const std::string name = nameOf(record);
    if (std::optional<std::string> refused = misfit(i, record)) co_return stop(std::move(*refused), p);
    const Bytes expected = expectedOf(record);
    bool done = false;
    if (slotWriteOn()) {
      const std::optional<QorSlotWriteOutcome> outcome = co_await writeBySlot(presets, plan, preset, record, expected);
      if (!outcome) {
        bySlot.insert(i);
        done = true;
      } else if (!outcome->fallback) {
        co_return stop(outcome->message, p);
      } else {
        log(label + ": " + outcome->message + "; written the old way (11 4F + select / save)");
      }
    }
    if (!done) {
      QorWriteResult result;
      for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
          log(label + ": 11 4F " + result.text() + ", writing it again");
          co_await clock_->sleep(retryPause);
        }
        result = co_await writeRecord(presets, i, record);
        if (result.ok()) break;
      }
      if (!result.ok()) co_return stop(label + ": not written (" + result.text() + ")", p);
      std::optional<Bytes> back = co_await readRecord(i);
      if (!matches(back, expected)) {
        log(label + ": the read-back differs, asking again");
        co_await clock_->sleep(retryPause);
        back = co_await readRecord(i);
      }
      const bool repair = back && select && save;
      std::optional<std::vector<QorKnobFix>> fixes;
      std::vector<std::pair<int, int>> pinned;
      if (repair) {
        // Worked out only when the read-back differs. If qorKnobFixes gives nothing, only pinned
        // knobs are written.
        if (!matches(back, expected)) fixes = qorKnobFixes(*back, expected, knobsOf);
        // Pinned knobs are written even when the record already matches, so a pin alone is enough
        // to cause a select and save.
        if (pins) pinned = pins(expected);
      }
      std::vector<QorKnobFix> writes;
      const QorPresetRecord decoded = QorPresetRecord::decode(expected);
      for (const auto& [block, parameter] : pinned) writes.push_back({block, parameter, decoded.param(block, parameter)});
      if (fixes) {
        for (const QorKnobFix& f : *fixes) {
          const bool isPinned = std::any_of(pinned.begin(), pinned.end(), [&](const std::pair<int, int>& pin) {
            return pin.first == f.block && pin.second == f.parameter;
          });
          // A pinned knob already carries its expected value, so its fix is left out and the knob
          // is written once.
          if (!isPinned) writes.push_back(f);
        }
      }
      // The first pass writes the pins and the fixes, the second only the knobs still different
      // after the save. A record that matches after the first pass leaves writes empty and ends
      // the loop.
      for (int pass = 0; pass < 2 && !writes.empty() && select && save; ++pass) {
        if (pass == 0 && fixes && !fixes->empty()) {
          log(label + ": the pedal changed " + fixesText(*fixes) + " on 11 4F: written again through the edit buffer");
        } else if (pass == 1) {
          log(label + ": still different after the save: " + fixesText(writes) + ", once more");
        }
        bool ok = co_await select(i);
        for (const QorKnobFix& w : writes) {
          if (!ok) break;
          const std::optional<Bytes> message = QorProtocol::appMessageOfFrame(
              buildParameterWriteFrame(static_cast<std::uint32_t>(w.block), static_cast<std::uint32_t>(w.parameter),
                                       w.value));
          // A frame that yields no message counts as a failed write. Any failure skips the
          // remaining knobs and the save, so a half-edited preset is not stored.
          ok = false;
          if (message) ok = (co_await session_.write(*message)).ok();
        }
        if (ok) {
          ok = co_await save(i, name);
          co_await quietLineWait();
        }
        // The earlier read-back must not survive: after a failed pass the empty value makes the
        // check below stop the run.
        back.reset();
        if (ok) back = co_await readRecord(i);
        writes.clear();
        if (back && !matches(back, expected)) {
          if (std::optional<std::vector<QorKnobFix>> more = qorKnobFixes(*back, expected, knobsOf)) writes = *more;
        }
      }
      if (!matches(back, expected)) {
        if (back) log(label + ": read-back differs: " + backup_text::joined(qorRecordDiff(*back, expected), "; "));
        co_return stop(label + ": the pedal reads back " + (back ? "a different preset" : "nothing") +
                           "; the restore stopped here",
                       p);
      }
    }
    ++written;
    step("Writing " + label + " " + name);
  }

  // The scenes and EXP A–D that no slot write carried, through select and save.
  std::vector<int> second;
  // bySlot holds only the presets of this run. On a resumed run the scenes and EXP A–D of presets
  // before start therefore go through select and save again.
  for (const int i : secondPart) {
    const std::string what = contains(plan.scenes, i) ? "Scenes" : "EXP A\u2013D";
    if (bySlot.count(i)) {
      step(what + " of " + backup_text::presetLabel(i));
    } else {
      second.push_back(i);
    }
  }
  if (!second.empty() && (!select || !save)) {
    const bool anyScenes = std::any_of(second.begin(), second.end(), [&](int i) { return contains(plan.scenes, i); });
    const bool anyPedals =
        std::any_of(second.begin(), second.end(), [&](int i) { return contains(plan.midiPedals, i); });
    if (anyScenes) notes.push_back("Scenes: not restored (no preset select / save)");
    if (anyPedals) notes.push_back("EXP A\u2013D: not restored (no preset select / save)");
  } else {
    for (const int i : second) {
      const auto found = byIndex.find(i);
      if (found == byIndex.end()) continue;
      const QorBackupPreset& preset = *found->second;
      const std::string label = backup_text::presetLabel(i);
      const auto dropAt = plan.dropBlocks.find(i);
      const std::set<int> drop = dropAt == plan.dropBlocks.end() ? std::set<int>{} : dropAt->second;
      const Bytes record = recordFor(preset);
      const bool withScenes = contains(plan.scenes, i);
      const bool withPedals = contains(plan.midiPedals, i);
      // The preset has to be loaded before its scene blocks and EXP assignments are written, since
      // those messages go to the edit buffer; the save then stores them. Each step runs only if
      // the one before it succeeded.
      bool ok = co_await select(i);
      if (withScenes) {
        for (const auto& [slot, block] : qorLiveSceneBlocks(preset.scenes, record)) {
          if (!ok) break;
          if (drop.count(slot)) continue;
          ok = false;
          if (ops_) ok = (co_await ops_->writeSceneBlock(block)).ok();
        }
      }
      if (withPedals && ok) {
        QorPedalAssigns assigns;
        if (preset.midiPedals) {
          for (const auto& [exp, assign] : parseQorPedalBlock(*preset.midiPedals))
            if (!drop.count(assign.slot)) assigns.emplace(exp, assign);
        }
        ok = (co_await session_.write(qorPedalsWrite(assigns))).ok();
      }
      if (ok) ok = co_await save(i, nameOf(record));
      co_await quietLineWait();
      std::vector<std::string> parts;
      if (withScenes) parts.push_back("scenes");
      if (withPedals) parts.push_back("EXP A\u2013D");
      const std::string what = label + " " + backup_text::joined(parts, " + ") + ": not restored";
      // Read back after every preset: a pedal that no longer answers means the link is gone, and
      // the run ends here rather than send the rest, and the global settings after it, into it.
      const std::optional<Bytes> back = co_await readRecord(i);
      if (!back) {
        // The stop names the preset's position, so a resumed run writes it again. With presets {3,
        // 7, 9}, preset 7 gives 1; one planned only for its scenes gives 3, past the end, and only
        // the second part is repeated.
        const auto at = std::find(plan.presets.begin(), plan.presets.end(), i);
        co_return stop(what + " (no answer from the pedal); the restore stopped here",
                       static_cast<int>(at == plan.presets.end() ? plan.presets.size() : at - plan.presets.begin()));
      }
      if (!ok) {
        notes.push_back(what);
      } else {
        // The save stores the whole preset again, not just the scenes, so the record is proved
        // once more. A difference is noted here and does not end the run.
        const Bytes expected =
            stomp ? record : QorPresetRecord::decode(record).copyWith({.fs1Mask = 0u, .fs2Mask = 0u}).encode();
        if (!qorSameStoredPreset(*back, expected, knobsOf)) {
          std::string line = label + ": the preset changed with its " + (withScenes ? "scenes" : "EXP A\u2013D") + " save";
          const std::optional<std::vector<QorKnobFix>> fixes = qorKnobFixes(*back, expected, knobsOf);
          if (fixes && !fixes->empty()) line += " (" + fixesText(*fixes, true) + ")";
          notes.push_back(line);
        }
      }
      step(std::string(withScenes ? "Scenes" : "EXP A\u2013D") + " of " + label);
    }
  }

  std::string text = plan.namModels.empty()
                         ? "Restored"
                         : std::to_string(plan.namModels.size()) + " NAM model(s) loaded, restored";
  text += " " + std::to_string(written) + " preset(s)";
  if (!plan.uploads.empty()) text += ", " + std::to_string(plan.uploads.size()) + " IR / Clone slot(s)";
  const int settings = static_cast<int>(plan.settings.size()) - settingsRefused;
  if (settings > 0) text += ", " + std::to_string(settings) + " Qor setting(s)";
  // The Global EQ is named as long as one of its steps was taken: with 4 steps, 3 refusals still
  // name it and 4 do not. Settings are counted without the refused ones.
  const int geqSteps = (plan.globalEq ? 1 : 0) + plan.geqSteps();
  if (geqSteps > geqRefused) text += ", the Global EQ";
  // ok means the run reached its end, not that everything was taken; refusals along the way are
  // found in the notes.
  out.ok = true;
  out.text = std::move(text);
  out.stoppedAt = 0;
  co_return out;
}

}  // namespace zumbralo
