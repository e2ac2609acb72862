/*
 * Keeps the EXP A–D assignments of the current preset in step with the pedal. Reads pass from read
 * through reading and readRun to apply; edits pass from assign or replaceAll through store, which
 * changes the state first, then submit, the coalescer and send. Each run carries a snapshot of the
 * build, preset and wire it began under, and stands compares that with the present before the run
 * may act. Listeners set up in build drop the state or ask for a new read, and the providers at
 * the end derive what blocks editing and what drives each EXP.
 */
#include "zumbralo/state/qor/qor_pedals.h"

#include <exception>
#include <utility>

#include "zumbralo/device/edit_coalescer.h"
#include "zumbralo/qor/qor_scenes.h"
#include "zumbralo/qor/qor_session.h"
#include "zumbralo/qor/qor_wire.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_midi_table_state.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"
#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Scenes and the EXP block share this much of a preset's storage.
constexpr std::size_t kSharedRoom = 616;
constexpr int kNakUnavailable = 4;

constexpr const char* kScenesFull = "This preset has no room for EXP A–D: its scenes use all the space";

// EXP indexes are 0 to 3, so 0 gives "A" and 3 gives "D".
std::string letterOf(int exp) { return std::string(1, static_cast<char>('A' + exp)); }

// "none", or "C: slot 3 knob 3 toggle 0..40, D: …".
std::string summaryOf(const QorPedalAssigns& assigns) {
  if (assigns.empty()) return "none";
  std::string text;
  for (const auto& [exp, assign] : assigns) {
    if (!text.empty()) text += ", ";
    text += letterOf(exp) + ": " + assign.toString();
  }
  return text;
}

QorSessionOptions writeOptions() {
  QorSessionOptions options;
  options.retries = QorPedalsController::kWriteSends;
  return options;
}

// The arguments are taken by value because a coroutine outlives the call that started it;
// references could dangle at the first wait. Run through the wire's exclusive call, as
// writeSection is.
QCoro::Task<std::optional<Bytes>> readSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                              QorLinkTiming timing) {
  QorSession session = QorSession::forLink(wire, clock, timing);
  Bytes request = qorPedalsRequest();
  Bytes expected = {0x12, 0x3D};
  std::optional<Bytes> reply = co_await session.request(std::move(request), std::move(expected));
  co_return reply;
}

QCoro::Task<QorWriteResult> writeSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                         QorSessionLog log, QorPedalAssigns assigns) {
  QorSession session(wire, clock, QorPedalsController::kWriteAck, std::move(log), writeOptions());
  Bytes message = qorPedalsWrite(assigns);
  QorWriteResult result = co_await session.write(std::move(message));
  co_return result;
}

// Gives the coalescer a task to await when the controller is gone and there is nothing left to
// send.
QCoro::Task<void> nothing() { co_return; }

std::map<int, std::int64_t> plainMap(const SelectedEffects& selected) {
  std::map<int, std::int64_t> out;
  for (const auto& [block, effect] : selected) out[static_cast<int>(block)] = effect;
  return out;
}

}  // namespace

// ---- the state ----

std::optional<QorPedalAssign> QorPedalsState::of(int exp) const {
  if (!assigns) return std::nullopt;
  const auto it = assigns->find(exp);
  return it == assigns->end() ? std::nullopt : std::optional<QorPedalAssign>(it->second);
}

// The map is ordered by EXP index, so with A and C on the same knob the answer is 0, for A.
std::optional<int> QorPedalsState::pedalAt(int slot, int knob) const {
  if (!assigns) return std::nullopt;
  for (const auto& [exp, assign] : *assigns) {
    if (assign.slot == slot && assign.knob == knob) return exp;
  }
  return std::nullopt;
}

// ---- the controller ----

QorPedalsController::QorPedalsController() = default;
QorPedalsController::~QorPedalsController() = default;

