// The drawn pedal, the percent slider and the live bar on QImages: what each draws where, and
// when a new painter asks to be drawn again. Writes the pedals to build/pictures when that folder
// exists.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

#include "zumbralo/ui/qor/qor_pedal_painters.h"
#include "zumbralo/ui/kit/app_theme_scope.h"

namespace zumbralo {
namespace {

// Both colours are fully opaque, so a pixel painted with one over the transparent image must match
// it exactly.
constexpr Colour kOrange{0xFFFF9F2E};
constexpr Colour kFace{0xFF202020};
constexpr QRgb kClear = 0;

// A pedal without a position or an on state by default; tests set just what they are about.
QorPedalIconPainter::Look look(bool assigned, std::optional<double> position = std::nullopt,
                               std::optional<bool> on = std::nullopt) {
  return {.colour = kOrange, .letter = "A", .assigned = assigned, .position = position, .on = on, .face = kFace};
}

template <typename Painter>
QImage drawn(const Painter& painter, QSize size) {
  // The format keeps colour and alpha apart, so pixels compare directly with a plain colour. A new
  // QImage holds undefined memory, so without the fill the checks for empty pixels would be
  // random.
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  painter.paint(p, QSizeF(size));
  return image;
}

// Cuts fractions off instead of rounding. The point must lie inside the image.
QRgb at(const QImage& image, double x, double y) { return image.pixel(static_cast<int>(x), static_cast<int>(y)); }

void picture(const QImage& image, const char* name) {
  if (QDir("build/pictures").exists()) image.save(QStringLiteral("build/pictures/%1.png").arg(name));
}

TEST(QorPedalIconPainter, AnAssignedPedalIsSolidWithFeetPivotAndLight) {
  // 300 × 130: scale 1, 50 units free on each side.
  EXPECT_EQ(QorPedalIconPainter::scaleFor({300, 130}), 1.0);
  // The drawing is 200 units wide, so 300 px leave (300 − 200) / 2 = 50 on each side. The checks
  // below write x as 50 plus the place in the drawing.
  EXPECT_EQ(QorPedalIconPainter::offsetFor({300, 130}), QPointF(50, 0));
  const QImage off = drawn(QorPedalIconPainter(look(true)), {300, 130});
  picture(off, "qor_pedal_icon_assigned");
  EXPECT_EQ(at(off, 20, 60), kClear) << "nothing in the free band";
  EXPECT_EQ(at(off, 50 + 35, 120), qcolor(kOrange).rgba()) << "a foot";
  EXPECT_EQ(at(off, 50 + 30, 84), qcolor(kOrange).rgba()) << "the pivot";
  EXPECT_EQ(at(off, 50 + 60, 108), qcolor(kFace).rgba()) << "the housing filled with the face";
  EXPECT_EQ(at(off, 50 + 166, 80), qcolor(kFace).rgba()) << "the unlit light";

  const QImage on = drawn(QorPedalIconPainter(look(true, 0.5, true)), {300, 130});
  picture(on, "qor_pedal_icon_on");
  EXPECT_EQ(at(on, 50 + 166, 80), qcolor(kQorPedalLightOn).rgba()) << "pale yellow when on";
}

TEST(QorPedalIconPainter, AFreePedalIsADashedOutlineOnly) {
  const QImage free = drawn(QorPedalIconPainter(look(false)), {300, 130});
  picture(free, "qor_pedal_icon_free");
  EXPECT_EQ(at(free, 50 + 35, 120), kClear) << "no feet";
  EXPECT_EQ(at(free, 50 + 166, 76), kClear) << "no light";
  EXPECT_EQ(at(free, 50 + 60, 108), kClear) << "no fill";
  // Along the base's bottom edge (y 116, from x 188 back to 12): dashes of 9 every 16.
  int inked = 0;
  int gaps = 0;
  // The 172 pixels from x 64 to 235 stay clear of the corners. Nine inked in every 16 give about
  // 96 and seven give about 75; the tolerance of 12 allows for where the pattern starts and for
  // soft dash ends.
  for (int x = 50 + 14; x < 50 + 186; ++x) {
    (qAlpha(free.pixel(x, 116)) > 200 ? inked : gaps)++;
  }
  EXPECT_NEAR(inked, 172 * 9 / 16, 12);
  EXPECT_NEAR(gaps, 172 * 7 / 16, 12) << "dashes of 9, gaps of 7";
}

TEST(QorPedalIconPainter, TheTreadleTiltsWithThePosition) {
  struct Case {
    std::optional<double> position;
    double angle;
  };
  // The angle runs from −13° at 0 to −1° at 1, so 0.5 gives −13 + 0.5 × 12 = −7. Values outside
  // the range are clamped first, and no position gives a fixed −8°.
  for (const Case& c : {Case{std::nullopt, -8}, Case{0.0, -13}, Case{1.0, -1}, Case{1.7, -1}, Case{-0.5, -13},
                        Case{0.5, -7}}) {
    EXPECT_DOUBLE_EQ(QorPedalIconPainter::treadleAngle(c.position), c.angle) << c.position.value_or(-99);
  }
  // The toe end (186, 67) turned about the pivot (30, 80): higher at −13° than at −1°.
  const QImage heel = drawn(QorPedalIconPainter(look(true, 0.0)), {200, 130});
  const QImage toe = drawn(QorPedalIconPainter(look(true, 1.0)), {200, 130});
  // The first nearly opaque pixel from above, so a smaller result is a higher edge. An empty
  // column gives the image height, which counts as lowest.
  const auto topAt = [](const QImage& image, int x) {
    for (int y = 0; y < image.height(); ++y) {
      if (qAlpha(image.pixel(x, y)) > 200) return y;
    }
    return image.height();
  };
  // Column 170 is 140 units from the pivot. Between 13° and 1° its edge moves by about 140 ×
  // (0.231 − 0.017) = 30 px, so a margin of 20 leaves room for the outline.
  EXPECT_LT(topAt(heel, 170), topAt(toe, 170) - 20);
  EXPECT_EQ(drawn(QorPedalIconPainter(look(true, 1.7)), {200, 130}), toe) << "1.7 is drawn as 1";
}

TEST(QorPedalPainters, EachRepaintsOnlyWhenWhatItDrawsChanged) {
  const QorPedalIconPainter icon(look(true, 0.5, false));
  // The argument is the painter drawn before, and an equal look must not cause a repaint.
  EXPECT_FALSE(QorPedalIconPainter(look(true, 0.5, false)).shouldRepaint(icon));
  EXPECT_TRUE(QorPedalIconPainter(look(true, 0.6, false)).shouldRepaint(icon));
  EXPECT_TRUE(QorPedalIconPainter(look(true, 0.5, true)).shouldRepaint(icon));
  QorPedalIconPainter::Look face = look(true, 0.5, false);
  face.face = Colour(0xFF303030);
  EXPECT_TRUE(QorPedalIconPainter(face).shouldRepaint(icon));

  const PedalSliderPainter slider({.value = 0.5, .active = kOrange, .track = kFace});
  EXPECT_FALSE(PedalSliderPainter({.value = 0.5, .active = kOrange, .track = kFace}).shouldRepaint(slider));
  EXPECT_TRUE(PedalSliderPainter({.value = 0.5, .active = kOrange, .track = kOrange}).shouldRepaint(slider));

  const PedalLivePainter live({.start = 0.2, .end = 0.8, .live = 0.5, .colour = kOrange, .muted = kFace});
  EXPECT_FALSE(PedalLivePainter({.start = 0.2, .end = 0.8, .live = 0.5, .colour = kOrange, .muted = kOrange})
                   .shouldRepaint(live))
      << "the muted colour alone";
  // Losing the live value counts as a change, otherwise the old marker would stay on screen.
  EXPECT_TRUE(PedalLivePainter({.start = 0.2, .end = 0.8, .live = std::nullopt, .colour = kOrange, .muted = kFace})
                  .shouldRepaint(live));
}

TEST(QorPedalPainters, TheSliderAndTheLiveBarDrawTheirValues) {
  const QImage slider = drawn(PedalSliderPainter({.value = 0.5, .active = kOrange, .track = kFace}), {200, 30});
  EXPECT_EQ(at(slider, 50, 15), qcolor(kOrange).rgba()) << "filled up to the value";
  EXPECT_EQ(at(slider, 150, 15), qcolor(kFace).rgba()) << "track beyond it";
  // The thumb is centred on x 100, y 15. A point 7 px above the centre is within its radius of 9.
  EXPECT_EQ(at(slider, 100, 8), qcolor(kOrange).rgba()) << "the thumb, radius 9";

  // A range given high to low is drawn from 0.2 to 0.8.
  const QImage bar =
      drawn(PedalLivePainter({.start = 0.8, .end = 0.2, .live = 1.5, .colour = kOrange, .muted = kFace}), {200, 14});
  // A quarter of 255 is 63.75, rounded to 64.
  EXPECT_EQ(qAlpha(at(bar, 20, 7)), 64) << "the background at 25 %";
  // Laid over the background, the range reaches 0.55 + 0.45 × 0.25, about 0.66 or 169 of 255, well
  // above the limit.
  EXPECT_GT(qAlpha(at(bar, 100, 7)), 140) << "the range at 55 % over it";
  // A live value of 1.5 is clamped to 1, which puts the marker at the last column.
  EXPECT_EQ(at(bar, 199, 7), qcolor(kOrange).rgba()) << "the marker at the clamped live value";
  EXPECT_EQ(qAlpha(at(bar, 100, 1)), 0) << "the range leaves the top 3 px free";
}

}  // namespace
}  // namespace zumbralo
