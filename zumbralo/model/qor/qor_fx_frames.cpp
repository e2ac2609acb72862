/*
 * Guards the custom FX tables by block and feature flag before turning a knob value or a model
 * choice into a frame. Knob limits and definitions come from the table of the pedal's layout,
 * while model identity, select ids and the picker list come from the base table, because a layout
 * changes neither fxId nor effectId. The functions keep no state of their own.
 */
#include "zumbralo/model/qor/qor_fx_frames.h"

#include <cmath>

#include "zumbralo/model/qor/qor_value_grid.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {

namespace {

constexpr int kFx2 = 6;
constexpr int kDly = 7;
constexpr int kRvb = 8;

// FX2 is left out: it has extra knobs here but no models, so the functions that also serve it test
// kFx2 separately.
bool modelBlock(int block) { return block == kDly || block == kRvb; }

}  // namespace

QorFxLayout qorFxLayoutOf(DeviceModel family, bool models097, bool chorusStereo, bool extraKnobs) {
  // Other pedals drop chorusStereo and extraKnobs even when they are passed as true.
  if (family != DeviceModel::emberCrate) return QorFxLayout{false, models097, false, false};
  // The layout takes extraKnobs before chorusStereo, the reverse of the parameter order; as both
  // are bool, a swap would still compile.
  return QorFxLayout{true, true, extraKnobs, chorusStereo};
}

std::optional<std::string> qorFxParameterFrame(const DataAssets& assets, int block, std::int64_t fxId,
                                               std::int64_t algId, double value, const QorFxLayout& layout,
                                               bool enabled) {
  if (!enabled || (block != kFx2 && !modelBlock(block)) || std::isnan(value)) return std::nullopt;
  const QorFxParam* p = assets.qorFxIn(layout).paramOf(block, fxId, algId);
  if (!p) return std::nullopt;
  const Number snapped = qorSnapValue(value, p->min, p->max, p->step);
  return buildParameterWriteFrame(static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(algId),
                                  snapped.toDouble());
}

std::optional<std::string> qorFxSelectFrame(const DataAssets& assets, int block, std::int64_t fxId, bool enabled) {
  if (!enabled || !qorFxIsNewModel(assets, block, fxId)) return std::nullopt;
  // The check above has already found this id in the same table, so the pointer is not null.
  return buildEffectSelectFrame(static_cast<std::uint32_t>(block), assets.qorFxModels.byFxId(fxId)->effectId);
}

bool qorFxIsNewModel(const DataAssets& assets, int block, std::int64_t fxId) {
  if (!modelBlock(block)) return false;
  const QorFxModel* m = assets.qorFxModels.byFxId(fxId);
  // Ids are searched across all blocks, so the block must match too: a reverb model's id asked for
  // in DLY gives false.
  return m && m->block == block;
}

std::vector<std::int64_t> qorFxPickableIds(const DataAssets& assets, int block, bool enabled) {
  if (!enabled || !modelBlock(block)) return {};
  return assets.qorFxModels.fxIdsOf(block);
}

bool qorFxReadOnly(const DataAssets& assets, int block, std::int64_t fxId, bool supported) {
  return !supported && qorFxIsNewModel(assets, block, fxId);
}

EffectDefinition qorFxModelDefinition(const DataAssets& assets, int block, const EffectDefinition& definition,
                                      const QorFxLayout& layout) {
  if (layout.isPlain() || !qorFxIsNewModel(assets, block, definition.id)) return definition;
  const QorFxModel* m = assets.qorFxIn(layout).byFxId(definition.id);
  // The base table decided that this is a model; the layout's table supplies its knobs, such as
  // the replaced parameter 6 of 755.
  return m ? m->definition() : definition;
}

EffectDefinition qorFxEditorDefinition(const DataAssets& assets, int block, const EffectDefinition& definition,
                                       bool extrasOn, const QorFxLayout& layout) {
  if (!extrasOn || (block != kFx2 && !modelBlock(block))) return definition;
  return assets.qorFxIn(layout).withStockExtras(block, definition);
}

}  // namespace zumbralo
