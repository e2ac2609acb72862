/*
 * Checks the slider's pointer arithmetic on plain numbers, then the widget itself with synthetic
 * mouse events. The slider reports a new value through onChanged, and its owner decides whether to
 * hand it back through setParams, which is what moves the knob. The widget tests share one
 * recording owner, so reports and the passed-back value can be compared after each gesture. Most
 * of them use a width of 222, where the knob's centre runs from 11 to 211 and one unit of a 0 to
 * 100 range is 2 pixels.
 */
#include "zumbralo/ui/phone/phone_slider.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>

#include "tests/ui/kit/kit_window.h"

namespace zumbralo {
namespace {

using test::KitWindow;

// A slider whose owner records every report and, unless told not to, passes the value back.
struct Owned {
  PhoneSlider* slider = nullptr;
  std::vector<int> reports;
  bool passBack = true;
};

// Follows Qt's convention that a move names no button of its own and carries the held ones in
// buttons. The event is sent, not posted, so reports are complete when this returns.
void mouse(QWidget* widget, QEvent::Type type, double x, Qt::MouseButtons buttons) {
  const QPointF at(x, widget->height() / 2.0);
  QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                    buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &event);
}
void press(QWidget* w, double x) { mouse(w, QEvent::MouseButtonPress, x, Qt::LeftButton); }
void move(QWidget* w, double x) { mouse(w, QEvent::MouseMove, x, Qt::LeftButton); }
// The left button is already up in a release, so buttons is empty here.
void release(QWidget* w, double x) { mouse(w, QEvent::MouseButtonRelease, x, Qt::NoButton); }

class PhoneSliderTest : public ::testing::Test {
 protected:
  // The callback keeps a pointer to the fixture's member, which stays valid when a test resets
  // owned by assignment.
  Owned& make(int width, int value, bool enabled = true, int minimum = 0, int maximum = 100) {
    Owned* o = &owned;
    o->slider = w.add(new PhoneSlider({.value = value,
                                       .minimum = minimum,
                                       .maximum = maximum,
                                       .onChanged =
                                           [o](int v) {
                                             o->reports.push_back(v);
                                             if (!o->passBack) return;
                                             // Starts from the current params so that just the
                                             // value changes and the range, callback and enabled
                                             // flag survive.
                                             PhoneSlider::Params p = o->slider->params();
                                             p.value = v;
                                             o->slider->setParams(p);
                                           },
                                       .enabled = enabled}));
    o->slider->resize(width, o->slider->height());
    return owned;
  }

