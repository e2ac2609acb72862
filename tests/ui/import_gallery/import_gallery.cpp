// A whole clone import as the user sees it: the User Profile 3 cell of the module editor on the
// stock pedal of demo mode, a model picked from the file window, "Import as is" in the level
// dialog, then the progress dialog while a scripted conversion starts, advances with an estimate,
// goes silent long enough to be marked stalled, and while the 146 frames go to the pedal; last,
// the cell after the import with its .clo button and the status line. Last, the dialog over the
// real converter on the small test model, caught at about 40 %.
#include <chrono>
#include <cstdio>
#include <deque>
#include <exception>
#include <optional>
#include <memory>
#include <variant>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <fstream>
#include <iterator>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/support/scripted_converter.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/protocol/clo_dsp/probe.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/clone_generator.h"
#include "zumbralo/state/clone_import.h"
#include "zumbralo/state/clone_worker.h"
#include "zumbralo/state/nam_conversion.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/editor/user_slot_actions.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

const std::string kModel = R"({"architecture":"WaveNet","config":{}})";

Override converterOn(std::shared_ptr<test_support::ConverterScript> script) {
  return namConverterProvider.overrideWith([script](Ref& ref) {
    const std::shared_ptr<Clock> clock = ref.watch(clockProvider);
    return NamConverter([clock, script](std::string model, std::shared_ptr<CloCancelToken> token,
                                        std::function<void(CloConversionProgress)> onProgress) {
      return test_support::runScript(clock, script, std::move(model), std::move(token), std::move(onProgress));
    });
  });
}

bool press(QWidget* root, const char* key) {
  auto* button = root->window()->findChild<ZumbButton*>(key);
  if (!button || !button->params().onPressed) {
    std::printf("no button %s\n", key);
    return false;
  }
  button->params().onPressed();
  return true;
}

bool drawImport(const QString& folder, const char* colourway) {
  auto script = std::make_shared<test_support::ConverterScript>();
  script->progress = {{1500ms, 0.02}, {2s, 0.12}, {2s, 0.24}, {2s, 0.38}, {34s, 0.62}, {2s, 0.85}, {2s, 1.0}};
  script->profile = test_support::sampleClone(-14);
  auto windows = std::make_shared<FakeFileWindows>();
  windows->scriptPick("/models/Plexi Crunch.nam", Bytes(kModel.begin(), kModel.end()));
  const std::shared_ptr<const DataAssets> assets(&fixtures::shippedAssets(), [](const DataAssets*) {});
  gallery::GallerySheet s({760, 560}, colourway, new gallery::ShellPage, {24, 20, 24, 20},
                          {dataAssetsProvider.overrideWithValue(assets),
                           fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(windows)),
                           converterOn(script)});
  // The risk notice was answered long ago; the demo pedal asks no Bluetooth notice.
  s.container.read(appearancePrefsProvider)->acknowledgeRiskNotice();
  s.container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::stock));
  bool connected = false;
  detach([](ProviderContainer& c, bool& done) -> QCoro::Task<void> {
    co_await connectDemo(c);
    done = true;
  }(s.container, connected));
  for (int i = 0; i < 600 && !connected; ++i) s.advance(100ms);
  if (!connected) {
    std::printf("the demo did not connect\n");
    return false;
  }
  s.advance(2s);

  auto* cell = new UserProfileActions(s.container, {.slot = 2, .enabled = true, .name = "User Profile 3"});
  s.column->addWidget(cell);
  auto* status = new KitText(QString(), kitLabelFont(13, 400));
  status->setObjectName("gallery-status");
  bindProvider(status, s.container, presetLoadStatusProvider, [status](const std::optional<std::string>& text) {
    status->setText(QString::fromStdString(text.value_or("")));
  });
  s.column->addWidget(status);
  s.column->addStretch(1);
  s.advance(200ms);

  const auto shot = [&](const char* name) {
    return s.save(QDir(folder).filePath(QString("import-%1-%2.png").arg(colourway, name)));
  };
  if (!press(cell, "slot-load")) return false;
  s.advance(DialogLayer::transition);
  bool ok = shot("1-level");
  if (!press(cell, "nam-level-import-as-is")) return false;
  s.advance(DialogLayer::transition);
  ok = shot("2-converting-start") && ok;  // before the first report: the hint, no percentage yet
  s.advance(6s);
  ok = shot("3-converting-estimate") && ok;  // 24 % with an estimate of the time left
  s.advance(32s);
  ok = shot("4-stalled") && ok;  // no report for 30 s
  // The rest of the conversion, then the upload about half way.
  for (int i = 0; i < 2000; ++i) {
    const std::optional<CloneImportProgress> now = s.container.read(cloneImportProvider);
    if (now && now->phase == ImportPhase::uploading && now->sent >= 73) break;
    s.advance(20ms);
  }
  ok = shot("5-uploading") && ok;
  for (int i = 0; i < 2000 && s.container.read(presetLoadingProvider); ++i) s.advance(50ms);
  s.advance(DialogLayer::transition);
  ok = shot("6-done") && ok;
  return ok;
}

