// The virtual pedal's scenes in virtual time: the scene writes through a session and an
// operations batch, the pushes that announce a switch, the refusals, and what a preset select and
// save do to the scene data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/qor/demo/fake_stock_engine.h"
#include "tests/qor/demo/mock_pedal_harness.h"
#include "tests/qor/scripted_qor_wire.h"
#include "zumbralo/qor/qor_ops.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::FakeStockEngine;
using testing::Heard;
using testing::hexBytes;
using testing::PedalHarness;
using Hearing = std::vector<Heard>;
using V = QorMockVariant;

// The third byte is the status: 00 is success, and the refusals below carry 2 or 3.
const Bytes kAck = hexBytes("14 08 00");
// Announces that the pedal now has unsaved changes. It starts with 12, so pushesIn counts it as a
// push; tests that count a switch's pushes make their block writes first, which gets this one out
// of the way.
const Bytes kModified = hexBytes("12 45 01");

// [12 49 block 00 00 00 on 00 ... 00], 16 bytes.
Bytes blockPush(int block, bool on) {
  Bytes push(16, 0);
  push[0] = 0x12;
  push[1] = 0x49;
  push[2] = static_cast<std::uint8_t>(block);
  push[6] = on ? 1 : 0;
  return push;
}

// A scene on/off left at nullopt means that the scene does not override the block's base state. s1
// and s2 map parameter indices to the values for scene 1 and scene 2; an index that is missing has
// no value of its own in that scene.
QorSceneBlock block(int slot, std::optional<bool> sc1, std::optional<bool> sc2, std::map<int, double> s1 = {},
                    std::map<int, double> s2 = {}) {
  QorSceneBlock b;
  b.slot = slot;
  b.enabled = true;
  b.sc1 = sc1;
  b.sc2 = sc2;
  b.s1 = std::move(s1);
  b.s2 = std::move(s2);
  return b;
}

// The status of the last acknowledgement: a write of several frames has one per frame before it.
int statusOf(const Hearing& heard) {
  // Stays -1 when no acknowledgement was heard, so silence matches neither success nor a refusal.
  int status = -1;
  for (const Heard& h : heard) {
    if (h.message.size() == 3 && h.message[0] == 0x14 && h.message[1] == 0x08) status = h.message[2];
  }
  return status;
}

// The pedal's messages other than acknowledgements.
std::vector<Bytes> pushesIn(const Hearing& heard) {
  std::vector<Bytes> pushes;
  for (const Heard& h : heard) {
    if (h.message[0] != 0x14) pushes.push_back(h.message);
  }
  return pushes;
}

// A batch over a USB-timed session on the variant's pedal, as the controller builds it.
class ScenesOnPedal {
 public:
  // The session and the batch run on the harness's virtual clock with the same USB timing, so
  // advancing that one clock drives both.
  explicit ScenesOnPedal(V variant) : h(variant) {
    QorOpsOptions options;
    options.timing = QorLinkTiming::usb();
    ops = std::make_unique<QorOps>(QorSession::forLink(h.pedal, h.clock, QorLinkTiming::usb(), {}), h.clock, options);
  }

  template <typename T>
  T run(QCoro::Task<T> task) {
    // Starts the operation and then moves virtual time on by two seconds, within which its waits
    // and the pedal's replies must fall. An operation still pending after that throws, so a stuck
    // write fails the test and does not hang it.
    auto out = testing::start(h.clock, std::move(task));
    h.clock->advance(2s);
    if (!out->done) throw std::runtime_error("the operation did not end");
    return std::move(*out->value);
  }

  // What the pedal pushed while the write ran.
  std::vector<Bytes> pushedBy(QCoro::Task<QorWriteResult> write) {
    // Whatever earlier writes left in the list is dropped first, and the exchange below empties it
    // again, so each call returns the pushes of its own write alone.
    h.heard.clear();
    const QorWriteResult result = run(std::move(write));
    EXPECT_TRUE(result.ok()) << result.text();
    return pushesIn(std::exchange(h.heard, {}));
  }

  // Declared before ops, so the pedal and the clock exist when the constructor builds the batch,
  // and the batch is destroyed ahead of them.
  PedalHarness h;
  std::unique_ptr<QorOps> ops;
};

// The scene of a pushed scene state.
int activeIn(const Bytes& push) { return parseQorSceneState(push).active; }

