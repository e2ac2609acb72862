/*
 * Checks the dropdown from the pure placement calculation up to the open menu in a window. The
 * placement test feeds numbers to placeDropdownMenu without any widget; the others build a
 * ZumbDropdown, open its menu by a click or toggle, and look at the rows, the plate and the values
 * passed to onChanged. A closing menu is hidden at once but deleted only when pending work runs,
 * so tests settle before they expect it gone. The same holds for menus closed by disabling, hiding
 * or destroying the dropdown, which must not report a pick.
 */
#include "zumbralo/ui/kit/zumb_dropdown.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/overlay_host.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

TEST(DropdownMenuPlacement, FollowsTheRoomAroundTheTrigger) {
  struct Case {
    const char* what;
    MenuPlacementInput in;
    bool upward;
    // The room on the chosen side, capped at 300, or at 420 with pictures. In the third case the
    // trigger ends at 290, so 310 is left below it; less the gap of 6 and the window margin of 12
    // that makes 292. Above it there would be only 250 - 18 = 232, so the menu opens downward.
    double maxHeight;
    // Extra width for the scroll bar when the rows exceed the height: 10 rows of 40 need 400, more
    // than 300, so the width becomes 200 + 8 = 208. Seven rows fit at 40 but not at 44, which is
    // why the touch case has a gutter too.
    double gutter;
    double width;
    // The corner the menu grows from: top left for a downward menu, bottom left for an upward one.
    // A trigger at 100 and 40 high gives 100 + 40 + 6 = 146 downward; one at 500 gives 500 - 6 =
    // 494 upward.
    QPointF anchor;
  };
  const QSizeF window(800, 600);
  auto at = [](double x, double y, double w = 200, double h = 40) { return std::optional<QRectF>(QRectF(x, y, w, h)); };
  // For x, the right edge allows 800 - 12 - 200 = 588; a content width of 900 is cut to 800 - 24 =
  // 776 and starts at 12. Right-aligned, 300 + 100 - 200 = 200, while 20 + 60 - 200 = -120 is
  // pulled back to 12. In the window 100 high both sides leave only 12, less than a row, so the
  // height is raised to 40 and the menu opens downward.
  const Case cases[] = {
      {"down, the list fits", {.trigger = at(100, 100), .window = window, .items = 5, .contentWidth = 200},
       false, 300, 0, 200, {100, 146}},
      {"up near the bottom, scrolling", {.trigger = at(100, 500), .window = window, .items = 10, .contentWidth = 200},
       true, 300, 8, 208, {100, 494}},
      {"down while more room is below, though the list does not fit",
       {.trigger = at(100, 250), .window = window, .items = 10, .contentWidth = 200}, false, 292, 8, 208, {100, 296}},
      {"preferring up with room above", {.trigger = at(100, 400), .window = window, .items = 3, .preferUp = true, .contentWidth = 200},
       true, 300, 0, 200, {100, 394}},
      {"preferring up, but below has more room",
       {.trigger = at(100, 50), .window = window, .items = 3, .preferUp = true, .contentWidth = 200}, false, 300, 0, 200, {100, 96}},
      {"the right edge keeps 12", {.trigger = at(700, 100, 80), .window = window, .items = 3, .contentWidth = 200},
       false, 300, 0, 200, {588, 146}},
      {"the left edge wins over the right", {.trigger = at(20, 100, 80), .window = window, .items = 3, .contentWidth = 900},
       false, 300, 0, 776, {12, 146}},
      {"alignRight lines up the right edges", {.trigger = at(300, 100, 100), .window = window, .items = 3, .alignRight = true,
                                               .contentWidth = 200},
       false, 300, 0, 200, {200, 146}},
      {"alignRight near the left edge", {.trigger = at(20, 100, 60), .window = window, .items = 3, .alignRight = true,
                                         .contentWidth = 200},
       false, 300, 0, 200, {12, 146}},
      {"one row at least", {.trigger = at(100, 30), .window = {800, 100}, .items = 10, .contentWidth = 200},
       false, 40, 8, 208, {100, 76}},
      {"touch rows", {.trigger = at(100, 100), .window = window, .items = 7, .touch = true, .contentWidth = 200},
       false, 300, 8, 208, {100, 146}},
      {"pictures make taller rows and a taller menu",
       {.trigger = at(100, 20), .window = {800, 900}, .items = 7, .thumbnails = true, .thumbnailSize = 44, .contentWidth = 200},
       false, 420, 0, 200, {100, 66}},
      {"a fixed width", {.trigger = at(100, 100), .window = window, .items = 3, .width = 150.0, .contentWidth = 200},
       false, 300, 0, 150, {100, 146}},
      {"a trigger not laid out", {.trigger = std::nullopt, .window = window, .items = 3, .contentWidth = 220},
       false, 300, 0, 220, {0, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MenuPlacement p = placeDropdownMenu(c.in);
    EXPECT_EQ(p.upward, c.upward);
    EXPECT_DOUBLE_EQ(p.maxHeight, c.maxHeight);
    EXPECT_DOUBLE_EQ(p.gutter, c.gutter);
    EXPECT_DOUBLE_EQ(p.width, c.width);
    EXPECT_EQ(p.anchor, c.anchor);
  }
  // These checks pick their cases by index, so a case inserted higher up in the table changes what
  // they look at.
  const MenuPlacement up = placeDropdownMenu(cases[1].in);
  // The anchor is the lower edge here, so a menu 100 high starts at 494 - 100 = 394.
  EXPECT_EQ(up.rect(100), QRectF(100, 394, 208, 100)) << "an upward menu ends 6 above the trigger";
  EXPECT_DOUBLE_EQ(placeDropdownMenu(cases[10].in).rowHeight, 44);
  EXPECT_DOUBLE_EQ(placeDropdownMenu(cases[11].in).rowHeight, 52);
}

// Makes items labelled P01, P02 and so on with the values 1 to count, so the row at index r stands
// for the value r + 1. Picks are written through the pointer, which must stay valid as long as a
// row can be picked; a test that picks none may pass null.
ZumbDropdownParams<int> numbers(int count, std::optional<int> value, std::vector<int>* picks) {
  ZumbDropdownParams<int> params;
  for (int i = 1; i <= count; ++i) params.items.push_back({QString("P%1").arg(i, 2, 10, QChar('0')), i});
  params.value = value;
  params.onChanged = [picks](int v) { picks->push_back(v); };
  params.width = 110;
  return params;
}

TEST(ZumbDropdown, ShowsTheLabelOfTheValueElseTheFirstElseNothing) {
  KitWindow w;
  std::vector<int> picks;
  auto* dropdown = w.add(new ZumbDropdown<int>(numbers(5, 3, &picks)));
  EXPECT_EQ(dropdown->shownLabel(), "P03");
  // 42 is not among the items, so the label falls back to the first one; with no items at all it
  // is empty.
  dropdown->set(numbers(5, 42, &picks));
  EXPECT_EQ(dropdown->shownLabel(), "P01");
  dropdown->set(numbers(0, 42, &picks));
  EXPECT_EQ(dropdown->shownLabel(), "");
  dropdown->toggle();
  ASSERT_TRUE(dropdown->menuOpen());
  EXPECT_TRUE(dropdown->menu()->rows().isEmpty());
  // The offset of 46 is the trigger's height of 40 plus the gap of 6.
  EXPECT_EQ(dropdown->menu()->plate()->geometry(), QRect(dropdown->mapTo(w.window.get(), QPoint(0, 46)), QSize(110, 12)))
      << "an empty menu: the plate's padding alone, as wide as the trigger";
}

TEST(ZumbDropdown, ALabelThatFitsAFixedWidthStaysOnOneLine) {
  KitWindow w;
  for (const char* label : {"DLY", "RVB", "VOL", "NR", "IR", "FX2", "Tap Tempo", "Loop Stop", "REC/Play"}) {
    auto* dropdown = w.add(new ZumbDropdown<int>({.value = 0, .items = {{label, 0}}, .width = 156}));
    EXPECT_EQ(dropdown->labelLines(), QStringList{label});
    delete dropdown;
  }
}

TEST(ZumbDropdown, ANarrowLabelBreaksBetweenWordsAndCutsAWordThatCannotFit) {
  KitWindow w;
  auto* single = w.add(new ZumbDropdown<int>({.value = 0, .items = {{"Analogue", 0}}, .width = 70}));
  const QStringList one = single->labelLines();
  ASSERT_EQ(one.size(), 1) << one.join("|").toStdString();
  EXPECT_TRUE(one[0].endsWith(QChar(0x2026))) << one[0].toStdString();
  // With the ellipsis taken off, the rest must be an unaltered beginning of the word.
  EXPECT_TRUE(QString("Analogue").startsWith(one[0].chopped(1)));

  auto* words = w.add(new ZumbDropdown<int>({.value = 0, .items = {{"Tap Tempo", 0}}, .width = 70}));
  // Whether a word fits depends on the font's widths, so a line passes either as a whole word or
  // as text cut with an ellipsis.
  for (const QString& line : words->labelLines()) {
    EXPECT_TRUE(line == "Tap" || line == "Tempo" || line.endsWith(QChar(0x2026))) << line.toStdString();
  }
}

TEST(ZumbDropdown, APickedRowReachesOnChangedEvenForTheSameValueAndClosesTheMenu) {
  KitWindow w;
  std::vector<int> picks;
  auto* dropdown = w.add(new ZumbDropdown<int>(numbers(5, 3, &picks)));
  // The row at index 2 carries the value 3, which is already set. The callback leaves the params
  // alone, so the first pick does not change that, and the second one is the same-value case.
  for (int row : {1, 2}) {
    QTest::mouseClick(dropdown, Qt::LeftButton, {}, {10, 10});
    ASSERT_TRUE(dropdown->menuOpen());
    QTest::mouseClick(dropdown->menu()->rows()[row], Qt::LeftButton, {}, {10, 10});
    w.settle();
    EXPECT_FALSE(dropdown->menuOpen());
  }
  EXPECT_EQ(picks, (std::vector<int>{2, 3}));
  EXPECT_FALSE(OverlayHost::find(dropdown)->isVisible());
}

TEST(ZumbDropdown, TheOwnerMayPassTheNewValueFromInsideThePick) {
  KitWindow w;
  std::vector<int> picks;
  // Declared ahead of the callback, which captures it by reference and uses it only when a row is
  // picked, after the assignment below.
  ZumbDropdown<int>* dropdown = nullptr;
  auto params = numbers(5, 3, &picks);
  params.onChanged = [&](int v) {
    picks.push_back(v);
    // The new params bring another callback and another list of items while the old callback is
    // still running. The pick has to survive that, be reported once and still close the menu.
    auto next = numbers(6, v, &picks);
    dropdown->set(next);  // as a view rebuilt from the state would
  };
  dropdown = w.add(new ZumbDropdown<int>(params));
  dropdown->toggle();
  QTest::mouseClick(dropdown->menu()->rows()[4], Qt::LeftButton, {}, {10, 10});
  w.settle();
  EXPECT_EQ(picks, std::vector<int>{5});
  EXPECT_FALSE(dropdown->menuOpen());
  EXPECT_EQ(dropdown->shownLabel(), "P05");
}

TEST(ZumbDropdown, APressOutsideTheMenuClosesItWithoutAChoice) {
  KitWindow w;
  std::vector<int> picks;
  auto* dropdown = w.add(new ZumbDropdown<int>(numbers(5, 3, &picks)));
  QTest::mouseClick(dropdown, Qt::LeftButton, {}, {10, 10});
  DropdownMenu* menu = dropdown->menu();
  // The menu widget reaches beyond its plate, and this point lies away from the plate, so the
  // press lands on the menu itself.
  QTest::mouseClick(menu, Qt::LeftButton, {}, {700, 500});
  w.settle();
  EXPECT_FALSE(dropdown->menuOpen());
  EXPECT_TRUE(picks.empty());
}

TEST(ZumbDropdown, AMenuClosesWithoutAChoiceWhenItsDropdownStopsTakingOne) {
  enum class Change { disabled, parentDisabled, hidden, destroyed };
  for (Change change : {Change::disabled, Change::parentDisabled, Change::hidden, Change::destroyed}) {
    SCOPED_TRACE(static_cast<int>(change));
    KitWindow w;
    std::vector<int> picks;
    // The extra parent lets the dropdown be disabled or hidden from above, without any call on the
    // dropdown itself.
    auto* holder = w.add(new QWidget);
    holder->resize(300, 100);
    auto* dropdown = new ZumbDropdown<int>(numbers(5, 3, &picks), holder);
    dropdown->show();
    dropdown->toggle();
    // The change or the closing that follows can delete both, so they are watched through
    // QPointers.
    QPointer<DropdownMenu> menu = dropdown->menu();
    QPointer<QWidget> row = menu->rows()[0];
    switch (change) {
      case Change::disabled: {
        auto params = numbers(5, 3, &picks);
        params.enabled = false;  // a preset starts loading
        dropdown->set(params);
        break;
      }
      case Change::parentDisabled: holder->setEnabled(false); break;
      case Change::hidden: holder->hide(); break;
      case Change::destroyed: delete dropdown; break;
    }
    // Between the change and the settle the menu still exists but is hidden. A click delivered to
    // a surviving row in that gap must pick nothing.
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->isVisible());
    if (row) QTest::mouseClick(row, Qt::LeftButton, {}, {10, 10});
    w.settle();
    EXPECT_FALSE(menu);
    EXPECT_TRUE(picks.empty());
  }
}

TEST(ZumbDropdown, ClosingOrDestroyingTheWindowWithTheMenuOpenPicksNothing) {
  enum class End { closed, destroyed };
  for (bool custom : {false, true}) {
    for (End end : {End::closed, End::destroyed}) {
      SCOPED_TRACE(std::string(custom ? "custom trigger, " : "standard trigger, ") +
                   (end == End::closed ? "window closed" : "window destroyed"));
      KitWindow w;
      std::vector<int> picks;
      auto params = numbers(5, 3, &picks);
      // Kept outside the builder, so that it can still be called after the window was closed or
      // destroyed.
      std::function<void()> toggle;
      std::vector<bool> builtOpen;
      if (custom) {
        params.triggerBuilder = [&toggle, &builtOpen](bool open, std::function<void()> t) {
          toggle = t;
          builtOpen.push_back(open);
          auto* trigger = new QWidget;
          trigger->setFixedSize(60, 30);
          return trigger;
        };
      }
      auto* dropdown = w.add(new ZumbDropdown<int>(params));
      if (custom) {
        toggle();
      } else {
        QTest::mouseClick(dropdown, Qt::LeftButton, {}, {10, 10});
      }
      ASSERT_TRUE(dropdown->menuOpen());
      QPointer<DropdownMenu> menu = dropdown->menu();
      QPointer<QWidget> row = menu->rows()[1];
      QPointer<DropdownBase> alive(dropdown);
      if (end == End::closed) {
        w.window->close();
        EXPECT_FALSE(dropdown->menuOpen());
        if (row) QTest::mouseClick(row, Qt::LeftButton, {}, {10, 10});
        w.settle();
        EXPECT_FALSE(menu);
        // The toggle a closed window's trigger kept opens nothing until the window shows again.
        if (custom) toggle();
        w.settle();
        EXPECT_FALSE(dropdown->menuOpen());
        w.window->show();
        if (custom) {
          // One build for each state: closed at first, open after the toggle, closed again after
          // the window closed. The toggle called while the window was closed adds no entry.
          EXPECT_EQ(builtOpen, (std::vector<bool>{false, true, false})) << "shown again, the trigger shows the menu closed";
        }
      } else {
        // The dropdown goes with its window, so the plain pointer dangles from here on and only
        // the QPointers may be read.
        w.window.reset();
        w.settle();
        EXPECT_FALSE(alive);
        EXPECT_FALSE(menu);
        EXPECT_FALSE(row);
        // A toggle kept by the owner outlives the trigger it was built for: it does nothing.
        if (custom) toggle();
      }
      EXPECT_TRUE(picks.empty());
    }
  }
}

TEST(ZumbDropdown, ADisabledDropdownIgnoresTapsAndIsTranslucent) {
  KitWindow w;
  std::vector<int> picks;
  auto params = numbers(5, 3, &picks);
  params.enabled = false;
  auto* dropdown = w.add(new ZumbDropdown<int>(params));
  // Both ways in are tried, the tap and the direct call, because each of them could open the menu
  // on its own.
  QTest::mouseClick(dropdown, Qt::LeftButton, {}, {10, 10});
  dropdown->toggle();
  EXPECT_FALSE(dropdown->menuOpen());
  EXPECT_DOUBLE_EQ(groupOpacity(dropdown), 0.45);
  EXPECT_EQ(dropdown->cursor().shape(), Qt::ArrowCursor);
}

TEST(ZumbDropdown, ALongListOpensScrolledToTheSelectedRowInTheMiddle) {
  KitWindow w({800, 700});
  std::vector<int> picks;
  auto* dropdown = w.add(new ZumbDropdown<int>(numbers(50, 30, &picks)), {100, 100});
  dropdown->toggle();
  DropdownMenu* menu = dropdown->menu();
  KitScrollView* list = menu->list();
  // Fifty rows of 40 would need 2000, so the plate stops at the cap of 300 and the gutter appears.
  EXPECT_EQ(menu->plate()->height(), 300);
  EXPECT_EQ(menu->placement().gutter, 8);
  EXPECT_TRUE(list->bar()->isVisible()) << "the scroll bar is always shown on a long list";
  QWidget* selected = menu->rows()[29];
  EXPECT_TRUE(selected->property("selected").toBool());
  // The middle of the row in the list's own coordinates, so the scroll offset is already counted
  // in. The tolerance of 1 below leaves room for rounding.
  const int centre = selected->mapTo(list, QPoint(0, selected->height() / 2)).y();
  EXPECT_NEAR(centre, list->height() / 2, 1);
  EXPECT_EQ(selected->height(), 40);
  EXPECT_EQ(selected->width(), list->width() - 8) << "the rows leave the gutter to the bar";
}

TEST(ZumbDropdown, TheWheelAndTheBarScrollALongList) {
  KitWindow w({800, 700});
  std::vector<int> picks;
  auto* dropdown = w.add(new ZumbDropdown<int>(numbers(50, 1, &picks)), {100, 100});
  dropdown->toggle();
  KitScrollView* list = dropdown->menu()->list();
  ASSERT_EQ(list->offset(), 0);
  // A vertical angle delta of -120 is one notch of a common mouse wheel turned toward the user,
  // which scrolls the list down.
  QWheelEvent wheel(QPointF(10, 10), list->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(list, &wheel);
  EXPECT_GT(list->offset(), 0);
  KitScrollBar* bar = list->bar();
  // Read after the wheel event, because scrolling has moved the thumb. The drag then ends at the
  // bar's lower edge, farther than the thumb's centre can go, so the offset must stop at its
  // maximum.
  const QPoint thumb = bar->thumbRect().center().toPoint();
  QTest::mousePress(bar, Qt::LeftButton, {}, thumb);
  QTest::mouseMove(bar, {thumb.x(), bar->height()});
  QTest::mouseRelease(bar, Qt::LeftButton, {}, {thumb.x(), bar->height()});
  EXPECT_EQ(list->offset(), list->maxOffset());
  EXPECT_TRUE(picks.empty());
}

TEST(ZumbDropdown, NearTheBottomTheMenuOpensUpwardAndFollowsTheTrigger) {
  KitWindow w({800, 600});
  std::vector<int> picks;
  auto* dropdown = w.add(new ZumbDropdown<int>(numbers(10, 1, &picks)), {100, 520});
  dropdown->toggle();
  DropdownMenu* menu = dropdown->menu();
  EXPECT_TRUE(menu->placement().upward);
  // The trigger ends at 560, which leaves 40 below it and 520 above, so the menu goes up and ends
  // at 514. QRect::bottom() is one less than that edge, hence the + 1.
  EXPECT_EQ(menu->plate()->geometry().bottom() + 1, 520 - 6);
  // The menu stays open during the move, so its place must be worked out again: the lower edge
  // goes to 500 - 6 = 494 and the left edge to 150.
  dropdown->move(150, 500);
  EXPECT_EQ(menu->plate()->geometry().bottomLeft() + QPoint(0, 1), QPoint(150, 494));
}

TEST(ZumbDropdown, UnderTouchTargetsRowsAre44High) {
  // The second argument turns on touch targets, which raise the trigger and its rows from 40 to
  // 44.
  KitWindow w({800, 700}, true);
  std::vector<int> picks;
  auto* dropdown = w.add(new ZumbDropdown<int>(numbers(3, 1, &picks)));
  EXPECT_EQ(dropdown->height(), 44);
  dropdown->toggle();
  for (QWidget* row : dropdown->menu()->rows()) EXPECT_EQ(row->height(), 44);
}

TEST(ZumbDropdown, TheArrowTurnsHalfWayRoundIn180MillisecondsWhileOpen) {
  KitWindow w;
  std::vector<int> picks;
  auto* dropdown = w.add(new ZumbDropdown<int>(numbers(3, 1, &picks)));
  dropdown->toggle();
  w.advance(90ms);
  // The turn is counted in full rotations, so half of the 180 ms gives half of 0.5.
  EXPECT_NEAR(dropdown->arrowTurn(), 0.25, 0.03);
  w.advance(90ms + Animation::frameInterval);  // the last frame of the turn
  EXPECT_DOUBLE_EQ(dropdown->arrowTurn(), 0.5);
  dropdown->close();
  w.advance(180ms + Animation::frameInterval);
  EXPECT_DOUBLE_EQ(dropdown->arrowTurn(), 0);
}

TEST(ZumbDropdown, ACustomTriggerGetsTheMenuStateAndTheToggle) {
  KitWindow w;
  std::vector<int> picks;
  std::vector<bool> builtOpen;
  auto params = numbers(3, 1, &picks);
  std::function<void()> toggle;
  // Runs once for each open state and returns a new trigger every time; the last toggle handed
  // over is the one the test calls.
  params.triggerBuilder = [&](bool open, std::function<void()> t) {
    builtOpen.push_back(open);
    toggle = t;
    auto* trigger = new QWidget;
    trigger->setFixedSize(60, 30);
    return trigger;
  };
  auto* dropdown = w.add(new ZumbDropdown<int>(params));
  // The custom trigger decides the size; the width of 110 in the params does not apply to it.
  EXPECT_EQ(dropdown->size(), QSize(60, 30));
  toggle();
  EXPECT_TRUE(dropdown->menuOpen());
  toggle();
  EXPECT_FALSE(dropdown->menuOpen());
  EXPECT_EQ(builtOpen, (std::vector<bool>{false, true, false}));
}

TEST(ZumbDropdown, ADisabledCustomTriggerStaysShownAndIsDrawnAtFortyFivePercent) {
  // A trigger that is no kit control: the dropdown itself must draw it translucent, also what a
  // trigger holds in a layout of its own.
  class Solid : public QWidget {
   protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::red); }
  };
  struct Drawn {
    QColor trigger, ground;
  };
  // Paints one dropdown in a window of its own and returns two colours, one from inside the
  // trigger and one from the bare ground beside it. With enabledLater the dropdown is built
  // disabled and then enabled before the picture is taken.
  auto draw = [](bool enabled, bool nested, bool enabledLater) {
    KitWindow w({200, 100});
    // Null is fine here because no row is picked, so the callback that would write through it does
    // not run.
    auto params = numbers(3, 1, nullptr);
    params.enabled = enabled;
    params.triggerBuilder = [nested](bool, std::function<void()>) -> QWidget* {
      if (!nested) {
        auto* trigger = new Solid;
        trigger->setFixedSize(60, 30);
        return trigger;
      }
      auto* box = new QWidget;
      auto* row = new QHBoxLayout(box);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(0);
      for (int i = 0; i < 2; ++i) {
        auto* part = new Solid;
        part->setFixedSize(30, 30);
        row->addWidget(part);
      }
      return box;
    };
    auto* dropdown = w.add(new ZumbDropdown<int>(params), {20, 20});
    // Limited to direct children, because the parts of a nested trigger are children of its box
    // and not of the dropdown.
    auto* trigger = dropdown->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_TRUE(trigger && trigger->isVisible()) << "the trigger stays shown while disabled";
    EXPECT_EQ(dropdown->cursor().shape(), enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (enabledLater) {
      params.enabled = true;
      dropdown->set(params);
    }
    // The trigger covers x from 20 to 80 and y from 20 to 50, and the second part of a nested one
    // starts at x = 50, so (65, 35) is that part's middle.
    const QImage image = w.grab();
    // Inside the second part of a nested trigger, which its layout placed.
    return Drawn{QColor(image.pixel(65, 35)), QColor(image.pixel(150, 80))};
  };
  for (bool nested : {false, true}) {
    SCOPED_TRACE(nested ? "a trigger holding views" : "a trigger of one view");
    EXPECT_EQ(draw(true, nested, false).trigger, QColor(Qt::red));
    const Drawn disabled = draw(false, nested, false);
    // Red at 45 % over the ground: a ground red of 100 would give 114.75 + 55 = 169.75. Pure red
    // has no green, so the green that remains is 55 % of the ground's. The tolerance of 3 absorbs
    // rounding.
    EXPECT_NEAR(disabled.trigger.red(), 0.45 * 255 + 0.55 * disabled.ground.red(), 3);
    EXPECT_NEAR(disabled.trigger.green(), 0.55 * disabled.ground.green(), 3);
    EXPECT_EQ(draw(false, nested, true).trigger, QColor(Qt::red)) << "enabled again, it paints itself";
  }
}

}  // namespace
}  // namespace zumbralo
