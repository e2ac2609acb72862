// The Windows half of the flash guard: the system's sleep control, looked up in kernel32.dll
// when first needed.
#include "zumbralo/qor/flash/fw_flash_guard.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zumbralo {
namespace {

#ifdef Q_OS_WIN
class WindowsKeepAwake final : public KeepAwake {
 public:
  bool find() override {
    if (function_) return true;
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return false;
    function_ = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadExecutionState")));
    return function_ != nullptr;
  }
  void setExecutionState(std::uint32_t flags) override {
    if (function_) (void)function_(static_cast<DWORD>(flags));
  }

 private:
  using Function = DWORD(WINAPI*)(DWORD);
  Function function_ = nullptr;
};
#else
// No sleep control to hold here: the guard keeps only the window open.
class NoKeepAwake final : public KeepAwake {
 public:
  bool find() override { return false; }
  void setExecutionState(std::uint32_t) override {}
};
#endif

}  // namespace

std::unique_ptr<KeepAwake> systemKeepAwake() {
#ifdef Q_OS_WIN
  return std::make_unique<WindowsKeepAwake>();
#else
  return std::make_unique<NoKeepAwake>();
#endif
}

}  // namespace zumbralo
