/*
 * Switches two protections on and off: the request that the system stay awake and the hold on the
 * main window. The two are independent, and each remembers its last setting and acts only on a
 * change. A close that the window manager holds back returns as an event, which raises the window.
 */
#include "zumbralo/qor/flash/fw_flash_guard.h"

#include <exception>
#include <utility>

#include "zumbralo/platform/test_run.h"

namespace zumbralo {

NativeGuard::NativeGuard(std::shared_ptr<WindowManager> windows, std::unique_ptr<KeepAwake> sleepControl)
    : windows_(std::move(windows)), sleepControl_(std::move(sleepControl)) {}

NativeGuard::~NativeGuard() = default;

void NativeGuard::keepAwake(bool on) {
  if (on == awake_) return;
  if (!found_) {
    found_ = sleepControl_ && sleepControl_->find();
    // awake_ is still unchanged here, so the next call with the same value looks again.
    if (!found_) return;
  }
  awake_ = on;
  sleepControl_->setExecutionState(on ? KeepAwake::continuous | KeepAwake::systemRequired : KeepAwake::continuous);
}

void NativeGuard::preventClose(bool on) {
  if (on == preventing_) return;
  preventing_ = on;
  if (!windows_) return;
  try {
    if (on) {
      // Listening starts before closes are held back, so no held-back close goes unheard;
      // switching off runs in the reverse order.
      closeAttempts_ = windows_->events().listen([this](const WindowEvent& event) {
        if (event == WindowEvent::closeHeldBack) onWindowClose();
      });
      windows_->setPreventClose(true);
    } else {
      windows_->setPreventClose(false);
      closeAttempts_.cancel();
    }
  } catch (const std::exception&) {
    // The app goes on without the guard.
  }
}

void NativeGuard::onWindowClose() {
  if (!preventing_ || !windows_) return;
  try {
    windows_->show();
    windows_->focus();
  } catch (const std::exception&) {
    // The window stays open all the same.
  }
}

std::unique_ptr<FwFlashGuard> createFwFlashGuard(std::shared_ptr<WindowManager> windows) {
  if (isTestRun()) return std::make_unique<NoGuard>();
  return std::make_unique<NativeGuard>(std::move(windows), systemKeepAwake());
}

}  // namespace zumbralo
