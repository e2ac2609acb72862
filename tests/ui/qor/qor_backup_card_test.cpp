// The backup card and its dialog on the virtual pedals: what the row says by edition and
// firmware, when its buttons work, the progress with its notice and the NAM edition's Cancel, the
// message and the report after a backup or restore, a backup run from the card into a scripted
// save window, the file pick that opens the restore dialog, and the dialog that holds the card.
#include "zumbralo/ui/qor/qor_backup_card.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/demo_container.h"
#include "tests/support/task_outcome.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/ui/qor/qor_restore_progress.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_backup_read.h"
#include "zumbralo/state/qor/qor_backup_ui.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;

// The card's notice is compared with this text in full, so a change of wording in the view has to
// be made here too.
const QString kNotice =
    "Don't touch the pedal until the backup ends: it selects its presets to read the on/off scenes.";

// Builds n report lines numbered from 1, so a test can tell from the first and last line shown
// where the list was cut: linesOf(31) ends at P31, and a card whose last line is P30 has left out
// exactly one.
std::vector<std::string> linesOf(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("P" + std::to_string(i) + ": DLY plays differently here");
  return lines;
}

// Holds one card in a test window over a container of demo providers. A test usually connects a
// pedal, adds the card, writes the state with setUi() and then looks up the card's parts by object
// name; the lookups need addCard() to have run first.
class QorBackupCardTest : public ::testing::Test {
 protected:
  // Choosing a variant here connects nothing: the first test runs with this setting alone and
  // finds both buttons disabled.
  QorBackupCardTest() { container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15)); }
  // Drops the window and its widgets while the container they read from still exists. The order of
  // the members gives the same result; the explicit reset keeps it so if they are ever rearranged.
  ~QorBackupCardTest() override { w.reset(); }

  // Can be called again within a test to swap the pedal under a card already shown; settling lets
  // the window take in the new state before the test looks at it.
  void connect(QorMockVariant variant) {
    test_support::connectDemoPedal(container, clock, variant);
    w->settle();
  }
  // Adds a new card and points the fixture at it. The height comes from the card's own height for
  // that width, and 400 stands in when the card reports zero or a negative height.
  QorBackupCard* addCard(int width = 560) {
    card = w->add(new QorBackupCard(container));
    card->resize(width, card->heightForWidth(width) > 0 ? card->heightForWidth(width) : 400);
    w->settle();
    return card;
  }
  // Replaces the whole state, not just the named fields: setUi({.busy = true}) also drops an
  // earlier message, report or error flag. Look the parts up again afterwards, since a change of
  // state can remove them.
  void setUi(QorBackupUi ui) {
    container.set(qorBackupUiProvider, std::move(ui));
    w->settle();
  }
  // Returns null when the card has no descendant with that name and type, which is how the tests
  // check that a part is absent. It searches inside the card only, so dialogs are looked up from
  // the window instead.
  template <typename T = QWidget>
  T* part(const char* key) const {
    return card->findChild<T*>(key);
  }
  // The marker keeps a missing text apart from an empty one, and lets a failed comparison print
  // something readable instead of dereferencing null.
  QString text(const char* key) const {
    auto* t = part<KitText>(key);
    return t ? t->text() : QString("<none>");
  }
  // A button counts as enabled when it has a press handler. A missing button gives false as well,
  // so a test that means "shown but disabled" has to check first that the button exists.
  bool enabled(const char* key) const {
    auto* b = part<ZumbButton>(key);
    return b && static_cast<bool>(b->params().onPressed);
  }
  // A failed ASSERT here leaves only this helper, not the test that called it, so the test's later
  // checks still run and may fail in its wake.
  void press(const char* key) {
    auto* button = part<ZumbButton>(key);
    ASSERT_TRUE(button) << key;
    ASSERT_TRUE(button->params().onPressed) << key << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton, {}, {10, 10});
    w->settle();
  }
  // The report's lines share one object name. The line that counts the rest has its own name and
  // is therefore not among these.
  QStringList reportLines() const {
    QStringList lines;
    for (KitText* t : card->findChildren<KitText*>("qor-backup-report-line")) lines << t->text();
    return lines;
  }

  // The clock and the file windows come before the container and the window because the
  // initialisers of those two use them.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
  // The test and the container share one fake for the file windows: the test scripts its answers
  // there and afterwards reads which windows were opened and what was written.
  ProviderContainer container{
      test_support::demoOverrides(clock, {fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(windows))})};
  std::unique_ptr<KitWindow> w = std::make_unique<KitWindow>(QSize{900, 900}, false, "graphite", 0, clock);
  // Null until addCard() runs, and does not own the card.
  QorBackupCard* card = nullptr;
};

