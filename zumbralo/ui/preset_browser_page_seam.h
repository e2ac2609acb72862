// Stand-in for the main page until the editor screens are built: a page in the theme's colours
// with the logo, the program's name on an LCD panel in the pedal's screen theme, and the
// window's own buttons in a bar that moves the window (the window has no title bar).
#pragma once

#include <memory>

#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class WindowManager;

class PresetBrowserPage : public QWidget {
  Q_OBJECT

 public:
  explicit PresetBrowserPage(ProviderContainer& container, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::shared_ptr<WindowManager> windows_;  // none where the container has no window
};

}  // namespace zumbralo
