// The virtual pedal's scenes: the scene data of the current preset and of each stored preset,
// the active scene, the scene writes, and the block on/off that the active scene shows and
// announces.
#include <cmath>
#include <utility>

#include "zumbralo/qor/demo/mock_qor_pedal.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

constexpr Millis kPushDelay{4};
// Shorter than kPushDelay, because a scene write asks for its modified mark only after it has
// queued the on/off pushes.
constexpr Millis kModifiedDelay{2};
constexpr int kSettingSceneKeep = 15;
constexpr int kCloneBlock = 9;
// Blocks 0 to 8. Block 9, the clone, has no entry of its own since it shares the bit of block 3.
constexpr std::size_t kLiveBlocks = 9;

// The clone block shares the IR's bit.
int blockBit(int block) { return 1 << (block == kCloneBlock ? 3 : block); }

QorSceneBlocks without(const QorSceneBlocks& blocks, int slot) {
  QorSceneBlocks kept;
  for (const auto& [at, block] : blocks) {
    if (at != slot) kept.set(at, block);
  }
  return kept;
}

bool finite(const std::map<int, double>& values) {
  for (const auto& [index, value] : values) {
    if (!std::isfinite(value)) return false;
  }
  return true;
}

// Bit i of allowed permits index i: with 0x05, indexes 0 and 2 pass and 1 fails. The range is
// tested first, which keeps the shift valid for negative or large indexes. An empty map passes.
bool within(const std::map<int, double>& values, int allowed) {
  for (const auto& [index, value] : values) {
    if (index < 0 || index > 7 || (allowed & (1 << index)) == 0) return false;
  }
  return true;
}

}  // namespace

// ---- views ----

bool MockQorPedal::sceneBaseOn(int block) const { return (enable() & blockBit(block)) != 0; }

int MockQorPedal::sceneBaseMask() const { return enable() & 0x1FF; }

// The active scene's on/off where it sets one, otherwise the preset's own state. Callers take this
// snapshot before a change and hand it to pushLiveChanges() afterwards.
MockQorPedal::LiveOnOff MockQorPedal::liveNow() const {
  const std::map<int, bool> live = sceneLiveOnOff();
  LiveOnOff shown{};
  for (std::size_t b = 0; b < kLiveBlocks; ++b) {
    const auto it = live.find(static_cast<int>(b));
    shown[b] = it != live.end() ? it->second : sceneBaseOn(static_cast<int>(b));
  }
  return shown;
}

std::map<int, bool> MockQorPedal::sceneLiveModuleOverrides() const {
  std::map<int, bool> overrides;
  const LiveOnOff shown = liveNow();
  for (std::size_t b = 0; b < kLiveBlocks; ++b) {
    // A block that the scene sets to the state it already has is not an override.
    if (shown[b] != sceneBaseOn(static_cast<int>(b))) overrides[static_cast<int>(b)] = shown[b];
  }
  return overrides;
}

bool MockQorPedal::sceneLive() const {
  for (const auto& [slot, block] : sceneBlocksNow()) {
    if (block.enabled && !block.stale) return true;
  }
  return false;
}

bool MockQorPedal::sceneHas(int n) const {
  for (const auto& [slot, block] : sceneBlocksNow()) {
    if (block.enabled && !block.stale && (n == 1 ? block.hasS1() : block.hasS2())) return true;
    // On/off settings count even in a stale or disabled block, unlike the parameter values tested
    // above. Any n other than 1 is taken as scene 2.
    if (sceneOnOff() && (n == 1 ? block.sc1 : block.sc2).has_value()) return true;
  }
  return false;
}

// ---- preset selection and save ----

void MockQorPedal::scenePresetSelected(int p) {
  currentPreset_ = p;
  presetSelectedAt_ = clock();
  if (midiV2()) {
    pedals_ = storedPedals(p);
    // Makes the next pedalPoll() only note the models. Without it the new preset's models would
    // look like changes, and the assignments just loaded would be dropped.
    pedalModelsPending_ = true;
  }
  if (!scenes()) return;
  const int previous = activeScene_;
  if (info_->setting(kSettingSceneKeep).value_or(0) == 0) activeScene_ = 0;
  sceneBlocks_ = storedScenes(p);
  // Announced only when the selection itself took the pedal out of a scene, so previous has to be
  // read before the reset.
  if (sceneOnOff() && previous != 0 && activeScene_ == 0) post(buildQorSceneStateReply(sceneStateNow()), kPushDelay);
}

