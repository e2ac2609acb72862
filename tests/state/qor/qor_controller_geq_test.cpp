// The controller's Global EQ: the live EQ read after detection and written with its verdicts, the
// stored slots read, stored, renamed and recalled on a double that keeps them (the virtual pedal
// does not yet), the refusals that send nothing, and what a replaced wire may no longer store.
#include "tests/qor/qor_eq_fixture.h"
#include "tests/state/qor/order_and_geq_pedal.h"
#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/state/qor/qor_geq_state.h"

namespace zumbralo {

// Lets a failed comparison of two slot states print readable text, with a dash for a slot that was
// not read. GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the
// namespace of the type and not in the anonymous one below.
void PrintTo(const QorGeqSlotsState& state, std::ostream* os) {
  *os << state.info.text();
  for (const std::optional<QorGeqSlot>& entry : state.entries) *os << " | " << (entry ? entry->text() : "-");
}

namespace testing {
namespace {

// Assets with nothing but the EQ models filled in, taken from the same geqEqModels() that the
// expected values are built from, so both sides share one set of ranges and defaults.
std::shared_ptr<const DataAssets> eqAssets() {
  auto assets = std::make_shared<DataAssets>();
  assets->qorEqModels = geqEqModels();
  return assets;
}

// The defaults describe a pedal that has the Global EQ and its slots; tests pass another tag and
// caps2 to take features away or to look like another firmware.
QorInfo geqInfo(std::string version = "Qor1.0.4", std::uint32_t caps2 = 0x2000) {
  return QorInfo{1, std::move(version), 0x40001, 30, {}, caps2};
}

// The studio model with its first value set and the rest at their defaults. studio(true, -6) is
// the state whose payload is kStored, and the tests rely on that pairing.
QorGeqState studio(bool on, double bass) {
  QorGeqState state = QorGeqState::defaults(QorGeqModel::studio, geqEqModels(), on);
  state.values[0] = bass;
  return state;
}

// Bass -6 dB on: what the card stores.
const Bytes kStored{0x01, 0x00, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x32, 0x00, 0x64};

// These three build whole results, so an EXPECT_EQ against them checks the message and the code
// together and not just whether the operation went well.
QorOpResult done(std::string text) { return {true, std::move(text), std::nullopt, QorOpCode::done}; }
QorOpResult failed(std::string text) { return {false, std::move(text), std::nullopt, QorOpCode::failed}; }
QorOpResult notHere(std::string text) { return {false, std::move(text), std::nullopt, QorOpCode::notOnFirmware}; }

// Each case on the scripted wire and through the device service.
template <typename Case>
std::vector<std::pair<Case, bool>> withWires(const std::vector<Case>& cases) {
  // Holds copies of the cases, so the list does not depend on the vector passed in. All cases come
  // first on the scripted wire, then all again through the device service.
  std::vector<std::pair<Case, bool>> both;
  for (const bool device : {false, true}) {
    for (const Case& c : cases) both.emplace_back(c, device);
  }
  return both;
}

// Compared word for word with what the controller returns, so a change of its wording has to be
// made here too.
const std::string kNoGeq = "this firmware has no Global EQ (Qor 1.0 needed)";
const std::string kNoSlots = "this firmware has no Global EQ slots (Qor 1.0.4 needed)";

class GlobalEqTest : public QorControllerEnv {
 protected:
  // Queued before a container is opened, since the overrides are handed over when it is built. A
  // test that needs other assets changes this list and opens again.
  GlobalEqTest() { extraOverrides.push_back(dataAssetsProvider.overrideWithValue(eqAssets())); }

  // Runs a detection to its end on the virtual clock. A failed ASSERT here leaves this helper but
  // not the test that called it, so the checks after a call still run.
  void detect() {
    auto ended = begin(controller().detect());
    clock->advance(30s);
    ASSERT_TRUE(ended->done);
  }

  // Opens the scripted wire, or the device service, on a pedal of this info that keeps its Global
  // EQ, and detects it.
  void openKeeping(QorInfo info, bool device = false) {
    kept.reset();  // while its pedal still stands, and before a new one takes over the pedal's hook
    container.reset();
    transports.clear();
    if (device) {
      openDevice();
      container->set(connectionStateProvider, true);
      // Detection has not run yet, so the device service is read to bring it up first; the next
      // line needs its USB transport to be in the map, as at() throws without it.
      container->read(deviceServiceProvider);
      served = transports.at(TransportKind::usb)->pedal.get();
    } else {
      openScripted();
      served = &pedal;
    }
    // The scripted pedal outlives a single opening, so the messages and faults of the previous
    // case are dropped here. replyDelay is left as it is: a test that slows the pedal has to set
    // it back before it opens again.
    served->received.clear();
    served->nakFor.clear();
    served->loseLastAck.clear();
    // Has to be in place before detect(), because detection already reads the live EQ and that
    // answer must come from the pedal that keeps its values.
    kept = std::make_unique<OrderAndGeqPedal>(*served);
    served->info = std::move(info);
    detect();
  }

  template <typename T>
  T finish(QCoro::Task<T> task) {
    // Thirty seconds of virtual time cover the waits and timeouts of one operation. A task that
    // ends without a value gives T{}, which for an optional looks the same as a read that gave
    // nothing.
    auto ended = begin(std::move(task));
    clock->advance(30s);
    EXPECT_TRUE(ended->done);
    return ended->value.value_or(T{});
  }

