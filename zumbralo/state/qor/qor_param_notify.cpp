/*
 * Takes one message from the pedal through parsing, a chain of guards and a lookup in the screen
 * order table, and ends in a single write of currentParametersProvider. The guards run from the
 * message itself to the state around it, and a failed one returns false with nothing changed. The
 * table is loaded once through the asset bundle and shared by way of its provider.
 */
#include "zumbralo/state/qor/qor_param_notify.h"

#include <exception>
#include <optional>
#include <string>

#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"

namespace zumbralo {
namespace {

constexpr std::uint32_t kPitchModelsCap2 = 0x8000;

std::optional<std::string> familyKey(DeviceModel model) {
  switch (model) {
    case DeviceModel::cinderVane: return "cv";
    case DeviceModel::emberCrate: return "ec";
    case DeviceModel::torvane2: return "t2";
    case DeviceModel::unknown: break;
  }
  return std::nullopt;
}

// A failed load or parse ends as an empty table, so the provider then holds a value and not an
// error.
QCoro::Task<QorPedalUiOrder> loadUiOrder(std::shared_ptr<AssetBundle> bundle) {
  try {
    const std::string text = co_await bundle->loadString("assets/data/qor_pedal_ui_order.json");
    co_return readQorPedalUiOrder(text);
  } catch (const std::exception&) {
    co_return QorPedalUiOrder{};
  }
}

}  // namespace

const FutureProvider<QorPedalUiOrder> qorPedalUiOrderProvider(
    "qorPedalUiOrderProvider", [](Ref& ref) { return loadUiOrder(ref.read(assetBundleProvider)); });

bool qorApplyParamNotify(ProviderContainer& container, const Bytes& message) {
  const std::optional<QorParamNotify> push = parseParamNotify(message);
  if (!push) return false;
  if (container.read(presetLoadingProvider) || container.read(namModeProvider)) return false;
  const std::optional<std::string> family = familyKey(container.read(qorDeviceFamilyProvider));
  if (!family) return false;
  const AsyncValue<QorPedalUiOrder> order = container.read(qorPedalUiOrderProvider);
  // No value yet means the asset is still loading; the push is dropped, not queued for later.
  if (!order.value()) return false;
  const QorState& state = container.read(qorControllerProvider);
  if (!state.caps || !state.caps->info || !state.caps->info->has2(kPitchModelsCap2)) return false;
  std::optional<ParameterValues> next =
      qorParamsWithNotify(*family, push->block, *order.value(), container.read(currentParametersProvider),
                          container.read(currentSelectedEffectsProvider), push->index, push->value);
  // The new parameters are built in full before the set, so a push that maps to no parameter
  // leaves the old ones untouched.
  if (!next) return false;
  container.set(currentParametersProvider, std::move(*next));
  return true;
}

}  // namespace zumbralo
