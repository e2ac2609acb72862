/*
 * Opens the import progress and error dialogs in a test window and reads texts, colours, widths
 * and bar positions back through object names. The progress tests set provider values or push
 * import states through the driven clone import, and move a virtual clock by hand, so elapsed
 * times and sweep positions can be checked exactly. The error tests run the dialog as a detached
 * coroutine and look at its answer after it has closed.
 */
#include "zumbralo/ui/kit/import_dialogs.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "tests/support/driven_clone_import.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/overlay_host.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_pieces.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;
using test_support::drivenCloneImportOf;

class ImportProgressDialogTest : public ::testing::Test {
 protected:
  // Takes the window down while the container, the clock and the route still exist. Left to the
  // reverse order of the members, the route would go before the window.
  ~ImportProgressDialogTest() override { w.reset(); }

  // Opens the dialog and lets it fade in.
  void open() {
    // The route is kept because it is the caller's only means of closing this dialog.
    route = showImportProgressDialog(container, "Importing to User IR 3", w->content);
    w->advance(DialogLayer::transition);
  }

  // Looks for KitText unless told otherwise, and gives null if no child has both the name and the
  // type. Several tests rely on that null to show that something is gone.
  template <typename T = KitText>
  T* find(const char* key) const {
    return w->window->findChild<T*>(key);
  }
  // The two phase rows use the same names for their parts, so a part is looked up below its row.
  // The row itself must exist.
  KitText* inRow(const char* row, const char* key) const { return find<QWidget>(row)->findChild<KitText*>(key); }
  QString textOf(const char* key) const {
    KitText* view = find(key);
    // A missing view gives a text that matches no expectation, so the test fails with a readable
    // message and does not crash.
    return view ? view->text() : QString("<none>");
  }
  DialogLayer* layer() const { return find<DialogLayer>("zumb-dialog-layer"); }
  ImportProgressDialog* dialog() const { return find<ImportProgressDialog>("import-progress-dialog"); }

  // A conversion that started at `at` on the test's clock.
  CloneImportProgress converting(Millis at, bool reports) const {
    return {.phase = ImportPhase::converting, .reportsProgress = reports, .startedAt = at};
  }
  // Turns a point in time into the step that KitWindow wants, so tests can count from the start of
  // the import whatever time has passed already. `at` must not lie before the clock's present
  // time.
  void advanceTo(Millis at) { w->advance(at - clock->now()); }
  void show(const CloneImportProgress& p) {
    drivenCloneImportOf(container).show(p);
    w->settle();
  }

  // Declared first because the container and the window are both built on it; sharing one clock
  // keeps the start times in the states and the animations in step.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  ProviderContainer container{{overrideClock(clock), test_support::drivenCloneImport()}};
  std::unique_ptr<KitWindow> w = std::make_unique<KitWindow>(QSize{900, 700}, false, "graphite", 0, clock);
  // Empty until open() fills it in.
  ZumbDialogRoute<bool> route{nullptr};
};

TEST_F(ImportProgressDialogTest, WithoutStatusOrProgressItSaysPreparingBesideASpinnerOnly) {
  open();
  EXPECT_EQ(textOf("import-progress-title"), "Importing to User IR 3");
  EXPECT_EQ(textOf("import-progress-status"), "Preparing…");
  EXPECT_TRUE(dialog()->findChild<ZumbSpinner*>()->isSpinning());
  EXPECT_FALSE(find<ImportBar>("import-progress-bar")->isVisible());
  EXPECT_FALSE(find("import-progress-percent")->isVisible());
  EXPECT_EQ(dialog()->frame()->plate()->width(), 360);

  // The texts are read without settling the window, so the status line has to follow its provider
  // at once.
  container.set(presetLoadStatusProvider, std::optional<std::string>(""));
  EXPECT_EQ(textOf("import-progress-status"), "") << "an empty status is an empty line, not Preparing";
  EXPECT_GT(find("import-progress-status")->height(), 0);
  container.set(presetLoadStatusProvider, std::optional<std::string>("Uploading IR 3/10"));
  EXPECT_EQ(textOf("import-progress-status"), "Uploading IR 3/10");
}

