#include "zumbralo/platform/preferences_store.h"

#include <QSettings>
#include <QString>
#include <QVariant>

namespace zumbralo {

// Values are stored with a one-letter kind prefix ("b:" or "s:"), so that a text that reads
// "true" never comes back as a boolean and an INI file round-trips every value exactly.
struct SettingsPreferencesStore::Impl {
  std::unique_ptr<QSettings> settings;
  std::optional<QString> raw(const std::string& key) const {
    const QVariant v = settings->value(QString::fromStdString(key));
    if (!v.isValid()) return std::nullopt;
    return v.toString();
  }
};

SettingsPreferencesStore::SettingsPreferencesStore(const std::string& filePath)
    : impl_(std::make_unique<Impl>()) {
  if (filePath.empty()) {
    impl_->settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                                  "Helvaran", "HelvaranQor");
  } else {
    impl_->settings = std::make_unique<QSettings>(QString::fromStdString(filePath), QSettings::IniFormat);
  }
}

SettingsPreferencesStore::~SettingsPreferencesStore() = default;

std::optional<bool> SettingsPreferencesStore::getBool(const std::string& key) const {
  auto v = impl_->raw(key);
  if (!v || !v->startsWith("b:")) return std::nullopt;
  return v->mid(2) == "1";
}

std::optional<std::string> SettingsPreferencesStore::getString(const std::string& key) const {
  auto v = impl_->raw(key);
  if (!v || !v->startsWith("s:")) return std::nullopt;
  return v->mid(2).toStdString();
}

void SettingsPreferencesStore::setBool(const std::string& key, bool value) {
  impl_->settings->setValue(QString::fromStdString(key), value ? "b:1" : "b:0");
  impl_->settings->sync();
}

void SettingsPreferencesStore::setString(const std::string& key, const std::string& value) {
  impl_->settings->setValue(QString::fromStdString(key), "s:" + QString::fromStdString(value));
  impl_->settings->sync();
}

void SettingsPreferencesStore::remove(const std::string& key) {
  impl_->settings->remove(QString::fromStdString(key));
  impl_->settings->sync();
}

std::optional<bool> MemoryPreferencesStore::getBool(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end() || !std::holds_alternative<bool>(it->second)) return std::nullopt;
  return std::get<bool>(it->second);
}

std::optional<std::string> MemoryPreferencesStore::getString(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
  return std::get<std::string>(it->second);
}

}  // namespace zumbralo
