// The expression pedals EXP A–D in the module editor: the dock of four chips under the knobs (the
// drawn pedal, its trigger, what it drives, a glow when it moves; on a wah block a button that
// puts a free EXP on the wah position), the knob target that takes a dropped chip and opens the
// pedal sheet on a long press, the EXP badge on a driven knob (tap: edit; drag away: move or
// remove), the pedal sheet (which EXP drives this knob) and the pedal editor (mode, Min, Max, the
// live position). Everything they show comes from the pedals controller and the MIDI monitor;
// every change goes through QorPedalsController::assign.
//
// Drags carry the EXP index as the MIME type "application/x-zumbralo-exp-pedal" and all start
// through one function, which tests replace to drop on a knob, drop nowhere or cancel without a
// nested event loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "zumbralo/qor/midi/qor_pedal_assign.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_midi_monitor_state.h"
#include "zumbralo/theme/colour.h"
#include "zumbralo/ui/kit/knob_marks.h"

class QHBoxLayout;
class QVBoxLayout;

namespace zumbralo {

class KitText;
class QorPedalIcon;
class Tween;

// ---- drags ----

inline constexpr const char* kQorPedalDragMime = "application/x-zumbralo-exp-pedal";

struct QorPedalDrag {
  int exp = 0;
  bool operator==(const QorPedalDrag&) const = default;
};

QMimeData* qorPedalDragData(QorPedalDrag drag);
// None unless the data carries an EXP index 0..3 of our type.
std::optional<QorPedalDrag> qorPedalDragOf(const QMimeData* data);

enum class QorPedalDragEnd { dropped, nowhere, cancelled };

struct QorPedalDragStart {
  QWidget* source = nullptr;
  QorPedalDrag drag{};
  QPixmap picture{};
  QPoint hotSpot{};
};
using QorPedalDragStarter = std::function<QorPedalDragEnd(const QorPedalDragStart&)>;

// Starts a pedal drag and tells how it ended; Qt's drag unless a test set its own starter.
QorPedalDragEnd startQorPedalDrag(const QorPedalDragStart& start);
// Replaces the starter (an empty one brings Qt's back); returns the one before.
QorPedalDragStarter setQorPedalDragStarter(QorPedalDragStarter starter);

// ---- naming ----

// A percent rounded to the nearest whole, halves away from zero: also the halves that a decimal
// fraction times 100 misses by a rounding step (0.145 × 100 is 14.499999999999998).
int qorRoundPercent(double percent);
// "AMP Gain", "CLONE Vol", or "FX1 #3" when the knob cannot be named.
QString qorPedalTargetLabel(ProviderContainer& container, const QorPedalAssign& assign);
// The previous assignment moved to the knob, or continuous over the knob's value ± 25 %.
QorPedalAssign qorNewAssign(int slot, int knob, double value, const std::optional<QorPedalAssign>& previous = std::nullopt);
// Continuous 0..100 on knob 0, the wah position.
QorPedalAssign qorWahAssign(int slot);
// The wah block is C-Wah (122) in FX1 or FX2.
bool qorIsWahBlock(ProviderContainer& container, int slot);

// The badge of the EXP that drives the knob (or, while a chip hovers, the preview of that EXP).
std::optional<KnobPedalMark> qorPedalMarkFor(ProviderContainer& container, QWidget* context, int slot, int knob,
                                             std::optional<int> hovering);

// ---- the dock ----

class QorPedalChip : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    int exp = 0;
    std::optional<QString> trigger{};
    std::vector<QString> triggers{};
    std::optional<QorPedalAssign> assign{};
    std::optional<QorPedalLive> live{};
    bool canEdit = false;
    double pedalSize = 66;
    bool operator==(const Params&) const = default;
  };

  QorPedalChip(ProviderContainer& container, Params params, QWidget* parent = nullptr);
  ~QorPedalChip() override;
  void set(Params params);
  const Params& params() const { return params_; }
  QorPedalIcon* icon() const { return icon_; }
  KitText* target() const { return target_; }
  bool glowing() const { return glow_; }
  bool jack() const { return jack_; }
  // Starts the drag of this chip, as a press and a move do.
  void beginDrag(QPoint grabbedAt = {});

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void rebuild();
  void setGlow(bool on);

  ProviderContainer& container_;
  Params params_;
  QVBoxLayout* column_;
  QWidget* pedalBox_;
  QorPedalIcon* icon_ = nullptr;
  QWidget* jackMark_ = nullptr;
  KitText* target_;
  bool glow_ = false;
  bool jack_ = false;
  std::unique_ptr<Tween> glowTween_;
  std::optional<QPoint> pressedAt_;
  bool dragging_ = false;
};