QorPedalsState QorPedalsController::build(Ref& ref) {
  clock_ = ref.read(clockProvider);
  builtWire_ = ref.watch(qorWireProvider);
  // Raising both counters makes each run begun under an earlier build fail stands, even when the
  // wire is the same object.
  ++builds_;
  ++presetGeneration_;
  alive_ = true;
  // Forgets a read of the former build, so that the first read of this one starts its own request
  // and does not join the old one.
  readInFlight_.reset();
  modelTimer_ = std::make_unique<Timer>(*clock_);
  firstReadTimer_ = std::make_unique<Timer>(*clock_);
  ref.onDispose([this] { cleanUp(); });

  // A missing previous value counts as unsupported, so only a real change from off to on reads,
  // and only one from on to off clears the state.
  ref.listen(qorMidiPedalsSupportedProvider, [this](const bool* before, const bool& now) {
    if (now && !(before && *before)) {
      detach(read(), "EXP A–D read");
    } else if (!now && before && *before) {
      setState(QorPedalsState{});
    }
  });
  // While presets are being moved, a changed reference does not count as another preset, and the
  // assignments already read stay. This listener only clears; the new read comes from the two
  // below.
  ref.listen(currentPresetProvider, [this](const std::optional<PresetRef>* before, const std::optional<PresetRef>& now) {
    if (before && *before != now && !container().read(qorPresetMovingProvider)) presetChanged();
  });
  // A new selection clears the state even when the reference stays the same, as when one preset is
  // selected again. If loading is already under way, readIfNeeded does nothing here and the end of
  // loading asks again.
  ref.listen(presetSelectGenProvider, [this](const std::int64_t*, const std::int64_t&) {
    presetChanged();
    readIfNeeded();
  });
  ref.listen(presetLoadingProvider, [this](const bool* before, const bool& now) {
    if (before && *before && !now) readIfNeeded();
  });
  ref.listen(currentSelectedEffectsProvider,
             [this](const SelectedEffects*, const SelectedEffects& now) { modelCheck(plainMap(now)); });

  // The zero timer puts the first read after build has returned, so the read does not run against
  // a state that is still being made.
  if (ref.read(qorMidiPedalsSupportedProvider)) {
    firstReadTimer_->start(0ms, [this] { detach(read(), "EXP A–D read"); });
  }
  return QorPedalsState{};
}

// Clearing alive_ makes stands fail for each run still waiting, and stopping the timers keeps
// their callbacks from starting new reads.
void QorPedalsController::cleanUp() {
  alive_ = false;
  if (modelTimer_) modelTimer_->stop();
  if (firstReadTimer_) firstReadTimer_->stop();
  builtWire_.reset();
}

QorPedalsController::Run QorPedalsController::currentRun() {
  return {mounted(), builds_, presetGeneration_, builtWire_};
}

// The life token is tested first because the other comparisons touch members. After a wait, a run
// that no longer stands must not change the state.
bool QorPedalsController::stands(const Run& run) {
  return run.life && alive_ && run.build == builds_ && run.preset == presetGeneration_ && run.wire == builtWire_;
}

bool QorPedalsController::supported() { return container().read(qorMidiPedalsSupportedProvider); }

void QorPedalsController::log(const std::string& text) {
  if (alive_) container().notifier(qorControllerProvider).log(text);
}

// Slots with no selected effect are left out, and modelCheck later treats such a slot as unknown,
// not as changed.
std::map<int, std::int64_t> QorPedalsController::effectsOf(const QorPedalAssigns& assigns) {
  const SelectedEffects selected = container().read(currentSelectedEffectsProvider);
  std::map<int, std::int64_t> effects;
  for (const auto& [exp, assign] : assigns) {
    if (const std::int64_t* id = selected.find(assign.slot)) effects[assign.slot] = *id;
  }
  return effects;
}

// Without a completed read there is no set to edit: a write sends all four EXPs, so editing blind
// would wipe the ones not yet known.
bool QorPedalsController::editable() {
  const QorPedalsState& s = state();
  return supported() && s.assigns && !s.unavailable && !s.noRoom && !container().read(qorPedalsNoRoomProvider) &&
         !container().read(presetLoadingProvider);
}

// ---- reads ----

QCoro::Task<bool> QorPedalsController::read() { return endsQuietly(reading(), false); }

