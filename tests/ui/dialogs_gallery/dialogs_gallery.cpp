// The editor screens' dialogs for a person to look at: the save dialog as it opens (a dark and a
// light colourway) and with the overwrite warning, the unsaved-changes question, the cross-pedal
// confirmation with three changes, without any and with a long list, the backup pick, "Preset not
// imported", and the device picker over USB, over Bluetooth, while it scans, after a failed scan
// and with nothing found.
#include <cstdio>
#include <map>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QPainter>

#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/device/ble_midi_transport.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/platform/fake_ble_central.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/platform/fake_midi_port_client.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/dialogs/cross_pedal_import.h"
#include "zumbralo/ui/dialogs/device_picker.h"
#include "zumbralo/ui/kit/save_preset.h"
#include "zumbralo/ui/dialogs/unsaved_changes.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Binds a dialog to a fresh ShellPage: the draw functions open it on `page` and feed it through
// the sheet's `container`. Overrides go in with the constructor, so a fake is in place before a
// dialog asks its provider for anything.
struct Sheet : gallery::GallerySheet {
  Sheet(const char* colourway, std::vector<Override> overrides = {}, QSize size = {900, 640})
      : GallerySheet(size, colourway, new gallery::ShellPage, {20, 16, 20, 16}, std::move(overrides)) {
    column->addStretch(1);
  }
  // Steps past the dialog's transition before saving, so the picture does not catch the dialog
  // halfway in. The name must differ from sheet to sheet, since two equal names would write the
  // same png.
  bool saveAs(const QString& folder, const QString& name) {
    advance(DialogLayer::transition);
    return save(QDir(folder).filePath("dialogs-" + name + ".png"));
  }
};

using Names = std::map<PresetRef, std::string>;

// User preset 7 is made current and given a name before the dialog opens. `warning` also ends up
// in the file name: graphite is drawn with and without it, and without "-overwrite" the later
// sheet would replace the earlier one.
bool drawSave(const QString& folder, const char* colourway, bool warning) {
  Sheet s(colourway);
  s.container.set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 7}));
  s.container.set(presetNamesProvider, Names{{PresetRef{PresetBank::user, 7}, "Crunch 57"}});
  // The dialog's task would end with an answer, and nobody answers here, so it is detached rather
  // than waited for.
  detach(showSavePresetDialog(s.page, s.container, warning));
  return s.saveAs(folder, QString("save-%1%2").arg(colourway, warning ? "-overwrite" : ""));
}

bool drawUnsaved(const QString& folder) {
  Sheet s("graphite");
  detach(showUnsavedChangesDialog(s.page));
  return s.saveAs(folder, "unsaved-changes");
}

// The target is fixed to the Cinder Vane; only the source pedal and the notes vary. An empty list
// of notes gives the sheet without changes.
bool drawCrossPedal(const QString& folder, const char* name, std::vector<std::string> notes, DeviceModel source) {
  Sheet s("graphite");
  detach(showCrossPedalImportDialog(s.page, std::move(notes), source, DeviceModel::cinderVane));
  return s.saveAs(folder, name);
}

bool drawBackupPick(const QString& folder) {
  Sheet s("clear-white");
  std::vector<std::pair<int, std::string>> entries;
  const char* names[] = {"Clean", "Crunch 57", "Lead", "Ambient", "Fuzz", "Q Funk", "Octaver", "Solo", "Verb", "Drive"};
  // The index in the pair counts from 0 while the preset number counts from 1: entry 0 is user
  // preset 1, "Clean". The bound of 10 is written out, so it has to follow the length of `names`.
  for (int i = 0; i < 10; ++i) entries.emplace_back(i, PresetRef{PresetBank::user, i + 1}.label() + " " + names[i]);
  detach(showBackupPresetPick(s.page, entries));
  return s.saveAs(folder, "backup-pick");
}

bool drawImportError(const QString& folder) {
  auto windows = std::make_shared<FakeFileWindows>();
  // The two bytes "{x" are not valid JSON, so the picked file fails to parse. The pick has to be
  // scripted before the import starts, as that is when it is asked for.
  windows->scriptPick("/p/broken.json", Bytes{'{', 'x'});
  Sheet s("graphite", {fileWindowsProvider.overrideWithValue(std::static_pointer_cast<FileWindows>(windows))});
  detach(importPresetFromFile(s.page, s.container));
  // The error dialog opens only after the detached import has taken the pick and failed on it.
  // This extra step leaves time for that before saveAs counts the transition.
  s.advance(10ms);
  return s.saveAs(folder, "import-error");
}

