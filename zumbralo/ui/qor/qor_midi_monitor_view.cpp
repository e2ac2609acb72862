/*
 * Shows the MIDI monitor's entries as single lines in a recessed panel, with the last entry at the
 * top. The entries, the map table and the tempo flag all shape the wording of a line, so a change
 * in one of them redraws the whole column. The watch on the monitor starts when the view is first
 * shown, not when it is built, and is ended by the destructor.
 */
#include "zumbralo/ui/qor/qor_midi_monitor_view.h"

#include <QFontDatabase>
#include <QVBoxLayout>

#include "zumbralo/state/qor/qor_midi_monitor_state.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_midi_table_state.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

QFont monospace() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The hint steers the font matching towards another fixed-width family if the system's own
  // cannot be used.
  font.setStyleHint(QFont::Monospace);
  font.setPointSize(12);
  return font;
}

QColor inkOf(const AppTheme& theme) { return qcolor(theme.wellInk); }

}  // namespace

QorMidiMonitorView::QorMidiMonitorView(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("qor-midi-monitor");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* body = new QWidget;
  column_ = new QVBoxLayout(body);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(2);
  auto* panel = new ZumbRecess(body, {.radius = 8, .padding = {12, 10, 12, 10}});
  panel->setMinimumHeight(60);
  outer->addWidget(panel);

  bindProvider(this, container, qorMidiMonitorProvider,
               std::function<void(const QorMidiMonitorState&)>([this](const QorMidiMonitorState& s) {
                 // An empty shown_ means nothing was drawn yet, as redraw leaves at least one line
                 // behind. The first value is therefore drawn even if it equals the default.
                 if (s.entries == entries_ && !shown_.empty()) return;
                 entries_ = s.entries;
                 redraw();
               }));
  bindProvider(this, container, qorMidiTableProvider,
               std::function<void(const QorMidiTableState&)>([this](const QorMidiTableState& s) {
                 // Compares the table alone, so a change of the loading or error state does not
                 // redraw.
                 if (s.table == table_ && !shown_.empty()) return;
                 table_ = s.table;
                 redraw();
               }));
  bindProvider(this, container, qorTempoV3Provider, std::function<void(const bool&)>([this](const bool& on) {
                 if (on == tempoV3_ && !shown_.empty()) return;
                 tempoV3_ = on;
                 redraw();
               }));
}

QorMidiMonitorView::~QorMidiMonitorView() {
  // Empty if the view was never shown, as no watch was taken then.
  if (stop_) stop_();
}

void QorMidiMonitorView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // One watch for the panel's whole life, taken when it is first shown.
  if (!stop_) stop_ = container_.notifier(qorMidiMonitorProvider).watch();
}

void QorMidiMonitorView::redraw() {
  // Deleting a child widget also removes it from its layout, so column_ needs no clearing of its
  // own.
  for (KitText* text : shown_) delete text;
  shown_.clear();
  active_.clear();
  const auto add = [this](const QString& line, bool active, const char* key) {
    KitText* text = keyedText(key, {}, monospace(), active ? KitText::Ink(inkOf) : KitText::Ink(inkMutedOf));
    text->setParams({.spans = {{line}}, .font = monospace(), .ink = active ? KitText::Ink(inkOf) : KitText::Ink(inkMutedOf),
                     .maxLines = 1});
    column_->addWidget(text);
    text->show();
    shown_.push_back(text);
    // Grows together with shown_, so the same index means the same line in both.
    active_.push_back(active);
  };
  if (entries_.empty()) {
    // The placeholder counts as a line: lines() returns it, and activeLines() gives one false.
    add(QString::fromUtf8(kNothingYet), false, "qor-midi-monitor-empty");
    return;
  }
  // Walks backwards because each line is added at the bottom, which puts the last entry first.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    add(QString::fromStdString(qorMidiMonitorLine(*it, table_, tempoV3_)), qorMidiMonitorLineActive(*it),
        "qor-midi-monitor-line");
  }
}

std::vector<QString> QorMidiMonitorView::lines() const {
  std::vector<QString> all;
  for (const KitText* text : shown_) all.push_back(text->text());
  return all;
}

std::vector<bool> QorMidiMonitorView::activeLines() const { return active_; }

}  // namespace zumbralo