TEST(MockQorPedalScenes, SwitchesPushTheStateThenEachShownOnOffThatChanged) {
  // Without an engine the pedal's own block states apply: FX1 (1) and FX2 (6) off, the rest on.
  ScenesOnPedal p(V::qor15);
  // The three blocks cover different cases: 7 is on in the base and off in SC1, 1 is off in the
  // base and on in SC2, and 2 has overrides that equal its base and must not cause a push.
  ASSERT_TRUE(p.run(p.ops->writeSceneBlock(block(7, false, std::nullopt, {{0, 0.25}}))).ok());
  ASSERT_TRUE(p.run(p.ops->writeSceneBlock(block(1, std::nullopt, true))).ok());
  ASSERT_TRUE(p.run(p.ops->writeSceneBlock(block(2, true, true))).ok());  // DRV is on anyway

  std::vector<Bytes> pushes = p.pushedBy(p.ops->writeSceneSelect(1));
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[0][1], 0x32);
  EXPECT_EQ(activeIn(pushes[0]), 1);
  EXPECT_EQ(pushes[1], blockPush(7, false));
  // Block 2 is missing although SC1 sets it on: an override equal to the base state is not a live
  // one.
  EXPECT_EQ(p.h.pedal->sceneLiveModuleOverrides(), (std::map<int, bool>{{7, false}}));

  EXPECT_TRUE(p.pushedBy(p.ops->writeSceneSelect(1)).empty()) << "SC1 -> SC1";

  pushes = p.pushedBy(p.ops->writeSceneSelect(2));
  // Leaving SC1 returns block 7 to its base state, on, and entering SC2 turns block 1 on. Both
  // changes are pushed, in block order, after the state.
  ASSERT_EQ(pushes.size(), 3u);
  EXPECT_EQ(activeIn(pushes[0]), 2);
  EXPECT_EQ(pushes[1], blockPush(1, true));
  EXPECT_EQ(pushes[2], blockPush(7, true));
  EXPECT_EQ(p.h.pedal->activeScene(), 2);

  // The state read agrees with the pushes.
  const std::optional<QorSceneState> state = p.run(p.ops->readSceneState());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->active, 2);
  EXPECT_EQ(state->flags & 0x10, 0x10);
  // The base mask leaves the scene out: block 1 sounds in SC2, yet its bit is still clear, as
  // before the switch.
  EXPECT_EQ(state->base, 0x1BD);
}

TEST(MockQorPedalScenes, TheTimersKeepTheOrderOfTheSwitch) {
  PedalHarness h(V::qor15);
  h.exchange(qorSceneBlockWrite(block(3, false, std::nullopt)));
  // The block write's exchange takes up the first 200 ms of virtual time, and the acknowledgement
  // comes 4 ms after the select, hence 204 ms. The three messages share that instant, so the
  // comparison checks their order: state, block on/off, acknowledgement.
  EXPECT_EQ(h.exchange(qorSceneSelect(1)),
            (Hearing{{204ms, buildQorSceneStateReply(QorSceneState{1, 1, 0x11, 1, 0x08, 0x52, 0x53, 0x1BD})},
                     {204ms, blockPush(3, false)},
                     {204ms, kAck}}));
}

TEST(MockQorPedalScenes, WithoutSceneOnOffASwitchPushesNothing) {
  ScenesOnPedal p(V::qor092);
  ASSERT_TRUE(p.run(p.ops->writeSceneBlock(block(7, std::nullopt, std::nullopt, {{0, 0.25}}))).ok());
  EXPECT_TRUE(p.pushedBy(p.ops->writeSceneSelect(2)).empty());
  // The switch does take place although nothing announces it. SC2 becomes active even though
  // sceneHas(2) is false, because the block has values for SC1 alone.
  EXPECT_EQ(p.h.pedal->activeScene(), 2);
  EXPECT_TRUE(p.h.pedal->sceneHas(1));
  EXPECT_FALSE(p.h.pedal->sceneHas(2));
}

TEST(MockQorPedalScenes, AFootswitchGroupMemberKeepsItsBaseOnOff) {
  PedalHarness h(V::qor15);
  ASSERT_EQ(statusOf(h.exchange(hexBytes("11 4D 00 07 01"))), 0);  // DLY joins FS1
  // The override is accepted and acknowledged with status 0. It is at the switch that group
  // membership keeps it from taking effect, so the state is pushed without a block push behind it.
  ASSERT_EQ(statusOf(h.exchange(qorSceneBlockWrite(block(7, false, std::nullopt)))), 0);
  const std::vector<Bytes> pushes = pushesIn(h.exchange(qorSceneSelect(1)));
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0][1], 0x32);
  EXPECT_EQ(parseQorSceneState(pushes[0]).flags & 0x10, 0) << "no live on/off";
  EXPECT_TRUE(h.pedal->sceneLiveModuleOverrides().empty());
}

