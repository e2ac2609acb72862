// The virtual pedal's setting and footswitch-group writes and its tempo in virtual time: the
// refusals of 11 2A, the footswitch actions checked against their table, tempo and tap writes,
// the global tempo, the delay that follows, the global sync note and the tap demo.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/qor/demo/fake_stock_engine.h"
#include "tests/qor/demo/mock_pedal_harness.h"
#include "zumbralo/qor/qor_tempo.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::FakeStockEngine;
using testing::Heard;
using testing::hexBytes;
using testing::PedalHarness;
using Hearing = std::vector<Heard>;
using V = QorMockVariant;

const Bytes kAck = hexBytes("14 08 00");
const Bytes kModified = hexBytes("12 45 01");

int statusOf(const Hearing& heard) {
  int status = -1;
  for (const Heard& h : heard) {
    if (h.message.size() == 3 && h.message[0] == 0x14 && h.message[1] == 0x08) status = h.message[2];
  }
  return status;
}

QorInfo infoRead(PedalHarness& h) {
  const std::optional<Bytes> reply = h.reply(hexBytes("12 2A"));
  if (!reply) throw std::runtime_error("no info reply");
  return parseQorInfo(*reply);
}

// The tap reply among what a read brings: the tap demo may push beside it.
QorTapInfo tapRead(PedalHarness& h) {
  for (const Heard& heard : h.exchange(hexBytes("12 2C"), 10ms)) {
    if (heard.message[0] == 0x12 && heard.message[1] == 0x2C) return parseQorTapInfo(heard.message);
  }
  throw std::runtime_error("no tap reply");
}

// What the pedal sent, each at its time after the message went in.
Hearing after(PedalHarness& h, const Bytes& message) {
  const Millis sent = h.clock->now();
  Hearing heard = h.exchange(message);
  for (Heard& one : heard) one.at -= sent;
  return heard;
}

Bytes tempoWrite(int bpm) { return {0x11, 0x2C, static_cast<std::uint8_t>(bpm), static_cast<std::uint8_t>(bpm >> 8)}; }

// ---- settings ----

TEST(MockQorPedalSettings, WritesAreCheckedAgainstTheFirmware) {
  struct Case {
    const char* what;
    V variant;
    const char* write;
    int status;
    int id;                     // the setting the info read shows afterwards, 0 for none
    std::optional<int> shown;
  };
  const Case cases[] = {
      {"brightness below its minimum", V::qor15, "11 2A 02 05", 2, 2, 100},
      {"brightness 50", V::qor15, "11 2A 02 32", 0, 2, 50},
      {"the active scene is read-only", V::qor15, "11 2A 10 01", 1, 16, 0},
      {"so is keeping the scene", V::qor15, "11 2A 0F 01", 1, 15, std::nullopt},
      {"too short", V::qor15, "11 2A 02", 1, 0, std::nullopt},
      {"not a setting", V::qor15, "11 2A 05 00", 1, 0, std::nullopt},
      {"the family setting", V::qor15, "11 2A 7E 01", 1, 126, std::nullopt},
      {"a caps bit the firmware lacks", V::qor15, "11 2A 19 01", 1, 25, std::nullopt},
      {"listed only: the tap division", V::qor15, "11 2A 08 01", 1, 8, std::nullopt},
      {"the tap division where listed", V::qor092, "11 2A 08 02", 0, 8, 2},
      {"above the firmware's largest", V::qor092, "11 2A 08 09", 2, 8, 0},
      {"the family setting on the Ember Crate", V::emberCrateQor, "11 2A 7E 02", 1, 126, 2},
      {"an id the Ember Crate does not list", V::emberCrateQor, "11 2A 02 32", 1, 2, std::nullopt},
      {"a listed Ember Crate setting", V::emberCrateQor, "11 2A 22 05", 0, 34, 5},
      {"the stock firmware takes anything", V::stock, "11 2A 02 05", 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PedalHarness h(c.variant);
    EXPECT_EQ(statusOf(h.exchange(hexBytes(c.write))), c.status);
    if (c.id != 0) {
      EXPECT_EQ(infoRead(h).setting(c.id), c.shown);
    }
  }
  PedalHarness h(V::qor15);
  h.exchange(hexBytes("11 2A 02 32"));
  EXPECT_EQ(h.pedal->brightness(), 50);
}

TEST(MockQorPedalSettings, TheMapChoiceShowsItsOwnOptions) {
  PedalHarness h(V::qor15);
  ASSERT_EQ(statusOf(h.exchange(hexBytes("11 2A 17 02"))), 2) << "options without the Custom map";
  ASSERT_EQ(statusOf(h.exchange(hexBytes("11 2A 15 01"))), 0);
  ASSERT_EQ(statusOf(h.exchange(hexBytes("11 2A 17 02"))), 0);
  struct Step {
    const char* write;
    int map;
    int options;
  };
  const Step steps[] = {{"11 2A 15 02", 2, 3}, {"11 2A 15 00", 0, 0}, {"11 2A 15 03", 3, 0}, {"11 2A 15 01", 1, 2}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.write);
    EXPECT_EQ(statusOf(h.exchange(hexBytes(s.write))), 0);
    const QorInfo info = infoRead(h);
    EXPECT_EQ(info.setting(21), s.map);
    EXPECT_EQ(info.setting(23), s.options);
  }
}

