// The small choices and flags of the user interface that outlive a run: the pedal colourway, the
// last screen theme seen, dismissed notices and hints, per-model edition and firmware records
// and a few dialog choices. Every value also lives in memory, so the application works the same
// without a store (the default instance) and when the store cannot keep a value.
//
// Reads answer the stored value, else the value in memory (also when the store holds a value of
// another kind under the key). Writes set the value in memory first, then the store; most pass a
// store's PreferencesWriteError on to the caller, which keeps the value in memory and logs it
// (`logPreferencesWriteError`). Main thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/model/device_model.h"
#include "zumbralo/platform/preferences_store.h"

namespace zumbralo {

class AppearancePrefs {
 public:
  static constexpr const char* pedalColourwayKey = "pedal_colourway";
  static constexpr const char* lastScreenThemeKey = "last_screen_theme";
  static constexpr const char* riskNoticeKey = "qor_risk_notice_ack";
  static constexpr const char* stockHintKey = "qor_stock_hint_ack";
  static constexpr const char* stockHintT2Key = "qor_stock_hint_t2_ack";
  static constexpr const char* stockHintEcKey = "qor_stock_hint_ec_ack";
  static constexpr const char* qorUpdateDismissedKey = "qor_update_dismissed";
  static constexpr const char* qorUpdateDismissedT2Key = "qor_update_dismissed_t2";
  static constexpr const char* qorUpdateDismissedEcKey = "qor_update_dismissed_ec";
  static constexpr const char* installBannerKey = "qor_install_banner_dismissed";
  static constexpr const char* qorSettingsSectionKey = "qor_settings_section";
  static constexpr const char* namLevelNormalizeKey = "qor_nam_level_normalize";
  static constexpr const char* namSaveCloKey = "qor_nam_save_clo";
  static constexpr const char* bleUploadHintKey = "qor_ble_upload_hint_dismissed";
  static constexpr const char* ampLookKey = "qor_amp_look";
  static constexpr const char* qorNoticesSeenKey = "qor_notices_seen";
  // The notices seen are kept to the latest this many.
  static constexpr std::size_t noticesSeenCap = 8;

  // Without a store every value lives in memory for the run.
  explicit AppearancePrefs(std::shared_ptr<PreferencesStore> store = nullptr);

  // The stored colourway id; "purple" when none was chosen.
  std::string pedalColourway() const;
  void savePedalColourway(const std::string& id);

  int lastScreenTheme() const;
  // Writes nothing when `n` is the current value.
  void saveLastScreenTheme(int n);

  bool riskNoticeAcknowledged() const { return readBool(riskNoticeKey, riskNoticeAck_); }
  void acknowledgeRiskNotice() { writeBool(riskNoticeKey, riskNoticeAck_, true); }
  bool stockHintDismissed() const { return readBool(stockHintKey, stockHint_); }
  void dismissStockHint() { writeBool(stockHintKey, stockHint_, true); }
  bool stockHintDismissedT2() const { return readBool(stockHintT2Key, stockHintT2_); }
  void dismissStockHintT2() { writeBool(stockHintT2Key, stockHintT2_, true); }
  bool stockHintDismissedEc() const { return readBool(stockHintEcKey, stockHintEc_); }
  void dismissStockHintEc() { writeBool(stockHintEcKey, stockHintEc_, true); }

  std::optional<std::string> dismissedQorUpdate() const { return readText(qorUpdateDismissedKey, qorUpdate_); }
  void dismissQorUpdate(const std::string& version) { writeText(qorUpdateDismissedKey, qorUpdate_, version); }
  std::optional<std::string> dismissedQorUpdateT2() const { return readText(qorUpdateDismissedT2Key, qorUpdateT2_); }
  void dismissQorUpdateT2(const std::string& version) { writeText(qorUpdateDismissedT2Key, qorUpdateT2_, version); }
  std::optional<std::string> dismissedQorUpdateEc() const { return readText(qorUpdateDismissedEcKey, qorUpdateEc_); }
  void dismissQorUpdateEc(const std::string& version) { writeText(qorUpdateDismissedEcKey, qorUpdateEc_, version); }

