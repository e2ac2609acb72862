/*
 * Turns the preset, pedal and NAM state into one comparable value that describes each card of the
 * chain. The builder watches its providers first, packs what it read into one Inputs, and then
 * makes either the fixed NAM row, closed by the output card, or the cells of the standard chain in
 * order. Both go through the same card function, which reads only Inputs and so adds no dependency
 * of its own. Without a decoded preset the result is the empty model.
 */
#include "zumbralo/ui/chain/chain_model.h"

#include <map>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/device_model.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_scene_rules.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/state/qor/qor_stomp_state.h"
#include "zumbralo/theme/amp_look.h"
#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/state/nam/nam_shed.h"
#include "zumbralo/state/nam/nam_store.h"

namespace zumbralo {

namespace {

constexpr int kAmpSlot = 3;
constexpr int kIrSlot = 4;
constexpr int kCloneSlot = 9;
constexpr int kOutSlot = 10;

// An index outside 0-30 answers false, which keeps the shift off the sign bit and away from
// negative counts. Mask 18 has bits 1 and 4, so index 4 is true and index 3 is false.
bool bit(int mask, int index) { return index >= 0 && index < 31 && (mask & (1 << index)) != 0; }

// Everything one build reads, read once.
struct Inputs {
  DecodedPresetState state;
  SelectedEffects selectedEffects;
  std::optional<int> selected;  // step 1's selected module
  bool loading = false;
  std::shared_ptr<const DataAssets> assets;
  bool nam = false;
  NamFeatures features;
  int shed = 0;
  std::map<std::int64_t, std::string> names;
  std::optional<AmpCabInfoTable> infos;
  std::optional<QorFootswitchView> footswitchView;
  bool footswitchUi = false;
  std::optional<QorScenesState> scenes;
  ParameterValues parameters;
  bool sceneOnOff = false;
};

// Maps the stored selection to the module the editor works on, in the same numbering as the cards'
// edit ids. Outside NAM mode, 3 and 9 stand for the same amp card: a stored 3 becomes 9 in clone
// mode, and a stored 9 becomes 3 outside it, so the card stays selected when the mode changes.
std::optional<int> selectedOf(std::optional<int> module, const DecodedPresetState& state, bool nam,
                              const NamFeatures& features) {
  if (nam) return namEditorModuleOf(module, features);
  if (!module) return std::nullopt;
  if (*module == kAmpSlot || *module == kCloneSlot) return state.isCloneMode ? kCloneSlot : kAmpSlot;
  return module;
}

// The firmware's view of the masks, when there is one, takes the place of the preset's own. A slot
// that is in both masks is shown as fs1.
FootswitchAssignment footswitchOf(const Inputs& in, int slot) {
  if (!in.footswitchUi) return FootswitchAssignment::none;
  const int fs1 = in.footswitchView ? in.footswitchView->effFs1() : in.state.fs1Mask;
  const int fs2 = in.footswitchView ? in.footswitchView->effFs2() : in.state.fs2Mask;
  if (bit(fs1, slot)) return FootswitchAssignment::fs1;
  if (bit(fs2, slot)) return FootswitchAssignment::fs2;
  return FootswitchAssignment::none;
}

// A card works with two numbers. The slot is the module index of its name and serves the on state,
// the toggle and the footswitch; the edit id serves the tap, the selection, the effect name and
// the parameters. They differ only for the amp, slot 3, which is edited as 9 in clone or NAM mode.
// While the assets are not loaded there is neither, so the card cannot be toggled and its tap
// clears the selection.
ChainCard cardOf(const Inputs& in, const std::string& name, const std::optional<std::string>& label, bool draggable) {
  const std::optional<std::int64_t> id = in.assets ? in.assets->modules.idOf(name) : std::nullopt;
  const std::optional<int> slot = id ? std::optional(static_cast<int>(*id)) : std::nullopt;
  const std::optional<int> editId =
      slot && *slot == kAmpSlot && (in.state.isCloneMode || in.nam) ? std::optional(kCloneSlot) : slot;
  const std::int64_t* effect = editId ? in.selectedEffects.find(*editId) : nullptr;

  const bool* stateOn = in.state.moduleStates.find(name);
  // A module that the decoded state does not list counts as off.
  bool baseOn = stateOn && *stateOn;
  if (slot && in.sceneOnOff && in.scenes && in.scenes->active != 0 && in.scenes->baseOnMask) {
    // With a scene active, the base mask replaces the decoded module state as the starting point,
    // and the scene's own on or off is worked out from it below.
    baseOn = bit(*in.scenes->baseOnMask, *slot);
  }
  const bool shownOn =
      slot ? qorSceneShownOn(baseOn, in.sceneOnOff, *slot, in.scenes ? &*in.scenes : nullptr,
                             qorSceneStompMember(*slot, in.state.fs1Mask, in.state.fs2Mask))
           : baseOn;

  ChainCard card;
  card.key = "card-" + (label ? *label : name);
  card.moduleIndex = slot.value_or(0);
  card.label = label.value_or(name);
  if (effect && in.assets) card.modelText = effectDisplayName(*effect, in.assets->library, in.names);
  card.on = shownOn;
  // The first test matters: two empty optionals compare equal, so a card without a module would
  // look selected whenever nothing is.
  card.selected = editId && editId == in.selected;
  card.toggleEnabled = !in.loading && slot.has_value();
  // Only a card that shows as on can be marked as forced off.
  card.forcedOff = shownOn && editId && namShedOf(in.shed, *editId);
  card.draggable = draggable;
  card.tapSelects = editId;
  card.toggleSlot = slot.value_or(0);
  // The target is the opposite of what the card shows, scene included, and not of the base state.
  card.toggleTo = !shownOn;
  if (slot) {
    card.footswitch = footswitchOf(in, *slot);
    card.footswitchDefault = card.footswitch != FootswitchAssignment::none && in.footswitchView &&
                             in.footswitchView->defaults;
  }
  if (in.scenes && editId) {
    static const OrderedMap<std::int64_t, Number> none;
    const OrderedMap<std::int64_t, Number>* parameters = in.parameters.find(*editId);
    // The base state is passed only where scenes can switch blocks; an empty value tells the rules
    // that they cannot.
    const SceneMarkers markers = qorSceneDots(*in.scenes, *editId, in.selectedEffects, parameters ? *parameters : none,
                                              slot.value_or(0), in.sceneOnOff ? std::optional(baseOn) : std::nullopt);
    card.scene1 = markers.scene1;
    card.scene2 = markers.scene2;
  }
  // In clone or NAM mode the amp's edit id is 9, so that card gets no miniature.
  if (in.infos && editId && (*editId == kAmpSlot || *editId == kIrSlot) && effect) {
    card.miniature = in.infos->byId(*effect);
  }
  return card;
}

// The output is no switchable module: the card is shown as on, and its toggle stays disabled by
// default.
ChainCard outCard(const Inputs& in) {
  ChainCard card;
  card.key = "nam-chain-OUT";
  card.moduleIndex = 1;
  card.label = "OUT";
  card.modelText = "Vol " + std::to_string(in.state.presetVolume);
  card.on = true;
  card.selected = in.selected == kOutSlot;
  card.draggable = false;
  card.speaker = true;
  card.tapSelects = kOutSlot;
  return card;
}

ChainModel buildChainModel(Ref& ref) {
  const std::optional<DecodedPresetState> state = ref.watch(currentPresetStateProvider);
  const SelectedEffects selectedEffects = ref.watch(currentSelectedEffectsProvider);
  const std::optional<int> selectedModule = ref.watch(selectedModuleProvider);
  const bool loading = ref.watch(presetLoadingProvider);
  const AsyncValue<std::shared_ptr<const DataAssets>> assets = ref.watch(dataAssetsProvider);
  const bool nam = ref.watch(namModeProvider);
  const NamFeatures features = ref.watch(namFeaturesProvider);
  const int shed = nam ? ref.watch(namShedProvider) : 0;
  std::map<std::int64_t, std::string> names = ref.watch(userNamesProvider);
  if (nam) {
    // A NAM name replaces a user name that has the same id.
    for (const auto& [id, name] : ref.watch(namFxNamesProvider)) names[id] = name;
  }
  const DeviceModel model = ref.watch(effectiveDeviceModelProvider);
  std::optional<AmpCabInfoTable> infos;
  if (ref.watch(ampLookProvider)) infos = ref.watch(ampCabInfoProvider).value();
  const std::optional<QorFootswitchView> footswitchView = ref.watch(qorFootswitchViewProvider);
  std::optional<QorScenesState> scenes;
  if (ref.watch(qorScenesSupportedProvider)) scenes = ref.watch(qorScenesProvider);
  ParameterValues parameters;
  // Parameters serve only the scene markers here, so without scenes the chain does not depend on
  // them and is not rebuilt by their edits.
  if (scenes) parameters = ref.watch(currentParametersProvider);
  const bool sceneOnOff = ref.watch(qorSceneOnOffSupportedProvider);
  // The footswitch badges show where the module editor offers footswitches (`showFootswitchUi`,
  // watched here).
  const bool footswitchUi = model == DeviceModel::emberCrate || ref.watch(qorStompProvider);

  ChainModel m;
  if (!state) return m;
  m.hasState = true;
  m.nam = nam;
  m.loading = loading;
  const Inputs in{.state = *state,
                  .selectedEffects = selectedEffects,
                  .selected = selectedOf(selectedModule, *state, nam, features),
                  .loading = loading,
                  .assets = assets.value().value_or(nullptr),
                  .nam = nam,
                  .features = features,
                  .shed = shed,
                  .names = std::move(names),
                  .infos = std::move(infos),
                  .footswitchView = footswitchView,
                  .footswitchUi = footswitchUi,
                  .scenes = std::move(scenes),
                  .parameters = std::move(parameters),
                  .sceneOnOff = sceneOnOff};
  if (nam) {
    for (const auto& [name, label] : namChainOf(features)) {
      ChainCard card = cardOf(in, name, label, false);
      // Replaces the key that cardOf gave, so the NAM cards carry names of their own.
      card.key = "nam-chain-" + label;
      m.namCards.push_back(std::move(card));
    }
    m.namCards.push_back(outCard(in));
    return m;
  }
  // A cell's position in this list is the index that dragging and dropping use later, so the order
  // must stay that of the collapsed chain.
  for (const std::vector<std::string>& group : collapseChain(state->chainOrder)) {
    ChainCell cell{.names = group, .cards = {}, .ampBlock = isAmpBlock(group)};
    for (const std::string& name : group) cell.cards.push_back(cardOf(in, name, std::nullopt, true));
    m.cells.push_back(std::move(cell));
  }
  return m;
}

}  // namespace

const Provider<ChainModel> chainModelProvider("chainModelProvider", buildChainModel);

QString chainCellKey(const std::vector<std::string>& names) {
  QStringList parts;
  for (const std::string& n : names) parts << QString::fromStdString(n);
  return QStringLiteral("chain-") + parts.join('-');
}

}  // namespace zumbralo
