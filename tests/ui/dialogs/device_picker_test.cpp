/*
 * Checks the device picker from its row-building functions up to a finished pick, with fake MIDI
 * and Bluetooth clients and preferences kept in memory. The fixture hands the fakes to a
 * ProviderContainer, pick() starts the picker as a task, and the tests then send mouse and key
 * events to its widgets in a KitWindow. Container and window share one virtual clock, so advancing
 * the window also carries the scans and the connection forward. The transport kind and the fakes'
 * scripts have to be in place before the scan that should see them.
 */
#include "zumbralo/ui/dialogs/device_picker.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QTest>

#include "tests/support/clock_environment.h"
#include "tests/support/fake_client_factory.h"
#include "tests/support/task_outcome.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/device/ble_midi_transport.h"
#include "zumbralo/platform/fake_ble_central.h"
#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/state/connection_prefs.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_pieces.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// The two flags of a device are its inputs and its outputs. A row is usable when both are set:
// "Keys" with true, false reads "input only" and stays unusable. USB rows have no id, so the last
// field is empty.
TEST(DeviceRows, UsbDevicesAreUsableOnlyWithInputsAndOutputs) {
  const std::vector<DevRow> rows = usbDeviceRows({{"Cinder Vane", true, true}, {"Keys", true, false},
                                                  {"Synth", false, true}, {"Nothing", false, false}});
  const std::vector<DevRow> expected{
      {"Cinder Vane", "USB MIDI · in + out", true, true, std::nullopt},
      {"Keys", "input only", false, true, std::nullopt},
      {"Synth", "output only", false, true, std::nullopt},
      {"Nothing", "output only", false, true, std::nullopt},
  };
  EXPECT_EQ(rows, expected);
}

// A scanned device with an empty name still gets a row, but an unusable one. The row keeps the
// empty name; the words "(unnamed)" appear only in the text the dialog shows for it.
TEST(DeviceRows, BleDevicesCarryTheirScannedIdAndNeedAName) {
  const std::vector<DevRow> rows = bleDeviceRows({{"Cinder Vane", "AA:01", -40}, {"", "BB:02", -71}});
  const std::vector<DevRow> expected{
      {"Cinder Vane", "AA:01   rssi -40", true, false, std::string("AA:01")},
      {"", "BB:02   rssi -71", false, false, std::string("BB:02")},
  };
  EXPECT_EQ(rows, expected);
}

// The picker over fake MIDI and Bluetooth clients, with the connection preferences in memory.
class DevicePickerTest : public ::testing::Test {
 protected:
  // Members would be destroyed in this order anyway, but the clock has to run after the window and
  // the container are gone and while the fakes and preferences still exist. That lets tasks left
  // over from a test wind down without touching dead members.
  ~DevicePickerTest() override {
    w.reset();
    container.reset();
    test_support::runUntilIdle(clock);
  }

