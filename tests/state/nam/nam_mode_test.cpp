// The NAM edition as the app state tells it: from the info of the pedal the controller detected,
// following every replacement of that info, and only its answer.
#include <vector>

#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/state/nam/nam_mode.h"

namespace zumbralo::testing {
namespace {

// Replaces the controller's pedal info by detection, by pushes, by the re-read of a setting write
// and by a reset, and checks what the mode and feature providers make of it. Each test also
// collects what a listener hears, so the final lists prove that repeated answers are not
// announced. An info built without caps2 leaves the version text alone to decide.
QorInfo infoOf(std::string version, std::uint32_t caps2 = 0) { return QorInfo{1, std::move(version), 0x1, 30, {}, caps2}; }

class NamModeTest : public QorControllerEnv {
 protected:
  void detect() {
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
  }
  bool nam() { return container->read(namModeProvider); }
};

TEST_F(NamModeTest, TheModeFollowsTheInfoOfTheConnectedPedal) {
  openScripted();
  std::vector<bool> heard;
  Subscription listening =
      container->listen(namModeProvider, [&heard](const bool*, const bool& now) { heard.push_back(now); });
  EXPECT_FALSE(nam()) << "no pedal detected yet";

  // The version has no NAM tag, so the 0x1000 bit decides alone. The info must be set before the
  // detection that reads it.
  pedal.info = infoOf("Qor1.5", 0x1000);
  detect();
  EXPECT_TRUE(nam()) << "the engine's bit";
  EXPECT_TRUE(controller().applyInfoPush(buildQorInfoReply(infoOf("Qor1.5"))));
  EXPECT_FALSE(nam()) << "a pushed info without the bit or a NAM tag";
  // Spaces and lower case around the tag must not matter, and caps2 is 0 here.
  EXPECT_TRUE(controller().applyInfoPush(buildQorInfoReply(infoOf(" cv-nam1.0 "))));
  EXPECT_TRUE(nam()) << "a NAM edition's tag";

  // Other changes of the controller's state leave the answer, and its listeners, alone.
  const std::vector<bool> before = heard;
  // The write reads the info again, so the scripted 0x1000 bit takes the place of the pushed tag.
  // Both mean NAM, so nothing is announced.
  auto op = begin(controller().writeSetting(QorSetting::brightness, 50));
  clock->advance(5s);
  ASSERT_TRUE(op->done);
  EXPECT_EQ(heard, before);

  controller().reset();
  EXPECT_FALSE(nam()) << "a disconnected pedal";
  EXPECT_EQ(heard, (std::vector<bool>{true, false, true, false}));
}

TEST_F(NamModeTest, TheFeaturesFollowOnlyTheInfoRecord) {
  openScripted();
  std::vector<NamFeatures> heard;
  Subscription listening = container->listen(
      namFeaturesProvider, [&heard](const NamFeatures*, const NamFeatures& now) { heard.push_back(now); });
  EXPECT_EQ(container->read(namFeaturesProvider), NamFeatures{});

  // Feature bits without 0x1000 give the default answer, so the listener hears nothing of this
  // detection.
  pedal.info = infoOf("Qor1.5", 0x2000 | 0x4000);
  detect();
  EXPECT_EQ(container->read(namFeaturesProvider), NamFeatures{}) << "the bits count only on the NAM engine";
  EXPECT_TRUE(controller().applyInfoPush(buildQorInfoReply(infoOf("Qor1.5", 0x1000 | 0x4000))));
  EXPECT_EQ(container->read(namFeaturesProvider), (NamFeatures{.fx = false, .ir = true}));
  EXPECT_TRUE(container->read(namIrProvider));
  EXPECT_TRUE(controller().applyInfoPush(buildQorInfoReply(infoOf("CV-NAMFX1.0"))));
  // The tag alone switches fx on, and ir goes because the new info replaces the old one whole.
  EXPECT_EQ(container->read(namFeaturesProvider), (NamFeatures{.fx = true, .ir = false}));
  EXPECT_TRUE(container->read(namFxProvider));

  // The setting write reads the info again: the pedal now announces what it pushed.
  pedal.info = infoOf("CV-NAMFX1.0");
  const std::vector<NamFeatures> before = heard;
  auto op = begin(controller().writeSetting(QorSetting::brightness, 50));
  clock->advance(5s);
  ASSERT_TRUE(op->done);
  (void)controller().applyInfoPush(buildQorInfoReply(infoOf("CV-NAMFX1.0")));
  EXPECT_EQ(heard, before) << "neither another change of the state nor the same answer again";

  controller().reset();
  EXPECT_EQ(container->read(namFeaturesProvider), NamFeatures{});
  EXPECT_EQ(heard, (std::vector<NamFeatures>{{.fx = false, .ir = true}, {.fx = true, .ir = false}, {}}));
}

}  // namespace
}  // namespace zumbralo::testing
