/*
 * Checks how a demo transport turns framed messages into simulated pedal replies. A table test
 * covers the parser for one-chunk frames, and the fixture tests drive a transport wired to a
 * virtual pedal and a stock preset engine that share one virtual clock. Messages go out as frames
 * through send, packets collect in a list with their times, and heard advances the clock and
 * parses them back with that same parser. Nothing answers until the clock moves, and the stock
 * side also waits for the engine future, so each test opens, sends, advances and then compares
 * replies with pedal and engine state.
 */
#include "zumbralo/qor/demo/demo_transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/qor/qor_test_bytes.h"
#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/model/global_settings.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/qor/demo/qor_mock_variant.h"
#include "zumbralo/qor/midi/qor_pedal_assign.h"
#include "zumbralo/qor/qor_wire_numbers.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test_support::start;

// The deleter does nothing because the fixture owns the assets; the usual deleter would free an
// object this pointer never allocated.
std::shared_ptr<const DataAssets> assets() {
  return std::shared_ptr<const DataAssets>(&fixtures::shippedAssets(), [](const DataAssets*) {});
}

TEST(DemoTransportSingleMessage, TakesOnlyAWholeMessageInOneChunk) {
  struct Case {
    const char* frame;
    std::optional<Bytes> message;
  };
  // In the first row, after the optional 8080 and the F0, 00 01 is the chunk count and 00 03 the
  // length. The payload pairs 01 04, 00 08 and 00 00 each join two nibbles into one byte, giving
  // 14 08 00. A length of 0 or one past the end leaves the payload uncut, while 2 cuts it to 14
  // 08.
  const Case cases[] = {
      {"8080F00B02000100000003010400080000F7", Bytes{0x14, 0x08, 0x00}},
      {"F00B02000100000003010400080000F7", Bytes{0x14, 0x08, 0x00}},
      {"8080f00b02000100000003010400080000f7", Bytes{0x14, 0x08, 0x00}},
      {"8080F0000100000003F7", std::nullopt},                              // a body of 12 characters
      {"8080F00B020001000000030104000800000F7", std::nullopt},             // not a multiple of 4
      {"8080F00B02000100000003010400081F00F7", std::nullopt},              // a nibble text 1F
      {"8080F00B02000200000003010400080000F7", std::nullopt},              // chunk count 2
      {"8080F00B02000100000000010400080000F7", Bytes{0x14, 0x08, 0x00}},  // length 0: uncut
      {"8080F00B02000100000009010400080000F7", Bytes{0x14, 0x08, 0x00}},  // length past the end: uncut
      {"8080F00B02000100000002010400080000F7", Bytes{0x14, 0x08}},        // length 2: cut
      {"8080F10B02000100000003010400080000F7", std::nullopt},              // no F0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    EXPECT_EQ(DemoTransport::singleMessage(c.frame), c.message);
  }
}

// A demo transport over a virtual pedal and a stock pedal on a virtual clock; every packet it
// emits is kept with its time.
class DemoTransportTest : public ::testing::Test {
 protected:
  // The transport goes first, then the pedal it was built over, and the clock is drained last so
  // that tasks still queued finish while the fixture's members exist. The pedal is null in a test
  // that never called open.
  ~DemoTransportTest() override {
    transport.reset();
    if (pedal) pedal->close();
    test_support::runUntilIdle(*clock);
  }

  // An engine that already exists is kept, and the future is completed last, after the listener is
  // attached. With engineReady false the engine is built but withheld, and the test completes the
  // future itself. Only the transport made here is listened to; one that a test builds by hand
  // adds nothing to packets.
  void open(QorMockVariant variant = QorMockVariant::qor15, bool engineReady = true) {
    if (!engine) engine = std::make_shared<DemoPresetEngine>(assets(), torvane2(variant), emberCrate(variant));
    pedal = create(variant, clock);
    transport = std::make_unique<DemoTransport>(clock, pedal, future);
    listening = transport->rawPackets().listen([this](const Bytes& packet) { packets.push_back({clock->now(), packet}); });
    if (engineReady) future.complete(engine);
  }

