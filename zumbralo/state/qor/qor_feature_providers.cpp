/*
 * Answers yes-or-no questions about the pedal from its model and from what the controller
 * detected. The providers select only the part of the controller's state they need, so other
 * changes of that state don't rebuild them.
 */
#include "zumbralo/state/qor/qor_feature_providers.h"

#include <optional>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"

namespace zumbralo {

namespace {

// None both without capabilities and for capabilities without info, so callers need not tell the
// two apart.
std::optional<QorInfo> infoOf(const QorState& state) { return state.caps ? state.caps->info : std::nullopt; }

}  // namespace

Family<QorFeature, Provider<bool>> qorFeatureProvider(
    "qorFeatureProvider", [](Ref& ref, const QorFeature& feature) {
      const DeviceModel family = ref.watch(qorDeviceFamilyProvider);
      const std::optional<QorCapabilities> caps =
          ref.select(qorControllerProvider, [](const QorState& state) { return state.caps; });
      return qorHas(family, caps, feature);
    });

const Provider<bool> presetFactoryBankProvider("presetFactoryBankProvider", [](Ref& ref) {
  const std::optional<QorInfo> info = ref.select(qorControllerProvider, infoOf);
  // Tested first so that it wins over the model: a NAM edition on a Torvane 2 gives false whatever
  // factoryBank says.
  if (namEngineOf(info)) return false;
  if (ref.watch(effectiveDeviceModelProvider) != DeviceModel::torvane2) return true;
  return ref.watch(qorFeatureProvider(QorFeature::factoryBank));
});

const Provider<bool> qorEmberCrateQorProvider("qorEmberCrateQorProvider", [](Ref& ref) {
  // Goes by the info alone, so an Ember Crate known only by its device name gives false.
  return ref.select(qorControllerProvider, [](const QorState& state) {
    const std::optional<QorInfo> info = infoOf(state);
    return info && qorInfoFamily(*info) == DeviceModel::emberCrate;
  });
});

}  // namespace zumbralo
