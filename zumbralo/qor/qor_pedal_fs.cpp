/*
 * Translates between the flat setting values of a QorInfo and a footswitch configuration of four
 * actions and two LED colours. One table of functions and arguments decides what is valid: reading
 * replaces values outside it with defaults, while preparing a change refuses them with an
 * exception. Nothing is sent from here; a change comes back as an ordered list of setting writes.
 */
#include "zumbralo/qor/qor_pedal_fs.h"

#include <algorithm>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"

namespace zumbralo {
namespace {

constexpr int kFsModeSetting = 25;
// Index 0 belongs to FS1 and index 1 to FS2, matching QorPedalFs::leds.
constexpr int kLedSettings[2] = {34, 35};
constexpr int kDefaultLed = 3;

struct SlotSettings {
  QorSetting fn;
  QorSetting arg;
};

// Indexed by the numeric value of QorFsSlot, so the rows must keep the order of that enum.
constexpr SlotSettings kSlotSettings[4] = {
    {QorSetting::fs1ClickFn, QorSetting::fs1ClickArg},
    {QorSetting::fs1HoldFn, QorSetting::fs1HoldArg},
    {QorSetting::fs2ClickFn, QorSetting::fs2ClickArg},
    {QorSetting::fs2HoldFn, QorSetting::fs2HoldArg},
};

// Includes `last`: upTo(1) gives {0, 1}.
std::vector<int> upTo(int last) {
  std::vector<int> args;
  for (int a = 0; a <= last; ++a) args.push_back(a);
  return args;
}

}  // namespace

const std::array<QorFsSlot, 4> kQorFsSlots = {QorFsSlot::fs1Click, QorFsSlot::fs1Hold, QorFsSlot::fs2Click,
                                              QorFsSlot::fs2Hold};

QorSetting qorFsFnSetting(QorFsSlot slot) { return kSlotSettings[static_cast<int>(slot)].fn; }

QorSetting qorFsArgSetting(QorFsSlot slot) { return kSlotSettings[static_cast<int>(slot)].arg; }

// Every row contains 0, and a new row must too, because fromInfo() and qorPedalFsSlotWrites() fall
// back to argument 0. Function 0 has no row; qorPedalFsPairOk() handles it by itself. Function 20
// skips argument 1.
const std::map<int, std::vector<int>>& qorPedalFsArgs() {
  static const std::map<int, std::vector<int>> table = {
      {1, upTo(99)}, {2, upTo(1)},  {3, upTo(1)},  {4, {0}},     {5, {0}},        {6, upTo(8)},
      {7, {0}},      {8, upTo(4)},  {10, {0}},     {11, upTo(1)}, {12, upTo(8)},  {13, upTo(1)},
      {14, upTo(2)}, {19, {0}},     {20, {0, 2, 3, 4}},           {24, upTo(2)},  {25, upTo(2)},
  };
  return table;
}

// A function without a row is refused with any argument: (9, 0) fails, (20, 4) passes and (20, 1)
// does not.
bool qorPedalFsPairOk(int fn, int arg) {
  if (fn == 0) return arg == 0;
  const auto& table = qorPedalFsArgs();
  const auto it = table.find(fn);
  return it != table.end() && std::find(it->second.begin(), it->second.end(), arg) != it->second.end();
}

// Look a label up by the argument's position, not its value: for function 20, argument 2 sits at
// position 1 and is "PRESET". A change to a row of qorPedalFsArgs() therefore needs the same
// change here.
const std::vector<std::string>& qorPedalFsArgLabels(int fn) {
  static const std::map<int, std::vector<std::string>> labels = [] {
    std::vector<std::string> presets;
    for (int n = 0; n < 100; ++n) presets.push_back(qorPresetLabel(n));
    return std::map<int, std::vector<std::string>>{
        {1, presets},
        {2, {"Bank −", "Bank +"}},
        {3, {"Preset −1", "Preset +1"}},
        {6, qorTapArgNames(true)},
        {8, {"Rec / overdub", "Play / stop", "Clear", "Rec / Play / Overdub", "Stop"}},
        {11, {"Window", "Play / stop"}},
        {12, {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"}},
        {13, {"FS1", "FS2"}},
        {14, {"BASE ↔ SC1", "BASE ↔ SC2", "BASE"}},
        {20, {"Cycle PRESET → STOMP → SCENE", "PRESET", "STOMP", "SCENE"}},
        {24, {"DLY", "FX1", "FX2"}},
        {25, {"Shorter", "Longer", "Back to the preset note"}},
    };
  }();
  // Static, because the function returns a reference that has to stay valid after the call.
  static const std::vector<std::string> none;
  const auto it = labels.find(fn);
  return it == labels.end() ? none : it->second;
}

std::optional<QorPedalFs> QorPedalFs::fromInfo(const std::optional<QorInfo>& info) {
  if (!info) return std::nullopt;
  const std::optional<int> mode = info->setting(kFsModeSetting);
  if (!mode) return std::nullopt;
  QorPedalFs config;
  config.custom = *mode == 1;
  for (const QorFsSlot slot : kQorFsSlots) {
    const int fn = info->setting(id(qorFsFnSetting(slot))).value_or(0);
    const int arg = info->setting(id(qorFsArgSetting(slot))).value_or(0);
    QorFsAction& action = config.actions[static_cast<std::size_t>(slot)];
    // An unknown function leaves the default {0, 0} in place, argument included. A known one is
    // kept even if its argument does not fit: 20 with 1 reads as {20, 0}.
    if (fn != 0 && qorPedalFsArgs().contains(fn)) action = {fn, qorPedalFsPairOk(fn, arg) ? arg : 0};
  }
  for (std::size_t i = 0; i < 2; ++i) {
    const int led = info->setting(kLedSettings[i]).value_or(kDefaultLed);
    config.leds[i] = led >= 1 && led <= 7 ? led : kDefaultLed;
  }
  return config;
}

std::string QorPedalFs::summary() const { return std::string("Pedal FS: ") + (custom ? "CUSTOM" : "STOCK"); }

std::vector<std::pair<QorSetting, int>> qorPedalFsSlotWrites(const QorPedalFs& config, QorFsSlot slot,
                                                              QorFsAction action) {
  // Checked before any write is listed, so a refused action yields no partial list.
  if (!qorPedalFsPairOk(action.fn, action.arg)) {
    throw ArgumentError("action", "function " + std::to_string(action.fn) + " does not take argument " +
                                      std::to_string(action.arg));
  }
  const QorFsAction& current = config.slot(slot);
  std::vector<std::pair<QorSetting, int>> writes;
  if (action.fn != current.fn) writes.emplace_back(qorFsFnSetting(slot), action.fn);
  // The argument the pedal holds once the function is written. From {8, 4} to {14, 2}, 4 does not
  // fit function 14 and becomes 0, so both settings are written; from {8, 2} the 2 still fits and
  // the function alone suffices. This holds only while `config` matches the pedal. An unchanged
  // action gives an empty list.
  const int kept = action.fn == current.fn || qorPedalFsPairOk(action.fn, current.arg) ? current.arg : 0;
  if (action.arg != kept) writes.emplace_back(qorFsArgSetting(slot), action.arg);
  return writes;
}

}  // namespace zumbralo
