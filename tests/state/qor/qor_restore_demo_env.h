// The state container as the application builds it in demo mode, on a virtual clock, with file
// windows that answer as the test scripts them: for restores end to end on a virtual pedal of
// any variant, from the pedal read through the save window to what the pedal holds afterwards.
#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "nam_a2r_converter/src/nam3_file.h"
#include "tests/model/stock_pedal_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/nam_backup_section.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/model/nam_store_messages.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/qor/demo/demo_mode.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/state/qor/qor_backup_read.h"
#include "zumbralo/state/qor/qor_backup_ui.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_restore_request.h"
#include "zumbralo/state/qor/qor_restore_run.h"

namespace zumbralo::testing {

using namespace std::chrono_literals;

using PreparedRestore = std::pair<std::optional<QorRestoreRequest>, std::vector<std::string>>;

// A NAM3 file of the demo model with other weights, hence its own file id.
inline Bytes otherModelFile(int seed, const std::string& name) {
  nam_a2r::Nam3File file = nam_a2r::parseNam3(namFactoryModel());
  file.model.head.at(0) += seed;
  return nam_a2r::packNam3(file.model, name, std::nullopt, file.split);
}

inline NamBackupModel modelIn(int slot, const std::string& name, int seed = 0) {
  const Bytes file = otherModelFile(slot + seed, name);
  return {slot, name, nam_a2r::parseNam3(file).fileId,
          namNormalizePage(Bytes(file.begin() + kNamPageSize, file.end())),
          namNormalizePage(Bytes(file.begin(), file.begin() + kNamPageSize))};
}

class QorRestoreDemoEnv : public ::testing::Test {
 protected:
  QorRestoreDemoEnv() { makeContainer(windows); }
  ~QorRestoreDemoEnv() override {
    container.reset();
    test_support::runUntilIdle(*clock);
  }

  // The app state over the test's clock and assets, with `files` as its file windows.
  void makeContainer(std::shared_ptr<FileWindows> files) {
    const std::shared_ptr<const DataAssets> assets(&fixtures::shippedAssets(), [](const DataAssets*) {});
    const std::shared_ptr<VirtualClock> c = clock;
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(clock), dataAssetsProvider.overrideWithValue(assets),
        fileWindowsProvider.overrideWithValue(std::move(files)),
        wallClockProvider.overrideWithValue(
            WallClock([c] { return QDateTime(QDate(2024, 5, 6), QTime(10, 0)).addMSecs(c->now().count()); })),
        transportFactoryProvider.overrideWithValue(TransportFactory([](TransportKind) -> std::unique_ptr<Transport> {
          throw std::logic_error("a real transport was built in demo mode");
        }))});
  }

  template <typename T>
  std::optional<T> finish(QCoro::Task<T> task, Millis limit = 60min) {
    const auto out = test_support::start<T>(clock, std::move(task));
    test_support::runUntil(*clock, [&] { return out->done; }, limit);
    EXPECT_TRUE(out->done);
    EXPECT_EQ(out->error, "");
    return out->value;
  }
  void finish(QCoro::Task<void> task, Millis limit = 60min) {
    const auto out = test_support::start<void>(clock, std::move(task));
    test_support::runUntil(*clock, [&] { return out->done; }, limit);
    EXPECT_TRUE(out->done);
    EXPECT_EQ(out->error, "");
  }
  void settle(Millis d = 2s) { clock->advance(d); }

  // Connects the demo of the variant and loads its first preset.
  void openDemo(QorMockVariant variant) {
    c().set(qorDemoProvider, std::optional<QorMockVariant>(variant));
    clearDeviceState(c(), "next");
    finish(connectDemo(c()));
    settle();
    ASSERT_TRUE(state().isQor());
  }

  QorBackup readPedal() {
    const std::optional<QorBackupRead> read = finish(qorReadBackup(c()));
    EXPECT_TRUE(read && read->backup) << (read ? read->result.message : "");
    return read && read->backup ? *read->backup : QorBackup{};
  }

  PreparedRestore prepare(const QorBackup& file, std::set<std::string> sections,
                          std::optional<int> start = std::nullopt, std::optional<std::set<int>> picks = std::nullopt) {
    return finish(qorPrepareRestore(c(), file.encode(), std::move(sections), start, std::move(picks)))
        .value_or(PreparedRestore{});
  }

  // A prepared request, failing the test when there is none.
  QorRestoreRequest request(const QorBackup& file, std::set<std::string> sections) {
    const auto [prepared, problems] = prepare(file, std::move(sections));
    EXPECT_TRUE(prepared) << (problems.empty() ? "" : problems.front());
    return prepared.value_or(QorRestoreRequest{});
  }

  QorRestoreResult restore(QorRestoreRequest request) {
    return finish(qorRunRestore(c(), std::move(request))).value_or(QorRestoreResult{});
  }

  // The virtual pedal's stock side: its presets and the one it plays.
  std::shared_ptr<DemoPresetEngine> engine() {
    return c().read(demoEngineProvider).value().value_or(nullptr);
  }
  // The record the virtual pedal holds for user preset index 0..49.
  std::optional<Bytes> recordOnPedal(int index) {
    const std::shared_ptr<DemoPresetEngine> e = engine();
    return e ? e->presetRecord(index) : std::nullopt;
  }

  ProviderContainer& c() { return *container; }
  QorController& controller() { return container->notifier(qorControllerProvider); }
  QorState state() { return container->read(qorControllerProvider); }
  QorBackupUi ui() { return container->read(qorBackupUiProvider); }
  std::shared_ptr<MockQorPedal> pedal() { return container->read(qorMockPedalProvider); }
  bool logged(const std::string& text) {
    for (const std::string& line : container->read(linkLogProvider)) {
      if (line.size() >= 10 && line.substr(10) == text) return true;
    }
    return false;
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
  std::unique_ptr<ProviderContainer> container;
};

}  // namespace zumbralo::testing
