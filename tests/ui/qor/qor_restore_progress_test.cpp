// The progress block: the bar's fill, the percentage and the step text as the providers change,
// the step's two-line limit, and the notice only when one is given.
#include "zumbralo/ui/qor/qor_restore_progress.h"

#include <gtest/gtest.h>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

using test::KitWindow;

// Puts one progress block in a test window and drives it through the two providers it follows,
// then reads back what it shows. The tests set a fraction or a status text in the container and
// look at the fill, the texts and the geometry of the same view. The container takes its clock
// from the window, so the window has to be declared first. A free test covers the rounding of the
// percentage without a view.
class QorRestoreProgressTest : public ::testing::Test {
 protected:
  // A heightForWidth that is not positive means the view has no width-dependent height, so the
  // size hint gives the height instead.
  QorRestoreProgress* add(std::optional<QString> notice = std::nullopt, int width = 360) {
    auto* view = w.add(new QorRestoreProgress(container, std::move(notice)));
    view->resize(width, view->heightForWidth(width) > 0 ? view->heightForWidth(width) : view->sizeHint().height());
    w.settle();
    return view;
  }
  void progress(std::optional<double> fraction) { container.set(importProgressProvider, fraction); }
  void status(std::optional<std::string> text) { container.set(presetLoadStatusProvider, std::move(text)); }

  KitWindow w{QSize{600, 400}};
  ProviderContainer container{{overrideClock(w.clock)}};
};

TEST(QorProgressPercent, RoundsToTheNearestHundredthHalvesAwayFromZero) {
  struct Case {
    std::optional<double> fraction;
    const char* shown;
  };
  // 0.335 is 33.5 percent and goes up to 34%, while 0.0049 is 0.49 percent and goes down to 0%.
  // 0.999 reads 100% before the end is reached, and no fraction gives an empty text rather than
  // 0%.
  for (const Case& c : {Case{0.333, "33%"}, Case{0.335, "34%"}, Case{0.005, "1%"}, Case{0.0049, "0%"},
                        Case{0.0, "0%"}, Case{1.0, "100%"}, Case{0.999, "100%"}, Case{std::nullopt, ""}}) {
    EXPECT_EQ(qorProgressPercent(c.fraction), c.shown) << (c.fraction ? *c.fraction : -1);
  }
}

TEST_F(QorRestoreProgressTest, FollowsTheProgressAndTheStatusLine) {
  QorRestoreProgress* view = add();
  EXPECT_EQ(view->bar()->height(), QorRestoreProgress::barHeight);
  EXPECT_EQ(view->bar()->params().radius, QorRestoreProgress::barRadius);
  // Nothing yet: an empty bar, no percentage, "Starting…".
  EXPECT_EQ(view->filled(), 0);
  EXPECT_EQ(view->percentView()->text(), "");
  EXPECT_EQ(view->stepView()->text(), "Starting…");
  EXPECT_EQ(view->noticeView(), nullptr);
  // The notice must be absent from the widget tree as well, not just from the accessor.
  EXPECT_EQ(view->findChild<KitText*>("qor-restore-progress-notice"), nullptr);

  progress(0.333);
  status("Reading preset P17 … 17/50");
  EXPECT_DOUBLE_EQ(view->filled(), 0.333);
  EXPECT_EQ(view->percentView()->text(), "33%");
  EXPECT_EQ(view->stepView()->text(), "Reading preset P17 … 17/50");
  // The percentage stands inside the block, right of the step.
  w.settle();
  // Posted layout events have to be delivered before the geometry is read, because the percentage
  // has just grown from nothing to "33%".
  QCoreApplication::processEvents();
  const QRect percent = view->percentView()->geometry();
  // QRect::right() is the last column inside the rectangle, so in a view 360 wide the limit is
  // 359.
  EXPECT_LE(percent.right(), view->width() - 1);
  EXPECT_GE(percent.width(), view->percentView()->sizeHint().width());
  EXPECT_LT(view->stepView()->geometry().right(), percent.left());

  // Out of range the bar holds to its ends.
  progress(1.4);
  EXPECT_EQ(view->filled(), 1);
  progress(-0.2);
  EXPECT_EQ(view->filled(), 0);

  // Clearing both providers must bring back the starting look, with nothing left over from the
  // earlier values.
  progress(std::nullopt);
  status(std::nullopt);
  EXPECT_EQ(view->filled(), 0);
  EXPECT_EQ(view->percentView()->text(), "");
  EXPECT_EQ(view->stepView()->text(), "Starting…");
}

TEST_F(QorRestoreProgressTest, ALongStepTakesAtMostTwoLines) {
  QorRestoreProgress* view = add(std::nullopt, 260);
  // Measured while the step still reads "Starting…", which gives the height of a single line.
  const int oneLine = view->stepView()->heightForWidth(200);
  status(std::string(40, 'x') + " " + std::string(40, 'y') + " " + std::string(40, 'z') + " " + std::string(40, 'w'));
  EXPECT_EQ(view->stepView()->heightForWidth(200), 2 * oneLine);
  // A short text after the long one goes back to one line, so two lines are a maximum and not a
  // reserved height.
  status("Reading the Custom MIDI map");
  EXPECT_EQ(view->stepView()->heightForWidth(200), oneLine);
}

TEST_F(QorRestoreProgressTest, ShowsItsNoticeInBoldAccent) {
  QorRestoreProgress* view = add(QStringLiteral("Don't touch the pedal"));
  ASSERT_NE(view->noticeView(), nullptr);
  EXPECT_EQ(view->noticeView()->text(), "Don't touch the pedal");
  EXPECT_EQ(view->noticeView()->params().font.weight(), QFont::Bold);
  EXPECT_EQ(view->noticeView()->color(), qcolor(appTheme(view).accent));
  // An empty notice is none.
  EXPECT_EQ(add(QString())->noticeView(), nullptr);
}

}  // namespace
}  // namespace zumbralo
