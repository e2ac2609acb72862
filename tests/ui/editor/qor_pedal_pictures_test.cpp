// The pedal pictures' views: the thumbnail and full picture by their keys and sizes, the
// pre-loading once per path, and the picture beside a block sized to the controls' measured
// height, with its clamps and its tolerance for layout jitter.
#include "zumbralo/ui/editor/qor_pedal_pictures.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "tests/ui/kit/kit_window.h"

namespace zumbralo {
namespace {

using test::KitWindow;

// The expected height is the measured height less 8, cut to the width divided by the aspect (width
// over height), then held between 120 and 600. Controls of 300 give 292. With 400 measured and a
// width of 60 at aspect 1.0, the width allows only 60, but the lower clamp comes last and the
// result is 120, wider than the room given.
TEST(QorPedalPictureHeight, TheControlsLessEightWithinTheWidthAndTheClamps) {
  struct Case {
    const char* what;
    std::optional<double> measured;
    double maxWidth;
    double aspect;
    double height;
  };
  for (const Case& c : {
           // Without a measurement the expected height is 252, which a width of 1000 at aspect 0.6
           // does not limit. In the next case 150 / 1.0 is less than 252, so the width decides.
           Case{"before any measurement", std::nullopt, 1000, 0.6, 252},
           Case{"before, the width the limit", std::nullopt, 150, 1.0, 150},
           Case{"measured", 300, 1000, 0.6, 292},
           Case{"low controls: the lower clamp", 100, 1000, 0.6, 120},
           Case{"tall controls: the upper clamp", 700, 1000, 0.6, 600},
           Case{"too narrow: still 120", 400, 60, 1.0, 120},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(qorPedalPictureHeight(c.measured, c.maxWidth, c.aspect), c.height);
  }
}

TEST(QorPedalThumbTest, ABoxOf44ByTheEffectIdAndEachHeroPreloadedOncePerRun) {
  KitWindow window;
  auto* thumb = window.add(new QorPedalThumb(QorPedalPic{"thumb_a", 0.6, 207}));
  EXPECT_EQ(thumb->objectName(), "pedal-thumb-207");
  EXPECT_EQ(thumb->size(), QSize(44, 44));
  EXPECT_FALSE(thumb->grab().isNull()) << "a missing file draws the pedal";

  // The count is static and other tests in the same process may already have raised it, so only
  // differences from this value are checked.
  const int before = QorPedalThumb::precached();
  const QorPedalPics pics{{1, QorPedalPic{"warm_a", 0.6, 1}}, {2, QorPedalPic{"warm_b", 0.8, 2}}};
  // Three builds with the same two pictures must add two to the count, not six.
  for (int build = 0; build < 3; ++build) QorPedalThumb::precache(window.content, pics);
  EXPECT_EQ(QorPedalThumb::precached(), before + 2);
  // warm_a comes back with another key, aspect and effect id and still counts as loaded, so the
  // picture's name alone decides. Only warm_c is new, which takes the count from +2 to +3.
  QorPedalThumb::precache(window.content, {{3, QorPedalPic{"warm_a", 0.7, 3}}, {4, QorPedalPic{"warm_c", 1, 4}}});
  EXPECT_EQ(QorPedalThumb::precached(), before + 3) << "another model with the same picture loads nothing new";
}

TEST(QorPedalPictureTest, AspectTimesHeightByTheEffectIdAndAnotherPictureInPlace) {
  KitWindow window;
  auto* picture = window.add(new QorPedalPicture(QorPedalPic{"full_a", 0.5, 201}, 300));
  EXPECT_EQ(picture->objectName(), "pedal-picture-201");
  EXPECT_EQ(picture->size(), QSize(150, 300));
  // The same widget takes the new picture: its object name changes with the effect id, and its
  // width becomes 1.25 * 200 = 250.
  picture->setPicture(QorPedalPic{"full_b", 1.25, 208}, 200);
  EXPECT_EQ(picture->objectName(), "pedal-picture-208");
  EXPECT_EQ(picture->size(), QSize(250, 200));
}

class BesideBlockTest : public ::testing::Test {
 protected:
  // Controls of a fixed height beside a picture of ratio 0.5 with room for 1,000 px.
  QorPedalBesideBlock* build(int controlsHeight) {
    controls = new QLabel("controls");
    controls->setFixedHeight(controlsHeight);
    auto* beside = new QorPedalBesideBlock(QorPedalPic{"beside", 0.5, 204}, controls, 400, 1000);
    // This is checked before the block joins the window, so no layout has produced a measurement
    // yet.
    EXPECT_EQ(beside->picture()->height(), 252) << "before the first measurement";
    window.add(beside);
    // settle() resizes whatever this points to, so it must be set before the call.
    shown = beside;
    settle();
    return beside;
  }
  // Lays out what changed, gives the view its preferred size as the editor's layout would, then
  // runs the measurements due at the end of the frame.
  void settle() {
    // A measurement can change the picture's height and with it the block's preferred size, so
    // layout and measurement are repeated instead of run once.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      if (shown) shown->adjustSize();
      QCoreApplication::processEvents();
      window.settle();
    }
  }
  QWidget* box(QorPedalBesideBlock* beside) { return beside->findChild<QWidget*>("pedal-controls-box"); }

  KitWindow window{{1400, 900}};
  QLabel* controls = nullptr;
  // Becomes null when a test deletes the block, and stays null in the hidden case, where settle()
  // then skips the resize.
  QPointer<QWidget> shown;
};

TEST_F(BesideBlockTest, ThePictureFollowsTheMeasuredControlsWithinTheClamps) {
  struct Case {
    int controls;
    int picture;
  };
  for (const Case& c : {Case{300, 292}, Case{100, 120}, Case{700, 600}}) {
    SCOPED_TRACE(c.controls);
    QorPedalBesideBlock* beside = build(c.controls);
    ASSERT_TRUE(beside->findChild<QWidget*>("pedal-picture-row"));
    ASSERT_TRUE(box(beside));
    EXPECT_EQ(box(beside)->width(), 400);
    // The measurement is the height of the box around the controls, which the next check ties to
    // the label's fixed height.
    EXPECT_EQ(beside->measuredHeight(), std::optional<double>(box(beside)->height()));
    EXPECT_EQ(box(beside)->height(), c.controls);
    EXPECT_EQ(beside->picture()->height(), c.picture);
    EXPECT_EQ(beside->picture()->width(), c.picture / 2);
    // Both edges are mapped into the block's coordinates, since the picture and the box may have
    // different parents.
    const int pictureRight = beside->picture()->mapTo(beside, QPoint(beside->picture()->width(), 0)).x();
    EXPECT_EQ(pictureRight + 24, box(beside)->mapTo(beside, QPoint(0, 0)).x()) << "the picture on the left, 24 px off";
    delete beside;
  }
}

TEST_F(BesideBlockTest, SmallJitterDoesNotRebuildAndTheControlsGrowingDo) {
  QorPedalBesideBlock* beside = build(300);
  const int builds = beside->builds();
  // Calls the measurement directly to feed it fractions of a pixel. The last accepted value is
  // 300, from build().
  beside->measured(300.4);
  EXPECT_EQ(beside->builds(), builds) << "0.4 px is jitter";
  // The rebuild shows that the ignored 300.4 was not stored: against it this would be a change of
  // only 0.2, against 300 it is 0.6.
  beside->measured(300.6);
  EXPECT_EQ(beside->builds(), builds + 1);
  EXPECT_EQ(beside->measuredHeight(), std::optional<double>(300.6));

  controls->setFixedHeight(400);
  settle();
  EXPECT_EQ(beside->measuredHeight(), std::optional<double>(400));
  EXPECT_EQ(beside->picture()->height(), 392);
  // One more settle lets late work finish before the count is taken, so that the next round must
  // add no build.
  settle();
  const int settled = beside->builds();
  settle();
  EXPECT_EQ(beside->builds(), settled) << "a measured layout does not loop";
}

TEST_F(BesideBlockTest, AHiddenViewIsNotMeasured) {
  controls = new QLabel("controls");
  controls->setFixedHeight(300);
  // The block gets the window's content as parent but is never shown, and a Qt child added this
  // way stays hidden. Its height therefore remains the 252 used before a measurement.
  auto* beside = new QorPedalBesideBlock(QorPedalPic{"beside", 0.5, 204}, controls, 400, 1000, window.content);
  settle();
  EXPECT_FALSE(beside->measuredHeight()) << "never shown";
  EXPECT_EQ(beside->picture()->height(), 252);
}

}  // namespace
}  // namespace zumbralo
