/*
 * Reads the process environment on every call, so a changed marker counts at once.
 */
#include "zumbralo/platform/test_run.h"

#include <QtGlobal>

namespace zumbralo {

bool isTestRun() { return qEnvironmentVariableIsSet(kTestRunMarker); }

}  // namespace zumbralo
