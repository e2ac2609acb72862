// A whole clone import as the user sees it: the User Profile 3 cell of the module editor on the
// stock pedal of demo mode, a model picked from the file window, "Import as is" in the level
// dialog, then the progress dialog while a scripted conversion starts, advances with an estimate,
// goes silent long enough to be marked stalled, and while the 146 frames go to the pedal; last,
// the cell after the import with its .clo button and the status line.
#include <cstdio>
#include <memory>

#include <QDir>
#include <QLabel>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/support/scripted_converter.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/clone_import.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/editor/editor_view_seams.h"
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
  EditorViewSeams views;
  views.t3kPickForSlot = [](QWidget*, QorKind, int, int) -> QCoro::Task<std::optional<T3kPick>> {
    co_return std::nullopt;
  };
  s.container.set(editorViewSeamsProvider, views);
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

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    bool ok = zumbralo::drawImport(folder, "graphite");
    ok = zumbralo::drawImport(folder, "clear-white") && ok;
    return ok;
  });
}
