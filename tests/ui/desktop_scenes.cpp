/*
 * Runs the whole app in virtual time, with preferences in memory and a fake window manager, and
 * lists the scenes and window sizes it is shown in. The constructor builds the app and lets it
 * start, a scene's open step may then bring up a dialog or page, and shown() gives the widget to
 * look at. App and container share one clock, so work that waits on it moves on only when settle
 * or the destructor advances it. The app is built on the container and must be destroyed before
 * it.
 */
#include "tests/ui/desktop_scenes.h"

#include <QCoreApplication>

#include "zumbralo/ui/nam/nam_credits.h"
#include "zumbralo/ui/nam/nam_model_manager.h"
#include "zumbralo/platform/fake_window_manager.h"
#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/platform/window_manager.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/qor_demo_views.h"
#include "zumbralo/ui/qor/qor_fw_flash_ui.h"
#include "zumbralo/ui/qor/qor_load_views.h"
#include "zumbralo/ui/qor/qor_midi_custom_editor.h"
#include "zumbralo/ui/qor/qor_midi_pedals_ui.h"
#include "zumbralo/ui/qor/qor_settings_dialog.h"
#include "zumbralo/ui/qor/qor_slots_dialog.h"
#include "zumbralo/ui/qor/qor_tuner_view.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/dialogs/appearance_dialog.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/preset_browser_page.h"
#include "zumbralo/ui/qor_about_dialog.h"
#include "zumbralo/ui/zumbralo_app.h"

