// A clipboard for tests: keeps what was put on it, and can refuse.
#pragma once

#include <string>
#include <vector>

#include "zumbralo/platform/clipboard.h"

namespace zumbralo {

class FakeClipboard final : public Clipboard {
 public:
  void setText(const std::string& text) override;
  // While false, setText fails as a clipboard held by another program would.
  void setAccepting(bool accepting) { accepting_ = accepting; }
  const std::vector<std::string>& texts() const { return texts_; }

 private:
  bool accepting_ = true;
  std::vector<std::string> texts_;
};

}  // namespace zumbralo
