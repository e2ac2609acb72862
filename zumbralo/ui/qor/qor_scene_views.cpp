/*
 * Builds the scene widgets from the scene providers and sends the user's choices back to the
 * scenes controller. Most constructors take a snapshot through scenesOf and hide the widget when
 * it is empty; QorSceneIndicator instead subscribes and updates itself, and QorSceneDots just
 * draws the flags it is given. The bars and the SCENES switch get a change handler only when no
 * preset is loading. The switch's shown value and its question before deleting both rest on
 * switchFactsOf, so a change to those rules affects both.
 */
#include "zumbralo/ui/qor/qor_scene_views.h"

#include <optional>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_scene_rules.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/theme/colour.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

// Both scene colours are opaque ARGB values, shared by the segments, dots, badge and settings text
// so that a scene looks the same everywhere here.
constexpr QRgb kSc1Colour = 0xFF3D9BFF;
constexpr QRgb kSc2Colour = 0xFFFF4F5E;
// How long a newly selected scene segment takes to fill with its colour.
constexpr Millis kSceneAnim{160};

QColor labelInkOf(const AppTheme& theme) { return qcolor(theme.labelInk); }

// Any number other than 1 or 2 counts as BASE.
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
  // Without an alignment the layout stretches the control over the whole width; with AlignHCenter
  // it keeps its own width in the middle. That is why the full-width form passes an empty
  // alignment.
  QVBoxLayout* column = bareColumn(host);
  column->setSpacing(4);
  const Qt::Alignment align = fullWidth ? Qt::Alignment() : Qt::AlignHCenter;
  if (fullWidth) column->addWidget(label);
  column->addWidget(control, 0, align);
  if (!fullWidth) column->addWidget(label);
}

// Names the segments in order. Surplus keys are ignored and segments beyond the last key keep the
// name they had, so the keys must be listed in the order in which the segments were pushed.
void keySegments(SegmentedBase* bar, std::initializer_list<const char*> keys) {
  const QList<SegmentView*> segments = bar->segments();
  int i = 0;
  for (const char* key : keys) {
    if (i < segments.size()) segments[i]->setObjectName(key);
    ++i;
  }
}

// A bar that takes no taps while a preset loads is drawn faded.
void dimWhileLoading(QWidget* bar, ProviderContainer& container) {
  // The effect is set once and not removed here: a bar made during a load stays faded until it is
  // made anew. The callers test the same provider before they set onChanged, so the look and the
  // behaviour agree.
  if (!container.read(presetLoadingProvider)) return;
  auto* fade = new QGraphicsOpacityEffect(bar);
  fade->setOpacity(0.45);
  bar->setGraphicsEffect(fade);
}

// The gate for the snapshot widgets: the scenes state is read only when scenes are supported, and
// an empty result means there is nothing to show.
std::optional<QorScenesState> scenesOf(ProviderContainer& container) {
  if (!container.read(qorScenesSupportedProvider)) return std::nullopt;
  return container.read(qorScenesProvider);
}

}  // namespace

// The opening and the MIDI part are common to all pedals; only the key instructions in the middle
// depend on the flag.
QString qorSceneSelectorLabel(bool emberCrateQor) {
  const QString start =
      "Plays the scene on the pedal and picks what the knobs edit. BASE = the preset as saved; SC1 / SC2 change the "
      "parameters of the blocks whose SCENES switch is on. Also on the pedal (SCENE mode: ";
  const QString keys = emberCrateQor ? QString::fromUtf8("long FS1, then FS1 = BASE ↔ SC1, FS2 = BASE ↔ SC2")
                                     : QString::fromUtf8("encoder + ◀, then ◀ = BASE ↔ SC1, ▶ = BASE ↔ SC2");
  return start + keys + ") and by MIDI CC 82 (SC1), 83 (SC2), 85 (BASE).";
}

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
  const std::shared_ptr<const AppTheme> theme = container.read(appThemeProvider);
  const QColor accent = qcolor(theme->accent);
  const QColor ink = qcolor(theme->ink);
  for (int scene : {0, 1, 2}) {
    // BASE takes the theme's accent and ink, while SC1 and SC2 use their fixed colour for both
    // values, whatever the theme.
    const QColor own = scene == 0 ? accent : QColor::fromRgba(scene == 1 ? kSc1Colour : kSc2Colour);
    sp.segments.push_back({sceneName(scene), scene, own, scene == 0 ? ink : own});
  }
  sp.transition = qorAnimDuration(&container, kSceneAnim);
  sp.height = fullWidth ? 38 : 34;
  sp.expand = fullWidth;
  // During a load the bar gets no handler, so a tap cannot select a scene on a preset that is
  // about to be replaced.
  if (!container.read(presetLoadingProvider)) {
    // The handler captures the container and not the widget, because selecting a scene changes the
    // state and the editor may replace this selector meanwhile. The container must therefore
    // outlive the task.
    sp.onChanged = [&container](int scene) { detach(container.notifier(qorScenesProvider).select(scene), "scene select"); };
  }
  auto* bar = new ZumbSegmented<int>(std::move(sp));
  bar->setObjectName("scene-select-bar");
  setAccessibleName(qorSceneSelectorLabel(container.read(qorEmberCrateQorProvider)));
  keySegments(bar, {"scene-select-0", "scene-select-1", "scene-select-2"});
  dimWhileLoading(bar, container);
  stack(this, bar, caption("scene-selector-caption", "SCENE", fullWidth ? 12 : 10), fullWidth);
}

