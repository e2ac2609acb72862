/*
 * Works out which cards the settings dialog shows, where it scrolls and what its summaries say,
 * from values handed in by the caller. Capability bits and the device family decide whether a card
 * or a summary part exists; the setting values in the info then choose its wording. Most summaries
 * collect their parts in a list and join them, so an unknown value usually just leaves its part
 * out. Only the two providers at the end reach into shared state, reading the info from the
 * controller and reducing it to an optional 0 or 1.
 */
#include "zumbralo/state/qor/qor_settings_rules.h"

#include <algorithm>
#include <cstdlib>

#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {

namespace {

struct SettingsSectionRow {
  const char* key;
  const char* title;
  bool qor;
};

// The enum value is the row number, so rows follow the declaration order of QorSettingsSection and
// not the dialog order: midi is 7 and finds the eighth row. A new section needs its row at the
// same position, or the lookup returns a wrong row or reads past the end.
const SettingsSectionRow& settingsRowOf(QorSettingsSection section) {
  static const SettingsSectionRow kSettingsRows[] = {
      {"levels", "Levels", false},
      {"geq", "Global EQ", true},
      {"usb", "USB", false},
      {"expfs", "EXP/FS", false},
      {"boot", "Boot", false},
      {"display", "Display", false},
      {"power", "Power", false},
      {"midi", "MIDI", true},
      {"audio", "I/O", true},
      {"stomp", "Footswitches / STOMP", true},
      {"scenes", "Scenes", true},
      {"abckeys", "A / B / C keys", true},
      {"order", "Preset order", true},
      {"backup", "Backup & restore", false},
      {"device", "Reset · About", false},
  };
  return kSettingsRows[static_cast<std::size_t>(section)];
}

std::string settingsJoined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    // The separator goes in only once there is text before it, so an empty list gives an empty
    // string and a single part stands alone.
    if (!out.empty()) out += " · ";
    out += part;
  }
  return out;
}

std::optional<QorInfo> settingsInfoOf(Ref& ref) {
  return ref.select(qorControllerProvider,
                    [](const QorState& state) { return state.caps ? state.caps->info : std::nullopt; });
}

std::optional<int> settingsZeroOrOne(const std::optional<QorInfo>& info, QorSetting setting) {
  // None means the pedal does not offer the setting, which callers must keep apart from 0. A
  // listed setting with no value, or with a value such as 2, gives 0.
  if (!info || !qorSettingListed(info, setting)) return std::nullopt;
  return info->setting(id(setting)) == 1 ? 1 : 0;
}

}  // namespace

// Tests the first capability word only and is false without an info. Bits of the second word need
// has2: reamp2 and usbRec are both 0x40, so asking for reamp2 here would answer for usbRec.
bool qorInfoHas(const std::optional<QorInfo>& info, std::uint32_t capsBit) { return info && (info->caps & capsBit); }

std::string key(QorSettingsSection section) { return settingsRowOf(section).key; }
std::string title(QorSettingsSection section) { return settingsRowOf(section).title; }
bool qorMarkByDefault(QorSettingsSection section) { return settingsRowOf(section).qor; }

std::optional<QorSettingsSection> qorSettingsSectionByKey(std::string_view text) {
  for (QorSettingsSection section : kQorSettingsSections) {
    if (settingsRowOf(section).key == text) return section;
  }
  return std::nullopt;
}

