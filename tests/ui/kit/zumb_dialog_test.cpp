/*
 * Opens dialogs in a test window and checks their layout, fading, answers and focus, mostly by
 * sending mouse and key events. The open helper starts a detached coroutine that waits for the
 * dialog, and returns a record holding the dialog's layer on the overlay host and, later, its
 * answer. Fades follow the window's clock, which the tests advance by hand. An answer reaches the
 * record when pending work runs in a settle or flush, not within the pop, so tests act first,
 * settle, and then read it.
 */
#include "zumbralo/ui/kit/zumb_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/overlay_host.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

// A dialog's content of a fixed height, with an OK button at its bottom that answers 7.
QWidget* content(int height, ZumbDialogRoute<int> route) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  // Without margins or spacing the content is exactly height + 44 tall, a sum the size checks
  // below count on.
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* filler = new QWidget;
  filler->setFixedHeight(height);
  column->addWidget(filler);
  auto* ok = new ZumbButton({.label = "OK", .onPressed = [route] { route.pop(7); }, .height = 44, .minWidth = 104});
  ok->setObjectName("ok");
  column->addWidget(ok, 0, Qt::AlignRight);
  return body;
}

// The outer optional tells whether the opener's coroutine has finished, the inner one what it got:
// an empty inner value means the dialog closed without an answer. The layer pointer owns nothing
// and must not be used once the layer is gone.
struct OpenDialog {
  std::optional<std::optional<int>> answer;
  DialogLayer* layer = nullptr;
  // The cast is unchecked, so the builder must have returned a ZumbDialog, as the one in open
  // does.
  ZumbDialog* frame() const { return static_cast<ZumbDialog*>(layer->page()); }
};

// Shared with the waiting work, which may outlive the test's own handle.
std::shared_ptr<OpenDialog> open(KitWindow& w, int height, double maxWidth, ZumbDialogOptions options = {}) {
  auto opened = std::make_shared<OpenDialog>();
  std::function<QWidget*(ZumbDialogRoute<int>)> builder = [height, maxWidth](ZumbDialogRoute<int> route) {
    return new ZumbDialog(content(height, route), {.maxWidth = maxWidth, .padding = {24, 22, 24, 18}});
  };
  // The lambda captures nothing and takes everything as parameters: a coroutine keeps its
  // parameters in its own frame, whereas captures would die with this temporary lambda while the
  // dialog is still open.
  detach([](std::function<QWidget*(ZumbDialogRoute<int>)> build, QWidget* context, ZumbDialogOptions o,
            std::shared_ptr<OpenDialog> out) -> QCoro::Task<void> {
    out->answer = co_await showZumbDialog<int>(build, context, o);
  }(builder, w.content, options, opened));
  // Read straight after detach, so the layer must already be on the host when the coroutine first
  // waits. The newest layer is last, which finds the right one when several dialogs are open.
  opened->layer = qobject_cast<DialogLayer*>(OverlayHost::find(w.content)->layers().constLast());
  return opened;
}

TEST(ZumbDialog, SideMarginsNarrowBelowAWindowOf520AndThePlateKeepsWithinThem) {
  struct Case {
    int windowWidth;
    double maxWidth;
    int plateLeft;
    int plateWidth;
  };
  // Below 520 the side margins are 12, from 520 on they are 40: 519 - 24 = 495, but 520 - 80 =
  // 440. In the window of 1280 the maximum of 480 decides, and the plate is centred at (1280 -
  // 480) / 2 = 400.
  for (const Case& c : {Case{519, 1040, 12, 495}, Case{520, 1040, 40, 440}, Case{400, 480, 12, 376},
                        Case{1280, 480, 400, 480}}) {
    SCOPED_TRACE(testing::Message() << "window " << c.windowWidth << ", max " << c.maxWidth);
    KitWindow w({c.windowWidth, 700});
    auto dialog = open(w, 100, c.maxWidth);
    const QRect plate = dialog->frame()->plate()->geometry();
    EXPECT_EQ(plate.left(), c.plateLeft);
    EXPECT_EQ(plate.width(), c.plateWidth);
    EXPECT_EQ(plate.height(), 100 + 44 + 22 + 18) << "as tall as its content";
    // The plate is 184 high, so its top lies at (700 - 184) / 2 = 258.
    EXPECT_EQ(plate.top(), (700 - plate.height()) / 2);
    EXPECT_FALSE(dialog->frame()->scrolls());
  }
}

