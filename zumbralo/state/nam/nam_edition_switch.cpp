/*
 * Decides from the connected pedal's capabilities whether its user presets are due for
 * replacement, and publishes the answer as a forced or an offered switch. Changes of the
 * controller state reach _seen, which works out the edition, compares it with the stored
 * preferences and either publishes at once or schedules a read of the preset records. That read
 * runs later as a controller operation, and its result is dropped if the pedal, the edition or the
 * published switch has changed by then.
 */
#include "zumbralo/state/nam/nam_edition_switch.h"

#include <algorithm>
#include <map>
#include <utility>

#include "zumbralo/model/nam_backup_section.h"
#include "zumbralo/model/nam_edition.h"
#include "zumbralo/backup/qor_backup_runner.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"

namespace zumbralo {

namespace {

class MemoryNamEditionPrefs final : public NamEditionPrefs {
 public:
  std::optional<std::string> pedalEdition(DeviceModel model) const override {
    const auto it = editions_.find(model);
    return it == editions_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void setPedalEdition(DeviceModel model, const std::string& edition) override { editions_[model] = edition; }
  std::optional<std::string> pendingEditionReset(DeviceModel model) const override {
    const auto it = pending_.find(model);
    // The mapped value is itself optional, so an entry that was cleared reads the same as a model
    // without an entry.
    return it == pending_.end() ? std::nullopt : it->second;
  }
  void setPendingEditionReset(DeviceModel model, std::optional<std::string> value) override {
    pending_[model] = std::move(value);
  }

 private:
  std::map<DeviceModel, std::string> editions_;
  std::map<DeviceModel, std::optional<std::string>> pending_;
};

// P01 alone tells whether the bank can need a reset; only then are the other 49 read.
QCoro::Task<QorOpResult> checkRecordsOp(QorOps& ops, QorCapabilities caps, std::shared_ptr<Clock> clock,
                                        QorSessionLog log, PedalEdition edition,
                                        std::shared_ptr<std::vector<Bytes>> records) {
  QorBackupRunner runner(ops, std::move(clock), std::move(caps), std::move(log));
  // Both end the operation successfully: a bank that cannot be read is no failure of the pedal.
  const QorOpResult notChecked{true, std::string("Presets of the pedal not checked"), std::nullopt, QorOpCode::done};
  const QorOpResult checked{true, std::string("Presets of the pedal checked"), std::nullopt, QorOpCode::done};
  std::optional<Bytes> first = co_await runner.readRecord(0);
  // Ends with ok set, so the caller does not retry; it sees from the short list that there is no
  // verdict.
  if (!first) co_return notChecked;
  records->push_back(std::move(*first));
  // One record can rule a reset out but not prove it: a NAM record in P01 on the NAM edition, or
  // another kind on the normal Qor, already breaks the rule that all 50 must misfit. The list then
  // stays at one record.
  if (!namResetFromRecords(edition, *records)) co_return checked;
  for (int index = 1; index < 50; ++index) {
    std::optional<Bytes> record = co_await runner.readRecord(index);
    if (!record) co_return notChecked;
    records->push_back(std::move(*record));
  }
  co_return checked;
}

// The family the pedal announces wins over the one held by the provider.
DeviceModel familyOf(ProviderContainer& c, const QorCapabilities& caps) {
  return qorAnnouncedFamily(caps.info).value_or(c.read(qorDeviceFamilyProvider));
}

// Long names alone are enough, so a pedal can count as Qor while its info, and with it its
// edition, is still unknown.
bool isQorCaps(const QorCapabilities& caps) { return caps.longNames || caps.info.has_value(); }

}  // namespace

// These texts go into the preferences and are compared with the pending reset, so a changed
// spelling would make values already stored unrecognised.
std::string pedalEditionName(PedalEdition edition) {
  switch (edition) {
    case PedalEdition::stock: return "stock";
    case PedalEdition::qor: return "qor";
    case PedalEdition::nam: return "nam";
  }
  return "stock";
}

std::optional<PedalEdition> pedalEditionFromName(std::string_view name) {
  // A new edition must be added to this list too, or its stored name reads back as none.
  for (const PedalEdition e : {PedalEdition::stock, PedalEdition::qor, PedalEdition::nam}) {
    if (pedalEditionName(e) == name) return e;
  }
  return std::nullopt;
}

std::optional<PedalEdition> pedalEditionOf(bool isQor, const std::optional<QorInfo>& info) {
  if (!isQor) return PedalEdition::stock;
  // Taking qor as a default here would let _seen store it, and a pedal last stored as nam would be
  // offered fromNam by mistake.
  if (!info) return std::nullopt;
  return namEngineOf(info) ? PedalEdition::nam : PedalEdition::qor;
}

std::optional<EditionSwitch> namForcedResetOf(const std::optional<std::string>& pending, PedalEdition edition) {
  // A pending "nam" on a pedal still running qor gives none and stays stored until the pedal comes
  // back with the target edition.
  if (!pending || *pending != pedalEditionName(edition)) return std::nullopt;
  switch (edition) {
    case PedalEdition::nam: return EditionSwitch::toNam;
    case PedalEdition::qor: return EditionSwitch::fromNam;
    case PedalEdition::stock: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<EditionSwitch> namResetFromRecords(PedalEdition edition, const std::vector<Bytes>& records) {
  // Without the check for an empty list, zero NAM records would satisfy both tests below: 0 == 0
  // on the NAM edition and 0 == size on the normal Qor.
  if (records.empty() || edition == PedalEdition::stock) return std::nullopt;
  const auto nam = static_cast<std::size_t>(
      std::count_if(records.begin(), records.end(), [](const Bytes& r) { return namRecordIsNam(r); }));
  // A single fitting preset protects the bank: 1 NAM record of 50 on the NAM edition gives none,
  // and so do 49 of 50 on the normal Qor.
  if (edition == PedalEdition::nam && nam == 0) return EditionSwitch::toNam;
  if (edition == PedalEdition::qor && nam == records.size()) return EditionSwitch::fromNam;
  return std::nullopt;
}

std::optional<EditionSwitch> namOfferedSwitchOf(std::optional<PedalEdition> stored, PedalEdition now) {
  if (!stored || *stored == now) return std::nullopt;
  if (*stored == PedalEdition::qor && now == PedalEdition::nam) return EditionSwitch::toNam;
  if (*stored == PedalEdition::nam && now == PedalEdition::qor) return EditionSwitch::fromNam;
  return std::nullopt;
}

const Provider<std::shared_ptr<NamEditionPrefs>> namEditionPrefsProvider(
    "namEditionPrefsProvider", [](Ref&) -> std::shared_ptr<NamEditionPrefs> { return std::make_shared<MemoryNamEditionPrefs>(); });

std::optional<std::string> namPendingReset(ProviderContainer& container) {
  return container.read(namEditionPrefsProvider)->pendingEditionReset(DeviceModel::cinderVane);
}

void namClearPendingReset(ProviderContainer& container, DeviceModel model) {
  container.read(namEditionPrefsProvider)->setPendingEditionReset(model, std::nullopt);
}

const StateProvider<bool> namEditionResetForcedProvider("namEditionResetForcedProvider", false);
const StateProvider<bool> namEditionResetNeedsBackupProvider("namEditionResetNeedsBackupProvider", false);
const StateProvider<bool> namSwitchInProgressProvider("namSwitchInProgressProvider", false);
const Provider<bool> namRecordsCheckInDemoProvider("namRecordsCheckInDemoProvider", [](Ref&) { return false; });
const StateProvider<bool> namForcedResetActiveProvider("namForcedResetActiveProvider", false);
const StateProvider<std::optional<std::string>> namForcedResetStoppedProvider("namForcedResetStoppedProvider",
                                                                             std::optional<std::string>());

const NotifierProvider<NamEditionSwitchNotifier> namEditionSwitchProvider("namEditionSwitchProvider");

NamEditionSwitchNotifier::NamEditionSwitchNotifier() = default;
NamEditionSwitchNotifier::~NamEditionSwitchNotifier() = default;

std::optional<EditionSwitch> NamEditionSwitchNotifier::build(Ref& ref) {
  clock_ = ref.read(clockProvider);
  checked_.reset();
  lastSeen_.reset();
  ref.listen(qorControllerProvider, [this](const QorState*, const QorState& now) {
    std::pair<std::optional<QorCapabilities>, bool> pair{now.caps, now.probing};
    // Lets through only changes of the capabilities or the probing flag. Otherwise another state
    // change could publish a dismissed switch again while its pending reset is still stored.
    if (lastSeen_ && *lastSeen_ == pair) return;
    lastSeen_ = pair;
    _seen(pair.first, pair.second);
  });
  const QorState now = ref.read(qorControllerProvider);
  lastSeen_ = std::pair<std::optional<QorCapabilities>, bool>{now.caps, now.probing};
  firstSeen_.reset();
  // A pedal may already be connected when this is built. The timer puts _seen after build, whose
  // returned none is the initial state, and it uses the newest pair at that moment.
  if (now.caps) {
    firstSeen_ = std::make_unique<Timer>(*clock_);
    firstSeen_->start(Millis(0), [this] {
      if (lastSeen_) _seen(lastSeen_->first, lastSeen_->second);
    });
  }
  return std::nullopt;
}

// The record of checked capabilities stays, so the same connection does not start another preset
// check after a dismissal.
void NamEditionSwitchNotifier::dismiss() {
  ProviderContainer& c = container();
  setState(std::nullopt);
  c.set(namForcedResetStoppedProvider, std::optional<std::string>());
  c.set(namEditionResetForcedProvider, false);
  c.set(namEditionResetNeedsBackupProvider, false);
}

void NamEditionSwitchNotifier::publish(EditionSwitch change, bool forced, bool needsBackup) {
  ProviderContainer& c = container();
  // Both flags are set before the state, so whoever reacts to the new switch already reads the
  // flags that belong to it.
  c.set(namEditionResetNeedsBackupProvider, needsBackup);
  c.set(namEditionResetForcedProvider, forced);
  setState(change);
}

// True while a flash is under way or its reset is still pending; a bank that does not fit the
// edition is then expected, and the preset check must not publish a second replacement for it.
bool NamEditionSwitchNotifier::_switchOwnsReset() {
  ProviderContainer& c = container();
  return c.read(namSwitchInProgressProvider) || namPendingReset(c).has_value();
}

void NamEditionSwitchNotifier::_seen(const std::optional<QorCapabilities>& caps, bool probing) {
  if (!caps) {
    // A disconnect: the next pedal, even the same one, is checked again.
    checked_.reset();
    setState(std::nullopt);
    return;
  }
  // The end of probing changes the watched pair, so this is called again with the finished
  // capabilities.
  if (probing) return;
  ProviderContainer& c = container();
  const bool virtualPedal = c.read(qorDemoProvider).has_value();
  if (familyOf(c, *caps) != DeviceModel::cinderVane) return;
  const std::optional<PedalEdition> edition = pedalEditionOf(isQorCaps(*caps), caps->info);
  if (!edition) return;
  const std::shared_ptr<NamEditionPrefs> prefs = c.read(namEditionPrefsProvider);
  const std::optional<EditionSwitch> forced =
      namForcedResetOf(prefs->pendingEditionReset(DeviceModel::cinderVane), *edition);
  if (!forced && c.read(connectionStateProvider) && (!virtualPedal || c.read(namRecordsCheckInDemoProvider))) {
    if (_switchOwnsReset()) {
      // Marks these capabilities as checked without reading, so the preset check does not start
      // for them later in this connection, even once the pending reset is gone.
      checked_ = *caps;
    } else {
      _checkRecords(*caps, *edition);
    }
  }
  // A virtual pedal gets no offer and does not touch the stored edition, which describes a real
  // one.
  if (!forced && virtualPedal) return;
  // Must be read before the store below, which would make the old and new edition equal and
  // suppress the offer.
  const std::optional<std::string> storedText = prefs->pedalEdition(DeviceModel::cinderVane);
  const std::optional<PedalEdition> stored = storedText ? pedalEditionFromName(*storedText) : std::nullopt;
  // Stored before anything is published, so an offer comes once per change: with "qor" stored and
  // a NAM pedal, "nam" is written and toNam offered, and the next connection finds nothing to
  // offer.
  if (stored != edition && !virtualPedal) prefs->setPedalEdition(DeviceModel::cinderVane, pedalEditionName(*edition));
  if (forced) {
    publish(*forced, true, false);
    return;
  }
  if (const std::optional<EditionSwitch> offered = namOfferedSwitchOf(stored, *edition)) publish(*offered, false, false);
}

void NamEditionSwitchNotifier::_checkRecords(const QorCapabilities& caps, PedalEdition edition) {
  if (checked_ == caps || edition == PedalEdition::stock) return;
  checked_ = caps;
  // The timer lets the current state notification finish before a controller operation is started
  // from it.
  auto timer = std::make_unique<Timer>(*clock_);
  timer->start(Millis(0), [this, edition] { zumbralo::detach(_checkRecordsNow(edition), "NAM preset check"); });
  // Timers of checks that have started are dropped with the next one.
  checks_.erase(std::remove_if(checks_.begin(), checks_.end(), [](const auto& t) { return !t->isActive(); }),
                checks_.end());
  checks_.push_back(std::move(timer));
}

QCoro::Task<void> NamEditionSwitchNotifier::_checkRecordsNow(PedalEdition edition) {
  // Token and clock are kept in the coroutine itself, because the notifier may go away during a
  // wait.
  const LiveToken alive = mounted();
  const std::shared_ptr<Clock> clock = clock_;
  // Gives up while the pedal is gone or a switch flash owns the reset.
  const auto givesUp = [this] { return !container().read(qorControllerProvider).caps || _switchOwnsReset(); };
  try {
    if (givesUp()) co_return;
    // Past the wait the controller's runner refuses what it cannot take, and the runs below try
    // again.
    QCoro::Task<std::optional<bool>> quiet =
        withTimeout(*clock, kQuietWait, container().notifier(qorControllerProvider).whenIdle());
    (void)co_await whileAlive(alive, std::move(quiet));
    // Asked again because up to 30 s may have passed, in which the pedal can go or a flash can
    // begin.
    if (givesUp()) co_return;
    // Shared with the operation, which may still be adding records after this coroutine has ended.
    auto records = std::make_shared<std::vector<Bytes>>();
    for (int run = 0; run < kCheckRuns; ++run) {
      // Records left from an earlier run would spoil the count of exactly 50 tested below.
      records->clear();
      QorController& controller = container().notifier(qorControllerProvider);
      QorOp op = [clock, log = controller.logger(), edition, records](QorOps& ops, QorCapabilities caps) {
        return checkRecordsOp(ops, std::move(caps), clock, log, edition, records);
      };
      QCoro::Task<QorOpResult> checking = controller.runQorOp("Checking the presets", std::move(op));
      const QorOpResult result = co_await whileAlive(alive, std::move(checking));
      // Only a busy refusal is worth another run. With 10 runs there are at most 9 pauses of 2 s,
      // as the last run leaves without one.
      if (result.ok || result.code != QorOpCode::busy || run + 1 == kCheckRuns) break;
      co_await whileAlive(alive, clock->sleep(kBusyPause));
    }
    // Fewer than 50 means that P01 already ruled out a reset, a read failed or the operation did
    // not run.
    if (records->size() != 50) co_return;
    const QorState s = container().read(qorControllerProvider);
    // The records were read for one edition; if the pedal now runs another or is gone, they say
    // nothing about it.
    if (!s.caps || pedalEditionOf(s.isQor(), s.caps->info) != edition) co_return;
    const std::optional<EditionSwitch> change = namResetFromRecords(edition, *records);
    // A switch published meanwhile, such as the offer _seen makes right after scheduling this
    // check, is left in place.
    if (!change || state().has_value() || _switchOwnsReset()) co_return;
    publish(*change, true, true);
  } catch (...) {
    // A check that fails, or whose notifier went, publishes nothing; the next connection checks
    // again.
  }
}

}  // namespace zumbralo
