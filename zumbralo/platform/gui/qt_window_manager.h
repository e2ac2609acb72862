// The window manager over the application's top-level widget. Sizes are the platform's logical
// pixels, as Qt's widget sizes are.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "zumbralo/platform/window_manager.h"

namespace zumbralo {

// Drives one widget and reports what happens to it. Calls act on the widget directly, while
// reports come back through the event filter the constructor installs on it. A maximise by the
// user and one by maximize() are therefore reported alike, from the widget's own state change.
class QtWindowManager final : public QObject, public WindowManager {
 public:
  explicit QtWindowManager(QWidget* window);
  ~QtWindowManager() override;

  QCoro::Task<void> ensureInitialized() override;
  QCoro::Task<void> waitUntilReadyToShow() override;
  void setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) override;
  void setTitle(const std::string& title) override;
  void setSize(QSize size) override;
  void setMinimumSize(QSize size) override;
  void center() override;
  void setBackgroundColor(std::uint32_t argb) override;
  void show() override;
  void focus() override;
  bool isFullScreen() const override;
  void setFullScreen(bool on) override;
  bool isMaximized() const override;
  void maximize() override;
  void unmaximize() override;
  bool isMinimized() const override;
  void minimize() override;
  void restore() override;
  void close() override;
  void setPreventClose(bool prevent) override;
  void startDragging() override;
  Broadcast<WindowEvent>& events() override { return events_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Adds an event per flag that differs: a change of full screen alone adds none.
  void stateChanged(Qt::WindowStates before, Qt::WindowStates now);

  // Turns null when the widget is destroyed; calls then do nothing and state queries answer false.
  QPointer<QWidget> window_;
  bool preventClose_ = false;
  Broadcast<WindowEvent> events_;
};

}  // namespace zumbralo
