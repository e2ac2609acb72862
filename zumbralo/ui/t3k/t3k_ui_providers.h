// Which way a sign-in with the online model service returns: in a window of its own (the
// desktop's only way) or by a redirect of the app's own page. It follows the web app's install
// state, which never changes on the desktop, so it stays false.
#pragma once

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

extern const Provider<bool> t3kRedirectModeProvider;

}  // namespace zumbralo
