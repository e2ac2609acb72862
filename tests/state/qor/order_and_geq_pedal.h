// Grows the slot-keeping pedal into one that also keeps the preset order, the live Global EQ and
// the four stored Global EQ slots, and answers their reads from what it keeps: the double the
// controller's order and Global EQ writes run on where the virtual pedal does not keep them yet.
// Its faults: a read it leaves unanswered (at once, or after a number of answers), and writes it
// acknowledges but does not keep as sent.
#pragma once

#include <array>
#include <map>
#include <ostream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/qor/slot_keeping_pedal.h"
#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/qor/qor_preset_order.h"

namespace zumbralo {

// Readable failures of the order and Global EQ tests.
inline void PrintTo(const QorOpResult& r, std::ostream* os) {
  *os << "{" << r.ok << ", \"" << r.message << "\", code " << static_cast<int>(r.code) << "}";
}
inline void PrintTo(const QorGeqState& state, std::ostream* os) { *os << state.text(); }
inline void PrintTo(const QorGeqSlot& slot, std::ostream* os) { *os << slot.text(); }
inline void PrintTo(const QorGeqSlotsInfo& info, std::ostream* os) { *os << info.text(); }

}  // namespace zumbralo

namespace zumbralo::testing {

class OrderAndGeqPedal {
 public:
  explicit OrderAndGeqPedal(SlotKeepingPedal& pedal) : pedal_(pedal) {
    for (int s = 0; s < 4; ++s) {
      slots_[static_cast<std::size_t>(s)] = QorGeqSlot{slotPayload(s), qorGeqSlotDefaultName(s)};
    }
    pedal_.afterMessage = [this](const Bytes& message) { take(message); };
    publish();
  }
  ~OrderAndGeqPedal() { pedal_.afterMessage = nullptr; }
  OrderAndGeqPedal(const OrderAndGeqPedal&) = delete;
  OrderAndGeqPedal& operator=(const OrderAndGeqPedal&) = delete;

  // A distinct payload per slot: Studio EQ, on, Bass at 2 × (slot + 1) steps.
  static Bytes slotPayload(int slot) {
    Bytes payload = qorGeqDefaultPayload();
    payload[0] = 1;
    payload[2] = static_cast<std::uint8_t>(2 * (slot + 1));
    return payload;
  }

  // ---- what it keeps ----
  const std::vector<int>& order() const { return order_; }
  const Bytes& live() const { return live_; }
  const QorGeqSlotsInfo& table() const { return table_; }
  const std::optional<QorGeqSlot>& slot(int index) const { return slots_[static_cast<std::size_t>(index)]; }
  void setLive(Bytes payload) {
    live_ = std::move(payload);
    publish();
  }

  // ---- faults ----
  // Reads it leaves unanswered, by request.
  std::set<Bytes> unanswered;
  // Reads it answers only this many more times, by request; after that they join `unanswered`.
  std::map<Bytes, int> answersLeft;
  // Acknowledges these writes (by operation byte and sub-operation, 0 for the order and the live
  // EQ) and keeps what it had.
  std::set<std::pair<std::uint8_t, std::uint8_t>> ignored;
  // Keeps a stored slot's payload with this byte raised by one.
  std::optional<std::size_t> skewedByte;

  void publish() {
    std::map<Bytes, Bytes>& replies = pedal_.replies;
    replies[{0x12, 0x37}] = buildQorPresetOrderReply(QorPresetOrder{order_, false});
    Bytes live{0x12, 0x3A};
    live.insert(live.end(), live_.begin(), live_.end());
    replies[{0x12, 0x3A}] = live;
    replies[{0x12, 0x18, 0x00}] = buildQorGeqSlotsInfoReply(table_);
    for (int s = 0; s < 4; ++s) {
      const std::optional<QorGeqSlot>& kept = slots_[static_cast<std::size_t>(s)];
      if (kept) replies[qorGeqSlotRequest(s)] = buildQorGeqSlotReply(s, *kept);
    }
    for (const Bytes& request : unanswered) replies.erase(request);
  }

 private:
  void take(const Bytes& m) {
    if (const auto left = answersLeft.find(m); left != answersLeft.end() && --left->second <= 0) {
      unanswered.insert(m);
      answersLeft.erase(left);
      publish();
    }
    if (m.size() < 3 || m[0] != 0x11) return;
    const std::uint8_t sub = m[1] == 0x18 ? m[2] : 0;
    if (ignored.count({m[1], sub})) return;
    if (m[1] == 0x37 && m.size() == 54 && m[3] == static_cast<std::uint8_t>(qorCrc8(order_))) {
      order_.assign(m.begin() + 4, m.end());
    } else if (m[1] == 0x3A && m.size() >= 12) {
      live_.assign(m.begin() + 2, m.begin() + 12);
    } else if (m[1] == 0x18 && m.size() >= 4 && m[3] < 4) {
      std::optional<QorGeqSlot>& kept = slots_[m[3]];
      if (sub == 0x01 && m.size() >= 14) {
        Bytes raw(m.begin() + 4, m.begin() + 14);
        if (skewedByte) ++raw[*skewedByte];
        kept = QorGeqSlot{raw, kept ? kept->name : qorGeqSlotDefaultName(m[3])};
      } else if (sub == 0x02 && kept && m.size() >= 5) {
        kept->name.assign(m.begin() + 5, m.end());
      } else if (sub == 0x03) {
        table_ = table_.withActive(m[3]);
        if (kept) live_ = kept->raw;
      }
    }
    publish();
  }

  SlotKeepingPedal& pedal_;
  std::vector<int> order_ = qorOrderIdentity();
  Bytes live_ = qorGeqDefaultPayload();
  QorGeqSlotsInfo table_{1, 4, 16, 0, 0};
  std::array<std::optional<QorGeqSlot>, 4> slots_;
};

}  // namespace zumbralo::testing
