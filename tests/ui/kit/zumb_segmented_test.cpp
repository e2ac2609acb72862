/*
 * Builds segmented controls over a three-value enum in a test window and reads back their
 * segments' colours, cursors, sizes and labels. The parameters come from modes(), which sets the
 * selection, the disabled values and a callback that records taps. Without a recorder the callback
 * stays empty, and that alone makes the whole control inactive. Nothing feeds a tap back into the
 * parameters, so the selection stays as built while clicks are recorded.
 */
#include "zumbralo/ui/kit/zumb_segmented.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {
namespace {

using test::KitWindow;

enum class Mode { dry, wet, reamp };

// The callback keeps the bare pointer, so a recorder must stay alive for as long as its control
// can be clicked.
ZumbSegmentedParams<Mode> modes(Mode value, std::vector<Mode>* taps, std::set<Mode> disabled = {}) {
  ZumbSegmentedParams<Mode> params;
  params.value = value;
  params.segments = {{"Dry", Mode::dry}, {"Wet", Mode::wet}, {"Reamp", Mode::reamp}};
  if (taps) params.onChanged = [taps](Mode m) { taps->push_back(m); };
  params.disabledValues = std::move(disabled);
  return params;
}

TEST(ZumbSegmented, ADisabledValueIsDimmedAndIgnoresTapsWhileTheOthersTakeThem) {
  KitWindow w;
  std::vector<Mode> taps;
  auto* control = w.add(new ZumbSegmented<Mode>(modes(Mode::dry, &taps, {Mode::reamp})));
  const auto segments = control->segments();
  ASSERT_EQ(segments.size(), 3);
  const AppTheme& theme = appTheme(control);
  EXPECT_EQ(segments[0]->labelColor().rgba(), theme.selectInk.argb);
  EXPECT_EQ(segments[1]->labelColor().rgba(), theme.ink.argb);
  EXPECT_EQ(segments[2]->labelColor().rgba(), theme.inkDim.argb);
  EXPECT_TRUE(segments[2]->dimmed());
  EXPECT_EQ(segments[2]->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(segments[1]->cursor().shape(), Qt::PointingHandCursor);
  // Clicks Dry, Wet and Reamp in turn: the disabled Reamp adds nothing, while Dry reports although
  // it is already selected.
  for (auto* segment : segments) QTest::mouseClick(segment, Qt::LeftButton, {}, {5, 5});
  EXPECT_EQ(taps, (std::vector<Mode>{Mode::dry, Mode::wet})) << "the selected segment reports too";
}

TEST(ZumbSegmented, AWhollyDisabledControlIsTranslucentWithoutDimmingSegments) {
  KitWindow w;
  auto* control = w.add(new ZumbSegmented<Mode>(modes(Mode::wet, nullptr, {Mode::reamp})));
  EXPECT_DOUBLE_EQ(groupOpacity(control), 0.45);
  for (auto* segment : control->segments()) {
    EXPECT_FALSE(segment->dimmed());
    EXPECT_FALSE(segment->tappable());
  }
  // Reamp is listed as disabled here too, but the control as a whole is already faded, so its
  // label must not be dimmed a second time.
  EXPECT_NE(control->segments()[2]->labelColor().rgba(), appTheme(control).inkDim.argb);
}

TEST(ZumbSegmented, SegmentsShareTheWidthWhenExpandedElseFitTheirLabels) {
  KitWindow w;
  std::vector<Mode> taps;
  auto params = modes(Mode::dry, &taps);
  auto* natural = w.add(new ZumbSegmented<Mode>(params));
  EXPECT_EQ(natural->height(), 34);
  EXPECT_LT(natural->segments()[0]->width(), natural->segments()[2]->width()) << "DRY is narrower than REAMP";
  params.expand = true;
  auto* shared = w.add(new ZumbSegmented<Mode>(params), {20, 80});
  shared->resize(306, shared->height());
  // 306 less three segments of 100 leaves 6 for the track itself, the same 6 that separates the 44
  // track from its 38 segment under touch targets.
  for (auto* segment : shared->segments()) EXPECT_EQ(segment->width(), 100);
  EXPECT_EQ(shared->segments()[0]->shownLabel(), "DRY");
}

TEST(ZumbSegmented, UnderTouchTargetsTheTrackIs44High) {
  KitWindow w({400, 200}, true);
  auto* control = w.add(new ZumbSegmented<Mode>(modes(Mode::dry, nullptr)));
  EXPECT_EQ(control->height(), 44);
  EXPECT_EQ(control->segments()[0]->height(), 38);
}

}  // namespace
}  // namespace zumbralo
