/*
 * Holds the editing session of the Custom MIDI map: a draft comes from the pedal, another map, a
 * file or an empty start, and a save sends it back. Every change copies the whole editor state,
 * edits the copy and puts it back, so work that waits on the pedal must copy the state anew after
 * the wait. Reads go straight to the wire, while a save runs through the Qor controller's runner
 * and hands its findings over in a shared job. The liveness flag drops changes once the controller
 * is disposed, and a count of wire replacements decides whether a result belongs to the connected
 * pedal.
 */
#include "zumbralo/state/qor/qor_midi_custom_state.h"

#include <exception>

#include <QString>
#include <utility>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/qor/midi/qor_midi_builtin.h"
#include "zumbralo/qor/midi/qor_midi_file.h"
#include "zumbralo/qor/qor_feature.h"
#include "zumbralo/qor/qor_session.h"
#include "zumbralo/qor/qor_wire.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_midi_table_state.h"
#include "zumbralo/state/qor/qor_pedals.h"

namespace zumbralo {
namespace {

// Used just for picking a built-in map in copyFromWork; the editor's own unified flag comes from
// qorMidiCustomFlagsOf.
constexpr std::uint32_t kUnifiedCap2 = 0x100;
// The same bit as kEcFreezeCap2. It is read as unified MIDI just when the family is torvane2, so
// keep the two names apart.
constexpr std::uint32_t kT2UnifiedCap2 = 0x10;
constexpr std::uint32_t kEcFreezeCap2 = 0x10;
// Tested against caps, while the other constants here are tested against caps2.
constexpr std::uint32_t kGeqCaps = 0x40000;
constexpr std::uint32_t kGeqSlotsCap2 = 0x2000;

// Selecting the info alone narrows the dependency, so the controller's other state, such as the
// progress of an operation, does not count as a change here.
std::optional<QorInfo> watchInfo(Ref& ref) {
  return ref.select(qorControllerProvider,
                    [](const QorState& state) { return state.caps ? state.caps->info : std::nullopt; });
}

// The one-time counterpart of watchInfo, for code that runs outside a provider's build.
std::optional<QorInfo> infoIn(ProviderContainer& container) {
  const QorState state = container.read(qorControllerProvider);
  return state.caps ? state.caps->info : std::nullopt;
}

// Watches everything qorMidiCustomFlagsOf needs, so a flag provider built on it follows the
// family, the info and the features alike.
QorMidiFlagSources watchSources(Ref& ref) {
  QorMidiFlagSources s;
  s.family = ref.watch(qorDeviceFamilyProvider);
  s.info = watchInfo(ref);
  s.midiUnifiedFeature = ref.watch(qorFeatureProvider(QorFeature::midiUnified));
  s.tempoV3Feature = ref.watch(qorFeatureProvider(QorFeature::tempoV3));
  s.looperRecPlayFeature = ref.watch(qorFeatureProvider(QorFeature::looperRecPlay));
  s.pedalsSupported = ref.watch(qorMidiPedalsSupportedProvider);
  return s;
}

// Runs inside the wire's exclusive section. The arguments are taken by value, so the coroutine's
// frame keeps the wire and clock alive while it is suspended.
QCoro::Task<QorMidiTableRead> readSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                          QorLinkTiming timing, int id) {
  QorSession session = QorSession::forLink(wire, clock, timing);
  co_return co_await qorReadMidiTable(session, id);
}

// The read of map `id` on the wire of its own, a failure of it as its answer.
QCoro::Task<QorMidiTableRead> readTable(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                        QorLinkTiming timing, int id) {
  try {
    co_return co_await wire->exclusive(&readSection, wire, clock, timing, id);
  } catch (const std::exception& e) {
    // noReply is set for a thrown failure, which makes the controller's read log it as a failed
    // read and not as a problem with the map received.
    co_return QorMidiTableRead{std::nullopt, e.what(), true};
  } catch (...) {
    co_return QorMidiTableRead{std::nullopt, "the read failed", true};
  }
}

// After a save, the info and the MIDI map in use read again, the Custom map among them.
QCoro::Task<void> readAgainAfterSave(ProviderContainer& container, LiveToken alive) {
  co_await whileAlive(alive, container.notifier(qorControllerProvider).refreshInfo());
  // Id 1 is the Custom map. When another map is in use, the table held for it did not change with
  // this save, so it is not read again.
  if (container.read(qorMidiMapIdProvider) == 1) {
    // Detached, so the save gives its answer without waiting for this read.
    detach(container.notifier(qorMidiTableProvider).read(), "MIDI map read");
  }
}

// What the save's operation found, for the controller to act on after the runner.
struct SaveJob {
  std::shared_ptr<QorWire> wire;
  std::shared_ptr<Clock> clock;
  QorSessionLog log;
  // Both callbacks reach back into the controller, which may be gone while the operation still
  // runs; saveWork builds them with that check inside.
  std::function<void(const std::string&)> note;
  std::function<void(int done)> progress;
  std::vector<QorMidiEntry> entries;
  int options = 0;
  int total = 0;
  // Stays none until the write has returned. Together with readBack it lets the final message tell
  // an operation that never got that far from a write that failed and from one that could not be
  // confirmed.
  std::optional<QorMidiCustomWriteResult> write;
  std::optional<QorMidiTable> readBack;
  bool saved = false;
};

// Writes the entries, then reads map 1 back and judges the save by that read alone. A write whose
// last acknowledgement was lost can therefore still count as saved, and a write reported as good
// does not count until the pedal's map matches.
QCoro::Task<QorOpResult> saveOp(QorOps& ops, std::shared_ptr<SaveJob> job) {
  QorSession& session = ops.session();
  QorSessionOptions commitOptions;
  commitOptions.readTimeout = session.readTimeout();
  commitOptions.sendTimeout = session.sendTimeout();
  commitOptions.retries = QorMidiCustomController::kCommitSends;
  // The commit gets a session with its own acknowledgement time and resend count, but takes the
  // read and send timeouts of the runner's session.
  QorSession commit(job->wire, job->clock, QorMidiCustomController::kCommitAck, job->log, commitOptions);
  QorMidiWriteProgress onProgress = [job](const std::string&, int done, int) { job->progress(done); };
  QorMidiCustomWriteResult written = co_await qorWriteMidiCustom(session, commit, job->entries, job->options, onProgress);
  // Stored before the read-back, so the controller still knows how the write went if the read-back
  // ends with an exception.
  job->write = written;
  job->note("11 39: " + std::to_string(job->entries.size()) + " entries, options " + std::to_string(job->options) +
            ": " + written.message());
  QorMidiTableRead back = co_await qorReadMidiTable(session, 1);
  if (!back.table && !back.noReply) job->note("12 39 read-back: " + back.problem);
  job->progress(job->total);
  job->readBack = back.table;
  // Only the low two option bits are compared, because job->options was masked the same way: if
  // the pedal returns options 7 and the job holds 3, then 7 & 3 = 3 and they match. The entries
  // must match as well.
  job->saved = back.table && (back.table->options & 3) == job->options &&
               qorMidiSameEntries(back.table->entries, job->entries);
  if (job->saved) co_return QorOpResult{true, "Custom MIDI map saved", std::nullopt, QorOpCode::done};
  co_return QorOpResult{false, "Custom MIDI map not saved: " + written.message(), std::nullopt, QorOpCode::failed};
}

}  // namespace

