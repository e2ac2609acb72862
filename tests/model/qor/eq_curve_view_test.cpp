#include "zumbralo/model/qor/eq_curve_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "tests/model/qor/eq_test_models.h"

namespace zumbralo {
namespace {

// The Studio EQ with its Q as a position 0..100 on a map, as the curve view reads a mapped knob.
QorEqModels studioModels() {
  nlohmann::ordered_json studio = testing::studioEqModelJson();
  studio["params"][4] = nlohmann::ordered_json::parse(R"(
      {"name": "Q", "algId": 4, "min": 0, "max": 100, "step": 1, "defaultValue": 50, "kind": "q",
       "map": {"base": 0.7071, "k": 0.05, "k_neg": 0.05}, "texts": {}})");
  return testing::eqModelsOf(nlohmann::ordered_json::array({studio}));
}

EffectParameter parameter(std::optional<Number> min, std::optional<Number> max, std::optional<Number> step) {
  EffectParameter p;
  p.min = min;
  p.max = max;
  p.step = step;
  return p;
}

TEST(EqCurveGeo, AxesRunFromTwentyHertzAndFifteenDecibels) {
  const EqCurveGeo geo{.w = 444, .h = 170};  // a plot of 400 × 142
  struct Case {
    double hz, x;
  };
  for (const Case& c : {Case{20, 34}, Case{20000, 434}, Case{std::sqrt(20.0 * 20000), 234}}) {
    EXPECT_NEAR(geo.x(c.hz), c.x, 1e-9) << c.hz;
    EXPECT_NEAR(geo.hz(c.x), c.hz, 1e-6) << c.hz;
  }
  EXPECT_DOUBLE_EQ(geo.hz(0), 20);       // clamped
  EXPECT_DOUBLE_EQ(geo.hz(1000), 20000);  // clamped
  EXPECT_DOUBLE_EQ(geo.y(15), 10);
  EXPECT_DOUBLE_EQ(geo.y(-27), 152);
  EXPECT_DOUBLE_EQ(geo.y(40), 10);    // clamped
  EXPECT_DOUBLE_EQ(geo.y(-99), 152);  // clamped
  EXPECT_DOUBLE_EQ(geo.db(10), 15);
  EXPECT_DOUBLE_EQ(geo.db(-132), 57);  // not clamped
}

TEST(EqCurveGeo, ASmallCurveHasNoPlot) {
  struct Case {
    double w, h;
    bool usable;
  };
  for (const Case& c : {Case{44, 200, false}, Case{45, 29, true}, Case{300, 28, false}, Case{0, 0, false},
                        Case{45, 28.5, false}, Case{400, 150, true}}) {
    EXPECT_EQ((EqCurveGeo{.w = c.w, .h = c.h}.usable()), c.usable) << c.w << " x " << c.h;
  }
}

TEST(EqCurveHandles, CutBandsAtTheirOffValueSitAtTheEdgesOnZero) {
  const QorEqModels models = studioModels();
  const auto curve = eqCurveModelFor(601, &models);
  ASSERT_TRUE(curve);
  EqValues defaults;
  for (const QorEqParam& p : models.models[0].params) defaults[p.algId] = p.defaultValue.toDouble();
  const EqCurveGeo geo{.w = 444, .h = 170};
  const std::vector<EqHandle> handles = eqCurveHandles(*curve, {}, defaults, geo);
  ASSERT_FALSE(handles.empty());
  int offSeen = 0;
  for (const EqHandle& h : handles) {
    const EqBand& band = curve->bands[static_cast<std::size_t>(h.band)];
    if (!h.off) continue;
    ++offSeen;
    EXPECT_DOUBLE_EQ(h.at.y, geo.y(0)) << band.label;
    EXPECT_DOUBLE_EQ(h.at.x, band.type == EqBandType::highPass ? 34 : 434) << band.label;
  }
  EXPECT_EQ(offSeen, 2);
  // The low cut switched on rides on the curve at its frequency.
  EqValues on{{0, 40}};
  for (const EqHandle& h : eqCurveHandles(*curve, on, defaults, geo)) {
    if (curve->bands[static_cast<std::size_t>(h.band)].type != EqBandType::highPass) continue;
    EXPECT_FALSE(h.off);
    EXPECT_GT(h.at.x, 34);
    EXPECT_GT(h.at.y, geo.y(0));  // below 0 dB: the cut at its own corner
  }
}

TEST(EqCurveHit, NearestWithinTheRadiusAndTheLaterOnATie) {
  const std::vector<EqHandle> handles{{.band = 0, .at = {100, 50}}, {.band = 1, .at = {120, 50}},
                                      {.band = 2, .at = {300, 50}}};
  struct Case {
    EqPoint at;
    bool compact;
    std::optional<int> band;
  };
  const Case cases[] = {
      {{100, 50}, false, 0},       {{110, 50}, false, 1},  // a tie: the later band
      {{300, 66}, false, 2},       {{300, 66.5}, false, std::nullopt},
      {{300, 76}, true, 2},        {{300, 76.5}, true, std::nullopt},
      {{200, 50}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(eqCurveHit(handles, c.at, c.compact), c.band) << c.at.x << "," << c.at.y << " compact " << c.compact;
  }
  EXPECT_FALSE(eqCurveHit({}, {0, 0}, false));
}

TEST(EqCurveSnap, ClampsRoundsToStepsAndKeepsWholeNumbersWhole) {
  struct Case {
    EffectParameter p;
    double in;
    double out;
  };
  const Case cases[] = {
      {parameter(Number(-12), Number(12), Number(0.5)), 3.3, 3.5},
      {parameter(Number(-12), Number(12), Number(0.5)), 99, 12},
      {parameter(Number(0), Number(100), Number(1)), 41.6, 42},
      {parameter(std::nullopt, std::nullopt, std::nullopt), 140, 100},  // 0..100 step 1
      {parameter(std::nullopt, std::nullopt, std::nullopt), -3, 0},
      {parameter(Number(0), Number(100), Number(0)), 7.4, 7},   // a step of 0 counts as 1
      {parameter(Number(0), Number(100), Number(-5)), 7.6, 8},  // and a negative one too
      {parameter(Number(0.1), Number(10), Number(0.01)), 0.123456, 0.12},
      {parameter(Number(0), Number(1), Number(0.3)), 1, 0.9},  // the last whole step
      {parameter(Number(1), Number(10), Number(3)), 9, 10},    // grid from the minimum, clamped again
  };
  for (const Case& c : cases) {
    const std::optional<double> got = eqCurveSnap(c.p, c.in);
    ASSERT_TRUE(got) << c.in;
    EXPECT_NEAR(*got, c.out, 1e-9) << c.in;
  }
  EXPECT_FALSE(eqCurveSnap(parameter(Number(0), Number(10), Number(1)), std::nan("")));
  EXPECT_FALSE(eqCurveSnap(parameter(Number(0), Number(10), Number(1)), std::numeric_limits<double>::infinity()));
}

TEST(EqCurveLabels, CrowdedLabelsAlternateAndStayInsideThePlot) {
  // Two labels 30 wide whose handles are 20 apart: the second goes below; the third, far right,
  // goes above again; the last one is kept inside the right edge.
  const std::vector<EqLabelIn> in{{.x = 100, .y = 80, .width = 30},
                                  {.x = 120, .y = 80, .width = 30},
                                  {.x = 200, .y = 80, .width = 30},
                                  {.x = 440, .y = 80, .width = 30, .radius = 8}};
  const std::vector<EqLabelPlace> out = eqCurveLabelPlaces(in, 444);
  ASSERT_EQ(out.size(), 4U);
  EXPECT_TRUE(out[0].above);
  EXPECT_DOUBLE_EQ(out[0].centerY, 80 - 14.5);
  EXPECT_FALSE(out[1].above);
  EXPECT_DOUBLE_EQ(out[1].centerY, 80 + 15.5);
  EXPECT_TRUE(out[2].above);
  EXPECT_TRUE(out[3].above);
  EXPECT_DOUBLE_EQ(out[3].centerX, 444 - 4 - 15);
  EXPECT_DOUBLE_EQ(out[3].centerY, 80 - 16);
  // At the left edge the centre stays right of the margin.
  EXPECT_DOUBLE_EQ(eqCurveLabelPlaces({{.x = 34, .y = 50, .width = 40}}, 444)[0].centerX, 54);
  // Exactly 3 px after the last label above is still too close.
  const std::vector<EqLabelPlace> tight = eqCurveLabelPlaces({{.x = 100, .width = 20}, {.x = 123, .width = 20}}, 444);
  EXPECT_FALSE(tight[1].above);
  const std::vector<EqLabelPlace> apart = eqCurveLabelPlaces({{.x = 100, .width = 20}, {.x = 123.5, .width = 20}}, 444);
  EXPECT_TRUE(apart[1].above);
}

TEST(EqCurveGrid, CompactModeLeavesOutTheCrowdedLabels) {
  const auto labels = [](const std::vector<EqGridLine>& lines) {
    std::vector<std::string> out;
    for (const EqGridLine& line : lines) out.push_back(line.label);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(labels(eqCurveHzGrid(false)), (V{"50", "100", "200", "500", "1k", "2k", "5k", "10k"}));
  EXPECT_EQ(labels(eqCurveHzGrid(true)), (V{"50", "100", "", "500", "1k", "", "5k", "10k"}));
  EXPECT_EQ(labels(eqCurveDbGrid(false)), (V{"+12", "+6", "0", "-6", "-12", "-18", "-24"}));
  EXPECT_EQ(labels(eqCurveDbGrid(true)), (V{"+12", "", "0", "", "-12", "", "-24"}));
  EXPECT_EQ(eqCurveHzGrid(true).size(), 8U);  // the lines stay
}

TEST(EqTexts, DecibelsAndHertz) {
  struct Case {
    double v;
    const char* db;
  };
  for (const Case& c : {Case{2.44, "+2.4 dB"}, Case{0, "0.0 dB"}, Case{-12, "-12.0 dB"}, Case{0.04, "+0.0 dB"},
                        Case{-0.04, "0.0 dB"}}) {
    EXPECT_EQ(eqDbText(c.v), c.db) << c.v;
  }
  struct HzCase {
    double v;
    const char* text;
  };
  for (const HzCase& c : {HzCase{125, "125 Hz"}, HzCase{999.6, "1000 Hz"}, HzCase{1000, "1.00 kHz"},
                          HzCase{1600, "1.60 kHz"}, HzCase{9999, "10.00 kHz"}, HzCase{10000, "10.0 kHz"},
                          HzCase{12500, "12.5 kHz"}, HzCase{20, "20 Hz"}}) {
    EXPECT_EQ(eqHzText(c.v), c.text) << c.v;
  }
}

TEST(EqKnobDisplay, QorModelsFirstThenTheStockBands) {
  const QorEqModels models = studioModels();
  // A gain knob shows dB as it stands.
  const auto bass = eqKnobDisplay(601, 1, models);
  ASSERT_TRUE(bass);
  EXPECT_EQ(bass->text(3.5), "+3.5 dB");
  EXPECT_EQ(bass->decimals, 1);
  EXPECT_DOUBLE_EQ(bass->fromDisplay(-2), -2);
  // A Q knob: the map's value with "Q " before the parameter's own text, two decimals typed.
  const auto q = eqKnobDisplay(601, 4, models);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->decimals, 2);
  EXPECT_EQ(q->text(0).rfind("Q ", 0), 0U);
  EXPECT_NEAR(q->toDisplay(0), 0.7071, 1e-9);
  EXPECT_NEAR(q->toDisplay(-500), q->toDisplay(0), 1e-9);  // clamped to the range first
  EXPECT_NEAR(q->toDisplay(q->fromDisplay(2.0)), 2.0, 1e-6);
  // A frequency knob with a map; a switch without one has no display; an unknown knob neither,
  // and the stock curves are not tried for a Qor model.
  const auto freq = eqKnobDisplay(601, 2, models);
  ASSERT_TRUE(freq);
  EXPECT_EQ(freq->decimals, 0);
  EXPECT_FALSE(eqKnobDisplay(601, 7, models));
  EXPECT_FALSE(eqKnobDisplay(601, 42, models));
  // The stock five-band EQ: a gain knob in dB.
  const StockEqBands* stock = stockEqBands(501);
  ASSERT_TRUE(stock);
  const auto band = eqKnobDisplay(501, 0, {});
  ASSERT_TRUE(band);
  EXPECT_EQ(band->decimals, 1);
  EXPECT_EQ(band->text(0), "0.0 dB");
  EXPECT_NE(band->text(10).find(" dB"), std::string::npos);
  EXPECT_FALSE(eqKnobDisplay(std::nullopt, 0, models));
  EXPECT_FALSE(eqKnobDisplay(12345, 0, models));
}

}  // namespace
}  // namespace zumbralo
