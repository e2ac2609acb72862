#include "zumbralo/platform/preferences_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace zumbralo {

// Values are stored with a one-letter kind prefix ("b:", "i:", "s:", "l:"), so that a text that
// reads "true" never comes back as a flag and an INI file round-trips every value exactly.
struct SettingsPreferencesStore::Impl {
  QString path;  // empty: the per-user location
  std::unique_ptr<QSettings> settings;

  void open() {
    // The old settings go first: QSettings shares one cache per file among its live instances,
    // and a lost change must not survive in it.
    settings.reset();
    if (path.isEmpty()) {
      settings = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Helvaran", "HelvaranQor");
    } else {
      settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
  }

  std::optional<QString> raw(const std::string& key, QLatin1StringView kind) const {
    const QVariant v = settings->value(QString::fromStdString(key));
    if (!v.isValid()) return std::nullopt;
    const QString text = v.toString();
    if (!text.startsWith(kind)) return std::nullopt;
    return text.mid(kind.size());
  }

  // QSettings keeps the first error it met for good and never throws, so a write is judged by
  // the status right after its own sync, and a failed write reopens the file: the settings then
  // read what the file holds, not the change that was lost.
  void commit(const std::string& key) {
    settings->sync();
    if (settings->status() != QSettings::AccessError) return;
    const QString file = settings->fileName();
    open();
    throw PreferencesWriteError("preferences: cannot write " + key + " to " + file.toStdString());
  }

  void write(const std::string& key, const QString& stored) {
    settings->setValue(QString::fromStdString(key), stored);
    commit(key);
  }
};

SettingsPreferencesStore::SettingsPreferencesStore(const std::string& filePath) : impl_(std::make_unique<Impl>()) {
  impl_->path = QString::fromStdString(filePath);
  impl_->open();
}

SettingsPreferencesStore::~SettingsPreferencesStore() = default;

std::optional<bool> SettingsPreferencesStore::getBool(const std::string& key) const {
  auto v = impl_->raw(key, QLatin1StringView("b:"));
  if (!v || (*v != "1" && *v != "0")) return std::nullopt;
  return *v == "1";
}

std::optional<int> SettingsPreferencesStore::getInt(const std::string& key) const {
  auto v = impl_->raw(key, QLatin1StringView("i:"));
  if (!v) return std::nullopt;
  bool ok = false;
  const int n = v->toInt(&ok);
  if (!ok) return std::nullopt;
  return n;
}

std::optional<std::string> SettingsPreferencesStore::getString(const std::string& key) const {
  auto v = impl_->raw(key, QLatin1StringView("s:"));
  if (!v) return std::nullopt;
  return v->toStdString();
}

std::optional<std::vector<std::string>> SettingsPreferencesStore::getStringList(const std::string& key) const {
  const QVariant v = impl_->settings->value(QString::fromStdString(key));
  if (!v.isValid()) return std::nullopt;
  return decodeStoredTextList(v.toString().toStdString());
}

void SettingsPreferencesStore::setBool(const std::string& key, bool value) {
  impl_->write(key, value ? "b:1" : "b:0");
}

void SettingsPreferencesStore::setInt(const std::string& key, int value) {
  impl_->write(key, "i:" + QString::number(value));
}

void SettingsPreferencesStore::setString(const std::string& key, const std::string& value) {
  impl_->write(key, "s:" + QString::fromStdString(value));
}

void SettingsPreferencesStore::setStringList(const std::string& key, const std::vector<std::string>& value) {
  impl_->write(key, QString::fromStdString(encodeStoredTextList(value)));
}

void SettingsPreferencesStore::remove(const std::string& key) {
  impl_->settings->remove(QString::fromStdString(key));
  impl_->commit(key);
}

std::string encodeStoredTextList(const std::vector<std::string>& texts) {
  QJsonArray array;
  for (const std::string& text : texts) array.append(QString::fromStdString(text));
  return "l:" + QJsonDocument(array).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<std::vector<std::string>> decodeStoredTextList(const std::string& stored) {
  if (!stored.starts_with("l:")) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(stored.substr(2)), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  std::vector<std::string> texts;
  for (const QJsonValue& item : doc.array()) {
    if (!item.isString()) return std::nullopt;
    texts.push_back(item.toString().toStdString());
  }
  return texts;
}

void MemoryPreferencesStore::put(const std::string& key, Value value) {
  ++writes_;
  if (!writable_) throw PreferencesWriteError("preferences: cannot write " + key);
  values_[key] = std::move(value);
}

void MemoryPreferencesStore::remove(const std::string& key) {
  ++writes_;
  if (!writable_) throw PreferencesWriteError("preferences: cannot remove " + key);
  values_.erase(key);
}

}  // namespace zumbralo
