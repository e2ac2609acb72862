/*
 * Checks the geometry of a settings row: label, control and optional caption at given widths. A
 * row is sized with its own heightForWidth(), after which the positions of its parts are compared
 * with that height. The control stands at the right of the label, or under it when the row may
 * stack and is narrow enough.
 */
#include "zumbralo/ui/kit/qor_row.h"

#include <gtest/gtest.h>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

using test::KitWindow;

ZumbSegmented<int>* levels() {
  return new ZumbSegmented<int>({.value = 1,
                                 .segments = {{"Low", 0}, {"Mid", 1}, {"High", 2}},
                                 .onChanged = [](int) {},
                                 .height = 34});
}

TEST(QorRow, AStackingRowPutsItsControlUnderTheLabelExactlyBelow380) {
  KitWindow w({700, 400});
  struct Case {
    int width;
    bool stackNarrow;
    bool stacked;
  };
  // Width alone is not enough: at 300 without the flag the control stays beside the label. With
  // the flag, 379 stacks and 380 does not.
  for (const Case& c : {Case{379, true, true}, Case{380, true, false}, Case{300, false, false}, Case{600, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.width << (c.stackNarrow ? " stacking" : ""));
    auto* row = w.add(new QorRow({.label = "Level", .control = levels(), .caption = "Input level of the pedal",
                                  .stackNarrow = c.stackNarrow}));
    row->resize(c.width, row->heightForWidth(c.width));
    const QRect label = row->labelView()->geometry(), control = row->control()->geometry();
    const QRect caption = row->captionView()->geometry();
    EXPECT_EQ(row->stacked(), c.stacked);
    if (c.stacked) {
      EXPECT_EQ(control.left(), 0) << "aligned to the left";
      // QRect::bottom() is the last pixel inside the label, so the next free one is a pixel
      // further down.
      EXPECT_EQ(control.top(), label.bottom() + 1 + QorRow::stackedGap);
    } else {
      EXPECT_EQ(control.right(), c.width - 1) << "to the right of the label";
      EXPECT_LT(label.right(), control.left());
      EXPECT_EQ(control.width(), row->control()->sizeHint().width());
    }
    // The larger bottom serves both layouts: stacked, it is the control's; side by side, it
    // belongs to the taller of the two.
    EXPECT_EQ(caption.top(), std::max(label.bottom(), control.bottom()) + 1 + QorRow::captionGap);
    EXPECT_EQ(row->height(), caption.bottom() + 1);
    delete row;
  }
}

TEST(QorRow, TheCaptionIsMutedAndOptional) {
  KitWindow w({700, 400});
  auto* row = w.add(new QorRow({.label = "ECO", .control = new ZumbToggle({.value = true, .onChanged = [](bool) {}})}));
  EXPECT_EQ(row->captionView(), nullptr);
  EXPECT_EQ(row->height(), std::max(row->labelView()->height(), row->control()->height()));
  // A row may have no control at all, and its label and caption must still be there.
  auto* captioned = w.add(new QorRow({.label = "ECO", .control = nullptr, .caption = "Saves power"}), {20, 100});
  EXPECT_EQ(captioned->captionView()->text(), "Saves power");
  EXPECT_EQ(captioned->captionView()->color(), qcolor(appTheme(captioned).inkMuted));
  EXPECT_EQ(captioned->labelView()->text(), "ECO");
}

TEST(QorRow, ALongLabelWrapsBesideTheControlAndTheRowGrows) {
  KitWindow w({700, 400});
  auto* row = w.add(new QorRow({.label = "A label long enough to need more than one line beside its control",
                                .control = levels()}));
  // At a width of 2000 the label fits on one line, which gives the height that the wrapped label
  // has to exceed.
  const int oneLine = row->labelView()->heightForWidth(2000);
  row->resize(400, row->heightForWidth(400));
  EXPECT_GT(row->labelView()->height(), oneLine);
  EXPECT_EQ(row->height(), std::max(row->labelView()->height(), row->control()->height()));
}

}  // namespace
}  // namespace zumbralo
