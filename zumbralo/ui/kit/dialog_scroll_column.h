// A part of a dialog that scrolls once it is taller than a cap its owner gives for the moment (a
// fixed height, a share of the window), with the dialog's own scroll bar colours and a gutter for
// the bar beside the rows.
#pragma once

#include <functional>

#include <QWidget>

namespace zumbralo {

class KitScrollView;

class DialogScrollColumn : public QWidget {
  Q_OBJECT

 public:
  static constexpr double gutter = 8;

  // Without a cap the column is as tall as its owner makes it.
  explicit DialogScrollColumn(QWidget* content, std::function<int()> cap = {}, QWidget* parent = nullptr);

  KitScrollView* scroll() const { return scroll_; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::function<int()> cap_;
  KitScrollView* scroll_;
};

}  // namespace zumbralo
