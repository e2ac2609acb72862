// The views of a switch between the normal and the NAM edition and the NAM settings section, for a
// person to look at, on the virtual NAM Qor FX connected as demo mode connects it: the banner of an
// offered switch, of a forced one while it runs and after it stopped, each as a pop-up over a
// page; the replacement dialog while it writes and after a cancel; the backup question; "Switch
// firmware"; the settings section on a plate. Under a virtual X server:
// QT_QPA_PLATFORM=xcb DISPLAY=:n zumbralo_nam_switch_gallery FOLDER.
#include <memory>
#include <stdexcept>

#include <QDir>

#include "tests/ui/kit/gallery/gallery_demo.h"
#include "tests/ui/kit/gallery/gallery_popups.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/nam_settings_section.h"
#include "zumbralo/ui/qor/nam_switch_dialogs.h"
#include "zumbralo/ui/qor/qor_notice_popups.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/nam/nam_edition_switch.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

using gallery::demoOverrides;

struct Sheet : gallery::GallerySheet {
  explicit Sheet(QSize size = {1000, 680}, QMargins margins = {0, 0, 0, 0})
      : GallerySheet(size, "graphite", new gallery::ShellPage, margins, demoOverrides()) {}
  bool connect() {
    container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::namQorFx));
    bool done = false;
    detach([](ProviderContainer& c, bool& out) -> QCoro::Task<void> {
      co_await connectDemo(c);
      out = true;
    }(container, done));
    for (int i = 0; i < 600 && !(done && container.read(qorControllerProvider).caps); ++i) advance(100ms);
    // The model store's first read after the detection ends before the pictures.
    for (int i = 0; i < 300 && container.read(qorControllerProvider).busy; ++i) advance(100ms);
    advance(15s);
    return done && container.read(qorControllerProvider).caps.has_value();
  }
  // The page with the pop-ups laid over it, as the main page holds them.
  void withPopups() {
    gallery::withPopups(*this, {"P01  01 Clean", "P02  02 Crunch", "P03  03 Lead", "P04  04 Ambient"});
  }
  QWidget* find(const char* key) { return page->window()->findChild<QWidget*>(key); }
  void press(const char* key) {
    if (auto* button = page->window()->findChild<ZumbButton*>(key); button && button->params().onPressed) {
      button->params().onPressed();
    }
    advance(DialogLayer::transition + 50ms);
  }
  bool saveAs(const QString& folder, const QString& name) {
    advance(DialogLayer::transition + 100ms);
    return save(QDir(folder).filePath("nam-switch-" + name + ".png"));
  }
};

bool drawOffered(const QString& folder) {
  Sheet s;
  if (!s.connect()) return false;
  s.container.notifier(namEditionSwitchProvider).publish(EditionSwitch::toNam, false, false);
  s.withPopups();
  return s.saveAs(folder, "banner-offered");
}

bool drawForcedRunning(const QString& folder) {
  Sheet s;
  if (!s.connect()) return false;
  s.container.notifier(namEditionSwitchProvider).publish(EditionSwitch::toNam, true, false);
  s.withPopups();
  // The replacement dialog opens over the banner by itself; a few presets in.
  s.advance(3s);
  return s.saveAs(folder, "reset-running");
}

bool drawForcedStopped(const QString& folder) {
  Sheet s;
  if (!s.connect()) return false;
  s.container.notifier(namEditionSwitchProvider).publish(EditionSwitch::toNam, true, false);
  s.withPopups();
  s.advance(2s);
  s.press("nam-reset-cancel");
  for (int i = 0; i < 100 && !s.find("nam-reset-again"); ++i) s.advance(200ms);
  bool ok = s.saveAs(folder, "reset-stopped");
  s.press("nam-reset-close");
  s.advance(1s);
  return s.saveAs(folder, "banner-stopped") && ok;
}

bool drawBackupQuestion(const QString& folder) {
  Sheet s;
  if (!s.connect()) return false;
  s.container.notifier(namEditionSwitchProvider).publish(EditionSwitch::fromNam, true, true);
  s.withPopups();
  return s.saveAs(folder, "ask-backup");
}

bool drawSwitchDialog(const QString& folder) {
  Sheet s({1000, 900});
  if (!s.connect()) return false;
  s.column->addStretch(1);
  detach(showNamSwitchDialog(s.page, s.container), "switch firmware");
  return s.saveAs(folder, "dialog");
}

bool drawSection(const QString& folder) {
  Sheet s({620, 400}, {24, 20, 24, 20});
  if (!s.connect()) return false;
  auto* plate = new ZumbSurface(new NamSettingsSection(s.container), {.padding = {18, 16, 18, 16}, .radius = 14});
  plate->setFixedWidth(560);
  s.column->addWidget(plate, 0, Qt::AlignLeft);
  s.column->addStretch(1);
  return s.saveAs(folder, "settings-section");
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    using namespace zumbralo;
    bool ok = drawOffered(folder);
    ok = drawForcedRunning(folder) && ok;
    ok = drawForcedStopped(folder) && ok;
    ok = drawBackupQuestion(folder) && ok;
    ok = drawSwitchDialog(folder) && ok;
    ok = drawSection(folder) && ok;
    return ok;
  });
}
