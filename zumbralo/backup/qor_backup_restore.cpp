// The backup runner's writes: one preset written and proved by reading it back (by slot, or by
// record with its knobs repaired through the edit buffer), and the restore run over a plan.
#include <algorithm>
#include <cstdio>
#include <map>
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
#include "zumbralo/qor/qor_feature.h"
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

std::string nameOf(const Bytes& record) {
  try {
    return QorPresetRecord::decode(record).name();
  } catch (const FormatError&) {
    return "";
  }
}

// "committed" and "not committed" of a write that asked for the notice both took the write.
QorWriteResult taken(QorWriteResult result) {
  if (result.status == QorWriteStatus::committed || result.status == QorWriteStatus::notCommitted) {
    return QorWriteResult{QorWriteStatus::acked, std::nullopt};
  }
  return result;
}

}  // namespace

bool QorBackupRunner::slotWriteOn() const {
  const std::optional<QorInfo>& info = capabilities_.info;
  if (!info || !info->has2(kQorRestoreBySlotCap2)) return false;
  const DeviceModel f = qorInfoFamily(*info);
  return f == DeviceModel::cinderVane || f == DeviceModel::emberCrate || f == DeviceModel::torvane2;
}

bool QorBackupRunner::namTarget() const { return namEngineOf(capabilities_.info); }

std::uint8_t QorBackupRunner::scenesOp() const {
  const std::optional<QorInfo>& info = capabilities_.info;
  return info && qorInfoFamily(*info) == DeviceModel::torvane2 ? 0x35 : 0x34;
}

int QorBackupRunner::family() const {
  const std::optional<QorInfo>& info = capabilities_.info;
  return info && qorInfoFamily(*info) == DeviceModel::emberCrate ? 2 : 1;
}

std::optional<std::string> QorBackupRunner::misfit(int index, const Bytes& record) const {
  if (record.size() == qorRecordBytesOfFamily(family())) return std::nullopt;
  return backup_text::presetLabel(index) + ": not written (a record of " + std::to_string(record.size()) +
         " bytes does not fit this pedal)";
}

Bytes QorBackupRunner::expectedOf(const Bytes& record) const {
  const std::optional<QorInfo>& info = capabilities_.info;
  if (qorAnnounces(info, QorFeature::stomp)) return record;
  return QorPresetRecord::decode(record).copyWith({.fs1Mask = 0u, .fs2Mask = 0u}).encode();
}

bool QorBackupRunner::matches(const std::optional<Bytes>& readBack, const Bytes& expected) const {
  if (!readBack) return false;
  if (qorSameStoredPreset(*readBack, expected, knobsOf)) return true;
  return namTarget() && namSameStoredPreset(*readBack, expected);
}

QCoro::Task<void> QorBackupRunner::quietLineWait() {
  Completer<void> done;
  Clock& clock = *clock_;
  const Millis gap = quietGap;
  auto quiet = std::make_shared<TimerId>(clock.schedule(gap, [done]() mutable { done.complete(); }));
  const TimerId cap = clock.schedule(quietMax, [done]() mutable { done.complete(); });
  {
    // Held only while waiting: every message from the pedal starts the quiet gap again.
    Subscription heard = session_.wire()->messages().listen([&clock, quiet, done, gap](const Bytes&) {
      clock.cancel(*quiet);
      *quiet = clock.schedule(gap, [done]() mutable { done.complete(); });
    });
    co_await done;
  }
  clock.cancel(*quiet);
  clock.cancel(cap);
}

QCoro::Task<QorWriteResult> QorBackupRunner::writeRecord(QorSession& session, int index, Bytes record) {
  Bytes message = qorPresetRecordWrite(index, record);
  if (recordCommit_ == Notice::no) co_return co_await session.write(std::move(message));
  QorWriteOptions options;
  options.commitDomain = 2;
  options.commitWait = commitWait;
  const QorWriteResult result = co_await session.write(std::move(message), options);
  if (result.status == QorWriteStatus::committed) {
    recordCommit_ = Notice::yes;
  } else if (result.status == QorWriteStatus::notCommitted) {
    if (recordCommit_ == Notice::unknown) recordCommit_ = Notice::no;
    log("11 4F " + std::to_string(index) + ": no 12 1B 02 within " + std::to_string(commitWait.count()) + " ms");
  }
  co_return taken(result);
}

