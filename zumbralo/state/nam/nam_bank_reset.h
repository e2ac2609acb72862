// Replacing the user presets P01–P50 of a Cinder Vane after a switch of its edition: with 50
// Empty NAM presets after a switch to the NAM edition, with the pedal's own factory presets
// F01–F50 after a switch back. The forced replacement writes them one by one, each read back,
// inside one operation of the Qor controller; the offered one builds a backup file text with the
// new bank for the restore dialog. Also the backup offered before such a change.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/nam/nam_edition_switch.h"

namespace zumbralo {

// How a forced replacement ended. `message` is none when all 50 were written and verified;
// `touched` counts the presets whose write started, `written` those written and verified (always
// P01 up to P(written)).
struct NamResetResult {
  bool cancelled = false;
  std::optional<std::string> message;
  int touched = 0;
  int written = 0;
  bool operator==(const NamResetResult&) const = default;
};

// Each read of a factory preset and each checked write of a user preset.
inline constexpr Millis kNamResetStepLimit{20000};
// A busy controller is asked again this often, this many times (30 s).
inline constexpr Millis kNamResetBusyPause{500};
inline constexpr int kNamResetBusyTries = 60;

// 100 for toNam, 200 for fromNam: reading Fn is step n-1, writing Pn step n-1 + total-50.
int namResetTotal(EditionSwitch change);

// The forced replacement. `isCancelled` is asked before each read and each write, never in the
// middle of one; `progress` hears (text, done, total). On success it removes the pending reset
// and dismisses the switch. Never throws.
QCoro::Task<NamResetResult> namWriteResetBank(ProviderContainer& container, EditionSwitch change,
                                              std::function<bool()> isCancelled,
                                              std::function<void(const std::string&, int, int)> progress);

// F01–F50 read through one controller operation "Reading the factory presets"; none when one is
// missing or the runner refused (its text is in the status line).
QCoro::Task<std::optional<std::vector<Bytes>>> qorReadFactoryBank(ProviderContainer& container);

// The backup file texts of the offered replacement: 50 Empty NAM presets for the running NAM
// firmware ("NAM" without a version text), or the factory records as read.
std::string namEmptyBankBackup(std::optional<std::uint32_t> caps, std::optional<std::string> version);
std::string qorFactoryBankBackup(const std::vector<Bytes>& records, std::optional<std::uint32_t> caps,
                                 std::optional<std::string> version);

// ---- the backup before a switch or a forced replacement ----

enum class NamBackupChoice { backUp, skip, cancel };

// Whether to go on, and the note: the saved file's path, or why there is none.
struct NamSwitchGoOn {
  bool goOn = false;
  std::string note;
  bool operator==(const NamSwitchGoOn&) const = default;
};

// The views of the backup question, which the caller's view gives: the question dialog and the
// backup dialog (each with the phrase), and whether the view is still there. Without a question
// the backup is made (it is the recommended choice); without a backup dialog the pedal is backed
// up with qorBackupNow; without `shown` the view counts as there.
struct NamSwitchBackupViews {
  std::function<QCoro::Task<NamBackupChoice>(std::string phrase)> ask;
  std::function<QCoro::Task<std::optional<std::string>>(std::string phrase)> backUp;
  std::function<bool()> shown;
};

// "Cancel" or a view gone: (false, ""); "Continue without backup": (true, "no backup (skipped by
// the user)"); "Back up": (true, path) once saved, else (false, "").
QCoro::Task<NamSwitchGoOn> namOptionalSwitchBackup(ProviderContainer& container, NamSwitchBackupViews views,
                                                   std::string phrase);

}  // namespace zumbralo
