/*
 * Keeps a window's state in memory and logs each request as text, in call order. Requests are
 * logged before they take effect, even those that change nothing, while events go out only for a
 * real change or a close held back. Plain queries such as isMaximized leave no entry.
 */
#include "zumbralo/platform/fake_window_manager.h"

#include <cstdio>

namespace zumbralo {
namespace {

std::string sizeText(QSize size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }

}  // namespace

QCoro::Task<void> FakeWindowManager::ensureInitialized() {
  record("ensureInitialized");
  co_return;
}

QCoro::Task<void> FakeWindowManager::waitUntilReadyToShow() {
  record("waitUntilReadyToShow");
  // The copy lives in the coroutine and shares its completion with the member, so becomeReady ends
  // this wait.
  Completer<void> ready = readyCompleter_;
  co_await ready;
}

void FakeWindowManager::becomeReady() { readyCompleter_.complete(); }

void FakeWindowManager::setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) {
  record(std::string("setTitleBarStyle ") + (style == TitleBarStyle::hidden ? "hidden" : "normal") +
         (windowButtonsVisible ? " buttons" : " no-buttons"));
  state_.titleBar = style;
  state_.windowButtonsVisible = windowButtonsVisible;
}

void FakeWindowManager::setTitle(const std::string& title) {
  record("setTitle " + title);
  state_.title = title;
}

void FakeWindowManager::setSize(QSize size) {
  record("setSize " + sizeText(size));
  // The log keeps the size asked for, the state the size granted: with a minimum of 400x300, a
  // request for 200x500 gives 400x500.
  state_.size = size.expandedTo(state_.minimumSize);
}

void FakeWindowManager::setMinimumSize(QSize size) {
  record("setMinimumSize " + sizeText(size));
  state_.minimumSize = size;
  // A larger minimum grows the window at once, each dimension by itself; a smaller one never
  // shrinks it.
  state_.size = state_.size.expandedTo(size);
}

void FakeWindowManager::center() {
  record("center");
  state_.centred = true;
}

void FakeWindowManager::setBackgroundColor(std::uint32_t argb) {
  // Eight hex digits and the terminating null. Leading zeros are kept, so 0x00102030 is logged as
  // "00102030".
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(argb));
  record(std::string("setBackgroundColor ") + text);
  state_.background = argb;
}

void FakeWindowManager::show() {
  record("show");
  state_.visible = true;
}

void FakeWindowManager::focus() {
  record("focus");
  state_.focused = true;
}

bool FakeWindowManager::isFullScreen() const { return state_.fullScreen; }

void FakeWindowManager::setFullScreen(bool on) {
  record(on ? "setFullScreen true" : "setFullScreen false");
  // Unlike maximize and minimize, this sends no event.
  state_.fullScreen = on;
}

bool FakeWindowManager::isMaximized() const { return state_.maximized; }

void FakeWindowManager::maximize() {
  record("maximize");
  // A repeated call is logged but sends no second event.
  if (state_.maximized) return;
  state_.maximized = true;
  events_.add(WindowEvent::maximize);
}

void FakeWindowManager::unmaximize() {
  record("unmaximize");
  if (!state_.maximized) return;
  state_.maximized = false;
  events_.add(WindowEvent::unmaximize);
}

bool FakeWindowManager::isMinimized() const { return state_.minimized; }

void FakeWindowManager::minimize() {
  record("minimize");
  if (state_.minimized) return;
  state_.minimized = true;
  events_.add(WindowEvent::minimize);
}

void FakeWindowManager::restore() {
  record("restore");
  // Undoes only a minimize; a maximized window stays maximized, since the two flags are
  // independent.
  if (!state_.minimized) return;
  state_.minimized = false;
  events_.add(WindowEvent::restore);
}

void FakeWindowManager::close() {
  record("close");
  // While closing is prevented the window stays open and visible and listeners are told of the
  // attempt. To close it for good, call setPreventClose(false) and then close again.
  if (state_.preventClose) {
    events_.add(WindowEvent::closeHeldBack);
    return;
  }
  state_.closed = true;
  state_.visible = false;
}

void FakeWindowManager::setPreventClose(bool prevent) {
  record(prevent ? "setPreventClose true" : "setPreventClose false");
  state_.preventClose = prevent;
}

void FakeWindowManager::startDragging() { record("startDragging"); }

}  // namespace zumbralo
