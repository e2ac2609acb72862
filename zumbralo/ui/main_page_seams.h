// Stand-in for a later feature that the main page calls: the TONE3000 redirect watcher. It stands
// under the name the page calls and does nothing.
#pragma once

#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The TONE3000 redirect sign-in; nothing to do here.
void useT3kRedirectResume(QWidget* context, ProviderContainer& container);

}  // namespace zumbralo
