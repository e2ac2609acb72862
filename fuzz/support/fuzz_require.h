// Stopping a fuzz target at a broken property, with its name: an abort, which libFuzzer and the
// replay both report with the input that caused it. Needs nothing of the app's libraries, so the
// model converter's targets can use it too.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zumbralo::fuzz {

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
  std::abort();
}

inline void require(bool holds, const char* what) {
  if (!holds) fail(what);
}

}  // namespace zumbralo::fuzz