// ---- the state ----

bool QorMidiCustomEditorState::dirty() const {
  // Without a draft there is nothing to lose, so this is false even if the pedal was never read. A
  // draft with no pedal map to compare with counts as unsaved.
  if (!draft) return false;
  if (!pedal) return true;
  return !draft->sameAs(*pedal);
}

// Worked out on each call from the draft and the present flags, so the same draft can gain or lose
// issues when the flags change.
std::vector<QorMidiIssue> QorMidiCustomEditorState::issues() const {
  if (!draft) return {};
  return qorMidiCustomIssues(*draft, flags);
}

// Issues that are not errors leave the map free to be saved.
bool QorMidiCustomEditorState::blocked() const {
  for (const QorMidiIssue& issue : issues()) {
    if (zumbralo::isError(issue.kind)) return true;
  }
  return false;
}

std::string QorMidiCustomEditorState::status() const {
  // Checked before dirty(), so a draft reads as PEDAL NOT READ until a Custom map is known. With a
  // pedal map but no draft, dirty() is false and the text is ON THE PEDAL.
  if (!pedal) return "PEDAL NOT READ";
  return dirty() ? "NOT SAVED" : "ON THE PEDAL";
}

bool qorEcHasMidiFreeze(const std::optional<QorInfo>& info) { return info && info->has2(kEcFreezeCap2); }

