// The texts of the edition switch's banner and replacement dialog: the titles and texts of an
// offered and a forced switch, what a stopped replacement left on the pedal, and the log details a
// user copies for a report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zumbralo/state/nam/nam_edition_switch.h"

namespace zumbralo {

struct NamSwitchTexts {
  std::string title;
  std::string text;
  bool operator==(const NamSwitchTexts&) const = default;
};

// The banner of a switch that is only offered.
NamSwitchTexts namOfferedSwitchTexts(EditionSwitch which);
// The banner of a forced switch; its lead follows whether a backup is offered first.
NamSwitchTexts namForcedResetTexts(EditionSwitch which, bool needsBackup);

// "Empty NAM presets" or "factory presets".
std::string namResetBankName(EditionSwitch which);

// What a stopped replacement left: P01..P(written) replaced, P(touched) sent but not verified, the
// rest untouched. A missing `touched` counts as `written`.
std::string namResetLeftText(EditionSwitch which, int written, std::optional<int> touched);

// What a stopped replacement's "Copy log details" copies: the replacement, the app's build, the
// pedal's version ("?" without one), why it stopped, the counts, and the last 200 lines of the
// controller's log.
struct NamResetReport {
  EditionSwitch which = EditionSwitch::toNam;
  std::string build{};
  std::optional<std::string> pedalVersion{};
  bool cancelled = false;
  std::optional<std::string> message{};
  std::optional<int> written{};
  std::optional<int> touched{};
};
inline constexpr std::size_t kNamResetLogLines = 200;
std::string namResetLogDetails(const NamResetReport& report, const std::vector<std::string>& log);

}  // namespace zumbralo
