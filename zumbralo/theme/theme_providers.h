// The theme in the state container: the appearance preferences, the colourway the user chose,
// the screen theme that the connected pedal reports, and the AppTheme of the two that the root
// view hands down.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/theme/app_theme.h"
#include "zumbralo/theme/appearance_prefs.h"

namespace zumbralo {

// The appearance preferences; its own value lives in memory only, and the application's entry
// overrides it with the instance over the opened store.
extern const Provider<std::shared_ptr<AppearancePrefs>> appearancePrefsProvider;

// The connected pedal reports its screen theme (its info's capability word has the themes bit).
extern const Provider<bool> screenThemeFollowsPedalProvider;

// The screen theme id of the connected pedal, 0 without one that reports it.
int screenThemeIdOf(const QorState& state);
extern const Provider<int> screenThemeIdProvider;

// The colourway the user chose; it starts from the stored choice.
class PedalColourwayNotifier : public Notifier<PedalColourway> {
 public:
  PedalColourway build(Ref& ref) override;
  // Shows the colourway of `id` at once ("purple" for an unknown id) and stores its id. A store
  // that cannot keep it leaves the choice in effect for this run and is logged.
  void select(const std::string& id);
};
extern const NotifierProvider<PedalColourwayNotifier> pedalColourwayProvider;

// The theme of the chosen colourway and the pedal's screen theme.
extern const Provider<std::shared_ptr<const AppTheme>> appThemeProvider;

extern const Provider<BrowserBarColours> browserBarColoursProvider;
// Applies browser-bar colours to the host window: the desktop window has no such bars, so the
// application's updater does nothing.
using BrowserBarColourUpdater = std::function<void(const BrowserBarColours&)>;
extern const Provider<BrowserBarColourUpdater> browserBarColourUpdaterProvider;

}  // namespace zumbralo
