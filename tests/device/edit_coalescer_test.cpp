/*
 * Checks on a virtual clock how EditCoalescer paces sends that share a key: one in flight, at
 * least 45 ms between starts, and only the newest waiting submission kept. A test submits a key
 * with a callable; when the coalescer runs the callable, the fixture logs its name and time in
 * `starts`, and the submitter's answer lands in an Outcome. That answer is true for a send that
 * ran, false for a submission displaced or cleared, and an exception for a send that failed. Time
 * moves only when a test advances the clock. The last two tests take the coalescer from a
 * ProviderContainer to check who owns it and its clock.
 */
#include "zumbralo/device/edit_coalescer.h"

#include "zumbralo/runtime/clock_provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/device/link_health.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// What a submitter got back.
using Outcome = test_support::Outcome<bool>;

// The completer is taken by value, so the coroutine keeps its own copy; completing the copy held
// in the fixture's map resumes it.
QCoro::Task<void> sendUntil(Completer<void> finished) { co_await finished; }

QCoro::Task<void> sendNow() { co_return; }

QCoro::Task<void> failNow() {
  throw LinkBackoffException("the pedal is not answering (link lost): not sent");
  // Never reached, but it makes this function a coroutine: the exception ends up in the returned
  // task instead of leaving the call.
  co_return;
}

// Both references must outlive the coroutine; the fixture passes its own clock and its `running`
// counter, which the caller has already raised.
QCoro::Task<void> sendTaking(Clock& clock, Millis duration, int& inFlight) {
  co_await clock.sleep(duration);
  --inFlight;
}

QCoro::Task<void> failAfter(Clock& clock, Millis duration) {
  co_await clock.sleep(duration);
  throw LinkBackoffException("the pedal is not answering (link lost): not sent");
}

// An exception_ptr can only be examined by rethrowing it. Another exception type yields a fixed
// text, so the caller's comparison fails readably.
std::string messageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const LinkBackoffException& e) {
    return e.message();
  } catch (...) {
    return "another kind of error";
  }
}

// The coalescer in front of a pedal whose sends the test finishes, or that take a set time.
class EditCoalescerTest : public ::testing::Test {
 protected:
  struct Start {
    std::string what;
    Millis at;
    bool operator==(const Start&) const = default;
  };

  // A send that runs until the test calls finish(what).
  EditCoalescer::Send held(const std::string& what) {
    // The body runs when the coalescer starts the send, not at submit, so the logged time is the
    // start time.
    return [this, what] {
      record(what);
      Completer<void> finished;
      // Names must be unique within a test: a second send of the same name would replace this
      // completer, and finish() could no longer reach the first.
      inFlight[what] = finished;
      return sendUntil(finished);
    };
  }

  EditCoalescer::Send taking(const std::string& what, Millis duration) {
    return [this, what, duration] {
      record(what);
      // Counted before the task exists and lowered by sendTaking when the sleep ends, so
      // overlapping sends would push the maximum above 1. Sends made by held() are not counted.
      maxInFlight = std::max(maxInFlight, ++running);
      return sendTaking(clock, duration, running);
    };
  }

  // Throws if no send of that name has started. Tests read the submitter's outcome straight after
  // this call, without running the clock.
  void finish(const std::string& what) { inFlight.at(what).complete(); }

  // Ends every send a test left running, and those that start after them, so that no submitter
  // is left waiting.
  void TearDown() override {
    for (;;) {
      test_support::runUntilIdle(clock);
      // Unfinished sends are gathered first and completed afterwards, because completing one may
      // start another that adds itself to inFlight. The next pass picks that one up.
      std::vector<Completer<void>> running;
      for (const auto& [what, finished] : inFlight) {
        if (!finished.isCompleted()) running.push_back(finished);
      }
      if (running.empty()) return;
      for (auto& finished : running) finished.complete();
    }
  }

  Outcome& submit(EditKey key, EditCoalescer::Send send) {
    return submitTo(coalescer, std::move(key), std::move(send));
  }

