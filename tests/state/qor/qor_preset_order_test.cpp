// The controller's preset order: a write moves the app's names and current preset only once the
// pedal reads back the order it was asked for, on the virtual pedal as the wire, through the
// device service, and on a double that loses acknowledgements, refuses or keeps nothing.
#include <map>
#include <numeric>

#include "tests/state/qor/order_and_geq_pedal.h"
#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"

namespace zumbralo::testing {
namespace {

using Names = std::map<PresetRef, std::string>;

PresetRef user(int number) { return PresetRef{PresetBank::user, number}; }
PresetRef factory(int number) { return PresetRef{PresetBank::factory, number}; }

// The user preset at position `from` moved to the front, the others in their order.
std::vector<int> toFront(int from) {
  std::vector<int> order{from};
  for (int i = 0; i < 50; ++i) {
    if (i != from) order.push_back(i);
  }
  return order;
}

const Names kNames{
    {user(1), "Clean"}, {user(2), "Crunch"}, {user(3), "Lead"}, {user(5), "Solo"}, {factory(1), "Stock"}};

class PresetOrderTest : public QorControllerEnv {
 protected:
  enum class Wire { virtualPedal, deviceService };

  void open(Wire where, QorMockVariant variant = QorMockVariant::qor15) {
    container.reset();
    transports.clear();
    if (where == Wire::virtualPedal) {
      openVirtualWire(variant);
    } else {
      openDevice(variant);
      container->set(connectionStateProvider, true);
      container->read(deviceServiceProvider);
    }
  }
  MockQorPedal& virtualPedal(Wire where) {
    return where == Wire::virtualPedal ? *virtualWire : *transports.at(TransportKind::usb)->virtualPedal;
  }

  void detect() {
    auto done = begin(controller().detect());
    clock->advance(30s);
    ASSERT_TRUE(done->done);
  }

  // P03 is current and the pedal's last acknowledged select.
  void seed(PresetRef current = user(3)) {
    container->set(presetNamesProvider, kNames);
    container->set(currentPresetProvider, std::optional<PresetRef>(current));
    PresetSelector& selector = *container->read(presetSelectorProvider);
    selector.target = current;
    selector.acknowledged = current;
  }

  QorOpResult write(std::vector<int> order) {
    auto done = begin(controller().writePresetOrder(std::move(order)));
    clock->advance(30s);
    EXPECT_TRUE(done->done);
    doneAt = done->at;
    return done->value.value_or(QorOpResult{});
  }

  // When the last write ended.
  Millis doneAt{0};