QCoro::Task<std::optional<QorSlotWriteOutcome>> QorBackupRunner::writeBySlot(QorSession& session, QorRestorePlan plan,
                                                                             QorBackupPreset preset, Bytes record,
                                                                             Bytes expected) {
  const int i = preset.index;
  const std::string label = backup_text::presetLabel(i);
  if (std::optional<std::string> refused = misfit(i, record)) co_return QorSlotWriteOutcome{false, std::move(*refused)};
  const auto dropAt = plan.dropBlocks.find(i);
  const std::set<int> drop = dropAt == plan.dropBlocks.end() ? std::set<int>{} : dropAt->second;
  QorSceneBlocks scenes;
  if (contains(plan.scenes, i)) {
    for (const auto& [slot, block] : qorLiveSceneBlocks(preset.scenes, record))
      if (!drop.count(slot)) scenes.set(slot, block);
  }
  QorPedalAssigns pedals;
  const bool withPedals = contains(plan.midiPedals, i);
  if (withPedals && preset.midiPedals) {
    for (const auto& [exp, assign] : parseQorPedalBlock(*preset.midiPedals))
      if (!drop.count(assign.slot)) pedals.emplace(exp, assign);
  }
  const Bytes blob = buildQorSceneBlob(scenes);
  const Bytes sentPedals = qorPedalData(pedals);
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
    if (result.status == QorWriteStatus::nak && result.nakCode != 1 && result.nakCode != 4) break;
  }
  if (!result.ok()) {
    if (result.status == QorWriteStatus::nak && result.nakCode == 5) {
      co_return QorSlotWriteOutcome{true, "11 34 status 5 (record written, scenes / EXP A\u2013D not)"};
    }
    if (result.status == QorWriteStatus::nak && result.nakCode == 3) {
      co_return QorSlotWriteOutcome{false, label + ": not written (its scenes leave no room for EXP A\u2013D)"};
    }
    co_return QorSlotWriteOutcome{false, label + ": not written (11 34 " + result.text() + ")"};
  }
  std::optional<Bytes> back = co_await readRecord(i);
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
    if (!qorSameLiveScenes(read, *back, blob, record)) {
      co_return QorSlotWriteOutcome{true, "11 34: its scenes read back different"};
    }
  }
  if (withPedals && pedalReads_) {
    const QorPedalsReadBack read = co_await readPedals(i);
    const QorPedalAssigns readAssigns = read.block ? parseQorPedalBlock(*read.block) : QorPedalAssigns{};
    if (qorPedalData(readAssigns) != sentPedals) {
      co_return QorSlotWriteOutcome{true, "11 34: its EXP A\u2013D read back different"};
    }
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<std::string>> QorBackupRunner::writePresetChecked(int index, Bytes record) {
  const std::string label = backup_text::presetLabel(index);
  QorSessionOptions options;
  options.readTimeout = session_.readTimeout();
  options.sendTimeout = session_.sendTimeout();
  options.retries = 3;
  if (std::optional<std::string> refused = misfit(index, record)) co_return refused;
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

namespace {

// Where a run stopped: the text, and the position in the plan's presets that a resumed run
// starts from.
struct RestoreStop {
  std::string text;
  int at = 0;
};

std::optional<RestoreStop> stopAt(std::string text, int at) { return RestoreStop{std::move(text), at}; }

// One run of a plan: what its steps share, and what they count for the summary.
struct RestoreRun {
  QorBackupRunner& runner;
  QorSession& session;
  std::shared_ptr<Clock> clock;
  std::function<void(const std::string&)> logTo;
  QorOps* ops = nullptr;
  const QorCapabilities& capabilities;
  const QorRestorePlan& plan;
  QorSavePreset save;
  QorSelectPreset select;
  // Counts a step as done and reports the progress.
  std::function<void(const std::string&)> step;
  // The plan's notes, then those of the run.
  QorRestoreResult out{};
  std::map<int, const QorBackupPreset*> byIndex{};
  // What the pedal refused in this run is not counted as restored.
  int settingsRefused = 0;
  int geqRefused = 0;
  // The presets written by slot: their scenes and EXP A–D went with them.
  std::set<int> bySlot{};
  int written = 0;

  void log(const std::string& line) const {
    if (logTo) logTo(line);
  }
  void note(std::string line) { out.notes.push_back(std::move(line)); }
  QorRestoreResult stopped(const RestoreStop& stop) {
    out.ok = false;
    out.text = stop.text;
    out.stoppedAt = stop.at;
    return out;
  }
  // A session of its own for writes, with the writes' acknowledgement time-out.
  QorSession writeSession(int retries) const {
    QorSessionOptions options;
    options.readTimeout = session.readTimeout();
    options.sendTimeout = session.sendTimeout();
    options.retries = retries;
    return QorSession(session.wire(), clock, runner.writeAckTimeout.value_or(session.ackTimeout()), logTo, options);
  }
  const QorBackupPreset* presetAt(int index) const {
    const auto found = byIndex.find(index);
    return found == byIndex.end() ? nullptr : found->second;
  }
  // The record the plan writes for the preset: converted, or the pedal's own, else the backup's.
  Bytes recordFor(const QorBackupPreset& p) const {
    const auto it = plan.records.find(p.index);
    return it == plan.records.end() ? p.record : it->second;
  }
  // The blocks whose scene entries and EXP A–D assignments are left out for this preset.
  std::set<int> dropOf(int index) const {
    const auto dropAt = plan.dropBlocks.find(index);
    return dropAt == plan.dropBlocks.end() ? std::set<int>{} : dropAt->second;
  }
};

// NAM models load first, each after the line went quiet; one that fails stops the run.
QCoro::Task<std::optional<RestoreStop>> loadNamModels(RestoreRun& run) {
  NamStoreOps nam(run.session, run.clock, run.logTo);
  for (const NamBackupModel& model : run.plan.namModels) {
    co_await run.runner.quietLineWait();
    const NamOpResult loaded = co_await nam.upload(model.slot, model.nam3(), model.name);
    if (!loaded.ok) co_return stopAt("NAM model " + model.label() + ": " + loaded.message, 0);
    run.step("NAM model " + model.label());
  }
  co_return std::nullopt;
}

// The Custom map is read back after its write: a map that reads back different is a note.
QCoro::Task<void> writeMidiMap(RestoreRun& run) {
  const QorMidiTable& map = *run.plan.midiMap;
  QorSession commit = run.writeSession(2);
  const QorMidiCustomWriteResult written = co_await qorWriteMidiCustom(run.session, commit, map.entries, map.options);
  const QorMidiTableRead read = co_await qorReadMidiTable(run.session, 1);
  if (!read.table && !read.noReply) run.log("12 39: " + read.problem);
  if (!QorBackup::sameMidiMap(read.table, map)) run.note("Custom MIDI map: not restored (" + written.message() + ")");
  run.step("Custom MIDI map");
}

// Each setting is checked against the info the previous write read back.
QCoro::Task<void> writeQorSettings(RestoreRun& run) {
  std::optional<QorInfo> info = run.capabilities.info;
  for (const auto& [id, value] : run.plan.settings) {
    const std::optional<QorSetting> setting = qorSettingById(id);
    if (setting && run.ops) {
      QorVerified<QorInfo> written = co_await run.ops->writeSetting(*setting, value, info);
      if (!written.result.ok) {
        run.note("Qor setting " + label(*setting) + ": " + written.result.message);
        ++run.settingsRefused;
      }
      co_await run.runner.quietLineWait();
      if (written.readBack) info = std::move(written.readBack);
    } else {
      ++run.settingsRefused;
    }
    run.step("Qor settings");
  }
}

QCoro::Task<void> activateGeqSlot(RestoreRun& run, int slot) {
  QorWriteResult r;
  if (run.ops) r = co_await run.ops->recallGeqSlot(slot);
  if (!r.ok()) {
    run.note("Global EQ slot " + std::to_string(slot + 1) + ": not made active (" + r.text() + ")");
    ++run.geqRefused;
  }
  run.step("Global EQ slot " + std::to_string(slot + 1));
}

QCoro::Task<void> writeLiveGeq(RestoreRun& run) {
  Bytes message{0x11, 0x3A};
  message.insert(message.end(), run.plan.globalEq->begin(), run.plan.globalEq->end());
  const QorWriteResult r = co_await run.session.write(std::move(message));
  if (!r.ok()) {
    run.note("Global EQ: refused (" + r.text() + ")");
    ++run.geqRefused;
  }
  run.step("Global EQ");
}

// A slot counts as refused once, whether its payload, its name or both were.
QCoro::Task<void> writeGeqSlot(RestoreRun& run, const QorGeqSlotRestore& slot) {
  bool refused = false;
  if (slot.raw) {
    QorWriteResult r;
    if (run.ops) r = co_await run.ops->writeGeqSlot(slot.slot, *slot.raw);
    if (!r.ok()) {
      run.note("Global EQ slot " + std::to_string(slot.slot + 1) + ": refused (" + r.text() + ")");
      refused = true;
    }
  }
  if (slot.name) {
    QorWriteResult r;
    if (run.ops) r = co_await run.ops->renameGeqSlot(slot.slot, *slot.name);
    if (!r.ok()) {
      run.note("Global EQ slot " + std::to_string(slot.slot + 1) + " name \"" + *slot.name + "\": refused (" + r.text() +
               ")");
      refused = true;
    }
  }
  if (refused) ++run.geqRefused;
  run.step("Global EQ slot " + std::to_string(slot.slot + 1));
}

// The slot the live payload goes into is made active before it, the backup's active slot after
// the slots.
QCoro::Task<void> writeGlobalEq(RestoreRun& run) {
  if (run.plan.geqInto) co_await activateGeqSlot(run, *run.plan.geqInto);
  if (run.plan.globalEq) co_await writeLiveGeq(run);
  for (const QorGeqSlotRestore& slot : run.plan.geqSlots) co_await writeGeqSlot(run, slot);
  if (run.plan.geqActive) co_await activateGeqSlot(run, *run.plan.geqActive);
}

// Each slot after the line went quiet and a pause; a failed upload stops the run before the
// presets.
QCoro::Task<std::optional<RestoreStop>> uploadSlots(RestoreRun& run) {
  for (const QorBackupSlot& slot : run.plan.uploads) {
    co_await run.runner.quietLineWait();
    co_await run.clock->sleep(run.runner.uploadPause);
    const std::string kind = qorSlotLabel(slot.kind);
    QorOpResult r{false, "no operations", std::nullopt, QorOpCode::failed};
    if (run.ops) r = co_await run.ops->upload(slot.kind, slot.slot, slot.data, slot.name, run.capabilities);
    if (!r.ok) co_return stopAt(kind + " " + std::to_string(slot.slot) + ": " + r.message, 0);
    run.step(kind + " " + std::to_string(slot.slot));
  }
  co_return std::nullopt;
}

// The sections before the presets; a resumed run has them done already.
QCoro::Task<std::optional<RestoreStop>> writeSections(RestoreRun& run) {
  const std::optional<RestoreStop> namStop = co_await loadNamModels(run);
  if (namStop) co_return namStop;
  if (run.plan.midiMap) co_await writeMidiMap(run);
  co_await writeQorSettings(run);
  co_await writeGlobalEq(run);
  co_return co_await uploadSlots(run);
}

// The pinned values, then the knobs the pedal changed that no pin covers: what goes through the
// edit buffer.
std::vector<QorKnobFix> editBufferWrites(const std::vector<std::pair<int, int>>& pinned,
                                         const std::optional<std::vector<QorKnobFix>>& fixes, const Bytes& expected) {
  std::vector<QorKnobFix> writes;
  const QorPresetRecord decoded = QorPresetRecord::decode(expected);
  for (const auto& [block, parameter] : pinned) writes.push_back({block, parameter, decoded.param(block, parameter)});
  if (fixes) {
    for (const QorKnobFix& f : *fixes) {
      const bool isPinned = std::any_of(pinned.begin(), pinned.end(), [&](const std::pair<int, int>& pin) {
        return pin.first == f.block && pin.second == f.parameter;
      });
      if (!isPinned) writes.push_back(f);
    }
  }
  return writes;
}

// Select, write the values, save: true when every part went through.
QCoro::Task<bool> writeThroughEditBuffer(RestoreRun& run, int i, const std::string& name,
                                         const std::vector<QorKnobFix>& writes) {
  bool ok = co_await run.select(i);
  for (const QorKnobFix& w : writes) {
    if (!ok) break;
    const std::optional<Bytes> message = QorProtocol::appMessageOfFrame(buildParameterWriteFrame(
        static_cast<std::uint32_t>(w.block), static_cast<std::uint32_t>(w.parameter), w.value));
    ok = false;
    if (message) ok = (co_await run.session.write(*message)).ok();
  }
  if (ok) {
    ok = co_await run.save(i, name);
    co_await run.runner.quietLineWait();
  }
  co_return ok;
}

// The knobs the pedal changed on 11 4F, and the values it must be given again, go through the
// edit buffer, a second time when they still differ; the read-back after the last pass.
QCoro::Task<std::optional<Bytes>> repairedReadBack(RestoreRun& run, int i, const std::string& name,
                                                   const std::optional<Bytes>& first, const Bytes& expected) {
  const std::string label = backup_text::presetLabel(i);
  std::optional<Bytes> back = first;
  const bool repair = back && run.select && run.save;
  std::optional<std::vector<QorKnobFix>> fixes;
  std::vector<std::pair<int, int>> pinned;
  if (repair) {
    if (!run.runner.matches(back, expected)) fixes = qorKnobFixes(*back, expected, run.runner.knobsOf);
    if (run.runner.pins) pinned = run.runner.pins(expected);
  }
  std::vector<QorKnobFix> writes = editBufferWrites(pinned, fixes, expected);
  for (int pass = 0; pass < 2 && !writes.empty() && run.select && run.save; ++pass) {
    if (pass == 0 && fixes && !fixes->empty()) {
      run.log(label + ": the pedal changed " + fixesText(*fixes) + " on 11 4F: written again through the edit buffer");
    } else if (pass == 1) {
      run.log(label + ": still different after the save: " + fixesText(writes) + ", once more");
    }
    const bool ok = co_await writeThroughEditBuffer(run, i, name, writes);
    back.reset();
    if (ok) back = co_await run.runner.readRecord(i);
    writes.clear();
    if (back && !run.runner.matches(back, expected)) {
      if (std::optional<std::vector<QorKnobFix>> more = qorKnobFixes(*back, expected, run.runner.knobsOf)) writes = *more;
    }
  }
  co_return back;
}

// The old way: 11 4F, read back (asked twice), repaired through the edit buffer; a preset the
// pedal still does not hold stops the run at its position.
QCoro::Task<std::optional<RestoreStop>> writeByRecord(RestoreRun& run, QorSession& presets, int p, const Bytes& record,
                                                      const Bytes& expected, const std::string& name) {
  const int i = run.plan.presets[static_cast<std::size_t>(p)];
  const std::string label = backup_text::presetLabel(i);
  QorWriteResult result;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) {
      run.log(label + ": 11 4F " + result.text() + ", writing it again");
      co_await run.clock->sleep(run.runner.retryPause);
    }
    result = co_await run.runner.writeRecord(presets, i, record);
    if (result.ok()) break;
  }
  if (!result.ok()) co_return stopAt(label + ": not written (" + result.text() + ")", p);
  std::optional<Bytes> back = co_await run.runner.readRecord(i);
  if (!run.runner.matches(back, expected)) {
    run.log(label + ": the read-back differs, asking again");
    co_await run.clock->sleep(run.runner.retryPause);
    back = co_await run.runner.readRecord(i);
  }
  back = co_await repairedReadBack(run, i, name, back, expected);
  if (!run.runner.matches(back, expected)) {
    if (back) run.log(label + ": read-back differs: " + backup_text::joined(qorRecordDiff(*back, expected), "; "));
    co_return stopAt(label + ": the pedal reads back " + (back ? "a different preset" : "nothing") +
                         "; the restore stopped here",
                     p);
  }
  co_return std::nullopt;
}

// By slot where the pedal takes it, with its scenes and EXP A–D; else, or after a slot write that
// fell back, the old way.
QCoro::Task<std::optional<RestoreStop>> writePreset(RestoreRun& run, QorSession& presets, int p) {
  const int i = run.plan.presets[static_cast<std::size_t>(p)];
  const QorBackupPreset* preset = run.presetAt(i);
  if (!preset) co_return std::nullopt;
  const std::string label = backup_text::presetLabel(i);
  const Bytes record = run.recordFor(*preset);
  const std::string name = nameOf(record);
  if (std::optional<std::string> refused = run.runner.misfit(i, record)) co_return stopAt(std::move(*refused), p);
  const Bytes expected = run.runner.expectedOf(record);
  bool done = false;
  if (run.runner.slotWriteOn()) {
    const std::optional<QorSlotWriteOutcome> outcome =
        co_await run.runner.writeBySlot(presets, run.plan, *preset, record, expected);
    if (!outcome) {
      run.bySlot.insert(i);
      done = true;
    } else if (!outcome->fallback) {
      co_return stopAt(outcome->message, p);
    } else {
      run.log(label + ": " + outcome->message + "; written the old way (11 4F + select / save)");
    }
  }
  if (!done) {
    const std::optional<RestoreStop> stop = co_await writeByRecord(run, presets, p, record, expected, name);
    if (stop) co_return stop;
  }
  ++run.written;
  run.step("Writing " + label + " " + name);
  co_return std::nullopt;
}

// The presets, each proved by reading it back.
QCoro::Task<std::optional<RestoreStop>> writePresets(RestoreRun& run, int start) {
  QorSession presets = run.writeSession(3);
  for (int p = std::max(start, 0); p < static_cast<int>(run.plan.presets.size()); ++p) {
    const std::optional<RestoreStop> stop = co_await writePreset(run, presets, p);
    if (stop) co_return stop;
  }
  co_return std::nullopt;
}

// Select, the scene blocks and the EXP A–D block, save: true when every part went through.
QCoro::Task<bool> sendScenesAndExp(RestoreRun& run, const QorBackupPreset& preset, const Bytes& record) {
  const int i = preset.index;
  const std::set<int> drop = run.dropOf(i);
  bool ok = co_await run.select(i);
  if (contains(run.plan.scenes, i)) {
    for (const auto& [slot, block] : qorLiveSceneBlocks(preset.scenes, record)) {
      if (!ok) break;
      if (drop.count(slot)) continue;
      ok = false;
      if (run.ops) ok = (co_await run.ops->writeSceneBlock(block)).ok();
    }
  }
  if (contains(run.plan.midiPedals, i) && ok) {
    QorPedalAssigns assigns;
    if (preset.midiPedals) {
      for (const auto& [exp, assign] : parseQorPedalBlock(*preset.midiPedals))
        if (!drop.count(assign.slot)) assigns.emplace(exp, assign);
    }
    ok = (co_await run.session.write(qorPedalsWrite(assigns))).ok();
  }
  if (ok) ok = co_await run.save(i, nameOf(record));
  co_return ok;
}

// A save through the edit buffer that changed the preset itself is a note, with the knobs it changed.
void noteChangedPreset(RestoreRun& run, int i, const Bytes& back, const Bytes& record) {
  const Bytes expected = run.runner.expectedOf(record);
  if (qorSameStoredPreset(back, expected, run.runner.knobsOf)) return;
  const bool withScenes = contains(run.plan.scenes, i);
  std::string line = backup_text::presetLabel(i) + ": the preset changed with its " +
                     (withScenes ? "scenes" : "EXP A\u2013D") + " save";
  const std::optional<std::vector<QorKnobFix>> fixes = qorKnobFixes(back, expected, run.runner.knobsOf);
  if (fixes && !fixes->empty()) line += " (" + fixesText(*fixes, true) + ")";
  run.note(line);
}

// One preset's scenes and EXP A–D, read back after it: a pedal that no longer answers means the
// link is gone, and the run ends here rather than send the rest, and the global settings after
// it, into it.
QCoro::Task<std::optional<RestoreStop>> writeScenesAndExp(RestoreRun& run, int i) {
  const QorBackupPreset* preset = run.presetAt(i);
  if (!preset) co_return std::nullopt;
  const Bytes record = run.recordFor(*preset);
  const bool withScenes = contains(run.plan.scenes, i);
  const bool withPedals = contains(run.plan.midiPedals, i);
  const bool ok = co_await sendScenesAndExp(run, *preset, record);
  co_await run.runner.quietLineWait();
  std::vector<std::string> parts;
  if (withScenes) parts.push_back("scenes");
  if (withPedals) parts.push_back("EXP A\u2013D");
  const std::string label = backup_text::presetLabel(i);
  const std::string what = label + " " + backup_text::joined(parts, " + ") + ": not restored";
  const std::optional<Bytes> back = co_await run.runner.readRecord(i);
  if (!back) {
    const std::vector<int>& presets = run.plan.presets;
    const auto at = std::find(presets.begin(), presets.end(), i);
    co_return stopAt(what + " (no answer from the pedal); the restore stopped here",
                     static_cast<int>(at == presets.end() ? presets.size() : at - presets.begin()));
  }
  if (!ok) {
    run.note(what);
  } else {
    noteChangedPreset(run, i, *back, record);
  }
  run.step(std::string(withScenes ? "Scenes" : "EXP A\u2013D") + " of " + label);
  co_return std::nullopt;
}

// The scenes and EXP A–D that no slot write carried, through select and save.
QCoro::Task<std::optional<RestoreStop>> writeSecondPart(RestoreRun& run, const std::set<int>& secondPart) {
  std::vector<int> second;
  for (const int i : secondPart) {
    const std::string what = contains(run.plan.scenes, i) ? "Scenes" : "EXP A\u2013D";
    if (run.bySlot.count(i)) {
      run.step(what + " of " + backup_text::presetLabel(i));
    } else {
      second.push_back(i);
    }
  }
  if (!second.empty() && (!run.select || !run.save)) {
    const auto any = [&second](const std::vector<int>& list) {
      return std::any_of(second.begin(), second.end(), [&list](int i) { return contains(list, i); });
    };
    if (any(run.plan.scenes)) run.note("Scenes: not restored (no preset select / save)");
    if (any(run.plan.midiPedals)) run.note("EXP A\u2013D: not restored (no preset select / save)");
    co_return std::nullopt;
  }
  for (const int i : second) {
    const std::optional<RestoreStop> stop = co_await writeScenesAndExp(run, i);
    if (stop) co_return stop;
  }
  co_return std::nullopt;
}

// What the run restored, without what the pedal refused.
QorRestoreResult summaryOf(RestoreRun& run) {
  const QorRestorePlan& plan = run.plan;
  std::string text = plan.namModels.empty()
                         ? "Restored"
                         : std::to_string(plan.namModels.size()) + " NAM model(s) loaded, restored";
  text += " " + std::to_string(run.written) + " preset(s)";
  if (!plan.uploads.empty()) text += ", " + std::to_string(plan.uploads.size()) + " IR / Clone slot(s)";
  const int settings = static_cast<int>(plan.settings.size()) - run.settingsRefused;
  if (settings > 0) text += ", " + std::to_string(settings) + " Qor setting(s)";
  const int geqSteps = (plan.globalEq ? 1 : 0) + plan.geqSteps();
  if (geqSteps > run.geqRefused) text += ", the Global EQ";
  QorRestoreResult out = std::move(run.out);
  out.ok = true;
  out.text = std::move(text);
  out.stoppedAt = 0;
  return out;
}

}  // namespace

