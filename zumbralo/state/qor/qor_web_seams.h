// Stand-ins for the site's what's-new feed and the web-app bridge until those are built: the
// what's-new data is none and the web-app bridge holds one constant snapshot.
#pragma once

#include <optional>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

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