  KitWindow w{{400, 200}};
  Owned owned;
};

TEST(PhoneSliderTrack, A222PixelSliderMapsThePointerOverItsTravel) {
  const PhoneSliderTrack track{222};
  struct Case {
    double x;
    int value;
  };
  // Positions outside 11 to 211 are clamped to the ends. In between, x = 61 gives (61 - 11) / 200
  // = 0.25, so 25.
  for (const Case& c : {Case{-40, 0}, Case{0, 0}, Case{11, 0}, Case{13, 1}, Case{61, 25}, Case{111, 50},
                        Case{112, 51},  // 50.5 rounds away from zero
                        Case{211, 100}, Case{222, 100}, Case{500, 100}}) {
    EXPECT_EQ(track.valueAt(c.x, 0, 100), c.value) << "x = " << c.x;
  }
  EXPECT_EQ(track.valueAt(111, -100, 100), 0);
  EXPECT_EQ(track.valueAt(110.5, -100, 100), -1) << "-0.5 rounds away from zero";
  EXPECT_EQ(track.valueAt(61, 40, 260), 95) << "the preset BPM range: 40 + 0.25 × 220";
}

TEST(PhoneSliderTrack, ASliderNoWiderThanItsKnobHasNoTravel) {
  for (const double width : {0.0, 11.0, 22.0}) {
    const PhoneSliderTrack track{width};
    EXPECT_FALSE(track.valueAt(5, 0, 100)) << width;
    EXPECT_FALSE(track.valueAt(20, 0, 100)) << width;
    EXPECT_EQ(track.knobX(0.8), 11) << "the knob stays at the left end";
  }
  // One pixel more than the knob leaves a travel of 1, so moving from 11 to 12 crosses the whole
  // range.
  EXPECT_EQ(PhoneSliderTrack{23}.valueAt(12, 0, 100), 100);
  EXPECT_FALSE(PhoneSliderTrack{222}.valueAt(std::nan(""), 0, 100));
}

TEST(PhoneSliderTrack, TheFractionOfAnEmptyRangeIsZero) {
  EXPECT_EQ(phoneSliderFraction(50, 50, 50), 0);
  // (150 - 40) / (260 - 40) = 110 / 220.
  EXPECT_EQ(phoneSliderFraction(150, 40, 260), 0.5);
  EXPECT_EQ(PhoneSliderTrack{222}.knobX(1.7), 211) << "a value past the range draws at the end";
}

TEST_F(PhoneSliderTest, ATapReportsTheValueUnderThePointerButNotTheKnobsOwn) {
  Owned& o = make(222, 37);
  // The value stays at 37 throughout, so every tap is compared with 37 and not with the tap before
  // it. That is why 211 and 222 both report 100.
  o.passBack = false;
  for (const double x : {0.0, 11.0, 61.0, 111.0, 211.0, 222.0}) {
    press(o.slider, x);
    release(o.slider, x);
  }
  EXPECT_EQ(o.reports, (std::vector<int>{0, 0, 25, 50, 100, 100}));
  o.reports.clear();
  const double knob = o.slider->knobCentre().x();
  EXPECT_DOUBLE_EQ(knob, 11 + 0.37 * 200);
  press(o.slider, knob);
  release(o.slider, knob);
  EXPECT_TRUE(o.reports.empty()) << "a tap on the knob's own position";
}

TEST_F(PhoneSliderTest, ADragReportsOnlyWhenTheIntegerUnderThePointerChanges) {
  Owned& o = make(222, 50);
  press(o.slider, 111);
  // These map to 50.45, 51, 51.25, 52, 52.1 and 24.5, which round to 50, 51, 51, 52, 52 and 25.
  // Repeats of the value passed back stay silent, leaving three reports.
  for (const double x : {111.9, 113.0, 113.5, 115.0, 115.2, 60.0}) move(o.slider, x);
  release(o.slider, 60);
  EXPECT_EQ(o.reports, (std::vector<int>{51, 52, 25}));
  EXPECT_EQ(o.slider->params().value, 25);
  EXPECT_DOUBLE_EQ(o.slider->knobCentre().x(), 61) << "the knob follows the value passed back";
  move(o.slider, 200);
  EXPECT_EQ(o.reports.size(), 3u) << "a move after the release is no drag";
}

TEST_F(PhoneSliderTest, ADisabledOrKnobWideSliderTakesNoInput) {
  struct Case {
    const char* what;
    int width;
    bool enabled;
  };
  for (const Case& c : {Case{"disabled", 222, false}, Case{"22 wide", 22, true}, Case{"10 wide", 10, true},
                        Case{"no width", 0, true}}) {
    SCOPED_TRACE(c.what);
    owned = {};
    // With 80 as the value, a press at x = 5 on a working slider would report 0, so silence here
    // means the input was ignored.
    Owned& o = make(c.width, 80, c.enabled);
    press(o.slider, 5);
    move(o.slider, 15);
    release(o.slider, 15);
    EXPECT_TRUE(o.reports.empty());
    if (c.width <= 22) {
      EXPECT_EQ(o.slider->knobCentre().x(), 11);
    }
    delete o.slider;
  }
}

TEST_F(PhoneSliderTest, TheValueBarDimsWhileDisabled) {
  const QColor accent = qcolor(appTheme(w.content).accent);
  QColor shown[2];
  for (const bool enabled : {true, false}) {
    owned = {};
    Owned& o = make(222, 100, enabled);
    o.slider->move(0, 0);
    const QImage image = o.slider->grab().toImage();
    // At value 100 the knob sits at 211, so x = 60 at mid height shows the value bar and not the
    // knob.
    shown[enabled ? 0 : 1] = image.pixelColor(60, o.slider->height() / 2);
    delete o.slider;
  }
  EXPECT_EQ(shown[0], accent);
  EXPECT_NE(shown[1], accent);
}

TEST(PhoneSliderHeight, TouchTargetsRaiseTheSliderTo44) {
  for (const bool touch : {false, true}) {
    // The touch flag goes to the window, not the slider, so a new window is built for each
    // setting.
    KitWindow w({400, 200}, touch);
    auto* slider = w.add(new PhoneSlider({.value = 0}));
    EXPECT_EQ(slider->height(), touch ? 44 : 30);
  }
}

}  // namespace
}  // namespace zumbralo