// The real converter (its pool, a worker thread and the clone DSP) on one worker, whose jobs end
// in the same order on every run. Its pool's timers run on a clock of their own that steps a
// quarter second before each result, so that each result and nothing else gets a report; the
// reports wait in `reports` for the drawing to pass them on to the dialog, two seconds apart.
struct RealConversion {
  explicit RealConversion(int& gone) : gone(gone) {}
  ~RealConversion() { ++gone; }
  std::shared_ptr<VirtualClock> poolClock = std::make_shared<VirtualClock>();
  std::deque<CloConversionProgress> reports;
  std::function<void(CloConversionProgress)> toDialog;
  bool ended = false;
  int& gone;  // counts this state's ends, for the sheet to see one that came too early
};

QCoro::Task<CloProfile> convertOnOneWorker(std::shared_ptr<RealConversion> real, std::string model,
                                           std::shared_ptr<CloCancelToken> token,
                                           std::function<void(CloConversionProgress)> onProgress) {
  real->toDialog = std::move(onProgress);
  const std::shared_ptr<VirtualClock> poolClock = real->poolClock;
  const CloGenerator generator(poolClock, std::make_shared<DirectoryAssetBundle>(
                                              QCoreApplication::applicationDirPath().toStdString()));
  const std::vector<float> di = co_await generator.loadReferenceDi();
  const CloPoolPlan plan = cloPoolPlanOf(clo_dsp::cloConversionCostModel(model, std::int64_t(di.size())));
  CloWorkerSpawn spawn = [model, di, poolClock](CloWorkerEventCallback onEvent) -> std::shared_ptr<CloWorkerChannel> {
    return std::make_shared<CloBackgroundChannel>(cloDspJobs(model, di), [poolClock, onEvent](CloWorkerEvent e) {
      if (!std::holds_alternative<CloWorkerProgress>(e)) poolClock->advance(std::chrono::milliseconds(250));
      onEvent(std::move(e));
    });
  };
  // A named local, never a lambda written inside the co_await: GCC 12 destroys such a lambda
  // twice, which gave up one share of `real` too many and freed it while the sheet still used it.
  std::function<void(CloConversionProgress)> toReports = [real](CloConversionProgress p) {
    real->reports.push_back(p);
  };
  std::optional<CloArraysData> data;
  std::exception_ptr error;
  try {
    data = co_await runCloWorkerPool(poolClock, std::move(token), std::move(toReports), plan, 1, std::move(spawn));
  } catch (...) {
    error = std::current_exception();
  }
  real->ended = true;  // the pool has waited for its worker's thread to end
  if (error) std::rethrow_exception(error);
  CloProfile profile;
  profile.levelProbe = data->levelProbe;
  profile.gains = data->gains;
  profile.arrayA = data->arrayA;
  profile.arrayB = data->arrayB;
  co_return profile;
}

