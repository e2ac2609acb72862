// The HelvaranQor program: finds the application library beside itself, loads it and hands it
// the program's arguments.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <QLibrary>
#include <QString>

namespace {

std::filesystem::path programDir(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  const auto dir = programDir(argc > 0 ? argv[0] : "HelvaranQor");
  QLibrary library(QString::fromStdString((dir / "app").string()));
  if (!library.load()) {
    std::fprintf(stderr, "HelvaranQor: cannot load the application library: %s\n",
                 library.errorString().toLocal8Bit().constData());
    return 1;
  }
  using Entry = int (*)(int, char**);
  auto entry = reinterpret_cast<Entry>(library.resolve("zumbraloAppMain"));
  if (!entry) {
    std::fprintf(stderr, "HelvaranQor: the application library has no entry\n");
    return 1;
  }
  return entry(argc, argv);
}
