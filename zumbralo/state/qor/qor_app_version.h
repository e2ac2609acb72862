// The watch on the web app's build: while the running app knows its own build id, it reads the
// site's build file 5 s after start and every 10 minutes, and when the site serves another build
// it keeps that id and loads the what's-new data again (the reload banner shows from it). Also
// the switches that hold for this run only.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QCoroTask>
#include <QUrl>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The build id of the running app; empty in this program, so the watch stays idle.
extern const Provider<std::string> qorRunningBuildProvider;
// The site's build file: "qor_build.json" beside the web app.
extern const Provider<QUrl> qorBuildUrlProvider;

class QorAppVersionNotifier : public Notifier<std::optional<std::string>> {
 public:
  static constexpr Millis kFirstCheck{5000};
  static constexpr Millis kCheckPeriod{600000};

  std::optional<std::string> build(Ref& ref) override;

  // Reads the build file once; nothing when the running id is empty or a check is running.
  // Failures leave the state as it is. Never throws. Virtual so that tests can count the checks.
  virtual QCoro::Task<void> check();

 private:
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Timer> first_;
  std::unique_ptr<Timer> periodic_;
  std::string running_;
  bool checking_ = false;
};

// The id of a newer build found on the site; none until one is found.
extern const NotifierProvider<QorAppVersionNotifier> qorAppVersionProvider;

// ---- switches for this run only ----

inline constexpr const char* kQorDspWarnClosedFlag = "qor_dsp_warn_closed";

// The names of the switches set in this run; empty at start, never stored.
extern const StateProvider<std::set<std::string>> qorSessionFlagsProvider;
void qorSetSessionFlag(ProviderContainer& container, const std::string& name = kQorDspWarnClosedFlag);
bool qorSessionFlag(ProviderContainer& container, const std::string& name = kQorDspWarnClosedFlag);

}  // namespace zumbralo
