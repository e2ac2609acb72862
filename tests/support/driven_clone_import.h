// The clone import's record as the conversion and the upload will write it: tests and the
// gallery put the record they need into `cloneImportProvider`.
//   ProviderContainer container({drivenCloneImport()});
//   drivenCloneImportOf(container).show(CloneImportProgress{…});
#pragma once

#include <memory>
#include <optional>

#include "zumbralo/state/clone_import.h"

namespace zumbralo::test_support {

class DrivenCloneImport final : public CloneImportController {
 public:
  void show(std::optional<CloneImportProgress> progress) { setState(std::move(progress)); }
};

inline Override drivenCloneImport() {
  return cloneImportProvider.overrideWith([] { return std::make_unique<DrivenCloneImport>(); });
}

inline DrivenCloneImport& drivenCloneImportOf(ProviderContainer& container) {
  return static_cast<DrivenCloneImport&>(container.notifier(cloneImportProvider));
}

}  // namespace zumbralo::test_support
