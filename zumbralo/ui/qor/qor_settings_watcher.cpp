/*
 * Passes on to the polling watch only those application state changes that arrive at active from
 * another state.
 */
#include "zumbralo/ui/qor/qor_settings_watcher.h"

#include <QGuiApplication>

#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/single_child.h"

namespace zumbralo {

QorSettingsWatcher::QorSettingsWatcher(ProviderContainer& container, Periods periods, QWidget* child, QWidget* parent)
    : QWidget(parent),
      watch_(std::make_unique<QorSettingsWatch>(container, periods)),
      last_(QGuiApplication::applicationState()) {
  holdChild(this, child);
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) {
            reportingErrors("application state", [this, state] { applicationStateChanged(state); });
          });
}

QorSettingsWatcher::~QorSettingsWatcher() = default;

void QorSettingsWatcher::applicationStateChanged(Qt::ApplicationState state) {
  const Qt::ApplicationState before = last_;
  // Stored before the test, so a repeated report does nothing: inactive, active, active gives one
  // resumed(). A start while inactive makes the first activation count too.
  last_ = state;
  if (state == Qt::ApplicationActive && before != Qt::ApplicationActive) watch_->resumed();
}

}  // namespace zumbralo
