// The rules behind the custom firmware's toolbar: the DSP-load chip's text, ink and presence, the
// banner's text and its one switch for the run, the battery worth showing and its tooltip's
// place, the idle connect hint, which toolbar items stand and the slots dialog's texts.
#include "zumbralo/state/qor/qor_toolbar_rules.h"

#include <gtest/gtest.h>

#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/qor_app_version.h"
#include "zumbralo/state/qor/qor_toolbar_links.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"

namespace zumbralo::testing {
namespace {

// Checks the functions that decide what the toolbar shows, mostly as plain input and expected
// text, ink or flag. The banner and idle-hint tests also use a bare container, to see how several
// providers combine into one value. The last test runs a controller on a scripted pedal and moves
// the connection provider up and down, since there the order of link changes decides whether the
// pedal's state is dropped.
QorDspLoad reading(int flags, std::optional<int> percent) {
  QorDspLoad load;
  load.flags = flags;
  load.percent = percent;
  return load;
}

// With caps of 0 the info stays empty, which stands for a pedal that was probed but reported no
// custom firmware.
QorState qorWith(std::uint32_t caps, bool longNames = true) {
  QorState state;
  state.caps = QorCapabilities{};
  state.caps->longNames = longNames;
  if (caps != 0) state.caps->info = qorInfo(caps);
  return state;
}

TEST(QorToolbarRules, TheLoadChipsTextAndInk) {
  struct Case {
    const char* what;
    std::optional<QorDspLoad> load;
    const char* text;
    QorLoadInk ink;
  };
  // Bit 0x01 makes a reading valid, 0x02 means the main screen, 0x04 overload and 0x08 the looper
  // window. The ink turns hot from 85 or on overload, whatever the percent. Away from the main
  // screen even 95 stays dim, because such a reading has neither 0x02 nor 0x08.
  for (const Case& c : {Case{"no reading", std::nullopt, "--%", QorLoadInk::dim},
                        Case{"not valid", reading(0x02, 70), "--%", QorLoadInk::dim},
                        Case{"no percent", reading(0x03, std::nullopt), "--%", QorLoadInk::dim},
                        Case{"84 on the main screen", reading(0x03, 84), "84%", QorLoadInk::normal},
                        Case{"85 on the main screen", reading(0x03, 85), "85%", QorLoadInk::hot},
                        Case{"overload flag", reading(0x07, 20), "20%", QorLoadInk::hot},
                        Case{"looper window", reading(0x09, 40), "40%", QorLoadInk::normal},
                        Case{"away from the main screen", reading(0x01, 95), "95%", QorLoadInk::dim}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(qorLoadText(c.load), c.text);
    EXPECT_EQ(qorLoadInk(c.load), c.ink);
  }
  EXPECT_DOUBLE_EQ(qorLoadNumberWidth(12), 34);
  // The width grows in proportion to the font size: 34 at size 12 gives about 39.7 at size 14.
  EXPECT_DOUBLE_EQ(qorLoadNumberWidth(14), 34.0 * 14 / 12);
}

TEST(QorToolbarRules, TheChipNeedsTheDspLoadBitAndAReading) {
  EXPECT_FALSE(qorLoadVisible(QorState{}, reading(0x03, 50)));
  EXPECT_FALSE(qorLoadVisible(qorWith(0x1), reading(0x03, 50))) << "no DSP-load bit";
  EXPECT_FALSE(qorLoadVisible(qorWith(0x101), std::nullopt)) << "no reading yet";
  // Any reading is enough, even an invalid one without a percent; the chip then stands with "--%"
  // as its text. The capability bit is 0x100, the difference between 0x101 and 0x1.
  EXPECT_TRUE(qorLoadVisible(qorWith(0x101), reading(0x00, std::nullopt)));
}

TEST(QorToolbarRules, TheBannerNamesThePercentOnlyWhenKnown) {
  // The tail begins with its own full stop, so the percent in brackets fits between the two
  // halves.
  const std::string tail =
      ". Close to 90 % the sound can drop out and the pedal can stop answering the app. Switch off a block, pick "
      "lighter models or Global EQ off, or change the preset.";
  EXPECT_EQ(qorDspWarnText(88), "The pedal's processor is over 85 % of its power (now 88 %)" + tail);
  EXPECT_EQ(qorDspWarnText(std::nullopt), "The pedal's processor is over 85 % of its power" + tail);
}

TEST(QorToolbarRules, AClosedBannerStaysClosedForTheRunAcrossEpisodes) {
  ProviderContainer container;
  EXPECT_FALSE(container.read(qorDspBannerShownProvider));
  container.set(qorDspWarnProvider, true);
  EXPECT_TRUE(container.read(qorDspBannerShownProvider));
  // Closing sets the switch for the run, which outlives the episode's own switch.
  closeQorDspBanner(container);
  EXPECT_FALSE(container.read(qorDspBannerShownProvider));
  EXPECT_TRUE(qorSessionFlag(container));
  EXPECT_TRUE(container.read(qorDspWarnSessionClosedProvider));
  // The next episode: the controller opens the episode's switch again; the run's stays.
  container.set(qorDspWarnProvider, false);
  container.set(qorDspWarnClosedProvider, false);
  container.set(qorDspWarnProvider, true);
  // The warning is on and the episode's switch is open, so only the run's switch can be hiding the
  // banner here.
  EXPECT_FALSE(container.read(qorDspBannerShownProvider));

  // A new run of the application starts without the switch.
  ProviderContainer again;
  again.set(qorDspWarnProvider, true);
  EXPECT_TRUE(again.read(qorDspBannerShownProvider));
}

TEST(QorToolbarRules, TheBatteryTooltipStaysInsideTheWindow) {
  // The tip is 260 wide and centred on the given point: 500 - 130 = 370.
  EXPECT_DOUBLE_EQ(qorBatteryTipLeft(500, 1200), 370);
  // Centring would give 1060, so the right limit of 932 applies.
  EXPECT_DOUBLE_EQ(qorBatteryTipLeft(1190, 1200), 1200 - 260 - 8) << "near the right edge";
  EXPECT_DOUBLE_EQ(qorBatteryTipLeft(40, 1200), 8) << "near the left edge";
  // A tip of 260 with 8 on both sides needs 276. At 270 the right limit would be 2, and the left
  // margin of 8 wins over it.
  EXPECT_DOUBLE_EQ(qorBatteryTipLeft(200, 270), 8) << "narrower than 276";
}

TEST(QorToolbarRules, TheIdleHintAndWhatMakesTheButtonsBusy) {
  struct Case {
    const char* what;
    QorIdleConnectState state;
    const char* hint;
    bool busy;
  };
  // Progress text comes before the reconnect text, and that before the search for a pedal. A
  // search alone leaves the buttons usable, whereas a reconnect makes them busy.
  for (const Case& c :
       {Case{"nothing", {}, "USB recommended · Bluetooth also works (Chrome / Edge)", false},
        Case{"auto-connect", {.reconnecting = false, .progress = {}, .autoConnecting = "the USB pedal"},
             "Looking for the USB pedal…", false},
        Case{"reconnect", {.reconnecting = true, .progress = {}, .autoConnecting = {}}, "Reconnecting…", true},
        Case{"progress wins", {.reconnecting = true, .progress = "Stopping the auto-connect…", .autoConnecting = "x"},
             "Stopping the auto-connect…", true}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.state.hint(), c.hint);
    EXPECT_EQ(c.state.busy(), c.busy);
  }
  ProviderContainer container;
  // The provider must gather the separate connection providers into one state and follow them when
  // they change.
  container.set(autoConnectingProvider, std::optional<std::string>("the pedal"));
  EXPECT_EQ(container.read(qorIdleConnectStateProvider).hint(), "Looking for the pedal…");
  container.set(reconnectingProvider, true);
  EXPECT_TRUE(container.read(qorIdleConnectStateProvider).busy());
}

TEST(QorToolbarRules, WhichItemsTheToolbarShows) {
  const QorToolbarItems none = qorToolbarItems({});
  EXPECT_FALSE(none.demoBadge || none.noPollBadge || none.spinner || none.qorBadge || none.chips || none.slots);

  // Capabilities without info mean stock firmware: probing has finished, but there is nothing of
  // the custom firmware to show.
  QorState stock;
  stock.caps = QorCapabilities{};
  const QorToolbarItems probedStock = qorToolbarItems({.state = stock});
  EXPECT_FALSE(probedStock.qorBadge || probedStock.chips || probedStock.slots);

  // On a first probe nothing is known yet, so the spinner stands alone.
  QorState firstProbe;
  firstProbe.probing = true;
  const QorToolbarItems probing = qorToolbarItems({.state = firstProbe});
  EXPECT_TRUE(probing.spinner);
  EXPECT_FALSE(probing.qorBadge || probing.chips || probing.slots);

  // On a repeated probe the earlier capabilities are still there. The slots item stays beside the
  // spinner, while the badge and chips wait for the probe to end.
  QorState reprobe = qorWith(0x1);
  reprobe.probing = true;
  const QorToolbarItems again = qorToolbarItems({.state = reprobe});
  EXPECT_TRUE(again.spinner && again.slots);
  EXPECT_FALSE(again.qorBadge || again.chips || again.tempoChip);

  const QorToolbarItems phone = qorToolbarItems({.state = qorWith(0x1), .showTempoChip = false});
  EXPECT_EQ(phone.qorBadge, "QOR");
  EXPECT_TRUE(phone.chips && phone.slots);
  // Only the tempo chip is left out; the other chips stay.
  EXPECT_FALSE(phone.tempoChip);

  const QorToolbarItems nam = qorToolbarItems({.state = qorWith(0x1), .namMode = true, .namIr = false});
  EXPECT_EQ(nam.qorBadge, "NAM QOR");
  EXPECT_FALSE(nam.namUserIrs);
  // In NAM mode the user IRs item depends on namIr alone, as the two calls differ in nothing else.
  EXPECT_TRUE(qorToolbarItems({.state = qorWith(0x1), .namMode = true, .namIr = true}).namUserIrs);

  const QorToolbarItems demo = qorToolbarItems({.demo = QorMockVariant::qor15, .noPoll = true});
  EXPECT_EQ(demo.demoBadge, "DEMO · " + label(QorMockVariant::qor15));
  EXPECT_TRUE(demo.noPollBadge);
}

TEST(QorToolbarRules, TheSlotsDialogsTexts) {
  const std::vector<QorKind> both{QorKind::ir, QorKind::clone};
  EXPECT_EQ(qorSlotsTitle(both, DeviceModel::cinderVane), "User IR & Clone slots");
  // The model decides what the clone slots are called; the IR name is the same on both models.
  EXPECT_EQ(qorSlotsTitle(both, DeviceModel::emberCrate), "User IR & Sound Snare slots");
  EXPECT_EQ(qorSlotsTitle({QorKind::ir}, DeviceModel::emberCrate), "User IR slots");
  EXPECT_EQ(qorSlotsDescription(std::nullopt, both), "Not probed yet.");
  EXPECT_EQ(qorSlotsDescription(qorWith(0x1).caps, {QorKind::ir}),
            "Names up to 30 characters (Helvaran Manager / stock apps see the first 15). IR: .wav or raw .bin (512 "
            "taps, 44.1 kHz; the pedal resamples it). Every write is read back.");
  EXPECT_EQ(qorSlotColumnTitle(QorKind::ir, 10, DeviceModel::emberCrate), "User IR (cab) 1–10");
  EXPECT_EQ(qorSlotColumnTitle(QorKind::clone, 10, DeviceModel::emberCrate), "Sound Snare 1–10");
  EXPECT_EQ(qorSlotColumnTitle(QorKind::clone, 5, DeviceModel::cinderVane), "User Profile (Clone) 1–5");

  // The flag says whether the pedal takes long names, and the hint changes with it.
  EXPECT_EQ(qorLoadNameHint(QorKind::ir, false), "Stock firmware: 10 characters.");
  EXPECT_EQ(qorLoadNameHint(QorKind::clone, true),
            "Up to 15 characters: one stock upload. Longer: stock upload (first 15) + 11 29 long name.");
  EXPECT_EQ(qorRenameNameHint(QorKind::ir, true), "≤ 10 characters: stock rename 11 22; longer: 11 28.");
  EXPECT_EQ(qorRenameNameHint(QorKind::clone, false), std::nullopt);
  // Quotes and backticks are dropped and the ends trimmed. A name of blanks becomes an empty
  // string, so callers have to expect one.
  EXPECT_EQ(qorNameCandidate("  \"Big\" `Room`  "), "Big Room");
  EXPECT_EQ(qorNameCandidate("   "), "");
}

TEST(QorToolbarRules, TheDemoHintsNameTheShippedPitchModels) {
  // The count is fixed here so that adding or removing an offered variant has to be a deliberate
  // change of this test too.
  ASSERT_EQ(qorOfferedDemoVariants().size(), 6u);
  for (const QorMockVariant variant : qorOfferedDemoVariants()) {
    SCOPED_TRACE(name(variant));
    const std::string hint = demoVariantHint(variant);
    EXPECT_FALSE(hint.empty());
    EXPECT_EQ(hint.find("Pog"), std::string::npos);
    EXPECT_EQ(hint.find("Wham"), std::string::npos);
  }
  EXPECT_NE(demoVariantHint(QorMockVariant::qor15).find("(Drop, Rise, Octave Down, Octave Up, Harmony, Wide Detune, "
                                                        "Poly Octave)"),
            std::string::npos);
  EXPECT_EQ(demoVariantHint(QorMockVariant::torvane2Stock).find('('), std::string::npos);
  // This variant has no hint, so it cannot be among the offered ones, whose hints must not be
  // empty.
  EXPECT_EQ(demoVariantHint(QorMockVariant::qor12), "");
}

class QorToolbarLinksTest : public QorControllerEnv {
 protected:
  void SetUp() override { openScripted(); }
};

TEST_F(QorToolbarLinksTest, ARealPedalsLinkGoingDownForgetsThePedalAndADemosDoesNot) {
  // Held in a local until the test ends, since the link changes below reach the controller through
  // these listeners.
  const Subscription toolbar = qorToolbarListeners(*container);
  pedal.info = qorInfo();
  // The link has to be up first, otherwise setting it to false would be no change.
  container->set(connectionStateProvider, true);
  auto done = begin(controller().detect());
  clock->advance(20s);
  ASSERT_TRUE(state().isQor());
  container->set(connectionStateProvider, false);
  EXPECT_FALSE(state().caps) << "the controller forgot the pedal";

  // Detected again while the link provider still says false, so the next write of false changes
  // nothing.
  auto again = begin(controller().detect());
  clock->advance(20s);
  ASSERT_TRUE(state().caps);
  container->set(connectionStateProvider, false);
  EXPECT_TRUE(state().caps) << "no change of the link, no reset";
  container->set(connectionStateProvider, true);
  // The demo is chosen before the link goes down. This time the link really changes, and only the
  // demo keeps the capabilities.
  container->set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
  container->set(connectionStateProvider, false);
  EXPECT_TRUE(state().caps) << "a demo's link is the demo's to restore";
}

}  // namespace
}  // namespace zumbralo::testing
