// The virtual pedal's MIDI input and Custom map in virtual time: the Custom map write step by step
// and through the app's writer, the simulated input behind the monitor, the results the monitor
// logs, the stock CC behaviour and the tempo functions.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/qor/demo/fake_stock_engine.h"
#include "tests/qor/demo/mock_pedal_ops.h"
#include "zumbralo/qor/midi/qor_midi_monitor.h"
#include "zumbralo/qor/midi/qor_midi_transfer.h"
#include "zumbralo/qor/qor_scenes.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::FakeStockEngine;
using testing::hexBytes;
using testing::OpsOnMockPedal;
using V = QorMockVariant;

// Compares the pedal's replies, stored state and monitor log with fixed expectations, on pedals
// that each test builds for itself. A map write travels as a header, then chunks of rows, then a
// commit, either message by message through the helpers below or whole through Midi::write. The
// monitor tests move the clock by hand between reads, because the simulated input depends on the
// time that passes. The input tests call midiIn or cc directly and then look at the state of the
// pedal or of the fake engine. Settings and capability bits are changed by patching the pedal's
// info.
const Bytes kRefused = hexBytes("14 08 02");
const Bytes kAck = hexBytes("14 08 00");

// A row of type 1, control change, whose range lo to hi holds a single CC number.
QorMidiEntry ccRow(int number, int func, int arg = 0) {
  return QorMidiEntry{.type = 1, .lo = static_cast<std::uint8_t>(number), .hi = static_cast<std::uint8_t>(number),
                      .func = static_cast<std::uint8_t>(func), .arg = static_cast<std::uint8_t>(arg)};
}

// The sub byte picks the step: 0 carries the header, 1 rows, 2 the commit, and 3 clears the stored
// map.
Bytes customMessage(int sub, const Bytes& data) {
  Bytes message{0x11, 0x39, static_cast<std::uint8_t>(sub)};
  message.insert(message.end(), data.begin(), data.end());
  return message;
}

// The data is the index of the first row, the number of rows, then the rows themselves. Two rows
// from index 1 start as 11 39 01 01 02.
Bytes rowsMessage(int start, const std::vector<QorMidiEntry>& rows) {
  Bytes data{static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(rows.size())};
  const Bytes bytes = qorMidiEntriesBytes(rows);
  data.insert(data.end(), bytes.begin(), bytes.end());
  return customMessage(1, data);
}

// The status of the acknowledgement among what the pedal sent for a message.
int statusOf(testing::PedalHarness& h, const Bytes& message) {
  // Stays -1 when no acknowledgement arrives, so a silent pedal cannot pass for status 0. Unlike
  // reply, this tolerates other messages beside the acknowledgement; if several acknowledgements
  // come, the last one counts.
  int status = -1;
  for (const testing::Heard& heard : h.exchange(message, 50ms)) {
    if (heard.message.size() == 3 && heard.message[0] == 0x14 && heard.message[1] == 0x08) status = heard.message[2];
  }
  return status;
}

// The CRC goes low byte first: 0x1234 is sent as 11 39 02 34 12.
Bytes commitMessage(std::uint16_t crc) {
  return customMessage(2, {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)});
}

// The CRC covers the first eight header bytes as well as the rows, so the options in byte 5 and
// the count in byte 6 are protected too. Bytes from index 8 on do not affect it.
std::uint16_t crcOf(const Bytes& header, const std::vector<QorMidiEntry>& rows) {
  return qorMidiTableCrc(std::span(header).first(8), rows);
}

// The batch and a plain session on one virtual pedal.
struct Midi : OpsOnMockPedal {
  // The base is built first, so the pedal already carries the changes made by adjust when this
  // second session is opened on it.
  explicit Midi(V variant, const std::function<void(MockQorPedal&)>& adjust = {})
      : OpsOnMockPedal(variant, adjust), session(QorSession::forLink(h.pedal, h.clock, QorLinkTiming::usb())) {}

  // Needs exactly one message from the pedal within 10 ms; otherwise reply is empty and value()
  // throws, which fails the test.
  QorMidiCustomState state() { return parseQorMidiCustomState(h.reply(qorMidiCustomStateRequest()).value()); }

  // runNow stops the clock within a millisecond of the end of the write, so state() afterwards
  // sees the pedal as the writer left it.
  QorMidiCustomWriteResult write(std::vector<QorMidiEntry> rows, int options = 0) {
    return runNow(qorWriteMidiCustom(session, session, std::move(rows), options));
  }

