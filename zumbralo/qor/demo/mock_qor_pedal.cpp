/*
 * Turns incoming frames into changes of a simulated pedal's state and timed messages back. takeIn
 * joins fragments into one message, lets an attached NAM store claim it, then sends it to read or
 * to apply, whose status code becomes the acknowledgement. Messages go out through post, which
 * looks at closed_ and the liveness token again when its timer fires. The scene functions work out
 * their results afresh from sceneBlocks_ and the current effects, taken from the attached engine
 * or, without one, from the stored record. The battery models and DSP-load functions are plain
 * calculations.
 */
#include "zumbralo/qor/demo/mock_qor_pedal.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/qor/qor_backup_replies.h"
#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/qor/qor_preset_order.h"
#include "zumbralo/qor/qor_wire_numbers.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// These delays all count from the moment the message is complete, not from one another.
constexpr Millis kSaveNoticeDelay{30};
constexpr Millis kCommitDelay{60};
constexpr Millis kDisturbedCommitDelay{120};
constexpr Millis kStoreFollowDelay{30};

// A slot's effect id is its kind's base plus its index, so the IR slots are 0x0A100000 to
// 0x0A100009.
constexpr std::uint32_t kIrEffectBase = 0x0A100000;
constexpr std::uint32_t kCloneEffectBase = 0x0F000000;
// Characters kept of a name without long names, and the longest long name the pedal takes.
constexpr std::size_t kShortName = 15;
// Beyond this length a long rename is refused; the next constant only cuts the name.
constexpr std::size_t kLongNameLimit = 30;
constexpr int kNoInfoLongNameMax = 29;

// The Global EQ payload of a fresh pedal: off, Studio EQ with its default knobs.

int kindIndex(QorKind kind) { return kind == QorKind::ir ? 0 : 1; }

// The text of a name field: its bytes up to the first zero, one character per byte.
std::string nameField(std::span<const std::uint8_t> message, std::size_t from, std::size_t to) {
  std::string name;
  // A field without a zero is taken whole. The caller must make sure that the message reaches
  // `to`; applySlot does so with its length check.
  for (std::size_t i = from; i < to && message[i] != 0; ++i) name.push_back(static_cast<char>(message[i]));
  return name;
}

std::string cut(std::string text, std::size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

std::pair<double, double> baseLoadCurve(int n) {
  // The sine is mapped to 0..1, so the main load swings between 0.3 and 1.0 and the co-processor
  // load between 0.22 and 0.47. Read 0 gives 0.65 and 0.345.
  const double s = std::sin(n / 6.0);
  return {0.3 + 0.7 * (0.5 + 0.5 * s), 0.22 + 0.25 * (0.5 + 0.5 * s)};
}

}  // namespace

// ---- battery model ----

QorBatteryModel QorBatteryModel::standard() {
  return {{3540, 3620, 3760, 3900, 4150}, {3540, 3800, 3910, 4020, 4150}, 3540, false};
}

QorBatteryModel QorBatteryModel::torvane2() {
  // Four thresholds instead of five, so reply gives levelMax 4 for this model.
  return {{3650, 3750, 3900, 4000}, {3745, 3840, 3980, 4085}, 3650, false};
}

QorBatteryModel QorBatteryModel::emberCrate() {
  // Both lists are equal, so charging does not shift the level.
  return {{3520, 3750, 3830, 3940, 4120}, {3520, 3750, 3830, 3940, 4120}, 3520, true};
}

// Counts the thresholds at or below the voltage. With the standard model 3850 mV is level 3 on
// battery (3540, 3620, 3760) but level 2 while charging (3540, 3800).
int QorBatteryModel::levelOf(int mv, bool charging) const {
  const std::vector<int>& thresholds = charging ? chargingLevels : levels;
  return static_cast<int>(std::count_if(thresholds.begin(), thresholds.end(), [mv](int t) { return t <= mv; }));
}

