// The kit's push buttons: ZumbButton, a footswitch-faced button with a text label, and
// ZumbIconButton, a bare icon. A button without an action is disabled: drawn translucent, with
// the basic cursor, and deaf to presses. Labels are plain text, shown exactly as passed.
#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QMarginsF>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "zumbralo/ui/kit/footswitch_painter.h"

namespace zumbralo {

class ZumbButton : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    QString label{};
    std::function<void()> onPressed{};  // none: disabled
    double height = 44;               // before the touch height
    double minWidth = 104;
    bool footswitch = false;          // the lime footswitch face, else the plain face
  };

  explicit ZumbButton(Params params, QWidget* parent = nullptr);
  void setParams(Params params);
  const Params& params() const { return params_; }

  bool pressed() const { return pressed_; }
  // The height the button takes (the touch height of `height`) and the scale of its face and
  // label against the 54-high design.
  double faceHeight() const;
  double scale() const { return faceHeight() / 54; }
  QFont labelFont() const;
  // Where the label is drawn.
  QRectF labelRect() const;
  FootswitchPainter face() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void applyParams();
  void setPressed(bool pressed);

  Params params_;
  bool pressed_ = false;
};

class ZumbIconButton : public QWidget {
  Q_OBJECT

 public:
  struct Params {
    QString icon{};  // the name of a shipped icon ("close")
    std::function<void()> onPressed{};  // none: disabled
    double size = 24;
    std::optional<QColor> color{};      // none: the colour of text and icons around it
    QMarginsF padding{8, 8, 8, 8};
    QString semanticLabel{};
  };

  explicit ZumbIconButton(Params params, QWidget* parent = nullptr);
  void setParams(Params params);
  const Params& params() const { return params_; }

  QColor iconColor() const;
  // The icon as last drawn, made at the widget's pixels per unit.
  const QPixmap& iconPixmap() const { return icon_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void applyParams();

  Params params_;
  QPixmap icon_;
  QString iconKey_;
};

}  // namespace zumbralo