TEST(MockQorPedalSettings, FootswitchActionsFollowTheirTable) {
  // The Ember Crate lists the footswitch settings; FS1 Click starts as {0, 0}.
  struct Step {
    const char* write;
    int status;
    int fn;
    int arg;
  };
  const Step steps[] = {
      {"11 2A 1A 0C", 0, 12, 0},  // block on/off
      {"11 2A 1B 08", 0, 12, 8},  // RVB
      {"11 2A 1B 09", 2, 12, 8},  // no tenth block
      {"11 2A 1A 06", 0, 6, 8},   // 8 is a tap division too: kept
      {"11 2A 1A 02", 0, 2, 0},   // bank takes 0 and 1: reset in the same write
      {"11 2A 1A 09", 2, 2, 0},   // not a footswitch function
      {"11 2A 1A 14", 0, 20, 0},
      {"11 2A 1B 01", 2, 20, 0},  // the mode cycle skips 1
      {"11 2A 1B 04", 0, 20, 4},
      {"11 2A 1A 00", 0, 0, 0},
  };
  PedalHarness h(V::emberCrateQor);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.write);
    EXPECT_EQ(statusOf(h.exchange(hexBytes(s.write))), s.status);
    const QorInfo info = infoRead(h);
    EXPECT_EQ(info.setting(26), s.fn);
    EXPECT_EQ(info.setting(27), s.arg);
  }
}

// ---- footswitch groups ----

TEST(MockQorPedalFootswitches, GroupWritesAndExclusiveFootswitches) {
  struct Case {
    V variant;
    int fs1;
    int fs2;
  };
  // DLY joins FS2, then FS1.
  for (const Case& c : {Case{V::qor15, 0x80, 0x80}, Case{V::emberCrateQor, 0x80, 0x00}}) {
    PedalHarness h(c.variant);
    EXPECT_EQ(after(h, hexBytes("11 4D 01 07 01")), (Hearing{{2ms, kModified}, {4ms, kAck}}));
    EXPECT_EQ(statusOf(h.exchange(hexBytes("11 4D 00 07 01"))), 0);
    const std::optional<Bytes> stomp = h.reply(hexBytes("12 2E"));
    ASSERT_TRUE(stomp);
    const QorStompInfo info = parseQorStompInfo(*stomp);
    EXPECT_EQ(info.fs1Mask, c.fs1) << static_cast<int>(c.variant);
    EXPECT_EQ(info.fs2Mask, c.fs2) << static_cast<int>(c.variant);
  }

  PedalHarness h(V::qor15);
  for (const char* bad : {"11 4D 02 07 01", "11 4D 00 09 01", "11 4D 00 07"}) {
    EXPECT_EQ(statusOf(h.exchange(hexBytes(bad))), 2) << bad;
  }
  EXPECT_EQ(after(h, hexBytes("11 4D 00 07 00")), (Hearing{{4ms, kAck}})) << "already out: unchanged";
  PedalHarness old(V::qor05);
  EXPECT_EQ(statusOf(old.exchange(hexBytes("11 4D 02 07 01"))), 0) << "no stomp groups: ignored";

  // With an engine the masks live in the preset.
  auto engine = std::make_shared<FakeStockEngine>();
  h.pedal->attachEngine(engine);
  h.exchange(hexBytes("11 4D 01 02 01"));
  EXPECT_EQ(engine->masks[1], 0x04);
}

