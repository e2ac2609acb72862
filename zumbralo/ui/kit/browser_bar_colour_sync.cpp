/*
 * Binds the colours provider to the updater function, which is read from the container anew for
 * each value.
 */
#include "zumbralo/ui/kit/browser_bar_colour_sync.h"

#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/single_child.h"

namespace zumbralo {

BrowserBarColourSync::BrowserBarColourSync(ProviderContainer& container, QWidget* child, QWidget* parent)
    : QWidget(parent) {
  holdChild(this, child);
  // The callback keeps a reference, so the container has to outlive the binding.
  bindProvider(this, container, browserBarColoursProvider, [&container](const BrowserBarColours& colours) {
    container.read(browserBarColourUpdaterProvider)(colours);
  });
}

}  // namespace zumbralo
