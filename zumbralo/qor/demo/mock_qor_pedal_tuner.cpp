// The virtual pedal's tuner (a fixed script of strings with a little wobble), its battery (drains
// or charges a little with every reading) and its four named Global EQ slots.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>

#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/qor/qor_wire_numbers.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

constexpr Millis kTunerWriteDelay{12};
// A new measurement every 21 ms of an open tuner.
constexpr std::int64_t kTunerPeriodMs = 21;
constexpr int kGeqSlotCount = 4;

// floor makes this work for negative input as well: -0.25 gives 0.75, so the noise does not go
// below 0.
double frac(double v) { return v - std::floor(v); }

// A repeatable pseudo-random value in 0..1 for a measurement.
double noiseOf(int seq, int offset) { return frac(std::sin((seq + offset) * 12.9898) * 43758.5453); }

}  // namespace

// The script repeats every 30 seconds: three strings, each followed by 2 seconds of silence, for
// which it returns nullopt. The sines move the cents around a centre: 14 either way around 0, 9
// around -10 and 6 around 4.
std::optional<QorMockTunerSignal> qorMockTunerSignal(std::int64_t t) {
  // The second modulo keeps a negative time in range: -1 becomes 29999.
  const std::int64_t b = ((t % 30000) + 30000) % 30000;
  const double x = 2 * std::numbers::pi * static_cast<double>(b);
  if (b < 9000) return QorMockTunerSignal{14 * std::sin(x / 7000), 7, 2};
  if (b >= 11000 && b < 20000) return QorMockTunerSignal{9 * std::sin(x / 9000) - 10, 0, 2};
  if (b >= 22000 && b < 28000) return QorMockTunerSignal{6 * std::sin(x / 6000) + 4, 7, 1};
  return std::nullopt;
}

// ---- battery model ----

int QorBatteryModel::mvForLevel(int level) const {
  // A level below 1 or an empty table gives a voltage under the empty mark. Levels count from 1
  // and a too high one takes the last entry; the 10 mV on top keep the value off the threshold
  // itself.
  if (level < 1 || levels.empty()) return emptyMv - 20;
  const auto i = static_cast<std::size_t>(std::min<int>(level, static_cast<int>(levels.size())) - 1);
  return levels[i] + 10;
}

QorBattery MockQorPedal::batteryReading() {
  const QorBatteryModel model = batteryModel_.value_or(QorBatteryModel::standard());
  if (!batteryFixed_) {
    // Reading is what moves the battery: 1 mV down per reading until 3600, or 5 mV up while
    // charging, at most to 4150. The charge turns full when chargeReads_ reaches 10, whatever the
    // voltage is by then.
    if (batteryCharge_ == QorCharge::none && batteryMv_ > 3600) {
      --batteryMv_;
    } else if (batteryCharge_ == QorCharge::charging) {
      batteryMv_ = std::min(batteryMv_ + 5, 4150);
      if (++chargeReads_ >= 10) batteryCharge_ = QorCharge::full;
    }
  }
  return model.reply(batteryMv_, batteryCharge_);
}

void MockQorPedal::setBatteryDemo(std::string_view text) {
  if (!battery()) return;
  std::string lower(text);
  // The unsigned char matters: tolower is undefined for negative values, which a plain char can
  // hold.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const QorBatteryModel model = batteryModel_.value_or(QorBatteryModel::standard());
  if (lower.size() == 1 && lower[0] >= '1' && lower[0] <= '4') {
    batteryCharge_ = QorCharge::none;
    batteryMv_ = model.mvForLevel(lower[0] - '0');
  } else if (lower == "low") {
    batteryCharge_ = QorCharge::none;
    batteryMv_ = model.emptyMv - 20;
  } else if (lower == "charging") {
    batteryCharge_ = QorCharge::charging;
    batteryMv_ = 4010;
  } else if (lower == "full") {
    batteryCharge_ = QorCharge::full;
    batteryMv_ = 4150;
  } else if (lower == "none") {
    info_ = info_->withCaps2(info_->caps2 & ~0x80u);
  } else {
    // An unknown word changes nothing and leaves the battery running.
    return;
  }
  // From now on readings no longer drain or charge the battery, so the chosen state stays on show.
  batteryFixed_ = true;
}

