/*
 * Works out the application's look from two inputs: the colourway the user picked and the theme
 * setting in the connected pedal's info. The pedal's state is narrowed to a theme id, the notifier
 * holds the colourway, and the AppTheme is built again when either changes. Browser bar colours
 * follow the colourway alone.
 */
#include "zumbralo/theme/theme_providers.h"

#include "zumbralo/model/nam_edition.h"

namespace zumbralo {
namespace {

// The info's capability bit that says the pedal reports its screen theme (setting 1).
constexpr std::uint32_t kThemesCap = 0x8;
constexpr int kThemeSetting = 1;

// Hands out a reference, so the case without caps needs a static empty value that outlives the
// call. Otherwise the result refers into the state and must not be kept longer than it.
const std::optional<QorInfo>& infoOf(const QorState& state) {
  static const std::optional<QorInfo> none;
  return state.caps ? state.caps->info : none;
}

bool reportsTheme(const std::optional<QorInfo>& info) { return info && (info->caps & kThemesCap) != 0; }

}  // namespace

const Provider<std::shared_ptr<AppearancePrefs>> appearancePrefsProvider(
    "appearancePrefsProvider", [](Ref&) { return std::make_shared<AppearancePrefs>(); });

const Provider<bool> screenThemeFollowsPedalProvider("screenThemeFollowsPedalProvider", [](Ref& ref) {
  return ref.select(qorControllerProvider, [](const QorState& s) { return reportsTheme(infoOf(s)); });
});

int screenThemeIdOf(const QorState& state) {
  const std::optional<QorInfo>& info = infoOf(state);
  if (!reportsTheme(info)) return 0;
  const std::optional<int> setting = info->setting(kThemeSetting);
  // A NAM build without the Cinder Vane themes numbers its own screen colourways 0-7.
  if (namEngineOf(info) && !namCvThemesOf(info)) {
    // Setting 3 gives id 103; a missing setting or one outside the range, such as 9, gives 100.
    return setting && *setting >= 0 && *setting <= 7 ? 100 + *setting : 100;
  }
  return ScreenTheme::byId(setting).id;
}

const Provider<int> screenThemeIdProvider("screenThemeIdProvider", [](Ref& ref) {
  return ref.select(qorControllerProvider, screenThemeIdOf);
});

PedalColourway PedalColourwayNotifier::build(Ref& ref) {
  return PedalColourway::byId(ref.read(appearancePrefsProvider)->pedalColourway());
}

void PedalColourwayNotifier::select(const std::string& id) {
  const PedalColourway& colourway = PedalColourway::byId(id);
  // The new colourway is in effect before the store is written, so a failed write cannot hold it
  // back. The resolved id is stored, not the argument.
  setState(colourway);
  try {
    ref().read(appearancePrefsProvider)->savePedalColourway(colourway.id);
  } catch (const std::exception& e) {
    logPreferencesWriteError(e);
  }
}

const NotifierProvider<PedalColourwayNotifier> pedalColourwayProvider("pedalColourwayProvider");

const Provider<std::shared_ptr<const AppTheme>> appThemeProvider("appThemeProvider", [](Ref& ref) {
  return AppTheme::of(ref.watch(pedalColourwayProvider), ScreenTheme::byId(ref.watch(screenThemeIdProvider)));
});

const Provider<BrowserBarColours> browserBarColoursProvider("browserBarColoursProvider", [](Ref& ref) {
  return BrowserBarColours::of(ref.watch(pedalColourwayProvider));
});

const Provider<BrowserBarColourUpdater> browserBarColourUpdaterProvider(
    "browserBarColourUpdaterProvider", [](Ref&) { return BrowserBarColourUpdater([](const BrowserBarColours&) {}); });

}  // namespace zumbralo
