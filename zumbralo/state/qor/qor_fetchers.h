// The fetchers through which the app reads the custom firmware's site: each consumer reads its
// fetcher from a provider, so that a test puts a scripted one in its place. By default they fetch
// over the network without caching, with their limits on the container's clock.
#pragma once

#include <optional>
#include <string>

#include <QCoroTask>
#include <QUrl>

#include "zumbralo/platform/web_fetch.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The text at a URI, fetched without caching; none when the fetch fails.
using QorTextFetcher = TextFetcher;

// The release feeds' fetcher.
extern const StateProvider<QorTextFetcher> qorFeedFetcherProvider;
// The fetcher of the web app's build file.
extern const StateProvider<QorTextFetcher> qorBuildFetcherProvider;

// The text at `uri` through the fetcher that `fetcherProvider` holds now, kept for the whole
// fetch (its task may refer to what the fetcher holds); none when the fetch fails or throws.
QCoro::Task<std::optional<std::string>> fetchQorText(ProviderContainer& container,
                                                     const StateProvider<QorTextFetcher>& fetcherProvider, QUrl uri);

}  // namespace zumbralo
