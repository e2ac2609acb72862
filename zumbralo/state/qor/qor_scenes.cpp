/*
 * Reads, plays and edits a preset's scene data, keeping a local state that detached exchanges
 * bring in line with the pedal. Edits pass through store(), which changes the state first and then
 * submits a write of the block; a failed write leads to a re-read that puts the pedal's data back.
 * Reads and selects are single running sequences that later callers join through a shared
 * completer. Two life tokens, one for the wire and one for the preset, decide whether an answer
 * may still be applied, and counters of edits and preset changes catch answers that were overtaken
 * meanwhile.
 */
#include "zumbralo/state/qor/qor_scenes.h"

#include <cmath>
#include <exception>
#include <set>
#include <utility>

#include <QScopeGuard>

#include "zumbralo/device/edit_coalescer.h"
#include "zumbralo/qor/qor_session.h"
#include "zumbralo/qor/qor_wire.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/settled.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"
#include "zumbralo/state/qor/qor_scene_rules.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Key of the active scene among the settings in the controller's caps info. activeSceneOf() reads
// it there and noteSetting() reports under it, so both must use the same one.
constexpr int kActiveSceneSetting = 16;
constexpr int kAmp = 3;
constexpr int kDly = 7;
constexpr int kClone = 9;

// Indexed by block number. The entries are also the lookup keys into the decoded preset's
// moduleStates in baseOn(), so a changed spelling would lose the on/off there and not just alter
// the logs.
const char* const kBlockNames[] = {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB", "CLONE"};

std::string sceneName(int scene) { return scene == 0 ? "BASE" : scene == 1 ? "SC1" : "SC2"; }

// Builds a copy and leaves the source alone, so a caller may assign the result back over its own
// argument. An index that is not present gives an equal copy.
QorSceneBlocks without(const QorSceneBlocks& blocks, int index) {
  QorSceneBlocks kept;
  for (const auto& [slot, block] : blocks) {
    if (slot != index) kept.set(slot, block);
  }
  return kept;
}

// Drops NaN and both infinities and keeps the rest under their indexes: {0: 50, 1: NaN} becomes
// {0: 50}.
std::map<int, double> finiteOnly(const std::map<int, double>& values) {
  std::map<int, double> kept;
  for (const auto& [index, value] : values) {
    if (std::isfinite(value)) kept[index] = value;
  }
  return kept;
}

// None means the caps or their info are not there yet. Callers take that as no news, not as BASE.
std::optional<int> activeSceneOf(const QorState& state) {
  if (!state.caps || !state.caps->info) return std::nullopt;
  return state.caps->info->setting(kActiveSceneSetting);
}

QorSessionOptions writeOptions() {
  QorSessionOptions options;
  options.retries = QorScenesController::kWriteSends;
  return options;
}

// ---- the exchanges, each one batch inside the wire's exclusive section ----

QCoro::Task<std::optional<QorSceneBlocks>> sceneDataSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                                            QorLinkTiming timing, std::uint8_t sub) {
  QorOps ops(QorSession::forLink(wire, clock, timing), clock);
  co_return co_await ops.readSceneData(sub);
}

QCoro::Task<std::optional<QorSceneState>> sceneStateSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                                            QorLinkTiming timing) {
  QorOps ops(QorSession::forLink(wire, clock, timing), clock);
  co_return co_await ops.readSceneState();
}

// Writes wait for kWriteAck with the controller's own retry count, where the reads above take
// their timing from the link. The block comes by value because the coroutine keeps using it after
// the caller's expression has ended.
QCoro::Task<QorWriteResult> blockSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                         QorSceneBlock block) {
  QorOps ops(QorSession(wire, clock, QorScenesController::kWriteAck, QorSessionLog(), writeOptions()), clock);
  co_return co_await ops.writeSceneBlock(std::move(block));
}

QCoro::Task<QorWriteResult> selectSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                          QorSessionLog log, int scene) {
  QorOpsOptions options;
  options.log = log;
  QorOps ops(QorSession(wire, clock, QorScenesController::kWriteAck, log, writeOptions()), clock, std::move(options));
  co_return co_await ops.writeSceneSelect(scene);
}

// A task that is already done, handed to the coalescer when the wire of a queued write is gone.
QCoro::Task<void> nothing() { co_return; }

// What a caller of a select hears when the wire it went to was replaced (or the app closed).
QorOpResult selectGone() { return QorOpResult{false, "Scene: the link to the pedal changed", std::nullopt, QorOpCode::failed}; }

// A block this controller makes: no values, no on/off, the effect left to the pedal.
QorSceneBlock newBlock(int slot, bool enabled) {
  QorSceneBlock block;
  block.slot = slot;
  block.enabled = enabled;
  return block;
}

}  // namespace

// ---- the state and its rules ----

const QorSceneBlock* QorScenesState::block(int index) const { return blocks.find(index); }

