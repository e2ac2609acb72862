// The launch parameters of a run, given back when the test ends.
#pragma once

#include <string>
#include <vector>

#include "zumbralo/qor/qor_launch_params.h"

namespace zumbralo::testing {

class LaunchedWith {
 public:
  explicit LaunchedWith(const std::vector<std::string>& args) { setQorLaunchArgs(args); }
  ~LaunchedWith() { setQorLaunchArgs({}); }
  LaunchedWith(const LaunchedWith&) = delete;
  LaunchedWith& operator=(const LaunchedWith&) = delete;
};

}  // namespace zumbralo::testing