  // Whether the names, the current preset and the last order moved.
  void expectUnmoved() {
    EXPECT_EQ(container->read(presetNamesProvider), kNames);
    EXPECT_EQ(container->read(currentPresetProvider), user(3));
    EXPECT_EQ(container->read(presetSelectorProvider)->acknowledged, user(3));
    EXPECT_EQ(container->read(qorLastPresetOrderProvider), std::nullopt);
  }
};

TEST_F(PresetOrderTest, AMoveRemapsTheNamesAndTheCurrentPresetAndTheNextMoveBuildsOnIt) {
  for (const Wire where : {Wire::virtualPedal, Wire::deviceService}) {
    SCOPED_TRACE(where == Wire::virtualPedal ? "the virtual pedal as the wire" : "through the device service");
    open(where);
    detect();
    ASSERT_TRUE(state().isQor());
    seed();
    // The names change while the move is marked, so their listeners know it is no user's choice.
    std::vector<bool> movingWhenNamed;
    Subscription named = container->listen(presetNamesProvider, [this, &movingWhenNamed](const Names*, const Names&) {
      movingWhenNamed.push_back(container->read(qorPresetMovingProvider));
    });

    const QorOpResult saved = write(toFront(2));
    EXPECT_EQ(saved, (QorOpResult{true, "Preset order saved on the pedal", std::nullopt, QorOpCode::done}));
    EXPECT_EQ(status(), "Preset order saved on the pedal");
    EXPECT_EQ(virtualPedal(where).order(), toFront(2));
    const Names moved{
        {user(1), "Lead"}, {user(2), "Clean"}, {user(3), "Crunch"}, {user(5), "Solo"}, {factory(1), "Stock"}};
    EXPECT_EQ(container->read(presetNamesProvider), moved);
    EXPECT_EQ(container->read(currentPresetProvider), user(1));
    EXPECT_EQ(container->read(presetSelectorProvider)->target, user(1));
    EXPECT_EQ(container->read(presetSelectorProvider)->acknowledged, user(1));
    EXPECT_EQ(movingWhenNamed, std::vector<bool>{true});
    EXPECT_FALSE(container->read(qorPresetMovingProvider));
    const std::optional<QorLastPresetOrder> last = container->read(qorLastPresetOrderProvider);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->order, toFront(2));
    EXPECT_EQ(last->at, QDateTime(QDate(2024, 5, 6), QTime(10, 4, 5)).addMSecs(doneAt.count()));

    // The editor's next order is relative to what it shows: swapping the first two is written as
    // the pedal's 0, 2, 1, and only the token of the order now on the pedal gets it through.
    std::vector<int> swap = qorOrderIdentity();
    std::swap(swap[0], swap[1]);
    ASSERT_TRUE(write(swap).ok);
    std::vector<int> expected = qorOrderIdentity();
    std::swap(expected[1], expected[2]);
    EXPECT_EQ(virtualPedal(where).order(), expected);
    EXPECT_EQ(container->read(presetNamesProvider).at(user(1)), "Clean");
    EXPECT_EQ(container->read(presetNamesProvider).at(user(2)), "Lead");
    EXPECT_EQ(container->read(currentPresetProvider), user(2));
    EXPECT_EQ(container->read(qorLastPresetOrderProvider)->order, swap);
  }
}

// 11 37 01, the token of the identity (83), then 2 0 1 3 … 49, in three frames of 19, 19, 16 bytes.
TEST_F(PresetOrderTest, TheWriteGoesOutAsTheseThreeFrames) {
  open(Wire::deviceService);
  detect();
  ASSERT_TRUE(write(toFront(2)).ok);
  std::vector<std::string> sent;
  for (const std::string& frame : transports.at(TransportKind::usb)->delivered) {
    const std::optional<QorFragment> fragment = QorProtocol::parseFragment(frame);
    if (fragment && fragment->count == 3) sent.push_back(frame);
  }
  EXPECT_EQ(sent,
            (std::vector<std::string>{
                "8080F00D0200030000010301010307000108030002000000010003000400050006000700080009000A000B000C000D000EF7",
                "8080F00A0D000300010103000F0100010101020103010401050106010701080109010A010B010C010D010E010F02000201F7",
                "8080F0020400030002010002020203020402050206020702080209020A020B020C020D020E020F03000301F7",
            }));
}

TEST_F(PresetOrderTest, RefusalsSendNothingAndMoveNothing) {
  std::vector<int> repeated = qorOrderIdentity();
  repeated[1] = 0;
  std::vector<int> short49 = toFront(2);
  short49.pop_back();
  struct Case {
    std::string what;
    std::optional<std::uint32_t> caps;  // none: not detected
    std::vector<int> order;
    QorOpResult expected;
  };
  const std::vector<Case> cases{
      {"49 entries", 0x10001, short49, {false, "not a valid order", std::nullopt, QorOpCode::failed}},
      {"a repeated entry", 0x10001, repeated, {false, "not a valid order", std::nullopt, QorOpCode::failed}},
      {"before a detection", std::nullopt, toFront(2),
       {false, "not connected / not probed", std::nullopt, QorOpCode::failed}},
      {"a firmware without the order", 0x1, toFront(2),
       {false, "this firmware cannot reorder presets (Qor 1.0 needed)", std::nullopt, QorOpCode::notOnFirmware}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    container.reset();
    pedal.received.clear();
    openScripted();
    OrderAndGeqPedal kept(pedal);
    if (c.caps) {
      pedal.info = qorInfo(*c.caps);
      detect();
    }
    seed();
    EXPECT_EQ(write(c.order), c.expected);
    EXPECT_TRUE(pedal.messages(0x12, 0x37).empty());
    EXPECT_TRUE(pedal.messages(0x11, 0x37).empty());
    EXPECT_EQ(kept.order(), qorOrderIdentity());
    expectUnmoved();
  }
}

TEST_F(PresetOrderTest, TheReadBackDecidesWhatTheWriteDid) {
  struct Case {
    std::string what;
    std::function<void(SlotKeepingPedal&, OrderAndGeqPedal&)> fault;
    QorOpResult expected;
    // Writes the pedal took in (a refused one is not; a lost acknowledgement's re-sends are the
    // same write).
    std::size_t writes = 1;
  };
  auto nak = [](int code) {
    return [code](SlotKeepingPedal& p, OrderAndGeqPedal&) { p.nakFor[0x37] = code; };
  };
  auto failed = [](std::string text) { return QorOpResult{false, std::move(text), std::nullopt, QorOpCode::failed}; };
  const std::vector<Case> cases{
      {"the acknowledgement lost, the order kept",
       [](SlotKeepingPedal& p, OrderAndGeqPedal&) { p.loseLastAck.insert(0x37); },
       {true, "Preset order saved on the pedal", std::nullopt, QorOpCode::done}},
      {"acknowledged, not kept",
       [](SlotKeepingPedal&, OrderAndGeqPedal& k) { k.ignored.insert({0x37, 0}); },
       failed("the pedal did not keep the new order")},
      {"refused: bad data", nak(2), failed("the pedal refused the order (bad data)"), 0},
      {"refused: busy", nak(3),
       failed("the pedal is busy (a save or factory reset screen is open, or it is writing to flash): try again"), 0},
      {"refused: changed meanwhile", nak(4),
       failed("the order on the pedal changed meanwhile: re-read and try again"), 0},
      {"refused: flash", nak(5), failed("the pedal could not save the new order to flash: try again"), 0},
      {"refused with another code", nak(6), failed("no answer from the pedal"), 0},
      {"no order to start from",
       [](SlotKeepingPedal&, OrderAndGeqPedal& k) {
         k.unanswered.insert({0x12, 0x37});
         k.publish();
       },
       {false, "no answer from the pedal (12 37)", std::nullopt, QorOpCode::noAnswer}, 0},
  };
  for (const bool device : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what + (device ? " (through the device service)" : ""));
      container.reset();
      transports.clear();
      SlotKeepingPedal* served = &pedal;
      if (device) {
        openDevice();
        container->read(deviceServiceProvider);
        served = transports.at(TransportKind::usb)->pedal.get();
      } else {
        openScripted();
      }
      served->received.clear();
      served->nakFor.clear();
      served->loseLastAck.clear();
      OrderAndGeqPedal kept(*served);
      served->info = qorInfo(0x10001);
      detect();
      seed();
      c.fault(*served, kept);
      EXPECT_EQ(write(toFront(2)), c.expected);
      if (c.expected.ok) {
        EXPECT_EQ(kept.order(), toFront(2));
        EXPECT_EQ(container->read(currentPresetProvider), user(1));
        EXPECT_EQ(container->read(qorLastPresetOrderProvider)->order, toFront(2));
      } else {
        expectUnmoved();
      }
      EXPECT_EQ(served->messages(0x11, 0x37).size(), c.writes);
    }
  }
}

