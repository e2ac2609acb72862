/*
 * Checks the EQ curve from single filter sections up to whole effects. The Biquad tests compare
 * magnitudes with known filter behaviour, including inputs that have no usable result. The fixture
 * tests go the longer way: eqCurveModelFor picks a curve by fxId, sections() turns knob values and
 * defaults into biquads, and eqResponseDb adds up their decibels at one frequency. Qor effects
 * need the fixture's table of models, while stock curves are found without it. The last test
 * covers when a built curve is reused and that it outlives its model.
 */
#include "zumbralo/model/qor/eq_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "tests/model/qor/eq_test_models.h"

namespace zumbralo {
namespace {

// In dB. Wide enough for the corner of a cut with Q 0.70711, which lies at 20 × log10(0.70711) =
// -3.01 and is checked against a round -3.
constexpr double kTolerance = 0.05;
const double kFrequencies[] = {20, 50, 100, 300, 1000, 3000, 8000, 15000, 20000};

// A Studio EQ with the 24 dB switch, a Parametric 3 whose Q may reach 0, a Tilt EQ, a Cut 24 and
// a model without a curve.
QorEqModels curveModels() {
  nlohmann::ordered_json models = nlohmann::ordered_json::parse(R"([
    {"fxId": 602, "effectId": "602", "index": 1, "name": "Parametric 3", "key": "para3", "params": [
      {"name": "Low", "algId": 0, "min": -12, "max": 12, "step": 0.5, "defaultValue": 0, "kind": "db"},
      {"name": "Low F", "algId": 1, "min": 20, "max": 20000, "step": 1, "defaultValue": 200, "kind": "hz"},
      {"name": "Mid", "algId": 2, "min": -12, "max": 12, "step": 0.5, "defaultValue": 0, "kind": "db"},
      {"name": "Mid F", "algId": 3, "min": 20, "max": 20000, "step": 1, "defaultValue": 1000, "kind": "hz"},
      {"name": "High", "algId": 4, "min": -12, "max": 12, "step": 0.5, "defaultValue": 0, "kind": "db"},
      {"name": "High F", "algId": 5, "min": 20, "max": 20000, "step": 1, "defaultValue": 5000, "kind": "hz"},
      {"name": "Q", "algId": 6, "min": 0, "max": 10, "step": 0.01, "defaultValue": 0.7071, "kind": "q"}]},
    {"fxId": 603, "effectId": "603", "index": 2, "name": "Tilt EQ", "key": "tilt", "params": [
      {"name": "Tilt", "algId": 0, "min": -12, "max": 12, "step": 0.5, "defaultValue": 0, "kind": "db"},
      {"name": "Pivot", "algId": 1, "min": -50, "max": 50, "step": 1, "defaultValue": 0, "kind": "hz",
       "map": {"base": 1000, "k": 0.04, "k_neg": 0.04}},
      {"name": "Low Cut", "algId": 6, "min": 0, "max": 100, "step": 1, "defaultValue": 0, "kind": "hz",
       "map": {"base": 20, "k": 0.056439, "k_neg": 0.056439, "off": 0}},
      {"name": "High Cut", "algId": 7, "min": 0, "max": 100, "step": 1, "defaultValue": 100, "kind": "hz",
       "map": {"base": 1000, "k": 0.043219, "k_neg": 0.043219, "off": 100}}]},
    {"fxId": 604, "effectId": "604", "index": 3, "name": "Cut 24", "key": "cut24", "params": [
      {"name": "24dB", "algId": 0, "min": 0, "max": 1, "step": 1, "defaultValue": 1, "kind": "onoff"},
      {"name": "Low Cut", "algId": 6, "min": 0, "max": 100, "step": 1, "defaultValue": 38, "kind": "hz",
       "map": {"base": 20, "k": 0.056439, "k_neg": 0.056439, "off": 0}},
      {"name": "High Cut", "algId": 7, "min": 0, "max": 100, "step": 1, "defaultValue": 100, "kind": "hz",
       "map": {"base": 1000, "k": 0.043219, "k_neg": 0.043219, "off": 100}}]},
    {"fxId": 605, "effectId": "605", "index": 4, "name": "Other", "key": "other", "params": []}
  ])");
  // The Studio EQ, fxId 601, goes to the front and so becomes models[0], the index at which the
  // caching test edits and replaces a model.
  models.insert(models.begin(), testing::studioEqModelJson());
  return testing::eqModelsOf(models);
}

// Keyed by algId like the knob values, because sections() takes both maps and reads a knob missing
// from the values here.
EqValues defaultsOf(const QorEqModel& model) {
  EqValues values;
  for (const QorEqParam& p : model.params) values[p.algId] = p.defaultValue.toDouble();
  return values;
}

class EqCurveTest : public ::testing::Test {
 protected:
  // Gives the summed response of one effect with only the knobs in `values` moved. Neither lookup
  // is checked before it is dereferenced, so fxId must be in the table.
  double responseOf(std::int64_t fxId, const EqValues& values, double hz) {
    const auto curve = eqCurveModelFor(fxId, &models);
    return eqResponseDb(curve->sections(values, defaultsOf(*models.byFxId(fxId))), hz);
  }

