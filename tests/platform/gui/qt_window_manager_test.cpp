/*
 * Drives a QtWindowManager over a plain QWidget and reads the outcome mostly from the widget
 * itself: size, flags, palette, title, visibility and position. The manager is built on a pointer
 * to the widget, so the tests declare the widget first and it outlives the manager. State changes
 * and held-back closes come back through the manager's event stream, where a listener collects
 * them. The last test writes through QtClipboard and reads the application's clipboard.
 */
#include "zumbralo/platform/gui/qt_window_manager.h"

#include <vector>

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "zumbralo/platform/gui/qt_clipboard.h"

namespace zumbralo {
namespace {

TEST(QtWindowManager, SizesAreTheWidgetsLogicalPixels) {
  QWidget window;
  QtWindowManager manager(&window);
  manager.setMinimumSize(QSize(960, 640));
  manager.setSize(QSize(800, 600));
  // 800x600 lies under the minimum on both axes, so the size is raised to 960x640. The later
  // 1280x800 clears the minimum and is taken as given.
  EXPECT_EQ(window.size(), QSize(960, 640)) << "never below the minimum";
  manager.setSize(QSize(1280, 800));
  EXPECT_EQ(window.size(), QSize(1280, 800));
}

TEST(QtWindowManager, AHiddenTitleBarAndAClearBackgroundShowTheViewAlone) {
  QWidget window;
  QtWindowManager manager(&window);
  manager.setTitleBarStyle(TitleBarStyle::hidden, false);
  manager.setBackgroundColor(0x00000000);
  manager.setTitle("Helvaran Qor");
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window.palette().color(QPalette::Window).alpha(), 0);
  // Qt's offscreen platform, like an X server, may not composite: the window stays opaque.
  EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_EQ(window.windowTitle(), "Helvaran Qor");
}

TEST(QtWindowManager, ReportsStateChangesByAnyMeansAndLeavesFullScreen) {
  QWidget window;
  QtWindowManager manager(&window);
  std::vector<WindowEvent> seen;
  auto sub = manager.events().listen([&seen](const WindowEvent& e) { seen.push_back(e); });
  manager.show();
  window.setWindowState(Qt::WindowMaximized);  // as a system shortcut would
  EXPECT_TRUE(manager.isMaximized());
  manager.unmaximize();
  EXPECT_FALSE(manager.isMaximized());
  manager.setFullScreen(true);
  EXPECT_TRUE(manager.isFullScreen());
  manager.setFullScreen(false);
  EXPECT_FALSE(manager.isFullScreen());
  // The whole list is compared, so show() and the full-screen round trip must add no event of
  // their own.
  EXPECT_EQ(seen, (std::vector<WindowEvent>{WindowEvent::maximize, WindowEvent::unmaximize}));
}

TEST(QtWindowManager, APreventedCloseKeepsTheWindowAndIsReported) {
  QWidget window;
  QtWindowManager manager(&window);
  manager.show();
  int heldBack = 0;
  auto sub = manager.events().listen([&heldBack](const WindowEvent& e) { heldBack += e == WindowEvent::closeHeldBack; });
  manager.setPreventClose(true);
  manager.close();
  QCloseEvent systemClose;  // the system's own close (a shortcut, the taskbar)
  // sendEvent delivers before it returns, so the event's accepted flag can be read right after.
  // The two reports counted below are manager.close() and this event.
  QCoreApplication::sendEvent(&window, &systemClose);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(systemClose.isAccepted());
  EXPECT_EQ(heldBack, 2);
  manager.setPreventClose(false);
  manager.close();
  EXPECT_FALSE(window.isVisible());
}

TEST(QtWindowManager, CentresInTheVisibleAreaOfTheDisplay) {
  QWidget window;
  QtWindowManager manager(&window);
  manager.setSize(QSize(400, 300));
  manager.center();
  const QRect area = window.screen()->availableGeometry();
  // The area's own origin is added because a panel or a second display can move it away from zero.
  // An 800x800 area at (0, 0) would give (200, 250).
  EXPECT_EQ(window.pos(), QPoint(area.x() + (area.width() - 400) / 2, area.y() + (area.height() - 300) / 2));
}

TEST(QtClipboard, PutsTheTextOnTheClipboard) {
  QtClipboard clipboard;
  clipboard.setText("MIDI diagnostics: ok");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "MIDI diagnostics: ok");
}

}  // namespace
}  // namespace zumbralo
