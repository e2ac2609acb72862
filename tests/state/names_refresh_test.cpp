/*
 * Checks how the pedal's preset, clone and IR names are read: the request frames and their order,
 * what is merged into the name providers, and the log lines. SetUp scripts the fake pedal's
 * replies, open() connects a container to it, and a test then runs the refresh to its end or
 * starts it and moves the virtual clock to a point inside it. Some tests change a reply before or
 * during the refresh to get unanswered or nameless attempts.
 */
#include "zumbralo/state/names_refresh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/state/preset_editor_env.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo::state_test {
namespace {

using Names = std::map<std::int64_t, std::string>;

const CharacterMap& characters() { return fixtures::shippedAssets().characterMap; }

class NamesRefreshTest : public PresetEditorTest {
 protected:
  void SetUp() override {
    pedal.setReply({0x12, 0x40}, messageOf(fixtures::presetNamesReply(characters(), {"Clean", "Crunch", "", "Lead"})));
    pedal.setReply({0x12, 0x24}, messageOf(fixtures::userNamesReply(0x24, characters(), {"Plexi", "", "Tweed"})));
    pedal.setReply({0x12, 0x20}, messageOf(fixtures::userNamesReply(0x20, characters(), {"Room Mic", "", "V30"})));
  }

  NamesLog logger() {
    return [this](const std::string& line) { log.push_back(line); };
  }

  // Moves time on until the pedal has received `frame` since the last mark.
  void advanceUntilReceived(const std::string& frame) {
    // Looks before it moves time, so a frame that is already there costs none. The limit is 10,000
    // steps of 1 ms, 10 s of virtual time.
    for (int i = 0; i < 10'000; ++i) {
      const std::vector<std::string> frames = framesSinceMark();
      if (std::find(frames.begin(), frames.end(), frame) != frames.end()) return;
      advance(1ms);
    }
    FAIL() << frame << " never sent";
  }

  std::vector<std::string> log;
};

// The middle of the line, such as a measured time, is left open. The length check keeps head and
// tail from sharing characters and the subtraction from wrapping when the line is shorter than
// tail.
bool startsAndEnds(const std::string& line, const std::string& head, const std::string& tail) {
  return line.rfind(head, 0) == 0 && line.size() >= head.size() + tail.size() &&
         line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(NamesRefreshTest, ReadsThePresetNamesThenTheCloneNamesThenTheIrNames) {
  open();
  run(refreshNames(*container, logger()));

  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{DeviceService::presetNamesFrame,
                                                          DeviceService::userCloneNamesFrame,
                                                          DeviceService::userIrNamesFrame}));
  // Names keep their position in the reply: the third preset has no entry, and Lead stays at slot
  // 4.
  EXPECT_EQ(read(presetNamesProvider), (std::map<PresetRef, std::string>{{{PresetBank::user, 1}, "Clean"},
                                                                         {{PresetBank::user, 2}, "Crunch"},
                                                                         {{PresetBank::user, 4}, "Lead"}}));
  // Both kinds cover five slots, IRs from 416 and clones from 901; a slot for which the pedal
  // gives no name gets a numbered default.
  EXPECT_EQ(read(userNamesProvider), (Names{{416, "Room Mic"},
                                            {417, "User IR 2"},
                                            {418, "V30"},
                                            {419, "User IR 4"},
                                            {420, "User IR 5"},
                                            {901, "Plexi"},
                                            {902, "User Profile 2"},
                                            {903, "Tweed"},
                                            {904, "User Profile 4"},
                                            {905, "User Profile 5"}}));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(startsAndEnds(log[0], "preset names 12 40: 3 names (attempt 1, ", " ms)")) << log[0];
  EXPECT_EQ(log[1], "clone names 12 24: ok");
  EXPECT_EQ(log[2], "IR names 12 20: ok");
}

TEST_F(NamesRefreshTest, SlotNamesAreMergedIntoTheNamesAsTheyAreWhenTheReadsEnd) {
  open();
  set(userNamesProvider, Names{{422, "Six"}, {901, "Old"}});
  auto done = start(refreshNames(*container, logger()));
  // Stops with the clone request out and the IR names still to come, so the edit below falls
  // between the start of the reads and the merge.
  advanceUntilReceived(DeviceService::userCloneNamesFrame);
  // Another operation names a slot while the reads run.
  Names meanwhile = read(userNamesProvider);
  meanwhile[423] = "Seven";
  set(userNamesProvider, meanwhile);
  advance(5s);
  ASSERT_TRUE(done->done);
  const Names names = read(userNamesProvider);
  EXPECT_EQ(names.at(422), "Six") << "a slot the reads do not cover keeps its name";
  EXPECT_EQ(names.at(423), "Seven") << "a name set during the reads is not lost";
  EXPECT_EQ(names.at(901), "Plexi") << "a slot that was read takes the pedal's name";
  // Ten slots covered by the reads, 901 among them, plus 422 and 423.
  EXPECT_EQ(names.size(), 12u);
}

TEST_F(NamesRefreshTest, ARepliesWithoutNamesCountAsFailedAttemptsAndKeepTheNames) {
  const std::string empty = fixtures::presetNamesReply(characters(), {});
  pedal.setReply({0x12, 0x40}, messageOf(empty));
  open();
  const std::map<PresetRef, std::string> before{{{PresetBank::user, 7}, "Kept"}};
  set(presetNamesProvider, before);
  run(refreshNames(*container, logger()));
  const std::vector<std::string> frames = framesSinceMark();
  EXPECT_EQ(std::count(frames.begin(), frames.end(), DeviceService::presetNamesFrame), 3);
  EXPECT_EQ(read(presetNamesProvider), before);
  ASSERT_FALSE(log.empty());
  // The frame text has two hex digits per byte.
  const std::string bytes = std::to_string(empty.size() / 2);
  EXPECT_TRUE(startsAndEnds(
      log[0], "preset names 12 40: NOT LOADED after 3 attempts (a reply without names (" + bytes + " bytes), ", " ms)"))
      << log[0];
}

