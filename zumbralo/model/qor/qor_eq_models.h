// The custom firmware's own EQ-block models (Studio EQ, Cut 24, Parametric 3, Tilt EQ …), read
// from the "qor_eq_models" asset: their parameters, how a knob value maps to Hz, dB or Q, and
// the texts a knob shows. Held read-only by the data assets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumbralo/model/effect_library.h"

namespace zumbralo {

// Exponential knob mapping: knob value v gives base × 2^(k·v) upwards and base × 2^(k_neg·v)
// below zero.
struct QorEqMap {
  double base = 1;
  double k = 1;
  double k_neg = 1;
  // The knob value at which the parameter counts as switched off.
  std::optional<Number> off;

  bool operator==(const QorEqMap&) const = default;

  double real(double v) const;
  // Back from a real value to the knob value (what a dragged curve handle sets).
  double index(double r) const;
};

struct QorEqParam {
  std::string name;
  std::int64_t algId = 0;  // parameter index within the EQ block
  Number min;
  Number max;
  Number step;
  Number defaultValue;
  // "db", "q", "onoff", "vol"; any other value is a frequency in Hz.
  std::string kind;
  // Display texts by value key (formatParamValueKey).
  std::map<std::string, std::string> texts;
  std::optional<QorEqMap> map;

  bool operator==(const QorEqParam&) const = default;

  // The real value (Hz, dB, Q …) of a knob value, or none when the value switches it off.
  std::optional<double> real(double v) const;
  std::string text(double v) const;
  // The knob value as the pedal takes it: clamped and moved to the step grid.
  Number snap(double v) const;
};

struct EqCurveModel;

// The curve of one Qor EQ model object, built on first use and kept with that object: a copy, or
// an object assigned over, starts without one, so a curve never outlives or strays from the
// model it was built for. The model is not changed once its curve has been read.
class QorEqCurveCache {
 public:
  QorEqCurveCache() = default;
  QorEqCurveCache(const QorEqCurveCache&) {}
  QorEqCurveCache& operator=(const QorEqCurveCache&);
  // The cache is not part of the model's value.
  bool operator==(const QorEqCurveCache&) const { return true; }

  std::shared_ptr<const EqCurveModel> get(const std::function<std::shared_ptr<const EqCurveModel>()>& build) const;

 private:
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const EqCurveModel> curve_;
};

struct QorEqModel {
  std::int64_t fxId = 0;       // id in the editor and in presets
  std::uint32_t effectId = 0;  // id in the pedal's effect-select frame
  std::string name;
  // "studio", "cut24", "para3" or "tilt" pick the curve and the Global EQ model.
  std::string key;
  std::string descriptionEn;
  std::vector<QorEqParam> params;
  // Filled by eqCurveModelFor.
  QorEqCurveCache curve;

  bool operator==(const QorEqModel&) const = default;

  const QorEqParam* param(std::int64_t algId) const;
  EffectDefinition definition() const;
};

struct QorEqModels {
  std::vector<QorEqModel> models;  // asset order

  bool operator==(const QorEqModels&) const = default;

  // Throws FormatError for a missing key, a value of the wrong type or an id that is not hex.
  static QorEqModels fromJson(const nlohmann::ordered_json& json);

  const QorEqModel* byFxId(std::int64_t fxId) const;
  const QorEqModel* byEffectId(std::uint32_t effectId) const;
  std::vector<std::int64_t> fxIds() const;
};

// A frequency as a knob shows it: 12.0kHz, 1.00kHz, 999Hz.
std::string qorEqHzText(double x);

}  // namespace zumbralo
