// The restore dialog for a person to look at: a file of this pedal before its preview (sections
// and the preset picks), an Ember Crate file previewed on a Cinder Vane (NAM conflicts, the Sync
// switch, the conversion's changes and the notes), a normal backup on the NAM Qor, the dialog
// while its preview reads a virtual pedal that selects its presets, and the preset chooser.
#include <memory>

#include <QDir>

#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/qor_restore_dialog.h"
#include "zumbralo/ui/qor/qor_restore_picks.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// backupOf picks from these ten with i % 10, so the number of names and that modulus must change
// together.
const char* const kNames[] = {"Clean Spark", "Crunch Stack", "Lead Delay", "Ambient Wash", "Funk Wah",
                              "Blues Drive", "Tape Echo",    "Shoegaze",   "Metal Rhythm", "Acoustic Sim"};

// Makes a full backup file in memory, with fifty presets, globals, settings, EQ and one IR. The
// model test for the tag comes before the nam test, so an Ember Crate keeps its own tag even when
// nam is set; the edition is filled in for NAM backups and otherwise left as it was.
QorBackup backupOf(const std::string& model, bool nam = false) {
  QorBackup b;
  b.pedal.model = model;
  b.pedal.qorTag = model == "Ember Crate" ? "EC-Qor0.6" : nam ? "CV-NAM-Qor1.1" : "CV-Qor1.0.4";
  if (nam) b.pedal.edition = "nam";
  // A fixed instant rather than the current time, so the file has the same creation time on every
  // run.
  b.created = QorBackupTime(std::chrono::microseconds(1715000000000000));
  // Slots count from 0 and the names repeat every ten: slot 13 takes kNames[3], "Ambient Wash", as
  // do slots 3, 23, 33 and 43.
  for (int i = 0; i < 50; ++i) {
    const QorPresetRecord record(kNames[i % 10], 50, 120, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                                 std::vector<std::uint32_t>(10, 0), std::vector<double>(80, 1.0), 0, 0);
    b.presets.push_back({i, record.encode(), {}, {}, false});
  }
  b.globals = QorGlobals{{"globalVolume", 80}, {"inputLevel", 3}};
  b.qorSettings = {{1, 2}, {4, 1}};
  b.globalEq = Bytes(10, 3);
  b.irs = {QorBackupSlot{QorKind::ir, 1, "Room", Bytes(kQorBackupIrBytes, 1)}};
  return b;
}

// Both helpers take their argument by value, because a coroutine's frame keeps its own copy while
// a reference could dangle after a suspension. This one has its result ready at once; waitFor
// stays suspended until the completer is completed.
QCoro::Task<QorRestorePrepared> answer(QorRestorePrepared prepared) { co_return prepared; }
QCoro::Task<QorRestorePrepared> waitFor(Completer<QorRestorePrepared> done) { co_return co_await done; }

// One window per picture. The constructor pins the pedal's family to Cinder Vane and chooses a
// demo variant, open brings up the dialog, and saveAs writes the image.
struct Sheet : gallery::GallerySheet {
  explicit Sheet(std::vector<Override> overrides, QSize size = {1000, 860})
      : GallerySheet(size, "graphite", new gallery::ShellPage, {0, 0, 0, 0}, withDemo(std::move(overrides))) {
    // The variant is set here rather than as an override, which lets drawRunning replace it
    // afterwards.
    container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
    column->addStretch(1);
    advance(10ms);
  }
  // Static because it runs while the base class's constructor arguments are being built, when no
  // member of the sheet exists yet.
  static std::vector<Override> withDemo(std::vector<Override> overrides) {
    overrides.push_back(filePedalProvider.overrideWithValue(DeviceModel::cinderVane));
    return overrides;
  }
  // Hands the dialog encoded bytes, so the file is read as a real one would be. The task is
  // detached because the sheet goes on working while the dialog stays open, and the advance
  // outlasts the opening transition.
  void open(const QorBackup& backup) {
    detach(openQorRestoreDialog(page, container, backup.encode()), "the restore dialog");
    advance(DialogLayer::transition + 100ms);
  }
  // Takes the last match in the window, or null when the dialog did not open. The draw functions
  // check for null and report failure instead of saving an empty page.
  QorRestoreDialog* dialog() const {
    const QList<QorRestoreDialog*> found = page->window()->findChildren<QorRestoreDialog*>();
    return found.isEmpty() ? nullptr : found.back();
  }
  // Waits a second time because a preview or the chooser may have been started after open.
  bool saveAs(const QString& folder, const QString& name) {
    advance(DialogLayer::transition + 100ms);
    return save(QDir(folder).filePath("qor-restore-" + name + ".png"));
  }
};

