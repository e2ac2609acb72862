// One parameter of the edited block as its control: an on/off switch, a list of options, a list of
// tempo notes while the parameter follows the tempo, or a knob. The control decides where an edit
// goes (the preset's parameter, or the custom firmware's active scene) and what a sync switch
// does to the times it drives. The rules are pure functions beside the builder so that the
// module editor's tests can table them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/qor/knob_display.h"
#include "zumbralo/model/qor/qor_tempo_sync.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/state/qor/qor_tempo_state.h"
#include "zumbralo/ui/kit/knob_marks.h"

namespace zumbralo {

inline constexpr int kEqBlock = 5;
inline constexpr int kDlyBlock = 7;

// A parameter's limits, 0..100 in steps of 1 where it names none.
struct ParameterLimits {
  double min = 0;
  double max = 100;
  double step = 1;
};
ParameterLimits limitsOf(const EffectParameter& parameter);

// The knob's edge: 76 on the phone's amp face, else the fitted size, the editor's own, or 80 on
// phone and 100 elsewhere.
double controlKnobSize(bool ampFaceOn, bool phone, std::optional<double> fitted, std::optional<double> editorSize);

// A switch as it shows and what turning it writes. A packed switch without the block's value
// for its id shows its default and cannot be turned: writing a packed value from nothing would
// clear every other switch packed beside it.
struct ToggleState {
  bool on = false;
  bool changeable = false;
  // The value a turn to on or off writes.
  std::function<double(bool)> write{};
  // Whether the turn also moves the times this switch syncs.
  bool sideEffect = false;
};
ToggleState toggleStateOf(const EffectParameter& parameter, std::optional<double> value, const QorBlockValues& values);

// The option shown for a value: truncated and kept within the options.
int selectIndexOf(std::optional<double> value, int optionCount);

// Where a pedal's position sits for the knob: 0 when the range is empty.
double pedalPositionOf(const ParameterLimits& limits, double value);

// The knob's scene data while a scene is active and the block keeps enabled scene values; the
// scene values come as shown: whole when the step and the value are, else to two decimals.
std::optional<KnobScenes> qorKnobScenes(const QorScenesState& scenes, int block, const EffectParameter& parameter,
                                        double base, const std::vector<std::optional<std::int64_t>>& selectedIds);

// The writes a sync switch's turn starts: every parameter of the definition synced by it goes to
// "1/4" when it turned on and back to its default when it turned off.
struct ParameterWrite {
  std::int64_t algId = 0;
  double value = 0;
  bool operator==(const ParameterWrite&) const = default;
};
std::vector<ParameterWrite> syncSideEffectWrites(const EffectDefinition& definition, const EffectParameter& toggle,
                                                 bool on);

// The longest delay a synced delay time may show, in ms.
int syncDelayMaxMs(std::int64_t fxId, bool cinderVane);

// The pedal's tempo as the source line under a synced or syncable parameter reads it.
struct SyncTempo {
  std::optional<int> bpm{};
  bool global = false;
  int syncFlags = 0;  // of the tap information; bit 2 marks the delay time as globally synced
  std::optional<int> dlySyncedNote{};
};

// The tempo the source lines read: a known BPM only from a tempo above 0, the delay's sync flags
// and note from the last reading; `global` from the tempo's scope.
SyncTempo syncTempoOf(const std::optional<QorTempo>& tempo, bool global);

struct SyncSourceLines {
  QString line1{};
  QString line2{};
  enum class Tone { accent, warning, label } tone = Tone::label;
  bool operator==(const SyncSourceLines&) const = default;
};
SyncSourceLines syncSourceLinesOf(int block, const EffectParameter& parameter, double value, bool synced,
                                  const SyncTempo& tempo, std::optional<std::int64_t> fxId, bool cinderVane);

// The texts a knob shows in place of its number: the EQ band's in the EQ block, else a pitch
// model's, else a custom firmware effect's (or, with extra knobs, a stock effect's extra knob).
std::optional<KnobDisplay> knobDisplayOf(const DataAssets& assets, int block, std::optional<std::int64_t> selectedId,
                                         std::int64_t algId, const QorFxLayout& layout, bool extraKnobs);

// Everything one control is built from.
struct ParameterControlInput {
  int block = 0;
  EffectParameter parameter{};
  std::optional<double> value{};
  bool readOnly = false;
  QorBlockValues blockValues{};
  bool ampFaceOn = false;
  bool phone = false;
  std::optional<double> fittedKnobSize{};
  std::optional<double> editorKnobSize{};
  std::optional<EffectDefinition> definition{};
  std::optional<std::int64_t> selectedId{};
  std::vector<std::optional<std::int64_t>> selectedIds{};
  bool cinderVane = false;
  bool expSupported = false;
  bool tempoV3 = false;
  std::optional<QorScenesState> scenes{};
  std::optional<KnobDisplay> display{};
  // None until the pedal's tempo is read.
  std::optional<SyncTempo> tempo{};
};

// Where the control's edits go; the module editor sends them to the preset and the scenes.
struct ParameterControlActions {
  std::function<void(int block, std::int64_t algId, double value)> setParameter{};
  std::function<void(int block, std::int64_t algId, int scene, std::optional<double> value)> setSceneValue{};
  std::function<void(int scene)> selectScene{};
  // Wraps a knob into the EXP pedal target: the builder takes the mark and the long press.
  std::function<QWidget*(int block, std::int64_t algId, const QString& name, double position,
                         std::function<QWidget*(std::optional<KnobPedalMark>, std::function<void()>)> builder)>
      pedalTarget{};
};

QWidget* parameterControl(const ParameterControlInput& input, const ParameterControlActions& actions);

// A parameter's control that lives across the editor's builds: while the parameter stays a knob
// of the same make-up, a new build only hands the knob its new values, so a drag in progress
// goes on through a value pushed by the pedal; any other change builds the control anew.
class ParameterControl : public QWidget {
  Q_OBJECT

 public:
  ParameterControl(const ParameterControlInput& input, const ParameterControlActions& actions,
                   QWidget* parent = nullptr);
  void set(const ParameterControlInput& input, const ParameterControlActions& actions);
  QWidget* content() const { return content_; }

 private:
  struct Shape {
    int kind = 0;
    bool pedal = false;
    bool source = false;
    bool operator==(const Shape&) const = default;
  };
  static Shape shapeOf(const ParameterControlInput& input, const ParameterControlActions& actions);

  Shape shape_{};
  QWidget* content_ = nullptr;
};

}  // namespace zumbralo
