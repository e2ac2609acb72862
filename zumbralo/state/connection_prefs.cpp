/*
 * Keeps the auto-connect profile and the model override in a key-value store and checks them when
 * they are read back. Saving a profile also switches auto-connect on; clearing switches only the
 * flag off and leaves the stored device. The saving methods are coroutines without a wait, so
 * under QCoro's eager start their writes are done when the call returns.
 */
#include "zumbralo/state/connection_prefs.h"

#include <utility>

namespace zumbralo {
namespace {

// An empty stored text counts as missing.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

ConnectionPrefs::ConnectionPrefs(std::shared_ptr<PreferencesStore> store) : store_(std::move(store)) {}

std::optional<ConnectionProfile> ConnectionPrefs::autoConnectProfile() const {
  static const ConnectionProfile usbProfile{TransportKind::usb, std::nullopt, std::nullopt};
  // A flag that was never stored compares unequal to true as well, so auto-connect is off by
  // default.
  if (store_->getBool(autoConnectKey) != true) return std::nullopt;
  const std::optional<std::string> transport = store_->getString(transportKey);
  if (transport == "ble") {
    const std::optional<std::string> name = store_->getString(bleNameKey);
    // The name is required over BLE, the identifier is not: saving BLE without a name therefore
    // yields no profile here, although the flag is on.
    if (!present(name)) return std::nullopt;
    std::optional<std::string> id = store_->getString(bleIdKey);
    if (!present(id)) id.reset();
    return ConnectionProfile{TransportKind::ble, name, std::move(id)};
  }
  if (transport == "usb") return usbProfile;
  return std::nullopt;
}

QCoro::Task<void> ConnectionPrefs::saveProfile(TransportKind kind, std::optional<std::string> bleName,
                                               std::optional<std::string> bleId) {
  store_->setBool(autoConnectKey, true);
  // The words written must be the "ble" and "usb" that autoConnectProfile compares with; any other
  // word reads back as no profile.
  store_->setString(transportKey, transportKindName(kind));
  if (kind == TransportKind::ble && present(bleName)) {
    store_->setString(bleNameKey, *bleName);
    // An identifier belongs to the name stored with it: one from an earlier device must not stay.
    if (present(bleId)) {
      store_->setString(bleIdKey, *bleId);
    } else {
      store_->remove(bleIdKey);
    }
  } else {
    store_->remove(bleNameKey);
    store_->remove(bleIdKey);
  }
  co_return;
}

QCoro::Task<void> ConnectionPrefs::clearAutoConnect() {
  store_->setBool(autoConnectKey, false);
  co_return;
}

std::optional<DeviceModel> ConnectionPrefs::modelOverride() const {
  const std::optional<std::string> word = store_->getString(modelOverrideKey);
  if (!word) return std::nullopt;
  return deviceModelFromStoredWord(*word);
}

QCoro::Task<void> ConnectionPrefs::saveModelOverride(std::optional<DeviceModel> model) {
  // Empty both for no model and for a model without a stored word; either way the override is
  // removed.
  const std::optional<std::string> word = model ? storedWord(*model) : std::nullopt;
  if (word) {
    store_->setString(modelOverrideKey, *word);
  } else {
    store_->remove(modelOverrideKey);
  }
  co_return;
}

const Provider<std::shared_ptr<ConnectionPrefs>> connectionPrefsProvider(
    "connectionPrefsProvider", [](Ref&) -> std::shared_ptr<ConnectionPrefs> {
      throw UnimplementedError("connectionPrefsProvider must be overridden in the root scope");
    });

}  // namespace zumbralo
