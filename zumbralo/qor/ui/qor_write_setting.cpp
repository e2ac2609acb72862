/*
 * Chains up to three awaits, for the notice, the write and the message, and rechecks the widget
 * after the first two.
 */
#include "zumbralo/qor/ui/qor_write_setting.h"

#include <QPointer>
#include <QWidget>

#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/qor_views.h"

namespace zumbralo {

QCoro::Task<void> qorWriteSettingFromUi(QWidget* context, ProviderContainer& container, QorSetting setting, int value) {
  // QPointer turns null if the widget is destroyed during an await, where the raw context would
  // dangle.
  const QPointer<QWidget> view(context);
  const bool acknowledged = co_await ensureQorRiskAcknowledged(context, container);
  if (!acknowledged || !view) co_return;
  const QorOpResult result = co_await container.notifier(qorControllerProvider).writeSetting(setting, value);
  if (result.ok || !view) co_return;
  co_await showQorMessage(view, QString::fromStdString(label(setting) + " not changed"),
                          QString::fromStdString(result.message), true);
}

}  // namespace zumbralo
