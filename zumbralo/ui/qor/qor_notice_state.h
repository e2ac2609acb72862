// Which what's-new notice shows now: the family's notice of the feed, unless it was seen in an
// earlier run or closed in this one. The seen list is read once per run, so a notice marked as
// seen at its first showing stays until the user closes it. (Here in the views' tier because the
// seen list lives in the appearance preferences.)
#pragma once

#include <optional>
#include <set>
#include <string>

#include "zumbralo/qor/qor_whats_new.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The ids stored under "qor_notices_seen" when first read in this run.
extern const Provider<std::set<std::string>> qorNoticesSeenAtStartProvider;
// The id of the notice the user closed in this run.
extern const StateProvider<std::optional<std::string>> qorNoticeClosedProvider;
// The notice to show now; none while the feed loads or failed, and on a Torvane 2 that does not
// run the custom firmware.
extern const Provider<std::optional<QorWhatsNewNotice>> qorNoticeVisibleProvider;

}  // namespace zumbralo
