// The phone and tablet layouts' "More" menu: the firmware's state as badges and one entry per
// feature (settings, user slots, appearance, save, community presets, export and import, backup,
// firmware update, demo, about). Which entries the menu holds and which of them work is a pure
// table over a few facts read when the menu opens; the menu does not change while it is open.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

enum class PhoneMenuEntry {
  settings,
  namModels,
  userIrSlots,
  switchFirmware,
  userSlots,
  appearance,
  savePreset,
  communityPresets,
  exportPreset,
  importPreset,
  backupRestore,
  firmwareUpdate,
  offlineDemo,
  about,
};

// What the menu's entries depend on, read once as it opens.
struct PhoneMenuFacts {
  bool connected = false;
  bool loading = false;   // a preset load or another long device operation
  bool selecting = false;  // a preset select is in flight
  bool hasCurrentPreset = false;
  bool hasDecodedState = false;
  bool namEdition = false;
  bool namIr = false;
  bool isQor = false;

  bool operator==(const PhoneMenuFacts&) const = default;
};

struct PhoneMenuItem {
  PhoneMenuEntry entry = PhoneMenuEntry::settings;
  std::string icon;  // a shipped icon's name
  std::string text;
  bool enabled = false;
  bool isNew = false;  // carries the "NEW" badge

  bool operator==(const PhoneMenuItem&) const = default;
};

// The entries present for `facts`, in the menu's order, each with whether it works now.
std::vector<PhoneMenuItem> phoneOverflowEntries(const PhoneMenuFacts& facts);

// "settings", "nam-models", …: the end of a row's key "phone-menu-…".
std::string keyOf(PhoneMenuEntry entry);

struct PhoneMenuBadge {
  std::string text;
  bool muted = false;  // the muted ink, else the badge's own colour

  bool operator==(const PhoneMenuBadge&) const = default;
};

// The badges over the entries: the chosen virtual pedal, the firmware when it is the custom one,
// STOMP and SCENE mode.
std::vector<PhoneMenuBadge> phoneOverflowBadges(const std::optional<std::string>& demoLabel,
                                                const std::optional<std::string>& firmwareLabel, bool stompMode,
                                                bool sceneMode);

PhoneMenuFacts phoneMenuFactsOf(ProviderContainer& container);

// Shows the menu over the window of `context` (the phone layout's) and completes when it is
// closed. A tapped entry closes the menu first; its action then runs from `context`, so the
// dialog it opens takes the menu's place.
QCoro::Task<void> showPhoneOverflowMenu(QWidget* context, ProviderContainer& container);

}  // namespace zumbralo
