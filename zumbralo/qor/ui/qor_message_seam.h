// Stand-in for the custom firmware screens' message dialog until their shared views come: a title
// (in the theme's error colour for an error), the text and an "OK" that closes it.
#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

namespace zumbralo {

// Completes when the dialog is closed.
QCoro::Task<void> showQorMessage(QWidget* context, QString title, QString text, bool isError = false);

}  // namespace zumbralo