// The order matters: drawPicker turns the value into an index for its array of file names, so a
// new value needs its name at the same position.
enum class Scan { usb, ble, scanning, failed, empty };

bool drawPicker(const QString& folder, Scan scan) {
  // A failed listing still has its devices added, so that sheet shows the failure and not an empty
  // list; only `empty` adds none. `scan` is captured by value because the provider keeps the
  // factory.
  const MidiPortClientFactory midi = [scan](std::shared_ptr<Clock> clock) -> std::unique_ptr<MidiPortClient> {
    auto client = std::make_unique<FakeMidiPortClient>(std::move(clock));
    if (scan == Scan::failed) client->setListing(FakeMidiPortClient::Listing::fail, "the MIDI service is not running");
    if (scan != Scan::empty) {
      client->addDevice("Cinder Vane MIDI 1", "cv", 1, 1);
      client->addDevice("Ember Crate", "ec", 1, 1);
      client->addDevice("Midi Through Port-0 with a long name", "thru", 1, 0);
    }
    return client;
  };
  const BleCentralFactory ble = [](std::shared_ptr<Clock> clock) -> std::unique_ptr<BleCentral> {
    auto central = std::make_unique<FakeBleCentral>(std::move(clock));
    // Two devices share one name and differ by address, and the third has no name at all, so the
    // sheet shows rows that cannot be told apart by name alone.
    const std::vector<std::string> midiService{BleMidiUuids::service};
    central->addDevice({"5C:F2:86:10:A4:01", "Cinder Vane", midiService, midiService, -48, Millis(0)});
    central->addDevice({"5C:F2:86:10:A4:77", "Cinder Vane", midiService, midiService, -71, Millis(0)});
    central->addDevice({"D0:3E:11:07:2B:C9", std::nullopt, midiService, midiService, -83, Millis(0)});
    return central;
  };
  Sheet s("graphite",
          {midiPortClientProvider.overrideWithValue(midi), bleCentralProvider.overrideWithValue(ble)});
  // The kind of transport is chosen before the picker opens, so that it opens on Bluetooth. The
  // other three cases leave the provider at its default.
  if (scan == Scan::ble || scan == Scan::scanning) s.container.set(transportKindProvider, TransportKind::ble);
  detach(pickAndConnect(s.page, s.container));
  // Only `ble` waits out the scan window and shows the finished list. `scanning` goes straight to
  // saveAs and is drawn with the scan still under way.
  if (scan == Scan::ble) s.advance(kBleScanWindow);
  const char* names[] = {"usb", "ble", "scanning", "scan-failed", "empty"};
  return s.saveAs(folder, QString("device-picker-%1").arg(names[static_cast<int>(scan)]));
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    using namespace zumbralo;
    // In the lines that follow the draw call stands before `&& ok`, so a failed sheet is
    // remembered without skipping the rest. With `ok` first, the short circuit would leave the
    // later sheets undrawn.
    bool ok = drawSave(folder, "graphite", false);
    ok = drawSave(folder, "clear-white", false) && ok;
    ok = drawSave(folder, "graphite", true) && ok;
    ok = drawUnsaved(folder) && ok;
    ok = drawCrossPedal(folder, "cross-pedal-notes",
                        {"DLY Pure: Trail on — this Cinder Vane has no Trail knob, off", "AMP Tweed 57: Bright → off",
                         "MOD Vibe: the Ember Crate's extra Depth knob is left out"},
                        DeviceModel::emberCrate) &&
         ok;
    ok = drawCrossPedal(folder, "cross-pedal-plain", {}, DeviceModel::torvane2) && ok;
    std::vector<std::string> many;
    // Twenty-four lines make the list long enough to show how the dialog copes with many changes.
    for (int i = 1; i <= 24; ++i) many.push_back("Change number " + std::to_string(i) + " of a long conversion");
    ok = drawCrossPedal(folder, "cross-pedal-long", many, DeviceModel::emberCrate) && ok;
    ok = drawBackupPick(folder) && ok;
    ok = drawImportError(folder) && ok;
    for (Scan scan : {Scan::usb, Scan::ble, Scan::scanning, Scan::failed, Scan::empty}) ok = drawPicker(folder, scan) && ok;
    return ok;
  });
}