// Walks the dialog order and keeps the sections whose condition holds, so the result needs no
// sorting. A section without a case stays hidden, because shown starts false in each round.
std::vector<QorSettingsSection> qorSettingsCards(const QorSettingsCardsIn& in) {
  const bool ec = in.family == DeviceModel::emberCrate;
  const bool t2 = in.family == DeviceModel::torvane2;
  std::vector<QorSettingsSection> cards;
  for (QorSettingsSection section : kQorSettingsDialogOrder) {
    bool shown = false;
    switch (section) {
      case QorSettingsSection::levels:
      case QorSettingsSection::device: shown = true; break;
      case QorSettingsSection::abcKeys: shown = in.abcKeys; break;
      case QorSettingsSection::globalEq: shown = in.globalEq; break;
      // With usbRec the I/O card appears instead, so an Ember Crate gets one of the two cards and
      // not both.
      case QorSettingsSection::usb: shown = ec && !qorInfoHas(in.info, QorSettingsCaps::usbRec); break;
      case QorSettingsSection::expFs:
      case QorSettingsSection::power: shown = ec; break;
      case QorSettingsSection::boot: shown = !ec && !t2; break;
      case QorSettingsSection::display: shown = !t2; break;
      case QorSettingsSection::midi: shown = in.anyMidi; break;
      case QorSettingsSection::audio:
        shown = qorInfoHas(in.info, QorSettingsCaps::directMonitor) || qorInfoHas(in.info, QorSettingsCaps::usbRec);
        break;
      case QorSettingsSection::stomp: shown = qorInfoHas(in.info, QorSettingsCaps::stomp); break;
      case QorSettingsSection::scenes: shown = in.scenes; break;
      case QorSettingsSection::presetOrder: shown = in.presetOrder; break;
      case QorSettingsSection::backup: shown = in.wide; break;
    }
    if (shown) cards.push_back(section);
  }
  return cards;
}

std::optional<int> qorRevealOffset(int top, int bottom, int viewHeight, int offset, int maxOffset) {
  const int topOffset = top;
  const int bottomOffset = bottom - viewHeight;
  int target = offset;
  // For a card that fits, at most one of the two tests can hold. With a view of 400 at offset 0, a
  // card at 300..500 gives bottomOffset 100 and scrolls to 100; at offset 350 its top is hidden
  // and the target is 300.
  if (bottom - top <= viewHeight) {
    if (topOffset < offset) {
      target = topOffset;
    } else if (bottomOffset > offset) {
      target = bottomOffset;
    }
  } else {
    target = topOffset;
  }
  // The inner max keeps the clamp bounds ordered when the content is shorter than the view and
  // maxOffset comes in negative.
  target = std::clamp(target, 0, std::max(0, maxOffset));
  if (std::abs(target - offset) < 1) return std::nullopt;
  return target;
}

// ---- summaries ----

std::string qorAbcKeysSummary(int mode) {
  return mode == 1 ? "5 presets per key · hold = scene" : "3 presets per key · hold = scene";
}

std::string qorGeqSummary(const std::optional<QorGeqState>& state) {
  if (!state) return kQorReading;
  return state->on ? "ON · " + label(state->model) : "OFF";
}

std::string qorMidiSummary(const QorMidiValues& v) {
  std::vector<std::string> parts;
  if (v.mapId) parts.push_back("Map " + label(qorMidiMapKindById(*v.mapId)));
  // Channel 0 stands for all channels; other numbers are shown as they are.
  if (v.channel) parts.push_back(*v.channel == 0 ? "Ch ALL" : "Ch " + std::to_string(*v.channel));
  if (v.sameAgain) {
    static const char* kNames[] = {"OFF", "CYCLE", "BACK"};
    // A value outside the names is left out rather than clamped, so the summary does not claim a
    // mode the pedal did not report.
    if (*v.sameAgain >= 0 && *v.sameAgain <= 2) parts.push_back(std::string("Same again ") + kNames[*v.sameAgain]);
  }
  // Comparing an empty optional with 1 is false, so these three parts appear only when switched
  // on; unknown and off look the same here.
  if (v.tempoScope == 1) parts.push_back("Tempo GLOBAL");
  if (v.drumSync == 1) parts.push_back("Drum Sync ON");
  if (v.btLatency == 1) parts.push_back("BT Low Latency");
  return settingsJoined(parts);
}

// The position in the list is the mode number that qorStompSummary looks up, so SCENE has to stay
// last for the shorter list to keep the same numbers.
std::vector<std::string> qorPedalModes(const std::optional<QorInfo>& info) {
  if (qorInfoHas(info, QorSettingsCaps::scenes)) return {"PRESET", "STOMP", "SCENE"};
  return {"PRESET", "STOMP"};
}

