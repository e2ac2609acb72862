/*
 * Builds the main window through createMainWindow, shows it, and pins its title, minimum size and
 * opening size.
 */
#include "zumbralo/main/main_window.h"

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

TEST(MainWindow, OpensWithTheApplicationTitleAndSize) {
  auto window = createMainWindow();
  window->show();
  EXPECT_EQ(window->windowTitle(), "Helvaran Qor");
  EXPECT_EQ(window->minimumSize(), QSize(960, 640));
  EXPECT_EQ(window->size(), QSize(1280, 800));
}

}  // namespace
}  // namespace zumbralo