// The block's own stale flag wins, then the model noted in `models`, then the effect id the block
// carries. With model 5 noted and effect 7 selected the block is stale; with no effect selected it
// is not, since there is nothing to compare with.
bool qorSceneBlockStale(const QorScenesState& state, int block, const std::vector<std::optional<std::int64_t>>& selectedIds) {
  const QorSceneBlock* b = state.block(block);
  if (!b) return false;
  if (b->stale) return true;
  // Blocks 4 and 9 are not compared by model; for them the flag above is the whole answer.
  if (block == 4 || block == kClone) return false;
  const std::optional<std::int64_t> selected =
      block >= 0 && block < static_cast<int>(selectedIds.size()) ? selectedIds[static_cast<std::size_t>(block)]
                                                                 : std::nullopt;
  if (!selected) return false;
  if (const auto it = state.models.find(block); it != state.models.end()) return it->second != *selected;
  // Blocks that were never read or stored here carry the model the pedal recorded with them.
  return b->effectId != 0 && static_cast<std::int64_t>(b->effectId) != *selected;
}

// Both sides are narrowed to float first, so 0.1 and 0.10000000149011612 count as equal although
// they differ as doubles. Without a base value nothing is equal.
bool qorSceneSameAsBase(double value, std::optional<double> base) {
  return base && static_cast<float>(value) == static_cast<float>(*base);
}

// Keeps the scene values that differ from the base or have no base value. With base {0: 50, 1: 20}
// and scene values {0: 50, 1: 30, 2: 5} the result is {1: 30, 2: 5}. A null base keeps them all,
// and a scene other than 1 is read as scene 2.
std::map<int, double> qorSceneDiffs(const QorSceneBlock& block, int scene, const std::map<int, double>* base) {
  std::map<int, double> diffs;
  for (const auto& [index, value] : scene == 1 ? block.s1 : block.s2) {
    // With a null base the iterator is a mere placeholder; the next condition tests `base` first
    // and so does not compare or dereference it.
    const auto it = base ? base->find(index) : std::map<int, double>::const_iterator();
    if (!base || it == base->end() || qorSceneF32(it->second) != qorSceneF32(value)) diffs[index] = value;
  }
  return diffs;
}

std::string qorSceneBlockName(int block) {
  return block >= 0 && block <= kClone ? kBlockNames[block] : "block " + std::to_string(block);
}

// ---- the controller ----

QorScenesController::QorScenesController() = default;
QorScenesController::~QorScenesController() = default;

// Sets up one life of the controller on the wire it watches. What belonged to an earlier wire is
// ended first, then the listeners are attached, and the first read is only scheduled.
QorScenesState QorScenesController::build(Ref& ref) {
  clock_ = ref.read(clockProvider);
  builtWire_ = ref.watch(qorWireProvider);
  ++presetGeneration_;
  alive_ = true;
  wireLife_.emplace();
  presetLife_.emplace();
  // Callers still waiting on the former wire get their answer here; otherwise their completers
  // would stay in the in-flight fields and new calls would join a sequence that no longer runs.
  endSequences();
  pendingScene_.reset();
  played_ = 0;
  rereadTimer_ = std::make_unique<Timer>(*clock_);
  firstReadTimer_ = std::make_unique<Timer>(*clock_);
  // The size is tested before the two bytes are looked at, so a shorter message is passed over.
  messages_ = builtWire_->messages().listen([this](const Bytes& message) {
    if (message.size() >= 2 && message[0] == 0x12 && message[1] == 0x32) applyStatePush(message);
  });
  ref.onDispose([this] { cleanUp(); });

  ref.listen(qorScenesSupportedProvider, [this](const bool*, const bool& now) {
    if (now) {
      detach(read(), "scenes read");
    } else {
      setState(QorScenesState{});
    }
  });
  // A change of the current preset while presets are being moved is not taken as a new preset, so
  // the scene data survives the move.
  ref.listen(currentPresetProvider, [this](const std::optional<PresetRef>*, const std::optional<PresetRef>&) {
    if (!container().read(qorPresetMovingProvider)) presetChanged();
  });
  // A new select counts as a preset change even if the current preset stays the same. The read
  // that follows is skipped while loading, and the loading listener below makes up for it once
  // loading ends.
  ref.listen(presetSelectGenProvider, [this](const std::int64_t*, const std::int64_t&) {
    presetChanged();
    readIfNeeded();
  });
  ref.listen(presetLoadingProvider, [this](const bool* before, const bool& now) {
    if (before && *before && !now) readIfNeeded();
  });
  // Reacts to a changed active scene alone, so other updates of the controller do not overwrite
  // the scene shown here.
  ref.listen(qorControllerProvider, [this](const QorState* before, const QorState& now) {
    const std::optional<int> scene = activeSceneOf(now);
    if (scene && (!before || activeSceneOf(*before) != scene)) noteActive(*scene);
  });
  // When the modified flag falls from true to false, blocks recorded for another model are dropped
  // from the local state.
  ref.listen(presetModifiedProvider, [this](const bool* before, const bool& now) {
    if (before && *before && !now) dropStale();
  });

  if (!ref.read(qorScenesSupportedProvider)) return QorScenesState{};
  // The timer lets build() return its state before the read starts, as the read goes on to use
  // state().
  firstReadTimer_->start(0ms, [this] { detach(read(), "scenes read"); });
  QorScenesState start;
  const std::optional<int> scene = activeSceneOf(ref.read(qorControllerProvider));
  if (scene && *scene >= 0 && *scene <= 2) start.active = *scene;
  played_ = start.active;
  return start;
}

