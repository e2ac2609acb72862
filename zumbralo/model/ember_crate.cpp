#include "zumbralo/model/ember_crate.h"

#include <algorithm>
#include <set>

#include <QString>

#include "zumbralo/model/qor/qor_tempo_sync.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {

namespace {

EffectParameter toggle(std::string name, std::int64_t algId) {
  EffectParameter p;
  p.name = std::move(name);
  p.algId = algId;
  p.defaultValue = Number(0);
  p.widgetType = WidgetType::toggle;
  return p;
}

const std::vector<EffectParameter>* pendingOf(std::int64_t effect) { return emberCratePendingParams().find(effect); }

std::string trimmedLower(const std::string& text) {
  return QString::fromStdString(text).trimmed().toLower().toStdString();
}

// A list with one entry replaced, padded with zeros up to `size` entries first.
std::vector<int> withEntry(const std::optional<std::vector<int>>& list, std::size_t size, std::size_t index, int value) {
  std::vector<int> next = list ? *list : std::vector<int>();
  if (next.size() < size) next.resize(size, 0);
  next[index] = value;
  return next;
}

}  // namespace

const OrderedMap<std::int64_t, std::vector<EffectParameter>>& emberCratePendingParams() {
  static const OrderedMap<std::int64_t, std::vector<EffectParameter>> table = [] {
    OrderedMap<std::int64_t, std::vector<EffectParameter>> t;
    t.set(708, {toggle("S-Sync", 5), toggle("D-Sync", 6), toggle("Trail", 7)});
    for (const auto& [effect, algId] : {std::pair{801, 6}, std::pair{802, 3}, std::pair{803, 3}, std::pair{804, 3},
                                        std::pair{805, 6}, std::pair{806, 6}, std::pair{807, 3}, std::pair{808, 2},
                                        std::pair{809, 2}, std::pair{810, 6}}) {
      t.set(effect, {toggle("Trail", algId)});
    }
    return t;
  }();
  return table;
}

std::optional<EffectParameter> emberCratePendingParam(std::int64_t effect, std::int64_t algId) {
  if (const auto* toggles = pendingOf(effect)) {
    for (const EffectParameter& p : *toggles) {
      if (p.algId == algId) return p;
    }
  }
  return std::nullopt;
}

std::optional<std::string> emberCrateParameterFrame(std::int64_t module, std::int64_t effect, std::int64_t algId,
                                                    double value) {
  if (module != 7 && module != 8) return std::nullopt;
  if (!emberCratePendingParam(effect, algId)) return std::nullopt;
  return buildParameterWriteFrame(static_cast<std::uint32_t>(module), static_cast<std::uint32_t>(algId),
                                  value != 0 ? 1.0 : 0.0);
}

EffectLibrary emberCrateDecodeLibrary(const DataAssets& assets) {
  const EffectLibrary& base = assets.libraryWithStockExtras;
  std::vector<EffectDefinition> completed;
  for (const auto& [effect, toggles] : emberCratePendingParams()) {
    const EffectDefinition* definition = base.find(effect);
    if (!definition) continue;
    EffectDefinition next = *definition;
    for (const EffectParameter& t : toggles) {
      const bool used = std::any_of(definition->alg.begin(), definition->alg.end(),
                                    [&](const EffectParameter& p) { return p.algId == t.algId; });
      if (!used) next.alg.push_back(t);
    }
    completed.push_back(std::move(next));
  }
  return base.withEffects(completed);
}

