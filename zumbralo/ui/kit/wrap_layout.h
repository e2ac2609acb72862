// Items in centred rows that break where the width ends, `gap` apart in a row and `lineGap` (by
// default `gap`) between rows: the knob area's rows of cells, the tap-tempo control's cells and the
// chain view's cells; rows of chips start at the left (`setLeftAligned`), rows of a notice's
// buttons end at the right (`setRightAligned`). An item wider than the
// row is narrowed to it (taking the height it needs at that width), as a row cannot show more.
#pragma once

#include <QLayout>
#include <QList>

namespace zumbralo {

class WrapLayout : public QLayout {
 public:
  explicit WrapLayout(QWidget* parent, int gap = 4, int lineGap = -1);
  ~WrapLayout() override;

  void addItem(QLayoutItem* item) override { items_.append(item); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;
  void setLeftAligned(bool left) { left_ = left; }
  void setRightAligned(bool right) { right_ = right; }

 private:
  QList<QLayoutItem*> visible() const;
  // Lays the items out in `rect` (when `place`) and gives the height they take.
  int arrange(const QRect& rect, bool place) const;
  // The item's size in a row `width` wide.
  static QSize sizeIn(const QLayoutItem* item, int width);

  int gap_;
  int lineGap_;
  bool left_ = false;
  bool right_ = false;
  QList<QLayoutItem*> items_;
};

}  // namespace zumbralo
