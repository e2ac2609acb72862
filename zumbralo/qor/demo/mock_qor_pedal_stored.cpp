// The virtual pedal's writes of what it stores per preset: preset records, slot writes, the
// preset order and the expression-pedal assignments.
#include <algorithm>

#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/qor/qor_backup_replies.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/qor_preset_order.h"
#include "zumbralo/qor/qor_wire_numbers.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// The scene area of a preset and what an EXP A–D block needs of it.
constexpr std::size_t kSceneArea = 616;
// Leaves 616 - 26 = 590 bytes for a scene blob when a preset also has pedal assignments.
constexpr std::size_t kPedalBlockBytes = 26;

// The entries of a map, each moved to the slot it follows: entry i of the result is the one at
// moved[i].
template <typename V>
std::map<int, V> followOrder(const std::map<int, V>& bySlot, const std::vector<int>& moved) {
  // With moved {1, 2, 0}, the entry at 1 goes to 0, the one at 2 to 1 and the one at 0 to 2. Slots
  // without an entry stay without one.
  std::map<int, V> result;
  for (int i = 0; i < static_cast<int>(moved.size()); ++i) {
    const auto it = bySlot.find(moved[static_cast<std::size_t>(i)]);
    if (it != bySlot.end()) result.emplace(i, it->second);
  }
  // Slots beyond the user presets keep their place.
  for (const auto& [slot, value] : bySlot) {
    if (slot >= static_cast<int>(moved.size())) result.emplace(slot, value);
  }
  return result;
}

}  // namespace

Bytes MockQorPedal::withEcState(int slot, Bytes record) const {
  if (!isEmberCrate() || (record.size() != kQorRecordBytes && record.size() != kQorRecordEcBytes)) return record;
  const auto kept = ecStates_.find(slot);
  const Bytes& state = kept == ecStates_.end() ? QorPresetRecord::ecStateFactory() : kept->second;
  // Cuts off a state group the record may already carry, so that it is never appended twice. The
  // kept state, or the factory one for a slot without any, then follows the four fixed bytes.
  record.resize(kQorRecordBytes);
  record.insert(record.end(), {0x04, 0x00, 0x08, 0x00});
  record.insert(record.end(), state.begin(), state.end());
  return record;
}

bool MockQorPedal::roomFor(const QorSceneBlocks& blocks) {
  if (blocks.empty()) return true;
  std::size_t size = 0;
  try {
    size = buildQorSceneBlob(blocks).size();
  } catch (const std::invalid_argument&) {
    return false;  // blocks that no blob holds leave no room either
  }
  return size + kPedalBlockBytes <= kSceneArea;
}

bool MockQorPedal::pedalRoom() const {
  QorSceneBlocks live;
  for (const auto& [slot, block] : sceneBlocksNow()) {
    // Stale blocks and blocks without values do not count against the room.
    if (!block.stale && block.hasValues()) live.set(slot, block);
  }
  return roomFor(live);
}

int MockQorPedal::applyRecord(std::span<const std::uint8_t> message) {
  const std::size_t n = message.size();
  if ((n != 496 && n != 500 && n != 508) || qorwire::u32At(message, 2) >= kPresets) return 1;
  const int slot = static_cast<int>(qorwire::u32At(message, 2));
  Bytes record{0xFF, 0xFF, 0xFF, 0xFF};
  // The slot number gives way to four 0xFF bytes. Messages of 496 and 500 bytes yield the same 490
  // bytes of content, the last four of the longer one being dropped; 508 bytes yield 502.
  record.insert(record.end(), message.begin() + 6, message.begin() + (n == 508 ? 508 : 496));
  if (record.size() == kQorRecordEcBytes) {
    const std::uint8_t first = record[kQorRecordEcDataAt];
    const std::uint8_t second = record[kQorRecordEcDataAt + 1];
    // Only the group's first two bytes survive, spread to offsets 0 and 4: data starting 05 09
    // becomes 05 00 00 00 09 and then zeros. Both must be read before the fill.
    std::fill(record.begin() + kQorRecordEcDataAt, record.end(), 0);
    record[kQorRecordEcDataAt] = first;
    record[kQorRecordEcDataAt + 4] = second;
    // The Ember Crate keeps its state group beside the preset; its stock side stores the rest.
    if (isEmberCrate()) {
      ecStates_[slot] = Bytes(record.begin() + kQorRecordEcDataAt, record.end());
      record.resize(kQorRecordBytes);
    }
  }
  if (!qorSupportsStomp(info_)) {
    std::fill(record.begin() + kQorRecordFsMasksAt, record.begin() + kQorRecordBytes, 0);
  }
  if (engine_) {
    engine_->storePresetRecord(slot, record);
  } else {
    records_[slot] = std::move(record);
  }
  // A new record replaces the whole preset, so its old scenes and assignments go. applySlotWrite()
  // therefore stores its own only after this has run.
  storedScenes_.erase(slot);
  storedPedals_.erase(slot);
  return 0;
}