// With no info the rule leans towards offering functions: ecFreeze, ecPedals, tempoV3 and
// looperRecPlay are on, while geqSlots is off. For example, a torvane2 with the midiUnified
// feature but no info gets t2 on and unified off, since its unified bit cannot be checked; another
// family with that feature gets unified on.
QorMidiFuncFlags qorMidiCustomFlagsOf(const QorMidiFlagSources& s) {
  const bool noInfo = !s.info.has_value();
  QorMidiFuncFlags f;
  f.t2 = s.family == DeviceModel::torvane2;
  f.emberCrate = s.family == DeviceModel::emberCrate;
  // Reads f.t2, so the family flags have to be set first; looperRecPlay depends on f.emberCrate in
  // the same way.
  f.unified = s.midiUnifiedFeature && (!f.t2 || (s.info && s.info->has2(kT2UnifiedCap2)));
  f.ecFreeze = noInfo || s.info->has2(kEcFreezeCap2);
  f.ecPedals = noInfo || s.pedalsSupported;
  f.tempoV3 = noInfo || s.tempoV3Feature;
  f.looperRecPlay = noInfo || s.looperRecPlayFeature || f.emberCrate;
  // The noInfo test must stay first, as it keeps the later terms from reaching into an empty
  // optional. Both capability bits are needed, and a pedal for which namEngineOf holds is left
  // out.
  f.geqSlots = !noInfo && (s.info->caps & kGeqCaps) != 0 && s.info->has2(kGeqSlotsCap2) && !namEngineOf(s.info);
  return f;
}

// Chooses the text in order of certainty. For 12 entries, saved with a good write gives the plain
// confirmation with "12 entries"; saved with a failed write names the acknowledgement that was
// lost; not saved falls through to the reasons below.
std::string qorMidiCustomSaveMessage(bool saved, int entries, const std::optional<QorMidiCustomWriteResult>& write,
                                     bool readBack, const std::string& opMessage) {
  const std::string n = std::to_string(entries);
  if (saved) {
    if (!write || write->ok) return "Saved to the pedal and read back: " + n + " entries";
    // Only a lost commit acknowledgement is "the commit's"; an earlier step names itself.
    const std::string whose = write->step == "commit" ? "the commit's ACK" : "the ACK of " + write->step;
    return "Saved and read back (" + n + " entries; " + whose + " was lost: " + write->message() + ")";
  }
  // No write result means the operation ended before the write returned, so its own message is all
  // there is to show.
  if (!write) return "Not saved: " + opMessage;
  if (write->ok && !readBack) return "Written, but the pedal did not send the map back: open the editor again to check";
  if (write->ok) return "Written, but the pedal reads back a different map: try again";
  return "Not saved: " + write->message();
}

// The length is passed along, so a zero byte within the file does not cut the text short.
std::string qorMidiFileText(std::span<const std::uint8_t> bytes) {
  // Malformed sequences become replacement characters instead of failing the import.
  return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()))
      .toStdString();
}

