// The backup the user asks for, end to end on the virtual pedal in virtual time: read, save
// window, the file, and what the backup view shows at every step and for every way it ends.
#include "tests/model/stock_pedal_fixtures.h"
#include "tests/state/qor/qor_controller_env.h"
#include "tests/state/qor/stock_counting_wire.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/qor/qor_backup_now.h"
#include "zumbralo/state/qor/qor_backup_read.h"
#include "zumbralo/state/qor/qor_backup_ui.h"
#include "zumbralo/state/qor/qor_device_family.h"

namespace zumbralo::testing {
namespace {

// Drives qorBackupNow on a mock pedal and checks the returned path, the fake file system and the
// backup view's states. Tests open a container over the virtual wire, detect the pedal unless that
// is the point, queue the save window's answer, then start the backup and move the virtual clock
// until it ends. An answer must be queued before the run, because the window opens inside it. The
// fake windows object is shared by test and container, so what the backup wrote can be read back
// directly. The last test checks the NAM note alone, without a pedal.
class QorBackupNowTest : public QorControllerEnv {
 protected:
  void SetUp() override {
    QorControllerEnv::SetUp();
    // Every open copies extraOverrides into its new container, so the fake windows must be in the
    // list before a test opens a pedal; one added later would have no effect.
    extraOverrides.push_back(fileWindowsProvider.overrideWithValue(std::static_pointer_cast<FileWindows>(windows)));
  }

  void openPedal(QorMockVariant variant) {
    openVirtualWire(variant);
    // Stored before detection and the backup, since a preset's record is answered only once one
    // was written there.
    storeFactoryRecords(*virtualWire);
    detect();
  }

  // The ASSERTs need a void function, and a failing one leaves only this helper: the test that
  // called it goes on.
  void detect() {
    auto found = begin(controller().detect());
    clock->advance(30s);
    ASSERT_TRUE(found->done);
    ASSERT_TRUE(state().isQor());
  }

  // Every state the backup view went through.
  void watchUi() {
    uiWatch = container->listen(qorBackupUiProvider,
                                [this](const QorBackupUi*, const QorBackupUi& now) { seen.push_back(now); });
  }

  // Returns nullopt both when the backup gave no path and when it did not end within the given
  // virtual time; the EXPECT on done tells the two apart. EXPECT is used because ASSERT cannot
  // return from a function with a value.
  std::optional<std::string> backUp(std::chrono::seconds within = 900s) {
    auto run = begin(qorBackupNow(*container));
    clock->advance(within);
    EXPECT_TRUE(run->done);
    EXPECT_EQ(run->error, "");
    return run->done ? *run->value : std::nullopt;
  }

