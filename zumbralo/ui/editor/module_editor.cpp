/*
 * Shows and edits one effect block of the current preset. Watched providers and width changes
 * schedule a rebuild; build() reads them into one Build snapshot, sectionsOf() turns it into keyed
 * sections, and place() keeps the widgets whose inputs compare equal and replaces the others. The
 * knob area and the selector area outlive the sections: they are updated in each full build and
 * move between the middle section and a hidden holder. Edits go out through the container, and the
 * view follows when the providers report the new values.
 */
#include "zumbralo/ui/editor/qor_slot_actions_cell.h"
#include "zumbralo/ui/editor/module_editor.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "zumbralo/model/amp_cab_info.h"
#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/model/ember_crate.h"
#include "zumbralo/model/qor/eq_curve.h"
#include "zumbralo/model/qor/qor_fx_frames.h"
#include "zumbralo/model/qor/qor_frame_choice.h"
#include "zumbralo/model/qor/qor_pickable.h"
#include "zumbralo/model/qor/qor_pitch_models.h"
#include "zumbralo/model/qor/qor_tempo_sync.h"
#include "zumbralo/ui/qor/qor_block_actions.h"
#include "zumbralo/ui/qor/qor_scene_views.h"
#include "zumbralo/ui/qor/qor_pitch_mode_panel.h"
#include "zumbralo/ui/qor/qor_eq_curve.h"
#include "zumbralo/state/qor/qor_pitch_starting_point.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/nam/nam_model_cells.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/parameter_edit.h"
#include "zumbralo/state/preset_edits.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_fx_gates.h"
#include "zumbralo/ui/qor/qor_midi_pedals_ui.h"
#include "zumbralo/state/qor/qor_pedals.h"
#include "zumbralo/state/qor/qor_pitch_models_supported.h"
#include "zumbralo/state/qor/qor_scene_rules.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/state/qor/qor_stomp_state.h"
#include "zumbralo/state/qor/qor_tempo_state.h"
#include "zumbralo/model/qor/qor_pedal_pics.h"
#include "zumbralo/theme/amp_look.h"
#include "zumbralo/ui/editor/editor_looks.h"
#include "zumbralo/ui/editor/footswitch_cell.h"
#include "zumbralo/ui/editor/knob_area.h"
#include "zumbralo/ui/editor/model_picker_rules.h"
#include "zumbralo/ui/editor/nam_block_views.h"
#include "zumbralo/ui/editor/parameter_controls.h"
#include "zumbralo/ui/editor/qor_pedal_pictures.h"
#include "zumbralo/ui/editor/selector_area.h"
#include "zumbralo/ui/editor/user_slot_actions.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/ui/kit/model_origin_badge.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_pieces.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {

using Id = std::int64_t;

// ---- rules of a build ----

int moduleEditorBlockOf(int module, bool namEdition, const NamFeatures& features,
                        const std::optional<DecodedPresetState>& state) {
  if (namEdition) return namEditorModuleOf(module, features);
  // The preset's clone flag decides between the two: asking for the amp while clone mode is on
  // gives the clone block, and the other way round. Without a decoded preset the asked block
  // stands.
  if (state && (module == kAmpBlock || module == kCloneBlock)) return state->isCloneMode ? kCloneBlock : kAmpBlock;
  return module;
}

// The NAM edition has fixed names and gives an empty title for a block outside its list. Elsewhere
// the module table is asked by slot, not by block.
QString moduleEditorTitleOf(int block, bool namEdition, const Modules& modules) {
  if (namEdition) {
    switch (block) {
      case 0: return QStringLiteral("GATE");
      case 2: return QStringLiteral("BOOST");
      case 3:
      case 9: return QStringLiteral("NAM");
      case 4: return QStringLiteral("IR");
      case 5: return QStringLiteral("EQ");
      case 7: return QStringLiteral("DLY");
      case 8: return QStringLiteral("RVB");
      case 10: return QStringLiteral("OUT");
      default: return {};
    }
  }
  if (const std::optional<std::string> name = modules.nameOf(moduleEditorSlotOf(block))) {
    return QString::fromStdString(*name);
  }
  // A slot the table does not name falls back to the block's number: block 7 becomes "M7".
  return QStringLiteral("M%1").arg(block);
}

// Collects the ids first, makes sure the selected one is among them, and only then narrows the
// shown list. The two lists differ in the IR block alone.
PickerList pickerListOf(const DataAssets& assets, const PickerListInput& in) {
  std::vector<Id> ids = in.namEdition ? namPickableIds(in.block) : std::vector<Id>{};
  // The NAM edition also comes here when it has no ids of its own for the block; it then offers
  // the list the device's model and features give.
  if (ids.empty()) {
    const std::vector<Id> pickable = qorPickableEffectIds(assets, in.model, in.block, in.eqModels, in.fxModels,
                                                          in.otherModels, in.pitchModels);
    // The filter takes and returns optional ids, so entries without a value have to be dropped
    // before the picker sees them.
    const std::vector<std::optional<Id>> filtered =
        UserSlots::filter({pickable.begin(), pickable.end()}, in.cloneSlots, in.irSlots);
    for (const std::optional<Id>& id : filtered) {
      if (id) ids.push_back(*id);
    }
  }
  // A selected model the firmware does not offer still has to be named in the picker, so it goes
  // to the front of the list.
  if (in.selectedId && std::find(ids.begin(), ids.end(), *in.selectedId) == ids.end()) {
    ids.insert(ids.begin(), *in.selectedId);
  }
  PickerList list{.all = ids, .shown = ids};
  // One kind at a time: with a user IR selected the user slots are shown, otherwise, also with
  // nothing selected, the other cabs. `all` keeps both kinds because the User IR switch is handed
  // that list to change over.
  if (in.block == kIrBlock) {
    const bool user = in.selectedId && isUserIrId(*in.selectedId);
    std::erase_if(list.shown, [user](Id id) { return isUserIrId(id) != user; });
  }
  return list;
}

QString pickerItemLabel(Id id, int block, const EffectLibrary& library, const std::map<Id, std::string>& names) {
  const QString name = QString::fromStdString(effectDisplayName(id, library, names));
  if (block != kIrBlock) return name;
  // Slots count from 0 and the label from 1: slot 0 shows as "U1: " before its name. Other blocks
  // and the cabs outside the user slots keep the plain name.
  const std::optional<int> slot = UserSlots::irSlotOf(id);
  return slot ? QStringLiteral("U%1: ").arg(*slot + 1) + name : name;
}

bool otherModelNoteApplies(const DeviceCapabilities& capabilities, DeviceModel model, int block,
                           std::optional<Id> selectedId, bool fxReadOnly, bool otherModelsFeature) {
  // A read-only effect already has a note of its own, so the two do not appear together; with the
  // feature present there is nothing to note.
  if (!selectedId || fxReadOnly || otherModelsFeature) return false;
  const std::vector<Id> others = capabilities.qorModelIds(model, block);
  return std::find(others.begin(), others.end(), *selectedId) != others.end();
}

QString otherModelUnsupportedNote(DeviceModel model, int block, const QString& name) {
  if (model == DeviceModel::emberCrate) {
    return name + " is a Cinder Vane cab: it needs Ember Crate Qor 1.0, this firmware does not have it. Pick a model "
                  "to edit the cab.";
  }
  // Blocks outside the switch keep this empty text and the noun "cab", so their note names no
  // model that plays in its place.
  QString plays;
  QString noun = QStringLiteral("cab");
  switch (block) {
    case 1:
    case 6:
      plays = QStringLiteral(" (it plays COMP 1)");
      noun = QStringLiteral("effect");
      break;
    case 3:
      plays = QStringLiteral(" (it plays TWD Deluxe)");
      noun = QStringLiteral("amp");
      break;
    case 7:
      plays = QStringLiteral(" (it plays Pure)");
      noun = QStringLiteral("delay");
      break;
    default: break;
  }
  return name + " is a Ember Crate model: it needs Qor 1.0, this firmware does not have it" + plays +
         ". Pick a model to edit the " + noun + ".";
}

// Notes come out in the order they are shown. Each key becomes the key of a section, so the keys
// must differ from one another and from those of the other sections.
std::vector<EditorNote> editorNotesOf(const EditorNotesInput& in) {
  std::vector<EditorNote> notes;
  // A preset that is not decoded counts as not being in clone mode and gives no note here.
  if (in.slot == kIrBlock && in.cloneMode.value_or(false)) {
    notes.push_back(
        {"note-ir-clone",
         in.irAfterClone
             ? "Clone mode: with the IR on, the pedal plays this cab after the Clone (turn it off if the capture "
               "already has a cab)."
             : "Clone mode: the pedal does not play the IR, on or off (the Clone replaces AMP + IR)."});
  }
  if (in.fxReadOnly) {
    const bool delay = in.block == kDlyBlock;
    notes.push_back({"note-fx-read-only",
                     in.modelName + " needs " +
                         (in.model == DeviceModel::emberCrate ? "Ember Crate Qor 1.0" : "Qor 1.0") +
                         ": this firmware plays it as " + (delay ? "Pure" : "Air") + ". Pick a model to edit the " +
                         (delay ? "delay" : "reverb") + "."});
  }
  // The read-only flags are tested one by one, not as alternatives, so a block with several of
  // them set would show several notes.
  if (in.pitchReadOnly) {
    notes.push_back({"note-pitch-read-only",
                     in.modelName + " needs Qor 1.2: this firmware plays it as COMP 1. Pick another model to edit "
                                    "this block."});
  }
  if (in.otherModel) {
    notes.push_back({"note-other-model", otherModelUnsupportedNote(in.model, in.block, in.modelName)});
  }
  if (in.eqReadOnly) {
    notes.push_back(
        {"note-eq-read-only", in.modelName + " needs Qor 1.0: this firmware plays it as GT EQ 1. Pick a model to "
                                             "edit the EQ."});
  }
  return notes;
}