TEST_F(NamesRefreshTest, WithTheFactoryBankBothBanksAreAskedFor) {
  // The first 50 entries are the user bank, so index 50 is slot 1 of the factory bank.
  std::vector<std::string> entries(52);
  entries[0] = "Clean";
  entries[50] = "Factory";
  pedal.setReply({0x12, 0x40, 0x01}, messageOf(fixtures::presetNamesReply(characters(), entries)));
  open({qorFeatureProvider.overrideWith([](Ref&, const QorFeature& f) { return f == QorFeature::factoryBank; })});
  run(refreshNames(*container));
  EXPECT_EQ(framesSinceMark().front(), upper(DeviceService::presetNamesWithFactoryFrame()));
  EXPECT_EQ(read(presetNamesProvider), (std::map<PresetRef, std::string>{{{PresetBank::user, 1}, "Clean"},
                                                                         {{PresetBank::factory, 1}, "Factory"}}));
}

TEST_F(NamesRefreshTest, ASlotNameAttemptWaitsThreeSecondsOverBleAndOneOverUsb) {
  const struct {
    TransportKind kind;
    Millis wait;
  } cases[] = {{TransportKind::usb, 1s}, {TransportKind::ble, 3s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind == TransportKind::ble ? "ble" : "usb");
    // Without a reply each attempt waits out its full time, which makes the gap between two
    // requests the wait under test.
    pedal.setReply({0x12, 0x24}, {});
    open({transportKindProvider.overrideWithValue(c.kind)});
    auto done = start(refreshNames(*container));
    const std::vector<Millis> times = timesOf(DeviceService::userCloneNamesFrame, clock.now() + 15s, 1ms);
    ASSERT_EQ(times.size(), 3u);
    // The paced link may hold the first request a few milliseconds behind the previous reply.
    EXPECT_GE(times[1] - times[0], c.wait - 50ms);
    // The limits, 950 to 1500 ms and 2950 to 3500 ms, do not overlap, so a wait taken from the
    // wrong transport fails.
    EXPECT_LT(times[1] - times[0], c.wait + 500ms);
    EXPECT_TRUE(done->done);
    // The pedal and the clock serve both cases: the old container goes and its timers run out
    // before the next one connects.
    container.reset();
    advance(1min);
    pedal.setReply({0x12, 0x24}, messageOf(fixtures::userNamesReply(0x24, characters(), {})));
  }
}

TEST_F(NamesRefreshTest, ASlotNameReadAnsweredOnTheSecondAttemptLogsBoth) {
  pedal.setReply({0x12, 0x24}, {});
  open();
  auto done = start(refreshNames(*container, logger()));
  advanceUntilReceived(DeviceService::userCloneNamesFrame);
  // Set after the first request has reached the pedal, so that attempt stays unanswered and the
  // second finds the reply.
  pedal.setReply({0x12, 0x24}, messageOf(fixtures::userNamesReply(0x24, characters(), {"Plexi"})));
  advance(10s);
  ASSERT_TRUE(done->done);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[1], "clone names 12 24: no reply (attempt 1/3, retrying)");
  EXPECT_EQ(log[2], "clone names 12 24: ok (attempt 2)");
  EXPECT_EQ(read(userNamesProvider).at(901), "Plexi");
}

TEST_F(NamesRefreshTest, DataTablesThatFailToLoadAreLoggedAndNothingIsRead) {
  open({dataAssetsProvider.overrideWith([](Ref&) -> QCoro::Task<std::shared_ptr<const DataAssets>> {
    throw std::runtime_error("effect_library: broken");
    // Never reached, but it makes the lambda a coroutine, so the error is thrown when the task is
    // awaited and not by the call that creates it.
    co_return std::shared_ptr<const DataAssets>();
  })});
  run(refreshNames(*container, logger()));
  EXPECT_EQ(log, (std::vector<std::string>{"names: the data tables failed to load (effect_library: broken): nothing read"}));
  EXPECT_TRUE(framesSinceMark().empty());
  // Reading one kind needs the tables as well and sends nothing without them.
  run(refreshIrNames(*container));
  EXPECT_TRUE(framesSinceMark().empty());
}

TEST_F(NamesRefreshTest, OneKindIsReadAgainOnceAndMergedIntoTheNames) {
  open();
  set(userNamesProvider, Names{{416, "Old IR"}, {901, "Clone"}});
  run(refreshIrNames(*container));
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{DeviceService::userIrNamesFrame}));
  EXPECT_EQ(read(userNamesProvider).at(416), "Room Mic");
  EXPECT_EQ(read(userNamesProvider).at(901), "Clone");

  mark();
  pedal.setReply({0x12, 0x24}, {});
  // A single kind gets one attempt, where the full refresh makes three.
  run(refreshCloneNames(*container));
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{DeviceService::userCloneNamesFrame})) << "one attempt";
  EXPECT_EQ(read(userNamesProvider).at(901), "Clone") << "an unanswered read changes nothing";
}

}  // namespace
}  // namespace zumbralo::state_test
