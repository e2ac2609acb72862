// The program's start, from its arguments to the end of the application's event loop, over the
// services it calls: a later start forwards its deep link and ends with 0; a full instance
// registers the URL scheme, picks the renderer, creates the main window (ending with 1 when it
// cannot) and runs the event loop.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/platform/program/program_rules.h"

namespace zumbralo::program {

struct ProgramServices {
  // True when a running instance took the link (or the request for attention).
  std::function<bool(const std::string& link)> forwardToRunningInstance;
  std::function<void()> registerUrlScheme;
  // The renderer variable's value, unset when it is not set.
  std::function<std::optional<std::u16string>()> readRendererVariable;
  std::function<void(RendererOption)> useRenderer;
  // Creates the main window with the entry arguments (those after the program's name); false
  // when it cannot.
  std::function<bool(const std::vector<std::string>& entryArguments)> createMainWindow;
  // Runs the event loop until the main window is closed; its result is the program's.
  std::function<int()> runEventLoop;
};

// `arguments` are the program's, its name first.
int runProgram(const std::vector<std::string>& arguments, const ProgramServices& services);

}  // namespace zumbralo::program
