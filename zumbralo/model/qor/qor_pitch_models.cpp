/*
 * Reads the pitch models with their starting points and answers what the editor needs to offer,
 * select and edit them. The models are parsed by QorFxModels, so they share its entry format and
 * its lookup by effect id. All block-dependent functions accept block 6 only. The frame builders
 * and the pickable list also need the supported flag, and give none or an empty list without it.
 */
#include "zumbralo/model/qor/qor_pitch_models.h"

#include "zumbralo/model/qor/qor_asset_fields.h"
#include "zumbralo/model/qor/qor_value_grid.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {

namespace {

using Json = nlohmann::ordered_json;
using F = QorAssetFields;

constexpr int kPitchBlock = 6;

// The keys of "values" are decimal numbers written as text, so "3": 0.5 is stored as values[3] =
// 0.5. The where text grows with each level, so that an error can name the exact member.
QorPitchStartingPoint readStartingPoint(const Json& json, const std::string& where) {
  F::object(json, where);
  QorPitchStartingPoint sp;
  sp.name = F::text(json, "name", where);
  sp.fxId = F::integer(json, "fxId", where);
  const Json& values = F::object(F::member(json, "values", where), where + ": \"values\"");
  for (const auto& [key, value] : values.items()) {
    const std::string at = where + ": \"values\"";
    sp.values[F::decimalKey(key, at)] = F::number(value, at + ": \"" + key + "\"");
  }
  return sp;
}

}  // namespace

QorPitchModels QorPitchModels::fromJson(const nlohmann::ordered_json& json) {
  QorPitchModels pitch;
  pitch.models = QorFxModels::fromJson(json);
  // The list is optional: without it the models still load and startingPoints stays empty.
  if (const Json* list = F::optionalMember(json, "startingPoints")) {
    const std::string where = "qor pitch models: \"startingPoints\"";
    F::list(*list, where);
    for (std::size_t i = 0; i < list->size(); ++i) {
      pitch.startingPoints.push_back(readStartingPoint((*list)[i], where + " " + std::to_string(i)));
    }
  }
  return pitch;
}

std::vector<EffectDefinition> QorPitchModels::definitions() const {
  std::vector<EffectDefinition> result;
  for (const auto& m : models.models()) result.push_back(m.definition());
  return result;
}

std::vector<std::int64_t> QorPitchModels::fxIds() const {
  std::vector<std::int64_t> ids;
  for (const auto& m : models.models()) ids.push_back(m.fxId);
  return ids;
}

std::vector<QorPitchStartingPoint> QorPitchModels::startingPointsOf(std::int64_t fxId) const {
  std::vector<QorPitchStartingPoint> result;
  for (const auto& sp : startingPoints) {
    if (sp.fxId == fxId) result.push_back(sp);
  }
  return result;
}

bool qorPitchIsModel(const QorPitchModels& pitch, int block, std::int64_t fxId) {
  // The block is tested first, so a pitch model's id in another block does not count as one.
  return block == kPitchBlock && pitch.byFxId(fxId) != nullptr;
}

std::optional<std::string> qorPitchParameterFrame(const QorPitchModels& pitch, int block, std::int64_t fxId,
                                                  std::int64_t algId, double value, bool supported) {
  if (!supported || !qorPitchIsModel(pitch, block, fxId)) return std::nullopt;
  // qorPitchIsModel has just found this id, so the lookup is not null here; keep that check ahead
  // of it.
  const QorFxParam* p = pitch.byFxId(fxId)->param(algId);
  if (!p) return std::nullopt;
  const Number snapped = qorSnapValue(value, p->min, p->max, p->step);
  return buildParameterWriteFrame(kPitchBlock, static_cast<std::uint32_t>(algId), snapped.toDouble());
}

std::optional<std::string> qorPitchSelectFrame(const QorPitchModels& pitch, int block, std::int64_t fxId,
                                               bool supported) {
  if (!supported || !qorPitchIsModel(pitch, block, fxId)) return std::nullopt;
  // The frame carries the model's effectId, the number the pedal stores, and not the fxId used for
  // lookups here.
  return buildEffectSelectFrame(kPitchBlock, pitch.byFxId(fxId)->effectId);
}

std::vector<std::int64_t> qorPitchPickableIds(const QorPitchModels& pitch, int block, bool supported) {
  if (!supported || block != kPitchBlock) return {};
  return pitch.fxIds();
}

// True only for a pitch model in block 6 while supported is false, the same case in which the
// frame builders above give none. Any other effect gives false, whatever the flag.
bool qorPitchReadOnly(const QorPitchModels& pitch, int block, std::int64_t fxId, bool supported) {
  return !supported && qorPitchIsModel(pitch, block, fxId);
}

}  // namespace zumbralo