// Works on a copy of the state and touches nothing else. On failure the draft and the saved mark
// stay and just the message, error mark and row note change; on success the draft is replaced
// whole while the pedal map stays, so dirty() compares the two.
std::pair<QorMidiCustomEditorState, std::vector<std::string>> qorMidiImportInto(QorMidiCustomEditorState s,
                                                                                 std::string_view text) {
  QorMidiMapRead read = qorMidiMapFromJson(text);
  s.note.reset();
  if (!read.map) {
    if (read.problems.empty()) read.problems.push_back("not a MIDI map file");
    // Needs at least one problem in the list, which the line above ensures, and must come before
    // the list is moved into the result.
    s.message = "Not imported: " + read.problems.front();
    s.isError = true;
    return {std::move(s), std::move(read.problems)};
  }
  // The leading 1 is the Custom map's id, whatever map the file was made from.
  const QorMidiTable table{1, read.map->options, read.map->entries, 0};
  s.draft = QorMidiCustomDraft::fromTable(table, read.map->name);
  s.message = "Imported \"" + read.map->name + "\" (" + std::to_string(read.map->entries.size()) +
              " entries): check it, then Save to pedal";
  s.isError = false;
  s.saved = false;
  return {std::move(s), {}};
}

// ---- the controller ----

QorMidiCustomController::QorMidiCustomController() = default;
QorMidiCustomController::~QorMidiCustomController() = default;

// The wire and flags are read once and then listened to, and each change is written into the
// current state. That way a new wire or firmware info leaves the user's draft in place.
QorMidiCustomEditorState QorMidiCustomController::build(Ref& ref) {
  alive_ = true;
  ref.onDispose([this] { alive_ = false; });
  wire_ = ref.read(qorWireProvider);
  ref.listen(qorWireProvider, [this](const std::shared_ptr<QorWire>*, const std::shared_ptr<QorWire>& next) {
    if (!alive_ || next == wire_) return;
    wire_ = next;
    // A count, not a pointer comparison, marks the change: if the wire goes from A to B and back
    // to A during a read, the count moves from 5 to 7 and the result is still recognised as
    // belonging to an earlier connection.
    ++wires_;
    QorMidiCustomEditorState s = state();
    // Only what was known about the old pedal is cleared. The draft stays and can be saved to the
    // new one.
    s.pedal.reset();
    s.saved = false;
    s.note.reset();
    setState(std::move(s));
  });
  // Makes one listener per flag from a pointer to the flag's member. An unchanged value is
  // dropped, so it causes no state change.
  const auto flagListener = [this](bool QorMidiFuncFlags::*field) {
    return [this, field](const bool*, const bool& now) {
      if (!alive_ || state().flags.*field == now) return;
      QorMidiCustomEditorState s = state();
      s.flags.*field = now;
      setState(std::move(s));
    };
  };
  ref.listen(qorMidiUnifiedFuncsProvider, flagListener(&QorMidiFuncFlags::unified));
  ref.listen(qorMidiEcFreezeFuncsProvider, flagListener(&QorMidiFuncFlags::ecFreeze));
  ref.listen(qorMidiEcPedalFuncsProvider, flagListener(&QorMidiFuncFlags::ecPedals));
  ref.listen(qorMidiTempoV3FuncsProvider, flagListener(&QorMidiFuncFlags::tempoV3));
  ref.listen(qorMidiEmberCrateFuncsProvider, flagListener(&QorMidiFuncFlags::emberCrate));
  ref.listen(qorMidiLooperRecPlayProvider, flagListener(&QorMidiFuncFlags::looperRecPlay));
  ref.listen(qorMidiGeqSlotFuncsProvider, flagListener(&QorMidiFuncFlags::geqSlots));
  ref.listen(qorMidiT2FuncsProvider, flagListener(&QorMidiFuncFlags::t2));
  QorMidiCustomEditorState first;
  // Each flag starts from the same provider its listener above follows; a new flag needs a line in
  // both places.
  first.flags.unified = ref.read(qorMidiUnifiedFuncsProvider);
  first.flags.ecFreeze = ref.read(qorMidiEcFreezeFuncsProvider);
  first.flags.ecPedals = ref.read(qorMidiEcPedalFuncsProvider);
  first.flags.tempoV3 = ref.read(qorMidiTempoV3FuncsProvider);
  first.flags.emberCrate = ref.read(qorMidiEmberCrateFuncsProvider);
  first.flags.looperRecPlay = ref.read(qorMidiLooperRecPlayProvider);
  first.flags.geqSlots = ref.read(qorMidiGeqSlotFuncsProvider);
  first.flags.t2 = ref.read(qorMidiT2FuncsProvider);
  return first;
}

