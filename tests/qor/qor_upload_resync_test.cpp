/*
 * Checks the upload helpers that need no pedal: what a name read back proves, how a temporary name
 * is drawn, and how a failure text ends. The verdict tells the name asked for from the previous
 * one, so a temporary name must differ from the names it is given.
 */
#include "zumbralo/qor/qor_upload_resync.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/qor/qor_ops_environment.h"

namespace zumbralo {
namespace {

TEST(QorUploadVerdict, OnlyAKnownPreviousNameProvesARefusal) {
  EXPECT_EQ(qorUploadVerdict("New", "Old", std::nullopt), QorUploadVerdict::unknown);
  EXPECT_EQ(qorUploadVerdict("New", "Old", "New"), QorUploadVerdict::written);
  EXPECT_EQ(qorUploadVerdict("New", "Old", "Old"), QorUploadVerdict::refused);
  // Without a known previous name, "Old" could be the old name or a third one, so it proves no
  // refusal.
  EXPECT_EQ(qorUploadVerdict("New", std::nullopt, "Old"), QorUploadVerdict::unknown);
  EXPECT_EQ(qorUploadVerdict("New", "Old", "Other"), QorUploadVerdict::unknown);
}

TEST(QorTempName, AvoidsTheGivenNamesAndLookalikeCharacters) {
  // Draws 0 and 1 spell the taken AB twice over, so both pairs are rejected; 30 and 31 then give
  // 89.
  EXPECT_EQ(qorTempName(testing::drawing({0, 1, 0, 1, 30, 31}), {"~tmpAB"}), "~tmp89");
  std::set<char> seen;
  const QorRandom system = qorDefaultRandom();
  for (int i = 0; i < 2000; ++i) {
    const std::string name = qorTempName(system, {"~tmpAA"});
    ASSERT_EQ(name.size(), 6u);
    ASSERT_EQ(name.substr(0, 4), "~tmp");
    ASSERT_NE(name, "~tmpAA");
    seen.insert(name[4]);
    seen.insert(name[5]);
  }
  for (const char c : {'I', 'O', '0', '1'}) EXPECT_EQ(seen.count(c), 0u) << c;
  // 4000 characters drawn from 32 make a missing one practically impossible, so this count pins
  // the size of the alphabet.
  EXPECT_EQ(seen.size(), 32u);
}

TEST(QorUploadTexts, EndWithWhatToDo) {
  const std::string hint = kQorPowerCycleHint;
  EXPECT_EQ(qorWithPowerCycleHint("  Failed. "), "Failed.\n" + hint);
  EXPECT_EQ(qorWithPowerCycleHint(qorWithPowerCycleHint("Failed.")), "Failed.\n" + hint) << "the hint once";
  EXPECT_EQ(qorWithPowerCycleHint(""), hint);
  EXPECT_EQ(qorUploadRefusedMessage("The User IR 1 upload", "Old", false, false),
            "The User IR 1 upload was not saved: the pedal refused it, the slot still reads its previous name \"Old\".\n" +
                hint);
  EXPECT_EQ(qorTempRenameFailedMessage("User Profile", 4, "~tmpXY", "Plexi", "no ACK"),
            "The User Profile data was written to slot 4 under the temporary name \"~tmpXY\", but renaming it to "
            "\"Plexi\" failed (no ACK). Use Name\u2026 to set the name.");
}

}  // namespace
}  // namespace zumbralo