QCoro::Task<bool> QorPedalsController::reading() {
  if (!supported()) co_return false;
  const LiveToken life = mounted();
  const std::uint64_t generation = presetGeneration_;
  // Joins the running read. Its result counts only if it was applied and the preset is still the
  // one this caller asked about; otherwise the caller goes round again with a read of its own.
  if (readInFlight_) {
    Completer<bool> running = *readInFlight_;
    const bool applied = co_await whileAlive(life, running);
    if (applied && generation == presetGeneration_) co_return true;
    const bool again = co_await read();
    co_return again;
  }
  Completer<bool> mine;
  readInFlight_ = mine;
  // The token tells this read from a later one. If a rebuild has meanwhile cleared readInFlight_
  // and a newer read has filled it, the older read must not empty it.
  const std::uint64_t token = ++readToken_;
  const bool applied = co_await readRun(currentRun());
  if (life && token == readToken_) readInFlight_.reset();
  // Completed after readInFlight_ is cleared, so a waiter that has to read again finds no finished
  // read to join.
  mine.complete(applied);
  co_return applied;
}

QCoro::Task<bool> QorPedalsController::readRun(Run run) {
  // Remembers the edit count at the start. If an edit comes in while the request is on the wire,
  // the reply may describe the set before it and is dropped below.
  const std::uint64_t edits = editGeneration_;
  const QorLinkTiming timing = container().read(qorLinkTimingProvider);
  std::optional<Bytes> reply;
  std::exception_ptr error;
  try {
    reply = co_await run.wire->exclusive(&readSection, run.wire, clock_, timing);
  } catch (...) {
    error = std::current_exception();
  }
  // Comes before the logging, which needs a living controller; the stricter test with stands
  // follows once there is a reply to apply.
  if (!run.life || !alive_) co_return false;
  if (error) {
    log("EXP A–D: 12 3D failed: " + errorText(error));
    co_return false;
  }
  if (!reply) {
    log("EXP A–D: 12 3D not answered");
    co_return false;
  }
  if (!stands(run) || !supported() || edits != editGeneration_) co_return false;
  QorPedalsRead decoded;
  try {
    decoded = parseQorPedalsReply(*reply);
  } catch (const FormatError& e) {
    log(std::string("EXP A–D: ") + e.what());
    co_return false;
  }
  apply(decoded);
  co_return true;
}

// Bit 0x04 set means no room, while bit 0x01 works the other way: clear means unavailable. Flags
// 0x05 give noRoom true and unavailable false; flags 0 give noRoom false and unavailable true.
void QorPedalsController::apply(const QorPedalsRead& read) {
  QorPedalsState next;
  next.noRoom = (read.flags & 0x04) != 0;
  next.unavailable = (read.flags & 0x01) == 0;
  next.assigns = read.assigns;
  next.blockEffects = effectsOf(read.assigns);
  setState(std::move(next));
}

// ---- edits ----

void QorPedalsController::assign(int exp, std::optional<QorPedalAssign> assign) {
  if (exp < 0 || exp > 3 || !editable()) return;
  QorPedalAssigns next = state().assigns.value_or(QorPedalAssigns{});
  if (!assign) {
    // Clearing an EXP that has no assignment ends here, with no write and no modified mark.
    if (next.erase(exp) == 0) return;
  } else {
    // With A on slot 3 knob 2, giving C the same knob removes A and sets C, all in one stored set.
    // The EXP being set is spared here and overwritten below.
    std::erase_if(next, [&](const auto& entry) {
      return entry.first != exp && entry.second.slot == assign->slot && entry.second.knob == assign->knob;
    });
    next[exp] = *assign;
  }
  store(std::move(next), true);
}

// Asks only for support and not for editable, so it also works before any read has arrived. Keys
// outside 0 to 3 are dropped before the comparison.
void QorPedalsController::replaceAll(QorPedalAssigns assigns) {
  if (!supported()) return;
  std::erase_if(assigns, [](const auto& entry) { return entry.first < 0 || entry.first > 3; });
  // Keys are 0..3 on both sides now, so the maps differ exactly where an EXP does.
  const bool differs = assigns != state().assigns.value_or(QorPedalAssigns{});
  // An empty set given before any read does not differ, yet it goes on to store: the state becomes
  // "read, nothing assigned" without a write.
  if (!differs && state().assigns) return;
  store(std::move(assigns), differs, false);
}

void QorPedalsController::store(QorPedalAssigns assigns, bool changed, bool markModified) {
  // Raised for each stored set, changed or not, so a read already on its way cannot put the older
  // assignments back.
  ++editGeneration_;
  QorPedalsState next;
  next.noRoom = state().noRoom;
  next.unavailable = false;
  // Must run before the move on the next line, which empties assigns.
  next.blockEffects = effectsOf(assigns);
  next.assigns = std::move(assigns);
  setState(std::move(next));
  if (markModified && changed) container().set(presetModifiedProvider, true);
  if (changed) submit();
}

