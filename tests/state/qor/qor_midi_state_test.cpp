// The MIDI area's state: the settings providers over info records (and the tempo scope read both
// ways), the map table controller and the monitor controller on the virtual pedal, in virtual
// time: which read may publish, what a missing reply leaves, the watcher count, the merge of the
// monitor replies into EXP A–D.

#include <deque>

#include "tests/qor/qor_test_bytes.h"
#include "tests/state/qor/answering_pedal_wire.h"
#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/qor/midi/qor_midi_builtin.h"
#include "zumbralo/model/nam_edition.h"
#include "zumbralo/qor/qor_feature.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/state/qor/qor_midi_monitor_state.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_midi_table_state.h"

namespace zumbralo::testing {
namespace {

// The cases vary the two capability words and the settings; the other fields stay fixed. A setting
// is an (id, value) pair, and leaving its id out stands for a pedal that does not list it, which
// the readers answer with nullopt and not with 0.
QorInfo infoWith(std::uint32_t caps, std::vector<std::pair<int, int>> settings, std::uint32_t caps2 = 0) {
  QorInfo info{1, "Qor1.5", caps, 30, std::move(settings), caps2};
  return info;
}

constexpr std::uint32_t kMidiV2 = 0x1000000;
constexpr std::uint32_t kMidiV2Alt = 0x10000000;
constexpr std::uint32_t kTempoV2 = 0x2000000;
constexpr std::uint32_t kScenes = 0x8000;

TEST(QorMidiSettingsRules, EachSettingReadsAsTheFirmwareOffersIt) {
  struct Case {
    const char* what;
    std::optional<QorInfo> info;
    std::optional<int> mapId, options, channel, samePreset, drumSync, btLatency;
  };
  // Values out of range fall back to 0: map 7 reads as 0, channel 17 as 0 while 16 stays 16, and a
  // switch at 5 as 0. A missing capability hides the setting completely, so map 2 and options 1
  // without a map bit read as nullopt. Setting 17 depends on both: without scenes it is nullopt,
  // and with scenes but no map bit its value 2 drops to 0.
  const std::vector<Case> cases = {
      {"no info", std::nullopt, {}, {}, {}, {}, {}, {}},
      {"map 7 on maps v2 reads as Stock", infoWith(kMidiV2, {{21, 7}, {23, 2}}), 0, 2, {}, {}, {}, {}},
      {"map 2 on the other maps bit", infoWith(kMidiV2Alt, {{21, 2}}), 2, {}, {}, {}, {}, {}},
      {"map listed without maps v2", infoWith(0, {{21, 2}, {23, 1}}), {}, {}, {}, {}, {}, {}},
      {"channel 17 reads 0", infoWith(0, {{18, 17}}), {}, {}, 0, {}, {}, {}},
      {"channel 16 stays", infoWith(0, {{18, 16}}), {}, {}, 16, {}, {}, {}},
      {"same preset 2 without maps reads 0", infoWith(kScenes, {{17, 2}}), {}, {}, {}, 0, {}, {}},
      {"same preset 2 with maps", infoWith(kScenes | kMidiV2, {{17, 2}}), {}, {}, {}, 2, {}, {}},
      {"same preset without scenes", infoWith(kMidiV2, {{17, 2}}), {}, {}, {}, {}, {}, {}},
      {"switches read 0 for anything but 1", infoWith(0, {{39, 5}, {41, 1}}), {}, {}, {}, {}, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qorMidiMapIdOf(c.info), c.mapId) << c.what;
    EXPECT_EQ(qorMidiOptionsOf(c.info), c.options) << c.what;
    EXPECT_EQ(qorMidiChannelOf(c.info), c.channel) << c.what;
    EXPECT_EQ(qorSamePresetAgainOf(c.info), c.samePreset) << c.what;
    EXPECT_EQ(qorDrumSyncOf(c.info), c.drumSync) << c.what;
    EXPECT_EQ(qorBtLatencyOf(c.info), c.btLatency) << c.what;
  }
  // With the flag false even a listed 1 gives nullopt. With it true, 1 stays 1, 3 becomes 0 and an
  // unlisted setting is nullopt, so a caller can tell a jack at 0 from a pedal without the
  // setting.
  EXPECT_EQ(qorExpJackOf(false, infoWith(0, {{37, 1}})), std::nullopt) << "not an Ember Crate";
  EXPECT_EQ(qorExpJackOf(true, infoWith(0, {{37, 1}})), 1);
  EXPECT_EQ(qorExpJackOf(true, infoWith(0, {{37, 3}})), 0);
  EXPECT_EQ(qorExpJackOf(true, infoWith(0, {})), std::nullopt);
}

TEST(QorMidiSettingsRules, TheTempoIsGlobalAsTheTapInfoSaysOnlyWhereTheScopeExists) {
  QorTapInfo tap;
  tap.scope = 1;
  tap.presetBpm = 97;
  // Setting 0, the tap info says global: its preset BPM, else the decoded preset's.
  const std::optional<int> scope = qorTempoScopeSettingOf(infoWith(kTempoV2, {{22, 0}}));
  ASSERT_EQ(scope, 0);
  EXPECT_TRUE(qorTempoGlobalOf(scope, tap));
  EXPECT_EQ(qorPresetOwnBpmOf(true, tap.presetBpm, 120), 97);
  EXPECT_EQ(qorPresetOwnBpmOf(true, std::nullopt, 120), 120);
  // No tempo v2, or the NAM engine: never global, whatever the tap info says.
  for (const QorInfo& info : {infoWith(0, {{22, 1}}), infoWith(kTempoV2, {{22, 1}}, kNamEngineCap2)}) {
    // Both infos list setting 22 as 1, so the nullopt has to come from the missing tempo bit in
    // the first and from the NAM bit in the second. Without a scope, neither the tap info's 1 nor
    // its 97 BPM has any effect.
    const std::optional<int> none = qorTempoScopeSettingOf(info);
    EXPECT_EQ(none, std::nullopt);
    EXPECT_FALSE(qorTempoGlobalOf(none, tap));
    EXPECT_EQ(qorPresetOwnBpmOf(false, tap.presetBpm, 120), std::nullopt);
  }
}

// The tempo scope read through the info's tempo v2 test against the read through the family's
// feature gate: on every known family they agree, because the gate takes the same caps bit and is
// off on the NAM edition too. They part on a pedal of no known family: its gate answers false for
// every family feature, while the info's own test still reads the setting the pedal lists.
TEST(QorMidiSettingsRules, TheScopeOfTheInfoAgreesWithTheFeatureGateOnEveryFamily) {
  const std::vector<QorInfo> infos = {
      infoWith(kTempoV2, {{22, 1}}),          infoWith(kTempoV2, {{22, 0}}), infoWith(kTempoV2, {{22, 4}}),
      infoWith(0, {{22, 1}}),                 infoWith(kTempoV2, {}),
      infoWith(kTempoV2, {{22, 1}}, kNamEngineCap2),
  };
  for (const DeviceModel family : kDeviceModels) {
    for (const QorInfo& info : infos) {
      QorCapabilities caps;
      caps.info = info;
      const bool gate = qorHas(family, caps, QorFeature::tempoV2);
      if (family == DeviceModel::unknown) {
        EXPECT_FALSE(gate);
        EXPECT_EQ(qorTempoScopeOf(gate, info), std::nullopt);
        // The gate cannot serve as the reference on the unknown family, so the info's own test
        // takes its place. With the bit set and setting 22 at 0, the reader gives 0 here while the
        // gated read above gives nullopt.
        EXPECT_EQ(qorTempoScopeSettingOf(info), qorTempoScopeOf(qorSupportsTempoV2(info), info));
        continue;
      }
      EXPECT_EQ(qorTempoScopeSettingOf(info), qorTempoScopeOf(gate, info))
          << "caps " << info.caps << " settings " << info.settings.size() << " family " << static_cast<int>(family);
    }
  }
}

// ---- the monitor's merge ----

QorMidiMonitorEntry cc(int number, int value, int func = 18) {
  // 0xB0 is a MIDI control change on channel 1. The default func of 18 is the one the rows of
  // expTable() carry, so an entry for CC 16 or 17 drives an EXP unless a test changes it.
  return QorMidiMonitorEntry{0xB0, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(value), 1, 0,
                             static_cast<std::uint8_t>(func), 3};
}
QorMidiMonitorEntry note(std::uint8_t status, int number, int velocity) {
  return QorMidiMonitorEntry{status, static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(velocity), 1, 0, 18,
                             3};
}
// EXP A on CC 16, EXP B on CC 17 and on Note 60.
QorMidiTable expTable() {
  // The value after func 18 is the argument that picks the EXP: A is key 0 and B key 1 in `moved`
  // and `live`. B has two rows, so one test can move it by a CC and another switch it by a note.
  return QorMidiTable{2,
                      0,
                      {QorMidiEntry{kQorMidiCc, 0, 16, 16, 0, 18, 0, 0}, QorMidiEntry{kQorMidiCc, 0, 17, 17, 0, 18, 1, 0},
                       QorMidiEntry{kQorMidiNote, 0, 60, 60, 0, 18, 1, 1}},
                      0};
}

TEST(QorMidiMonitorMerge, CountsTheNewEntriesBySequence) {
  // Fifteen entries for EXP A and a last one for EXP B. From an empty state the sequence rises by
  // 40, more than the 16 entries in the reply, so the reply's length limits how many count as new.
  std::vector<QorMidiMonitorEntry> sixteen(16, cc(16, 10));
  sixteen.back() = cc(17, 90);
  QorMidiMonitorState first = qorMidiMonitorMerge({}, {sixteen, 40}, expTable(), std::nullopt);
  EXPECT_EQ(first.sequence, 40u);
  EXPECT_EQ(first.moved, (std::set<int>{0, 1})) << "all 16 entries are new after the build";
  EXPECT_EQ(first.live.at(1), (QorPedalLive{0.9, true}));

  // The pedal restarted its count: every entry is new again.
  const std::vector<QorMidiMonitorEntry> restarted = {cc(16, 50)};
  // 12 is below the 40 already seen, so the difference cannot say how many entries are new and the
  // whole reply is taken. `moved` then holds EXP A alone: a merge with new entries replaces it and
  // does not add to it.
  const QorMidiMonitorState again = qorMidiMonitorMerge(first, {restarted, 12}, expTable(), std::nullopt);
  EXPECT_EQ(again.moved, std::set<int>{0});
  EXPECT_EQ(again.live.at(0).position, 0.5);

  // The same reply twice changes nothing, `moved` included.
  EXPECT_EQ(qorMidiMonitorMerge(again, {restarted, 12}, expTable(), std::nullopt), again);

  // Only the last (sequence difference) entries are new.
  const std::vector<QorMidiMonitorEntry> two = {cc(17, 0), cc(16, 20)};
  // 13 - 12 = 1, so just the last entry, CC 16 at 20, is applied. Taking the older CC 17 at 0 as
  // well would put EXP B into `moved` and overwrite the 0.9 it has kept since the first merge,
  // across the restart.
  const QorMidiMonitorState step = qorMidiMonitorMerge(again, {two, 13}, expTable(), std::nullopt);
  EXPECT_EQ(step.moved, std::set<int>{0});
  EXPECT_EQ(step.live.at(1), (QorPedalLive{0.9, true})) << "the older CC 17 was not new";
}

TEST(QorMidiMonitorMerge, PositionsFollowTheLevelRangeAndSwitchesFlip) {
  struct Case {
    std::optional<int> options;
    double position;
  };
  // Options 0 and 1, like none at all, divide by 100, so a value of 100 is the full 1.0. Options 2
  // and 3 divide by 127, which puts the same 100 at about 0.787.
  for (const Case& c : {Case{std::nullopt, 1.0}, Case{0, 1.0}, Case{1, 1.0}, Case{2, 100.0 / 127}, Case{3, 100.0 / 127}}) {
    const QorMidiMonitorState s = qorMidiMonitorMerge({}, {{cc(16, 100)}, 1}, expTable(), c.options);
    EXPECT_DOUBLE_EQ(*s.live.at(0).position, c.position) << c.options.value_or(-1);
    EXPECT_TRUE(s.live.at(0).on);
  }
  // Two note-ons for EXP B flip it on and off again; a note-off sets it off; the position stays.
  const QorMidiMonitorState ons = qorMidiMonitorMerge({}, {{note(0x90, 60, 100), note(0x90, 60, 0)}, 2}, expTable(), 0);
  EXPECT_EQ(ons.live.at(1), (QorPedalLive{std::nullopt, false}));
  // The merges are chained: each starts from the state before it, and its sequence is one higher,
  // so its one entry is new. With the sequence left at 2, the reply would count as already seen
  // and the switch would not change.
  const QorMidiMonitorState on = qorMidiMonitorMerge(ons, {{note(0x90, 60, 100)}, 3}, expTable(), 0);
  EXPECT_TRUE(on.live.at(1).on);
  const QorMidiMonitorState off = qorMidiMonitorMerge(on, {{note(0x80, 60, 0)}, 4}, expTable(), 0);
  EXPECT_FALSE(off.live.at(1).on);
}

TEST(QorMidiMonitorMerge, SkipsWhatDidNotDriveAnExp) {
  QorMidiMonitorEntry filtered = cc(16, 80);
  filtered.result = 4;
  const std::vector<std::pair<const char*, QorMidiMonitorEntry>> cases = {
      {"channel-filtered", filtered},
      {"another function", cc(16, 80, 7)},
      {"not in the table", cc(30, 80)},
  };
  for (const auto& [what, entry] : cases) {
    const QorMidiMonitorState s = qorMidiMonitorMerge({}, {{entry}, 1}, expTable(), 0);
    EXPECT_TRUE(s.moved.empty()) << what;
    EXPECT_TRUE(s.live.empty()) << what;
    EXPECT_EQ(s.entries.size(), 1u) << what;
  }
  const QorMidiMonitorState noTable = qorMidiMonitorMerge({}, {{cc(16, 80)}, 1}, std::nullopt, 0);
  EXPECT_TRUE(noTable.live.empty());
  EXPECT_EQ(noTable.sequence, 1u) << "the entries and sequence still follow the pedal";
  // A row whose argument is no EXP index.
  QorMidiTable wide = expTable();
  // EXP A to D are the arguments 0 to 3, so 4 is the first value past the end. The entry has to be
  // dropped and not added to `live` under a fifth key.
  wide.entries[0].arg = 4;
  EXPECT_TRUE(qorMidiMonitorMerge({}, {{cc(16, 80)}, 1}, wide, 0).live.empty());
}

// ---- the controllers on the virtual pedal ----

class QorMidiControllersTest : public QorControllerEnv {
 protected:
  // Takes a test to a detected pedal with its table read. The second wire stays unused until a
  // test sets testWireChoice to 1. Both providers are read before the detection, so their
  // controllers exist when the map id arrives. A failed ASSERT in here ends this helper but not
  // the test that called it.
  void open(QorMockVariant variant = QorMockVariant::qor15) {
    first = std::make_shared<AnsweringPedalWire>(clock, variant);
    second = std::make_shared<AnsweringPedalWire>(clock, variant);
    openWires(first, second);
    (void)tableState();
    (void)monitorState();
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    ASSERT_TRUE(container->read(qorMidiV2Provider));
    ASSERT_TRUE(container->read(qorMidiMapIdProvider).has_value());
  }
  QorMidiTableController& table() { return container->notifier(qorMidiTableProvider); }
  QorMidiTableState tableState() { return container->read(qorMidiTableProvider); }
  QorMidiMonitorController& monitor() { return container->notifier(qorMidiMonitorProvider); }
  QorMidiMonitorState monitorState() { return container->read(qorMidiMonitorProvider); }
  // A table can be asked for by either of two commands, so both are counted; the test for a
  // missing reply silences both.
  std::size_t tableReads(AnsweringPedalWire& w) { return w.taken(0x12, 0x3C).size() + w.taken(0x12, 0x39).size(); }
  std::size_t monitorReads(AnsweringPedalWire& w) { return w.taken(0x12, 0x3B).size(); }
  void setMap(int id) {
    auto done = begin(controller().writeSetting(QorSetting::midiMap, id));
    clock->advance(5s);
    ASSERT_TRUE(done->done);
    ASSERT_TRUE(done->value->ok) << done->value->message;
  }
  // The pedal forgets the map setting; the controller reads its info again.
  void dropMapSetting() {
    QorInfo info = *first->pedal->info();
    std::erase_if(info.settings, [](const std::pair<int, int>& s) { return s.first == 21; });
    first->pedal->setInfo(info);
    auto done = begin(controller().refreshInfo());
    clock->advance(3s);
    ASSERT_TRUE(done->done);
  }

