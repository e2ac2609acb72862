// The edition switch's tests: a virtual pedal as the wire behind a filter that can take chosen
// frames in the pedal's place, its bank of user presets filled with NAM or normal records, the
// switch's two preferences, and a controller that can be kept busy for a while.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/state/nam/nam_store_env.h"
#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/backup/qor_backup_runner.h"
#include "zumbralo/qor/demo/qor_mock_variant.h"
#include "zumbralo/state/nam/nam_edition_switch.h"

namespace zumbralo::testing {

// A NAM record (NAM Boost in DRV, a model in the Clone position), or a normal one made from it.
inline Bytes namBankRecord(int k) { return namFactoryRecord(k, false).encode(); }
inline Bytes normalBankRecord(int k) {
  const QorPresetRecord nam = namFactoryRecord(k, false);
  std::vector<std::uint32_t> ids = nam.ids();
  ids[2] = 0x01000001;
  ids[9] = 0;
  return nam.copyWith({.ids = ids}).encode();
}

inline QCoro::Task<QorOpResult> busyFor(QorOps&, QorCapabilities, std::shared_ptr<Clock> clock, Millis time) {
  co_await clock->sleep(time);
  co_return QorOpResult{true, "done", std::nullopt, QorOpCode::done};
}

inline QCoro::Task<std::optional<Bytes>> readRecordOn(std::shared_ptr<QorSession> session, std::shared_ptr<Clock> clock,
                                                     int index) {
  QorBackupRunner runner(*session, std::move(clock));
  co_return co_await runner.readRecord(index);
}

class NamSwitchEnv : public QorControllerEnv {
 protected:
  // The variant's pedal behind the filter, the container with the switch's state built.
  void open(QorMockVariant variant, bool demo = false, bool watching = true) {
    pedalOf = create(variant, clock);
    filter = std::make_shared<FilterWire>(pedalOf, clock);
    openWires(filter, filter);
    container->set(connectionStateProvider, true);
    // A pedal without an info is told by its name: this one is a Cinder Vane.
    container->set(detectedDeviceModelProvider, DeviceModel::cinderVane);
    if (demo) container->set(qorDemoProvider, std::optional<QorMockVariant>(variant));
    if (watching) (void)container->read(namEditionSwitchProvider);
  }
  NamEditionPrefs& prefs() { return *container->read(namEditionPrefsProvider); }
  std::optional<std::string> stored() { return prefs().pedalEdition(DeviceModel::cinderVane); }

  // Stores the 50 user presets: NAM ones where `nam` says so.
  void fillBank(const std::vector<bool>& nam) {
    for (int k = 0; k < 50; ++k) storeRecord(k, nam[static_cast<std::size_t>(k)] ? namBankRecord(k) : normalBankRecord(k));
  }
  void fillBank(bool nam) { fillBank(std::vector<bool>(50, nam)); }
  void storeRecord(int index, const Bytes& record) { QorControllerEnv::storeRecord(*pedalOf, index, record); }
  // What the pedal answers a 12 4F read of the record index with.
  std::optional<Bytes> recordOn(int index) {
    auto session = std::make_shared<QorSession>(QorSession::forLink(filter, clock, QorLinkTiming::usb()));
    auto read = begin(readRecordOn(session, clock, index));
    EXPECT_TRUE(test_support::runUntil(*clock, [&] { return read->done; }, 60s));
    return read->value ? *read->value : std::nullopt;
  }

  void detect() {
    auto done = begin(controller().detect());
    ASSERT_TRUE(test_support::runUntil(*clock, [&] { return done->done; }, 60s));
  }
  // Detects and lets the preset check run to its end.
  void connectAndSettle(std::chrono::seconds settle = 120s) {
    detect();
    clock->advance(settle);
  }

  // Keeps the controller's runner busy with an operation of that length.
  std::shared_ptr<Outcome<QorOpResult>> keepBusy(Millis time) {
    QorOp op = [clock = std::shared_ptr<Clock>(clock), time](QorOps& ops, QorCapabilities caps) {
      return busyFor(ops, std::move(caps), clock, time);
    };
    return begin(controller().runQorOp("Something long", std::move(op)));
  }

  int recordReads() {
    int n = 0;
    for (int k = 0; k < 100; ++k) n += filter->sentCount(namPresetScanRequest(k));
    return n;
  }

  std::optional<EditionSwitch> shown() { return container->read(namEditionSwitchProvider); }
  bool forced() { return container->read(namEditionResetForcedProvider); }
  bool needsBackup() { return container->read(namEditionResetNeedsBackupProvider); }

  std::shared_ptr<MockQorPedal> pedalOf;
  std::shared_ptr<FilterWire> filter;
};

}  // namespace zumbralo::testing
