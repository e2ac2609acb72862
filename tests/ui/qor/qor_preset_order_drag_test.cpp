// Dragging preset rows with real pointer events offscreen, in virtual time: a mouse drag past the
// drag distance and a touch held for 450 ms, the drop zones of a row and the chip's hint, the
// indicators and their blink, the drop and the ways a drag is given up, and the list scrolling
// while the pointer is near its edge.
#include "zumbralo/ui/qor/qor_preset_order_drag.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/platform/display_settings.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo::testing {
namespace {

using namespace std::chrono_literals;
using Indicator = QorReorderRow::Indicator;
using T = QorReorderTarget;

// Builds a list of 50 reorderable rows in a scroll view and drives it with mouse, touch and key
// events, while holds, blinks and scrolling run on the test window's clock. The rows share one
// QorReorderDrag, which holds the dragged index and the current target; chip, hints and indicators
// are checked against it. The row callbacks write drops and stops to a log and pass pointer
// positions to the scroller, so a test reads the outcome as an ordered list. The fixture builds
// everything before each test, and a test that needs other settings builds again before it drags.
constexpr int kRowHeight = 40;
constexpr int kGap = 3;

// What the rail puts in a row: it takes the press and counts taps.
class TapChild : public QWidget {
 public:
  // Goes up on a release inside the child without checking for a press, so a release that wrongly
  // reaches it at the end of a drag shows here.
  int taps = 0;

 protected:
  // An accepted press does not go on to the parent widget, so the row has to notice a drag
  // although its child took the press.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (rect().contains(event->position().toPoint())) ++taps;
  }
};

class QorPresetOrderDragTest : public ::testing::Test {
 protected:
  void SetUp() override { build(false); }

