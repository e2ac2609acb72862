// The site's what's-new feed as the app reads it: once when first watched, and again when the
// web app's build check invalidates it.
#pragma once

#include <optional>

#include <QUrl>

#include "zumbralo/qor/qor_whats_new.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_fetchers.h"

namespace zumbralo {

// "whats_new.json" beside the web app.
extern const Provider<QUrl> qorWhatsNewUrlProvider;
extern const StateProvider<QorTextFetcher> qorWhatsNewFetcherProvider;
// None while loading, when the fetch fails or the feed breaks its rules.
extern const FutureProvider<std::optional<QorWhatsNew>> qorWhatsNewProvider;

}  // namespace zumbralo
