// The environment of the Qor controller's tests: a virtual clock, a fixed wall clock, and a
// controller whose later-feature polls only count their calls. The wire is the scripted wire with
// the slot-keeping pedal on it (two of them, so a test can switch the wire), or the real wire over
// a device service whose transport hands every frame to such a pedal or to a virtual pedal.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/qor/scripted_qor_wire.h"
#include "tests/support/clock_environment.h"
#include "tests/qor/slot_keeping_pedal.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/backup/qor_preset_writes.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/qor/demo/qor_mock_variant.h"
#include "zumbralo/qor/qor_wire_numbers.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo::testing {

using namespace std::chrono_literals;

// Counts the polls that the controller starts when a pause or a detection ends; the battery and
// STOMP polls then run as they are.
class CountingQorController final : public QorController {
 public:
  int tempoPolls = 0;
  int stompPolls = 0;
  int batteryPolls = 0;
  int geqReads = 0;
  // The delay times the pedal pushed.
  std::vector<int> dlyTimes;

  QCoro::Task<bool> pollBattery() override {
    ++batteryPolls;
    co_return co_await QorController::pollBattery();
  }
  QCoro::Task<std::optional<QorGeqState>> readGlobalEq() override {
    ++geqReads;
    co_return co_await QorController::readGlobalEq();
  }
  QCoro::Task<bool> pollStomp(bool force = false) override {
    ++stompPolls;
    co_return co_await QorController::pollStomp(force);
  }

 protected:
  void noteDlyTime(int ms) override { dlyTimes.push_back(ms); }
  QCoro::Task<bool> pollTempo(bool /*force*/ = false) override {
    ++tempoPolls;
    co_return false;
  }
};

// 10:04:05 on a fixed day, moving on with the virtual clock.
inline WallClock wallClockOf(std::shared_ptr<VirtualClock> clock) {
  return [clock] { return QDateTime(QDate(2024, 5, 6), QTime(10, 4, 5)).addMSecs(clock->now().count()); };
}

inline QorInfo qorInfo(std::uint32_t caps = 0x1) { return QorInfo{1, "Qor1.0", caps, 30, {}, 0}; }

// A knob turned on the pedal: [12 48][block][knob][value], as the pedal pushes it for any block.
inline Bytes paramPush(std::uint32_t block, std::uint32_t index, double value) {
  Bytes message{0x12, 0x48};
  qorwire::appendU32(message, block);
  qorwire::appendU32(message, index);
  qorwire::appendF32(message, value);
  return message;
}

// A transport that hands every frame to a pedal and sends the pedal's app messages back as
// packets: a slot-keeping pedal (through a scripted wire on the pedal's side), or a virtual pedal.
// While `hold(true)` is in force the frames meant for the pedal wait, their sends unfinished;
// `hold(false)` hands them over in the order they were sent.
class PedalTransport final : public Transport {
 public:
  explicit PedalTransport(std::shared_ptr<VirtualClock> clock)
      : clock_(clock), side(std::make_shared<ScriptedQorWire>(clock)), pedal(std::make_shared<SlotKeepingPedal>(clock, side)) {
    listenTo(*side);
  }
  PedalTransport(std::shared_ptr<VirtualClock> clock, std::shared_ptr<MockQorPedal> virtualPedal)
      : clock_(std::move(clock)), virtualPedal(std::move(virtualPedal)) {
    listenTo(*this->virtualPedal);
  }
  ~PedalTransport() override {
    // Sends still held end with the transport, so that no coroutine is left waiting on it.
    for (Completer<void>& waiting : std::exchange(held_, {})) {
      waiting.completeError(std::make_exception_ptr(std::runtime_error("transport closed")));
    }
  }
  PedalTransport(const PedalTransport&) = delete;
  PedalTransport& operator=(const PedalTransport&) = delete;

  QCoro::Task<void> connect(std::optional<std::string>) override { co_return; }
  QCoro::Task<void> disconnect() override { co_return; }
  QCoro::Task<void> sendFrame(std::string frame) override {
    frames.push_back(frame);
    if (!QorProtocol::parseFragment(frame)) co_return;
    if (holding_) {
      Completer<void> released;
      held_.push_back(released);
      co_await released;
    }
    delivered.push_back(frame);
    if (side) {
      co_await side->sendFrame(frame);
    } else {
      co_await virtualPedal->sendFrame(frame);
    }
  }
  Broadcast<Bytes>& rawPackets() override { return packets; }
  Broadcast<bool>* connectionEvents() override { return nullptr; }

  void hold(bool on) {
    holding_ = on;
    if (on) return;
    // Each released send reaches the pedal before the next one resumes.
    for (Completer<void>& waiting : std::exchange(held_, {})) waiting.complete();
  }
  std::size_t heldFrames() const { return held_.size(); }

  // Sends a frame text as the pedal would.
  void receive(const std::string& frame) {
    Bytes packet;
    for (std::size_t i = 4; i + 1 < frame.size(); i += 2) {
      packet.push_back(static_cast<std::uint8_t>(std::stoi(frame.substr(i, 2), nullptr, 16)));
    }
    packets.add(packet);
  }

  std::shared_ptr<VirtualClock> clock_;
  std::shared_ptr<ScriptedQorWire> side;
  std::shared_ptr<SlotKeepingPedal> pedal;
  std::shared_ptr<MockQorPedal> virtualPedal;
  Broadcast<Bytes> packets;
  // Every frame the service sent, and those that reached the pedal, in order.
  std::vector<std::string> frames;
  std::vector<std::string> delivered;

