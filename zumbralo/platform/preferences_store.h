// The key-value store of the user's preferences. The application opens the QSettings-backed
// store once at start-up; tests and demo runs use the in-memory one.
//
// Every value carries its kind (flag, whole number, text, list of texts): a read of another kind
// than the one stored answers none, so a text never reads back as a flag. A write that the store
// cannot keep fails with PreferencesWriteError and leaves nothing behind.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace zumbralo {

class PreferencesWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PreferencesStore {
 public:
  virtual ~PreferencesStore() = default;
  // None when the key is absent or holds a value of another kind.
  virtual std::optional<bool> getBool(const std::string& key) const = 0;
  virtual std::optional<int> getInt(const std::string& key) const = 0;
  virtual std::optional<std::string> getString(const std::string& key) const = 0;
  virtual std::optional<std::vector<std::string>> getStringList(const std::string& key) const = 0;
  // Each fails with PreferencesWriteError when the store cannot keep the change.
  virtual void setBool(const std::string& key, bool value) = 0;
  virtual void setInt(const std::string& key, int value) = 0;
  virtual void setString(const std::string& key, const std::string& value) = 0;
  virtual void setStringList(const std::string& key, const std::vector<std::string>& value) = 0;
  virtual void remove(const std::string& key) = 0;
};

class SettingsPreferencesStore final : public PreferencesStore {
 public:
  // An empty path uses the platform's per-user location for the application.
  explicit SettingsPreferencesStore(const std::string& filePath = {});
  ~SettingsPreferencesStore() override;
  std::optional<bool> getBool(const std::string& key) const override;
  std::optional<int> getInt(const std::string& key) const override;
  std::optional<std::string> getString(const std::string& key) const override;
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const override;
  void setBool(const std::string& key, bool value) override;
  void setInt(const std::string& key, int value) override;
  void setString(const std::string& key, const std::string& value) override;
  void setStringList(const std::string& key, const std::vector<std::string>& value) override;
  void remove(const std::string& key) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The stored form of a list of texts ("l:" and a JSON array of strings), and its reader, which
// answers none for anything else; public so that the reader can be fuzzed on its own.
std::string encodeStoredTextList(const std::vector<std::string>& texts);
std::optional<std::vector<std::string>> decodeStoredTextList(const std::string& stored);

class MemoryPreferencesStore final : public PreferencesStore {
 public:
  std::optional<bool> getBool(const std::string& key) const override { return get<bool>(key); }
  std::optional<int> getInt(const std::string& key) const override { return get<int>(key); }
  std::optional<std::string> getString(const std::string& key) const override { return get<std::string>(key); }
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const override {
    return get<std::vector<std::string>>(key);
  }
  void setBool(const std::string& key, bool value) override { put(key, value); }
  void setInt(const std::string& key, int value) override { put(key, value); }
  void setString(const std::string& key, const std::string& value) override { put(key, value); }
  void setStringList(const std::string& key, const std::vector<std::string>& value) override { put(key, value); }
  void remove(const std::string& key) override;

  // While false every write and removal fails, as a full disk or a read-only file would.
  void setWritable(bool writable) { writable_ = writable; }
  // How many writes and removals were asked for, kept or not.
  int writes() const { return writes_; }

 private:
  using Value = std::variant<bool, int, std::string, std::vector<std::string>>;
  template <typename T>
  std::optional<T> get(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end() || !std::holds_alternative<T>(it->second)) return std::nullopt;
    return std::get<T>(it->second);
  }
  void put(const std::string& key, Value value);

  std::map<std::string, Value> values_;
  bool writable_ = true;
  int writes_ = 0;
};

}  // namespace zumbralo
