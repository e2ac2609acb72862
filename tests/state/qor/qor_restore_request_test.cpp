// A backup file made ready for a restore on the virtual pedal in virtual time: the fresh read,
// the plan over the file unchanged, the global settings that differ, the re-amp rule, and the
// problems that come back without a request.
#include "tests/model/stock_pedal_fixtures.h"
#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/state/qor/qor_backup_read.h"
#include "zumbralo/state/qor/qor_restore_request.h"

namespace zumbralo::testing {
namespace {

using PreparedRestore = std::pair<std::optional<QorRestoreRequest>, std::vector<std::string>>;

// Each step is a coroutine on a virtual clock: a helper starts it with begin, moves the clock far
// enough for it to end, then reads the stored value, so no real time passes.
class QorRestoreRequestTest : public QorControllerEnv {
 protected:
  // The factory records go onto the wire before detection, so a later read finds 50 presets. Tests
  // that need an undetected pedal call openVirtualWire alone.
  void openPedal() {
    openVirtualWire(QorMockVariant::qor15);
    storeFactoryRecords(*virtualWire);
    auto found = begin(controller().detect());
    clock->advance(30s);
    ASSERT_TRUE(found->done);
    ASSERT_TRUE(state().isQor());
  }

  QorBackup readPedal() {
    auto read = begin(qorReadBackup(*container));
    clock->advance(900s);
    EXPECT_TRUE(read->done);
    EXPECT_TRUE(read->value->backup) << read->value->result.message;
    return read->value->backup.value_or(QorBackup{});
  }

