// The tuner controller on the virtual pedal, in virtual time: opening with its confirmation,
// following the readings while the view is open (the bass assist included), closing (again on the
// Torvane 2), the A4 and output writes and their refusals, and the background check.

#include <cmath>
#include <deque>

#include "tests/qor/qor_test_bytes.h"
#include "tests/state/qor/answering_pedal_wire.h"
#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/state/qor/qor_tuner_state.h"

namespace zumbralo::testing {
namespace {

// Runs the tuner controller against a pedal wire that records the messages it hears, and counts
// writes (11 3E) and reads (12 3F) as virtual time passes. A test opens a pedal variant, may
// replace its answers or script its readings, then starts a task and moves the clock. The tuner's
// state and the separate on flag are shared between opening, polling, closing and the background
// check, so many checks are about who may change them and when. Switching the wire has to reset
// both.
QorTunerReading readingOf(int flags, double hz, int seq, std::optional<int> note = std::nullopt,
                          std::optional<int> octave = std::nullopt, double cents = 0) {
  QorTunerReading r;
  r.flags = flags;
  r.hz = hz;
  r.seq = seq;
  r.note = note;
  r.octave = octave;
  r.cents = cents;
  r.a4 = 440;
  return r;
}

class QorTunerControllerTest : public QorControllerEnv {
 protected:
  // Both wires are the same variant. The first is in use from the start; the second takes over
  // when a test sets testWireChoice to 1.
  void open(QorMockVariant variant = QorMockVariant::qor15) {
    first = std::make_shared<AnsweringPedalWire>(clock, variant);
    second = std::make_shared<AnsweringPedalWire>(clock, variant);
    openWires(first, second);
    (void)tunerState();
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    ASSERT_TRUE(container->read(qorTunerSupportedProvider));
    // Detection has its own traffic, so the record is emptied to let a test count from zero.
    first->heard.clear();
  }
  // The pedal's readings come from the test, one per read, the last one repeated.
  void script(std::vector<QorTunerReading> readings) {
    scripted = std::deque<QorTunerReading>(readings.begin(), readings.end());
    // Only the tuner read is answered from the script. At least one reading is required, because
    // the front is taken without a check for an empty queue.
    first->reply = [this](const Bytes& message) -> std::optional<Bytes> {
      if (message != Bytes{0x12, 0x3F}) return std::nullopt;
      const QorTunerReading next = scripted.front();
      // The last reading is never removed, so polling can go on for as long as a test likes.
      if (scripted.size() > 1) scripted.pop_front();
      return buildQorTunerReply(next);
    };
  }
  QorTunerController& tuner() { return container->notifier(qorTunerProvider); }
  QorTunerState tunerState() { return container->read(qorTunerProvider); }
  std::optional<bool> tunerOn() { return container->read(qorTunerOnProvider); }
  std::vector<std::string> writes() { return first->taken(0x11, 0x3E); }
  std::size_t reads() { return first->taken(0x12, 0x3F).size(); }
  void finishVoid(QCoro::Task<void> task, Millis wait = 30s) {
    auto done = begin(std::move(task));
    clock->advance(wait);
    EXPECT_TRUE(done->done);
  }
  // The result type needs a default value, which is returned when the task has not finished in the
  // given time.
  template <typename T>
  T finish(QCoro::Task<T> task, Millis wait = 30s) {
    auto done = begin(std::move(task));
    clock->advance(wait);
    EXPECT_TRUE(done->done);
    return done->value.value_or(T{});
  }

