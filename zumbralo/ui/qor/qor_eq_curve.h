// The editable response curve of an EQ (view key "eq-curve"): the frequency response of the EQ's
// bands on an LCD-styled panel, with a handle per band that drags in frequency and gain, a wheel
// over a handle that changes the band's Q, and a double click on a handle that resets its gain.
// The curve never talks to the pedal: it reports each changed parameter value through its change
// callback, and its host passes the new values back (`setParams`). The double click is timed on the
// clock of the nearest ClockScope.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QWidget>

#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/qor/eq_curve.h"
#include "zumbralo/model/qor/eq_curve_view.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

class LcdPanel;

class EqCurve : public QWidget {
  Q_OBJECT

 public:
  static constexpr double moveThreshold = 6;       // px before a press moves its band
  static constexpr Millis doubleClick{400};
  static constexpr double qStep = 1.12;             // per wheel step
  static constexpr double bezel = 4;

  struct Params {
    std::shared_ptr<const EqCurveModel> model{};
    EqValues values{};
    std::map<std::int64_t, EffectParameter> parameters{};
    std::function<void(std::int64_t algId, double value)> onChanged{};
    bool on = true;
    bool interactive = true;
    double height = 160;
    bool compact = false;
  };

  explicit EqCurve(Params params, QWidget* parent = nullptr);
  const Params& params() const { return params_; }
  // New values from the host; a drag under way goes on.
  void setParams(Params params);

  // The painted plot, where the pointer acts (its own coordinates are the plot's).
  QWidget* plot() const { return plot_; }
  // The handles as they stand now, in the plot's coordinates; empty when the plot has no room.
  std::vector<EqHandle> handles() const;
  std::optional<int> hoveredBand() const { return hovered_; }
  std::optional<int> draggedBand() const { return dragged_; }
  // The defaults by alg id.
  EqValues defaults() const;

 private:
  friend class EqCurvePlot;
  EqCurveGeo geo() const;
  double valueOf(std::int64_t algId) const;
  // Snaps and reports a value of the parameter; nothing for a parameter the curve was not given.
  void setValue(std::int64_t algId, double value);
  void resetGain(int band);

  bool pointerDown(QPointF at);
  void pointerMove(QPointF at);
  void pointerUp();
  void cancelDrag();
  bool wheel(QPointF at, bool up);
  void hover(std::optional<QPointF> at);

  Params params_;
  LcdPanel* panel_;
  QWidget* plot_;
  std::optional<int> dragged_;
  std::optional<int> hovered_;
  QPointF grab_;
  QPointF dragStart_;
  double startGain_ = 0;
  double travelled_ = 0;
  std::optional<Millis> lastClickAt_;
  std::optional<int> lastClickBand_;
};

}  // namespace zumbralo