// Each call replaces pending_, so flush waits for the newest write only.
void QorPedalsController::submit() {
  Completer<void> done;
  pending_ = done;
  detach(submitted(currentRun(), done), "EXP A–D write");
}

QCoro::Task<void> QorPedalsController::submitted(Run run, Completer<void> done) {
  const std::shared_ptr<EditCoalescer> coalescer = container().read(editCoalescerProvider);
  // The lambda is not a coroutine itself: it hands run by value to send, whose frame keeps its own
  // copy however long the coalescer holds the lambda.
  EditCoalescer::Send write = [this, run]() -> QCoro::Task<void> {
    if (!run.life) return nothing();
    return send(run);
  };
  try {
    (void)co_await coalescer->submit(EditKey("midi-pedals"), write);
  } catch (...) {
    if (run.life) log("EXP A–D: 11 3D failed: " + errorText(std::current_exception()));
  }
  // Reached after a failure too, so flush is not left waiting for a write that has already ended.
  done.complete();
}

QCoro::Task<void> QorPedalsController::send(Run run) {
  if (!stands(run) || !supported()) co_return;
  // Taken from the state when the coalescer sends, not when the edit was made, so the write
  // carries the latest set. The copy keeps the log line below true to what was sent even if an
  // edit follows during the wait.
  const QorPedalAssigns assigns = state().assigns.value_or(QorPedalAssigns{});
  QorSessionLog sessionLog = [this, life = run.life](const std::string& line) {
    if (life) log(line);
  };
  QCoro::Task<QorWriteResult> section = run.wire->exclusive(&writeSection, run.wire, clock_, sessionLog, assigns);
  const std::optional<QorWriteResult> written =
      co_await whileAlive(run.life, withTimeout(*clock_, kWriteLimit, std::move(section)));
  // A write that gives no result within kWriteLimit is handled like one the pedal did not
  // acknowledge.
  const QorWriteResult result = written.value_or(QorWriteResult{QorWriteStatus::noAck, std::nullopt});
  log("11 3D " + summaryOf(assigns) + ": " + result.text());
  // A failure that belongs to a preset since left is logged but not shown, as its message would
  // appear under the wrong preset.
  if (result.ok() || run.preset != presetGeneration_ || !alive_) co_return;
  std::string text;
  if (result.status == QorWriteStatus::nak && result.nakCode == kNakUnavailable) {
    text = "EXP A–D: unavailable on the pedal right now";
  } else if (result.status == QorWriteStatus::nak) {
    text = "EXP A–D: refused by the pedal (status " + std::to_string(result.nakCode.value_or(0)) + ")";
  } else {
    text = "EXP A–D: no answer from the pedal";
  }
  container().set(presetLoadStatusProvider, std::optional<std::string>(text));
  // Marks the state before the new read starts, so editing is blocked at once; the flags of a
  // successful read then replace the mark.
  if (result.status == QorWriteStatus::nak && result.nakCode == kNakUnavailable) {
    QorPedalsState next = state();
    next.unavailable = true;
    setState(std::move(next));
  }
  // The state already shows the edit the pedal did not confirm, so it is read again to get back to
  // what the pedal holds.
  detach(read(), "EXP A–D read");
}

// Takes the pending write out before waiting, so a second flush with no edit between them returns
// at once. Running out of time is not reported to the caller.
QCoro::Task<void> QorPedalsController::flush() {
  std::optional<Completer<void>> pending = std::exchange(pending_, std::nullopt);
  if (!pending) co_return;
  Completer<void> waiting = *pending;
  (void)co_await withTimeout(*clock_, kFlushLimit, waiting);
}

// ---- what resets and re-reads ----

void QorPedalsController::presetChanged() {
  ++presetGeneration_;
  // Cancels a re-read scheduled for a block of the former preset.
  modelTimer_->stop();
  const QorPedalsState& now = state();
  if (now.assigns || !now.blockEffects.empty() || now.noRoom || now.unavailable) setState(QorPedalsState{});
}

void QorPedalsController::readIfNeeded() {
  if (supported() && !state().assigns && !container().read(presetLoadingProvider)) detach(read(), "EXP A–D read");
}

