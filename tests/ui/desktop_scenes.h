// Every dialog and page of the desktop form, each opened in the app's own root view on a virtual
// pedal in a window of the app's smallest (960 × 640) or first (1280 × 800) size, on a virtual
// clock: the text-fit test reads their texts, the desktop gallery writes their pictures.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QSize>
#include <QWidget>

#include "zumbralo/qor/demo/qor_mock_variant.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class AppearancePrefs;
class ZumbraloApp;

namespace desktop {

// The app on a virtual pedal (none: the idle page) in a window of `size`, settled.
class DesktopEnv {
 public:
  DesktopEnv(QSize size, std::optional<QorMockVariant> demo, std::string settingsSection = {});
  ~DesktopEnv();
  DesktopEnv(const DesktopEnv&) = delete;
  DesktopEnv& operator=(const DesktopEnv&) = delete;

  // Runs the clock and the posted events for `by`.
  void settle(Millis by);
  // The main page, from which dialogs open.
  QWidget* page() const;
  // The shown page of the top-most dialog, or null.
  QWidget* topDialog() const;
  // The view a scene shows: the top-most dialog, else the shell's current page.
  QWidget* shown() const;
  ZumbraloApp& app() const { return *app_; }
  ProviderContainer& container() const { return *container_; }

 private:
  std::shared_ptr<VirtualClock> clock_;
  std::shared_ptr<AppearancePrefs> prefs_;
  std::unique_ptr<ProviderContainer> container_;
  std::unique_ptr<ZumbraloApp> app_;
};

struct Scene {
  std::string name;
  std::optional<QorMockVariant> demo;
  // The settings card open when the settings dialog opens (its key), none: the stored default.
  std::string settingsSection{};
  // Opens what the scene shows (nothing: the main page as it is).
  std::function<void(DesktopEnv&)> open{};
};

const std::vector<Scene>& scenes();
// The app's smallest window and its first one.
const std::vector<QSize>& windowSizes();

}  // namespace desktop
}  // namespace zumbralo