// The editor's read whose reply comes 3.8 s late holds the order from before a move; the undo of
// that move, refused as busy and with its own read-back lost, must not take it for its read-back.
TEST_F(PresetOrderTest, TheLateReplyOfAnEarlierReadIsNoReadBackOfALaterWrite) {
  openDevice();
  container->set(connectionStateProvider, true);
  container->read(deviceServiceProvider);
  SlotKeepingPedal& served = *transports.at(TransportKind::usb)->pedal;
  OrderAndGeqPedal kept(served);
  served.info = qorInfo(0x10001);
  detect();
  seed();
  auto finish = [this](QCoro::Task<QorOpResult> task) {
    auto done = begin(std::move(task));
    EXPECT_TRUE(test_support::runUntil(*clock, [&done] { return done->done; }, 30s));
    return done->value.value_or(QorOpResult{});
  };

  const Millis asked = clock->now();
  served.replyDelay = 3800ms;
  auto read = begin(controller().readPresetOrder());
  clock->flush();
  ASSERT_EQ(served.messages(0x12, 0x37).size(), 1u);
  served.replyDelay = 20ms;
  clock->advance(2200ms);
  ASSERT_TRUE(read->done);
  EXPECT_EQ(*read->value, std::nullopt);

  ASSERT_TRUE(finish(controller().writePresetOrder(toFront(2))).ok);
  served.nakFor[0x37] = 3;
  kept.answersLeft[{0x12, 0x37}] = 1;
  const QorOpResult undo = finish(controller().writePresetOrder(qorOrderToIdentity(toFront(2))));
  EXPECT_LE(asked + 3800ms, clock->now()) << "the undo ended before the late reply came";
  EXPECT_EQ(undo, (QorOpResult{false,
                               "the pedal is busy (a save or factory reset screen is open, or it is writing to flash): "
                               "try again",
                               std::nullopt, QorOpCode::failed}));
  EXPECT_EQ(kept.order(), toFront(2));
  EXPECT_EQ(container->read(currentPresetProvider), user(1));
  EXPECT_EQ(container->read(presetNamesProvider).at(user(1)), "Lead");
  EXPECT_EQ(container->read(qorLastPresetOrderProvider)->order, toFront(2));
}

