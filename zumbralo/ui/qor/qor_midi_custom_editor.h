// The Custom MIDI map editor: a modal dialog over the Custom map controller's state, which it only
// reads and calls (the state outlives the dialog, so a draft survives closing it). Top to bottom:
// the title and status badge, the body (a centred line until there is a draft, then a scroll area
// with the top options, the issue summary, the channel hint, the rows and the "Add row" line) and
// the footer with the progress, the status line and every action that reaches outside the draft:
// save (warnings, the risk notice, a result dialog), import, export and "Start from…".
//   co_await showQorMidiCustomEditor(this, container, /*copyFrom=*/3);
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QMarginsF>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "zumbralo/qor/midi/qor_midi_custom.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

class KitScrollView;
class QorMidiFieldKeeper;
class ProviderContainer;
class ZumbField;
class TextEditingController;

// By the window's width in units: narrow below 600, normal below 1200, wide from 1200.
enum class QorMidiScreenClass { narrow, normal, wide };

QorMidiScreenClass qorMidiScreenClassOf(double width);
double qorMidiEditorMaxWidth(QorMidiScreenClass screen);
QMarginsF qorMidiEditorPadding(QorMidiScreenClass screen);
// The content's height: the window's less 48 and the padding, within 320..980.
double qorMidiEditorHeight(double windowHeight, QorMidiScreenClass screen);

// ---- channel texts ----

// None without the setting, "ALL" for 0, else the number.
std::optional<std::string> qorMidiChNow(std::optional<int> channel);
// "MIDI CH" or "Same as MIDI CH", then " (3)" (compact) or " (now: 3)".
std::string qorMidiChDefaultLabel(const std::optional<std::string>& now, bool compact, bool sameAsLabel);
// Why a row (or the preset selection) on its own channel may not hear the pedal's; none when the
// channels agree or the pedal listens on all.
std::optional<std::string> qorMidiChannelInfo(int channel, std::optional<int> pedalChannel, bool preset = false);
std::string qorMidiRowsChannelHint(std::optional<int> pedalChannel);

// ---- issue texts ----

// "invalid", "PC value", … as the badge shows it before capitals.
std::string qorMidiIssueBadgeLabel(QorMidiIssueKind kind);
// "1 error: fix it to save (the pedal would refuse the map)", …
std::string qorMidiErrorsText(int count);
std::string qorMidiWarningsText(int count, bool needsUpdate);

// ---- pieces the rows share ----

// A channel dropdown: the pedal's channel first ("MIDI CH" or "Same as MIDI CH"), then 1..16.
QWidget* qorMidiChannelPicker(ProviderContainer& container, int value, std::function<void(int)> onChanged,
                              bool compact, bool sameAsLabel, double width, bool enabled);
// An info mark and a channel text, muted and small.
QWidget* qorMidiChannelInfoLine(const std::string& text, const QString& key);
// One issue on its tone's panel: the kind's badge and the text, and a "FIX" chip keyed `fixKey`
// when `onFix` is given.
QWidget* qorMidiIssueLine(const QorMidiIssue& issue, std::function<void()> onFix = {}, const QString& fixKey = {});

// Opens the editor on the current draft, or on a copy of map `copyFrom` (asking first when the
// draft holds unsaved changes); completes when it closes.
QCoro::Task<void> showQorMidiCustomEditor(QWidget* context, ProviderContainer& container,
                                          std::optional<int> copyFrom = std::nullopt);

// Picks a MIDI map file and reads it into the draft; problems go to a message.
QCoro::Task<void> qorImportMidiMap(QWidget* context, ProviderContainer& container);

// The editor's content (key "midi-custom-editor"), sized for its screen class.
class QorMidiCustomEditor : public QWidget {
  Q_OBJECT

 public:
  static constexpr Millis kShowRowDuration{250};

  QorMidiCustomEditor(ProviderContainer& container, QorMidiScreenClass screen, double height,
                      std::function<void()> onClose, QWidget* parent = nullptr);

  QorMidiScreenClass screen() const { return screen_; }
  // Scrolls so that row `row` sits at a tenth of the body's height; nothing for a row not built.
  void showRow(int row);
  // The anchor key of a row, made at its first request and kept while the editor lives.
  QString rowKey(int row);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void rebuild();
  QWidget* topOptions(const QorMidiCustomDraft& draft);
  QWidget* addRowLine(const QorMidiCustomDraft& draft, bool saving);
  QWidget* footer();
  QCoro::Task<void> saveFlow();
  QCoro::Task<void> startFrom();
  QCoro::Task<void> exportMap();

  ProviderContainer& container_;
  QorMidiScreenClass screen_;
  std::function<void()> onClose_;
  std::map<int, QString> anchors_;
  int nextAnchor_ = 0;
  QWidget* holder_ = nullptr;
  QPointer<KitScrollView> scroll_;
  TextEditingController* name_ = nullptr;
  // The inline rows' number fields, kept across rebuilds.
  QorMidiFieldKeeper* fields_ = nullptr;
  bool typing_ = false;
  // While the editor is in view. A dismissed editor fades for a moment before it goes: its flows
  // end their dialogs as soon as it is hidden or closing. Last, so it ends first.
  std::optional<Liveness> shown_;
};

}  // namespace zumbralo