QCoro::Task<QorRestoreResult> QorBackupRunner::restore(QorBackup backup, QorRestorePlan plan, int start,
                                                       QorSavePreset save, QorSelectPreset select) {
  std::set<int> secondPart;
  for (const int i : plan.scenes) secondPart.insert(i);
  for (const int i : plan.midiPedals) secondPart.insert(i);
  const int sectionSteps = static_cast<int>(plan.namModels.size()) + (plan.midiMap ? 1 : 0) +
                           static_cast<int>(plan.settings.size()) + (plan.globalEq ? 1 : 0) + plan.geqSteps() +
                           static_cast<int>(plan.uploads.size());
  total_ = sectionSteps + static_cast<int>(plan.presets.size()) + static_cast<int>(secondPart.size());
  done_ = start > 0 ? sectionSteps : 0;
  std::function<void(const std::string&)> step = [this](const std::string& text) {
    ++done_;
    if (progress) progress(text, done_, total_);
  };
  RestoreRun run{.runner = *this,
                 .session = session_,
                 .clock = clock_,
                 .logTo = log_,
                 .ops = ops_,
                 .capabilities = capabilities_,
                 .plan = plan,
                 .save = std::move(save),
                 .select = std::move(select),
                 .step = std::move(step)};
  run.out.notes = plan.notes;
  for (const QorBackupPreset& p : backup.presets) run.byIndex[p.index] = &p;

  if (start == 0) {
    const std::optional<RestoreStop> stop = co_await writeSections(run);
    if (stop) co_return run.stopped(*stop);
  }
  const std::optional<RestoreStop> presetStop = co_await writePresets(run, start);
  if (presetStop) co_return run.stopped(*presetStop);
  const std::optional<RestoreStop> secondStop = co_await writeSecondPart(run, secondPart);
  if (secondStop) co_return run.stopped(*secondStop);
  co_return summaryOf(run);
}

}  // namespace zumbralo
