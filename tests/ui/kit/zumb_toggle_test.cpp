/*
 * Checks the switch's proportions, its answer to a tap and its inactive look. The widget keeps no
 * value: a tap only calls onChanged, and the knob moves once setParams brings the new value. The
 * slide test therefore hands the value back itself and steps the window's clock through the
 * animation.
 */
#include "zumbralo/ui/kit/zumb_toggle.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

TEST(ZumbToggle, Is104Over46AsWideAsHighAndSitsInA44BandUnderTouchTargets) {
  struct Case {
    bool touch;
    double height;
    double switchHeight;
    double width;
    int band;
  };
  // The width is the switch height * 104 / 46: 26 gives 58.78. Touch raises 26 to 30, hence 67.83,
  // but leaves 40 alone. The band is 44 under touch and otherwise as high as the switch.
  for (const Case& c : {Case{false, 26, 26, 58.78, 26}, Case{true, 26, 30, 67.83, 44}, Case{true, 40, 40, 90.43, 44},
                        Case{false, 18, 18, 40.70, 18}}) {
    SCOPED_TRACE(testing::Message() << (c.touch ? "touch " : "desktop ") << c.height);
    KitWindow w({300, 200}, c.touch);
    auto* toggle = w.add(new ZumbToggle({.value = false, .onChanged = [](bool) {}, .height = c.height}));
    EXPECT_DOUBLE_EQ(toggle->switchHeight(), c.switchHeight);
    EXPECT_NEAR(toggle->switchWidth(), c.width, 0.01);
    EXPECT_EQ(toggle->height(), c.band);
    EXPECT_DOUBLE_EQ(toggle->switchRect().top(), (c.band - c.switchHeight) / 2);
  }
}

TEST(ZumbToggle, ATapAsksForTheOtherValueAndANewValueSlidesTheKnob) {
  KitWindow w;
  std::vector<bool> asked;
  ZumbToggle::Params params{.value = false, .onChanged = [&](bool v) { asked.push_back(v); }, .height = 46};
  auto* toggle = w.add(new ZumbToggle(params));
  // At height 46 the 104 by 46 proportions map one to one to pixels. The knob's travel t is 104 -
  // 36 - 10 = 58.
  const double e = 5, k = 36, t = 104 - k - 2 * e;
  EXPECT_EQ(toggle->knobRect(), QRectF(e, e, k, k));
  EXPECT_DOUBLE_EQ(toggle->fillOpacity(), 0);
  QTest::mouseClick(toggle, Qt::LeftButton, {}, {5, 5});
  EXPECT_EQ(asked, std::vector<bool>{true});
  EXPECT_DOUBLE_EQ(toggle->knobRect().left(), e) << "the owner decides; the switch keeps no value";

  params.value = true;
  toggle->setParams(params);
  w.advance(80ms);
  EXPECT_GT(toggle->knobRect().left(), e + t / 2) << "the curve runs ahead of time";
  // After 80 of 160 ms the fill is about half way while the knob is already past the middle of its
  // travel.
  EXPECT_NEAR(toggle->fillOpacity(), 0.5, 0.1);
  w.advance(80ms);
  EXPECT_DOUBLE_EQ(toggle->knobRect().left(), e + t);
  EXPECT_DOUBLE_EQ(toggle->fillOpacity(), 1);
}

TEST(ZumbToggle, WithoutAnActionIgnoresTapsAtFortyPercent) {
  KitWindow w;
  auto* toggle = w.add(new ZumbToggle({.value = true, .onChanged = nullptr, .height = 26}));
  EXPECT_DOUBLE_EQ(groupOpacity(toggle), 0.4);
  EXPECT_EQ(toggle->cursor().shape(), Qt::ArrowCursor);
  EXPECT_FALSE(toggle->isEnabled());
}

}  // namespace
}  // namespace zumbralo
