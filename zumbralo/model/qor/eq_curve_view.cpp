/*
 * Turns EQ parameter values into plot positions and texts, and pointer positions back into values.
 * eqCurveHandles evaluates the model's sections once, reads the summed response at a band's
 * frequency and places it through EqCurveGeo; eqCurveHit then searches those handles, and
 * eqCurveSnap fits a number to a parameter's grid. eqKnobDisplay packs conversions and texts into
 * a KnobDisplay. Nothing here keeps state between calls. Check usable() before converting, because
 * hz() and db() divide by the plot's size.
 */
#include "zumbralo/model/qor/eq_curve_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zumbralo {

namespace {

// The ratio of the axis ends, 20000 / 20, so its logarithm spans the whole plot width. It must
// change together with minHz and maxHz.
constexpr double kEqAxisDecades = 1000;  // 20 Hz .. 20 kHz
constexpr double kEqDbSpan = EqCurveGeo::topDb - EqCurveGeo::bottomDb;

std::string eqFixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string out = text;
  // "-0.0" reads as "0.0": the sign of a value that rounds to zero says nothing.
  if (out.size() > 1 && out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

bool eqWhole(double v) { return std::isfinite(v) && std::floor(v) == v; }

}  // namespace

// Equal frequency ratios take equal widths. In a view 344 wide the plot is 300 wide, and 200 Hz,
// ten times minHz, lands at 34 + 300 · log 10 / log 1000 = 134. The frequency must be above 0; it
// is not clamped, so one outside the axis lands beside the plot.
double EqCurveGeo::x(double frequency) const {
  return left + plotWidth() * std::log(frequency / minHz) / std::log(kEqAxisDecades);
}

// Inverse of x(). The clamp to 0..1 turns a drag past either edge into 20 Hz or 20 kHz.
double EqCurveGeo::hz(double px) const {
  const double t = std::clamp((px - left) / plotWidth(), 0.0, 1.0);
  return minHz * std::pow(kEqAxisDecades, t);
}

// Gain grows upwards while pixels grow downwards, hence topDb minus gain. With a plot 210 high, 0
// dB lies at 10 + 210 · 15 / 42 = 85.
double EqCurveGeo::y(double gain) const {
  return top + plotHeight() * (topDb - std::clamp(gain, bottomDb, topDb)) / kEqDbSpan;
}

double EqCurveGeo::db(double py) const { return topDb - (py - top) * kEqDbSpan / plotHeight(); }

bool eqBandHasHandle(const EqBand& band) { return band.frequency.has_value() || band.gain.has_value(); }

bool eqBandMovesGain(const EqBand& band) {
  return band.gain.has_value() && band.type != EqBandType::highPass && band.type != EqBandType::lowPass;
}

std::vector<EqHandle> eqCurveHandles(const EqCurveModel& model, const EqValues& values, const EqValues& defaults,
                                     const EqCurveGeo& geo) {
  std::vector<EqHandle> handles;
  const std::vector<Biquad> sections = model.sections(values, defaults);
  for (std::size_t i = 0; i < model.bands.size(); ++i) {
    const EqBand& band = model.bands[i];
    // Skipped bands leave gaps, so a position in the result is not a band index; use handle.band.
    if (!eqBandHasHandle(band)) continue;
    EqHandle handle{.band = static_cast<int>(i)};
    if (EqCurveModel::isOff(band, values, defaults)) {
      handle.off = true;
      handle.at = {geo.x(band.type == EqBandType::highPass ? EqCurveGeo::minHz : EqCurveGeo::maxHz), geo.y(0)};
    } else {
      const double frequency =
          std::clamp(EqCurveModel::real(band.frequency, values, defaults, band.defaultFrequency), EqCurveGeo::minHz,
                     EqCurveGeo::maxHz);
      // Bands add up here: two +6 dB peaks at the same frequency both get their handle at +12 dB,
      // not at their own gain.
      handle.at = {geo.x(frequency), geo.y(eqResponseDb(sections, frequency))};
    }
    handles.push_back(handle);
  }
  return handles;
}

double eqCurveHitRadius(bool compact) { return compact ? 26 : 16; }

std::optional<int> eqCurveHit(const std::vector<EqHandle>& handles, EqPoint point, bool compact) {
  const double radius = eqCurveHitRadius(compact);
  std::optional<int> best;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (const EqHandle& handle : handles) {
    const double distance = std::hypot(point.x - handle.at.x, point.y - handle.at.y);
    if (distance > radius || distance > bestDistance) continue;
    best = handle.band;
    bestDistance = distance;
  }
  return best;
}

std::optional<double> eqCurveSnap(const EffectParameter& parameter, double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double min = parameter.min ? parameter.min->toDouble() : 0;
  const double max = parameter.max ? parameter.max->toDouble() : 100;
  double step = parameter.step ? parameter.step->toDouble() : 1;
  if (!(step > 0)) step = 1;
  const double lo = std::min(min, max), hi = std::max(min, max);
  double v = std::clamp(value, lo, hi);
  // Steps count from min, not from 0, and the last one can overshoot: with 0..11 and step 3, 11
  // rounds to 4 steps = 12, and the clamp brings it back to 11.
  v = std::clamp(min + std::round((v - min) / step) * step, lo, hi);
  if (eqWhole(step) && eqWhole(min)) return std::round(v);
  // Four decimals drop the binary noise of min + n · step, such as 0.30000000000000004 for 3 steps
  // of 0.1.
  return std::round(v * 10000) / 10000;
}

std::vector<EqLabelPlace> eqCurveLabelPlaces(const std::vector<EqLabelIn>& labels, double viewWidth) {
  std::vector<EqLabelPlace> places;
  std::optional<double> lastAboveRight;
  for (const EqLabelIn& label : labels) {
    const double half = label.width / 2;
    const double lo = EqCurveGeo::left + half, hi = viewWidth - 4 - half;
    // For a label wider than the room the bounds cross, which std::clamp does not allow; the label
    // then starts at the left margin.
    const double centre = lo <= hi ? std::clamp(label.x, lo, hi) : lo;
    const double leftEdge = centre - half;
    EqLabelPlace place{.centerX = centre};
    // Take labels 40 wide at x 100, 120 and 150. The first covers 80..120; the second starts at
    // 100 and goes below; the third starts at 130, past 123, and goes above.
    if (!lastAboveRight || leftEdge > *lastAboveRight + 3) {
      place.above = true;
      place.centerY = label.y - (label.radius + 8);
      lastAboveRight = centre + half;
    } else {
      place.above = false;
      place.centerY = label.y + label.radius + 9;
    }
    places.push_back(place);
  }
  return places;
}

std::vector<EqGridLine> eqCurveHzGrid(bool compact) {
  std::vector<EqGridLine> lines = {{50, "50"}, {100, "100"}, {200, "200"},  {500, "500"},
                                   {1000, "1k"}, {2000, "2k"}, {5000, "5k"}, {10000, "10k"}};
  if (compact) {
    for (EqGridLine& line : lines) {
      if (line.label == "200" || line.label == "2k") line.label.clear();
    }
  }
  return lines;
}

std::vector<EqGridLine> eqCurveDbGrid(bool compact) {
  std::vector<EqGridLine> lines;
  for (int db : {12, 6, 0, -6, -12, -18, -24}) {
    std::string label = db > 0 ? "+" + std::to_string(db) : std::to_string(db);
    if (compact && db % 12 != 0) label.clear();
    lines.push_back({static_cast<double>(db), label});
  }
  return lines;
}

std::string eqDbText(double db) { return (db > 0 ? "+" : "") + eqFixed(db, 1) + " dB"; }

std::string eqHzText(double hz) {
  if (hz < 1000) {
    const double rounded = std::round(hz);
    // 999.6 rounds up to the next unit's threshold yet stays in Hz.
    return eqFixed(rounded, 0) + " Hz";
  }
  if (hz < 10000) return eqFixed(hz / 1000, 2) + " kHz";
  return eqFixed(hz / 1000, 1) + " kHz";
}

std::optional<KnobDisplay> eqKnobDisplay(std::optional<std::int64_t> fxId, std::int64_t algId,
                                         const QorEqModels& eqModels) {
  if (!fxId) return std::nullopt;
  // A matching custom model decides alone: an algId it does not have, or a parameter that is
  // neither in dB nor mapped, gives none instead of falling through to the stock curves.
  if (const QorEqModel* model = eqModels.byFxId(*fxId)) {
    const QorEqParam* found = model->param(algId);
    if (!found) return std::nullopt;
    // Copied so that the lambdas below hold their own parameter and stay valid after the model
    // table is gone.
    const QorEqParam param = *found;
    if (param.kind == "db") {
      return KnobDisplay{.toDisplay = [](double v) { return v; },
                         .fromDisplay = [](double v) { return v; },
                         .text = [](double v) { return eqDbText(v); },
                         .decimals = 1};
    }
    if (!param.map) return std::nullopt;
    const QorEqMap map = *param.map;
    const double lo = std::min(param.min.toDouble(), param.max.toDouble());
    const double hi = std::max(param.min.toDouble(), param.max.toDouble());
    const bool q = param.kind == "q";
    // toDisplay does not look at the map's off point, so the edit number is the mapped value even
    // where the text says Off.
    return KnobDisplay{.toDisplay = [map, lo, hi](double v) { return map.real(std::clamp(v, lo, hi)); },
                       .fromDisplay = [map](double r) { return map.index(r); },
                       .text = [param, q](double v) { return (q ? "Q " : "") + param.text(v); },
                       .decimals = q ? 2 : 0};
  }
  const std::shared_ptr<const EqCurveModel> curve = eqCurveModelFor(fxId);
  if (!curve) return std::nullopt;
  for (const EqBand& band : curve->bands) {
    if (band.gain && band.gain->algId == algId && eqBandMovesGain(band)) {
      const EqParamMap m = *band.gain;
      return KnobDisplay{.toDisplay = m.toReal,
                         .fromDisplay = m.fromReal,
                         .text = [m](double v) { return eqDbText(m.toReal(v)); },
                         .decimals = 1};
    }
    if (band.frequency && band.frequency->algId == algId) {
      const EqParamMap m = *band.frequency;
      return KnobDisplay{.toDisplay = m.toReal,
                         .fromDisplay = m.fromReal,
                         .text = [m](double v) { return eqHzText(m.toReal(v)); },
                         .decimals = 0};
    }
    if (band.q && band.q->algId == algId) {
      const EqParamMap m = *band.q;
      return KnobDisplay{.toDisplay = m.toReal,
                         .fromDisplay = m.fromReal,
                         .text = [m](double v) { return "Q " + eqFixed(m.toReal(v), 2); },
                         .decimals = 2};
    }
  }
  return std::nullopt;
}

}  // namespace zumbralo