// Clearing alive_ first silences log() and status(), and the expired tokens tell running sequences
// to stop. The waiting callers are answered after that.
void QorScenesController::cleanUp() {
  alive_ = false;
  if (wireLife_) wireLife_->expire();
  if (presetLife_) presetLife_->expire();
  endSequences();
  if (rereadTimer_) rereadTimer_->stop();
  if (firstReadTimer_) firstReadTimer_->stop();
  messages_.cancel();
  builtWire_.reset();
}

// Captures the tokens and the wire together, so a sequence keeps using the wire it began on and
// can tell later whether its preset is still the current one. Before the first build the run is
// empty.
QorScenesController::Run QorScenesController::currentRun() {
  if (!wireLife_ || !presetLife_) return {};
  return {wireLife_->token(), presetLife_->token(), builtWire_};
}

// Asks about the preset token, which presetChanged() replaces. A run can fail this while its wire
// is still the same.
bool QorScenesController::stands(const Run& run) const { return run.preset.alive(); }

// The fields are emptied at once but the completers are answered from a clock callback, so callers
// resume outside build() or the dispose that is under way. Selects end with selectGone() and reads
// with false.
void QorScenesController::endSequences() {
  std::optional<Completer<QorOpResult>> select = std::exchange(selectInFlight_, std::nullopt);
  std::optional<Completer<bool>> read = std::exchange(readInFlight_, std::nullopt);
  if ((!select && !read) || !clock_) return;
  clock_->schedule(0ms, [select, read]() mutable {
    if (select) select->complete(selectGone());
    if (read) read->complete(false);
  });
}

bool QorScenesController::supported() { return container().read(qorScenesSupportedProvider); }
bool QorScenesController::onOffSupported() { return container().read(qorSceneOnOffSupportedProvider); }
// Edits wait until the blocks were read: before that a missing block may just be unknown, and an
// edit built on it would overwrite what the pedal holds.
bool QorScenesController::editable() {
  return supported() && state().blocksRead && !container().read(presetLoadingProvider);
}

void QorScenesController::log(const std::string& text) {
  if (alive_) container().notifier(qorControllerProvider).log(text);
}

void QorScenesController::status(const std::string& text) {
  if (alive_) container().set(presetLoadStatusProvider, std::optional<std::string>(text));
}

std::optional<std::int64_t> QorScenesController::selectedEffect(int block) {
  const SelectedEffects selected = container().read(currentSelectedEffectsProvider);
  const std::int64_t* id = selected.find(block);
  return id ? std::optional<std::int64_t>(*id) : std::nullopt;
}

// An empty map stands both for a block without parameters and for one that is not known. pruning()
// looks the block up itself to tell the two apart.
std::map<int, double> QorScenesController::baseValues(int block) {
  std::map<int, double> values;
  const ParameterValues params = container().read(currentParametersProvider);
  if (const auto* ofBlock = params.find(block)) {
    for (const auto& [algId, value] : *ofBlock) values[static_cast<int>(algId)] = value.toDouble();
  }
  return values;
}

// While BASE plays, or without scene on/off, the preset's module states give the answer. While SC1
// or SC2 plays it comes from the pedal's base mask, one bit a block: with mask 8, block 3 gives (8
// >> 3) & 1 = 1, so on. None means unknown, not off.
std::optional<bool> QorScenesController::baseOn(int block) {
  if (!onOffSupported() || state().active == 0) {
    const std::optional<DecodedPresetState> preset = container().read(currentPresetStateProvider);
    if (!preset) return std::nullopt;
    const bool* on = preset->moduleStates.find(qorSceneBlockName(block == kClone ? kAmp : block));
    return on ? std::optional<bool>(*on) : std::nullopt;
  }
  const std::optional<int> mask = state().baseOnMask;
  if (!mask) return std::nullopt;
  return ((*mask >> block) & 1) != 0;
}

// ---- reads ----

QCoro::Task<bool> QorScenesController::read() { return endsQuietly(reading(), false); }

