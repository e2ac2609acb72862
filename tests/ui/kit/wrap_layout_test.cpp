/*
 * Checks how items are broken into rows, placed in them and measured. The tests do a parent's work
 * by hand: they ask heightForWidth for the height at a width, pass both to setGeometry, and read
 * where the items ended up. No widget is shown, so nothing else lays them out in between.
 */
#include "zumbralo/ui/kit/wrap_layout.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QWidget>

#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"

namespace zumbralo {
namespace {

TEST(WrapLayout, RowsBreakWhereTheWidthEndsCentredOrFromTheLeft) {
  struct Case {
    const char* what;
    bool left;
    int width;
    std::vector<QPoint> at;
    int height;
  };
  // Three items 60 × 20 and one 60 × 30, 8 apart.
  for (const Case& c : {
           // The four items and three gaps need 4 × 60 + 3 × 8 = 264, so at 300 the centred row
           // starts at (300 - 264) / 2 = 18, and the low items sit (30 - 20) / 2 = 5 down. At 200
           // three items take 196 and start at 2, the fourth is centred alone at 70, and the
           // height is 20 + 8 + 30 = 58. At 40 each item keeps its width and gets a row of its
           // own: 84 + 30 = 114.
           Case{"one row, centred", false, 300, {{18, 5}, {86, 5}, {154, 5}, {222, 0}}, 30},
           Case{"one row, from the left", true, 300, {{0, 5}, {68, 5}, {136, 5}, {204, 0}}, 30},
           Case{"two rows, centred", false, 200, {{2, 0}, {70, 0}, {138, 0}, {70, 28}}, 58},
           Case{"two rows, from the left", true, 200, {{0, 0}, {68, 0}, {136, 0}, {0, 28}}, 58},
           Case{"narrower than one item", true, 40, {{0, 0}, {0, 28}, {0, 56}, {0, 84}}, 114},
       }) {
    SCOPED_TRACE(c.what);
    QWidget host;
    auto* layout = new WrapLayout(&host, 8);
    layout->setLeftAligned(c.left);
    std::vector<QWidget*> items;
    for (int i = 0; i < 4; ++i) {
      auto* item = new QWidget(&host);
      item->setFixedSize(60, i == 3 ? 30 : 20);
      layout->addWidget(item);
      items.push_back(item);
    }
    EXPECT_EQ(layout->heightForWidth(c.width), c.height);
    layout->setGeometry(QRect(0, 0, c.width, c.height));
    for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]->pos(), c.at[i]) << i;
  }
}

// A caption under a button in an item of fixed width: its lines at that width, not at the width of
// its one-line text, give the item's height, so its last line keeps its descenders.
TEST(WrapLayout, AnItemOfFixedWidthIsAsHighAsItsWrappedTextThere) {
  QWidget host;
  auto* layout = new WrapLayout(&host, 16);
  auto* item = new QWidget(&host);
  item->setFixedWidth(180);
  auto* column = new QVBoxLayout(item);
  column->setContentsMargins(0, 0, 0, 0);
  auto* top = new QWidget;
  top->setFixedSize(150, 40);
  column->addWidget(top);
  auto* caption = new KitText("No pedal needed: a virtual pedal with the custom firmware. Nothing is sent to a device.",
                              kitFont(12, 400));
  column->addWidget(caption);
  layout->addWidget(item);
  // This is a height in pixels, not a count of lines. If the caption fitted on one line the test
  // would prove nothing, hence the assertion that follows.
  const int lines = caption->heightForWidth(180);
  ASSERT_GT(lines, caption->sizeHint().height()) << "the caption wraps at 180";

  const int height = layout->heightForWidth(600);
  layout->setGeometry(QRect(0, 0, 600, height));
  EXPECT_GE(caption->height(), lines);
  EXPECT_EQ(height, item->height());
}

}  // namespace
}  // namespace zumbralo
