// Footswitch pushes (12 4D) of any bytes through the controller's handler of the wire's messages:
// a push that parses, names FS1 or FS2 and one of the nine blocks, on a pedal with STOMP mode, with
// a decoded preset and no preset loading, sets or clears that one bit of that one switch's group
// and marks the preset modified; every other push changes nothing. The pushes of a burst cost one
// STOMP read (12 2E), 150 ms after the last of them, and none when no push was taken; a read that
// is never answered changes nothing either.
//
// Input: byte 0 picks STOMP mode on the pedal (bit 0), a decoded preset (bit 1), a preset load
// (bit 2) and the stored groups of newer firmware (bit 3); bytes 1-4 are the preset's FS1 and FS2
// masks (two little-endian u16); then pushes, each a length byte and that many bytes that follow
// the push's two opcode bytes, 50 ms apart.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace {

using namespace zumbralo;
using fuzz::require;

// A wire nobody answers; it counts the STOMP reads sent over it.
class SilentWire final : public QorWire {
 public:
  Broadcast<Bytes>& messages() override { return messages_; }
  QCoro::Task<void> sendFrame(std::string frame) override {
    const std::optional<QorFragment> fragment = QorProtocol::parseFragment(frame);
    if (fragment && fragment->payload.size() >= 2 && fragment->payload[0] == 0x12 && fragment->payload[1] == 0x2E) {
      stompReads.push_back(clock_->now());
    }
    co_return;
  }
  bool isMock() const override { return false; }

  explicit SilentWire(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

  // When each STOMP read went out.
  std::vector<Millis> stompReads;

 protected:
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override { co_await section(); }

 private:
  std::shared_ptr<Clock> clock_;
  Broadcast<Bytes> messages_;
};

class PublishingController final : public QorController {
 public:
  void publish(QorState state) { setState(std::move(state)); }
};

std::unique_ptr<QorController> makeController() { return std::make_unique<PublishingController>(); }

std::optional<std::pair<int, int>> masksOf(const std::optional<DecodedPresetState>& preset) {
  if (!preset) return std::nullopt;
  return std::pair<int, int>{preset->fs1Mask, preset->fs2Mask};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const std::uint8_t choice = input.byte();
  const bool stomp = (choice & 1) != 0;
  const bool decoded = (choice & 2) != 0;
  const bool loading = (choice & 4) != 0;
  int masks[2] = {0, 0};
  for (int& mask : masks) {
    mask = input.byte();
    mask |= input.byte() << 8;
  }

  auto clock = std::make_shared<VirtualClock>();
  auto wire = std::make_shared<SilentWire>(clock);
  std::vector<Override> overrides;
  overrides.push_back(overrideClock(clock));
  overrides.push_back(qorWireProvider.overrideWithValue(std::shared_ptr<QorWire>(wire)));
  overrides.push_back(qorControllerProvider.overrideWith(makeController));
  std::optional<ProviderContainer> container(std::in_place, std::move(overrides));

  auto& controller = static_cast<PublishingController&>(container->notifier(qorControllerProvider));
  const std::uint32_t caps = 0x201 | (stomp ? 0x400u : 0u) | ((choice & 8) != 0 ? 0x8000u : 0u);
  QorState state;
  state.caps = QorCapabilities{true, 10, 10, QorInfo{1, "Qor1.0", caps, 30, {{6, 1}}, 0}};
  controller.publish(state);
  if (decoded) {
    const DecodedPresetState preset(false, 100, 120, {}, {"NR"}, masks[0], masks[1]);
    container->set(currentPresetStateProvider, std::optional<DecodedPresetState>(preset));
  }
  container->set(presetLoadingProvider, loading);

  int expected[2] = {masks[0], masks[1]};
  // The times of the taken pushes.
  std::vector<Millis> taken;
  while (!input.empty()) {
    Bytes message{0x12, 0x4D};
    const Bytes rest = input.bytes(input.byte());
    message.insert(message.end(), rest.begin(), rest.end());
    const std::optional<QorStompFsPush> push = parseQorStompFsPush(message);
    if (push && stomp && decoded && !loading && push->fs >= 0 && push->fs <= 1 && push->module >= 0 &&
        push->module <= 8) {
      const int bit = 1 << push->module;
      int& mask = expected[push->fs];
      mask = push->on ? mask | bit : mask & ~bit;
      taken.push_back(clock->now());
    }
    wire->messages().add(message);
    clock->advance(Millis(50));
  }

  const std::optional<std::pair<int, int>> shown = masksOf(container->read(currentPresetStateProvider));
  require(shown == (decoded ? std::optional<std::pair<int, int>>({expected[0], expected[1]}) : std::nullopt),
          "a taken push changes its one bit of its switch, nothing else changes");
  require(container->read(presetModifiedProvider) == !taken.empty(), "only a taken push marks the preset modified");

  // Bursts: taken pushes less than 150 ms apart. Each ends in a forced read; one that finds a read
  // in flight (unanswered for 1.5 s) may share it.
  constexpr Millis kSettle{150};
  int bursts = taken.empty() ? 0 : 1;
  std::optional<Millis> firstBurstEnd = taken.empty() ? std::nullopt : std::optional<Millis>(taken.front());
  for (std::size_t i = 1; i < taken.size(); ++i) {
    if (taken[i] - taken[i - 1] >= kSettle) {
      ++bursts;
    } else if (bursts == 1) {
      firstBurstEnd = taken[i];
    }
  }
  clock->advance(Millis(5000));
  require(taken.empty() == wire->stompReads.empty(), "a STOMP read only after a taken push");
  require(static_cast<int>(wire->stompReads.size()) <= bursts, "at most one read per burst");
  if (firstBurstEnd) require(wire->stompReads.front() == *firstBurstEnd + kSettle, "read 150 ms after the burst");
  require(masksOf(container->read(currentPresetStateProvider)) == shown, "an unanswered read changes nothing");
  container.reset();
  clock->runUntilIdle(Millis(60000));
  return 0;
}