// True means that the pedal's blocks were applied for the preset that was current at the call.
QCoro::Task<bool> QorScenesController::reading() {
  if (!supported()) co_return false;
  const Run run = currentRun();
  const std::uint64_t generation = presetGeneration_;
  // Joins the running read, but trusts it only if it was applied and the preset did not change
  // during the wait. Otherwise it may have asked for the old preset or been overtaken by an edit,
  // so another read follows.
  if (readInFlight_) {
    Completer<bool> running = *readInFlight_;
    const bool applied = co_await whileAlive(run.life, running);
    if (generation == presetGeneration_ && applied) co_return true;
    const bool again = co_await reading();
    co_return again;
  }
  Completer<bool> mine;
  readInFlight_ = mine;
  detach(readSequence(run, mine), "scenes read");
  co_return co_await whileAlive(run.life, mine);
}

QCoro::Task<void> QorScenesController::readSequence(Run run, Completer<bool> done) {
  // Leaving by an exception still answers those who wait on this read.
  const auto answered = qScopeGuard([done]() mutable { done.complete(false); });
  const bool applied = co_await readRun(run);
  // Cleared before the answer goes out: a waiter that then wants another read must not find this
  // finished one and join it.
  readInFlight_.reset();
  done.complete(applied);
}

QCoro::Task<bool> QorScenesController::readRun(Run run) {
  // Remembered before the request goes out. If store() raises the counter meanwhile, the answer
  // may be older than the edit and is thrown away below instead of undoing it.
  const std::uint64_t edits = editGeneration_;
  const bool torvane = container().read(qorDeviceFamilyProvider) == DeviceModel::torvane2;
  const std::uint8_t sub = torvane ? 0x36 : 0x33;
  const std::string request = torvane ? "12 36" : "12 33";
  const QorLinkTiming timing = container().read(qorLinkTimingProvider);
  const Settled<std::optional<QorSceneBlocks>> read =
      co_await whileAlive(run.life, settled(run.wire->exclusive(&sceneDataSection, run.wire, clock_, timing, sub)));
  if (read.error) {
    log("scenes: " + request + " failed: " + errorText(read.error));
    co_return false;
  }
  const std::optional<QorSceneBlocks>& blocks = *read.value;
  // No answer is different from an answer without blocks: the latter is applied and sets
  // blocksRead, so editing becomes possible on a preset without scene data.
  if (!blocks) {
    log("scenes: " + request + " not answered (the scene rings stay hidden until the next preset load)");
    co_return false;
  }
  if (!stands(run) || !supported() || edits != editGeneration_) co_return false;

  QorScenesState next = state();
  next.blocks = *blocks;
  next.blocksRead = true;
  // Notes the effect selected now for the blocks just read. If effect 5 is noted and the user
  // later picks 7, qorSceneBlockStale() sees the difference. A block without a selected effect
  // gets no entry and falls back to its own effect id.
  next.models.clear();
  const SelectedEffects selected = container().read(currentSelectedEffectsProvider);
  for (const auto& [index, block] : *blocks) {
    if (const std::int64_t* id = selected.find(index)) next.models[index] = *id;
  }
  setState(next);
  if (onOffSupported()) detach(readState(run), "scene state read");
  if (!blocks->empty()) {
    std::string text;
    for (const auto& [index, block] : *blocks) {
      if (!text.empty()) text += ", ";
      text += qorSceneBlockName(index);
      if (block.hasS1()) text += " SC1";
      if (block.hasS2()) text += " SC2";
      if (block.stale) text += " (stale)";
    }
    log("scenes: " + text);
  }
  co_return true;
}

// The answer is turned back into a message and sent through applyStatePush(), so replies and
// unasked pushes obey the same rules. A failed read leaves the state as it was.
QCoro::Task<void> QorScenesController::readState(Run run) {
  const QorLinkTiming timing = container().read(qorLinkTimingProvider);
  const Settled<std::optional<QorSceneState>> read =
      co_await whileAlive(run.life, settled(run.wire->exclusive(&sceneStateSection, run.wire, clock_, timing)));
  if (read.error || !*read.value) co_return;
  applyStatePush(buildQorSceneStateReply(**read.value));
}

// Takes the base mask and the playing scene from the pedal. While a select is in flight the scene
// is ignored but the mask is still taken: after a tap on SC2 a push that reports BASE leaves SC2
// shown.
void QorScenesController::applyStatePush(const Bytes& message) {
  if (!alive_ || !onOffSupported()) return;
  QorSceneState pushed;
  try {
    pushed = parseQorSceneState(message);
  } catch (const FormatError&) {
    return;
  }
  if (pushed.active < 0 || pushed.active > 2) return;
  if (!selectInFlight_) played_ = pushed.active;
  QorScenesState next = state();
  const bool taken = !selectInFlight_ && pushed.active != next.active;
  // A push without a mask keeps the one known so far.
  const std::optional<int> mask = pushed.base ? pushed.base : next.baseOnMask;
  if (mask != next.baseOnMask || taken) {
    next.baseOnMask = mask;
    if (taken) next.active = pushed.active;
    setState(next);
  }
  if (taken) noteSetting(pushed.active);
}

