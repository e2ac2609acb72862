// The per-user registration of the "helvaranqor" URL scheme, at every start of a full instance:
// the thirteen entries point at the running executable, unless the machine registers the scheme
// with an open command, in which case the user's entries go so that the machine's take effect;
// either way the shell hears that associations changed. The Windows half writes the user's
// registry; tests keep the registry in memory. Elsewhere the desktop's own conventions serve
// (desktop_url_scheme.h).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QtGlobal>

#include "zumbralo/platform/program/program_rules.h"

namespace zumbralo::program {

class UrlSchemeRegistry {
 public:
  virtual ~UrlSchemeRegistry() = default;
  // Whether the key opens under the machine's hive.
  virtual bool machineKeyExists(const std::string& key) = 0;
  // Under the user's hive. Failures are the caller's to ignore.
  virtual void deleteUserTree(const std::string& key) = 0;
  virtual void deleteUserValue(const std::string& key, const std::string& valueName) = 0;
  // Creates missing keys; an empty value name is the key's default value.
  virtual bool setUserString(const RegistryEntry& entry) = 0;
  virtual void notifyAssociationsChanged() = 0;
};

// `pathUnits` is the path's length as the system reported it (a cut path reports the buffer's
// size): a path that was not read whole registers nothing and notifies nobody.
void registerUrlScheme(UrlSchemeRegistry& registry, const std::string& executablePath,
                       std::size_t pathUnits);

#ifdef Q_OS_WIN
// The user's registry.
std::unique_ptr<UrlSchemeRegistry> platformUrlSchemeRegistry();
#endif

// The user's hive as values by key and value name, for tests; keys compare exactly.
class MemoryUrlSchemeRegistry final : public UrlSchemeRegistry {
 public:
  bool machineKeyExists(const std::string& key) override { return machineKeys.count(key) > 0; }
  void deleteUserTree(const std::string& key) override;
  void deleteUserValue(const std::string& key, const std::string& valueName) override;
  bool setUserString(const RegistryEntry& entry) override;
  void notifyAssociationsChanged() override { ++notifications; }

  std::set<std::string> machineKeys;
  std::map<std::pair<std::string, std::string>, std::string> userValues;
  // Every write in order, also those refused.
  std::vector<RegistryEntry> writes;
  // Writes to these keys fail.
  std::set<std::string> refusedKeys;
  int notifications = 0;
};

}  // namespace zumbralo::program
