// The module editor on the NAM edition's virtual pedal with the delay, reverb and cab IR blocks,
// connected as demo mode connects it: P01's NAM block with its model slot, the delay, the OUT
// block's preset volume, and a preset made on the normal firmware with the note under its NAM
// block. Under a virtual X server: QT_QPA_PLATFORM=xcb DISPLAY=:n zumbralo_nam_gallery FOLDER.
#include <cstdio>
#include <memory>
#include <stdexcept>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QPainter>

#include "tests/ui/kit/gallery/gallery_demo.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/qor/demo/demo_mode.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/editor/module_editor.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

using gallery::shippedAssets;

std::vector<Override> demoOverrides(const std::shared_ptr<VirtualClock>& clock) {
  return {dataAssetsProvider.overrideWithValue(shippedAssets()),
          wallClockProvider.overrideWithValue(
              WallClock([clock] { return QDateTime(QDate(2024, 5, 6), QTime(10, 0)).addMSecs(clock->now().count()); })),
          transportFactoryProvider.overrideWithValue(TransportFactory([](TransportKind) -> std::unique_ptr<Transport> {
            throw std::logic_error("a real transport was built in demo mode");
          }))};
}

class Sheet : public gallery::GallerySheet {
 public:
  explicit Sheet(QSize size)
      : GallerySheet(size, "graphite", new gallery::ShellPage, {20, 16, 20, 16}, {}, 0) {
    column->setSpacing(10);
  }
  void caption(const QString& text) { column->addWidget(new KitText(text, kitLabelFont(12, 500, 0.6))); }
};

// The sheet's container is built before the demo's clock is known, so the demo lives in a
// container of its own on the sheet's clock.
struct Demo {
  explicit Demo(Sheet& sheet) : sheet(sheet) {
    std::vector<Override> o = demoOverrides(sheet.clock);
    o.insert(o.begin(), overrideClock(sheet.clock));
    container = std::make_unique<ProviderContainer>(std::move(o));
  }
  // The editors read the demo's container: they go first.
  ~Demo() {
    for (ModuleEditor* view : editors) delete view;
    sheet.advance(10ms);
  }
  bool connect() {
    container->set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::namQorFx));
    bool done = false;
    detach([](ProviderContainer& c, bool& out) -> QCoro::Task<void> {
      co_await connectDemo(c);
      out = true;
    }(*container, done));
    for (int i = 0; i < 600 && !done; ++i) sheet.advance(100ms);
    sheet.advance(2s);
    return done && container->read(currentPresetStateProvider).has_value();
  }
  ModuleEditor* editor(int module, int width) {
    auto* view = new ModuleEditor(*container, {.module = module});
    view->setFixedWidth(width);
    sheet.column->addWidget(view, 0, Qt::AlignLeft);
    editors.push_back(view);
    return view;
  }
  Sheet& sheet;
  std::unique_ptr<ProviderContainer> container;
  std::vector<ModuleEditor*> editors;
};

// A state dump of a preset the normal firmware made: a drive in DRV, an amp and no model.
std::string normalQorDump() {
  std::vector<double> values(80, 0.0);
  values[16] = 13.3;
  values[17] = 0.7;
  values[56] = 40;
  values[57] = 500;
  values[58] = 20;
  const QorPresetRecord record("Crunch", 70, 120, 0x2BD, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                               {27, 0, 0x03000001, 0x08000001, 0x0A000001, 0x010000C0, 0, 0x0B000002, 0x0C000007, 0x08000002},
                               values);
  Bytes message = record.encode();
  message.erase(message.begin(), message.begin() + 18);
  message[0] = 0x12;
  message[1] = 0x41;
  const std::vector<std::string> chunks = SysexChunkUpload::buildChunks(message);
  std::string text = "8080F0" + chunks.front().substr(6, 4) + "000100000000";
  for (const std::string& chunk : chunks) text += chunk.substr(22, chunk.size() - 24);
  return text + "F7";
}

bool drawBlocks(const QString& folder) {
  Sheet s({1360, 1180});
  Demo demo(s);
  if (!demo.connect()) return false;
  s.caption("NAM QOR FX · P01 \"01 Clean\" · the NAM block (model slot 01)");
  demo.editor(9, 1300);
  s.caption("THE STUDIO DELAY (block 7)");
  demo.editor(7, 1300);
  s.column->addStretch(1);
  return s.save(QDir(folder).filePath("nam-editor-blocks.png"));
}

bool drawOut(const QString& folder) {
  Sheet s({1360, 560});
  Demo demo(s);
  if (!demo.connect()) return false;
  s.caption("NAM QOR FX · the OUT block: the preset volume");
  demo.editor(10, 1300);
  s.column->addStretch(1);
  return s.save(QDir(folder).filePath("nam-editor-out.png"));
}

bool drawNormalPreset(const QString& folder) {
  Sheet s({1360, 1180});
  Demo demo(s);
  if (!demo.connect()) return false;
  applyDecodedDump(*demo.container, *shippedAssets(), normalQorDump());
  s.advance(100ms);
  s.caption("A PRESET OF THE NORMAL QOR on the NAM Qor FX · the NAM block names no model");
  demo.editor(9, 1300);
  s.caption("ITS DELAY (the normal firmware's 0x0B000002), played as the Tape Echo");
  demo.editor(7, 1300);
  s.column->addStretch(1);
  return s.save(QDir(folder).filePath("nam-editor-normal-preset.png"));
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    bool ok = zumbralo::drawBlocks(folder);
    ok = zumbralo::drawOut(folder) && ok;
    ok = zumbralo::drawNormalPreset(folder) && ok;
    return ok;
  });
}