QorSceneOnOffControl::QorSceneOnOffControl(ProviderContainer& container, int slot, bool fullWidth, QWidget* parent)
    : QWidget(parent) {
  setObjectName("scene-onoff");
  const std::optional<QorScenesState> scenes = scenesOf(container);
  // BASE plays the preset's own on/off, so there is nothing to override while scene 0 is active
  // and the control hides.
  if (!scenes || !container.read(qorSceneOnOffSupportedProvider) || scenes->active == 0) {
    setVisible(false);
    return;
  }
  const int scene = scenes->active;
  const QColor colour = QColor::fromRgba(scene == 1 ? kSc1Colour : kSc2Colour);
  KitText* title = caption("scene-onoff-title", sceneName(scene) + " ON / OFF", fullWidth ? 12 : 10,
                           [colour](const AppTheme&) { return colour; });
  const std::optional<DecodedPresetState> preset = container.read(currentPresetStateProvider);
  // A block in either footswitch group gets a plain caption in place of the bar, which leaves no
  // way to set a scene on/off for it here. Without a decoded preset the masks are unknown and the
  // bar is shown.
  if (preset && qorSceneStompMember(slot, preset->fs1Mask, preset->fs2Mask)) {
    stack(this, caption("scene-onoff-stomp", "STOMP · not switched by scenes", 11), title, fullWidth);
    return;
  }
  // Three states: no value means that the scene follows the preset. A block without a scene entry
  // ends up the same way.
  std::optional<bool> on;
  if (const QorSceneBlock* block = scenes->block(slot)) on = scene == 1 ? block->sc1 : block->sc2;
  ZumbSegmentedParams<int> sp;
  // No value selects segment 0 (BASE), true 1 (ON) and false 2 (OFF). The handler below maps back
  // in the same way, so the two must change together.
  sp.value = !on ? 0 : *on ? 1 : 2;
  const QColor accent = qcolor(container.read(appThemeProvider)->accent);
  sp.segments = {{"BASE", 0, accent, std::nullopt}, {"ON", 1, colour, std::nullopt}, {"OFF", 2, colour, std::nullopt}};
  sp.transition = qorAnimDuration(&container, kSceneAnim);
  sp.height = fullWidth ? 38 : 34;
  sp.expand = fullWidth;
  // Until the blocks have been read, a missing on/off may just be unknown, so the bar takes no
  // choice yet.
  if (!container.read(presetLoadingProvider) && scenes->blocksRead) {
    sp.onChanged = [&container, slot, scene](int choice) {
      // Choice 0 clears the override with nullopt, 1 stores true and 2 stores false. The scene is
      // the one that was active when the bar was made, matching the name in its title.
      container.notifier(qorScenesProvider).setOnOff(slot, scene, choice == 0 ? std::nullopt : std::optional(choice == 1));
    };
  }
  auto* bar = new ZumbSegmented<int>(std::move(sp));
  bar->setObjectName("scene-onoff-bar");
  setAccessibleName("The on/off of this block in " + sceneName(scene) +
                    ": BASE = as the preset, ON / OFF = this scene switches it. The block's OFF/ON switch in a scene "
                    "does the same. Blocks in a STOMP group are never switched by scenes.");
  keySegments(bar, {"scene-onoff-BASE", "scene-onoff-ON", "scene-onoff-OFF"});
  dimWhileLoading(bar, container);
  stack(this, bar, title, fullWidth);
}

