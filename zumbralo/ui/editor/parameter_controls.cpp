/*
 * Turns one effect parameter and its current values into the widget that edits it: a toggle, a
 * dropdown, a list of tempo notes or a knob. The free functions settle the rules as plain values,
 * such as limits, switch state, scene values and tempo lines; ControlBuilder reads them to make
 * the widget and its callbacks. Edits leave through the caller's actions, and the new value comes
 * back as the next input. ParameterControl compares that input's shape with the one it built: an
 * unchanged knob is refreshed in place, anything else is built again.
 */
#include "zumbralo/ui/editor/parameter_controls.h"

#include <algorithm>
#include <cmath>

#include <QVBoxLayout>

#include "zumbralo/model/qor/eq_curve_view.h"
#include "zumbralo/model/qor/qor_knob_display.h"
#include "zumbralo/model/qor/qor_sync_notes.h"
#include "zumbralo/theme/app_theme.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_pieces.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {

namespace {

// The ids that can hold scene values. The same range decides whether a knob goes through the pedal
// target and whether room is kept for a scene row.
bool sceneIndexed(std::int64_t algId) { return algId >= 0 && algId <= 7; }

bool isDelayTime(int block, const EffectParameter& parameter) { return block == kDlyBlock && parameter.algId == 1; }

// An absent value stays distinct from zero, which toggleStateOf needs to tell whether it has a
// packed value to change.
std::optional<double> valueIn(const QorBlockValues& values, std::int64_t algId) {
  const Number* v = values.find(algId);
  return v ? std::optional<double>(v->toDouble()) : std::nullopt;
}

}  // namespace

// The order matters: the EQ block is answered even with no model selected, the others need one,
// and a match in the pitch models wins over the FX models.
std::optional<KnobDisplay> knobDisplayOf(const DataAssets& assets, int block, std::optional<std::int64_t> selectedId,
                                         std::int64_t algId, const QorFxLayout& layout, bool extraKnobs) {
  if (block == kEqBlock) return eqKnobDisplay(selectedId, algId, assets.qorEqModels);
  if (!selectedId) return std::nullopt;
  if (auto pitch = qorPitchKnobDisplay(assets.qorPitchModels, block, *selectedId, algId)) return pitch;
  return qorFxKnobDisplay(assets.qorFxModels, block, *selectedId, algId, layout, extraKnobs);
}

// Each missing limit falls back separately, so a parameter with just a minimum of -12 runs from
// -12 to 100 in steps of 1.
ParameterLimits limitsOf(const EffectParameter& parameter) {
  return {.min = parameter.min ? parameter.min->toDouble() : 0,
          .max = parameter.max ? parameter.max->toDouble() : 100,
          .step = parameter.step ? parameter.step->toDouble() : 1};
}

// The first rule that applies wins: the phone's amp face has a fixed size even when a fitted one
// is given, then comes the fitted size, then the editor's, then the default.
double controlKnobSize(bool ampFaceOn, bool phone, std::optional<double> fitted, std::optional<double> editorSize) {
  if (ampFaceOn && phone) return 76;
  if (fitted) return *fitted;
  if (editorSize) return *editorSize;
  return phone ? 80 : 100;
}

// Handles three kinds of switch: one stored under a mask in a packed value, one with a negative
// minimum, and a plain one where anything but zero is on. A masked switch whose packed value is
// missing shows its default and gets no write function, as there is no value to put its bit into.
ToggleState toggleStateOf(const EffectParameter& parameter, std::optional<double> value, const QorBlockValues& values) {
  if (parameter.mask) {
    const std::int64_t mask = *parameter.mask;
    const std::optional<double> packed = valueIn(values, parameter.algId);
    if (!packed) return {.on = qorPackedBit(parameter.defaultValue.toDouble(), mask)};
    return {.on = qorPackedBit(packed, mask),
            .changeable = true,
            .write = [packed, mask](bool on) { return static_cast<double>(qorPackedWith(packed, mask, on)); },
            .sideEffect = true};
  }
  const double v = value.value_or(parameter.defaultValue.toDouble());
  const double min = parameter.min ? parameter.min->toDouble() : 0;
  if (min < 0) {
    // A switch from -1 to 1 (or so) is on in its upper half and writes its ends.
    const double max = parameter.max ? parameter.max->toDouble() : 0;
    // Between -1 and 1 the middle is 0, so a value of 0 already shows as on; switching off then
    // writes -1, not 0.
    return {.on = v >= (min + max) / 2, .changeable = true, .write = [min, max](bool on) { return on ? max : min; }};
  }
  return {.on = v != 0, .changeable = true, .write = [](bool on) { return on ? 1.0 : 0.0; }, .sideEffect = true};
}