std::string qorStompSummary(const std::optional<QorInfo>& info) {
  if (!qorSettingListed(info, QorSetting::stompMode)) return "FS1 / FS2 groups · CC 80 / 81";
  const std::vector<std::string> modes = qorPedalModes(info);
  // Limits the mode to those offered: a reported 2 on a pedal without scenes reads as STOMP, and a
  // missing value as PRESET.
  const int mode = std::clamp(info->setting(id(QorSetting::stompMode)).value_or(0), 0,
                              static_cast<int>(modes.size()) - 1);
  return "Mode " + modes[static_cast<std::size_t>(mode)];
}

std::string qorScenesSummary(int activeScene, bool abcKeys) {
  static const char* kScenes[] = {"BASE", "SC1", "SC2"};
  // An active scene outside 0..2 is pulled to the nearest name, so 5 reads as SC2.
  const char* scene = kScenes[std::clamp(activeScene, 0, 2)];
  return std::string("Playing ") + scene + (abcKeys ? " · hold a key · CC " : " · CC ") + "82 / 83 / 85";
}

std::string qorPresetOrderSummary(bool orderChanged) {
  return orderChanged ? "Order changed · Undo available" : "Drag presets in the list";
}

std::string qorBackupSummary(const std::optional<std::string>& message) {
  // An empty message counts as no message and gets the standing description.
  if (message && !message->empty()) return *message;
  return "Presets, settings, Global EQ, scenes, IR / Clone data";
}

bool qorEcoApplies(DeviceModel family, const std::optional<QorInfo>& info) {
  return family == DeviceModel::emberCrate || qorInfoHas(info, QorSettingsCaps::eco);
}

std::string qorDisplaySummary(const QorDisplayIn& in) {
  std::vector<std::string> parts;
  const std::optional<int> theme = in.info ? in.info->setting(id(QorSetting::theme)) : std::nullopt;
  // The check for empty names also protects the clamp below, whose upper bound would otherwise be
  // -1. With five names, a theme value of 9 shows the fifth.
  if (qorInfoHas(in.info, QorSettingsCaps::themes) && theme && !in.themeNames.empty()) {
    const int last = static_cast<int>(in.themeNames.size()) - 1;
    parts.push_back(in.themeNames[static_cast<std::size_t>(std::clamp(*theme, 0, last))]);
  }
  // Brightness always gets a part, with a question mark while unknown, so this summary is never
  // empty.
  parts.push_back(in.brightness ? std::to_string(*in.brightness) + " %" : "Brightness ?");
  if (in.ecoRow) parts.push_back(in.ecoOn ? "ECO on" : "ECO off");
  if (in.homeLayout) parts.push_back(*in.homeLayout == 1 ? "Home NAME" : "Home CHAIN");
  return settingsJoined(parts);
}

bool qorDirectMonitorOn(const std::optional<QorInfo>& info) {
  // Both a missing info and a missing value count as on. Callers that must know whether the pedal
  // has the feature check the capability first, as qorIoSummary does.
  return !info || info->setting(id(QorSetting::directMonitor)).value_or(1) == 1;
}

int qorUsbRecMode(const std::optional<QorInfo>& info) {
  return info ? std::clamp(info->setting(id(QorSetting::usbRec)).value_or(0), 0, 2) : 0;
}

std::string qorUsbRecName(int mode) {
  static const char* kNames[] = {"WET", "DRY DI", "DI L + WET R"};
  return kNames[std::clamp(mode, 0, 2)];
}

bool qorReampApplies(DeviceModel family, const std::optional<QorInfo>& info, bool nam) {
  // For this family the USB Rec bit alone decides; the NAM flag and the second capability word
  // matter only to the others.
  if (family == DeviceModel::emberCrate) return qorInfoHas(info, QorSettingsCaps::usbRec);
  return info && info->has2(QorSettingsCaps::reamp2) && !nam;
}

std::string qorIoSummary(const QorIoIn& in) {
  std::vector<std::string> parts;
  if (qorInfoHas(in.info, QorSettingsCaps::directMonitor)) {
    parts.push_back(qorDirectMonitorOn(in.info) ? "Direct Monitor ON" : "Direct Monitor OFF");
  }
  if (qorInfoHas(in.info, QorSettingsCaps::usbRec)) parts.push_back("USB Rec " + qorUsbRecName(qorUsbRecMode(in.info)));
  // Needs the row to apply and the state to be known; until the global settings arrive the part is
  // missing rather than shown as off.
  if (in.reampRow && in.reampOn) parts.push_back(*in.reampOn ? "Re-amp ON" : "Re-amp OFF");
  if (in.nam) parts.push_back("records only");
  return settingsJoined(parts);
}