// A voltage of 0 stands for no measurement: the level is 0 and flag 0x01 stays clear. The standard
// model at 3850 mV without a charge gives level 3 and flags 0x03; while charging it gives level 2
// and flags 0x01, because that model does not set levelWhileCharging.
QorBattery QorBatteryModel::reply(int mv, QorCharge charge) const {
  QorBattery battery;
  battery.version = 1;
  battery.level = mv == 0 ? 0 : levelOf(mv, charge != QorCharge::none);
  battery.flags = (mv != 0 ? 0x01 : 0) | (levelWhileCharging || charge == QorCharge::none ? 0x02 : 0) |
                  (battery.level == 0 && charge == QorCharge::none ? 0x04 : 0);
  battery.millivolts = mv;
  battery.charge = charge;
  battery.levelMax = static_cast<int>(levels.size());
  // The bars stop at 4 even where a model has five levels: 4150 mV on the standard model is level
  // 5 with 4 bars.
  battery.bars = std::min(battery.level, 4);
  battery.emptyMillivolts = emptyMv;
  return battery;
}

// ---- construction ----

MockQorPedal::MockQorPedal(std::shared_ptr<Clock> clockSource, std::optional<QorInfo> info, bool longNames)
    : clock_(std::move(clockSource)),
      info_(std::move(info)),
      longNames_(longNames),
      order_(qorOrderIdentity()),
      geqPayload_(qorGeqDefaultPayload()),
      loadCurve_(baseLoadCurve) {
  // Captures the clock and the start time by value, not the pedal, so a copy of this function
  // stays usable after the pedal is gone.
  clock = [c = clock_, epoch = clock_->now()] { return static_cast<std::int64_t>((c->now() - epoch).count()); };
  // The tail starts out completed, since the first exclusive section has no predecessor to wait
  // for.
  exclusiveTail_.complete();
  geqSlotPayloads_.fill(qorGeqDefaultPayload());
  for (const QorKind kind : {QorKind::ir, QorKind::clone}) {
    const int k = kindIndex(kind);
    const std::string prefix = kind == QorKind::ir ? "Mock IR " : "Mock Clone ";
    for (int i = 0; i < kSlots; ++i) slotNames_[k].push_back(prefix + std::to_string(i + 1));
    slotUsed_[k].assign(kSlots, true);
    slotData_[k].assign(kSlots, std::nullopt);
  }
  // Two names as long as a pedal without an info keeps them, which a short-name read cuts.
  slotNames_[0][6] = "Granite Quad 4x12 Bright Room";
  slotNames_[1][3] = "Copper Crown Stack Hot Room 4";
  // This slot is unused but still has its name "Mock IR 10": the used flag and the name are
  // separate state.
  slotUsed_[0][9] = false;
}

// Timers already scheduled hold a token of this liveness and a raw pointer to the pedal; expiring
// it makes them return before they touch the pedal.
MockQorPedal::~MockQorPedal() { liveness_.expire(); }

// Only outgoing messages stop. A frame that arrives later is still taken in and can change the
// state.
void MockQorPedal::close() { closed_ = true; }

// ---- slot state ----

std::string MockQorPedal::slotName(QorKind kind, int index) const {
  return latin1ToUtf8(slotNames_[kindIndex(kind)].at(static_cast<std::size_t>(index)));
}

// The name is stored uncut and the used flag is not touched. An index outside 0..9 makes at()
// throw.
void MockQorPedal::setSlotName(QorKind kind, int index, std::string_view name) {
  const Bytes bytes = latin1BytesOf(name);
  slotNames_[kindIndex(kind)].at(static_cast<std::size_t>(index)) = std::string(bytes.begin(), bytes.end());
}

bool MockQorPedal::slotUsed(QorKind kind, int index) const {
  return slotUsed_[kindIndex(kind)].at(static_cast<std::size_t>(index));
}

void MockQorPedal::setSlotUsed(QorKind kind, int index, bool used) {
  slotUsed_[kindIndex(kind)].at(static_cast<std::size_t>(index)) = used;
}

// An upload fills this and a remove leaves it in place, so slotUsed, not the presence of data,
// tells whether a slot is occupied.
const std::optional<Bytes>& MockQorPedal::slotData(QorKind kind, int index) const {
  return slotData_[kindIndex(kind)].at(static_cast<std::size_t>(index));
}

std::optional<Bytes> MockQorPedal::storedRecord(int slot) const {
  const auto it = records_.find(slot);
  if (it == records_.end()) return std::nullopt;
  return withEcState(slot, it->second);
}

QorSceneBlocks MockQorPedal::storedScenes(int slot) const {
  // Looked up with find, so that asking for a preset without scenes adds no entry to the map that
  // the demo transport shares.
  const auto it = storedScenes_.find(slot);
  return it == storedScenes_.end() ? QorSceneBlocks{} : it->second;
}