  // Every frame of the message; the outcome of the last send.
  std::shared_ptr<test_support::Outcome<void>> send(const Bytes& message) {
    // Stays null if the message yields no frames, and an error on an earlier frame of a longer
    // message is not reported.
    std::shared_ptr<test_support::Outcome<void>> last;
    for (const std::string& frame : QorProtocol::frames(message)) last = start<void>(clock, transport->sendFrame(frame));
    return last;
  }

  // The single messages of the packets that came in `within` of now.
  std::vector<std::pair<Millis, Bytes>> heard(Millis within = 20ms) {
    // Packets that arrived before this call are dropped, so a reply counts only if it comes while
    // the clock advances below. Times are returned relative to this moment.
    packets.clear();
    const Millis from = clock->now();
    clock->advance(within);
    std::vector<std::pair<Millis, Bytes>> out;
    for (const auto& [at, packet] : packets) {
      // The parser takes hex text, so each packet is spelled out again. One that is not a whole
      // single message is skipped, which means an empty result alone does not prove that no packet
      // came.
      std::string hex = "8080";
      for (const std::uint8_t b : packet) hex += hexByte(b);
      if (std::optional<Bytes> m = DemoTransport::singleMessage(hex)) out.push_back({at - from, *m});
    }
    return out;
  }

  static std::string hexByte(std::uint8_t b) {
    // The high nibble comes first: 0x4D gives 4 and D, hence "4D".
    static const char* digits = "0123456789ABCDEF";
    return {digits[b >> 4], digits[b & 0xF]};
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<DemoPresetEngine> engine;
  DemoEngineFuture future;
  std::shared_ptr<MockQorPedal> pedal;
  std::unique_ptr<DemoTransport> transport;
  std::vector<std::pair<Millis, Bytes>> packets;
  // Declared last, so it is destroyed before the packets its callback appends to.
  Subscription listening;
};

TEST_F(DemoTransportTest, EachFrameIsAnsweredByTheSimulationThatOwnsIt) {
  open();
  Bytes effect{0x11, 0x47};
  for (const std::uint32_t v : {3u, 3u, 0u}) qorwire::appendU32(effect, v);
  Bytes param{0x11, 0x48};
  qorwire::appendU32(param, 3);
  qorwire::appendU32(param, 0);
  qorwire::appendF32(param, 5);
  struct Case {
    const char* what;
    Bytes message;
    Millis at;  // the stock pedal answers after 6 ms, the virtual pedal after 4 ms
    Bytes first;
  };
  // The cases run in order on one open fixture, so state changed by one carries into the next. The
  // reply time tells which simulation answered.
  const Case cases[] = {
      {"current preset", {0x12, 0x43}, 6ms, {0x12, 0x43, 0x00, 0x00}},
      {"link probe", {0x12, 0x30}, 4ms, {0x12, 0x30, 0x00, 0x00, 0x00, 0x00}},
      {"footswitch", {0x11, 0x4D, 0x00, 0x02, 0x01}, 4ms, {0x14, 0x08}},
      {"effect select", effect, 6ms, {0x14, 0x08, 0x00}},
      {"parameter", param, 6ms, {0x14, 0x08, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto sent = send(c.message);
    const std::vector<std::pair<Millis, Bytes>> replies = heard();
    EXPECT_TRUE(sent->done && sent->error.empty()) << sent->error;
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.front().first, c.at);
    const Bytes& got = replies.front().second;
    // Only the expected prefix is compared, so the footswitch row leaves the bytes after 14 08
    // open. A reply shorter than the prefix still fails, because the two sizes then differ.
    EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), c.first.size()))), c.first);
  }
}

