/*
 * Keeps each choice in a member and, when there is a store, under a key in it. Plain flags and
 * texts go through four small helpers that take the key and the member, while the per-model
 * records do the same steps on maps with a key built from the model. Writes change memory before
 * the store, since the store may throw and the new value must outlast that. The pending edition
 * reset alone is read from memory first.
 */
#include "zumbralo/theme/appearance_prefs.h"

#include <algorithm>
#include <utility>

#include <QtGlobal>

namespace zumbralo {
namespace {

// The model as `DeviceModel` spells it: "cinderVane", …, "unknown".
std::string modelWord(DeviceModel model) {
  const std::string full = name(model);
  // Keeps what follows the first dot: "A.cinderVane" has it at 1, so substr(2) gives "cinderVane".
  // Without a dot, npos + 1 wraps to 0 and the whole name is kept.
  return full.substr(full.find('.') + 1);
}

}  // namespace

// The "%s" keeps a percent sign in the message from being read as a format directive.
void logPreferencesWriteError(const std::exception& error) { qWarning("%s", error.what()); }

AppearancePrefs::AppearancePrefs(std::shared_ptr<PreferencesStore> store) : store_(std::move(store)) {}

bool AppearancePrefs::readBool(const char* key, bool memory) const {
  if (!store_) return memory;
  // A stored false still wins over a true in memory, because value_or looks at whether a value is
  // present.
  return store_->getBool(key).value_or(memory);
}

std::optional<std::string> AppearancePrefs::readText(const std::string& key,
                                                     const std::optional<std::string>& memory) const {
  if (!store_) return memory;
  if (auto stored = store_->getString(key)) return stored;
  return memory;
}

void AppearancePrefs::writeBool(const char* key, bool& memory, bool value) {
  memory = value;
  if (store_) store_->setBool(key, value);
}

void AppearancePrefs::writeText(const std::string& key, std::optional<std::string>& memory, const std::string& value) {
  memory = value;
  if (store_) store_->setString(key, value);
}

std::string AppearancePrefs::pedalColourway() const {
  return readText(pedalColourwayKey, pedalColourway_).value_or("purple");
}

void AppearancePrefs::savePedalColourway(const std::string& id) { writeText(pedalColourwayKey, pedalColourway_, id); }

int AppearancePrefs::lastScreenTheme() const {
  if (!store_) return lastScreenTheme_;
  return store_->getInt(lastScreenThemeKey).value_or(lastScreenTheme_);
}

void AppearancePrefs::saveLastScreenTheme(int n) {
  // Compares with what a read answers now, stored value first. With nothing saved that is 0, so
  // saving 0 then leaves no key behind.
  if (n == lastScreenTheme()) return;
  lastScreenTheme_ = n;
  if (store_) store_->setInt(lastScreenThemeKey, n);
}

// These strings are how earlier values are found again; a changed prefix or model word leaves the
// old entries unread.
std::string AppearancePrefs::fwLastInstalledKey(DeviceModel model) { return "fw_last_installed_" + modelWord(model); }
std::string AppearancePrefs::pedalEditionKey(DeviceModel model) { return "pedal_edition_" + modelWord(model); }
std::string AppearancePrefs::pendingEditionResetKey(DeviceModel model) {
  return "pending_edition_reset_" + modelWord(model);
}

std::optional<std::string> AppearancePrefs::fwLastInstalled(DeviceModel model) const {
  if (store_) {
    if (auto stored = store_->getString(fwLastInstalledKey(model))) return stored;
  }
  auto it = fwLastInstalled_.find(model);
  if (it == fwLastInstalled_.end()) return std::nullopt;
  return it->second;
}

void AppearancePrefs::setFwLastInstalled(DeviceModel model, const std::string& label) {
  // An empty optional equals no string, so the first label for a model is written even when it is
  // "".
  if (fwLastInstalled(model) == label) return;
  fwLastInstalled_[model] = label;
  if (store_) store_->setString(fwLastInstalledKey(model), label);
}

std::optional<std::string> AppearancePrefs::pedalEdition(DeviceModel model) const {
  if (store_) {
    if (auto stored = store_->getString(pedalEditionKey(model))) return stored;
  }
  auto it = pedalEdition_.find(model);
  if (it == pedalEdition_.end()) return std::nullopt;
  return it->second;
}

void AppearancePrefs::setPedalEdition(DeviceModel model, const std::string& edition) {
  pedalEdition_[model] = edition;
  if (store_) store_->setString(pedalEditionKey(model), edition);
}

std::optional<std::string> AppearancePrefs::pendingEditionReset(DeviceModel model) const {
  // An entry holding none means the reset was cleared in this run. Asking memory first keeps an
  // old stored value from coming back when its removal failed.
  auto it = pendingEditionReset_.find(model);
  if (it != pendingEditionReset_.end()) return it->second;
  if (!store_) return std::nullopt;
  return store_->getString(pendingEditionResetKey(model));
}

void AppearancePrefs::setPendingEditionReset(DeviceModel model, std::optional<std::string> value) {
  // Copied, not moved, as `value` is still needed below. Clearing keeps the map entry, which the
  // getter relies on.
  pendingEditionReset_[model] = value;
  if (!store_) return;
  if (value) {
    store_->setString(pendingEditionResetKey(model), *value);
  } else {
    store_->remove(pendingEditionResetKey(model));
  }
}

void AppearancePrefs::saveQorSettingsSection(const std::string& section) {
  try {
    writeText(qorSettingsSectionKey, qorSettingsSection_, section);
  } catch (const std::exception& e) {
    logPreferencesWriteError(e);
  }
}

void AppearancePrefs::saveAmpLook(bool on) {
  try {
    writeBool(ampLookKey, ampLook_, on);
  } catch (const std::exception& e) {
    logPreferencesWriteError(e);
  }
}

std::vector<std::string> AppearancePrefs::qorNoticesSeen() const {
  if (!store_) return qorNoticesSeen_;
  return store_->getStringList(qorNoticesSeenKey).value_or(qorNoticesSeen_);
}

void AppearancePrefs::markQorNoticeSeen(const std::string& id) {
  std::vector<std::string> seen = qorNoticesSeen();
  // Erasing before appending keeps ids unique and makes the order one of last sighting: marking b
  // in a, b, c gives a, c, b.
  std::erase(seen, id);
  seen.push_back(id);
  // With nine ids, end() - 8 is begin() + 1, so the oldest goes. The size test keeps that iterator
  // from falling before begin().
  if (seen.size() > noticesSeenCap) seen.erase(seen.begin(), seen.end() - noticesSeenCap);
  qorNoticesSeen_ = seen;
  if (!store_) return;
  try {
    store_->setStringList(qorNoticesSeenKey, seen);
  } catch (const std::exception& e) {
    logPreferencesWriteError(e);
  }
}

}  // namespace zumbralo
