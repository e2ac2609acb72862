/*
 * Supplies parentless empty boxes for the rows and a row editor task that ends at once. Of the
 * arguments, only `narrow` has an effect.
 */
#include "zumbralo/qor/ui/qor_midi_custom_ui_seams.h"

namespace zumbralo {
namespace {

// The caller must give the box a parent or delete it.
QWidget* emptyBox(const char* key) {
  auto* box = new QWidget;
  box->setObjectName(key);
  return box;
}

}  // namespace

QWidget* qorMidiRowsList(ProviderContainer&, const QorMidiCustomDraft&, const std::vector<QorMidiIssue>&, bool narrow,
                         QorMidiRowKey) {
  return emptyBox(narrow ? "midi-rows-list" : "midi-rows-table");
}

QWidget* qorMidiInlineRows(ProviderContainer&, const QorMidiCustomDraft&, const std::vector<QorMidiIssue>&,
                           QorMidiRowKey) {
  return emptyBox("midi-rows-inline");
}

QCoro::Task<void> qorMidiEditRow(QWidget*, ProviderContainer&, int) { co_return; }

}  // namespace zumbralo
