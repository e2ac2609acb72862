/*
 * Paints dials into an image and reads single pixels back to check the value arc, the pointer and
 * the scene rings; the repaint decision and the notch path are tested without painting. dial()
 * sets up a painter with known colours, paintDial() renders it, and at() turns a radius and an
 * angle in design units into a pixel. The last two share one scale and one centre, so they have to
 * be changed together.
 */
#include "zumbralo/ui/kit/knob_painter.h"

#include <gtest/gtest.h>

#include <QImage>

namespace zumbralo {
namespace {

// Track and arc are opaque and differ fully in every channel, 00FF00 against FF00FF, so a sampled
// pixel can be compared with them exactly.
constexpr Colour kTrack{0xFF00FF00};
constexpr Colour kArc{0xFFFF00FF};
constexpr Colour kMarker{0xFF202020};

// A dial painted at twice the design size, so a design unit is two pixels, with room around it
// for the scene rings, which reach past the dial's square.
QImage paintDial(const KnobPainter& painter) {
  // 74 pixels are free on each side of the 412 pixel dial: 74 + 412 + 74 = 560. The centre is then
  // at 74 + 206 = 280, the offset that at() adds.
  QImage image(560, 560, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.translate(74, 74);
  BlurCache glows;
  painter.paint(p, QSizeF(412, 412), &glows);
  return image;
}

QColor at(const QImage& image, double radius, double degrees) {
  const QPointF point = KnobPainter::onArc(radius, degrees) * 2 + QPointF(280, 280);
  return image.pixelColor(point.toPoint());
}

// Sums the channel differences, from 0 for equal colours to 765 for black against white. Alpha is
// not counted.
double distance(const QColor& a, Colour b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

KnobPainter dial(double rotation, std::optional<KnobRings> rings = std::nullopt) {
  return {.rotation = rotation,
          .colourway = PedalColourway::byId("graphite"),
          .trackColour = kTrack,
          .arcColour = kArc,
          .rings = rings};
}

TEST(KnobPainter, TheValueArcStartsPastHalfADegree) {
  struct Case {
    double rotation;
    Colour atTrackStart;
  };
  for (const Case& c : {Case{0, kTrack}, Case{0.5, kTrack}, Case{1, kArc}, Case{150, kArc}}) {
    SCOPED_TRACE(c.rotation);
    const QImage image = paintDial(dial(c.rotation));
    EXPECT_EQ(at(image, 99, KnobPainter::kTrackStart).rgba(), c.atTrackStart.argb);
    // The arc reaches this point only from a rotation of 60 on, so of the four cases just 150
    // shows it here.
    EXPECT_EQ(at(image, 99, KnobPainter::kTrackStart + 60).rgba(), (c.rotation >= 60 ? kArc : kTrack).argb);
    EXPECT_EQ(at(image, 99, KnobPainter::kTrackStart + 300).rgba(), kTrack.argb) << "the track runs 300 degrees";
  }
}

TEST(KnobPainter, ThePointerPointsAtTheTrackAtEitherEnd) {
  const PedalColourway& graphite = PedalColourway::byId("graphite");
  const Colour ink = readableOn(graphite.cap, Colour(0xFF26290F), Colour(0xFFF7F4EC));
  for (double rotation : {0.0, 150.0, 300.0}) {
    SCOPED_TRACE(rotation);
    const QImage image = paintDial(dial(rotation));
    const double toward = KnobPainter::kTrackStart + rotation;
    // Asks which of two colours the pixel is nearer to instead of demanding equality, so shading
    // or smoothing may shift it somewhat.
    EXPECT_LT(distance(at(image, 32, toward), ink), distance(at(image, 32, toward), graphite.cap))
        << "the pointer's ink on the cap";
    EXPECT_GT(distance(at(image, 32, toward + 180), ink), distance(at(image, 32, toward + 180), graphite.cap))
        << "and not opposite it";
  }
}

TEST(KnobPainter, TheShownScenesRingLiesOverTheOtherAndStaleRingsAreGrey) {
  struct Case {
    int active;
    bool stale;
    Colour onTop;
  };
  const Case cases[] = {
      {1, false, kSceneOneColour},
      {2, false, kSceneTwoColour},
      {1, true, lerp(kMarker, kSceneStaleColour, 0.55)},  // neither active
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.active << c.stale);
    // Both markers straight up, where their discs overlap at radius 112.
    const KnobRings rings{.rot1 = 150, .rot2 = 150, .set1 = true, .set2 = true, .active = c.active,
                          .stale = c.stale, .marker = kMarker};
    const QImage image = paintDial(dial(0, rings));
    // Radius 112 is halfway between scene 1's ring at 108 and scene 2's at 116, so the marker
    // painted last decides the colour.
    const QColor top = at(image, 112, -90);
    EXPECT_LT(distance(top, c.onTop), 30) << hexArgb(Colour(top.rgba()));
    if (c.stale) {
      // The inactive-looking ring tracks of both scenes, away from the markers.
      for (double radius : {108.0, 116.0}) {
        // 250 degrees along the track is 100 past the markers at 150, which leaves only the ring
        // track to sample.
        const QColor track = at(image, radius, KnobPainter::kTrackStart + 250);
        EXPECT_LT(std::abs(track.red() - track.blue()), 6) << "grey, not blue or red";
      }
    }
  }
}

TEST(KnobPainter, AMarkerWithoutItsOwnValueIsFilledWithTheMarkerColour) {
  const KnobRings rings{.rot1 = 150, .rot2 = 90, .set1 = false, .set2 = true, .active = 1, .stale = false,
                        .marker = kMarker};
  const QImage image = paintDial(dial(0, rings));
  EXPECT_LT(distance(at(image, 108, -90), kMarker), 10);
  // Rotation 150 points straight up, at -90, so scene 2's rotation of 90 lies 60 degrees before
  // that, at -150.
  EXPECT_LT(distance(at(image, 116, -150), lerp(kMarker, kSceneTwoColour, 0.55)), 12) << "an inactive own value";
}

TEST(KnobPainter, RepaintsOnlyWhenSomethingItShowsChanged) {
  const KnobRings rings{.rot1 = 10, .rot2 = 20, .set1 = true, .set2 = false, .active = 1, .stale = false,
                        .marker = kMarker};
  const KnobPainter base = dial(40, rings);
  struct Case {
    const char* what;
    std::function<void(KnobPainter&)> change;
    bool repaint;
  };
  // Each row alters one thing on a copy of the base. A colourway counts by its id alone: a new
  // knob colour under the same id asks for no repaint, so changed colours need a new id to show.
  const Case cases[] = {
      {"nothing", [](KnobPainter&) {}, false},
      {"rotation", [](KnobPainter& p) { p.rotation = 41; }, true},
      {"colourway", [](KnobPainter& p) { p.colourway = PedalColourway::byId("cream"); }, true},
      {"a colourway of the same id", [](KnobPainter& p) { p.colourway.knob = Colour(0xFF123456); }, false},
      {"track", [](KnobPainter& p) { p.trackColour = kArc; }, true},
      {"arc", [](KnobPainter& p) { p.arcColour = kTrack; }, true},
      {"a ring's value", [](KnobPainter& p) { p.rings->rot2 = 21; }, true},
      {"stale", [](KnobPainter& p) { p.rings->stale = true; }, true},
      {"no rings", [](KnobPainter& p) { p.rings.reset(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KnobPainter next = base;
    c.change(next);
    EXPECT_EQ(next.shouldRepaint(base), c.repaint);
  }
  EXPECT_EQ(std::hash<KnobRings>()(rings), std::hash<KnobRings>()(KnobRings(rings)));
}

TEST(KnobPainter, TheNotchesAreTenCirclesOnRadiusEighty) {
  const QPainterPath& notches = KnobPainter::notches();
  EXPECT_EQ(&notches, &KnobPainter::notches()) << "built once";
  for (int i = 0; i < 10; ++i) {
    const double a = i * 36 * 3.14159265358979 / 180;
    EXPECT_TRUE(notches.contains(QPointF(80 * std::sin(a), -80 * std::cos(a))));
    // 0.314 radians is about 18 degrees, half the 36 between notches, so this point falls midway
    // between two of them.
    EXPECT_FALSE(notches.contains(QPointF(80 * std::sin(a + 0.314), -80 * std::cos(a + 0.314)))) << "a land";
  }
}

}  // namespace
}  // namespace zumbralo
