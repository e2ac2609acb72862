// The module editor: the panel that edits the block selected in the chain view. It holds no
// state of its own: each build reads the shared providers (preset, selection, connection, the
// custom firmware's features, looks) and lays out the block's header with its model picker, the
// notes on what the pedal really plays, the knob area, the hints, and the description or the
// amp and cab cards.
//
// A change of any provider it reads schedules one build on the clock, so a build never runs
// inside an event of one of its own controls. A build keeps every child whose key and inputs
// stay (sections of the column by key, the knob area's cells by their "param-…" keys), so a
// knob keeps its drag through a value the pedal pushes; a new key gives a fresh child.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <typeinfo>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/device_model.h"
#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/qor/qor_feature.h"
#include "zumbralo/ui/qor/qor_eq_curve.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/nam/nam_store.h"
#include "zumbralo/model/qor/qor_pedal_pics.h"

class QVBoxLayout;

namespace zumbralo {

class KnobAreaView;
class SelectorArea;

struct ModuleEditorParams {
  // 0-8 the stock blocks, 9 the Clone, 10 the NAM edition's OUT block.
  int module = 0;
  bool phone = false;
  bool tablet = false;
  // The largest knob; 100 when none.
  std::optional<double> knobSize{};
  // Put on the knob area; "knob-area" when empty.
  QString knobAreaKey{};
  bool operator==(const ModuleEditorParams&) const = default;
};

// ---- rules of a build ----

// The block the editor edits: on the NAM edition the edition's block; else, with a decoded preset,
// the AMP/Clone position's active side; else the module itself.
int moduleEditorBlockOf(int module, bool namEdition, const NamFeatures& features,
                        const std::optional<DecodedPresetState>& state);
// The Clone shares the AMP slot.
inline int moduleEditorSlotOf(int block) { return block == 9 ? 3 : block; }
// The edition's own titles, else the slot's module name, else "M" and the block.
QString moduleEditorTitleOf(int block, bool namEdition, const Modules& modules);

// The picker's models: `all` before the IR block's kind filter (what the User IR switch picks
// from), `shown` after it. A selected id the list lacks comes first.
struct PickerList {
  std::vector<std::int64_t> all;
  std::vector<std::int64_t> shown;
  bool operator==(const PickerList&) const = default;
};
struct PickerListInput {
  int block = 0;
  std::optional<std::int64_t> selectedId{};
  bool namEdition = false;
  DeviceModel model = DeviceModel::unknown;
  bool eqModels = false;
  bool fxModels = false;
  bool otherModels = false;
  bool pitchModels = false;
  int cloneSlots = 5;
  int irSlots = 5;
};
PickerList pickerListOf(const DataAssets& assets, const PickerListInput& input);

// A model's name in the picker: in the IR block a user IR carries "U" and its slot number first.
QString pickerItemLabel(std::int64_t id, int block, const EffectLibrary& library,
                        const std::map<std::int64_t, std::string>& names);

// The block's model as the stock firmware of another pedal has it, which this firmware cannot play.
bool otherModelNoteApplies(const DeviceCapabilities& capabilities, DeviceModel model, int block,
                           std::optional<std::int64_t> selectedId, bool fxReadOnly, bool otherModelsFeature);
QString otherModelUnsupportedNote(DeviceModel model, int block, const QString& name);

// The notes on what the pedal plays, in the editor's order, each under its key.
struct EditorNote {
  QString key;
  QString text;
  bool operator==(const EditorNote&) const = default;
};
struct EditorNotesInput {
  int slot = 0;
  int block = 0;
  DeviceModel model = DeviceModel::unknown;
  QString modelName{};
  std::optional<bool> cloneMode{};  // none without a decoded preset
  bool irAfterClone = false;
  bool fxReadOnly = false;
  bool pitchReadOnly = false;
  bool otherModel = false;
  bool eqReadOnly = false;
};
std::vector<EditorNote> editorNotesOf(const EditorNotesInput& input);

// The definition the editor shows for the selected model, through the custom firmware's model
// tables and tempo forms; none without a library entry.
struct DefinitionInput {
  int block = 0;
  std::optional<std::int64_t> selectedId{};
  DeviceModel model = DeviceModel::unknown;
  QorFxLayout layout{};
  bool extras = false;  // the extra knobs (FX2: the stereo chorus)
  bool cinderVane = false;
  bool tempoV3 = false;
};
std::optional<EffectDefinition> effectiveDefinitionOf(const DataAssets& assets, const DefinitionInput& input);

// The amp face row does not fit its knobs to the width; it shrinks them together when the row is
// wider than the area.
double ampFaceKnobSize(double knobSize, std::optional<double> maxWidth, int cellCount);

class ModuleEditor : public QWidget {
  Q_OBJECT

 public:
  ModuleEditor(ProviderContainer& container, ModuleEditorParams params, QWidget* parent = nullptr);
  ~ModuleEditor() override;

  void setParams(ModuleEditorParams params);
  const ModuleEditorParams& params() const { return params_; }
  KnobAreaView* knobArea() const { return knobArea_; }
  // Builds now what a change scheduled.
  void rebuildNow();

  // The child with the badge on its top edge and the right view just above its top right; the
  // child alone with neither.
  static QWidget* withOriginTab(QWidget* badge, QWidget* child, QWidget* right);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Build;
  struct Section {
    QString key;
    const std::type_info* type = nullptr;
    std::shared_ptr<const void> inputs;
    std::function<bool(const void*)> same;
    std::function<QWidget*()> make;
  };
  template <typename T>
  static Section section(QString key, T inputs, std::function<QWidget*(const T&)> make);
  struct Placed {
    QString key;
    const std::type_info* type = nullptr;
    std::shared_ptr<const void> inputs;
    QPointer<QWidget> widget;
  };

  template <typename P>
  void watch(const P& provider);
  void schedule();
  void build();
  void place(std::vector<Section> sections);
  // The knob area and the selector area live across builds: they leave a wrapping before it goes.
  void rescueLasting(QWidget* leaving);
  std::vector<Section> sectionsOf(const Build& b);
  struct HeaderInputs;
  struct MiddleInputs;
  struct CardsInputs;
  struct DescriptionInputs;
  // Fills the knob area for the width it gets.
  void setKnobArea(const Build& b, std::optional<double> maxWidth);
  QWidget* headerWidget(const HeaderInputs& h);
  QWidget* middleWidget(const MiddleInputs& m);
  bool pickerOwnRow(const Build& b) const;
  // The OFF/ON switch's value: the playing scene's own on/off where it decides, else the preset's.
  static bool shownOnOf(const Build& b);
  static bool sceneSwitchShown(const Build& b);
  struct EqInputs;
  static std::optional<EqInputs> eqInputsOf(const Build& b);
  QWidget* eqWidget(const EqInputs& e);
  EqCurve::Params eqCurveParams(const EqInputs& e);
  void pickModel(int block, std::int64_t id);

  ProviderContainer& container_;
  ModuleEditorParams params_;
  std::shared_ptr<Clock> clock_;
  QVBoxLayout* column_ = nullptr;
  std::vector<Placed> placed_;
  QWidget* parking_ = nullptr;
  KnobAreaView* knobArea_ = nullptr;
  // The EQ section's curve, which takes new values in place.
  QPointer<EqCurve> eqCurve_;
  SelectorArea* selectorArea_ = nullptr;
  std::set<QorFeature> watchedFeatures_;
  int builtWidth_ = -1;
  std::unique_ptr<Timer> rebuild_;
};

}  // namespace zumbralo
