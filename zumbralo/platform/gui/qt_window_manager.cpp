#include "zumbralo/platform/gui/qt_window_manager.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace zumbralo {

QtWindowManager::QtWindowManager(QWidget* window) : window_(window) {
  window_->installEventFilter(this);
}

QtWindowManager::~QtWindowManager() {
  if (window_) window_->removeEventFilter(this);
}

QCoro::Task<void> QtWindowManager::ensureInitialized() { co_return; }

// The widget exists from the start and can be shown at once.
QCoro::Task<void> QtWindowManager::waitUntilReadyToShow() { co_return; }

void QtWindowManager::setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) {
  if (!window_) return;
  // Without a title bar the system draws no window buttons either; the view draws its own.
  window_->setWindowFlag(Qt::FramelessWindowHint, style == TitleBarStyle::hidden);
  (void)windowButtonsVisible;
}

void QtWindowManager::setTitle(const std::string& title) {
  if (window_) window_->setWindowTitle(QString::fromStdString(title));
}

void QtWindowManager::setSize(QSize size) {
  if (window_) window_->resize(size);
}

void QtWindowManager::setMinimumSize(QSize size) {
  if (window_) window_->setMinimumSize(size);
}

void QtWindowManager::center() {
  if (!window_) return;
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QSize size = window_->size();
  window_->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

void QtWindowManager::setBackgroundColor(std::uint32_t argb) {
  if (!window_) return;
  const QColor colour = QColor::fromRgba(argb);
  // A see-through window needs a compositing window system. Windows, macOS and Wayland always
  // composite; an X server may not, and then an ARGB window shows garbage. The views paint every
  // pixel of the window, so where compositing is not certain the window stays opaque.
  const QString platform = QGuiApplication::platformName();
  const bool composites = platform == "windows" || platform == "cocoa" || platform.startsWith("wayland");
  window_->setAttribute(Qt::WA_TranslucentBackground, colour.alpha() < 255 && composites);
  QPalette palette = window_->palette();
  palette.setColor(QPalette::Window, colour);
  window_->setPalette(palette);
}

void QtWindowManager::show() {
  if (window_) window_->show();
}

void QtWindowManager::focus() {
  if (!window_) return;
  window_->raise();
  window_->activateWindow();
}

bool QtWindowManager::isFullScreen() const { return window_ && window_->isFullScreen(); }

void QtWindowManager::setFullScreen(bool on) {
  if (!window_) return;
  window_->setWindowState(on ? window_->windowState() | Qt::WindowFullScreen
                             : window_->windowState() & ~Qt::WindowFullScreen);
}

bool QtWindowManager::isMaximized() const { return window_ && window_->isMaximized(); }

void QtWindowManager::maximize() {
  if (window_) window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}

void QtWindowManager::unmaximize() {
  if (window_) window_->setWindowState(window_->windowState() & ~Qt::WindowMaximized);
}

bool QtWindowManager::isMinimized() const { return window_ && window_->isMinimized(); }

void QtWindowManager::minimize() {
  if (window_) window_->setWindowState(window_->windowState() | Qt::WindowMinimized);
}

void QtWindowManager::restore() {
  if (window_) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
}

void QtWindowManager::close() {
  if (window_) window_->close();
}

void QtWindowManager::setPreventClose(bool prevent) { preventClose_ = prevent; }

void QtWindowManager::startDragging() {
  if (window_ && window_->windowHandle()) window_->windowHandle()->startSystemMove();
}

bool QtWindowManager::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_) return false;
  if (event->type() == QEvent::Close && preventClose_) {
    // Held back whether the request came from the view or from the system (a shortcut, the
    // taskbar); the guard that prevents it is told.
    event->ignore();
    events_.add(WindowEvent::closeHeldBack);
    return true;
  }
  if (event->type() == QEvent::WindowStateChange) {
    stateChanged(static_cast<QWindowStateChangeEvent*>(event)->oldState(), window_->windowState());
  }
  return false;
}

void QtWindowManager::stateChanged(Qt::WindowStates before, Qt::WindowStates now) {
  const bool wasMax = before.testFlag(Qt::WindowMaximized), isMax = now.testFlag(Qt::WindowMaximized);
  const bool wasMin = before.testFlag(Qt::WindowMinimized), isMin = now.testFlag(Qt::WindowMinimized);
  if (!wasMax && isMax) events_.add(WindowEvent::maximize);
  if (wasMax && !isMax) events_.add(WindowEvent::unmaximize);
  if (!wasMin && isMin) events_.add(WindowEvent::minimize);
  if (wasMin && !isMin) events_.add(WindowEvent::restore);
}

}  // namespace zumbralo
