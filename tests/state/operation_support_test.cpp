/*
 * Checks that operations still waiting on the pedal end without an error when their container is
 * destroyed, and two small helpers for the assets and error texts. Both lifetime tests give the
 * pedal a latency of 200 ms, start several operations at once, reset the container while they wait
 * and then let a minute of virtual time pass.
 */
#include "zumbralo/state/operation_support.h"

#include <gtest/gtest.h>

#include "tests/state/preset_editor_env.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/global_settings_ops.h"
#include "zumbralo/state/names_refresh.h"
#include "zumbralo/state/parameter_edit.h"
#include "zumbralo/state/preset_edits.h"
#include "zumbralo/state/preset_load.h"
#include "zumbralo/state/preset_save.h"

namespace zumbralo::state_test {
namespace {

class OperationSupportTest : public PresetEditorTest {};

TEST_F(OperationSupportTest, OperationsThatOutliveTheirContainerEndQuietly) {
  setStateDump(presetRecord());
  pedal.latency = 200ms;
  open();
  // Taken while the container lives; it must turn false with the container, not keep it alive.
  const LiveToken alive = containerAlive(*container);
  auto load = start(loadPreset(*container, PresetRef{PresetBank::user, 4}));
  auto names = start(refreshNames(*container));
  auto poll = start(pollGlobalSettings(*container));
  auto edit = start(setParameter(*container, 0, 0, 12));
  advance(250ms);
  ASSERT_FALSE(load->done);
  container.reset();
  EXPECT_FALSE(alive);
  // Gives replies and timers still due the time to fire, so an operation that never resumes shows
  // up as not done.
  advance(1min);
  EXPECT_TRUE(load->done && names->done && poll->done && edit->done);
  EXPECT_EQ(load->error, "");
}

// Each operation waits on the pedal when the container goes; its awaits end it through OwnerGone,
// which its public wrapper turns into the answer of an operation that stopped.
TEST_F(OperationSupportTest, OperationsWhoseContainerDiesMidAwaitAnswerAsIfTheyStopped) {
  setStateDump(presetRecord());
  pedal.latency = 200ms;
  open();
  run(refreshDecodedState(*container));
  auto ampMode = start(setAmpMode(*container, true));
  auto setting = start(setGlobalSetting(*container, "eco", 1));
  auto names = start(refreshNames(*container));
  auto save = start(savePreset(*container, 7, "Lead"));
  // Half the latency, so no reply can have come back yet.
  advance(100ms);
  ASSERT_FALSE(ampMode->done);
  ASSERT_FALSE(setting->done);
  ASSERT_FALSE(names->done);
  ASSERT_FALSE(save->done);
  container.reset();
  advance(1min);
  EXPECT_TRUE(save->done && ampMode->done && setting->done && names->done);
  EXPECT_EQ(save->value, false);
  EXPECT_EQ(setting->value, false) << "not sent as far as anyone can tell";
  for (const std::string& error : {save->error, ampMode->error, setting->error, names->error}) EXPECT_EQ(error, "");
}

TEST_F(OperationSupportTest, TheAssetsOnceLoadedAndTheTextOfAnError) {
  open();
  // Compares addresses: the container must hand out the shared object and not a copy.
  EXPECT_EQ(loadedDataAssets(*container).get(), &fixtures::shippedAssets());
  EXPECT_EQ(errorText(std::make_exception_ptr(std::runtime_error("link closed"))), "link closed");
  // An int is no std::exception and has no text of its own.
  EXPECT_EQ(errorText(std::make_exception_ptr(7)), "unknown error");
}

}  // namespace
}  // namespace zumbralo::state_test
