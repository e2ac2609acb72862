#include "zumbralo/state/qor/qor_pitch_starting_point.h"

#include <optional>

#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/parameter_edit.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo {
namespace {

std::optional<std::int64_t> modelOf(ProviderContainer& container, int block) {
  const SelectedEffects selected = container.read(currentSelectedEffectsProvider);
  const std::int64_t* id = selected.find(block);
  return id ? std::optional<std::int64_t>(*id) : std::nullopt;
}

}  // namespace

QCoro::Task<int> qorApplyPitchStartingPoint(ProviderContainer& container, int block, QorPitchStartingPoint point,
                                            QorParameterWrite write) {
  const LiveToken alive = containerAlive(container);
  if (!write) {
    write = [&container](int b, std::int64_t parameter, double value) {
      return setParameter(container, b, parameter, value);
    };
  }
  const std::optional<PresetRef> preset = container.read(currentPresetProvider);
  int written = 0;
  for (const auto& [parameter, value] : point.values) {
    if (!alive) co_return written;
    // Values made for one model never land on another, nor on another preset.
    if (modelOf(container, block) != std::optional<std::int64_t>(point.fxId)) co_return written;
    if (container.read(currentPresetProvider) != preset || container.read(presetLoadingProvider)) co_return written;
    co_await write(block, parameter, value.toDouble());
    ++written;
  }
  co_return written;
}

}  // namespace zumbralo
