/*
 * Checks a view that lays its child out in units and draws it at a factor, 0.9 unless another is
 * given. The view's size divided by the factor is the child's size, drawing multiplies by the
 * factor, and a pointer position is divided by it again. The child has no parent widget while the
 * view draws it, so enclosingWidget and unitPixelRatio must cross from the child to the view to
 * find scopes and pixel ratios outside. Each test builds its own widgets and shares no state with
 * the others.
 */
#include "zumbralo/ui/kit/ui_scale.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/touch_targets.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

// Dividing by 0.9 is the same as adding one ninth: 1280 / 0.9 = 1422.2 and 640 / 0.9 = 711.1. The
// result keeps its fraction here, while the child's real size is rounded to whole units, as the
// next test shows with 1422 × 889.
TEST(UiScale, AWindowOffersUnitsOfOneNinthMore) {
  const QSizeF normal = UiScale::unitsFor(QSizeF(1280, 800));
  EXPECT_NEAR(normal.width(), 1422.2, 0.05);
  EXPECT_NEAR(normal.height(), 888.9, 0.05);
  const QSizeF smallest = UiScale::unitsFor(QSizeF(960, 640));
  EXPECT_NEAR(smallest.width(), 1066.7, 0.05);
  EXPECT_NEAR(smallest.height(), 711.1, 0.05);
}

TEST(UiScale, LaysTheChildOutInUnitsAndDrawsItAtNinetyPercent) {
  auto* shell = new QWidget;
  auto* corner = new QWidget(shell);
  corner->setGeometry(1322, 789, 100, 100);  // the bottom right 100 × 100 units of 1422 × 889
  UiScale scale(shell);
  scale.resize(1280, 800);
  scale.show();
  EXPECT_EQ(scale.objectName(), "ui-scale");
  EXPECT_EQ(shell->size(), QSize(1422, 889));
  // Drawn scaled into the view's 1280 × 800 pixels: the corner ends at its bottom right.
  const QImage drawn = [&] {
    // A plain widget paints no background by itself. Auto fill makes both paint their Window
    // colour, and only the corner's is set to red, so red in the picture marks the corner.
    shell->setAutoFillBackground(true);
    corner->setAutoFillBackground(true);
    QPalette red;
    red.setColor(QPalette::Window, Qt::red);
    corner->setPalette(red);
    return scale.grab().toImage();
  }();
  ASSERT_EQ(drawn.size(), QSize(1280, 800));
  // The corner starts at 1322 × 0.9 = 1189.8 across and 789 × 0.9 = 710.1 down. So 1275, 795 is
  // inside it, 1185, 705 lies just before it, and 1195, 715 just within. The points keep a few
  // pixels away from the edges, where scaling may blend colours.
  EXPECT_EQ(QColor(drawn.pixel(1275, 795)), QColor(Qt::red));
  EXPECT_NE(QColor(drawn.pixel(1185, 705)), QColor(Qt::red)) << "100 units are 90 pixels";
  EXPECT_EQ(QColor(drawn.pixel(1195, 715)), QColor(Qt::red));
}

TEST(UiScale, ThePointerReachesTheChildWhereItIsDrawn) {
  auto* shell = new QWidget;
  auto* button = new QPushButton("press", shell);
  button->setGeometry(1000, 500, 200, 100);  // drawn at 900, 450 to 1080, 540
  int presses = 0;
  QObject::connect(button, &QPushButton::clicked, [&presses] { ++presses; });
  UiScale scale(shell);
  scale.resize(1280, 800);
  scale.show();
  // The click goes to the viewport, where a graphics view takes its mouse input. 990 / 0.9 = 1100
  // and 495 / 0.9 = 550, the centre of the button in units.
  QTest::mouseClick(scale.viewport(), Qt::LeftButton, {}, QPoint(990, 495));
  EXPECT_EQ(presses, 1);
  QTest::mouseClick(scale.viewport(), Qt::LeftButton, {}, QPoint(1095, 495));  // 1216 units: past it
  EXPECT_EQ(presses, 1);
}