TEST_F(QorBackupCardTest, WithoutAProbedPedalTheRowSaysWhatABackupHoldsButNothingStarts) {
  addCard();
  EXPECT_FALSE(enabled("qor-backup-now"));
  EXPECT_FALSE(enabled("qor-backup-restore"));
  EXPECT_EQ(part<ZumbButton>("qor-backup-now")->params().label, "Back up now");
  EXPECT_EQ(part<ZumbButton>("qor-backup-restore")->params().label, "Restore…");
  QorRow* row = card->row();
  EXPECT_EQ(row->labelView()->text(), "Whole pedal");
  ASSERT_TRUE(row->captionView());
  EXPECT_EQ(row->captionView()->text(), "Presets, settings, Global EQ");
  EXPECT_EQ(row->chip(), nullptr);
  ASSERT_TRUE(row->infoPanel());
  // With no pedal known, the explanation is the one used for the editions other than NAM.
  EXPECT_EQ(row->infoPanel()->textView()->text(), qorBackupInfo(false));
  ASSERT_TRUE(row->infoPanel()->link());
  EXPECT_EQ(row->infoPanel()->link()->anchor(), "backup");
  EXPECT_EQ(text("qor-backup-usb-note"),
            "USB recommended (Bluetooth is slow: the backup reads ~25 KB, a restore writes 50 presets).");
  // In the default state these three parts are not built at all, rather than built and left empty.
  EXPECT_EQ(part("qor-restore-progress"), nullptr);
  EXPECT_EQ(part("qor-backup-message"), nullptr);
  EXPECT_EQ(part("qor-backup-report"), nullptr);
}

TEST_F(QorBackupCardTest, TheCaptionAndExplanationFollowTheEditionAndTheSlotReadBack) {
  struct Case {
    QorMockVariant variant;
    const char* caption;
    bool nam;
  };
  // The first two variants differ in caption yet share one explanation, because that text depends
  // only on whether the edition is NAM.
  for (const Case& c : {Case{QorMockVariant::qor08, "Presets, settings, Global EQ", false},
                        Case{QorMockVariant::qor15, "Presets + scenes, settings, G-EQ, IR / Clone data", false},
                        Case{QorMockVariant::namQor, "Presets + scenes, settings, NAM models", true}}) {
    SCOPED_TRACE(name(c.variant));
    connect(c.variant);
    addCard();
    EXPECT_EQ(card->row()->captionView()->text(), c.caption);
    EXPECT_EQ(card->row()->infoPanel()->textView()->text(), qorBackupInfo(c.nam));
    EXPECT_TRUE(enabled("qor-backup-now"));
    EXPECT_TRUE(enabled("qor-backup-restore"));
    // Removes this pass's card so that the next pass starts with a fresh one. The fixture's
    // pointer dangles until addCard() sets it again, so the checks after the loop must not use the
    // card.
    delete card;
  }
  // Only the start and the end of the explanations are pinned; the wording between them may change
  // without failing this test.
  EXPECT_TRUE(qorBackupInfo(true).startsWith("One file with the 50 User presets exactly as the pedal stores them, their "
                                             "scenes and EXP A–D"));
  EXPECT_TRUE(qorBackupInfo(false).endsWith("The factory presets are not included. USB recommended (Bluetooth is slow: "
                                            "the backup reads ~25 KB, a restore writes 50 presets)."));
}