  // Has to use runNow: run would move the clock on by 60 s with every read and upset the 300 ms
  // steps the tests count.
  QorMidiMonitorRead monitor() {
    return parseQorMidiMonitorReply(runNow(session.request(qorMidiMonitorRequest(), qorMidiMonitorRequest())).value());
  }

  // As a member of the derived struct it is destroyed before the base, and so before the harness
  // with its pedal and clock.
  QorSession session;
};

TEST(MockQorPedalCustomMap, TheWriteStepsAndTheirRefusals) {
  Midi m(V::qor15);
  const std::vector<QorMidiEntry> rows{ccRow(20, 2), ccRow(21, 3)};
  const Bytes header = buildQorMidiCustomHeader(0, rows);

  Bytes tooMany = header;
  // Each of the three copies spoils one byte of a header that is accepted further down, so the
  // refusal can be put down to that byte.
  tooMany[6] = 65;
  Bytes badOptions = header;
  badOptions[5] = 4;
  Bytes badMagic = header;
  badMagic[0] = 'X';
  for (const auto& [what, message] : std::vector<std::pair<const char*, Bytes>>{
           {"65 rows", customMessage(0, tooMany)},
           {"options 4", customMessage(0, badOptions)},
           {"not CVMM", customMessage(0, badMagic)},
           {"a short header", customMessage(0, Bytes(header.begin(), header.begin() + 15))},
           {"rows before any header", rowsMessage(0, rows)},
           {"a commit before any header", commitMessage(crcOf(header, rows))},
           {"an empty body", hexBytes("11 39")},
           {"an unknown sub", customMessage(7, {})}}) {
    // The order of the cases matters little to the bad headers but much to the rows and the commit
    // after them: those are refused for want of a header, which holds because every header before
    // them was refused.
    EXPECT_EQ(statusOf(m.h, message), 2) << what;
  }

  ASSERT_EQ(m.h.reply(customMessage(0, header)), kAck);
  EXPECT_EQ(m.state().flags & 0x04, 0x04) << "pending";
  // Two rows from index 1 would fill rows 1 and 2, but the header announced two rows, 0 and 1.
  EXPECT_EQ(statusOf(m.h, rowsMessage(1, {rows[0], rows[1]})), 2) << "past the header's count";
  EXPECT_EQ(statusOf(m.h, rowsMessage(0, std::vector<QorMidiEntry>(9, rows[0]))), 2) << "nine rows in a chunk";
  // Rows may arrive out of order. The commit that follows is refused because of the gap at row 0,
  // yet the write stays open, as row 0 is still accepted after it.
  ASSERT_EQ(statusOf(m.h, rowsMessage(1, {rows[1]})), 0);
  EXPECT_EQ(m.h.reply(commitMessage(crcOf(header, rows))), kRefused) << "row 0 has not arrived";
  ASSERT_EQ(statusOf(m.h, rowsMessage(0, {rows[0]})), 0);

  // A header whose CRC bytes disagree with the rows it announced.
  Bytes wrongCrc = header;
  // Inverting all bits of the byte makes it differ from the right value whatever the CRC happens
  // to be.
  wrongCrc[12] ^= 0xFF;
  ASSERT_EQ(m.h.reply(customMessage(0, wrongCrc)), kAck);
  ASSERT_EQ(statusOf(m.h, rowsMessage(0, rows)), 0);
  // All rows are present and the commit carries the right CRC, so status 5 comes from the header's
  // own CRC. The next commit is wrong as well and gets the same status.
  EXPECT_EQ(m.h.reply(commitMessage(crcOf(header, rows))), hexBytes("14 08 05"));
  EXPECT_EQ(m.h.reply(commitMessage(crcOf(header, rows) ^ 1)), hexBytes("14 08 05"));
  EXPECT_EQ(m.h.pedal->customState(), 0) << "nothing stored";
  EXPECT_TRUE(m.h.pedal->customTable().entries.empty());
}

