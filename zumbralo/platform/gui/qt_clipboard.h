// The desktop's clipboard through Qt.
#pragma once

#include "zumbralo/platform/clipboard.h"

namespace zumbralo {

class QtClipboard final : public Clipboard {
 public:
  // Fails when there is no clipboard, or when the text does not read back (another program
  // kept the clipboard).
  void setText(const std::string& text) override;
};

}  // namespace zumbralo
