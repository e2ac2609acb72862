/*
 * Checks what the app says about a pedal's firmware, from the slot counts and the info it
 * reported. The name limits, the label and the description are read from a QorCapabilities, most
 * of them with an info built by infoOf. The last two tests call the text tables directly, one for
 * each of the two capability words. Texts are compared as whole lists, so their order matters as
 * well as their wording.
 */
#include "zumbralo/qor/qor_capabilities.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zumbralo {
namespace {

using Texts = std::vector<std::string>;

// The settings stay empty. The second capability word comes last here because few cases need it.
QorInfo infoOf(std::string version, std::uint32_t caps, int longNameMax = 0, std::uint32_t caps2 = 0) {
  return QorInfo{1, std::move(version), caps, longNameMax, {}, caps2};
}

TEST(QorCapabilities, LongNameMaximumIsTheInfosWithinOneToThirty) {
  // No info, 0 and 45 all fall back to 30, while 1 and 20 are taken as reported. So 45 is not
  // special for being clamped: any fallback gives the same 30.
  const struct {
    std::optional<int> reported;
    int max;
  } cases[] = {{std::nullopt, 30}, {0, 30}, {45, 30}, {20, 20}, {1, 1}};
  for (const auto& c : cases) {
    QorCapabilities caps{true, 10, 10, std::nullopt};
    if (c.reported) caps.info = infoOf("Qor1.0", 1, *c.reported);
    EXPECT_EQ(caps.longNameMax(), c.max) << c.reported.value_or(-1);
    EXPECT_EQ(caps.nameMax(QorKind::ir), c.max);
  }
  // Without long names the limit depends on the kind: 10 for an IR and 15 for a clone.
  const QorCapabilities stock;
  EXPECT_EQ(stock.nameMax(QorKind::ir), 10);
  EXPECT_EQ(stock.nameMax(QorKind::clone), 15);
}

TEST(QorCapabilities, LabelNamesTheFirmwareAndItsFamily) {
  // The prefix of the version picks the family text, and a third version number is dropped. The
  // NAM prefix is found despite lower case, outer spaces or a missing hyphen.
  const struct {
    bool longNames;
    std::optional<QorInfo> info;
    std::string label;
  } cases[] = {
      {false, std::nullopt, "stock"},
      {true, std::nullopt, "Qor"},
      {true, infoOf("Qor1.0.0", 1), "Qor 1.0"},
      {true, infoOf("EC-Qor0.5", 1), "Ember Crate Qor 0.5"},
      {true, infoOf("T2-Qor0.2", 1), "Torvane 2 Qor 0.2"},
      {true, infoOf("NAM-1.1", 1), "NAM Qor 1.1"},
      {true, infoOf(" nam2.0 ", 1), "NAM Qor 2.0"},
  };
  for (const auto& c : cases) EXPECT_EQ((QorCapabilities{c.longNames, 5, 5, c.info}.label()), c.label) << c.label;
}

TEST(QorCapabilities, DescribeLeavesOutWhatTheSlotLinesSay) {
  // The bits in 7 would repeat the long names and slot lines, so they add no text of their own.
  const QorCapabilities caps{true, 10, 10, infoOf("Qor1.0", 7, 30)};
  EXPECT_EQ(caps.describe(), (Texts{"long names (max 30)", "10 User IR slots", "10 Clone slots"}));
  // 0x40908 has four bits, 0x8, 0x100, 0x800 and 0x40000, which give the texts from themes to
  // Global EQ. 0x81 adds the tuner and the battery after them.
  const QorCapabilities more{false, 5, 5, infoOf("Qor1.0", 0x40908, 0, 0x81)};
  EXPECT_EQ(more.describe(), (Texts{"5 User IR slots", "5 Clone slots", "themes", "DSP load meter", "upload resync",
                                    "Global EQ", "tuner in the app", "battery in the app"}));
  EXPECT_EQ((QorCapabilities{}.describe()), (Texts{"5 User IR slots", "5 Clone slots"}));
}

TEST(QorCapabilities, CapsTextsInBitOrderAndTheTopBitByFamily) {
  // One bit has three texts, chosen by the two flags. Each result is a single text, even where it
  // contains a comma.
  EXPECT_EQ(QorCap::describe(0x80000000, false, true), Texts{"the Cinder Vane Qor delays + reverbs"});
  EXPECT_EQ(QorCap::describe(0x80000000, true, false), Texts{"the Qor delays + reverbs, the Ember Crate delays + modulations"});
  EXPECT_EQ(QorCap::describe(0x80000000, false, false), Texts{"the Ember Crate delays + modulations, Swell 2"});
  EXPECT_EQ(QorCap::describe(0x1000 | 0x2000 | 0x4000 | 0x10000, false, false), Texts{}) << "bits without a text";
  EXPECT_EQ(QorCap::describe(0x41000001, false, false), (Texts{"long names", "MIDI maps v2 + EXP A\u2013D", "ECO"}));
}

TEST(QorCapabilities, Caps2TextsWithTheNamEditionsOwn) {
  // Bit 0x1000 changes what the others mean: with it 0x2000 is the DLY + RVB text, without it the
  // Global EQ slots.
  EXPECT_EQ(QorCap2::describe(0x3000), (Texts{"NAM engine (NAM Qor)", "DLY + RVB blocks (NAM Qor)"}));
  EXPECT_EQ(QorCap2::describe(0x2000), Texts{"4 Global EQ slots"});
  EXPECT_EQ(QorCap2::describe(0x4000), Texts{}) << "no text on other firmware";
  // With 0x1000 set, 0x8000 adds no text, although below it stands for the pitch models.
  EXPECT_EQ(QorCap2::describe(0xD000), (Texts{"NAM engine (NAM Qor)", "cab IR block (NAM Qor)"}));
  // The text of 0x400 comes before that of 0x200, so this list is not in bit order.
  EXPECT_EQ(QorCap2::describe(0x8600), (Texts{"factory presets F01\u2013F50 (Torvane 2)",
                                               "A+ / B+ choruses, MOD Stereo switch (Ember Crate)",
                                               "Pitch models Drop \u2026 Poly Octave"}));
}

}  // namespace
}  // namespace zumbralo