  void SetUp() override {
    // midiFails is read when the script runs, not here, so a test can set it after SetUp and flip
    // it between two scans.
    midi.script = [this](FakeMidiPortClient& client) {
      if (midiFails) client.setListing(FakeMidiPortClient::Listing::fail);
      client.addDevice("Cinder Vane", "cv", 1, 1);
      client.addDevice("Keys", "keys", 1, 0);
    };
    // The first two share a name and differ in id and strength, so a pick by name could not tell
    // them apart. The third has no name. Sorted by strength, -40, -60 and -80 become rows 0, 1 and
    // 2.
    ble.script = [](FakeBleCentral& central) {
      central.addDevice({"AA:01", "Cinder Vane", {BleMidiUuids::service}, {BleMidiUuids::service}, -40, Millis(100)});
      central.addDevice({"BB:02", "Cinder Vane", {BleMidiUuids::service}, {BleMidiUuids::service}, -60, Millis(200)});
      central.addDevice({"CC:03", std::nullopt, {BleMidiUuids::service}, {BleMidiUuids::service}, -80, Millis(300)});
    };
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(sharedClock),
        midiPortClientProvider.overrideWithValue(midi.factory()),
        bleCentralProvider.overrideWithValue(ble.factory()),
        connectionPrefsProvider.overrideWithValue(prefs),
    });
    w = std::make_unique<test::KitWindow>(QSize{800, 700}, false, "graphite", 0, sharedClock);
  }

  // Starts the picker and lets the dialog finish opening. The outcome is not done until the
  // picker's whole task ends, including a connection that follows a pick. Tests may drop the
  // returned outcome; the dialog stays open all the same.
  std::shared_ptr<test_support::Outcome<void>> pick() {
    auto out = test_support::start(sharedClock, pickAndConnect(w->content, *container));
    w->advance(DialogLayer::transition);
    return out;
  }
  template <typename T = QWidget>
  T* find(const char* key) const {
    return w->window->findChild<T*>(key);
  }
  DeviceDialog* dialog() const { return w->window->findChild<DeviceDialog*>(); }
  DialogLayer* layer() const { return find<DialogLayer>("zumb-dialog-layer"); }
  DeviceRow* row(int i) const { return find<DeviceRow>(QString("device-row-%1").arg(i).toUtf8().constData()); }
  QStringList texts(QWidget* view) const {
    QStringList all;
    for (KitText* t : view->findChildren<KitText*>()) all << t->text();
    return all;
  }
  // The dialog must be open, since the body is used without a check. A missing spinner and a
  // hidden one both count as not spinning.
  bool spinning() const {
    ZumbSpinner* spinner = find<QWidget>("device-dialog-body")->findChild<ZumbSpinner*>();
    return spinner && spinner->isVisible();
  }
  // An enabled button is one that has an onPressed callback, so the callback itself tells the
  // state.
  bool rescanEnabled() const { return static_cast<bool>(find<ZumbButton>("device-dialog-rescan")->params().onPressed); }
  // Segment 0 is USB and segment 1 is Bluetooth.
  void chooseKind(int segment) {
    QTest::mouseClick(find<SegmentedBase>("device-dialog-kind")->segments().at(segment), Qt::LeftButton, {}, {5, 5});
    w->settle();
  }
  void click(QWidget* view) {
    QTest::mouseClick(view, Qt::LeftButton, {}, {20, 10});
    w->settle();
  }

  // The order of these members matters: clock refers to the object sharedClock owns, prefs is
  // built from store, and the container comes after everything its overrides use.
  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  VirtualClock& clock = *sharedClock;
  FakeClientFactory<FakeMidiPortClient, MidiPortClient> midi;
  FakeClientFactory<FakeBleCentral, BleCentral> ble;
  bool midiFails = false;
  std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
  std::shared_ptr<ConnectionPrefs> prefs = std::make_shared<ConnectionPrefs>(store);
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<test::KitWindow> w;
};

// The row is listed so that the user sees why the device is no choice, but a click on it must
// neither end the task nor start closing the layer.
TEST_F(DevicePickerTest, AnInputOnlyUsbDeviceIsListedHalfTransparentAndCannotBePicked) {
  auto picking = pick();
  ASSERT_TRUE(dialog());
  EXPECT_EQ(find<KitText>("device-dialog-title")->text(), "Select a device");
  EXPECT_EQ(find<QWidget>("device-dialog-body")->height(), 300);
  ASSERT_TRUE(row(0) && row(1));
  EXPECT_EQ(texts(row(0)), (QStringList{"Cinder Vane", "USB MIDI · in + out"}));
  EXPECT_EQ(texts(row(1)), (QStringList{"Keys", "input only"}));
  EXPECT_DOUBLE_EQ(groupOpacity(row(0)), 1.0);
  EXPECT_DOUBLE_EQ(groupOpacity(row(1)), 0.5);
  EXPECT_EQ(row(1)->cursor().shape(), Qt::PointingHandCursor);
  click(row(1));
  // The extra second would bring out a close or an answer that comes late.
  w->advance(1s);
  EXPECT_FALSE(picking->done);
  EXPECT_FALSE(layer()->closing());
}

