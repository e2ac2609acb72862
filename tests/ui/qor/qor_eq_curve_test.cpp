// The EQ curve under the pointer, offscreen on the test's clock: what a click, a double click, a
// drag, the wheel and a curve without room report through the change callback, with the host
// passing each value back as the module editor and the Global EQ card do.
#include "zumbralo/ui/qor/qor_eq_curve.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

#include "tests/model/qor/eq_test_models.h"
#include "tests/ui/kit/kit_window.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// eqModelsOf() takes a JSON array, so the one studio model is wrapped in one. The tests then reach
// its parameters as models.models[0].
QorEqModels studio() { return testing::eqModelsOf(nlohmann::ordered_json::array({testing::studioEqModelJson()})); }

// Turns a model's own parameter list into the map by algId that the curve is given. If two
// parameters had the same algId, the later one would win.
std::map<std::int64_t, EffectParameter> parametersOf(const QorEqModel& model) {
  std::map<std::int64_t, EffectParameter> out;
  for (const QorEqParam& p : model.params) {
    out.insert_or_assign(p.algId, EffectParameter{.name = p.name,
                                                  .algId = p.algId,
                                                  .defaultValue = p.defaultValue,
                                                  .min = p.min,
                                                  .max = p.max,
                                                  .step = p.step});
  }
  return out;
}

// The stock five-band EQ: knobs -50..50 on their default 0.
std::map<std::int64_t, EffectParameter> stockParameters() {
  std::map<std::int64_t, EffectParameter> out;
  // The ids run from 0 to 4. In the tests on model 501 the gain of band 2 comes back under algId
  // 2, which is why the same number is used for the band and for the parameter.
  for (std::int64_t i = 0; i < 5; ++i) {
    EffectParameter e;
    e.algId = i;
    e.defaultValue = Number(0);
    e.min = Number(-50);
    e.max = Number(50);
    e.step = Number(1);
    out[i] = e;
  }
  return out;
}

