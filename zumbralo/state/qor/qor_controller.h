// Stand-in for the controller of the connected custom-firmware pedal until the controller itself
// is built: its state as the pedal link reads it (the stored capabilities, none before a probe;
// whether a probe or an operation runs; the log), the log that the link's events are written
// to, the pause of the periodic polls, the merge of long slot names and a detection that never
// probes, so it holds no capabilities, as on stock firmware. Tests override it with a controller
// that publishes capabilities. Like the real controller it starts again, without capabilities
// or log, whenever the device service is rebuilt.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <QCoroTask>

#include "zumbralo/qor/qor_capabilities.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

struct QorState {
  std::optional<QorCapabilities> caps;
  bool probing = false;
  bool busy = false;
  // The last 300 lines, oldest first, each "hh:mm:ss" and two blanks before the text.
  std::vector<std::string> log;

  bool operator==(const QorState&) const = default;
};

class QorController : public Notifier<QorState> {
 public:
  static constexpr std::size_t logLines = 300;

  QorState build(Ref& ref) override;

  // Appends the local time of day, two blanks and `text` to the log; never fails.
  void log(const std::string& text);

  // Runs `action` (yielding a task) with the periodic polls paused; its result or error passes
  // on after the pause has ended.
  template <typename F>
  auto withPollsPaused(F action) -> std::invoke_result_t<F&> {
    using T = typename std::invoke_result_t<F&>::value_type;
    // The count is shared: an action may outlive the controller (the application closing).
    struct Resume {
      std::shared_ptr<int> pauses;
      ~Resume() { --*pauses; }
    } resume{pollPauses_};
    ++*resume.pauses;
    if constexpr (std::is_void_v<T>) {
      co_await action();
    } else {
      co_return co_await action();
    }
  }
  int pollPauses() const { return *pollPauses_; }

  // Merges the custom firmware's long slot names into the user names; nothing on stock firmware
  // (the only firmware the stand-in knows).
  void applyLongNamesToUserNames() {}

  // The probe for the custom firmware after a connect; the stand-in finds none and sends nothing.
  virtual QCoro::Task<void> detect();

 private:
  std::shared_ptr<int> pollPauses_ = std::make_shared<int>(0);
};

extern const NotifierProvider<QorController> qorControllerProvider;

// Completes when the controller's probe has ended; handles its own failures.
QCoro::Task<void> detectQorAfterConnect(ProviderContainer& container);

}  // namespace zumbralo
