/*
 * Checks that a provider binding delivers values only while both its view and its container live,
 * whichever goes first, and that the colour sync passes the bar colours on at once and again when
 * the colourway changes.
 */
#include "zumbralo/ui/kit/provider_binding.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "zumbralo/ui/kit/browser_bar_colour_sync.h"
#include "zumbralo/theme/theme_providers.h"

namespace zumbralo {
namespace {

const StateProvider<int> counter("counter", 1);

TEST(ProviderBinding, EndsWithItsView) {
  ProviderContainer c;
  std::vector<int> seen;
  auto view = std::make_unique<QWidget>();
  bindProvider(view.get(), c, counter, [&seen](const int& v) { seen.push_back(v); });
  c.set(counter, 2);
  view.reset();
  c.set(counter, 3);
  // The 1 comes from the binding itself, which reports the current value at once; the 3 is set
  // after the view has gone.
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(ProviderBinding, AContainerThatGoesFirstLeavesTheViewAlone) {
  auto c = std::make_unique<ProviderContainer>();
  QWidget view;
  int calls = 0;
  // The final false leaves out that first report, so the single call counted below is for the 5.
  bindProvider(&view, *c, counter, [&calls](const int&) { ++calls; }, false);
  c->set(counter, 5);
  c.reset();
  EXPECT_EQ(calls, 1);
}  // the view and its binding go after the container

TEST(BrowserBarColourSync, AppliesTheColoursAtOnceAndOnEveryChange) {
  std::vector<std::string> applied;
  ProviderContainer c({browserBarColourUpdaterProvider.overrideWithValue(
      [&applied](const BrowserBarColours& bars) { applied.push_back(bars.toString()); })});
  // The sync becomes its parent and deletes it.
  auto* child = new QWidget;
  BrowserBarColourSync sync(c, child);
  c.notifier(pedalColourwayProvider).select("graphite");
  EXPECT_EQ(applied, (std::vector<std::string>{"BrowserBarColours(top: #8f72c4, background: #7a60b9)",
                                               "BrowserBarColours(top: #575b62, background: #3b3e43)"}));
  EXPECT_EQ(child->parentWidget(), &sync);
}

}  // namespace
}  // namespace zumbralo