namespace {

// Asks whether an on/off is set, not which way: a scene that switches the block OFF counts as much
// as one that switches it ON. Accepts null for a block without scene data.
bool hasOnOff(const QorSceneBlock* b) { return b && (b->sc1 || b->sc2); }

// One of the two 6-pixel dots before the SCENES label: full when the scene changes the block.
class SwitchDot final : public QWidget {
 public:
  // The size is the same lit or unlit, so the label beside the dots does not move when a scene
  // starts to change the block.
  SwitchDot(QRgb colour, bool lit) : colour_(colour), lit_(lit) { setFixedSize(10, 10); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // paintQorSceneDot leaves the painter's opacity alone, so the 0.3 of an unlit dot fades its
    // glow and edge too.
    p.setOpacity(lit_ ? 1.0 : 0.3);
    paintQorSceneDot(p, QPointF(5, 5), colour_, 6);
  }

 private:
  QRgb colour_;
  bool lit_;
};

// Takes the text by value, since the coroutine is suspended while the dialog is open and a
// reference could outlive the caller's string.
QCoro::Task<bool> confirmScenesOff(QWidget* context, QString text) {
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [text](ZumbDialogRoute<bool> route) {
    auto* content = new QWidget;
    content->setObjectName("scene-off-dialog");
    QVBoxLayout* column = bareColumn(content);
    column->addWidget(dialogTitle("scene-off-title", "Turn SCENES off?"));
    column->addSpacing(12);
    column->addWidget(keyedText("scene-off-text", text, kitLabelFont(14, 400)));
    column->addSpacing(22);
    QHBoxLayout* buttons = bareRow(column);
    buttons->addStretch(1);
    auto* cancel = new ZumbButton({.label = "Cancel", .onPressed = [route] { route.pop(false); }});
    cancel->setObjectName("scene-off-cancel");
    auto* confirm = new ZumbButton({.label = "Delete scene values", .onPressed = [route] { route.pop(true); },
                                    .footswitch = true});
    confirm->setObjectName("scene-off-confirm");
    buttons->addWidget(cancel);
    buttons->addSpacing(10);
    buttons->addWidget(confirm);
    return new ZumbDialog(content, {.maxWidth = 440, .padding = kDialogPadding});
  };
  const std::optional<bool> answer = co_await showZumbDialog<bool>(build, context);
  // A dialog closed without either button gives no answer, which counts as a refusal, so nothing
  // is deleted by accident.
  co_return answer.value_or(false);
}

// What the SCENES switch needs to know about its block, or pair of blocks. `values` is a pointer
// obtained from the scenes state, so the state passed to switchFactsOf must stay alive as long as
// these facts are used.
struct SwitchFacts {
  const QorSceneBlock* values = nullptr;
  bool pairOnOff = false;
  bool stale = false;
  SceneMarkers dots{};
};

SwitchFacts switchFactsOf(ProviderContainer& container, const QorScenesState& scenes, int valuesBlock, int onOffBlock) {
  SwitchFacts f;
  const SelectedEffects selected = container.read(currentSelectedEffectsProvider);
  // Set only when another block carries the on/off. When both numbers are the same, the on/off
  // belongs to `values` and the callers test it there with hasOnOff.
  f.pairOnOff = onOffBlock != valuesBlock && hasOnOff(scenes.block(onOffBlock));
  f.values = scenes.block(valuesBlock);
  f.stale = qorSceneBlockStale(scenes, valuesBlock, qorSelectedIdsOf(selected));
  const ParameterValues parameters = container.read(currentParametersProvider);
  // A lasting empty map for a block without parameters: both sides of the choice below are then
  // existing maps, and none is copied.
  static const OrderedMap<std::int64_t, Number> none;
  const OrderedMap<std::int64_t, Number>* own = parameters.find(valuesBlock);
  f.dots = qorSceneDots(scenes, valuesBlock, selected, own ? *own : none, onOffBlock, std::nullopt);
  return f;
}

}  // namespace

