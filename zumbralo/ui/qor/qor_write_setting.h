// The settings views' writes to the pedal and to files.
//
// The one write path of the settings views: the risk notice first (declined: nothing is sent and
// nothing shown), then the controller's verified write; a refused or failed write shows a message
// titled with the setting's label and " not changed". A view that went away meanwhile gets no
// write and no message.
#pragma once

#include <string>

#include <QCoroTask>

#include "zumbralo/qor/qor_setting.h"

class QWidget;

namespace zumbralo {

class ProviderContainer;

QCoro::Task<void> qorWriteSettingFromUi(QWidget* context, ProviderContainer& container, QorSetting setting, int value);

// Saves a MIDI map file's text under a file name made from the map's name ("Save the MIDI map");
// a cancelled window ends quietly, a failed save shows "MIDI map not saved" with the error.
QCoro::Task<void> qorExportMidiMap(QWidget* context, ProviderContainer& container, std::string name, std::string text);

}  // namespace zumbralo
