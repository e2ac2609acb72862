// The HelvaranQor program: a start with a running instance hands that instance its deep link and
// ends; a full instance registers the URL scheme (the user's registry on Windows, a desktop entry
// elsewhere), picks the renderer, then loads the application library beside itself and runs the
// application's entry with the program's arguments.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <QCoreApplication>
#include <QLibrary>
#include <QString>

#include "zumbralo/platform/program/program_start.h"
#include "zumbralo/platform/program/single_instance.h"

#ifdef Q_OS_WIN
#include <windows.h>
#include <objbase.h>

#include "zumbralo/platform/program/url_scheme_registry.h"
#include "zumbralo/platform/program/windows_program_services.h"
#else
#include "zumbralo/platform/program/desktop_url_scheme.h"
#endif

namespace {

std::filesystem::path programPath(const char* argv0) {
#ifdef Q_OS_WIN
  wchar_t buffer[260];
  const DWORD units = GetModuleFileNameW(nullptr, buffer, 260);
  if (units > 0) return std::filesystem::path(std::wstring(buffer, units));
#endif
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zumbralo::program;
  const auto self = programPath(argc > 0 ? argv[0] : "HelvaranQor");
  const std::vector<std::string> arguments(argv, argv + argc);

#ifdef Q_OS_WIN
  WindowsSingleInstance instance;
#else
  LocalSingleInstance instance;
#endif
#ifdef Q_OS_WIN
  auto registry = platformUrlSchemeRegistry();
#endif
  using Entry = int (*)(int, char**);
  Entry entry = nullptr;
  QLibrary library;

  ProgramServices services;
  services.forwardToRunningInstance = [&instance](const std::string& link) {
    return instance.forwardToRunningInstance(link);
  };
#ifdef Q_OS_WIN
  services.registerUrlScheme = [&registry, &self] {
    const QString path = QString::fromStdU16String(self.u16string());
    registerUrlScheme(*registry, path.toStdString(), static_cast<std::size_t>(path.size()));
    // The console and the COM apartment come next in a full instance's start.
    attachConsoleForDebugging();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  };
#else
  services.registerUrlScheme = [&self] {
    const QString dataHome = desktopDataHome(qEnvironmentVariable("XDG_DATA_HOME"), qEnvironmentVariable("HOME"));
    for (const std::string& line : registerDesktopUrlScheme(dataHome, self.string(), systemXdgMime())) {
      std::fprintf(stderr, "HelvaranQor: %s\n", line.c_str());
    }
  };
#endif
  services.readRendererVariable = []() -> std::optional<std::u16string> {
    if (!qEnvironmentVariableIsSet(kSoftwareRendererVariable)) return std::nullopt;
    return qEnvironmentVariable(kSoftwareRendererVariable).toStdU16String();
  };
  services.useRenderer = [](RendererOption option) {
    if (option == RendererOption::softwareOpenGl) {
      QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
    }
  };
  services.createMainWindow = [&](const std::vector<std::string>&) {
    library.setFileName(QString::fromStdString((self.parent_path() / "app").string()));
    if (!library.load()) {
      std::fprintf(stderr, "HelvaranQor: cannot load the application library: %s\n",
                   library.errorString().toLocal8Bit().constData());
      return false;
    }
    entry = reinterpret_cast<Entry>(library.resolve("zumbraloAppMain"));
    if (!entry) std::fprintf(stderr, "HelvaranQor: the application library has no entry\n");
    return entry != nullptr;
  };
  // The application's entry makes the window and runs its event loop; it takes the arguments as
  // the program got them.
  services.runEventLoop = [&] { return entry(argc, argv); };
  return runProgram(arguments, services);
}