// ---- tempo and tap ----

TEST(MockQorPedalTempo, TempoWritesKeepWithin40To260) {
  PedalHarness h(V::qor111);
  EXPECT_EQ(statusOf(h.exchange(tempoWrite(39))), 2);
  EXPECT_EQ(statusOf(h.exchange(hexBytes("11 2C 78"))), 2) << "no tempo";
  EXPECT_EQ(tapRead(h).bpm, 120);

  h.exchange(hexBytes("11 2D"));  // a first tap, which the tempo write forgets
  EXPECT_EQ(statusOf(h.exchange(tempoWrite(260))), 0);
  const QorTapInfo tap = tapRead(h);
  EXPECT_EQ(tap.bpm, 260);
  EXPECT_EQ(tap.lastTapIntervals, 0);
  EXPECT_EQ(tap.changeCount, 1u);
  EXPECT_EQ(tap.flags, 0x02) << "changed lately, no tap kept";
  h.clock->advance(290ms);
  h.exchange(hexBytes("11 2D"));
  EXPECT_EQ(tapRead(h).bpm, 260) << "the tap before the write does not count";
}

TEST(MockQorPedalTempo, TapsGiveATempoOnceEnoughIntervalsAreKnown) {
  struct Case {
    V variant;
    std::vector<int> tempos;  // after the first, second and third tap
  };
  const Case cases[] = {{V::qor111, {120, 150, 150}}, {V::qor116, {120, 120, 150}}};
  for (const Case& c : cases) {
    PedalHarness h(c.variant);
    for (std::size_t i = 0; i < c.tempos.size(); ++i) {
      h.send(hexBytes("11 2D"));
      h.clock->advance(390ms);  // the read takes the other 10 ms
      EXPECT_EQ(tapRead(h).bpm, c.tempos[i]) << "tap " << i + 1 << " on " << h.pedal->info()->version;
    }
    const QorTapInfo tap = tapRead(h);
    EXPECT_EQ(tap.flags & 0x01, 0x01) << "a tap within 2 s";
    EXPECT_EQ(tap.lastTapIntervals, 2);
  }
}

TEST(MockQorPedalTempo, AGlobalTempoMovesTheDelayButLeavesThePresetAlone) {
  PedalHarness h(V::qor092);  // tempo version 2 without version 3
  ASSERT_EQ(statusOf(h.exchange(hexBytes("11 2A 16 01"))), 0);
  const int d = qorTapDelayMs(140, 0, 0, true);
  EXPECT_EQ(after(h, tempoWrite(140)), (Hearing{{4ms, kAck}, {8ms, buildParamNotify(1, d)}}));
  EXPECT_EQ(h.pedal->globalBpm(), 140);
  EXPECT_EQ(h.pedal->ownBpm(), 120);
  EXPECT_FALSE(h.pedal->modified());
  const QorTapInfo tap = tapRead(h);
  EXPECT_EQ(tap.bpm, 140);
  EXPECT_EQ(tap.presetBpm, 120);
  EXPECT_EQ(tap.scope, 1);
  EXPECT_EQ(tap.delayMs, d);

  // With an engine the preset keeps its tempo and the delay follows the global one.
  auto engine = std::make_shared<FakeStockEngine>();
  h.pedal->attachEngine(engine);
  h.exchange(tempoWrite(100));
  ASSERT_EQ(engine->tempoWrites.size(), 1u);
  EXPECT_EQ(engine->tempoWrites[0], (std::pair<int, double>{96, qorTapDelayMs(100, 0, 0, true)}));
}

TEST(MockQorPedalTempo, ATempoChangeMovesTheDelayAndItsSceneTimesOnce) {
  PedalHarness h(V::qor092);
  QorSceneBlock dly;
  dly.slot = 7;
  dly.enabled = true;
  dly.s1 = {{1, 300.0}};
  dly.s2 = {{0, 0.5}};
  h.exchange(qorSceneBlockWrite(dly));
  h.pedal->clearModified();
  const int d = qorTapDelayMs(100, 0, 0, true);
  EXPECT_EQ(after(h, tempoWrite(100)), (Hearing{{4ms, kAck}, {8ms, buildParamNotify(1, d)}, {8ms, kModified}}));
  const QorSceneBlock* now = h.pedal->sceneBlocks().find(7);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->s1, (std::map<int, double>{{1, d}}));
  EXPECT_EQ(now->s2, (std::map<int, double>{{0, 0.5}})) << "scene 2 has no time of its own";

  // The same tempo again leaves the delay where it is: nothing is pushed.
  EXPECT_EQ(after(h, tempoWrite(100)), (Hearing{{4ms, kAck}}));
}

