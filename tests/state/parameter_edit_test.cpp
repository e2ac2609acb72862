/*
 * Checks what a parameter edit does to the shown values, the modified flag, the status text and
 * the frames sent to the pedal. The tests open a container, read the scripted preset from the fake
 * pedal and set a mark, so that the frames compared afterwards are those of the edits. An accepted
 * edit shows its value at once while sending is spaced out, and a refused one must leave the
 * values and the pedal untouched.
 */
#include "zumbralo/state/parameter_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/state/preset_editor_env.h"
#include "zumbralo/model/qor/qor_value_grid.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/nam/nam_mode.h"

namespace zumbralo::state_test {
namespace {

class ParameterEditTest : public PresetEditorTest {
 protected:
  // The dump must be in place before openWithPreset reads it.
  void SetUp() override { setStateDump(presetRecord()); }

  // Opens and reads the pedal's preset (DRV plays effect 201, normal amp mode).
  void openWithPreset(std::vector<Override> extra = {}) {
    open(std::move(extra));
    run(refreshDecodedState(*container));
    mark();
  }

  // Takes the frame from the shipped command table, keyed by the formatted value. Use it for
  // parameters that have a command, since the lookup must yield one.
  static std::string frameOf(int module, std::int64_t parameter, double value) {
    return upper(*fixtures::shippedAssets().commands.parameterCommand(module, parameter, formatParamValueKey(value)));
  }

  // nullopt covers both a block without values and a block that lacks the parameter.
  std::optional<double> shown(int module, std::int64_t parameter) {
    const ParameterValues values = read(currentParametersProvider);
    const auto* block = values.find(module);
    const Number* value = block ? block->find(parameter) : nullptr;
    return value ? std::optional<double>(value->toDouble()) : std::nullopt;
  }
};

TEST_F(ParameterEditTest, ADraggedKnobShowsEveryValueAndSendsTheFirstAndTheLast) {
  openWithPreset();
  std::vector<double> published;
  Subscription watching = container->listen(currentParametersProvider, [&](const ParameterValues*, const ParameterValues& v) {
    if (v.find(2) && v.find(2)->find(0)) published.push_back(v.find(2)->find(0)->toDouble());
  });
  std::vector<std::shared_ptr<Outcome<void>>> edits;
  // Ten edits, 3 ms apart, span 30 ms. The frame for 11 goes first; 12 to 19 are overtaken before
  // their turn, so 20 is the one that follows.
  for (int value = 11; value <= 20; ++value) {
    edits.push_back(start(setParameter(*container, 2, 0, value)));
    advance(3ms);
  }
  EXPECT_EQ(published, (std::vector<double>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
  advanceTo(clock.now() + 14ms);  // 44 ms after the first edit
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{frameOf(2, 0, 11)}));
  advance(200ms);
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{frameOf(2, 0, 11), frameOf(2, 0, 20)}));
  for (const auto& edit : edits) {
    EXPECT_TRUE(edit->done);
    EXPECT_EQ(edit->error, "");
  }
  EXPECT_TRUE(read(presetModifiedProvider));
  EXPECT_EQ(read(presetLoadStatusProvider), std::nullopt);
}

TEST_F(ParameterEditTest, EditsThatMustNotReachThePedalChangeNothing) {
  const struct {
    const char* what;
    int module;
    std::int64_t parameter;
    void (*arrange)(ProviderContainer&);
  } cases[] = {
      {"a preset loads", 2, 0, [](ProviderContainer& c) { c.set(presetLoadingProvider, true); }},
      {"the clone side in normal amp mode", 9, 0, [](ProviderContainer&) {}},
      {"the amp side in clone mode", 3, 0,
       [](ProviderContainer& c) {
         // Needs the state that openWithPreset has read; the copy differs in the clone mode alone.
         c.set(currentPresetStateProvider,
               std::optional<DecodedPresetState>(c.read(currentPresetStateProvider)->copyWith({.isCloneMode = true})));
       }},
      {"a parameter without a frame", 2, 99, [](ProviderContainer&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    openWithPreset();
    c.arrange(*container);
    const ParameterValues before = read(currentParametersProvider);
    run(setParameter(*container, c.module, c.parameter, 7));
    // Lets time pass so that a delayed frame would show as well.
    advance(100ms);
    EXPECT_TRUE(framesSinceMark().empty());
    EXPECT_EQ(read(currentParametersProvider), before);
    EXPECT_FALSE(read(presetModifiedProvider));
  }
}

TEST_F(ParameterEditTest, OnTheNamEditionBothSidesOfTheAmpPairAreEditedWithTheCustomFirmwaresFrames) {
  openWithPreset({namModeProvider.overrideWithValue(true)});
  // The preset is in normal amp mode, where the edit of module 9 is refused without the override,
  // as tested above; here both sides go through.
  run(setParameter(*container, 9, 1, 30));
  run(setParameter(*container, 3, 1, 40));
  advance(100ms);
  EXPECT_EQ(framesSinceMark(), (std::vector<std::string>{frameOf(9, 1, 30), frameOf(3, 1, 40)}));
  EXPECT_EQ(shown(9, 1), 30);
}

TEST_F(ParameterEditTest, ABlockWithoutValuesGetsAMapOfItsOwn) {
  openWithPreset();
  const ParameterValues before = read(currentParametersProvider);
  // The preset places effects in modules 0, 2, 3 and 7, so 6 has no values yet.
  ASSERT_FALSE(before.find(6));
  run(setParameter(*container, 6, 2, 55));
  const ParameterValues after = read(currentParametersProvider);
  ASSERT_TRUE(after.find(6));
  EXPECT_EQ(after.find(6)->size(), 1u);
  EXPECT_EQ(shown(6, 2), 55);
  EXPECT_EQ(*after.find(2), *before.find(2)) << "other blocks are untouched";
}

TEST_F(ParameterEditTest, AFailedSendShowsEditFailedAndKeepsTheNewValue) {
  openWithPreset();
  run(service()->disconnect());
  run(setParameter(*container, 2, 1, 64));
  ASSERT_TRUE(read(presetLoadStatusProvider));
  EXPECT_EQ(read(presetLoadStatusProvider)->rfind("edit failed: ", 0), 0u) << *read(presetLoadStatusProvider);
  EXPECT_EQ(shown(2, 1), 64);
  EXPECT_TRUE(read(presetModifiedProvider));
}

}  // namespace
}  // namespace zumbralo::state_test