TEST(MockQorPedalScenes, APresetSelectFallsBackToTheBaseUnlessTheSceneIsKept) {
  struct Case {
    V variant;
    int keep;
    int active;
    bool pushed;
  };
  const Case cases[] = {
      {V::qor15, 0, 0, true},
      {V::qor15, 1, 1, false},
      {V::qor092, 0, 0, false},  // no scene on/off: nothing to announce
      {V::qor092, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.variant)) + " keep " + std::to_string(c.keep));
    PedalHarness h(c.variant);
    // Setting 15 decides whether a preset select keeps the active scene.
    h.pedal->setInfo(h.pedal->info()->withSetting(15, c.keep));
    h.exchange(qorSceneBlockWrite(block(2, std::nullopt, std::nullopt, {{1, 3.0}})));
    // Saved to preset 4 before preset 5 is selected, because selecting a preset replaces the
    // working scene blocks with the stored ones.
    h.pedal->scenePresetSaved(4);
    h.exchange(qorSceneSelect(1));

    h.heard.clear();
    // Called on the pedal directly, so no acknowledgement is involved. The 10 ms that follow let a
    // push arrive, and they are why the recorded select time is the clock's present time minus 10.
    h.pedal->scenePresetSelected(5);
    h.clock->advance(10ms);
    EXPECT_EQ(h.pedal->activeScene(), c.active);
    EXPECT_TRUE(h.pedal->sceneBlocks().empty()) << "preset 5 has no scenes";
    EXPECT_EQ(h.pedal->currentPreset(), 5);
    EXPECT_EQ(h.pedal->presetSelectedAt(), std::optional<std::int64_t>(h.clock->now().count() - 10));
    const std::vector<Bytes> pushes = pushesIn(std::exchange(h.heard, {}));
    if (c.pushed) {
      ASSERT_EQ(pushes.size(), 1u);
      EXPECT_EQ(parseQorSceneState(pushes[0]).active, 0);
    } else {
      EXPECT_TRUE(pushes.empty());
    }

    // Going back to preset 4 must bring its block back from the store, value included.
    h.pedal->scenePresetSelected(4);
    ASSERT_EQ(h.pedal->sceneBlocks().size(), 1u);
    EXPECT_EQ(h.pedal->sceneBlocks().find(2)->s1, (std::map<int, double>{{1, 3.0}}));
  }
}

// [11 33 block flags mask1 mask2] and the values as 32-bit floats.
Bytes rawBlockWrite(int slot, int flags, int mask1, int mask2, std::vector<float> values) {
  // A set bit in mask1 or mask2 announces a value for that parameter in scene 1 or scene 2, and
  // the scene 1 values come first. Masks 01 and 02 with {1.0, inf} give scene 1 parameter 0 the
  // value 1.0 and scene 2 parameter 1 infinity. The count is not checked here, so a write that is
  // too short can be built.
  Bytes write{0x11, 0x33, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(flags),
              static_cast<std::uint8_t>(mask1), static_cast<std::uint8_t>(mask2)};
  for (const float v : values) {
    std::uint32_t bits = 0;
    // Copies the float's bit pattern; a cast would convert the number, turning 1.5 into 1.
    std::memcpy(&bits, &v, 4);
    const Bytes le = QorProtocol::u32(bits);
    write.insert(write.end(), le.begin(), le.end());
  }
  return write;
}