TEST(MockQorPedalTempo, VersionThreeNeverPushesTheDelay) {
  PedalHarness h(V::qor15);
  EXPECT_EQ(after(h, tempoWrite(90)), (Hearing{{4ms, kAck}, {8ms, kModified}}));
  EXPECT_EQ(h.pedal->ownBpm(), 90);
  for (int i = 0; i < 3; ++i) {
    h.send(hexBytes("11 2D"));
    h.clock->advance(500ms);
  }
  EXPECT_EQ(h.pedal->ownBpm(), 120);
  EXPECT_EQ(h.heard, (Hearing{{204ms, kAck}, {704ms, kAck}, {1204ms, kAck}})) << "a tempo, no delay push";
}

TEST(MockQorPedalTempo, TheGlobalNoteReplacesThePresetNoteOutsideSaves) {
  PedalHarness h(V::qor15);
  auto engine = std::make_shared<FakeStockEngine>();
  engine->dly = {{1, 4.0}, {3, 1.0}};  // a quarter note, synced
  h.pedal->attachEngine(engine);
  h.pedal->setInfo(h.pedal->info()->withSetting(22, 1));
  h.pedal->setGlobalNote(7);

  h.pedal->tempoPresetLoaded();
  h.clock->advance(20ms);
  EXPECT_EQ(engine->dly[1], 7.0);
  QorTapInfo tap = tapRead(h);
  EXPECT_EQ(tap.syncNote, 7);
  EXPECT_EQ(tap.syncFlags, 0x07);
  EXPECT_EQ(tap.delayMs, qorSyncDelayMs(96, 7, 1000));

  h.pedal->tempoBeforeSave();
  EXPECT_EQ(engine->dly[1], 4.0) << "the preset is stored with its own note";
  h.pedal->tempoAfterSave();
  EXPECT_EQ(engine->dly[1], 7.0);

  // Leaving the global tempo gives the preset its note back, announced.
  EXPECT_EQ(after(h, hexBytes("11 2A 16 00")), (Hearing{{4ms, kAck}, {8ms, buildParamNotify(1, 4.0)}}));
  EXPECT_EQ(engine->dly[1], 4.0);
  tap = tapRead(h);
  EXPECT_EQ(tap.syncFlags, 0x03);
  EXPECT_EQ(tap.scope, 0);
}

// ---- the tap demo ----

TEST(MockQorPedalTapDemo, TapsANewTempoEveryPeriodAndReplaysWhatItMissed) {
  PedalHarness h(V::qor111);
  h.pedal->startTapDemo(20000);
  h.clock->advance(8620ms);
  EXPECT_EQ(tapRead(h).changeCount, 0u) << "one tap at 8000 ms";
  h.clock->advance(10ms);
  QorTapInfo tap = tapRead(h);
  EXPECT_EQ(tap.bpm, 96) << "the second tap, 625 ms later";
  EXPECT_EQ(tap.changeCount, 1u);

  // A read at 65 s, after a long pause: the rest of cycle 0 (96), then cycles 1 (128, from 28 s)
  // and 2 (84, from 48 s), 5 tempos each; cycle 3 starts at 68 s.
  h.clock->advance(65000ms - h.clock->now());
  tap = tapRead(h);
  EXPECT_EQ(tap.bpm, 84);
  EXPECT_EQ(tap.changeCount, 15u);

  for (const int period : {0, -5}) {
    PedalHarness off(V::qor111);
    off.pedal->startTapDemo(period);
    off.clock->advance(30s);
    EXPECT_EQ(tapRead(off).changeCount, 0u) << period;
  }
  // A period of 0 also stops a running demo.
  h.pedal->startTapDemo(0);
  h.clock->advance(60s);
  EXPECT_EQ(tapRead(h).changeCount, 15u);
}

}  // namespace
}  // namespace zumbralo