void MockQorPedal::scenePresetSaved(int p) {
  if (midiV2()) {
    // Room is measured against the live scenes. Assignments that do not fit are not saved, and any
    // older ones for the preset go as well.
    if (!pedals_.empty() && p < kPresets && pedalRoom()) {
      storedPedals_[p] = pedals_;
    } else {
      storedPedals_.erase(p);
    }
  }
  if (!scenes()) return;
  // A value equal to the preset's own, as the pedal stores both, is no scene change.
  const auto pruned = [this](int slot, const std::map<int, double>& values) {
    // With no engine there is no base to compare with, so the values are kept as they are. A value
    // whose base is unknown is kept too.
    if (!engine_) return values;
    std::map<int, double> kept;
    for (const auto& [index, value] : values) {
      const std::optional<double> base = engine_->sceneBaseOf(slot, index);
      if (!base || qorSceneF32(*base) != qorSceneF32(value)) kept[index] = value;
    }
    return kept;
  };
  QorSceneBlocks saved;
  for (const auto& [slot, block] : sceneBlocksNow()) {
    QorSceneBlock kept;
    if (block.stale) {
      // A stale block loses its parameter values. Its on/off settings survive where the pedal
      // supports them; with none set the block is left out of the save.
      if (!sceneOnOff() || (!block.sc1 && !block.sc2)) continue;
      kept = block.copyWith(std::nullopt, true, std::map<int, double>{}, std::map<int, double>{}, false);
    } else {
      kept = block.copyWith(std::nullopt, std::nullopt, pruned(slot, block.s1), pruned(slot, block.s2), false);
    }
    const bool base = sceneBaseOn(slot);
    // An on/off equal to the preset's own state is no scene change. An unset one never compares
    // equal to a bool, so it is left alone.
    if (kept.sc1 == base) kept = kept.withOnOff(1, std::nullopt);
    if (kept.sc2 == base) kept = kept.withOnOff(2, std::nullopt);
    if (kept.hasAny()) saved.set(slot, std::move(kept));
  }
  if (saved.empty()) {
    storedScenes_.erase(p);
  } else {
    storedScenes_[p] = std::move(saved);
  }
}

// ---- scene writes ----

int MockQorPedal::applyScene(std::span<const std::uint8_t> message) {
  // Returns 0 for accepted, 2 for a refused message and 3 for scenes that do not fit. Without
  // scene support the message is accepted and ignored.
  if (!scenes()) return 0;
  const std::size_t n = message.size();
  if (message[1] == 0x32) {
    if (n < 3 || message[2] > 2) return 2;
    switchScene(message[2]);
    return 0;
  }
  const std::optional<QorSceneBlock> block = parseQorSceneBlockWrite(message);
  // A message too short for flags gets 0xFF, which is neither a delete nor a combination the
  // checks below let through.
  const int flags = n >= 4 ? message[3] : 0xFF;
  // A delete needs no parseable rest.
  if (flags == 0 && n >= 6 && message[2] < 0x0A) {
    const int slot = message[2];
    if (sceneBlocks_.contains(slot)) {
      sceneBlocks_ = without(sceneBlocks_, slot);
      markModified(kModifiedDelay);
    }
    return 0;
  }
  if (!block) return 2;
  const int allowed = engine_ ? engine_->sceneParamMask(block->slot) : 0xFF;
  // With on/off support, any flag needs bit 0 beside it: 0x06 is refused, while 0x07 passes this
  // test. Without that support only 0 and 1 are valid. The clone block may not carry bits 1 to 4.
  const bool bad = (!sceneOnOff() && flags > 0x01) ||
                   (sceneOnOff() && (flags > 0x1F || (flags != 0 && (flags & 0x01) == 0))) ||
                   (message[2] == kCloneBlock && (flags & 0x1E) != 0) ||
                   (block->enabled && (!within(block->s1, allowed) || !within(block->s2, allowed))) ||
                   !finite(block->s1) || !finite(block->s2);
  if (bad) return 2;

  // Work goes on in a copy, so a refusal for lack of space leaves the current scenes untouched.
  QorSceneBlocks next = sceneBlocks_;
  if (block->enabled) {
    next.set(block->slot, block->copyWith(sceneModel(block->slot)));
  } else {
    next = without(next, block->slot);
  }
  // The builder refuses blocks whose blob would not fit the preset's scene area.
  try {
    (void)buildQorSceneBlob(next);
  } catch (const ArgumentError&) {
    return 3;
  }
  // old points into sceneBlocks_, so the comparison and the snapshot must both be done before next
  // is moved in.
  const QorSceneBlock* old = sceneBlocks_.find(block->slot);
  const QorSceneBlock* now = next.find(block->slot);
  const bool changed = (old == nullptr) != (now == nullptr) || (old && now && !(*old == *now));
  const LiveOnOff before = liveNow();
  sceneBlocks_ = std::move(next);
  if (sceneOnOff()) pushLiveChanges(before);
  if (changed) markModified(kModifiedDelay);
  return 0;
}

void MockQorPedal::switchScene(int n) {
  if (!scenes() || n < 0 || n > 2) return;
  const int old = activeScene_;
  const LiveOnOff before = liveNow();
  activeScene_ = n;
  // Without on/off support the scene still changes, but nothing is announced. Choosing the active
  // scene again is silent too.
  if (!sceneOnOff() || n == old) return;
  post(buildQorSceneStateReply(sceneStateNow()), kPushDelay);
  pushLiveChanges(before);
}

// One 16-byte push per block that differs, block number in byte 2 and new state in byte 6. Block 2
// coming on gives 12 49 02, three zeros, 01, then zeros.
void MockQorPedal::pushLiveChanges(const LiveOnOff& before) {
  const LiveOnOff now = liveNow();
  for (std::size_t b = 0; b < kLiveBlocks; ++b) {
    if (now[b] == before[b]) continue;
    Bytes push(16, 0);
    push[0] = 0x12;
    push[1] = 0x49;
    push[2] = static_cast<std::uint8_t>(b);
    push[6] = now[b] ? 1 : 0;
    post(std::move(push), kPushDelay);
  }
}

}  // namespace zumbralo