// Gives the definition the editor works with, or none without a selected id or when the library
// does not know it. The library's entry stays untouched: each step returns a new definition from
// the one before.
std::optional<EffectDefinition> effectiveDefinitionOf(const DataAssets& assets, const DefinitionInput& in) {
  if (!in.selectedId) return std::nullopt;
  const EffectDefinition* entry = assets.library.find(*in.selectedId);
  if (!entry) return std::nullopt;
  // The layout is applied first, on both device paths, because the later steps start from its
  // result.
  const EffectDefinition definition = qorFxModelDefinition(assets, in.block, *entry, in.layout);
  if (in.model != DeviceModel::emberCrate) {
    EffectDefinition edited = qorFxEditorDefinition(assets, in.block, definition, in.extras);
    // Comes after the extras, so that the tempo version 3 changes act on the definition that
    // already holds them.
    if (in.cinderVane && in.tempoV3) edited = qorCvTempoV3Definition(in.block, edited);
    return edited;
  }
  // The models this test counts as new skip emberCrateEditorDefinition and the extras; the other
  // Ember Crate models get both below.
  if (qorFxIsNewModel(assets, in.block, *in.selectedId)) return qorEcQorFxDefinition(in.block, definition);
  return qorFxEditorDefinition(assets, in.block, emberCrateEditorDefinition(definition), in.extras, in.layout);
}

double ampFaceKnobSize(double knobSize, std::optional<double> maxWidth, int cellCount) {
  // Without a finite width or without cells there is nothing to fit, and the wanted size comes
  // back unchanged. The cell count is also kept from being zero in the sums below.
  if (!maxWidth || !std::isfinite(*maxWidth) || cellCount <= 0) return knobSize;
  // The faceplate's own margins take about 40 of the width.
  const double natural = cellCount * (knobSize + 16) + (cellCount - 1) * 4.0 + 40;
  // Six cells at knob size 100 take 6 * 116 + 5 * 4 + 40 = 756, so in a width of 800 they keep
  // their 100.
  if (natural <= *maxWidth) return knobSize;
  const double scale = std::max(*maxWidth, 0.0) / natural;
  // In a width of 600 the same six scale by 600 / 756 and 100 becomes 79. The result can exceed
  // the given size when that is under 40; setKnobArea takes it only when it is smaller.
  return std::max(40.0, std::floor(knobSize * scale));
}

// ---- the build's values ----

struct ModuleEditor::Build {
  // One snapshot for the whole build: the helpers read from here instead of the providers, so the
  // sections made from it agree with each other. It lives only as long as build() runs, so
  // handlers copy what they need.
  EditorLayout layout = EditorLayout::desktop;
  std::shared_ptr<const DataAssets> assets{};
  bool nam = false;
  DeviceModel model = DeviceModel::unknown;
  int block = 0;
  // The on/off switch, STOMP and footswitch calls go by the slot, while model picks and parameter
  // edits go by `block`.
  int slot = 0;
  std::optional<Id> selectedId{};
  // Indexed by block, 0 to 10, with an empty entry where nothing is selected.
  std::vector<std::optional<Id>> selectedIds{};
  // A parameter missing here takes the default of its definition.
  QorBlockValues values{};
  // build() leaves early when this is none, so the code from sectionsOf() on dereferences it
  // without a test.
  std::optional<EffectDefinition> definition{};
  std::optional<DecodedPresetState> state{};
  bool loading = false;
  bool connected = false;
  // True while loading or when one of the four flags below is set. It locks the parameter controls
  // and the pitch panel, but not the model picker, which must stay usable to leave an unplayable
  // model.
  bool readOnly = false;
  bool fxReadOnly = false;
  bool pitchReadOnly = false;
  bool eqReadOnly = false;
  bool otherModel = false;
  PickerList picker{};
  std::map<Id, std::string> names{};
  QString title{};
  QString modelName{};
  bool cinderVane = false;
  bool tempoV3 = false;
  bool stompOn = false;
  bool longNames = false;
  bool irAfterClone = false;
  bool expSupported = false;
  bool extras = false;
  QorFxLayout fxLayout{};
  EditorLooks looks{};
  // True for a known device outside the NAM edition; without it the picker has no thumbnails.
  bool picturesAllowed = false;
  std::map<Id, QorPedalPic> pics{};
  bool ampLook = false;
  std::vector<std::pair<Id, QString>> pairs{};
  SyncTempo tempo{};
  std::optional<std::string> pedalsBlocked{};
  std::optional<QorFootswitchView> footswitchView{};
  int stompCapacity = kQorStompAnyCapacity;
  bool stompEditing = false;
  bool scenesSupported = false;
  bool sceneOnOffSupported = false;
  // None while scenes are not supported.
  std::optional<QorScenesState> scenes{};
};

template <typename P>
void ModuleEditor::watch(const P& provider) {
  // The new value is ignored: a change only asks for a build, which reads every provider again.
  // That way the order in which providers report does not matter.
  bindProvider(this, container_, provider, [this](const typename P::Value&) { schedule(); }, false);
}

ModuleEditor::ModuleEditor(ProviderContainer& container, ModuleEditorParams params, QWidget* parent)
    : QWidget(parent),
      container_(container),
      params_(std::move(params)),
      clock_(container.read(clockProvider)),
      rebuild_(std::make_unique<Timer>(*clock_)) {
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // The sections keep their own heights; what is left stays below them.
  column_->addStretch(1);
  // Out of a wrapping the lasting areas wait on a hidden holder: the selector area shows itself
  // when its state changes, and must not do so over an editor that shows no block.
  parking_ = new QWidget(this);
  parking_->hide();
  // Both areas are made before the first build, because setKnobArea() and the selector's
  // setInput() use them without a null test.
  knobArea_ = new KnobAreaView(parking_);
  knobArea_->hide();
  selectorArea_ = new SelectorArea(container_, {}, parking_);
  selectorArea_->hide();
  // build() reads its providers without subscribing to them. A provider read there but not watched
  // here, or by the feature watches in build(), would change without the editor noticing.
  watch(dataAssetsProvider);
  watch(namModeProvider);
  watch(namFeaturesProvider);
  watch(userNamesProvider);
  watch(namFxNamesProvider);
  watch(qorControllerProvider);
  watch(currentSelectedEffectsProvider);
  watch(currentParametersProvider);
  watch(presetLoadingProvider);
  watch(connectionStateProvider);
  watch(effectiveDeviceModelProvider);
  watch(currentPresetStateProvider);
  watch(qorUserSlotsProvider);
  watch(qorCinderVaneProvider);
  watch(qorStompProvider);
  watch(qorEqModelsSupportedProvider);
  watch(qorFxModelsSupportedProvider);
  watch(qorFxExtrasSupportedProvider);
  watch(qorFxLayoutProvider);
  watch(qorChorusStereoSupportedProvider);
  watch(qorPitchModelsSupportedProvider);
  watch(qorIrAfterCloneProvider);
  watch(qorMidiPedalsSupportedProvider);
  watch(ampCabInfoProvider);
  watch(ampLookProvider);
  watch(qorPedalPicsProvider);
  watch(qorFootswitchViewProvider);
  watch(qorStompCapacityProvider);
  watch(qorStompEditingProvider);
  watch(qorPedalsBlockedProvider);
  watch(qorTempoProvider);
  watch(qorTempoGlobalProvider);
  watch(qorScenesSupportedProvider);
  watch(qorSceneOnOffSupportedProvider);
  watch(qorScenesProvider);
  // The first build runs at once, so the editor has its content on construction. A later resize to
  // another width schedules the next one.
  build();
}

ModuleEditor::~ModuleEditor() = default;

void ModuleEditor::setParams(ModuleEditorParams params) {
  // Equal params cost nothing; without this test a parent that sets them on each of its own
  // updates would cause a build each time.
  if (params == params_) return;
  params_ = std::move(params);
  schedule();
}

void ModuleEditor::schedule() {
  // One timer serves all changes: those arriving while it is active join the build already
  // waiting. A preset change that moves ten providers thus costs one build, not ten.
  if (!rebuild_->isActive()) rebuild_->start(Millis(0), [this] { build(); });
}

void ModuleEditor::rebuildNow() {
  // Drops the waiting build, since the one made here reads the same values.
  rebuild_->stop();
  build();
}

void ModuleEditor::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Only the width counts. A build changes the editor's height itself, and reacting to that would
  // schedule builds from builds.
  if (event->size().width() != builtWidth_) schedule();
}

template <typename T>
ModuleEditor::Section ModuleEditor::section(QString key, T inputs, std::function<QWidget*(const T&)> make) {
  // The inputs are shared by the section, its two closures and later the placed entry, so they
  // outlive this call and can be compared with those of the next build.
  auto held = std::make_shared<const T>(std::move(inputs));
  // `same` casts the untyped pointer back to T, which is valid only for inputs stored as a T:
  // place() therefore compares `type` before it calls this. T needs an equality that covers all
  // that `make` draws.
  return Section{.key = std::move(key),
                 .type = &typeid(T),
                 .inputs = held,
                 .same = [held](const void* other) { return *static_cast<const T*>(other) == *held; },
                 .make = [held, make = std::move(make)] { return make(*held); }};
}

// Brings the column in line with the given sections. It builds new widgets first, then deletes the
// ones left over, then puts the order right.
void ModuleEditor::place(std::vector<Section> sections) {
  std::vector<Placed> next;
  for (Section& s : sections) {
    const auto old = std::find_if(placed_.begin(), placed_.end(), [&](const Placed& p) { return p.key == s.key; });
    // The widget pointer clears itself when the widget was deleted elsewhere, and the section is
    // then made again. The type test must stand before `same`, which trusts the cast.
    if (old != placed_.end() && old->widget && old->type == s.type && s.same(old->inputs.get())) {
      next.push_back(*old);
      continue;
    }
    // The old widgets are still in place here, as middleWidget() needs: it takes the lasting areas
    // out of them before they are deleted.
    QWidget* w = s.make();
    // A widget that brought its own name keeps it; otherwise the section's key serves for finding
    // it.
    if (w->objectName().isEmpty()) w->setObjectName(s.key);
    next.push_back({s.key, s.type, s.inputs, w});
  }
  for (Placed& p : placed_) {
    // Compared by widget and not by key: a section rebuilt under the same key has a new widget,
    // and the old one must go.
    const bool kept = std::any_of(next.begin(), next.end(), [&](const Placed& n) { return n.widget == p.widget; });
    if (kept || !p.widget) continue;
    // An early exit takes the whole column, the lasting areas aside.
    rescueLasting(p.widget);
    // Hidden and taken out of the editor first, then deleted at once, so no leftover stays in the
    // column beside its replacement.
    p.widget->hide();
    p.widget->setParent(nullptr);
    delete p.widget.data();
  }
  placed_ = std::move(next);
  for (int i = 0; i < static_cast<int>(placed_.size()); ++i) {
    QWidget* w = placed_[static_cast<std::size_t>(i)].widget;
    // Widgets already at their index are not touched. Inserting by index also keeps the stretch
    // from the constructor behind all of them.
    if (column_->indexOf(w) != i) {
      column_->removeWidget(w);
      column_->insertWidget(i, w);
    }
    w->show();
  }
}

