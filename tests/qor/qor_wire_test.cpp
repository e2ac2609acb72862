/*
 * Checks that a section run through the wire's exclusive access gets its arguments, and that its
 * result or error comes back to the caller. Each test starts a coroutine that runs until it sleeps
 * on a virtual clock, then advances the clock to let it finish and looks at what it left in local
 * variables. The wire here does not make sections wait for each other; it only counts them.
 */
#include "zumbralo/qor/qor_wire.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <stdexcept>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// A wire whose exclusive section only counts how often it is entered and left.
class CountingWire final : public QorWire {
 public:
  Broadcast<Bytes>& messages() override { return messages_; }
  QCoro::Task<void> sendFrame(std::string) override { co_return; }
  bool isMock() const override { return true; }

  int entered = 0;
  int left = 0;

 protected:
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override {
    ++entered;
    co_await section();
    // Reached only when the section ends normally. An exception leaves through the co_await, so a
    // failed section is counted as entered but not as left.
    ++left;
  }

 private:
  Broadcast<Bytes> messages_;
};

QCoro::Task<int> doubledLater(VirtualClock& clock, int value) {
  co_await clock.sleep(10ms);
  co_return value * 2;
}

QCoro::Task<int> refusedLater(VirtualClock& clock) {
  co_await clock.sleep(10ms);
  throw std::runtime_error("pedal busy");
}

TEST(QorWireExclusive, YieldsTheResultOfTheSectionRunWithItsArguments) {
  VirtualClock clock;
  CountingWire wire;
  std::optional<int> got;
  // The lambda object is gone after this statement while its coroutine is still suspended. It
  // therefore captures nothing and takes what it needs as parameters, which live in the
  // coroutine's frame.
  detach([](CountingWire& w, VirtualClock& c, std::optional<int>& out) -> QCoro::Task<void> {
    out = co_await w.exclusive(doubledLater, std::ref(c), 21);
  }(wire, clock, got));
  EXPECT_EQ(wire.entered, 1);
  EXPECT_FALSE(got);
  clock.advance(10ms);
  EXPECT_EQ(got, 42);
  EXPECT_EQ(wire.left, 1);
}

TEST(QorWireExclusive, AnErrorOfTheSectionReachesItsCaller) {
  VirtualClock clock;
  CountingWire wire;
  std::string error;
  bool voidDone = false;
  detach([](CountingWire& w, VirtualClock& c, std::string& out) -> QCoro::Task<void> {
    try {
      (void)co_await w.exclusive(refusedLater, std::ref(c));
    } catch (const std::runtime_error& e) {
      out = e.what();
    }
  }(wire, clock, error));
  // Starts while the first section is still asleep, so two sections are open at once. Advancing by
  // 10 ms ends both, the one of 5 ms and the one that throws.
  detach([](CountingWire& w, VirtualClock& c, bool& done) -> QCoro::Task<void> {
    co_await w.exclusive([](VirtualClock& c2) -> QCoro::Task<void> { co_await c2.sleep(5ms); }, std::ref(c));
    done = true;
  }(wire, clock, voidDone));
  clock.advance(10ms);
  EXPECT_EQ(error, "pedal busy");
  EXPECT_TRUE(voidDone);
  EXPECT_EQ(wire.entered, 2);
  EXPECT_EQ(wire.left, 1) << "the failed section propagated its error through the wire";
}

QCoro::Task<std::size_t> heldLater(std::shared_ptr<VirtualClock> clock, std::string text) {
  co_await clock->sleep(10ms);
  co_return text.size();
}

TEST(QorWireExclusive, ArgumentsThatOwnMemoryAreFreedOnce) {
  auto clock = std::make_shared<VirtualClock>();
  CountingWire wire;
  std::optional<std::size_t> got;
  detach([](CountingWire& w, std::shared_ptr<VirtualClock> c, std::optional<std::size_t>& out) -> QCoro::Task<void> {
    // Forty characters are more than common string implementations store in place, so the argument
    // owns heap memory.
    out = co_await w.exclusive(heldLater, c, std::string(40, 'x'));
  }(wire, clock, got));
  clock->advance(10ms);
  EXPECT_EQ(got, 40u);
  // Only the test's own pointer may remain; a copy left behind in a coroutine or section would
  // keep the count higher.
  EXPECT_EQ(clock.use_count(), 1);
}

}  // namespace
}  // namespace zumbralo
