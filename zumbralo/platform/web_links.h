// Opening a web page in the desktop's browser. Addresses come from downloaded feeds as well as
// from the app itself, so only a plain web address is ever handed on, as one argument to the
// desktop's own opener and never through a command shell.
#pragma once

#include <functional>

#include <QUrl>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

using LinkOpener = std::function<void(const QUrl&)>;

// An absolute http or https address with a host whose text holds no blank and no control
// character, also where it is percent-encoded (a line feed as %0A is refused as well).
bool isOpenableWebLink(const QUrl& uri);

// Hands `uri` to `launch` when it is an openable web link and the run is no test run (isTestRun);
// otherwise does nothing. Returns at once.
void openWebLinkWith(const QUrl& uri, const LinkOpener& launch);

// openWebLinkWith the desktop's opener (the shell's URL handler on Windows, the desktop's on
// Linux). A missing or refusing browser is ignored.
void openQorLink(const QUrl& uri);

// The link opener every view uses; tests put a recording one in its place.
extern const StateProvider<LinkOpener> qorOpenLinkProvider;

}  // namespace zumbralo
