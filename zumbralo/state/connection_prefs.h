// The connection preferences kept between runs: how to reconnect to the last pedal (the
// auto-connect profile) and the pedal model the user chose by hand. Every read goes to the
// preferences store; nothing is cached. The application builds one at start-up and hands it to
// the state container through `connectionPrefsProvider`.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <QCoroTask>

#include "zumbralo/device/transport.h"
#include "zumbralo/model/device_model.h"
#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// How to reconnect at start-up. A USB profile carries no BLE name or identifier.
struct ConnectionProfile {
  TransportKind kind = TransportKind::usb;
  std::optional<std::string> bleName;
  // The device the user picked, so that another pedal of the same name is not taken silently.
  std::optional<std::string> bleId;

  bool operator==(const ConnectionProfile&) const = default;
};

class ConnectionPrefs {
 public:
  static constexpr const char* autoConnectKey = "auto_connect";
  static constexpr const char* transportKey = "transport";
  static constexpr const char* bleNameKey = "ble_name";
  static constexpr const char* bleIdKey = "ble_id";
  static constexpr const char* modelOverrideKey = "device_model_override";

  explicit ConnectionPrefs(std::shared_ptr<PreferencesStore> store);

  // None unless auto-connect is on and the stored profile is complete.
  std::optional<ConnectionProfile> autoConnectProfile() const;
  // Turns auto-connect on for the link; a BLE name (and the picked device's identifier) is kept
  // only for a BLE link, otherwise removed. Fails with the store's error.
  QCoro::Task<void> saveProfile(TransportKind kind, std::optional<std::string> bleName,
                                std::optional<std::string> bleId = std::nullopt);
  // Turns auto-connect off; the link and the BLE device stay stored.
  QCoro::Task<void> clearAutoConnect();

  std::optional<DeviceModel> modelOverride() const;
  // None or `unknown` removes the override. Fails with the store's error when the store cannot
  // keep the change (the stored override is then the old one); a caller that does not wait runs
  // it through `detach`, which reports that error.
  QCoro::Task<void> saveModelOverride(std::optional<DeviceModel> model);

 private:
  std::shared_ptr<PreferencesStore> store_;
};

// A provider whose value only the root of the state container can give.
class UnimplementedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The application's connection preferences; reading it without an override in the root
// container fails with UnimplementedError.
extern const Provider<std::shared_ptr<ConnectionPrefs>> connectionPrefsProvider;

}  // namespace zumbralo