TEST(UiScale, AnotherFactorScalesItsChildAndGivesItBack) {
  QWidget outer;
  auto* page = new QWidget;
  auto* leaf = new QWidget(page);
  // At 1.25 the page gets fewer units than the view has pixels: 1000 / 1.25 = 800 and 500 / 1.25 =
  // 400. Setting the factor to 2 must lay it out again at once, as 500 × 250, with no resize of
  // the view.
  auto* zoom = new UiScale(page, &outer, 1.25);
  zoom->resize(1000, 500);
  outer.show();
  EXPECT_EQ(page->size(), QSize(800, 400));
  EXPECT_DOUBLE_EQ(unitPixelRatio(leaf), outer.devicePixelRatioF() * 1.25);
  zoom->setFactor(2);
  EXPECT_EQ(page->size(), QSize(500, 250));
  // Releasing comes before the delete, and from then on the page belongs to the test until
  // setParent hands it to outer. Its pixel ratio must then be the plain one of outer, with nothing
  // left of the factor.
  EXPECT_EQ(zoom->releaseChild(), page);
  EXPECT_EQ(zoom->child(), nullptr);
  EXPECT_EQ(enclosingWidget(page), nullptr);
  delete zoom;
  page->setParent(&outer);  // the child outlived its scale
  EXPECT_EQ(enclosingWidget(leaf), page);
  EXPECT_DOUBLE_EQ(unitPixelRatio(leaf), outer.devicePixelRatioF());
}

TEST(UiScale, AScopeLookupPassesThroughTheScale) {
  QWidget outer;
  auto* inner = new QWidget;
  auto* leaf = new QWidget(inner);
  auto* scale = new UiScale(inner, &outer);
  // The lookup climbs one step at a time: leaf, inner, scale, outer, then null at the top. The
  // step from inner to scale is the one that parentWidget() cannot make.
  EXPECT_EQ(enclosingWidget(leaf), inner);
  EXPECT_EQ(enclosingWidget(inner), scale);
  EXPECT_EQ(enclosingWidget(scale), &outer);
  EXPECT_EQ(enclosingWidget(&outer), nullptr);
}

TEST(UiScale, AKitControlOnTheScaledPageFindsTheScopesAboveTheScale) {
  // The page and its controls are made before the scale, as the root view makes its home page;
  // taking the page in polishes its controls, which look for their scopes right then.
  auto* page = new QWidget;
  auto* button = new ZumbButton({.label = "Save", .onPressed = [] {}, .height = 30}, page);
  auto* icon = new ZumbIconButton({.icon = "close", .onPressed = [] {}, .size = 22}, page);
  icon->move(200, 0);
  // The nesting is scope, marker, scale, page. The theme and the touch marker are both outside the
  // scale, so the button finds them only if its lookup crosses the view; without the marker it
  // would keep its height of 30.
  AppThemeScope scope(AppTheme::of(PedalColourway::byId("cream"), ScreenTheme::byId(0)));
  auto* marker = new TouchTargets(nullptr, &scope);
  auto* scale = new UiScale(page, marker);
  scale->setGeometry(0, 0, 400, 300);
  marker->setGeometry(0, 0, 400, 300);
  scope.resize(400, 300);
  scope.show();
  EXPECT_EQ(button->height(), 44) << "the touch height of the marker above the scale";
  EXPECT_EQ(appTheme(button).colourway.id, "cream");
  // The grab paints the page, so the pixmap read next is the one for an icon drawn through the
  // scale.
  scale->grab();
  EXPECT_DOUBLE_EQ(icon->iconPixmap().devicePixelRatio(), scope.devicePixelRatioF() * 0.9)
      << "drawn at 0.9, the icon is made at 0.9 of the screen's pixels per unit, not scaled down soft";
}

TEST(UiScale, AViewUnderTheScaleHasNinetyPercentOfTheScreensPixelsPerUnit) {
  QWidget outer;
  auto* inner = new QWidget;
  auto* leaf = new QWidget(inner);
  auto* nested = new QWidget;
  auto* deep = new QWidget(nested);
  new UiScale(inner, &outer);
  // The second scale sits on the first one's child, so the factors multiply: on a screen with one
  // pixel per unit, leaf has 0.9 and deep 0.9 × 0.9 = 0.81. The inner page counts as under its
  // scale, not beside it.
  new UiScale(nested, inner);
  const qreal screen = outer.devicePixelRatioF();
  EXPECT_DOUBLE_EQ(unitPixelRatio(&outer), screen);
  EXPECT_DOUBLE_EQ(unitPixelRatio(leaf), screen * 0.9);
  EXPECT_DOUBLE_EQ(unitPixelRatio(inner), screen * 0.9);
  EXPECT_DOUBLE_EQ(unitPixelRatio(deep), screen * 0.9 * 0.9) << "a scale inside the scale scales again";
}

}  // namespace
}  // namespace zumbralo
