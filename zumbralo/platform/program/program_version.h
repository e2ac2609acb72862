// The program's version, from the build's project version.
#pragma once

namespace zumbralo::program {

// "major.minor.patch.tweak", as the Windows version block carries it.
const char* programVersion();

}  // namespace zumbralo::program