namespace {

// Used both to draw the title and to measure it in pickerOwnRow(). The two must use the same font,
// or the picker would change rows at the wrong width.
const QFont titleFont(bool phone) { return kitFont(phone ? 16 : 18, 700, 1.6); }

KitText* noteText(const QString& text) {
  auto* t = new KitText({.spans = {{text}},
                         .font = kitFont(10, 400),
                         .ink = [](const AppTheme& theme) { return qcolor(theme.labelInk); },
                         .maxLines = 0,
                         .align = Qt::AlignHCenter});
  return t;
}

// The layout makes the child a child of the box, so deleting the box deletes it too. The box
// itself has no parent until place() or another layout takes it.
QWidget* padded(QWidget* child, QMargins margins, Qt::Alignment align = {}) {
  auto* box = new QWidget;
  auto* line = new QVBoxLayout(box);
  line->setContentsMargins(margins);
  line->setSpacing(0);
  line->addWidget(child, 0, align);
  return box;
}

// The arrows and icons of the picker take the pedal screen's ink.
class ScreenInk : public QWidget {
 protected:
  bool event(QEvent* e) override {
    // The widget is made without a parent, so the ink is taken again when it gets one and when it
    // is polished, besides on a theme change.
    if (e->type() == themeChangeEvent() || e->type() == QEvent::Polish || e->type() == QEvent::ParentChange) {
      setInk(this, qcolor(appTheme(this).screen.ink));
    }
    // The event still goes to the base class, which does the ordinary work for polish and paint.
    return QWidget::event(e);
  }
};

// The scene's dot after the OFF/ON label: blue while scene 1 plays, red while scene 2.
class SceneDot : public QWidget {
 public:
  explicit SceneDot(int scene) : scene_(scene) {
    setObjectName(QStringLiteral("scene-dot-%1").arg(scene));
    setFixedSize(7, 7);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 0, 179), 1));
    // Any scene other than 1 is drawn red.
    p.setBrush(scene_ == 1 ? QColor(0xFF3D9BFF) : QColor(0xFFFF4F5E));
    // Half a pixel inward on each side keeps the outline, 1 wide, inside the 7 by 7 widget instead
    // of being cut at its edge.
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }

 private:
  int scene_;
};

// The origin badge rides on the child's top edge and the right view just above its top right.
class OriginTab : public QWidget {
 public:
  OriginTab(QWidget* badge, QWidget* child, QWidget* right) : badge_(badge), right_(right) {
    auto* column = new QVBoxLayout(this);
    // Room above the child for the right view, 3 above the child's moved top.
    column->setContentsMargins(0, kRise + 9, 0, 0);
    // Only the child is in the layout. The badge and the right view overlap it and are placed by
    // hand in resizeEvent().
    column->addWidget(child);
    // Either view may be null. Becoming a child here hands over ownership, and raising puts the
    // view above the child it overlaps.
    for (QWidget* w : {badge_, right_}) {
      if (!w) continue;
      w->setParent(this);
      w->raise();
    }
  }

 protected:
  // The right view's place depends on the width, so both views are set again on each resize;
  // before the first one they have no proper place.
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (badge_) {
      badge_->adjustSize();
      // At y = 4, while the child starts at 3 + 9 = 12: the badge begins 8 above the child's edge
      // and reaches across it when taller than that.
      badge_->move(24, kRise + 1);
    }
    if (right_) {
      right_->adjustSize();
      // Sized first, because its own width is needed to end 20 before the right edge.
      right_->move(width() - 20 - right_->width(), 0);
    }
  }

 private:
  static constexpr int kRise = 3;
  QWidget* badge_;
  QWidget* right_;
};

// A note at 10 px, centred, in the label ink.
QWidget* noteRow(const QString& text) { return padded(noteText(text), {16, 4, 16, 4}); }

}  // namespace

QWidget* ModuleEditor::withOriginTab(QWidget* badge, QWidget* child, QWidget* right) {
  // With nothing to attach, the child comes back unwrapped and without the extra room above it.
  if (!badge && !right) return child;
  return new OriginTab(badge, child, right);
}

// Runs from the constructor, the timer or rebuildNow(). It ends early, with another set of
// sections, for the NAM output block, while the assets are not there, and for a block without a
// definition.
void ModuleEditor::build() {
  rebuild_->stop();
  // Kept for resizeEvent() to compare with and for sectionsOf() to size the knobs, so both speak
  // of the same width.
  builtWidth_ = width();
  Build b;
  // Phone wins when both flags are set; with neither it is the desktop layout.
  b.layout = params_.phone ? EditorLayout::phone : params_.tablet ? EditorLayout::tablet : EditorLayout::desktop;
  b.nam = container_.read(namModeProvider);
  const NamFeatures features = container_.read(namFeaturesProvider);
  b.state = container_.read(currentPresetStateProvider);
  b.block = moduleEditorBlockOf(params_.module, b.nam, features, b.state);
  b.slot = moduleEditorSlotOf(b.block);
  // This block has an editor of its own that needs neither the assets nor a definition. Its only
  // inputs are the params, so it stays through all other changes.
  if (b.nam && b.block == 10) {
    place({section<ModuleEditorParams>(
        "nam-out-editor", params_, [this](const ModuleEditorParams& p) -> QWidget* {
          return new NamOutEditor(container_, p.phone, p.knobSize);
        })});
    return;
  }
  const AsyncValue<std::shared_ptr<const DataAssets>> assets = container_.read(dataAssetsProvider);
  if (!assets.value() || !*assets.value()) {
    // Clears the column. The watch on the assets brings the next build once they have loaded.
    place({});
    return;
  }
  b.assets = *assets.value();
  const DataAssets& a = *b.assets;
  b.model = container_.read(effectiveDeviceModelProvider);
  b.cinderVane = container_.read(qorCinderVaneProvider);
  b.tempoV3 = container_.read(qorFeatureProvider(QorFeature::tempoV3));
  const QorFeature otherFeature = qorOtherModelsFeatureOf(b.model, b.block);
  // Which feature counts depends on the device and the block, so it is watched when it first comes
  // up. The set makes sure each is bound once; without it each build would add one more binding
  // for the same feature.
  if (watchedFeatures_.insert(otherFeature).second) watch(qorFeatureProvider(otherFeature));
  if (watchedFeatures_.insert(QorFeature::tempoV3).second) watch(qorFeatureProvider(QorFeature::tempoV3));
  const bool otherModels = container_.read(qorFeatureProvider(otherFeature));
  const SelectedEffects selected = container_.read(currentSelectedEffectsProvider);
  // Pushes one entry per block number, empty ones included, so that an index is the same as a
  // block number.
  for (int i = 0; i <= 10; ++i) {
    const Id* id = selected.find(i);
    b.selectedIds.push_back(id ? std::optional<Id>(*id) : std::nullopt);
  }
  // Needs a block from 0 to 10, the range filled just above.
  b.selectedId = b.selectedIds[static_cast<std::size_t>(b.block)];
  const ParameterValues parameters = container_.read(currentParametersProvider);
  if (const QorBlockValues* values = parameters.find(b.block)) b.values = *values;
  b.names = container_.read(userNamesProvider);
  if (b.nam) {
    // Merged over the user names: where both have a name for an id, the NAM name wins.
    for (const auto& [id, name] : container_.read(namFxNamesProvider)) b.names[id] = name;
  }
  b.title = moduleEditorTitleOf(b.block, b.nam, a.modules);
  b.fxLayout = container_.read(qorFxLayoutProvider);
  // Block 6 has a support flag of its own for its extras; the general one decides for the other
  // blocks.
  b.extras = b.block == 6 ? container_.read(qorChorusStereoSupportedProvider)
                          : container_.read(qorFxExtrasSupportedProvider);
  b.definition = effectiveDefinitionOf(a, {.block = b.block,
                                           .selectedId = b.selectedId,
                                           .model = b.model,
                                           .layout = b.fxLayout,
                                           .extras = b.extras,
                                           .cinderVane = b.cinderVane,
                                           .tempoV3 = b.tempoV3});
  if (!b.definition) {
    // The message is both the key and the input, so another block's title makes a new widget.
    // place() parks the lasting areas before the old column goes.
    place({section<QString>(b.title + " — no decoded effect", b.title + " — no decoded effect",
                            [](const QString& text) -> QWidget* {
                              auto* t = new KitText(text, kitFont(13, 500));
                              t->setObjectName("no-decoded-effect");
                              return padded(t, {16, 16, 16, 16});
                            })});
    return;
  }
  b.loading = container_.read(presetLoadingProvider);
  b.connected = container_.read(connectionStateProvider);
  const bool eqModels = container_.read(qorEqModelsSupportedProvider);
  const bool fxModels = container_.read(qorFxModelsSupportedProvider);
  const bool pitchModels = container_.read(qorPitchModelsSupportedProvider);
  if (b.selectedId) {
    b.fxReadOnly = qorFxReadOnly(a, b.block, *b.selectedId, fxModels);
    b.pitchReadOnly = qorPitchReadOnly(a.qorPitchModels, b.block, *b.selectedId, pitchModels);
    b.eqReadOnly = qorEqReadOnly(a, b.block, *b.selectedId, eqModels);
  }
  // Has to follow the read-only flags, because it is false for a block that is already read-only
  // as an effect.
  b.otherModel = otherModelNoteApplies(a.capabilities, b.model, b.block, b.selectedId, b.fxReadOnly, otherModels);
  // Loading counts as read-only: a value set in the middle of a load would belong to neither the
  // old nor the new preset.
  b.readOnly = b.loading || b.fxReadOnly || b.pitchReadOnly || b.eqReadOnly || b.otherModel;
  const QorUserSlots userSlots = container_.read(qorUserSlotsProvider);
  b.picker = pickerListOf(a, {.block = b.block,
                              .selectedId = b.selectedId,
                              .namEdition = b.nam,
                              .model = b.model,
                              .eqModels = eqModels,
                              .fxModels = fxModels,
                              .otherModels = otherModels,
                              .pitchModels = pitchModels,
                              .cloneSlots = userSlots.clone,
                              .irSlots = userSlots.ir});
  b.modelName = b.selectedId ? QString::fromStdString(effectDisplayName(*b.selectedId, a.library, b.names))
                             : QString::fromStdString(b.definition->name);
  const QorState qor = container_.read(qorControllerProvider);
  // False until the capabilities are known, so slots up to the fifth then get the ordinary slot
  // actions.
  b.longNames = qor.caps && qor.caps->longNames;
  b.stompOn = container_.read(qorStompProvider);
  b.irAfterClone = container_.read(qorIrAfterCloneProvider);
  b.expSupported = container_.read(qorMidiPedalsSupportedProvider);
  b.picturesAllowed = b.model != DeviceModel::unknown && !b.nam;
  b.pics = qorPedalPicsNow(container_);
  const AsyncValue<AmpCabInfoTable> infos = container_.read(ampCabInfoProvider);
  b.looks = editorLooksOf(
      {.block = b.block, .selectedId = b.selectedId, .picturesAllowed = b.picturesAllowed, .pics = b.pics,
       .infos = infos.value()});
  b.ampLook = container_.read(ampLookProvider);
  if (b.looks.info) {
    // A cab is paired with amps and an amp with cabs, so the partners come from the other one of
    // the two blocks.
    const int pairBlock = b.looks.info->isCab ? kAmpBlock : kIrBlock;
    b.pairs = pairNamesOf(*b.looks.info, a.capabilities.availableEffectIds(a.commands, b.model, pairBlock, otherModels),
                          a.library);
  }
  // Done before the sections are made, so the picker's thumbnails can come out of the cache.
  if (b.picturesAllowed && !b.pics.empty()) QorPedalThumb::precache(this, b.pics);
  b.tempo = syncTempoOf(container_.read(qorTempoProvider), container_.read(qorTempoGlobalProvider));
  b.pedalsBlocked = container_.read(qorPedalsBlockedProvider);
  b.footswitchView = container_.read(qorFootswitchViewProvider);
  b.stompCapacity = container_.read(qorStompCapacityProvider);
  b.stompEditing = container_.read(qorStompEditingProvider);
  b.scenesSupported = container_.read(qorScenesSupportedProvider);
  b.sceneOnOffSupported = container_.read(qorSceneOnOffSupportedProvider);
  // Left empty without support, so later code can test this one optional instead of both values.
  if (b.scenesSupported) b.scenes = container_.read(qorScenesProvider);
  place(sectionsOf(b));
}