// Takes a scene reported through the controller's settings. During a select it is ignored, since
// the report may be older than the user's choice.
void QorScenesController::noteActive(int scene) {
  if (selectInFlight_ || scene < 0 || scene > 2) return;
  played_ = scene;
  if (state().active == scene) return;
  QorScenesState next = state();
  next.active = scene;
  setState(next);
}

void QorScenesController::noteSetting(int scene) {
  if (alive_) container().notifier(qorControllerProvider).noteSetting(kActiveSceneSetting, scene);
}

// ---- select ----

QCoro::Task<QorOpResult> QorScenesController::select(int scene) { return endsQuietly(selecting(scene), selectGone()); }

// Shows the new scene at once and lets the write follow. A call during a running select just
// replaces pendingScene_ and waits for the same answer, so callers who joined hear the result of
// the last scene written, not necessarily of their own.
QCoro::Task<QorOpResult> QorScenesController::selecting(int scene) {
  if (!supported()) co_return QorOpResult{false, "this firmware has no scenes", std::nullopt, QorOpCode::notOnFirmware};
  if (scene < 0 || scene > 2) {
    co_return QorOpResult{false, "no scene " + std::to_string(scene), std::nullopt, QorOpCode::notOnFirmware};
  }
  // With a select in flight the scene shown may not have reached the pedal, so the shortcut is
  // limited to the idle case.
  if (scene == state().active && !selectInFlight_) co_return QorOpResult{true, "unchanged", std::nullopt, QorOpCode::done};
  pendingScene_ = scene;
  QorScenesState next = state();
  next.active = scene;
  setState(next);
  const Run run = currentRun();
  Completer<QorOpResult> answer;
  if (selectInFlight_) {
    answer = *selectInFlight_;
  } else {
    selectInFlight_ = answer;
    detach(selectSequence(run, answer), "scene select");
  }
  co_return co_await whileAlive(run.life, answer);
}

QCoro::Task<void> QorScenesController::selectSequence(Run run, Completer<QorOpResult> done) {
  const auto answered = qScopeGuard([done]() mutable { done.complete(selectGone()); });
  const QorOpResult result = co_await selectWrites(run);
  // The select must count as over before the steps below, because applyStatePush() does not take
  // over a scene while one is in flight.
  selectInFlight_.reset();
  pendingScene_.reset();
  if (stands(run)) {
    if (result.code == QorOpCode::notOnFirmware && state().active != played_) {
      // Refused: the pedal plays the last scene it took, so the knobs edit that one.
      QorScenesState back = state();
      back.active = played_;
      setState(back);
    } else if (result.code == QorOpCode::noAnswer && onOffSupported()) {
      // Whether the pedal switched is unknown: its scene state tells.
      detach(readState(run), "scene state read");
    }
  }
  done.complete(result);
}

// Writes until the pending scene is the one last written. If SC1 is being sent while the user taps
// BASE and then SC2, SC2 goes out next and BASE is skipped. A preset change empties pendingScene_
// and so ends the loop too.
QCoro::Task<QorOpResult> QorScenesController::selectWrites(Run run) {
  QorOpResult last{true, "unchanged", std::nullopt, QorOpCode::done};
  std::optional<int> written;
  // The last scene the pedal took: a later refusal leaves the pedal playing it.
  std::optional<int> taken;
  while (true) {
    const std::optional<int> target = pendingScene_;
    if (!target || target == written) break;
    last = co_await writeSelect(*target, run);
    written = target;
    if (last.ok) taken = target;
  }
  // After a preset change the outcome is not noted, because presetChanged() has already put the
  // scene back to BASE.
  if (taken && stands(run)) {
    played_ = *taken;
    noteSetting(*taken);
  }
  co_return last;
}

// A refusal becomes notOnFirmware and a missing acknowledgement noAnswer. selectSequence() depends
// on the difference: the first restores the last played scene, the second asks the pedal.
QCoro::Task<QorOpResult> QorScenesController::writeSelect(int scene, Run run) {
  const std::string name = sceneName(scene);
  // Holds the life token, so lines that arrive after the wire was replaced are dropped.
  QorSessionLog sessionLog = [this, life = run.life](const std::string& line) {
    if (life) log(line);
  };
  QCoro::Task<QorWriteResult> section = run.wire->exclusive(&selectSection, run.wire, clock_, sessionLog, scene);
  const Settled<std::optional<QorWriteResult>> sent =
      co_await whileAlive(run.life, settled(withTimeout(*clock_, kWriteLimit, std::move(section))));
  if (sent.error) co_return QorOpResult{false, "Scene: " + errorText(sent.error), std::nullopt, QorOpCode::failed};
  const std::optional<QorWriteResult>& written = *sent.value;
  if (!written) co_return QorOpResult{false, "Scene: no answer from the pedal", std::nullopt, QorOpCode::noAnswer};
  if (written->ok()) co_return QorOpResult{true, "Scene " + name, std::nullopt, QorOpCode::done};
  if (written->status == QorWriteStatus::nak) {
    const std::string text =
        "Scene " + name + " refused by the pedal (status " + std::to_string(written->nakCode.value_or(0)) + ")";
    log(text);
    status(text);
    co_return QorOpResult{false, text, std::nullopt, QorOpCode::notOnFirmware};
  }
  const std::string text =
      "Scene " + name + ": no answer from the pedal (the selector shows the pedal's scene again with the next re-read)";
  log(text);
  status(text);
  co_return QorOpResult{false, text, std::nullopt, QorOpCode::noAnswer};
}

