// The release feeds' URIs on the custom firmware's web site, one per pedal family, from the web
// app's base.
#pragma once

#include <QUrl>

#include "zumbralo/model/device_model.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

extern const Provider<QUrl> qorFeedUrlProvider;
extern const Provider<QUrl> qorEcFeedUrlProvider;
extern const Provider<QUrl> qorT2FeedUrlProvider;
// The NAM edition's feed: "../namqor/releases.json" from the web app's base.
extern const Provider<QUrl> qorNamFeedUrlProvider;

// The Ember Crate's and the Torvane 2's providers for those families, the Cinder Vane's for every
// other value.
const Provider<QUrl>& qorFeedUrlProviderOf(DeviceModel family);

}  // namespace zumbralo