TEST(MockQorPedalCustomMap, StoredAgainAndCleared) {
  Midi m(V::qor15);
  const std::vector<QorMidiEntry> rows{ccRow(20, 2), ccRow(30, 3)};
  ASSERT_TRUE(m.write(rows, 1).ok);
  QorMidiCustomState state = m.state();
  EXPECT_EQ(state.generation, 1u);
  // The mask takes in bit 0x04, so the comparison also proves that the commit ended the pending
  // state.
  EXPECT_EQ(state.flags & 0x07, 0x01) << "stored once, nothing pending";
  EXPECT_EQ(state.count, 2);
  EXPECT_EQ(state.options, 1);
  // Table 1 is the Custom map; reading it back through the app's reader checks the rows
  // themselves, which the state reports just as a count.
  const QorMidiTableRead read = m.runNow(qorReadMidiTable(m.session, 1));
  ASSERT_TRUE(read.table) << read.problem;
  EXPECT_EQ(read.table->entries, rows);

  ASSERT_TRUE(m.write({ccRow(40, 2)}).ok);
  state = m.state();
  EXPECT_EQ(state.generation, 2u);
  // Bit 0x01 stays set and 0x02 joins it at the second store.
  EXPECT_EQ(state.flags & 0x03, 0x03) << "stored again";

  ASSERT_EQ(m.h.reply(customMessage(3, {})), kAck);
  state = m.state();
  // Clearing sets the generation back to 0 instead of counting on to 3.
  EXPECT_EQ(state.generation, 0u);
  EXPECT_EQ(state.flags & 0x03, 0);
  EXPECT_EQ(state.count, 0);
}

TEST(MockQorPedalCustomMap, ARefusedMapLeavesTheHeaderPending) {
  // Function 26 needs the Global EQ slots, which 1.0.2 lacks.
  Midi m(V::qor102);
  // The row is well formed and its CRC matches, so the write gets as far as the commit, where the
  // contents are judged.
  const std::vector<QorMidiEntry> rows{ccRow(20, 26, 1)};
  const QorMidiCustomWriteResult result = m.write(rows);
  EXPECT_FALSE(result.ok);
  // Status 6 is distinct from 2 for a malformed or misplaced step and 5 for a CRC mismatch.
  EXPECT_EQ(result.status, 6);
  EXPECT_EQ(result.step, "commit");
  EXPECT_EQ(m.state().flags & 0x05, 0x04) << "nothing stored, the header still pending";
  // The pending header takes its commit again once the rows are ones the pedal plays.
  EXPECT_EQ(m.h.reply(commitMessage(crcOf(buildQorMidiCustomHeader(0, rows), rows))), hexBytes("14 08 06"));
  // A complete new write goes through although the refused header was still pending.
  EXPECT_TRUE(m.write({ccRow(20, 2)}).ok);
}

TEST(MockQorPedalCustomMap, OptionsShowWhileTheCustomMapPlays) {
  // Setting 21 at 1 makes the Custom map the one that plays, which is why activeMidiTable returns
  // the written row at the end.
  Midi m(V::qor15, [](MockQorPedal& p) { p.setInfo(p.info()->withSetting(21, 1)); });
  ASSERT_TRUE(m.write({ccRow(20, 2)}, 2).ok);
  // The options given to the writer, here 2, show up as setting 23.
  EXPECT_EQ(m.h.pedal->info()->setting(23), 2);
  EXPECT_EQ(m.h.pedal->activeMidiTable().entries, std::vector<QorMidiEntry>{ccRow(20, 2)});
}

// ---- the simulated input and the monitor ----