// The way to store a state after a wait, since the controller may have been disposed meanwhile;
// the new state is then dropped.
void QorMidiCustomController::change(QorMidiCustomEditorState next) {
  if (alive_) setState(std::move(next));
}

void QorMidiCustomController::log(const std::string& text) {
  if (alive_) container().notifier(qorControllerProvider).log(text);
}

QCoro::Task<std::optional<QorMidiTable>> QorMidiCustomController::read(int id) {
  const LiveToken alive = mounted();
  // A local copy keeps this wire in use for the whole read even if wire_ is replaced meanwhile.
  // Callers compare wires_ afterwards to see whether the answer still applies.
  const std::shared_ptr<QorWire> wire = wire_;
  if (!wire) co_return std::nullopt;
  const std::shared_ptr<Clock> clock = container().read(clockProvider);
  const QorLinkTiming timing = container().read(qorLinkTimingProvider);
  const QorMidiTableRead result = co_await whileAlive(alive, readTable(wire, clock, timing, id));
  if (result.table) co_return result.table;
  log(result.noReply ? "MIDI map: read failed: " + result.problem : "MIDI map: " + result.problem);
  co_return std::nullopt;
}

// When the Custom map is the active one and the pedal's options setting is known, that setting
// wins over the options in the table. With active map 1, setting 2 and table options 0 the draft
// gets 2; with active map 0 it gets 0.
int QorMidiCustomController::customOptions(const QorMidiTable& table) {
  const std::optional<int> active = container().read(qorMidiMapIdProvider);
  const std::optional<int> setting = container().read(qorMidiOptionsProvider);
  if (active == 1 && setting) return *setting;
  return table.options;
}

void QorMidiCustomController::open() {
  // An existing draft is never replaced here, so reopening the editor keeps unsaved edits. The
  // read is detached and reports through the state.
  if (!state().draft) detach(loadFromPedal(), "Custom MIDI map read");
}

// The work ends with OwnerGone if the controller goes during its read; false is the answer handed
// to endsQuietly for that case. copyFrom and save are wrapped in the same way.
QCoro::Task<bool> QorMidiCustomController::loadFromPedal() { return endsQuietly(loadFromPedalWork(), false); }

QCoro::Task<bool> QorMidiCustomController::loadFromPedalWork() {
  if (!alive_ || !container().read(qorMidiV2Provider)) co_return false;
  // Taken before the first wait, to be compared once the answer is there.
  const std::uint64_t wires = wires_;
  QorMidiCustomEditorState s = state();
  s.loading = true;
  s.message.reset();
  s.isError = false;
  s.note.reset();
  change(std::move(s));
  const std::optional<QorMidiTable> table = co_await read(1);
  // A fresh copy, because edits, flags or the wire may have changed during the read; storing the
  // earlier copy would undo them.
  QorMidiCustomEditorState next = state();
  next.loading = false;
  next.note.reset();
  if (!table) {
    next.message = "The pedal did not send its Custom map";
    next.isError = true;
    change(std::move(next));
    co_return false;
  }
  // The table supplies no name here, so a name already given to the draft is carried over to the
  // newly read rows.
  const std::string name = next.draft ? next.draft->name : "Custom";
  next.draft = QorMidiCustomDraft::fromTable(*table, name, customOptions(*table));
  // A map read from the pedal of an older wire is no map of this pedal.
  if (wires == wires_) next.pedal = *table;
  next.saving = false;
  next.done = next.total = 0;
  next.message.reset();
  next.isError = false;
  next.saved = false;
  change(std::move(next));
  co_return true;
}

