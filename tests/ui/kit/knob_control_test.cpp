/*
 * Drives a KnobControl with synthetic mouse, touch, wheel and key events and checks the values it
 * reports, the rotation it shows and the text of its readout. All tests but the one with the
 * scroll view use KnobFixture, which plays the knob's owner: a reported change is recorded and
 * handed back through setParams, so the next event meets the updated value. Events are delivered
 * before the sending call returns, so a check can follow at once. Holds and glides run on the
 * window's virtual clock and move on when a test advances it.
 */
#include "zumbralo/ui/kit/knob_control.h"

#include <gtest/gtest.h>

#include <set>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/model/editing_helpers.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

// A touch screen's presses reach widgets as mouse events from that device.
const QPointingDevice* touchScreen() {
  // Static, so that one device is registered for the whole test run, however many events name it.
  static QPointingDevice* device = QTest::createTouchDevice();
  return device;
}

// Delivers the event straight to `w` with no hit testing, so the caller picks the receiver and
// gives `at` in that widget's own coordinates. The device is what tells a finger from a mouse
// here; everything else about the two events is the same.
void sendMouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {},
               const QPointingDevice* device = QPointingDevice::primaryPointingDevice()) {
  // Qt's convention for buttons(): the state after the event, so a release no longer holds the
  // button while a press and a move do. A move in turn names no button of its own as its cause,
  // which is why the constructor call below passes NoButton for it.
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent event(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held, modifiers,
                    device);
  QApplication::sendEvent(w, &event);
}

// Sends a wheel turn; answers whether the knob took it.
bool sendWheel(QWidget* w, int delta) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QWheelEvent event(at, w->mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, {}, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &event);
  return event.isAccepted();
}

