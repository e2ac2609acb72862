// The gate against custom firmware older than the app supports: the verdict for the connected
// pedal, worked out again whenever the controller stores new capabilities or the family in
// effect changes. Each family's release feed is fetched once for the life of the notifier (a
// failed fetch included, so the app's own minimum then stays in force); the update screen lies
// over the main page while the verdict is there.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QCoroTask>
#include <QUrl>

#include "zumbralo/model/device_model.h"
#include "zumbralo/qor/qor_capabilities.h"
#include "zumbralo/qor/qor_min_supported.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class QorUnsupportedNotifier : public Notifier<std::optional<QorUnsupported>> {
 public:
  std::optional<QorUnsupported> build(Ref& ref) override;

  // Works out the verdict for these capabilities: at once with the feed known so far, and again
  // once the family's feed is in, unless newer capabilities or another family came meanwhile.
  // A check that finds the feed being fetched waits for that fetch. Never throws.
  QCoro::Task<void> check(QorCapabilities caps);

  // Raised by every change of the capabilities and of the family in effect.
  int generation() const { return generation_; }

 private:
  void startCheck(QorCapabilities caps);
  void decide(const QorCapabilities& caps, DeviceModel family, const QUrl& feedUri);
  // Fetches the family's feed into feeds_, or waits for the fetch already under way.
  QCoro::Task<void> fetchFeed(DeviceModel family, QUrl feedUri);

  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Timer> firstCheck_;
  // The text of each family's feed once fetched; none for a fetch that failed.
  std::map<DeviceModel, std::optional<std::string>> feeds_;
  // The fetches under way, each completed once its feed is stored.
  std::map<DeviceModel, Completer<void>> fetching_;
  int generation_ = 0;
};

// The verdict for the connected pedal; none while it is supported or no pedal is connected.
extern const NotifierProvider<QorUnsupportedNotifier> qorUnsupportedProvider;

// While a virtual pedal runs the gate checks nothing, unless this says otherwise (false).
extern const Provider<bool> qorSupportGateInDemoProvider;

}  // namespace zumbralo
