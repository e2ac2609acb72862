/*
 * Drives a tap tempo control with simulated clicks and keys on a virtual clock, then checks the
 * delay times it sends, the BPM it shows, its beat and its layout. Most tests go through a fixture
 * that closes the loop an owner would: a tap, a typed BPM or a picked division makes the control
 * call onChanged, which records the value and hands it straight back through setParams. A test can
 * therefore compare what was sent with what is shown after the echo. Time moves only when a test
 * advances the window's clock, so expected times are exact to the millisecond.
 */
#include "zumbralo/ui/kit/tap_tempo_control.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_pieces.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

// A control in a window on the virtual clock whose owner, like the module editor, passes every
// delay time it hears back in as the preset's value.
struct TapFixture {
  // Any onChanged in `p` is replaced. The callback reads `control`, which is assigned only after
  // the control's constructor has returned, so construction itself must send nothing.
  explicit TapFixture(TapTempoControl::Params p = {}) {
    p.onChanged = [this](int ms) {
      sent.push_back(ms);
      // A full copy with one field changed: the bounds, the cells and onChanged itself have to
      // survive the echo.
      auto next = control->params();
      next.valueMs = ms;
      control->setParams(next);
    };
    control = w.add(new TapTempoControl(std::move(p)));
  }
  // The control goes first, while the window and the clock it set its timers on still exist.
  // Running the clock afterwards brings out a timer that was left behind.
  ~TapFixture() {
    delete control;
    EXPECT_TRUE(w.clock->runUntilIdle(10min)) << "a timer outlived the control";
  }

  // These look the widget up on each call instead of keeping a pointer, since setParams can
  // replace the whole row. They give null where the row lacks the part, as division() does in the
  // compact row.
  ZumbButton* tapButton() const { return control->findChild<ZumbButton*>("tap-tempo-tap"); }
  ZumbField* field() const { return control->findChild<ZumbField*>("tap-tempo-bpm"); }
  DropdownBase* division() const { return control->findChild<DropdownBase*>("tap-tempo-div"); }

  // Waits first and taps second, so the tap falls at the end of the wait; 0ms taps at the present
  // instant.
  void tapAfter(Millis wait) {
    w.advance(wait);
    QTest::mouseClick(tapButton(), Qt::LeftButton, {}, {20, 20});
  }
  // Replaces the whole text and commits it with Return. Empty text needs Backspace on the
  // selection, because typing no keys would leave the old text in place.
  void type(const QString& text) {
    QLineEdit* editor = field()->editor();
    editor->setFocus();
    editor->selectAll();
    if (!text.isEmpty()) QTest::keyClicks(editor, text);
    else QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Return);
  }
  // `row` counts from 0 in the order 1/8, dotted 1/8, 1/4, 1/2. The ASSERT leaves only this
  // helper, so that no row is looked up in a closed menu; the calling test goes on.
  void pickDivision(int row) {
    QTest::mouseClick(division(), Qt::LeftButton, {}, {10, 10});
    ASSERT_TRUE(division()->menuOpen());
    QTest::mouseClick(division()->menu()->rows()[row], Qt::LeftButton, {}, {10, 10});
    w.settle();
  }
  // As a std::string, so that a failure prints the text.
  std::string bpmText() const { return control->bpmText().text().toStdString(); }

  KitWindow w;
  std::vector<int> sent;
  // Deleted by the destructor above, so a test using the fixture must not delete it itself.
  TapTempoControl* control;
};

