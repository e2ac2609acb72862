/*
 * Appends accepted texts in order; a refusal throws and records nothing.
 */
#include "zumbralo/platform/fake_clipboard.h"

#include <stdexcept>

namespace zumbralo {

void FakeClipboard::setText(const std::string& text) {
  if (!accepting_) throw std::runtime_error("clipboard: refused");
  texts_.push_back(text);
}

}  // namespace zumbralo