void QorMidiCustomController::startEmpty() {
  QorMidiCustomEditorState s = state();
  QorMidiCustomDraft draft;
  // Keeps the options chosen so far and drops just the rows and the name. The pedal map is
  // untouched until a save.
  draft.options = s.draft ? s.draft->options : 0;
  s.draft = std::move(draft);
  s.message = "Empty map: add rows, then Save to pedal";
  s.isError = false;
  s.saved = false;
  s.note.reset();
  change(std::move(s));
}

QCoro::Task<bool> QorMidiCustomController::copyFrom(int id) { return endsQuietly(copyFromWork(id), false); }

// Looks for the source map in three places, cheapest first: the table already held, a read from
// the pedal, then the built-in map that fits the firmware. A failed read is therefore no failure
// of the copy.
QCoro::Task<bool> QorMidiCustomController::copyFromWork(int id) {
  if (!alive_) co_return false;
  const QorMidiMapKind kind = qorMidiMapKindById(id);
  const std::uint64_t wires = wires_;
  QorMidiCustomEditorState s = state();
  s.loading = true;
  s.message.reset();
  s.isError = false;
  s.note.reset();
  change(std::move(s));

  std::optional<QorMidiTable> source;
  const QorMidiTableState held = container().read(qorMidiTableProvider);
  const bool v2 = container().read(qorMidiV2Provider);
  // Both tests are needed, since the held state can name the map without having its table.
  if (held.mapId == id && held.table) {
    source = held.table;
  } else if (v2) {
    source = co_await read(id);
  }
  if (!source) {
    const std::optional<QorInfo> info = infoIn(container());
    QorMidiBuiltInFlags flags;
    flags.t2 = container().read(qorMidiT2FuncsProvider);
    flags.geqSlots = container().read(qorMidiGeqSlotFuncsProvider);
    // Without info this is false, while the editor's ecFreeze flag is true in that case; the
    // built-in map follows what the info really announces.
    flags.ecFreeze = qorEcHasMidiFreeze(info);
    flags.midiPedals = container().read(qorMidiPedalsSupportedProvider);
    flags.ec = container().read(qorDeviceFamilyProvider) == DeviceModel::emberCrate;
    flags.tempoV3 = container().read(qorTempoV3Provider);
    flags.unified = info && info->has2(kUnifiedCap2);
    source = qorMidiBuiltIn(id, flags);
  }
  if (!source) {
    // Reached when there is no built-in map either. The previous draft is kept.
    QorMidiCustomEditorState failed = state();
    failed.loading = false;
    failed.message = "No " + label(kind) + " map to copy";
    failed.isError = true;
    change(std::move(failed));
    co_return false;
  }
  std::optional<QorMidiTable> pedal;
  // The Custom map is read too if it is not known yet, so that status() and dirty() have something
  // to compare the copy with. If this read fails, the copy still succeeds and the status stays
  // PEDAL NOT READ.
  if (!state().pedal && container().read(qorMidiV2Provider)) {
    pedal = co_await read(1);
  }
  QorMidiCustomEditorState next = state();
  next.draft = QorMidiCustomDraft::fromTable(*source, qorMidiMapNameClamp(label(kind)));
  // The map is kept just if the wire was not replaced and nothing else filled the field during the
  // wait; a map stored meanwhile is the newer one.
  if (pedal && wires == wires_ && !next.pedal) next.pedal = pedal;
  next.loading = false;
  next.message = "Copied the " + label(kind) + " map: edit it, then Save to pedal";
  next.isError = false;
  next.saved = false;
  next.note.reset();
  change(std::move(next));
  co_return true;
}