TEST(MockQorPedalMidiMonitor, TheSimulatedInputStepsEvery300MsOfReads) {
  Midi m(V::torvane2Qor05);
  ASSERT_TRUE(m.h.pedal->midiMonitorDemo());
  EXPECT_EQ(m.monitor().sequence, 0u) << "the first read only starts the clock";
  // The read may itself take some virtual time, so 280 ms leaves a margin below the 300 ms step.
  m.h.clock->advance(280ms);
  EXPECT_EQ(m.monitor().sequence, 0u) << "too early";
  std::uint32_t last = 0;
  for (int step = 0; step < 40; ++step) {
    m.h.clock->advance(300ms);
    const QorMidiMonitorRead read = m.monitor();
    // The sequence number grows with each logged entry, so a rise of 1 means the sweep alone and a
    // rise of 2 the sweep and the switch.
    EXPECT_GT(read.sequence, last);
    EXPECT_LE(read.sequence, last + 2) << "the sweep and at most one switch a step";
    EXPECT_LE(read.entries.size(), 16u);
    last = read.sequence;
    ASSERT_FALSE(read.entries.empty());
    // The newest entry stands last. Status 0xB0 is a control change on the first MIDI channel.
    EXPECT_EQ(read.entries.back().status, 0xB0);
    EXPECT_EQ(read.entries.back().source, 1);
  }
  // More than 40 entries have been logged by now, but a read returns 16.
  EXPECT_EQ(m.monitor().entries.size(), 16u);
  // Forty steps of one entry each would end at 40, so a higher number needs at least one step that
  // logged two.
  EXPECT_GT(last, 40u) << "the switch on CC 17 came too";

  Midi quiet(V::torvane2Qor02);
  ASSERT_TRUE(quiet.h.pedal->midiV2());
  ASSERT_FALSE(quiet.h.pedal->midiMonitorDemo());
  quiet.monitor();
  // Sixteen 300 ms steps fit into 5 s, so simulated input would have shown by now.
  quiet.h.clock->advance(5s);
  EXPECT_EQ(quiet.monitor().sequence, 0u) << "no simulated input";
}

TEST(MockQorPedalMidiMonitor, AnotherChannelIsFilteredAndRunsNothing) {
  // Setting 18 at 2 makes the pedal listen on channel 2, while the simulated input arrives on
  // channel 1.
  Midi m(V::torvane2Qor05, [](MockQorPedal& p) { p.setInfo(p.info()->withSetting(18, 2)); });
  const int preset = m.h.pedal->currentPreset();
  m.monitor();
  for (int i = 0; i < 20; ++i) {
    m.h.clock->advance(300ms);
    for (const QorMidiMonitorEntry& e : m.monitor().entries) {
      // Result 4 marks a filtered message. It is still logged, but with function 0, since no row
      // was applied to it.
      EXPECT_EQ(e.result, 4);
      EXPECT_EQ(e.func, 0);
    }
  }
  EXPECT_EQ(m.h.pedal->currentPreset(), preset);
  // The stock handling ignores them too: a CC 1 on channel 1 selects nothing.
  m.h.pedal->midiIn(1, 9);
  // CC 1 counts presets from 1, so an accepted value of 9 would have selected index 8.
  EXPECT_EQ(m.h.pedal->currentPreset(), preset);
  EXPECT_EQ(m.h.pedal->monitor().back().result, 4);
}

TEST(MockQorPedalMidiInput, ResultsOnTheStockMap) {
  Midi m(V::qor104);
  const QorMidiTable stock = m.h.pedal->activeMidiTable();
  std::optional<int> fn5;
  for (const QorMidiEntry& row : stock.entries) {
    // The number is taken from the table, not fixed here. Asking for lo equal to hi picks a row
    // that stands for one CC, and the first match is kept.
    if (row.type == 1 && row.func == 5 && row.lo == row.hi && !fn5) fn5 = row.lo;
  }
  ASSERT_TRUE(fn5) << "the Stock map has a function-5 row";
  struct Case {
    int number;
    int value;
    int func;
    int result;
  };
  const Case cases[] = {
      {116, 2, 26, 3},     // a Global EQ slot: run by the map
      {*fn5, 127, 5, 1},   // left to the stock handling
      {119, 127, 0, 0},    // no row
  };
  for (const Case& c : cases) {
    m.h.pedal->midiIn(c.number, c.value);
    // The newest log entry belongs to the midiIn call just made.
    const QorMidiMonitorEntry& e = m.h.pedal->monitor().back();
    EXPECT_EQ(e.data1, c.number);
    EXPECT_EQ(e.func, c.func) << c.number;
    EXPECT_EQ(e.result, c.result) << c.number;
  }
  EXPECT_EQ(m.h.pedal->geqActiveSlot(), 2) << "CC 116 value 2 recalled slot 3";
}

// ---- the stock CC behaviour ----

