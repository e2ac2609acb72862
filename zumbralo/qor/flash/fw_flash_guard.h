// What keeps a firmware flash from being cut short by the computer: the system kept from
// sleeping while the app waits for the pedal or flashes it, and the main window held open
// while it flashes (a close then brings the window to the front instead). The flash
// controller's phase decides; the state's `fwFlashGuardProvider` applies it.
#pragma once

#include <cstdint>
#include <memory>

#include "zumbralo/platform/window_manager.h"
#include "zumbralo/runtime/broadcast.h"

namespace zumbralo {

// The system's sleep control, found by a dynamic lookup: "SetThreadExecutionState" of
// "kernel32.dll" on Windows; nothing elsewhere.
class KeepAwake {
 public:
  static constexpr std::uint32_t continuous = 0x80000000;
  static constexpr std::uint32_t systemRequired = 0x00000001;

  virtual ~KeepAwake() = default;
  // Looks the system function up; false when it is not there.
  virtual bool find() = 0;
  // Calls the function found with the flags; its result is not used.
  virtual void setExecutionState(std::uint32_t flags) = 0;
};

// The system's own (fw_flash_guard_io.cpp): on Windows the lookup in kernel32.dll, elsewhere
// one that never finds the function.
std::unique_ptr<KeepAwake> systemKeepAwake();

class FwFlashGuard {
 public:
  virtual ~FwFlashGuard() = default;
  virtual void keepAwake(bool on) = 0;
  virtual void preventClose(bool on) = 0;
};

// Guards nothing: the guard of an automated test run.
class NoGuard final : public FwFlashGuard {
 public:
  void keepAwake(bool) override {}
  void preventClose(bool) override {}
};

// Keeps the system awake through the sleep control (only the system: the display may still
// turn off) and holds the window open through the window manager. A lookup that fails leaves
// the system's state alone and is tried again at the next call; window manager errors are
// ignored. Nothing happens when asked for the state it is in.
class NativeGuard final : public FwFlashGuard {
 public:
  NativeGuard(std::shared_ptr<WindowManager> windows, std::unique_ptr<KeepAwake> sleepControl);
  ~NativeGuard() override;
  NativeGuard(const NativeGuard&) = delete;
  NativeGuard& operator=(const NativeGuard&) = delete;

  void keepAwake(bool on) override;
  void preventClose(bool on) override;
  // A close held back while preventing: the window comes to the front and stays.
  void onWindowClose();

  bool awake() const { return awake_; }
  bool preventing() const { return preventing_; }

 private:
  std::shared_ptr<WindowManager> windows_;
  std::unique_ptr<KeepAwake> sleepControl_;
  bool found_ = false;
  bool awake_ = false;
  bool preventing_ = false;
  Subscription closeAttempts_;
};

// NoGuard in an automated test run, else a NativeGuard over the window manager and the
// system's sleep control.
std::unique_ptr<FwFlashGuard> createFwFlashGuard(std::shared_ptr<WindowManager> windows);

}  // namespace zumbralo