EffectDefinition emberCrateEditorDefinition(const EffectDefinition& definition) {
  const auto* toggles = pendingOf(definition.id);
  if (!toggles) return definition;
  std::set<std::int64_t> toggled;
  for (const EffectParameter& t : *toggles) toggled.insert(t.algId);

  std::vector<EffectParameter> params;
  for (const EffectParameter& p : definition.alg) {
    if (toggled.count(p.algId)) continue;
    // The Mod Delay's rate follows the tempo through "S-Sync".
    if (definition.id == 708 && p.algId == 4 && !p.syncToggleAlgId) {
      params.push_back(p.copyWith(std::nullopt, 5));
    } else {
      params.push_back(p);
    }
  }
  params.insert(params.end(), toggles->begin(), toggles->end());
  std::stable_sort(params.begin(), params.end(),
                   [](const EffectParameter& a, const EffectParameter& b) { return a.algId < b.algId; });
  return EffectDefinition{definition.id, definition.name, definition.descriptionEn, std::move(params)};
}

EffectLibrary emberCrateXknobsLibrary(const DataAssets& assets) {
  const QorFxModels& models = assets.qorFxIn(QorFxLayout{.emberCrate = true, .models097 = true, .extraKnobs = true});
  std::vector<std::int64_t> ids;
  auto add = [&ids](std::int64_t id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (const auto& [effect, toggles] : emberCratePendingParams()) add(effect);
  for (const auto& [block, stock] : models.stockBlocks()) {
    for (std::int64_t id : stock.stockFxIds) add(id);
  }
  std::vector<EffectDefinition> shown;
  for (std::int64_t id : ids) {
    const EffectDefinition* plain = assets.library.find(id);
    if (!plain) continue;
    shown.push_back(models.withStockExtras(static_cast<int>(id / 100), emberCrateEditorDefinition(*plain)));
  }
  return assets.libraryWithStockExtras.withEffects(shown);
}

bool isEmberCrateTempoParam(const EffectDefinition& definition, const EffectParameter& parameter) {
  if (parameter.widgetType != WidgetType::toggle) return false;
  const std::string name = trimmedLower(parameter.name);
  if (name == "trail" || name == "sync" || name.ends_with("-sync")) return true;
  return std::any_of(definition.alg.begin(), definition.alg.end(),
                     [&](const EffectParameter& p) { return p.syncToggleAlgId == parameter.algId; });
}

bool qorEmberCrateOnlyParam(const DataAssets& assets, std::optional<std::int64_t> effect, std::int64_t algId,
                            int module, bool exceptTempoV3) {
  if (exceptTempoV3 && qorCvTempoV3Param(module, effect, algId)) return false;
  if (!effect) return false;
  const EffectDefinition* definition = assets.libraryWithStockExtras.find(*effect);
  if (!definition) return false;
  for (const EffectParameter& p : definition->alg) {
    if (p.algId == algId) return isEmberCrateTempoParam(*definition, p);
  }
  return false;
}

std::optional<GlobalSettings> ecApplyPush(const GlobalSettings& settings, std::span<const std::uint8_t> message) {
  if (message.size() < 4 || message[0] != 0x12) return std::nullopt;
  const int kind = message[1];
  if (kind == 0x11 && message.size() >= 7) {
    const int tag = message[2] + 256 * message[3];
    const int value = message[6];
    GlobalSettings::Changes c;
    switch (tag) {
      case GlobalSettingTag::backlight: c.backlight = value; break;
      case GlobalSettingTag::eco: c.eco = value; break;
      case GlobalSettingTag::powerConfirm: c.powerConfirm = value; break;
      case GlobalSettingTag::battOnly: c.battOnly = value; break;
      case GlobalSettingTag::mode: c.mode = value; break;
      case GlobalSettingTag::reamp: c.reamp = value; break;
      case GlobalSettingTag::expFsType: return ecWithControls(settings.copyWith({.expFsType = value}));
      default: return std::nullopt;
    }
    return settings.copyWith(c);
  }
  if (kind == 0x16 && message[2] < 6) {
    return ecWithControls(settings.copyWith({.ecFunctions = withEntry(settings.ecFunctions, 6, message[2], message[3])}));
  }
  if (kind == 0x17 && message[2] < 2) {
    return ecWithControls(
        settings.copyWith({.ecExpTargets = withEntry(settings.ecExpTargets, 2, message[2], message[3])}));
  }
  return std::nullopt;
}

}  // namespace zumbralo
