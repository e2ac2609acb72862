// The system clipboard, as far as the application uses it: put a text on it. The application
// uses the desktop's clipboard; tests use FakeClipboard.
#pragma once

#include <memory>
#include <string>

#include <QCoroTask>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Fails (throws) when the clipboard refuses the text.
  virtual void setText(const std::string& text) = 0;
};

// The application's clipboard; only the root of the state container can give it.
extern const Provider<std::shared_ptr<Clipboard>> clipboardProvider;

// Puts the text on the application's clipboard: true when it took it, false when anything failed
// (never throws).
QCoro::Task<bool> copyTextToClipboard(ProviderContainer& container, std::string text);

}  // namespace zumbralo
