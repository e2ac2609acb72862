#include "zumbralo/state/slot_services_seam.h"

#include <gtest/gtest.h>

#include "tests/support/task_outcome.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/state/preset_files.h"

namespace zumbralo {
namespace {

using test_support::start;

TEST(SlotServicesSeam, UntilTheServicesExistEveryPickIsCancelledAndNoClearIsCommitted) {
  ProviderContainer container;
  EXPECT_EQ(start(pickIrForUpload(container, 0))->value, std::make_optional(std::optional<PickedFile>()));
  EXPECT_EQ(start(pickNamForClone(container, 4))->value, std::make_optional(std::optional<PickedNam>()));
  EXPECT_EQ(start(clearIrSlot(container, 1))->value, false);
  EXPECT_EQ(start(clearCloneSlot(container, 1))->value, false);
  for (const auto& ending : {start(uploadIr(container, Bytes{1}, "a.wav", 0)), start(renameIrSlot(container, 0, "A")),
                             start(t3kForgetSlot(container, QorKind::clone, 3))}) {
    EXPECT_TRUE(ending->done);
    EXPECT_EQ(ending->error, "");
  }
  EXPECT_TRUE(container.read(qorPedalPicsProvider).empty());
  EXPECT_FALSE(container.read(qorLastConvertedCloProvider));
}

TEST(SuggestedCloFileName, NamesFromFilesAndPicksBecomeFileNames) {
  for (const auto& [name, want] : std::vector<std::pair<std::string, std::string>>{
           {"Plexi", "Plexi.clo"},
           {"Plexi: Crunch/2", "Plexi__Crunch_2.clo"},
           {"a<b>c|d?e*f\\g\"h", "a_b_c_d_e_f_g_h.clo"},
           {"tab\there", "tab_here.clo"},
           {"", "clone.clo"},
       }) {
    EXPECT_EQ(suggestedCloFileName(name), want) << name;
    EXPECT_NO_THROW(checkedSuggestedName(suggestedCloFileName(name))) << "the save window takes it";
  }
}

TEST(QorSaveClo, SavesUnderTheCleanNameOrSaysWhyNot) {
  auto windows = std::make_shared<FakeFileWindows>();
  ProviderContainer container{{fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(windows))}};
  windows->saveAnswers = {"/c/Plexi.clo", std::nullopt, "/ro/Plexi.clo"};

  auto saved = start(qorSaveClo(container, "Plexi: Crunch", Bytes{1, 2}));
  EXPECT_EQ(saved->value, std::optional<std::optional<std::string>>("/c/Plexi.clo"));
  EXPECT_EQ(windows->files.at("/c/Plexi.clo"), (Bytes{1, 2}));
  ASSERT_EQ(windows->saveWindows.size(), 1u);
  EXPECT_EQ(windows->saveWindows[0].title, "Save the converted .clo");
  EXPECT_EQ(windows->saveWindows[0].suggestedName, "Plexi__Crunch.clo");
  EXPECT_EQ(windows->saveWindows[0].extensions, std::vector<std::string>{"clo"});

  EXPECT_EQ(start(qorSaveClo(container, "Plexi", Bytes{1}))->value, std::make_optional(std::optional<std::string>()))
      << "cancelled";
  windows->writeError = "disk full";
  EXPECT_EQ(start(qorSaveClo(container, "Plexi", Bytes{1}))->error, "disk full");

  ProviderContainer bare;
  EXPECT_EQ(start(qorSaveClo(bare, "Plexi", Bytes{1}))->value, std::make_optional(std::optional<std::string>()))
      << "no file windows installed";
}

}  // namespace
}  // namespace zumbralo