TEST_F(ImportProgressDialogTest, AProgressValueFillsTheBarAndShowsTheRoundedPercent) {
  open();
  struct Case {
    double value;
    double filled;
    const char* percent;
  };
  // The percent is rounded, so 0.456 gives 46% and 0.005, which is half a percent, goes up to 1%.
  // Values outside 0 to 1 are held at the ends: 1.7 fills the bar and -0.2 leaves it empty.
  for (const Case& c : {Case{0.456, 0.456, "46%"}, Case{0.0, 0.0, "0%"}, Case{1.0, 1.0, "100%"},
                        Case{1.7, 1.0, "100%"}, Case{-0.2, 0.0, "0%"}, Case{0.005, 0.005, "1%"}}) {
    SCOPED_TRACE(c.value);
    container.set(importProgressProvider, std::optional<double>(c.value));
    w->settle();
    ImportBar* bar = find<ImportBar>("import-progress-bar");
    ASSERT_TRUE(bar->isVisible());
    EXPECT_FALSE(bar->isSweeping());
    // The tolerance is this narrow because the fill is not rounded to whole pixels.
    EXPECT_NEAR(bar->fillRect().width(), c.filled * bar->width(), 1e-9);
    EXPECT_EQ(bar->fillRect().left(), 0);
    EXPECT_EQ(textOf("import-progress-percent"), c.percent);
  }
  container.set(importProgressProvider, std::optional<double>());
  EXPECT_FALSE(find<ImportBar>("import-progress-bar")->isVisible());
}

// A full bar must not look empty: in every colourway its fill stands 3 off the well it lies in.
TEST(ImportBar, AFullBarStandsOffItsEmptyTrackInEveryColourway) {
  for (const PedalColourway& way : PedalColourway::all()) {
    KitWindow w({300, 100}, false, way.id.c_str());
    // Draws a new bar and reads the pixel at its centre, which shows the bare track at fraction 0
    // and the fill at fraction 1.
    const auto pixel = [&w](double fraction) {
      auto* bar = w.add(new ImportBar(fraction));
      bar->setFixedWidth(200);
      w.settle();
      const QImage image = bar->grab().toImage();
      return Colour(image.pixel(image.width() / 2, image.height() / 2));
    };
    const Colour empty = pixel(0.0), full = pixel(1.0);
    EXPECT_GE(contrastRatio(full, empty), 3) << way.id << ": " << hexArgb(full) << " on " << hexArgb(empty);
  }
}

TEST_F(ImportProgressDialogTest, NeitherEscNorTheBarrierClosesItOnlyItsCaller) {
  open();
  QTest::keyClick(layer(), Qt::Key_Escape);
  // The point (5, 5) is in the corner of the 900 by 700 window, well off the 360 wide plate, so
  // the click lands on the barrier.
  QTest::mouseClick(layer(), Qt::LeftButton, {}, {5, 5});
  w->advance(1s);
  ASSERT_TRUE(layer());
  EXPECT_FALSE(layer()->closing());
  // Closing is not immediate: the layer fades out first and is gone only after the transition and
  // a settled window.
  route.pop();
  w->advance(DialogLayer::transition);
  w->settle();
  EXPECT_FALSE(layer()) << "closed by the caller";
}

