/*
 * Derives the NAM answers from the info record in the controller's capabilities, each through a
 * select that yields only a bool, and joins two of them into the combined features. The same two
 * answers steer how a dump's record is decoded. Applying a dump reads the selected effects, the
 * parameters and the preset state in turn, changes a copy of each and sets it back, so blocks the
 * decoder does not return keep what they had.
 */
#include "zumbralo/state/nam/nam_mode.h"

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {
namespace {

// Hands out a reference, so the case without capabilities needs an object that outlives the call:
// the static one. Otherwise the reference points into the given state and lasts only as long as it
// does.
const std::optional<QorInfo>& infoOf(const QorState& state) {
  static const std::optional<QorInfo> none;
  return state.caps ? state.caps->info : none;
}

}  // namespace

const Provider<bool> namModeProvider("namModeProvider", [](Ref& ref) {
  return ref.select(qorControllerProvider, [](const QorState& state) { return namEngineOf(infoOf(state)); });
});

const Provider<bool> namFxProvider("namFxProvider", [](Ref& ref) {
  return ref.select(qorControllerProvider, [](const QorState& state) { return namFxOf(infoOf(state)); });
});

const Provider<bool> namIrProvider("namIrProvider", [](Ref& ref) {
  return ref.select(qorControllerProvider, [](const QorState& state) { return namIrOf(infoOf(state)); });
});

const Provider<NamFeatures> namFeaturesProvider("namFeaturesProvider", [](Ref& ref) {
  return NamFeatures{.fx = ref.watch(namFxProvider), .ir = ref.watch(namIrProvider)};
});

const Provider<std::optional<NamPresetView>> namRecordViewProvider("namRecordViewProvider", [](Ref& ref) {
  return namViewOfDump(ref.watch(currentPresetDumpProvider));
});

void namApplyDecodedDump(ProviderContainer& container, const DataAssets& assets, const std::string& dump) {
  const std::optional<NamPresetView> view = namViewOfDump(dump);
  if (!view) return;
  const NamDecoded decoded =
      namDecodeRecord(view->record, assets, container.read(namFxProvider), container.read(namIrProvider));

  SelectedEffects selected = container.read(currentSelectedEffectsProvider);
  for (const auto& [block, id] : decoded.selected) selected.set(block, id);
  container.set(currentSelectedEffectsProvider, std::move(selected));

  ParameterValues parameters = container.read(currentParametersProvider);
  for (const auto& [block, values] : decoded.parameters) parameters.set(block, values);
  container.set(currentParametersProvider, std::move(parameters));

  // The NAM block is the Clone side of the pair: show it.
  const std::optional<DecodedPresetState> state = container.read(currentPresetStateProvider);
  // Without a decoded preset state there is no flag to change, and the effects and parameters set
  // above still stand.
  if (state && !state->isCloneMode) {
    container.set(currentPresetStateProvider, std::optional<DecodedPresetState>(state->copyWith({.isCloneMode = true})));
  }
}

}  // namespace zumbralo
