#include "zumbralo/ui/kit/wrap_layout.h"

#include <gtest/gtest.h>

#include <QWidget>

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

}  // namespace
}  // namespace zumbralo
