// The rules of the settings dialog that do not need a view: its sections with their keys, titles
// and marks, which cards a pedal gets, the one-line summaries of the folded cards, the texts of the
// footswitch groups, the footswitch functions and LED colours a pedal's own switches offer, and the
// two small providers of the A/B/C keys and the home layout. Pure computation over the pedal's info
// and the providers' values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zumbralo/model/device_model.h"
#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_stomp_state.h"

namespace zumbralo {

// ---- capability bits the cards read ----

namespace QorSettingsCaps {
inline constexpr std::uint32_t themes = 0x8;
inline constexpr std::uint32_t keptBrightness = 0x10;
inline constexpr std::uint32_t directMonitor = 0x20;
inline constexpr std::uint32_t usbRec = 0x40;
inline constexpr std::uint32_t stomp = 0x400;
inline constexpr std::uint32_t scenes = 0x8000;
inline constexpr std::uint32_t eco = 0x40000000;
// Of the second word.
inline constexpr std::uint32_t reamp2 = 0x40;
}  // namespace QorSettingsCaps

bool qorInfoHas(const std::optional<QorInfo>& info, std::uint32_t capsBit);

// ---- the sections ----

// In declaration order; the dialog shows them in `kQorSettingsDialogOrder`.
enum class QorSettingsSection {
  levels, globalEq, usb, expFs, boot, display, power, midi, audio, stomp, scenes, abcKeys, presetOrder, backup, device
};

inline constexpr std::array<QorSettingsSection, 15> kQorSettingsSections = {
    QorSettingsSection::levels, QorSettingsSection::globalEq,    QorSettingsSection::usb,
    QorSettingsSection::expFs,  QorSettingsSection::boot,        QorSettingsSection::display,
    QorSettingsSection::power,  QorSettingsSection::midi,        QorSettingsSection::audio,
    QorSettingsSection::stomp,  QorSettingsSection::scenes,      QorSettingsSection::abcKeys,
    QorSettingsSection::presetOrder, QorSettingsSection::backup, QorSettingsSection::device,
};
// A/B/C keys come second.
inline constexpr std::array<QorSettingsSection, 15> kQorSettingsDialogOrder = {
    QorSettingsSection::levels, QorSettingsSection::abcKeys,     QorSettingsSection::globalEq,
    QorSettingsSection::usb,    QorSettingsSection::expFs,       QorSettingsSection::boot,
    QorSettingsSection::display, QorSettingsSection::power,      QorSettingsSection::midi,
    QorSettingsSection::audio,  QorSettingsSection::stomp,       QorSettingsSection::scenes,
    QorSettingsSection::presetOrder, QorSettingsSection::backup, QorSettingsSection::device,
};

// "levels", "geq", … as kept in the preferences.
std::string key(QorSettingsSection section);
// "Levels", "Global EQ", …
std::string title(QorSettingsSection section);
// Whether its card carries the QOR mark unless told otherwise.
bool qorMarkByDefault(QorSettingsSection section);
// The first section with that key; none for any other text (the empty one too).
std::optional<QorSettingsSection> qorSettingsSectionByKey(std::string_view text);

// What decides which cards a pedal gets.
struct QorSettingsCardsIn {
  DeviceModel family = DeviceModel::cinderVane;
  std::optional<QorInfo> info{};
  bool abcKeys = false;  // qorT2KeysModeProvider has a value
  bool globalEq = false;
  bool anyMidi = false;  // one of the six MIDI values is known
  bool scenes = false;
  bool presetOrder = false;
  bool wide = true;  // the window is at least 600 px wide
};
// The cards in dialog order.
std::vector<QorSettingsSection> qorSettingsCards(const QorSettingsCardsIn& in);

// Where the dialog scrolls to show an opened card that spans `top`..`bottom` of the content, in a
// view `viewHeight` high scrolled to `offset` of at most `maxOffset`: a card that fits comes into
// view by its nearer edge, a taller one shows its top. None when it moves less than 1 px.
std::optional<int> qorRevealOffset(int top, int bottom, int viewHeight, int offset, int maxOffset);

// ---- summaries ----

inline constexpr const char* kQorReading = "Reading…";

std::string qorAbcKeysSummary(int mode);
// "Reading…", "ON · Studio EQ", "OFF"
std::string qorGeqSummary(const std::optional<QorGeqState>& state);

struct QorMidiValues {
  std::optional<int> mapId{}, channel{}, sameAgain{}, tempoScope{}, drumSync{}, btLatency{};
  bool any() const { return mapId || channel || sameAgain || tempoScope || drumSync || btLatency; }
};
// "Map Generic MIDI · Ch 5 · Same again CYCLE · Tempo GLOBAL · Drum Sync ON · BT Low Latency"
std::string qorMidiSummary(const QorMidiValues& values);
// The modes offered: PRESET, STOMP and, with the scenes capability, SCENE.
std::vector<std::string> qorPedalModes(const std::optional<QorInfo>& info);
// "Mode STOMP", or "FS1 / FS2 groups · CC 80 / 81" when the info lists no mode setting.
std::string qorStompSummary(const std::optional<QorInfo>& info);
// "Playing SC1 · CC 82 / 83 / 85"; with the A/B/C keys "Playing BASE · hold a key · CC 82 / 83 / 85".
std::string qorScenesSummary(int activeScene, bool abcKeys);
std::string qorPresetOrderSummary(bool orderChanged);
std::string qorBackupSummary(const std::optional<std::string>& message);

struct QorDisplayIn {
  std::optional<QorInfo> info{};
  bool nam = false;
  // The theme names by value: the stock ones, or the NAM edition's from its info.
  std::vector<std::string> themeNames{};
  std::optional<int> brightness{};
  bool ecoRow = false;  // the ECO row shows (Ember Crate or the ECO capability, settings known)
  bool ecoOn = false;
  std::optional<int> homeLayout{};
};
// "Synthwave · 70 % · ECO off · Home NAME"
std::string qorDisplaySummary(const QorDisplayIn& in);
// Whether the ECO row applies to the pedal (the settings known aside).
bool qorEcoApplies(DeviceModel family, const std::optional<QorInfo>& info);

struct QorIoIn {
  std::optional<QorInfo> info{};
  bool reampRow = false;  // the re-amp row applies
  std::optional<bool> reampOn{};  // none while the global settings are unknown
  bool nam = false;
};
// "Direct Monitor ON · USB Rec DRY DI · Re-amp OFF"
std::string qorIoSummary(const QorIoIn& in);
// Whether the re-amp row applies: an Ember Crate with USB Rec, or another family with the re-amp
// capability outside the NAM edition.
bool qorReampApplies(DeviceModel family, const std::optional<QorInfo>& info, bool nam);
// Setting 3 (absent counts as on) and setting 4 (absent counts as 0, clamped to 0..2).
bool qorDirectMonitorOn(const std::optional<QorInfo>& info);
int qorUsbRecMode(const std::optional<QorInfo>& info);
// "WET", "DRY DI", "DI L + WET R"
std::string qorUsbRecName(int mode);

// ---- footswitch groups ----

// "DRV+AMP · on", "- ", "DRV · default (not saved)"
std::string qorStompGroupText(const QorFootswitchView& view, int fs);
std::string qorStompHelpText(const QorFootswitchView& view);

// ---- the pedal's own footswitches ----

struct QorFsLedColor {
  int id = 3;
  const char* label = "Yellow";
  std::uint32_t rgb = 0xFFD21F;

  // Yellow for an id outside the table.
  static const QorFsLedColor& byId(std::optional<int> id);
};
// In display order.
extern const std::array<QorFsLedColor, 7> kQorFsLedColors;

// The functions a switch action offers, in display order: (function code, label).
extern const std::vector<std::pair<int, std::string>> kQorFsFunctions;

// ---- providers ----

// Setting 38 of the info: 1 for 1, 0 for any other value; none without the setting.
std::optional<int> qorT2KeysModeOf(const std::optional<QorInfo>& info);
// Setting 40 of the info likewise.
std::optional<int> qorHomeLayoutOf(const std::optional<QorInfo>& info);

extern const Provider<std::optional<int>> qorT2KeysModeProvider;
extern const Provider<std::optional<int>> qorHomeLayoutProvider;

}  // namespace zumbralo