TEST_F(DevicePickerTest, AnUnnamedBluetoothDeviceIsListedAsUnnamedAndCannotBePicked) {
  // The kind is set before the picker opens, so its first scan is already a Bluetooth one.
  container->set(transportKindProvider, TransportKind::ble);
  auto picking = pick();
  EXPECT_TRUE(spinning());
  EXPECT_FALSE(rescanEnabled());
  // Bluetooth results arrive together when the scan window ends; until then there are no rows to
  // look at.
  w->advance(kBleScanWindow);
  ASSERT_TRUE(row(2));
  EXPECT_EQ(texts(row(0)), (QStringList{"Cinder Vane", "AA:01   rssi -40"})) << "strongest first";
  EXPECT_EQ(texts(row(2)), (QStringList{"(unnamed)", "CC:03   rssi -80"}));
  EXPECT_DOUBLE_EQ(groupOpacity(row(2)), 0.5);
  EXPECT_TRUE(rescanEnabled());
  click(row(2));
  w->advance(1s);
  EXPECT_FALSE(picking->done);
}

TEST_F(DevicePickerTest, ThePickedBluetoothDeviceIsConnectedByItsIdNotByItsName) {
  container->set(transportKindProvider, TransportKind::ble);
  (void)container->read(deviceServiceProvider);
  // The device service was read before the picker opened, so the one central made so far is its
  // own. Once the picker scans, ble.made could hold others and back() would no longer be certain
  // to mean the service's link.
  ASSERT_EQ(ble.made.size(), 1u);
  FakeBleCentral* const link = ble.made.back();  // the device service's, for as long as the kind stays
  auto picking = pick();
  w->advance(kBleScanWindow);
  ASSERT_TRUE(row(1));
  EXPECT_EQ(texts(row(1)).at(1), "BB:02   rssi -60") << "the weaker of two pedals of the same name";
  click(row(1));
  // The fake central records its calls as text, so connecting to the second pedal shows up as
  // "connect BB:02".
  const auto connectedTo = [link](const std::string& id) {
    const auto& calls = link->calls();
    return std::find(calls.begin(), calls.end(), "connect " + id) != calls.end();
  };
  ASSERT_TRUE(test_support::runUntil(clock, [&] { return connectedTo("BB:02"); }, 30s));
  // AA:01 has the same name and the stronger signal, so a lookup by name would be likely to end up
  // there.
  EXPECT_FALSE(connectedTo("AA:01"));
  ASSERT_TRUE(test_support::runUntil(clock, [&picking] { return picking->done; }, 60s));
}

TEST_F(DevicePickerTest, SwitchingKindClearsTheConnectedFlagRebuildsTheServiceAndScansAgain) {
  container->set(connectionStateProvider, true);
  // Holding the old service keeps its address in use, so the later comparison cannot find a new
  // service at the same address and take it for the old one.
  const std::shared_ptr<DeviceService> usbService = container->read(deviceServiceProvider);
  pick();
  ASSERT_TRUE(row(0));
  chooseKind(0);
  EXPECT_TRUE(container->read(connectionStateProvider)) << "the kind already selected changes nothing";
  EXPECT_TRUE(row(0));

  chooseKind(1);
  EXPECT_EQ(container->read(transportKindProvider), TransportKind::ble);
  EXPECT_FALSE(container->read(connectionStateProvider));
  EXPECT_NE(container->read(deviceServiceProvider), usbService);
  EXPECT_TRUE(spinning());
  // Entries are unset while a scan runs. A scan that found nothing leaves them set but empty,
  // which is a different state.
  EXPECT_FALSE(dialog()->entries());
  // Stopping one millisecond short and then taking the last one pins the end of the scan to
  // exactly kBleScanWindow after the switch.
  w->advance(kBleScanWindow - 1ms);
  EXPECT_TRUE(spinning());
  w->advance(1ms);
  ASSERT_TRUE(dialog()->entries());
  EXPECT_EQ(dialog()->entries()->size(), 3u);
}