// ---- header ----

namespace {

// All that the picker shows. Being compared as a whole, it lets a knob's new value leave the
// picker and its open list alone.
struct PickerInputs {
  int block = 0;
  // Parallel to `labels`: the same index means the same model.
  std::vector<Id> ids{};
  QStringList labels{};
  // May be none; the arrows are then not shown and the label is empty.
  std::optional<Id> selected{};
  QString selectedLabel{};
  bool loading = false;
  bool phone = false;
  std::vector<std::pair<Id, ModelOrigin>> badges{};
  std::vector<std::pair<Id, QorPedalPic>> thumbs{};
  bool arrows = false;
  bool operator==(const PickerInputs&) const = default;
};

}  // namespace

struct ModuleEditor::HeaderInputs {
  EditorLayout layout = EditorLayout::desktop;
  int block = 0;
  int slot = 0;
  QString title{};
  bool ownRow = false;
  // Compared even where the picker has its own row, so a picked model remakes the header as well
  // as that row.
  PickerInputs picker{};
  bool on = false;
  bool loading = false;
  bool stompShown = false;
  bool stompValue = false;
  bool stompEnabled = false;
  // Filled on the desktop layout only; the compact headers have no look switches.
  std::vector<QString> lookLabels{};
  bool ampLook = false;
  // The scene whose own on/off the switch shows: its dot follows the label.
  std::optional<int> dot{};
  bool sceneSwitch = false;
  // The scene views read the scenes when made: a change of them makes the header anew.
  std::optional<QorScenesState> scenes{};
  // Where switching STOMP on puts the block.
  FootswitchAssignment stompTarget = FootswitchAssignment::fs1;
  bool operator==(const HeaderInputs&) const = default;
};

// Holds no parameter values on purpose: the knob area is updated in place by setKnobArea(), and
// values in here would remake the middle with each turn of a knob.
struct ModuleEditor::MiddleInputs {
  EditorLayout layout = EditorLayout::desktop;
  EditorLooks looks{};
  bool ampLook = false;
  QString modelName{};
  double width = 0;  // only where a picture stands beside the block
  int paramCount = 0;
  double extraWeight = 0;
  double maxKnob = 100;
  int block = 0;
  std::optional<QString> rvbHint{};
  bool dock = false;
  std::optional<QString> expHint{};
  bool operator==(const MiddleInputs&) const = default;
};

struct ModuleEditor::EqInputs {
  int block = 0;
  // Compared by pointer, not by content: another model object means another curve section.
  std::shared_ptr<const EqCurveModel> model{};
  // Emptied in the copy that place() compares, so new values alone do not remake the curve.
  EqValues values{};
  std::map<Id, EffectParameter> parameters{};
  // The bands whose scene values the curve edits, in the playing scene.
  std::set<Id> sceneBands{};
  // Stays 0 while no band has usable scene values; it is read for bands in `sceneBands` only.
  int activeScene = 0;
  bool on = false;
  bool loading = false;
  bool phone = false;
  bool operator==(const EqInputs&) const = default;
};

struct ModuleEditor::CardsInputs {
  EditorLooks looks{};
  std::vector<std::pair<Id, QString>> pairs{};
  EditorLayout layout = EditorLayout::desktop;
  bool loading = false;
  std::optional<ModelOrigin> origin{};
  QString originText{};
  bool operator==(const CardsInputs&) const = default;
};

struct ModuleEditor::DescriptionInputs {
  std::optional<ModelOrigin> origin{};
  QString originText{};
  QString description{};
  int block = 0;
  // The pitch model whose starting points the panel on the description's tab offers.
  std::optional<Id> pitchId{};
  // Follows the build's read-only flag, so the section is made anew when a load begins and when it
  // ends.
  bool pitchEnabled = false;
  // Keeps the pitch table alive for the panel. Freshly loaded assets differ as a pointer and
  // remake the section.
  std::shared_ptr<const DataAssets> assets{};
  bool operator==(const DescriptionInputs&) const = default;
};

namespace {

// Turns the shown ids into labels, badges and thumbnails. Both the header and pickerOwnRow() use
// it, so what is measured is what is drawn.
PickerInputs pickerInputsOf(const DataAssets& assets, int block, const PickerList& list, std::optional<Id> selected,
                            const std::map<Id, std::string>& names, bool loading, bool phone, DeviceModel model,
                            bool picturesAllowed, const std::map<Id, QorPedalPic>& pics) {
  PickerInputs p{.block = block, .selected = selected, .loading = loading, .phone = phone};
  p.ids = list.shown;
  for (const Id id : p.ids) {
    p.labels << pickerItemLabel(id, block, assets.library, names);
    // Needs both an origin and a list badge for the model; an origin alone shows on the
    // description but not in the list.
    const std::optional<ModelOrigin> origin = assets.capabilities.originOf(model, block, id);
    if (origin && assets.capabilities.listBadge(model, block, id)) p.badges.emplace_back(id, *origin);
  }
  p.selectedLabel = selected ? pickerItemLabel(*selected, block, assets.library, names) : QString();
  const bool effectBlock = block == 0 || block == 1 || block == 2 || block == 6;
  // In the IR block pictures need a selected cab from outside the user slots. Since the shown list
  // follows the selected kind, a list of user IRs gets none.
  const bool ampOrCab = block == kAmpBlock || (block == kIrBlock && selected && !isUserIrId(*selected));
  if (picturesAllowed && (effectBlock || ampOrCab)) {
    // Ids without a picture are skipped, so the thumbnails may be fewer than the ids; they are
    // looked up by id, not by index.
    for (const Id id : p.ids) {
      const auto it = pics.find(id);
      if (it != pics.end()) p.thumbs.emplace_back(id, it->second);
    }
  }
  // The same conditions under which steppedModel() finds an id, so an arrow on screen has
  // somewhere to go.
  p.arrows = p.ids.size() >= 2 && selected && std::find(p.ids.begin(), p.ids.end(), *selected) != p.ids.end();
  return p;
}

}  // namespace

bool ModuleEditor::pickerOwnRow(const Build& b) const {
  // The other layouts leave the picker in the header, whatever the width.
  if (b.layout != EditorLayout::phone) return false;
  const PickerInputs p = pickerInputsOf(*b.assets, b.block, b.picker, b.selectedId, b.names, b.loading, true, b.model,
                                        b.picturesAllowed, b.pics);
  // Counts the shown ids, as pickerWidget() does when it chooses between a dropdown and a plain
  // name.
  const bool dropdown = p.ids.size() >= 2;
  const bool badge = b.selectedId && b.assets->capabilities.listBadge(b.model, b.block, *b.selectedId).has_value();
  // Uses the editor's present width and measures title and label in the fonts they are drawn with.
  // The switches are counted by the same conditions that sectionsOf() uses for the header.
  return phonePickerOwnRow({.maxWidth = static_cast<double>(width()),
                            .titleWidth = QFontMetricsF(titleFont(true)).horizontalAdvance(b.title),
                            .stompShown = b.stompOn && b.state.has_value(),
                            .sceneShown = sceneSwitchShown(b),
                            .dropdown = dropdown,
                            .arrows = p.arrows,
                            .labelWidth = pickerLabelWidth(p.selectedLabel),
                            .listBadge = badge});
}