TEST_F(QorBackupCardTest, WhileReadingTheNoticeShowsOnlyWhenThePedalSelectsItsPresets) {
  // A Cinder Vane whose stored scenes come back without their on/off blocks.
  connect(QorMockVariant::qor098);
  // Checks the premise first: with a variant that needs no preset selection, the notice expected
  // below would be wrong for a reason unrelated to the card.
  ASSERT_TRUE(qorBackupSelectsPresets(container));
  addCard();
  setUi({.busy = true});
  ASSERT_TRUE(part<QorRestoreProgress>("qor-restore-progress"));
  ASSERT_TRUE(part<QorRestoreProgress>("qor-restore-progress")->noticeView());
  EXPECT_EQ(part<QorRestoreProgress>("qor-restore-progress")->noticeView()->text(), kNotice);
  EXPECT_EQ(part("qor-backup-cancel"), nullptr) << "Cancel is the NAM edition's";
  // The provider holds a fraction from 0 to 1 and the card shows a whole percentage, so 0.333
  // reads as 33%.
  container.set(importProgressProvider, std::optional<double>(0.333));
  EXPECT_EQ(text("qor-restore-progress-percent"), "33%");

  // The save window: the progress stays, without the notice.
  setUi({.busy = true, .saving = true});
  ASSERT_TRUE(part<QorRestoreProgress>("qor-restore-progress"));
  EXPECT_EQ(part<QorRestoreProgress>("qor-restore-progress")->noticeView(), nullptr);
  EXPECT_EQ(part("qor-backup-cancel"), nullptr);

  setUi({.message = "Backup saved: /b.json"});
  EXPECT_EQ(part("qor-restore-progress"), nullptr);
  EXPECT_EQ(text("qor-backup-message"), "Backup saved: /b.json");

  // A pedal that reads its scenes whole needs no notice.
  connect(QorMockVariant::qor15);
  // The card is still the one added for the earlier pedal, so this also shows that the notice
  // follows the pedal connected now.
  ASSERT_FALSE(qorBackupSelectsPresets(container));
  setUi({.busy = true});
  ASSERT_TRUE(part<QorRestoreProgress>("qor-restore-progress"));
  EXPECT_EQ(part<QorRestoreProgress>("qor-restore-progress")->noticeView(), nullptr);
}

TEST_F(QorBackupCardTest, OnTheNamEditionCancelAsksOnceAndGoesDuringTheSaveWindow) {
  connect(QorMockVariant::namQor);
  addCard();
  setUi({.busy = true});
  ASSERT_TRUE(part<ZumbButton>("qor-backup-cancel"));
  EXPECT_EQ(part<ZumbButton>("qor-backup-cancel")->params().label, "Cancel");
  press("qor-backup-cancel");
  // Pressing Cancel only raises this flag. Busy was set by hand and no read is running that could
  // end, which is why the button can be seen staying in place, disabled.
  EXPECT_TRUE(container.read(qorBackupCancelProvider));
  ASSERT_TRUE(part<ZumbButton>("qor-backup-cancel")) << "it stays, disabled, until the read ends";
  EXPECT_FALSE(enabled("qor-backup-cancel"));

  // Lowering the flag by hand enables the button again, so its state comes from the flag and not
  // from having been pressed once.
  container.set(qorBackupCancelProvider, false);
  w->settle();
  EXPECT_TRUE(enabled("qor-backup-cancel"));
  setUi({.busy = true, .saving = true});
  EXPECT_EQ(part("qor-backup-cancel"), nullptr);
  EXPECT_TRUE(part("qor-restore-progress"));
}

TEST_F(QorBackupCardTest, TheMessageWaitsForTheEndAndAnErrorTakesTheErrorColour) {
  connect(QorMockVariant::qor15);
  addCard();
  // Busy takes precedence: the message and error flag are already set, yet nothing of them may
  // show until busy clears.
  setUi({.message = "Backup cancelled", .error = true, .busy = true});
  EXPECT_EQ(part("qor-backup-message"), nullptr) << "no message while busy";
  EXPECT_FALSE(enabled("qor-backup-now")) << "a backup of the card's own runs";

  setUi({.message = "Backup cancelled", .error = true});
  const AppTheme& theme = appTheme(card);
  EXPECT_EQ(text("qor-backup-message"), "Backup cancelled");
  EXPECT_EQ(part<KitText>("qor-backup-message")->color(), qcolor(theme.error));
  // This text also speaks of a cancellation but takes the normal ink, because the colour follows
  // the error flag and not the words.
  setUi({.message = "Backup read, not saved (cancelled)"});
  EXPECT_EQ(part<KitText>("qor-backup-message")->color(), qcolor(theme.ink));
  EXPECT_TRUE(enabled("qor-backup-now"));
}