// ---- tuner ----

int MockQorPedal::tunerStaticFlags() const {
  return (a4_ != 440 ? 0x08 : 0) | (tunerOutput() && tunerBypass_ ? 0x10 : 0) | (tunerA4Saved() ? 0x20 : 0);
}

QorTunerReading MockQorPedal::tunerReading() {
  const std::int64_t now = clock();
  QorTunerReading reading;
  reading.version = 1;
  reading.a4 = a4_;
  const int flags = tunerStaticFlags();
  if (!tunerOpen_) {
    reading.flags = flags;
    reading.seq = tunerSeq_;
    // The age counts in steps of 10 ms and stops at 255: closed for 1230 ms gives 123, and 2550 ms
    // or more gives 255. A tuner that has not been closed yet also reads 255.
    reading.age =
        tunerClosedAt_ < 0 ? 255 : static_cast<int>(std::clamp<std::int64_t>((now - tunerClosedAt_) / 10, 0, 255));
    return reading;
  }
  const std::int64_t a = now - tunerOpenedAt_;
  // Number and age both come from the time since opening: after 1000 ms it is measurement 47, 13
  // ms old, so the age is 1. The number wraps to 16 bits.
  tunerSeq_ = static_cast<int>((a / kTunerPeriodMs) & 0xFFFF);
  reading.seq = tunerSeq_;
  reading.age = static_cast<int>((a % kTunerPeriodMs) / 10);
  reading.flags = flags | 0x05;
  const std::optional<QorMockTunerSignal> s = qorMockTunerSignal(a);
  if (!s) {
    // Between strings the reading is a noise frequency from 180 up to 1080 Hz and has no note.
    reading.hz = noiseOf(tunerSeq_, 1) * 900 + 180;
    return reading;
  }
  double hz = qorTunerHzOf(s->note, s->octave, a4_) * std::pow(2.0, s->cents / 1200);
  // Below 60 Hz a note is named only with tunerBass(). The jitter is at most 2 cents either way
  // for a named note and 5 for an unnamed one, and stays the same within one measurement.
  const bool named = hz >= 60 || tunerBass();
  const double jitter = noiseOf(tunerSeq_, 2) - 0.5;
  reading.hz = hz * std::pow(2.0, jitter * (named ? 4 : 10) / 1200);
  if (named) {
    reading.note = s->note;
    reading.octave = s->octave;
    reading.cents = s->cents;
    reading.flags = flags | 0x07;
  }
  return reading;
}

int MockQorPedal::applyTuner(std::span<const std::uint8_t> message) {
  if (!tunerLive()) return 0;
  const int op = message.size() >= 3 ? message[2] : -1;
  std::optional<int> value;
  if (message.size() >= 5) {
    // Two bytes, low one first: B8 01 is 440.
    value = message[3] | (message[4] << 8);
  } else if (message.size() == 4) {
    value = message[3];
  }
  switch (op) {
    case 0:
      if (tunerOpen_) setTunerOpen(false, kTunerWriteDelay);
      return 0;
    case 1: setTunerOpen(true, kTunerWriteDelay); return 0;
    case 2: {
      const int low = isEmberCrate() ? 435 : 430;
      const int high = isEmberCrate() ? 445 : 450;
      // The reference pitch can be set only while the tuner is open, and needs both value bytes. A
      // closed tuner answers 4 before the value is looked at.
      if (!tunerOpen_) return 4;
      if (message.size() < 5 || *value < low || *value > high) return 2;
      a4_ = *value;
      return 0;
    }
    case 4:
      if (!tunerOutput()) return 1;
      if (!value || *value > 1) return 2;
      tunerBypass_ = *value == 1;
      return 0;
    default: return 1;
  }
}