TEST(MockQorPedalMidiInput, Cc111CyclesTheFootswitchMode) {
  // The mode starts at 0. With scenes it runs through 0, 1 and 2, without them through 0 and 1,
  // and four presses are enough to see it wrap either way.
  for (const auto& [scenes, cycle] : {std::pair{true, std::vector<int>{1, 2, 0, 1}},
                                      std::pair{false, std::vector<int>{1, 0, 1, 0}}}) {
    Midi m(V::qor092, [scenes = scenes](MockQorPedal& p) {
      if (!scenes) {
        QorInfo info = *p.info();
        // Bit 0x8000 of the capabilities announces scenes; the assertion below confirms that
        // clearing it took effect.
        info.caps &= ~0x8000u;
        p.setInfo(info);
      }
    });
    ASSERT_EQ(m.h.pedal->scenes(), scenes);
    std::vector<int> seen;
    for (std::size_t i = 0; i < cycle.size(); ++i) {
      m.h.pedal->cc(111, 127, 0);
      seen.push_back(m.h.pedal->stompModeSetting());
    }
    EXPECT_EQ(seen, cycle);
    m.h.pedal->cc(111, 10, 0);
    EXPECT_EQ(m.h.pedal->stompModeSetting(), cycle.back()) << "a low value";
  }
  // A changed mode is pushed as the new info.
  Midi pushed(V::qor15);
  // Drops what was heard before, so the count of one below covers the push alone.
  pushed.h.heard.clear();
  pushed.h.pedal->cc(111, 127, 0);
  pushed.h.clock->advance(10ms);
  ASSERT_EQ(pushed.h.heard.size(), 1u);
  EXPECT_EQ(parseQorInfo(pushed.h.heard[0].message).setting(6), 1);
}

TEST(MockQorPedalMidiInput, PresetSelectAndTheSamePresetAgain) {
  // Setting 17 decides what a repeated select of the current preset does: 1 steps through the
  // scenes, and 2, used in the next test, goes back to the earlier preset.
  Midi m(V::qor15, [](MockQorPedal& p) { p.setInfo(p.info()->withSetting(17, 1)); });
  MockQorPedal& pedal = *m.h.pedal;
  pedal.cc(1, 5, 0);
  EXPECT_EQ(pedal.currentPreset(), 4);
  QorSceneBlock dly;
  dly.slot = 7;
  dly.enabled = true;
  // Data goes into the first scene alone, so stepping has one scene to reach and an empty second
  // one to skip.
  dly.s1 = {{1, 300.0}};
  ASSERT_EQ(statusOf(m.h, qorSceneBlockWrite(dly)), 0);
  ASSERT_TRUE(pedal.sceneHas(1));
  ASSERT_FALSE(pedal.sceneHas(2));

  // The scene write already moved the clock by 50 ms, so the repeat comes 350 ms after the first
  // CC, still inside the 400 ms window.
  m.h.clock->advance(300ms);
  pedal.cc(1, 5, 0);
  EXPECT_EQ(pedal.activeScene(), 0) << "within 400 ms";
  m.h.clock->advance(400ms);
  pedal.cc(1, 5, 0);
  EXPECT_EQ(pedal.activeScene(), 1) << "the next scene with data";
  m.h.clock->advance(400ms);
  pedal.cc(1, 5, 0);
  EXPECT_EQ(pedal.activeScene(), 0) << "SC2 has nothing: back to BASE";

  pedal.cc(82, 127, 0);
  EXPECT_EQ(pedal.activeScene(), 1);
  pedal.cc(82, 127, 0);
  EXPECT_EQ(pedal.activeScene(), 0) << "CC 82 while SC1 plays gives BASE";
  // Scene 1 is switched on again first, so that CC 85 has a scene to leave.
  pedal.cc(82, 127, 0);
  pedal.cc(85, 127, 0);
  EXPECT_EQ(pedal.activeScene(), 0) << "CC 85 is BASE";
  // 0 and 101 are the nearest values on either side of the valid range.
  pedal.cc(1, 0, 0);
  pedal.cc(1, 101, 0);
  EXPECT_EQ(pedal.currentPreset(), 4) << "values outside 1..100";
}

