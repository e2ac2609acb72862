// The key-value store of the user's preferences. The application opens the QSettings-backed
// store once at start-up; tests and demo runs use the in-memory one.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zumbralo {

class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;
  // None when the key is absent or holds a value of the other kind.
  virtual std::optional<bool> getBool(const std::string& key) const = 0;
  virtual std::optional<std::string> getString(const std::string& key) const = 0;
  virtual void setBool(const std::string& key, bool value) = 0;
  virtual void setString(const std::string& key, const std::string& value) = 0;
  virtual void remove(const std::string& key) = 0;
};

class SettingsPreferencesStore final : public PreferencesStore {
 public:
  // An empty path uses the platform's per-user location for the application.
  explicit SettingsPreferencesStore(const std::string& filePath = {});
  ~SettingsPreferencesStore() override;
  std::optional<bool> getBool(const std::string& key) const override;
  std::optional<std::string> getString(const std::string& key) const override;
  void setBool(const std::string& key, bool value) override;
  void setString(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class MemoryPreferencesStore final : public PreferencesStore {
 public:
  std::optional<bool> getBool(const std::string& key) const override;
  std::optional<std::string> getString(const std::string& key) const override;
  void setBool(const std::string& key, bool value) override { values_[key] = value; }
  void setString(const std::string& key, const std::string& value) override { values_[key] = value; }
  void remove(const std::string& key) override { values_.erase(key); }

 private:
  std::map<std::string, std::variant<bool, std::string>> values_;
};

}  // namespace zumbralo