TEST_F(DevicePickerTest, OnlyTheNewestScanOfAnOpenDialogLands) {
  container->set(transportKindProvider, TransportKind::ble);
  pick();
  // One second into the Bluetooth scan the kind changes to USB, whose two devices are listed
  // without waiting. A full scan window later the Bluetooth scan is past its end too, and its
  // three results must not replace those two.
  w->advance(1s);
  chooseKind(0);  // the Bluetooth scan still runs
  ASSERT_TRUE(dialog()->entries());
  EXPECT_EQ(dialog()->entries()->size(), 2u);
  w->advance(kBleScanWindow);
  ASSERT_TRUE(dialog()->entries());
  EXPECT_TRUE(dialog()->entries()->front().isUsb) << "the earlier Bluetooth scan changed nothing";

  // Starts a second Bluetooth scan, then cancels the dialog in the middle of it. This covers a
  // result that comes after the dialog is gone, not one that is merely outdated.
  chooseKind(1);
  find<ZumbButton>("device-dialog-cancel")->params().onPressed();
  w->advance(kBleScanWindow);  // ends after its dialog went: nothing to land on
  EXPECT_FALSE(dialog());
}

TEST_F(DevicePickerTest, AFailedScanSaysSoAndRescanStaysAvailable) {
  midiFails = true;
  pick();
  ASSERT_TRUE(find<KitText>("device-dialog-error"));
  EXPECT_EQ(find<KitText>("device-dialog-error")->text(), "Scan failed: MIDI listing failed");
  // A failure still sets the entries, to an empty list, so the dialog leaves the scanning state
  // and Rescan can be pressed.
  EXPECT_TRUE(dialog()->entries() && dialog()->entries()->empty());
  ASSERT_TRUE(rescanEnabled());
  midiFails = false;
  find<ZumbButton>("device-dialog-rescan")->params().onPressed();
  w->settle();
  // A new scan has to take the old error away as well as list the devices.
  EXPECT_FALSE(find<KitText>("device-dialog-error"));
  EXPECT_TRUE(row(0));
}

TEST_F(DevicePickerTest, NoDevicesIsSaidByKind) {
  // Without a script the fakes offer no devices. The USB text is there at once, the Bluetooth one
  // only after the scan window.
  midi.script = nullptr;
  ble.script = nullptr;
  pick();
  EXPECT_EQ(find<KitText>("device-dialog-empty")->text(), "No USB MIDI devices found");
  chooseKind(1);
  w->advance(kBleScanWindow);
  EXPECT_EQ(find<KitText>("device-dialog-empty")->text(), "No BLE devices found");
}

TEST_F(DevicePickerTest, ClosingWithoutAPickConnectsNothing) {
  // The three ways run one after another on the same container, so state left behind by one would
  // also show in the rounds after it.
  for (const char* how : {"cancel", "barrier", "Esc"}) {
    SCOPED_TRACE(how);
    auto picking = pick();
    const std::string way = how;
    if (way == "cancel") click(find("device-dialog-cancel"));
    // A point near the corner of the layer lies outside the dialog, so the click lands on the
    // barrier.
    if (way == "barrier") QTest::mouseClick(layer(), Qt::LeftButton, {}, {5, 5});
    if (way == "Esc") QTest::keyClick(layer(), Qt::Key_Escape);
    w->advance(DialogLayer::transition);
    w->settle();
    ASSERT_TRUE(picking->done);
    // No progress text and no load status means that not even the first step of a connection was
    // taken.
    EXPECT_FALSE(container->read(connectProgressProvider));
    EXPECT_FALSE(container->read(presetLoadStatusProvider));
    EXPECT_FALSE(container->read(connectionStateProvider));
  }
}

