// The one layer over a window that holds what floats above its content: the dialogs of
// showZumbDialog and the dropdowns' menus, each in a layer of its own with its barrier. It is made
// on first use as a child of the nearest host root above the opening view, else of its window
// (the top of the scaled tree), covers it and stays above its other children. Without layers it
// is hidden and takes no input. The application makes its page area a host root, so that dialogs
// and menus lie over the pages but under what the shell lays over them (the start splash).
#pragma once

#include <QList>
#include <QWidget>

namespace zumbralo {

class OverlayHost : public QWidget {
  Q_OBJECT

 public:
  // The host over the host root or window of `context`, made when missing.
  static OverlayHost* of(QWidget* context);
  // The host over the host root or window of `context`, or null.
  static OverlayHost* find(const QWidget* context);
  // Makes `widget` the place of the host for the views inside it.
  static void makeHostRoot(QWidget* widget);

  // Puts `layer` on top of the others, filling the host.
  void addLayer(QWidget* layer);
  // The layers, bottom first.
  QList<QWidget*> layers() const;
  // Whether a layer is shown (the host takes input only then).
  bool hasShownLayer() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void childEvent(QChildEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  explicit OverlayHost(QWidget* window);
  void cover();
  void updateVisibility();
};

}  // namespace zumbralo
