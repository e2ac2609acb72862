/*
 * Checks the buttons and small pieces of the kit inside a test window that can also put them under
 * touch targets. Size, font and label position follow from the parameters and the touch setting,
 * and a missing action turns a button translucent and inactive. Mouse events are sent straight to
 * the control, and setParams replaces its parameters while it is up. The spinner takes its time
 * from the window's clock, which the test moves on by hand.
 */
#include "zumbralo/ui/kit/zumb_button.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/zumb_pieces.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

TEST(ZumbButton, TakesTheTouchHeightAndScalesLabelAndFaceWithIt) {
  struct Case {
    bool touch;
    double height;
  };
  for (const Case& c : {Case{false, 34}, Case{true, 44}}) {
    SCOPED_TRACE(c.touch ? "under TouchTargets" : "on the desktop");
    KitWindow w({400, 200}, c.touch);
    auto* button = w.add(new ZumbButton({.label = "Rescan", .onPressed = [] {}, .height = 34, .minWidth = 104}));
    // The face is drawn for a height of 54 and scaled from there. At 34 the scale is about 0.63,
    // which gives a font of 12 pixels and a label starting at 16.4; at 44 it is about 0.81 and the
    // font has 15. The scale must come from the height after the touch rule, not from the 34 asked
    // for.
    const double s = c.height / 54;
    EXPECT_EQ(button->height(), c.height);
    EXPECT_DOUBLE_EQ(button->scale(), s);
    EXPECT_EQ(button->labelFont().pixelSize(), qRound(19 * s));
    EXPECT_NEAR(button->labelFont().letterSpacing(), 0.12 * 19 * s, 1.0 / 64) << "letter spacing in 64ths";
    const QRectF label = button->labelRect();
    EXPECT_DOUBLE_EQ(label.left(), 26 * s);
    EXPECT_DOUBLE_EQ(label.bottom(), c.height - 3 * s);
    EXPECT_GE(button->width(), 104);
  }
}

// The bounds for the long label are loose because its width depends on the font. They only show
// that it grows past the minimum without running far beyond its text.
TEST(ZumbButton, IsAsWideAsItsLabelNeedsAndAtLeastItsMinimumWidth) {
  KitWindow w;
  auto* narrow = w.add(new ZumbButton({.label = "OK", .onPressed = [] {}, .height = 44, .minWidth = 104}));
  auto* wide = w.add(new ZumbButton({.label = "Reset to factory settings", .onPressed = [] {}, .height = 44, .minWidth = 104}));
  EXPECT_EQ(narrow->width(), 104);
  EXPECT_GT(wide->width(), 200);
  EXPECT_LT(wide->width(), 400);
}

TEST(ZumbButton, ARealeaseOnTheButtonPressesItOnceAndOneOutsideCancels) {
  KitWindow w;
  int presses = 0;
  auto* button = w.add(new ZumbButton({.label = "Save", .onPressed = [&] { ++presses; }, .height = 44, .minWidth = 104}));
  QTest::mousePress(button, Qt::LeftButton, {}, {20, 20});
  EXPECT_TRUE(button->pressed());
  EXPECT_TRUE(button->face().pressed);
  QTest::mouseRelease(button, Qt::LeftButton, {}, {20, 20});
  EXPECT_FALSE(button->pressed());
  EXPECT_EQ(presses, 1);

  // A press outside the button would not reach it, so the press starts inside and the pointer
  // leaves while the button is held. The release at 500 is past the right edge and must end the
  // press without running the action.
  QTest::mousePress(button, Qt::LeftButton, {}, {20, 20});
  QTest::mouseMove(button, {500, 20});
  QTest::mouseRelease(button, Qt::LeftButton, {}, {500, 20});
  EXPECT_FALSE(button->pressed()) << "a cancelled press clears the pressed face";
  EXPECT_EQ(presses, 1);
}

