/*
 * Builds the wording of a switch between the two editions from a few values, without touching the
 * pedal or any stored state. The banner functions pick a fixed title and text by direction. The
 * text about a stopped replacement comes from two counts: presets verified and presets sent. The
 * log details join a report with the tail of a log, and the bank name is shared so that both name
 * the same presets.
 */
#include "zumbralo/ui/qor/nam_switch_texts.h"

#include "zumbralo/protocol/text.h"

namespace zumbralo {

NamSwitchTexts namOfferedSwitchTexts(EditionSwitch which) {
  if (which == EditionSwitch::fromNam) {
    return {"You left the NAM Qor: reinstall the factory presets?",
            "P01–P50 still hold NAM Qor presets, which do not play on this firmware. Copy the factory presets F01–F50 "
            "into P01–P50 (the app backs up the pedal as it is first). Or restore the backup you made before switching "
            "to the NAM Qor."};
  }
  return {"You switched to the NAM Qor: clear the User presets?",
          "P01–P50 still hold the presets of the firmware you had before. They were not made for the NAM Qor and do "
          "not play correctly here. Clear all 50: each becomes an Empty NAM preset (the demo model, clean). The app "
          "backs up the pedal as it is first."};
}

NamSwitchTexts namForcedResetTexts(EditionSwitch which, bool needsBackup) {
  const bool toNam = which == EditionSwitch::toNam;
  // Ends in a colon because both returns below continue it. Towards NAM without a backup question
  // it reads "The backup made before the switch holds your old presets: restore it when you go
  // back to the normal Qor."
  const std::string lead =
      needsBackup ? "First the app offers a backup of the pedal as it is (recommended; you choose where to save it): "
                  : std::string("The backup made before the switch holds your ") + (toNam ? "old" : "NAM") + " presets: ";
  if (toNam) {
    return {"NAM Qor installed: replacing your presets with Empty NAM presets",
            "P01–P50 are being replaced by 50 Empty NAM presets (the demo model, clean), each written and read back. " +
                lead + "restore it when you go back to the normal Qor."};
  }
  return {"Normal Qor installed: putting the factory presets back",
          "P01–P50 are being replaced by the factory presets F01–F50 of this firmware, each written and read back. " +
              lead + "restore it when you go back to the NAM Qor."};
}

std::string namResetBankName(EditionSwitch which) {
  return which == EditionSwitch::toNam ? "Empty NAM presets" : "factory presets";
}

std::string namResetLeftText(EditionSwitch which, int written, std::optional<int> touched) {
  const int sent = touched.value_or(written);
  // Comes first so that the later branches can count on `written` being under 50, whatever
  // `touched` says.
  if (written >= 50) return "All 50 presets were written.";
  if (written == 0 && sent == 0) return "Nothing was written: P01–P50 still hold your old presets.";
  // With 12 written and 13 touched: P01–P12 are already replaced, P13 did not match, P14–P50 still
  // hold the old presets. With 0 and 1, it opens with "No preset was verified." and goes on with
  // P01 and P02–P50.
  std::string text = written > 0 ? "P01–P" + twoDigits(written) + " are already " + namResetBankName(which) + "."
                                 : std::string("No preset was verified.");
  if (sent > written) text += " P" + twoDigits(sent) + " was written but its read-back did not match.";
  if (sent < 50) {
    // After 49 only one slot is left, so a range would read "P50–P50".
    text += sent == 49 ? std::string(" P50 still holds your old preset.")
                       : " P" + twoDigits(sent + 1) + "–P50 still hold your old presets.";
  }
  return text;
}

std::string namResetLogDetails(const NamResetReport& report, const std::vector<std::string>& log) {
  std::vector<std::string> lines{
      "Helvaran Qor: replacing the presets with " + namResetBankName(report.which),
      "build: " + report.build,
      "pedal: " + report.pedalVersion.value_or("?"),
      "stopped: " + (report.cancelled ? std::string("cancelled by the user") : report.message.value_or("")),
      "written and verified: " + std::to_string(report.written.value_or(0)) +
          " of 50 (sent: " + std::to_string(report.touched.value_or(0)) + ")",
      "",
      "== Qor log (last lines) ==",
  };
  // The sizes are unsigned, so subtracting from a shorter log would wrap. 250 lines start at index
  // 50; 200 or fewer start at 0.
  const std::size_t from = log.size() > kNamResetLogLines ? log.size() - kNamResetLogLines : 0;
  lines.insert(lines.end(), log.begin() + static_cast<std::ptrdiff_t>(from), log.end());
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace zumbralo