QorPedalAssigns MockQorPedal::storedPedals(int slot) const {
  const auto it = storedPedals_.find(slot);
  return it == storedPedals_.end() ? QorPedalAssigns{} : it->second;
}

// ---- the exclusive section ----

QCoro::Task<void> MockQorPedal::runExclusive(std::function<QCoro::Task<void>()> section) {
  // Nothing of the pedal is touched after the first wait: the section may outlive it.
  return runInTurn(exclusiveTail_, std::move(section));
}

// ---- frames in, messages out ----

QCoro::Task<void> MockQorPedal::sendFrame(std::string frame) {
  takeIn(frame);
  co_return;
}

void MockQorPedal::post(Bytes message, Millis delay) {
  if (closed_) return;
  clock_->schedule(delay, [this, alive = liveness_.token(), message = std::move(message)] {
    // The token must be tested first, because closed_ is itself a member of a pedal that may be
    // gone.
    if (!alive || closed_) return;
    messages_.add(message);
  });
}

// Pushes only on the change from unmodified to modified: two edits in a row give one push, and the
// next push needs clearModified or another reset of the flag first.
void MockQorPedal::markModified(Millis delay) {
  if (!modified_) post({0x12, 0x45, 0x01}, delay);
  modified_ = true;
}

// Gives the message once all its fragments are there, else none. An unfragmented message passes
// straight through and leaves a collection under way untouched.
std::optional<Bytes> MockQorPedal::reassemble(QorFragment fragment) {
  if (fragment.count < 2) return std::move(fragment.payload);
  // Index 0 or a different count starts a new message and drops the parts collected so far. Index
  // 0 must therefore come first; the others may follow in any order, and a repeated one replaces
  // its earlier copy.
  if (partsTotal_ != fragment.count || fragment.index == 0) {
    parts_.clear();
    partsTotal_ = fragment.count;
  }
  parts_[fragment.index] = std::move(fragment.payload);
  if (static_cast<int>(parts_.size()) < fragment.count) return std::nullopt;
  Bytes message;
  // The map is ordered by index, so the parts join in the right order however they arrived.
  for (const auto& [index, part] : parts_) message.insert(message.end(), part.begin(), part.end());
  parts_.clear();
  partsTotal_.reset();
  return message;
}

void MockQorPedal::takeIn(std::string_view frame) {
  std::optional<QorFragment> fragment;
  try {
    fragment = QorProtocol::parseFragment(frame);
  } catch (const FormatError&) {
    return;  // not hex: no frame of the app's, like any other frame that does not decode
  }
  if (!fragment) return;
  // A fragment that its own count does not hold would let the count complete a message that
  // misses one of its parts.
  if (fragment->count >= 2 && fragment->index >= fragment->count) return;
  const std::optional<Bytes> complete = reassemble(std::move(*fragment));
  if (!complete) {
    // Acknowledges the single fragment; the status of the whole message follows with its last
    // part.
    post({0x14, 0x08, 0x00});
    return;
  }
  const Bytes& message = *complete;
  // The code below reads the first two bytes unchecked, so a shorter message has to end here.
  if (message.size() < 2) {
    post({0x14, 0x08, 0x02});
    return;
  }
  if (namStore_) {
    const auto setInfo = [this](QorInfo next) { info_ = std::move(next); };
    // The store is asked before all other handling. None passes the message on, while an empty
    // list ends it without a reply.
    if (std::optional<std::vector<Bytes>> replies = namStore_->handle(message, info_, setInfo)) {
      for (std::size_t i = 0; i < replies->size(); ++i) {
        // Each delay counts from now: the first reply comes after 4 ms and all later ones after 30
        // ms, not 30 ms apart.
        post(std::move((*replies)[i]), i == 0 ? kReplyDelay : kStoreFollowDelay);
      }
      return;
    }
  }
  if (message[0] == 0x12) {
    read(message);
    return;
  }
  // For these record writes the commit notice goes out with the ordinary reply delay, posted ahead
  // of the acknowledgement, and there is no save notice. A refused write gets the acknowledgement
  // alone.
  if (message[0] == 0x11 && (message[1] == 0x4F || (message[1] == 0x34 && acceptsSlotWrite_))) {
    const int status = apply(message);
    if (status == 0) post({0x12, 0x1B, 0x02, 0x00});
    post({0x14, 0x08, static_cast<std::uint8_t>(status)});
    return;
  }
  // The disturbed upload is acknowledged and committed like a good one, but apply is not called,
  // so the slot keeps its old content. Each such upload uses up one fault.
  if (uploadFaults_ > 0 && isUpload(message)) {
    --uploadFaults_;
    post({0x14, 0x08, 0x00});
    // The dereference relies on isUpload letting through only 0x21 and 0x25, which both have a
    // commit domain.
    post({0x12, 0x1B, *commitDomain(message), 0x00}, kDisturbedCommitDelay);
    return;
  }
  const int status = apply(message);
  post({0x14, 0x08, static_cast<std::uint8_t>(status)});
  // A refused write must not announce a commit. An accepted IR rename (0x22) gives the
  // acknowledgement after 4 ms, the save notice after 30 ms and the commit for domain 4 after 60
  // ms.
  if (status != 0) return;
  if (const std::optional<std::uint8_t> domain = commitDomain(message)) {
    post({0x12, 0x42, 0x01, 0x02}, kSaveNoticeDelay);
    post({0x12, 0x1B, *domain, 0x00}, kCommitDelay);
  }
}

