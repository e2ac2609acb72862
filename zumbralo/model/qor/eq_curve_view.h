// The rules of the EQ curve view, apart from its painting: where a frequency and a gain sit on the
// plot, where each band's handle stands, which handle a point hits, how a dragged or scrolled value
// lands on its parameter's grid, where the handle labels go, and the texts of EQ knobs (gains in
// dB, frequencies in Hz or kHz, Q values) with their typed entry. Pure computation.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/qor/eq_curve.h"
#include "zumbralo/model/qor/knob_display.h"
#include "zumbralo/model/qor/qor_eq_models.h"

namespace zumbralo {

// The plot over a view of w × h: margins 34 left, 10 right, 10 top, 18 bottom; 20 Hz .. 20 kHz on a
// log axis, +15 dB at the top to -27 dB at the bottom.
struct EqCurveGeo {
  static constexpr double left = 34, right = 10, top = 10, bottom = 18;
  static constexpr double minHz = 20, maxHz = 20000, topDb = 15, bottomDb = -27;

  double w = 0, h = 0;

  double plotWidth() const { return w - left - right; }
  double plotHeight() const { return h - top - bottom; }
  // A plot without room (under 45 × 29) draws nothing and takes no input: its axes would divide
  // by zero or run backwards.
  bool usable() const { return plotWidth() >= 1 && plotHeight() >= 1; }

  double x(double hz) const;
  // Clamped to the axis.
  double hz(double x) const;
  // The gain clamped to the axis first.
  double y(double db) const;
  // Not clamped.
  double db(double y) const;
};

struct EqPoint {
  double x = 0, y = 0;
};

// The handle of one band: `band` indexes the model's bands.
struct EqHandle {
  int band = 0;
  EqPoint at{};
  bool off = false;
};

// Whether a band has a handle: a frequency map or a gain map.
bool eqBandHasHandle(const EqBand& band);
// Whether dragging the band moves its gain (a peak, shelf or tilt band with a gain map).
bool eqBandMovesGain(const EqBand& band);

// The handles in band order. An off band sits at 0 dB at the left edge (high-pass) or the right
// edge (any other); any other at its frequency on the whole curve's response there.
std::vector<EqHandle> eqCurveHandles(const EqCurveModel& model, const EqValues& values, const EqValues& defaults,
                                     const EqCurveGeo& geo);

// 16 px, 26 in compact mode.
double eqCurveHitRadius(bool compact);
// The band whose handle is nearest to the point within the radius; on equal distance the later
// band wins.
std::optional<int> eqCurveHit(const std::vector<EqHandle>& handles, EqPoint point, bool compact);

// A value for the parameter: clamped to its range (0..100 without one), rounded to a whole number
// of steps from the minimum (a step not above 0 counts as 1), clamped again; whole when the step
// and the minimum are whole, else rounded to 4 decimals. None for a value that is not finite.
std::optional<double> eqCurveSnap(const EffectParameter& parameter, double value);

// One handle label to place: its handle's x and y, the label's width and the handle's radius.
struct EqLabelIn {
  double x = 0, y = 0, width = 0, radius = 6.5;
};
struct EqLabelPlace {
  double centerX = 0;
  double centerY = 0;
  bool above = true;
};
// In the order given (left to right): each centred on its handle within the plot; a label whose
// left edge lies more than 3 px right of the last label placed above goes above (radius + 8 over
// the handle), any other below (radius + 9 under it).
std::vector<EqLabelPlace> eqCurveLabelPlaces(const std::vector<EqLabelIn>& labels, double viewWidth);

// The grid: frequencies with their labels, and gains with their labels (empty: unlabelled).
struct EqGridLine {
  double value = 0;
  std::string label;
};
std::vector<EqGridLine> eqCurveHzGrid(bool compact);
std::vector<EqGridLine> eqCurveDbGrid(bool compact);

// "+2.4 dB", "0.0 dB", "-12.0 dB"
std::string eqDbText(double db);
// "125 Hz", "1.60 kHz", "12.5 kHz"
std::string eqHzText(double hz);

// The knob texts of an EQ effect's parameter: the Qor EQ model of that fx id when there is one,
// else the band map of the stock curve that drives it; none otherwise.
std::optional<KnobDisplay> eqKnobDisplay(std::optional<std::int64_t> fxId, std::int64_t algId,
                                         const QorEqModels& eqModels);

}  // namespace zumbralo
