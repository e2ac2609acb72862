// The backup as the app runs it, through the Qor controller's runner on the virtual pedal in
// virtual time: what it reports, its progress and cancel, a refusal, and the saved file.
#include "tests/state/qor/qor_controller_env.h"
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
    // A pedal answers the record of a preset only once one was stored there.
    for (int k = 0; k < 50; ++k) {
      const Bytes record = namFactoryRecord(k, false).encode();
      Bytes message{0x11, 0x4F};
      const Bytes at = QorProtocol::u32(static_cast<std::uint32_t>(k));
      message.insert(message.end(), at.begin(), at.end());
      message.insert(message.end(), record.begin() + 4, record.end());
      for (const std::string& f : QorProtocol::frames(message)) (void)virtualWire->sendFrame(f);
      clock->advance(20ms);
    }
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
