// Stand-in for the Custom MIDI map editor, until it is built: opening it opens nothing and ends at
// once. The editor's dialog replaces this header.
#pragma once

#include <optional>

#include <QCoroTask>

class QWidget;

namespace zumbralo {

class ProviderContainer;

// Would open the editor on the Custom map, or on a copy of built-in map `copyFrom`; completes when
// the editor closes.
QCoro::Task<void> showQorMidiCustomEditor(QWidget* context, ProviderContainer& container,
                                          std::optional<int> copyFrom = std::nullopt);

}  // namespace zumbralo