TEST_F(DevicePickerTest, AScanWhoseDialogGoesMeanwhileEndsWithoutIt) {
  auto picking = pick();
  chooseKind(1);
  ASSERT_TRUE(spinning()) << "the Bluetooth scan runs";
  // The QPointer turns null when the dialog is deleted, which proves below that it went before the
  // scan ended. Only the dialog is deleted; its layer stays, so the picker's task is still
  // waiting.
  QPointer<DeviceDialog> scanning = dialog();
  scanning->deleteLater();
  w->settle();
  ASSERT_FALSE(scanning);
  w->advance(kBleScanWindow);
  w->advance(1s);
  EXPECT_FALSE(w->window->findChild<DeviceRow*>()) << "no rows made for a dialog that went";
  // The task ends only now, when the layer is popped, and without a pick it must not connect.
  layer()->pop();
  w->advance(DialogLayer::transition);
  ASSERT_TRUE(picking->done);
  EXPECT_FALSE(container->read(connectionStateProvider));
}

// An auto-connect of a stored Bluetooth profile that is still looking for its pedal.
class DevicePickerAutoConnectTest : public DevicePickerTest {
 protected:
  void SetUp() override {
    DevicePickerTest::SetUp();
    ble.script = nullptr;  // the stored pedal never shows up
    // The stored profile has to be complete before autoConnectOnStartup runs: the switch, the
    // transport, and the pedal's name and id.
    store->setBool(ConnectionPrefs::autoConnectKey, true);
    store->setString(ConnectionPrefs::transportKey, "ble");
    store->setString(ConnectionPrefs::bleNameKey, "Cinder Vane");
    store->setString(ConnectionPrefs::bleIdKey, "AA:01");
    autoConnect = test_support::start(sharedClock, autoConnectOnStartup(*container));
    w->settle();
    // While the search runs, this provider holds the name of the pedal being looked for. The tests
    // below depend on starting in that state.
    ASSERT_EQ(container->read(autoConnectingProvider), std::optional<std::string>("Cinder Vane"));
  }
  std::shared_ptr<test_support::Outcome<void>> autoConnect;
};

TEST_F(DevicePickerAutoConnectTest, TheRunningAutoConnectIsStoppedBeforeThePickerOpens) {
  // pick() would not do here: the dialog opens only after the auto-connect has wound down, which
  // takes longer than one transition.
  auto picking = test_support::start(sharedClock, pickAndConnect(w->content, *container));
  w->settle();
  // The auto-connect is marked as over straight away, while its task may need more time to end.
  // The wait below therefore asks for both the finished task and the open dialog.
  EXPECT_FALSE(container->read(autoConnectingProvider));
  ASSERT_TRUE(test_support::runUntil(clock, [this] { return autoConnect->done && dialog() != nullptr; }, 10s));
  EXPECT_FALSE(picking->done);
}

TEST_F(DevicePickerAutoConnectTest, WhenThePedalConnectedMeanwhileThePickerDoesNotOpen) {
  // The pedal answers just as the stopped auto-connect winds down.
  ProviderContainer* c = container.get();
  Subscription connectsLate = container->listen(
      connectProgressProvider, [c](const std::optional<std::string>* before, const std::optional<std::string>& now) {
        // The change from this text to none is the moment between the end of the auto-connect and
        // the opening of the dialog. The text is compared literally, so if the progress message is
        // reworded, the flag is never set here and the test fails.
        if (before && *before == "Stopping the auto-connect…" && !now) c->set(connectionStateProvider, true);
      },
      false);
  auto picking = test_support::start(sharedClock, pickAndConnect(w->content, *container));
  ASSERT_TRUE(test_support::runUntil(clock, [&picking] { return picking->done; }, 10s));
  // Gives a dialog that opens late the time to appear.
  w->advance(1s);
  EXPECT_TRUE(container->read(connectionStateProvider));
  EXPECT_FALSE(dialog());
  EXPECT_FALSE(layer());
}

}  // namespace
}  // namespace zumbralo
