#include "zumbralo/platform/program/program_start.h"

namespace zumbralo::program {

int runProgram(const std::vector<std::string>& arguments, const ProgramServices& services) {
  const std::string link = deepLinkFromArguments(arguments);
  if (services.forwardToRunningInstance(link)) return 0;
  services.registerUrlScheme();
  services.useRenderer(rendererFromVariable(services.readRendererVariable()));
  // A deep link travels on like any other argument: the application's parser skips it.
  const std::vector<std::string> entryArguments(
      arguments.empty() ? arguments.end() : arguments.begin() + 1, arguments.end());
  if (!services.createMainWindow(entryArguments)) return 1;
  return services.runEventLoop();
}

}  // namespace zumbralo::program
