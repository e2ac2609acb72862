/*
 * Computes the frequency response drawn for an EQ effect from its knob values. eqCurveModelFor
 * picks a curve by effect id: a Qor model's own, built once and kept in that model's cache, or one
 * of the shared stock five-band curves. The curve's sections() turns knob values, with defaults
 * behind them, into biquad filters, and eqResponseDb adds up their gains at one frequency. Curves
 * hold no knob values, so one curve serves any number of settings. Input that gives no usable
 * filter becomes a flat section instead of an error.
 */
#include "zumbralo/model/qor/eq_curve.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace zumbralo {
namespace {

constexpr double kSampleRate = 44100;
constexpr double kCutQ = 0.70711;
constexpr double kBandQ = 0.7071;
// A fourth-order Butterworth cut as two second-order sections.
constexpr double kButterworthQ1 = 0.5412;
constexpr double kButterworthQ2 = 1.30656;
constexpr double kStockDbPerStep = 0.24;

// Labels and frequencies pair up by position, and that position is also the parameter id of the
// band's gain, so the order within a row matters.
constexpr StockEqBands kStockBands[] = {
    {501, {"125Hz", "400Hz", "800Hz", "1.6kHz", "4kHz"}, {125, 400, 800, 1600, 4000}},
    {502, {"100Hz", "500Hz", "1kHz", "3kHz", "6kHz"}, {100, 500, 1000, 3000, 6000}},
    {503, {"50Hz", "120Hz", "400Hz", "800Hz", "4.5kHz"}, {50, 120, 400, 800, 4500}},
};

// ---- curves of the Qor EQ models ----

const QorEqParam* paramNamed(const QorEqModel& model, const std::string& name) {
  for (const QorEqParam& p : model.params) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// The parameter's knob clamped to its range and mapped by its exponential map; the functions keep
// copies of what they need, so the curve does not depend on the model object.
std::optional<EqParamMap> mapOf(const QorEqModel& model, const std::string& name) {
  const QorEqParam* p = paramNamed(model, name);
  // A parameter the model lacks gives no map, and the band then uses its fixed default.
  if (!p) return std::nullopt;
  const double lo = p->min.toDouble();
  // std::clamp is undefined when the upper bound is below the lower one, so hi is raised to at
  // least lo.
  const double hi = std::max(lo, p->max.toDouble());
  const std::optional<QorEqMap> map = p->map;
  EqParamMap result;
  result.algId = p->algId;
  result.toReal = [lo, hi, map](double v) {
    const double clamped = std::clamp(v, lo, hi);
    return map ? map->real(clamped) : clamped;
  };
  // Without a map the value comes back as it is, not clamped as in toReal.
  result.fromReal = [map](double r) { return map ? map->index(r) : r; };
  return result;
}

// The first on/off parameter is taken as the slope switch, so both cuts of a model follow the same
// one.
std::optional<std::int64_t> slopeSwitch(const QorEqModel& model) {
  for (const QorEqParam& p : model.params) {
    if (p.kind == "onoff") return p.algId;
  }
  return std::nullopt;
}

EqBand cutBand(const QorEqModel& model, EqBandType type, const std::string& name) {
  EqBand band;
  band.type = type;
  band.label = name;
  band.frequency = mapOf(model, name);
  band.defaultFrequency = 1000;
  band.defaultQ = kCutQ;
  // offValue stays in knob units, because isOff compares it with the raw knob value before any
  // mapping.
  if (const QorEqParam* p = paramNamed(model, name); p && p->map && p->map->off) band.offValue = p->map->off->toDouble();
  band.slopeParam = slopeSwitch(model);
  return band;
}

// The corner is fixed at hz since no frequency map is set; only the gain follows a knob.
EqBand shelfBand(const QorEqModel& model, EqBandType type, const std::string& name, double hz) {
  EqBand band;
  band.type = type;
  band.label = name;
  band.defaultFrequency = hz;
  band.gain = mapOf(model, name);
  band.defaultQ = kCutQ;
  return band;
}

EqBand peakBand(const QorEqModel& model, const std::string& label, const std::string& frequency,
                const std::string& gain) {
  EqBand band;
  band.type = EqBandType::peak;
  band.label = label;
  band.frequency = mapOf(model, frequency);
  band.defaultFrequency = 1000;
  band.gain = mapOf(model, gain);
  // The name "Q" is the same for each peak, so the three bands of "para3" share one Q knob.
  band.q = mapOf(model, "Q");
  band.defaultQ = kBandQ;
  return band;
}

EqCurveModel qorCurve(const QorEqModel& model) {
  // An unknown key leaves the curve without bands, which draws as a flat 0 dB line rather than
  // giving null.
  EqCurveModel curve;
  const std::string& key = model.key;
  if (key == "studio") {
    curve.bands = {cutBand(model, EqBandType::highPass, "Low Cut"),
                   shelfBand(model, EqBandType::lowShelf, "Bass", 100), peakBand(model, "Mid", "Mid Freq", "Mid"),
                   shelfBand(model, EqBandType::highShelf, "Treble", 4000),
                   cutBand(model, EqBandType::lowPass, "High Cut")};
  } else if (key == "cut24") {
    curve.bands = {cutBand(model, EqBandType::highPass, "Low Cut"), cutBand(model, EqBandType::lowPass, "High Cut")};
  } else if (key == "para3") {
    curve.bands = {peakBand(model, "Low", "Low F", "Low"), peakBand(model, "Mid", "Mid F", "Mid"),
                   peakBand(model, "High", "High F", "High")};
  } else if (key == "tilt") {
    EqBand tilt;
    tilt.label = "Tilt";
    tilt.frequency = mapOf(model, "Pivot");
    tilt.defaultFrequency = 1000;
    tilt.gain = mapOf(model, "Tilt");
    tilt.defaultQ = kCutQ;
    // The band's type is left unset because sections() checks this flag before it looks at the
    // type.
    tilt.tilt = true;
    curve.bands = {cutBand(model, EqBandType::highPass, "Low Cut"), std::move(tilt),
                   cutBand(model, EqBandType::lowPass, "High Cut")};
  }
  return curve;
}

// ---- the stock five-band EQs ----

EqCurveModel stockCurve(const StockEqBands& stock) {
  EqCurveModel curve;
  for (std::size_t i = 0; i < stock.labels.size(); ++i) {
    EqBand band;
    band.type = EqBandType::peak;
    band.label = stock.labels[i];
    band.defaultFrequency = stock.hz[i];
    band.defaultQ = kBandQ;
    // The parameter id is the band's index, 0 to 4. A knob at 10 gives 2.4 dB and one at -50 gives
    // -12 dB; nothing is clamped here.
    band.gain = EqParamMap{static_cast<std::int64_t>(i), [](double v) { return v * kStockDbPerStep; },
                           [](double db) { return db / kStockDbPerStep; }};
    curve.bands.push_back(std::move(band));
  }
  curve.note = "On the pedal the bands show -50..+50: 1 step = 0.24 dB, \u00B150 = \u00B112 dB";
  return curve;
}

std::shared_ptr<const EqCurveModel> stockCurveFor(std::int64_t fxId) {
  // Built on the first call and never changed afterwards, so callers can share the same const
  // curves.
  static const auto curves = [] {
    std::map<std::int64_t, std::shared_ptr<const EqCurveModel>> all;
    for (const StockEqBands& stock : kStockBands) all[stock.fxId] = std::make_shared<const EqCurveModel>(stockCurve(stock));
    return all;
  }();
  const auto it = curves.find(fxId);
  return it == curves.end() ? nullptr : it->second;
}

// A current value wins over a default; none means that neither map knows the parameter.
std::optional<double> valueOf(std::int64_t algId, const EqValues& values, const EqValues& defaults) {
  if (auto it = values.find(algId); it != values.end()) return it->second;
  if (auto it = defaults.find(algId); it != defaults.end()) return it->second;
  return std::nullopt;
}

}  // namespace

// ---- the cache of a model's curve ----

QorEqCurveCache& QorEqCurveCache::operator=(const QorEqCurveCache& other) {
  if (this != &other) {
    const std::lock_guard lock(mutex_);
    // The curve belongs to the model it was built from, so assignment drops it and the next get()
    // builds a new one.
    curve_.reset();
  }
  return *this;
}

std::shared_ptr<const EqCurveModel> QorEqCurveCache::get(
    const std::function<std::shared_ptr<const EqCurveModel>()>& build) const {
  const std::lock_guard lock(mutex_);
  // Building under the lock gives simultaneous first callers the same curve. The build function
  // must not call get() on this cache again.
  if (!curve_) curve_ = build();
  return curve_;
}

// ---- sections ----

Biquad Biquad::rbj(EqBandType type, double q, double frequency, double gainDb) {
  // Writing !(q > 0) also catches NaN, which q <= 0 would let through.
  if (!(q > 0) || !std::isfinite(q) || !std::isfinite(frequency) || !std::isfinite(gainDb)) return passThrough();
  const double w0 = 2 * std::numbers::pi * frequency / kSampleRate;
  // Dividing by 40 gives the square root of the linear gain, because a peak's centre gain is a
  // squared: 12 dB gives a near 2 and a gain near 4.
  const double a = std::pow(10.0, gainDb / 40);
  const double alpha = std::sin(w0) / (2 * q);
  const double c = std::cos(w0);
  const double rootA = 2 * std::sqrt(a) * alpha;
  Biquad s;
  switch (type) {
    case EqBandType::peak:
      s = {1 + alpha * a, -2 * c, 1 - alpha * a, 1 + alpha / a, -2 * c, 1 - alpha / a};
      break;
    case EqBandType::lowShelf:
      s = {a * ((a + 1) - (a - 1) * c + rootA), 2 * a * ((a - 1) - (a + 1) * c), a * ((a + 1) - (a - 1) * c - rootA),
           (a + 1) + (a - 1) * c + rootA,       -2 * ((a - 1) + (a + 1) * c),    (a + 1) + (a - 1) * c - rootA};
      break;
    case EqBandType::highShelf:
      s = {a * ((a + 1) + (a - 1) * c + rootA), -2 * a * ((a - 1) + (a + 1) * c), a * ((a + 1) + (a - 1) * c - rootA),
           (a + 1) - (a - 1) * c + rootA,       2 * ((a - 1) - (a + 1) * c),      (a + 1) - (a - 1) * c - rootA};
      break;
    // The two cuts use only q and frequency; gainDb has no effect on them.
    case EqBandType::highPass:
      s = {(1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha};
      break;
    case EqBandType::lowPass:
      s = {(1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha};
      break;
  }
  // Extreme input can still overflow or cancel to zero, so the finished coefficients are checked
  // too.
  const double all[] = {s.b0, s.b1, s.b2, s.d0, s.d1, s.d2};
  if (s.d0 == 0 || !std::all_of(std::begin(all), std::end(all), [](double x) { return std::isfinite(x); })) {
    return passThrough();
  }
  return s;
}

double Biquad::magnitudeDb(double frequency) const {
  const double w = 2 * std::numbers::pi * frequency / kSampleRate;
  // n and d are the squared magnitudes of numerator and denominator on the unit circle, which is
  // why the result uses 10 * log10 and not 20.
  const double n = std::pow(b0 + b1 * std::cos(w) + b2 * std::cos(2 * w), 2) +
                   std::pow(b1 * std::sin(w) + b2 * std::sin(2 * w), 2);
  const double d = std::pow(d0 + d1 * std::cos(w) + d2 * std::cos(2 * w), 2) +
                   std::pow(d1 * std::sin(w) + d2 * std::sin(2 * w), 2);
  // Total silence would be minus infinity; -200 keeps the sum finite. A high pass at 0 Hz lands
  // here.
  if (n == 0) return -200;
  if (!(d > 0)) return 0;
  const double db = 10 * std::log10(n / d);
  return std::isfinite(db) ? db : 0;
}

// The sections run in series, so their gains multiply and their decibels add. No sections give 0
// dB.
double eqResponseDb(const std::vector<Biquad>& sections, double frequency) {
  double sum = 0;
  for (const Biquad& s : sections) sum += s.magnitudeDb(frequency);
  return sum;
}

double EqCurveModel::real(const std::optional<EqParamMap>& map, const EqValues& values, const EqValues& defaults,
                          double fallback) {
  if (!map) return fallback;
  // The fallback serves only a band without a map. A mapped parameter missing from both value maps
  // reads as knob 0, which mapOf's toReal then clamps into its range.
  return map->toReal(valueOf(map->algId, values, defaults).value_or(0));
}

bool EqCurveModel::isOff(const EqBand& band, const EqValues& values, const EqValues& defaults) {
  if (!band.offValue || !band.frequency) return false;
  const std::optional<double> v = valueOf(band.frequency->algId, values, defaults);
  if (!v) return false;
  // A low pass is out of the way at the top of its range and a high pass at the bottom, so the
  // comparison flips with the type.
  return band.type == EqBandType::lowPass ? *v >= *band.offValue : *v <= *band.offValue;
}

// The result can be longer than bands, since a tilt or a steep cut adds two sections; do not index
// it by band.
std::vector<Biquad> EqCurveModel::sections(const EqValues& values, const EqValues& defaults) const {
  std::vector<Biquad> out;
  for (const EqBand& band : bands) {
    if (isOff(band, values, defaults)) {
      out.push_back(Biquad::passThrough());
      continue;
    }
    const double f = real(band.frequency, values, defaults, band.defaultFrequency);
    const double q = real(band.q, values, defaults, band.defaultQ);
    const double g = real(band.gain, values, defaults, band.defaultGain);
    if (band.tilt) {
      // The gain is split around the pivot: a tilt of 6 dB lowers the bass by 3 dB and raises the
      // treble by 3 dB.
      out.push_back(Biquad::rbj(EqBandType::lowShelf, q, f, -g / 2));
      out.push_back(Biquad::rbj(EqBandType::highShelf, q, f, g / 2));
    } else if (band.slopeParam && valueOf(*band.slopeParam, values, defaults).value_or(0) >= 0.5) {
      // The band's own q is ignored here. At the cutoff each section's gain equals its Q, and
      // 0.5412 * 1.30656 is about 0.7071, so the pair is 3 dB down there, like the single section.
      out.push_back(Biquad::rbj(band.type, kButterworthQ1, f));
      out.push_back(Biquad::rbj(band.type, kButterworthQ2, f));
    } else {
      out.push_back(Biquad::rbj(band.type, q, f, g));
    }
  }
  return out;
}

// ---- lookup ----

std::shared_ptr<const EqCurveModel> eqCurveModelFor(std::optional<std::int64_t> fxId, const QorEqModels* models) {
  if (!fxId) return nullptr;
  if (models) {
    // Qor models are asked first, so a model with a stock effect id would hide the stock curve.
    if (const QorEqModel* model = models->byFxId(*fxId)) {
      return model->curve.get([model] { return std::make_shared<const EqCurveModel>(qorCurve(*model)); });
    }
  }
  return stockCurveFor(*fxId);
}

// The pointer leads into the constant table and stays valid for the whole run; null means the
// effect is not a stock EQ.
const StockEqBands* stockEqBands(std::int64_t fxId) {
  for (const StockEqBands& stock : kStockBands) {
    if (stock.fxId == fxId) return &stock;
  }
  return nullptr;
}

}  // namespace zumbralo
