/*
 * Picks the frame for an edit by testing special cases in a fixed order and ending at the stock
 * command table. In parameterFrame most rules are final: once one claims the effect, its answer
 * stands even when it is none, so an unsupported model does not reach the stock table.
 * effectTypeFrame follows the same scheme for model choices. Nothing is stored here: tables come
 * from DataAssets and the feature flags from the caller, who also says whether a value is synced,
 * a question qorValueSynced answers through qorSyncLinksIn.
 */
#include "zumbralo/model/qor/qor_frame_choice.h"

#include <cmath>

#include "zumbralo/model/ember_crate.h"
#include "zumbralo/model/qor/qor_fx_frames.h"
#include "zumbralo/model/qor/qor_pitch_models.h"
#include "zumbralo/model/qor/qor_sync_notes.h"
#include "zumbralo/model/qor/qor_value_grid.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {

namespace {

constexpr int kFx1 = 1;
constexpr int kEq = 5;
constexpr int kFx2 = 6;
constexpr int kDly = 7;

// The parameter of the 751-756 delays that packs their Trail and Sync switches.
constexpr std::int64_t kPackedParam = 7;

bool syncBlock(int block) { return block == kFx1 || block == kFx2 || block == kDly; }

std::string parameterWrite(int block, std::int64_t algId, double value) {
  return buildParameterWriteFrame(static_cast<std::uint32_t>(block), static_cast<std::uint32_t>(algId), value);
}

// Null outside the EQ block or without an effect. Otherwise the pointer leads into the assets' own
// table.
const QorEqModel* eqModelOf(const DataAssets& assets, int block, std::optional<std::int64_t> effect) {
  if (block != kEq || !effect) return nullptr;
  return assets.qorEqModels.byFxId(*effect);
}

}  // namespace

std::optional<std::string> parameterFrame(const DataAssets& assets, int block, std::optional<std::int64_t> effect,
                                          std::int64_t algId, double value, bool chorusStereo, bool eqModels,
                                          std::optional<bool> fxExtras, const QorFxLayout& layout, bool fxModels,
                                          bool pitchModels, bool isEmberCrate, bool synced, bool tempoV3) {
  // Every rule below would turn it into a value nobody chose (the grid's minimum, a note, 0).
  if (std::isnan(value)) return std::nullopt;
  // Comes before the sync rule, so `synced` has no influence on an FX2 pitch model.
  if (block == kFx2 && effect && qorPitchIsModel(assets.qorPitchModels, block, *effect)) {
    return qorPitchParameterFrame(assets.qorPitchModels, block, *effect, algId, value, pitchModels);
  }
  const bool newModel = effect && qorFxIsNewModel(assets, block, *effect);
  // A synced time is sent as a note, so this must run before the rules that snap to the knob's
  // grid.
  if (synced && syncBlock(block)) {
    if (newModel && !fxModels) return std::nullopt;
    return parameterWrite(block, algId, qorSyncNoteOf(value));
  }
  // Also ahead of the table lookups, which would treat the packed switches as an ordinary knob.
  // Without fxModels the edit falls through to the rules below.
  if ((tempoV3 || isEmberCrate) && fxModels && block == kDly && algId == kPackedParam && effect && *effect >= 751 &&
      *effect <= 756) {
    return parameterWrite(block, algId, qorPackedValue(value));
  }
  if (newModel) return qorFxParameterFrame(assets, block, *effect, algId, value, layout, fxModels);
  if (effect) {
    // FX2 extras depend on chorusStereo; elsewhere fxExtras decides and, when unset, fxModels.
    // With fxExtras false and fxModels true, the new models stay editable while the stock extras
    // are off. None is not final here: the edit goes on to the later rules.
    const bool extrasOn = block == kFx2 ? chorusStereo : fxExtras.value_or(fxModels);
    if (auto frame = qorFxParameterFrame(assets, block, *effect, algId, value, layout, extrasOn)) return frame;
  }
  if (const QorEqModel* eq = eqModelOf(assets, block, effect)) {
    const QorEqParam* p = eq->param(algId);
    if (!eqModels || !p) return std::nullopt;
    return parameterWrite(block, algId, p->snap(value).toDouble());
  }
  if (isEmberCrate && effect) {
    if (auto frame = emberCrateParameterFrame(block, *effect, algId, value)) return frame;
  }
  // The stock table is looked up by the value's text key, not by the number itself.
  return assets.commands.parameterCommand(block, algId, formatParamValueKey(value));
}

std::optional<std::string> effectTypeFrame(const DataAssets& assets, int block, std::int64_t effectId, bool eqModels,
                                           bool fxModels, bool pitchModels) {
  if (qorFxIsNewModel(assets, block, effectId)) return qorFxSelectFrame(assets, block, effectId, fxModels);
  if (qorPitchIsModel(assets.qorPitchModels, block, effectId)) {
    return qorPitchSelectFrame(assets.qorPitchModels, block, effectId, pitchModels);
  }
  if (const QorEqModel* eq = eqModelOf(assets, block, effectId)) {
    if (!eqModels) return std::nullopt;
    return buildEffectSelectFrame(static_cast<std::uint32_t>(block), eq->effectId);
  }
  return assets.commands.effectType(block, effectId);
}

std::vector<QorSyncLink> qorSyncLinksIn(const DataAssets& assets, int block, std::optional<std::int64_t> effect,
                                        bool isEmberCrate, bool tempoV3) {
  if (!syncBlock(block) || !effect) return {};
  // The Ember Crate test comes first, so tempoV3 has no effect on that pedal. An effect the
  // library does not know has no links.
  if (isEmberCrate) {
    const EffectDefinition* definition = assets.library.find(*effect);
    if (!definition) return {};
    return qorEcSyncLinks(block, emberCrateEditorDefinition(*definition));
  }
  if (tempoV3) return qorCvSyncLinks(block, effect);
  return {};
}

bool qorValueSynced(const DataAssets& assets, int block, std::optional<std::int64_t> effect, std::int64_t algId,
                    const OrderedMap<std::int64_t, Number>& values, bool isEmberCrate, bool tempoV3) {
  for (const QorSyncLink& link : qorSyncLinksIn(assets, block, effect, isEmberCrate, tempoV3)) {
    if (link.time != algId) continue;
    // A switch missing from `values` counts as off, and the search goes on in case another link
    // names the same time.
    const Number* v = values.find(link.sync);
    if (v && qorSyncOn(v->toDouble(), link.mask, !isEmberCrate)) return true;
  }
  return false;
}

std::vector<std::int64_t> qorEqPickableIds(const DataAssets& assets, int block, bool eqModels) {
  if (block != kEq || !eqModels) return {};
  return assets.qorEqModels.fxIds();
}

bool qorEqReadOnly(const DataAssets& assets, int block, std::int64_t effectId, bool eqModels) {
  return !eqModels && eqModelOf(assets, block, effectId) != nullptr;
}

}  // namespace zumbralo