  // Puts up a new window, list and scroller, and may be called again after SetUp. The drag state,
  // the log and the update count are kept across a rebuild, so rebuild before the first drag of a
  // test.
  void build(bool reducedMotion, bool scaled = false) {
    // These pointers lead into the window that the next line replaces, so they are dropped first.
    rows.clear();
    w = std::make_unique<test::KitWindow>(QSize{420, 660});
    // Rows keep a raw pointer to the container. On a rebuild the old window has already been
    // replaced at this point, so its rows are gone before their container is.
    container = std::make_unique<ProviderContainer>(std::vector<Override>{reducedMotionProvider.overrideWithValue(reducedMotion)});
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kGap);
    for (int i = 0; i < 50; ++i) {
      auto* child = new TapChild;
      // The label pads the one-based number to two digits: index 3 becomes "P04 Sound".
      auto* row = new QorReorderRow({
          .index = i,
          .label = QString("P%1 Sound").arg(i + 1, 2, 10, QChar('0')),
          .drag = &drag,
          .onDrop = [this](int dragged, T target) { log.push_back("drop " + std::to_string(dragged) + " " + describe(target)); },
          .child = child,
          .onDragUpdate = [this](QPointF at) {
            ++updates;
            // The scroller is made last in build, after the rows, so the callbacks check that it
            // is there.
            if (scroller) scroller->update(at);
          },
          .onDragStop = [this] {
            log.push_back("stop");
            if (scroller) scroller->stop();
          },
          .container = container.get(),
      });
      // A fixed height ties a fraction to a known pixel: 0.275 of 40 is pixel 11.
      row->setFixedHeight(kRowHeight);
      row->setObjectName(QString("row-%1").arg(i));
      column->addWidget(row);
      rows.push_back(row);
    }
    list = new KitScrollView(content);
    list->setObjectName("list");
    // The rows need 50 × 40 + 49 × 3 = 2147 pixels, so a list 600 high shows about the first 14,
    // and a test must set the offset to reach the last ones.
    list->setFixedSize(300, 600);
    auto* page = new QWidget;
    auto* around = new QVBoxLayout(page);
    // Margins and list fill the page exactly: 20 + 300 + 100 = 420 across and 30 + 600 + 30 = 660
    // down. The margin gives the tests a place outside every row, such as (5, 5).
    around->setContentsMargins(20, 30, 100, 30);
    around->addWidget(list);
    if (scaled) {
      w->addScaled(page);
    } else {
      page->setParent(w->content);
      page->setGeometry(0, 0, 420, 660);
      // A child added to a window that is already visible stays hidden until it is shown.
      page->show();
    }
    // Lets the layouts run, so that rowPoint finds the rows at their final places.
    QCoreApplication::processEvents();
    scroller = std::make_unique<QorReorderScroller>(list, "list");
  }

  void TearDown() override {
    // A test that ends holding the button lets it go: the next one's press would be no press.
    if (QGuiApplication::mouseButtons() & Qt::LeftButton) release(QPoint(1, 1));
    // The scroller was given the list, which goes with the window, so it is destroyed first.
    scroller.reset();
    // As the first member declared, w would otherwise be destroyed last, after the container and
    // the drag state that its rows point to.
    w.reset();
  }

  static std::string describe(const T& t) {
    return t.isSwap ? "swap " + std::to_string(t.swapWith) : "line " + std::to_string(t.gap);
  }
  QWindow* window() const { return w->window->windowHandle(); }
  // The window's point of `at` in `widget`, through any scale.
  QPoint on(QWidget* widget, QPointF at) const {
    return window()->mapFromGlobal(widget->mapToGlobal(at.toPoint()));
  }
  // A point `fraction` down row `i`.
  QPoint rowPoint(int i, double fraction) const { return on(rows[i], QPointF(60, fraction * kRowHeight)); }

  // Events go to the QWindow and not to a widget, so Qt itself finds the receiver from the
  // position.
  void press(QPoint at) { QTest::mousePress(window(), Qt::LeftButton, {}, at); }
  void moveTo(QPoint at) { QTest::mouseMove(window(), at); }
  void release(QPoint at) { QTest::mouseRelease(window(), Qt::LeftButton, {}, at); }
  // A mouse drag of row `from` started and brought to `at`.
  void dragTo(int from, QPoint at) {
    const QPoint start = rowPoint(from, 0.5);
    press(start);
    // One pixel past the drag distance starts the drag; the next move then brings it to its place.
    // The button stays down, so the test releases it or TearDown does.
    moveTo(start + QPoint(0, QApplication::startDragDistance() + 1));
    moveTo(at);
  }

  // The chip shown (one that went waits hidden to be deleted).
  QorReorderChip* chip() const {
    for (auto* chip : w->window->findChildren<QorReorderChip*>("qor-reorder-chip")) {
      if (chip->isVisible()) return chip;
    }
    return nullptr;
  }
  // Without a chip this gives a text that matches no hint, so a comparison fails readably instead
  // of using a null pointer.
  QString hint() const { return chip() ? chip()->hint() : QString("<no chip>"); }
  // Every row that shows an indicator, with its kind.
  std::vector<std::pair<int, Indicator>> shown() const {
    std::vector<std::pair<int, Indicator>> out;
    for (int i = 0; i < 50; ++i) {
      if (rows[i] && rows[i]->indicator() != Indicator::none) out.emplace_back(i, rows[i]->indicator());
    }
    return out;
  }
  // The cast rests on build giving every row a TapChild.
  TapChild* child(int i) const { return static_cast<TapChild*>(rows[i]->params().child); }

  std::unique_ptr<test::KitWindow> w;
  std::unique_ptr<ProviderContainer> container;
  QorReorderDrag drag;
  std::vector<QorReorderRow*> rows;
  KitScrollView* list = nullptr;
  std::unique_ptr<QorReorderScroller> scroller;
  std::vector<std::string> log;
  // Counts over the whole test, so a test compares it with a value taken earlier.
  int updates = 0;
};