// ---- footswitch groups ----

std::string qorStompGroupText(const QorFootswitchView& view, int fs) {
  const int mask = fs == 1 ? view.effFs2() : view.effFs1();
  std::vector<std::string> parts{qorStompMaskNames(mask)};
  // On or off is shown only for a group with members and once the pedal's stomp state is there.
  if (view.stompInfo && mask != 0) parts.push_back(view.stompInfo->groupOn(fs) ? "on" : "off");
  if (view.defaults) parts.push_back("default (not saved)");
  return settingsJoined(parts);
}

std::string qorStompHelpText(const QorFootswitchView& view) {
  // Left without a full stop because both endings below continue the sentence, one with "and save
  // the preset", the other after a semicolon.
  const std::string assign =
      view.capacity < kQorStompAnyCapacity
          ? "Assign modules in the editor (STOMP, up to " + std::to_string(view.capacity) + " per switch)"
          : std::string("Assign modules in the editor (STOMP; any number per switch) or on the pedal (Effects editor, "
                        "STOMP cell)");
  if (view.defaults) {
    return "This preset has no assignment: the pedal uses FS1 = DRV, FS2 = DLY (not saved). " + assign +
           " and save the preset.";
  }
  return assign + "; save the preset to keep them.";
}

// ---- the pedal's own footswitches ----

const std::array<QorFsLedColor, 7> kQorFsLedColors = {{
    {3, "Yellow", 0xFFD21F},
    {4, "Blue", 0x3D7BFF},
    {2, "Green", 0x35D05A},
    {1, "Red", 0xFF4A4A},
    {6, "Cyan", 0x2EE6E6},
    {5, "Magenta", 0xE84AE8},
    {7, "White", 0xF4F4F4},
}};

const QorFsLedColor& QorFsLedColor::byId(std::optional<int> id) {
  for (const QorFsLedColor& colour : kQorFsLedColors) {
    if (id && colour.id == *id) return colour;
  }
  // No id and an unknown id both fall back to the first entry, so yellow has to stay first in the
  // table: 6 gives Cyan, 9 gives Yellow.
  return kQorFsLedColors[0];
}

// The codes are neither sorted nor without gaps, so an entry must be found by its code and not by
// its position: code 3 stands second.
const std::vector<std::pair<int, std::string>> kQorFsFunctions = {
    {0, "Stock (PRESET / STOMP / SCENE)"},
    {3, "Preset − / +"},
    {2, "Bank − / +"},
    {1, "Select preset"},
    {13, "STOMP group"},
    {14, "Scene"},
    {12, "Block on / off"},
    {19, "Global EQ on / off"},
    {5, "Tap tempo"},
    {6, "Tap + note (DLY)"},
    {24, "Sync on / off"},
    {25, "Delay note"},
    {4, "Tuner on / off"},
    {8, "Looper"},
    {7, "Looper window"},
    {10, "Looper Pre / Post"},
    {11, "Drum"},
    {20, "Footswitch mode"},
};

// ---- providers ----

std::optional<int> qorT2KeysModeOf(const std::optional<QorInfo>& info) { return settingsZeroOrOne(info, QorSetting::abcKeys); }
std::optional<int> qorHomeLayoutOf(const std::optional<QorInfo>& info) {
  return settingsZeroOrOne(info, QorSetting::homeLayout);
}

// A value of 0 still means the pedal has the setting. Test whether there is a value, not whether
// it is 1, to decide if the card belongs in the dialog.
const Provider<std::optional<int>> qorT2KeysModeProvider("qorT2KeysModeProvider",
                                                         [](Ref& ref) { return qorT2KeysModeOf(settingsInfoOf(ref)); });
// Here 0 leads qorDisplaySummary to "Home CHAIN" and 1 to "Home NAME", while none leaves the home
// part out.
const Provider<std::optional<int>> qorHomeLayoutProvider("qorHomeLayoutProvider",
                                                         [](Ref& ref) { return qorHomeLayoutOf(settingsInfoOf(ref)); });

}  // namespace zumbralo
