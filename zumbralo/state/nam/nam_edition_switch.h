// The switch of a Cinder Vane between the normal Qor and its NAM edition, as the app finds it:
// which way it went, whether replacing the user presets P01–P50 is forced or only offered, and
// whether a backup is to be offered first. Three things tell: a pending reset that the firmware
// flash stored before it flashed (forced, once the pedal runs the target edition), a bank whose
// presets do not fit the edition (forced, with the backup), and the edition last seen on a pedal
// of the model (offered). Only a change between the normal Qor and the NAM edition is offered:
// a pedal on stock firmware cannot run the replacement, which reads and writes preset records.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QCoroTask>

#include "zumbralo/model/device_model.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/qor_capabilities.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// In this order; stored by the member's name.
enum class PedalEdition { stock, qor, nam };
// "stock", "qor", "nam".
std::string pedalEditionName(PedalEdition edition);
// None for any other text.
std::optional<PedalEdition> pedalEditionFromName(std::string_view name);

// `toNam`: P01–P50 become Empty NAM presets; `fromNam`: they get the factory presets back.
enum class EditionSwitch { toNam, fromNam };

// Not Qor: stock. Qor without an info: none (unknown). Else nam or qor by the info.
std::optional<PedalEdition> pedalEditionOf(bool isQor, const std::optional<QorInfo>& info);
// The forced switch a pending reset names once the pedal runs that edition.
std::optional<EditionSwitch> namForcedResetOf(const std::optional<std::string>& pending, PedalEdition edition);
// toNam: the NAM edition and not one NAM record; fromNam: the normal Qor and every record a NAM
// one; none for an empty list, stock, or a bank partly of each.
std::optional<EditionSwitch> namResetFromRecords(PedalEdition edition, const std::vector<Bytes>& records);
// The switch the edition last stored for the model offers: qor to nam offers toNam, nam to qor
// fromNam; nothing stored, the same edition, or stock on either side offers none.
std::optional<EditionSwitch> namOfferedSwitchOf(std::optional<PedalEdition> stored, PedalEdition now);

// The two per-model preferences of the switch: "pedal_edition_" + model, the edition last seen on
// a real pedal of the model, and "pending_edition_reset_" + model, the target edition of a switch
// flashed from this app whose preset replacement is still due. The appearance preferences keep
// them; they lie a tier above, and the application's entry puts them here.
class NamEditionPrefs {
 public:
  virtual ~NamEditionPrefs() = default;
  virtual std::optional<std::string> pedalEdition(DeviceModel model) const = 0;
  virtual void setPedalEdition(DeviceModel model, const std::string& edition) = 0;
  virtual std::optional<std::string> pendingEditionReset(DeviceModel model) const = 0;
  // None removes it.
  virtual void setPendingEditionReset(DeviceModel model, std::optional<std::string> value) = 0;
};

// Kept in memory for the run unless the application's entry gives the appearance preferences.
extern const Provider<std::shared_ptr<NamEditionPrefs>> namEditionPrefsProvider;

// The pending reset of the Cinder Vane, and its removal; a store that cannot keep the removal is
// logged, the value in memory is gone all the same.
std::optional<std::string> namPendingReset(ProviderContainer& container);
void namClearPendingReset(ProviderContainer& container, DeviceModel model = DeviceModel::cinderVane);

// State: the switch that is offered or forced now, none until one is found.
class NamEditionSwitchNotifier : public Notifier<std::optional<EditionSwitch>> {
 public:
  // The preset check's waits: for a quiet controller, and between runs refused as busy.
  static constexpr Millis kQuietWait{30000};
  static constexpr int kCheckRuns = 10;
  static constexpr Millis kBusyPause{2000};

  NamEditionSwitchNotifier();
  ~NamEditionSwitchNotifier() override;

  std::optional<EditionSwitch> build(Ref& ref) override;

  // None, with both flags false and no stop reason; the preferences stay as they are.
  void dismiss();
  // Shows the switch with its two flags (the backup flag first, then the forced one).
  void publish(EditionSwitch change, bool forced, bool needsBackup);

  // The controller's capabilities or probing flag changed.
  void _seen(const std::optional<QorCapabilities>& caps, bool probing);
  // The preset check itself; gives up without a result when the pedal goes or a switch flash
  // takes the reset. Never throws.
  QCoro::Task<void> _checkRecordsNow(PedalEdition edition);

 private:
  bool _switchOwnsReset();
  void _checkRecords(const QorCapabilities& caps, PedalEdition edition);

  std::shared_ptr<Clock> clock_;
  // The capabilities the preset check last started for.
  std::optional<QorCapabilities> checked_;
  std::optional<std::pair<std::optional<QorCapabilities>, bool>> lastSeen_;
  std::unique_ptr<Timer> firstSeen_;
  std::vector<std::unique_ptr<Timer>> checks_;
};

extern const NotifierProvider<NamEditionSwitchNotifier> namEditionSwitchProvider;

// The replacement is forced: it runs by itself, without "Not now".
extern const StateProvider<bool> namEditionResetForcedProvider;
// A backup is offered before the forced replacement.
extern const StateProvider<bool> namEditionResetNeedsBackupProvider;
// A firmware flash that switches the edition is being prepared or runs (the flash dialog sets it).
extern const StateProvider<bool> namSwitchInProgressProvider;
// The preset check also runs with a virtual pedal; false in the application.
extern const Provider<bool> namRecordsCheckInDemoProvider;
// The replacement dialog is running a replacement.
extern const StateProvider<bool> namForcedResetActiveProvider;
// Why the last forced replacement stopped.
extern const StateProvider<std::optional<std::string>> namForcedResetStoppedProvider;

}  // namespace zumbralo