class EqCurveTest : public ::testing::Test {
 protected:
  void host(std::shared_ptr<const EqCurveModel> model, std::map<std::int64_t, EffectParameter> parameters,
            EqValues values = {}, bool compact = false, bool interactive = true, QSize size = {460, 180}) {
    // Builds the curve with a callback that plays the host: it notes the value, writes it into a
    // copy of the params and sets them again. Without that the next event would still start from
    // the old value, and the wheel test could not come back from 1.12 to 1.0. The callback reads
    // the member curve when it runs, so it works on the curve hosted last.
    curve = new EqCurve({.model = std::move(model),
                         .values = std::move(values),
                         .parameters = std::move(parameters),
                         .onChanged =
                             [this](std::int64_t algId, double value) {
                               sent.emplace_back(algId, value);
                               EqCurve::Params p = curve->params();
                               p.values[algId] = value;
                               curve->setParams(std::move(p));
                             },
                         .interactive = interactive,
                         .height = static_cast<double>(size.height()),
                         .compact = compact});
    w.add(curve);
    curve->setFixedWidth(size.width());
    curve->resize(size);
    // Layout requests are posted events, and no event loop runs here to deliver them. They are
    // sent by hand, the layout is activated, and a second pass takes what the activation may have
    // posted. Handles read before this could belong to another size.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    curve->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }
  QPointF handleOf(int band) const {
    // Each handle names its own band, so the list is searched and not indexed. A missing handle
    // marks the test as failed but does not stop it: the caller goes on with the point 0, 0.
    for (const EqHandle& h : curve->handles()) {
      if (h.band == band) return {h.at.x, h.at.y};
    }
    ADD_FAILURE() << "no handle for band " << band;
    return {};
  }
  // The first band with the label wins. With no match the test fails yet continues with band 0.
  int bandOf(const std::string& label) const {
    const auto& bands = curve->params().model->bands;
    for (std::size_t i = 0; i < bands.size(); ++i) {
      if (bands[i].label == label) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no band " << label;
    return 0;
  }
  bool mouse(QEvent::Type type, QPointF at) {
    QWidget* plot = curve->plot();
    // Follows Qt's convention: a move names no button as its cause and lists the held ones, while
    // a release names the left button but no longer lists it as held. Moves here have the left
    // button down even without a press before them.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, plot->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(plot, &e);
    // The accepted flag tells who gets the event: true if the curve took it, false if it is left
    // to the page.
    return e.isAccepted();
  }
  bool wheel(QPointF at, int dy) {
    QWidget* plot = curve->plot();
    // Only the angle delta is filled in. Qt counts it in eighths of a degree, so 120 is one notch
    // of a common mouse wheel.
    QWheelEvent e(at, plot->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(plot, &e);
    return e.isAccepted();
  }
  void click(QPointF at) {
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseButtonRelease, at);
  }
  void drag(QPointF from, std::vector<QPointF> through) {
    mouse(QEvent::MouseButtonPress, from);
    for (QPointF p : through) mouse(QEvent::MouseMove, p);
    // The release comes at the last point moved to, so it adds no movement of its own. With no
    // points this is a click at the start.
    mouse(QEvent::MouseButtonRelease, through.empty() ? from : through.back());
  }
  // A drag can send many values for one parameter. Each id is listed once, in the order of its
  // first appearance, so a test can ask which parameters were touched at all.
  std::vector<std::int64_t> sentIds() const {
    std::vector<std::int64_t> ids;
    for (const auto& [id, v] : sent) {
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
  }

  test::KitWindow w{QSize{600, 400}};
  QorEqModels models = studio();
  // host() puts a new curve here without deleting the one before, so a test that hosts twice
  // deletes the old one itself.
  EqCurve* curve = nullptr;
  std::vector<std::pair<std::int64_t, double>> sent;
};

TEST_F(EqCurveTest, ClicksSendNothingAndADoubleClickResetsTheGainOnce) {
  // Band 2 starts at 20, away from its default 0, so that the reset shows up as the pair 2, 0.
  host(eqCurveModelFor(501), stockParameters(), {{2, 20}});
  const QPointF mid = handleOf(2);
  click(mid);
  EXPECT_TRUE(sent.empty()) << "a click is no change";
  w.advance(399ms);
  // 399 ms later and 3 px right, 2 px down still counts as the same spot. The old point can be
  // reused because the first click changed nothing; after the reset the handle has moved and is
  // looked up again.
  click(mid + QPointF(3, 2));
  ASSERT_EQ(sent.size(), 1U) << "the second click within 400 ms resets the band";
  EXPECT_EQ(sent[0], (std::pair<std::int64_t, double>{2, 0}));
  w.advance(100ms);
  click(handleOf(2));
  EXPECT_EQ(sent.size(), 1U) << "a third quick click starts over";
  // The limit is exclusive: 399 ms made a pair above, 400 ms does not.
  w.advance(400ms);
  click(handleOf(2));
  EXPECT_EQ(sent.size(), 1U) << "400 ms after the last click is too late";
  // Two quick clicks on another band are not a double click of the first.
  w.advance(1s);
  click(handleOf(1));
  click(handleOf(3));
  EXPECT_EQ(sent.size(), 1U);
}

TEST_F(EqCurveTest, ADragMovesOnlyFromSixPixels) {
  host(eqCurveModelFor(501), stockParameters());
  const QPointF at = handleOf(2);
  drag(at, {at + QPointF(0, -3), at + QPointF(0, -5), at + QPointF(0, -5)});
  EXPECT_TRUE(sent.empty()) << "a drag that never went 6 px is a click";
  // The short drag counted as a click. One second is past the 400 ms window, so the next press
  // cannot pair with it.
  w.advance(1s);
  // The 6 px only decide whether a drag begins. Once it has, the move back to 2 px is still
  // followed.
  drag(at, {at + QPointF(0, -6), at + QPointF(0, -40), at + QPointF(0, -2)});
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sentIds(), (std::vector<std::int64_t>{2})) << "a stock band moves only in gain";
  // Back near the start the band follows the pointer: 2 px up is a small positive gain.
  const double last = sent.back().second;
  EXPECT_GE(last, 0);
  EXPECT_LT(last, 5);
}

TEST_F(EqCurveTest, TheLowCutMovesOnlyInFrequency) {
  const auto model = eqCurveModelFor(601, &models);
  host(model, parametersOf(models.models[0]), {{0, 40}});
  const QPointF at = handleOf(bandOf(model->bands.front().label));
  // The pointer goes down as well as right, so a cut that also moved in gain would send a second
  // id.
  drag(at, {at + QPointF(20, 30), at + QPointF(40, 60)});
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sentIds(), (std::vector<std::int64_t>{0}));
  EXPECT_GT(sent.back().second, 40) << "to the right is higher";
}

TEST_F(EqCurveTest, OffBandsSitAtTheEdges) {
  const auto model = eqCurveModelFor(601, &models);
  host(model, parametersOf(models.models[0]));  // the cuts at their off values
  int off = 0;
  for (const EqHandle& h : curve->handles()) {
    if (!h.off) continue;
    ++off;
    const double right = curve->plot()->width() - EqCurveGeo::right;
    // An off high pass is expected at the left end, x = 34, and another off band at the right end
    // of the plot. The count after the loop keeps the test from passing when no handle is off.
    const double edge = model->bands[static_cast<std::size_t>(h.band)].type == EqBandType::highPass ? 34 : right;
    EXPECT_NEAR(h.at.x, edge, 1) << model->bands[static_cast<std::size_t>(h.band)].label;
  }
  EXPECT_EQ(off, 2);
}

TEST_F(EqCurveTest, AMissingParameterIgnoresDragsWheelAndDoubleClicks) {
  std::map<std::int64_t, EffectParameter> some = stockParameters();
  // The handle of band 2 still exists without its parameter, so the input below does hit it. The
  // value 20 differs from the default, and the two clicks come with no time between them, so with
  // the parameter present they would reset the band.
  some.erase(2);
  host(eqCurveModelFor(501), some, {{2, 20}});
  const QPointF at = handleOf(2);
  drag(at, {at + QPointF(0, -30)});
  click(at);
  click(at);
  wheel(at, 120);
  EXPECT_TRUE(sent.empty());
}

TEST_F(EqCurveTest, TheWheelScalesQByAStepAndLeavesOtherScrollsToThePage) {
  const auto model = eqCurveModelFor(601, &models);
  host(model, parametersOf(models.models[0]), {{4, 1.0}});
  // Takes the last band that has a Q.
  std::optional<int> withQ;
  for (std::size_t i = 0; i < model->bands.size(); ++i) {
    if (model->bands[i].q) withQ = static_cast<int>(i);
  }
  ASSERT_TRUE(withQ);
  const QPointF at = handleOf(*withQ);
  EXPECT_TRUE(wheel(at, 120)) << "the scroll over a Q handle is the curve's";
  ASSERT_EQ(sent.size(), 1U);
  // One notch up multiplies by 1.12, so 1.0 becomes 1.12. One notch down divides by it again,
  // which gives 1.0 because the host passed the first value back.
  EXPECT_NEAR(sent[0].second, 1.12, 1e-9);
  EXPECT_TRUE(wheel(at, -120));
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_NEAR(sent[1].second, 1.0, 1e-9);
  EXPECT_FALSE(wheel(QPointF(200, 12), 120)) << "off the handles the page scrolls";
}

TEST_F(EqCurveTest, CompactModeHasALargerReach) {
  host(eqCurveModelFor(501), stockParameters(), {}, true);
  const QPointF at = handleOf(2);
  // The same press 24 px below the handle is taken in compact mode and refused in the normal one.
  EXPECT_TRUE(mouse(QEvent::MouseButtonPress, at + QPointF(0, 24)));
  mouse(QEvent::MouseButtonRelease, at + QPointF(0, 24));
  sent.clear();
  delete curve;
  host(eqCurveModelFor(501), stockParameters(), {}, false);
  EXPECT_FALSE(mouse(QEvent::MouseButtonPress, handleOf(2) + QPointF(0, 24))) << "the press goes to the page";
}

TEST_F(EqCurveTest, ACurveThatIsNotInteractiveLetsEverythingPass) {
  host(eqCurveModelFor(501), stockParameters(), {}, false, false);
  const QPointF at = handleOf(2);
  mouse(QEvent::MouseMove, at);
  // The pointer is right on a handle, yet no band counts as hovered.
  EXPECT_FALSE(curve->hoveredBand());
  EXPECT_FALSE(mouse(QEvent::MouseButtonPress, at));
  EXPECT_FALSE(wheel(at, 120));
  EXPECT_TRUE(sent.empty());
}

TEST_F(EqCurveTest, ACurveWithoutRoomHasNoHandlesAndTakesNoInput) {
  for (QSize size : {QSize{52, 36}, QSize{200, 36}}) {  // the plot is 44 x 28 and 188 x 28 less the bezel
    host(eqCurveModelFor(501), stockParameters(), {}, false, true, size);
    EXPECT_TRUE(curve->handles().empty()) << size.width();
    // The point 10, 10 lies inside both plots, so it is the lack of room that refuses the input.
    // The second size is wide but just as low, which shows that too little height is enough.
    EXPECT_FALSE(mouse(QEvent::MouseButtonPress, QPointF(10, 10)));
    EXPECT_FALSE(wheel(QPointF(10, 10), 120));
    (void)curve->grab();  // paints nothing, and no NaN
    delete curve;
  }
  EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace zumbralo
