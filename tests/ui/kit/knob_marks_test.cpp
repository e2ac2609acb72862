/*
 * Drives the marks around a knob, the two scene chips and the pedal badge with its ring, and
 * checks what they show and report. Fixtures place the widget in a KitWindow and record its
 * callbacks in vectors or a counter, which the tests read back after sending mouse or touch
 * events. The long touch and the change of look are timed by advancing the window instead of
 * waiting. The fading of a pending ring is read from the pixels of a rendered image.
 */
#include "zumbralo/ui/kit/knob_marks.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QStyleHints>
#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/knob_painter.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

const QPointingDevice* touchScreen() {
  static QPointingDevice* device = QTest::createTouchDevice();
  return device;
}

// The event goes straight to the widget's centre through sendEvent, without hit testing, so even a
// widget that is covered or transparent to the mouse would get it.
void press(QWidget* w, Qt::MouseButton button, const QPointingDevice* device = QPointingDevice::primaryPointingDevice()) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent down(QEvent::MouseButtonPress, at, w->mapToGlobal(at), button, button, {}, device);
  QApplication::sendEvent(w, &down);
}

void release(QWidget* w, Qt::MouseButton button, const QPointingDevice* device = QPointingDevice::primaryPointingDevice()) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent up(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), button, Qt::NoButton, {}, device);
  QApplication::sendEvent(w, &up);
}

void click(QWidget* w, Qt::MouseButton button) {
  press(w, button);
  release(w, button);
}

// The callbacks capture this, so a fixture has to stay where it was built and must not be copied
// or moved. The vectors keep scene numbers in call order, which lets a test check order as well as
// count.
struct ChipsFixture {
  explicit ChipsFixture(KnobScenes scenes, std::optional<KnobDisplay> display = std::nullopt) {
    chips = w.add(new KnobSceneChips({.scenes = scenes,
                                      .onTap = [this](int n) { taps.push_back(n); },
                                      .onClear = [this](int n) { clears.push_back(n); },
                                      .display = std::move(display)}));
  }
  KnobSceneChip* chip(int n) { return chips->findChild<KnobSceneChip*>(QString("scene-chip-%1").arg(n)); }

  KitWindow w;
  KnobSceneChips* chips;
  std::vector<int> taps, clears;
};

TEST(KnobSceneChips, ReadTheSceneAndAnEqualsSignWhileItFollowsTheBase) {
  struct Case {
    KnobScenes scenes;
    bool display;
    const char* one;
    const char* two;
  };
  // A scene without its own value shows the base behind an equals sign: base 50 with sc1 unset
  // gives "SC1 =50", while sc2 at 62 shows a plain 62. In the last row the display turns 4 into
  // 1/4 but has no text for the base 2, so SC2 reads =2.
  const Case cases[] = {
      {{.active = 1, .base = 50, .sc1 = std::nullopt, .sc2 = 62}, false, "SC1 =50", "SC2 62"},
      {{.active = 2, .base = 2.5, .sc1 = -1.5, .sc2 = std::nullopt}, false, "SC1 -1.5", "SC2 =2.5"},
      {{.active = 1, .base = 2, .sc1 = 4, .sc2 = std::nullopt}, true, "SC1 1/4", "SC2 =2"},
  };
  // A display with texts for 4 only; the others fall back to the plain number, never a unit.
  const KnobDisplay notes{.toDisplay = {}, .fromDisplay = {}, .text = [](double v) {
    return v == 4 ? std::string("1/4") : std::string();
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.one);
    ChipsFixture f(c.scenes, c.display ? std::optional<KnobDisplay>(notes) : std::nullopt);
    EXPECT_EQ(f.chip(1)->text(), c.one);
    EXPECT_EQ(f.chip(2)->text(), c.two);
  }
}

