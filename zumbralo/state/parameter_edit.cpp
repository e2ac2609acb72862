/*
 * Carries one changed control value to the pedal and to the editor's own state. setParameter drops
 * edits that cannot apply, has frameFor build the write from the connected pedal's features,
 * publishes the value through showValue and then waits for the coalesced send. Without a frame,
 * neither the shown value nor the modified flag changes.
 */
#include "zumbralo/state/parameter_edit.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "zumbralo/device/edit_coalescer.h"
#include "zumbralo/model/qor/qor_frame_choice.h"
#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_fx_gates.h"
#include "zumbralo/state/qor/qor_pitch_models_supported.h"

namespace zumbralo {
namespace {

// A parameter edit keeps the value as the control produced it: an integer stays an integer.
Number numberOf(double value) {
  // The limit of 1e15 keeps the cast inside the 64-bit range and below the point where doubles
  // stop holding each integer exactly. So 3.0 becomes the integer 3, while 0.5, an infinity or a
  // NaN stays a double.
  if (std::isfinite(value) && std::abs(value) < 1e15 && std::trunc(value) == value) {
    return Number(static_cast<std::int64_t>(value));
  }
  return Number(value);
}

// Gathers the selected effect, the block's values and the feature gates that decide the frame's
// form. None is returned when no frame fits the parameter.
std::optional<std::string> frameFor(ProviderContainer& c, const DataAssets& assets, int module,
                                    std::int64_t parameter, double value) {
  const SelectedEffects selected = c.read(currentSelectedEffectsProvider);
  const std::int64_t* selectedEffect = selected.find(module);
  const std::optional<std::int64_t> effect = selectedEffect ? std::optional<std::int64_t>(*selectedEffect) : std::nullopt;
  const bool isEmberCrate = c.read(qorDeviceFamilyProvider) == DeviceModel::emberCrate;
  const bool tempoV3 = c.read(qorFeatureProvider(QorFeature::tempoV3));
  // On the NAM edition its own frames come first; a parameter they do not cover falls through to
  // the common choice below.
  if (c.read(namModeProvider)) {
    if (std::optional<std::string> frame = namParameterFrame(module, effect, parameter, value)) return frame;
  }
  const ParameterValues parameters = c.read(currentParametersProvider);
  const OrderedMap<std::int64_t, Number>* blockValues = parameters.find(module);
  // Whether the value counts as synced depends on the block's other values, so the whole block is
  // passed, or an empty map when it has none yet.
  const bool synced = qorValueSynced(assets, module, effect, parameter,
                                     blockValues ? *blockValues : OrderedMap<std::int64_t, Number>(), isEmberCrate,
                                     tempoV3);
  return parameterFrame(assets, module, effect, parameter, value, c.read(qorChorusStereoSupportedProvider),
                        c.read(qorEqModelsSupportedProvider), c.read(qorFxExtrasSupportedProvider),
                        c.read(qorFxLayoutProvider), c.read(qorFxModelsSupportedProvider),
                        c.read(qorPitchModelsSupportedProvider), isEmberCrate, synced, tempoV3);
}

// New outer and inner maps, so that every watcher sees a change and earlier values stay as
// they were published.
void showValue(ProviderContainer& c, int module, std::int64_t parameter, double value) {
  ParameterValues parameters = c.read(currentParametersProvider);
  const OrderedMap<std::int64_t, Number>* old = parameters.find(module);
  // A block without values starts empty, so the first edit of a block creates its entry.
  OrderedMap<std::int64_t, Number> block = old ? *old : OrderedMap<std::int64_t, Number>();
  block.set(parameter, numberOf(value));
  parameters.set(module, std::move(block));
  c.set(currentParametersProvider, std::move(parameters));
}

}  // namespace

// Only modules 3 and 9 can be hidden. In clone mode 9 is visible, so 3 gives true and 9 false; any
// other module gives false.
bool isHiddenAmpSide(ProviderContainer& container, int module) {
  if (container.read(namModeProvider)) return false;
  const std::optional<DecodedPresetState> state = container.read(currentPresetStateProvider);
  if (!state || (module != 3 && module != 9)) return false;
  const int visible = state->isCloneMode ? 9 : 3;
  return module != visible;
}

QCoro::Task<void> setParameter(ProviderContainer& container, int module, std::int64_t parameter, double value) {
  ProviderContainer& c = container;
  if (c.read(presetLoadingProvider) || isHiddenAmpSide(c, module)) co_return;
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  if (!assets) co_return;
  // Built before showValue, because frameFor reads the current parameters: the synced test must
  // see the values as they were before this edit.
  std::optional<std::string> frame = frameFor(c, *assets, module, parameter, value);
  if (!frame) co_return;
  showValue(c, module, parameter, value);
  c.set(presetModifiedProvider, true);
  // Module and parameter are both in the key, so a newer value replaces only a waiting write of
  // the same control. With the module alone, turning one knob could drop another knob's last
  // value.
  EditKey key{std::string("param"), std::int64_t{module}, parameter};
  co_await submitEdit(c, std::move(key), std::move(*frame));
}

}  // namespace zumbralo
