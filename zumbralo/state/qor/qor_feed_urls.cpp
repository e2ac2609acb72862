/*
 * Builds the release feeds' addresses from the web app's base. The base is asked for inside the
 * lambdas, so when a provider is built and not at program start.
 */
#include "zumbralo/state/qor/qor_feed_urls.h"

#include "zumbralo/qor/qor_web_base.h"

namespace zumbralo {

const Provider<QUrl> qorFeedUrlProvider("qorFeedUrlProvider",
                                        [](Ref&) { return qorFeedUrlFor(DeviceModel::cinderVane, qorAppBaseUri()); });
const Provider<QUrl> qorEcFeedUrlProvider("qorEcFeedUrlProvider",
                                          [](Ref&) { return qorFeedUrlFor(DeviceModel::emberCrate, qorAppBaseUri()); });
const Provider<QUrl> qorT2FeedUrlProvider("qorT2FeedUrlProvider",
                                          [](Ref&) { return qorFeedUrlFor(DeviceModel::torvane2, qorAppBaseUri()); });
const Provider<QUrl> qorNamFeedUrlProvider("qorNamFeedUrlProvider", [](Ref&) {
  // The base's trailing slash counts here: /a/b/ gives /a/namqor/releases.json, while /a/b gives
  // /namqor/releases.json.
  return qorAppBaseUri().resolved(QUrl(QStringLiteral("../namqor/releases.json")));
});

// The NAM edition is no family of its own, so its feed is never returned here.
const Provider<QUrl>& qorFeedUrlProviderOf(DeviceModel family) {
  switch (family) {
    case DeviceModel::emberCrate: return qorEcFeedUrlProvider;
    case DeviceModel::torvane2: return qorT2FeedUrlProvider;
    default: return qorFeedUrlProvider;
  }
}

}  // namespace zumbralo
