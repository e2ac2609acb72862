// The application's main window. The application's entry owns it for the whole run.
#pragma once

#include <memory>

#include <QMainWindow>

namespace zumbralo {

std::unique_ptr<QMainWindow> createMainWindow();

}  // namespace zumbralo