TEST_F(QorBackupCardTest, TheReportShowsThirtyLinesAndCountsTheRest) {
  connect(QorMockVariant::qor15);
  addCard();
  // One line over the limit of 30: P1 to P30 are shown and P31 is only counted, as "1 more".
  setUi({.message = "Restore done", .report = linesOf(31)});
  EXPECT_EQ(text("qor-backup-report-heading"), "Not restored / plays differently here:");
  EXPECT_EQ(part<KitText>("qor-backup-report-heading")->params().font.weight(), QFont::Bold);
  QStringList lines = reportLines();
  ASSERT_EQ(lines.size(), 30);
  EXPECT_EQ(lines.front(), "• P1: DLY plays differently here");
  EXPECT_EQ(lines.back(), "• P30: DLY plays differently here");
  EXPECT_EQ(text("qor-backup-report-more"), "… 1 more");

  // Exactly at the limit, every line fits and no count may appear, not even one of zero.
  setUi({.message = "Restore done", .report = linesOf(30)});
  EXPECT_EQ(reportLines().size(), 30);
  EXPECT_EQ(part("qor-backup-report-more"), nullptr);

  // 75 lines less the 30 shown leave 45 for the count.
  setUi({.message = "Restore done", .report = linesOf(75)});
  EXPECT_EQ(reportLines().size(), 30);
  EXPECT_EQ(text("qor-backup-report-more"), "… 45 more");
  setUi({.message = "Restore done"});
  EXPECT_EQ(part("qor-backup-report"), nullptr);
}

TEST_F(QorBackupCardTest, BackUpNowReadsThePedalIntoTheSaveWindowAndSaysWhereItWent) {
  connect(QorMockVariant::qor15);
  addCard();
  // Queued before the press so that the answer is ready when the save window opens. It serves one
  // window only, so the second backup below finds none and ends as cancelled.
  windows->saveAnswers.push_back("/backups/pedal.zbbackup.json");
  press("qor-backup-now");
  EXPECT_TRUE(container.read(qorBackupUiProvider).busy);
  EXPECT_FALSE(enabled("qor-backup-now"));
  EXPECT_FALSE(enabled("qor-backup-restore"));
  EXPECT_TRUE(part("qor-restore-progress"));
  // Part-way the progress block shows the step and how far the read is.
  w->advance(2s);
  EXPECT_TRUE(text("qor-restore-progress-step").startsWith("Reading")) << text("qor-restore-progress-step").toStdString();
  EXPECT_TRUE(text("qor-restore-progress-percent").endsWith("%"));

  // Advances virtual time in half-second steps until the backup clears busy. The limit of 900 s,
  // at most 1800 steps, turns a backup that never ends into a failed check below instead of a
  // hanging test.
  for (Millis spent{0}; spent < 900s && container.read(qorBackupUiProvider).busy; spent += 500ms) w->advance(500ms);
  w->settle();
  const QorBackupUi ui = container.read(qorBackupUiProvider);
  ASSERT_FALSE(ui.busy);
  ASSERT_TRUE(ui.backup);
  ASSERT_EQ(windows->saveWindows.size(), 1u);
  EXPECT_EQ(windows->saveWindows[0].suggestedName, ui.backup->fileName());
  const std::string written = ui.backup->encode();
  // The file must match the encoded backup byte for byte, so the state's backup and the saved file
  // cannot drift apart.
  EXPECT_EQ(windows->files.at("/backups/pedal.zbbackup.json"), Bytes(written.begin(), written.end()));
  EXPECT_EQ(part("qor-restore-progress"), nullptr);
  // Only the beginning is compared, which leaves open what the message says after the path.
  EXPECT_TRUE(text("qor-backup-message").startsWith("Backup saved: /backups/pedal.zbbackup.json"))
      << text("qor-backup-message").toStdString();
  EXPECT_EQ(part<KitText>("qor-backup-message")->color(), qcolor(appTheme(card).ink));
  EXPECT_TRUE(enabled("qor-backup-now"));

  // A window closed without saving is no failure.
  press("qor-backup-now");
  for (Millis spent{0}; spent < 900s && container.read(qorBackupUiProvider).busy; spent += 500ms) w->advance(500ms);
  w->settle();
  EXPECT_EQ(text("qor-backup-message"), "Backup read, not saved (cancelled)");
}

