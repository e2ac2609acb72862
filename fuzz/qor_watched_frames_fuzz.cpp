// Inbound frames of any text through the settings watch's router and the handlers of the pushes
// it routes (12 48, 12 2A, 12 3E, 12 18), on a container seeded as after a detection: an info with
// the features those pushes touch, a known Global EQ and its slots, a preset's parameters.
//
// Input: byte 0 picks the form (bit 0). Clear: the rest is frame texts, one a line. Set: byte 1
// picks a push header (0: 12 48, 1: 12 2A, 2: 12 3E, 3: 12 18; any other: none) and the rest
// follows it as the app message, which is cut into the link's chunk frames and joined again as
// the device layer joins them. Nothing escapes the router; a state push sets the tuner flag to
// its bit 0 when it is one of ours and leaves it otherwise; the info is either kept or the one the
// push parses to; the active Global EQ slot stays one of the four while the slots are known.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/device/inbound_message.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_geq_state.h"
#include "zumbralo/state/qor/qor_settings_watch.h"

namespace {

using namespace zumbralo;
using fuzz::require;

class SilentWire final : public QorWire {
 public:
  Broadcast<Bytes>& messages() override { return messages_; }
  QCoro::Task<void> sendFrame(std::string) override { co_return; }
  bool isMock() const override { return false; }

 protected:
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override { co_await section(); }

 private:
  Broadcast<Bytes> messages_;
};

class PublishingController final : public QorController {
 public:
  void publish(QorState state) { setState(std::move(state)); }
};

std::unique_ptr<QorController> makeController() { return std::make_unique<PublishingController>(); }

std::optional<QorInfo> infoParsed(const Bytes& message) {
  try {
    return parseQorInfo(message);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// The joined frames of a message, as the device layer hands them on.
std::vector<std::string> joinedFrames(const Bytes& message) {
  std::vector<std::string> joined;
  MultiPacketReassembler joiner;
  for (const std::string& frame : QorProtocol::frames(message)) {
    Bytes packet;
    for (std::size_t i = 4; i + 1 < frame.size(); i += 2) {
      packet.push_back(static_cast<std::uint8_t>(std::stoi(frame.substr(i, 2), nullptr, 16)));
    }
    if (std::optional<std::string> text = joiner.addPacket(packet)) joined.push_back(*text);
  }
  return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const std::uint8_t form = input.byte();

  auto clock = std::make_shared<VirtualClock>();
  std::vector<Override> overrides;
  overrides.push_back(overrideClock(clock));
  overrides.push_back(qorWireProvider.overrideWithValue(std::make_shared<SilentWire>()));
  overrides.push_back(qorControllerProvider.overrideWith(makeController));
  overrides.push_back(
      assetBundleProvider.overrideWithValue(std::make_shared<DirectoryAssetBundle>(std::string(ZUMB_SOURCE_DIR))));
  {
    ProviderContainer container(std::move(overrides));
    auto& controller = static_cast<PublishingController&>(container.notifier(qorControllerProvider));
    QorState state;
    state.caps = QorCapabilities{true, 10, 10,
                                 QorInfo{1, "Qor1.5", 0x200 | 0x400 | 0x40000, 30, {{2, 50}, {16, 0}}, 0x1 | 0x2000 | 0x8000}};
    controller.publish(state);
    container.set(qorGeqProvider, std::optional<QorGeqState>(QorGeqState{true, QorGeqModel::studio, {{0, 3.0}}}));
    container.set(qorGeqSlotsProvider, std::optional<QorGeqSlotsState>(QorGeqSlotsState{}));
    SelectedEffects selected;
    selected.set(1, 101);
    container.set(currentSelectedEffectsProvider, selected);
    ParameterValues params;
    OrderedMap<std::int64_t, Number> fx1;
    fx1.set(0, Number(std::int64_t{10}));
    params.set(1, fx1);
    container.set(currentParametersProvider, params);

    std::vector<std::string> frames;
    std::optional<Bytes> message;
    if ((form & 1) == 0) {
      std::string line;
      for (const std::uint8_t b : input.bytes(input.remaining())) {
        if (b == '\n') {
          frames.push_back(line);
          line.clear();
        } else {
          line.push_back(static_cast<char>(b));
        }
      }
      frames.push_back(line);
    } else {
      static const std::uint8_t kHeaders[4] = {0x48, 0x2A, 0x3E, 0x18};
      const std::uint8_t header = input.byte();
      Bytes body = header < 4 ? Bytes{0x12, kHeaders[header]} : Bytes{};
      const Bytes rest = input.bytes(std::min<std::size_t>(input.remaining(), 4000));
      body.insert(body.end(), rest.begin(), rest.end());
      if (body.empty()) return 0;
      message = body;
      try {
        frames = joinedFrames(body);
      } catch (const FormatError&) {
        return 0;
      }
    }

    const std::optional<QorInfo> infoBefore = container.read(qorControllerProvider).caps->info;
    for (const std::string& frame : frames) qorRouteWatchedFrame(container, frame);

    if (message && message->size() >= 2 && (*message)[0] == 0x12) {
      const Bytes& m = *message;
      if (m[1] == 0x3E) {
        const bool ours = m.size() >= 4 && m[2] >= 1;
        const std::optional<bool> tuner = container.read(qorTunerOnProvider);
        require(ours ? tuner == std::optional<bool>((m[3] & 1) != 0) : !tuner.has_value(),
                "the tuner flag follows a state push of ours only");
      }
      if (m[1] == 0x2A) {
        const std::optional<QorInfo> after = container.read(qorControllerProvider).caps->info;
        require(after == infoBefore || after == infoParsed(m), "the info is kept or the one pushed");
      }
    }
    const std::optional<QorGeqSlotsState> slots = container.read(qorGeqSlotsProvider);
    // (An info of another firmware tag empties the slots: they were the other firmware's.)
    require(!slots || (slots->info.active >= 0 && slots->info.active < kQorGeqSlots), "the active slot is one of four");
    clock->advance(Millis(20000));
  }
  (void)clock->runUntilIdle(Millis(600000));
  return 0;
}