// Works out the value of the on/off switch in three steps: the preset's state, then the base kept
// with a playing scene, then the scene's own on/off. The header and the EQ curve both take it from
// here, so they agree.
bool ModuleEditor::shownOnOf(const Build& b) {
  const QorScenesState* scenes = b.scenes ? &*b.scenes : nullptr;
  bool base = false;
  bool stompMember = false;
  if (b.state) {
    // The preset stores its states by module name, so the slot is translated first. A name the
    // preset does not hold counts as off.
    const std::string name = b.assets->modules.nameOf(b.slot).value_or("M" + std::to_string(b.block));
    const bool* on = b.state->moduleStates.find(name);
    base = on && *on;
    stompMember = qorSceneStompMember(b.slot, b.state->fs1Mask, b.state->fs2Mask);
  }
  // While scene 1 or 2 plays, the base is read from the scenes' own mask, where there is one, in
  // place of the preset's state.
  if (b.sceneOnOffSupported && scenes && (scenes->active == 1 || scenes->active == 2) && scenes->baseOnMask) {
    // One bit per slot: with mask 10 (binary 1010), slot 3 gives 10 >> 3 = 1, on, and slot 2 gives
    // 2 & 1 = 0, off.
    base = ((*scenes->baseOnMask >> b.slot) & 1) != 0;
  }
  // Gets the base and decides whether the scene's value replaces it, for which it must also know
  // if the block is in a STOMP group.
  return qorSceneShownOn(base, b.sceneOnOffSupported, b.slot, scenes, stompMember);
}

bool ModuleEditor::sceneSwitchShown(const Build& b) {
  // A block without a knob or band that a scene can hold has no use for the switch. The definition
  // must be present, as it is after build()'s early exits.
  return b.scenesSupported && !qorSceneParams(*b.definition).empty();
}

void ModuleEditor::pickModel(int block, Id id) {
  // Remembered before the change is started, and for the IR block alone.
  if (block == kIrBlock) rememberIrChoice(container_, id);
  // Started and not waited for; the text names the task. The picker shows the new model when the
  // provider reports it.
  detach(setEffectType(container_, block, id), "picking a model");
}

namespace {

QWidget* pickerWidget(const PickerInputs& p, const std::function<void(Id)>& pick) {
  auto* holder = new ScreenInk;
  holder->setObjectName("model-picker-row");
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  const auto arrow = [&](const char* icon, const char* key, const char* tip, int step) {
    ZumbIconButton::Params params{.icon = icon,
                                  .size = p.phone ? 20.0 : 22.0,
                                  .padding = p.phone ? QMarginsF(4, 4, 4, 4) : QMarginsF(6, 6, 6, 6),
                                  .semanticLabel = tip};
    // While loading, or with nothing selected, the button is made without a handler and a press
    // does nothing.
    if (!p.loading && p.selected) {
      // The list and the selected id are copies. They cannot go out of date, since a change of
      // either makes a new picker.
      params.onPressed = [pick, ids = p.ids, selected = *p.selected, step] {
        // Wraps at the ends: from the last of the ids a step of 1 picks the first.
        if (const std::optional<Id> next = steppedModel(ids, selected, step)) pick(*next);
      };
    }
    auto* button = new ZumbIconButton(std::move(params));
    button->setObjectName(key);
    button->setToolTip(tip);
    return button;
  };
  if (p.arrows) row->addWidget(arrow("chevron_left", "model-prev", "Previous model", -1));
  // With one id or none there is nothing to choose, so a plain name stands in place of the
  // dropdown.
  if (p.ids.size() < 2) {
    auto* name = new KitText({.spans = {{p.selectedLabel}},
                              .font = kitFont(p.phone ? 15 : 16, 600, 0.8),
                              .ink = [](const AppTheme& theme) { return qcolor(theme.ink); },
                              .maxLines = 2});
    name->setObjectName("model-name");
    row->addWidget(name, 1);
  } else {
    ZumbDropdownParams<Id> params;
    params.value = p.selected;
    // Joins label and id by their shared index.
    for (int i = 0; i < p.labels.size(); ++i) params.items.push_back({p.labels[i], p.ids[static_cast<std::size_t>(i)]});
    params.onChanged = pick;
    params.enabled = !p.loading;
    params.height = 40;
    params.multiline = true;
    params.compact = p.phone;
    for (const auto& [id, origin] : p.badges) {
      // A function and not a widget: the dropdown can make a badge whenever it needs one, and the
      // thumbnails below work the same way.
      params.badges[id] = [origin] { return static_cast<QWidget*>(new ModelOriginBadge(origin)); };
    }
    // No room is kept for badges when none of the models has one; thumbnails follow the same rule.
    params.badgeWidth = p.badges.empty() ? 0 : 46;
    for (const auto& [id, pic] : p.thumbs) {
      params.thumbnails[id] = [pic] { return static_cast<QWidget*>(new QorPedalThumb(pic)); };
    }
    params.thumbnailSize = p.thumbs.empty() ? 0 : QorPedalThumb::side;
    auto* dropdown = new ZumbDropdown<Id>(std::move(params));
    dropdown->setObjectName("model-picker");
    row->addWidget(dropdown);
  }
  if (p.arrows) row->addWidget(arrow("chevron_right", "model-next", "Next model", 1));
  // The phone's picker stands at the left of the room it gets.
  if (p.phone) row->addStretch(1);
  return holder;
}

}  // namespace

namespace {

QWidget* titleText(const QString& title, bool phone) {
  auto* t = new KitText({.spans = {{title}},
                         .font = titleFont(phone),
                         .ink = [](const AppTheme& theme) { return qcolor(theme.labelInk); },
                         .maxLines = 1});
  t->setObjectName("editor-title");
  // Holds the title at the width of its text, so a long model name takes its room from the picker
  // and not from the title.
  t->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  return t;
}

}  // namespace