TEST(TapTempoControl, FourTapsHalfASecondApartGive120AndAFifthDropsTheFirst) {
  TapFixture f({.valueMs = 0});
  f.tapAfter(0ms);
  EXPECT_TRUE(f.sent.empty()) << "one tap makes no tempo";
  for (int i = 0; i < 3; ++i) f.tapAfter(500ms);
  EXPECT_EQ(f.bpmText(), "120.0");
  ASSERT_FALSE(f.sent.empty());
  EXPECT_EQ(f.sent.back(), 500) << "a quarter note at 120";
  EXPECT_EQ(f.control->taps().size(), 4u);

  // Gaps 500, 500, 300: the mean of the last three, 433.3 ms, is 138.46 BPM, 138.5 on the half.
  f.tapAfter(300ms);
  EXPECT_EQ(f.control->taps().size(), 4u);
  // Were the first tap still counted, the mean would be 1800 / 4 = 450 ms, shown as 133.5.
  EXPECT_EQ(f.bpmText(), "138.5");
  EXPECT_EQ(f.sent.back(), 433);
  // The sends are 500, 500, 500 and 433: a tempo that has not changed is sent again.
  EXPECT_EQ(f.sent.size(), 4u) << "every tap from the second on sends";
}

TEST(TapTempoControl, APauseOfTwoSecondsStartsANewSeries) {
  TapFixture f({.valueMs = 500});
  f.tapAfter(0ms);
  f.tapAfter(2500ms);
  f.tapAfter(2500ms);
  EXPECT_TRUE(f.sent.empty()) << "taps 2.5 s apart each find an emptied series";
  EXPECT_EQ(f.control->taps().size(), 1u);
  // The series is empty once 2000 ms have passed since the last tap, with no further tap needed to
  // clear it.
  f.w.advance(2000ms);
  EXPECT_TRUE(f.control->taps().empty());

  f.tapAfter(0ms);
  f.tapAfter(1900ms);
  ASSERT_EQ(f.sent.size(), 1u) << "within the reset the series goes on";
  // 60000 / 1900 is 31.58, shown to the nearest half.
  EXPECT_EQ(f.bpmText(), "31.5");
}

TEST(TapTempoControl, TapsAreTimedByTheMonotonicClock) {
  // No wall-clock time passes between these taps, only the clock's: a wall-clock series would
  // give no tempo at all (or any, after a jump of the system time).
  TapFixture f;
  f.w.advance(123456ms);
  for (int i = 0; i < 3; ++i) f.tapAfter(400ms);
  const std::int64_t now = f.w.clock->now().count();
  // The series holds the clock's own readings in milliseconds, oldest first.
  EXPECT_EQ(f.control->taps(), (std::vector<std::int64_t>{now - 800, now - 400, now}));
  EXPECT_EQ(f.bpmText(), "150.0");
}

