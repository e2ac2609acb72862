// The backup as the app runs it, through the Qor controller's runner on the virtual pedal in
// virtual time: what it reports, its progress and cancel, a refusal, and the saved file.
#include "tests/model/stock_pedal_fixtures.h"
#include "tests/state/qor/qor_controller_env.h"
#include "tests/state/qor/stock_counting_wire.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/qor/qor_backup_read.h"

namespace zumbralo::testing {
namespace {

class QorBackupReadTest : public QorControllerEnv {
 protected:
  void openPedal(QorMockVariant variant) {
    extraOverrides.push_back(fileWindowsProvider.overrideWithValue(std::static_pointer_cast<FileWindows>(windows)));
    openVirtualWire(variant);
    storeFactoryRecords(*virtualWire);
    auto found = begin(controller().detect());
    clock->advance(30s);
    ASSERT_TRUE(found->done);
    ASSERT_TRUE(state().isQor());
  }

  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
};

TEST_F(QorBackupReadTest, ABackupReadsThePedalThroughTheRunnerAndSavesUnderItsName) {
  openPedal(QorMockVariant::qor15);
  std::vector<std::optional<double>> shown;
  auto watch = container->listen(importProgressProvider,
                                 [&](const std::optional<double>*, const std::optional<double>& now) {
                                   shown.push_back(now);
                                 });
  auto read = begin(qorReadBackup(*container));
  clock->advance(600s);
  ASSERT_TRUE(read->done);
  const QorBackupRead& r = *read->value;
  EXPECT_TRUE(r.result.ok) << r.result.message;
  EXPECT_EQ(r.result.message, "Backup: 50 presets read");
  ASSERT_TRUE(r.backup);
  EXPECT_EQ(r.backup->presets.size(), 50u);
  EXPECT_FALSE(state().busy);
  EXPECT_TRUE(logged("Backup…"));
  // The runner's progress showed on the way and was cleared at the end.
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const auto& p) { return p && *p > 0 && *p < 1; }));
  EXPECT_EQ(container->read(importProgressProvider), std::nullopt);

  windows->saveAnswers.push_back("/backups/" + r.backup->fileName());
  auto saved = begin(qorSaveBackup(*container, *r.backup));
  clock->advance(1s);
  ASSERT_TRUE(saved->done);
  ASSERT_EQ(saved->error, "");
  ASSERT_EQ(windows->saveWindows.size(), 1u);
  EXPECT_EQ(windows->saveWindows[0].suggestedName, r.backup->fileName());
  const Bytes& file = windows->files.at("/backups/" + r.backup->fileName());
  const auto [back, problems] = QorBackup::parse(std::string(file.begin(), file.end()));
  ASSERT_TRUE(back) << (problems.empty() ? "" : problems.front());
  EXPECT_EQ(back->presets, r.backup->presets);
}

TEST_F(QorBackupReadTest, ACancelEndsTheBackupWithItsTextAndNoFile) {
  openPedal(QorMockVariant::qor15);
  container->set(qorBackupCancelProvider, true);  // left over from an earlier backup: cleared
  auto read = begin(qorReadBackup(*container, "Backup before restore"));
  // Cancelled once the runner has begun reading.
  const Millis end = clock->now() + 10s;
  while (!container->read(importProgressProvider) && clock->now() < end) clock->advance(1ms);
  ASSERT_FALSE(read->done);
  ASSERT_TRUE(state().busy);
  qorCancelBackup(*container);
  clock->advance(600s);
  ASSERT_TRUE(read->done);
  EXPECT_FALSE(read->value->result.ok);
  EXPECT_EQ(read->value->result.message, "Backup cancelled");
  EXPECT_EQ(read->value->result.code, QorOpCode::failed);
  EXPECT_FALSE(read->value->backup);
  EXPECT_FALSE(state().busy);
}

// A Cinder Vane firmware before 1.0 with scenes that switch blocks keeps those scenes out of its
// stored-scenes reply: the pedal is asked to select each preset, but only with the data assets
// loaded and without unsaved changes that a select would throw away.
TEST_F(QorBackupReadTest, ThePedalSelectsPresetsOnlyWithTheAssetsAndNoUnsavedChanges) {
  struct Case {
    bool assets;
    bool modified;
    bool selects;
  };
  for (const Case c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    SCOPED_TRACE(std::string(c.assets ? "assets" : "no assets") + (c.modified ? ", unsaved changes" : ""));
    container.reset();
    extraOverrides.clear();
    std::shared_ptr<const DataAssets> assets;  // none: not loaded
    if (c.assets) assets = std::shared_ptr<const DataAssets>(&fixtures::shippedAssets(), [](const DataAssets*) {});
    extraOverrides.push_back(dataAssetsProvider.overrideWithValue(assets));
    std::shared_ptr<MockQorPedal> pedal = create(QorMockVariant::qor15, clock);
    QorInfo info = pedal->info().value();
    info.caps2 |= 0x8;
    info.version = "Qor0.9.9";
    pedal->setInfo(info);
    auto counting = std::make_shared<StockCountingWire>(pedal);
    openWires(counting, counting);
    storeFactoryRecords(*pedal);
    auto found = begin(controller().detect());
    clock->advance(30s);
    ASSERT_TRUE(found->done);
    container->set(presetModifiedProvider, c.modified);
    // What the editor showed before the backup.
    SelectedEffects shown;
    shown.set(3, 301);
    container->set(currentSelectedEffectsProvider, shown);
    auto read = begin(qorReadBackup(*container));
    clock->advance(900s);
    ASSERT_TRUE(read->done);
    EXPECT_TRUE(read->value->result.ok) << read->value->result.message;
    if (c.selects) {
      // Without a current preset nothing is loaded again (the demo tests load the one shown).
      EXPECT_EQ(counting->stockSent, 50) << "one select per preset";
      EXPECT_EQ(container->read(currentSelectedEffectsProvider), shown) << "no edit buffer read in its place";
    } else {
      EXPECT_EQ(counting->stockSent, 0);
      EXPECT_EQ(container->read(currentSelectedEffectsProvider), shown) << "nothing selected, nothing read again";
    }
  }
}

TEST_F(QorBackupReadTest, NothingIsReadFromAPedalNotDetected) {
  extraOverrides.push_back(fileWindowsProvider.overrideWithValue(std::static_pointer_cast<FileWindows>(windows)));
  openVirtualWire(QorMockVariant::qor15);
  auto read = begin(qorReadBackup(*container));
  clock->advance(60s);
  ASSERT_TRUE(read->done);
  EXPECT_FALSE(read->value->result.ok);
  EXPECT_EQ(read->value->result.message, "not connected / not probed");
  EXPECT_FALSE(read->value->backup);
}

}  // namespace
}  // namespace zumbralo::testing