  // The controller as the app sees it (the test double counts its Global EQ reads).
  QorController& qor() { return controller(); }

  // What the app would see at this moment, without asking the pedal: nothing when no EQ has been
  // read or when the value was cleared.
  std::optional<QorGeqState> live() { return container->read(qorGeqProvider); }
  std::optional<QorGeqSlotsState> slotsState() { return container->read(qorGeqSlotsProvider); }
  // Counts what has reached the pedal since openKeeping cleared the record. Two equal counts
  // around a call show that the call sent nothing.
  std::size_t sentToPedal() { return served->received.size(); }

  // The pedal of the last openKeeping.
  SlotKeepingPedal* served = &pedal;
  // Being a member of the derived fixture, it is destroyed before the pedals and transports of the
  // base, the same order that openKeeping keeps by hand.
  std::unique_ptr<OrderAndGeqPedal> kept;
};

TEST_F(GlobalEqTest, TheLiveEqIsReadAfterDetectionAndEachWriteIsJudgedByItsReadBack) {
  for (const bool device : {false, true}) {
    SCOPED_TRACE(device ? "through the device service" : "the virtual pedal as the wire");
    // Builds a new app state on a new virtual pedal and detects it. The reference it returns
    // belongs to that opening, so it must not be used after the next call.
    auto open = [this, device](QorMockVariant variant) -> MockQorPedal& {
      container.reset();
      transports.clear();
      if (device) {
        openDevice(variant);
        container->set(connectionStateProvider, true);
      } else {
        openVirtualWire(variant);
      }
      detect();
      return device ? *transports.at(TransportKind::usb)->virtualPedal : *virtualWire;
    };
    MockQorPedal& virtualPedal = open(QorMockVariant::qor15);
    // The test has not asked for the EQ yet; this one read is the one that detection makes.
    EXPECT_EQ(controller().geqReads, 1);
    EXPECT_EQ(live(), QorGeqState::defaults(QorGeqModel::studio, geqEqModels(), false));
    EXPECT_EQ(finish(controller().writeGlobalEq(studio(true, -6))), done("Global EQ saved on the pedal"));
    EXPECT_EQ(virtualPedal.geqPayload(), kStored);
    EXPECT_EQ(live(), studio(true, -6));

    // A firmware without the full model set refuses a stock-band model; the EQ read back stays.
    MockQorPedal& older = open(QorMockVariant::qor081);
    // Puts values other than the defaults on the pedal first, so that the refused write below has
    // something recognisable to leave untouched.
    ASSERT_TRUE(finish(controller().writeGlobalEq(studio(true, -6))).ok);
    EXPECT_EQ(finish(controller().writeGlobalEq(QorGeqState::defaults(QorGeqModel::bassEq, geqEqModels(), true))),
              failed("the pedal refused the Global EQ values (bad data)"));
    EXPECT_EQ(older.geqPayload(), kStored);
    EXPECT_EQ(live(), studio(true, -6));
  }
}

TEST_F(GlobalEqTest, AWriteThePedalDoesNotKeepOrAnswerIsAFailureUnlessTheReadBackMatches) {
  struct Case {
    std::string what;
    // Applied after openKeeping, so detection runs undisturbed and the fault meets just the write
    // under test.
    std::function<void(SlotKeepingPedal&, OrderAndGeqPedal&)> fault;
    QorOpResult expected;
  };
  // The read-back decides: matching values turn a lost acknowledgement into a success, and
  // differing values turn an acknowledged write into a failure. A refusal with code 3 ends as "no
  // answer", while code 2 has a text of its own in the tests below.
  const std::vector<Case> cases{
      {"the acknowledgement lost, the values kept",
       [](SlotKeepingPedal& p, OrderAndGeqPedal&) { p.loseLastAck.insert(0x3A); },
       done("Global EQ saved on the pedal")},
      {"acknowledged, not kept", [](SlotKeepingPedal&, OrderAndGeqPedal& k) { k.ignored.insert({0x3A, 0}); },
       failed("the pedal did not keep the Global EQ values")},
      {"refused with another code", [](SlotKeepingPedal& p, OrderAndGeqPedal&) { p.nakFor[0x3A] = 3; },
       failed("no answer from the pedal")},
  };
  for (const auto& [c, device] : withWires(cases)) {
    SCOPED_TRACE(c.what + (device ? " (through the device service)" : ""));
    openKeeping(geqInfo(), device);
    c.fault(*served, *kept);
    EXPECT_EQ(finish(controller().writeGlobalEq(studio(true, -6))), c.expected);
    const QorGeqState before = QorGeqState::defaults(QorGeqModel::studio, geqEqModels(), false);
    // After a failed write the app must go on showing what detection read, not the values it tried
    // to write.
    EXPECT_EQ(live(), c.expected.ok ? studio(true, -6) : before);
  }

  // The shown active slot follows the live EQ, under its own name.
  openKeeping(geqInfo());
  // Detection leaves the slot table unread, so without this call there would be no slots state for
  // the live write to update.
  ASSERT_TRUE(finish(controller().readGlobalEqSlots()));
  ASSERT_TRUE(finish(controller().writeGlobalEq(studio(true, -6))).ok);
  // Slot 0 is the active one, so its entry takes the new payload and keeps its name; the entry
  // beside it stays as the pedal gave it.
  EXPECT_EQ(slotsState()->entries[0], (QorGeqSlot{kStored, "EQ 1"}));
  EXPECT_EQ(slotsState()->entries[1], (QorGeqSlot{OrderAndGeqPedal::slotPayload(1), "EQ 2"}));
}

// A read whose reply comes 3.8 s late holds values the pedal has left since; a write of those
// values that the pedal refuses, with its own read-back lost, must not take that reply for its
// read-back.
TEST_F(GlobalEqTest, TheLateReplyOfAnEarlierReadIsNoReadBackOfALaterWrite) {
  openKeeping(geqInfo(), true);
  const QorGeqState detected = QorGeqState::defaults(QorGeqModel::studio, geqEqModels(), false);
  ASSERT_EQ(live(), detected);
  // The late reply will carry exactly the values that the write below sends. Taken for the
  // read-back, it would turn that refused write into a success.
  kept->setLive(kStored);
  const Millis asked = clock->now();
  served->replyDelay = 3800ms;
  auto read = begin(qor().readGlobalEq());
  // Lets the request go out while the delay is still 3.8 s; the shorter delay set below then holds
  // for later replies and not for this one.
  clock->flush();
  // One request from detection and one from the read just started.
  ASSERT_EQ(served->messages(0x12, 0x3A).size(), 2u);
  served->replyDelay = 20ms;
  // The read gives up within these 2.5 s, while its reply still has 1.3 s to go and so arrives
  // during the write.
  clock->advance(2500ms);
  ASSERT_TRUE(read->done);
  EXPECT_EQ(*read->value, std::nullopt);

  // The pedal goes back to its defaults, refuses the write and leaves the read-back unanswered, so
  // the late reply is the only one left that carries live EQ values.
  kept->setLive(qorGeqDefaultPayload());
  served->nakFor[0x3A] = 2;
  kept->unanswered.insert({0x12, 0x3A});
  kept->publish();
  auto written = begin(controller().writeGlobalEq(studio(true, -6)));
  ASSERT_TRUE(test_support::runUntil(*clock, [&written] { return written->done; }, 30s));
  // Without this check the test could pass on a write that ended early and never met the late
  // reply.
  EXPECT_LE(asked + 3800ms, clock->now()) << "the write ended before the late reply came";
  EXPECT_EQ(*written->value, failed("the pedal refused the Global EQ values (bad data)"));
  EXPECT_EQ(kept->live(), qorGeqDefaultPayload());
  EXPECT_EQ(live(), detected);
}

TEST_F(GlobalEqTest, WithoutTheFeatureOrTheModelsTheOperationsRefuseAndSendNothing) {
  struct Case {
    std::string what;
    QorInfo info;
    bool models;
    // What the live write, a slot store and the recall give; whether the reads give something.
    std::string write;
    std::string slotOps;
    // Recall has a column of its own because it also needs the EQ models: without them it is
    // refused, while the store and rename checks are left out for that case.
    std::string recall;
    bool liveRead;
  };
  const std::vector<Case> cases{
      {"no Global EQ", QorInfo{1, "Qor0.8", 0x1, 30, {}, 0x2000}, true, kNoGeq, kNoSlots, kNoSlots, false},
      {"no slots", geqInfo("Qor1.0", 0), true, "", kNoSlots, kNoSlots, true},
      {"the NAM engine", geqInfo("NAM0.9.5", 0x3000), true, "", kNoSlots, kNoSlots, false},
      {"the EQ models not loaded", geqInfo(), false, kNoGeq, "", kNoSlots, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the override queued by the constructor, so the one chosen for this case is the only
    // one for the assets.
    extraOverrides.clear();
    if (c.models) {
      extraOverrides.push_back(dataAssetsProvider.overrideWithValue(eqAssets()));
    } else {
      // Here loading the assets fails, so the pedal has the feature but the app has no models to
      // decode its values with.
      extraOverrides.push_back(dataAssetsProvider.overrideWith(
          [](Ref&) -> QCoro::Task<std::shared_ptr<const DataAssets>> { throw std::runtime_error("no assets"); }));
    }
    openKeeping(c.info);
    // Taken after openKeeping, because detection itself sends messages that must not count as sent
    // by the refused operations.
    const std::size_t before = sentToPedal();
    // Only a write the case expects to be refused is tried here, as one that went out would upset
    // the count compared below.
    if (!c.write.empty()) {
      EXPECT_EQ(finish(controller().writeGlobalEq(studio(true, -6))), notHere(c.write));
    }
    if (!c.slotOps.empty()) {
      EXPECT_EQ(finish(controller().writeGlobalEqSlot(0, kStored)), notHere(c.slotOps));
      EXPECT_EQ(finish(controller().renameGlobalEqSlot(0, "Live")), notHere(c.slotOps));
      EXPECT_EQ(finish(controller().readGlobalEqSlots()), std::nullopt);
    }
    EXPECT_EQ(finish(controller().recallGlobalEqSlot(0)), notHere(c.recall));
    EXPECT_EQ(sentToPedal(), before);
    // Comes after the count is compared, since a read that is supported does send a request.
    EXPECT_EQ(finish(qor().readGlobalEq()).has_value(), c.liveRead);
  }
}

TEST_F(GlobalEqTest, TheReadsGiveNothingWhileAnOperationRuns) {
  openKeeping(geqInfo());
  // Occupies the runner for 20 s of virtual time without sending anything to the pedal, so a
  // message seen meanwhile could only come from the reads.
  QorOp slow = [this](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    co_await clock->sleep(20s);
    co_return QorOpResult{true, "", std::nullopt, QorOpCode::done};
  };
  auto running = begin(controller().runQorOp("Slow", slow));
  ASSERT_TRUE(state().busy);
  const std::size_t before = sentToPedal();
  auto eq = begin(qor().readGlobalEq());
  auto table = begin(controller().readGlobalEqSlots());
  // The clock has not moved since the reads began, so being done here means they were turned away
  // at once and not queued behind the running operation.
  ASSERT_TRUE(eq->done && table->done);
  EXPECT_EQ(*eq->value, std::nullopt);
  EXPECT_EQ(*table->value, std::nullopt);
  EXPECT_EQ(sentToPedal(), before);
  // Lets the 20 s operation finish, so that none of it is still waiting when the test ends.
  clock->advance(30s);
  EXPECT_TRUE(running->done);
}

TEST_F(GlobalEqTest, TheSlotTableIsReadWithAllFourSlotsAndAnUnreadSlotStaysEmpty) {
  openKeeping(geqInfo());
  kept->unanswered.insert(qorGeqSlotRequest(1));
  kept->publish();
  const std::optional<QorGeqSlotsState> read = finish(controller().readGlobalEqSlots());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->info, kept->table());
  EXPECT_EQ(read->entries[0], (QorGeqSlot{OrderAndGeqPedal::slotPayload(0), "EQ 1"}));
  // One slot without an answer costs just its own entry; the slots after it are still read and the
  // table as a whole counts as read.
  EXPECT_EQ(read->entries[1], std::nullopt);
  EXPECT_EQ(read->entries[3], (QorGeqSlot{OrderAndGeqPedal::slotPayload(3), "EQ 4"}));
  EXPECT_EQ(slotsState(), read);
  // One request for the table and one for each of the four slots. The unanswered slot is among
  // them and was asked for once, not again.
  EXPECT_EQ(pedal.messages(0x12, 0x18).size(), 5u);

  // Without a table no slot is asked for and nothing is stored.
  container->set(qorGeqSlotsProvider, std::optional<QorGeqSlotsState>());
  kept->unanswered.insert({0x12, 0x18, 0x00});
  kept->publish();
  EXPECT_EQ(finish(controller().readGlobalEqSlots()), std::nullopt);
  // Five from the first read plus one for the table, which got no answer, so no slot request
  // followed.
  EXPECT_EQ(pedal.messages(0x12, 0x18).size(), 6u);
  EXPECT_EQ(slotsState(), std::nullopt);
}

TEST_F(GlobalEqTest, SlotStoresRenamesAndRecallsAreJudgedByWhatThePedalReadsBack) {
  using Op = std::function<QCoro::Task<QorOpResult>(QorController&)>;
  // The operations count slots from 0 and the messages from 1, so index 2 here is "slot 3" in the
  // expected texts.
  const Op store = [](QorController& c) { return c.writeGlobalEqSlot(2, kStored); };
  const Op rename = [](QorController& c) { return c.renameGlobalEqSlot(0, "Live"); };
  const Op recall = [](QorController& c) { return c.recallGlobalEqSlot(1); };
  using Fault = std::function<void(SlotKeepingPedal&, OrderAndGeqPedal&)>;
  const Fault none = [](SlotKeepingPedal&, OrderAndGeqPedal&) {};
  // The returned function runs long after this call, when its case comes up, so it holds its own
  // copy of the request.
  auto unanswered = [](Bytes request) {
    return [request](SlotKeepingPedal&, OrderAndGeqPedal& k) {
      k.unanswered.insert(request);
      k.publish();
    };
  };
  struct Case {
    std::string what;
    Op op;
    Fault fault;
    QorOpResult expected;
    // The slots state afterwards, and the live EQ (none: as detection read it).
    std::function<QorGeqSlotsState(QorGeqSlotsState)> after;
    std::optional<Bytes> live;
  };
  // The expected state is given as a change to the table read before the operation, so a case
  // names just the entry it touches and the comparison covers all the others too.
  const auto same = [](QorGeqSlotsState s) { return s; };
  const auto stored = [](QorGeqSlotsState s) { return s.withSlot(2, QorGeqSlot{kStored, "EQ 3"}); };
  // The payload with the byte at index 3 one higher, 0x01 in place of 0x00, to match skewedByte =
  // 3 in the case that uses it.
  Bytes skewed = kStored;
  ++skewed[3];
  // A read-back that differs makes the operation fail, and the app then shows what the pedal
  // really holds. A read-back that never comes leaves a success marked "not verified" and the
  // table as it was. Bad arguments are refused with a text that names the limit.
  const std::vector<Case> cases{
      {"store", store, none, done("Global EQ copied to slot 3"), stored, std::nullopt},
      // Unlike the live EQ's, a slot write's read-back does not stand in for a lost acknowledgement;
      // it still shows what the slot holds.
      {"store, its acknowledgement lost", store,
       [](SlotKeepingPedal& p, OrderAndGeqPedal&) { p.loseLastAck.insert(0x18); }, failed("no answer from the pedal"),
       stored, std::nullopt},
      {"store kept with a byte off", store, [](SlotKeepingPedal&, OrderAndGeqPedal& k) { k.skewedByte = 3; },
       failed("the pedal did not keep the values"),
       [skewed](QorGeqSlotsState s) { return s.withSlot(2, QorGeqSlot{skewed, "EQ 3"}); }, std::nullopt},
      {"store without a read-back", store, unanswered(qorGeqSlotRequest(2)),
       done("Global EQ copied to slot 3 (not verified)"), same, std::nullopt},
      {"store refused: bad data", store, [](SlotKeepingPedal& p, OrderAndGeqPedal&) { p.nakFor[0x18] = 2; },
       failed("the pedal refused it (bad data)"), same, std::nullopt},
      {"store refused otherwise", store, [](SlotKeepingPedal& p, OrderAndGeqPedal&) { p.nakFor[0x18] = 4; },
       failed("no answer from the pedal"), same, std::nullopt},
      {"store of a slot beyond the four", [](QorController& c) { return c.writeGlobalEqSlot(4, kStored); }, none,
       failed("slot: 4 is outside 0..3"), same, std::nullopt},
      {"store of a short payload", [](QorController& c) { return c.writeGlobalEqSlot(1, Bytes(9, 0)); }, none,
       failed("payload: needs 10 bytes (got 9)"), same, std::nullopt},
      {"rename", rename, none, done("Global EQ slot 1 renamed"),
       [](QorGeqSlotsState s) { return s.withSlot(0, QorGeqSlot{OrderAndGeqPedal::slotPayload(0), "Live"}); },
       std::nullopt},
      {"rename not kept", rename, [](SlotKeepingPedal&, OrderAndGeqPedal& k) { k.ignored.insert({0x18, 0x02}); },
       failed("the pedal did not keep the name"), same, std::nullopt},
      {"rename without a read-back", rename, unanswered(qorGeqSlotRequest(0)),
       done("Global EQ slot 1 renamed (not verified)"), same, std::nullopt},
      {"rename to a name the pedal cannot show", [](QorController& c) { return c.renameGlobalEqSlot(0, "Tab\t"); },
       none, failed("name: character outside 0x20..0x7E"), same, std::nullopt},
      {"recall", recall, none, done("Global EQ slot 2 recalled"),
       [](QorGeqSlotsState s) { return s.withActive(1); }, OrderAndGeqPedal::slotPayload(1)},
      {"recall not followed", recall, [](SlotKeepingPedal&, OrderAndGeqPedal& k) { k.ignored.insert({0x18, 0x03}); },
       failed("the pedal did not change the Global EQ slot"), same, std::nullopt},
      {"recall without the table", recall, unanswered({0x12, 0x18, 0x00}),
       done("Global EQ slot 2 recalled (not verified)"), same, OrderAndGeqPedal::slotPayload(1)},
  };
  for (const auto& [c, device] : withWires(cases)) {
    SCOPED_TRACE(c.what + (device ? " (through the device service)" : ""));
    openKeeping(geqInfo(), device);
    // Read before the fault is set, so the starting table is complete and the fault can hit only
    // the operation and its read-backs.
    const std::optional<QorGeqSlotsState> before = finish(controller().readGlobalEqSlots());
    ASSERT_TRUE(before);
    const std::optional<QorGeqState> liveBefore = live();
    c.fault(*served, *kept);
    EXPECT_EQ(finish(c.op(controller())), c.expected);
    EXPECT_EQ(slotsState(), c.after(*before));
    // Recall is the one operation here that changes the live EQ. The stores go to slots that are
    // not active, and a rename of the active slot touches no values.
    if (c.live) {
      EXPECT_EQ(live(), decodeQorGeqPayload(*c.live, geqEqModels()));
    } else {
      EXPECT_EQ(live(), liveBefore);
    }
  }
}

// 11 18 01 02 and the ten bytes; 11 18 02 00 04 "Live"; 11 18 03 01. The virtual pedal takes them
// without keeping them yet, so nothing can be read back.
TEST_F(GlobalEqTest, TheSlotWritesGoOutAsTheseFrames) {
  openDevice(QorMockVariant::qor15);
  container->set(connectionStateProvider, true);
  detect();
  PedalTransport& transport = *transports.at(TransportKind::usb);
  // Marks where detection's frames end, so only those of the three operations are looked at.
  const std::size_t before = transport.delivered.size();
  // The virtual pedal keeps its slots, so every write also reads back as made.
  EXPECT_EQ(finish(controller().writeGlobalEqSlot(2, kStored)), done("Global EQ copied to slot 3"));
  EXPECT_EQ(finish(controller().renameGlobalEqSlot(0, "Live")), done("Global EQ slot 1 renamed"));
  EXPECT_EQ(finish(controller().recallGlobalEqSlot(1)), done("Global EQ slot 2 recalled"));
  std::vector<std::string> writes;
  for (std::size_t i = before; i < transport.delivered.size(); ++i) {
    const std::optional<QorFragment> fragment = QorProtocol::parseFragment(transport.delivered[i]);
    // Keeps the writes, which begin with 0x11, and drops the read requests between them. Looking
    // at the first payload byte is enough because each of these writes fits in one frame.
    if (fragment && !fragment->payload.empty() && fragment->payload[0] == 0x11) {
      writes.push_back(transport.delivered[i]);
    }
  }
  EXPECT_EQ(writes, (std::vector<std::string>{
                        "8080F0020700010000000E0101010800010002000100000F040000000000000000030200000604F7",
                        "8080F0070500010000000901010108000200000004040C060907060605F7",
                        "8080F00E0A0001000000040101010800030001F7",
                    }));
}

// The old pedal answers slowly; meanwhile the new one is detected and its slots read. What the
// old pedal then answers must not land on the new pedal's values.
TEST_F(GlobalEqTest, AnOperationWhoseWireIsReplacedMeanwhileStoresNothingOnTheNewState) {
  using Op = std::function<QCoro::Task<bool>(QorController&)>;
  // Each operation is reduced to a bool so that reads and writes share one loop: for a read
  // whether it gave something, for a write whether it went well.
  const std::vector<std::pair<std::string, Op>> ops{
      {"live read", [](QorController& c) -> QCoro::Task<bool> { co_return (co_await c.readGlobalEq()).has_value(); }},
      {"slots read",
       [](QorController& c) -> QCoro::Task<bool> { co_return (co_await c.readGlobalEqSlots()).has_value(); }},
      {"live write",
       [](QorController& c) -> QCoro::Task<bool> { co_return (co_await c.writeGlobalEq(studio(true, -6))).ok; }},
      {"slot store",
       [](QorController& c) -> QCoro::Task<bool> { co_return (co_await c.writeGlobalEqSlot(2, kStored)).ok; }},
      {"rename", [](QorController& c) -> QCoro::Task<bool> { co_return (co_await c.renameGlobalEqSlot(2, "Old")).ok; }},
      {"recall", [](QorController& c) -> QCoro::Task<bool> { co_return (co_await c.recallGlobalEqSlot(1)).ok; }},
  };
  for (const auto& [what, op] : ops) {
    SCOPED_TRACE(what);
    container.reset();
    OrderAndGeqPedal newPedal(otherPedal);
    newPedal.setLive(OrderAndGeqPedal::slotPayload(3));
    otherPedal.info = geqInfo();
    // The previous round left the pedal at 1 s, and the set-up here needs quick answers again.
    pedal.replyDelay = 20ms;
    openKeeping(geqInfo());
    // The old pedal on slot 2, whose EQ and table differ from the new one's.
    ASSERT_TRUE(finish(controller().recallGlobalEqSlot(1)).ok);
    ASSERT_TRUE(finish(controller().readGlobalEqSlots()));
    // From here the old pedal needs a full second, longer than the whole detection and slots read
    // on the new one.
    pedal.replyDelay = 1s;

    auto ended = begin(op(controller()));
    // Gives the operation time to send its first request to the old pedal before the wire is
    // switched.
    clock->advance(1ms);
    container->set(testWireChoice, 1);
    auto detected = begin(controller().detect());
    clock->advance(300ms);
    ASSERT_TRUE(detected->done);
    auto slotsRead = begin(controller().readGlobalEqSlots());
    clock->advance(300ms);
    ASSERT_TRUE(slotsRead->done);
    // 1 + 300 + 300 ms have passed, less than the old pedal's second. If the operation had already
    // ended, the test would prove nothing about late answers.
    ASSERT_FALSE(ended->done);
    const std::optional<QorGeqState> newLive = live();
    const std::optional<QorGeqSlotsState> newSlots = slotsState();
    ASSERT_EQ(newLive, decodeQorGeqPayload(OrderAndGeqPedal::slotPayload(3), geqEqModels()));
    ASSERT_TRUE(newSlots);

    // Now the old pedal's answers come in, with the new pedal's values already in place to be
    // overwritten by mistake.
    clock->advance(30s);
    ASSERT_TRUE(ended->done);
    // The old pedal answered; the writes say how it went there, the reads give nothing.
    EXPECT_EQ(*ended->value, !what.ends_with("read"));
    EXPECT_EQ(live(), newLive);
    EXPECT_EQ(slotsState(), newSlots);
    container->set(testWireChoice, 0);
  }
}

// The app state is disposed while each write waits for its read-back, which comes afterwards: the
// write ends as a failure and stores nothing (the disposed container throws on any use).
TEST_F(GlobalEqTest, AWriteWhileTheAppStateIsDisposedUpdatesNoProvider) {
  using Write = std::function<QCoro::Task<QorOpResult>(QorController&)>;
  const std::vector<std::pair<std::string, Write>> writes{
      {"live write", [](QorController& c) { return c.writeGlobalEq(studio(true, -6)); }},
      {"slot store", [](QorController& c) { return c.writeGlobalEqSlot(2, kStored); }},
      {"rename", [](QorController& c) { return c.renameGlobalEqSlot(2, "Old"); }},
      {"recall", [](QorController& c) { return c.recallGlobalEqSlot(1); }},
  };
  for (const auto& [what, write] : writes) {
    SCOPED_TRACE(what);
    // Quick answers for opening and detection; the 1 s set below then stretches the read-back
    // alone.
    pedal.replyDelay = 20ms;
    openKeeping(geqInfo());
    pedal.replyDelay = 1s;
    auto ended = begin(write(controller()));
    // The acknowledgement arrives within these 100 ms, but the reply to the read-back takes a
    // second, so the write is caught between the two.
    clock->advance(100ms);
    ASSERT_FALSE(ended->done);
    ASSERT_EQ(pedal.received.back().at(0), 0x12) << "the write was taken and its read-back asked for";
    // Disposed and not destroyed: the object still stands, so a late use would throw and show up
    // as an error on the task.
    container->dispose();
    clock->advance(30s);
    ASSERT_TRUE(ended->done);
    // The end of the app state reaches the caller as an ordinary failed result, not as an
    // exception.
    EXPECT_EQ(ended->error, "");
    EXPECT_EQ(ended->value, failed("the app state is gone"));
  }
}

TEST_F(GlobalEqTest, TheValuesEmptyWhenThePedalOrItsFirmwareTagChangesAndOnlyThen) {
  openKeeping(geqInfo());
  ASSERT_TRUE(live());
  ASSERT_TRUE(finish(controller().readGlobalEqSlots()));

  // An operation of the runner and a new detection of the same firmware leave them.
  QorOp nothing = [](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> { co_return QorOpResult{}; };
  finish(controller().runQorOp("Nothing", nothing));
  // A value the pedal does not hold. With the pedal's EQ reply also removed, it can only still be
  // there after the detection if nothing cleared it.
  container->set(qorGeqProvider, std::optional(studio(true, 3)));
  pedal.replies.erase({0x12, 0x3A});
  detect();
  EXPECT_EQ(live(), studio(true, 3));
  EXPECT_TRUE(slotsState());

  // Another firmware tag on the same pedal.
  pedal.info = geqInfo("Qor1.0.5");
  // The EQ reply is still missing, so the cleared value is not filled in again and the clearing
  // can be seen.
  detect();
  EXPECT_EQ(live(), std::nullopt);
  EXPECT_EQ(slotsState(), std::nullopt);

  // A disconnect.
  kept->publish();
  // The replies are back, so this detection fills the live EQ again and the reset below has
  // something to clear.
  detect();
  ASSERT_TRUE(finish(controller().readGlobalEqSlots()));
  ASSERT_TRUE(live());
  controller().reset();
  EXPECT_EQ(live(), std::nullopt);
  EXPECT_EQ(slotsState(), std::nullopt);
}

TEST(QorGeqSlotsState, ACopyReplacesOneEntryOrTheActiveSlotAndKeepsTheRest) {
  const QorGeqSlotsState state{
      QorGeqSlotsInfo{1, 4, 16, 0, 0},
      {QorGeqSlot{Bytes(10, 1), "A"}, std::nullopt, QorGeqSlot{Bytes(10, 3), "C"}, std::nullopt}};
  // withSlot and withActive return changed copies; the const original is then used to check that
  // the other entries and the info were carried over.
  const QorGeqSlotsState filled = state.withSlot(1, QorGeqSlot{Bytes(10, 2), "B"});
  EXPECT_EQ(filled.entries[1], (QorGeqSlot{Bytes(10, 2), "B"}));
  EXPECT_EQ(filled.entries[0], state.entries[0]);
  EXPECT_EQ(filled.info, state.info);
  EXPECT_EQ(filled.withSlot(0, std::nullopt).entries[0], std::nullopt);
  // Valid indexes are 0 to 3. One past the end throws and is not dropped quietly.
  EXPECT_THROW((void)state.withSlot(4, std::nullopt), std::out_of_range);

  const QorGeqSlotsState moved = state.withActive(2);
  EXPECT_EQ(moved.info, (QorGeqSlotsInfo{1, 4, 16, 2, 0}));
  EXPECT_EQ(moved.entries, state.entries);
}


// ---- the pedal's pushes ----

TEST_F(GlobalEqTest, TheStatePushSetsTheTunerFlagAndOnlyAKnownGlobalEqFollowsIt) {
  openKeeping(geqInfo());
  struct Case {
    // An empty tuner expectation means that the push was ignored altogether, as the flag is
    // emptied before each push.
    std::string why;
    std::optional<QorGeqState> known;
    Bytes push;
    std::optional<bool> tuner;
    std::optional<bool> geqOn;
    bool logs;
  };
  // In the fourth byte, bit 0 is the tuner and bit 1 the Global EQ: 0x03 has both on, 0x02 the EQ
  // alone, 0x01 the tuner alone. A log line is due only when the push changes the known on flag,
  // which here is the 0x01 case.
  const std::vector<Case> cases = {
      {"nothing known yet: only the tuner", std::nullopt, {0x12, 0x3E, 0x01, 0x03}, true, std::nullopt, false},
      {"the same on flag", studio(true, -6), {0x12, 0x3E, 0x01, 0x02}, false, true, false},
      {"switched off on the pedal", studio(true, -6), {0x12, 0x3E, 0x01, 0x01}, true, false, true},
      {"protocol version 0", studio(true, -6), {0x12, 0x3E, 0x00, 0x00}, std::nullopt, true, false},
      {"too short", studio(true, -6), {0x12, 0x3E, 0x01}, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    container->set(qorTunerOnProvider, std::optional<bool>());
    container->set(qorGeqProvider, c.known);
    const std::size_t lines = linkLog().size();
    qorApplyStatePush(*container, c.push);
    EXPECT_EQ(container->read(qorTunerOnProvider), c.tuner);
    EXPECT_EQ(live() ? std::optional<bool>(live()->on) : std::nullopt, c.geqOn);
    if (c.known && live()) {
      EXPECT_EQ(live()->values, c.known->values) << "only the on flag changes";
    }
    EXPECT_EQ(linkLog().size(), lines + (c.logs ? 1 : 0));
  }
  EXPECT_TRUE(logged("changed on the pedal: Global EQ off"));

  // Before a pedal is known nothing is taken.
  container.reset();
  // Opened but not detected, so a well-formed push that was taken above must be dropped here.
  openScripted();
  qorApplyStatePush(*container, {0x12, 0x3E, 0x01, 0x03});
  EXPECT_EQ(container->read(qorTunerOnProvider), std::nullopt);
}

TEST_F(GlobalEqTest, TheSlotsPushMovesTheActiveSlotAndReadsTheGlobalEqAgain) {
  openKeeping(geqInfo());
  const std::optional<QorGeqSlotsState> read = finish(controller().readGlobalEqSlots());
  ASSERT_TRUE(read);
  ASSERT_EQ(read->info.active, 0);
  // A push has the same layout as the reply to a table request, so it is built from the table just
  // read with another active slot.
  const auto pushOf = [&](int active) { return buildQorGeqSlotsInfoReply(read->info.withActive(active)); };

  const int reads = controller().geqReads;
  qorApplyGeqSlotsPush(*container, pushOf(0));
  EXPECT_EQ(controller().geqReads, reads) << "the slot that is already active";

  qorApplyGeqSlotsPush(*container, pushOf(2));
  EXPECT_EQ(slotsState()->info.active, 2);
  EXPECT_EQ(slotsState()->entries, read->entries);
  EXPECT_TRUE(logged("changed on the pedal: Global EQ slot 3 \"EQ 3\""));
  // The read has been started by the time the push handler returns; advancing the clock afterwards
  // lets it finish before the next push.
  EXPECT_EQ(controller().geqReads, reads + 1);
  clock->advance(5s);

  // Makes slot 1 look unread, to see that the active slot still moves there and the log line does
  // without a name.
  container->set(qorGeqSlotsProvider, std::optional<QorGeqSlotsState>(slotsState()->withSlot(1, std::nullopt)));
  qorApplyGeqSlotsPush(*container, pushOf(1));
  EXPECT_TRUE(logged("changed on the pedal: Global EQ slot 2")) << "a slot not read has no name to give";
  EXPECT_EQ(slotsState()->text(), "G-EQ slots v1 n=4 nameMax=" + std::to_string(read->info.nameMax) +
                                      " active=2 [EQ 1, , EQ 3, EQ 4]");
  clock->advance(5s);

  const int before = controller().geqReads;
  // Both malformed pushes differ from valid ones in one way, a wrong slot count and a missing
  // rest, and the first also names a new active slot, so taking it would show.
  Bytes badHeader = pushOf(3);
  badHeader[4] = 9;  // nine slots
  qorApplyGeqSlotsPush(*container, badHeader);
  qorApplyGeqSlotsPush(*container, {0x12, 0x18, 0x00, 0x01});
  EXPECT_EQ(slotsState()->info.active, 1) << "malformed pushes are dropped";
  EXPECT_EQ(controller().geqReads, before);
}

TEST_F(GlobalEqTest, TheSlotsPushNeedsTheFourSlotsAndSlotsOnceRead) {
  openKeeping(geqInfo("Qor1.0", 0));
  EXPECT_TRUE(container->read(qorGeqSupportedProvider));
  EXPECT_FALSE(container->read(qorGeqSlotsSupportedProvider));
  QorGeqSlotsState known;
  // Put there by hand, since this pedal has no slots to read. The push is then ignored for lack of
  // the feature and not for lack of a table.
  container->set(qorGeqSlotsProvider, std::optional<QorGeqSlotsState>(known));
  qorApplyGeqSlotsPush(*container, buildQorGeqSlotsInfoReply(known.info.withActive(3)));
  EXPECT_EQ(slotsState()->info.active, 0) << "a pedal without slots";

  openKeeping(geqInfo());
  EXPECT_TRUE(container->read(qorGeqSlotsSupportedProvider));
  // This pedal does have slots but their table was never read, so the push must neither invent a
  // state nor start a read of the EQ.
  const int reads = controller().geqReads;
  qorApplyGeqSlotsPush(*container, buildQorGeqSlotsInfoReply(known.info.withActive(3)));
  EXPECT_EQ(slotsState(), std::nullopt) << "never read: nothing to update";
  EXPECT_EQ(controller().geqReads, reads);
}

}  // namespace
}  // namespace testing
}  // namespace zumbralo