// ---- edits ----

void QorScenesController::setValue(int block, std::int64_t algId, int scene, std::optional<double> value) {
  // Scene 0 is BASE, whose values belong to the preset and are not stored as scene values. The
  // parameter index must lie in 0 to 7.
  if (!editable() || scene == 0 || algId < 0 || algId > 7) return;
  const QorSceneBlock* found = state().block(block);
  if (!found || !found->enabled) return;
  const QorSceneBlock current = *found;
  if (qorSceneBlockStale(state(), block, qorSelectedIdsOf(container().read(currentSelectedEffectsProvider)))) return;
  std::optional<double> wanted = value;
  if (wanted && !std::isfinite(*wanted)) return;
  const int index = static_cast<int>(algId);
  if (wanted) {
    const std::map<int, double> base = baseValues(block);
    const auto it = base.find(index);
    // A value equal to the preset's own is stored as no value. With a base of 50 and a scene value
    // of 60, setting 50 removes the scene value, so the scene follows later changes of the base.
    if (qorSceneSameAsBase(*wanted, it == base.end() ? std::nullopt : std::optional<double>(it->second))) wanted.reset();
  }
  if (wanted != current.valueOf(scene, index)) store(block, current.withValue(scene, index, wanted));
}

// An empty `on` takes the scene's on/off away, so that the preset's applies again. The Clone,
// block 9, is left out because it goes with the AMP block.
void QorScenesController::setOnOff(int block, int scene, std::optional<bool> on) {
  if (!editable() || !onOffSupported() || (scene != 1 && scene != 2) || block < 0 || block > 8) return;
  const std::optional<DecodedPresetState> preset = container().read(currentPresetStateProvider);
  if (preset && qorSceneStompMember(block, preset->fs1Mask, preset->fs2Mask)) return;
  QorSceneBlock changed = newBlock(block, true);
  if (const QorSceneBlock* found = state().block(block)) {
    // Values of a stale block belong to another model and are dropped, while its on/off for both
    // scenes is carried over. store() then notes the current model with the block.
    if (qorSceneBlockStale(state(), block, qorSelectedIdsOf(container().read(currentSelectedEffectsProvider)))) {
      changed.sc1 = found->sc1;
      changed.sc2 = found->sc2;
    } else {
      changed = *found;
    }
  }
  const std::optional<bool> current = scene == 1 ? changed.sc1 : changed.sc2;
  if (on != current) store(block, changed.withOnOff(scene, on));
}

// A block that holds no values either is removed altogether, not left behind as an empty one.
void QorScenesController::clearOnOff(int block) {
  if (!editable()) return;
  const QorSceneBlock* found = state().block(block);
  if (!found || (!found->sc1 && !found->sc2)) return;
  const QorSceneBlock cleared = found->withoutOnOff();
  if (cleared.hasValues()) {
    store(block, cleared);
  } else {
    store(block, std::nullopt);
  }
}

// Switching off removes the block with its values and on/off. Switching on starts empty when the
// block is missing or stale, but a disabled block that still fits the model gets its content back.
void QorScenesController::setEnabled(int block, bool on) {
  if (!editable() || block < 0 || block > kClone) return;
  const QorSceneBlock* found = state().block(block);
  if (!on) {
    if (found) store(block, std::nullopt);
    return;
  }
  const bool stale =
      found && qorSceneBlockStale(state(), block, qorSelectedIdsOf(container().read(currentSelectedEffectsProvider)));
  if (found && found->enabled && !stale) return;
  if (!found || stale) {
    store(block, newBlock(block, true));
  } else {
    store(block, found->copyWith(std::nullopt, true));
  }
}

// Replaces the whole set without marking the preset as modified. Old and new indexes are joined so
// that dropped blocks reach the pedal too: going from {1, 3} to {3, 7} submits writes for 1, 3 and
// 7, with 1 sent as disabled and empty.
void QorScenesController::replaceAll(QorSceneBlocks blocks) {
  if (!supported()) return;
  std::set<int> indexes;
  for (const auto& [index, block] : state().blocks) indexes.insert(index);
  for (const auto& [index, block] : blocks) indexes.insert(index);
  QorScenesState cleared = state();
  cleared.blocks = QorSceneBlocks{};
  cleared.blocksRead = true;
  setState(cleared);
  for (const int index : indexes) {
    const QorSceneBlock* wanted = blocks.find(index);
    if (!wanted) {
      store(index, std::nullopt, false);
      continue;
    }
    // A value that is not a number would be refused by the pedal and by the blob.
    store(index, wanted->copyWith(std::nullopt, std::nullopt, finiteOnly(wanted->s1), finiteOnly(wanted->s2)), false);
  }
}

