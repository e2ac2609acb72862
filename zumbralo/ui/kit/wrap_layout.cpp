/*
 * Breaks items into rows by the width at hand and places them. One routine, arrange(), serves both
 * questions: heightForWidth() runs it without placing and setGeometry() runs it with placing, so
 * the height asked for and the rows laid out agree. Items that report themselves empty take no
 * part in sizes or rows. The layout owns its items and deletes them in its destructor.
 */
#include "zumbralo/ui/kit/wrap_layout.h"

#include <algorithm>

namespace zumbralo {

WrapLayout::WrapLayout(QWidget* parent, int gap, int lineGap)
    : QLayout(parent), gap_(gap), lineGap_(lineGap < 0 ? gap : lineGap) { setContentsMargins(0, 0, 0, 0); }

WrapLayout::~WrapLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

// The null for an index past the end is also what stops the destructor's loop.
QLayoutItem* WrapLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

QSize WrapLayout::sizeHint() const {
  int width = 0, height = 0;
  for (const QLayoutItem* item : visible()) {
    const QSize hint = item->sizeHint();
    width += hint.width() + (width > 0 ? gap_ : 0);
    height = std::max(height, hint.height());
  }
  return {width, height};
}

// The widest and the highest single minimum suffice, since rows may break between any two items.
QSize WrapLayout::minimumSize() const {
  QSize least;
  for (const QLayoutItem* item : visible()) least = least.expandedTo(item->minimumSize());
  return least;
}

void WrapLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

QList<QLayoutItem*> WrapLayout::visible() const {
  QList<QLayoutItem*> shown;
  for (QLayoutItem* item : items_) {
    if (!item->isEmpty()) shown.append(item);
  }
  return shown;
}

QSize WrapLayout::sizeIn(const QLayoutItem* item, int width) {
  const QSize hint = item->sizeHint();
  // An item whose height follows its width (a wrapped caption) is as high as its lines at the
  // width it gets: its size hint's height may be that of another width.
  const int w = width > 0 ? std::min(hint.width(), width) : hint.width();
  return {w, item->hasHeightForWidth() ? item->heightForWidth(w) : hint.height()};
}

int WrapLayout::arrange(const QRect& rect, bool place) const {
  const QList<QLayoutItem*> items = visible();
  int top = rect.y();
  qsizetype first = 0;
  while (first < items.size()) {
    // The run: as many items as fit, at least one.
    qsizetype end = first;
    int runWidth = 0, runHeight = 0;
    while (end < items.size()) {
      const QSize hint = sizeIn(items[end], rect.width());
      // In a width of 100 with a gap of 4, items 40, 40 and 30 wide grow the run to 40, then 84;
      // the third would make it 118, so it starts the next row.
      const int grown = runWidth + (end > first ? gap_ : 0) + hint.width();
      if (end > first && grown > rect.width()) break;
      runWidth = grown;
      runHeight = std::max(runHeight, hint.height());
      ++end;
    }
    if (place) {
      const int free = std::max(0, rect.width() - runWidth);
      // Left wins when both flags are set. Centred, the 84-wide run in 100 leaves 16 free and
      // starts 8 in.
      int x = rect.x() + (left_ ? 0 : right_ ? free : free / 2);
      for (qsizetype i = first; i < end; ++i) {
        const QSize hint = sizeIn(items[i], rect.width());
        items[i]->setGeometry(QRect(QPoint(x, top + (runHeight - hint.height()) / 2), hint));
        x += hint.width() + gap_;
      }
    }
    top += runHeight + (end < items.size() ? lineGap_ : 0);
    first = end;
  }
  return top - rect.y();
}

}  // namespace zumbralo