TEST_F(DemoTransportTest, TheStockPedalsAnswersWaitForItsBuildAndComeInOrder) {
  open(QorMockVariant::qor15, false);
  const auto first = send({0x12, 0x43});
  const auto second = send({0x11, 0x43, 0x02});
  // Far longer than the 6 ms a stock answer takes, so the silence comes from the pending future
  // and not from the reply delay.
  clock->advance(50ms);
  EXPECT_FALSE(first->done);
  EXPECT_TRUE(packets.empty());
  future.complete(engine);
  const std::vector<std::pair<Millis, Bytes>> replies = heard();
  EXPECT_TRUE(first->done && second->done);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0].second, (Bytes{0x12, 0x43, 0x00, 0x00}));
  EXPECT_EQ(replies[1].second, (Bytes{0x14, 0x08, 0x00}));
  EXPECT_EQ(engine->selected(), 2);
}

TEST_F(DemoTransportTest, AFactoryResetIsAcknowledgedAndChangesNoStoredState) {
  open();
  // Preset indexes count from 0, so 4 is P05 and 0 is P01.
  const std::string p05 = engine->storedPreset(4);
  const std::string irName = pedal->slotName(QorKind::ir, 2);
  const QorPedalAssigns p01Pedals = pedal->storedPedals(0);
  const auto sent = send({0x11, 0x3F});
  const std::vector<std::pair<Millis, Bytes>> replies = heard();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (std::pair<Millis, Bytes>{6ms, Bytes{0x14, 0x08, 0x00}}));
  EXPECT_EQ(engine->storedPreset(4), p05);
  EXPECT_EQ(pedal->slotName(QorKind::ir, 2), irName);
  EXPECT_EQ(pedal->storedPedals(0), p01Pedals);
  // Without this the comparison above could pass on two empty sets.
  EXPECT_FALSE(p01Pedals.empty()) << "the wiring seeded P01's expression pedals";
}

TEST_F(DemoTransportTest, ABrightnessWriteGoesToThePedalAndTheStockBacklightFollows) {
  open();
  Bytes write{0x11, 0x11, 0x03, 0x02, 0x00, 0x00};
  qorwire::appendU32(write, 40);
  // Six leading bytes plus the four of the appended value.
  ASSERT_EQ(write.size(), 10u);
  const auto sent = send(write);
  const std::vector<std::pair<Millis, Bytes>> replies = heard();
  ASSERT_EQ(replies.size(), 1u) << "one answer, the pedal's";
  EXPECT_EQ(replies[0], (std::pair<Millis, Bytes>{4ms, Bytes{0x14, 0x08, 0x00}}));
  EXPECT_EQ(pedal->brightness(), 40);
  // The engine is never written to directly here, so a backlight of 40 in its globals shows that
  // the write to the pedal was mirrored.
  const std::optional<GlobalSettings> globals = GlobalSettingsDecoder::decode(engine->globalsFrame());
  ASSERT_TRUE(globals);
  EXPECT_EQ(globals->backlight, 40);
}

TEST_F(DemoTransportTest, AfterADisconnectNothingIsRoutedOrEmitted) {
  open();
  const auto before = send({0x12, 0x43});
  // Stops halfway to the 6 ms answer, so the disconnect happens while a reply timer is running.
  // The 20 ms heard below runs past the moment it was due.
  clock->advance(3ms);
  const auto closing = start<void>(clock, transport->disconnect());
  const std::string p01 = engine->current();
  // The select completes without error yet is dropped: the selected preset stays 0 instead of
  // becoming 5.
  const auto after = send({0x11, 0x43, 0x05});
  EXPECT_TRUE(heard().empty()) << "the running reply timer emits nothing";
  EXPECT_TRUE(closing->done && after->done && after->error.empty());
  EXPECT_EQ(engine->selected(), 0);
  EXPECT_EQ(engine->current(), p01);
  const auto again = start<void>(clock, transport->disconnect());
  EXPECT_TRUE(again->done && again->error.empty());
}

