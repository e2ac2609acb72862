// The backup card and what goes with it, for a person to look at: the card idle on a Qor 1.5,
// reading a Cinder Vane that selects its presets (progress and notice), after a restore that
// stopped (the error and the report's count line), on the NAM edition while reading (Cancel), in
// a narrow column; the "Backup & restore" dialog over a page; the progress block alone.
#include <memory>
#include <stdexcept>

#include <QDateTime>
#include <QDir>

#include "tests/ui/kit/gallery/gallery_demo.h"
#include "tests/ui/kit/gallery/gallery_sheet.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/qor_backup_card.h"
#include "zumbralo/ui/qor/qor_restore_progress.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_backup_read.h"
#include "zumbralo/state/qor/qor_backup_ui.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

using gallery::demoOverrides;

// Draws sample states of the backup card, its dialog and the progress block into PNG files. Each
// drawing function makes its own sheet, then either connects a demo pedal or only chooses a
// variant. It sets by hand the providers that the widgets show, so no backup or restore really
// runs. Saving comes last, because it adds the closing stretch to the column and lets transitions
// finish. The functions return whether connecting and saving worked, and the entry point combines
// the results.
struct Sheet : gallery::GallerySheet {
  explicit Sheet(QSize size = {620, 560})
      : GallerySheet(size, "graphite", new gallery::ShellPage, {24, 20, 24, 20}, demoOverrides()) {
    column->setSpacing(10);
  }
  // Returns true only when the demo connection has finished and the controller has capabilities; a
  // drawing that needs them gives up otherwise.
  bool connect(QorMockVariant variant) {
    container.set(qorDemoProvider, std::optional<QorMockVariant>(variant));
    bool done = false;
    // The container and the flag are parameters, not captures: the lambda object is a temporary
    // that is gone when the coroutine resumes, while its parameters live in the coroutine frame.
    detach([](ProviderContainer& c, bool& out) -> QCoro::Task<void> {
      co_await connectDemo(c);
      out = true;
    }(container, done));
    // At most 600 steps of 100 ms, so 60 s on the sheet's clock. The end of the connection alone
    // is not enough, since the capabilities must also be in the controller's state.
    for (int i = 0; i < 600 && !(done && container.read(qorControllerProvider).caps); ++i) advance(100ms);
    advance(2s);
    return done && container.read(qorControllerProvider).caps.has_value();
  }
  void caption(const QString& text) { column->addWidget(new KitText(text, kitLabelFont(12, 500, 0.6))); }
  // The card on a plate, as the settings dialog holds it.
  void card(int width = 540) {
    // Nothing is deleted by hand: the plate passes to the column's parent widget through Qt's
    // ownership.
    auto* plate = new ZumbSurface(new QorBackupCard(container), {.padding = {18, 16, 18, 16}, .radius = 14});
    plate->setFixedWidth(width);
    // Not aligned: the column then gives the plate the height its width needs.
    column->addWidget(plate);
  }
  bool saveAs(const QString& folder, const QString& name) {
    // The stretch takes up the spare height and keeps the content at the top. Each call adds
    // another one, so a sheet is saved this way once.
    column->addStretch(1);
    advance(DialogLayer::transition + 100ms);
    // The name is wrapped, so "card-idle" becomes qor-backup-card-idle.png in the given folder.
    return save(QDir(folder).filePath("qor-backup-" + name + ".png"));
  }
};

std::vector<std::string> reportLines(int n) {
  std::vector<std::string> lines;
  const char* kinds[] = {"Clone data: User Profile 3 is not on this pedal", "P04 FX2: Tape Echo plays as Digital Delay here",
                         "P11 scenes: SC2 holds a block this firmware does not switch", "Qor settings: Auto-off is not on this pedal"};
  // The four texts repeat in turn. For 33 lines that is eight full rounds and the first text once
  // more.
  for (int i = 0; i < n; ++i) lines.push_back(kinds[i % 4]);
  return lines;
}

// The message is set without the error flag, which is how a finished backup appears. If the
// connection fails, no picture is written.
bool drawIdle(const QString& folder) {
  Sheet s;
  if (!s.connect(QorMockVariant::qor15)) return false;
  s.caption("QOR 1.5 · IDLE · LAST BACKUP SAVED");
  s.container.set(qorBackupUiProvider,
                  QorBackupUi{.message = "Backup saved: C:/Users/ana/Documents/helvaran-qor-backup-Qor1.5-20240506-1000."
                                         "zbbackup.json"});
  s.card();
  return s.saveAs(folder, "card-idle");
}

bool drawBusy(const QString& folder) {
  Sheet s;
  if (!s.connect(QorMockVariant::qor098)) return false;
  s.caption("QOR 0.9.8 · READING · THE PEDAL SELECTS ITS PRESETS");
  s.card();
  // Only the card's state says busy; the status text and the fraction are filled in separately
  // below.
  s.container.set(qorBackupUiProvider, QorBackupUi{.busy = true});
  s.container.set(presetLoadStatusProvider, std::optional<std::string>("Reading the on/off scenes of P21 (the pedal selects it) … 63/150"));
  // Matches the text above: 63 of 150 is 0.42.
  s.container.set(importProgressProvider, std::optional<double>(0.42));
  // The card's buttons follow the controller, which runs the read.
  return s.saveAs(folder, "card-busy");
}

