// A window manager for tests: keeps the window's state, records every call in order and reports
// state changes as the real one does.
#pragma once

#include <string>
#include <vector>

#include "zumbralo/platform/window_manager.h"

namespace zumbralo {

class FakeWindowManager final : public WindowManager {
 public:
  struct State {
    TitleBarStyle titleBar = TitleBarStyle::normal;
    bool windowButtonsVisible = true;
    std::string title;
    QSize size{800, 600};
    QSize minimumSize{0, 0};
    bool centred = false;
    std::uint32_t background = 0xFFFFFFFF;
    bool visible = false;
    bool focused = false;
    bool fullScreen = false;
    bool maximized = false;
    bool minimized = false;
    bool closed = false;
    bool preventClose = false;
  };

  QCoro::Task<void> ensureInitialized() override;
  // Completes when the test calls becomeReady(), or at once after it did.
  QCoro::Task<void> waitUntilReadyToShow() override;
  void becomeReady();

  void setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) override;
  void setTitle(const std::string& title) override;
  void setSize(QSize size) override;
  void setMinimumSize(QSize size) override;
  void center() override;
  void setBackgroundColor(std::uint32_t argb) override;
  void show() override;
  void focus() override;
  bool isFullScreen() const override;
  void setFullScreen(bool on) override;
  bool isMaximized() const override;
  void maximize() override;
  void unmaximize() override;
  bool isMinimized() const override;
  void minimize() override;
  void restore() override;
  void close() override;
  void setPreventClose(bool prevent) override;
  void startDragging() override;
  Broadcast<WindowEvent>& events() override { return events_; }

  // The state as a test sets it up (a window the platform left maximised, …).
  State& state() { return state_; }
  // Every call, in order, as "name" or "name value".
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  void record(std::string call) { calls_.push_back(std::move(call)); }
  State state_;
  std::vector<std::string> calls_;
  bool ready_ = false;
  Completer<void> readyCompleter_;
  Broadcast<WindowEvent> events_;
};

}  // namespace zumbralo