// ---- writes ----

bool MockQorPedal::isUpload(std::span<const std::uint8_t> message) {
  return message.size() >= 2 && message[0] == 0x11 && (message[1] == 0x21 || message[1] == 0x25);
}

// IR writes commit in domain 4 and clone writes in domain 3. A long rename has a domain only on a
// pedal with long names, in step with applySlot, which otherwise changes nothing.
std::optional<std::uint8_t> MockQorPedal::commitDomain(std::span<const std::uint8_t> message) const {
  switch (message[1]) {
    case 0x21:
    case 0x22:
    case 0x23: return 4;
    case 0x25:
    case 0x26:
    case 0x27: return 3;
    case 0x28: return longNames_ ? std::optional<std::uint8_t>(4) : std::nullopt;
    case 0x29: return longNames_ ? std::optional<std::uint8_t>(3) : std::nullopt;
    default: return std::nullopt;
  }
}

// Gives the status byte of the acknowledgement. 0 also covers unknown codes and features this
// firmware lacks, so such writes are acknowledged without effect. The message must have at least
// two bytes.
int MockQorPedal::apply(std::span<const std::uint8_t> message) {
  switch (message[1]) {
    case 0x2A: return applySetting(message);
    case 0x2C:
    case 0x2D: return applyTap(message);
    case 0x4D: return applyStompFs(message);
    case 0x32:
    case 0x33: return applyScene(message);
    case 0x37: return presetOrder() ? applyOrder(message) : 0;
    case 0x4F: return applyRecord(message);
    case 0x34: return acceptsSlotWrite_ ? applySlotWrite(message) : 0;
    case 0x3D: return applyPedal(message);
    case 0x39: return midiV2() ? applyCustom(message) : 0;
    case 0x3E: return applyTuner(message);
    case 0x3A: return globalEq() ? applyGeq(message) : 0;
    case 0x18: return geqSlots() ? applyGeqSlot(message) : 0;
    case 0x11: return applyBrightness(message);
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x25:
    case 0x26:
    case 0x27:
    case 0x28:
    case 0x29: return applySlot(message);
    default: return 0;
  }
}

int MockQorPedal::applyGeq(std::span<const std::uint8_t> message) {
  const std::span<const std::uint8_t> payload = message.subspan(2);
  // Checked before anything is assigned, so a refused payload leaves the previous Global EQ in
  // force.
  if (!qorGeqPayloadValid(payload, geqAllModels())) return 2;
  geqPayload_.assign(payload.begin(), payload.begin() + 10);
  return 0;
}

int MockQorPedal::applyBrightness(std::span<const std::uint8_t> message) {
  if (message.size() < 10 || message[2] != 0x03 || message[3] != 0x02) return 0;
  // Read as signed before clamping: 0xFFFFFFFF is -1 and becomes 10, not 100, while 250 becomes
  // 100.
  const auto value = static_cast<std::int32_t>(qorwire::u32At(message, 6));
  brightness_ = std::clamp(value, 10, 100);
  return 0;
}

