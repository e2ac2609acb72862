/*
 * Checks blurring by reading single pixels back from a transparent 200 by 100 canvas, so no
 * reference picture is needed. Direct blurring and blurred painting are judged by alpha and
 * colour, the cache by how often it calls its draw callback.
 */
#include "zumbralo/ui/kit/image_blur.h"

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

QImage canvas() {
  QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

TEST(ImageBlur, SpreadsALineEvenlyAndFadesAwayFromIt) {
  QImage image = canvas();
  {
    // The painter lives in its own block so that it has finished before the image is blurred. It
    // fills rows 49 and 50, so rows 45 and 54 are each four rows away from the line.
    QPainter p(&image);
    p.fillRect(QRect(0, 49, 200, 2), Qt::white);
  }
  boxBlur(image, 4);
  EXPECT_EQ(alphaAt(image, 100, 45), alphaAt(image, 100, 54)) << "symmetric about the line";
  EXPECT_GT(alphaAt(image, 100, 50), alphaAt(image, 100, 45));
  EXPECT_GT(alphaAt(image, 100, 45), alphaAt(image, 100, 40));
  EXPECT_EQ(alphaAt(image, 100, 10), 0);
  EXPECT_LT(alphaAt(image, 100, 50), 255);
}

TEST(ImageBlur, PaintsTheBlurredContentAroundWhereItWasDrawn) {
  QImage image = canvas();
  {
    QPainter p(&image);
    paintBlurred(p, QRectF(90, 40, 20, 20), 8, [](QPainter& q) { q.fillRect(QRectF(90, 40, 20, 20), Qt::red); });
  }
  EXPECT_GT(alphaAt(image, 100, 50), 100);
  EXPECT_GT(alphaAt(image, 100, 66), 0) << "the blur reaches past the square";
  EXPECT_EQ(alphaAt(image, 10, 50), 0);
  EXPECT_GT(qRed(image.pixel(100, 50)), qBlue(image.pixel(100, 50)));
}

TEST(BlurCache, DrawsEachLayerOnceWhileItsAreaAndSigmaStay) {
  BlurCache cache;
  QImage image = canvas();
  QPainter p(&image);
  int draws = 0;
  auto draw = [&draws](QPainter& q) {
    ++draws;
    q.fillRect(QRectF(10, 10, 20, 20), Qt::white);
  };
  cache.paint(p, QRectF(10, 10, 20, 20), 6, "title/0", draw);
  cache.paint(p, QRectF(10, 10, 20, 20), 6, "title/0", draw);
  EXPECT_EQ(draws, 1);
  cache.paint(p, QRectF(10, 10, 40, 20), 6, "title/0", draw);  // the window was resized
  cache.paint(p, QRectF(10, 10, 40, 20), 6, "title/3", draw);  // another palette
  EXPECT_EQ(draws, 3);
  // Three draws leave two layers: the resized area took the place of the old "title/0", and
  // "title/3" was added.
  EXPECT_EQ(cache.size(), 2u);
}

}  // namespace
}  // namespace zumbralo
