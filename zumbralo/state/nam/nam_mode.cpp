#include "zumbralo/state/nam/nam_mode.h"

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {

const Provider<bool> namModeProvider("namModeProvider", [](Ref& ref) {
  return ref.select(qorControllerProvider,
                    [](const QorState& state) { return namEngineOf(state.caps ? state.caps->info : std::nullopt); });
});

void namApplyDecodedDump(ProviderContainer&, const DataAssets&, const std::string&) {}

}  // namespace zumbralo