  Outcome& submitTo(EditCoalescer& to, EditKey key, EditCoalescer::Send send) {
    // The vector holds shared pointers, so the returned reference stays valid when later
    // submissions make it grow.
    return *outcomes.emplace_back(test_support::start(sharedClock, to.submit(std::move(key), std::move(send))));
  }

  void record(const std::string& what) { starts.push_back({what, clock.now()}); }

  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  // Bound to the object above, so it must be declared after sharedClock.
  VirtualClock& clock = *sharedClock;
  EditCoalescer coalescer{sharedClock};
  std::vector<Start> starts;
  std::map<std::string, Completer<void>> inFlight;
  std::vector<std::shared_ptr<Outcome>> outcomes;
  int running = 0;
  int maxInFlight = 0;
};

TEST_F(EditCoalescerTest, AnIdleKeyIsSentBeforeSubmitReturns) {
  Outcome& a = submit("presetVolume", held("a"));
  EXPECT_EQ(starts, (std::vector<Start>{{"a", 0ms}}));
  EXPECT_FALSE(a.done);
  finish("a");
  EXPECT_EQ(a.value, true);
  EXPECT_EQ(coalescer.sent(), 1);
}

TEST_F(EditCoalescerTest, CompletionsAreNeverDeliveredFromInsideSubmit) {
  Outcome& a = submit("presetVolume", [] { return sendNow(); });
  EXPECT_FALSE(a.done) << "the send ended at once, but its submitter is told later";
  clock.flush();
  EXPECT_EQ(a.value, true);
}

TEST_F(EditCoalescerTest, OnlyTheNewestWaitingSubmissionIsSent) {
  Outcome& a = submit("presetVolume", held("a"));
  clock.advance(5ms);
  Outcome& b = submit("presetVolume", held("b"));
  clock.advance(5ms);
  Outcome& c = submit("presetVolume", held("c"));
  // Submitting c has already displaced b, but b hears of it only when the clock runs.
  EXPECT_FALSE(b.done);
  clock.flush();
  EXPECT_EQ(b.value, false);
  EXPECT_EQ(coalescer.superseded(), 1);

  clock.advance(10ms);  // 20: a ends, inside the gap
  finish("a");
  EXPECT_EQ(a.value, true);
  EXPECT_EQ(starts.size(), 1u);
  // Now at 44 ms. The gap counts from a's start at 0, not from its end at 20 ms, which would hold
  // c until 65 ms.
  clock.advance(24ms);
  EXPECT_EQ(starts.size(), 1u);
  clock.advance(1ms);  // 45 ms after a started
  EXPECT_EQ(starts, (std::vector<Start>{{"a", 0ms}, {"c", 45ms}}));
  EXPECT_FALSE(c.done);
  finish("c");
  EXPECT_EQ(c.value, true);
  EXPECT_EQ(coalescer.sent(), 2);
}

TEST_F(EditCoalescerTest, TheNextSendStartsAtTheEndOfTheSendOrOfTheGapWhicheverIsLater) {
  struct Case {
    Millis duration, nextStart;
  };
  // The expected start is the larger of the duration and 45 ms. With 0 ms the first send is over
  // before the second is submitted at 1 ms, yet the key stays held until 45 ms.
  for (const auto& c : {Case{100ms, 100ms}, Case{5ms, 45ms}, Case{45ms, 45ms}, Case{0ms, 45ms}}) {
    SCOPED_TRACE(c.duration.count());
    // A new coalescer per case keeps the previous case's gap from delaying this one; the clock
    // runs on, so times are taken relative to t0.
    EditCoalescer fresh(sharedClock);
    starts.clear();
    const Millis t0 = clock.now();
    submitTo(fresh, "presetBpm", taking("first", c.duration));
    clock.advance(1ms);
    submitTo(fresh, "presetBpm", taking("second", c.duration));
    clock.advance(500ms);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].at - t0, c.nextStart);
  }
}

TEST_F(EditCoalescerTest, DifferentKeysNeverWaitForEachOther) {
  submit("presetVolume", held("volume"));
  submit(EditKey{"param", 3, 12}, held("param"));
  submit(EditKey{"scene", 2}, held("scene"));
  EXPECT_EQ(starts, (std::vector<Start>{{"volume", 0ms}, {"param", 0ms}, {"scene", 0ms}}));
}

