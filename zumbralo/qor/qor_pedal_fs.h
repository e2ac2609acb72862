// The pedal's own footswitch configuration on firmware that lists the footswitch-mode setting:
// each of the two footswitches gets a Click and a Hold action (a function and its argument, two
// pedal settings each) and an LED colour, or keeps the stock behaviour. Read from the info's
// settings, checked against the table of functions and the arguments each takes, and turned into
// the setting writes that change one action. The settings panel edits it through these; the
// virtual pedal checks its setting writes with the same table.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_setting.h"

namespace zumbralo {

// The four actions, in this order.
enum class QorFsSlot { fs1Click, fs1Hold, fs2Click, fs2Hold };

extern const std::array<QorFsSlot, 4> kQorFsSlots;

// The setting that holds the slot's function, and the one that holds its argument.
QorSetting qorFsFnSetting(QorFsSlot slot);
QorSetting qorFsArgSetting(QorFsSlot slot);

// One action: a function of the pedal's MIDI function numbers (0: the switch's stock behaviour)
// and its argument.
struct QorFsAction {
  int fn = 0;
  int arg = 0;

  bool operator==(const QorFsAction&) const = default;
};

struct QorPedalFs {
  // The footswitch mode is CUSTOM (setting 1), otherwise STOCK.
  bool custom = false;
  // The slots' actions, in QorFsSlot order (not named `slots`, which Qt takes as a keyword). A
  // pair the table does not allow never appears: see fromInfo.
  std::array<QorFsAction, 4> actions{};
  // LED colour 1..7 of FS1 and FS2.
  std::array<int, 2> leds{3, 3};

  // None without an info or when the info does not list the footswitch mode. An unknown
  // function reads as {0, 0}; an argument its function does not take reads as 0; an LED colour
  // that is absent or outside 1..7 reads as 3.
  static std::optional<QorPedalFs> fromInfo(const std::optional<QorInfo>& info);

  const QorFsAction& slot(QorFsSlot which) const { return actions[static_cast<std::size_t>(which)]; }
  // "Pedal FS: CUSTOM" or "Pedal FS: STOCK"
  std::string summary() const;

  bool operator==(const QorPedalFs&) const = default;
};

// Function -> the arguments it takes, for every function a slot may hold except 0.
const std::map<int, std::vector<int>>& qorPedalFsArgs();

// Function 0 takes only argument 0; any other function the arguments of its table row.
bool qorPedalFsPairOk(int fn, int arg);

// The labels of a function's arguments by position in its list of allowed arguments; empty for
// a function without labels (its arguments show as numbers).
const std::vector<std::string>& qorPedalFsArgLabels(int fn);

// The writes that give the slot the new action, function first, each only when the pedal would
// otherwise hold another value: the pedal resets an argument that does not fit a new function.
// The caller sends them in order and stops at the first that fails. Throws ArgumentError for an
// action the pedal refuses, so that no slot is left half changed.
std::vector<std::pair<QorSetting, int>> qorPedalFsSlotWrites(const QorPedalFs& config, QorFsSlot slot,
                                                              QorFsAction action);

}  // namespace zumbralo
