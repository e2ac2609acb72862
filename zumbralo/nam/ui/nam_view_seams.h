// A stand-in for what the model manager takes from a feature not built yet, under the name it
// calls: the Qor slot name dialog, which asks for a name in a plain form.
#pragma once

#include <optional>
#include <string>

#include <QCoroTask>
#include <QString>
#include <QWidget>


namespace zumbralo {

// The name the user gave, none when cancelled. `limit`: the most characters the field takes.
QCoro::Task<std::optional<std::string>> showQorNameDialog(QWidget* context, QString title, QString current, int limit);

}  // namespace zumbralo