// The one path by which edits reach the state and the pedal. An empty `block` removes the entry
// along with its noted model.
void QorScenesController::store(int index, std::optional<QorSceneBlock> block, bool markModified) {
  QorScenesState next = state();
  next.blocksRead = true;
  if (!block) {
    next.blocks = without(next.blocks, index);
    next.models.erase(index);
  } else {
    QorSceneBlock kept = *block;
    // What is stored now was made for the current model, so the flag is cleared and that model
    // noted below.
    kept.stale = false;
    next.blocks.set(index, kept);
    if (const std::optional<std::int64_t> selected = selectedEffect(index)) next.models[index] = *selected;
  }
  // Makes a read that is already under way discard its answer. The time noted next lets
  // notePedalChange() ignore notices that follow the app's own edit.
  ++editGeneration_;
  lastStoreAt_ = clock_->now();
  setState(next);
  if (markModified) container().set(presetModifiedProvider, true);
  // Comes after setState() because send() takes the block from the state and not from here.
  submit(index);
}

void QorScenesController::submit(int index) { detach(submitted(index, currentRun()), "scene block write"); }

QCoro::Task<void> QorScenesController::submitted(int index, Run run) {
  const std::shared_ptr<EditCoalescer> coalescer = container().read(editCoalescerProvider);
  // Carries the index and not the block, so a delayed write sends the newest content. With the
  // wire gone it does nothing.
  EditCoalescer::Send write = [this, index, run]() -> QCoro::Task<void> {
    if (!run.life) return nothing();
    return send(index, run);
  };
  // Keyed by block index, so writes of different blocks do not stand in for one another.
  const EditKey key{std::string("scene"), std::int64_t{index}};
  try {
    (void)co_await coalescer->submit(key, write);
  } catch (...) {
    if (run.life) log("scenes: 11 33 failed: " + errorText(std::current_exception()));
  }
}

QCoro::Task<void> QorScenesController::send(int index, Run run) {
  if (!stands(run) || !supported()) co_return;
  const QorSceneBlock* found = state().block(index);
  // A block missing from the state is sent as a disabled, empty one; this is how a removal reaches
  // the pedal.
  QorSceneBlock block = found ? *found : newBlock(index, false);
  // On/off is left out of the message where the firmware does not support it, and for the Clone.
  // The local state keeps it.
  if (!onOffSupported() || index == kClone) block = block.withoutOnOff();
  QCoro::Task<QorWriteResult> section = run.wire->exclusive(&blockSection, run.wire, clock_, block);
  Settled<std::optional<QorWriteResult>> sent =
      co_await whileAlive(run.life, settled(withTimeout(*clock_, kWriteLimit, std::move(section))));
  const std::optional<QorWriteResult> written = sent.take();
  const QorWriteResult result = written.value_or(QorWriteResult{QorWriteStatus::noAck, std::nullopt});
  if (!result.ok() && stands(run)) writeFailed(index, result);
}

// The state already shows the edit that failed, so besides telling the user it reads the pedal's
// data again to replace it.
void QorScenesController::writeFailed(int index, QorWriteResult result) {
  std::string text = "Scenes " + qorSceneBlockName(index);
  if (result.status == QorWriteStatus::nak && result.nakCode == 3) {
    text += ": the pedal has no room for more scene values here";
  } else if (result.status == QorWriteStatus::nak && result.nakCode == 4) {
    text += ": scenes are unavailable on the pedal right now";
  } else if (result.status == QorWriteStatus::nak) {
    text += ": refused by the pedal (status " + std::to_string(result.nakCode.value_or(0)) + ")";
  } else {
    text += ": no answer from the pedal";
  }
  log(text + ": re-reading the scene data");
  status(text);
  detach(read(), "scenes read");
}

QCoro::Task<void> QorScenesController::pruneEqualToBase() { return endsQuietly(pruning()); }