// Replaces the row note as well, so a call without one removes the hint left by an earlier edit.
// The message stays.
void QorMidiCustomController::update(QorMidiCustomDraft draft, std::optional<std::pair<int, std::string>> note) {
  QorMidiCustomEditorState s = state();
  s.draft = std::move(draft);
  s.saved = false;
  s.note = std::move(note);
  change(std::move(s));
}

void QorMidiCustomController::setRow(int index, const QorMidiEntry& entry) {
  const std::optional<QorMidiCustomDraft>& draft = state().draft;
  // An index outside the rows is ignored: with 3 rows, 0 to 2 are accepted and 3 does nothing.
  if (!draft || index < 0 || index >= static_cast<int>(draft->rows.size())) return;
  const QorMidiFuncFlags& f = state().flags;
  // The entry is fitted to what the connected firmware offers, so the stored row can differ from
  // the one passed in; the note then tells the user about it.
  auto [fitted, fitNote] = qorMidiFitRange(entry, f.unifiedLike(), f.tempoV3);
  QorMidiCustomDraft next = draft->withRow(index, fitted);
  if (fitNote) {
    update(std::move(next), std::pair<int, std::string>(index, *fitNote));
  } else {
    update(std::move(next));
  }
}

std::vector<std::string> QorMidiCustomController::importText(const std::string& text) {
  auto [next, problems] = qorMidiImportInto(state(), text);
  change(std::move(next));
  return problems;
}

// Without a draft an empty default one is exported, so the result is still a map text.
std::string QorMidiCustomController::exportText() const {
  const QorMidiCustomDraft draft = state().draft.value_or(QorMidiCustomDraft{});
  const std::vector<QorMidiEntry> entries = draft.entries();
  return qorMidiMapToJson(draft.name, draft.options, entries, state().flags.tempoV3);
}

QCoro::Task<bool> QorMidiCustomController::save() { return endsQuietly(saveWork(), false); }

QCoro::Task<bool> QorMidiCustomController::saveWork() {
  const LiveToken alive = mounted();
  // The saving mark keeps a second save out. It is set further down with no wait in between, so
  // two calls in a row cannot both pass this test.
  if (!alive_ || !state().draft || state().saving || !container().read(qorMidiV2Provider)) co_return false;
  // Refused before anything is sent, so the map on the pedal stays as it is.
  if (state().blocked()) {
    int errors = 0;
    for (const QorMidiIssue& issue : state().issues()) errors += zumbralo::isError(issue.kind) ? 1 : 0;
    QorMidiCustomEditorState s = state();
    s.message = "Not saved: fix the " + std::to_string(errors) + " error(s) first (the pedal would refuse the map)";
    s.isError = true;
    s.note.reset();
    change(std::move(s));
    co_return false;
  }
  // A copy, so edits made while the save runs do not reach the pedal. They stay in the state's
  // draft, which then differs from the map read back and shows as NOT SAVED.
  const QorMidiCustomDraft draft = *state().draft;
  auto job = std::make_shared<SaveJob>();
  QorController& qor = container().notifier(qorControllerProvider);
  job->wire = wire_;
  job->clock = container().read(clockProvider);
  job->log = qor.logger();
  job->entries = draft.entries();
  job->options = draft.options & 3;
  // Chunks rounded up, plus three further steps. If a chunk held 10 entries, 21 entries would give
  // (21 + 9) / 10 = 3 chunks and a total of 6; an empty map gives 3.
  job->total = (static_cast<int>(job->entries.size()) + kQorMidiChunkEntries - 1) / kQorMidiChunkEntries + 3;
  const std::uint64_t wires = wires_;
  job->note = [this, alive](const std::string& text) {
    if (alive) log(text);
  };
  // Captures the total by value and not the job, as a job owning a function that owns the job
  // would never be freed.
  job->progress = [this, alive, total = job->total](int done) {
    // The token is tested first because alive_ is a member and may be read only while the
    // controller exists.
    if (!alive || !alive_) return;
    container().notifier(qorControllerProvider).progress(kQorMidiCustomSaveOp, done, total);
    QorMidiCustomEditorState s = state();
    s.done = done;
    s.note.reset();
    setState(std::move(s));
  };
  {
    QorMidiCustomEditorState s = state();
    s.saving = true;
    s.done = 0;
    s.total = job->total;
    s.message = "Saving…";
    s.isError = false;
    s.saved = false;
    s.note.reset();
    change(std::move(s));
  }
  // Captures the job alone, and saveOp takes it by value, so the operation can run to its end
  // without the controller.
  QorOp op = [job](QorOps& ops, QorCapabilities) { return saveOp(ops, job); };
  const QorOpResult result = co_await whileAlive(alive, qor.runQorOp(kQorMidiCustomSaveOp, std::move(op)));
  // A save whose wire was replaced meanwhile tells nothing about the pedal now connected.
  const bool sameWire = wires == wires_;
  const bool saved = job->saved && sameWire;
  QorMidiCustomEditorState s = state();
  s.saving = false;
  if (saved) s.done = s.total;
  // Kept even when the save failed: it is what the pedal really holds now, and the draft is then
  // compared with it.
  if (job->readBack && sameWire) s.pedal = job->readBack;
  s.message = qorMidiCustomSaveMessage(job->saved, static_cast<int>(job->entries.size()), job->write,
                                       job->readBack.has_value(), result.message);
  s.isError = !saved;
  s.saved = saved;
  s.note.reset();
  change(std::move(s));
  // The map is on the pedal whether or not the app state stands through the reads after it.
  if (saved) co_await endsQuietly(readAgainAfterSave(container(), alive));
  co_return saved;
}