TEST_F(QorPresetOrderDragTest, AMouseDragStartsPastTheDragDistanceWithTheChipAtThePointer) {
  const QPoint start = rowPoint(3, 0.5);
  press(start);
  moveTo(start + QPoint(0, 1));
  EXPECT_FALSE(drag.dragging()) << "not before the drag distance";
  EXPECT_FALSE(chip());
  const QPoint past = start + QPoint(0, QApplication::startDragDistance() + 1);
  moveTo(past);
  EXPECT_EQ(drag.dragging(), std::optional(3));
  EXPECT_TRUE(rows[3]->dragged());
  EXPECT_DOUBLE_EQ(groupOpacity(rows[3]->params().child), QorReorderRow::draggedOpacity);
  ASSERT_TRUE(chip());
  EXPECT_EQ(chip()->label(), "P04 Sound");
  EXPECT_EQ(hint(), "Move to…") << "over its own row";
  EXPECT_TRUE(chip()->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The chip's widget includes its shadow, so the card's corner lies one shadow width in from the
  // widget's corner on both axes.
  const QPoint card = chip()->geometry().topLeft() + QPoint(QorReorderChip::shadow, QorReorderChip::shadow);
  // The drag began at (60, 20) in the row, the middle of its 40 pixels. The pointer is now at 20
  // plus the distance moved, and the card stands chipOffset away from it.
  EXPECT_EQ(chip()->parentWidget()->mapToGlobal(card), rows[3]->mapToGlobal(QPoint(60, 20 + past.y() - start.y())) + QorReorderRow::chipOffset);
  const int before = updates;
  moveTo(rowPoint(8, 0.5));
  EXPECT_EQ(updates, before + 1) << "every move is an update";
  EXPECT_EQ(hint(), "Swap with P09");
  release(rowPoint(8, 0.5));
  EXPECT_EQ(log, (std::vector<std::string>{"drop 3 swap 8", "stop"}));
  EXPECT_FALSE(drag.dragging());
  EXPECT_FALSE(drag.target());
  EXPECT_FALSE(chip());
  EXPECT_DOUBLE_EQ(groupOpacity(rows[3]->params().child), 1.0);
  EXPECT_EQ(child(3)->taps + child(8)->taps, 0) << "a drag is no tap";
}

TEST_F(QorPresetOrderDragTest, AClickStillTapsTheChildAndStartsNoDrag) {
  press(rowPoint(5, 0.5));
  // Released where it was pressed, so the drag distance is not passed and the child gets the whole
  // click.
  release(rowPoint(5, 0.5));
  EXPECT_EQ(child(5)->taps, 1);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(drag.dragging());
}

TEST_F(QorPresetOrderDragTest, TheZonesOfARowTheirHintsAndIndicators) {
  struct Case {
    double fraction;
    std::optional<T> target;
    const char* hint;
    std::vector<std::pair<int, Indicator>> shown;
  };
  // In a row 40 high the fractions below come to pixels 0, 11, 12, 20, 28, 29 and 39. So 11 and 12
  // are the neighbours on either side of the upper border, 28 and 29 those of the lower one.
  dragTo(3, rowPoint(10, 0.5));
  // Gap n lies above row n. The lower part of row 10 is therefore gap 11, and it is row 11 that
  // draws the line, above itself.
  for (const Case& c : {
           Case{0.0, T::insertAt(10), "Insert between P10 and P11", {{10, Indicator::lineAbove}}},
           Case{0.275, T::insertAt(10), "Insert between P10 and P11", {{10, Indicator::lineAbove}}},
           Case{0.3, T::swapWithRow(10), "Swap with P11", {{10, Indicator::swap}}},
           Case{0.5, T::swapWithRow(10), "Swap with P11", {{10, Indicator::swap}}},
           Case{0.7, T::swapWithRow(10), "Swap with P11", {{10, Indicator::swap}}},
           Case{0.725, T::insertAt(11), "Insert between P11 and P12", {{11, Indicator::lineAbove}}},
           Case{0.975, T::insertAt(11), "Insert between P11 and P12", {{11, Indicator::lineAbove}}},
       }) {
    SCOPED_TRACE(c.fraction);
    moveTo(rowPoint(10, c.fraction));
    EXPECT_EQ(drag.dragging(), std::optional(3));
    EXPECT_EQ(drag.target(), c.target);
    EXPECT_EQ(hint(), c.hint);
    EXPECT_EQ(shown(), c.shown);
  }
}

TEST_F(QorPresetOrderDragTest, AroundTheDraggedRowThereIsNoTargetAndADropThereDoesNothing) {
  dragTo(5, rowPoint(9, 0.5));
  // There has to be a target first, or the loop could not show that moving back takes it away.
  ASSERT_TRUE(drag.target());
  // Gaps 5 and 6 both touch row 5, so a line at either would leave it where it is. The bottom of
  // row 4 is gap 5 and the top of row 6 is gap 6.
  for (const auto& [row, fraction] : {std::pair{5, 0.5}, {5, 0.1}, {5, 0.9}, {4, 0.9}, {6, 0.1}}) {
    SCOPED_TRACE(std::to_string(row) + " at " + std::to_string(fraction));
    moveTo(rowPoint(row, fraction));
    EXPECT_FALSE(drag.target());
    EXPECT_EQ(hint(), "Move to…");
    EXPECT_TRUE(shown().empty());
  }
  // Without a target onDrop is not called, but onDragStop still is.
  release(rowPoint(6, 0.1));
  EXPECT_EQ(log, std::vector<std::string>{"stop"});
  EXPECT_FALSE(drag.dragging());
}

TEST_F(QorPresetOrderDragTest, TheEndsOfTheList) {
  // The top of P01.
  dragTo(3, rowPoint(0, 0.1));
  EXPECT_EQ(drag.target(), T::insertAt(0));
  EXPECT_EQ(hint(), "Insert before P01");
  EXPECT_EQ(shown(), (std::vector<std::pair<int, Indicator>>{{0, Indicator::lineAbove}}));
  release(rowPoint(0, 0.1));
  EXPECT_EQ(log, (std::vector<std::string>{"drop 3 line 0", "stop"}));

  // The bottom of P50: no target for P50 itself, the bar below it for any other.
  list->setOffset(list->maxOffset());
  log.clear();
  dragTo(49, rowPoint(49, 0.9));
  EXPECT_FALSE(drag.target());
  EXPECT_EQ(hint(), "Move to…");
  release(rowPoint(49, 0.9));
  EXPECT_EQ(log, std::vector<std::string>{"stop"});
  dragTo(47, rowPoint(49, 0.9));
  // Gap 50 has no row beneath it to draw the line, so row 49 shows it with lineBelow.
  EXPECT_EQ(drag.target(), T::insertAt(50));
  EXPECT_EQ(hint(), "Insert after P50");
  EXPECT_EQ(shown(), (std::vector<std::pair<int, Indicator>>{{49, Indicator::lineBelow}}));
}

TEST_F(QorPresetOrderDragTest, LeavingARowClearsOnlyItsOwnTarget) {
  // A row left after the next one already set its target keeps that target.
  drag.set(2, std::nullopt);
  // Calling the rows directly fixes the order of events: row 8 is entered before row 7 is left.
  // Pixel 20 of 40 is the middle, so both ask for a swap.
  rows[7]->dragOver(2, QPointF(10, 20));
  rows[8]->dragOver(2, QPointF(10, 20));
  rows[7]->dragLeave();
  EXPECT_EQ(drag.target(), T::swapWithRow(8));
  // The line below a row is the row's own too.
  rows[8]->dragOver(2, QPointF(10, 38));
  // Pixel 38 is in the lower part of row 8, which makes the gap 8 + 1 = 9. The leave below must
  // still know it as row 8's target.
  ASSERT_EQ(drag.target(), T::insertAt(9));
  rows[8]->dragLeave();
  EXPECT_FALSE(drag.target());
  EXPECT_EQ(drag.dragging(), std::optional(2));
  // Ends the drag that was set by hand, so the pointer drag below starts from an empty state.
  drag.set(std::nullopt, std::nullopt);

  // With the pointer: from a row out of every row.
  dragTo(2, rowPoint(7, 0.5));
  ASSERT_EQ(drag.target(), T::swapWithRow(7));
  // The page's margin, 5 pixels in from its corner, is above and to the left of the list.
  moveTo(on(list->parentWidget(), QPointF(5, 5)));
  EXPECT_FALSE(drag.target());
  EXPECT_EQ(hint(), "Move to…");
  EXPECT_TRUE(shown().empty());
}

TEST_F(QorPresetOrderDragTest, TheDragStateTellsItsListenersOnlyOfChanges) {
  int told = 0;
  QObject::connect(&drag, &QorReorderDrag::changed, [&told] { ++told; });
  drag.set(4, std::nullopt);
  drag.set(4, std::nullopt);
  drag.set(4, T::swapWithRow(6));
  drag.set(4, T::swapWithRow(6));
  drag.set(4, T::insertAt(6));
  drag.set(std::nullopt, std::nullopt);
  // Six calls make four changes: the start, the swap, the line and the end. The two repeats are
  // silent, while a swap with 6 and a line at 6 count as different targets.
  EXPECT_EQ(told, 4);
}

TEST_F(QorPresetOrderDragTest, TheIndicatorBlinksWhileShownAndStopsWithTheDrag) {
  dragTo(3, rowPoint(10, 0.5));
  ASSERT_EQ(rows[10]->indicator(), Indicator::swap);
  EXPECT_TRUE(rows[10]->blinking());
  EXPECT_DOUBLE_EQ(rows[10]->indicatorOpacity(), QorReorderRow::blinkLow);
  // Slightly past the middle of the 250 ms rise, so this value gets a tolerance of 0.05 while the
  // ends of the blink are checked to 1e-9.
  w->advance(128ms);
  EXPECT_NEAR(rows[10]->indicatorOpacity(), 0.675, 0.05);
  w->advance(128ms);
  EXPECT_NEAR(rows[10]->indicatorOpacity(), 1.0, 1e-9) << "up in 250 ms";
  // 256 ms covers one run of 250 ms, so this step and the next one each end on an extreme of the
  // blink.
  w->advance(256ms);
  EXPECT_NEAR(rows[10]->indicatorOpacity(), QorReorderRow::blinkLow, 1e-9) << "and down again";
  w->advance(256ms);
  EXPECT_NEAR(rows[10]->indicatorOpacity(), 1.0, 1e-9) << "and on";
  QWidget* view = w->window->findChild<QWidget*>("qor-reorder-indicator");
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->isVisible());
  EXPECT_TRUE(view->testAttribute(Qt::WA_TransparentForMouseEvents));

  // Another row's target: this one stops.
  moveTo(rowPoint(12, 0.5));
  EXPECT_EQ(rows[10]->indicator(), Indicator::none);
  EXPECT_FALSE(rows[10]->blinking());
  EXPECT_TRUE(rows[12]->blinking());
  // Row 30 starts at 30 × 43 = 1290 in the list, far below the 600 pixels shown, so the button is
  // released outside the visible rows.
  release(rowPoint(30, 0.5));
  EXPECT_TRUE(shown().empty());
  for (QorReorderRow* row : rows) EXPECT_FALSE(row->blinking());
  // With no due time on the clock, no blink or scroll timer is still waiting after the drag.
  EXPECT_FALSE(w->clock->nextDue()) << "nothing left running on the clock";
}

