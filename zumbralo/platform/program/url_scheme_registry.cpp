/*
 * Brings the user's scheme entries in line with the machine's: a machine-wide open command removes
 * them, otherwise a usable path writes them all. The in-memory registry mimics the deletions and
 * writes on a map.
 */
#include "zumbralo/platform/program/url_scheme_registry.h"

#include <QtGlobal>

namespace zumbralo::program {

void registerUrlScheme(UrlSchemeRegistry& registry, const std::string& executablePath,
                       std::size_t pathUnits) {
  if (registry.machineKeyExists(std::string(kMachineWideTestKey))) {
    registry.deleteUserTree(std::string(kSchemeKey));
    registry.deleteUserTree(std::string(kProgIdKey));
    registry.deleteUserTree(std::string(kCapabilitiesKey));
    // Only this program's value goes, because other programs keep theirs under the same key.
    registry.deleteUserValue(std::string(kRegisteredApplicationsKey),
                             std::string(kRegisteredApplicationName));
    registry.notifyAssociationsChanged();
    return;
  }
  if (!modulePathUsable(pathUnits)) return;
  // A write that fails leaves the others to be made.
  for (const auto& entry : urlSchemeEntries(executablePath)) registry.setUserString(entry);
  registry.notifyAssociationsChanged();
}

void MemoryUrlSchemeRegistry::deleteUserTree(const std::string& key) {
  for (auto it = userValues.begin(); it != userValues.end();) {
    const std::string& k = it->first.first;
    // The added backslash keeps siblings: deleting "A\b" takes "A\b" and "A\b\c" but leaves
    // "A\bc".
    if (k == key || k.rfind(key + "\\", 0) == 0) {
      it = userValues.erase(it);
    } else {
      ++it;
    }
  }
}

void MemoryUrlSchemeRegistry::deleteUserValue(const std::string& key,
                                              const std::string& valueName) {
  userValues.erase({key, valueName});
}

bool MemoryUrlSchemeRegistry::setUserString(const RegistryEntry& entry) {
  writes.push_back(entry);
  // A refused write stays in the log but leaves the stored value unchanged.
  if (refusedKeys.count(entry.key)) return false;
  userValues[{entry.key, entry.valueName}] = entry.data;
  return true;
}

}  // namespace zumbralo::program
