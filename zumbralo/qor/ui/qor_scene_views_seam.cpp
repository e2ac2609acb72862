#include "zumbralo/qor/ui/qor_scene_views_seam.h"

#include <optional>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_scene_rules.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

constexpr QRgb kSc1Colour = 0xFF3D9BFF;
constexpr QRgb kSc2Colour = 0xFFFF4F5E;

QColor labelInkOf(const AppTheme& theme) { return qcolor(theme.labelInk); }

QString sceneName(int scene) {
  if (scene == 1) return QStringLiteral("SC1");
  if (scene == 2) return QStringLiteral("SC2");
  return QStringLiteral("BASE");
}

KitText* caption(const char* key, const QString& text, double pixelSize, KitText::Ink ink = labelInkOf) {
  auto* t = new KitText({.spans = {{text}}, .font = kitLabelFont(pixelSize, 600, 0.8), .ink = std::move(ink), .maxLines = 0,
                         .align = Qt::AlignHCenter});
  t->setObjectName(key);
  return t;
}

// The control above its caption on the phone's full-width form, below it elsewhere.
void stack(QWidget* host, QWidget* control, QWidget* label, bool fullWidth) {
  QVBoxLayout* column = bareColumn(host);
  column->setSpacing(4);
  const Qt::Alignment align = fullWidth ? Qt::Alignment() : Qt::AlignHCenter;
  if (fullWidth) column->addWidget(label);
  column->addWidget(control, 0, align);
  if (!fullWidth) column->addWidget(label);
}

std::optional<QorScenesState> scenesOf(ProviderContainer& container) {
  if (!container.read(qorScenesSupportedProvider)) return std::nullopt;
  return container.read(qorScenesProvider);
}

}  // namespace

QorBlockSceneSelector::QorBlockSceneSelector(ProviderContainer& container, bool fullWidth, QWidget* parent)
    : QWidget(parent) {
  setObjectName("scene-selector");
  const std::optional<QorScenesState> scenes = scenesOf(container);
  if (!scenes) {
    setVisible(false);
    return;
  }
  ZumbSegmentedParams<int> sp;
  sp.value = scenes->active;
  for (int scene : {0, 1, 2}) sp.segments.push_back({sceneName(scene), scene});
  sp.height = fullWidth ? 38 : 34;
  sp.expand = fullWidth;
  if (!container.read(presetLoadingProvider)) {
    sp.onChanged = [&container](int scene) { detach(container.notifier(qorScenesProvider).select(scene), "scene select"); };
  }
  auto* bar = new ZumbSegmented<int>(std::move(sp));
  bar->setObjectName("scene-select-bar");
  stack(this, bar, caption("scene-selector-caption", "SCENE", fullWidth ? 12 : 10), fullWidth);
}

QorSceneOnOffControl::QorSceneOnOffControl(ProviderContainer& container, int slot, bool fullWidth, QWidget* parent)
    : QWidget(parent) {
  setObjectName("scene-onoff");
  const std::optional<QorScenesState> scenes = scenesOf(container);
  if (!scenes || !container.read(qorSceneOnOffSupportedProvider) || scenes->active == 0) {
    setVisible(false);
    return;
  }
  const int scene = scenes->active;
  const QColor colour = QColor::fromRgba(scene == 1 ? kSc1Colour : kSc2Colour);
  KitText* title = caption("scene-onoff-title", sceneName(scene) + " ON / OFF", fullWidth ? 12 : 10,
                           [colour](const AppTheme&) { return colour; });
  const std::optional<DecodedPresetState> preset = container.read(currentPresetStateProvider);
  if (preset && qorSceneStompMember(slot, preset->fs1Mask, preset->fs2Mask)) {
    stack(this, caption("scene-onoff-stomp", "STOMP · not switched by scenes", 11), title, fullWidth);
    return;
  }
  std::optional<bool> on;
  if (const QorSceneBlock* block = scenes->block(slot)) on = scene == 1 ? block->sc1 : block->sc2;
  ZumbSegmentedParams<int> sp;
  sp.value = !on ? 0 : *on ? 1 : 2;
  sp.segments = {{"BASE", 0}, {"ON", 1}, {"OFF", 2}};
  sp.height = fullWidth ? 38 : 34;
  sp.expand = fullWidth;
  if (!container.read(presetLoadingProvider) && scenes->blocksRead) {
    sp.onChanged = [&container, slot, scene](int choice) {
      container.notifier(qorScenesProvider).setOnOff(slot, scene, choice == 0 ? std::nullopt : std::optional(choice == 1));
    };
  }
  auto* bar = new ZumbSegmented<int>(std::move(sp));
  bar->setObjectName("scene-onoff-bar");
  stack(this, bar, title, fullWidth);
}

QorSceneSwitch::QorSceneSwitch(ProviderContainer& container, int valuesBlock, int onOffBlock, bool compact,
                               QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("scene-switch-%1").arg(valuesBlock));
  const std::optional<QorScenesState> scenes = scenesOf(container);
  if (!scenes) {
    setVisible(false);
    return;
  }
  const auto hasOnOff = [](const QorSceneBlock* b) { return b && (b->sc1 || b->sc2); };
  const bool pairOnOff = onOffBlock != valuesBlock && hasOnOff(scenes->block(onOffBlock));
  const QorSceneBlock* values = scenes->block(valuesBlock);
  const bool stale =
      qorSceneBlockStale(*scenes, valuesBlock, qorSelectedIdsOf(container.read(currentSelectedEffectsProvider)));
  value_ = pairOnOff || (values && values->enabled && (!stale || hasOnOff(values)));
  auto* toggle = new ZumbToggle({.value = value_, .height = 22});
  toggle->setObjectName("header-switch");
  KitText* label = caption("scene-switch-label", "SCENES", compact ? 10 : 12);
  if (compact) {
    stack(this, toggle, label, false);
    return;
  }
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(label);
  row->addWidget(toggle);
}

QorSceneStaleNote::QorSceneStaleNote(ProviderContainer& container, int block, QWidget* parent) : QWidget(parent) {
  setObjectName("scene-stale-note");
  const std::optional<QorScenesState> scenes = scenesOf(container);
  if (!scenes ||
      !qorSceneBlockStale(*scenes, block, qorSelectedIdsOf(container.read(currentSelectedEffectsProvider)))) {
    setVisible(false);
    return;
  }
  QVBoxLayout* column = bareColumn(this);
  column->setContentsMargins(16, 4, 16, 4);
  column->addWidget(new KitText(
      {.spans = {{"The scene values of this block were made for another model: they do not play, and saving the preset "
                  "drops them. Switch SCENES on again to start new ones."}},
       .font = kitLabelFont(10, 400),
       .ink = labelInkOf,
       .align = Qt::AlignHCenter}));
}

EqCurve::EqCurve(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setObjectName("eq-curve");
  setFixedHeight(static_cast<int>(params_.height));
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(new LcdPanel(new QWidget, {.radius = 10, .bezel = 4}));
}

bool QorPitchModePanel::shows(const QorPitchModels& models, std::int64_t fxId) {
  return !models.startingPointsOf(fxId).empty();
}

QorPitchModePanel::QorPitchModePanel(const QorPitchModels& models, std::int64_t fxId, Apply /*apply*/, bool /*enabled*/,
                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName("pitch-panel");
  if (!shows(models, fxId)) {
    setVisible(false);
    return;
  }
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(caption("pitch-panel-tab", "Sounds", 11, inkMutedOf));
}

}  // namespace zumbralo