TEST_F(QorPresetOrderDragTest, WithFewerAnimationsTheIndicatorStaysAtFullOpacity) {
  // Replaces the list from SetUp with one whose container reports reduced motion.
  build(true);
  dragTo(3, rowPoint(10, 0.1));
  ASSERT_EQ(rows[10]->indicator(), Indicator::lineAbove);
  EXPECT_DOUBLE_EQ(rows[10]->indicatorOpacity(), 1.0);
  EXPECT_FALSE(rows[10]->blinking());
  // Longer than one 250 ms run of the blink, so an animation that did start would have changed the
  // opacity.
  w->advance(300ms);
  EXPECT_DOUBLE_EQ(rows[10]->indicatorOpacity(), 1.0);
}

TEST_F(QorPresetOrderDragTest, ATouchStartsADragAfterHolding450Ms) {
  QPointingDevice* finger = QTest::createTouchDevice();
  const QPoint at = rowPoint(7, 0.5);
  QTest::touchEvent(window(), finger).press(0, at);
  // Stops 1 ms short of the hold, and the next step completes it, so the limit is checked from
  // both sides.
  w->advance(449ms);
  EXPECT_FALSE(drag.dragging());
  w->advance(1ms);
  EXPECT_EQ(drag.dragging(), std::optional(7));
  ASSERT_TRUE(chip());
  EXPECT_EQ(hint(), "Move to…");
  QTest::touchEvent(window(), finger).move(0, rowPoint(12, 0.5));
  EXPECT_EQ(drag.target(), T::swapWithRow(12));
  QTest::touchEvent(window(), finger).release(0, rowPoint(12, 0.5));
  EXPECT_EQ(log, (std::vector<std::string>{"drop 7 swap 12", "stop"}));
  EXPECT_EQ(child(7)->taps + child(12)->taps, 0);

  // A touch lifted before the hold is a tap; one that moves first is no drag.
  w->advance(1s);
  log.clear();
  QTest::touchEvent(window(), finger).press(0, rowPoint(9, 0.5));
  w->advance(200ms);
  QTest::touchEvent(window(), finger).release(0, rowPoint(9, 0.5));
  // This second is longer than the hold, so a hold that the lift had not ended would come due
  // here.
  w->advance(1s);
  EXPECT_EQ(child(9)->taps, 1);
  QTest::touchEvent(window(), finger).press(0, rowPoint(9, 0.5));
  // From pixel 20 of row 9 the finger goes to 50, past the row's 40 and the gap of 3, so it is on
  // row 10 before any time has passed.
  QTest::touchEvent(window(), finger).move(0, rowPoint(9, 0.5) + QPoint(0, 30));
  w->advance(1s);
  EXPECT_FALSE(drag.dragging());
  QTest::touchEvent(window(), finger).release(0, rowPoint(10, 0.5));
  EXPECT_TRUE(log.empty());
}

