// The pushes a custom-firmware pedal sends unasked, of any bytes, through the controller: an info
// push (12 2A) is kept exactly as it parses or not at all; a knob push (12 48) is the delay time
// only for block 7, knob 1 and a number, and otherwise changes at most one of the editor's
// parameters, to a number, and only one the pushed block holds.
//
// Input: byte 0 picks the family of the pedal's info (bits 0-1: Cinder Vane, Ember Crate,
// Torvane 2, a pedal of no family), the push (bit 2: 12 48, else 12 2A) and a preset load
// (bit 3); bytes 1-10 pick each block's effect from the shipped screen order (and the value of
// its parameters); the rest follows the push's two opcode bytes.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_param_notify.h"

namespace {

using namespace zumbralo;
using fuzz::require;

// A wire nobody answers: pushes are all this target sends.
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

const std::string& root() {
  static const std::string path = std::string(ZUMB_SOURCE_DIR);
  return path;
}

std::optional<QorInfo> infoParsed(const Bytes& message) {
  try {
    return parseQorInfo(message);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// How many (block, algorithm) entries differ between the two maps, and whether every new value
// is a number.
int changedEntries(const ParameterValues& before, const ParameterValues& after, bool& finite) {
  int changed = 0;
  finite = true;
  require(before.size() == after.size(), "no block is added or dropped");
  for (const auto& [block, values] : after) {
    const auto* old = before.find(block);
    require(old && old->size() == values.size(), "no parameter is added or dropped");
    for (const auto& [alg, value] : values) {
      const Number* was = old->find(alg);
      require(was != nullptr, "the same parameters");
      if (!(*was == value)) {
        ++changed;
        finite = finite && std::isfinite(value.toDouble());
      }
    }
  }
  return changed;
}

QCoro::Task<void> loadScreenOrder(ProviderContainer& container) {
  (void)co_await container.future(qorPedalUiOrderProvider);
}

std::unique_ptr<QorController> makeController() { return std::make_unique<PublishingController>(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const std::uint8_t choice = input.byte();
  static const char* const kVersions[] = {"Qor1.0", "EC-Qor1.0", "T2-Qor1.0", "XY-Qor1.0"};
  static const char* const kFamilies[] = {"cv", "ec", "t2", "ec"};

  auto clock = std::make_shared<VirtualClock>();
  std::vector<Override> overrides;
  overrides.push_back(overrideClock(clock));
  overrides.push_back(qorWireProvider.overrideWithValue(std::make_shared<SilentWire>()));
  overrides.push_back(qorControllerProvider.overrideWith(makeController));
  overrides.push_back(assetBundleProvider.overrideWithValue(std::make_shared<DirectoryAssetBundle>(root())));
  ProviderContainer container(std::move(overrides));
  detach(loadScreenOrder(container));
  clock->advance(Millis(10));
  const AsyncValue<QorPedalUiOrder> loaded = container.read(qorPedalUiOrderProvider);
  const std::optional<QorPedalUiOrder>& order = loaded.value();
  require(order && !order->table.empty(), "the shipped screen order loads");

  auto& controller = static_cast<PublishingController&>(container.notifier(qorControllerProvider));
  QorState state;
  state.caps = QorCapabilities{true, 10, 10, QorInfo{1, kVersions[choice & 3], 0x201, 30, {{1, 0}, {2, 50}}, 0x8000}};
  controller.publish(state);
  container.set(presetLoadingProvider, (choice & 8) != 0);

  // Each block's effect and its parameters, as the shipped order lists them.
  const QorPedalUiOrder::Blocks& blocks = order->table.at(kFamilies[choice & 3]);
  SelectedEffects selected;
  ParameterValues params;
  for (const auto& [block, effects] : blocks) {
    const std::uint8_t pick = input.byte();
    if (pick == 0xFF || effects.empty()) continue;
    auto effect = effects.begin();
    std::advance(effect, pick % effects.size());
    selected.set(block, effect->first);
    OrderedMap<std::int64_t, Number> values;
    for (const std::int64_t alg : effect->second) values.set(alg, Number(std::int64_t{pick}));
    params.set(block, values);
  }
  container.set(currentSelectedEffectsProvider, selected);
  container.set(currentParametersProvider, params);

  const bool knob = (choice & 4) != 0;
  Bytes message{0x12, static_cast<std::uint8_t>(knob ? 0x48 : 0x2A)};
  const Bytes rest = input.bytes(input.remaining());
  message.insert(message.end(), rest.begin(), rest.end());

  if (!knob) {
    const std::optional<QorInfo> before = state.caps->info;
    const bool kept = controller.applyInfoPush(message);
    const std::optional<QorInfo> after = container.read(qorControllerProvider).caps->info;
    if (kept) {
      require(after == infoParsed(message), "a kept push is the info as it parses");
    } else {
      require(after == before, "a push not kept leaves the info");
    }
    return 0;
  }

  const std::optional<QorParamNotify> push = parseParamNotify(message);
  const bool delay = push && push->block == 7 && push->index == 1 && std::isfinite(push->value);
  require(controller.handleParamNotify(message) == delay, "only the delay time is taken as the delay time");
  if (delay) {
    // The delay time starts a tempo poll, which the silent wire lets run into its time-out.
    clock->advance(Millis(10000));
    return 0;
  }
  const bool applied = qorApplyParamNotify(container, message);
  bool finite = true;
  const ParameterValues after = container.read(currentParametersProvider);
  const int changed = changedEntries(params, after, finite);
  require(changed <= (applied ? 1 : 0), "at most the one parameter pushed changes");
  require(finite, "a parameter becomes a number");
  if (changed == 1) {
    const auto* values = after.find(static_cast<std::int64_t>(push->block));
    require(values && !(*values == *params.find(static_cast<std::int64_t>(push->block))), "the pushed block changes");
  }
  return 0;
}
