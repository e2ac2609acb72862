// Tempo and tap tempo on the real controller: the 12 2C reads on the virtual pedal and on the
// scripted pedal, the 11 2C and 11 2D writes on the scripted pedal that keeps the tempo it is
// sent, all in virtual time. Then the change detector and the tempo card: when a tempo change
// counts as the app's own, how long the card stays, and the fast polling while the tempo moves.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/state/qor/qor_tempo_state.h"

namespace zumbralo {

// gtest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of the
// printed type. An absent delay prints as "-", and of the reading only its presence is shown: {120
// BPM, delay 500, read, pending}.
inline void PrintTo(const QorTempo& t, std::ostream* os) {
  *os << "{" << t.bpm << " BPM, delay " << (t.delayMs ? std::to_string(*t.delayMs) : "-") << ", "
      << (t.tap ? "read" : "unread") << (t.pending ? ", pending}" : "}");
}
// The flag prints as 1 or 0 and the code as its enum number. The optional third member is not
// printed, so two results that differ only there look the same in a failure message.
inline void PrintTo(const QorOpResult& r, std::ostream* os) {
  *os << "{" << r.ok << ", \"" << r.message << "\", code " << static_cast<int>(r.code) << "}";
}

}  // namespace zumbralo

namespace zumbralo::testing {
namespace {

// With this bit missing from the capability mask, a tempo request ends as notOnFirmware and a tap
// returns nothing.
constexpr std::uint32_t kTapCap = 0x200;

// Builds a pedal reading. The delay is an integer division, so it is cut and not rounded: 140 BPM
// gives 428 ms and 130 gives 461. A bpm of 0 would divide by zero. The counter is what the change
// detector compares, and flag 1 is what makes the card show as tapping.
QorTapInfo reading(int bpm, std::uint32_t counter, int flags = 0) {
  QorTapInfo tap;
  tap.version = 1;
  tap.flags = flags;
  tap.bpm = bpm;
  tap.delayMs = 60000 / bpm;
  tap.byte8 = 26;
  tap.changeCount = counter;
  return tap;
}

// The plain controller: its tempo polls are the real ones.
Override plainController() {
  return qorControllerProvider.overrideWith([] { return std::make_unique<QorController>(); });
}

class TempoTest : public QorControllerEnv {
 protected:
  void SetUp() override { extraOverrides.push_back(plainController()); }