// The BPM is rounded to a half and held to 20..300 before the delay is worked out: 97.3 becomes
// 97.5, and 60000 / 97.5 gives 615, where 97.3 itself would give 617. "7." is raised to 20 BPM,
// whose 3000 ms is then cut to the upper bound of 1000.
TEST(TapTempoControl, EnterTakesOnlyAPlainDecimalBpm) {
  const struct {
    const char* typed;
    const char* bpm;  // the field afterwards; the typed text stays when nothing is taken
    // nullopt means that nothing may be sent and the tempo stays as it was.
    std::optional<int> sent;
  } cases[] = {
      // The field's bounds here are 20..1000 ms.
      {"97.3", "97.5", 615}, {"500", "300.0", 200}, {" 140 ", "140.0", 429}, {"7.", "20.0", 1000}, {"-5", "20.0", 1000},
      {"99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
       "99999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
       "999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999",
       "300.0", 200},
      {"abc", "abc", std::nullopt},  {"nan", "nan", std::nullopt},   {"NaN", "NaN", std::nullopt},
      {"inf", "inf", std::nullopt},  {"0x7F", "0x7F", std::nullopt}, {"1e2", "1e2", std::nullopt},
      {"1,5", "1,5", std::nullopt},  {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TapFixture f({.valueMs = 500});
    f.type(c.typed);
    EXPECT_EQ(f.bpmText(), c.bpm);
    if (c.sent) {
      EXPECT_EQ(f.sent, std::vector<int>{*c.sent});
    } else {
      EXPECT_TRUE(f.sent.empty());
      // The field still shows the refused text here, so only bpm() can tell that the tempo is
      // unchanged.
      EXPECT_EQ(f.control->bpm(), 120);
    }
  }
}

TEST(TapTempoControl, TheDelayStaysWithinTheBoundsAndTheReadoutTellsWhenTheTempoAsksForMore) {
  TapFixture f({.minMs = 150, .maxMs = 2000, .valueMs = 500});
  const QColor ink = qcolor(appTheme(f.control).ink), error = qcolor(appTheme(f.control).error);
  EXPECT_EQ(f.control->readoutText(), "500 ms");
  EXPECT_EQ(f.control->readoutColor(), ink);

  f.pickDivision(3);  // 1/2
  f.type("40");
  // A half note lasts two beats: 1000 ms at the starting 120 BPM, then 2 × 1500 = 3000 at 40.
  EXPECT_EQ(f.sent, (std::vector<int>{1000, 2000})) << "3000 ms at 40 BPM is sent as the upper bound";
  EXPECT_EQ(f.control->readoutText(), "2000 ms");
  EXPECT_EQ(f.control->readoutColor(), error);
  EXPECT_EQ(f.bpmText(), "40.0") << "the clamped send came back without seeding 60 BPM";

  f.pickDivision(0);  // 1/8
  f.type("300");
  // Picking 1/8 at 40 BPM has already sent 750, so only the last value is compared.
  EXPECT_EQ(f.sent.back(), 150) << "100 ms is raised to the lower bound, with no error colour";
  EXPECT_EQ(f.control->readoutColor(), ink);

  // Bounds the wrong way round never send more than the upper one.
  f.control->setParams({.minMs = 900, .maxMs = 800, .valueMs = 150, .onChanged = f.control->params().onChanged});
  f.type("60");
  // An eighth at 60 BPM is 500 ms. Raising it to 900 and then cutting it to 800 lets the upper
  // bound win; std::clamp alone is undefined for bounds in this order.
  EXPECT_EQ(f.sent.back(), 800);
}

TEST(TapTempoControl, ADivisionSendsANewDelayAndKeepsTheBpm) {
  TapFixture f({.valueMs = 0});
  EXPECT_EQ(f.division()->shownLabel(), "1/4");
  EXPECT_EQ(f.division()->entries().labels, (QStringList{"1/8", QString::fromUtf8("1/8\u00B7"), "1/4", "1/2"}));
  f.pickDivision(1);
  // With no delay time the control starts at 120 BPM, a beat of 500 ms; a dotted eighth is three
  // quarters of it.
  EXPECT_EQ(f.sent, std::vector<int>{375});
  EXPECT_EQ(f.bpmText(), "120.0");
  EXPECT_EQ(f.division()->shownLabel(), QString::fromUtf8("1/8\u00B7"));
  EXPECT_EQ(f.control->readoutText(), "375 ms");
}

TEST(TapTempoControl, AChangeMadeElsewhereSeedsTheBpmWithTheDivision) {
  TapFixture f({.valueMs = 500});
  f.pickDivision(0);  // 1/8: sends 250 at 120
  ASSERT_EQ(f.sent, std::vector<int>{250});

  // Copied after the pick, so it holds the echoed 250. The 200 set next differs from that, which
  // makes it a change from outside and not an echo.
  auto knob = f.control->params();
  knob.valueMs = 200;  // the delay-time knob, or a preset load
  f.control->setParams(knob);
  EXPECT_EQ(f.bpmText(), "150.0") << "an eighth of 200 ms is 150 BPM";
  knob.valueMs = 375;
  f.control->setParams(knob);
  // Half a beat of 375 ms makes a beat of 750 ms, or 80 BPM.
  EXPECT_EQ(f.bpmText(), "80.0");
  EXPECT_EQ(f.sent.size(), 1u) << "seeding sends nothing";

  knob.valueMs = 0;
  f.control->setParams(knob);
  EXPECT_EQ(f.bpmText(), "80.0") << "no delay time keeps the BPM";
}

TEST(TapTempoControl, ANewControlStartsFromThePresetsDelay) {
  const struct {
    int valueMs;
    const char* bpm;
  } cases[] = {{0, "120.0"}, {-10, "120.0"}, {500, "120.0"}, {400, "150.0"}, {333, "180.0"}, {5000, "20.0"}, {100, "300.0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.valueMs);
    TapFixture f({.valueMs = c.valueMs});
    EXPECT_EQ(f.bpmText(), c.bpm);
    EXPECT_EQ(f.division()->shownLabel(), "1/4");
    EXPECT_TRUE(f.sent.empty()) << "showing sends nothing";
  }
}

TEST(TapTempoControl, WhileDisabledItIsInertAndShowsNoDelay) {
  TapFixture f({.enabled = false, .valueMs = 0});
  EXPECT_EQ(f.control->readoutText(), QString::fromUtf8("\u2014 ms"));
  EXPECT_FALSE(f.tapButton()->isEnabled());
  EXPECT_FALSE(f.division()->isEnabled());
  EXPECT_FALSE(f.field()->isEnabled()) << "the BPM cell takes no pointer and no focus";
  EXPECT_DOUBLE_EQ(groupOpacity(f.field()), 0.4);
  EXPECT_DOUBLE_EQ(groupOpacity(f.control->findChild<QWidget*>("tap-tempo-readout")), 0.4);
  EXPECT_LT(f.field()->textColor().alphaF(), 0.41) << "the field fades with its cell";

  for (int i = 0; i < 4; ++i) f.tapAfter(500ms);
  // Called directly, past the disabled widgets, to show that the control itself refuses input
  // while disabled.
  f.control->submitBpm("90");
  f.control->chooseFraction(0.5);
  EXPECT_TRUE(f.sent.empty());
  EXPECT_TRUE(f.control->taps().empty());
  EXPECT_FALSE(f.control->beatRunning()) << "disabled when first shown: no beat";
  EXPECT_EQ(f.bpmText(), "120.0");

  auto on = f.control->params();
  on.enabled = true;
  on.valueMs = 600;
  // One call both enables the control and brings a new delay: the BPM is seeded from 600 ms and
  // the beat starts.
  f.control->setParams(on);
  EXPECT_EQ(f.bpmText(), "100.0");
  EXPECT_TRUE(f.control->beatRunning());
  EXPECT_EQ(f.control->readoutText(), "600 ms");
  EXPECT_DOUBLE_EQ(groupOpacity(f.field()), 1);
}

TEST(TapTempoControl, TheBeatFlashesTapAtTheTempo) {
  EXPECT_EQ(TapTempoControl::beatPeriod(300), 200ms);
  // These lengths fit 28 % of the period held to 40..140 ms: 56 of 200, 560 cut to 140, and 16.8
  // raised to 40.
  EXPECT_EQ(TapTempoControl::flashLength(200ms), 56ms);
  EXPECT_EQ(TapTempoControl::beatPeriod(20), 2000ms) << "3000 ms is held at 2000";
  EXPECT_EQ(TapTempoControl::flashLength(2000ms), 140ms);
  EXPECT_EQ(TapTempoControl::flashLength(60ms), 40ms);

  const struct {
    const char* typed;
    Millis period, flash;
  } cases[] = {{"300", 200ms, 56ms}, {"20", 2000ms, 140ms}, {"120", 500ms, 140ms}, {"97.5", 615ms, 140ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    TapFixture f({.valueMs = 500});
    EXPECT_TRUE(f.control->beatRunning()) << "an enabled control beats from its first showing";
    f.pickDivision(0);  // the beat follows the BPM, not the division
    f.type(c.typed);
    Millis at{0};  // since the BPM was taken
    // Moves the clock to `t` after the BPM was taken. It advances by the difference, so successive
    // times must not go backwards.
    const auto to = [&](Millis t) {
      f.w.advance(t - at);
      at = t;
    };
    // The second beat shows that the period is a whole number of milliseconds: at 97.5 BPM it
    // falls at 2 × 615 = 1230, not at 1231 as 2 × 615.38 would round.
    for (int beat = 1; beat <= 2; ++beat) {
      const Millis start = beat * c.period;
      to(start - 1ms);
      EXPECT_FALSE(f.control->lit());
      to(start);
      EXPECT_TRUE(f.control->lit());
      EXPECT_TRUE(f.tapButton()->params().footswitch) << "the lime face while lit";
      // Checking one millisecond before each edge and then on it pins both the start and the end
      // of the flash.
      to(start + c.flash - 1ms);
      EXPECT_TRUE(f.control->lit());
      to(start + c.flash);
      EXPECT_FALSE(f.control->lit());
      EXPECT_FALSE(f.tapButton()->params().footswitch);
    }
  }
}

TEST(TapTempoControl, ATapThatGivesATempoRestartsTheBeatFromThatTap) {
  TapFixture f({.valueMs = 500});
  f.w.advance(300ms);
  f.tapAfter(0ms);
  f.tapAfter(250ms);  // 240 BPM: 250 ms beats from here
  // The taps come 300 and 550 ms into the test, so the next beat is due at 800. A 500 ms beat
  // still running from the start would not light the button then.
  f.w.advance(249ms);
  EXPECT_FALSE(f.control->lit());
  f.w.advance(1ms);
  EXPECT_TRUE(f.control->lit());
}

TEST(TapTempoControl, NoTimerOutlivesTheControl) {
  TapFixture f({.valueMs = 500});
  f.tapAfter(0ms);
  f.tapAfter(500ms);
  // This is the instant of the next beat at 120 BPM, and still well inside the 2000 ms after which
  // the series is reset.
  f.w.advance(500ms);
  ASSERT_TRUE(f.control->lit());
  // The reset, beat and flash timers are all pending here; the fixture destroys the control and
  // then runs the clock until it is idle.
  EXPECT_GE(f.w.clock->pendingTimers(), 3u);
}

TEST(TapTempoControl, TheCompactRowHasNoDivisionAndTheCellsComeFirst) {
  auto* cell = new QWidget;
  cell->setObjectName("extra-cell");
  cell->setFixedSize(80, 30);
  TapFixture f({.valueMs = 500, .extra = {cell}, .compact = true});
  f.w.resize({360, 400});
  f.control->resize(340, 300);
  // Lets the posted layout events run, so that the positions and sizes read below are current.
  QCoreApplication::processEvents();
  EXPECT_EQ(f.division(), nullptr);
  EXPECT_EQ(f.tapButton()->height(), 40);
  EXPECT_GE(f.tapButton()->width(), 76);
  EXPECT_EQ(f.field()->width(), 52);
  EXPECT_LT(cell->mapTo(f.control, QPoint(0, 0)).y(), f.tapButton()->mapTo(f.control, QPoint(0, 0)).y());
  f.type("60");
  EXPECT_EQ(f.sent, std::vector<int>{1000}) << "a quarter note at 60";

  // The copy still lists the cell in `extra`. That keeps it alive for the check below, since
  // setParams deletes cells that are no longer passed.
  auto off = f.control->params();
  off.enabled = false;
  f.control->setParams(off);
  EXPECT_DOUBLE_EQ(groupOpacity(f.tapButton()), 0.4 * 0.45) << "the row at 40 %, the inactive button in it at 45 %";
  EXPECT_DOUBLE_EQ(groupOpacity(cell), 1) << "the block's cells are not part of the row";
  EXPECT_FALSE(f.field()->isEnabled());
}

TEST(TapTempoControl, TheWideRowLaysTheBlocksCellsAfterTheReadoutAndDropsCellsNoLongerPassed) {
  // A QPointer turns null when its widget is deleted, which is how the dropped cells are
  // recognised at the end.
  std::vector<QPointer<QWidget>> cells;
  TapTempoControl::Params p{.valueMs = 500};
  for (int i = 0; i < 3; ++i) {
    auto* cell = new QWidget;
    cell->setFixedSize(100, 140);
    cells.emplace_back(cell);
    p.extra.push_back(cell);
  }
  TapFixture f(p);
  f.w.resize({1400, 400});
  f.control->resize(1300, 200);
  QCoreApplication::processEvents();
  auto x = [&f](QWidget* w) { return w->mapTo(f.control, QPoint(0, 0)).x(); };
  QWidget* readout = f.control->findChild<QWidget*>("tap-tempo-readout");
  EXPECT_LT(x(f.tapButton()), x(f.field()));
  EXPECT_LT(x(f.field()), x(f.division()));
  EXPECT_LT(x(f.division()), x(readout));
  EXPECT_LT(x(readout), x(cells[0]));
  EXPECT_LT(x(cells[0]), x(cells[1]));
  EXPECT_LT(x(cells[1]), x(cells[2]));
  const auto* bpmCell = qobject_cast<PanelCell*>(f.field()->parentWidget()->parentWidget());
  ASSERT_NE(bpmCell, nullptr);
  EXPECT_EQ(bpmCell->shownLabel(), "BPM");

  // A narrow place breaks the row; every line is centred.
  f.control->resize(300, 600);
  QCoreApplication::processEvents();
  EXPECT_GT(cells[2]->mapTo(f.control, QPoint(0, 0)).y(), f.tapButton()->mapTo(f.control, QPoint(0, 0)).y());

  auto fewer = f.control->params();
  fewer.extra = {cells[2]};
  f.control->setParams(fewer);
  // The dropped cells are looked at only after settling, which leaves room for a deferred
  // deletion.
  f.w.settle();
  EXPECT_TRUE(cells[0].isNull());
  EXPECT_TRUE(cells[1].isNull());
  ASSERT_FALSE(cells[2].isNull());
  EXPECT_TRUE(f.control->isAncestorOf(cells[2]));
}

TEST(TapTempoControl, TheOwnerMayRebuildItsCellsFromInsideATap) {
  // An owner that makes its cells anew on every build, and builds on every delay time it hears.
  KitWindow w;
  std::vector<int> sent;
  TapTempoControl* control = nullptr;
  // Captures `control` by reference because the pointer is still null here and is assigned only
  // once the control has been built with this callback.
  const auto rebuild = [&control, &sent](int ms) {
    sent.push_back(ms);
    auto next = control->params();
    next.valueMs = ms;
    next.extra = {new PanelCell(new QWidget, {.label = "Mix"})};
    // Switching the layout on each send forces the row, with the button being clicked, to be
    // replaced from inside that click.
    next.compact = !next.compact;
    control->setParams(next);
  };
  control = w.add(new TapTempoControl({.valueMs = 500, .onChanged = rebuild}));
  for (int i = 0; i < 3; ++i) {
    w.advance(500ms);
    QPointer<ZumbButton> tapped = control->findChild<ZumbButton*>("tap-tempo-tap");
    const std::size_t before = sent.size();
    QTest::mouseClick(tapped, Qt::LeftButton, {}, {20, 20});
    // The first tap gives no tempo, so no rebuild has taken place and the button stays.
    if (sent.size() == before) continue;
    // The button is still handling its mouse event when the owner rebuilds; deleting it there
    // would leave that handler running on a destroyed object.
    EXPECT_FALSE(tapped.isNull()) << "the row is not deleted inside the click on it";
    w.settle();
    EXPECT_TRUE(tapped.isNull());
  }
  // The third tap can send only if the series outlived the rebuild after the second, so the taps
  // belong to the control and not to the row.
  EXPECT_EQ(sent, (std::vector<int>{500, 500}));
  EXPECT_EQ(control->findChildren<ZumbButton*>("tap-tempo-tap").size(), 1) << "the old row is gone";
  int mixCells = 0;
  // The cell shows its label in capitals, hence "MIX" for "Mix".
  for (const PanelCell* cell : control->findChildren<PanelCell*>()) mixCells += cell->shownLabel() == "MIX";
  EXPECT_EQ(mixCells, 1) << "only the latest cell";
  EXPECT_FALSE(control->params().compact) << "switched twice";
  // This test does without the fixture, so it repeats the fixture's check for leftover timers by
  // hand.
  delete control;
  EXPECT_TRUE(w.clock->runUntilIdle(10min));
}

}  // namespace
}  // namespace zumbralo
