// Stand-ins for what the model manager takes from features not built yet, each under the name it
// calls: the Qor slot name dialog, and the TONE3000 entry, pick and attribution of the online
// catalogues. Each does the least: the name dialog asks for a name in a plain form, the TONE3000
// entry is never shown, its pick gives nothing and nothing is remembered.
#pragma once

#include <optional>
#include <string>

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The name the user gave, none when cancelled. `limit`: the most characters the field takes.
QCoro::Task<std::optional<std::string>> showQorNameDialog(QWidget* context, QString title, QString current, int limit);

// Whether the TONE3000 entry shows: never yet.
bool t3kEntryVisible(ProviderContainer& container);
// The widget whose life outlasts the dialog that starts a flow: the window's clock scope.
QWidget* t3kStableContext(QWidget* context);

struct T3kPicked {
  Bytes bytes;
  std::string fileName;
};
// Nothing is picked yet.
QCoro::Task<std::optional<T3kPicked>> t3kPickForSlotIn(QWidget* context, ProviderContainer& container, int slot,
                                                      int nameLimit);
// Nothing is remembered yet.
void t3kRememberIn(ProviderContainer& container, int slot, const std::string& name);

}  // namespace zumbralo