TEST(ZumbButton, WithoutAnActionIsTranslucentAndDeafUntilGivenOne) {
  KitWindow w;
  int presses = 0;
  auto* button = w.add(new ZumbButton({.label = "Save", .onPressed = nullptr, .height = 44, .minWidth = 104}));
  EXPECT_DOUBLE_EQ(groupOpacity(button), 0.45);
  EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
  QTest::mousePress(button, Qt::LeftButton, {}, {20, 20});
  EXPECT_FALSE(button->pressed()) << "a disabled button never shows the pressed face";
  QTest::mouseRelease(button, Qt::LeftButton, {}, {20, 20});

  // setParams takes a whole new set, so the label and sizes are given again along with the action.
  // Opacity and cursor must follow in the same call, with no new button made.
  button->setParams({.label = "Save", .onPressed = [&] { ++presses; }, .height = 44, .minWidth = 104});
  EXPECT_DOUBLE_EQ(groupOpacity(button), 1.0);
  EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseClick(button, Qt::LeftButton, {}, {20, 20});
  EXPECT_EQ(presses, 1);
}

TEST(ZumbButton, TheActionMayDeleteTheButton) {
  KitWindow w;
  auto* button = new ZumbButton({.label = "Close", .height = 44, .minWidth = 104});
  // The lambda needs the button's address, so the action can be set only once the button exists.
  button->setParams({.label = "Close", .onPressed = [button] { delete button; }, .height = 44, .minWidth = 104});
  w.add(button);
  QPointer<ZumbButton> watched(button);
  // The action runs while the button is still handling the release. Once it returns, the button
  // and the action stored in it are gone, so the handler must not touch a member after the call.
  // The QPointer turns null on deletion, which shows that the action did run.
  QTest::mouseClick(button, Qt::LeftButton, {}, {20, 20});
  EXPECT_FALSE(watched);
}

TEST(ZumbButton, ShowsAmpersandsAndMarkupAsTyped) {
  KitWindow w;
  const QString name = "<b>Lead</b> & Rhythm";
  auto* button = w.add(new ZumbButton({.label = name, .onPressed = [] {}, .height = 44, .minWidth = 0}));
  EXPECT_EQ(button->params().label, name);
  EXPECT_EQ(button->accessibleName(), name);
  // 52 is the space of 26 at each side of the label, scaled like the rest. A minimum width of 0
  // keeps that limit from hiding a wrong measure, and the width is rounded up so that the text is
  // never cut by a fraction.
  const double needed = QFontMetricsF(button->labelFont()).horizontalAdvance(name) + 52 * button->scale();
  EXPECT_EQ(button->width(), static_cast<int>(std::ceil(needed))) << "measured as the whole text, tags and ampersand included";
}

TEST(ZumbIconButton, IsAtLeastATouchTargetUnderTouchTargets) {
  for (bool touch : {false, true}) {
    KitWindow w({200, 200}, touch);
    // The size is that of the icon and the padding comes on top: 18 + 5 + 5 = 28. Under touch
    // targets both sides are raised to 44.
    auto* icon = w.add(new ZumbIconButton({.icon = "close", .onPressed = [] {}, .size = 18, .padding = {5, 5, 5, 5}}));
    EXPECT_EQ(icon->size(), touch ? QSize(44, 44) : QSize(28, 28));
  }
}

TEST(ZumbIconButton, TakesTheColourOfTheTextAroundItUnlessGivenOne) {
  KitWindow w;
  auto* holder = w.add(new QWidget);
  // The ink is set on the holder and not on the button, so the button has to look for it outwards.
  // A colour of its own wins over that, also when disabled, and without any ink around it the
  // theme's is used.
  setInk(holder, Qt::red);
  auto* plain = new ZumbIconButton({.icon = "close", .onPressed = [] {}, .semanticLabel = "Close"}, holder);
  auto* blue = new ZumbIconButton({.icon = "close", .onPressed = nullptr, .color = QColor(Qt::blue)}, holder);
  EXPECT_EQ(plain->iconColor(), QColor(Qt::red));
  EXPECT_EQ(blue->iconColor(), QColor(Qt::blue));
  EXPECT_EQ(plain->accessibleName(), "Close");
  EXPECT_DOUBLE_EQ(groupOpacity(blue), 0.4);
  auto* loose = w.add(new ZumbIconButton({.icon = "close", .onPressed = [] {}}));
  EXPECT_EQ(loose->iconColor().rgba(), appTheme(loose).ink.argb);
}

