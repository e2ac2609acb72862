/*
 * Gives the settings cards a setting write that reports its own failure, and the helpers for
 * changing their rows in place: clear the layout, add the new rows, then show them.
 */
#include "zumbralo/ui/qor/qor_settings_parts.h"

#include <QLayout>
#include <QPointer>

#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/qor_views.h"

namespace zumbralo {

QCoro::Task<bool> qorWriteSettingChecked(QWidget* context, ProviderContainer& container, QorSetting setting, int value) {
  // The view may be destroyed during a wait; the pointer then reads null and no message is
  // attempted on it.
  const QPointer<QWidget> view(context);
  const bool acknowledged = co_await ensureQorRiskAcknowledged(context, container);
  if (!acknowledged || !view) co_return false;
  const QorOpResult result = co_await container.notifier(qorControllerProvider).writeSetting(setting, value);
  if (!result.ok && view) {
    co_await showQorMessage(view, QString::fromStdString(label(setting) + " not changed"),
                            QString::fromStdString(result.message), true);
  }
  co_return result.ok;
}

void qorClearRows(QWidget* host) {
  QLayout* layout = host->layout();
  // Hiding takes effect at once, while deleteLater leaves the old widget a child of the host for a
  // while. The item taken out belongs to this loop, which deletes it.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

void qorShowRows(QWidget* host) {
  QLayout* layout = host->layout();
  for (int i = 0; i < layout->count(); ++i) {
    if (QWidget* w = layout->itemAt(i)->widget()) w->show();
  }
}

KitText* qorSettingsNote(const char* key, const QString& text, double size) {
  return keyedText(key, text, kitLabelFont(size, 400), inkMutedOf);
}

}  // namespace zumbralo
