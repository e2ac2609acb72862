// The scripted wire of the session tests grown into a small custom-firmware pedal that keeps user
// slots: it joins the frames of each app message, acknowledges every frame of a write, stores
// uploads, renames and deletes with their commit notice, answers the slot-name, info and tap-info
// reads, and keeps the settings, brightness and tempo it is sent. Its faults are switches: it can
// refuse uploads silently, lose the acknowledgement of a write's last frame, refuse a write with a
// status, hold back its commit notice, or go silent; its read-backs can lag behind a write.
// Everything happens on the virtual clock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/qor/scripted_qor_wire.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_readouts.h"

namespace zumbralo::testing {

class SlotKeepingPedal {
 public:
  struct Slot {
    bool used = false;
    std::string name;
    Bytes data;
  };

  SlotKeepingPedal(std::shared_ptr<VirtualClock> clock, std::shared_ptr<ScriptedQorWire> wire)
      : clock_(std::move(clock)), wire_(std::move(wire)) {
    wire_->pedal = [this](const ScriptedQorWire::Sent& sent) { take(sent.fragment); };
  }
  SlotKeepingPedal(const SlotKeepingPedal&) = delete;
  SlotKeepingPedal& operator=(const SlotKeepingPedal&) = delete;

  // ---- what the pedal is ----

  // Answers 12 28 / 12 29 and stores long renames (a stock firmware ignores them).
  bool longNames = true;
  int longNameMax = 30;
  // Slots reported by the long names.
  int slotCount = 10;
  // Answers 12 2A while set.
  std::optional<QorInfo> info;
  // Answers 12 2C while set.
  std::optional<QorTapInfo> tap;
  // Replies to other reads, by request.
  std::map<Bytes, Bytes> replies;

  Millis replyDelay{20};
  Millis ackDelay{10};
  Millis commitDelay{30};

  // ---- faults ----

  // Acknowledges every frame of an upload, keeps the slot as it was and sends no commit notice.
  bool refuseUploads = false;
  // The acknowledgement of the last frame of these writes (by operation byte) never comes; the
  // write is stored all the same.
  std::set<std::uint8_t> loseLastAck;
  // Refuses writes of this operation byte with this status on their first frame.
  std::map<std::uint8_t, int> nakFor;
  // Stores these writes without a commit notice.
  std::set<std::uint8_t> noCommitFor;
  // Answers nothing at all.
  bool silent = false;
  // The reads of the info and the tap info that still show the state from before the last write.
  int readBackLag = 0;
  // The tempo the pedal keeps is off by this much.
  int bpmError = 0;
  // Called with each complete message after the pedal handled it.
  std::function<void(const Bytes&)> afterMessage;

  // ---- what it holds and received ----

  Slot& slot(QorKind kind, int number) { return store_[kind][number]; }
  void name(QorKind kind, int number, std::string text, bool used = true) {
    Slot& s = slot(kind, number);
    s.name = std::move(text);
    s.used = used;
  }
  // Every complete app message, in arrival order.
  std::vector<Bytes> received;
  // The received messages whose first two bytes are these.
  std::vector<Bytes> messages(std::uint8_t family, std::uint8_t op) const {
    std::vector<Bytes> found;
    for (const Bytes& m : received) {
      if (m.size() >= 2 && m[0] == family && m[1] == op) found.push_back(m);
    }
    return found;
  }

 private:
  static QorKind kindOf(std::uint8_t op) {
    return op == 0x21 || op == 0x22 || op == 0x23 || op == 0x28 || op == 0x20 ? QorKind::ir : QorKind::clone;
  }
  static int slotOf(const Bytes& m, std::size_t at) {
    const std::uint32_t id = m[at] | (m[at + 1] << 8) | (m[at + 2] << 16) | (static_cast<std::uint32_t>(m[at + 3]) << 24);
    return static_cast<int>(id & 0xFF) + 1;
  }
  static std::string text(const Bytes& m, std::size_t at, std::size_t width) {
    std::string t;
    for (std::size_t i = at; i < std::min(m.size(), at + width) && m[i] != 0; ++i) t.push_back(static_cast<char>(m[i]));
    return t;
  }

  // A pedal that went silent in the meantime does not send what it had scheduled either.
  void send(Millis delay, Bytes message) {
    if (silent) return;
    clock_->schedule(delay, [this, message = std::move(message)] {
      if (!silent) wire_->push(message);
    });
  }

