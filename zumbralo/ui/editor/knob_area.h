// The knob area of the module editor: the block's cells (special switches, slot actions, one
// control per parameter, the footswitch cell) sized to the width the area gets and broken into
// balanced rows. The sizing, the rows, the keys and which parameters show are pure functions so
// that tables pin them down.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QPointer>

#include <QString>
#include <QWidget>

#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/qor/qor_tempo_sync.h"
#include "zumbralo/ui/editor/editor_looks.h"

namespace zumbralo {

class TapTempoControl;

// The wide Clone Mode and User IR switch cells count as this many knobs.
inline constexpr double kWideCellWeight = 1.6;

struct KnobSizing {
  double knobSize = 100;
  // Handed to every parameter control; none where the knobs are not fitted to the width.
  std::optional<double> fitted{};
  double cellWidth() const { return knobSize + 16; }
  bool operator==(const KnobSizing&) const = default;
};
// `maxWidth` none: the width is not bounded.
KnobSizing knobAreaSizing(EditorLayout layout, bool ampFaceOn, std::optional<double> maxWidth, int paramCount,
                          double extraWeight, std::optional<double> editorKnobSize);

struct KnobRowPlan {
  int perRow = 1;
  int rows = 0;
  int cellsPerRow = 0;
  bool operator==(const KnobRowPlan&) const = default;
};
KnobRowPlan knobRowPlan(double maxWidth, double cellWidth, int cellCount, double extraWeight, bool phone);
// The plan counts every cell as one knob wide, but slot actions, the Foot Switch cell and knobs
// with scene chips are wider: more rows, until each run of the cells as they are (`cellWidths`)
// stands within `maxWidth`. A plan whose runs fit stays as it is; phone rows wrap by themselves.
KnobRowPlan knobRowsFitted(KnobRowPlan plan, double maxWidth, const std::vector<int>& cellWidths, bool phone);

// The parameters scenes can hold: knobs and EQ bands with parameter index 0..7, in order.
std::vector<EffectParameter> qorSceneParams(const EffectDefinition& definition);

// "param-" block "-" selected id "-" alg id, "-b" mask for a packed switch: a model change gives
// every control a fresh state.
QString parameterKey(int block, std::optional<std::int64_t> selectedId, const EffectParameter& parameter);

// The user IR slot 0..9 of a model id (416-420, 422-426) and the clone slot 0..9 (901-910).
std::optional<int> userIrSlotIndex(std::int64_t id);
std::optional<int> cloneSlotIndex(std::int64_t id);
// Slots past the fifth always use the custom firmware's slot actions, the others where the
// firmware keeps long slot names.
bool usesQorSlotActions(int slotIndex, bool longNames);

// On a Cinder Vane family pedal the Ember Crate's tempo switches show only with tempo version 3,
// and only those that version keeps.
bool parameterShown(int block, const EffectDefinition& definition, const EffectParameter& parameter, bool cinderVane,
                    bool namEdition, bool tempoV3);

// The delay block's tap tempo around its cells, before tempo version 3.
struct TapTempoSetup {
  int minMs = 20;
  int maxMs = 1000;
  int valueMs = 0;
  bool enabled = true;
  bool operator==(const TapTempoSetup&) const = default;
};
std::optional<TapTempoSetup> tapTempoSetupOf(int block, bool tempoV3, const EffectDefinition& definition,
                                             const QorBlockValues& values, bool cinderVane);

// The cells in rows of `plan.cellsPerRow` (key "knob-row-" + n), each a centred wrap; on phone
// one wrap of all cells. The area takes the cells over.
QWidget* knobAreaRows(std::vector<QWidget*> cells, const KnobRowPlan& plan, bool phone);
// One cell of the knob area under its key: `make` builds it, `update` (when given) hands a cell
// built before under the same key this build's values.
struct KnobAreaCell {
  QString key{};
  std::function<QWidget*()> make{};
  std::function<void(QWidget*)> update{};
  // What a cell without `update` was built from: a kept cell whose signature changed is built
  // anew under its key.
  QString signature{};
};

// How the area lays its cells out: balanced rows; one row on the amp's faceplate; or, in the
// delay block before tempo version 3, inside the tap-tempo control.
struct KnobArrangement {
  enum class Kind { rows, ampFaceRow, tapTempo };
  Kind kind = Kind::rows;
  KnobRowPlan plan{};
  // The width the rows stand in: the plan is fitted to the cells as built. None: not bounded.
  std::optional<double> maxWidth{};
  bool phone = false;
  TapTempoSetup tap{};
  std::function<void(int ms)> onTap{};
};

// The knob area across builds: a cell whose key stays is kept and updated, a new key gives a
// fresh cell, a key gone takes its cell with it. While the keys, their order and the rows stay,
// no cell changes its parent, so a knob's drag holds its pointer through a build.
class KnobAreaView : public QWidget {
  Q_OBJECT

 public:
  explicit KnobAreaView(QWidget* parent = nullptr);
  void set(std::vector<KnobAreaCell> cells, const KnobRowPlan& plan, bool phone);
  void set(std::vector<KnobAreaCell> cells, KnobArrangement arrangement);
  QWidget* cell(const QString& key) const;
  // The keys in the order shown.
  const std::vector<QString>& keys() const { return order_; }
  KnobArrangement::Kind kind() const { return kind_; }

 private:
  bool sameShape(const KnobArrangement& arrangement) const;

  std::map<QString, QPointer<QWidget>> cells_;
  std::map<QString, QString> signatures_;
  std::vector<QString> order_;
  std::optional<KnobRowPlan> plan_;
  KnobArrangement::Kind kind_ = KnobArrangement::Kind::rows;
  bool phone_ = false;
  QWidget* rows_ = nullptr;
  QPointer<TapTempoControl> tap_;
};

// All cells in one top-aligned row on the amp's faceplate (key "amp-face-row").
QWidget* ampFaceRow(std::vector<QWidget*> cells);

}  // namespace zumbralo
