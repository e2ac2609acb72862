/*
 * Decides which what's-new notice is visible by combining the feed, the device model, the ids seen
 * before and the id closed in this run. The final choice is left to qorVisibleNotice; the provider
 * here gathers its inputs and holds back the one case it can rule out itself.
 */
#include "zumbralo/ui/qor/qor_notice_state.h"

#include <vector>

#include "zumbralo/model/device_model.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_whats_new_state.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"

namespace zumbralo {

// Uses read, not watch, so a later change of the preferences doesn't rerun it.
const Provider<std::set<std::string>> qorNoticesSeenAtStartProvider("qorNoticesSeenAtStartProvider", [](Ref& ref) {
  const std::vector<std::string> seen = ref.read(appearancePrefsProvider)->qorNoticesSeen();
  return std::set<std::string>(seen.begin(), seen.end());
});

const StateProvider<std::optional<std::string>> qorNoticeClosedProvider("qorNoticeClosedProvider",
                                                                        std::optional<std::string>());

const Provider<std::optional<QorWhatsNewNotice>> qorNoticeVisibleProvider(
    "qorNoticeVisibleProvider", [](Ref& ref) -> std::optional<QorWhatsNewNotice> {
      // Flattens two levels of absence: a feed without a value and a feed whose value is empty
      // both become nullopt.
      const std::optional<QorWhatsNew> whatsNew = ref.watch(qorWhatsNewProvider).value().value_or(std::nullopt);
      const DeviceModel model = ref.watch(effectiveDeviceModelProvider);
      const bool t2 = model == DeviceModel::torvane2;
      if (t2 && !ref.select(qorControllerProvider, [](const QorState& s) { return s.isQor(); })) return std::nullopt;
      return qorVisibleNotice(whatsNew, t2, ref.watch(qorNoticeClosedProvider), ref.watch(qorNoticesSeenAtStartProvider),
                              model == DeviceModel::emberCrate);
    });

}  // namespace zumbralo