// Gives a valid index for any value when there are options: with three of them, 2.9 is cut to 2, 7
// is held at 2 and -1 at 0, while a missing or non-finite value gives 0. Clamping comes before the
// cast, since converting a double too large for an int is undefined.
int selectIndexOf(std::optional<double> value, int optionCount) {
  if (optionCount <= 0) return 0;
  const double v = value && std::isfinite(*value) ? std::trunc(*value) : 0;
  return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(optionCount - 1)));
}

// The value's place in its range as a fraction: 6 between -12 and 12 gives 18 / 24 = 0.75. Equal
// limits would divide by zero, so they give 0.
double pedalPositionOf(const ParameterLimits& limits, double value) {
  if (limits.min == limits.max) return 0;
  return std::clamp((value - limits.min) / (limits.max - limits.min), 0.0, 1.0);
}

// None unless scene 1 or 2 is playing, the block has scenes enabled, and the parameter is a knob
// or EQ band with an id that scenes can hold. knobParams() then falls back to a knob that edits
// the base value.
std::optional<KnobScenes> qorKnobScenes(const QorScenesState& scenes, int block, const EffectParameter& parameter,
                                        double base, const std::vector<std::optional<std::int64_t>>& selectedIds) {
  if (scenes.active != 1 && scenes.active != 2) return std::nullopt;
  const QorSceneBlock* sceneBlock = scenes.block(block);
  if (!sceneBlock || !sceneBlock->enabled) return std::nullopt;
  if (parameter.widgetType != WidgetType::knob && parameter.widgetType != WidgetType::eqBand) return std::nullopt;
  if (!sceneIndexed(parameter.algId)) return std::nullopt;
  // The pedal keeps scene values as 32-bit floats: 2.7 comes back as 2.700000047683716.
  const double step = parameter.step ? parameter.step->toDouble() : 1;
  // A whole value under a whole step passes unchanged; everything else is rounded to hundredths,
  // including a fractional value under a whole step.
  const auto shown = [step](double value) {
    if (std::floor(step) == step && std::floor(value) == value) return value;
    return std::round(value * 100) / 100;
  };
  // A scene has a value of its own only where it differs from the base. The stored number is
  // compared before it is rounded for display.
  const auto own = [&](const std::map<int, double>& values) -> std::optional<double> {
    const auto it = values.find(static_cast<int>(parameter.algId));
    if (it == values.end() || qorSceneSameAsBase(it->second, base)) return std::nullopt;
    return shown(it->second);
  };
  return KnobScenes{.active = scenes.active,
                    .base = base,
                    .sc1 = own(sceneBlock->s1),
                    .sc2 = own(sceneBlock->s2),
                    .stale = qorSceneBlockStale(scenes, block, selectedIds)};
}

// A parameter is linked to this switch when both id and mask match, because switches packed into
// one value share the id and differ by mask. Switching on writes 4 to each linked parameter;
// switching off restores that parameter's own default.
std::vector<ParameterWrite> syncSideEffectWrites(const EffectDefinition& definition, const EffectParameter& toggle,
                                                 bool on) {
  std::vector<ParameterWrite> writes;
  for (const EffectParameter& p : definition.alg) {
    if (p.syncToggleAlgId != std::optional<std::int64_t>(toggle.algId) || p.syncToggleMask != toggle.mask) continue;
    writes.push_back({p.algId, on ? 4.0 : p.defaultValue.toDouble()});
  }
  return writes;
}

// The model ids count differently with and without cinderVane: 702 gives 300 with it and 1000
// without, and 706 gives 500 or 1000. 709 gives 500 both ways, and 756 gives 2000 both ways.
int syncDelayMaxMs(std::int64_t fxId, bool cinderVane) {
  if (cinderVane || (fxId >= 751 && fxId <= 756)) {
    switch (fxId) {
      case 702: return 300;
      case 706:
      case 709: return 500;
      case 756: return 2000;
      default: return 1000;
    }
  }
  return fxId == 709 ? 500 : 1000;
}

