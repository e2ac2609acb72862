// The edition switch's texts: the forced banner's lead, what a stopped replacement left on the
// pedal, word for word, and the log details cut to the last lines.
#include <gtest/gtest.h>

#include "zumbralo/ui/qor/nam_switch_texts.h"

namespace zumbralo {
namespace {

using E = EditionSwitch;

// The second argument tells whether the app still has to ask about a backup. With false the lead
// speaks of the backup already made, with true it announces the offer. The sentence about the
// replacement is the same for both and depends on the direction alone.
TEST(NamSwitchTexts, TheForcedBannerLeadFollowsTheBackupQuestion) {
  EXPECT_EQ(namForcedResetTexts(E::toNam, false).text,
            "P01–P50 are being replaced by 50 Empty NAM presets (the demo model, clean), each written and read back. "
            "The backup made before the switch holds your old presets: restore it when you go back to the normal Qor.");
  EXPECT_EQ(namForcedResetTexts(E::fromNam, false).text,
            "P01–P50 are being replaced by the factory presets F01–F50 of this firmware, each written and read back. "
            "The backup made before the switch holds your NAM presets: restore it when you go back to the NAM Qor.");
  EXPECT_EQ(namForcedResetTexts(E::toNam, true).text,
            "P01–P50 are being replaced by 50 Empty NAM presets (the demo model, clean), each written and read back. "
            "First the app offers a backup of the pedal as it is (recommended; you choose where to save it): restore "
            "it when you go back to the normal Qor.");
  EXPECT_EQ(namForcedResetTexts(E::toNam, true).title, "NAM Qor installed: replacing your presets with Empty NAM presets");
  EXPECT_EQ(namForcedResetTexts(E::fromNam, true).title, "Normal Qor installed: putting the factory presets back");
  EXPECT_EQ(namOfferedSwitchTexts(E::toNam).title, "You switched to the NAM Qor: clear the User presets?");
  EXPECT_EQ(namOfferedSwitchTexts(E::fromNam).title, "You left the NAM Qor: reinstall the factory presets?");
}

TEST(NamSwitchTexts, TheLeftTextSaysWhichPresetsWereReplaced) {
  // One stopped run. `written` counts the presets written and verified by reading back, `touched`
  // those sent to the pedal. When `touched` is one higher, the last preset sent was not verified.
  struct Case {
    E which;
    int written;
    std::optional<int> touched;
    std::string text;
  };
  // With 24 written and 25 touched, P01–P24 are done, P25 is the preset whose read-back failed,
  // and the untouched rest starts at 25 + 1, P26. Without a touched count the text is that of
  // equal counts: 3 gives P01–P03 done and P04–P50 left. The edges have wordings of their own: all
  // 50 written, nothing sent, one sent but none verified, and a single preset left at either end,
  // where no range is printed.
  const std::vector<Case> cases{
      {E::toNam, 50, 50, "All 50 presets were written."},
      {E::toNam, 10, 10, "P01–P10 are already Empty NAM presets. P11–P50 still hold your old presets."},
      {E::fromNam, 49, 50, "P01–P49 are already factory presets. P50 was written but its read-back did not match."},
      {E::fromNam, 24, 25,
       "P01–P24 are already factory presets. P25 was written but its read-back did not match. P26–P50 still hold your "
       "old presets."},
      {E::toNam, 49, 49, "P01–P49 are already Empty NAM presets. P50 still holds your old preset."},
      {E::toNam, 0, 0, "Nothing was written: P01–P50 still hold your old presets."},
      {E::toNam, 0, std::nullopt, "Nothing was written: P01–P50 still hold your old presets."},
      {E::toNam, 3, std::nullopt, "P01–P03 are already Empty NAM presets. P04–P50 still hold your old presets."},
      {E::fromNam, 0, 1,
       "No preset was verified. P01 was written but its read-back did not match. P02–P50 still hold your old presets."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(namResetLeftText(c.which, c.written, c.touched), c.text) << c.written;
  }
}

TEST(NamSwitchTexts, TheLogDetailsCarryTheCountsAndOnlyTheLastTwoHundredLines) {
  std::vector<std::string> log;
  for (int i = 1; i <= 250; ++i) log.push_back("line " + std::to_string(i));
  // An unknown pedal version is printed as "?", so the line stays in its place. The counts 24 and
  // 25 appear as verified and sent.
  const std::string details = namResetLogDetails({.which = E::fromNam,
                                                  .build = "2026.12.1",
                                                  .pedalVersion = std::nullopt,
                                                  .cancelled = false,
                                                  .message = "P25: no answer from the pedal within 20 s",
                                                  .written = 24,
                                                  .touched = 25},
                                                 log);
  std::string expected =
      "Helvaran Qor: replacing the presets with factory presets\n"
      "build: 2026.12.1\n"
      "pedal: ?\n"
      "stopped: P25: no answer from the pedal within 20 s\n"
      "written and verified: 24 of 50 (sent: 25)\n"
      "\n"
      "== Qor log (last lines) ==";
  // Each log line brings its newline in front, so the text ends with the last line itself and has
  // no trailing newline.
  for (int i = 51; i <= 250; ++i) expected += "\nline " + std::to_string(i);
  EXPECT_EQ(details, expected);

  // A cancelled run prints "cancelled by the user" in place of its message. The counts left out
  // here print as 0, and an empty log leaves the heading as the last line.
  const std::string cancelled = namResetLogDetails(
      {.which = E::toNam, .build = "b", .pedalVersion = "NAM0.9.5", .cancelled = true, .message = "cancelled"}, {});
  EXPECT_EQ(cancelled,
            "Helvaran Qor: replacing the presets with Empty NAM presets\nbuild: b\npedal: NAM0.9.5\n"
            "stopped: cancelled by the user\nwritten and verified: 0 of 50 (sent: 0)\n\n== Qor log (last lines) ==");
}

}  // namespace
}  // namespace zumbralo