  const QorEqModels models = curveModels();
};

TEST(Biquad, APeakOfZeroGainIsFlatAndSixDecibelsPeakAtItsFrequency) {
  // With 0 dB the numerator and denominator of a peak are equal, so their ratio is 1 at any
  // frequency and only rounding errors remain.
  const Biquad flat = Biquad::rbj(EqBandType::peak, 0.7071, 1000, 0);
  for (const double hz : kFrequencies) EXPECT_NEAR(flat.magnitudeDb(hz), 0, 1e-9) << hz;
  const Biquad six = Biquad::rbj(EqBandType::peak, 0.7071, 1000, 6);
  EXPECT_NEAR(six.magnitudeDb(1000), 6, kTolerance);
  EXPECT_NEAR(six.magnitudeDb(20), 0, 0.1);
  EXPECT_LT(six.magnitudeDb(300), 6);
  EXPECT_GT(six.magnitudeDb(300), 0.5);
}

TEST(Biquad, CutsPassAboveOrBelowAndShelvesHoldTheirGain) {
  const Biquad highPass = Biquad::rbj(EqBandType::highPass, 0.70711, 1000);
  EXPECT_NEAR(highPass.magnitudeDb(1000), -3, kTolerance);
  EXPECT_NEAR(highPass.magnitudeDb(15000), 0, 0.1);
  EXPECT_LT(highPass.magnitudeDb(100), -35);
  const Biquad lowPass = Biquad::rbj(EqBandType::lowPass, 0.70711, 1000);
  EXPECT_NEAR(lowPass.magnitudeDb(20), 0, 0.01);
  EXPECT_NEAR(lowPass.magnitudeDb(1000), -3, kTolerance);
  EXPECT_NEAR(Biquad::rbj(EqBandType::lowShelf, 0.70711, 100, 9).magnitudeDb(20), 9, 0.3);
  EXPECT_NEAR(Biquad::rbj(EqBandType::highShelf, 0.70711, 4000, -9).magnitudeDb(20000), -9, 0.3);
}

// A Q at or below 0, a frequency or gain that is not a number, or a zero denominator would give
// NaN or infinity: such a section passes the signal through, and the sum stays finite.
TEST(Biquad, SectionsThatCannotBeComputedPassThrough) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const Biquad& s : {Biquad::rbj(EqBandType::peak, 0, 1000, 6), Biquad::rbj(EqBandType::peak, -1, 1000, 6),
                          Biquad::rbj(EqBandType::highPass, nan, 1000), Biquad::rbj(EqBandType::lowShelf, 0.7, inf, 3),
                          Biquad::rbj(EqBandType::peak, 0.7, 1000, nan)}) {
    // Compares the section itself, not its response, so bad input has to be caught when the
    // section is built and not later in magnitudeDb.
    EXPECT_EQ(s, Biquad::passThrough());
  }
  // The first three coefficients are the numerator, the last three the denominator. `zero` would
  // divide by 0 and must count as 0 dB; the numerator of `silent` is 0, whose logarithm would be
  // minus infinity, so it must give the floor of -200 dB.
  const Biquad zero{1, 0, 0, 0, 0, 0};
  const Biquad silent{0, 0, 0, 1, 0, 0};
  for (const double hz : kFrequencies) {
    EXPECT_EQ(zero.magnitudeDb(hz), 0) << hz;
    EXPECT_EQ(silent.magnitudeDb(hz), -200);
    EXPECT_TRUE(std::isfinite(eqResponseDb({zero, silent, Biquad::rbj(EqBandType::peak, 0, hz)}, hz)));
  }
  EXPECT_TRUE(std::isfinite(Biquad::passThrough().magnitudeDb(nan)));
}

