/*
 * Decides which picture, description and skin belong to the edited block, and wraps the editor's
 * widgets to match. `editorLooksOf` does the deciding without touching any state, and the view
 * functions take its result; those that wrap return the widget they were given when there is
 * nothing to add. The operations write the choice back through the container's providers and
 * `setEffectType`. The two "last choice" providers link them: picking a pair or leaving a kind
 * writes them, and `setUserIrMode` reads them to find its way back.
 */
#include "zumbralo/ui/editor/editor_looks.h"

#include <algorithm>

#include <QBoxLayout>

#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_edits.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/theme/amp_look.h"
#include "zumbralo/ui/kit/amp_cab_info_cards.h"
#include "zumbralo/ui/kit/amp_faceplate.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_toggle.h"
#include "zumbralo/ui/editor/qor_pedal_pictures.h"

namespace zumbralo {

bool isUserIrId(std::int64_t id) { return UserSlots::irSlotOf(id).has_value(); }

// Both start empty, so until a choice is remembered `setUserIrMode` falls back to the list's first
// model of the wanted kind.
const StateProvider<std::optional<std::int64_t>> lastUserIrFxIdProvider("lastUserIrFxIdProvider",
                                                                        std::optional<std::int64_t>());
const StateProvider<std::optional<std::int64_t>> lastFactoryCabFxIdProvider("lastFactoryCabFxIdProvider",
                                                                            std::optional<std::int64_t>());

EditorLooks editorLooksOf(const LooksInput& input) {
  EditorLooks looks;
  // With nothing selected the IR block counts as neither kind and gets no picture and no
  // information.
  const bool factoryCab = input.block == kIrBlock && input.selectedId && !isUserIrId(*input.selectedId);
  const bool ampOrCab = input.block == kAmpBlock || factoryCab;
  const bool effectBlock = input.block == 0 || input.block == 1 || input.block == 2 || input.block == 6;
  std::optional<QorPedalPic> pic;
  if (input.picturesAllowed && input.selectedId) {
    const auto found = input.pics.find(*input.selectedId);
    if (found != input.pics.end()) pic = found->second;
  }
  if (effectBlock) looks.effectPicture = pic;
  if (ampOrCab) {
    looks.ampCabPicture = pic;
    if (input.infos) looks.info = input.infos->byId(input.selectedId);
  }
  // Runs after the picture is settled, because a picture rules the skin out. `withAmpLook` relies
  // on this: one amp never gets both a faceplate and a picture.
  if (looks.info && !looks.info->isCab && !looks.ampCabPicture) looks.skin = AmpSkin::byId(looks.info->look);
  return looks;
}

std::vector<QString> lookHeaderSwitchLabels(const EditorLooks& looks) {
  std::vector<QString> labels;
  // Information alone gives no switch, as there would be nothing for it to turn on. A cab has no
  // skin, so "CAB LOOK" appears only with a picture.
  if (looks.info && (looks.skin || looks.ampCabPicture)) labels.push_back(looks.info->isCab ? "CAB LOOK" : "AMP LOOK");
  if (looks.effectPicture) labels.push_back("PEDAL LOOK");
  return labels;
}

void setAmpLook(ProviderContainer& container, bool on) { container.notifier(ampLookProvider).set(on); }

std::vector<std::pair<std::int64_t, QString>> pairNamesOf(const AmpCabInfo& info,
                                                          const std::vector<std::int64_t>& availableIds,
                                                          const EffectLibrary& library) {
  std::vector<std::pair<std::int64_t, QString>> names;
  for (const std::int64_t id : info.pairs) {
    // The description's order wins over that of `availableIds`: pairs 5, 9, 7 with 7 and 5
    // available give 5, then 7, if the library holds both.
    if (std::find(availableIds.begin(), availableIds.end(), id) == availableIds.end()) continue;
    if (const EffectDefinition* entry = library.find(id)) names.emplace_back(id, QString::fromStdString(entry->name));
  }
  return names;
}

// The editor gets the width its knobs want, but leaves the picture 30 % of the block or 240,
// whichever is more, as long as the editor itself keeps 520. With width 1000 and knobs of 100,
// four parameters want 4 * 124 + 48 = 544 and the picture gets 408; eight want 1040, are cut to
// 652, and the picture gets 300.
std::optional<PictureSplit> pedalPictureSplit(double width, int paramCount, double extraWeight, double maxKnob) {
  const double pictureMin = std::max(0.3 * width, 240.0);
  const double wanted = (paramCount + extraWeight) * (maxKnob + 24) + 48;
  // The floor of 520 is applied last, so it beats the picture's minimum. At width 680 the editor
  // takes 520 and leaves 112, which is too narrow, so there is no split; 688 is the first width
  // that gives one.
  const double editorWidth = std::max(std::min(wanted, width - 48 - pictureMin), 520.0);
  const double pictureWidth = width - editorWidth - 48;
  if (pictureWidth < kMinPictureWidth) return std::nullopt;
  return PictureSplit{editorWidth, pictureWidth};
}

void rememberIrChoice(ProviderContainer& container, std::int64_t id) {
  container.set(isUserIrId(id) ? lastUserIrFxIdProvider : lastFactoryCabFxIdProvider, std::optional<std::int64_t>(id));
}

QCoro::Task<void> setUserIrMode(ProviderContainer& container, bool userIr, std::optional<std::int64_t> current,
                                std::vector<std::int64_t> ids) {
  const bool currentIsUser = current && isUserIrId(*current);
  // What the switch leaves is remembered, so that switching back returns to it.
  if (current && currentIsUser != userIr) rememberIrChoice(container, *current);
  // Read from the kind being switched to, while the line above writes only the kind being left, so
  // the two cannot clash. Leaving 418 for the factory cabs stores 418 as the last user IR and
  // reads the last factory cab.
  const std::optional<std::int64_t> remembered =
      container.read(userIr ? lastUserIrFxIdProvider : lastFactoryCabFxIdProvider);
  std::optional<std::int64_t> target;
  if (remembered && std::find(ids.begin(), ids.end(), *remembered) != ids.end()) {
    target = remembered;
  } else {
    const auto first = std::find_if(ids.begin(), ids.end(), [userIr](std::int64_t id) { return isUserIrId(id) == userIr; });
    if (first != ids.end()) target = *first;
  }
  // Nothing is sent when the list has no model of that kind or the target is already selected.
  if (!target || target == current) co_return;
  co_await setEffectType(container, kIrBlock, *target);
}

QCoro::Task<void> selectPair(ProviderContainer& container, std::optional<AmpCabInfo> shown, std::int64_t id) {
  if (!shown || container.read(presetLoadingProvider)) co_return;
  // Taken before the first wait, because `container` is a reference that is used again after it.
  const LiveToken alive = containerAlive(container);
  if (!shown->isCab) {
    // Remembered here as well, so that a trip to the user IRs and back returns to the paired cab.
    container.set(lastFactoryCabFxIdProvider, std::optional<std::int64_t>(id));
    co_await whileAlive(alive, setEffectType(container, kIrBlock, id));
    container.set(selectedModuleProvider, std::optional<int>(kIrBlock));
    co_return;
  }
  const std::optional<DecodedPresetState> state = container.read(currentPresetStateProvider);
  // A missing state counts as not being in clone mode, so the amp is then set.
  const bool clone = state && state->isCloneMode;
  if (!clone) {
    co_await whileAlive(alive, setEffectType(container, kAmpBlock, id));
  }
  // The editor moves only after the model change has been awaited.
  container.set(selectedModuleProvider, std::optional<int>(clone ? kCloneBlock : kAmpBlock));
}

QWidget* withAmpLook(ProviderContainer& container, const EditorLooks& looks, bool ampLook, EditorLayout layout,
                     const QString& modelName, QWidget* knobArea) {
  // The untouched knob area goes back to the caller. Past this point it may have become a child of
  // the faceplate or the holder, so the caller must place the returned widget instead.
  if (looks.ampCabPicture || !looks.info || !looks.skin) return knobArea;
  QWidget* body = knobArea;
  if (ampLook) {
    body = new AmpFaceplate(*looks.skin, modelName, knobArea, layout == EditorLayout::phone);
    body->setObjectName("amp-faceplate");
  }
  // On desktop the switch belongs to the header, whose labels come from `lookHeaderSwitchLabels`.
  if (layout == EditorLayout::desktop) return body;

  auto* holder = new QWidget;
  holder->setObjectName("amp-look-column");
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* switchRow = new QWidget;
  switchRow->setObjectName("amp-look-row");
  auto* row = new QHBoxLayout(switchRow);
  row->setContentsMargins(16, 0, layout == EditorLayout::phone ? 14 : 18, 2);
  row->setSpacing(6);
  row->addStretch(1);
  row->addWidget(new KitText("AMP LOOK", kitFont(10, QFont::Normal),
                             [](const AppTheme& theme) { return qcolor(theme.labelInk); }),
                 0, Qt::AlignVCenter);
  // The row with the switch is built even while the look is off; otherwise there would be no way
  // to turn it on again. The handler keeps a reference to the container, which must outlive the
  // widget.
  auto* toggle = new ZumbToggle(
      {.value = ampLook, .onChanged = [&container](bool on) { setAmpLook(container, on); }, .height = 18});
  toggle->setObjectName("amp-look-toggle");
  row->addWidget(toggle, 0, Qt::AlignVCenter);
  column->addWidget(switchRow);
  column->addWidget(body);
  return holder;
}

QWidget* withPedalPicture(const EditorLooks& looks, bool ampLook, EditorLayout layout, PedalPictureParams params,
                          QWidget* views) {
  const std::optional<QorPedalPic> pic = looks.picture();
  // On each of these early returns `views` goes back unwrapped, so the caller can use the result
  // without asking which case applied.
  if (!pic || !ampLook || layout == EditorLayout::phone) return views;
  const std::optional<PictureSplit> split =
      pedalPictureSplit(params.width, params.paramCount, params.extraWeight, params.maxKnob);
  if (!split) return views;
  return new QorPedalBesideBlock(*pic, views, split->editorWidth, split->pictureWidth);
}

QWidget* ampCabCardsOf(ProviderContainer& container, const EditorLooks& looks,
                       std::vector<std::pair<std::int64_t, QString>> pairs, EditorLayout layout, bool loading) {
  if (!looks.info) return nullptr;
  AmpCabInfoCards::Params params{.info = *looks.info, .pairs = std::move(pairs), .stacked = layout == EditorLayout::phone};
  // Left unset while loading, so the pairs have no handler. `selectPair` checks again at the
  // click, since a load can begin after the cards were built.
  if (!loading) {
    // `shown` is a copy of the information, so the handler does not depend on `looks` living on.
    params.onPair = [&container, shown = looks.info](std::int64_t id) {
      detach(selectPair(container, shown, id), "choosing a paired model");
    };
  }
  auto* cards = new AmpCabInfoCards(std::move(params));
  cards->setObjectName(QString("amp-info-%1").arg(looks.info->id));
  return cards;
}

}  // namespace zumbralo
