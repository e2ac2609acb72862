// Drop shadows and glows reach past the edge of the control that casts them, where a widget
// cannot paint. A ShadowLayer paints them for it: a widget stacked just under the control,
// following its geometry, visibility and group opacity, transparent to the pointer. (Graphics
// effects would do the same but draw nothing under the UI scale's proxy.)
//
// The layer sits beside the control in the nearest ancestor that paints: it passes over bare
// containers (plain widgets that only lay out their children), so that a shadow is not cut at
// the edge of the box that merely places the control; it is cut at the edge of what paints
// under it, as a shadow would be.
//   shadow_.attach(this, {10, 10, 10, 24}, [this](QPainter& p, const QRectF& box) { ... });
// The control owns its layer through a ShadowLayer::Handle member.
#pragma once

#include <functional>
#include <vector>

#include <QMarginsF>
#include <QPointer>
#include <QWidget>

namespace zumbralo {

class ShadowLayer : public QWidget {
  Q_OBJECT

 public:
  // Paints in the layer's coordinates; `box` is the control's rectangle there.
  using Paint = std::function<void(QPainter&, const QRectF& box)>;

  ShadowLayer(QWidget* target, QMarginsF reach, Paint paint);

  // How far past each edge of the control the painting may go.
  void setReach(QMarginsF reach);
  QMarginsF reach() const { return reach_; }
  const QWidget* target() const { return target_; }

  // Whether `widget` only lays out its children and paints nothing of its own.
  static bool isBareContainer(const QWidget* widget);

  // A control's own layer: made by attach, deleted with the control.
  class Handle {
   public:
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { delete layer_; }
    ShadowLayer* attach(QWidget* target, QMarginsF reach, Paint paint);
    ShadowLayer* get() const { return layer_; }
    ShadowLayer* operator->() const { return layer_; }
    explicit operator bool() const { return layer_; }

   private:
    QPointer<ShadowLayer> layer_;
  };

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void follow();
  void place();
  QRectF targetBox() const;

  QWidget* target_;
  QMarginsF reach_;
  Paint paint_;
  // The control and the bare containers between it and the layer's parent, innermost first.
  std::vector<QPointer<QWidget>> chain_;
  QPointer<QWidget> host_;
};

}  // namespace zumbralo