  std::shared_ptr<AnsweringPedalWire> first;
  std::shared_ptr<AnsweringPedalWire> second;
};

// Hands back whatever map is active in the mock, so it gives the Generic rows just when map 2 was
// set before.
QorMidiTable generic(AnsweringPedalWire& w) { return w.pedal->activeMidiTable(); }

TEST_F(QorMidiControllersTest, TheTableFollowsTheMapTheCardSets) {
  open();
  EXPECT_FALSE(tableState().loading);
  ASSERT_TRUE(tableState().table.has_value()) << tableState().error.value_or("");
  EXPECT_EQ(tableState().mapId, container->read(qorMidiMapIdProvider));

  first->heard.clear();
  setMap(2);
  EXPECT_EQ(first->taken(0x11, 0x2A).front(), "11 2A 15 02");
  ASSERT_TRUE(tableState().table.has_value());
  // The test asked for no read: the changed map id made the controller fetch the table again.
  EXPECT_EQ(tableState().mapId, 2);
  EXPECT_EQ(tableState().table->entries, generic(*first).entries) << "the variant's own Generic rows";
  EXPECT_EQ(tableState().error, std::nullopt);
}

TEST_F(QorMidiControllersTest, OnlyTheNewestReadPublishes) {
  open();
  setMap(0);
  const QorMidiTable stock = *tableState().table;
  std::vector<QorMidiTableState> seen;
  Subscription sub = container->listen(qorMidiTableProvider,
                                       [&](const QorMidiTableState*, const QorMidiTableState& s) { seen.push_back(s); });
  // Two reads in a row: the first one's result is dropped.
  auto a = begin(table().read());
  // Starts while the first read still waits for its reply, as the clock has not moved. The loading
  // state it sets equals the current one, so listeners are not told a second time.
  auto b = begin(table().read());
  clock->advance(5s);
  ASSERT_TRUE(a->done && b->done);
  ASSERT_EQ(seen.size(), 2u) << "one loading state, one result: the first read published nothing";
  EXPECT_TRUE(seen[0].loading);
  EXPECT_EQ(seen[0].table, stock) << "a re-read of the same map keeps its rows while loading";
  EXPECT_EQ(seen.back(), (QorMidiTableState{0, stock, false, std::nullopt}));

}

TEST_F(QorMidiControllersTest, AMissingReplyAndAVanishedMapLeaveNoTable) {
  open();
  const std::optional<int> id = container->read(qorMidiMapIdProvider);
  first->answers[Bytes{0x12, 0x3C}] = {AnsweringPedalWire::Answer::silent};
  first->answers[Bytes{0x12, 0x39}] = {AnsweringPedalWire::Answer::silent};
  auto silent = begin(table().read());
  clock->advance(10s);
  ASSERT_TRUE(silent->done);
  // The rows that open() had loaded are gone, so the error never stands beside an old table, while
  // the map id stays.
  EXPECT_EQ(tableState(), (QorMidiTableState{id, std::nullopt, false, std::string("The pedal did not send the map")}));

  // A read that ends after the map id went away changes nothing.
  first->answers.clear();
  auto late = begin(table().read());
  EXPECT_TRUE(tableState().loading);
  // Takes the map id away while the read is in flight. The clock stands still until after the next
  // check, so the cleared state comes from the reset and not from the read ending.
  controller().reset();
  EXPECT_EQ(tableState(), QorMidiTableState{}) << "no map id: the initial state at once";
  clock->advance(5s);
  ASSERT_TRUE(late->done);
  EXPECT_EQ(tableState(), QorMidiTableState{});
}

TEST_F(QorMidiControllersTest, ANewWireDropsTheReadAndReadsAgain) {
  open();
  first->heard.clear();
  auto old = begin(table().read());
  container->set(testWireChoice, 1);
  EXPECT_EQ(tableState(), QorMidiTableState{});
  auto detected = begin(controller().detect());
  clock->advance(20s);
  ASSERT_TRUE(old->done && detected->done);
  EXPECT_GT(tableReads(*second), 0u) << "the rebuilt controller reads on the new wire";
  EXPECT_TRUE(tableState().table.has_value());
}

// ---- the monitor ----

TEST_F(QorMidiControllersTest, TheMonitorPollsWhileWatchedAndExplainsTheSimulatedPedals) {
  open();
  setMap(2);
  first->heard.clear();
  std::function<void()> stopA = monitor().watch();
  std::function<void()> stopB = monitor().watch();
  clock->advance(10ms);
  EXPECT_EQ(monitorReads(*first), 1u) << "a poll at the first watch";
  // Both messages arrive between two polls and come together in the next reply, about half a
  // second after the first.
  first->pedal->midiIn(16, 127);
  first->pedal->midiIn(17, 0);
  clock->advance(500ms);
  EXPECT_EQ(monitorReads(*first), 2u);
  const QorMidiMonitorState s = monitorState();
  ASSERT_GE(s.entries.size(), 2u);
  const auto has = [&](int number) {
    return std::any_of(s.entries.begin(), s.entries.end(), [&](const QorMidiMonitorEntry& e) { return e.data1 == number; });
  };
  EXPECT_TRUE(has(16) && has(17));
  // The rows belong to the mock, so the test asks the match function what CC 16 at 127 on channel
  // 1 does there, and expects a moved EXP if the answer is func 18.
  const std::optional<QorMidiMatch> a = qorMidiMatch(tableState().table->entries, 1, 16, kQorMidiCc, 127);
  if (a && a->func == 18) {
    EXPECT_TRUE(s.moved.count(a->arg));
  }
  stopA();
  // If this second call lowered the count again, it would reach 0 and end the other watcher's
  // polling too.
  stopA();
  EXPECT_EQ(monitor().watchers(), 1) << "a stop counts once";
  clock->advance(1s);
  // About 1510 ms have passed since the first watch, with polls near 0, 500, 1000 and 1500 ms.
  EXPECT_EQ(monitorReads(*first), 4u) << "one watcher still polls";
  stopB();
  clock->advance(10ms);
  EXPECT_TRUE(monitorState().moved.empty()) << "moved is emptied right after the last stop";
  clock->advance(2s);
  EXPECT_EQ(monitorReads(*first), 4u) << "no watcher, no poll";
}

TEST_F(QorMidiControllersTest, NoPollWhilePausedOrInFlightAndAWatchedMonitorGoesOnAfterARewire) {
  open();
  first->heard.clear();
  first->answers[Bytes{0x12, 0x3B}] = {AnsweringPedalWire::Answer::silent};
  std::function<void()> stop = monitor().watch();
  // Long enough for two more polls at the normal pace; the one in flight holds them back, so
  // requests do not pile up.
  clock->advance(1400ms);
  EXPECT_EQ(monitorReads(*first), 1u) << "the unanswered poll is still in flight";
  first->answers.clear();
  // By 2000 ms the silent poll has been given up and polling has resumed: one lost reply does not
  // end the watch.
  clock->advance(600ms);
  const std::size_t running = monitorReads(*first);
  EXPECT_GE(running, 2u);
  {
    auto paused = begin(controller().runQorOp("Long", [this](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
      co_await clock->sleep(2s);
      co_return QorOpResult{true, "done", std::nullopt, QorOpCode::done};
    }));
    // Ends 100 ms before the operation does; at the normal pace at least three polls would fall
    // into this time.
    clock->advance(1900ms);
    EXPECT_EQ(monitorReads(*first), running) << "no poll while the polls are paused";
    clock->advance(200ms);
    ASSERT_TRUE(paused->done);
  }
  // The watch was taken out before the wire changes and is not renewed, so its count has to carry
  // over and start the polling on the new wire.
  container->set(testWireChoice, 1);
  auto detected = begin(controller().detect());
  clock->advance(20s);
  ASSERT_TRUE(detected->done);
  EXPECT_EQ(monitor().watchers(), 1);
  EXPECT_GT(monitorReads(*second), 10u) << "the watched monitor polls the new wire";
  stop();
}

}  // namespace
}  // namespace zumbralo::testing