// Sends a wheel turn down where the pointer is over `under`, passed on to the parents while no
// one takes it, as the window system's wheel is.
void wheelOver(QWidget* under) {
  QPointF at(under->width() / 2.0, under->height() / 2.0);
  // Qt does not pass a wheel event that a program sends itself on to the parents, so the loop
  // climbs by hand. A new event is made for each widget because the position is relative to the
  // receiver and the accepted flag has to start afresh.
  for (QWidget* w = under; w; w = w->parentWidget()) {
    QWheelEvent event(at, w->mapToGlobal(at), {}, QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
    if (event.isAccepted()) return;
    at = w->mapToParent(at);
  }
}

// An owner as the application's views are: it keeps the value, passes it back on every change
// and records what the knob reported.
struct KnobFixture {
  // The callbacks capture `this`, so a fixture has to stay where it was built. onChanged stores
  // the new value before setParams; passing the old one back would reset the knob in the middle of
  // a drag.
  explicit KnobFixture(KnobControl::Params p = {}) : params(std::move(p)) {
    params.onChanged = [this](double v) {
      changes.push_back(v);
      params.value = v;
      knob->setParams(params);
    };
    params.onLongPress = [this] { ++longPresses; };
    knob = w.add(new KnobControl(params));
    // Found once and kept, so the tests rely on the knob keeping the same dial widget through
    // setParams. The window's content owns both knob and dial; these are plain pointers.
    dial = knob->findChild<QWidget*>("knob-dial");
  }
  // A change from outside, such as a preset being loaded: it reaches the knob through setParams
  // alone and adds nothing to `changes`. Whatever else a test has altered in `params` goes along
  // with it.
  void set(double value) {
    params.value = value;
    knob->setParams(params);
  }
  // A steady vertical drag from the dial's centre in moves of `stepPx` (up for a negative dy).
  void drag(double dy, double stepPx = 5, Qt::KeyboardModifiers modifiers = {}) {
    QPointF at(dial->width() / 2.0, dial->height() / 2.0);
    sendMouse(dial, QEvent::MouseButtonPress, at, Qt::LeftButton);
    // The distance is rounded to whole moves: -125 px at 5 px gives 25 moves. The modifiers go
    // with the moves alone, not with the press or the release.
    const int moves = static_cast<int>(std::lround(std::abs(dy) / stepPx));
    for (int i = 0; i < moves; ++i) {
      at.ry() += dy < 0 ? -stepPx : stepPx;
      sendMouse(dial, QEvent::MouseMove, at, Qt::LeftButton, modifiers);
    }
    sendMouse(dial, QEvent::MouseButtonRelease, at, Qt::LeftButton);
  }
  // Opens the entry with a double click and types over the selected text, but leaves it open: the
  // caller ends it with Return, Escape or a press elsewhere. With an empty string no key is sent,
  // so the old text stays selected and the next key replaces it. A failed assertion here leaves
  // this function, not the calling test.
  void edit(const QString& typed) {
    QTest::mouseDClick(knob->findChild<QWidget*>("knob-readout"), Qt::LeftButton);
    ASSERT_TRUE(knob->editing());
    QLineEdit* editor = knob->findChild<ZumbField*>("knob-field")->editor();
    editor->selectAll();
    QTest::keyClicks(editor, typed);
  }
  // Looks the field up at each call and uses it unchecked, so it may be called only while the knob
  // has one.
  QLineEdit* editor() const { return knob->findChild<ZumbField*>("knob-field")->editor(); }

  KitWindow w;
  KnobControl::Params params;
  std::vector<double> changes;
  int longPresses = 0;
  KnobControl* knob;
  QWidget* dial;
};

// Parameters not named here keep their defaults; tests add a unit, a display or scenes to the
// result before building the knob.
KnobControl::Params range(double value, double min, double max, double step) {
  return {.value = value, .min = min, .max = max, .step = step, .label = "Gain", .size = 72};
}

// 125 px is half of 250, so 50 of 100; with Shift it is an eighth of 1000, so 12.5. The fine drag
// moves 0.5 at a time and so lands on the same whole number twice in a row, which must not be
// reported twice.
TEST(KnobControl, DragsUpAcrossTheRangeInTwoHundredFiftyPixelsOrAThousandWithShift) {
  struct Case {
    Qt::KeyboardModifiers modifiers;
    double end;
  };
  // 12.5 with Shift: halves round away from zero.
  for (const Case& c : {Case{{}, 50}, Case{Qt::ShiftModifier, 13}}) {
    SCOPED_TRACE(c.end);
    KnobFixture f(range(0, 0, 100, 1));
    f.drag(-125, 5, c.modifiers);
    ASSERT_FALSE(f.changes.empty());
    EXPECT_EQ(f.changes.back(), c.end);
    EXPECT_EQ(std::set<double>(f.changes.begin(), f.changes.end()).size(), f.changes.size()) << "only new values";
    EXPECT_FALSE(f.knob->dragging());
  }
}

// The scale applies to the motion of each move and not to the whole distance since the press.
// Otherwise pressing Shift half-way would rescale what was already dragged, and the 100 px would
// end at 10.
TEST(KnobControl, ShiftIsReadAtEveryMove) {
  KnobFixture f(range(0, 0, 100, 1));
  QPointF at(36, 36);
  sendMouse(f.dial, QEvent::MouseButtonPress, at, Qt::LeftButton);
  for (int i = 0; i < 10; ++i) sendMouse(f.dial, QEvent::MouseMove, at += QPointF(0, -5), Qt::LeftButton);
  for (int i = 0; i < 10; ++i) sendMouse(f.dial, QEvent::MouseMove, at += QPointF(0, -5), Qt::LeftButton, Qt::ShiftModifier);
  sendMouse(f.dial, QEvent::MouseButtonRelease, at, Qt::LeftButton);
  EXPECT_EQ(f.params.value, 25) << "50 px coarse (20) and 50 px fine (5)";
}

// The knob has to keep the unrounded position of the drag beside the value it reports. If every
// move started from the reported value, 1 px (0.4) would round back to 0 each time and a slow drag
// would get nowhere.
TEST(KnobControl, SlowDragsBuildUpMotionBelowOneStep) {
  // Step 10 over 250 px: a step is 25 px, the next grid point is crossed half-way.
  KnobFixture f(range(0, 0, 100, 10));
  QPointF at(36, 36);
  sendMouse(f.dial, QEvent::MouseButtonPress, at, Qt::LeftButton);
  for (int px = 1; px <= 12; ++px) sendMouse(f.dial, QEvent::MouseMove, at += QPointF(0, -1), Qt::LeftButton);
  EXPECT_TRUE(f.changes.empty()) << "12 px are 4.8, still nearer 0";
  sendMouse(f.dial, QEvent::MouseMove, at += QPointF(0, -1), Qt::LeftButton);
  EXPECT_EQ(f.changes, std::vector<double>{10});
  // The owner has passed 10 back by now, and that must not restart the drag from 10: 24 px more
  // would then make 19.6 and report 20. Counted from the press, 37 px are 14.8 and 38 px are 15.2,
  // which is where 20 comes.
  for (int px = 14; px <= 37; ++px) sendMouse(f.dial, QEvent::MouseMove, at += QPointF(0, -1), Qt::LeftButton);
  EXPECT_EQ(f.changes, std::vector<double>{10}) << "37 px are 14.8";
  sendMouse(f.dial, QEvent::MouseMove, at += QPointF(-30, 0), Qt::LeftButton);
  EXPECT_EQ(f.changes, std::vector<double>{10}) << "sideways movement is ignored";
  sendMouse(f.dial, QEvent::MouseMove, at += QPointF(0, -1), Qt::LeftButton);
  EXPECT_EQ(f.changes, (std::vector<double>{10, 20}));
}

TEST(KnobControl, AHalfStepGridStartsAtMinAndKeepsOneDecimal) {
  KnobFixture f(range(0.3, 0.3, 10.3, 0.5));
  f.drag(-25, 1);
  EXPECT_EQ(f.changes, (std::vector<double>{0.8, 1.3}));
  f.drag(1000, 5);
  EXPECT_EQ(f.params.value, 0.3) << "down to min, never past it";
  KnobFixture whole(range(0, 0, 10, 1));
  whole.drag(-40, 1);
  for (double v : whole.changes) EXPECT_EQ(v, std::round(v));
}

TEST(KnobControl, TheWheelStepsOncePerEventAndNotPastTheEnds) {
  struct Case {
    double value;
    int delta;
    std::vector<double> changes;
  };
  // The sign of the delta counts and its size does not: 960, eight usual notches in one event,
  // moves one step just as 1 does. A delta of 0 and a step beyond an end report nothing.
  const Case cases[] = {
      {50, 120, {51}}, {50, -120, {49}}, {50, 960, {51}}, {50, 1, {51}}, {100, 120, {}}, {0, -120, {}}, {50, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " " << c.delta);
    KnobFixture f(range(c.value, 0, 100, 1));
    sendWheel(f.dial, c.delta);
    EXPECT_EQ(f.changes, c.changes);
  }
}

// A wheel gesture belongs to what it started on: a page that the wheel is scrolling goes on
// scrolling when a knob comes under the pointer, and a wheel that starts over the knob turns it.
TEST(KnobControl, AWheelThatScrollsThePageScrollsOnPastTheKnobAndOneThatStartsOverItTurnsIt) {
  KitWindow w({400, 400});
  auto* content = new QWidget;
  // Taller than the 360 px view, so there is something to scroll.
  content->setMinimumHeight(1500);
  std::vector<double> changes;
  KnobControl::Params p = range(50, 0, 100, 1);
  // This owner counts the reports and does not pass the value back, so the knob is still given 50
  // when the last step turns it.
  p.onChanged = [&changes](double v) { changes.push_back(v); };
  auto* knob = new KnobControl(p, content);
  knob->adjustSize();
  knob->move(100, 120);
  auto* view = w.add(new KitScrollView(content), {0, 0});
  view->resize(300, 360);
  QWidget* dial = knob->findChild<QWidget*>("knob-dial");
  // The page's empty band below the knob, where the pointer starts the page's scrolling.
  auto* band = new QWidget(content);
  // A plain widget leaves the wheel alone, so the event climbs to the view. It is sent to the band
  // directly, so the band need not lie in the visible part.
  band->setGeometry(0, 600, 300, 200);
  band->show();

  struct Step {
    const char* what;
    Millis after;  // since the last wheel event
    QWidget* under;
    std::size_t turns;  // the knob's changes so far
    bool scrolled;
  };
  // The steps share one window and build on each other. The pause is measured from the last wheel
  // event, not from the start of the gesture: the fourth step comes 99 ms more than the gap after
  // the scrolling began and still belongs to the page. A pause of exactly the gap starts a new
  // gesture.
  const Step steps[] = {
      {"a wheel that starts over the knob turns it", 1s, dial, 1, false},
      {"the page scrolls from its empty band", 1s, band, 1, true},
      {"the knob that comes under the pointer leaves the wheel to the page", KitScrollView::kWheelGestureGap - 1ms,
       dial, 1, true},
      {"and still does while the gesture goes on", 100ms, dial, 1, true},
      {"after a pause a wheel over the knob turns it again", KitScrollView::kWheelGestureGap, dial, 2, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    w.advance(step.after);
    const int before = view->offset();
    wheelOver(step.under);
    EXPECT_EQ(changes.size(), step.turns);
    EXPECT_EQ(view->offset() > before, step.scrolled);
  }
}

// With min equal to max the share of the range would be a division by zero, so the rotation has to
// be settled as 0. Dragging and turning can only arrive at min, which is the value already, so
// nothing is reported.
TEST(KnobControl, AnEmptyRangeShowsRotationZeroAndOnlyProducesMin) {
  KnobFixture f(range(5, 5, 5, 1));
  EXPECT_EQ(f.knob->shownRotation(), 0);
  f.drag(-100);
  sendWheel(f.dial, 120);
  EXPECT_TRUE(f.changes.empty());
  EXPECT_EQ(f.knob->painter().rotation, 0);
}

TEST(KnobControl, ADisabledKnobIgnoresDragWheelAndDoubleClickButLooksTheSame) {
  KnobControl::Params p = range(40, 0, 100, 1);
  KnobFixture on(p);
  p.enabled = false;
  KnobFixture off(p);
  off.drag(-100);
  EXPECT_FALSE(sendWheel(off.dial, 120)) << "the wheel goes on to what holds the knob";
  QTest::mouseDClick(off.knob->findChild<QWidget*>("knob-readout"), Qt::LeftButton);
  EXPECT_FALSE(off.knob->editing());
  EXPECT_TRUE(off.changes.empty());
  EXPECT_EQ(off.dial->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(on.dial->cursor().shape(), Qt::PointingHandCursor);
  // Compared pixel for pixel while both knobs still stand at 40. The wheel below turns the enabled
  // one, so it has to come after this.
  EXPECT_EQ(off.knob->grab().toImage(), on.knob->grab().toImage());
  EXPECT_TRUE(sendWheel(on.dial, 120)) << "an enabled knob keeps the wheel from a scroll view around it";
}

// 10 px are 4 of 100, hence 44. The 60 px moved while the knob is off, and after it is on again,
// are dropped for good: the new press starts at 44 and its 10 px give 48.
TEST(KnobControl, TurningTheKnobOffEndsItsDragAndTurningItOnWaitsForANewPress) {
  KnobFixture f(range(40, 0, 100, 1));
  QPoint at = f.dial->rect().center();
  QTest::mousePress(f.dial, Qt::LeftButton, {}, at);
  QTest::mouseMove(f.dial, at += QPoint(0, -10));
  ASSERT_EQ(f.changes, std::vector<double>{44});

  f.params.enabled = false;
  f.knob->setParams(f.params);
  EXPECT_FALSE(f.knob->dragging());
  QTest::mouseMove(f.dial, at += QPoint(0, -30));
  EXPECT_EQ(f.changes, std::vector<double>{44}) << "nothing while off";

  f.params.enabled = true;
  f.knob->setParams(f.params);
  QTest::mouseMove(f.dial, at += QPoint(0, -30));
  EXPECT_EQ(f.changes, std::vector<double>{44}) << "the button still held does not take the drag up again";
  QTest::mouseRelease(f.dial, Qt::LeftButton, {}, at);

  QTest::mousePress(f.dial, Qt::LeftButton, {}, at);
  QTest::mouseMove(f.dial, at += QPoint(0, -10));
  QTest::mouseRelease(f.dial, Qt::LeftButton, {}, at);
  EXPECT_EQ(f.changes, (std::vector<double>{44, 48})) << "a new press drags from the value";
}

TEST(KnobControl, TypedEntryReadsTheDisplayOrAPlainNumber) {
  // Shown at half the value, with one decimal.
  const KnobDisplay half{.toDisplay = [](double v) { return v / 2; },
                        .fromDisplay = [](double x) { return x * 2; },
                        .text = {},
                        .decimals = 1};
  struct Case {
    bool display;
    const char* typed;
    std::vector<double> changes;
  };
  // With a display a comma counts as the decimal point and text after the number is skipped; a
  // plain entry takes neither. What is read is converted, clamped and put on the grid: 99 shown
  // would be 198 and ends at 50. Halves go away from zero, so -.5 becomes -1; counting steps from
  // min (49.5, rounded to 50) would give 0. Input without a usable number, "nan" included, ends
  // the entry without a report.
  const Case cases[] = {
      {true, "3,5", {7}},     {true, "-3,5 dB", {-7}}, {true, "-.5", {-1}},  {true, ".5", {1}},
      {true, "+4 x", {8}},    {true, "dB", {}},        {true, "99", {50}},   {true, "10.0", {20}},
      {false, "3,5", {}},     {false, "7", {7}},       {false, "-.5", {-1}}, {false, "3.5", {4}},
      {false, "abc", {}},     {false, "80", {50}},     {false, "20", {20}},  {false, "nan", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.display << " " << c.typed);
    KnobControl::Params p = range(20, -50, 50, 1);
    if (c.display) p.display = half;
    KnobFixture f(p);
    // Opens the entry without typing, so that the text it starts with can be checked before the
    // keys replace it.
    f.edit("");
    EXPECT_EQ(f.knob->controller().text(), c.display ? "10.0" : "20") << "the edit text before typing";
    QTest::keyClicks(f.editor(), c.typed);
    QTest::keyClick(f.editor(), Qt::Key_Return);
    EXPECT_FALSE(f.knob->editing());
    EXPECT_EQ(f.changes, c.changes) << "the same value again is reported too";
  }
}

TEST(KnobControl, EscapeAndAPressOutsideEndTheEntry) {
  KnobFixture f(range(20, 0, 100, 1));
  f.edit("30");
  QTest::keyClick(f.editor(), Qt::Key_Escape);
  EXPECT_FALSE(f.knob->editing());
  EXPECT_TRUE(f.changes.empty());
  EXPECT_EQ(f.knob->readoutText(), "20");

  auto* outside = f.w.add(new QWidget, {400, 400});
  outside->resize(50, 50);
  f.edit("30");
  QTest::mouseClick(outside, Qt::LeftButton);
  // The field is still there after the entry has ended, so this Return reaches it and must not
  // report 30 a second time.
  QTest::keyClick(f.editor(), Qt::Key_Return);
  EXPECT_EQ(f.changes, std::vector<double>{30}) << "taken once, by the press outside";
}

TEST(KnobControl, TheReadoutShowsTheDisplaysTextOrTheValueWithItsUnit) {
  struct Case {
    double value, step;
    std::optional<QString> unit;
    bool display;
    QString text;
  };
  const Case cases[] = {
      {12, 1, " dB", false, "12 dB"}, {3.5, 0.5, "%", false, "3.5%"}, {3, 1, std::nullopt, false, "3"},
      {4, 1, " dB", true, "quarter"}, {5, 1, " dB", true, "5 dB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    KnobControl::Params p = range(c.value, 0, 10, c.step);
    p.unit = c.unit;
    // A display that has a text only for 4.
    if (c.display) p.display = KnobDisplay{.toDisplay = {}, .fromDisplay = {}, .text = [](double v) {
      return v == 4 ? std::string("quarter") : std::string();
    }};
    KnobFixture f(p);
    EXPECT_EQ(f.knob->readoutText(), c.text);
  }
}

TEST(KnobControl, ALongPressIsARightClickOrATouchHeldStillFor800Ms) {
  struct Case {
    const char* name;
    double wander;  // px sideways, so the value stays
    bool liftEarly;
    int longPresses;
  };
  // The movement is sideways because a vertical one could change the value, which cancels a long
  // press by itself. The clock then stops at 799 ms to show that nothing runs early, and the last
  // millisecond completes the hold.
  const Case cases[] = {
      {"held still", 0, false, 1},
      {"6 px is still held", 6, false, 1},
      {"7 px cancels", 7, false, 0},
      {"lifted before 800 ms", 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KnobFixture f(range(50, 0, 100, 1));
    const QPointF at(30, 30);
    sendMouse(f.dial, QEvent::MouseButtonPress, at, Qt::LeftButton, {}, touchScreen());
    if (c.wander > 0) sendMouse(f.dial, QEvent::MouseMove, at + QPointF(c.wander, 0), Qt::LeftButton, {}, touchScreen());
    f.w.advance(799ms);
    EXPECT_EQ(f.longPresses, 0);
    if (c.liftEarly) sendMouse(f.dial, QEvent::MouseButtonRelease, at, Qt::LeftButton, {}, touchScreen());
    f.w.advance(1ms);
    EXPECT_EQ(f.longPresses, c.longPresses);
    EXPECT_TRUE(f.changes.empty());
  }

  KnobControl::Params disabled = range(50, 0, 100, 1);
  disabled.enabled = false;
  KnobFixture f(disabled);
  sendMouse(f.dial, QEvent::MouseButtonPress, {30, 30}, Qt::RightButton);
  EXPECT_EQ(f.longPresses, 1) << "a right click runs it at once, on a disabled knob too";
  sendMouse(f.dial, QEvent::MouseButtonRelease, {30, 30}, Qt::RightButton);
  sendMouse(f.dial, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton);
  f.w.advance(1s);
  EXPECT_EQ(f.longPresses, 1) << "a held mouse button is no long press";
}

TEST(KnobControl, TheLongPressTimerAndAGlideEndWithTheKnob) {
  auto f = std::make_unique<KnobFixture>(range(0, 0, 100, 1));
  std::shared_ptr<VirtualClock> clock = f->w.clock;
  int longPresses = 0;
  f->params.onLongPress = [&longPresses] { ++longPresses; };
  // Hands over the new onLongPress and is also the first outside change, which jumps. The second
  // one, 50 ms later, is close enough to glide, and the touch then adds its hold timer, so both
  // are running when the knob is deleted.
  f->set(10);
  clock->advance(50ms);
  f->set(20);
  ASSERT_TRUE(clock->pendingTimers() > 0) << "gliding";
  sendMouse(f->dial, QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton, {}, touchScreen());
  // Deleting a child takes it out of its parent, so the window does not delete it again. The
  // fixture's `knob` and `dial` must not be used after this.
  delete f->knob;
  EXPECT_EQ(clock->pendingTimers(), 0u);
  clock->advance(1s);
  EXPECT_EQ(longPresses, 0);
}

// 3 px up are 1.2, so 51.2 and a report of 51. Staying within 6 px is therefore not enough for a
// long press: the value must not have changed either.
TEST(KnobControl, ATouchThatDragsTheValueCancelsItsLongPress) {
  KnobFixture f(range(50, 0, 100, 1));
  QPointF at(30, 30);
  sendMouse(f.dial, QEvent::MouseButtonPress, at, Qt::LeftButton, {}, touchScreen());
  sendMouse(f.dial, QEvent::MouseMove, at += QPointF(0, -3), Qt::LeftButton, {}, touchScreen());
  EXPECT_EQ(f.changes, std::vector<double>{51}) << "3 px is within the slop, yet the value changed";
  f.w.advance(1s);
  EXPECT_EQ(f.longPresses, 0);
}

// Rotation runs from 0 to 300, 3 for each unit of this range. Glides advance in frames of 16 ms,
// so the times are chosen to fall on them: 48 ms is the third frame, and 112 ms the seventh, the
// first one past 100.
TEST(KnobControl, OutsideValuesGlideWhenCloseAndJumpOtherwise) {
  KnobFixture f(range(0, 0, 100, 1));
  f.w.advance(1s);
  f.set(50);
  EXPECT_EQ(f.knob->shownRotation(), 150) << "the first change jumps";
  f.w.advance(100ms);
  f.set(100);
  EXPECT_EQ(f.knob->shownRotation(), 150) << "100 ms later: a glide starts";
  f.w.advance(48ms);
  EXPECT_NEAR(f.knob->shownRotation(), 150 + 150 * 0.48, 1e-9) << "over 100 ms, straight";
  f.w.advance(64ms);
  EXPECT_EQ(f.knob->shownRotation(), 300) << "at the first frame past 100 ms";

  f.w.advance(500ms);
  f.set(0);
  EXPECT_EQ(f.knob->shownRotation(), 0) << "500 ms later: a jump";

  f.w.advance(100ms);
  f.set(20);
  EXPECT_EQ(f.knob->shownRotation(), 0) << "gliding again";
  f.w.advance(20ms);
  // The step counts from the value 20 and not from where the glide has got to, so it reports 21.
  // The owner passes 21 back within the gliding time, yet the knob must take it as its own change
  // and jump. The second that follows shows that the old glide to 60 no longer runs.
  sendWheel(f.dial, 120);
  ASSERT_EQ(f.changes, std::vector<double>{21});
  EXPECT_EQ(f.knob->shownRotation(), 63) << "the user's own step jumps";
  f.w.advance(1s);
  EXPECT_EQ(f.knob->shownRotation(), 63);
}

TEST(KnobControl, GlidesLastAsLongAsTheGapWithinThirtyAndOneHundredEightyMs) {
  struct Case {
    Millis gap;
    Millis lasts;
  };
  for (const Case& c : {Case{10ms, 30ms}, Case{100ms, 100ms}, Case{300ms, 180ms}}) {
    SCOPED_TRACE(c.gap.count());
    KnobFixture f(range(0, 0, 100, 1));
    f.set(10);
    f.w.advance(c.gap);
    f.set(90);
    f.w.advance(16ms);
    // The glide goes from 30 to 270, so the first frame shows its length: a gap of 10 ms is raised
    // to 30 ms and gives 158, one of 300 ms is cut to 180 ms and gives about 51.3.
    EXPECT_NEAR(f.knob->shownRotation(), 30 + 240 * 16.0 / static_cast<double>(c.lasts.count()), 1e-9);
    f.w.advance(c.lasts);
    EXPECT_EQ(f.knob->shownRotation(), 270);
  }
}

// The row can be reserved without scenes, so that knobs with and without them keep the same height
// side by side.
TEST(KnobControl, TheSceneRowIs27PxAndHoldsChipsOnlyWithScenes) {
  KnobControl::Params p = range(50, 0, 100, 1);
  KnobFixture plain(p);
  p.reserveSceneRow = true;
  KnobFixture reserved(p);
  EXPECT_EQ(reserved.knob->height(), plain.knob->height() + 27);
  EXPECT_EQ(reserved.knob->findChild<QWidget*>("scene-chip-1"), nullptr);
  p.scenes = KnobScenes{.active = 2, .base = 50, .sc1 = std::nullopt, .sc2 = 62, .stale = false};
  KnobFixture scenes(p);
  EXPECT_EQ(scenes.knob->height(), reserved.knob->height());
  ASSERT_NE(scenes.knob->findChild<QWidget*>("scene-chip-1"), nullptr);
  const KnobRings rings = *scenes.knob->painter().rings;
  // Scene 1 has no value of its own, so its ring stands at the base, 50 or rotation 150, and is
  // marked as not set. Scene 2 has 62, which is 186.
  EXPECT_EQ(rings, (KnobRings{.rot1 = 150, .rot2 = 186, .set1 = false, .set2 = true, .active = 2, .stale = false,
                              .marker = appTheme(scenes.knob).colourway.well}));
  EXPECT_FALSE(plain.knob->painter().rings);
}

TEST(KnobControl, APedalMarkWrapsTheDialWithoutTakingItsDrag) {
  KnobControl::Params p = range(0, 0, 100, 1);
  p.pedalMark = KnobPedalMark{.colour = Colour(0xFF33CC66), .letter = "B"};
  KnobFixture f(p);
  ASSERT_NE(f.knob->findChild<QWidget*>("knob-pedal-badge"), nullptr);
  EXPECT_EQ(f.dial->parentWidget()->objectName(), "knob-pedal-mark");
  // Ten moves of 2 units each, and setParams runs after every one. If the mark were built anew
  // each time, the dial holding the drag would be lost and the fixture's pointer to it would
  // dangle.
  f.drag(-50);
  EXPECT_EQ(f.params.value, 20) << "the dial kept its pointer through every new value";
}

}  // namespace
}  // namespace zumbralo
