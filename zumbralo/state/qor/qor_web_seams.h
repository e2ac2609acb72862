// Stand-ins for the web fetchers and the site's feeds until the feed fetchers, the what's-new
// feed and the web-app bridge are built. Each consumer reads its fetcher through a provider, so a
// test puts a scripted one in its place; here every fetcher fetches nothing (no network), the
// what's-new data is none and the web-app bridge holds one constant snapshot.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QUrl>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The text at a URI, fetched without caching; none when the fetch fails.
using QorTextFetcher = std::function<QCoro::Task<std::optional<std::string>>(QUrl)>;

// A fetcher that fetches nothing.
QorTextFetcher qorNoFetcher();

// The release feeds' fetcher.
extern const StateProvider<QorTextFetcher> qorFeedFetcherProvider;
// The fetcher of the web app's build file.
extern const StateProvider<QorTextFetcher> qorBuildFetcherProvider;

// The site's what's-new data; its fields come with the what's-new feed.
struct QorWhatsNew {
  bool operator==(const QorWhatsNew&) const = default;
};
// Loads the what's-new data (none here); invalidating it loads it again.
extern const FutureProvider<std::optional<QorWhatsNew>> qorWhatsNewProvider;

// The web app's install and display state; one constant value on the desktop.
struct QorPwaSnapshot {
  bool operator==(const QorPwaSnapshot&) const = default;
};
extern const Provider<QorPwaSnapshot> qorPwaProvider;

}  // namespace zumbralo