TEST(ZumbIconButton, IsAButtonForScreenReadersNamedByItsSemanticLabel) {
  KitWindow w;
  int presses = 0;
  auto* back = w.add(new ZumbIconButton({.icon = "arrow_back", .onPressed = [&presses] { ++presses; }, .semanticLabel = "Back"}));
  QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(back);
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->role(), QAccessible::Button);
  EXPECT_EQ(seen->text(QAccessible::Name), "Back");
  ASSERT_NE(seen->actionInterface(), nullptr);
  EXPECT_TRUE(seen->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  // Pressing through the accessibility interface must run the same action as the mouse. The
  // interface is fetched once and kept across setParams, so its state has to be read from the
  // button's current parameters.
  seen->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(presses, 1);
  back->setParams({.icon = "arrow_back", .onPressed = nullptr, .semanticLabel = "Back"});
  EXPECT_TRUE(seen->state().disabled);
  seen->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(presses, 1) << "a disabled button is not pressed";
}

TEST(LedButton, IsAPillAtLeastOnePointSixTimesItsHeightAndHalfSeenWithoutAnAction) {
  KitWindow w;
  int taps = 0;
  auto* led = w.add(new LedButton({.on = true, .onTap = [&] { ++taps; }, .height = 14, .color = Qt::green}));
  // 1.6 × 14 = 22.4, rounded up to 23.
  EXPECT_EQ(led->size(), QSize(23, 14));
  QTest::mouseClick(led, Qt::LeftButton, {}, {5, 5});
  EXPECT_EQ(taps, 1);
  led->setParams({.on = true, .onTap = nullptr, .height = 14, .color = Qt::green});
  EXPECT_DOUBLE_EQ(groupOpacity(led), 0.5);
  QTest::mouseClick(led, Qt::LeftButton, {}, {5, 5});
  EXPECT_EQ(taps, 1);
}

TEST(DragGrip, KeepsItsSizeWhenNotVisible) {
  KitWindow w;
  auto* shown = w.add(new DragGrip(true, Qt::white));
  // Not visible means the first argument here, not hide(): the grip stays a shown widget and keeps
  // its room, so content beside it does not shift when the grip appears.
  auto* hidden = w.add(new DragGrip(false, Qt::white), {20, 60});
  EXPECT_EQ(shown->size(), QSize(40, 10));
  EXPECT_EQ(hidden->size(), QSize(40, 10));
}

TEST(ZumbSpinner, TurnsOnTheClockOnlyWhileShown) {
  KitWindow w;
  auto* spinner = w.add(new ZumbSpinner(22));
  EXPECT_EQ(spinner->size(), QSize(22, 22));
  EXPECT_TRUE(spinner->isSpinning());
  // One turn takes 900 ms, so 450 ms is a phase of 0.5 and another 450 ms brings it back to 0. The
  // phase must have wrapped by then: a value just below 1 would fail.
  w.advance(450ms);
  EXPECT_NEAR(spinner->phase(), 0.5, 0.02);
  w.advance(450ms);
  EXPECT_NEAR(spinner->phase(), 0.0, 0.02);
  spinner->hide();
  EXPECT_FALSE(spinner->isSpinning());
  // The count covers the window's whole clock, so it is zero only because the spinner is the one
  // thing here that sets timers.
  EXPECT_EQ(w.clock->pendingTimers(), 0u) << "a hidden spinner leaves no frame timer behind";
}

TEST(PanelCell, ShowsItsLabelInCapitalsUnderTheControl) {
  KitWindow w;
  auto* control = new QWidget;
  control->setFixedSize(60, 60);
  auto* cell = w.add(new PanelCell(control, {.label = "Gain", .height = 120, .sidePadding = 8}));
  EXPECT_EQ(cell->shownLabel(), "GAIN");
  // The control takes 60 of the cell's 120, which leaves the rest for the blank line above and the
  // label below. The checks are limits and not exact places, since the heights of the text lines
  // depend on the font.
  EXPECT_LT(control->y() + control->height(), cell->height() - 8);
  EXPECT_GT(control->y(), 18) << "a blank line of large text stands above the control";
}

}  // namespace
}  // namespace zumbralo
