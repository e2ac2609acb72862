#include "zumbralo/state/qor/qor_preset_order_state.h"

#include <QScopeGuard>
#include <algorithm>
#include <map>
#include <string>

#include "zumbralo/qor/qor_feature.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {
namespace {

std::optional<int> positionOf(const std::vector<int>& order, int value) {
  const auto at = std::find(order.begin(), order.end(), value);
  if (at == order.end()) return std::nullopt;
  return static_cast<int>(at - order.begin());
}

void moveCurrentPreset(ProviderContainer& container, const std::vector<int>& order) {
  const std::optional<PresetRef> current = container.read(currentPresetProvider);
  if (!current || current->bank != PresetBank::user || current->number > static_cast<int>(order.size())) return;
  const std::optional<int> position = positionOf(order, current->number - 1);
  if (!position) return;
  const PresetRef moved = qorUserRef(*position);
  if (moved == *current) return;
  PresetSelector& selector = *container.read(presetSelectorProvider);
  if (selector.target == current) selector.target = moved;
  if (selector.acknowledged == current) selector.acknowledged = moved;
  container.set(currentPresetProvider, std::optional<PresetRef>(moved));
}

}  // namespace

const StateProvider<bool> qorPresetMovingProvider("qorPresetMovingProvider", false);

const StateProvider<std::optional<QorLastPresetOrder>> qorLastPresetOrderProvider(
    "qorLastPresetOrderProvider", StateProvider<std::optional<QorLastPresetOrder>>::Create([](Ref& ref) {
      ref.watch(qorWireProvider);
      return std::optional<QorLastPresetOrder>();
    }));

const Provider<bool> qorPresetOrderSupportedProvider(
    "qorPresetOrderSupportedProvider", [](Ref& ref) { return ref.watch(qorFeatureProvider(QorFeature::presetOrder)); });

const Provider<bool> qorReorderEnabledProvider("qorReorderEnabledProvider", [](Ref& ref) {
  if (!ref.watch(qorPresetOrderSupportedProvider) || ref.watch(presetTabProvider) != PresetBank::user) return false;
  const std::string search = ref.watch(presetSearchProvider);
  if (search.find_first_not_of(" \t\r\n") != std::string::npos) return false;
  if (ref.watch(presetLoadingProvider)) return false;
  return !ref.select(qorControllerProvider, [](const QorState& state) { return state.busy; });
});

PresetRef qorUserRef(int index) { return PresetRef{PresetBank::user, index + 1}; }

void qorApplyPresetOrder(ProviderContainer& container, const std::vector<int>& order) {
  const std::map<PresetRef, std::string> before = container.read(presetNamesProvider);
  std::map<PresetRef, std::string> names = before;
  for (int i = 0; i < static_cast<int>(order.size()); ++i) {
    const auto old = before.find(qorUserRef(order[static_cast<std::size_t>(i)]));
    if (old != before.end()) {
      names[qorUserRef(i)] = old->second;
    } else {
      names.erase(qorUserRef(i));
    }
  }
  container.set(qorPresetMovingProvider, true);
  {
    const auto moved = qScopeGuard([&container] {
      reportingErrors("the end of a preset move", [&container] { container.set(qorPresetMovingProvider, false); });
    });
    container.set(presetNamesProvider, std::move(names));
    moveCurrentPreset(container, order);
  }
  container.set(qorLastPresetOrderProvider,
                std::optional<QorLastPresetOrder>(QorLastPresetOrder{container.read(wallClockProvider)(), order,
                                                                     container.read(clockProvider)->now()}));
}

std::vector<int> qorOrderToIdentity(const std::vector<int>& order) {
  std::vector<int> back;
  back.reserve(order.size());
  for (int i = 0; i < static_cast<int>(order.size()); ++i) back.push_back(positionOf(order, i).value_or(-1));
  return back;
}

}  // namespace zumbralo