TEST_F(EditCoalescerTest, KeysAreComparedByValue) {
  submit(EditKey{"param", 3, 12}, held("first"));
  submit(EditKey{"param", 3, 12}, held("same key, built anew"));
  submit(EditKey{"param", 3, 13}, held("other parameter"));
  submit(EditKey{"globalLevel", 3}, held("other text"));
  submit(std::string("globalVolume"), held("text"));
  submit(EditKey{"globalVolume"}, held("one-member tuple"));
  // Six submissions give four starts. The two absent ones wait behind an equal key, which shows
  // that a rebuilt tuple matches its twin and that a plain text equals a one-member tuple.
  EXPECT_EQ(starts, (std::vector<Start>{
                        {"first", 0ms}, {"other parameter", 0ms}, {"other text", 0ms}, {"text", 0ms}}));
}

TEST_F(EditCoalescerTest, AFailingSendFailsOnlyItsOwnSubmission) {
  struct Case {
    std::string name;
    EditCoalescer::Send send;
  };
  const std::vector<Case> cases = {
      {"throws before it returns a task",
       []() -> QCoro::Task<void> {
         // This lambda is no coroutine, so the exception leaves the callable itself and there is
         // no task to await.
         throw LinkBackoffException("the pedal is not answering (link lost): not sent");
       }},
      {"fails at once", [] { return failNow(); }},
      {"fails later", [this] { return failAfter(clock, 10ms); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditCoalescer fresh(sharedClock);
    const Millis t0 = clock.now();
    Outcome& failed = submitTo(fresh, "midi-pedals", c.send);
    Outcome& next = submitTo(fresh, "midi-pedals", taking("next", 1ms));
    EXPECT_FALSE(failed.done);
    // A failed send still uses up its gap: the next one starts 45 ms after the failed start, even
    // when the failure came at once.
    clock.advance(45ms);
    ASSERT_TRUE(failed.exception);
    EXPECT_EQ(messageOf(failed.exception), "the pedal is not answering (link lost): not sent");
    EXPECT_EQ(starts.back(), (Start{"next", t0 + 45ms}));
    clock.advance(1ms);
    EXPECT_EQ(next.value, true);
  }
}

TEST_F(EditCoalescerTest, ClearDropsWaitingSubmissionsButNotTheSendInFlight) {
  Outcome& a = submit("presetVolume", held("a"));
  Outcome& b = submit("presetVolume", held("b"));
  Outcome& other = submit("presetBpm", held("bpm"));
  finish("bpm");
  coalescer.clear();
  // clear() answers the waiting submitter directly; no clock run is needed here.
  EXPECT_EQ(b.value, false);
  EXPECT_FALSE(a.done);
  EXPECT_EQ(other.value, true);

  clock.advance(10ms);
  finish("a");
  EXPECT_EQ(a.value, true);
  // At 10 ms both keys would still be inside the gap that began at 0 had clear() not cancelled it,
  // so both sends start at once.
  submit("presetVolume", held("c"));
  submit("presetBpm", held("bpm again"));
  EXPECT_EQ(starts.back(), (Start{"bpm again", 10ms})) << "the cancelled gap no longer holds the key";
  EXPECT_EQ(starts[starts.size() - 2], (Start{"c", 10ms}));
  EXPECT_EQ(coalescer.sent(), 4);
  EXPECT_EQ(coalescer.superseded(), 0) << "a cleared submission was not superseded";
  finish("c");
  finish("bpm again");
}

TEST_F(EditCoalescerTest, ClearOnAnUnusedCoalescerDoesNothing) {
  coalescer.clear();
  EXPECT_EQ(coalescer.sent(), 0);
  EXPECT_EQ(coalescer.superseded(), 0);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(EditCoalescerTest, ADraggedControlKeepsOneSendInFlightAndEndsOnTheLastValue) {
  // Submissions come every 5 ms from 0 to 245 ms. v0 starts at 0, v8 (the newest waiting) at 45
  // ms, v17 at 90 ms, and so on to v49 at 270 ms: 7 sent, 43 superseded.
  for (int i = 0; i < 50; ++i) {
    submit(EditKey{"param", 3, 12}, taking("v" + std::to_string(i), 30ms));
    clock.advance(5ms);
  }
  clock.advance(1s);
  EXPECT_EQ(maxInFlight, 1);
  EXPECT_EQ(starts.back().what, "v49");
  for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i].at - starts[i - 1].at, 45ms);
  const auto trues = std::count_if(outcomes.begin(), outcomes.end(),
                                   [](const std::shared_ptr<Outcome>& o) { return o->value == true; });
  const auto falses = std::count_if(outcomes.begin(), outcomes.end(),
                                    [](const std::shared_ptr<Outcome>& o) { return o->value == false; });
  EXPECT_EQ(trues, coalescer.sent());
  EXPECT_EQ(falses, coalescer.superseded());
  // A submission left without an answer would be in neither count, so the sum shows that all 50
  // were answered.
  EXPECT_EQ(trues + falses, 50);
  EXPECT_EQ(static_cast<int>(starts.size()), coalescer.sent());
}

TEST(EditCoalescerProvider, OneCoalescerOnTheContainersClockClearedWhenTheContainerGoes) {
  auto sharedClock = std::make_shared<VirtualClock>();
  VirtualClock& clock = *sharedClock;
  std::optional<bool> waiting;
  Completer<void> never;
  {
    ProviderContainer container({overrideClock(sharedClock)});
    auto coalescer = container.read(editCoalescerProvider);
    EXPECT_EQ(coalescer, container.read(editCoalescerProvider));
    EXPECT_EQ(coalescer->gap(), 45ms);
    auto waitFor = [](Completer<void> c) -> QCoro::Task<void> { co_await c; };
    detach(coalescer->submit("presetVolume", [waitFor, never] { return waitFor(never); }));
    // The coalescer and the result are parameters, not captures: the lambda object dies with this
    // statement while its coroutine is still suspended. That coroutine's copy also keeps the
    // coalescer alive past the container, so the waiting submission is released by the disposal,
    // not by a destructor.
    detach([](std::shared_ptr<EditCoalescer> c, std::optional<bool>& out) -> QCoro::Task<void> {
      out = co_await c->submit("presetVolume", [] () -> QCoro::Task<void> { co_return; });
    }(coalescer, waiting));
    // Well past the 45 ms gap, so only the unfinished send can be holding the second submission
    // back.
    clock.advance(100ms);
    EXPECT_FALSE(waiting) << "queued behind the send in flight";
  }
  clock.flush();
  EXPECT_EQ(waiting, false) << "disposing the container released the waiting submission";
  never.complete();  // lets the send in flight end, as a real one would
}

TEST(EditCoalescerProvider, TheCoalescerKeepsItsClockWhenItOutlivesTheContainer) {
  std::shared_ptr<EditCoalescer> coalescer;
  // Weak, so that the test watches the clock's lifetime without extending it.
  std::weak_ptr<Clock> clock;
  {
    ProviderContainer container(
        {clockProvider.overrideWith([](Ref&) -> std::shared_ptr<Clock> { return std::make_shared<VirtualClock>(); })});
    coalescer = container.read(editCoalescerProvider);
    clock = container.read(clockProvider);
  }
  ASSERT_FALSE(clock.expired()) << "the coalescer holds the clock it schedules on";
  std::optional<bool> sent;
  detach([](std::shared_ptr<EditCoalescer> c, std::optional<bool>& out) -> QCoro::Task<void> {
    out = co_await c->submit("presetVolume", []() -> QCoro::Task<void> { co_return; });
  }(coalescer, sent));
  // Lets the submission finish, which frees the coroutine's copy of the coalescer. Without this,
  // the reset below would not drop the last owner and the clock would live on.
  static_cast<VirtualClock&>(*clock.lock()).flush();
  EXPECT_EQ(sent, true);
  coalescer.reset();
  EXPECT_TRUE(clock.expired());
}

}  // namespace
}  // namespace zumbralo