TEST(ZumbDialog, ATallDialogStaysInsideTheWindowAndScrollsToItsButtons) {
  KitWindow w({600, 400});
  auto dialog = open(w, 1200, 480, {.barrierDismissible = false});
  w.advance(DialogLayer::transition);
  const QRect plate = dialog->frame()->plate()->geometry();
  EXPECT_EQ(plate.top(), 24);
  // The content and padding would need 1200 + 44 + 40 = 1284, but margins of 24 above and below
  // leave 352.
  EXPECT_EQ(plate.height(), 400 - 48) << "bounded by the window less its margins";
  ASSERT_TRUE(dialog->frame()->scrolls());
  KitScrollView* scroll = dialog->frame()->scrollView();
  EXPECT_TRUE(scroll->bar()->isVisible());
  auto* ok = dialog->frame()->findChild<ZumbButton*>("ok");
  scroll->setOffset(scroll->maxOffset());
  // Mapped into the scroll view's coordinates, so the check sees where the button lies after
  // scrolling.
  const QRect seen = QRect(ok->mapTo(scroll, QPoint(0, 0)), ok->size());
  EXPECT_TRUE(scroll->rect().contains(seen)) << "the must-answer button can be reached";
  QTest::mouseClick(ok, Qt::LeftButton, {}, {10, 10});
  w.settle();
  ASSERT_TRUE(dialog->answer);
  EXPECT_EQ(*dialog->answer, 7);
}

TEST(ZumbDialog, AFooterStaysInViewUnderTheScrollingContent) {
  // One height that fits and one that must scroll: 100 + 44 + 40 + 22 + 18 = 224 is under the
  // limit of 352, 1200 alone is over it.
  for (const int height : {100, 1200}) {
    SCOPED_TRACE(height);
    KitWindow w({600, 400});
    std::function<QWidget*(ZumbDialogRoute<int>)> builder = [height](ZumbDialogRoute<int> route) {
      auto* footer = new QWidget;
      footer->setObjectName("footer");
      footer->setFixedHeight(40);
      return new ZumbDialog(content(height, route), {.maxWidth = 480, .padding = {24, 22, 24, 18}, .footer = footer});
    };
    detach(showZumbDialog<int>(builder, w.content));
    w.advance(DialogLayer::transition);
    auto* frame = static_cast<ZumbDialog*>(qobject_cast<DialogLayer*>(OverlayHost::find(w.content)->layers().constLast())->page());
    const QRect plate = frame->plate()->geometry();
    QWidget* footer = frame->footer();
    ASSERT_TRUE(footer);
    EXPECT_FALSE(frame->scrollView()->isAncestorOf(footer)) << "the footer does not scroll";
    // QRect::bottom() is the last row inside a rectangle, one less than its lower edge, hence the
    // + 1 on both sides of the check.
    const QRect placed(footer->mapTo(frame, QPoint(0, 0)), footer->size());
    EXPECT_EQ(placed.bottom() + 1, plate.bottom() + 1 - 18) << "at the plate's foot, inside its padding";
    EXPECT_EQ(frame->scrolls(), height == 1200);
    if (height == 100) {
      EXPECT_EQ(plate.height(), 100 + 44 + 40 + 22 + 18) << "as tall as content and footer";
    } else {
      EXPECT_EQ(plate.height(), 400 - 48);
      // The view gets what the footer and the padding leave: 352 - 40 - 40 = 272.
      EXPECT_EQ(frame->scrollView()->height(), 400 - 48 - 40 - 22 - 18) << "the content scrolls above the footer";
    }
  }
}