TEST_F(QorBackupCardTest, RestoreOpensTheRestoreDialogOnThePickedFileAndACancelledPickLeavesAllAsItWas) {
  connect(QorMockVariant::qor15);
  addCard();
  // Kept to compare the whole state after the cancelled pick, so that a stray message or busy flag
  // would be noticed too.
  const QorBackupUi before = container.read(qorBackupUiProvider);
  press("qor-backup-restore");
  // Waits out a dialog's opening time, so that one opened by mistake would be there to find.
  w->advance(DialogLayer::transition);
  ASSERT_EQ(windows->openWindows.size(), 1u);
  EXPECT_EQ(windows->openWindows[0].title, "Restore a pedal backup");
  EXPECT_EQ(w->window->findChild<QWidget*>("qor-restore-dialog"), nullptr);
  EXPECT_EQ(container.read(qorBackupUiProvider), before);
  EXPECT_TRUE(enabled("qor-backup-restore"));

  const std::string text = "{\"type\": \"zumbralo-qor-backup\"}";
  // Without a scripted pick the open window counts as cancelled, as in the first half; this one
  // makes the next press return a file. Its content has nothing but the type field, which is
  // enough for the dialog to open.
  windows->scriptPick("/backups/old.zbbackup.json", Bytes(text.begin(), text.end()));
  press("qor-backup-restore");
  w->advance(DialogLayer::transition);
  w->settle();
  EXPECT_NE(w->window->findChild<QWidget*>("qor-restore-dialog"), nullptr);
}

TEST_F(QorBackupCardTest, TheDialogHoldsTheCardUnderItsTitleAndCloses) {
  connect(QorMockVariant::qor15);
  QWidget* anchor = w->add(new QWidget);
  // The route is handed to the dialog inside its close callback, so pressing Close pops the very
  // route that shows it.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [this](ZumbDialogRoute<bool> route) {
    return new QorBackupDialog(container, [route] { route.pop(); });
  };
  // The task lasts as long as the dialog is open, so the test lets it run on its own and goes on
  // to press Close.
  detach(showZumbDialog<bool>(build, anchor), "the test's dialog");
  w->settle();
  w->advance(DialogLayer::transition);
  auto* dialog = w->window->findChild<QorBackupDialog*>("qor-backup-dialog");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->findChild<KitText*>("qor-backup-dialog-title")->text(), "Backup & restore");
  EXPECT_EQ(dialog->plate()->width(), static_cast<int>(QorBackupDialog::width));
  auto* scroll = dialog->findChild<KitScrollView*>("qor-backup-dialog-scroll");
  ASSERT_TRUE(scroll);
  EXPECT_TRUE(scroll->findChild<QorBackupCard*>("qor-backup-card"));
  auto* close = dialog->findChild<ZumbButton*>("qor-backup-dialog-close");
  ASSERT_TRUE(close);
  EXPECT_EQ(close->params().label, "Close");
  // Both positions are mapped into the dialog's coordinates, because positions relative to
  // different parents could not be compared.
  EXPECT_GT(close->mapTo(dialog, QPoint(0, 0)).y(), scroll->mapTo(dialog, QPoint(0, 0)).y());
  QTest::mouseClick(close, Qt::LeftButton, {}, {10, 10});
  w->settle();
  // A popped dialog stays in the window until its closing transition is over, so time has to pass
  // before checking that it is gone.
  w->advance(DialogLayer::transition);
  w->settle();
  EXPECT_EQ(w->window->findChild<QorBackupDialog*>("qor-backup-dialog"), nullptr);
}

}  // namespace
}  // namespace zumbralo