bool drawBeforePreview(const QString& folder) {
  Sheet s({});
  s.open(backupOf("Cinder Vane"));
  if (!s.dialog()) return false;
  return s.saveAs(folder, "sections");
}

// Shows a finished preview without reading a pedal: the request is written by hand and handed back
// as if it had just been prepared.
bool drawPlan(const QString& folder) {
  Sheet s({}, {1000, 1000});
  const QorBackup file = backupOf("Ember Crate");
  s.open(file);
  if (!s.dialog()) return false;
  QorRestoreRequest request;
  request.crossFrom = DeviceModel::emberCrate;
  request.backup = file;
  request.pedal = file;
  request.sections = {"presets", "qorSettings"};
  request.plan.presets = {0, 1, 2, 3, 4, 5};
  request.plan.namConflicts = {{3, "Plexi 50W", "Tweed Deluxe"}, {7, "Rect Modern", "JCM Lead"}};
  request.plan.synced = {"P03 FX1 · DLY", "P05 DLY"};
  request.plan.unsync = true;
  request.plan.settings = {{1, 2}};
  // Gives 45 lines, enough to make a long list. The label is 10 + i % 40, so i = 1 gives P11, i =
  // 39 gives P49 and i = 40 gives P10; P11 to P15 come up twice.
  for (int i = 1; i <= 45; ++i) request.changes.push_back("P" + std::to_string(10 + i % 40) + ": drive model moved to the nearest match");
  request.leftOut = {"Global settings: stay on the Ember Crate"};
  request.plan.notes = {"P04: the Ember Crate's extra knobs have no place here", "Scenes: not read back on this firmware"};
  detach(s.dialog()->preview([request](ProviderContainer&, std::string, std::set<std::string>, std::optional<int>,
                                       std::optional<std::set<int>>) { return answer({request, {}}); }),
         "the preview");
  return s.saveAs(folder, "plan");
}

bool drawMismatch(const QString& folder) {
  // NAM mode is on while the backup below is made without the nam flag; that difference is what
  // the picture shows.
  Sheet s({namModeProvider.overrideWithValue(true)});
  s.open(backupOf("Cinder Vane"));
  if (!s.dialog()) return false;
  return s.saveAs(folder, "edition-mismatch");
}

bool drawRunning(const QString& folder) {
  Sheet s({});
  // A Cinder Vane before Qor 1.0 selects its presets while it is read: the note says so.
  s.container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor099));
  detach(connectDemo(s.container), "connecting the virtual pedal");
  // Lets the virtual pedal connect until its capabilities are known, for at most 600 steps of 100
  // ms, which is 60 s of the sheet's time.
  for (int i = 0; i < 600 && !s.container.read(qorControllerProvider).caps; ++i) s.advance(100ms);
  s.open(backupOf("Cinder Vane"));
  if (!s.dialog()) return false;
  Completer<QorRestorePrepared> done;
  // Text and bar are set by hand and have to agree: 14 of 62 is a bar at about 23 %.
  s.container.set(presetLoadStatusProvider, std::optional<std::string>("Reading the pedal before the restore… 14/62"));
  s.container.set(importProgressProvider, std::optional<double>(14.0 / 62));
  // This preview waits on a completer that nothing has completed yet, so the dialog stays in its
  // running look while the picture is taken.
  detach(s.dialog()->preview([done](ProviderContainer&, std::string, std::set<std::string>, std::optional<int>,
                                    std::optional<std::set<int>>) { return waitFor(done); }),
         "the preview");
  const bool ok = s.saveAs(folder, "running");
  // Ends the waiting preview only after the picture is saved; completing it earlier would end the
  // running look. The short advance gives the resumed task time to finish before the sheet is
  // destroyed.
  done.complete(QorRestorePrepared{std::nullopt, {"the pedal did not answer"}});
  s.advance(10ms);
  return ok;
}

bool drawChooser(const QString& folder) {
  Sheet s({});
  s.open(backupOf("Cinder Vane"));
  if (!s.dialog()) return false;
  // The picks are found by object name, so renaming the widget makes this sheet fail.
  auto* picks = s.dialog()->findChild<QorRestorePresetPicks*>("qor-restore-picks");
  if (!picks) return false;
  picks->choose();
  return s.saveAs(folder, "chooser");
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    using namespace zumbralo;
    // Each draw call stands to the left of ok, so it runs even after an earlier sheet has failed,
    // and one failure still makes the whole run fail.
    bool ok = drawBeforePreview(folder);
    ok = drawPlan(folder) && ok;
    ok = drawMismatch(folder) && ok;
    ok = drawRunning(folder) && ok;
    ok = drawChooser(folder) && ok;
    return ok;
  });
}