// ---- providers ----

const NotifierProvider<QorMidiCustomController> qorMidiCustomProvider("qorMidiCustomProvider");

// Each flag has a provider of its own, so the editor and other readers can follow a single bool.
// The whole set is worked out by the shared rule and one member is taken from it.
const Provider<bool> qorMidiUnifiedFuncsProvider("qorMidiUnifiedFuncsProvider", [](Ref& ref) {
  return qorMidiCustomFlagsOf(watchSources(ref)).unified;
});
const Provider<bool> qorMidiEcFreezeFuncsProvider("qorMidiEcFreezeFuncsProvider", [](Ref& ref) {
  return qorMidiCustomFlagsOf(watchSources(ref)).ecFreeze;
});
const Provider<bool> qorMidiEcPedalFuncsProvider("qorMidiEcPedalFuncsProvider", [](Ref& ref) {
  return qorMidiCustomFlagsOf(watchSources(ref)).ecPedals;
});
const Provider<bool> qorMidiTempoV3FuncsProvider("qorMidiTempoV3FuncsProvider", [](Ref& ref) {
  return qorMidiCustomFlagsOf(watchSources(ref)).tempoV3;
});
// Depends on the family alone, as in qorMidiCustomFlagsOf, so it is read directly without watching
// the other sources; a change to that rule must be made here too.
const Provider<bool> qorMidiEmberCrateFuncsProvider("qorMidiEmberCrateFuncsProvider", [](Ref& ref) {
  return ref.watch(qorDeviceFamilyProvider) == DeviceModel::emberCrate;
});
const Provider<bool> qorMidiLooperRecPlayProvider("qorMidiLooperRecPlayProvider", [](Ref& ref) {
  return qorMidiCustomFlagsOf(watchSources(ref)).looperRecPlay;
});
const Provider<bool> qorMidiGeqSlotFuncsProvider("qorMidiGeqSlotFuncsProvider", [](Ref& ref) {
  return qorMidiCustomFlagsOf(watchSources(ref)).geqSlots;
});
// Mirrors the family test for t2 in qorMidiCustomFlagsOf; the two have to agree, since unified is
// derived from that one.
const Provider<bool> qorMidiT2FuncsProvider("qorMidiT2FuncsProvider", [](Ref& ref) {
  return ref.watch(qorDeviceFamilyProvider) == DeviceModel::torvane2;
});

}  // namespace zumbralo
