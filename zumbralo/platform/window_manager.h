// The application window as the platform's window manager sees it: title bar, size, position,
// state, close and drag. Sizes are the platform's logical pixels. The application's entry makes
// the real one around its window and puts it in the state container (`windowManagerProvider`);
// tests use FakeWindowManager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <QCoroTask>
#include <QSize>

#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

enum class TitleBarStyle { normal, hidden };

// What the window manager reports: state changes by any means (a button, a shortcut, the
// system) and a close that the application holds back.
enum class WindowEvent { maximize, unmaximize, minimize, restore, closeHeldBack };

class WindowManager {
 public:
  virtual ~WindowManager() = default;

  virtual QCoro::Task<void> ensureInitialized() = 0;
  // Completes once the window can be shown.
  virtual QCoro::Task<void> waitUntilReadyToShow() = 0;

  virtual void setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) = 0;
  virtual void setTitle(const std::string& title) = 0;
  virtual void setSize(QSize size) = 0;
  virtual void setMinimumSize(QSize size) = 0;
  // Centres the window in the visible area of the display under the mouse pointer (the primary
  // display when none is).
  virtual void center() = 0;
  virtual void setBackgroundColor(std::uint32_t argb) = 0;
  virtual void show() = 0;
  virtual void focus() = 0;

  virtual bool isFullScreen() const = 0;
  virtual void setFullScreen(bool on) = 0;
  virtual bool isMaximized() const = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual bool isMinimized() const = 0;
  virtual void minimize() = 0;
  virtual void restore() = 0;

  // A request: while closing is prevented the window stays and `closeHeldBack` is reported.
  virtual void close() = 0;
  virtual void setPreventClose(bool prevent) = 0;
  // Lets the user move the window with the pointer that is down now.
  virtual void startDragging() = 0;

  virtual Broadcast<WindowEvent>& events() = 0;
};

// The application's window manager; only the root of the state container can give it.
extern const Provider<std::shared_ptr<WindowManager>> windowManagerProvider;

}  // namespace zumbralo