TEST_F(ImportProgressDialogTest, AConverterWithoutReportsSweepsTheFirstBarAndSaysUsuallyOneToThreeMinutes) {
  open();
  // Later checks count from this moment; the sweep and the elapsed time both begin here.
  const Millis start = clock->now();
  show(converting(start, false));
  EXPECT_EQ(dialog()->frame()->plate()->width(), 420) << "wider with a clone import";
  EXPECT_EQ(textOf("clone-import-headline"), "Converting NAM…");
  KitText* detail = inRow("clone-import-convert", "phase-detail");
  EXPECT_EQ(detail->text(), "0:00 elapsed · usually 1–3 min");
  EXPECT_EQ(detail->color(), qcolor(appTheme(detail).inkDim));
  EXPECT_EQ(inRow("clone-import-convert", "phase-right")->text(), "");
  auto* bar = find<QWidget>("clone-import-convert")->findChild<ImportBar*>("phase-bar");
  ASSERT_TRUE(bar->isSweeping());
  EXPECT_EQ(bar->fillRect().left(), 0) << "flush with the left end at the start";
  // The sweeping piece is 0.3 of the bar wide, which leaves 0.7 of the bar for it to travel. One
  // pass takes 1400 ms, so at 700 ms its left end is at 0.5 × 0.7 = 0.35 of the width.
  EXPECT_NEAR(bar->fillRect().width(), 0.3 * bar->width(), 1e-9);
  w->advance(700ms);
  EXPECT_NEAR(bar->fillRect().left(), 0.5 * 0.7 * bar->width(), 1e-9) << "halfway at 700 ms";
  // This makes 1399 ms, one short of a full pass, where the right end is at about 0.9995 of the
  // width. The next millisecond completes the pass and starts a new one at the left.
  w->advance(699ms);
  EXPECT_NEAR(bar->fillRect().right(), bar->width(), 0.01 * bar->width()) << "flush with the right end";
  w->advance(1ms);
  EXPECT_EQ(bar->fillRect().left(), 0) << "and again from the start";

  // Upload row: empty bar, dimmed, waiting.
  QWidget* upload = find<QWidget>("clone-import-upload");
  EXPECT_EQ(groupOpacity(upload), 0.55);
  EXPECT_EQ(inRow("clone-import-upload", "phase-detail")->text(), "starts after the conversion");
  EXPECT_EQ(upload->findChild<ImportBar*>("phase-bar")->fraction(), 0.0);

  // Counted from the start, not from the 1400 ms already spent on the sweep: 65 s reads 1:05.
  advanceTo(start + 65s);
  EXPECT_EQ(detail->text(), "1:05 elapsed · usually 1–3 min") << "the tick moves the elapsed time";
  EXPECT_TRUE(find<ZumbButton>("clone-import-cancel")->isEnabled());
  EXPECT_FALSE(find("clone-import-no-cancel")->isVisible());
}

TEST_F(ImportProgressDialogTest, AReportingConversionShowsItsTruncatedPercentEstimateOrStall) {
  open();
  const Millis start = clock->now();
  // The clock is set once and stands still during the loop, so every case reads 0:42 and differs
  // only in the state it shows.
  advanceTo(start + 42s);
  struct Case {
    std::optional<double> fraction;
    std::optional<std::chrono::microseconds> remaining;
    bool stalled;
    const char* headline;
    const char* right;
    const char* detail;
  };
  for (const Case& c : {
           // Percent is cut off here, not rounded as in the plain dialog: 0.457 gives 45 and 0.999
           // stays at 99, so 100 does not appear before the conversion is complete. The estimate
           // is coarsened upwards, with 95 s read as 1 min 40 s. A stall takes the place of the
           // estimate even when one is given.
           Case{std::nullopt, std::nullopt, false, "Converting NAM…", "", "0:42 elapsed · estimating the time left…"},
           Case{0.457, std::nullopt, false, "Converting NAM… 45 %", "45 %", "0:42 elapsed · estimating the time left…"},
           Case{0.457, 95s, false, "Converting NAM… 45 %", "45 %", "0:42 elapsed · about 1 min 40 s left"},
           Case{0.999, 2s, false, "Converting NAM… 99 %", "99 %", "0:42 elapsed · a few seconds left"},
           Case{0.3, 95s, true, "Converting NAM… 30 %", "30 %", "0:42 elapsed · still working… (no progress for 30 s)"},
           Case{1.4, std::nullopt, false, "Converting NAM… 100 %", "100 %", "0:42 elapsed · estimating the time left…"},
       }) {
    SCOPED_TRACE(c.detail);
    CloneImportProgress p = converting(start, true);
    p.convertFraction = c.fraction;
    p.convertRemaining = c.remaining;
    p.isStalled = c.stalled;
    show(p);
    EXPECT_EQ(textOf("clone-import-headline"), c.headline);
    EXPECT_EQ(inRow("clone-import-convert", "phase-right")->text(), c.right);
    KitText* detail = inRow("clone-import-convert", "phase-detail");
    EXPECT_EQ(detail->text(), c.detail);
    const AppTheme& theme = appTheme(detail);
    EXPECT_EQ(detail->color(), qcolor(c.stalled ? theme.error : theme.inkDim)) << "a stall warns in the error colour";
    auto* bar = find<QWidget>("clone-import-convert")->findChild<ImportBar*>("phase-bar");
    // The bar hands back the fraction as it was given, so the last case expects 1.4 here although
    // its text stops at 100 %.
    EXPECT_EQ(bar->fraction(), c.fraction);
    EXPECT_EQ(bar->isSweeping(), !c.fraction) << "the sweep stops as soon as a fraction is given";
  }
}