// Compares the effects noted with the assignments against those selected now. If slot 1 was stored
// with effect 10 and now holds 12, a re-read is scheduled; a slot missing on either side does not
// count as changed.
void QorPedalsController::modelCheck(const std::map<int, std::int64_t>& selected) {
  const QorPedalsState& s = state();
  if (!s.assigns || s.assigns->empty() || container().read(presetLoadingProvider)) return;
  bool changed = false;
  for (const auto& [exp, assign] : *s.assigns) {
    const auto known = s.blockEffects.find(assign.slot);
    const auto now = selected.find(assign.slot);
    if (known != s.blockEffects.end() && now != selected.end() && now->second != known->second) changed = true;
  }
  if (!changed) return;
  const std::uint64_t generation = presetGeneration_;
  // The generation is checked again when the timer fires, since the preset may have changed during
  // the delay.
  modelTimer_->start(kModelReread, [this, generation] {
    if (alive_ && generation == presetGeneration_) detach(read(), "EXP A–D read");
  });
}

// ---- providers ----

const Provider<bool> qorMidiPedalsSupportedProvider("qorMidiPedalsSupportedProvider", [](Ref& ref) {
  return ref.watch(qorFeatureProvider(QorFeature::midiPedals));
});

const NotifierProvider<QorPedalsController> qorPedalsProvider("qorPedalsProvider");

const Provider<std::optional<std::string>> qorPedalsNoRoomProvider(
    "qorPedalsNoRoomProvider", [](Ref& ref) -> std::optional<std::string> {
      if (!ref.watch(qorMidiPedalsSupportedProvider)) return std::nullopt;
      const std::optional<PresetRef> preset = ref.watch(currentPresetProvider);
      if (preset && preset->bank == PresetBank::factory) {
        return std::string("Factory presets have no room for EXP A–D: save this one as a User preset first");
      }
      const QorSceneBlocks blocks =
          ref.select(qorScenesProvider, [](const QorScenesState& s) { return s.blocks; });
      std::size_t used = 0;
      try {
        if (!blocks.empty()) used = buildQorSceneBlob(blocks).size();
      } catch (const std::exception&) {
        // Scenes that make no blob the pedal would store leave it no room either.
        used = kSharedRoom;
      }
      // The first test guards the subtraction, which is unsigned: with 617 bytes used, 616 - 617
      // would wrap to a huge number and look like plenty of room.
      if (used > kSharedRoom || kSharedRoom - used < kQorPedalBlockBytes) return std::string(kScenesFull);
      return std::nullopt;
    });

const Provider<std::optional<std::string>> qorPedalsBlockedProvider(
    "qorPedalsBlockedProvider", [](Ref& ref) -> std::optional<std::string> {
      // The reason worked out from the preset and its scenes comes before the flags the pedal
      // reported, so a factory preset gets the advice to save it first.
      if (std::optional<std::string> noRoom = ref.watch(qorPedalsNoRoomProvider)) return noRoom;
      const auto flags = ref.select(qorPedalsProvider, [](const QorPedalsState& s) {
        return std::make_pair(s.noRoom, s.unavailable);
      });
      if (flags.first) return std::string(kScenesFull);
      if (flags.second) return std::string("EXP A–D are unavailable on the pedal right now");
      return std::nullopt;
    });

const Provider<QorPedalTriggers> qorPedalTriggersProvider("qorPedalTriggersProvider", [](Ref& ref) {
  const std::optional<QorMidiTable> table =
      ref.select(qorMidiTableProvider, [](const QorMidiTableState& s) { return s.table; });
  QorPedalTriggers triggers;
  for (int exp = 0; exp < 4; ++exp) triggers[static_cast<std::size_t>(exp)] = qorPedalTriggers(table, exp);
  return triggers;
});

// Global settings that are not known yet count as type 0, so with jack value 1 and the feature
// present the answer is true until they say otherwise.
const Provider<bool> qorExpJackDrivesPedalAProvider("qorExpJackDrivesPedalAProvider", [](Ref& ref) {
  if (ref.watch(qorExpJackProvider) != 1 || !ref.watch(qorMidiPedalsSupportedProvider)) return false;
  const int type = ref.select(globalSettingsProvider, [](const std::optional<GlobalSettings>& s) {
    return s ? s->expFsType : 0;
  });
  return type == 0;
});

}  // namespace zumbralo