TEST_F(EqCurveTest, AStudioEqAtItsDefaultsIsFlatWithBothCutsOff) {
  const auto curve = eqCurveModelFor(601, &models);
  ASSERT_TRUE(curve);
  ASSERT_EQ(curve->bands.size(), 5u);
  EXPECT_EQ(curve->bands[0].label, "Low Cut");
  EXPECT_EQ(curve->bands[0].offValue, 0);
  EXPECT_EQ(curve->bands[4].offValue, 100);
  const QorEqModel& studio = *models.byFxId(601);
  // With no knob values each band takes its defaults, and Low Cut 0 and High Cut 100 are their own
  // off values. A cut that is off still fills one place, as a pass-through section, which keeps
  // the count at five.
  const std::vector<Biquad> sections = curve->sections({}, defaultsOf(studio));
  ASSERT_EQ(sections.size(), 5u);
  EXPECT_EQ(sections[0], Biquad::passThrough());
  EXPECT_EQ(sections[4], Biquad::passThrough());
  for (const double hz : kFrequencies) EXPECT_NEAR(eqResponseDb(sections, hz), 0, 1e-9) << hz;
}

TEST_F(EqCurveTest, StudioBandsFollowTheirKnobs) {
  EXPECT_NEAR(responseOf(601, {{3, 6}}, 1000), 6, kTolerance) << "Mid +6 dB at 1 kHz";
  EXPECT_NEAR(responseOf(601, {{1, -9}}, 20), -9, 0.5) << "Bass shelf at 100 Hz";
  // Low Cut at knob 50: 20 Hz × 2^(0.056439 × 50), about 141 Hz.
  EXPECT_LT(responseOf(601, {{0, 50}}, 30), -20);
  EXPECT_NEAR(responseOf(601, {{0, 50}}, 5000), 0, 0.05);
  // Knob 50 gives 1000 × 2^(0.043219 × 50), about 4472 Hz. 15 kHz is some 1.75 octaves higher,
  // which at 12 dB per octave comes to about -21 dB.
  EXPECT_LT(responseOf(601, {{6, 50}}, 15000), -20) << "High Cut below its off value";
}

TEST_F(EqCurveTest, TheTwentyFourDecibelSwitchDoublesTheCutSections) {
  const auto curve = eqCurveModelFor(604, &models);
  const EqValues defaults = defaultsOf(*models.byFxId(604));
  const EqValues cutsOn = {{0, 1}, {6, 50}, {7, 50}};
  const EqValues gentle = {{0, 0}, {6, 50}, {7, 50}};
  // A cut that is on takes two sections with the switch at 1 and one with it at 0, so two cuts
  // give 4 or 2.
  EXPECT_EQ(curve->sections(cutsOn, defaults).size(), 4u);
  EXPECT_EQ(curve->sections(gentle, defaults).size(), 2u);
  EXPECT_EQ(curve->sections({}, defaults).size(), 3u) << "the switch's default is on; High Cut is off";
  // Two octaves below the low cut's frequency the steep cut is about twice as deep.
  const double f = 20 * std::exp2(0.056439 * 50);
  // High Cut stays at its off value 100 so that only the low cut is measured. One section loses 12
  // dB per octave, -24 over two octaves; two in series give -48.
  const double steep = eqResponseDb(curve->sections({{0, 1}, {6, 50}, {7, 100}}, defaults), f / 4);
  const double soft = eqResponseDb(curve->sections({{0, 0}, {6, 50}, {7, 100}}, defaults), f / 4);
  EXPECT_NEAR(steep, -48, 1.5);
  EXPECT_NEAR(soft, -24, 1.5);
}

TEST_F(EqCurveTest, ATiltOfSixDecibelsGoesFromMinusThreeToPlusThree) {
  const auto curve = eqCurveModelFor(603, &models);
  ASSERT_EQ(curve->bands.size(), 3u);
  EXPECT_TRUE(curve->bands[1].tilt);
  EXPECT_EQ(curve->sections({{0, 6}}, defaultsOf(*models.byFxId(603))).size(), 4u);
  // The 6 dB are split around the pivot: 3 below 0 on the low side, 3 above it on the high side.
  // Pivot's default 0 maps to 1000 Hz, where the response crosses 0.
  EXPECT_NEAR(responseOf(603, {{0, 6}}, 20), -3, 0.1);
  EXPECT_NEAR(responseOf(603, {{0, 6}}, 20000), 3, 0.2);
  EXPECT_NEAR(responseOf(603, {{0, 6}}, 1000), 0, 0.1);
}

TEST_F(EqCurveTest, ThreeParametricBandsShareOneQ) {
  const auto curve = eqCurveModelFor(602, &models);
  ASSERT_EQ(curve->bands.size(), 3u);
  for (const EqBand& band : curve->bands) EXPECT_EQ(band.q->algId, 6);
  EXPECT_NEAR(responseOf(602, {{2, 6}}, 1000), 6, kTolerance);
  // The three gains are not 0, so a flat result can only come from the bands passing through, not
  // from knobs at rest.
  const EqValues zeroQ = {{0, 6}, {2, -6}, {4, 6}, {6, 0}};
  for (const double hz : kFrequencies) {
    EXPECT_TRUE(std::isfinite(responseOf(602, zeroQ, hz))) << hz;
    EXPECT_NEAR(responseOf(602, zeroQ, hz), 0, 1e-9) << "every band passes through at Q 0";
  }
}