// With 3, 0 and true the text begins "This block has 3 SC1 and 0 SC2 value(s) and its scene on /
// off."; with false the third place is left empty and the sentence ends after "value(s)".
QString qorScenesOffText(int sc1Values, int sc2Values, bool withOnOff) {
  return QStringLiteral("This block has %1 SC1 and %2 SC2 value(s)%3. Turning SCENES off deletes them (save the preset "
                        "to make it final; loading the preset again without saving brings them back).")
      .arg(sc1Values)
      .arg(sc2Values)
      .arg(withOnOff ? QStringLiteral(" and its scene on / off") : QString());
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
  const SwitchFacts f = switchFactsOf(container, *scenes, valuesBlock, onOffBlock);
  // Knob values made for another model do not keep the switch on, but an on/off does, as it does
  // not depend on the model. So an enabled block with stale values alone shows off, and the same
  // block with an SC1 on/off shows on. An on/off in the carrying block is enough by itself, even
  // if the values block has no entry.
  value_ = f.pairOnOff || (f.values && f.values->enabled && (!f.stale || hasOnOff(f.values)));
  setAccessibleName(value_ ? "SCENES on: in SC1 / SC2 the knobs of this block edit the scene values (the model stays "
                             "the preset's)."
                           : "SCENES off: this block plays the preset's values in every scene.");
  ZumbToggle::Params tp{.value = value_, .height = 22};
  // Until the blocks are read, the facts above may be incomplete, and switching off could delete
  // data that the question did not mention.
  if (!container.read(presetLoadingProvider) && scenes->blocksRead) {
    // Switching on takes effect at once, as it deletes nothing the user would have to confirm
    // through switchOff. Switching off may have to wait for an answer, so it runs as a detached
    // task.
    tp.onChanged = [this, &container, valuesBlock, onOffBlock](bool on) {
      if (on) {
        container.notifier(qorScenesProvider).setEnabled(valuesBlock, true);
      } else {
        // The QPointer becomes null when the editor replaces this switch, which can happen while
        // the question is open.
        detach(switchOff(QPointer<QorSceneSwitch>(this), container, valuesBlock, onOffBlock), "scenes off");
      }
    };
  }
  auto* toggle = new ZumbToggle(std::move(tp));
  toggle->setObjectName("header-switch");
  auto* label = new QWidget;
  {
    auto* row = new QHBoxLayout(label);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    // Both dots are made in either case. The object name carries the state, as in
    // "scene-switch-dot-1-on".
    for (const auto& [scene, lit] : {std::pair{1, f.dots.scene1}, std::pair{2, f.dots.scene2}}) {
      auto* dot = new SwitchDot(scene == 1 ? kSc1Colour : kSc2Colour, lit);
      dot->setObjectName(QStringLiteral("scene-switch-dot-%1-%2").arg(scene).arg(lit ? "on" : "off"));
      row->addWidget(dot, 0, Qt::AlignVCenter);
    }
    row->addSpacing(3);
    row->addWidget(caption("scene-switch-label", "SCENES", compact ? 10 : 12), 0, Qt::AlignVCenter);
  }
  // The compact form puts the toggle above its label; the wide form below puts the label to the
  // left of it.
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

// Static, with the widget passed as a QPointer, because a member coroutine would keep a bare
// `this` across the wait. The block numbers are copied into the coroutine; the container is a
// reference and must outlive it.
QCoro::Task<void> QorSceneSwitch::switchOff(QPointer<QorSceneSwitch> self, ProviderContainer& container,
                                            int valuesBlock, int onOffBlock) {
  // Reads the state afresh, since it may have changed after the switch was built. This copy stays
  // in the coroutine during the wait and so keeps `f.values` usable after it.
  const std::optional<QorScenesState> scenes = scenesOf(container);
  if (!scenes || !self) co_return;
  const SwitchFacts f = switchFactsOf(container, *scenes, valuesBlock, onOffBlock);
  const bool changes = f.dots.scene1 || f.dots.scene2;
  // Asks only when something that plays would be lost: live values that change the block, or an
  // on/off in this block or its carrier. Four stale SC1 values without an on/off go without a
  // question, and so does an enabled block that no scene changes yet.
  const bool toLose = (f.values && ((changes && !f.stale) || hasOnOff(f.values))) || f.pairOnOff;
  if (toLose) {
    // Counts the stored values per scene. With only a carrier's on/off to lose, `values` may be
    // null and both counts are 0.
    const int sc1 = f.values ? static_cast<int>(f.values->s1.size()) : 0;
    const int sc2 = f.values ? static_cast<int>(f.values->s2.size()) : 0;
    const bool confirmed =
        co_await confirmScenesOff(self, qorScenesOffText(sc1, sc2, hasOnOff(f.values) || f.pairOnOff));
    // If the switch has gone, the answer belongs to an editor that is no longer there, so it is
    // dropped even if it was yes.
    if (!confirmed || !self) co_return;
  }
  QorScenesController& controller = container.notifier(qorScenesProvider);
  controller.setEnabled(valuesBlock, false);
  // The carrying block's on/off must go as well: the constructor shows the switch on for as long
  // as that on/off exists, so it would otherwise come back on.
  if (f.pairOnOff) controller.clearOnOff(onOffBlock);
}

QorSceneStaleNote::QorSceneStaleNote(ProviderContainer& container, int block, QWidget* parent) : QWidget(parent) {
  setObjectName("scene-stale-note");
  const std::optional<QorScenesState> scenes = scenesOf(container);
  // Stale depends on the models selected now compared with the scene data, so choosing another
  // model can bring the note up or take it away the next time the widget is made.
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

// Draws the glow first and the solid disc over it. The saved painter state is restored at the end,
// so callers can draw several dots in a row or go on with their own pen and brush.
void paintQorSceneDot(QPainter& p, QPointF centre, QRgb colour, double diameter) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QColor glow = QColor::fromRgba(colour);
  // The glow reaches one full diameter from the centre, twice the disc's radius. At diameter 9 it
  // starts to fade at 3.6 pixels, still under the disc's 4.5, and is gone at 9, so no gap shows
  // between disc and glow.
  QRadialGradient halo(centre, diameter);
  glow.setAlphaF(0.55);
  halo.setColorAt(0.4, glow);
  // Fading to the same colour at zero alpha, not to plain transparent black, keeps the halo from
  // turning grey towards its rim.
  glow.setAlphaF(0);
  halo.setColorAt(1, glow);
  p.setPen(Qt::NoPen);
  p.setBrush(halo);
  p.drawEllipse(centre, diameter, diameter);
  p.setBrush(QColor::fromRgba(colour));
  p.setPen(QPen(QColor(0, 0, 0, 178), diameter >= 8 ? 1.2 : 1.0));
  p.drawEllipse(centre, diameter / 2, diameter / 2);
  p.restore();
}

// ---- QorSceneIndicator ----

QorSceneIndicator::QorSceneIndicator(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Both subscriptions and the first showing go through this one step, which reads the providers
  // again. Unsupported scenes count as BASE, so the badge goes away even if a scene was active.
  const auto again = [this, &container] {
    show(container.read(qorScenesSupportedProvider) ? container.read(qorScenesProvider).active : 0);
  };
  bindProvider(this, container, qorScenesSupportedProvider, std::function<void(const bool&)>([again](const bool&) {
                 again();
               }), false);
  // Selects the active scene alone, so edits of scene values do not concern the badge.
  new BoundSubscription(this, container.listenSelect(
                                  qorScenesProvider, [](const QorScenesState& s) { return s.active; },
                                  [again](const int&, const int&) { again(); }));
  again();
}

// Hides QWidget::show() by its name; visibility is set here through setVisible. The scene must be
// stored first, because sizeHint and paintEvent read it.
void QorSceneIndicator::show(int scene) {
  scene_ = scene == 1 || scene == 2 ? scene : 0;
  setObjectName(scene_ ? QStringLiteral("scene-indicator-%1").arg(scene_) : QStringLiteral("scene-indicator"));
  setAccessibleName(scene_ ? sceneName(scene_) : QString());
  // The size is fixed, so it has to be set again at each change: 40 by 20 for a scene, 0 by 0 for
  // BASE, which leaves no gap beside the preset's name.
  setFixedSize(sizeHint());
  setVisible(scene_ != 0);
  update();
}

QSize QorSceneIndicator::sizeHint() const { return scene_ ? QSize(40, 20) : QSize(0, 0); }

void QorSceneIndicator::paintEvent(QPaintEvent*) {
  if (!scene_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Colour fill(scene_ == 1 ? kSc1Colour : kSc2Colour);
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(fill));
  // The half-pixel inset keeps the smoothed edge inside the widget, where it is not cut off.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  // The text colour is chosen from near-black and white to suit the fill, so a change of the scene
  // colours needs no change here.
  p.setPen(qcolor(readableOn(fill, Colour(0xFF14161A), Colour(0xFFFFFFFF))));
  p.setFont(kitLabelFont(11, 700, 0.6));
  p.drawText(rect(), Qt::AlignCenter, sceneName(scene_));
}

// ---- QorSceneDots ----

QorSceneDots::QorSceneDots(bool scene1, bool scene2, QWidget* parent)
    : QWidget(parent), scene1_(scene1), scene2_(scene2) {
  setObjectName(QStringLiteral("scene-dots-%1%2").arg(scene1 ? "true" : "false").arg(scene2 ? "true" : "false"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // sizeHint reads the two flags, which the initialiser list has already set.
  setFixedSize(sizeHint());
  setVisible(scene1 || scene2);
}

// Room for the glow around each 9-pixel dot.
QSize QorSceneDots::sizeHint() const {
  const int dots = (scene1_ ? 1 : 0) + (scene2_ ? 1 : 0);
  // Two dots need 2 * 9 + 3 + 8 = 29 pixels and one needs 17. The 8 is a margin of 4 on either
  // side, and the height of 17 is one dot with the same margins.
  return dots ? QSize(dots * 9 + (dots - 1) * 3 + 8, 17) : QSize(0, 0);
}

void QorSceneDots::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The first centre lies after the margin of 4 and half a dot, at 8.5. The step of 12 below is
  // one dot and its gap, which puts a second dot at 20.5; these numbers must match sizeHint.
  double x = 4 + 4.5;
  for (const auto& [lit, colour] : {std::pair{scene1_, kSc1Colour}, std::pair{scene2_, kSc2Colour}}) {
    // An unlit scene takes no room: with SC2 alone, its red dot stands at 8.5, where SC1's would
    // be.
    if (!lit) continue;
    paintQorSceneDot(p, QPointF(x, 8.5), colour, 9);
    x += 12;
  }
}

// ---- QorScenesSection ----

QorScenesSection::QorScenesSection(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
  setObjectName("scenes-section");
  const std::optional<QorScenesState> scenes = scenesOf(container);
  if (!scenes) {
    setVisible(false);
    return;
  }
  const int scene = scenes->active;
  // BASE keeps the muted ink; a playing scene replaces it with its own colour, held by value in
  // the lambda because the ink is used after the constructor has returned.
  KitText::Ink ink = inkMutedOf;
  if (scene == 1 || scene == 2) {
    const QColor colour = QColor::fromRgba(scene == 1 ? kSc1Colour : kSc2Colour);
    ink = [colour](const AppTheme&) { return colour; };
  }
  auto* active = keyedText("scenes-active", sceneName(scene), kitLabelFont(14, 700), ink);
  // With per-scene on/off a scene may switch blocks outside the STOMP groups, so the text says so.
  const QString onOff = container.read(qorSceneOnOffSupportedProvider)
                            ? QStringLiteral("A scene never changes a block's model; it can switch blocks on or off, "
                                             "but never the blocks of a STOMP group, so STOMP and scenes work side by "
                                             "side.")
                            : QStringLiteral("A scene never changes a block's model and never turns blocks on or off, "
                                             "so STOMP and scenes work side by side.");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(new QorRow(
      {.label = "Playing now",
       .control = active,
       .caption = "Switch: SCENE mode ◀ / ▶ or MIDI CC 82 / 83 / 85",
       .info = "Every preset has BASE (its own values) and two scenes, SC1 and SC2. Switch SCENES on in a block, pick "
               "SC1 or SC2 in the preset header and turn its knobs: only that scene changes. " +
               onOff + " Save the preset to keep the scene values; a preset change returns to BASE.",
       .infoAnchor = "scenes",
       .stackNarrow = false,
       .qorChip = false,
       .container = &container}));
}

}  // namespace zumbralo