// A tempo of zero or less leaves bpm unset, so syncSourceLinesOf stops at its first line and no
// time or rate is worked out from it.
SyncTempo syncTempoOf(const std::optional<QorTempo>& tempo, bool global) {
  SyncTempo out{.global = global};
  if (!tempo) return out;
  if (tempo->bpm > 0) out.bpm = tempo->bpm;
  if (tempo->tap) {
    out.syncFlags = tempo->tap->syncFlags.value_or(0);
    out.dlySyncedNote = tempo->tap->dlySyncedNote();
  }
  return out;
}

// Makes the two lines under a tempo parameter: where its note comes from, and what that note
// amounts to at the current tempo. Unsynced, they name the fixed unit; a delay time says "ms"
// whatever its definition holds, and a parameter without a unit says "rate".
SyncSourceLines syncSourceLinesOf(int block, const EffectParameter& parameter, double value, bool synced,
                                  const SyncTempo& tempo, std::optional<std::int64_t> fxId, bool cinderVane) {
  const bool delayTime = isDelayTime(block, parameter);
  if (!synced) {
    QString unit = QString::fromStdString(parameter.unit.value_or("")).trimmed();
    if (delayTime) unit = QStringLiteral("ms");
    if (unit.isEmpty()) unit = QStringLiteral("rate");
    return {.line1 = QStringLiteral("Sync off: fixed ") + unit,
            .line2 = QStringLiteral("the tempo is not used"),
            .tone = SyncSourceLines::Tone::label};
  }
  // The bit with value 4 hands a delay time to the global note; flags of 5 have it set, flags of 3
  // do not. Other parameters ignore it. If the bit is set but no global note is known, the
  // parameter's own value is used.
  const bool globalNote = delayTime && (tempo.syncFlags & 4) != 0;
  const int note = qorSyncNoteOf(globalNote && tempo.dlySyncedNote ? static_cast<double>(*tempo.dlySyncedNote) : value);
  // The accent colour needs both the tempo and the note to be global; a global tempo with a preset
  // note still gets the warning colour.
  SyncSourceLines lines{.line1 = globalNote ? QStringLiteral("GLOBAL note") : QStringLiteral("preset note"),
                        .tone = tempo.global && globalNote ? SyncSourceLines::Tone::accent
                                                           : SyncSourceLines::Tone::warning};
  if (!tempo.bpm) return lines;
  const int bpm = *tempo.bpm;
  const QString tail = tempo.global ? QStringLiteral(" · GLOBAL %1").arg(bpm) : QStringLiteral(" · %1 BPM").arg(bpm);
  // A delay is shown in whole milliseconds with its model's maximum passed along, everything else
  // in hertz with two decimals. A missing model counts as id 0, whose maximum is 1000.
  lines.line2 = delayTime ? QString::number(qorSyncDelayMs(bpm, note, syncDelayMaxMs(fxId.value_or(0), cinderVane))) +
                                QStringLiteral(" ms") + tail
                          : QString::number(qorSyncRateHz(bpm, note), 'f', 2) + QStringLiteral(" Hz") + tail;
  return lines;
}

namespace {

// A label's position is the number that syncedNotes() writes as the parameter's value, so the
// order must follow the note numbers 0 to 10.
const QStringList& syncNoteLabels() {
  static const QStringList labels = [] {
    QStringList l;
    for (int i = 0; i <= 10; ++i) l << QString::fromStdString(qorSyncNoteLabel(i));
    return l;
  }();
  return labels;
}

QWidget* cell(QWidget* child, const QString& name, double height, double sidePadding) {
  return new PanelCell(child, {.label = name, .height = height, .sidePadding = sidePadding});
}

// Works on its own copies of the input and actions. Callbacks copy the whole builder (this_ =
// *this) or single values, never the bare pointer, because the builder is a local that is gone
// before the user touches the widget.
class ControlBuilder {
 public:
  ControlBuilder(const ParameterControlInput& in, const ParameterControlActions& actions)
      : in_(in),
        actions_(actions),
        p_(in.parameter),
        name_(QString::fromStdString(in.parameter.name)),
        knobSize_(controlKnobSize(in.ampFaceOn, in.phone, in.fittedKnobSize, in.editorKnobSize)) {}

