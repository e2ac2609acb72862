/*
 * Checks the painting of plates, recesses and footswitch caps, partly by the numbers the painters
 * return and partly by single pixels of a grabbed window. The shadow tests compare grey levels: a
 * spot just below the plate against ground far away from it, with a margin of 10 so that a slight
 * difference does not pass for a shadow. Pixels are read in window coordinates, so a change to a
 * widget's place or size means working out its sample points again.
 */
#include "zumbralo/ui/kit/zumb_surface.h"

#include <gtest/gtest.h>

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/kit/footswitch_painter.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {
namespace {

using test::KitWindow;

int lightness(QRgb c) { return qGray(c); }

TEST(FootswitchPainter, TheCapSinksAtLeastOnePixelAndScalesWithTheHeight) {
  struct Case {
    double height;
    bool pressed;
    double sink;
  };
  // The sink is 0.016 of the height: 2 at 125 and 4 at 250. At 40 that would be 0.64, which the
  // floor raises to 1. A cap that is not pressed stays where it is.
  for (const Case& c : {Case{40, true, 1}, Case{125, true, 2}, Case{250, true, 4}, Case{40, false, 0}, Case{125, false, 0}}) {
    SCOPED_TRACE(testing::Message() << "h " << c.height << (c.pressed ? " pressed" : ""));
    EXPECT_DOUBLE_EQ(FootswitchPainter::capSink(c.height, c.pressed), c.sink);
    const QRectF up = FootswitchPainter::capRect({300, c.height}, false);
    const QRectF cap = FootswitchPainter::capRect({300, c.height}, c.pressed);
    EXPECT_DOUBLE_EQ(cap.top() - up.top(), c.sink);
    EXPECT_DOUBLE_EQ(cap.height(), up.height()) << "the cap moves, it does not shrink";
  }
  const QRectF cap = FootswitchPainter::capRect({300, 125}, false);
  // In a 300 by 125 box the cap stands 17 in from both sides (300 - 17 = 283), 13 from the top and
  // 16 from the bottom (125 - 16 = 109).
  EXPECT_EQ(cap, QRectF(QPointF(17, 13), QPointF(283, 109)));
}

TEST(FootswitchPainter, EqualFacesAreEqualAndOnlyTheLitFaceGlows) {
  const auto& theme = *AppTheme::of(PedalColourway::byId("purple"), ScreenTheme::byId(0));
  EXPECT_EQ(FootswitchPainter::plain(theme, false), FootswitchPainter::plain(theme, false));
  EXPECT_NE(FootswitchPainter::plain(theme, false), FootswitchPainter::plain(theme, true));
  EXPECT_FALSE(FootswitchPainter::fs(theme).glow);
  // The glow is optional and is dereferenced on the next line, so its absence has to end the test
  // here.
  ASSERT_TRUE(FootswitchPainter::fs(theme, true).glow);
  EXPECT_EQ(FootswitchPainter::fs(theme, true).glow->rgba(), theme.colourway.accent.argb);
  EXPECT_EQ(FootswitchPainter::fs(theme).face[1].rgba(), theme.colourway.accent.argb);
}

TEST(PlatePainter, ElevationZeroCastsNoShadowAndTwoAHeavierOneFurtherDown) {
  EXPECT_FALSE(PlatePainter::shadowOf(0));
  // Each number of the shadow doubles from elevation 1 to 2, while elevation 0 yields no shadow at
  // all instead of one filled with zeros.
  EXPECT_EQ(PlatePainter::shadowOf(1), (PlatePainter::Shadow{48, 5, 7}));
  EXPECT_EQ(PlatePainter::shadowOf(2), (PlatePainter::Shadow{96, 10, 14}));
}

// The lightness just below a plate of that elevation, against the window's own further away.
std::pair<int, int> belowAndAway(int elevation) {
  KitWindow w({400, 300});
  auto* surface = w.add(new ZumbSurface(nullptr, {.padding = {}, .radius = 16, .elevation = elevation}), {100, 60});
  surface->resize(200, 100);
  const QImage image = w.grab();
  // The plate covers y 60 to 160, so (200, 172) lies 12 below the middle of its lower edge; (10,
  // 290) is near the window's corner, out of the shadow's reach.
  return {lightness(image.pixel(200, 172)), lightness(image.pixel(10, 290))};
}

TEST(ZumbSurface, ItsDropShadowShowsBelowThePlateOnlyWhenRaised) {
  const auto [flatBelow, flatAway] = belowAndAway(0);
  // Exact equality, with no margin: at elevation 0 even a faint tint below the plate would count
  // as a shadow.
  EXPECT_EQ(flatBelow, flatAway) << "elevation 0 draws no drop shadow";
  const auto [raisedBelow, raisedAway] = belowAndAway(2);
  EXPECT_LT(raisedBelow, raisedAway - 10);
}

TEST(ZumbSurface, ItsShadowIsNotCutByABoxThatOnlyPlacesItAndFollowsItAround) {
  KitWindow w({500, 400});
  auto* box = w.add(new QWidget, {20, 20});  // lays the plate out, paints nothing
  box->resize(150, 60);
  // The plate fills its box exactly, and Qt clips a child's painting to its parent. A shadow below
  // the box therefore cannot come from the plate's own painting.
  auto* surface = new ZumbSurface(nullptr, {.padding = {}, .radius = 16, .elevation = 2}, box);
  surface->setGeometry(box->rect());
  surface->show();
  const int ground = lightness(w.grab().pixel(490, 10));
  // The box spans x 20 to 170 and y 20 to 80, so this point is at its middle, 10 below its lower
  // edge.
  EXPECT_LT(lightness(w.grab().pixel(95, 90)), ground - 10) << "below the box, where its shadow falls";

  box->move(300, 250);
  const QImage moved = w.grab();
  // The same spot relative to the box after the move: 300 + 75 = 375 across and 250 + 60 + 10 =
  // 320 down. The old spot must return to the plain ground, which shows that the area left behind
  // was repainted.
  EXPECT_LT(lightness(moved.pixel(375, 320)), ground - 10);
  EXPECT_EQ(lightness(moved.pixel(95, 90)), ground) << "no shadow left behind";
}

TEST(ZumbSurface, ItsShadowAlsoShowsInsideAScaledGraphicsView) {
  // The application shows its views through a scaled proxy, where graphics effects draw nothing.
  QGraphicsView view;
  view.setFrameShape(QFrame::NoFrame);
  view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* scene = new QGraphicsScene(&view);
  view.setScene(scene);
  auto* root = new AppThemeScope(AppTheme::of(PedalColourway::byId("clear-white"), ScreenTheme::byId(0)));
  root->resize(400, 300);
  auto* surface = new ZumbSurface(nullptr, {.padding = {}, .radius = 16, .elevation = 2}, root);
  surface->setGeometry(100, 60, 200, 100);
  // A widget must have no parent to be added to a scene. The proxy then owns root, and the scene
  // goes with the view, so nothing here is deleted by hand.
  QGraphicsProxyWidget* proxy = scene->addWidget(root);
  proxy->setScale(0.9);
  view.resize(360, 270);
  view.setSceneRect(0, 0, 360, 270);
  view.show();
  const QImage image = view.grab().toImage();
  // At scale 0.9 the plate's middle is at x 200 * 0.9 = 180 and its lower edge at y 160 * 0.9 =
  // 144, so the sample lies 11 below it.
  EXPECT_LT(lightness(image.pixel(180, 155)), lightness(image.pixel(10, 260)) - 10);
}

TEST(ZumbSurface, GivesTheTextBelowItTheInkOfItsFace) {
  KitWindow w({300, 200}, false, "cream");
  auto* label = new QWidget;
  auto* surface = w.add(new ZumbSurface(label, {.padding = {10, 8, 8, 8}, .radius = 13, .elevation = 1}));
  surface->resize(120, 60);
  w.grab();
  EXPECT_EQ(label->palette().color(QPalette::WindowText).rgba(), appTheme(surface).ink.argb);
  // The label gets what the padding leaves: 120 - 10 - 8 = 102 wide and 60 - 8 - 8 = 44 high,
  // starting at (10, 8).
  EXPECT_EQ(label->geometry(), QRect(10, 8, 102, 44));
}

TEST(ZumbSurface, CutsWhatItHoldsToItsRoundedCorners) {
  KitWindow w({300, 200}, false, "cream");
  auto* content = new QWidget;
  content->setAutoFillBackground(true);
  QPalette red;
  red.setColor(QPalette::Window, Qt::red);
  content->setPalette(red);
  auto* surface = w.add(new ZumbSurface(content, {.padding = {}, .radius = 16, .elevation = 0}), {20, 20});
  surface->resize(160, 100);
  const QImage image = w.grab();
  // Takes coordinates within the plate, which stands at (20, 20) in the window.
  auto isRed = [&](int x, int y) { return QColor(image.pixel(20 + x, 20 + y)) == QColor(Qt::red); };
  EXPECT_TRUE(isRed(80, 50));
  // With a radius of 16 the corner's curve ends at x 16, so the top edge is straight from there
  // on.
  EXPECT_TRUE(isRed(16, 1)) << "along the straight edge the content reaches the plate's edge";
  for (auto [x, y] : {std::pair{1, 1}, std::pair{158, 1}, std::pair{1, 98}, std::pair{158, 98}}) {
    EXPECT_FALSE(isRed(x, y)) << "corner at " << x << ", " << y;
  }
  // The content moved within the plate is cut where it now lies.
  surface->setParams({.padding = {0, 0, 0, 0}, .radius = 40, .elevation = 0});
  // With radius 40 the point (8, 8) is about 45 from the arc's centre at (40, 40), so it is cut
  // away. With the earlier radius 16 it was about 11 from the centre at (16, 16) and still showed
  // red, so only a renewed cut passes.
  EXPECT_FALSE(QColor(w.grab().pixel(20 + 8, 20 + 8)) == QColor(Qt::red));
}

TEST(ZumbRecess, DrawsTheStripOnlyWhenGivenOne) {
  auto stripPixel = [](std::optional<QColor> strip) {
    KitWindow w({200, 100});
    auto* recess = w.add(new ZumbRecess(nullptr, {.radius = 5, .padding = {}, .stripColor = strip}), {20, 20});
    recess->resize(120, 40);
    // One pixel in from the recess's left edge at half its height (20 + 40 / 2 = 40), where the
    // strip is drawn.
    return w.grab().pixel(21, 40);
  };
  EXPECT_EQ(QColor(stripPixel(QColor(Qt::red))), QColor(Qt::red));
  EXPECT_LT(qRed(stripPixel(std::nullopt)), 100);
}

TEST(ZumbRecess, FadesWithTheTranslucentGroupItSitsIn) {
  auto middle = [](double opacity) {
    KitWindow w({200, 100});
    auto* ground = w.add(new QWidget, {0, 0});
    ground->setAutoFillBackground(true);
    ground->setPalette(QPalette(Qt::red));
    ground->setGeometry(0, 0, 200, 100);
    auto* recess = new ZumbRecess(nullptr, {.radius = 5, .padding = {}, .stripColor = std::nullopt}, ground);
    recess->setGeometry(20, 20, 120, 40);
    recess->show();
    // The opacity is set on the parent and not on the recess, so the recess has to take it over
    // from the group around it.
    setGroupOpacity(ground, opacity);
    return w.grab().pixel(80, 45);
  };
  EXPECT_LT(qRed(middle(1)), 100) << "an opaque well hides the red behind it";
  EXPECT_GT(qRed(middle(0.4)), qRed(middle(1)) + 80) << "at 40 % the red shows through";
}

}  // namespace
}  // namespace zumbralo