  // The scripted pedal with tap tempo at 120 BPM, counter 7, detected.
  void openTapPedal(std::uint32_t caps = 0x1 | kTapCap) {
    openScripted();
    pedal.info = qorInfo(caps);
    pedal.tap = reading(120, 7);
    // The second pedal answers once a test sets testWireChoice to 1. Its tempo and counter differ
    // from the first pedal's, so a value carried across the switch would show.
    otherPedal.info = qorInfo(caps);
    otherPedal.tap = reading(90, 1);
    detect();
  }
  // Moves virtual time on by 20 s and leaves one 12 2C read in the wire's log, which tests that
  // count reads have to allow for. A failing ASSERT here leaves this helper but not the calling
  // test.
  void detect() {
    auto done = begin(qor().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
  }

  QorController& qor() { return container->notifier(qorControllerProvider); }
  std::optional<QorTempo> tempo() { return container->read(qorTempoProvider); }
  bool measuring() { return container->read(qorTapMeasuringProvider); }
  bool fast() { return container->read(qorTempoFastPollProvider); }
  std::optional<QorTempoOverlay> card() { return container->read(qorTempoOverlayProvider); }

  // Uses up one second of virtual time whatever the reply takes, so a test that measures from the
  // reading's arrival must subtract the rest. False stands for a poll that gave way and for one
  // without a usable reading.
  bool poll(bool force = false) {
    auto done = begin(qor().pollTempo(force));
    clock->advance(1s);
    EXPECT_TRUE(done->done);
    return done->value.value_or(false);
  }
  // Two seconds cover the write, its read-back and the second look 40 ms later. ASSERT cannot be
  // used in a function that returns a value, so an unfinished task yields a recognisable failed
  // result instead of an empty optional being read.
  QorOpResult finish(QCoro::Task<QorOpResult> task) {
    auto done = begin(std::move(task));
    clock->advance(2s);
    EXPECT_TRUE(done->done);
    return done->value.value_or(QorOpResult{false, "unfinished", std::nullopt, QorOpCode::failed});
  }

  // When the scripted link took the first frame of each app message that begins with these bytes.
  std::vector<Millis> sentAt(std::uint8_t family, std::uint8_t op) {
    std::vector<Millis> times;
    for (const ScriptedQorWire::Sent& s : wire->sent) {
      const Bytes& p = s.fragment.payload;
      // Only the first fragment of a message carries the two leading bytes, so the index check
      // counts a split message once and keeps payload bytes of later fragments from matching by
      // chance.
      if (s.fragment.index == 0 && p.size() >= 2 && p[0] == family && p[1] == op) times.push_back(s.at);
    }
    return times;
  }
  // Counts what reached the first pedal; writes to the other pedal have to be looked up there.
  std::vector<Bytes> tempoWrites() { return pedal.messages(0x11, 0x2C); }
  std::size_t tapWrites() { return pedal.messages(0x11, 0x2D).size(); }
};

// ---- reads ----

TEST_F(TempoTest, TheVirtualPedalsReadingIsShownAndItsReadBackConfirmsAWrite) {
  for (const bool device : {false, true}) {
    SCOPED_TRACE(device ? "through the device service" : "the virtual pedal as the wire");
    // Both passes need a new container and an empty transport map; otherwise the frame count
    // further down could include the first pass.
    container.reset();
    transports.clear();
    if (device) {
      openDevice(QorMockVariant::qor15);
      container->set(connectionStateProvider, true);
    } else {
      openVirtualWire(QorMockVariant::qor15);
    }
    detect();
    ASSERT_TRUE(tempo() && tempo()->tap);
    // The reading is copied from the actual value, so this comparison checks the other three
    // fields; the reading's own BPM is checked on its own next.
    EXPECT_EQ(tempo(), (QorTempo{120, 500, tempo()->tap, false}));
    EXPECT_EQ(tempo()->tap->bpm, 120);

    // The pedal applies 11 2C, so the read-back confirms the write.
    const QorOpResult result = finish(qor().requestTempo(130));
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.code, QorOpCode::done);
    EXPECT_FALSE(logged("Tempo: pedal reports 120 BPM, expected 130"));
    EXPECT_EQ(tempo()->bpm, 130);
    EXPECT_FALSE(tempo()->pending);
    if (device) {
      const std::vector<std::string>& sent = transports.at(TransportKind::usb)->frames;
      // 130 is 0x82 and the tempo goes low byte first. A count of exactly one per frame also shows
      // that a confirmed write is not sent again.
      for (const std::string& frame : QorProtocol::frames(Bytes{0x11, 0x2C, 0x82, 0x00})) {
        EXPECT_EQ(std::count(sent.begin(), sent.end(), frame), 1) << frame;
      }
    }
    EXPECT_TRUE(poll());
    EXPECT_EQ(tempo()->bpm, 130) << "the pedal keeps the tempo written";
    EXPECT_FALSE(tempo()->pending);
  }
}

TEST_F(TempoTest, APollGivesWayUnlessForcedAndNeverStoresWithoutAReading) {
  openTapPedal();
  ASSERT_TRUE(tempo());
  EXPECT_EQ(tempo()->bpm, 120) << "the detection polls the tempo";

  pedal.tap = reading(100, 8);
  // A preset load makes an ordinary poll return false and leave the 100 BPM reading unread, so the
  // forced poll after it is the one that brings it in.
  container->set(presetLoadingProvider, true);
  EXPECT_FALSE(poll());
  EXPECT_TRUE(poll(true)) << "a forced poll does not give way to a preset load";
  EXPECT_EQ(tempo()->bpm, 100);
  container->set(presetLoadingProvider, false);

  // An unreadable reply and no reply at all leave the tempo as it was.
  pedal.replies[qorTapInfoRequest()] = Bytes{0x12, 0x2C, 0x01};
  EXPECT_FALSE(poll());
  pedal.replies[qorTapInfoRequest()] = Bytes{0x12, 0x00};
  // The request gets nothing that begins with 12 2C, so the poll has to end by itself. It gets ten
  // seconds here instead of the helper's one.
  auto unanswered = begin(qor().pollTempo());
  clock->advance(10s);
  ASSERT_TRUE(unanswered->done);
  EXPECT_FALSE(*unanswered->value);
  EXPECT_EQ(tempo()->bpm, 100);
  // The running flag must fall after a failed poll too.
  EXPECT_FALSE(qor().tempoPollRunning());
}

TEST_F(TempoTest, AReadingPutsTheDelayIntoTheDlyBlockAndTheBpmIntoThePreset) {
  struct Case {
    std::string what;
    QorTapInfo tap;
    ParameterValues parameters;
    std::optional<Number> dlyTime;
  };
  // A parameter set with the delay block under key 7: entry 1 is the time the poll may rewrite,
  // entry 0 a neighbour that must keep its 50.
  auto dly = [](Number time) {
    ParameterValues values;
    OrderedMap<std::int64_t, Number> block;
    block.set(0, Number(50));
    block.set(1, time);
    values.set(7, block);
    return values;
  };
  QorTapInfo synced = reading(140, 9);
  synced.scope = 0;
  synced.presetBpm = 140;
  synced.syncNote = 4;
  synced.syncFlags = 0x3;
  // Differs from the synced reading only in bit 0x2 of the sync flags, so that bit alone decides
  // between the note index 4 and the 428 ms.
  QorTapInfo linkedNotFollowing = synced;
  linkedNotFollowing.syncFlags = 0x1;
  const std::vector<Case> cases{
      {"a plain delay: milliseconds", reading(140, 9), dly(Number(500)), Number(428)},
      {"a delay that follows the tempo: the note index", synced, dly(Number(500)), Number(4)},
      {"a sync link that does not follow: milliseconds", linkedNotFollowing, dly(Number(500)), Number(428)},
      {"the same value as a real number stays as it is", reading(140, 9), dly(Number(428.0)), Number(428.0)},
      {"no DLY block: nothing", reading(140, 9), ParameterValues(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    container.reset();
    openTapPedal();
    container->set(currentParametersProvider, c.parameters);
    // Starts at 120 so that the 140 expected at the end can only come from the poll. It is
    // expected in each case, also where the reading leaves presetBpm unset.
    container->set(currentPresetStateProvider,
                   std::optional<DecodedPresetState>(DecodedPresetState(false, 80, 120, {}, {}, 0, 0)));
    pedal.tap = c.tap;
    EXPECT_TRUE(poll());
    const ParameterValues after = container->read(currentParametersProvider);
    const auto* block = after.find(7);
    if (c.dlyTime) {
      ASSERT_TRUE(block && block->find(1));
      EXPECT_EQ(*block->find(1), *c.dlyTime);
      EXPECT_EQ(*block->find(0), Number(50)) << "the other parameters stay";
    } else {
      // A reading must not create a delay block that the preset lacks.
      EXPECT_EQ(block, nullptr);
    }
    EXPECT_EQ(container->read(currentPresetStateProvider)->presetBpm, 140);
  }
}

// ---- writes ----

TEST_F(TempoTest, ARequestIsClampedWrittenAndConfirmedByItsReadBack) {
  struct Case {
    int asked;
    int written;
    Bytes frame;
  };
  // Low byte first: 260 is 0x0104 and goes out as 04 01, 40 is 0x28, and 133 is 0x85 with a zero
  // high byte. The first two cases are the clamps at either end of the range.
  for (const Case& c : {Case{300, 260, {0x11, 0x2C, 0x04, 0x01}}, Case{10, 40, {0x11, 0x2C, 0x28, 0x00}},
                        Case{133, 133, {0x11, 0x2C, 0x85, 0x00}}}) {
    SCOPED_TRACE(c.asked);
    container.reset();
    // The write check below compares the whole list, so it must hold this case's frame alone.
    pedal.received.clear();
    openTapPedal();
    auto done = begin(qor().requestTempo(c.asked));
    // The delay is still the 500 ms of the last reading here. The new one, 230 ms for 260 BPM,
    // 1500 for 40 or 451 for 133, comes with the result.
    EXPECT_EQ(tempo(), (QorTempo{c.written, 500, tempo()->tap, true})) << "shown at once, pending";
    clock->advance(2s);
    ASSERT_TRUE(done->done);
    const std::string delay = std::to_string(60000 / c.written);
    const std::string bpm = std::to_string(c.written);
    EXPECT_EQ(*done->value, (QorOpResult{true, "Tempo " + bpm + " BPM, delay " + delay + " ms", std::nullopt,
                                         QorOpCode::done}));
    EXPECT_EQ(tempoWrites(), std::vector<Bytes>{c.frame});
    EXPECT_TRUE(logged("tempo " + bpm + " BPM (delay " + delay + " ms)"));
    EXPECT_EQ(tempo()->bpm, c.written);
    EXPECT_FALSE(tempo()->pending);
  }
}

TEST_F(TempoTest, RequestsDuringAWriteAreCoalescedIntoTheNewest) {
  openTapPedal();
  // Holds the first write open for 50 ms, so the two requests made after 5 ms find it running.
  pedal.ackDelay = 50ms;
  // Asks for the tempo the pedal already has; it is sent all the same.
  auto first = begin(qor().requestTempo(120));
  clock->advance(5ms);
  auto second = begin(qor().requestTempo(125));
  auto third = begin(qor().requestTempo(130));
  EXPECT_EQ(tempo()->bpm, 130);
  EXPECT_TRUE(tempo()->pending);
  clock->advance(3s);
  ASSERT_TRUE(first->done && second->done && third->done);
  EXPECT_EQ(tempoWrites(), (std::vector<Bytes>{{0x11, 0x2C, 120, 0}, {0x11, 0x2C, 130, 0}})) << "125 never sent";
  const QorOpResult last{true, "Tempo 130 BPM, delay 461 ms", std::nullopt, QorOpCode::done};
  // The first caller gets the result of the newest write as well, not that of its own 120, so all
  // three tasks finish together with one answer.
  EXPECT_EQ(*first->value, last);
  EXPECT_EQ(*second->value, last);
  EXPECT_EQ(*third->value, last);
  EXPECT_EQ(tempo()->bpm, 130);
  EXPECT_FALSE(tempo()->pending);
  EXPECT_FALSE(logged("tempo 125 BPM"));
}

TEST_F(TempoTest, AStaleReadingDuringAWriteShowsThePendingBpmAndTouchesNothingElse) {
  openTapPedal();
  ParameterValues dly;
  OrderedMap<std::int64_t, Number> block;
  block.set(1, Number(500));
  dly.set(7, block);
  container->set(currentParametersProvider, dly);
  container->set(currentPresetStateProvider,
                 std::optional<DecodedPresetState>(DecodedPresetState(false, 80, 120, {}, {}, 0, 0)));
  // Both read-backs still show the tempo from before the write.
  pedal.readBackLag = 2;
  // The first read-back and the one 40 ms later both say 120, which makes the request fail
  // although the pedal took the write.
  const QorOpResult result = finish(qor().requestTempo(130));
  EXPECT_EQ(result, (QorOpResult{false, "Tempo: pedal reports 120 BPM, expected 130", std::nullopt, QorOpCode::failed}));
  EXPECT_EQ(sentAt(0x12, 0x2C).size(), 3u) << "the detection's poll, the read-back and the one 40 ms later";
  ASSERT_TRUE(tempo());
  EXPECT_EQ(tempo()->bpm, 130);
  EXPECT_TRUE(tempo()->pending);
  // The two values live side by side: the BPM shown is the pending 130, while the stored reading
  // is the pedal's stale 120. The delay parameter and the preset must not follow either of them
  // yet.
  EXPECT_EQ(tempo()->tap->bpm, 120);
  EXPECT_EQ(*container->read(currentParametersProvider).find(7)->find(1), Number(500));
  EXPECT_EQ(container->read(currentPresetStateProvider)->presetBpm, 120);
  EXPECT_TRUE(logged("Tempo: pedal reports 120 BPM, expected 130"));
  EXPECT_EQ(status(), "Tempo: pedal reports 120 BPM, expected 130");

  // The next reading, with no write running, is the pedal's word.
  EXPECT_TRUE(poll());
  EXPECT_EQ(tempo()->bpm, 130);
  EXPECT_FALSE(tempo()->pending);
}

TEST_F(TempoTest, ARefusedBusyOrUnsupportedWriteSaysWhy) {
  // Refused by the pedal: the pending value stays until a reading replaces it.
  openTapPedal();
  pedal.nakFor[0x2C] = 2;
  const std::string refused = "Tempo 130 BPM refused (outside 40\u2013260 BPM)";
  EXPECT_EQ(finish(qor().requestTempo(130)), (QorOpResult{false, refused, std::nullopt, QorOpCode::failed}));
  EXPECT_EQ(status(), refused);
  EXPECT_TRUE(logged(refused));
  EXPECT_EQ(tempo()->bpm, 130);
  EXPECT_TRUE(tempo()->pending);

  // Another operation runs: nothing is sent and the last reading shows again.
  container.reset();
  openTapPedal();
  // Holds the operation slot for one second of virtual time. A request begun meanwhile is turned
  // away as busy, and the two seconds that finish() advances let this one end as well.
  QorOp slow = [clock = clock](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    co_await clock->sleep(1s);
    co_return QorOpResult{true, "slow done", std::nullopt, QorOpCode::done};
  };
  auto op = begin(qor().runQorOp("Slow", slow));
  EXPECT_EQ(finish(qor().requestTempo(130)),
            (QorOpResult{false, "busy: another operation is running", std::nullopt, QorOpCode::busy}));
  EXPECT_TRUE(tempoWrites().empty());
  // The 130 shown in advance is taken back, because nothing was sent that a later reading could
  // confirm. A refusal by the pedal, above, keeps it pending.
  EXPECT_EQ(tempo()->bpm, 120);
  EXPECT_FALSE(tempo()->pending);
  EXPECT_TRUE(op->done);

  // No tap tempo on this firmware.
  container.reset();
  // The mask has bit 0x1 but not the tap tempo bit.
  openTapPedal(0x1);
  EXPECT_EQ(finish(qor().requestTempo(130)),
            (QorOpResult{false, "this firmware has no tap tempo", std::nullopt, QorOpCode::notOnFirmware}));
  EXPECT_EQ(qor().tapTempo(), std::nullopt);
  EXPECT_FALSE(poll(true));
  // Longer than the 1250 ms before a read-back and the 2 s of measuring, so a timer started by the
  // tap would have shown itself by now.
  clock->advance(3s);
  EXPECT_TRUE(pedal.messages(0x11, 0x2C).empty());
  EXPECT_EQ(tapWrites(), 0u);
  EXPECT_FALSE(measuring());
  EXPECT_EQ(tempo(), std::nullopt);
}

// ---- taps ----

TEST_F(TempoTest, TheThirdTapGivesAnEstimateAndATapWithin80msIsSentButNotCounted) {
  openTapPedal();
  // What shows when each tap reaches the pedal: the estimate is shown first.
  std::vector<int> shownAtTap;
  // Runs as each message reaches the pedal and notes the pending BPM, or 0 if none is pending. It
  // holds a reference to a local vector, which is why the hook is cleared after use.
  pedal.afterMessage = [this, &shownAtTap](const Bytes& m) {
    if (m == Bytes{0x11, 0x2D}) shownAtTap.push_back(tempo() && tempo()->pending ? tempo()->bpm : 0);
  };
  const Millis start = clock->now();
  EXPECT_EQ(qor().tapTempo(), std::nullopt);
  EXPECT_TRUE(measuring());
  clock->advance(500ms);
  EXPECT_EQ(tapWrites(), 1u);
  EXPECT_EQ(qor().tapTempo(), std::nullopt);
  clock->advance(500ms);
  // The first tap gives no interval and the second gives one, too few for an estimate. Two
  // intervals of 500 ms give 60000 / 500 = 120.
  EXPECT_EQ(qor().tapTempo(), 120);
  EXPECT_EQ(tempo(), (QorTempo{120, 500, tempo()->tap, true}));
  clock->advance(79ms);
  EXPECT_EQ(qor().tapTempo(), std::nullopt);
  // 79 + 421 = 500 ms since the last counted tap. Had the early tap counted, the intervals would
  // be 79 and 421 and the estimate would move.
  clock->advance(421ms);
  EXPECT_EQ(qor().tapTempo(), 120) << "the 79 ms tap changed no interval";
  clock->advance(10ms);
  EXPECT_EQ(pedal.messages(0x11, 0x2D), std::vector<Bytes>(5, Bytes{0x11, 0x2D})) << "every tap is sent";
  EXPECT_EQ(shownAtTap, (std::vector<int>{0, 0, 120, 120, 120}));
  pedal.afterMessage = nullptr;

  // Measuring ends 2 s after the last tap; the read-back goes 1250 ms after it and agrees.
  const Millis lastTap = start + 1500ms;
  clock->advance(lastTap + 1999ms - clock->now());
  EXPECT_TRUE(measuring());
  clock->advance(1ms);
  EXPECT_FALSE(measuring());
  const std::vector<Millis> reads = sentAt(0x12, 0x2C);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.back(), lastTap + 1250ms);
  // Five taps lead to one read, since each tap replaces the read-back planned by the one before.
  EXPECT_EQ(std::count_if(reads.begin(), reads.end(), [start](Millis at) { return at >= start; }), 1);
  EXPECT_EQ(tempo()->bpm, 120);
  EXPECT_FALSE(tempo()->pending);
}

TEST_F(TempoTest, AReadBackThatDisagreesIsRetriedOnceAfter500ms) {
  openTapPedal();
  // The pedal disagrees with the 120 that will be tapped, and its counter stays at 7.
  pedal.tap = reading(100, 7);
  const Millis start = clock->now();
  for (int i = 0; i < 3; ++i) {
    qor().tapTempo();
    // No wait after the third tap, so the clock stands at the last tap when the waiting begins.
    if (i < 2) clock->advance(500ms);
  }
  ASSERT_EQ(tempo()->bpm, 120);
  clock->advance(5s);
  std::vector<Millis> reads = sentAt(0x12, 0x2C);
  // Drops the detection's read, leaving those made since the first tap.
  reads.erase(reads.begin(), std::find_if(reads.begin(), reads.end(), [start](Millis at) { return at >= start; }));
  const Millis lastTap = start + 1000ms;
  // The first read-back's reply takes the pedal's 20 ms.
  EXPECT_EQ(reads, (std::vector<Millis>{lastTap + 1250ms, lastTap + 1250ms + 20ms + 500ms}));
  EXPECT_EQ(tempo()->bpm, 100) << "a second mismatch is the pedal's value";
  EXPECT_FALSE(tempo()->pending);

  // A tap within the retry's wait starts a new burst: the old retry stays away.
  pedal.tap = reading(100, 7);
  const Millis second = clock->now();
  for (int i = 0; i < 3; ++i) {
    qor().tapTempo();
    clock->advance(500ms);
  }
  clock->advance(1270ms - 500ms);  // the read-back at 1250 ms, its reply 20 ms later
  // This tap comes 1270 ms after the third, just as the mismatch is known and the 500 ms wait for
  // the retry has begun.
  qor().tapTempo();
  clock->advance(5s);
  reads = sentAt(0x12, 0x2C);
  // If the old retry were still alive, there would be a fourth read.
  EXPECT_EQ(std::count_if(reads.begin(), reads.end(), [second](Millis at) { return at >= second; }), 3)
      << "the first burst's read-back, then the new burst's read-back and its retry";
}

TEST_F(TempoTest, ATapWriteIsDroppedWhileAnOperationRunsAndARefusalIsLogged) {
  openTapPedal();
  QorOp slow = [clock = clock](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    co_await clock->sleep(1s);
    co_return QorOpResult{true, "slow done", std::nullopt, QorOpCode::done};
  };
  auto op = begin(qor().runQorOp("Slow", slow));
  // The write is dropped, not reported: tapTempo returns at once and has no result to carry it.
  // The same holds for the refusal below, which shows only in the log.
  EXPECT_EQ(qor().tapTempo(), std::nullopt);
  clock->advance(100ms);
  EXPECT_EQ(tapWrites(), 0u);
  clock->advance(2s);
  ASSERT_TRUE(op->done);

  pedal.nakFor[0x2D] = 4;
  qor().tapTempo();
  clock->advance(100ms);
  EXPECT_TRUE(logged("tap: nak:4")) << ::testing::PrintToString(lines());
}

// ---- the wire changes under an operation ----

TEST_F(TempoTest, AnOutcomeFromAReplacedWireIsDropped) {
  struct Case {
    std::string what;
    std::function<void()> act;
  };
  const std::vector<Case> cases{
      {"a poll", [this] { detach(qor().pollTempo(), "poll"); }},
      {"a tempo write", [this] { detach(qor().requestTempo(150), "write"); }},
      // Its retry finds a wire without a detected pedal, which has no tap tempo yet.
      {"a tap burst's read-back",
       [this] {
         for (int i = 0; i < 3; ++i) {
           qor().tapTempo();
           clock->advance(500ms);
         }
         // The last tap was 500 ms ago, so this is 1255 ms after it: the read-back left 5 ms
         // earlier, and its reply is due 100 ms after it was sent.
         clock->advance(755ms);  // the read-back is on the wire
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    container.reset();
    openTapPedal();
    // Both the BPM and the counter differ from the detected ones, so a late outcome that got
    // through would show as a tempo of 150, a log line or a card.
    pedal.tap = reading(150, 8);
    pedal.replyDelay = 100ms;
    c.act();
    clock->advance(5ms);
    container->set(testWireChoice, 1);
    EXPECT_EQ(tempo(), std::nullopt) << "a new wire starts without a tempo";
    // Outlasts the delayed reply as well as the 500 ms wait before a burst's retry.
    clock->advance(3s);
    EXPECT_EQ(tempo(), std::nullopt);
    EXPECT_FALSE(logged("tempo 150 BPM (delay 400 ms)"));
    EXPECT_EQ(card(), std::nullopt);
  }
}

TEST_F(TempoTest, ANewWireEndsTheOldWiresTempoWrites) {
  openTapPedal();
  // Without an answer, the old write is still open when the wire changes, so what ends it is the
  // change.
  pedal.silent = true;
  auto old = begin(qor().requestTempo(150));
  clock->advance(5ms);
  container->set(testWireChoice, 1);
  EXPECT_EQ(tempo(), std::nullopt);
  clock->advance(5ms);
  ASSERT_TRUE(old->done) << "its caller hears at once";
  EXPECT_EQ(*old->value, (QorOpResult{false, "Tempo: the link to the pedal changed", std::nullopt, QorOpCode::failed}));
  detect();
  // Taken after the detection, so the difference counts only the write of 130.
  const std::size_t before = otherPedal.messages(0x11, 0x2C).size();
  auto fresh = begin(qor().requestTempo(130));
  clock->advance(1s);
  ASSERT_TRUE(fresh->done) << "not behind the old wire's write";
  EXPECT_TRUE(fresh->value->ok) << fresh->value->message;
  ASSERT_EQ(otherPedal.messages(0x11, 0x2C).size(), before + 1);
  const Bytes written130 = otherPedal.messages(0x11, 0x2C).back();
  // Leaves time for anything the old write might still send, then checks that the new pedal's
  // message did not go out on the first wire.
  clock->advance(10s);
  for (const ScriptedQorWire::Sent& sent : wire->sent) EXPECT_NE(sent.fragment.payload, written130) << "130 is the new pedal's";
  ASSERT_TRUE(tempo());
  EXPECT_EQ(tempo()->bpm, 130);
}

TEST_F(TempoTest, ResetForgetsTheTempoTheTapsAndTheCard) {
  openTapPedal();
  for (int i = 0; i < 3; ++i) {
    qor().tapTempo();
    clock->advance(500ms);
  }
  // The last tap was 500 ms ago, so its read-back is still to come when the reset arrives.
  const std::size_t reads = sentAt(0x12, 0x2C).size();
  qor().reset();
  EXPECT_EQ(tempo(), std::nullopt);
  EXPECT_FALSE(measuring());
  clock->advance(5s);
  EXPECT_EQ(sentAt(0x12, 0x2C).size(), reads) << "no read-back after a reset";
}

// ---- the change detector ----

TEST(TempoChangeDetector, TellsOutsideChangesFromOwnOnes) {
  // One reading given to the detector: its counter, its arrival in milliseconds, whether the app
  // caused it, and whether it must count as an outside change.
  struct Step {
    std::uint32_t counter;
    std::int64_t now;
    bool own;
    bool outside;
  };
  struct Case {
    std::string what;
    std::function<void(QorTempoChangeDetector&)> before;
    std::vector<Step> steps;
  };
  auto nothing = [](QorTempoChangeDetector&) {};
  // The own window is 1500 ms with its end excluded. A note at 1000 covers 2499 but not 2500, and
  // an own reading at 5000 covers 6499 but not 6500.
  const std::vector<Case> cases{
      {"the first reading is a baseline, whatever its counter", nothing, {{9, 0, false, false}, {10, 100, false, true}}},
      {"an unchanged counter is no change", nothing, {{9, 0, false, false}, {9, 100, false, false}}},
      {"1499 ms after an own note: still own",
       [](QorTempoChangeDetector& d) { d.noteOwn(1000); },
       {{9, 0, false, false}, {10, 2499, false, false}}},
      {"1500 ms after an own note: outside",
       [](QorTempoChangeDetector& d) { d.noteOwn(1000); },
       {{9, 0, false, false}, {10, 2500, false, true}}},
      {"an own reading moves the window from its arrival",
       nothing,
       {{9, 0, false, false}, {10, 5000, true, false}, {11, 6499, false, false}, {12, 6500, false, true}}},
      {"an unseen own change swallows the next counter change only",
       [](QorTempoChangeDetector& d) { d.noteOwnUnseen(); },
       {{9, 0, false, false}, {10, 5000, false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QorTempoChangeDetector detector;
    // Runs ahead of the first step, so a note is already set when the baseline reading arrives.
    c.before(detector);
    for (const Step& s : c.steps) {
      EXPECT_EQ(detector.observe(reading(120, s.counter), s.now, s.own), s.outside) << "counter " << s.counter;
    }
  }

  QorTempoChangeDetector detector;
  detector.observe(reading(120, 1), 0, false);
  // Set after the baseline, this note covers the change to 2 even 9 s on, and is spent by it: 3 is
  // outside. In the table it is set before the baseline, and there the first change is already
  // outside.
  detector.noteOwnUnseen();
  EXPECT_FALSE(detector.observe(reading(120, 2), 9000, false)) << "the write confirmed without a read-back";
  EXPECT_TRUE(detector.observe(reading(120, 3), 9100, false));
  // After a rebase the next reading is a new baseline, so 4 passes and 5 is reported again.
  EXPECT_TRUE(detector.rebase());
  EXPECT_FALSE(detector.observe(reading(120, 4), 9200, false)) << "after a rebase";
  EXPECT_TRUE(detector.observe(reading(120, 5), 9300, false));
  detector.reset();
  EXPECT_EQ(detector.lastCounter(), std::nullopt);
  EXPECT_EQ(detector.ownUntil(), std::nullopt);
  EXPECT_FALSE(detector.observe(reading(120, 6), 9400, false)) << "after a reset";
  // Returns the end of the own window, 10000 + 1500.
  EXPECT_EQ(detector.noteOwn(10000), 11500);
}

// ---- the card ----

class TempoCardTest : public TempoTest {
 protected:
  // Lets a test drive the card directly, with no pedal reading or change detector in between.
  QorTempoOverlayNotifier& notifier() { return container->notifier(qorTempoOverlayProvider); }
};

TEST_F(TempoCardTest, APlainCardGoesAfter1500msATappingOneAtTheFirstCheckWithoutTheFlag) {
  openScripted();
  notifier().update(reading(130, 1));
  EXPECT_EQ(card(), std::nullopt) << "update while hidden does nothing";
  notifier().show(reading(130, 1));
  // The serial is 1, so the update made while the card was hidden did not use one up.
  EXPECT_EQ(card(), (QorTempoOverlay{130, false, "MIDI", 1}));
  clock->advance(1499ms);
  EXPECT_TRUE(card());
  clock->advance(1ms);
  EXPECT_EQ(card(), std::nullopt);

  // Tapping: the flag goes off in a reading at 1.9 s, the card goes at the 2.0 s check.
  notifier().show(reading(140, 2, 1));
  EXPECT_EQ(card(), (QorTempoOverlay{140, true, "MIDI", 2}));
  clock->advance(1900ms);
  // An update changes the BPM and the tapping mark but does not restart the time: 1900 + 99 + 1 ms
  // still ends at the 2.0 s check.
  notifier().update(reading(141, 3, 0));
  EXPECT_EQ(card(), (QorTempoOverlay{141, false, "MIDI", 2})) << "the serial is kept";
  clock->advance(99ms);
  EXPECT_TRUE(card());
  clock->advance(1ms);
  EXPECT_EQ(card(), std::nullopt);

  // Still tapping: at most 4 s in all.
  notifier().show(reading(150, 4, 1));
  clock->advance(3999ms);
  EXPECT_TRUE(card());
  // The extra time on top of the plain 1500 ms, which makes up the limit of 4000.
  EXPECT_EQ(notifier().extraMs(), 2500);
  clock->advance(1ms);
  EXPECT_EQ(card(), std::nullopt);
  // A card that has gone must leave no timer behind.
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(TempoCardTest, AnOutsideChangeRaisesTheCardAndPollsFastWhileTheCounterMoves) {
  openTapPedal();
  EXPECT_EQ(card(), std::nullopt) << "the first reading is only the baseline";
  EXPECT_FALSE(fast());

  pedal.tap = reading(140, 8);
  ASSERT_TRUE(poll());
  EXPECT_EQ(card(), (QorTempoOverlay{140, false, "MIDI", 1}));
  EXPECT_TRUE(fast());
  // The helper advanced a full second, but the reply took 20 ms, so the reading arrived 980 ms
  // before now.
  const Millis raised = clock->now() - 1s + 20ms;  // the reading's arrival

  // The counter moves again 2 s later: fast polling lasts 3 s from then.
  clock->advance(raised + 2s - clock->now());
  pedal.tap = reading(141, 9);
  auto again = begin(qor().pollTempo());
  clock->advance(20ms);
  ASSERT_TRUE(again->done && *again->value);
  const Millis moved = clock->now();
  // Counted from the first change, fast polling would have ended about a second after the second
  // one. That it still runs here shows that a moving counter restarts the 3 s.
  clock->advance(moved + 2999ms - clock->now());
  EXPECT_TRUE(fast());
  clock->advance(1ms);
  EXPECT_FALSE(fast());

  // An unchanged counter does not keep it going.
  pedal.tap = reading(142, 10);
  ASSERT_TRUE(poll());
  ASSERT_TRUE(fast());
  clock->advance(1s);
  // The counter moved 20 ms into the first poll, so fast polling ends at 3.02 s. This second
  // reading arrives at 2.02 s; if it extended the time, polling would still be fast at the 4 s
  // check.
  ASSERT_TRUE(poll());
  clock->advance(1s);
  EXPECT_FALSE(fast());
}

TEST_F(TempoCardTest, OwnChangesAndRebasesRaiseNoCard) {
  struct Case {
    std::string what;
    std::function<void()> own;
    // When the pedal's counter moves and is read, after the own change.
    Millis seen;
    bool card;
  };
  // A request notes its change at once, so 1499 ms is inside the window and 2 s is not. The tap's
  // read-back notes again at 1250 ms, which moves the end to 2750 ms. A rebase has no window; it
  // takes the next reading as baseline however late it comes.
  const std::vector<Case> cases{
      {"a request, 1499 ms on", [this] { detach(qor().requestTempo(125), "r"); }, 1499ms, false},
      {"a request, 2 s on", [this] { detach(qor().requestTempo(125), "r"); }, 2000ms, true},
      {"a tap, whose read-back notes again at 1250 ms", [this] { qor().tapTempo(); }, 2749ms, false},
      {"a tap, 1500 ms after its read-back", [this] { qor().tapTempo(); }, 2750ms, true},
      {"a rebase", [this] { qor().rebaseTempoWatch(); }, 5000ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    container.reset();
    openTapPedal();
    // With no reply time, the reading arrives at the very millisecond the case names, which the
    // limits 2749 and 2750 need.
    pedal.replyDelay = 0ms;
    const Millis noted = clock->now();
    c.own();
    clock->advance(c.seen - 1ms);
    // Counts on from the pedal's present counter, so the change is a new one whatever the own
    // action did to it.
    pedal.tap = reading(133, pedal.tap->changeCount + 5);
    clock->advance(1ms);
    auto polled = begin(qor().pollTempo(true));
    // Runs the work that is ready without moving the clock, as the check of the elapsed time
    // confirms.
    clock->flush();
    ASSERT_TRUE(polled->done && *polled->value);
    EXPECT_EQ(clock->now() - noted, c.seen);
    EXPECT_EQ(card().has_value(), c.card);
  }

  // The tempo a long operation brought is seen by the poll at the end of its pause: no card.
  container.reset();
  openTapPedal();
  auto paused = begin(qor().withPollsPaused([this]() -> QCoro::Task<bool> {
    // The counter jumps from 7 to 40 inside the pause. In an ordinary poll, with no own change
    // noted, that would raise the card.
    pedal.tap = reading(133, 40);
    co_return true;
  }));
  clock->advance(1s);
  ASSERT_TRUE(paused->done);
  EXPECT_EQ(tempo()->bpm, 133) << "the end of the pause polls";
  EXPECT_EQ(card(), std::nullopt);
}

}  // namespace
}  // namespace zumbralo::testing