  void take(const QorFragment& f) {
    if (silent) return;
    const bool duplicate = f.index != 0 && f.index != next_;
    if (f.index == 0) {
      assembling_.clear();
      next_ = 0;
    }
    if (!duplicate) {
      assembling_.insert(assembling_.end(), f.payload.begin(), f.payload.end());
      ++next_;
    }
    const std::uint8_t family = assembling_.empty() ? 0 : assembling_[0];
    const std::uint8_t op = assembling_.size() > 1 ? assembling_[1] : 0;
    const bool last = f.index == f.count - 1;
    if (family == 0x11) {
      if (f.index == 0 && nakFor.count(op)) {
        send(ackDelay, {0x14, 0x08, static_cast<std::uint8_t>(nakFor.at(op))});
        return;
      }
      if (!(last && loseLastAck.count(op))) send(ackDelay, {0x14, 0x08, 0x00});
    }
    if (last && !duplicate) {
      const Bytes message = assembling_;
      received.push_back(message);
      if (family == 0x11) stored(message);
      if (family == 0x12) answer(message);
      if (afterMessage) afterMessage(message);
    }
  }

  void stored(const Bytes& m) {
    const std::uint8_t op = m[1];
    switch (op) {
      case 0x21:
      case 0x25:
        if (refuseUploads) return;
        slot(kindOf(op), slotOf(m, 6)) = {true, text(m, 10, 64), Bytes(m.begin() + 74, m.end())};
        break;
      case 0x22:
      case 0x26: slot(kindOf(op), slotOf(m, 2)).name = text(m, 6, 16); break;
      case 0x28:
      case 0x29:
        if (!longNames) return;
        slot(kindOf(op), slotOf(m, 2)).name = text(m, 6, 32);
        break;
      case 0x23:
      case 0x27: slot(kindOf(op), slotOf(m, 2)) = {}; break;
      case 0x2A:
        if (info) remember(), info = info->withSetting(m[2], m[3]);
        return;
      case 0x11:
        if (info && info->setting(2)) remember(), info = info->withSetting(2, m[6] | (m[7] << 8));
        return;
      case 0x2C: {
        if (!tap) return;
        remember();
        const int bpm = (m[2] | (m[3] << 8)) + bpmError;
        tap->bpm = bpm;
        tap->delayMs = 60000 / bpm;
        return;
      }
      default: return;
    }
    if (!noCommitFor.count(op)) send(commitDelay, {0x12, 0x1B, static_cast<std::uint8_t>(kindOf(op) == QorKind::ir ? 4 : 3)});
  }

  void remember() {
    infoBefore_ = info;
    tapBefore_ = tap;
    lagging_ = readBackLag;
  }

  void answer(const Bytes& m) {
    if (const auto it = replies.find(m); it != replies.end()) return send(replyDelay, it->second);
    const std::uint8_t op = m[1];
    if (op == 0x20 || op == 0x24) return send(replyDelay, stockNames(op));
    if (op == 0x28 || op == 0x29) {
      if (!longNames) return;
      std::vector<QorSlotName> entries;
      for (int s = 1; s <= slotCount; ++s) {
        const Slot& kept = slot(kindOf(op), s);
        entries.push_back({s, kept.used, kept.name});
      }
      return send(replyDelay, QorProtocol::longNamesReply(op, entries, longNameMax));
    }
    if (op == 0x2A || op == 0x2C) {
      const bool lag = lagging_ > 0;
      if (lag) --lagging_;
      if (op == 0x2A) {
        const std::optional<QorInfo>& shown = lag ? infoBefore_ : info;
        if (shown) send(replyDelay, buildQorInfoReply(*shown));
      } else {
        const std::optional<QorTapInfo>& shown = lag ? tapBefore_ : tap;
        if (shown) send(replyDelay, buildQorTapInfoReply(*shown));
      }
    }
  }

  // [12 op] + a byte per slot (IR: ignored; clone: 0 = used) + five 16-byte names.
  Bytes stockNames(std::uint8_t op) {
    const QorKind kind = kindOf(op);
    Bytes reply{0x12, op};
    for (int s = 1; s <= 5; ++s) reply.push_back(kind == QorKind::clone && !slot(kind, s).used ? 1 : 0);
    for (int s = 1; s <= 5; ++s) {
      Bytes field(slot(kind, s).name.begin(), slot(kind, s).name.end());
      field.resize(16, 0);
      reply.insert(reply.end(), field.begin(), field.end());
    }
    return reply;
  }

  std::shared_ptr<VirtualClock> clock_;
  std::shared_ptr<ScriptedQorWire> wire_;
  std::map<QorKind, std::map<int, Slot>> store_;
  Bytes assembling_;
  int next_ = 0;
  std::optional<QorInfo> infoBefore_;
  std::optional<QorTapInfo> tapBefore_;
  int lagging_ = 0;
};

}  // namespace zumbralo::testing