TEST_F(DemoTransportTest, AFrameThatIsNotHexFailsAsTheBleFramingFails) {
  open();
  const auto odd = start<void>(clock, transport->sendFrame("8080F0123"));
  // The failure is reported at once, before the clock has advanced.
  EXPECT_TRUE(odd->done);
  EXPECT_EQ(odd->error, "hex string has odd length");
  EXPECT_TRUE(heard().empty());
}

// The live expression pedals, which a save stores with the preset.
Bytes pedalsWrite() {
  // The save test repeats these values in its expectation, so change both together.
  return qorPedalsWrite({{2, QorPedalAssign{8, 1, QorPedalMode::momentary, 5, 95}}});
}

TEST_F(DemoTransportTest, ASaveStoresScenesAndPedalsOnlyWhereTheStockPedalStoredThePreset) {
  open();
  const QorPedalAssigns seeded = pedal->storedPedals(0);
  ASSERT_FALSE(seeded.empty());
  (void)send(pedalsWrite());
  clock->advance(20ms);
  ASSERT_TRUE(pedal->modified());

  Bytes refused{0x11, 0x4A, 50, 0x00, 0x00, 0x00, 'N', 'o', 'p', 'e'};
  (void)send(refused);
  // A refused save gets the same 14 08 00 as an accepted one, so only the state checked below
  // tells them apart.
  EXPECT_EQ(heard(), (std::vector<std::pair<Millis, Bytes>>{{6ms, Bytes{0x14, 0x08, 0x00}}}));
  EXPECT_EQ(engine->selected(), 0);
  EXPECT_EQ(pedal->storedPedals(0), seeded) << "nothing was saved: P01 keeps its own";
  EXPECT_TRUE(pedal->modified()) << "the edits are still unsaved";

  Bytes kept{0x11, 0x4A, 3, 0x00, 0x00, 0x00, 'K', 'e', 'p', 't'};
  (void)send(kept);
  clock->advance(20ms);
  EXPECT_EQ(engine->selected(), 3);
  // The live assignment written at the start now sits under preset 3, the save's target, and the
  // modified flag clears only at this point.
  EXPECT_EQ(pedal->storedPedals(3), (QorPedalAssigns{{2, QorPedalAssign{8, 1, QorPedalMode::momentary, 5, 95}}}));
  EXPECT_FALSE(pedal->modified());
}

// The stock pedal acknowledges a select of a preset it does not have and keeps everything; the
// virtual pedal must not act as if a preset had loaded.
TEST_F(DemoTransportTest, ASelectThatTheStockPedalRefusesLeavesTheUnsavedEditsAlone) {
  open();
  (void)send(pedalsWrite());
  clock->advance(20ms);
  // An open tuner is one more piece of state that a preset load would reset, so it must survive
  // each refused select.
  pedal->setTunerOpen(true);
  clock->advance(20ms);
  ASSERT_TRUE(pedal->modified());
  ASSERT_TRUE(pedal->tunerOpen());
  const QorPedalAssigns edited = pedal->pedals();
  // Makes sure the edited and stored pedals differ; otherwise a wrongful reload would go
  // unnoticed.
  ASSERT_NE(edited, pedal->storedPedals(0));
  const std::string buffer = engine->current();
  const std::optional<std::int64_t> selectedAt = pedal->presetSelectedAt();
  // Two indexes the stock pedal does not have, 100 and 255, and a select with no index byte at
  // all.
  for (const Bytes& select : {Bytes{0x11, 0x43, 100}, Bytes{0x11, 0x43, 0xFF}, Bytes{0x11, 0x43}}) {
    SCOPED_TRACE(select.size() > 2 ? std::to_string(select[2]) : std::string("no index"));
    (void)send(select);
    EXPECT_EQ(heard(), (std::vector<std::pair<Millis, Bytes>>{{6ms, Bytes{0x14, 0x08, 0x00}}}));
    EXPECT_EQ(engine->selected(), 0);
    EXPECT_EQ(engine->current(), buffer);
    EXPECT_TRUE(pedal->modified());
    EXPECT_EQ(pedal->pedals(), edited);
    EXPECT_TRUE(pedal->tunerOpen());
    EXPECT_EQ(pedal->presetSelectedAt(), selectedAt);
  }

  (void)send({0x11, 0x43, 50});
  clock->advance(20ms);
  // The counterpart to the refusals: an index that exists does load, which discards the edits,
  // closes the tuner and brings in that preset's own pedals.
  EXPECT_EQ(engine->selected(), 50);
  EXPECT_FALSE(pedal->modified());
  EXPECT_FALSE(pedal->tunerOpen());
  EXPECT_EQ(pedal->pedals(), pedal->storedPedals(50));
}