TEST_F(QorPresetOrderDragTest, AHeldDropOnItsOwnRowDoesNothing) {
  QPointingDevice* finger = QTest::createTouchDevice();
  QTest::touchEvent(window(), finger).press(0, rowPoint(4, 0.5));
  w->advance(QorReorderRow::longPress);
  ASSERT_EQ(drag.dragging(), std::optional(4));
  QTest::touchEvent(window(), finger).release(0, rowPoint(4, 0.5));
  EXPECT_EQ(log, std::vector<std::string>{"stop"});
  EXPECT_EQ(child(4)->taps, 0) << "the held row is not loaded either";
}

TEST_F(QorPresetOrderDragTest, ADragIsGivenUpByEscapeOrWhenItsRowGoes) {
  dragTo(3, rowPoint(9, 0.5));
  ASSERT_TRUE(drag.target());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // The key goes to the window and not to the row, so the drag has to catch it without its row
  // having the focus.
  QApplication::sendEvent(w->window.get(), &escape);
  EXPECT_EQ(log, std::vector<std::string>{"stop"});
  EXPECT_FALSE(drag.dragging());
  EXPECT_FALSE(chip());
  EXPECT_TRUE(shown().empty());
  release(rowPoint(9, 0.5));
  EXPECT_EQ(log, std::vector<std::string>{"stop"}) << "the release after it drops nothing";
  EXPECT_EQ(child(9)->taps, 0);

  // The list rebuilt under the drag (the pedal went busy): the hidden row ends it.
  log.clear();
  dragTo(3, rowPoint(9, 0.5));
  // The log is read straight after this call with no events processed between, so hiding the row
  // must end the drag at once.
  rows[3]->hide();
  EXPECT_EQ(log, std::vector<std::string>{"stop"});
  EXPECT_FALSE(drag.dragging());
  EXPECT_FALSE(chip());
  release(rowPoint(9, 0.5));
  EXPECT_EQ(log, std::vector<std::string>{"stop"});

  // A row deleted under the drag takes its chip with it.
  rows[3]->show();
  QCoreApplication::processEvents();
  dragTo(3, rowPoint(9, 0.5));
  ASSERT_TRUE(chip());
  delete rows[3];
  // The null keeps the other indices in place, and shown() skips it. The button is still down here
  // and is let go in TearDown.
  rows[3] = nullptr;
  EXPECT_FALSE(drag.dragging());
  EXPECT_FALSE(chip());
}