void MockQorPedal::setTunerOpen(bool open, std::optional<Millis> delay) {
  // Without a change there is no push, and the times of the last opening and closing stay as they
  // are.
  if (tunerOpen_ == open) return;
  tunerOpen_ = open;
  if (open) {
    tunerOpenedAt_ = clock();
  } else {
    tunerClosedAt_ = clock();
    // A pedal that does not save the reference pitch falls back to 440 as the tuner closes.
    if (!tunerA4Saved()) a4_ = 440;
  }
  pushTunerState(delay);
}

void MockQorPedal::tunerPresetSelected() { setTunerOpen(false); }

void MockQorPedal::pushTunerState(std::optional<Millis> delay) {
  if (!hasStatePush()) return;
  const bool geqOn = globalEq() && !geqPayload_.empty() && geqPayload_[0] != 0;
  // One byte carries both states, so a tuner change has to send the Global EQ bit along: 1 for the
  // open tuner, 2 for the EQ, 3 for both.
  post({0x12, 0x3E, 0x01, static_cast<std::uint8_t>((tunerOpen_ ? 0x01 : 0) | (geqOn ? 0x02 : 0))},
       delay.value_or(kReplyDelay));
}

// ---- Global EQ slots ----

QorGeqSlotsInfo MockQorPedal::geqSlotsInfo() const {
  return QorGeqSlotsInfo{.format = 1, .n = kGeqSlotCount, .nameMax = 10, .active = geqActiveSlot_, .flags = 0};
}

int MockQorPedal::applyGeqSlot(std::span<const std::uint8_t> message) {
  if (message.size() < 4 || message[3] >= kGeqSlotCount) return 2;
  const int slot = message[3];
  switch (message[2]) {
    case 0x01: {
      const std::span<const std::uint8_t> payload = message.subspan(4);
      if (!qorGeqPayloadValid(payload, geqAllModels())) return 2;
      // The check has to come first, as first(10) needs at least ten bytes; the rest of the
      // payload is not stored.
      setGeqSlot(slot, payload.first(10));
      return 0;
    }
    case 0x02: {
      if (message.size() < 5) return 2;
      const std::size_t n = message[4];
      // The name has 1 to 10 printable ASCII characters, and bytes after its stated length are
      // ignored.
      if (n < 1 || n > 10 || message.size() < n + 5) return 2;
      const std::span<const std::uint8_t> name = message.subspan(5, n);
      if (std::any_of(name.begin(), name.end(), [](std::uint8_t c) { return c < 0x20 || c > 0x7E; })) return 2;
      geqSlotNames_[static_cast<std::size_t>(slot)] = std::string(name.begin(), name.end());
      return 0;
    }
    case 0x03: geqRecall(slot); return 0;
    default: return 2;
  }
}

void MockQorPedal::setGeqSlot(int slot, std::span<const std::uint8_t> payload) {
  // The active slot lives in geqPayload_; its entry in geqSlotPayloads_ is out of date until the
  // next recall writes it back.
  Bytes& target = slot == geqActiveSlot_ ? geqPayload_ : geqSlotPayloads_[static_cast<std::size_t>(slot)];
  target.assign(payload.begin(), payload.end());
}

void MockQorPedal::geqRecall(int slot) {
  // The live payload must be stored before the active slot changes, or edits to the old slot would
  // be lost. Recalling the slot that is already active therefore changes nothing.
  geqSlotPayloads_[static_cast<std::size_t>(geqActiveSlot_)] = geqPayload_;
  geqActiveSlot_ = slot;
  geqPayload_ = geqSlotPayloads_[static_cast<std::size_t>(slot)];
}

void MockQorPedal::pedalRecallGeqSlot(int slot) {
  if (!geqSlots() || slot < 0 || slot >= kGeqSlotCount) return;
  geqRecall(slot);
  // A recall made on the pedal has no request to answer, so it announces the new slot itself.
  if (hasStatePush()) post(buildQorGeqSlotsInfoReply(geqSlotsInfo()));
}

}  // namespace zumbralo