// Length, slot index and long-name support are checked before any slot changes. A message that is
// too short or names no slot of its kind gives status 1.
int MockQorPedal::applySlot(std::span<const std::uint8_t> message) {
  enum class Op { upload, rename, remove, longRename };
  const std::uint8_t code = message[1];
  const QorKind kind = code <= 0x23 || code == 0x28 ? QorKind::ir : QorKind::clone;
  // Codes 0x28 and 0x29 have no case below and keep this default.
  Op op = Op::longRename;
  switch (code) {
    case 0x21:
    case 0x25: op = Op::upload; break;
    case 0x22:
    case 0x26: op = Op::rename; break;
    case 0x23:
    case 0x27: op = Op::remove; break;
    default: break;
  }
  // Each write must hold its whole name field: nothing is read past the message.
  const std::size_t needed = op == Op::upload ? 74 : op == Op::rename ? 22 : op == Op::longRename ? 38 : 6;
  if (message.size() < needed) return 1;
  const std::uint32_t effectId = qorwire::u32At(message, op == Op::upload ? 6 : 2);
  // Worked out in 64 bits so that an id below the base turns negative instead of wrapping. For an
  // IR write 0x0A100003 is index 3, and 0x0A0FFFFF is -1 and refused.
  const std::int64_t index =
      static_cast<std::int64_t>(effectId) - (kind == QorKind::ir ? kIrEffectBase : kCloneEffectBase);
  if (index < 0 || index >= kSlots) return 1;
  if (op == Op::longRename && !longNames_) return 0;
  const int k = kindIndex(kind);
  const auto i = static_cast<std::size_t>(index);
  switch (op) {
    // The field has 16 bytes, but at most 15 characters are kept.
    case Op::rename: slotNames_[k][i] = cut(nameField(message, 6, 22), kShortName); break;
    case Op::remove:
      slotUsed_[k][i] = false;
      // The stock firmware forgets a cleared slot's name; its name list then shows the slot empty.
      if (!info_) slotNames_[k][i].clear();
      break;
    case Op::longRename: {
      const std::string name = nameField(message, 6, 38);
      // The field can hold 32 characters, so 31 or 32 are refused. A name of 30 passes and is then
      // cut, to 29 on a pedal without an info.
      if (name.size() > kLongNameLimit) return 1;
      const int max = info_ ? info_->longNameMax : kNoInfoLongNameMax;
      // A negative maximum would become a huge size_t and switch the cut off, hence the floor of
      // 0.
      slotNames_[k][i] = cut(name, static_cast<std::size_t>(std::max(max, 0)));
      break;
    }
    case Op::upload:
      slotNames_[k][i] = cut(nameField(message, 10, 74), kShortName);
      slotUsed_[k][i] = true;
      // Everything after the 74-byte header is the slot's data; a message of exactly 74 bytes
      // stores empty data, not none.
      slotData_[k][i] = Bytes(message.begin() + 74, message.end());
      break;
  }
  return 0;
}

// ---- derived state ----

bool MockQorPedal::namEdition() const { return namEngineOf(info_); }

bool MockQorPedal::isEmberCrate() const { return info_ && qorInfoFamily(*info_) == DeviceModel::emberCrate; }

bool MockQorPedal::isTorvane2() const { return info_ && qorInfoFamily(*info_) == DeviceModel::torvane2; }

bool MockQorPedal::backupReadBack() const { return qorSupportsBackupReadBack(info_); }

bool MockQorPedal::scenes() const { return qorSupportsScenes(info_); }

// An attached engine has the say over the module and footswitch masks; the pedal's own fields
// count only without one.
int MockQorPedal::enable() const { return engine_ ? engine_->moduleEnable() : moduleEnable_; }

int MockQorPedal::fsMask(int fs) const { return engine_ ? engine_->fsMask(fs) : fsMasks_[fs == 0 ? 0 : 1]; }

// Reads the effect id of a block from the current preset's stored record; none for a block outside
// 0..9, a preset without a record, or a record too short to hold the id.
std::optional<std::uint32_t> MockQorPedal::recordModel(int block) const {
  if (block < 0 || block > 9) return std::nullopt;
  const auto it = records_.find(currentPreset_);
  if (it == records_.end()) return std::nullopt;
  const std::size_t at = qorRecordEffectIdAt(block);
  if (it->second.size() < at + 4) return std::nullopt;
  return qorwire::u32At(it->second, at);
}

std::uint32_t MockQorPedal::sceneModel(int block) const {
  if (engine_) return engine_->sceneModelOf(block);
  // An unknown effect reads as 0, so scene values made for a nonzero effect id count as stale.
  return recordModel(block).value_or(0);
}