TEST_F(ImportProgressDialogTest, OnceConvertedTheTimeStandsCancelIsGoneAndTheUploadCounts) {
  open();
  const Millis start = clock->now();
  show(converting(start, true));
  advanceTo(start + 83s);
  // The end is recorded 83 s after the start, which reads "done in 1:23". The row takes its time
  // from these two points and no longer from the clock.
  CloneImportProgress p = converting(start, true).copyWith(
      {.phase = ImportPhase::uploading, .convertFraction = 1.0, .convertEndedAt = start + 83s});
  show(p);
  EXPECT_EQ(textOf("clone-import-headline"), "Uploading to the pedal…");
  EXPECT_EQ(inRow("clone-import-convert", "phase-detail")->text(), "done in 1:23");
  EXPECT_EQ(inRow("clone-import-convert", "phase-right")->text(), "100 %");
  EXPECT_EQ(find<QWidget>("clone-import-convert")->findChild<ImportBar*>("phase-bar")->fraction(), 1.0);
  QWidget* upload = find<QWidget>("clone-import-upload");
  EXPECT_EQ(groupOpacity(upload), 1.0) << "no longer dimmed";
  EXPECT_EQ(inRow("clone-import-upload", "phase-detail")->text(), "keep the pedal connected");
  EXPECT_TRUE(upload->findChild<ImportBar*>("phase-bar")->isSweeping()) << "no count given: indeterminate";
  EXPECT_EQ(inRow("clone-import-upload", "phase-right")->text(), "");
  EXPECT_FALSE(find<ZumbButton>("clone-import-cancel")->isEnabled());
  EXPECT_TRUE(find("clone-import-no-cancel")->isVisible());
  EXPECT_EQ(textOf("clone-import-no-cancel"), "The upload cannot be cancelled.");

  // Moves the clock 57 s past the end of the conversion, enough to show a row that still counted.
  advanceTo(start + 140s);
  EXPECT_EQ(inRow("clone-import-convert", "phase-detail")->text(), "done in 1:23") << "frozen at the conversion's length";

  // Only the counts are new, the uploading phase is carried over from `p`. 3 of 12 puts the bar at
  // 0.25 and ends its sweep.
  show(p.copyWith({.sent = 3, .total = 12}));
  EXPECT_EQ(textOf("clone-import-headline"), "Uploading to the pedal… 3/12");
  EXPECT_EQ(inRow("clone-import-upload", "phase-right")->text(), "3/12");
  EXPECT_EQ(upload->findChild<ImportBar*>("phase-bar")->fraction(), 0.25);
}

TEST_F(ImportProgressDialogTest, CancelAsksOnceThenReadsCancellingWithTheButtonDisabled) {
  open();
  show(converting(clock->now(), true));
  QTest::mouseClick(find<ZumbButton>("clone-import-cancel"), Qt::LeftButton, {}, {10, 10});
  w->settle();
  // Asking to cancel does not end the import: the state must still be there, now marked as
  // cancelling, and it is checked before it is read through.
  ASSERT_TRUE(container.read(cloneImportProvider));
  EXPECT_TRUE(container.read(cloneImportProvider)->isCancelling);
  EXPECT_EQ(textOf("clone-import-headline"), "Cancelling…");
  EXPECT_FALSE(find<ZumbButton>("clone-import-cancel")->isEnabled());
}

TEST_F(ImportProgressDialogTest, TheBodyTicksOnlyWhileShownAndGoesWhenTheImportEnds) {
  open();
  show(converting(clock->now(), false));
  // Guarded pointers turn null when their object is deleted, which lets the test look at the body
  // and its bar after the import has ended.
  QPointer<CloneImportBody> body = dialog()->cloneBody();
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->isTicking());
  QPointer<ImportBar> sweeping = find<QWidget>("clone-import-convert")->findChild<ImportBar*>("phase-bar");
  drivenCloneImportOf(container).end();
  // Checked before the window settles: the body still exists at this point but must already have
  // stopped its timer and its sweep. Only settling deletes it.
  EXPECT_FALSE(body->isTicking()) << "stopped with the body";
  EXPECT_FALSE(sweeping->isSweeping());
  w->settle();
  EXPECT_FALSE(body) << "the body is gone";
  EXPECT_EQ(textOf("import-progress-status"), "Preparing…");
  EXPECT_EQ(dialog()->frame()->plate()->width(), 360);
}

