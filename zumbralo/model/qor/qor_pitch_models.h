// The custom firmware's pitch models of the FX2 block, read from the "qor_pitch_models" asset,
// with their ready-made starting points, and the frames and gates that edit and select them.
// Held read-only by the data assets.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/qor/qor_fx_models.h"

namespace zumbralo {

// A ready-made setting of one pitch model, as the pitch panel lists it.
struct QorPitchStartingPoint {
  std::string name;
  std::int64_t fxId = 0;                  // the pitch model it belongs to
  std::map<std::int64_t, Number> values;  // by parameter alg id

  bool operator==(const QorPitchStartingPoint&) const = default;
};

struct QorPitchModels {
  QorFxModels models;
  std::vector<QorPitchStartingPoint> startingPoints;  // asset order

  bool operator==(const QorPitchModels&) const = default;

  // The asset is an effect models asset that may also hold "startingPoints". Throws
  // FormatError for a missing key, a value of the wrong type or a values key that is not a
  // decimal integer.
  static QorPitchModels fromJson(const nlohmann::ordered_json& json);

  std::vector<EffectDefinition> definitions() const;
  const QorFxModel* byFxId(std::int64_t fxId) const { return models.byFxId(fxId); }
  const QorFxModel* byEffectId(std::uint32_t effectId) const { return models.byEffectId(effectId); }
  std::vector<std::int64_t> fxIds() const;
  std::vector<QorPitchStartingPoint> startingPointsOf(std::int64_t fxId) const;
};

// Pitch models live in the FX2 block (6) only.
bool qorPitchIsModel(const QorPitchModels& pitch, int block, std::int64_t fxId);

// The parameter write of a pitch model's knob, with the value snapped to the knob's grid; none
// when the effect is no pitch model, has no such knob, or the firmware lacks pitch models.
std::optional<std::string> qorPitchParameterFrame(const QorPitchModels& pitch, int block, std::int64_t fxId,
                                                  std::int64_t algId, double value, bool supported);

// The effect select of a pitch model; none when it is no pitch model or not supported.
std::optional<std::string> qorPitchSelectFrame(const QorPitchModels& pitch, int block, std::int64_t fxId,
                                               bool supported);

// The pitch model ids the model picker adds to the FX2 block; empty elsewhere or unsupported.
std::vector<std::int64_t> qorPitchPickableIds(const QorPitchModels& pitch, int block, bool supported);

// A pitch model on firmware without the feature is shown but cannot be edited.
bool qorPitchReadOnly(const QorPitchModels& pitch, int block, std::int64_t fxId, bool supported);

}  // namespace zumbralo