TEST_F(QorPresetOrderDragTest, NearTheListsTopTheListScrollsAndADropOutsideStopsIt) {
  list->setOffset(600);
  // Row 20 starts at 20 × 43 = 860, so at offset 600 it stands 260 pixels down the list and can be
  // pressed.
  dragTo(20, on(list, QPointF(60, list->height() / 2.0)));
  EXPECT_FALSE(scroller->running()) << "the middle does not scroll";
  moveTo(on(list, QPointF(60, 24)));
  ASSERT_TRUE(scroller->running());
  // The sign gives the direction, negative towards the top. Two ticks move 2 × 6.5 = 13 pixels,
  // which takes the offset from 600 to 587 and then to 574.
  EXPECT_DOUBLE_EQ(scroller->speed(), -6.5);
  w->advance(QorReorderScroller::tick * 2);
  EXPECT_EQ(list->offset(), 587);
  w->advance(QorReorderScroller::tick * 2);
  EXPECT_EQ(list->offset(), 574);
  // The list begins 30 pixels down the page, so this point is 25 pixels above its top edge.
  moveTo(on(list->parentWidget(), QPointF(5, 5)));
  EXPECT_TRUE(scroller->running()) << "above the list it scrolls faster";
  EXPECT_GT(-scroller->speed(), 13);
  release(on(list->parentWidget(), QPointF(5, 5)));
  EXPECT_EQ(log, std::vector<std::string>{"stop"}) << "a drop outside every row changes nothing";
  EXPECT_FALSE(scroller->running());
  const int offset = list->offset();
  // At more than 13 pixels a tick, four ticks would move the list by over 52 if it were still
  // scrolling.
  w->advance(QorReorderScroller::tick * 4);
  EXPECT_EQ(list->offset(), offset);
}