TEST(KnobSceneChips, ATapPicksEitherSceneAClearOnlyOneWithItsOwnValue) {
  for (bool stale : {false, true}) {
    SCOPED_TRACE(stale);
    ChipsFixture f({.active = 1, .base = 50, .sc1 = std::nullopt, .sc2 = 62, .stale = stale});
    click(f.chip(1), Qt::LeftButton);
    click(f.chip(2), Qt::LeftButton);
    EXPECT_EQ(f.taps, (std::vector<int>{1, 2})) << "stale chips still react to taps";
    // The records are not cleared between steps. After the taps 1 and 2, the right clicks may add
    // only a 2 to clears, and the long touches below only a second 2.
    click(f.chip(1), Qt::RightButton);
    click(f.chip(2), Qt::RightButton);
    EXPECT_EQ(f.clears, std::vector<int>{2}) << "scene 1 follows the base: nothing to clear";
    EXPECT_EQ(f.taps.size(), 2u) << "a right click is no tap";

    // The time that makes a touch long is a platform style hint, so it is asked for rather than
    // fixed. Each release comes after the hold has passed and must not add a tap to the clear.
    const Millis hold(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    for (int n : {1, 2}) {
      press(f.chip(n), Qt::LeftButton, touchScreen());
      f.w.advance(hold);
      release(f.chip(n), Qt::LeftButton, touchScreen());
    }
    EXPECT_EQ(f.clears, (std::vector<int>{2, 2})) << "a long touch clears too";
    EXPECT_EQ(f.taps.size(), 2u) << "and is no tap";
  }
}

TEST(KnobSceneChips, OnlyTheShownSceneIsActiveAndNoneWhileStale) {
  struct Case {
    KnobScenes scenes;
    bool active1, active2;
  };
  const Case cases[] = {
      {{.active = 1, .base = 0, .sc1 = 3}, true, false},
      {{.active = 2, .base = 0, .sc1 = 3}, false, true},
      {{.active = 2, .base = 0, .sc1 = 3, .stale = true}, false, false},
  };
  for (const Case& c : cases) {
    ChipsFixture f(c.scenes);
    EXPECT_EQ(f.chip(1)->isActive(), c.active1);
    EXPECT_EQ(f.chip(2)->isActive(), c.active2);
    for (int n : {1, 2}) {
      // Stale outranks the scene number. Comparing rgb() leaves alpha out, so only the border's
      // hue matters here, not its opacity.
      const Colour colour = c.scenes.stale ? kSceneStaleColour : n == 1 ? kSceneOneColour : kSceneTwoColour;
      EXPECT_EQ(f.chip(n)->look().border.rgb(), qcolor(colour).rgb()) << "scene " << n;
    }
  }
  ChipsFixture f(cases[0].scenes);
  EXPECT_EQ(f.chip(1)->look().fill, qcolor(kSceneOneColour)) << "an active chip is filled with its colour";
  EXPECT_EQ(f.chip(2)->look().fill.alphaF(), qcolorAt(kSceneTwoColour, 0.07).alphaF()) << "a following one faintly";
}

TEST(KnobSceneChips, ALookChangesOver140Ms) {
  ChipsFixture f({.active = 1, .base = 0, .sc1 = 3});
  const KnobSceneChip::Look before = f.chip(1)->look();
  f.chips->setParams({.scenes = {.active = 2, .base = 0, .sc1 = 3}, .onTap = {}, .onClear = {}, .display = {}});
  EXPECT_EQ(f.chip(1)->look(), before) << "starts where it stood";
  // 64 ms lies inside the change, so the look equals neither its start nor its target; another 80
  // ms bring the total to 144, just past 140.
  f.w.advance(64ms);
  EXPECT_NE(f.chip(1)->look(), before);
  EXPECT_NE(f.chip(1)->look(), f.chip(1)->targetLook());
  f.w.advance(80ms);
  EXPECT_EQ(f.chip(1)->look(), f.chip(1)->targetLook());
  EXPECT_EQ(f.chip(1)->cursor().shape(), Qt::ArrowCursor) << "no tap action, no click cursor";
}

TEST(KnobSceneChips, ScaleDownToFitAndSitAtTheBottomCentre) {
  ChipsFixture f({.active = 1, .base = 12345.5, .sc1 = std::nullopt, .sc2 = 67890.25});
  const QSize natural = f.chips->sizeHint();
  f.chips->resize(natural.width() / 2, 27);
  const QRect one = f.chip(1)->geometry(), two = f.chip(2)->geometry();
  EXPECT_LE(two.right(), f.chips->width());
  EXPECT_GE(one.left(), 0);
  EXPECT_EQ(two.bottom(), f.chips->height() - 1);
  // QRect::right() is left + width - 1, so the space left over on that side is width - 1 - right.
  // One pixel of difference allows for an odd remainder.
  EXPECT_NEAR(one.left(), f.chips->width() - 1 - two.right(), 1) << "centred";
}

struct RingFixture {
  RingFixture(KnobPedalMark m, double size, bool hasScenes) {
    // Replaces any onTap the mark came with, and has to happen before the mark is moved into the
    // ring.
    m.onTap = [this] { ++taps; };
    dial = new QWidget;
    ring = w.add(new KnobPedalRing(std::move(m), size, hasScenes, dial));
  }
  KitWindow w;
  int taps = 0;
  QWidget* dial;
  KnobPedalRing* ring;
};

TEST(KnobPedalRing, TheBadgeSitsAtTheDialsBottomCentreAPixelBelowIt) {
  struct Case {
    double size, badge;
  };
  // The figures fit a fifth of the dial held between 18 and 26: 100 gives 20 and 120 gives 24,
  // while 64 would give 12.8 and takes 18, and 200 would give 40 and takes 26.
  for (const Case& c : {Case{64, 18}, Case{100, 20}, Case{120, 24}, Case{200, 26}}) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(KnobPedalRing::badgeSize(c.size), c.badge);
    RingFixture f({.colour = Colour(0xFFFFC83D), .letter = "A"}, c.size, false);
    const QRect badge = f.ring->badge()->geometry();
    const QRect dial = f.dial->geometry();
    EXPECT_EQ(badge.width(), c.badge);
    EXPECT_EQ(badge.bottom(), dial.bottom() + 1);
    EXPECT_EQ(badge.center().x(), dial.center().x());
  }
}

