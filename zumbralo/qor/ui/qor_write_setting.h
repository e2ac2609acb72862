// The one write path of the settings views: the risk notice first (declined: nothing is sent and
// nothing shown), then the controller's verified write; a refused or failed write shows a message
// titled with the setting's label and " not changed". A view that went away meanwhile gets no
// write and no message.
#pragma once

#include <QCoroTask>

#include "zumbralo/qor/qor_setting.h"

class QWidget;

namespace zumbralo {

class ProviderContainer;

QCoro::Task<void> qorWriteSettingFromUi(QWidget* context, ProviderContainer& container, QorSetting setting, int value);

}  // namespace zumbralo