bool drawReport(const QString& folder) {
  // Taller than the default 560, to leave room for the error text and the report.
  Sheet s({620, 900});
  if (!s.connect(QorMockVariant::qor15)) return false;
  s.caption("QOR 1.5 · A RESTORE THAT STOPPED · 33 REPORT LINES");
  s.container.set(qorBackupUiProvider,
                  QorBackupUi{.message = "Restore stopped: P12: no answer from the pedal (12 4F). Load the same file "
                                         "again to resume. Before-restore backup: C:/Users/ana/Documents/"
                                         "helvaran-qor-backup-Qor1.5-20240506-1000-before-restore.zbbackup.json",
                              .error = true,
                              .report = reportLines(33)});
  s.card();
  return s.saveAs(folder, "card-report");
}

bool drawNam(const QString& folder) {
  Sheet s;
  if (!s.connect(QorMockVariant::namQor)) return false;
  s.caption("NAM QOR · READING · CANCEL");
  s.card();
  s.container.set(qorBackupUiProvider, QorBackupUi{.busy = true});
  s.container.set(presetLoadStatusProvider, std::optional<std::string>("Reading NAM model 07 … 12/69"));
  // The 12.0 matters: 12 / 69 in integers would be 0 and leave the bar empty, while this gives
  // about 0.17.
  s.container.set(importProgressProvider, std::optional<double>(12.0 / 69));
  // The result is kept and not returned at once, so the second picture is attempted even if saving
  // this one failed.
  bool ok = s.saveAs(folder, "card-nam-busy");
  Sheet t;
  if (!t.connect(QorMockVariant::namQor)) return false;
  t.caption("NAM QOR · CANCEL PRESSED");
  t.card();
  t.container.set(qorBackupUiProvider, QorBackupUi{.busy = true});
  // Cancelling is a flag of its own beside busy. Both are set here, which is the time between
  // pressing Cancel and the read really stopping.
  t.container.set(qorBackupCancelProvider, true);
  t.container.set(presetLoadStatusProvider, std::optional<std::string>("Reading preset P33 … 33/69"));
  t.container.set(importProgressProvider, std::optional<double>(33.0 / 69));
  return t.saveAs(folder, "card-nam-cancelled") && ok;
}

bool drawNarrow(const QString& folder) {
  Sheet s({400, 520});
  // A virtual pedal chosen, not connected: nothing probed.
  s.container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
  s.caption("NOT PROBED · NARROW");
  // The narrower plate makes the texts and buttons wrap, which the default width of 540 may not
  // show.
  s.card(350);
  return s.saveAs(folder, "card-narrow");
}

bool drawDialog(const QString& folder) {
  Sheet s({1000, 720});
  if (!s.connect(QorMockVariant::qor15)) return false;
  s.column->addStretch(1);
  s.advance(10ms);
  ProviderContainer* c = &s.container;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [c](ZumbDialogRoute<bool> route) {
    // The route is copied into the close callback because the builder's parameter ends when the
    // builder returns, long before the dialog could be closed.
    return new QorBackupDialog(*c, [route] { route.pop(); });
  };
  // The dialog's result would come only when it closes, and nothing closes it here, so the task is
  // detached and not awaited.
  detach(showZumbDialog<bool>(build, s.page), "backup dialog");
  s.advance(DialogLayer::transition + 100ms);
  // Saved directly and not through saveAs, as the stretch and the wait for the transition have
  // already been done above.
  return s.save(QDir(folder).filePath("qor-backup-dialog.png"));
}

// Neither a fraction nor a status text is set, so this shows how the block looks before the first
// step reports.
bool drawProgress(const QString& folder) {
  Sheet s({520, 200});
  s.container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
  s.caption("PROGRESS · NOTHING YET");
  s.column->addWidget(new QorRestoreProgress(s.container));
  return s.saveAs(folder, "progress-empty");
}

bool drawProgressBlocks(const QString& folder) {
  Sheet s({520, 260});
  s.container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
  // The fraction and the text are separate providers, and the block is given each as it stands:
  // 17/50 would be 0.34, the bar gets 0.333.
  s.container.set(importProgressProvider, std::optional<double>(0.333));
  s.container.set(presetLoadStatusProvider,
                  std::optional<std::string>("Writing P17 \"Ambient Wash with a very long name\" and reading it back to "
                                             "check every knob, then its scenes and EXP A–D through the edit buffer … 17/50"));
  s.caption("PROGRESS · 0.333 · A LONG STEP · NOTICE");
  // The second argument is the notice, which the empty block above goes without. Together with the
  // long status it tests the wrapping in 520 pixels.
  s.column->addWidget(new QorRestoreProgress(
      s.container, QStringLiteral("Don't touch the pedal until the restore ends: it selects and saves presets (scenes, EXP A–D).")));
  return s.saveAs(folder, "progress");
}

}  // namespace
}  // namespace zumbralo

int main(int argc, char** argv) {
  return zumbralo::gallery::runSheets(argc, argv, [](const QString& folder) {
    using namespace zumbralo;
    bool ok = drawIdle(folder);
    // The call stands to the left of &&, so each sheet is drawn even after an earlier one failed;
    // the other way round, the first failure would skip the rest.
    ok = drawBusy(folder) && ok;
    ok = drawReport(folder) && ok;
    ok = drawNam(folder) && ok;
    ok = drawNarrow(folder) && ok;
    ok = drawDialog(folder) && ok;
    ok = drawProgress(folder) && ok;
    ok = drawProgressBlocks(folder) && ok;
    return ok;
  });
}