TEST(MockQorPedalScenes, BadBlockWritesAreRefusedAndChangeNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    V variant;
    Bytes write;
    int status;
  };
  // Flag 0x01 marks the block as in use and 0x02 adds a scene on/off, so 0x03 is both. Mask 0x03
  // with a single value is one float short. The last case sends the same bytes as the refused 0x21
  // write, but a firmware without scenes acknowledges them with status 0 and stores nothing.
  const Case cases[] = {
      {"clone with a scene on/off", V::qor15, rawBlockWrite(9, 0x03, 0, 0, {}), 2},
      {"clone without one", V::qor15, rawBlockWrite(9, 0x01, 0, 0, {}), 0},
      {"on/off without the block in use", V::qor15, rawBlockWrite(2, 0x02, 0, 0, {}), 2},
      {"on/off without the feature", V::qor092, rawBlockWrite(2, 0x03, 0, 0, {}), 2},
      {"flags beyond the on/off bits", V::qor15, rawBlockWrite(2, 0x21, 0, 0, {}), 2},
      {"an infinite scene-2 value", V::qor15, rawBlockWrite(7, 0x01, 0x01, 0x02, {1.0f, inf}), 2},
      {"a value that does not parse", V::qor15, rawBlockWrite(7, 0x01, 0x03, 0x00, {1.0f}), 2},
      {"a scene select beyond SC2", V::qor15, hexBytes("11 32 03"), 2},
      {"a scene select without a scene", V::qor15, hexBytes("11 32"), 2},
      {"a firmware without scenes", V::qor06, rawBlockWrite(2, 0x21, 0, 0, {}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PedalHarness h(c.variant);
    EXPECT_EQ(statusOf(h.exchange(c.write)), c.status);
    // An accepted write leaves one block, even one without values. Refused writes and the firmware
    // without scenes leave none.
    EXPECT_EQ(h.pedal->sceneBlocks().size(), c.status == 0 && c.variant != V::qor06 ? 1u : 0u);
    EXPECT_FALSE(h.pedal->modified() && c.status != 0);
  }
}

TEST(MockQorPedalScenes, TheEnginesParameterMaskLimitsTheIndices) {
  PedalHarness h(V::qor15);
  auto engine = std::make_shared<FakeStockEngine>();
  // Mask 0x03 allows parameters 0 and 1 of block 7, so index 2 is refused and index 1 passes.
  engine->paramMasks[7] = 0x03;
  engine->models[7] = 701;
  h.pedal->attachEngine(engine);
  EXPECT_EQ(statusOf(h.exchange(qorSceneBlockWrite(block(7, std::nullopt, std::nullopt, {{2, 5.0}})))), 2);
  EXPECT_TRUE(h.pedal->sceneBlocks().empty());
  EXPECT_EQ(statusOf(h.exchange(qorSceneBlockWrite(block(7, std::nullopt, std::nullopt, {{1, 5.0}})))), 0);
  ASSERT_NE(h.pedal->sceneBlocks().find(7), nullptr);
  EXPECT_EQ(h.pedal->sceneBlocks().find(7)->effectId, 701u) << "the block's effect now";
}

TEST(MockQorPedalScenes, ADeleteAnswersZeroEvenWhenTheRestDoesNotParse) {
  PedalHarness h(V::qor15);
  h.exchange(qorSceneBlockWrite(block(7, std::nullopt, std::nullopt, {{0, 1.0}})));
  // Without this the pedal would still count as modified from the write above, and the delete's
  // own push could not be told apart.
  h.pedal->clearModified();
  // Flags 00 delete the block. The masks FF FF announce sixteen values and none follow, but a
  // delete does not look at them. The modified push comes 2 ms after the write, ahead of the
  // acknowledgement at 4 ms.
  EXPECT_EQ(h.exchange(hexBytes("11 33 07 00 FF FF")), (Hearing{{202ms, kModified}, {204ms, kAck}}));
  EXPECT_TRUE(h.pedal->sceneBlocks().empty());
  EXPECT_EQ(h.exchange(hexBytes("11 33 07 00 FF FF")), (Hearing{{404ms, kAck}})) << "nothing left to delete";
}

TEST(MockQorPedalScenes, ABlockPastTheBlobsRoomIsRefusedWithStatus3) {
  PedalHarness h(V::qor15);
  std::map<int, double> full;
  // Eight values in each scene come to 16 floats, or 64 bytes, per block before any overhead, so
  // the blocks run out of room before all ten are in. The halves are exact as 32-bit floats.
  for (int i = 0; i < 8; ++i) full[i] = i + 0.5;
  int refusedAt = -1;
  for (int slot = 0; slot < 10 && refusedAt < 0; ++slot) {
    const QorSceneBlocks before = h.pedal->sceneBlocks();
    const int status = statusOf(h.exchange(qorSceneBlockWrite(block(slot, std::nullopt, std::nullopt, full, full))));
    if (status == 3) {
      refusedAt = slot;
      EXPECT_EQ(h.pedal->sceneBlocks(), before);
    } else {
      ASSERT_EQ(status, 0) << slot;
    }
  }
  // Fails both when no write was refused (-1) and when the very first one was (0), so at least one
  // full block must have fitted.
  ASSERT_GT(refusedAt, 0);
  // The pedal's limit has to agree with the blob builder's: adding the refused block makes the
  // builder throw, while the blocks that were kept still fit.
  QorSceneBlocks withNext = h.pedal->sceneBlocks();
  withNext.set(refusedAt, block(refusedAt, std::nullopt, std::nullopt, full, full));
  EXPECT_THROW((void)buildQorSceneBlob(withNext), RangeError);
  EXPECT_LE(buildQorSceneBlob(h.pedal->sceneBlocks()).size(), kQorSceneBlobMaxBytes);
}

TEST(MockQorPedalScenes, ASaveKeepsOnlyWhatDiffersFromThePreset) {
  PedalHarness h(V::qor15);
  auto engine = std::make_shared<FakeStockEngine>();
  engine->models[2] = 301;
  engine->models[5] = 501;
  engine->models[7] = 701;
  engine->bases = {{{2, 0}, 0.1}, {{2, 1}, 6.0}, {{5, 0}, 2.0}};
  h.pedal->attachEngine(engine);
  // Parameter 0 equals the preset's 0.1 in both scenes and is dropped on saving, though 0.1 has no
  // exact 32-bit form. Parameter 1 stays, since 7.0 differs from 6.0.
  h.exchange(qorSceneBlockWrite(block(2, std::nullopt, std::nullopt, {{0, 0.1}, {1, 7.0}}, {{0, 0.1}})));
  h.exchange(qorSceneBlockWrite(block(5, true, std::nullopt, {{0, 2.0}})));  // all equal to the preset
  h.exchange(qorSceneBlockWrite(block(7, false, true, {{0, 1.0}})));
  // Changed after the write and before the save, because the block took on effect 701 when it was
  // written and the save compares that with the effect now in place.
  engine->models[7] = 702;  // DLY changed effect: its values no longer apply

  h.pedal->scenePresetSaved(3);
  const QorSceneBlocks saved = h.pedal->storedScenes(3);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved.find(2)->s1, (std::map<int, double>{{1, 7.0}}));
  EXPECT_TRUE(saved.find(2)->s2.empty());
  const QorSceneBlock* dly = saved.find(7);
  ASSERT_NE(dly, nullptr);
  EXPECT_TRUE(dly->s1.empty());
  // An on/off belongs to the block and not to its effect, so it outlives the change of effect,
  // provided that it differs from the base.
  EXPECT_EQ(dly->sc1, std::optional<bool>(false));
  EXPECT_EQ(dly->sc2, std::nullopt) << "on like the base";
  EXPECT_FALSE(dly->stale);
  EXPECT_EQ(dly->effectId, 701u);

  // Without the on/off feature a block whose effect changed leaves nothing.
  PedalHarness plain(V::qor092);
  plain.pedal->attachEngine(engine);
  // The engine is shared with the first pedal and still has 702 here. It goes back to 701 for the
  // write and to 702 before the save, so that the same change of effect is replayed.
  engine->models[7] = 701;
  plain.exchange(qorSceneBlockWrite(block(7, std::nullopt, std::nullopt, {{0, 1.0}})));
  engine->models[7] = 702;
  plain.pedal->scenePresetSaved(3);
  EXPECT_TRUE(plain.pedal->storedScenes(3).empty());
}

TEST(MockQorPedalScenes, WithoutAnEngineASaveKeepsEveryValue) {
  PedalHarness h(V::qor15);
  h.exchange(qorSceneBlockWrite(block(2, std::nullopt, std::nullopt, {{0, 0.1}}, {{1, 2.0}})));
  h.pedal->scenePresetSaved(3);
  ASSERT_EQ(h.pedal->storedScenes(3).size(), 1u);
  // There are no preset values to compare with, so both scenes keep theirs. 0.1 comes back as the
  // nearest 32-bit float, about 0.1000000015, whereas 2.0 is exact and needs no rounding.
  EXPECT_EQ(h.pedal->storedScenes(3).find(2)->s1, (std::map<int, double>{{0, qorSceneF32(0.1)}}));
  EXPECT_EQ(h.pedal->storedScenes(3).find(2)->s2, (std::map<int, double>{{1, 2.0}}));
}

}  // namespace
}  // namespace zumbralo
