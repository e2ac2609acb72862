// KnobControl: the rotary knob of the whole application. It shows its value on a small LCD readout
// above a painted dial, turns with vertical drags (finer with Shift), steps with the wheel, takes a
// typed value after a double click on the readout, runs a long press (a right click, or a touch
// held 800 ms) and glides when values arrive from outside less than 400 ms apart. It keeps no
// value: the owner passes it in with setParams and hears every new value through onChanged.
//   auto* knob = new KnobControl({.value = 50, .min = 0, .max = 100, .step = 1, .label = "Gain",
//                                 .onChanged = [this](double v) { setGain(v); }, .size = 72});
//   knob->setParams(paramsWith(newGain));   // an outside change glides; the user's own jumps
// Its timers and animation run on the nearest ClockScope's clock. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QWidget>

#include "zumbralo/model/qor/knob_display.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/ui/kit/knob_marks.h"
#include "zumbralo/ui/kit/knob_painter.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo {

class Animation;
class KnobDialFace;
class KnobDial;

class KnobControl : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis kLongPress{800};
  static constexpr double kLongPressSlop = 6;   // px a held touch may wander
  static constexpr double kDragExtent = 250;     // px across the whole range
  static constexpr double kFineDragExtent = 1000;  // the same with Shift held
  static constexpr int kSceneRow = 27;
  static constexpr int kMargin = 8;

  struct Params {
    std::optional<KnobPedalMark> pedalMark{};
    std::function<void()> onLongPress{};
    std::optional<KnobDisplay> display{};
    bool reserveSceneRow = false;
    double value = 0;
    double min = 0;
    double max = 100;
    double step = 1;
    QString label{};
    std::optional<QString> unit{};  // appended as it stands: " dB", "%"
    std::function<void(double)> onChanged{};
    bool enabled = true;
    double size = 64;  // the dial's edge
    std::optional<KnobScenes> scenes{};
    std::function<void(int)> onSceneTap{};
    std::function<void(int)> onSceneClear{};
  };

  explicit KnobControl(Params params, QWidget* parent = nullptr);
  ~KnobControl() override;

  const Params& params() const { return params_; }
  // New values from the owner; a change of value glides or jumps (see the header).
  void setParams(Params params);

  // The readout's text while not editing.
  QString readoutText() const;
  bool editing() const { return editing_; }
  bool dragging() const { return dragging_; }
  TextEditingController& controller() { return controller_; }
  // The rotation the dial shows now (mid-glide too), and the painter of its next frame.
  double shownRotation() const;
  KnobPainter painter() const;
  // The dial's square in this widget's coordinates.
  QRect dialRect() const;

  void startEdit();
  void commit();
  void cancel();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class KnobDial;
  void build();
  void layoutChildren();
  void showReadout();
  void followValue();
  // Pointer handling of the dial.
  void pointerDown(const QPointF& at, Qt::MouseButton button, bool fromMouse);
  void pointerMove(const QPointF& at, Qt::KeyboardModifiers modifiers, bool fromMouse);
  void pointerUp();
  void wheel(int delta);
  void report(double value);
  void cancelLongPress();

  Params params_;
  std::shared_ptr<Clock> clock_;

  // The hook state kept while the knob lives.
  bool editing_ = false;
  bool dragging_ = false;
  double dragAcc_ = 0;
  QPointF dragLast_;
  TextEditingController controller_;
  std::unique_ptr<Timer> pressTimer_;
  std::optional<QPointF> pressOrigin_;
  std::unique_ptr<Animation> glide_;
  std::unique_ptr<Animation> retiredGlide_;  // may still be inside its own callback
  double fromRot_ = 0;
  double toRot_ = 0;
  std::optional<Millis> lastChange_;

  QWidget* readoutBox_ = nullptr;
  QWidget* readoutText_ = nullptr;
  ZumbField* field_ = nullptr;
  KnobDialFace* face_ = nullptr;
  KnobDial* dial_ = nullptr;
  KnobPedalRing* pedalRing_ = nullptr;
  QWidget* label_ = nullptr;
  KnobSceneChips* chips_ = nullptr;
};

}  // namespace zumbralo