TEST_F(PresetOrderTest, AWriteWhoseWireIsReplacedMeanwhileMovesNothingOnTheNewPedal) {
  openScripted();
  OrderAndGeqPedal kept(pedal);
  pedal.info = qorInfo(0x10001);
  otherPedal.info = qorInfo(0x10001);
  detect();
  seed();
  auto done = begin(controller().writePresetOrder(toFront(2)));
  const Millis asked = clock->now();
  while (pedal.messages(0x11, 0x37).empty() && clock->now() - asked < 10s) clock->advance(1ms);
  ASSERT_FALSE(pedal.messages(0x11, 0x37).empty());
  container->set(testWireChoice, 1);
  clock->advance(10s);
  ASSERT_TRUE(done->done);
  // The old pedal took it and says so; the app's names now stand for another pedal's presets.
  EXPECT_TRUE(done->value->ok) << done->value->message;
  EXPECT_EQ(kept.order(), toFront(2));
  expectUnmoved();
  EXPECT_FALSE(container->read(qorPresetMovingProvider));
  EXPECT_FALSE(state().busy);
}

TEST_F(PresetOrderTest, TheOrderIsReadOnlyWhenThePedalHasItAndNoOperationRuns) {
  openScripted();
  OrderAndGeqPedal kept(pedal);
  pedal.info = qorInfo(0x10001);
  detect();
  ASSERT_TRUE(write(toFront(4)).ok);
  auto read = [this] {
    auto done = begin(controller().readPresetOrder());
    clock->advance(5s);
    EXPECT_TRUE(done->done);
    return done->value.value_or(std::nullopt);
  };
  const std::optional<QorPresetOrder> now = read();
  ASSERT_TRUE(now);
  EXPECT_EQ(now->order, toFront(4));

  // During another operation: nothing, and nothing sent.
  const std::size_t reads = pedal.messages(0x12, 0x37).size();
  QorOp slow = [this](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    co_await clock->sleep(20s);
    co_return QorOpResult{true, "", std::nullopt, QorOpCode::done};
  };
  auto running = begin(controller().runQorOp("Slow", slow));
  ASSERT_TRUE(state().busy);
  auto duringOp = begin(controller().readPresetOrder());
  ASSERT_TRUE(duringOp->done);
  EXPECT_EQ(*duringOp->value, std::nullopt);
  clock->advance(30s);
  ASSERT_TRUE(running->done);
  EXPECT_EQ(pedal.messages(0x12, 0x37).size(), reads);

  // Over a wire replaced during the read: nothing, the order is the old pedal's.
  otherPedal.info = qorInfo(0x10001);
  auto replaced = begin(controller().readPresetOrder());
  container->set(testWireChoice, 1);
  clock->advance(5s);
  ASSERT_TRUE(replaced->done);
  EXPECT_EQ(*replaced->value, std::nullopt);

  // A pedal without the feature is not asked.
  const std::size_t asked = otherPedal.messages(0x12, 0x37).size();
  otherPedal.info = qorInfo(0x1);
  detect();
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_EQ(otherPedal.messages(0x12, 0x37).size(), asked);
}

