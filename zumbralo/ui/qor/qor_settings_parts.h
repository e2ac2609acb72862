// What the cards of the settings dialog share: the checked setting write that tells its caller
// whether the pedal took the value, and the small layout helpers the cards rebuild their rows with.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "zumbralo/qor/qor_setting.h"

namespace zumbralo {

class KitText;
class ProviderContainer;

// The risk notice first (declined, or the view gone: false, nothing sent); then the controller's
// write; a refused or failed write shows "<label> not changed" with the reason while the view is
// shown. True when the pedal took the value.
QCoro::Task<bool> qorWriteSettingChecked(QWidget* context, ProviderContainer& container, QorSetting setting, int value);

// Takes every widget out of `host`'s layout; they go at the next turn of the event loop, so that a
// control may rebuild the card it sits in from its own change.
void qorClearRows(QWidget* host);
// Shows every widget of `host`'s layout (added to a shown parent, they would stay hidden).
void qorShowRows(QWidget* host);
// A small muted text that tests find by `key`.
KitText* qorSettingsNote(const char* key, const QString& text, double size = 13);

}  // namespace zumbralo