  // "fw_last_installed_cinderVane", "pedal_edition_cinderVane", "pending_edition_reset_cinderVane".
  static std::string fwLastInstalledKey(DeviceModel model);
  static std::string pedalEditionKey(DeviceModel model);
  static std::string pendingEditionResetKey(DeviceModel model);

  std::optional<std::string> fwLastInstalled(DeviceModel model) const;
  // Writes nothing when `label` is the current value.
  void setFwLastInstalled(DeviceModel model, const std::string& label);
  std::optional<std::string> pedalEdition(DeviceModel model) const;
  void setPedalEdition(DeviceModel model, const std::string& edition);
  // The value in memory once set in this run, even when set to none; else the stored one.
  std::optional<std::string> pendingEditionReset(DeviceModel model) const;
  // None removes the stored key.
  void setPendingEditionReset(DeviceModel model, std::optional<std::string> value);

  bool installBannerDismissed() const { return readBool(installBannerKey, installBanner_); }
  void dismissInstallBanner() { writeBool(installBannerKey, installBanner_, true); }
  bool namLevelNormalize() const { return readBool(namLevelNormalizeKey, namLevelNormalize_); }
  void saveNamLevelNormalize(bool on) { writeBool(namLevelNormalizeKey, namLevelNormalize_, on); }
  bool namSaveClo() const { return readBool(namSaveCloKey, namSaveClo_); }
  void saveNamSaveClo(bool on) { writeBool(namSaveCloKey, namSaveClo_, on); }
  bool bleUploadHintDismissed() const { return readBool(bleUploadHintKey, bleUploadHint_); }
  void dismissBleUploadHint() { writeBool(bleUploadHintKey, bleUploadHint_, true); }

  // The next three never fail: a value the store cannot keep stays in memory and is logged.
  std::optional<std::string> qorSettingsSection() const { return readText(qorSettingsSectionKey, qorSettingsSection_); }
  void saveQorSettingsSection(const std::string& section);
  bool ampLook() const { return readBool(ampLookKey, ampLook_); }
  void saveAmpLook(bool on);
  std::vector<std::string> qorNoticesSeen() const;
  // Moves `id` to the end of the notices seen, keeping the latest eight.
  void markQorNoticeSeen(const std::string& id);

 private:
  bool readBool(const char* key, bool memory) const;
  std::optional<std::string> readText(const std::string& key, const std::optional<std::string>& memory) const;
  void writeBool(const char* key, bool& memory, bool value);
  void writeText(const std::string& key, std::optional<std::string>& memory, const std::string& value);

  std::shared_ptr<PreferencesStore> store_;
  std::optional<std::string> pedalColourway_;
  int lastScreenTheme_ = 0;
  bool riskNoticeAck_ = false;
  bool stockHint_ = false;
  bool stockHintT2_ = false;
  bool stockHintEc_ = false;
  std::optional<std::string> qorUpdate_;
  std::optional<std::string> qorUpdateT2_;
  std::optional<std::string> qorUpdateEc_;
  std::map<DeviceModel, std::string> fwLastInstalled_;
  std::map<DeviceModel, std::string> pedalEdition_;
  std::map<DeviceModel, std::optional<std::string>> pendingEditionReset_;
  bool installBanner_ = false;
  std::optional<std::string> qorSettingsSection_;
  bool namLevelNormalize_ = true;
  bool namSaveClo_ = false;
  bool bleUploadHint_ = false;
  bool ampLook_ = true;
  std::vector<std::string> qorNoticesSeen_;
};

// Where a caller that catches a failed write reports it: a warning in the log.
void logPreferencesWriteError(const std::exception& error);

}  // namespace zumbralo
