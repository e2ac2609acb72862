/*
 * Returns the version text that the build supplies as ZUMB_PROGRAM_VERSION.
 */
#include "zumbralo/platform/program/program_version.h"

namespace zumbralo::program {

const char* programVersion() { return ZUMB_PROGRAM_VERSION; }

}  // namespace zumbralo::program