  enum Kind { kToggle, kSelect, kNotes, kKnob };

  Kind kind() const {
    switch (p_.widgetType) {
      case WidgetType::toggle: return kToggle;
      case WidgetType::select: return kSelect;
      case WidgetType::knob:
      case WidgetType::eqBand: break;
    }
    // With cinderVane set, the note list also needs tempoV3; without it a synced parameter remains
    // an ordinary knob.
    const bool syncable = !in_.cinderVane || in_.tempoV3;
    return syncable && qorParamSynced(p_, in_.blockValues, in_.cinderVane) ? kNotes : kKnob;
  }
  // Must agree with the test in withPedal(): the shape records this answer, and a knob is kept
  // across updates on the strength of it.
  bool pedalWrapped() const {
    return kind() == kKnob && in_.expSupported && sceneIndexed(p_.algId) && actions_.pedalTarget;
  }
  bool sourced() const { return in_.tempoV3 && p_.syncToggleAlgId.has_value(); }

  QWidget* build() const {
    switch (kind()) {
      case kToggle: return toggle();
      case kSelect: return select();
      case kNotes: return withSource(syncedNotes(), true);
      case kKnob: break;
    }
    return withSource(withPedal(), false);
  }

  // A knob built before takes this build's values; its EXP mark and long press stay the
  // target's. The lines under it are made anew.
  void refreshKnob(QWidget* content) const {
    // The knob is the content itself when nothing wraps it, otherwise it lies somewhere inside the
    // source column or the pedal target's widget.
    auto* knob = qobject_cast<KnobControl*>(content);
    if (!knob) knob = content->findChild<KnobControl*>();
    if (!knob) return;
    KnobControl::Params params = knobParams();
    params.pedalMark = knob->params().pedalMark;
    if (!in_.readOnly) params.onLongPress = knob->params().onLongPress;
    knob->setParams(std::move(params));
    if (!sourced()) return;
    QWidget* old = content->findChild<QWidget*>(QStringLiteral("sync-source"), Qt::FindDirectChildrenOnly);
    auto* column = qobject_cast<QVBoxLayout*>(content->layout());
    if (!old || !column) return;
    // The position is read before the delete, since deleting the widget also takes it out of the
    // layout. The new box is made as unsynced because a synced parameter has the notes shape and
    // never reaches this refresh.
    const int at = column->indexOf(old);
    delete old;
    column->insertWidget(at, sourceBox(false), 0, Qt::AlignHCenter);
  }

 private:
  void set(std::int64_t algId, double value) const {
    if (actions_.setParameter) actions_.setParameter(in_.block, algId, value);
  }

  QWidget* toggle() const {
    const ToggleState state = toggleStateOf(p_, in_.value, in_.blockValues);
    std::function<void(bool)> onChanged;
    // The callback stays empty for a read-only or unchangeable switch. Testing changeable first
    // also keeps an empty write function from being called.
    if (!in_.readOnly && state.changeable) {
      onChanged = [in = in_, actions = actions_, state](bool on) {
        ControlBuilder builder(in, actions);
        // The switch is written before the parameters linked to it. A masked write starts from the
        // packed value captured at build time, so the toggle has to be built again when that value
        // changes, which ParameterControl::set() does for every shape but the knob.
        builder.set(in.parameter.algId, state.write(on));
        if (state.sideEffect) builder.syncSideEffect(on);
      };
    }
    return cell(new ZumbToggle({.value = state.on, .onChanged = std::move(onChanged), .height = 40}), name_, knobSize_, 8);
  }

  QWidget* select() const {
    const std::vector<std::string> options = p_.options.value_or(std::vector<std::string>{});
    if (options.empty()) {
      return cell(new KitText(QStringLiteral("—"), appFont(14, 500)), name_, 120, 8);
    }
    ZumbDropdownParams<int> params;
    for (std::size_t i = 0; i < options.size(); ++i) {
      params.items.push_back({QString::fromStdString(options[i]), static_cast<int>(i)});
    }
    params.value = selectIndexOf(in_.value, static_cast<int>(options.size()));
    params.height = 40;
    params.enabled = !in_.readOnly;
    // The value written is the option's index, the same number that selectIndexOf() reads back.
    if (!in_.readOnly) params.onChanged = [this_ = *this](int index) { this_.set(this_.p_.algId, index); };
    return cell(new ZumbDropdown<int>(std::move(params)), name_, knobSize_, 8);
  }

