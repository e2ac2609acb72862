// Command-line arguments as the program passes them (NUL-separated here): the parser never
// fails, keeps no deep link and stores no empty key.
#include <cstdint>
#include <string>
#include <vector>

#include "zumbralo/qor/qor_launch_params.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  for (const auto& [key, value] : zumbralo::parseQorLaunchArgs(args)) {
    if (key.empty() || key.find("://") != std::string::npos || value.find("://") != std::string::npos) {
      __builtin_trap();
    }
  }
  return 0;
}