TEST_F(DemoTransportTest, AStockEngineKeptForAnotherPedalOfItsFamilyAsksOnlyTheNewPedal) {
  // The two variants must differ in this respect, or the change from true to false below would
  // prove nothing.
  ASSERT_TRUE(create(QorMockVariant::qor15, clock)->sceneOnOff());
  ASSERT_FALSE(create(QorMockVariant::qor09, clock)->sceneOnOff());
  open(QorMockVariant::qor15);
  EXPECT_TRUE(engine->sceneOverrides);
  transport.reset();
  pedal->close();
  pedal = create(QorMockVariant::qor09, clock);
  // The future is already complete, so the new transport connects the kept engine to the new pedal
  // while it is being constructed, with no clock advance needed.
  transport = std::make_unique<DemoTransport>(clock, pedal, future);
  EXPECT_FALSE(engine->sceneOverrides) << "the disposed pedal is asked no more";
}

TEST_F(DemoTransportTest, TheWiringSeedsScenesAndExpressionPedalsOnce) {
  open(QorMockVariant::qor15);
  const QorPedalAssigns p01 = pedal->storedPedals(0);
  EXPECT_EQ(p01, (QorPedalAssigns{{0, QorPedalAssign{2, 0, QorPedalMode::continuous, 20, 80}},
                                  {1, QorPedalAssign{7, 0, QorPedalMode::toggle, 0, 40}}}));
  for (const int preset : {0, 50}) {
    SCOPED_TRACE(preset);
    const QorSceneBlocks blocks = pedal->storedScenes(preset);
    // The lookups return nothing for an absent block, so all three are asserted before being
    // dereferenced.
    ASSERT_TRUE(blocks.find(1) && blocks.find(5) && blocks.find(6));
    EXPECT_EQ(blocks.find(1)->sc1, true);
    EXPECT_EQ(blocks.find(6)->sc2, true);
    EXPECT_EQ(blocks.find(5)->sc2, false);
  }
  // Another transport over the same pedal and engine seeds nothing again.
  pedal->storedPedalsByPreset().erase(1);
  const QorSceneBlocks p01Scenes = pedal->storedScenes(0);
  // The new transport is constructed before the assignment destroys the old one, so for a moment
  // both exist over the same pedal and engine.
  transport = std::make_unique<DemoTransport>(clock, pedal, future);
  EXPECT_EQ(pedal->storedScenes(0), p01Scenes);
  EXPECT_EQ(pedal->storedPedals(0), p01);
}

TEST_F(DemoTransportTest, AnEmberCratePedalGetsAP02PedalOnItsAmpKnob) {
  open(QorMockVariant::emberCrateQor15);
  const std::optional<int> knob = engine->demoKnobOf();
  // The knob is optional and is dereferenced in the expected value below, so the test stops here
  // if there is none.
  ASSERT_TRUE(knob);
  ASSERT_TRUE(pedal->midiPedals());
  EXPECT_EQ(pedal->storedPedals(1), (QorPedalAssigns{{0, QorPedalAssign{3, *knob, QorPedalMode::continuous, 10, 90}}}));
}

}  // namespace
}  // namespace zumbralo
