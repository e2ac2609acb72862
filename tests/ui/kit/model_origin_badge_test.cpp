/*
 * Checks the badge that names a model's origin and the cross laid over a block that is forced off.
 * Badges are compared by colour, text, object name and font size, in the compact form and in the
 * large one that is given a label. The cross is tested as plain geometry first, then by its pixels
 * in a grabbed window, and last by asking which widget lies under a point on it.
 */
#include "zumbralo/ui/kit/model_origin_badge.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/ui/kit/kit_window.h"

namespace zumbralo {
namespace {

using test::KitWindow;

TEST(ModelOriginBadge, TakesTheOriginsColourAReadableTextAndACompactKey) {
  struct Case {
    ModelOrigin origin;
    QRgb colour;
    const char* shortLabel;
    const char* key;
  };
  const Case cases[] = {
      {ModelOrigin::cinderVane, 0xFF2F7DE1, "CV", "origin-badge-cinderVane"},
      {ModelOrigin::emberCrate, 0xFFE07A1F, "EC", "origin-badge-emberCrate"},
      {ModelOrigin::torvane2, 0xFF1F9E89, "T2", "origin-badge-torvane2"},
      {ModelOrigin::qor, 0xFFD6336C, "QOR", "origin-badge-qor"},
  };
  KitWindow w;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    auto* compact = w.add(new ModelOriginBadge(c.origin));
    EXPECT_EQ(ModelOriginBadge::colorOf(c.origin).rgba(), c.colour);
    const Colour expected = readableOn(Colour(c.colour), Colour(0xFF14161A), kWhite);
    EXPECT_EQ(ModelOriginBadge::textColorOf(c.origin).rgba(), expected.argb);
    EXPECT_EQ(compact->text(), c.shortLabel);
    EXPECT_EQ(compact->objectName(), c.key);
    EXPECT_EQ(compact->textFont().pixelSize(), 11);
  }
  // The loop takes its expected text colour from readableOn, so these two lines pin the outcome to
  // fixed colours: white on one origin, near-black on another.
  EXPECT_EQ(ModelOriginBadge::textColorOf(ModelOrigin::qor), QColor(Qt::white));
  EXPECT_EQ(ModelOriginBadge::textColorOf(ModelOrigin::emberCrate), QColor::fromRgba(0xFF14161A));
}

TEST(ModelOriginBadge, ALargeBadgeReadsItsLabelAndHasNoKeyOfItsOwn) {
  KitWindow w;
  auto* large = w.add(new ModelOriginBadge(ModelOrigin::cinderVane, QString("Native Cinder Vane")));
  auto* compact = w.add(new ModelOriginBadge(ModelOrigin::cinderVane), {20, 80});
  EXPECT_EQ(large->text(), "Native Cinder Vane");
  EXPECT_TRUE(large->objectName().isEmpty());
  EXPECT_EQ(large->textFont().pixelSize(), 12);
  EXPECT_GT(large->width(), compact->width());
  EXPECT_GT(large->height(), compact->height());
}

TEST(ForcedOffCross, DrawsBothDiagonalsOnlyWhenTheInsetLeavesRoom) {
  // The inset is taken off both ends of each side, and both sides must keep something: 20 - 2 * 10
  // = 0 fails, and so does a height of 18 - 2 * 9 = 0 although the width still has 22.
  EXPECT_FALSE(ForcedOffCrossPainter::diagonals({20, 20}, 10));
  EXPECT_FALSE(ForcedOffCrossPainter::diagonals({40, 18}, 9));
  const auto lines = ForcedOffCrossPainter::diagonals({40, 30}, 9);
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->first, QLineF(9, 9, 31, 21));
  EXPECT_EQ(lines->second, QLineF(31, 9, 9, 21));

  auto crossAt = [](QSize size, int inset) {
    KitWindow w({200, 200});
    auto* block = new QWidget;
    auto* cross = w.add(new ForcedOffCross(block, inset, 3));
    cross->resize(size);
    return w.grab().copy(QRect(QPoint(20, 20), size));
  };
  const QImage drawn = crossAt({40, 30}, 9);
  const QColor highlight = QColor::fromRgba(ScreenTheme::byId(0).highlight.argb);
  // The diagonals run from 9 to 31 across and 9 to 21 down, so they meet at (20, 15).
  EXPECT_EQ(QColor(drawn.pixel(20, 15)), highlight) << "the crossing point";
  const QImage blank = crossAt({20, 20}, 10);
  // With an inset of 10 both lines would shrink to this one point, so a stray dot would show up
  // here.
  EXPECT_NE(QColor(blank.pixel(10, 10)), highlight);
}

TEST(ForcedOffCross, LetsTapsThroughToTheBlockBelow) {
  KitWindow w;
  struct Block : QWidget {
    int presses = 0;
    void mousePressEvent(QMouseEvent*) override { ++presses; }
  };
  auto* block = new Block;
  auto* cross = w.add(new ForcedOffCross(block, 9, 3));
  cross->resize(60, 40);
  EXPECT_EQ(cross->crossLayer()->objectName(), "forced-off-cross");
  EXPECT_EQ(cross->accessibleName(), "Off: CPU protection");
  // (30, 20) is the middle of the 60 by 40 cross, where its lines meet. childAt() passes over
  // widgets that are transparent to the mouse, so it finds the block only if the layer on top lets
  // events through.
  QWidget* hit = w.window->childAt(cross->mapTo(w.window.get(), QPoint(30, 20)));
  EXPECT_EQ(hit, block);
}

}  // namespace
}  // namespace zumbralo