TEST_F(PresetOrderTest, TheSupportFollowsTheDetectedFirmware) {
  openScripted();
  EXPECT_FALSE(container->read(qorPresetOrderSupportedProvider));
  pedal.info = qorInfo(0x10001);
  detect();
  EXPECT_TRUE(container->read(qorPresetOrderSupportedProvider));
  pedal.info = qorInfo(0x1);
  detect();
  EXPECT_FALSE(container->read(qorPresetOrderSupportedProvider));
}

TEST_F(PresetOrderTest, ApplyingAnOrderMovesOnlyWhatMoved) {
  openScripted();
  // A factory preset stays current; user presets without a name leave their new place unnamed.
  seed(factory(1));
  qorApplyPresetOrder(*container, toFront(3));
  const Names moved{
      {user(2), "Clean"}, {user(3), "Crunch"}, {user(4), "Lead"}, {user(5), "Solo"}, {factory(1), "Stock"}};
  EXPECT_EQ(container->read(presetNamesProvider), moved);
  EXPECT_EQ(container->read(currentPresetProvider), factory(1));

  // A current user preset that keeps its place keeps the selector as it was, even when the
  // selector asks for another preset meanwhile.
  seed(user(7));
  container->read(presetSelectorProvider)->target = user(9);
  qorApplyPresetOrder(*container, toFront(3));
  EXPECT_EQ(container->read(currentPresetProvider), user(7));
  EXPECT_EQ(container->read(presetSelectorProvider)->target, user(9));
  EXPECT_EQ(container->read(presetSelectorProvider)->acknowledged, user(7));

  // A moved current preset takes only the selector references that named it.
  seed(user(2));
  container->read(presetSelectorProvider)->target = user(9);
  qorApplyPresetOrder(*container, toFront(1));
  EXPECT_EQ(container->read(currentPresetProvider), user(1));
  EXPECT_EQ(container->read(presetSelectorProvider)->target, user(9));
  EXPECT_EQ(container->read(presetSelectorProvider)->acknowledged, user(1));
}

TEST(PresetOrderFunctions, TheOrderBackToTheIdentityUndoesTheMove) {
  EXPECT_EQ(qorUserRef(0), user(1));
  EXPECT_EQ(qorUserRef(49), user(50));

  std::vector<int> back = qorOrderToIdentity(toFront(2));
  EXPECT_EQ(std::vector<int>(back.begin(), back.begin() + 4), (std::vector<int>{1, 2, 0, 3}));
  // A value the order lacks has no position.
  EXPECT_EQ(qorOrderToIdentity({1, 1, 0}), (std::vector<int>{2, 0, -1}));

  std::vector<int> reversed = qorOrderIdentity();
  std::reverse(reversed.begin(), reversed.end());
  for (const std::vector<int>& order : {toFront(2), toFront(49), reversed, qorOrderIdentity()}) {
    const std::vector<int> moved = qorOrderApply(qorOrderIdentity(), std::span<const int>(order));
    EXPECT_EQ(qorOrderApply(moved, std::span<const int>(qorOrderToIdentity(order))), qorOrderIdentity());
  }
}

}  // namespace
}  // namespace zumbralo::testing