TEST_F(QorPresetOrderDragTest, ThroughTheAppsScaleAMouseAndAFingerDropWhereTheRowsAreDrawn) {
  // Builds again with the page put in through addScaled; on() maps through global coordinates, so
  // the same row points still hold.
  build(false, true);
  dragTo(2, rowPoint(6, 0.5));
  EXPECT_EQ(drag.target(), T::swapWithRow(6));
  moveTo(rowPoint(6, 0.1));
  EXPECT_EQ(drag.target(), T::insertAt(6));
  release(rowPoint(6, 0.1));
  EXPECT_EQ(log, (std::vector<std::string>{"drop 2 line 6", "stop"}));

  // A finger reaches the rows through the scale as mouse events Qt made: it holds first.
  log.clear();
  QPointingDevice* finger = QTest::createTouchDevice();
  QTest::touchEvent(window(), finger).press(0, rowPoint(8, 0.5));
  // One pixel of movement must neither start a drag as a mouse would nor give up the hold.
  QTest::touchEvent(window(), finger).move(0, rowPoint(8, 0.5) + QPoint(0, 1));
  EXPECT_FALSE(drag.dragging());
  // No time has passed since the press, so this is the whole hold.
  w->advance(QorReorderRow::longPress);
  EXPECT_EQ(drag.dragging(), std::optional(8));
  QTest::touchEvent(window(), finger).move(0, rowPoint(3, 0.5));
  QTest::touchEvent(window(), finger).release(0, rowPoint(3, 0.5));
  EXPECT_EQ(log, (std::vector<std::string>{"drop 8 swap 3", "stop"}));
}

}  // namespace
}  // namespace zumbralo::testing