TEST_F(EqCurveTest, StockFiveBandCurves) {
  const auto curve = eqCurveModelFor(502);
  ASSERT_TRUE(curve);
  ASSERT_EQ(curve->bands.size(), 5u);
  EXPECT_EQ(curve->bands[2].label, "1kHz");
  EXPECT_EQ(curve->bands[4].defaultFrequency, 6000);
  EXPECT_EQ(curve->note, "On the pedal the bands show -50..+50: 1 step = 0.24 dB, \u00B150 = \u00B112 dB");
  EXPECT_DOUBLE_EQ(curve->bands[0].gain->toReal(50), 12);
  EXPECT_DOUBLE_EQ(curve->bands[0].gain->fromReal(12), 50);
  // Knob 25 × 0.24 dB = 6 dB. The empty defaults show that bands with no value at all do not
  // disturb the result.
  EXPECT_NEAR(eqResponseDb(curve->sections({{2, 25}}, {}), 1000), 6, kTolerance);
  EXPECT_EQ(eqCurveModelFor(502), curve) << "built once";
  EXPECT_EQ(eqCurveModelFor(501, &models)->bands[3].label, "1.6kHz");
  EXPECT_EQ(eqCurveModelFor(503)->bands[4].defaultFrequency, 4500);
}

TEST_F(EqCurveTest, EffectsWithoutACurve) {
  EXPECT_EQ(eqCurveModelFor(std::nullopt, &models), nullptr);
  EXPECT_EQ(eqCurveModelFor(999, &models), nullptr);
  EXPECT_EQ(eqCurveModelFor(601), nullptr) << "a Qor model needs the table";
  const auto other = eqCurveModelFor(605, &models);
  // Being in the table is enough to get a curve object, here one without bands, so a null check
  // alone does not tell whether there is anything to draw.
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->bands.empty());
}

TEST_F(EqCurveTest, BandHandlesMapBothWays) {
  const auto curve = eqCurveModelFor(601, &models);
  const EqParamMap& mid = *curve->bands[2].frequency;
  EXPECT_EQ(mid.algId, 2);
  EXPECT_NEAR(mid.toReal(0), 1000, 1e-9);
  EXPECT_NEAR(mid.fromReal(mid.toReal(20)), 20, 1e-9);
  EXPECT_NEAR(mid.toReal(80), mid.toReal(50), 1e-9) << "clamped to the knob's range";
  const EqParamMap& q = *curve->bands[2].q;
  EXPECT_DOUBLE_EQ(q.toReal(2.5), 2.5);
  EXPECT_DOUBLE_EQ(q.fromReal(2.5), 2.5);
}

// The curve is kept with the model object it was built from: the same object gives the same
// curve, another object (a copy, or a new one in the same storage) its own, and a curve handed
// out stays usable after its model is gone.
TEST_F(EqCurveTest, CurvesAreCachedPerModelObject) {
  const auto first = eqCurveModelFor(601, &models);
  EXPECT_EQ(eqCurveModelFor(601, &models), first);

  const QorEqModels copy = models;
  const auto ofCopy = eqCurveModelFor(601, &copy);
  EXPECT_NE(ofCopy, first);
  EXPECT_EQ(ofCopy->bands.size(), first->bands.size());

  // An optional keeps its value in place, so emplace after reset puts the new table at the old
  // address. A cache that compared only the table's address would return the old five bands.
  std::optional<QorEqModels> storage = curveModels();
  const auto before = eqCurveModelFor(601, &*storage);
  ASSERT_EQ(before->bands.size(), 5u);
  storage.reset();
  QorEqModels cutOnly = curveModels();
  cutOnly.models[0].key = "cut24";
  storage.emplace(std::move(cutOnly));
  EXPECT_EQ(eqCurveModelFor(601, &*storage)->bands.size(), 2u) << "not the curve of the model that was here before";
  EXPECT_NEAR(eqResponseDb(before->sections({{3, 6}}, defaultsOf(*models.byFxId(601))), 1000), 6, kTolerance);

  QorEqModels assigned = curveModels();
  const auto old = eqCurveModelFor(601, &assigned);
  // Only the element changes while the table stays the same object, so the cached curve must
  // follow the model inside the table and not the table.
  assigned.models[0] = storage->models[0];
  EXPECT_EQ(eqCurveModelFor(601, &assigned)->bands.size(), 2u);
  EXPECT_EQ(old->bands.size(), 5u);
}

}  // namespace
}  // namespace zumbralo
