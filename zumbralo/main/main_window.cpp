/*
 * Builds an empty, titled and sized main window and hands it over unshown to the caller.
 */
#include "zumbralo/main/main_window.h"

namespace zumbralo {

std::unique_ptr<QMainWindow> createMainWindow() {
  auto window = std::make_unique<QMainWindow>();
  window->setWindowTitle("Helvaran Qor");
  window->setMinimumSize(960, 640);
  window->resize(1280, 800);
  return window;
}

}  // namespace zumbralo
