/*
 * Puts text on the clipboard that the root scope supplies, turning failures into a false result.
 */
#include "zumbralo/platform/clipboard.h"

#include <stdexcept>

namespace zumbralo {

const Provider<std::shared_ptr<Clipboard>> clipboardProvider(
    "clipboardProvider", [](Ref&) -> std::shared_ptr<Clipboard> {
      throw std::logic_error("clipboardProvider must be overridden in the root scope");
    });

QCoro::Task<bool> copyTextToClipboard(ProviderContainer& container, std::string text) {
  try {
    // The provider lookup is inside the try as well, so a missing override also gives false.
    container.read(clipboardProvider)->setText(text);
    co_return true;
  } catch (...) {
    co_return false;
  }
}

}  // namespace zumbralo