QorSceneBlocks MockQorPedal::sceneBlocksNow() const {
  QorSceneBlocks blocks;
  for (const auto& [slot, block] : sceneBlocks_) {
    // Scene values are stale when the block now holds another effect than the one they were made
    // for. The flag is set on the copy only, so they apply again once that effect is back. Slots 4
    // and 9 are exempt.
    const bool stale = slot != 4 && slot != 9 && block.effectId != sceneModel(slot);
    blocks.set(slot, block.copyWith(std::nullopt, std::nullopt, std::nullopt, std::nullopt, stale));
  }
  return blocks;
}

// Collects the on/off states the active scene imposes; empty in the base scene and on firmware
// without scene on/off. Blocks that belong to either footswitch group are left out.
std::map<int, bool> MockQorPedal::sceneLiveOnOff() const {
  std::map<int, bool> live;
  if (!sceneOnOff() || activeScene_ == 0) return live;
  const int groups = fsMask(0) | fsMask(1);
  for (const auto& [slot, block] : sceneBlocksNow()) {
    const std::optional<bool> onOff = activeScene_ == 1 ? block.sc1 : block.sc2;
    // Slot 9 shares bit 3 of the mask; the other slots use their own number, so slot 2 tests 0x04.
    const int bit = 1 << (slot == 9 ? 3 : slot);
    if (onOff && (groups & bit) == 0) live[slot] = *onOff;
  }
  return live;
}

QorSceneState MockQorPedal::sceneStateNow() const {
  const QorSceneBlocks blocks = sceneBlocksNow();
  QorSceneState state;
  state.version = 1;
  state.active = activeScene_;
  bool fresh = false;
  bool stale = false;
  for (const auto& [slot, block] : blocks) {
    if (block.stale) {
      stale = true;
    } else {
      fresh = true;
      // Only fresh blocks enter the mask, while blockCount includes stale ones. With slot 2 fresh
      // and slot 5 stale the mask is 0x04, the count 2, and flags 0x01 and 0x08 are both set.
      state.mask |= 1 << slot;
    }
  }
  const std::optional<QorInfo>& info = info_;
  state.flags = (fresh ? 0x01 : 0) | (info && info->setting(6) == 2 ? 0x02 : 0) |
                (info && info->setting(15).value_or(0) != 0 ? 0x04 : 0) | (stale ? 0x08 : 0) |
                (sceneLiveOnOff().empty() ? 0 : 0x10);
  state.blockCount = static_cast<int>(blocks.size());
  state.byte8 = 0x52;
  state.byte9 = 0x53;
  if (sceneOnOff()) state.base = sceneBaseMask();
  return state;
}

// ---- DSP load points of the demo's models ----

double qorDemoEcQorFxLoadPts(int block, std::uint32_t effectId, bool on) {
  static const std::map<std::uint32_t, double> kPoints{{751, 6.38},  {752, 8.67},  {753, 8.46},  {754, 9.58},
                                                       {755, 7.32},  {756, 6.09},  {851, 20.47}, {852, 20.55},
                                                       {853, 20.52}, {854, 22.67}, {855, 22.66}};
  const auto it = kPoints.find(effectId);
  if (it == kPoints.end()) return 0;
  // Ids from 800 up count only in block 8 and lower ones only in block 7, so 851 in block 7 adds
  // nothing.
  if (block == 7 && effectId >= 800) return 0;
  if (block == 8 && effectId < 800) return 0;
  if (block != 7 && block != 8) return 0;
  if (on) return it->second;
  // A known model that is off still costs a little: 753 in block 7 takes 8.46 points on and 0.31
  // off.
  return block == 7 ? 0.31 : 1;
}

double qorDemoEcModLoadPts(int block, std::uint32_t effectId, bool on) {
  if (block != 1 && block != 6) return 0;
  // This id has its own figures, the same in both blocks, and is therefore settled before the
  // shared list, which omits it.
  if (effectId == 122) return on ? 16.9 : 0.05;
  static constexpr std::uint32_t kMods[] = {119, 120, 121, 123, 124, 125, 126, 127, 601, 602, 603};
  if (std::find(std::begin(kMods), std::end(kMods), effectId) == std::end(kMods)) return 0;
  if (!on) return 0.13;
  // The same model costs more in block 6: 601 takes 14.4 points in block 1 and 19.5 in block 6.
  return block == 1 ? 14.4 : 19.5;
}

}  // namespace zumbralo