  QWidget* syncedNotes() const {
    ZumbDropdownParams<int> params;
    const QStringList& labels = syncNoteLabels();
    for (int i = 0; i < labels.size(); ++i) params.items.push_back({labels[i], i});
    params.value = qorSyncNoteOf(in_.value);
    // Matches the width of sourceBox(), so the note list and the lines below it have equal edges:
    // 116 for a knob size of 100.
    params.width = knobSize_ + 16;
    params.height = 40;
    params.enabled = !in_.readOnly;
    if (!in_.readOnly) params.onChanged = [this_ = *this](int note) { this_.set(this_.p_.algId, note); };
    return cell(new ZumbDropdown<int>(std::move(params)), name_, knobSize_, 0);
  }

  // Sets what the knob shows and where its edits go. Without scenes both concern the base value.
  // With scenes they concern the playing scene, unless the scene block is stale: then the base is
  // shown and edited again, though tapping a scene still selects it.
  KnobControl::Params knobParams() const {
    const ParameterLimits limits = limitsOf(p_);
    const double current = in_.value.value_or(p_.defaultValue.toDouble());
    KnobControl::Params k;
    k.display = in_.display;
    k.value = current;
    k.min = limits.min;
    k.max = limits.max;
    k.step = limits.step;
    k.label = name_;
    if (p_.unit) k.unit = QString::fromStdString(*p_.unit);
    k.enabled = !in_.readOnly;
    k.size = knobSize_;
    const std::optional<KnobScenes> scenes =
        in_.scenes ? qorKnobScenes(*in_.scenes, in_.block, p_, current, in_.selectedIds) : std::nullopt;
    const int block = in_.block;
    const std::int64_t algId = p_.algId;
    if (!scenes) {
      k.onChanged = [this_ = *this](double v) { this_.set(this_.p_.algId, v); };
      // Keeps the row's room on larger layouts for a knob that could have scene values, so its
      // height need not change when they appear.
      k.reserveSceneRow = !in_.phone && in_.scenes && sceneIndexed(algId);
      return k;
    }
    k.scenes = scenes;
    k.value = scenes->stale ? current : scenes->shown(scenes->active);
    const auto setScene = actions_.setSceneValue;
    if (scenes->stale) {
      k.onChanged = [this_ = *this](double v) { this_.set(this_.p_.algId, v); };
    } else {
      // The scene number is fixed when the knob's parameters are made, so a change of scene has to
      // bring new parameters or edits would go to the former scene.
      k.onChanged = [setScene, block, algId, active = scenes->active](double v) {
        if (setScene) setScene(block, algId, active, v);
      };
    }
    if (!in_.readOnly) {
      k.onSceneTap = [select = actions_.selectScene](int scene) {
        if (select) select(scene);
      };
      if (!scenes->stale) {
        // Passing no value, rather than a number, asks the action to drop the scene's own value.
        k.onSceneClear = [setScene, block, algId](int scene) {
          if (setScene) setScene(block, algId, scene, std::nullopt);
        };
      }
    }
    return k;
  }

  QWidget* withPedal() const {
    KnobControl::Params k = knobParams();
    if (!in_.expSupported || !sceneIndexed(p_.algId) || !actions_.pedalTarget) return new KnobControl(std::move(k));
    // The position comes from the base value even while the knob shows a scene's value.
    const double position = pedalPositionOf(limitsOf(p_), in_.value.value_or(p_.defaultValue.toDouble()));
    const bool readOnly = in_.readOnly;
    auto builder = [k, readOnly](std::optional<KnobPedalMark> mark, std::function<void()> onLongPress) -> QWidget* {
      KnobControl::Params params = k;
      params.pedalMark = std::move(mark);
      if (!readOnly) params.onLongPress = std::move(onLongPress);
      return new KnobControl(std::move(params));
    };
    return actions_.pedalTarget(in_.block, p_.algId, name_, position, builder);
  }

  QWidget* withSource(QWidget* control, bool synced) const {
    if (!sourced()) return control;
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* box = new QWidget;
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->addWidget(control, 0, Qt::AlignCenter);
    const bool sceneRow = in_.scenes && sceneIndexed(p_.algId);
    // Keeps the lines below at one height whether a knob or the lower note list sits above them: a
    // size of 100 without a scene row gives 154.
    box->setMinimumHeight(static_cast<int>(54 + knobSize_ + (sceneRow ? KnobControl::kSceneRow : 0)));
    layout->addWidget(box);
    layout->addWidget(sourceBox(synced), 0, Qt::AlignHCenter);
    return column;
  }