  std::shared_ptr<AnsweringPedalWire> first;
  std::shared_ptr<AnsweringPedalWire> second;
  std::deque<QorTunerReading> scripted;
};

TEST_F(QorTunerControllerTest, OpeningTheViewOpensThePedalsTunerAndFollowsItUntilItCloses) {
  open();
  auto opened = begin(tuner().openView());
  clock->advance(1s);
  ASSERT_TRUE(opened->done);
  EXPECT_EQ(writes(), (std::vector<std::string>{"11 3E 01"}));
  EXPECT_EQ(tunerOn(), true);
  EXPECT_TRUE(first->pedal->tunerOpen());
  EXPECT_FALSE(tunerState().opening);
  EXPECT_EQ(tunerState().error, std::nullopt);

  const std::size_t before = reads();
  clock->advance(800ms);
  // 800 ms at one read every 80 ms makes ten.
  EXPECT_EQ(reads() - before, 10u) << "every 80 ms over USB";
  EXPECT_GT(tunerState().polls, 5);

  first->heard.clear();
  auto closed = begin(tuner().closeView());
  clock->advance(2s);
  ASSERT_TRUE(closed->done);
  EXPECT_EQ(writes(), (std::vector<std::string>{"11 3E 00"}));
  EXPECT_EQ(tunerOn(), false) << "confirmed by a reading";
  const std::size_t after = reads();
  clock->advance(5s);
  // The five seconds would hold more than sixty polls if closing had left the loop running.
  EXPECT_EQ(reads(), after) << "no polls with the view closed";
}

TEST_F(QorTunerControllerTest, ATunerAlreadyOnIsFollowedWithoutAnOpenWrite) {
  open();
  first->pedal->setTunerOpen(true);
  // The flag must be set as well as the pedal: it tells the controller that the tuner is already
  // on.
  container->set(qorTunerOnProvider, std::optional<bool>(true));
  auto opened = begin(tuner().openView());
  // Done without any advance of the clock, so there was no confirmation to wait for.
  ASSERT_TRUE(opened->done);
  EXPECT_EQ(reads(), 1u) << "the first poll at once";
  clock->advance(400ms);
  EXPECT_EQ(writes(), std::vector<std::string>{});
  // The first read at once, then 400 / 80 = 5 more.
  EXPECT_EQ(reads(), 6u);
}

TEST_F(QorTunerControllerTest, AnOpenThePedalNeverConfirmsEndsWithTheErrorAndOneMorePoll) {
  open();
  // The pedal accepts the write, but its readings go on saying closed, so the open is never
  // confirmed.
  first->answers[{0x11, 0x3E, 0x01}] = {AnsweringPedalWire::Answer::ack, 0};
  script({readingOf(0, 0, 1)});
  EXPECT_EQ(finish(tuner().open()), (QorOpResult{false, "tuner not open", std::nullopt, QorOpCode::failed}));
  EXPECT_EQ(tunerState().error, QorTunerController::kNotOpen);

  first->heard.clear();
  auto view = begin(tuner().openView());
  clock->advance(3s);
  ASSERT_TRUE(view->done);
  EXPECT_EQ(reads(), 11u) << "ten to confirm, then one poll, which said closed: polling stopped";
  EXPECT_EQ(tunerState().error, QorTunerController::kNotOpen);
  clock->advance(3s);
  EXPECT_EQ(reads(), 11u);

  // Once more, with the pedal live by the time of the poll after the open.
  finishVoid(tuner().closeView(false));
  // Back to unknown, so that the next opening starts without a known state.
  container->set(qorTunerOnProvider, std::optional<bool>());
  // Ten closed readings use up the confirmation; the eleventh, with flags 0x03, answers the single
  // poll that follows.
  std::vector<QorTunerReading> readings(10, readingOf(0, 0, 1));
  readings.push_back(readingOf(0x03, 110, 2, 0, 2));
  script(readings);
  auto again = begin(tuner().openView());
  clock->advance(3s);
  ASSERT_TRUE(again->done);
  EXPECT_EQ(tunerState().error, std::nullopt) << "the live reading clears it";
  EXPECT_EQ(tunerOn(), true);
  const std::size_t following = reads();
  clock->advance(800ms);
  EXPECT_EQ(reads() - following, 10u) << "and polling goes on";
}

TEST_F(QorTunerControllerTest, AnOpenCutByAReconnectLeavesNothingInTheNewWiresState) {
  open();
  first->answers[{0x11, 0x3E, 0x01}] = {AnsweringPedalWire::Answer::ack, 0};
  script({readingOf(0, 0, 1)});
  auto opened = begin(tuner().openView());
  // Shorter than the confirmation takes, so the open is still waiting when the wire changes.
  clock->advance(300ms);
  ASSERT_TRUE(tunerState().opening) << "still waiting for the pedal to confirm";
  container->set(testWireChoice, 1);
  EXPECT_EQ(tunerState(), QorTunerState{});
  // Time for the old open to run out. Its late end must not put an error or the opening mark into
  // the new state.
  clock->advance(3s);
  ASSERT_TRUE(opened->done);
  EXPECT_EQ(tunerState(), QorTunerState{}) << "the new pedal was never asked";
  EXPECT_EQ(second->taken(0x11, 0x3E), std::vector<std::string>{});
  EXPECT_EQ(second->taken(0x12, 0x3F), std::vector<std::string>{});
}

TEST_F(QorTunerControllerTest, RefusalsSayWhatThePedalMeant) {
  open();
  // The same status 4 reads differently by operation: for opening the pedal is busy, for A4 its
  // tuner is closed.
  first->answers[{0x11, 0x3E, 0x01}] = {AnsweringPedalWire::Answer::nak, 4};
  first->answers[{0x11, 0x3E, 0x02}] = {AnsweringPedalWire::Answer::nak, 4};
  first->answers[{0x11, 0x3E, 0x04}] = {AnsweringPedalWire::Answer::nak, 2};
  EXPECT_EQ(finish(tuner().open()).message,
            "The pedal cannot open its tuner now (a dialog, an upload or the start screen is on its screen).");
  EXPECT_EQ(tunerState().error,
            "The pedal cannot open its tuner now (a dialog, an upload or the start screen is on its screen).");
  EXPECT_EQ(finish(tuner().setA4(441)).message, "A4 441 Hz: the pedal's tuner is closed");
  EXPECT_EQ(finish(tuner().setBypass(true)).message, "Bypass refused (value out of range)");
  EXPECT_EQ(tunerState().error, "Bypass refused (value out of range)");

  // A status without a text of its own is shown as its number.
  first->answers[{0x11, 0x3E, 0x01}] = {AnsweringPedalWire::Answer::nak, 7};
  EXPECT_EQ(finish(tuner().open()).message, "The pedal refused to open its tuner (status 7).");
  first->answers[{0x11, 0x3E, 0x01}] = {AnsweringPedalWire::Answer::silent, 0};
  EXPECT_EQ(finish(tuner().open(), 60s).message, "No answer from the pedal.");
}

TEST_F(QorTunerControllerTest, TheA4RangeIsTheFamilys) {
  open(QorMockVariant::emberCrateQor15);
  EXPECT_EQ(finish(tuner().setA4(446)), (QorOpResult{false, "A4 446 Hz is outside 435\u2013445 Hz", std::nullopt,
                                                     QorOpCode::failed}));
  // The range is checked before sending, so the pedal hears nothing.
  EXPECT_EQ(writes(), std::vector<std::string>{});

  // The first container has to go before a second pedal is opened in the same test.
  container.reset();
  open(QorMockVariant::qor15);
  first->pedal->setTunerOpen(true);
  clock->advance(1s);
  first->heard.clear();
  EXPECT_EQ(finish(tuner().setA4(446)), (QorOpResult{true, "A4 446 Hz", std::nullopt, QorOpCode::done}));
  // The value travels low byte first: 446 is 0x1BE, hence BE 01.
  EXPECT_EQ(writes(), (std::vector<std::string>{"11 3E 02 BE 01"}));
  EXPECT_EQ(first->pedal->tunerA4(), 446);
  EXPECT_EQ(reads(), 1u) << "read at once to show it";
}

TEST_F(QorTunerControllerTest, TheTorvane2IsClosedEvenUnseenAndAgainWhenSilent) {
  open(QorMockVariant::torvane2Qor15);
  finishVoid(tuner().closeView());
  EXPECT_EQ(writes(), (std::vector<std::string>{"11 3E 00"})) << "never seen open, closed all the same";

  first->heard.clear();
  first->answers[{0x11, 0x3E, 0x00}] = {AnsweringPedalWire::Answer::silent, 0};
  auto closing = begin(tuner().close());
  clock->advance(2min);
  ASSERT_TRUE(closing->done);
  // One first try and two repeats, each logged when it gets no answer.
  EXPECT_EQ(countLogged("11 3E op 0: noAck"), 3) << "sent again twice";
  EXPECT_EQ(closing->value->message, "Close: noAck");
}

TEST_F(QorTunerControllerTest, AClosedReadingDuringAnOpenLeavesTheFlagAlone) {
  open();
  first->answers[{0x11, 0x3E, 0x01}] = {AnsweringPedalWire::Answer::ack, 0};
  script({readingOf(0, 0, 1)});
  auto opening = begin(tuner().openView());
  clock->advance(150ms);
  ASSERT_TRUE(tunerState().opening);
  // This poll falls into the wait of the open and reads closed. It returns true, since the pedal
  // answered, but the flag stays unknown: a closed reading is normal until the open takes effect.
  auto poll = begin(tuner().pollOnce());
  clock->advance(100ms);
  EXPECT_EQ(poll->value, true);
  EXPECT_EQ(tunerOn(), std::nullopt);
  clock->advance(3s);
  EXPECT_TRUE(opening->done);
}

TEST_F(QorTunerControllerTest, TheBassAssistNamesLowNotesOnlyWhileTheViewIsOpen) {
  open();
  // Ten raw readings around 41.2 Hz (E1), live, no note named.
  std::vector<QorTunerReading> readings;
  // The values repeat 41.20, 41.22 and 41.24, a steady low tone, with rising sequence numbers.
  // Flags 0x01 mean live but without a named note.
  for (int i = 0; i < 12; ++i) readings.push_back(readingOf(0x01, 41.2 + 0.02 * (i % 3), i + 1));
  script(readings);
  // Steady readings alone do not start the assist when they come from the background check.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(finish(tuner().checkPedalTuner(), 100ms));
  EXPECT_EQ(tunerState().bassHz, std::nullopt) << "the view is closed";
  EXPECT_FALSE(tunerState().bassAssisted());

  // Filled again because the checks above have used up most of the readings.
  script(readings);
  container->set(qorTunerOnProvider, std::optional<bool>(true));
  auto view = begin(tuner().openView());
  clock->advance(2s);
  ASSERT_TRUE(tunerState().bassHz);
  EXPECT_TRUE(tunerState().bassAssisted());
  const std::optional<QorTunerNote> shown = tunerState().shownNote();
  ASSERT_TRUE(shown);
  // Notes count in semitones from A, so 0 is A and 7 is E.
  EXPECT_EQ(shown->note, 7) << "E";
  EXPECT_EQ(shown->octave, 1);
  EXPECT_EQ(tunerState().shownHz(), tunerState().bassHz);

  // A named note shows as the pedal gives it, and its frequency follows from note and cents.
  script({readingOf(0x03, 0, 50, 0, 4, 12.0)});
  // Time for at least two polls, so the new reading has surely arrived.
  clock->advance(200ms);
  ASSERT_TRUE(tunerState().shownNote());
  EXPECT_EQ(*tunerState().shownNote(), (QorTunerNote{12.0, 0, 4}));
  // The reading's own frequency is 0, so the one shown must come from the note: A4 plus 12 cents
  // is about 443.06 Hz.
  EXPECT_NEAR(*tunerState().shownHz(), 440.0 * std::pow(2.0, 12.0 / 1200.0), 1e-9);
  EXPECT_FALSE(tunerState().bassAssisted());
}

TEST_F(QorTunerControllerTest, TheBackgroundCheckNoticesATunerOpenedOnThePedal) {
  open();
  EXPECT_FALSE(container->read(qorTunerBlocksPresetsProvider));
  first->pedal->setTunerOpen(true);
  EXPECT_TRUE(finish(tuner().checkPedalTuner()));
  EXPECT_EQ(tunerOn(), true);
  // The flag set by the check is enough to block the presets, although the view was never opened.
  EXPECT_TRUE(container->read(qorTunerBlocksPresetsProvider));
  EXPECT_EQ(reads(), 1u);
  clock->advance(5s);
  EXPECT_EQ(reads(), 1u) << "nothing polls while the view is closed";

  // A new wire starts again from nothing.
  container->set(testWireChoice, 1);
  EXPECT_EQ(tunerOn(), std::nullopt);
  EXPECT_EQ(tunerState(), QorTunerState{});
}

}  // namespace
}  // namespace zumbralo::testing
