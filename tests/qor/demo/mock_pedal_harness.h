// A virtual pedal on a virtual clock for tests: sends app messages as the app frames them,
// records every message the pedal sends with the time it arrived, and builds the slot writes
// the pedal takes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/qor/qor_test_bytes.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/demo/qor_mock_variant.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo::testing {

using namespace std::chrono_literals;

struct Heard {
  Millis at;
  Bytes message;
  bool operator==(const Heard&) const = default;
};

inline void PrintTo(const Heard& heard, std::ostream* os) {
  *os << heard.at.count() << " ms: " << spacedHex(heard.message);
}

class PedalHarness {
 public:
  explicit PedalHarness(QorMockVariant variant) : PedalHarness([&](auto c) { return create(variant, c); }) {}

  template <typename Make>
  explicit PedalHarness(Make make) : clock(std::make_shared<VirtualClock>()), pedal(make(clock)) {
    subscription = pedal->messages().listen([this](const Bytes& m) { heard.push_back({clock->now(), m}); });
  }

  void sendFrame(const std::string& frame) { (void)pedal->sendFrame(frame); }

  void send(const Bytes& message) {
    for (const std::string& frame : QorProtocol::frames(message)) sendFrame(frame);
  }

  // What the pedal sent within `wait` of taking the message in.
  std::vector<Heard> exchange(const Bytes& message, Millis wait = 200ms) {
    heard.clear();
    send(message);
    clock->advance(wait);
    return std::exchange(heard, {});
  }

  // The one message the pedal sent within 10 ms, if it sent exactly one.
  std::optional<Bytes> reply(const Bytes& message) {
    const std::vector<Heard> answers = exchange(message, 10ms);
    if (answers.size() != 1) return std::nullopt;
    return answers.front().message;
  }

  std::shared_ptr<VirtualClock> clock;
  std::shared_ptr<MockQorPedal> pedal;
  std::vector<Heard> heard;
  Subscription subscription;
};

// ---- slot writes as the app sends them ----

inline Bytes u32le(std::uint32_t value) { return QorProtocol::u32(value); }

inline std::uint32_t slotEffectId(QorKind kind, int slot) {
  return (kind == QorKind::ir ? 0x0A100000u : 0x0F000000u) + static_cast<std::uint32_t>(slot - 1);
}

inline Bytes nameBytes(const std::string& name, std::size_t field) {
  Bytes bytes(name.begin(), name.end());
  bytes.resize(field, 0);
  return bytes;
}

// [11 21|25][u32 0][u32 effect id][64-byte name][data]; `slot` counts from 1.
inline Bytes slotUpload(QorKind kind, int slot, const std::string& name, const Bytes& data) {
  Bytes message{0x11, static_cast<std::uint8_t>(kind == QorKind::ir ? 0x21 : 0x25)};
  for (const Bytes& part : {u32le(0), u32le(slotEffectId(kind, slot)), nameBytes(name, 64), data}) {
    message.insert(message.end(), part.begin(), part.end());
  }
  return message;
}

inline Bytes slotRename(QorKind kind, int slot, const std::string& name, bool longName = false) {
  const std::uint8_t op = kind == QorKind::ir ? (longName ? 0x28 : 0x22) : (longName ? 0x29 : 0x26);
  Bytes message{0x11, op};
  for (const Bytes& part : {u32le(slotEffectId(kind, slot)), nameBytes(name, longName ? 32 : 16)}) {
    message.insert(message.end(), part.begin(), part.end());
  }
  return message;
}

inline Bytes slotDelete(QorKind kind, int slot) {
  Bytes message{0x11, static_cast<std::uint8_t>(kind == QorKind::ir ? 0x23 : 0x27)};
  const Bytes id = u32le(slotEffectId(kind, slot));
  message.insert(message.end(), id.begin(), id.end());
  return message;
}

}  // namespace zumbralo::testing