namespace zumbralo::desktop {
namespace {

using namespace std::chrono_literals;

// Time for the virtual pedal to be probed and its first preset and settings read.
constexpr Millis kStartUp = 15s;
// Time for a dialog to fade in and read what it shows.
constexpr Millis kOpened = 3s;

// Turns a function that opens a dialog and returns its task into a scene's open step. The function
// is captured by value because scenes() keeps these steps in a static list. The task is detached,
// since it would end only once the dialog is answered.
template <typename Open>
std::function<void(DesktopEnv&)> dialog(Open open) {
  return [open](DesktopEnv& env) {
    detach(open(env.page(), env.container()), "opening a dialog of the desktop scenes");
    env.settle(kOpened);
  };
}

}  // namespace

DesktopEnv::DesktopEnv(QSize size, std::optional<QorMockVariant> demo, std::string settingsSection)
    : clock_(std::make_shared<VirtualClock>()),
      prefs_(std::make_shared<AppearancePrefs>(std::make_shared<MemoryPreferencesStore>())) {
  // Saved before the app exists, so the settings dialog finds it when it opens: "geq" brings up
  // that section. A scene that names no section leaves the preference unset.
  if (!settingsSection.empty()) prefs_->saveQorSettingsSection(settingsSection);
  container_ = std::make_unique<ProviderContainer>(
      std::vector<Override>{overrideClock(clock_), appearancePrefsProvider.overrideWithValue(prefs_),
                            windowManagerProvider.overrideWithValue(std::make_shared<FakeWindowManager>())});
  // Set before the app is built, so it starts up with the virtual pedal. The idle scene has none
  // and shows the app unconnected.
  if (demo) container_->set(qorDemoProvider, demo);
  app_ = std::make_unique<ZumbraloApp>(*container_, ZumbraloAppOptions{.splash = false});
  app_->resize(size);
  app_->show();
  settle(kStartUp);
}

DesktopEnv::~DesktopEnv() {
  // What the views started ends (a dialog's task answers) while the state it reads still stands.
  app_.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Each run covers at most ten virtual minutes. The second, after the container is gone, finishes
  // what its end set off or left waiting.
  clock_->runUntilIdle(std::chrono::minutes(10));
  container_.reset();
  clock_->runUntilIdle(std::chrono::minutes(10));
}

// Moves in steps of at most 100 ms, so 250 ms becomes 100, 100 and 50. Widgets handle their events
// after each step, before later timers fire; one long jump would let them react only at the end.
void DesktopEnv::settle(Millis by) {
  const Millis end = clock_->now() + by;
  while (clock_->now() < end) {
    clock_->advance(std::min<Millis>(100ms, end - clock_->now()));
    // Sent explicitly because processEvents alone does not delete deleteLater objects when no
    // event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

QWidget* DesktopEnv::page() const { return app_->shell()->findChild<PresetBrowserPage*>(); }

// The last match wins, as findChildren lists siblings in child order and the later layer is taken
// to lie on top. Layers that are fading out or have no page are passed over; null means no dialog
// is open.
QWidget* DesktopEnv::topDialog() const {
  QWidget* top = nullptr;
  for (DialogLayer* layer : app_->shell()->findChildren<DialogLayer*>()) {
    if (layer->isVisible() && !layer->closing() && layer->page()) top = layer->page();
  }
  return top;
}

// An open dialog covers the page, so it is preferred.
QWidget* DesktopEnv::shown() const {
  if (QWidget* dialog = topDialog()) return dialog;
  return app_->shell()->currentPage();
}

// Built on the first call and kept for the whole run, so references to the scenes stay valid. The
// gallery uses each name in a file name, so two scenes with one name would overwrite each other's
// pictures. A scene without an open step keeps an empty function, which must be tested before it
// is called.
const std::vector<Scene>& scenes() {
  static const std::vector<Scene> all{
      {"idle", std::nullopt},
      {"main-cinder-vane", QorMockVariant::qor15},
      {"main-ember-crate", QorMockVariant::emberCrateQor15},
      {"main-torvane-2", QorMockVariant::torvane2Qor15},
      {"main-stock", QorMockVariant::stock},
      {"main-nam", QorMockVariant::namQor},
      {"settings-global-eq", QorMockVariant::qor15, "geq", dialog(openSettingsDialog)},
      {"settings-display", QorMockVariant::qor15, "display", dialog(openSettingsDialog)},
      {"settings-midi", QorMockVariant::qor15, "midi", dialog(openSettingsDialog)},
      {"settings-stomp", QorMockVariant::qor15, "stomp", dialog(openSettingsDialog)},
      {"settings-scenes", QorMockVariant::qor15, "scenes", dialog(openSettingsDialog)},
      {"settings-io", QorMockVariant::qor15, "audio", dialog(openSettingsDialog)},
      {"settings-device", QorMockVariant::qor15, "device", dialog(openSettingsDialog)},
      {"settings-ember-crate-footswitches", QorMockVariant::emberCrateQor15, "expfs", dialog(openSettingsDialog)},
      {"settings-ember-crate-power", QorMockVariant::emberCrateQor15, "power", dialog(openSettingsDialog)},
      {"settings-torvane-2-keys", QorMockVariant::torvane2Qor15, "abckeys", dialog(openSettingsDialog)},
      {"settings-stock", QorMockVariant::stock, "levels", dialog(openSettingsDialog)},
      {"settings-nam", QorMockVariant::namQor, "", dialog(openSettingsDialog)},
      {"about", QorMockVariant::qor15, "", dialog(openQorAboutDialog)},
      {"demo", QorMockVariant::qor15, "", dialog(openQorDemoDialog)},
      {"slots", QorMockVariant::qor15, "",
       dialog([](QWidget* context, ProviderContainer& container) {
         // The lambda supplies the list of kinds, since dialog() passes on only the page and the
         // container.
         return openQorSlotsDialog(context, container, {QorKind::ir, QorKind::clone});
       })},
      {"slots-ember-crate", QorMockVariant::emberCrateQor15, "",
       dialog([](QWidget* context, ProviderContainer& container) {
         return openQorSlotsDialog(context, container, {QorKind::ir, QorKind::clone});
       })},
      {"midi-map-editor", QorMockVariant::qor15, "",
       dialog([](QWidget* context, ProviderContainer& container) { return showQorMidiCustomEditor(context, container); })},
      {"exp-pedal-editor", QorMockVariant::qor15, "",
       dialog([](QWidget* context, ProviderContainer& container) { return showQorPedalEditor(container, context, 0); })},
      {"tuner", QorMockVariant::qor15, "", dialog(showQorTuner)},
      {"dsp-load", QorMockVariant::qor15, "", dialog(openQorLoadDialog)},
      {"firmware-update", QorMockVariant::qor15, "",
       dialog([](QWidget* context, ProviderContainer& container) { return openFirmwareUpdateDialog(context, container); })},
      {"appearance", QorMockVariant::qor15, "", dialog(showAppearanceDialog)},
      {"nam-models", QorMockVariant::namQor, "", dialog(openNamModelManager)},
      {"nam-licences", QorMockVariant::namQor, "", dialog(showNamLicences)},
      {"community", QorMockVariant::qor15, "",
       [](DesktopEnv& env) {
         // The community page is reached as a user would, through its button's handler, so this
         // scene does not use dialog(). If the button is not found, nothing opens and the scene
         // shows the main page.
         if (auto* button = env.app().shell()->findChild<ZumbIconButton*>("community-button")) {
           button->params().onPressed();
         }
         // Needed here because dialog(), which settles for the other scenes, is not used.
         env.settle(kOpened);
       }},
  };
  return all;
}

// The gallery draws each scene at each size, so one more size adds a picture for each scene.
const std::vector<QSize>& windowSizes() {
  static const std::vector<QSize> sizes{{960, 640}, {1280, 800}};
  return sizes;
}

}  // namespace zumbralo::desktop
