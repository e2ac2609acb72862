// The push of a NAM record into the edit buffer, frame by frame as the pedal receives them: the
// counts for each feature set, the volume first and the block switches last, every value snapped
// to its knob, and a block whose effect the edition does not know left out.
#include <gtest/gtest.h>


#include "tests/state/nam/nam_every_frame_assets.h"
#include "tests/state/preset_editor_env.h"
#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/nam/nam_preset_docs.h"
#include "zumbralo/state/preset_files.h"

namespace zumbralo::state_test {
namespace {

// Pushes NAM records into a virtual pedal and compares the frames it receives, as upper-case hex
// text, with frames built by the protocol functions. A test opens the pedal with a feature set,
// which also picks the command library, then pushes a record and looks at the frames since the
// last mark. The checks cover position, count and content, and also the status and loading flags,
// which the push shares with the preset loader.
class NamPushFramesTest : public PresetEditorTest {
 protected:
  // `every`: a command library with every frame the push sends.
  void openWith(NamFeatures features, bool every = true) {
    std::vector<Override> extra{namFeaturesProvider.overrideWithValue(features)};
    if (every) extra.push_back(dataAssetsProvider.overrideWithValue(testing::namEveryFrameAssets()));
    open(std::move(extra));
  }

  // A push that is refused still finishes and returns a result with ok false, so the helper checks
  // that the task ended and leaves ok to the test.
  NamPush push(const QorPresetRecord& record) {
    auto out = run(namPushRecord(*container, record.encode()));
    EXPECT_TRUE(out->done);
    return out->value.value_or(NamPush{});
  }

  // The frames of the push alone: the dump read after it is not counted.
  std::vector<std::string> pushFrames() {
    std::vector<std::string> frames = framesSinceMark();
    // Drops each state dump request, wherever it stands, so the indexes and counts in the tests
    // refer to the push alone.
    std::erase(frames, std::string(DeviceService::stateDumpFrame));
    return frames;
  }

