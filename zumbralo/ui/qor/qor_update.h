// The update advice for the connected pedal, worked out again when the controller stores
// capabilities of another label or the family in effect changes. Each family's feed is kept once
// it was read and parsed, so that a failed fetch is tried again at the next check; only the
// newest check publishes.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include <QCoroTask>

#include "zumbralo/model/device_model.h"
#include "zumbralo/qor/qor_capabilities.h"
#include "zumbralo/qor/qor_release_feed.h"
#include "zumbralo/qor/qor_update_advice.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class QorUpdateNotifier : public Notifier<std::optional<QorUpdateAdvice>> {
 public:
  std::optional<QorUpdateAdvice> build(Ref& ref) override;

  // Fetches what is missing and publishes the advice, unless newer capabilities or another
  // family came meanwhile or the family's feed is not to be had. Never throws.
  QCoro::Task<void> check(QorCapabilities caps);
  // Takes the advice away and, outside demo mode, stores its dismissal for its family.
  void dismiss();

 private:
  void startCheck(QorCapabilities caps);
  QCoro::Task<std::optional<std::vector<QorRelease>>> fetchReleases(QUrl uri);

  std::unique_ptr<Timer> firstCheck_;
  std::map<DeviceModel, std::vector<QorRelease>> feeds_;
  std::optional<std::vector<QorRelease>> namFeed_;
  int generation_ = 0;
  DeviceModel lastFamily_ = DeviceModel::unknown;
};

extern const NotifierProvider<QorUpdateNotifier> qorUpdateProvider;

}  // namespace zumbralo