  // Takes the file as text, as a user's file would arrive, and passes neither a start slot nor a
  // choice of presets, so the whole file keeps its own numbers. A run that has not ended yields an
  // empty pair after the failed expectation.
  PreparedRestore prepare(const std::string& text, std::set<std::string> sections) {
    auto run = begin(qorPrepareRestore(*container, text, std::move(sections), std::nullopt, std::nullopt));
    clock->advance(900s);
    EXPECT_TRUE(run->done);
    EXPECT_EQ(run->error, "");
    return run->done ? *run->value : PreparedRestore{};
  }

};

TEST_F(QorRestoreRequestTest, AFileOfThisPedalIsPlannedUnchangedWithTheGlobalsThatDiffer) {
  openPedal();
  QorBackup file = readPedal();
  ASSERT_FALSE(file.globals) << "the virtual wire has no global settings to read";
  // This is the one record that departs from what the pedal holds, which is why the plan below
  // lists index 3 alone.
  file.presets[3].record = namFactoryRecord(9, false).encode();
  // With no settings read from the pedal there is nothing to compare against, so each of these
  // counts as differing, eco at 0 included.
  file.globals = QorGlobals{{"globalVolume", 80}, {"reamp", 1}, {"eco", 0}};
  // The request is built from the encoded text, so it is compared with the same text parsed again
  // and not with the struct in memory.
  const auto [parsed, parseProblems] = QorBackup::parse(file.encode());
  ASSERT_TRUE(parsed) << parseProblems.front();

  const auto [request, problems] = prepare(file.encode(), {"presets", "globals"});
  ASSERT_TRUE(request) << (problems.empty() ? "" : problems.front());
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(request->crossFrom, std::nullopt);
  EXPECT_TRUE(request->changes.empty());
  EXPECT_TRUE(request->leftOut.empty());
  EXPECT_EQ(request->backup, *parsed) << "no conversion step for all presets at their own numbers";
  EXPECT_EQ(request->sections, (std::set<std::string>{"presets", "globals"}));
  EXPECT_EQ(request->pedal.presets.size(), 50u);
  EXPECT_EQ(request->resumeAt, 0);
  EXPECT_EQ(request->plan.presets, std::vector<int>{3}) << "only the preset that differs";
  // This pedal has caps2 bit 40 and the backup was made on it under a recent tag: re-amp goes too.
  ASSERT_TRUE(state().caps->info->has2(0x40));
  EXPECT_EQ(request->globals, (QorGlobals{{"globalVolume", 80}, {"reamp", 1}, {"eco", 0}}));
  EXPECT_TRUE(logged("Reading the pedal before the restore…"));

  // The same file from a firmware before 0.9.9 keeps re-amp as the pedal has it.
  file.pedal.qorTag = "Qor0.9.8";
  const auto [older, olderProblems] = prepare(file.encode(), {"presets", "globals"});
  ASSERT_TRUE(older) << (olderProblems.empty() ? "" : olderProblems.front());
  EXPECT_EQ(older->globals, (QorGlobals{{"globalVolume", 80}, {"eco", 0}}));
}

TEST_F(QorRestoreRequestTest, WithoutGlobalsAmongTheSectionsNoneIsWritten) {
  openPedal();
  QorBackup file = readPedal();
  // The file does carry a setting, so the empty result comes from the section choice and not from
  // an empty file.
  file.globals = QorGlobals{{"globalVolume", 80}};
  const auto [request, problems] = prepare(file.encode(), {"presets"});
  ASSERT_TRUE(request);
  EXPECT_TRUE(request->globals.empty());
}

TEST_F(QorRestoreRequestTest, ChosenPresetsGoFromTheStartSlotOnAndNeedTheAppData) {
  // Each pass drops the container and refills the overrides before the pedal is opened, so the
  // second pass sees its own value of the asset provider and no state of the first.
  for (const bool assets : {false, true}) {
    SCOPED_TRACE(assets ? "assets loaded" : "no assets");
    container.reset();
    extraOverrides.clear();
    std::shared_ptr<const DataAssets> loaded;
    // The empty deleter makes this a borrowed pointer: the fixtures own the assets, and a default
    // deleter would destroy them with the last copy.
    if (assets) loaded = std::shared_ptr<const DataAssets>(&fixtures::shippedAssets(), [](const DataAssets*) {});
    extraOverrides.push_back(dataAssetsProvider.overrideWithValue(loaded));
    openPedal();
    const QorBackup file = readPedal();
    // Start slot 10 with presets 3 and 7 chosen: they are taken in ascending order and packed
    // without the gap, 3 to slot 10 and 7 to slot 11. Moving presets is what needs the app data
    // here; the whole-file restores above run without this override.
    auto run = begin(qorPrepareRestore(*container, file.encode(), {"presets"}, 10, std::set<int>{3, 7}));
    clock->advance(900s);
    ASSERT_TRUE(run->done);
    const auto& [request, problems] = *run->value;
    if (!assets) {
      EXPECT_FALSE(request);
      EXPECT_EQ(problems, (std::vector<std::string>{"the app data is not loaded yet"}));
      continue;
    }
    ASSERT_TRUE(request) << (problems.empty() ? "" : problems.front());
    ASSERT_EQ(request->backup.presets.size(), 2u);
    EXPECT_EQ(request->backup.presets[0].index, 10);
    EXPECT_EQ(request->backup.presets[1].index, 11);
    EXPECT_EQ(request->backup.presets[0].record, file.presets[3].record);
    EXPECT_EQ(request->backup.presets[1].record, file.presets[7].record);
    EXPECT_EQ(request->crossFrom, std::nullopt);
  }
}

TEST_F(QorRestoreRequestTest, AReplanKeepsTheDropBlocksAndAResumeWithinThePresets) {
  openPedal();
  QorBackup file = readPedal();
  file.presets[3].record = namFactoryRecord(9, false).encode();
  const auto [prepared, problems] = prepare(file.encode(), {"presets"});
  ASSERT_TRUE(prepared);
  QorRestoreRequest request = *prepared;
  request.plan = request.plan.withDropBlocks({{3, {7}}});
  // The plan holds one preset, so a resume position of 5 lies past its end and is brought down to
  // 1, the count of its presets.
  request.resumeAt = 5;
  // Replanning returns directly, with no clock advance: it works from the file and the pedal read
  // that the request already carries.
  const QorRestoreRequest again = qorReplanRestore(*container, request);
  EXPECT_EQ(again.plan.dropBlocks, (std::map<int, std::set<int>>{{3, {7}}}));
  EXPECT_EQ(again.plan.presets, std::vector<int>{3});
  EXPECT_EQ(again.resumeAt, 1) << "limited to the plan's presets";
  EXPECT_EQ(again.backup, request.backup);
  EXPECT_EQ(again.pedal, request.pedal);
  EXPECT_TRUE(qorReplanRestore(*container, request, true).plan.namOverwrite);
}

TEST_F(QorRestoreRequestTest, TheDescriptionNamesTheConversionAndTheGlobalsBeforeThePlan) {
  QorRestoreRequest request;
  EXPECT_EQ(request.describe(), request.plan.describe());
  request.crossFrom = DeviceModel::emberCrate;
  request.changes = {"a", "b"};
  // Both entries count towards the number in the text, including the one whose value is 0.
  request.globals = {{"eco", 1}, {"mode", 0}};
  std::vector<std::string> expected{"From Ember Crate: converted for this pedal (2 change(s))",
                                    "Global settings: 2 to change"};
  for (const std::string& line : request.plan.describe()) {
    // An empty plan says that nothing differs, which would contradict the conversion and settings
    // lines above it, so that line is left out once they exist. The default request at the top has
    // no such lines and keeps it.
    if (!line.starts_with("Nothing differs")) expected.push_back(line);
  }
  EXPECT_EQ(request.describe(), expected);
}

TEST_F(QorRestoreRequestTest, ProblemsComeBackWithoutARequest) {
  // No detection follows, which the second block depends on. The unreadable text in the first
  // block yields problems of its own.
  openVirtualWire(QorMockVariant::qor15);
  {
    const auto [request, problems] = prepare("{ not a backup", {"presets"});
    EXPECT_FALSE(request);
    EXPECT_FALSE(problems.empty());
  }
  {
    // Not detected: the fresh read fails with the runner's text.
    const auto [request, problems] = prepare(QorBackup{}.encode(), {"presets"});
    // An empty backup still parses, so the problem reported here comes from reading the pedal and
    // not from the file.
    EXPECT_FALSE(request);
    EXPECT_EQ(problems, (std::vector<std::string>{"not connected / not probed"}));
  }
}

TEST(QorGlobalsToWriteTest, OnlyWhatThePedalHoldsOtherwiseAndReampOnlyWhenAllowed) {
  // Against the pedal below, globalVolume and mode are equal while reamp and eco differ, so at
  // most two settings can go.
  const QorGlobals file{{"globalVolume", 80}, {"reamp", 1}, {"eco", 0}, {"mode", 2}};
  const QorGlobals pedal{{"globalVolume", 80}, {"reamp", 0}, {"eco", 1}, {"mode", 2}};
  EXPECT_EQ(qorGlobalsToWrite(file, pedal, false), (QorGlobals{{"eco", 0}}));
  EXPECT_EQ(qorGlobalsToWrite(file, pedal, true), (QorGlobals{{"reamp", 1}, {"eco", 0}}));
  // Without settings from the pedal all of the file's count as different, yet re-amp still stays
  // out because the flag is false: three of four remain.
  EXPECT_EQ(qorGlobalsToWrite(file, std::nullopt, false), (QorGlobals{{"globalVolume", 80}, {"eco", 0}, {"mode", 2}}));
  EXPECT_TRUE(qorGlobalsToWrite(std::nullopt, pedal, true).empty());
}

// A target of emberCrate passes by itself, even with no flag, another source and no tag. Other
// targets need the 0x40 flag, a source of the same model and a tag that is recent enough; a
// missing tag counts as too old.
TEST(QorReampRuleTest, OnlyAnEmberCrateOrTheSameModelWithTheFlagAndARecentTag) {
  using M = DeviceModel;
  struct Case {
    M target;
    std::uint32_t caps2;
    M source;
    std::optional<std::string> tag;
    bool may;
  };
  // The lowest accepted tag depends on the model: Qor0.9.9 is enough for cinderVane, while
  // torvane2 is refused at Qor0.9.9 and accepted at Qor0.9.9.1. The refused cinderVane rows each
  // break one condition, so a failure points at a single part of the rule.
  const Case cases[] = {
      {M::emberCrate, 0, M::cinderVane, std::nullopt, true},
      {M::cinderVane, 0x40, M::cinderVane, "Qor0.9.9", true},
      {M::cinderVane, 0x40, M::cinderVane, "Qor1.0", true},
      {M::cinderVane, 0x40, M::cinderVane, "Qor0.9.8", false},
      {M::cinderVane, 0x00, M::cinderVane, "Qor1.0", false},
      {M::cinderVane, 0x40, M::torvane2, "Qor1.0", false},
      {M::cinderVane, 0x40, M::cinderVane, std::nullopt, false},
      {M::torvane2, 0x40, M::torvane2, "Qor0.9.9", false},
      {M::torvane2, 0x40, M::torvane2, "Qor0.9.9.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag.value_or("no tag"));
    EXPECT_EQ(qorReampMayRestore(c.target, c.caps2, c.source, c.tag), c.may);
  }
}

}  // namespace
}  // namespace zumbralo::testing