  QWidget* sourceBox(bool synced) const {
    const SyncSourceLines lines = syncSourceLinesOf(in_.block, p_, in_.value.value_or(p_.defaultValue.toDouble()),
                                                    synced, in_.tempo.value_or(SyncTempo{}), in_.selectedId,
                                                    in_.cinderVane);
    auto* source = new QWidget;
    source->setObjectName(QStringLiteral("sync-source"));
    // The height stays 30 when the second line is missing, so the cell does not jump as the tempo
    // comes and goes.
    source->setFixedSize(static_cast<int>(knobSize_ + 16), 30);
    auto* sourceLayout = new QVBoxLayout(source);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    sourceLayout->setSpacing(0);
    const SyncSourceLines::Tone tone = lines.tone;
    const KitText::Ink ink = [tone](const AppTheme& theme) -> QColor {
      switch (tone) {
        case SyncSourceLines::Tone::accent: return qcolor(theme.accent);
        case SyncSourceLines::Tone::warning: return qcolor(theme.warning);
        case SyncSourceLines::Tone::label: break;
      }
      return qcolor(theme.labelInk);
    };
    const auto line = [&](const QString& text, int weight, KitText::Ink lineInk) {
      if (text.isEmpty()) return;
      auto* t = new KitText({.spans = {{text}}, .font = appFont(11, weight), .ink = std::move(lineInk), .maxLines = 1,
                             .align = Qt::AlignHCenter});
      sourceLayout->addWidget(t);
    };
    line(lines.line1, 700, ink);
    line(lines.line2, 500, [](const AppTheme& theme) { return qcolor(theme.ink); });
    return source;
  }

  void syncSideEffect(bool on) const {
    if (!in_.tempoV3 || !in_.definition) return;
    // With cinderVane, an unmasked switch touches its linked parameters just when this check
    // accepts it; a masked one skips the check.
    if (in_.cinderVane && !p_.mask && !qorCvTempoV3Keeps(in_.block, *in_.definition, p_)) return;
    for (const ParameterWrite& w : syncSideEffectWrites(*in_.definition, p_, on)) set(w.algId, w.value);
  }

  ParameterControlInput in_;
  ParameterControlActions actions_;
  EffectParameter p_;
  QString name_;
  double knobSize_;
};

}  // namespace

// The returned widget has no parent here, so the caller must place it in a layout or own it. For a
// control that outlasts value changes, use ParameterControl.
QWidget* parameterControl(const ParameterControlInput& input, const ParameterControlActions& actions) {
  return ControlBuilder(input, actions).build();
}

// Holds what a refresh cannot alter on a built knob: the kind of control, the pedal wrapping and
// the lines below. Values, limits and colours are left out, as new parameters can carry them.
ParameterControl::Shape ParameterControl::shapeOf(const ParameterControlInput& input,
                                                  const ParameterControlActions& actions) {
  const ControlBuilder b(input, actions);
  return {.kind = b.kind(), .pedal = b.pedalWrapped(), .source = b.sourced()};
}

// The layout must exist before set() runs, because set() adds the built control to it.
ParameterControl::ParameterControl(const ParameterControlInput& input, const ParameterControlActions& actions,
                                   QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  set(input, actions);
}

void ParameterControl::set(const ParameterControlInput& input, const ParameterControlActions& actions) {
  const ControlBuilder builder(input, actions);
  const Shape shape = shapeOf(input, actions);
  // Keeping the knob widget lets a drag go on while new values arrive. The other kinds are rebuilt
  // even when their shape is equal, which also renews the values held in their callbacks.
  if (content_ && shape == shape_ && shape.kind == ControlBuilder::kKnob) {
    builder.refreshKnob(content_);
    return;
  }
  delete content_;
  content_ = builder.build();
  // Stored together with the content, so that the next call compares against what is really built.
  shape_ = shape;
  layout()->addWidget(content_);
  // Shown now, not on the layout's later turn: the knob area measures the cell before it lays its rows.
  content_->show();
}

}  // namespace zumbralo