TEST(MockQorPedalMidiInput, TheSamePresetAgainGoesBack) {
  Midi m(V::qor15, [](MockQorPedal& p) { p.setInfo(p.info()->withSetting(17, 2)); });
  MockQorPedal& pedal = *m.h.pedal;
  // Preset 0 is current from the start and no CC has led here, so there is nothing to go back to.
  pedal.cc(1, 1, 0);
  EXPECT_EQ(pedal.currentPreset(), 0) << "the first CC for the current preset is only seen";
  pedal.cc(1, 8, 0);
  EXPECT_EQ(pedal.currentPreset(), 7);
  m.h.clock->advance(399ms);
  pedal.cc(1, 8, 0);
  EXPECT_EQ(pedal.currentPreset(), 7) << "too soon";
  // Now 400 ms have passed since the CC that selected the preset. The ignored one at 399 ms did
  // not restart the wait, or this one would be too soon as well.
  m.h.clock->advance(1ms);
  pedal.cc(1, 8, 0);
  EXPECT_EQ(pedal.currentPreset(), 0) << "back where the CC came from";
  m.h.clock->advance(500ms);
  // Going back uses up the remembered preset, so a further repeat for preset 0 stays where it is.
  pedal.cc(1, 1, 0);
  EXPECT_EQ(pedal.currentPreset(), 0) << "no way back twice";
}

TEST(MockQorPedalMidiInput, StompFootswitchesToggleTheirGroup) {
  Midi m(V::qor15);
  MockQorPedal& pedal = *m.h.pedal;
  // The engine holds the footswitch groups; the switches act on the pedal's own block state.
  auto engine = std::make_shared<FakeStockEngine>();
  engine->masks[0] = 0x05;
  pedal.attachEngine(engine);
  // Works out the group the footswitch really drives from the two set masks and the defaults, so
  // the checks below compare with that instead of the raw 0x05.
  const QorStompMasks masks = qorStompEffective(0x05, 0, 9, qorStompHasDefaults(pedal.info()));
  // Without these two assertions an empty group, or one that is already off, would let the first
  // toggle check pass without any toggle.
  ASSERT_NE(masks.fs1, 0);
  ASSERT_NE(pedal.ownModuleEnable() & masks.fs1, 0) << "some of the group is on";
  pedal.cc(80, 127, 0);
  EXPECT_EQ(pedal.ownModuleEnable() & masks.fs1, 0) << "any on: the group goes off";
  pedal.cc(80, 127, 0);
  EXPECT_EQ(pedal.ownModuleEnable() & masks.fs1, masks.fs1) << "all off: the group comes on";
  const int now = pedal.ownModuleEnable();
  pedal.cc(80, 20, 0);
  EXPECT_EQ(pedal.ownModuleEnable(), now) << "a low value";
}

// ---- tempo version 3 ----

TEST(MockQorPedalMidiInput, SyncOnOffOnAPackedDelay) {
  Midi m(V::qor15);
  auto engine = std::make_shared<FakeStockEngine>();
  engine->dlyFx = 751;
  engine->dly = {{1, 400.0}, {7, 1.0}};  // Trail on, not synced
  m.h.pedal->attachEngine(engine);
  std::optional<int> syncCc;
  for (const QorMidiEntry& row : m.h.pedal->activeMidiTable().entries) {
    if (row.type == 1 && row.func == 24 && row.arg == 0 && !syncCc) syncCc = row.lo;
  }
  ASSERT_TRUE(syncCc) << "the Stock map has a Sync on / off row";

  m.h.heard.clear();
  m.h.pedal->midiIn(*syncCc, 127);
  m.h.clock->advance(20ms);
  // Parameter 7 is a set of bits, Trail 1 and Sync 2, so 1 becomes 3.
  EXPECT_EQ(engine->dly[7], 3.0) << "the Sync bit set beside Trail";
  // While synced, parameter 1 holds a note value and no longer milliseconds, which is why 400
  // turns into 4.
  EXPECT_EQ(engine->dly[1], 4.0) << "a quarter note";
  std::vector<Bytes> messages;
  for (const testing::Heard& heard : m.h.heard) messages.push_back(heard.message);
  // Comparing whole lists checks the order too: the Sync bits go out before the note value, and
  // nothing else is sent.
  EXPECT_EQ(messages, (std::vector<Bytes>{buildParamNotify(7, 3), buildParamNotify(1, 4), hexBytes("12 45 01")}));

  m.h.pedal->midiIn(*syncCc, 127);
  // The same CC switches Sync off again: 3 falls back to 1, with Trail untouched.
  EXPECT_EQ(engine->dly[7], 1.0);
  EXPECT_EQ(engine->dly[1], 400.0) << "the 751's own time";
  m.h.pedal->midiIn(*syncCc, 10);
  EXPECT_EQ(engine->dly[7], 1.0) << "a low value runs nothing";
}

}  // namespace
}  // namespace zumbralo