TEST(ZumbDialog, FadesInAndOutIn160MillisecondsOnTheOpenersClock) {
  KitWindow w;
  auto dialog = open(w, 50, 480);
  // A QPointer turns null when the layer is deleted, so the end of the test can tell deletion from
  // mere hiding.
  QPointer<DialogLayer> layer = dialog->layer;
  EXPECT_DOUBLE_EQ(layer->fade(), 0);
  w.advance(80ms);
  EXPECT_NEAR(layer->fade(), 0.5, 0.1);
  EXPECT_FALSE(dialog->frame()->isVisible()) << "the page is drawn from a picture while it fades";
  w.advance(80ms);
  EXPECT_DOUBLE_EQ(layer->fade(), 1);
  EXPECT_TRUE(dialog->frame()->isVisible());

  layer->pop(3);
  EXPECT_FALSE(dialog->answer) << "the answer comes from the clock, not from inside the pop";
  w.settle();
  ASSERT_TRUE(dialog->answer);
  EXPECT_EQ(*dialog->answer, 3);
  // The fade out takes the full 160 ms: at 159 the layer still exists and is not yet fully faded,
  // and one more millisecond ends it.
  w.advance(159ms);
  ASSERT_TRUE(layer);
  EXPECT_GT(layer->fade(), 0);
  w.advance(1ms);
  w.settle();
  EXPECT_FALSE(layer) << "gone once faded out";
  EXPECT_FALSE(OverlayHost::find(w.content)->isVisible());
}

TEST(ZumbDialog, TheBarrierClosesOnlyADismissibleDialogAndThePlateNever) {
  for (bool dismissible : {true, false}) {
    SCOPED_TRACE(dismissible ? "dismissible" : "must be answered");
    KitWindow w;
    auto dialog = open(w, 50, 300, {.barrierDismissible = dismissible});
    w.advance(DialogLayer::transition);
    ZumbSurface* plate = dialog->frame()->plate();
    QTest::mouseClick(plate, Qt::LeftButton, {}, {5, 5});
    w.settle();
    EXPECT_FALSE(dialog->layer->closing()) << "a press on the plate is not one on the barrier";
    // The page reaches beyond the plate, so a press in its corner counts as one on the barrier.
    QTest::mouseClick(dialog->frame(), Qt::LeftButton, {}, {5, 5});
    w.settle();
    EXPECT_EQ(dialog->layer->closing(), dismissible);
    if (dismissible) {
      ASSERT_TRUE(dialog->answer);
      EXPECT_FALSE(*dialog->answer) << "the barrier answers none";
    } else {
      EXPECT_FALSE(dialog->answer);
    }
  }
}

TEST(ZumbDialog, AHeldDialogClosesNeitherByTheBarrierNorByEscOnlyByAnAnswer) {
  KitWindow w;
  auto dialog = open(w, 50, 300);
  w.advance(DialogLayer::transition);
  // This route is a temporary and another one releases the hold below, so the hold has to live in
  // the layer, not in the route.
  ZumbDialogRoute<int>(dialog->layer).hold(true);
  QTest::mouseClick(dialog->frame(), Qt::LeftButton, {}, {5, 5});
  QTest::keyClick(dialog->layer, Qt::Key_Escape);
  w.settle();
  EXPECT_FALSE(dialog->layer->closing());
  ZumbDialogRoute<int>(dialog->layer).hold(false);
  QTest::keyClick(dialog->layer, Qt::Key_Escape);
  w.settle();
  EXPECT_TRUE(dialog->layer->closing()) << "released, Esc closes it again";

  auto held = open(w, 50, 300);
  w.advance(DialogLayer::transition);
  held->layer->setHeld(true);
  // Still held at this point: a hold blocks dismissal, while an explicit answer goes through.
  ZumbDialogRoute<int>(held->layer).pop(3);
  w.settle();
  ASSERT_TRUE(held->answer);
  EXPECT_EQ(*held->answer, 3);
}

