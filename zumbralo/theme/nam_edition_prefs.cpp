/*
 * Adapts a shared AppearancePrefs to the NamEditionPrefs interface. Reads are forwarded as they
 * are, while both setters catch the exceptions of a failed store write and log them, so callers
 * need no handler of their own.
 */
#include "zumbralo/theme/nam_edition_prefs.h"

#include <exception>
#include <utility>

namespace zumbralo {
namespace {

class AppearanceNamEditionPrefs final : public NamEditionPrefs {
 public:
  explicit AppearanceNamEditionPrefs(std::shared_ptr<AppearancePrefs> prefs) : prefs_(std::move(prefs)) {}
  std::optional<std::string> pedalEdition(DeviceModel model) const override { return prefs_->pedalEdition(model); }
  void setPedalEdition(DeviceModel model, const std::string& edition) override {
    try {
      // AppearancePrefs sets its memory before it calls the store, so after a caught failure the
      // new edition is still held for this run.
      prefs_->setPedalEdition(model, edition);
    } catch (const std::exception& e) {
      logPreferencesWriteError(e);
    }
  }
  std::optional<std::string> pendingEditionReset(DeviceModel model) const override {
    return prefs_->pendingEditionReset(model);
  }
  void setPendingEditionReset(DeviceModel model, std::optional<std::string> value) override {
    try {
      prefs_->setPendingEditionReset(model, std::move(value));
    } catch (const std::exception& e) {
      logPreferencesWriteError(e);
    }
  }

 private:
  std::shared_ptr<AppearancePrefs> prefs_;
};

}  // namespace

std::shared_ptr<NamEditionPrefs> namEditionPrefsOf(std::shared_ptr<AppearancePrefs> prefs) {
  return std::make_shared<AppearanceNamEditionPrefs>(std::move(prefs));
}

}  // namespace zumbralo
