// The shed poll on the virtual NAM edition pedal, in virtual time: one timer for any number of
// pollers, the pace over USB, what stops the poll and what starts it again, and the shed rule.
#include <gtest/gtest.h>

#include "tests/state/nam/nam_store_env.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/nam/nam_shed.h"

namespace zumbralo::testing {
namespace {

// The shed request answered with these bits and flags.
FilterWire::Rule shedAnswer(int bits, int flags) {
  return [bits, flags](const std::string& frame) -> std::optional<std::optional<Bytes>> {
    if (!FilterWire::isMessage(frame, namShedRequest())) return std::nullopt;
    return std::optional<Bytes>(buildNamShedReply({bits, flags}));
  };
}

class NamShedTest : public NamStoreEnv {
 protected:
  void openShed(std::optional<int> bits = 5) {
    openNam(NamMockImage::m1l, true, false);
    mockStore().shedBits = bits;
    other->pedal->namStore()->shedBits = bits;
    connect();
  }
  NamShedNotifier& shed() { return container->notifier(namShedProvider); }
  int bits() { return container->read(namShedProvider); }
  int polls() { return filter->sentCount(namShedRequest()); }
  // Attaches one poller; the test then looks 100 ms after each tick, when the answer is in.
  void attachOne() {
    shed().attach();
    clock->advance(100ms);
  }
};

TEST_F(NamShedTest, TwoPollersShareOneTimerThatStopsWithTheLast) {
  openShed();
  shed().attach();
  attachOne();
  clock->advance(4s);
  EXPECT_EQ(polls(), 2) << "USB: every second tick, one timer";
  EXPECT_EQ(bits(), 5);
  shed().detach();
  clock->advance(4s);
  EXPECT_EQ(polls(), 4) << "still polled for the other view";
  shed().detach();
  clock->advance(10s);
  EXPECT_EQ(polls(), 4);
  shed().detach();
  EXPECT_EQ(shed().listeners(), 0) << "a detach too many does nothing";
}

TEST_F(NamShedTest, OverUsbTheFirstPollIsOnTheSecondTickOverBleOrAVirtualPedalOnTheFirst) {
  struct Case {
    const char* what;
    TransportKind kind;
    bool demo;
    int afterOneTick, afterTwo;
  };
  for (const Case c : {Case{"USB", TransportKind::usb, false, 0, 1}, Case{"BLE", TransportKind::ble, false, 1, 2},
                       Case{"virtual pedal", TransportKind::usb, true, 1, 2}}) {
    SCOPED_TRACE(c.what);
    openShed();
    container->set(transportKindProvider, c.kind);
    if (c.demo) container->set(qorDemoProvider, std::optional(QorMockVariant::namQorFx));
    attachOne();
    clock->advance(1s);
    EXPECT_EQ(polls(), c.afterOneTick);
    clock->advance(1s);
    EXPECT_EQ(polls(), c.afterTwo);
    shed().detach();
  }
}

// Over USB a poll every 2 s; each step looks 1.6 s after a poll, when even a silent one is over.
TEST_F(NamShedTest, WhatTheRepliesDo) {
  openShed();
  filter->rules.push_back(shedAnswer(3, 1));
  shed().attach();
  clock->advance(1600ms);
  const auto step = [this] { clock->advance(2s); };
  step();
  EXPECT_EQ(bits(), 3);
  EXPECT_TRUE(namShedOf(bits(), 7));
  EXPECT_TRUE(namShedOf(bits(), 8));
  EXPECT_FALSE(namShedOf(bits(), 4));

  // Flags bit 0 clear: nothing active, and the poll goes on.
  filter->rules.front() = shedAnswer(3, 0);
  step();
  EXPECT_EQ(bits(), 0);
  EXPECT_FALSE(shed().stopped());
  filter->rules.front() = shedAnswer(4, 1);
  step();
  EXPECT_EQ(bits(), 4);

  // Silence twice, an answer, silence twice: the count starts again; the third silence stops.
  filter->rules.front() = silentTo(namShedRequest());
  step();
  step();
  EXPECT_FALSE(shed().stopped());
  filter->rules.front() = shedAnswer(4, 1);
  step();
  filter->rules.front() = silentTo(namShedRequest());
  step();
  step();
  EXPECT_FALSE(shed().stopped());
  EXPECT_EQ(bits(), 4);
  step();
  EXPECT_TRUE(shed().stopped());
  EXPECT_EQ(bits(), 0);
  const int stoppedAt = polls();
  clock->advance(10s);
  EXPECT_EQ(polls(), stoppedAt) << "stopped: the timer ticks, nothing is asked";
  shed().detach();
}

TEST_F(NamShedTest, AFirmwareWithoutShedStateIsStoppedAtItsFirstAnswerUntilTheNextPedal) {
  openShed(std::nullopt);
  attachOne();
  clock->advance(2s);
  EXPECT_EQ(polls(), 1);
  EXPECT_TRUE(shed().stopped()) << "an E6D1 reply";
  clock->advance(6s);
  EXPECT_EQ(polls(), 1);

  // Another pedal: the poll starts again.
  other->pedal->namStore()->shedBits = 2;
  container->set(testWireChoice, 1);
  EXPECT_FALSE(shed().stopped());
  detect();
  clock->advance(4s);
  EXPECT_GE(other->sentCount(namShedRequest()), 1);
  EXPECT_EQ(bits(), 2);
  shed().detach();
}

TEST_F(NamShedTest, NoPollWhileTheStoreIsBusyOrWithoutTheOptionalBlocks) {
  openShed();
  attachOne();
  auto upload = begin(notifier().scanUsage());
  EXPECT_TRUE(store().busy);
  const int before = polls();
  clock->advance(4s);
  ASSERT_TRUE(store().busy);
  EXPECT_EQ(polls(), before);
  ASSERT_TRUE(test_support::runUntil(*clock, [&] { return upload->done; }, 10min));
  shed().detach();

  openNam(NamMockImage::m1l, false, false);
  connect();
  attachOne();
  clock->advance(10s);
  EXPECT_EQ(filter->sentCount(namShedRequest()), 0) << "neither delay, reverb nor cab IR";
  shed().detach();
}

TEST_F(NamShedTest, TheVirtualShedPedalAlternatesItsBits) {
  openWires(create(QorMockVariant::namQorShed, clock), create(QorMockVariant::namQorShed, clock));
  (void)container->read(namStoreProvider);
  detect();
  container->set(transportKindProvider, TransportKind::ble);
  std::vector<int> heard;
  Subscription listening = container->listen(namShedProvider, [&](const int*, const int& b) { heard.push_back(b); });
  shed().attach();
  clock->advance(30s);
  shed().detach();
  ASSERT_GE(heard.size(), 2u);
  EXPECT_NE(std::find(heard.begin(), heard.end(), 7), heard.end());
  EXPECT_NE(std::find(heard.begin(), heard.end(), 0), heard.end());
}

TEST(NamShedOf, EachBlockTypeHasItsBit) {
  struct Case {
    int bits, type;
    bool shed;
  };
  for (const Case c : {Case{7, 4, true}, Case{3, 4, false}, Case{2, 8, true}, Case{7, 2, false}, Case{1, 7, true},
                       Case{6, 7, false}, Case{7, 9, false}, Case{0, 8, false}}) {
    EXPECT_EQ(namShedOf(c.bits, c.type), c.shed) << c.bits << " " << c.type;
  }
}

}  // namespace
}  // namespace zumbralo::testing