TEST(ZumbDialog, OnlyTheFirstAnswerCounts) {
  KitWindow w;
  auto dialog = open(w, 50, 300);
  w.advance(DialogLayer::transition);
  // Both pops and the click come before any settle, so the last two reach a layer that already has
  // its answer.
  dialog->layer->pop(1);
  dialog->layer->pop(2);
  QTest::mouseClick(dialog->layer, Qt::LeftButton, {}, {5, 5});
  w.settle();
  ASSERT_TRUE(dialog->answer);
  EXPECT_EQ(*dialog->answer, 1);
}

TEST(ZumbDialog, ABuilderMayCloseItsDialogAtOnce) {
  KitWindow w;
  std::optional<std::optional<int>> answer;
  std::function<QWidget*(ZumbDialogRoute<int>)> builder = [](ZumbDialogRoute<int> route) {
    // Pops before the page has been returned, so the layer must accept an answer while it is still
    // being built.
    route.pop(5);
    return new ZumbDialog(new QWidget, {});
  };
  detach([](std::function<QWidget*(ZumbDialogRoute<int>)> build, QWidget* context,
            std::optional<std::optional<int>>* out) -> QCoro::Task<void> {
    *out = co_await showZumbDialog<int>(build, context);
  }(builder, w.content, &answer));
  w.settle();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, 5);
  EXPECT_FALSE(OverlayHost::find(w.content)->isVisible()) << "the layer is gone";
}

TEST(ZumbDialog, ADialogWhoseWindowGoesAwayAnswersNone) {
  KitWindow w;
  auto dialog = open(w, 50, 300);
  w.advance(DialogLayer::transition);
  // This handle keeps the clock usable after the window is gone, so the waiting work can be
  // flushed. The layer goes with its window, so only the answer is read from here on.
  auto clock = w.clock;
  w.window.reset();
  EXPECT_FALSE(dialog->answer);
  clock->flush();
  ASSERT_TRUE(dialog->answer) << "the opener's work goes on instead of waiting for ever";
  EXPECT_FALSE(*dialog->answer);
}

TEST(ZumbDialog, DialogsStackAndTheHostStaysAboveTheWindowsContent) {
  KitWindow w;
  auto first = open(w, 50, 300);
  auto second = open(w, 50, 300);
  OverlayHost* host = OverlayHost::find(w.content);
  EXPECT_EQ(host->layers(), (QList<QWidget*>{first->layer, second->layer}));
  new QWidget(w.window.get());  // a view added to the window later
  // Qt stacks siblings in the order of children(), the last on top, and a new child is appended
  // there. The host therefore has to move itself back to the end.
  EXPECT_EQ(w.window->children().constLast(), host);
  w.advance(DialogLayer::transition);
  second->layer->pop();
  w.advance(DialogLayer::transition);
  w.settle();
  EXPECT_TRUE(host->isVisible()) << "the first dialog is still open";
  EXPECT_FALSE(first->answer);
}

TEST(ZumbDialog, TabStaysAmongTheDialogsControls) {
  KitWindow w;
  auto* outside = w.add(new QLineEdit);
  outside->setFocus();
  std::function<QWidget*(ZumbDialogRoute<int>)> builder = [](ZumbDialogRoute<int>) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->addWidget(new QLineEdit);
    column->addWidget(new QLineEdit);
    return new ZumbDialog(body, {});
  };
  detach(showZumbDialog<int>(builder, w.content));
  w.advance(DialogLayer::transition);
  DialogLayer* layer = qobject_cast<DialogLayer*>(OverlayHost::find(w.content)->layers().constLast());
  const auto fields = layer->findChildren<QLineEdit*>();
  ASSERT_EQ(fields.size(), 2);
  fields[0]->setFocus();
  // Four steps over two fields pass the last one more than once, where the focus could otherwise
  // leave for the line edit outside the dialog.
  for (int i = 0; i < 4; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(layer->isAncestorOf(QApplication::focusWidget()));
  }
  layer->pop();
  w.settle();
}

}  // namespace
}  // namespace zumbralo