  QorBackupUi ui() { return container->read(qorBackupUiProvider); }

  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
  // Stays empty unless watchUi ran. Declared before uiWatch, so it is destroyed after the
  // subscription whose callback writes to it.
  std::vector<QorBackupUi> seen;
  Subscription uiWatch;
};

TEST_F(QorBackupNowTest, ABackupIsSavedUnderItsNameWithThePedalsBytesAndTheViewFollowsEveryStep) {
  openPedal(QorMockVariant::qor15);
  watchUi();
  // The save window comes up while the status line asks for it with the bar full.
  std::optional<std::string> askedWhileOpen;
  std::optional<double> barWhileOpen;
  // Takes the status at the very moment the bar reaches 1.0, as both are cleared again by the end
  // of the run. The status has to be set before the bar, or an older text would be caught here.
  auto bar = container->listen(importProgressProvider, [&](const std::optional<double>*, const std::optional<double>& now) {
    if (now == 1.0) {
      askedWhileOpen = container->read(presetLoadStatusProvider);
      barWhileOpen = now;
    }
  });
  windows->saveAnswers.push_back("/backups/mine.zbbackup.json");
  const std::optional<std::string> path = backUp();
  ASSERT_EQ(path, "/backups/mine.zbbackup.json");

  const QorBackupUi end = ui();
  ASSERT_TRUE(end.backup);
  ASSERT_EQ(windows->saveWindows.size(), 1u);
  EXPECT_EQ(windows->saveWindows[0].title, "Save the pedal backup");
  EXPECT_EQ(windows->saveWindows[0].suggestedName, end.backup->fileName());
  EXPECT_TRUE(end.backup->fileName().starts_with("helvaran-qor-backup-")) << end.backup->fileName();
  EXPECT_TRUE(end.backup->fileName().ends_with(".zbbackup.json")) << end.backup->fileName();
  const std::string text = end.backup->encode();
  EXPECT_EQ(windows->files.at(*path), Bytes(text.begin(), text.end())) << "the file is the backup that was read";
  EXPECT_EQ(end.backup->presets.size(), 50u);

  std::string expected = "Backup saved: /backups/mine.zbbackup.json";
  // Notices follow the path in order: with A and B the text ends in ".zbbackup.json. A. B".
  for (const std::string& n : end.backup->notices) expected += ". " + n;
  EXPECT_EQ(end.message, expected);
  EXPECT_FALSE(end.error);
  EXPECT_FALSE(end.busy);
  EXPECT_FALSE(end.saving);
  EXPECT_TRUE(end.report.empty());

  EXPECT_EQ(askedWhileOpen, "Backup read: choose where to save the file (save window)");
  EXPECT_EQ(barWhileOpen, 1.0);
  EXPECT_EQ(container->read(presetLoadStatusProvider), std::nullopt);
  EXPECT_EQ(container->read(importProgressProvider), std::nullopt);

  // Reading, then the save window, then idle with the message.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_TRUE(seen[0].busy && !seen[0].saving && !seen[0].message && !seen[0].backup);
  // Only the first and the last two states are pinned down, leaving room for more in between; with
  // exactly three seen, this is index 1. The size check above keeps the subtraction from wrapping.
  EXPECT_TRUE(seen[seen.size() - 2].busy && seen[seen.size() - 2].saving);
  EXPECT_EQ(seen.back(), end);
}

TEST_F(QorBackupNowTest, ASaveThatDoesNotHappenKeepsTheBackupInTheView) {
  struct Case {
    const char* name;
    std::optional<std::string> writeError;
    std::string message;
    bool error;
  };
  for (const Case& c : {Case{"cancelled window", std::nullopt, "Backup read, not saved (cancelled)", false},
                        Case{"failed write", "disk full", "Backup read, not saved: disk full", true}}) {
    SCOPED_TRACE(c.name);
    // The old container ends before openPedal replaces the wire under it. The windows object
    // outlives the round, so its files and answers are emptied by hand.
    container.reset();
    openPedal(QorMockVariant::qor15);
    windows->files.clear();
    windows->saveAnswers.clear();
    windows->writeError = c.writeError;
    // The cancelled case queues no answer, which the fake window treats as a cancel; the failing
    // write needs a path to get as far as writing.
    if (c.writeError) windows->saveAnswers.push_back("/backups/x.zbbackup.json");
    EXPECT_EQ(backUp(), std::nullopt);
    const QorBackupUi end = ui();
    EXPECT_EQ(end.message, c.message);
    EXPECT_EQ(end.error, c.error);
    EXPECT_FALSE(end.busy);
    EXPECT_FALSE(end.saving);
    ASSERT_TRUE(end.backup) << "the backup read stays for the next step";
    EXPECT_EQ(end.backup->presets.size(), 50u);
    EXPECT_TRUE(windows->files.empty());
    EXPECT_EQ(container->read(presetLoadStatusProvider), std::nullopt);
  }
}

TEST_F(QorBackupNowTest, ACancelledReadIsAnErrorWithNoFileAndTheNextReadStartsAfresh) {
  openPedal(QorMockVariant::qor15);
  auto run = begin(qorBackupNow(*container));
  // Steps by 1 ms until progress shows, so that the cancel lands inside the read; one set
  // beforehand would be cleared at the start. The 10 s bound ends the loop if progress never
  // appears.
  const Millis end = clock->now() + 10s;
  while (!container->read(importProgressProvider) && clock->now() < end) clock->advance(1ms);
  ASSERT_FALSE(run->done);
  EXPECT_TRUE(ui().busy);
  qorCancelBackup(*container);
  clock->advance(600s);
  ASSERT_TRUE(run->done);
  EXPECT_EQ(*run->value, std::nullopt);
  // Comparing the whole state also proves that no partial backup is kept in the view.
  EXPECT_EQ(ui(), (QorBackupUi{"Backup cancelled", true, false, false, {}, std::nullopt}));
  EXPECT_TRUE(windows->saveWindows.empty()) << "nothing offered for saving";

  // The flag left over is cleared: the next backup reads the whole pedal.
  windows->saveAnswers.push_back("/backups/again.zbbackup.json");
  EXPECT_EQ(backUp(), "/backups/again.zbbackup.json");
  EXPECT_FALSE(ui().error);
}

TEST_F(QorBackupNowTest, ANotDetectedPedalGivesItsTextAsTheError) {
  openVirtualWire(QorMockVariant::qor15);
  EXPECT_EQ(backUp(60s), std::nullopt);
  EXPECT_EQ(ui(), (QorBackupUi{"not connected / not probed", true, false, false, {}, std::nullopt}));
}

// A Cinder Vane before 1.0 whose stored scenes lose their on/off blocks needs the pedal to select
// each preset; with unsaved changes it does not, and the file's message says what is missing.
TEST_F(QorBackupNowTest, UnsavedChangesOnACinderVaneThatSelectsPresetsAreNamedInTheMessage) {
  // The assets belong to the fixture, so the shared pointer gets a deleter that does nothing.
  extraOverrides.push_back(dataAssetsProvider.overrideWithValue(
      std::shared_ptr<const DataAssets>(&fixtures::shippedAssets(), [](const DataAssets*) {})));
  std::shared_ptr<MockQorPedal> mock = create(QorMockVariant::qor15, clock);
  QorInfo info = mock->info().value();
  // Capabilities and version are changed before detection, so that the controller sees the altered
  // pedal.
  info.caps2 |= 0x8;
  info.version = "Qor0.9.9";
  mock->setInfo(info);
  auto counting = std::make_shared<StockCountingWire>(mock);
  // The same wire stands for both choices. The factory records then go straight to the mock, past
  // the counter.
  openWires(counting, counting);
  storeFactoryRecords(*mock);
  detect();
  ASSERT_EQ(container->read(filePedalProvider), DeviceModel::cinderVane);
  // Checked before the unsaved changes are set: this pedal does need selects, so the count of zero
  // below comes from those changes and not from the setup.
  ASSERT_TRUE(qorBackupSelectsPresets(*container));
  container->set(presetModifiedProvider, true);
  windows->saveAnswers.push_back("/backups/cv.zbbackup.json");
  EXPECT_EQ(backUp(), "/backups/cv.zbbackup.json");
  EXPECT_EQ(counting->stockSent, 0) << "no preset selected over unsaved changes";
  EXPECT_TRUE(logged("Backup: the current preset has unsaved changes: scenes that switch blocks on / off were not read"));
  ASSERT_TRUE(ui().message);
  EXPECT_TRUE(ui().message->ends_with(
      ". The current preset had unsaved changes: scenes that switch blocks on / off were not read (save or reload "
      "the preset, then back up again)"))
      << *ui().message;
}

TEST(QorNamBackupNoteTest, CountsTheModelsAndListsWhatWasNotSaved) {
  const auto model = [](int slot) {
    NamBackupModel m;
    m.slot = slot;
    m.name = "M" + std::to_string(slot);
    return m;
  };
  struct Case {
    const char* name;
    std::optional<NamBackupSection> nam;
    std::string note;
  };
  NamBackupSection none;
  NamBackupSection one;
  one.models = {model(2)};
  NamBackupSection skipped;
  skipped.models = {model(2), model(3)};
  // Skipped slots do not add to the model count, which stays 2. Slot 5 is printed as 05, and the
  // empty name of slot 7 leaves out the quotes.
  skipped.skipped = {NamBackupSkip{5, "Plexi", "no answer"}, NamBackupSkip{7, "", "too large"}};
  // A missing section gives no note at all, while a section without models is still reported as 0.
  for (const Case& c : {Case{"no section", std::nullopt, ""}, Case{"no models", none, " (with 0 NAM models)"},
                        Case{"one model", one, " (with 1 NAM model)"},
                        Case{"skips", skipped,
                             " (with 2 NAM models; not saved: NAM slot 05 \"Plexi\": no answer; NAM slot 07: too large)"}}) {
    SCOPED_TRACE(c.name);
    QorBackup backup;
    backup.namModels = c.nam;
    EXPECT_EQ(qorNamBackupNote(backup), c.note);
  }
}

}  // namespace
}  // namespace zumbralo::testing
