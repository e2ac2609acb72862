/*
 * Checks the pitch models from reading their JSON to the frames sent to the pedal. The fixture is
 * parsed into models and starting points, and broken copies of it have to be refused with a
 * FormatError. The later tests pass the parsed models to free functions that build a frame, list
 * what can be picked or tell whether a knob is read-only. Those functions also take the block and
 * whether the feature is supported, and answer with nothing or an empty list where the models do
 * not apply.
 */
#include "zumbralo/model/qor/qor_pitch_models.h"

#include <gtest/gtest.h>

#include "tests/model/qor/qor_fixtures.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;
using Ids = std::vector<std::int64_t>;

class QorPitchModelsTest : public ::testing::Test {
 protected:
  QorPitchModels pitch = QorPitchModels::fromJson(qorFixture("pitch_models.json"));
};

TEST_F(QorPitchModelsTest, ReadsModelsAndStartingPoints) {
  EXPECT_EQ(pitch.fxIds(), (Ids{660, 661}));
  EXPECT_EQ(pitch.byEffectId(0x06000661u)->name, "Octaver");
  EXPECT_EQ(pitch.byFxId(662), nullptr);

  const auto points = pitch.startingPointsOf(660);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].name, "Fifth up");
  // The values are keyed by the parameter's number, so this point sets parameter 0 to 7 and
  // parameter 1 to 0.4.
  EXPECT_EQ(points[0].values, (std::map<std::int64_t, Number>{{0, Number(7)}, {1, Number(0.4)}}));
  EXPECT_EQ(points[1].name, "Octave down");
  // A model without starting points gives an empty list, so callers need no separate check.
  EXPECT_TRUE(pitch.startingPointsOf(661).empty());
}

TEST_F(QorPitchModelsTest, DefinitionsFollowTheModelOrder) {
  const auto defs = pitch.definitions();
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_EQ(defs[0], pitch.byFxId(660)->definition());
  EXPECT_EQ(defs[1].id, 661);
  EXPECT_EQ(defs[1].alg[0].name, "Sub");
}

// No fixture class here, as each case parses a JSON of its own.
TEST(QorPitchModelsReading, StartingPointsAreOptionalButMustBeWellFormed) {
  Json j = qorFixture("pitch_models.json");
  j.erase("startingPoints");
  EXPECT_TRUE(QorPitchModels::fromJson(j).startingPoints.empty());

  // Each change breaks one thing in an otherwise good document. The keys "x1" and "0x1" are added
  // next to valid ones, so a single bad key is enough to refuse everything.
  const std::pair<const char*, std::function<void(Json&)>> broken[] = {
      {"not a list", [](Json& j) { j["startingPoints"] = Json::object(); }},
      {"no name", [](Json& j) { j["startingPoints"][0].erase("name"); }},
      {"fxId a text", [](Json& j) { j["startingPoints"][0]["fxId"] = "660"; }},
      {"values a list", [](Json& j) { j["startingPoints"][0]["values"] = Json::array(); }},
      {"key not decimal", [](Json& j) { j["startingPoints"][0]["values"]["x1"] = 1; }},
      {"key in hex", [](Json& j) { j["startingPoints"][0]["values"]["0x1"] = 1; }},
      {"value a text", [](Json& j) { j["startingPoints"][0]["values"]["0"] = "7"; }},
      {"model broken", [](Json& j) { j["models"][0].erase("effectId"); }},
  };
  for (const auto& [what, breakIt] : broken) {
    // Read anew each time, so the faults do not pile up and each case fails for its own reason.
    Json b = qorFixture("pitch_models.json");
    breakIt(b);
    EXPECT_THROW(QorPitchModels::fromJson(b), FormatError) << what;
  }
}

TEST_F(QorPitchModelsTest, AParameterEditSendsTheSnappedValueOnlyWhenSupported) {
  // The value goes to the knob's grid before it is sent: 0.43 becomes 0.45, and 49.5 on the other
  // model becomes 50. Comparing whole frames checks block, parameter and value at once.
  EXPECT_EQ(qorPitchParameterFrame(pitch, 6, 660, 1, 0.43, true), buildParameterWriteFrame(6, 1, 0.45));
  EXPECT_EQ(qorPitchParameterFrame(pitch, 6, 660, 0, 19, true), buildParameterWriteFrame(6, 0, 12))
      << "above max goes as max";
  EXPECT_EQ(qorPitchParameterFrame(pitch, 6, 661, 0, 49.5, true), buildParameterWriteFrame(6, 0, 50));

  EXPECT_EQ(qorPitchParameterFrame(pitch, 6, 660, 1, 0.43, false), std::nullopt);
  EXPECT_EQ(qorPitchParameterFrame(pitch, 6, 660, 5, 1, true), std::nullopt) << "no such knob";
  EXPECT_EQ(qorPitchParameterFrame(pitch, 6, 601, 0, 1, true), std::nullopt) << "no pitch model";
  EXPECT_EQ(qorPitchParameterFrame(pitch, 1, 660, 0, 1, true), std::nullopt) << "pitch models are FX2 only";
}

TEST_F(QorPitchModelsTest, SelectingAModelSendsItsEffectIdOnlyWhenSupported) {
  // The frame carries the model's effect id, 0x06000661, and not the number 661 by which the app
  // knows it.
  EXPECT_EQ(qorPitchSelectFrame(pitch, 6, 661, true), buildEffectSelectFrame(6, 0x06000661u));
  EXPECT_EQ(qorPitchSelectFrame(pitch, 6, 661, false), std::nullopt);
  EXPECT_EQ(qorPitchSelectFrame(pitch, 6, 601, true), std::nullopt);
}

TEST_F(QorPitchModelsTest, WithoutTheFeatureModelsAreReadOnlyAndNotOffered) {
  EXPECT_TRUE(qorPitchIsModel(pitch, 6, 660));
  EXPECT_FALSE(qorPitchIsModel(pitch, 7, 660));
  EXPECT_FALSE(qorPitchIsModel(pitch, 6, 601));

  EXPECT_EQ(qorPitchPickableIds(pitch, 6, true), (Ids{660, 661}));
  EXPECT_EQ(qorPitchPickableIds(pitch, 6, false), Ids{});
  EXPECT_EQ(qorPitchPickableIds(pitch, 7, true), Ids{});

  // Read-only takes both conditions: the effect is a pitch model and the feature is absent. With
  // the feature, or for an effect that is no pitch model, the knobs can be edited.
  EXPECT_TRUE(qorPitchReadOnly(pitch, 6, 660, false));
  EXPECT_FALSE(qorPitchReadOnly(pitch, 6, 660, true));
  EXPECT_FALSE(qorPitchReadOnly(pitch, 6, 601, false)) << "a stock effect stays editable";
}

}  // namespace
}  // namespace zumbralo