TEST(KnobPedalRing, ARingOnlyWithoutScenesAndNoTapWhilePending) {
  struct Case {
    bool hasScenes, pending;
    bool ring;
    int taps;
  };
  const Case cases[] = {{false, false, true, 1}, {true, false, false, 1}, {false, true, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hasScenes << c.pending);
    int wrapped = 0;
    RingFixture f({.colour = Colour(0xFF33CC66), .letter = "C", .pending = c.pending, .onTap = {},
                   .wrap = [&wrapped](QWidget* badge) { ++wrapped; return badge; }},
                  80, c.hasScenes);
    EXPECT_EQ(f.ring->findChild<QWidget*>("knob-pedal-ring") != nullptr, c.ring);
    QWidget* badge = f.ring->findChild<QWidget*>("knob-pedal-badge");
    ASSERT_NE(badge, nullptr);
    // A pending badge is not clicked, because click() sends its events directly and would bypass
    // mouse transparency. The attribute itself is checked below instead, as it is what keeps real
    // clicks away.
    if (!c.pending) click(badge, Qt::LeftButton);
    EXPECT_EQ(f.taps, c.taps);
    EXPECT_EQ(badge->testAttribute(Qt::WA_TransparentForMouseEvents), c.pending);
    EXPECT_EQ(wrapped, c.pending ? 0 : 1) << "a pending badge cannot be dragged";
  }
}

TEST(KnobPedalRing, APendingRingIsFaded) {
  QImage images[2];
  for (bool pending : {false, true}) {
    RingFixture f({.colour = Colour(0xFFFF0000), .letter = "D", .pending = pending}, 80, false);
    images[pending] = QImage(f.ring->size(), QImage::Format_ARGB32_Premultiplied);
    images[pending].fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would otherwise cover the
    // transparent image and hide the ring's own alpha.
    f.ring->render(&images[pending], {}, {}, QWidget::DrawChildren);
  }
  // The ring's left edge, midway down.
  const QPoint edge(2, 43);
  EXPECT_EQ(images[0].pixelColor(edge).alpha(), 255);
  // 0.6 * 255 = 153, with 2 to spare for rounding.
  EXPECT_NEAR(images[1].pixelColor(edge).alpha(), 153, 2) << "at 60 %";
}

}  // namespace
}  // namespace zumbralo
