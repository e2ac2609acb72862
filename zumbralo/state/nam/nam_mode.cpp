#include "zumbralo/state/nam/nam_mode.h"

namespace zumbralo {

const Provider<bool> namModeProvider("namModeProvider", [](Ref&) { return false; });

void namApplyDecodedDump(ProviderContainer&, const DataAssets&, const std::string&) {}

}  // namespace zumbralo