// Serves the event loop until `done`, sleeping between the worker's events; false after five
// minutes of real time.
template <typename Done>
bool serveUntil(Done done) {
  QTimer watchdog;
  watchdog.start(1000);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

bool drawRealConversionWith(const std::shared_ptr<RealConversion>& real, const std::string& model,
                            const QString& folder, const char* colourway) {
  auto windows = std::make_shared<FakeFileWindows>();
  windows->scriptPick("/models/Small Clone.nam", Bytes(model.begin(), model.end()));
  const std::shared_ptr<const DataAssets> assets(&fixtures::shippedAssets(), [](const DataAssets*) {});
  gallery::GallerySheet s(
      {760, 560}, colourway, new gallery::ShellPage, {24, 20, 24, 20},
      {dataAssetsProvider.overrideWithValue(assets),
       fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(windows)),
       namConverterProvider.overrideWithValue(NamConverter(
           [real](std::string m, std::shared_ptr<CloCancelToken> token, std::function<void(CloConversionProgress)> p) {
             return convertOnOneWorker(real, std::move(m), std::move(token), std::move(p));
           }))});
  s.container.read(appearancePrefsProvider)->acknowledgeRiskNotice();
  s.container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::stock));
  bool connected = false;
  detach([](ProviderContainer& c, bool& done) -> QCoro::Task<void> {
    co_await connectDemo(c);
    done = true;
  }(s.container, connected));
  for (int i = 0; i < 600 && !connected; ++i) s.advance(100ms);
  if (!connected) {
    std::printf("the demo did not connect\n");
    return false;
  }
  s.advance(2s);
  auto* cell = new UserProfileActions(s.container, {.slot = 2, .enabled = true, .name = "User Profile 3"});
  s.column->addWidget(cell);
  s.column->addStretch(1);
  s.advance(200ms);
  if (!press(cell, "slot-load")) return false;
  s.advance(DialogLayer::transition);
  if (!press(cell, "nam-level-import-as-is")) return false;
  s.advance(DialogLayer::transition);
  // The converter's reports, in order, two seconds apart, until one reaches 40 %.
  bool caught = false;
  double caughtAt = 0;
  while (!caught) {
    if (!serveUntil([&] { return !real->reports.empty() || real->ended; })) {
      std::printf("the real converter did not answer\n");
      return false;
    }
    if (real->reports.empty()) break;
    const CloConversionProgress p = real->reports.front();
    real->reports.pop_front();
    s.advance(2s);
    if (real->toDialog) real->toDialog(p);
    caught = p.fraction >= 0.4;
    caughtAt = p.fraction;
  }
  if (!caught) {
    std::printf("the real conversion ended before 40 %%\n");
    return false;
  }
  s.advance(500ms);
  const bool ok = s.save(QDir(folder).filePath(QString("import-%1-7-converting-real.png").arg(colourway)));
  std::printf("the real converter caught at %.4f\n", caughtAt);
  // Cancelled, as the user would; the worker's thread ends before the sheet goes.
  s.container.notifier(cloneImportProvider).cancel();
  if (!serveUntil([&] { return real->ended && CloBackgroundChannel::runningThreads() == 0; })) return false;
  for (int i = 0; i < 200 && s.container.read(presetLoadingProvider); ++i) s.advance(50ms);
  real->toDialog = {};  // the import's own callback goes with its container
  return ok;
}

bool drawRealConversion(const QString& folder, const char* colourway) {
  std::string model;
  {
    std::ifstream in(std::string(ZUMB_SOURCE_DIR) + "/tests/fixtures/nam/clone_small.nam", std::ios::binary);
    model.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (model.empty()) {
    std::printf("no small test model\n");
    return false;
  }
  int gone = 0;
  auto real = std::make_shared<RealConversion>(gone);
  const bool ok = drawRealConversionWith(real, model, folder, colourway);
  // The sheet, its converter and the conversion's coroutines are gone; this is the last share.
  // A share given up twice (as by a lambda written inside a co_await, which GCC 12 destroys
  // twice) has freed the state already: then it is left alone, since releasing it again would
  // corrupt the heap.
  if (gone != 0) {
    std::printf("the real conversion's state was freed while the sheet still held it\n");
    std::fflush(stdout);
    new std::shared_ptr<RealConversion>(std::move(real));
    return false;
  }
  if (real.use_count() != 1) {
    std::printf("the real conversion's state outlived the sheet in %ld other owners\n", real.use_count() - 1);
    return false;
  }
  return ok;
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    bool ok = zumbralo::drawImport(folder, "graphite");
    ok = zumbralo::drawImport(folder, "clear-white") && ok;
    ok = zumbralo::drawRealConversion(folder, "graphite") && ok;
    return ok;
  });
}
