// Stand-ins for the Custom map editor's rows until they are built: the rows list of the narrow and
// normal layouts, the inline rows of the wide layout, and the row editor dialog. The lists show
// nothing (an empty keyed box), the row editor opens nothing and ends at once. The rows' own
// header replaces this one.
#pragma once

#include <functional>
#include <vector>

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "zumbralo/qor/midi/qor_midi_custom.h"

namespace zumbralo {

class ProviderContainer;

// The row anchor of the editor: a stable key for a row index.
using QorMidiRowKey = std::function<QString(int row)>;

// The rows as read-only cards (narrow) or table lines (normal); keyed "midi-rows-list" or
// "midi-rows-table".
QWidget* qorMidiRowsList(ProviderContainer& container, const QorMidiCustomDraft& draft,
                         const std::vector<QorMidiIssue>& issues, bool narrow, QorMidiRowKey rowKey);
// The rows as lines of controls (wide); keyed "midi-rows-inline".
QWidget* qorMidiInlineRows(ProviderContainer& container, const QorMidiCustomDraft& draft,
                           const std::vector<QorMidiIssue>& issues, QorMidiRowKey rowKey);
// Would open the row editor on row `row`; completes when it closes.
QCoro::Task<void> qorMidiEditRow(QWidget* context, ProviderContainer& container, int row);

}  // namespace zumbralo