// Lays the same pieces out in one of two ways: the desktop row with full switches and the look
// switches, or a compact row for phone and tablet.
QWidget* ModuleEditor::headerWidget(const HeaderInputs& h) {
  const bool phone = h.layout == EditorLayout::phone;
  // Copies the block number, so that a pick goes to the block this header was made for.
  const auto pick = [this, block = h.picker.block](Id id) { pickModel(block, id); };
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setSpacing(0);
  const int slot = h.slot;
  const auto onOff = [&](bool compact) {
    BlockHeaderToggle::Params params{.compact = compact, .label = "OFF/ON", .value = h.on};
    // Without a handler while loading; the switch still shows its value.
    if (!h.loading) {
      params.onChanged = [this, slot](bool on) {
        // The switch does not change the preset itself. The request goes out, and the header is
        // made anew when the state comes back changed.
        detach(qorToggleModuleFromUi(container_, slot, on), "switching a block");
      };
    }
    if (h.dot) params.trailing = new SceneDot(*h.dot);
    auto* toggle = new BlockHeaderToggle(std::move(params));
    toggle->setObjectName("header-on-off");
    return toggle;
  };
  const auto stomp = [&](bool compact) {
    BlockHeaderToggle::Params params{.compact = compact, .label = "STOMP", .value = h.stompValue};
    if (h.stompEnabled) {
      // Switching on assigns the prepared target, switching off assigns none. The target was
      // worked out when the header's inputs were made.
      params.onChanged = [this, slot, target = h.stompTarget](bool on) {
        detach(qorAssignFootswitchFromUi(this, container_, slot, on ? target : FootswitchAssignment::none),
               "assigning a footswitch");
      };
    }
    auto* toggle = new BlockHeaderToggle(std::move(params));
    toggle->setObjectName("header-stomp");
    return toggle;
  };
  const auto sceneSwitch = [&](bool compact) { return new QorSceneSwitch(container_, h.block, h.slot, compact); };
  if (h.layout == EditorLayout::desktop) {
    row->setContentsMargins(16, 12, 16, 8);
    row->addWidget(titleText(h.title, false), 0, Qt::AlignVCenter);
    row->addSpacing(6);
    row->addWidget(onOff(false), 0, Qt::AlignVCenter);
    row->addSpacing(8);
    // A stretch on either side centres the picker in the room that title and switches leave.
    row->addStretch(1);
    row->addWidget(pickerWidget(h.picker, pick), 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addSpacing(8);
    if (h.sceneSwitch) {
      row->addWidget(sceneSwitch(false), 0, Qt::AlignVCenter);
      row->addSpacing(6);
    }
    if (h.stompShown) {
      row->addWidget(stomp(false), 0, Qt::AlignVCenter);
      row->addSpacing(6);
    }
    for (const QString& label : h.lookLabels) {
      // Both kinds of look label switch the one amp look setting; only the text and the object
      // name differ.
      auto* look = new BlockHeaderToggle(
          {.label = label, .value = h.ampLook, .onChanged = [this](bool on) { setAmpLook(container_, on); }});
      look->setObjectName(label == "PEDAL LOOK" ? "header-pedal-look" : "header-amp-look");
      row->addWidget(look, 0, Qt::AlignVCenter);
    }
    return box;
  }
  const int gap = phone ? 4 : 8;
  row->setContentsMargins(16, 12, 16, 4);
  row->addWidget(titleText(h.title, phone), 0, Qt::AlignVCenter);
  row->addSpacing(gap);
  if (h.ownRow) {
    // The picker stands in a section below, and the stretch fills its place so that the switches
    // stay at the right edge.
    row->addStretch(1);
  } else if (phone) {
    // Takes all the spare width on the phone; pickerWidget() then keeps the picker at the left of
    // it.
    row->addWidget(pickerWidget(h.picker, pick), 1, Qt::AlignVCenter);
  } else {
    row->addStretch(1);
    row->addWidget(pickerWidget(h.picker, pick), 0, Qt::AlignVCenter);
    row->addStretch(1);
  }
  row->addSpacing(gap);
  row->addWidget(onOff(true), 0, Qt::AlignVCenter);
  if (h.stompShown) {
    row->addSpacing(phone ? 8 : 14);
    row->addWidget(stomp(true), 0, Qt::AlignVCenter);
  }
  if (h.sceneSwitch) {
    row->addSpacing(phone ? 8 : 14);
    row->addWidget(sceneSwitch(true), 0, Qt::AlignVCenter);
  }
  return box;
}

// ---- knob area ----

namespace {

QWidget* switchCell(const QString& label, double height, bool value, std::function<void(bool)> onChanged) {
  return new PanelCell(new ZumbToggle({.value = value, .onChanged = std::move(onChanged), .height = 40}),
                       {.label = label, .height = height, .sidePadding = 8});
}

// Writes ids as one text, such as "416,417", so a whole list can be part of a cell's signature.
QString idsText(const std::vector<Id>& ids) {
  QStringList parts;
  for (const Id id : ids) parts << QString::number(id);
  return parts.join(',');
}

}  // namespace

// Works out which cells the block has and how large they are, describes each by key, and hands
// them to the lasting area, which keeps those whose key and signature stay. `maxWidth` none means
// that the width is not bounded.
void ModuleEditor::setKnobArea(const Build& b, std::optional<double> maxWidth) {
  ProviderContainer& c = container_;
  const EffectDefinition& definition = *b.definition;
  const bool phone = b.layout == EditorLayout::phone;
  const bool cloneCell = b.slot == kAmpBlock && b.state && !b.nam;
  const bool userIrCell = b.block == kIrBlock && b.state.has_value();
  // At most one wide cell is weighed, as 1.6 knobs. sectionsOf() applies the same test for the
  // picture's split, and the two must agree.
  const double extra = cloneCell || userIrCell ? kWideCellWeight : 0;
  // All parameters of the definition, shown or not, as sectionsOf() counts them for the split. The
  // cell count below takes the shown ones only.
  const int paramCount = static_cast<int>(definition.alg.size());
  const bool ampFaceOn = b.looks.ampFaceOn(b.ampLook);
  const std::optional<TapTempoSetup> tap = tapTempoSetupOf(b.block, b.tempoV3, definition, b.values, b.cinderVane);
  // The tap-tempo control goes before the faceplate row, and a phone does not use the row.
  const bool faceRow = ampFaceOn && !phone && !tap;

  std::vector<EffectParameter> shownParams;
  for (const EffectParameter& p : definition.alg) {
    // The filter sees the whole definition besides the single parameter, and keeps the
    // definition's order.
    if (parameterShown(b.block, definition, p, b.cinderVane, b.nam, b.tempoV3)) shownParams.push_back(p);
  }
  const std::optional<int> irSlot = b.block == kIrBlock && b.selectedId ? userIrSlotIndex(*b.selectedId) : std::nullopt;
  const std::optional<int> cloneSlot =
      b.block == kCloneBlock && b.selectedId ? cloneSlotIndex(*b.selectedId) : std::nullopt;
  const bool namCells = b.nam && b.block == kCloneBlock;
  // This cell and the header's STOMP switch exclude each other: one needs STOMP to be off, the
  // other on.
  const bool footswitch = b.state && showFootswitchUi(c) && !b.stompOn;
  // Needed before the cells exist, because the knob size depends on it. It must match the cells
  // pushed below: a new kind of cell has to be added in both places.
  const int cellCount = (cloneCell ? 1 : 0) + (userIrCell ? 1 : 0) + (irSlot ? 1 : 0) + (cloneSlot ? 1 : 0) +
                        static_cast<int>(shownParams.size()) + (namCells ? 2 : 0) + (footswitch ? 1 : 0);

  KnobSizing sizing = knobAreaSizing(b.layout, ampFaceOn, maxWidth, paramCount, extra, params_.knobSize);
  if (faceRow) {
    const double shrunk = ampFaceKnobSize(sizing.knobSize, maxWidth, cellCount);
    // Only ever shrinks. Setting `fitted` too passes the size on to the parameter controls, which
    // would otherwise not learn of it.
    if (shrunk < sizing.knobSize) sizing = {.knobSize = shrunk, .fitted = shrunk};
  }
  const double knob = sizing.knobSize;
  // Slot actions talk to the pedal, so unlike the knobs they also depend on the connection.
  const bool slotsEnabled = b.connected && !b.loading;
  // The closures stored in the cells copy their values out of `b`, which is gone after the build;
  // only the container is held by reference.
  std::vector<KnobAreaCell> cells;

  if (cloneCell) {
    const bool value = b.state->isCloneMode;
    std::function<void(bool)> onChanged;
    // Stays empty while loading, which leaves the switch without a handler. The loading flag is
    // therefore part of the signature.
    if (!b.loading) onChanged = [&c](bool on) { detach(setAmpMode(c, on), "switching the clone mode"); };
    // There is no `update`, so the signature must name all that the cell was built from; a value
    // left out would leave an outdated cell standing.
    cells.push_back({.key = "clone-mode",
                     .make = [=] { return switchCell("Clone Mode", knob, value, onChanged); },
                     .signature = QStringLiteral("%1|%2|%3").arg(value).arg(b.loading).arg(knob)});
  }
  if (userIrCell) {
    const bool value = b.selectedId && isUserIrId(*b.selectedId);
    std::function<void(bool)> onChanged;
    if (!b.loading) {
      // Gets the full list and not the shown one, because the change goes from one kind of IR to
      // the other and the shown list holds just one kind.
      onChanged = [&c, current = b.selectedId, ids = b.picker.all](bool on) {
        detach(setUserIrMode(c, on, current, ids), "switching the user IR");
      };
    }
    // The handler keeps the selected id and the list, so both are in the signature though neither
    // is drawn.
    cells.push_back({.key = "user-ir",
                     .make = [=] { return switchCell("User IR", knob, value, onChanged); },
                     .signature = QStringLiteral("%1|%2|%3|%4|%5")
                                      .arg(value)
                                      .arg(b.loading)
                                      .arg(knob)
                                      .arg(b.selectedId.value_or(0))
                                      .arg(idsText(b.picker.all))});
  }
  const auto slotCell = [&](QorKind kind, int index) {
    // Both slot numbers exist only with a selected id, so it can be dereferenced here.
    const QString name = QString::fromStdString(effectDisplayName(*b.selectedId, b.assets->library, b.names));
    const QString signature = QStringLiteral("%1|%2").arg(slotsEnabled).arg(name);
    const bool ir = kind == QorKind::ir;
    // The two kinds of slot actions have different keys, so a change between them gives a fresh
    // cell and not a kept one of the wrong kind.
    if (usesQorSlotActions(index, b.longNames)) {
      cells.push_back({.key = QString(ir ? "qor-ir-slot-%1" : "qor-clone-slot-%1").arg(index),
                       .make = [=, &c] { return new QorSlotActionsCell(c, kind, index, slotsEnabled, name); },
                       .signature = signature});
      return;
    }
    cells.push_back({.key = QString(ir ? "ir-slot-%1" : "clone-slot-%1").arg(index),
                     .make = [=, &c]() -> QWidget* {
                       const UserSlotActions::Params params{.slot = index, .enabled = slotsEnabled, .name = name};
                       if (ir) return new UserIrActions(c, params);
                       return new UserProfileActions(c, params);
                     },
                     .signature = signature});
  };
  if (irSlot) slotCell(QorKind::ir, *irSlot);
  if (cloneSlot) slotCell(QorKind::clone, *cloneSlot);

  // One set of handlers for all knobs of the block, copied into each cell. An ordinary edit goes
  // to the preset, a scene edit to the scenes.
  ParameterControlActions actions{
      .setParameter = [&c](int block, Id algId, double value) {
        detach(setParameter(c, block, algId, value), "setting a parameter");
      },
      .setSceneValue = [&c](int block, Id algId, int scene, std::optional<double> value) {
        c.notifier(qorScenesProvider).setValue(block, algId, scene, value);
      },
      .selectScene = [&c](int scene) { detach(c.notifier(qorScenesProvider).select(scene), "scene select"); }};
  // Without pedal support the target stays unset, and a knob has no way to be tied to an
  // expression pedal.
  if (b.expSupported) {
    actions.pedalTarget = [&c](int block, Id algId, const QString& name, double position, PedalKnobBuilder builder) {
      return qorPedalKnobTarget(c, block, algId, name, position, builder);
    };
  }
  for (const EffectParameter& p : shownParams) {
    // None for a parameter the preset holds no value for; the control then starts from the
    // default.
    const Number* value = b.values.find(p.algId);
    ParameterControlInput input{.block = b.block,
                                .parameter = p,
                                .value = value ? value->toDouble() : p.defaultValue.toDouble(),
                                .readOnly = b.readOnly,
                                .blockValues = b.values,
                                .ampFaceOn = ampFaceOn,
                                .phone = phone,
                                .fittedKnobSize = sizing.fitted,
                                .editorKnobSize = params_.knobSize,
                                .definition = definition,
                                .selectedId = b.selectedId,
                                .selectedIds = b.selectedIds,
                                .cinderVane = b.cinderVane,
                                .expSupported = b.expSupported,
                                .tempoV3 = b.tempoV3,
                                .scenes = b.scenes,
                                .display = knobDisplayOf(*b.assets, b.block, b.selectedId, p.algId, b.fxLayout, b.extras),
                                .tempo = b.tempo};
    // The key holds block, model and parameter, so the same knob is kept while its value changes
    // and a drag goes on. The cast in `update` relies on such keys being used for parameter
    // controls alone.
    cells.push_back({.key = parameterKey(b.block, b.selectedId, p),
                     .make = [input, actions] { return new ParameterControl(input, actions); },
                     .update = [input, actions](QWidget* w) { static_cast<ParameterControl*>(w)->set(input, actions); }});
  }
  if (namCells) {
    ProviderContainer* container = &c;
    cells.push_back({.key = "nam-slot-actions", .make = [=] { return new NamSlotActionsCell(*container, slotsEnabled); },
                     .signature = QString::number(slotsEnabled)});
    cells.push_back({.key = "nam-models", .make = [=] { return new NamModelsCell(*container, slotsEnabled); },
                     .signature = QString::number(slotsEnabled)});
  }
  if (footswitch) {
    const int slot = b.slot;
    // Part of the signature below, since the cell has no other way to show a changed note.
    const std::optional<std::string> note = qorFootswitchNote(b.footswitchView, slot);
    const FootswitchCell::Params fs{
        .slot = slot,
        .fs1Mask = b.state->fs1Mask,
        .fs2Mask = b.state->fs2Mask,
        .enabled = !b.loading && !b.stompEditing,
        .onChanged = [this, &c, slot](FootswitchAssignment assignment) {
          // Read at the tap: STOMP may have come on since the cell was built.
          if (c.read(qorStompProvider)) {
            detach(qorAssignFootswitchFromUi(this, c, slot, assignment), "assigning a footswitch");
            return;
          }
          detach(setModuleFootswitch(c, slot, assignment), "assigning a footswitch");
        },
        .capacity = 3,
        .label = "Foot Switch",
        .note = note ? std::optional<QString>(QString::fromStdString(*note)) : std::nullopt};
    // The masks are in the signature because the cell draws the assignment from them; an
    // assignment changed elsewhere remakes the cell.
    cells.push_back({.key = "foot-switch",
                     .make = [fs] { return new FootswitchCell(fs); },
                     // The key stays from block to block: the slot tells one block's cell from another's.
                     .signature = QStringLiteral("%1|%2|%3|%4|%5")
                                      .arg(slot)
                                      .arg(fs.fs1Mask)
                                      .arg(fs.fs2Mask)
                                      .arg(fs.enabled)
                                      .arg(fs.note.value_or(QString()))});
  }

  // The plan and the width are filled for balanced rows only; the other two kinds leave them at
  // their defaults.
  KnobArrangement arrangement{.phone = phone};
  if (tap) {
    const int block = b.block;
    arrangement.kind = KnobArrangement::Kind::tapTempo;
    arrangement.tap = *tap;
    // A tap writes its milliseconds to parameter 1 of the block like any other edit, and the next
    // build brings the value back into the control.
    arrangement.onTap = [&c, block](int ms) { detach(setParameter(c, block, 1, ms), "setting the delay time"); };
  } else if (faceRow) {
    arrangement.kind = KnobArrangement::Kind::ampFaceRow;
  } else {
    // An unbounded width becomes 1e9 for the plan, wide enough for any number of cells. The
    // arrangement itself keeps none, so that the rows are not fitted to a made-up width.
    arrangement.plan = knobRowPlan(maxWidth.value_or(1e9), sizing.cellWidth(), static_cast<int>(cells.size()), extra,
                                   phone);
    arrangement.maxWidth = maxWidth;
  }
  // Set in each build, because the params may carry another key than before.
  knobArea_->setObjectName(params_.knobAreaKey.isEmpty() ? QStringLiteral("knob-area") : params_.knobAreaKey);
  knobArea_->set(std::move(cells), std::move(arrangement));
}

// ---- the middle: knob area, hints, dock ----

void ModuleEditor::rescueLasting(QWidget* leaving) {
  for (QWidget* lasting : {static_cast<QWidget*>(knobArea_), static_cast<QWidget*>(selectorArea_)}) {
    // Does nothing for a null widget or for an area that stands elsewhere, so it can be called for
    // each widget that leaves.
    if (!leaving || !leaving->isAncestorOf(lasting)) continue;
    lasting->hide();
    // Deleting a widget deletes its children. Without this move the area would go too, and the
    // editor would be left with a pointer to a deleted widget.
    lasting->setParent(parking_);
  }
}

// Called from place() while the former middle still stands. It takes the two lasting areas over
// into a new frame instead of building them again.
QWidget* ModuleEditor::middleWidget(const MiddleInputs& m) {
  // The placed list still holds the old widgets at this point. Freeing the areas from them first
  // means that deleting the old middle later does not touch their new place.
  for (const Placed& p : placed_) rescueLasting(p.widget);
  auto* column = new QWidget;
  column->setObjectName("editor-middle");
  auto* lines = new QVBoxLayout(column);
  lines->setContentsMargins(0, 0, 0, 0);
  lines->setSpacing(0);
  auto* area = new QWidget;
  auto* areaLine = new QVBoxLayout(area);
  areaLine->setContentsMargins(0, 0, 0, 0);
  areaLine->addWidget(knobArea_);
  // Needed because the rescue hid it.
  knobArea_->show();
  // Only the knob area goes onto the amp's face; the hints, the dock and the selector area stay
  // outside it.
  lines->addWidget(withAmpLook(container_, m.looks, m.ampLook, m.layout, m.modelName, area));
  if (m.rvbHint) {
    QWidget* hint = noteRow(*m.rvbHint);
    hint->setObjectName("note-rvb-freeze");
    lines->addWidget(hint);
  }
  if (m.dock) lines->addWidget(new QorPedalDock(container_, m.layout == EditorLayout::tablet, m.block));
  if (m.expHint) {
    QWidget* hint = noteRow(*m.expHint);
    hint->setObjectName("note-exp");
    lines->addWidget(hint);
  }
  lines->addWidget(selectorArea_);
  // Reads the plan from the input that sectionsOf() has set just before, so that call must come
  // before the section is made.
  selectorArea_->setVisible(selectorArea_->plan().form != SelectorAreaForm::none);
  // The picture goes around the whole column, and gets the same count, weight and knob limit that
  // the width split was made with.
  return withPedalPicture(m.looks, m.ampLook, m.layout,
                          {.width = m.width, .paramCount = m.paramCount, .extraWeight = m.extraWeight,
                           .maxKnob = m.maxKnob},
                          column);
}

// ---- the EQ curve ----

std::optional<ModuleEditor::EqInputs> ModuleEditor::eqInputsOf(const Build& b) {
  // No curve for another block, for an EQ the firmware cannot play, or, below, for a model without
  // a curve; the section is then left out.
  if (b.block != kEqBlock || b.eqReadOnly) return std::nullopt;
  std::shared_ptr<const EqCurveModel> model = eqCurveModelFor(b.selectedId, &b.assets->qorEqModels);
  if (!model) return std::nullopt;
  EqInputs e{.block = b.block,
             .model = std::move(model),
             .on = shownOnOf(b),
             .loading = b.loading,
             .phone = b.layout == EditorLayout::phone};
  for (const EffectParameter& p : b.definition->alg) {
    e.parameters[p.algId] = p;
    const Number* value = b.values.find(p.algId);
    const double base = value ? value->toDouble() : p.defaultValue.toDouble();
    const std::optional<KnobScenes> scenes =
        b.scenes ? qorKnobScenes(*b.scenes, b.block, p, base, b.selectedIds) : std::nullopt;
    // Without scene values, or with values that belong to another model, the band shows the
    // preset's value and is edited there.
    if (!scenes || scenes->stale) {
      e.values[p.algId] = base;
      continue;
    }
    e.values[p.algId] = scenes->shown(scenes->active);
    // Marks the band so that edits go to the playing scene, the same place its shown value came
    // from.
    e.sceneBands.insert(p.algId);
    e.activeScene = scenes->active;
  }
  return e;
}

// Used when the curve is made and again for each update in place, so both ways give it the same
// handlers and sizes.
EqCurve::Params ModuleEditor::eqCurveParams(const EqInputs& e) {
  ProviderContainer& c = container_;
  return {.model = e.model,
          .values = e.values,
          .parameters = e.parameters,
          .onChanged =
              [&c, block = e.block, bands = e.sceneBands, scene = e.activeScene](Id algId, double value) {
                // Chosen band by band, since one curve can mix bands held by the scene with bands
                // held by the preset. The scene is the one playing at the build; a switch to
                // another brings new params.
                if (bands.count(algId)) {
                  c.notifier(qorScenesProvider).setValue(block, algId, scene, value);
                } else {
                  detach(setParameter(c, block, algId, value), "setting an EQ band");
                }
              },
          .on = e.on,
          .interactive = !e.loading,
          .height = e.phone ? 140.0 : 150.0,
          .compact = e.phone};
}

QWidget* ModuleEditor::eqWidget(const EqInputs& e) {
  auto* curve = new EqCurve(eqCurveParams(e));
  // Kept so that later builds can hand new values to this curve without making the section again.
  eqCurve_ = curve;
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  const int side = e.phone ? 10 : 16;
  column->setContentsMargins(side, 6, side, 2);
  column->setSpacing(4);
  column->addWidget(curve);
  // Belongs to the curve's model and not to the pedal's state, so it changes only together with
  // the section.
  if (e.model->note) {
    QWidget* note = noteText(QString::fromStdString(*e.model->note));
    note->setObjectName("eq-curve-note");
    column->addWidget(note);
  }
  return box;
}

// ---- the whole ----

std::vector<ModuleEditor::Section> ModuleEditor::sectionsOf(const Build& b) {
  // The order of the pushes is the order on screen. The sections only describe widgets here, while
  // the knob area, the selector area and a standing curve are updated right away, before place()
  // runs.
  std::vector<Section> out;
  const DataAssets& a = *b.assets;
  const bool phone = b.layout == EditorLayout::phone;
  const bool ownRow = pickerOwnRow(b);
  HeaderInputs h{.layout = b.layout,
                 .block = b.block,
                 .slot = b.slot,
                 .title = b.title,
                 .ownRow = ownRow,
                 .picker = pickerInputsOf(a, b.block, b.picker, b.selectedId, b.names, b.loading, phone, b.model,
                                          b.picturesAllowed, b.pics),
                 .loading = b.loading,
                 .stompShown = b.stompOn && b.state.has_value(),
                 .stompEnabled = !b.loading && !b.stompEditing,
                 .ampLook = b.ampLook};
  h.on = shownOnOf(b);
  h.sceneSwitch = sceneSwitchShown(b);
  h.scenes = b.scenes;
  // No decoded preset: no block is known to be in a STOMP group, as the switch's value has it.
  const bool stompMember = b.state && qorSceneStompMember(b.slot, b.state->fs1Mask, b.state->fs2Mask);
  if (qorSceneControlsOnOff(b.sceneOnOffSupported, b.slot, b.scenes ? &*b.scenes : nullptr, stompMember)) {
    // The dot takes the number of the playing scene: 1 draws it blue, 2 red.
    h.dot = b.scenes->active;
  }
  if (b.state) {
    h.stompValue = stompMember;
    const FootswitchAssignment byDefault =
        b.footswitchView ? b.footswitchView->defaultOf(b.slot) : FootswitchAssignment::none;
    // A block without a default footswitch, or one for which the view is not known, goes to FS1.
    h.stompTarget = byDefault == FootswitchAssignment::none ? FootswitchAssignment::fs1 : byDefault;
  }
  if (b.layout == EditorLayout::desktop) h.lookLabels = lookHeaderSwitchLabels(b.looks);
  out.push_back(section<HeaderInputs>("editor-header", h, [this](const HeaderInputs& in) { return headerWidget(in); }));
  // The picker becomes a section of its own, and the header leaves its place empty. Both use the
  // same inputs.
  if (ownRow) {
    out.push_back(section<PickerInputs>("picker-row", h.picker, [this](const PickerInputs& p) {
      const auto pick = [this, block = p.block](Id id) { pickModel(block, id); };
      return padded(pickerWidget(p, pick), {14, 0, 14, 6}, Qt::AlignLeft);
    }));
  }
  if (b.scenesSupported) {
    // The note weighs the scene values against the block's model: another pick may make them stale.
    using StaleInputs = std::tuple<int, std::optional<Id>, std::optional<QorScenesState>>;
    // The note widget reads the scenes itself. The block, the model and the scenes are inputs only
    // so that a change of one makes it read again.
    out.push_back(section<StaleInputs>("scene-stale-note-section", {b.block, b.selectedId, b.scenes},
                                       [this](const StaleInputs& in) -> QWidget* {
                                         return new QorSceneStaleNote(container_, std::get<0>(in));
                                       }));
  }
  if (b.nam) {
    out.push_back(section<int>("nam-block-notes", b.block,
                                [this](const int& block) { return new NamBlockNotes(container_, block); }));
  }
  const std::vector<EditorNote> notes =
      editorNotesOf({.slot = b.slot,
                     .block = b.block,
                     .model = b.model,
                     .modelName = b.modelName,
                     .cloneMode = b.state ? std::optional<bool>(b.state->isCloneMode) : std::nullopt,
                     .irAfterClone = b.irAfterClone,
                     .fxReadOnly = b.fxReadOnly,
                     .pitchReadOnly = b.pitchReadOnly,
                     .otherModel = b.otherModel,
                     .eqReadOnly = b.eqReadOnly});
  for (const EditorNote& note : notes) {
    // Each note is a section under its own key, so one that comes or goes leaves the others
    // standing.
    out.push_back(section<QString>(note.key, note.text, [](const QString& text) { return noteRow(text); }));
  }

  if (const std::optional<EqInputs> eq = eqInputsOf(b)) {
    // New values go into the curve in place, so that a drag goes on while the values it reports
    // come back; anything else makes the section again.
    EqInputs shape = *eq;
    // Cleared in the copy only; `full` still carries the values for the case that the section has
    // to be made.
    shape.values.clear();
    out.push_back(
        section<EqInputs>("eq-curve-section", shape, [this, full = *eq](const EqInputs&) { return eqWidget(full); }));
    // Reaches the curve made by an earlier build. When the section turns out to be new, that new
    // curve gets its values from eqWidget().
    if (eqCurve_) eqCurve_->setParams(eqCurveParams(*eq));
  }

  // The width the knob area gets: the editor's, or the block's share beside its picture.
  std::optional<double> width = builtWidth_ > 0 ? std::optional<double>(builtWidth_) : std::nullopt;
  // The picture needs a look that has one, the amp look switched on, and a layout other than the
  // phone's.
  const bool picture = b.looks.picture() && b.ampLook && !phone;
  const double maxKnob = params_.knobSize.value_or(100);
  const int paramCount = static_cast<int>(b.definition->alg.size());
  // Must stay the same test as in setKnobArea(); otherwise the split would be made for another set
  // of cells than the one that is laid out.
  const bool wide = (b.slot == kAmpBlock && b.state && !b.nam) || (b.block == kIrBlock && b.state);
  const double extra = wide ? kWideCellWeight : 0;
  std::optional<double> areaWidth = width;
  if (picture && width) {
    // No split leaves the knob area the full width.
    if (const std::optional<PictureSplit> split = pedalPictureSplit(*width, paramCount, extra, maxKnob)) {
      areaWidth = split->editorWidth;
    }
  }
  // Less the knob area's own padding of 8 on each side.
  if (areaWidth) *areaWidth -= 16;
  // Filled before place() runs, so that a middle made there takes over an area that already shows
  // this block.
  setKnobArea(b, areaWidth);

  // The width is 0 without a picture, so resizing then does not remake the middle: the knobs
  // follow through the knob area alone.
  MiddleInputs m{.layout = b.layout,
                 .looks = b.looks,
                 .ampLook = b.ampLook,
                 .modelName = b.modelName,
                 .width = picture ? width.value_or(0) : 0,
                 .paramCount = paramCount,
                 .extraWeight = extra,
                 .maxKnob = maxKnob,
                 .block = b.block};
  // Set in each build, also when the middle is kept, because the selector area lives on between
  // blocks.
  selectorArea_->setInput({.editedBlock = b.block, .slot = b.slot, .definition = *b.definition, .phone = phone});
  if (b.block == 8 && b.selectedId == 853) {
    m.rvbHint = "Holds what is ringing when switched on: play first, then freeze. In silence it holds silence.";
  }
  if (b.expSupported && b.state) {
    // Tablet and desktop get the pedal dock, the phone one line of text. On the phone the reason
    // why pedals are blocked goes before the hints on using them.
    if (!phone) {
      m.dock = true;
    } else if (b.pedalsBlocked) {
      // Here the hint names the one control to press, for model 122 in block 1 or 6.
      m.expHint = QString::fromStdString(*b.pedalsBlocked);
    } else if ((b.block == 1 || b.block == 6) && b.selectedId == 122) {
      m.expHint = "Long-press Range (wah position) for EXP A–D";
    } else {
      m.expHint = "Long-press a knob to control it with EXP A–D";
    }
  }
  out.push_back(section<MiddleInputs>("editor-middle-section", m, [this](const MiddleInputs& in) {
    return middleWidget(in);
  }));

  // The origin badge, the description or the amp and cab cards.
  const std::optional<ModelOrigin> origin =
      b.selectedId ? a.capabilities.originOf(b.model, b.block, *b.selectedId) : std::nullopt;
  const QString originText =
      b.selectedId ? QString::fromStdString(a.capabilities.modelOrigin(b.model, b.block, *b.selectedId).value_or(""))
                   : QString();
  const auto badge = [](std::optional<ModelOrigin> o, const QString& text) -> QWidget* {
    // A null badge is a valid answer: withOriginTab() leaves it out.
    if (!o) return nullptr;
    auto* mark = new ModelOriginBadge(*o, text);
    mark->setObjectName("origin-badge");
    return mark;
  };
  // A block with amp or cab information shows the cards in place of a description, and the list of
  // sections ends here.
  if (b.looks.info) {
    CardsInputs cards{.looks = b.looks, .pairs = b.pairs, .layout = b.layout, .loading = b.loading,
                      .origin = origin, .originText = originText};
    out.push_back(section<CardsInputs>("info-cards", cards, [this, badge](const CardsInputs& in) {
      QWidget* body = ampCabCardsOf(container_, in.looks, in.pairs, in.layout, in.loading);
      return padded(withOriginTab(badge(in.origin, in.originText), body, nullptr), {12, 8, 12, 12});
    }));
    return out;
  }
  const QString description = QString::fromStdString(b.definition->descriptionEn);
  DescriptionInputs d{.origin = origin, .originText = originText, .description = description, .block = b.block,
                      .pitchEnabled = !b.readOnly, .assets = b.assets};
  // The panel needs both a pitch model and something to show for it; otherwise the id stays none
  // and the description stands alone.
  if (b.selectedId && qorPitchIsModel(a.qorPitchModels, b.block, *b.selectedId) &&
      QorPitchModePanel::shows(a.qorPitchModels, *b.selectedId)) {
    d.pitchId = b.selectedId;
  }
  if (description.isEmpty()) {
    // Without a description the badge gets a row of its own, and with neither there is no section
    // at all.
    if (origin) {
      out.push_back(section<DescriptionInputs>("origin-row", d, [badge](const DescriptionInputs& in) {
        return padded(badge(in.origin, in.originText), {14, 8, 12, 0}, Qt::AlignLeft);
      }));
    }
    return out;
  }
  out.push_back(section<DescriptionInputs>("description", d, [this, badge](const DescriptionInputs& in) {
    auto* text = new KitText({.spans = {{in.description}}, .font = kitFont(13, 400), .maxLines = 0});
    text->setObjectName("description-text");
    auto* panel = new LcdPanel(text, {.padding = {14, 10, 16, 10}});
    panel->setObjectName("description-panel");
    QWidget* pitch = nullptr;
    if (in.pitchId) {
      ProviderContainer& c = container_;
      QorPitchModePanel::Apply apply;
      // While read-only the panel gets an empty handler and the disabled flag, so the starting
      // points can be seen but not applied.
      if (in.pitchEnabled) {
        apply = [&c, block = in.block](const QorPitchStartingPoint& point) {
          detach(qorApplyPitchStartingPoint(c, block, point), "applying a starting point");
        };
      }
      pitch = new QorPitchModePanel(in.assets->qorPitchModels, *in.pitchId, apply, in.pitchEnabled);
      pitch->setObjectName(QStringLiteral("pitch-panel-%1").arg(*in.pitchId));
    }
    // The badge and the pitch panel may both be null; the description then fills its place without
    // the room above.
    return padded(withOriginTab(badge(in.origin, in.originText), panel, pitch), {12, 8, 12, 12});
  }));
  return out;
}

}  // namespace zumbralo
