/*
 * Adapts a shared AppearancePrefs to the FwInstalledPrefs interface by forwarding both calls, so
 * the two objects work on the same values.
 */
#include "zumbralo/theme/fw_installed_prefs.h"

#include <utility>

namespace zumbralo {
namespace {

class AppearanceFwInstalledPrefs final : public FwInstalledPrefs {
 public:
  explicit AppearanceFwInstalledPrefs(std::shared_ptr<AppearancePrefs> prefs) : prefs_(std::move(prefs)) {}
  std::optional<std::string> fwLastInstalled(DeviceModel model) const override { return prefs_->fwLastInstalled(model); }
  // Catches nothing: when the store throws, the label is already in memory and the exception goes
  // on to the caller.
  void setFwLastInstalled(DeviceModel model, const std::string& label) override { prefs_->setFwLastInstalled(model, label); }

 private:
  std::shared_ptr<AppearancePrefs> prefs_;
};

}  // namespace

std::shared_ptr<FwInstalledPrefs> fwInstalledPrefsOf(std::shared_ptr<AppearancePrefs> prefs) {
  return std::make_shared<AppearanceFwInstalledPrefs>(std::move(prefs));
}

}  // namespace zumbralo