int MockQorPedal::applySlotWrite(std::span<const std::uint8_t> message) {
  const bool emberCrate = isEmberCrate();
  const std::size_t recordPart = emberCrate ? 502 : 490;
  const std::size_t pedalAt = 6 + recordPart;
  const std::size_t scenesAt = pedalAt + 24;
  // Six header bytes, the record, 24 pedal bytes and at least 8 of scenes: 528 bytes at the least,
  // or 540 on the Ember Crate.
  if (message.size() < scenesAt + 8) return 2;
  if (message[5] != (emberCrate ? 2 : 1) || message[4] >= 4) return 2;
  const int slot = qorwire::u16At(message, 2);
  if (slot >= kPresets) return 2;

  QorSceneBlocks blocks;
  QorPedalAssigns assigns;
  // Everything is parsed and checked for room before anything is stored, so a refused write leaves
  // the preset as it was.
  try {
    blocks = qorSceneBlocksOf(message.subspan(scenesAt));
    assigns = parseQorPedalData(message, pedalAt);
  } catch (const std::exception&) {
    return 2;
  }
  if (!assigns.empty() && !roomFor(blocks)) return 3;

  // Rebuilt as a record message of 6 + 490 = 496 or 6 + 502 = 508 bytes, two of the lengths
  // applyRecord() takes.
  Bytes record{0x11, 0x4F, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(slot >> 8), 0x00, 0x00};
  record.insert(record.end(), message.begin() + 6, message.begin() + static_cast<std::ptrdiff_t>(pedalAt));
  if (applyRecord(record) != 0) return 1;
  if (!blocks.empty()) storedScenes_[slot] = std::move(blocks);
  if (!assigns.empty()) storedPedals_[slot] = std::move(assigns);
  return 0;
}

int MockQorPedal::applyOrder(std::span<const std::uint8_t> message) {
  if (message.size() != 54 || message[2] != 0x01) return 2;
  const std::vector<int> next(message.begin() + 4, message.end());
  if (!qorOrderIsPermutation(next)) return 2;
  // The sender must quote the checksum of the current order. A mismatch means it worked from
  // another order, and applying its list could move presets it did not intend.
  if (message[3] != static_cast<std::uint8_t>(qorCrc8(order_))) return 4;
  if (next == order_) return 0;

  std::vector<int> moved(kPresets);
  for (int i = 0; i < kPresets; ++i) {
    const auto at = std::find(order_.begin(), order_.end(), next[static_cast<std::size_t>(i)]);
    // moved[i] is the old slot of the preset that ends up at i. Shortened to three presets, going
    // from {2, 0, 1} to {0, 1, 2} gives {1, 2, 0}.
    moved[static_cast<std::size_t>(i)] = static_cast<int>(at - order_.begin());
  }
  // What is stored per preset follows its preset: scenes, records and pedal assignments alike.
  storedScenes_ = followOrder(storedScenes_, moved);
  records_ = followOrder(records_, moved);
  ecStates_ = followOrder(ecStates_, moved);
  storedPedals_ = followOrder(storedPedals_, moved);
  if (currentPreset_ >= 0 && currentPreset_ < kPresets) {
    // The selection stays with its preset: with moved {1, 2, 0}, current preset 0 becomes 2.
    const auto at = std::find(moved.begin(), moved.end(), currentPreset_);
    currentPreset_ = at == moved.end() ? -1 : static_cast<int>(at - moved.begin());
  }
  order_ = next;
  if (engine_) engine_->reorderPresets(moved);
  return 0;
}

int MockQorPedal::applyPedal(std::span<const std::uint8_t> message) {
  if (!qorSupportsMidiPedals(info_)) return 0;
  // Drops assignments on changed blocks first, so that the comparison below is made against what
  // is still valid.
  pedalPoll();
  if (message.size() != 26) return 2;
  // Four entries of six bytes, 2 + 4 * 6 = 26; one starting with 0xFF is unused and not checked.
  // All four are tested before pedals_ is replaced.
  for (std::size_t at = 2; at < 26; at += 6) {
    if (message[at] == 0xFF) continue;
    if (message[at] > 9 || message[at + 1] > 7 || message[at + 2] > 2 || message[at + 3] > 100 ||
        message[at + 4] > 100) {
      return 2;
    }
  }
  QorPedalAssigns assigns = parseQorPedalData(message, 2);
  const bool changed = assigns != pedals_;
  pedals_ = std::move(assigns);
  // Before the acknowledgement, which leaves after 4 ms.
  if (changed) markModified(2ms);
  return 0;
}

void MockQorPedal::pedalPoll() {
  for (int block = 0; block < kSlots; ++block) {
    const std::uint32_t model = sceneModel(block);
    const auto earlier = pedalModels_.find(block);
    // A block seen for the first time is only noted. A changed model drops all assignments on that
    // block, unless a preset selection has just announced new models.
    if (!pedalModelsPending_ && earlier != pedalModels_.end() && earlier->second != model) {
      std::erase_if(pedals_, [block](const auto& entry) { return entry.second.slot == block; });
    }
    pedalModels_[block] = model;
  }
  pedalModelsPending_ = false;
}

}  // namespace zumbralo
