/*
 * Checks how a widget finds its theme and its touch marker through the widgets above it, and when
 * a scope announces a new theme. The nearest scope wins, and a widget outside every scope gets the
 * shared fallback. No widget is shown, because these lookups need just the parent chain.
 */
#include "zumbralo/ui/kit/app_theme_scope.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>

#include "zumbralo/ui/kit/touch_targets.h"

namespace zumbralo {
namespace {

std::shared_ptr<const AppTheme> themeOf(const char* colourway, int screen = 0) {
  return AppTheme::of(PedalColourway::byId(colourway), ScreenTheme::byId(screen));
}

TEST(AppThemeScope, AViewPaintsWithTheNearestScopesTheme) {
  AppThemeScope outer(themeOf("cream"));
  auto* inner = new AppThemeScope(themeOf("graphite"), &outer);  // as the amp faceplate does
  auto* underOuter = new QWidget(&outer);
  // The plain widget in between shows that the lookup climbs past parents that are no scope.
  auto* underInner = new QWidget(new QWidget(inner));
  EXPECT_EQ(appTheme(underOuter).colourway.id, "cream");
  EXPECT_EQ(appTheme(underInner).colourway.id, "graphite");
  EXPECT_EQ(appTheme(inner).colourway.id, "graphite");
  QWidget loose;
  EXPECT_EQ(&appTheme(&loose), AppTheme::fallback().get()) << "outside any scope: purple on Default";
}

TEST(AppThemeScope, TellsItsViewsOnlyOfAnotherTheme) {
  AppThemeScope scope(themeOf("cream"));
  int changes = 0;
  QObject::connect(&scope, &AppThemeScope::themeChanged, [&changes] { ++changes; });
  // An equal theme set again is no change.
  scope.setTheme(themeOf("cream"));
  EXPECT_EQ(changes, 0);
  scope.setTheme(themeOf("cream", 3));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(scope.theme()->screen.id, 3);
  // A null theme raises no signal.
  scope.setTheme(nullptr);
  EXPECT_EQ(changes, 1);
}

TEST(TouchTargets, RaisesLowHitHeightsOnlyUnderTheMarker) {
  TouchTargets marker;
  auto* control = new QWidget(new QWidget(&marker));
  QWidget desktop;
  auto* plain = new QWidget(&desktop);
  EXPECT_TRUE(TouchTargets::of(control));
  EXPECT_FALSE(TouchTargets::of(plain));
  // 30 is raised to 44, while 48 is already enough.
  EXPECT_EQ(TouchTargets::height(control, 30), 44);
  EXPECT_EQ(TouchTargets::height(control, 48), 48);
  EXPECT_EQ(TouchTargets::height(plain, 30), 30);
  // NaN compares false with everything, so it must pass through and not turn into 44.
  EXPECT_TRUE(std::isnan(TouchTargets::height(control, std::nan(""))));
}

}  // namespace
}  // namespace zumbralo