// Strips scene values and on/offs that match the preset's own and writes the changed blocks one
// after the other, so when the task completes normally the writes have ended.
QCoro::Task<void> QorScenesController::pruning() {
  if (!supported() || !state().blocksRead) co_return;
  const Run run = currentRun();
  // A copy is walked because the state is replaced inside the loop and may change during the
  // waits.
  const QorSceneBlocks snapshot = state().blocks;
  for (const auto& [index, block] : snapshot) {
    if (!block.enabled) continue;
    const ParameterValues params = container().read(currentParametersProvider);
    const std::map<int, double> base = baseValues(index);
    // With the block's parameters unknown nothing can be called equal, so a null base keeps all of
    // its values.
    const std::map<int, double>* baseOrNone = params.find(index) ? &base : nullptr;
    const std::map<int, double> s1 = qorSceneDiffs(block, 1, baseOrNone);
    const std::map<int, double> s2 = qorSceneDiffs(block, 2, baseOrNone);
    const std::optional<bool> baseIsOn = baseOn(index);
    const std::optional<bool> on1 = block.sc1 == baseIsOn ? std::nullopt : block.sc1;
    const std::optional<bool> on2 = block.sc2 == baseIsOn ? std::nullopt : block.sc2;
    // qorSceneDiffs() can only take entries away, so equal sizes prove that nothing was removed
    // and the write is spared.
    if (s1.size() == block.s1.size() && s2.size() == block.s2.size() && on1 == block.sc1 && on2 == block.sc2) continue;
    QorSceneBlock pruned = block.copyWith(std::nullopt, std::nullopt, s1, s2);
    pruned.sc1 = on1;
    pruned.sc2 = on2;
    QorScenesState next = state();
    next.blocks.set(index, pruned);
    setState(next);
    QorSceneBlock sent = pruned;
    if (!onOffSupported() || index == kClone) sent = sent.withoutOnOff();
    QCoro::Task<QorWriteResult> section = run.wire->exclusive(&blockSection, run.wire, clock_, sent);
    // The blocks after it are the old preset's no more once the preset changed.
    const Settled<std::optional<QorWriteResult>> settledWrite =
        co_await whileAlive(run.preset, settled(withTimeout(*clock_, kWriteLimit, std::move(section))));
    // A write that failed or timed out is logged like the others and the loop goes on; unlike
    // send(), it starts no re-read.
    const std::optional<QorWriteResult> written = settledWrite.error ? std::nullopt : *settledWrite.value;
    const QorWriteResult result = written.value_or(QorWriteResult{QorWriteStatus::noAck, std::nullopt});
    log("scenes: " + qorSceneBlockName(index) + ": values equal to BASE pruned before the save (" + result.text() + ")");
  }
}

// ---- what resets and re-reads ----

void QorScenesController::presetChanged() {
  ++presetGeneration_;
  presetLife_.emplace();
  pendingScene_.reset();
  played_ = 0;
  const QorScenesState& now = state();
  if (now.blocksRead || now.active != 0 || !now.models.empty()) setState(QorScenesState{});
  noteSetting(0);
}

void QorScenesController::readIfNeeded() {
  if (supported() && !state().blocksRead && !container().read(presetLoadingProvider)) detach(read(), "scenes read");
}

// Changes the local state alone and writes nothing to the pedal. Staleness is judged on the
// current state while removals gather in the copy, so the loop does not alter what it walks.
void QorScenesController::dropStale() {
  if (!state().blocksRead) return;
  const std::vector<std::optional<std::int64_t>> selected =
      qorSelectedIdsOf(container().read(currentSelectedEffectsProvider));
  QorScenesState next = state();
  bool removed = false;
  for (const auto& [index, block] : state().blocks) {
    if (!qorSceneBlockStale(state(), index, selected)) continue;
    next.blocks = without(next.blocks, index);
    next.models.erase(index);
    removed = true;
  }
  if (removed) setState(next);
}

// Notices within kOwnEditQuiet of the last store are taken as the echo of the app's own edit.
// Others lead to a delayed read, which is dropped if a preset is loading when the timer fires.
void QorScenesController::notePedalChange() {
  if (!alive_ || !onOffSupported()) return;
  if (lastStoreAt_ && clock_->now() - *lastStoreAt_ < kOwnEditQuiet) return;
  rereadTimer_->start(kRereadDelay, [this] {
    if (alive_ && !container().read(presetLoadingProvider)) detach(read(), "scenes read");
  });
}

// Re-reads only if the DLY block has scene data, since otherwise there is no stored value that the
// new time could have changed.
void QorScenesController::onDlyTimeNotify() {
  if (alive_ && supported() && state().block(kDly) && !container().read(presetLoadingProvider)) {
    detach(read(), "scenes read");
  }
}

// ---- providers ----

const NotifierProvider<QorScenesController> qorScenesProvider("qorScenesProvider");

const Provider<bool> qorScenesSupportedProvider("qorScenesSupportedProvider",
                                                [](Ref& ref) { return ref.watch(qorFeatureProvider(QorFeature::scenes)); });

// Needs both features, so scene on/off is off as soon as scenes themselves are unsupported.
const Provider<bool> qorSceneOnOffSupportedProvider("qorSceneOnOffSupportedProvider", [](Ref& ref) {
  return ref.watch(qorScenesSupportedProvider) && ref.watch(qorFeatureProvider(QorFeature::sceneOnOff));
});

// Selects just the caps info from the controller's state, so changes elsewhere in it do not matter
// to the scene mode.
const Provider<bool> qorSceneModeProvider("qorSceneModeProvider", [](Ref& ref) {
  const bool scenes = ref.watch(qorScenesSupportedProvider);
  return qorSceneModeOn(scenes, ref.select(qorControllerProvider, [](const QorState& state) {
    return state.caps ? state.caps->info : std::nullopt;
  }));
});

}  // namespace zumbralo
