// What the EQ curve view draws with: a curve model per EQ effect (the custom firmware's EQ models
// and the three stock five-band EQs) that turns the effect's parameter values into biquad
// sections, and the response of those sections in dB. Cookbook filters at 44.1 kHz: the shape the
// user sets, not the pedal's own processing. Pure computation.
//
//   std::shared_ptr<const EqCurveModel> curve = eqCurveModelFor(fxId, &assets.qorEqModels);
//   const std::vector<Biquad> sections = curve->sections(values, defaults);  // once per repaint
//   for (double hz : frequencies) points.push_back(eqResponseDb(sections, hz));
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/model/qor/qor_eq_models.h"

namespace zumbralo {

// In this order.
enum class EqBandType { peak, lowShelf, highShelf, highPass, lowPass };

// Parameter values by alg id.
using EqValues = std::map<std::int64_t, double>;

// How one band parameter maps to a real value (Hz, dB or Q) and back.
struct EqParamMap {
  std::int64_t algId = 0;
  std::function<double(double)> toReal;
  // Used by the view when a handle is dragged.
  std::function<double(double)> fromReal;
};

struct EqBand {
  EqBandType type = EqBandType::peak;
  // The handle's name.
  std::string label;
  std::optional<EqParamMap> frequency;
  double defaultFrequency = 1000;
  std::optional<EqParamMap> gain;
  double defaultGain = 0;
  std::optional<EqParamMap> q;
  double defaultQ = 0.7071;
  // The frequency knob value at which a cut band is switched off.
  std::optional<double> offValue;
  // The parameter whose value at 0.5 or above makes a cut band 24 dB per octave.
  std::optional<std::int64_t> slopeParam;
  // Two shelves around the frequency, -gain/2 below and +gain/2 above.
  bool tilt = false;
};

// One filter section: feed-forward b0..b2 and the cookbook's denominator d0..d2 (not normalised).
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0;
  double d0 = 1, d1 = 0, d2 = 0;

  static Biquad passThrough() { return {}; }
  // The cookbook section. A Q that is not above 0, a value that is not finite or a zero d0 gives
  // the pass-through section, so no curve ever shows NaN or infinity.
  static Biquad rbj(EqBandType type, double q, double frequency, double gainDb = 0);
  // The section's response in dB at the frequency; -200 where it has a zero, 0 where it has none
  // to give (a zero denominator).
  double magnitudeDb(double frequency) const;

  bool operator==(const Biquad&) const = default;
};

struct EqCurveModel {
  std::vector<EqBand> bands;
  // Shown by the view with the curve.
  std::optional<std::string> note;

  // The sections of all bands in band order.
  std::vector<Biquad> sections(const EqValues& values, const EqValues& defaults) const;
  // Whether the band's frequency knob (current, else default) is at its off value.
  static bool isOff(const EqBand& band, const EqValues& values, const EqValues& defaults);
  // The map's real value of its parameter (current, else default, else 0); the fallback
  // without a map.
  static double real(const std::optional<EqParamMap>& map, const EqValues& values, const EqValues& defaults,
                     double fallback);
};

// The sum of the sections' responses in dB.
double eqResponseDb(const std::vector<Biquad>& sections, double frequency);

// The curve of an EQ effect: the Qor EQ model with that fx id when `models` holds one (built once
// and kept for the life of that model object), else the stock five-band EQ 501, 502 or 503;
// nothing for no fx id or an effect without a curve.
std::shared_ptr<const EqCurveModel> eqCurveModelFor(std::optional<std::int64_t> fxId,
                                                   const QorEqModels* models = nullptr);

// The bands of a stock five-band EQ (501, 502, 503): knob labels and frequencies. A band's knob
// is its index; one step is 0.24 dB.
struct StockEqBands {
  std::int64_t fxId = 0;
  std::array<const char*, 5> labels{};
  std::array<double, 5> hz{};
};
// None for another effect.
const StockEqBands* stockEqBands(std::int64_t fxId);

}  // namespace zumbralo