  static std::string select(int block, std::uint32_t id) { return upper(buildEffectSelectFrame(block, id)); }
  static std::string param(int block, int algId, double value) {
    return upper(buildParameterWriteFrame(block, algId, value));
  }
  // The switch frames come from the command library, not from a builder. This reads the library
  // with every frame, so the lookup has a result for the NAM block too.
  std::string onOff(int block, bool on) {
    const DataAssets& a = *testing::namEveryFrameAssets();
    return upper(*(on ? a.commands.moduleOn(block) : a.commands.moduleOff(block)));
  }
};

// The index is block times eight plus the value's number, so 16 is the first value of block 2. An
// index outside the record throws.
QorPresetRecord withParams(const QorPresetRecord& record, std::initializer_list<std::pair<int, double>> values) {
  std::vector<double> params = record.params();
  for (const auto& [index, value] : values) params.at(static_cast<std::size_t>(index)) = value;
  return record.copyWith({.params = params});
}

TEST_F(NamPushFramesTest, TheVolumeGoesFirstTheBlocksInTheirOrderAndTheSwitchesLastForEachFeatureSet) {
  struct Case {
    NamFeatures features;
    std::size_t frames;
    std::vector<int> switched;
  };
  // The IR adds three frames: a select, one value and a switch. Delay and reverb add fourteen:
  // eight for the delay, four for the reverb and two switches, so 24 grows to 27 and then to 41.
  // Block 3 has a switch but no select or values.
  for (const Case& k : {Case{{}, 24, {0, 2, 3, 5, 9}}, Case{{.ir = true}, 27, {0, 2, 3, 4, 5, 9}},
                        Case{{.fx = true, .ir = true}, 41, {0, 2, 3, 4, 5, 7, 8, 9}}}) {
    SCOPED_TRACE(k.frames);
    openWith(k.features);
    const QorPresetRecord record = namFactoryRecord(7, true);  // 02 Crunch: boost on, delay and reverb off
    const NamPush pushed = push(record);
    EXPECT_TRUE(pushed.ok);
    EXPECT_TRUE(pushed.leftOut.empty());
    const std::vector<std::string> frames = pushFrames();
    ASSERT_EQ(frames.size(), k.frames);
    EXPECT_EQ(frames.front(), upper(*fixtures::shippedAssets().commands.globalCommand("presetVolume", 50)));
    EXPECT_EQ(frames[1], select(0, NamRecordId::gate));
    EXPECT_EQ(frames[2], param(0, 0, 50));
    EXPECT_EQ(frames[3], param(0, 2, 100));
    EXPECT_EQ(frames[4], select(2, NamRecordId::boost));
    EXPECT_EQ(frames[5], param(2, 0, 6));
    // The EQ takes a select and eight values, frames 7 to 15, which is why the NAM block starts at
    // 16 in each feature set.
    EXPECT_EQ(frames[7], select(5, 0x010000C0));
    EXPECT_EQ(frames[16], select(9, namModelId(2)));
    if (k.features.ir) {
      EXPECT_EQ(frames[19], select(4, 0x0A000001));
    }
    // This index relies on the IR being on as well: its select and value at 19 and 20 move the
    // delay to 21. The delay's eight frames then put the reverb at 29.
    if (k.features.fx) {
      EXPECT_EQ(frames[21], select(7, 0x0B0000C0));
      EXPECT_EQ(frames[23], param(7, 1, 400));
      EXPECT_EQ(frames[29], select(8, 0x0C000000));
    }
    // The switches fill the end of the list, so their start follows from the count: 24 less 5
    // gives 19, and 41 less 8 gives 33.
    const std::size_t first = frames.size() - k.switched.size();
    for (std::size_t i = 0; i < k.switched.size(); ++i) {
      const int block = k.switched[i];
      EXPECT_EQ(frames[first + i], onOff(block, (record.onMask() >> block & 1U) != 0)) << "block " << block;
    }
    EXPECT_EQ(read(importedPresetNameProvider)->first, "02 Crunch");
    EXPECT_TRUE(read(presetModifiedProvider));
    EXPECT_FALSE(read(presetLoadingProvider));
    // Closes this round's pedal and moves the mark, so that its frames do not enter the next
    // count.
    container.reset();
    mark();
  }
  // The shipped command library has no switch for the NAM block: that frame is skipped.
  openWith({}, false);
  EXPECT_TRUE(push(namFactoryRecord(7, true)).ok);
  // One frame fewer than the full 24, and the push still reports success.
  EXPECT_EQ(pushFrames().size(), 23u);
}

TEST_F(NamPushFramesTest, EveryValueOutsideItsKnobIsSentSnappedAndAnUnknownEffectIsLeftOut) {
  openWith({.fx = true, .ir = false});
  QorPresetRecord record = withParams(namFactoryRecord(0, true), {
                                                                     {0, 150},            // gate Threshold 0..100
                                                                     {2, 7},              // Release 10..500 step 10
                                                                     {16, 30.3},          // Boost Gain 0..24
                                                                     {17, 0.7},           // Tight, a toggle
                                                                     {72, 3.3},           // model Gain, step 0.5
                                                                     {73, -1e9},          // model Volume -30..12
                                                                     {57, 5000},          // delay Time 20..1000
                                                                 });
  std::vector<std::uint32_t> ids = record.ids();
  // Because the whole gate block is left out, the out-of-range gate values 150 and 7 never reach
  // the pedal; the other blocks show the snapping.
  ids[0] = 0x05000001;  // a gate of another firmware
  record = record.copyWith({.ids = ids});
  const NamPush pushed = push(record);
  EXPECT_TRUE(pushed.ok);
  EXPECT_EQ(pushed.leftOut, std::vector<std::string>{"GATE left out (effect 0x05000001 is not one of the NAM Qor's)"});
  const std::vector<std::string> frames = pushFrames();
  // Searches the whole list, since the missing gate moves the later frames away from their usual
  // places.
  const auto has = [&](const std::string& f) { return std::find(frames.begin(), frames.end(), f) != frames.end(); };
  EXPECT_FALSE(has(select(0, 0x05000001)));
  EXPECT_FALSE(has(onOff(0, true)) || has(onOff(0, false))) << "the left-out block is not switched either";
  EXPECT_TRUE(has(param(2, 0, 24)));
  EXPECT_TRUE(has(param(2, 1, 1)));
  EXPECT_TRUE(has(param(9, 0, 3.5)));
  EXPECT_TRUE(has(param(9, 1, -30)));
  EXPECT_TRUE(has(param(7, 1, 1000)));
  // 38 with the delay and reverb, less the gate's select, two values and switch.
  EXPECT_EQ(frames.size(), 38u - 4u);
  EXPECT_EQ(read(presetLoadStatusProvider), std::nullopt) << "the caller tells what was left out";
}

TEST_F(NamPushFramesTest, AnOldEqGoesOutAsTheEqTheEditionPlaysWithItsValuesOnTheKnobs) {
  openWith({});
  // Indexes 40 to 44 are the first five values of block 5, the EQ bands.
  QorPresetRecord record = withParams(namFactoryRecord(0, false), {{40, 12}, {41, -12}, {42, 1}, {43, 0.25}, {44, 30}});
  std::vector<std::uint32_t> ids = record.ids();
  ids[5] = 0x70000002;  // the old 5-band EQ, bands in dB
  record = record.copyWith({.ids = ids});
  EXPECT_TRUE(push(record).ok);
  const std::vector<std::string> frames = pushFrames();
  ASSERT_EQ(frames.size(), 24u);
  EXPECT_EQ(frames[7], select(5, 0x01000035));
  // The old range of 12 dB is spread over 50 steps: 12 becomes 50, -12 becomes -50 and 1 becomes
  // 4, while 30 stops at the end of the range.
  const std::vector<double> want{50, -50, 4, 0, 50, 50, 0, 0};
  const auto* eq = fixtures::shippedAssets().libraryWithStockExtras.find(501);
  ASSERT_NE(eq, nullptr);
  for (int a = 0; a < 8; ++a) {
    double v = want[static_cast<std::size_t>(a)];
    for (const EffectParameter& p : eq->alg) {
      // The expected value is held to the library's own limits for that knob; a parameter that
      // lacks either limit leaves it as it is.
      if (p.algId == a && p.min && p.max) v = std::clamp(v, p.min->toDouble(), p.max->toDouble());
    }
    EXPECT_EQ(frames[8 + static_cast<std::size_t>(a)], param(5, a, v)) << a;
  }
}

TEST_F(NamPushFramesTest, APushWhileAPresetLoadsSendsNothingAndLeavesTheStatus) {
  openWith({});
  set(presetLoadingProvider, true);
  set(presetLoadStatusProvider, std::optional<std::string>("loading"));
  EXPECT_FALSE(push(namEmptyRecord()).ok);
  // Uses the unfiltered list, so not even the state dump request may go out. The flag and text
  // checked next belong to the load that is running, and the refused push must not clear them.
  EXPECT_TRUE(framesSinceMark().empty());
  EXPECT_EQ(read(presetLoadStatusProvider), "loading");
  EXPECT_TRUE(read(presetLoadingProvider));
}

}  // namespace
}  // namespace zumbralo::state_test