class QorPedalDock : public QWidget {
  Q_OBJECT

 public:
  QorPedalDock(ProviderContainer& container, bool compact, int slot, QWidget* parent = nullptr);
  QorPedalChip* chip(int exp) const;
  // The wah button, while there is one.
  QWidget* wahButton() const { return wahButton_; }
  KitText* blockedText() const { return blocked_; }
  KitText* wahHint() const { return wahHint_; }

 private:
  void refresh();

  ProviderContainer& container_;
  bool compact_;
  int slot_;
  KitText* blocked_;
  KitText* wahHint_;
  QWidget* wahRow_;
  QHBoxLayout* wahLine_;
  QWidget* wahButton_ = nullptr;
  std::vector<QorPedalChip*> chips_;
};

// ---- the knob target ----

using PedalKnobBuilder = std::function<QWidget*(std::optional<KnobPedalMark>, std::function<void()>)>;

class QorPedalKnobTarget : public QWidget {
  Q_OBJECT

 public:
  QorPedalKnobTarget(ProviderContainer& container, int slot, int knob, QString label, double value,
                     PedalKnobBuilder builder, QWidget* parent = nullptr);
  int slot() const { return slot_; }
  int knob() const { return knob_; }
  QWidget* knobWidget() const { return knob_widget_; }
  std::optional<int> hovering() const { return hovering_; }
  // What a drag over the knob and a drop on it do.
  bool canDrop() const;
  void hover(std::optional<int> exp);
  bool takeDrop(QorPedalDrag drag);
  void longPress();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // The knob's mark for the state now: a knob control built before takes it in place.
  void rebuild();

  ProviderContainer& container_;
  int slot_;
  int knob_;
  QString label_;
  double value_;
  PedalKnobBuilder builder_;
  QVBoxLayout* box_;
  QWidget* knob_widget_ = nullptr;
  std::optional<int> hovering_;
  std::optional<int> shownExp_;
  bool built_ = false;
};

// The module editor's wrapper of a knob whose parameter has alg id 0..7.
QWidget* qorPedalKnobTarget(ProviderContainer& container, int block, std::int64_t algId, const QString& name,
                            double position, const PedalKnobBuilder& builder);

// ---- the sheet and the editor ----

// Which EXP drives the knob; completes when the sheet and any editor it opened are closed.
QCoro::Task<void> showQorPedalSheet(ProviderContainer& container, QWidget* context, int knob, QString knobLabel,
                                    int slot, double knobValue);
// Mode, Min and Max of one EXP; does nothing when the EXP has no assignment.
QCoro::Task<void> showQorPedalEditor(ProviderContainer& container, QWidget* context, int exp);

// The pedal editor's slider of Min or Max: 30 high, as wide as it gets.
class PedalPercentSlider : public QWidget {
  Q_OBJECT

 public:
  PedalPercentSlider(int value, Colour colour, std::function<void(int)> onChange, QWidget* parent = nullptr);
  void set(int value, Colour colour);
  int value() const { return value_; }
  // A press or a drag at `x`, as the pointer gives it.
  void pointerAt(double x);
  QSize sizeHint() const override { return {160, 30}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  int value_;
  Colour colour_;
  std::function<void(int)> onChange_;
};

// The pedal editor's bar of the range and the live position: 14 high.
class PedalLiveBar : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    int min = 0;
    int max = 100;
    std::optional<double> live{};  // percent
    Colour colour{};
    bool operator==(const Params&) const = default;
  };
  explicit PedalLiveBar(Params params, QWidget* parent = nullptr);
  void set(Params params);
  const Params& params() const { return params_; }
  QSize sizeHint() const override { return {160, 14}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Params params_;
};

// The percent a press at `x` of a slider `width` wide gives; none at width 0.
std::optional<int> qorPedalPercentAt(double x, double width);
// "The incoming value moves the knob …" for each mode.
QString qorPedalModeHelp(QorPedalMode mode);

}  // namespace zumbralo