 private:
  void listenTo(QorWire& far) {
    replies_ = far.messages().listen([this](const Bytes& message) { sendBack(message); });
  }
  void sendBack(const Bytes& message) {
    for (const std::string& frame : QorProtocol::frames(message)) receive(frame);
  }
  bool holding_ = false;
  std::vector<Completer<void>> held_;
  Subscription replies_;
};

// Which of the two scripted wires the wire provider gives.
inline const StateProvider<int> testWireChoice("testWireChoice", 0);

class QorControllerEnv : public ::testing::Test {
 protected:
  ~QorControllerEnv() override {
    container.reset();
    test_support::runUntilIdle(*clock);
  }

  void openScripted() {
    std::vector<Override> overrides = common();
    overrides.push_back(qorWireProvider.overrideWith([this](Ref& ref) -> std::shared_ptr<QorWire> {
      return ref.watch(testWireChoice) == 0 ? wire : otherWire;
    }));
    overrides.push_back(qorLinkTimingProvider.overrideWithValue(QorLinkTiming::usb()));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
  }

  // The real wire over the device service; each transport kind gets its own pedal: a slot-keeping
  // one, or a virtual pedal of the variant.
  void openDevice(std::optional<QorMockVariant> variant = std::nullopt) {
    std::vector<Override> overrides = common();
    TransportFactory factory = [this, variant](TransportKind kind) -> std::unique_ptr<Transport> {
      std::unique_ptr<PedalTransport> transport;
      if (variant) {
        transport = std::make_unique<PedalTransport>(clock, create(*variant, clock));
      } else {
        transport = std::make_unique<PedalTransport>(clock);
        transport->pedal->info = qorInfo();
      }
      transports[kind] = transport.get();
      return transport;
    };
    overrides.push_back(transportFactoryProvider.overrideWithValue(factory));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
  }

  // The virtual pedal of the variant as the wire itself.
  // Puts `record` in user preset `index` of `pedal`, as a restore's write would: a pedal answers
  // the record of a preset only once one was stored there.
  void storeRecord(MockQorPedal& pedal, int index, const Bytes& record) {
    for (const std::string& f : QorProtocol::frames(qorPresetRecordWrite(index, record))) (void)pedal.sendFrame(f);
    clock->advance(std::chrono::milliseconds(20));
  }
  // The 50 user presets hold the NAM factory records.
  void storeFactoryRecords(MockQorPedal& pedal) {
    for (int k = 0; k < 50; ++k) storeRecord(pedal, k, namFactoryRecord(k, false).encode());
  }
  void openVirtualWire(QorMockVariant variant) {
    std::vector<Override> overrides = common();
    virtualWire = create(variant, clock);
    overrides.push_back(qorWireProvider.overrideWithValue(std::shared_ptr<QorWire>(virtualWire)));
    overrides.push_back(qorLinkTimingProvider.overrideWithValue(QorLinkTiming::usb()));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
  }

  // Any two wires; testWireChoice switches from the first to the second.
  void openWires(std::shared_ptr<QorWire> first, std::shared_ptr<QorWire> second) {
    std::vector<Override> overrides = common();
    overrides.push_back(qorWireProvider.overrideWith([first, second](Ref& ref) -> std::shared_ptr<QorWire> {
      return ref.watch(testWireChoice) == 0 ? first : second;
    }));
    overrides.push_back(qorLinkTimingProvider.overrideWithValue(QorLinkTiming::usb()));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
  }

  CountingQorController& controller() {
    return static_cast<CountingQorController&>(container->notifier(qorControllerProvider));
  }
  QorState state() { return container->read(qorControllerProvider); }
  LinkLogLines linkLog() { return container->read(linkLogProvider); }
  std::optional<std::string> status() { return container->read(presetLoadStatusProvider); }

  // Starts a task; the test moves the clock.
  template <typename T>
  std::shared_ptr<Outcome<T>> begin(QCoro::Task<T> task) {
    return start(clock, std::move(task));
  }
  std::shared_ptr<Outcome<bool>> begin(QCoro::Task<void> task) {
    return start(clock, [](QCoro::Task<void> t) -> QCoro::Task<bool> {
      co_await std::move(t);
      co_return true;
    }(std::move(task)));
  }

  // The log lines without their time.
  std::vector<std::string> lines() {
    std::vector<std::string> texts;
    for (const std::string& line : linkLog()) texts.push_back(line.substr(10));
    return texts;
  }
  bool logged(const std::string& text) {
    const auto all = lines();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  int countLogged(const std::string& text) {
    const auto all = lines();
    return static_cast<int>(std::count(all.begin(), all.end(), text));
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<ScriptedQorWire> wire = std::make_shared<ScriptedQorWire>(clock);
  SlotKeepingPedal pedal{clock, wire};
  std::shared_ptr<ScriptedQorWire> otherWire = std::make_shared<ScriptedQorWire>(clock);
  SlotKeepingPedal otherPedal{clock, otherWire};
  std::map<TransportKind, PedalTransport*> transports;
  // The wire of openVirtualWire.
  std::shared_ptr<MockQorPedal> virtualWire;
  // Added to the container's overrides by every open.
  std::vector<Override> extraOverrides;
  std::unique_ptr<ProviderContainer> container;

 private:
  std::vector<Override> common() {
    std::vector<Override> overrides;
    overrides.push_back(overrideClock(clock));
    overrides.push_back(wallClockProvider.overrideWithValue(wallClockOf(clock)));
    overrides.push_back(qorControllerProvider.overrideWith([] { return std::make_unique<CountingQorController>(); }));
    overrides.insert(overrides.end(), extraOverrides.begin(), extraOverrides.end());
    return overrides;
  }
};

}  // namespace zumbralo::testing
