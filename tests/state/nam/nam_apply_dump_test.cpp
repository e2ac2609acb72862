// A state dump's NAM record put over what the ordinary decoders made of the dump.
#include <gtest/gtest.h>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo {
namespace {

// Each open() builds a new container holding what the ordinary decoders would have left: effects
// in blocks 1 and 7, values in blocks 1 and 0, clone mode off. A second open() in one test
// therefore starts from the same state.
class NamApplyDumpTest : public ::testing::Test {
 protected:
  void open(bool fx) {
    container = std::make_unique<ProviderContainer>(
        std::vector<Override>{namFxProvider.overrideWithValue(fx), namIrProvider.overrideWithValue(false)});
    SelectedEffects selected;
    selected.set(1, 601);
    selected.set(7, 701);
    c().set(currentSelectedEffectsProvider, selected);
    ParameterValues values;
    OrderedMap<std::int64_t, Number> fx1;
    fx1.set(0, Number(5));
    values.set(1, fx1);
    // Value 5 of block 0 is seeded only to disappear. If the record's values were merged into the
    // old ones instead of replacing them, it would survive.
    OrderedMap<std::int64_t, Number> gate;
    gate.set(5, Number(1));
    values.set(0, gate);
    c().set(currentParametersProvider, values);
    c().set(currentPresetStateProvider,
            std::optional<DecodedPresetState>(DecodedPresetState(false, 60, 120, {}, {}, 0, 0)));
  }
  ProviderContainer& c() { return *container; }
  std::unique_ptr<ProviderContainer> container;
};

std::string namDump() {
  fixtures::PresetRecord r;
  r.ids = {27, 0x70000000, 0x70000001, 0x70000000, 0x0A000001, 0x010000C0, 0x70000000, 0x0B0000C1, 0x0C000004,
           0x0F000004};
  // Parameters lie eight to a block, so index 0 is value 0 of block 0 and index 72 (9 × 8) is
  // value 0 of block 9, where the test looks for 44 and 2.5.
  r.params[0] = 44;
  r.params[72] = 2.5f;
  return fixtures::stateDump(r);
}

TEST_F(NamApplyDumpTest, TheRecordsBlocksGoOverTheDecodersAndTheCloneSideShows) {
  open(false);
  namApplyDecodedDump(c(), fixtures::shippedAssets(), namDump());
  const SelectedEffects selected = c().read(currentSelectedEffectsProvider);
  EXPECT_EQ(*selected.find(1), 601) << "a block the edition does not play keeps the decoders' effect";
  EXPECT_EQ(*selected.find(7), 701) << "without the delay feature the decoders' delay stays";
  EXPECT_EQ(*selected.find(9), 9104);
  EXPECT_EQ(*selected.find(0), 9000);
  const ParameterValues values = c().read(currentParametersProvider);
  EXPECT_EQ(*values.find(1)->find(0), Number(5));
  EXPECT_FALSE(values.find(0)->find(5)) << "a block's values are replaced whole";
  EXPECT_EQ(*values.find(0)->find(0), Number(std::int64_t{44}));
  EXPECT_EQ(*values.find(9)->find(0), Number(2.5));
  EXPECT_TRUE(c().read(currentPresetStateProvider)->isCloneMode);

  open(true);
  namApplyDecodedDump(c(), fixtures::shippedAssets(), namDump());
  EXPECT_EQ(*c().read(currentSelectedEffectsProvider).find(7), 9005);
  EXPECT_EQ(*c().read(currentSelectedEffectsProvider).find(8), 9007);
}

TEST_F(NamApplyDumpTest, ADumpThatIsNoRecordChangesNothing) {
  // Three ways to be no record: text that is no frame, a well-formed 12 41 reply with far too few
  // bytes, and an empty string. The effects, values and clone flag must all stay as seeded.
  for (const std::string& dump : {std::string("not a frame"), fixtures::replyFrame(Bytes{0x12, 0x41, 1, 2, 3}), std::string()}) {
    open(true);
    const SelectedEffects before = c().read(currentSelectedEffectsProvider);
    const ParameterValues values = c().read(currentParametersProvider);
    namApplyDecodedDump(c(), fixtures::shippedAssets(), dump);
    EXPECT_EQ(c().read(currentSelectedEffectsProvider), before);
    EXPECT_EQ(c().read(currentParametersProvider), values);
    EXPECT_FALSE(c().read(currentPresetStateProvider)->isCloneMode);
  }
}

}  // namespace
}  // namespace zumbralo