// ---- the error dialog ----

class ImportErrorDialogTest : public ::testing::Test {
 protected:
  std::shared_ptr<std::optional<bool>> open(ImportErrorOptions options) {
    // Shared with the coroutine, which writes to it after this function has returned. It stays
    // empty until the dialog is answered, so no answer can be told from the answer false.
    auto answer = std::make_shared<std::optional<bool>>();
    // Everything is passed as a parameter and nothing is captured: a coroutine keeps its
    // parameters in its own frame, while captures would go with the temporary lambda at the end of
    // this statement.
    detach([](QWidget* context, ImportErrorOptions o, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
      *out = co_await showImportErrorDialog(context, o);
    }(w.content, std::move(options), answer));
    w.advance(DialogLayer::transition);
    return answer;
  }
  template <typename T = QWidget>
  T* find(const char* key) const {
    return w.window->findChild<T*>(key);
  }

  KitWindow w{{900, 700}};
};

TEST_F(ImportErrorDialogTest, AnswersTrueOnlyFromRetry) {
  struct Case {
    bool retry;
    const char* press;  // none: the barrier
    bool answer;
  };
  // `retry` decides the buttons: OK alone without it, Close and Retry with it. Pressing outside
  // counts as a refusal, the same as Close.
  for (const Case& c : {Case{false, "import-error-ok", false}, Case{true, "import-error-close", false},
                        Case{true, "import-error-retry", true}, Case{true, nullptr, false}}) {
    SCOPED_TRACE(c.press ? c.press : "barrier");
    auto answer = open({.title = "Clone import failed", .message = "no ACK", .retry = c.retry});
    EXPECT_EQ(find("import-error-ok") != nullptr, !c.retry);
    EXPECT_EQ(find("import-error-close") != nullptr, c.retry);
    EXPECT_EQ(find("import-error-retry") != nullptr, c.retry);
    if (c.press) {
      QTest::mouseClick(find(c.press), Qt::LeftButton, {}, {10, 10});
    } else {
      QTest::mouseClick(find<DialogLayer>("zumb-dialog-layer"), Qt::LeftButton, {}, {5, 5});
    }
    w.advance(DialogLayer::transition);
    w.settle();
    // Makes sure the dialog has answered before the double dereference below, which goes through
    // the shared pointer and then the optional.
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, c.answer);
    EXPECT_FALSE(find("zumb-dialog-layer"));
  }
}

TEST_F(ImportErrorDialogTest, ListsTheSupportedFormatsOnlyWhenAsked) {
  auto plain = open({.title = "IR import failed", .message = "not a WAV file"});
  EXPECT_EQ(find<KitText>("import-error-title")->text(), "IR import failed");
  EXPECT_EQ(find<KitText>("import-error-message")->text(), "not a WAV file");
  EXPECT_FALSE(find("import-error-formats"));
  QTest::keyClick(find<DialogLayer>("zumb-dialog-layer"), Qt::Key_Escape);
  w.advance(DialogLayer::transition);
  w.settle();
  // An empty optional does not equal false, so this also proves that an answer was given.
  EXPECT_EQ(*plain, false) << "Esc closes it as Close would";

  open({.title = "Clone import failed", .message = "unsupported model", .showFormats = true});
  EXPECT_EQ(find<KitText>("import-error-formats")->text(), "SUPPORTED FORMATS");
  QStringList formats;
  // All the format lines share one name, so they are collected as a list, which checks their
  // number and order along with their texts.
  for (KitText* f : find("import-error-dialog")->findChildren<KitText*>("format")) formats << f->text();
  EXPECT_EQ(formats, (QStringList{"NAM WaveNet — standard (v0.5.x – v0.7.x)",
                                  "NAM WaveNet inside a SlimmableContainer (Tone3000 v0.7.0)"}));
}

}  // namespace
}  // namespace zumbralo
