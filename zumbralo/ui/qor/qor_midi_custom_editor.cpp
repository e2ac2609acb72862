/*
 * Builds the editor for the Custom MIDI map: its page and footer, the small dialogs around saving,
 * importing and starting over, and the pure text and size rules they use. The draft lives in the
 * state behind qorMidiCustomProvider; a control copies it, changes the copy and hands it to the
 * controller's update(), and the state change makes the editor remake its page. Typing in the name
 * field is the exception: it changes the state without remaking the page. The longer flows are
 * coroutines that wait on dialogs, so a widget may be gone when they resume.
 * showQorMidiCustomEditor() is the way in: it settles which draft to use, then sizes and opens the
 * dialog.
 */
#include "zumbralo/ui/qor/qor_midi_custom_editor.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include <QHBoxLayout>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include "zumbralo/qor/midi/qor_midi_file.h"
#include "zumbralo/ui/qor/qor_midi_custom_ui.h"
#include "zumbralo/ui/qor/qor_midi_map_views.h"
#include "zumbralo/ui/qor/qor_write_setting.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_midi_custom_state.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/theme/colour.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/tween.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_field.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {
namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

// Hiding takes the widget off the page at once, while the deletion waits for the event loop.
// rebuild() can run inside a handler of a widget on the very page it replaces (a tap calls
// update(), the state changes, rebuild() follows), so a direct delete would destroy an object
// whose code is still running.
void dropLater(QWidget* w) {
  w->hide();
  w->deleteLater();
}

KitText* muted(const char* key, const QString& shown, double size = 12) {
  return keyedText(key, shown, kitLabelFont(size, 400), inkMutedOf);
}

// Gives a function of the theme instead of a fixed colour, so the same text can be inked again
// under another theme. Only the choice between error and warning is settled when the text is
// built.
KitText::Ink toneText(bool error) {
  return [error](const AppTheme& t) { return qcolor(error ? t.errorTone.text : t.warningTone.text); };
}

// A panel in a tone's (or the face's) colour with a thin border, holding a column.
class TonePanel : public QWidget {
 public:
  // The plain look serves the option box and the tiles; the other two take their fill and border
  // from the matching alert tone of the theme.
  enum class Look { plain, error, warning };
  explicit TonePanel(Look look, QWidget* parent = nullptr) : QWidget(parent), look_(look) {
    column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
  }
  // Public so that builders add their content straight into it. The layout is a child of the
  // panel, which deletes it.
  QVBoxLayout* column;

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill, border;
    if (look_ == Look::plain) {
      // The plain look has no tone of its own: a 5 % wash of the accent colour with a
      // half-transparent border, so the background behind the panel shows through.
      fill = qcolor(theme.accent);
      fill.setAlphaF(0.05);
      border = qcolor(theme.inkDim);
      border.setAlphaF(0.5);
    } else {
      const AlertTone& tone = look_ == Look::error ? theme.errorTone : theme.warningTone;
      fill = qcolor(tone.panel);
      border = qcolor(tone.base);
      border.setAlphaF(0.7);
    }
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // A 1 px pen is centred on its path, so the rectangle is drawn in by half a pixel. For a 100 ×
    // 40 panel the outline runs from 0.5 to 99.5 and from 0.5 to 39.5; without the inset half of
    // the stroke would be cut off at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }

 private:
  Look look_;
};

// A tappable tile: bold title over a muted subtitle.
class ChoiceTile : public TonePanel {
 public:
  ChoiceTile(const QString& title, const QString& subtitle, std::function<void()> onTap)
      : TonePanel(Look::plain), onTap_(std::move(onTap)) {
    column->setSpacing(2);
    column->addWidget(new KitText(title, kitLabelFont(14, 700)));
    column->addWidget(new KitText(subtitle, kitLabelFont(12, 400), inkMutedOf));
    setCursor(Qt::PointingHandCursor);
  }
  void tap() {
    if (onTap_) onTap_();
  }

 protected:
  // Accepting the press is what brings the release here. QWidget's own handler ignores a press,
  // which would pass it on to the parent, and the parent would then get the release too.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Only a left button let go inside the tile counts, so sliding off before letting go cancels
    // the tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
  }

 private:
  std::function<void()> onTap_;
};

// A short label in a thin outline in the tone's text colour; a tap runs `onTap`.
class OutlinedChip : public QWidget {
 public:
  OutlinedChip(QString label, bool error, std::function<void()> onTap)
      : label_(std::move(label)), error_(error), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }
  void tap() {
    if (onTap_) onTap_();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = appTheme(this);
    const QColor ink = qcolor(error_ ? theme.errorTone.text : theme.warningTone.text);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p.setFont(kitLabelFont(11, 700));
    p.drawText(rect(), Qt::AlignCenter, label_);
  }
  // Same press and release rule as ChoiceTile: the press is accepted to receive the release, and
  // the release has to end inside the chip.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
  }

 private:
  QString label_;
  bool error_;
  std::function<void()> onTap_;
};

// The number of a row; a tap shows the row.
class RowLink : public OutlinedChip {
 public:
  // `row` counts from zero while the label counts from one: row 4 shows as "5". The fixed width
  // grows with the digits of the label.
  RowLink(int row, bool error, std::function<void()> onTap)
      : OutlinedChip(QString::number(row + 1), error, std::move(onTap)) {
    setFixedSize(QFontMetrics(font()).horizontalAdvance(QString::number(row + 1)) + 16, 20);
  }
};

// A small "FIX"; a tap runs the fix.
class FixChip : public OutlinedChip {
 public:
  FixChip(bool error, std::function<void()> onTap) : OutlinedChip(QStringLiteral("FIX"), error, std::move(onTap)) {
    setFixedSize(QFontMetrics(kitLabelFont(11, 700)).horizontalAdvance(QStringLiteral("FIX")) + 18, 20);
  }
};

// The save's progress: a thin track filled to `fraction` in the accent colour.
class ProgressLine : public QWidget {
 public:
  // The fraction is used as given, so the caller has to keep it within 0..1; the footer clamps it
  // first. A value of 1.5 would ask for a bar wider than the track.
  explicit ProgressLine(double fraction) : fraction_(fraction) { setFixedHeight(6); }
  double fraction() const { return fraction_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor track = qcolor(theme.inkDim);
    track.setAlphaF(0.3);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(rect()), 3, 3);
    p.setBrush(qcolor(theme.accent));
    p.drawRoundedRect(QRectF(0, 0, width() * fraction_, height()), 3, 3);
  }

 private:
  double fraction_;
};

QorMidiCustomController& controllerOf(ProviderContainer& c) { return c.notifier(qorMidiCustomProvider); }

// The issue summary: an error box and a warning box with links to their rows.
QWidget* issueSummary(const std::vector<QorMidiIssue>& issues, const std::function<void(int)>& onShowRow) {
  // Issues are split into errors and warnings, each kind gets at most one box, and the errors come
  // first. Within a box, an issue tied to a row appears as a link to that row, and an issue with a
  // negative row appears as its full text below.
  auto* summary = new QWidget;
  summary->setObjectName("midi-issue-summary");
  QVBoxLayout* column = bareColumn(summary);
  column->setSpacing(8);
  if (issues.empty()) {
    // With no issues the caller still gets a widget, so it can add the result to its layout
    // without a check; being hidden, it takes no room there.
    summary->hide();
    return summary;
  }
  std::vector<QorMidiIssue> errors, warnings;
  for (const QorMidiIssue& issue : issues) (isError(issue.kind) ? errors : warnings).push_back(issue);
  bool needsUpdate = false;
  // Gathered over the whole list, but only the warnings' headline makes use of it, to choose its
  // wording.
  for (const QorMidiIssue& issue : issues) needsUpdate |= issue.kind == QorMidiIssueKind::needsUpdate;
  const auto box = [&](bool error, const std::vector<QorMidiIssue>& of, const QString& line) {
    const QString key = error ? QStringLiteral("midi-summary-errors") : QStringLiteral("midi-summary-warnings");
    auto* panel = new TonePanel(error ? TonePanel::Look::error : TonePanel::Look::warning);
    panel->setObjectName(key);
    auto* flow = new QWidget;
    auto* wrap = new WrapLayout(flow, 6, 4);
    wrap->setLeftAligned(true);
    wrap->addWidget(new KitText(error ? QStringLiteral("⛔") : QStringLiteral("⚠"), kitLabelFont(13, 600), toneText(error)));
    auto* head = new KitText(line, kitLabelFont(13, 600), toneText(error));
    head->setObjectName((key + "-text").toUtf8().constData());
    wrap->addWidget(head);
    // The set sorts the rows and drops repeats. Issues on rows 4, 2 and 4 give the links "3" and
    // "5", while the headline still counts three issues, so the two numbers may differ.
    std::set<int> rows;
    for (const QorMidiIssue& issue : of) {
      if (issue.row >= 0) rows.insert(issue.row);
    }
    if (!rows.empty()) {
      wrap->addWidget(new KitText(rows.size() == 1 ? QStringLiteral("· row") : QStringLiteral("· rows"),
                                  kitLabelFont(13, 400), toneText(error)));
      for (const int row : rows) {
        // The lambda takes its own copy of `onShowRow`, which is only a reference parameter here.
        // The link outlives this function, and a captured reference would dangle by the time of
        // the tap.
        auto* link = new RowLink(row, error, [onShowRow, row] { onShowRow(row); });
        link->setObjectName(key + QStringLiteral("-row-%1").arg(row));
        wrap->addWidget(link);
      }
    }
    panel->column->addWidget(flow);
    // Issues about the map as a whole have no row to link to, so their text is the only way to see
    // them in the summary.
    for (const QorMidiIssue& issue : of) {
      if (issue.row < 0) {
        panel->column->addWidget(new KitText({.spans = {{text(issue.text)}}, .font = kitLabelFont(12, 400),
                                              .ink = toneText(error), .maxLines = 0}));
      }
    }
    column->addWidget(panel);
  };
  if (!errors.empty()) box(true, errors, text(qorMidiErrorsText(static_cast<int>(errors.size()))));
  if (!warnings.empty()) box(false, warnings, text(qorMidiWarningsText(static_cast<int>(warnings.size()), needsUpdate)));
  return summary;
}

}  // namespace

// ---- pieces the rows share ----

QWidget* qorMidiIssueLine(const QorMidiIssue& issue, std::function<void()> onFix, const QString& fixKey) {
  // The kind alone decides error or warning, and that choice runs through the panel, the badge,
  // the fix chip and the text, so the line keeps one tone.
  const bool error = isError(issue.kind);
  auto* panel = new TonePanel(error ? TonePanel::Look::error : TonePanel::Look::warning);
  panel->setObjectName("midi-issue-line");
  panel->column->setContentsMargins(10, 8, 10, 8);
  auto* head = new QWidget;
  auto* headRow = new QHBoxLayout(head);
  headRow->setContentsMargins(0, 0, 0, 0);
  headRow->setSpacing(8);
  auto* badge = new QorBadge(text(qorMidiIssueBadgeLabel(issue.kind)).toUpper(), [error](const AppTheme& t) {
    return error ? t.errorTone.base : t.warningTone.base;
  });
  headRow->addWidget(badge, 0, Qt::AlignLeft);
  headRow->addStretch(1);
  // An empty `onFix` leaves the chip out and `fixKey` unused. The dialog that confirms warnings
  // relies on this to show the same lines without a way to change the draft.
  if (onFix) {
    auto* fix = new FixChip(error, std::move(onFix));
    fix->setObjectName(fixKey);
    headRow->addWidget(fix, 0, Qt::AlignRight);
  }
  panel->column->addWidget(head);
  panel->column->addWidget(
      new KitText({.spans = {{text(issue.text)}}, .font = kitLabelFont(12, 400), .ink = toneText(error), .maxLines = 0}));
  return panel;
}

QWidget* qorMidiChannelPicker(ProviderContainer& c, int value, std::function<void(int)> onChanged, bool compact,
                              bool sameAsLabel, double width, bool enabled) {
  // The pedal's channel is read once, when the picker is built, so the label of the first item
  // shows the channel of that moment.
  const std::optional<std::string> now = qorMidiChNow(c.read(qorMidiChannelProvider));
  // Value 0 stands for following the pedal's MIDI CH, 1 to 16 for a fixed channel. The clamp makes
  // sure one of the 17 items matches: a value of 20 shows as channel 16. It changes only what is
  // shown; the draft keeps its value until the user picks one.
  ZumbDropdownParams<int> params{.value = std::clamp(value, 0, 16), .onChanged = std::move(onChanged),
                                 .width = width, .enabled = enabled, .height = compact ? 32.0 : 36.0,
                                 .multiline = true, .compact = compact};
  params.items.push_back({text(qorMidiChDefaultLabel(now, compact, sameAsLabel)), 0});
  for (int n = 1; n <= 16; ++n) {
    params.items.push_back({compact ? QStringLiteral("Ch %1").arg(n) : QStringLiteral("Channel %1 only").arg(n), n});
  }
  return new ZumbDropdown<int>(std::move(params));
}

QWidget* qorMidiChannelInfoLine(const std::string& shown, const QString& key) {
  auto* line = new KitText({.spans = {{QStringLiteral("ⓘ ") + text(shown)}},
                            .font = kitLabelFont(12, 400),
                            .ink = inkMutedOf,
                            .maxLines = 0});
  line->setObjectName(key);
  return line;
}

// ---- pure rules ----

QorMidiScreenClass qorMidiScreenClassOf(double width) {
  // The lower bound belongs to the wider class: 599 is narrow, 600 and 1199 are normal, 1200 is
  // wide.
  if (width < 600) return QorMidiScreenClass::narrow;
  return width < 1200 ? QorMidiScreenClass::normal : QorMidiScreenClass::wide;
}

double qorMidiEditorMaxWidth(QorMidiScreenClass screen) {
  switch (screen) {
    case QorMidiScreenClass::narrow: return 560;
    case QorMidiScreenClass::normal: return 780;
    case QorMidiScreenClass::wide: return 1180;
  }
  // Reached only by a value that is none of the enumerators; it then gets the normal width.
  return 780;
}

QMarginsF qorMidiEditorPadding(QorMidiScreenClass screen) {
  // Used twice, for the dialog's own padding and for the height left to the editor, so both stay
  // in step when a number changes here.
  return screen == QorMidiScreenClass::narrow ? QMarginsF(14, 14, 14, 10) : QMarginsF(22, 18, 22, 14);
}

double qorMidiEditorHeight(double windowHeight, QorMidiScreenClass screen) {
  const QMarginsF pad = qorMidiEditorPadding(screen);
  // 48 px are kept free around the dialog, then its own padding is taken off. A normal window 800
  // px high leaves 800 - 48 - 18 - 14 = 720. The result stays within 320..980, so a 300 px window
  // still asks for 320, which is more than the window holds.
  return std::clamp(windowHeight - 48 - pad.top() - pad.bottom(), 320.0, 980.0);
}

// No value means the pedal's channel is not known, and the labels then leave out their "now" part.
// Channel 0 reads as "ALL", channel 5 as "5".
std::optional<std::string> qorMidiChNow(std::optional<int> channel) {
  if (!channel) return std::nullopt;
  return *channel == 0 ? std::string("ALL") : std::to_string(*channel);
}

// With "5" as the current channel, the compact form gives "MIDI CH (5)" and the full form with
// `sameAsLabel` gives "Same as MIDI CH (now: 5)". Without a current channel only the first part
// remains.
std::string qorMidiChDefaultLabel(const std::optional<std::string>& now, bool compact, bool sameAsLabel) {
  std::string label = sameAsLabel ? "Same as MIDI CH" : "MIDI CH";
  if (now) label += compact ? " (" + *now + ")" : " (now: " + *now + ")";
  return label;
}

std::optional<std::string> qorMidiChannelInfo(int channel, std::optional<int> pedalChannel, bool preset) {
  // The note appears only when two fixed channels differ. With row channel 3 and pedal channel 5
  // the sentence is made; 3 and 3 give nothing. Row channel 0 follows the pedal and pedal channel
  // 0 takes all channels, so neither can conflict, and an unknown pedal channel cannot be
  // compared.
  if (channel < 1 || channel > 16 || !pedalChannel || *pedalChannel < 1 || *pedalChannel > 16 ||
      channel == *pedalChannel) {
    return std::nullopt;
  }
  return std::string(preset ? "The preset selection listens" : "This row listens") + " on ch " +
         std::to_string(channel) + ", the pedal's MIDI CH is " + std::to_string(*pedalChannel) + ".";
}

std::string qorMidiRowsChannelHint(std::optional<int> pedalChannel) {
  std::string hint = "Rows on MIDI CH follow the pedal's MIDI channel";
  // The current channel goes in before the full stop, which the return line adds, so the sentence
  // ends correctly with or without it.
  if (const std::optional<std::string> now = qorMidiChNow(pedalChannel)) hint += " (now: " + *now + ")";
  return hint + ". Set a channel on a row only for a second controller.";
}

std::string qorMidiIssueBadgeLabel(QorMidiIssueKind kind) {
  switch (kind) {
    case QorMidiIssueKind::invalid: return "invalid";
    case QorMidiIssueKind::pcValue: return "PC value";
    case QorMidiIssueKind::presetRow: return "preset rule";
    case QorMidiIssueKind::argRange: return "too many numbers";
    case QorMidiIssueKind::reserved: return "reserved";
    case QorMidiIssueKind::tooMany: return "map full";
    case QorMidiIssueKind::duplicate: return "duplicate";
    case QorMidiIssueKind::shadowed: return "shadowed";
    case QorMidiIssueKind::channelMode: return "CC 120–127";
    case QorMidiIssueKind::pcNoValue: return "needs a value";
    case QorMidiIssueKind::needsUpdate: return "newer Qor";
    case QorMidiIssueKind::noEffect: return "does nothing here";
  }
  // Reached only by a value that is none of the enumerators above. A new kind needs its own case,
  // or its badge would read "invalid".
  return "invalid";
}

std::string qorMidiErrorsText(int count) {
  // The count also picks the wording: 1 gives "1 error: fix it to save", 3 gives "3 errors: fix
  // them to save".
  return std::to_string(count) + " error" + (count == 1 ? "" : "s") + ": fix " + (count == 1 ? "it" : "them") +
         " to save (the pedal would refuse the map)";
}

std::string qorMidiWarningsText(int count, bool needsUpdate) {
  return std::to_string(count) + " warning" + (count == 1 ? "" : "s") +
         (needsUpdate ? ": some rows need a newer Qor on the pedal or do not always fire"
                      : ": the pedal takes the map, but some rows do not always fire");
}

// ---- the dialogs of the footer ----

namespace {

// Asks whether to save in spite of the warnings, which the dialog lists one by one. The list is
// taken by value because the coroutine outlives the call that started it, and the dialog's builder
// then keeps a copy of its own.
QCoro::Task<bool> confirmWarnings(QWidget* context, std::vector<QorMidiIssue> warnings) {
  bool needsUpdate = false;
  for (const QorMidiIssue& w : warnings) needsUpdate |= w.kind == QorMidiIssueKind::needsUpdate;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [warnings, needsUpdate](ZumbDialogRoute<bool> route) {
    auto* page = new QWidget;
    page->setObjectName("midi-custom-warn-confirm");
    QVBoxLayout* column = bareColumn(page);
    column->setSpacing(10);
    const QString title = warnings.size() == 1 ? QStringLiteral("Save with 1 warning?")
                                               : QStringLiteral("Save with %1 warnings?").arg(warnings.size());
    column->addWidget(keyedText("midi-custom-warn-title", title, kitFont(20, QFont::DemiBold),
                                [](const AppTheme& t) { return qcolor(t.warningTone.base); }));
    column->addWidget(new KitText(
        {.spans = {{needsUpdate ? QStringLiteral("This pedal refuses rows that need a newer Qor; the others do not always fire:")
                                : QStringLiteral("The pedal takes the map, but these rows do not always fire:")}},
         .font = kitLabelFont(13, 400),
         .maxLines = 0}));
    for (const QorMidiIssue& w : warnings) {
      // A warning about the whole map has no row number to show above its line. Rows count from
      // zero in the issue and from one on the screen.
      if (w.row >= 0) column->addWidget(muted("midi-custom-warn-row", QStringLiteral("Row %1").arg(w.row + 1)));
      column->addWidget(qorMidiIssueLine(w));
    }
    dialogButtonRow(column, {dialogButton("midi-custom-warn-back", QStringLiteral("Back to the map"),
                                          [route] { route.pop(false); }),
                             dialogButton("midi-custom-warn-save", QStringLiteral("Save anyway"),
                                          [route] { route.pop(true); }, true)});
    return new ZumbDialog(page, {.maxWidth = 520, .padding = kDialogPadding});
  };
  const std::optional<bool> answer = co_await showZumbDialog<bool>(build, context);
  // Closing the dialog without a button gives no answer, which counts as going back, so nothing is
  // saved.
  co_return answer.value_or(false);
}

QCoro::Task<void> saveResult(QWidget* context, ProviderContainer& container, bool ok) {
  // The state is copied after the save has ended, so the number of entries and the message belong
  // to its outcome. The texts are worked out here because the dialog's builder gets them by value
  // and never reads the state itself.
  const QorMidiCustomEditorState state = container.read(qorMidiCustomProvider);
  const std::optional<int> mapId = container.read(qorMidiMapIdProvider);
  // Map id 1 is the Custom map. After a good save with id 2 in use the dialog offers to switch;
  // with id 1, with an unknown id or after a failed save it has only the OK button.
  const bool notActive = ok && mapId && *mapId != 1;
  const int entries = state.draft ? static_cast<int>(state.draft->entries().size()) : 0;
  // A failed save may come without a message, so there is a general sentence to fall back on.
  const QString message = state.message ? text(*state.message) : QStringLiteral("The pedal did not take the map.");
  const QString activeLabel = mapId ? text(label(qorMidiMapKindById(*mapId))) : QString();
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [=](ZumbDialogRoute<bool> route) {
    auto* page = new QWidget;
    page->setObjectName(ok ? "midi-custom-saved" : "midi-custom-not-saved");
    QVBoxLayout* column = bareColumn(page);
    column->setSpacing(10);
    column->addWidget(keyedText("midi-custom-result-title",
                                ok ? QStringLiteral("✓ Saved to the pedal") : QStringLiteral("⛔ Not saved"),
                                kitFont(20, QFont::DemiBold), [ok](const AppTheme& t) {
                                  return qcolor(ok ? t.accent : t.errorTone.base);
                                }));
    column->addWidget(new KitText(
        {.spans = {{ok ? QStringLiteral("%1 entries written. The pedal sent the map back and it matches what you made.")
                             .arg(entries)
                       : message}},
         .font = kitLabelFont(13, 400),
         .maxLines = 0}));
    if (notActive) {
      column->addWidget(new KitText(
          {.spans = {{QStringLiteral("The pedal is still using the %1 map: your Custom map works once you pick it.")
                          .arg(activeLabel)}},
           .font = kitLabelFont(12, 400),
           .ink = inkMutedOf,
           .maxLines = 0}));
      dialogButtonRow(column, {dialogButton("midi-custom-result-ok", QStringLiteral("OK"), [route] { route.pop(false); }),
                               dialogButton("midi-custom-result-use", QStringLiteral("Use Custom now"),
                                            [route] { route.pop(true); }, true)});
    } else {
      dialogButtonRow(column, {dialogButton("midi-custom-result-ok", QStringLiteral("OK"),
                                            [route] { route.pop(false); }, true)});
    }
    return new ZumbDialog(page, {.maxWidth = 460, .padding = kDialogPadding});
  };
  const std::optional<bool> use = co_await showZumbDialog<bool>(build, context);
  // Only "Use Custom now" answers true. OK answers false and closing the dialog gives no answer,
  // and in both cases the pedal keeps the map it uses.
  if (use.value_or(false)) (void)co_await container.notifier(qorControllerProvider).writeSetting(QorSetting::midiMap, 1);
}

}  // namespace

QCoro::Task<void> qorImportMidiMap(QWidget* context, ProviderContainer& container) {
  // The file dialog can stay open for long, and the widget under it may be deleted meanwhile. The
  // QPointer turns null in that case, where the plain pointer would dangle.
  QPointer<QWidget> view(context);
  std::optional<PickedFile> picked;
  // C++ does not allow co_await inside a catch block, so the handler only keeps the text and the
  // message is shown after it.
  std::string failure;
  try {
    std::string title = "Import a MIDI map";
    std::vector<std::string> extensions{"json"};
    picked = co_await pickOneFile(container, std::move(title), std::move(extensions));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Checked before the failure, because a message needs a widget to show on. With the view gone
  // the import stops without changing the draft.
  if (!view) co_return;
  const QString notImported = QStringLiteral("MIDI map not imported");
  if (!failure.empty()) {
    const QString why = text(failure);
    co_await showQorMessage(view, notImported, why, true);
    co_return;
  }
  // No file and no failure means the user cancelled, which needs no message.
  if (!picked) co_return;
  const std::string decoded = qorMidiFileText(picked->bytes);
  // The controller does the import itself and gives back the list of problems. An empty list ends
  // the flow without a dialog, as the editor follows the state and shows the new draft.
  const std::vector<std::string> problems = controllerOf(container).importText(decoded);
  if (problems.empty() || !view) co_return;
  QStringList lines;
  // The message stays readable with at most eight lines of problems. With 11 problems it shows the
  // first 8 and then "… 3 more".
  for (std::size_t i = 0; i < problems.size() && i < 8; ++i) lines << text(problems[i]);
  if (problems.size() > 8) lines << QStringLiteral("… %1 more").arg(problems.size() - 8);
  const QString joined = lines.join('\n');
  co_await showQorMessage(view, notImported, joined, true);
}

// ---- the editor ----

QorMidiCustomEditor::QorMidiCustomEditor(ProviderContainer& container, QorMidiScreenClass screen, double height,
                                         std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), container_(container), screen_(screen), onClose_(std::move(onClose)) {
  setObjectName("midi-custom-editor");
  setFixedHeight(static_cast<int>(height));
  QVBoxLayout* column = bareColumn(this);
  holder_ = new QWidget;
  column->addWidget(holder_);
  bareColumn(holder_);
  // The name's text and the keeper of the number fields belong to the editor, not to the page, so
  // they live on when rebuild() throws the page away. They also have to exist before the bindings
  // below, whose callbacks run rebuild(), and that uses `holder_`, `name_` and `fields_`.
  name_ = new TextEditingController({}, this);
  fields_ = new QorMidiFieldKeeper(this);
  bindProvider(this, container, qorMidiCustomProvider,
               std::function<void(const QorMidiCustomEditorState&)>([this](const QorMidiCustomEditorState&) {
                 // Set only while the name field passes its text to the controller. A rebuild at
                 // that moment would replace the field under the user's cursor at each letter.
                 if (typing_) return;
                 rebuild();
               }));
  // The footer depends on the map in use, for its "Use Custom now" button, and on the busy flag
  // below, for start, import and save. Neither is part of the Custom map's state, so each needs a
  // binding of its own.
  bindProvider(this, container, qorMidiMapIdProvider,
               std::function<void(const std::optional<int>&)>([this](const std::optional<int>&) { rebuild(); }));
  bindQorBusy(this, container, [this](bool) { rebuild(); });
}

// Gives the object name under which showRow() finds a row's widget. The first request for a row
// makes a name from the running number and later ones return the same, so a rebuilt page gives the
// row the name it had before.
QString QorMidiCustomEditor::rowKey(int row) {
  auto found = anchors_.find(row);
  if (found != anchors_.end()) return found->second;
  const QString key = QStringLiteral("midi-row-anchor-%1").arg(nextAnchor_++);
  anchors_[row] = key;
  return key;
}

void QorMidiCustomEditor::showRow(int row) {
  auto found = anchors_.find(row);
  if (found == anchors_.end() || !scroll_) return;
  // The search covers only the current scroll content. A page just replaced may still wait for its
  // deletion with the same names in it, and must not be found.
  QWidget* target = scroll_->content()->findChild<QWidget*>(found->second);
  if (!target) return;
  const int y = target->mapTo(scroll_->content(), QPoint(0, 0)).y();
  // Leaves a tenth of the view's height above the row, so that it does not stick to the top edge.
  // A row at y = 500 in a view 400 px high scrolls to 460; a row at y = 20 would give -20 and
  // stops at 0.
  const int to = std::max(0, y - static_cast<int>(scroll_->height() * 0.1));
  const int from = scroll_->offset();
  auto tween = std::make_shared<Tween>(kShowRowDuration);
  QPointer<KitScrollView> scroll = scroll_;
  // The tick callback is stored in the tween, so a strong pointer here would add a second hold of
  // the tween on itself; it takes a weak one. Moving from 100 to 460, a value of 0.5 sets the
  // offset to 280.
  tween->onTick([scroll, tween_ = std::weak_ptr<Tween>(tween), from, to] {
    const std::shared_ptr<Tween> t = tween_.lock();
    if (scroll && t) scroll->setOffset(from + static_cast<int>((to - from) * t->value()));
  });
  // The done callback holds the tween on purpose: the local pointer ends with this function, and
  // without `keep` the animation would be destroyed before it ran. The reset at the end breaks
  // that circle so that the tween can go. Setting `to` once more gives the exact end despite
  // rounding in the ticks.
  tween->onDone([scroll, to, keep = tween]() mutable {
    if (scroll) scroll->setOffset(to);
    keep.reset();
  });
  tween->animateTo(1, ClockScope::of(this));
}

void QorMidiCustomEditor::rebuild() {
  // The inline rows' number fields keep their text and focus across the rebuild.
  fields_->beginBuild();
  const QorMidiCustomEditorState state = container_.read(qorMidiCustomProvider);
  // Read before the old page goes, because the new scroll view starts afresh. It is put back at
  // the end of the body, so a change to one row does not throw the user back to the top.
  const int offset = scroll_ ? scroll_->offset() : 0;
  QLayout* layout = holder_->layout();
  // takeAt() hands over only the layout item, so the item and its widget are disposed of
  // separately.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) dropLater(w);
    delete item;
  }
  auto* page = new QWidget;
  QVBoxLayout* column = bareColumn(page);
  column->setSpacing(10);
  layout->addWidget(page);

  // Title and status.
  auto* title = new QWidget;
  auto* titleRow = new QHBoxLayout(title);
  titleRow->setContentsMargins(0, 0, 0, 0);
  titleRow->setSpacing(10);
  titleRow->addWidget(keyedText("midi-custom-title", QStringLiteral("Custom MIDI map"),
                                kitFont(screen_ == QorMidiScreenClass::narrow ? 17 : 20, QFont::DemiBold)));
  if (state.draft) {
    const std::string status = state.status();
    // Compared with the exact wording that status() returns; if that text changes, it has to
    // change here too, or the badge loses its accent colour.
    const bool accent = status == "ON THE PEDAL";
    auto* badge = new QorBadge(text(status), [accent](const AppTheme& t) { return accent ? t.accent : t.warning; });
    badge->setObjectName("midi-custom-status");
    titleRow->addWidget(badge);
  }
  titleRow->addStretch(1);
  column->addWidget(title);
  if (screen_ != QorMidiScreenClass::narrow) {
    column->addWidget(muted("midi-custom-subtitle",
                            QStringLiteral("Your own map: every message → one function. Nothing is sent before "
                                           "\"Save to pedal\".")));
  }

  // The body.
  if (!state.draft) {
    QString line = state.loading ? QStringLiteral("Reading the Custom map from the pedal…")
                                 : state.message ? text(*state.message) : QStringLiteral("Not read yet");
    // While loading, the line tells of the reading, so an error left from an earlier attempt must
    // not colour it.
    const bool error = state.isError && !state.loading;
    auto* centred = new KitText({.spans = {{line}},
                                 .font = kitLabelFont(13, 400),
                                 .ink = [error](const AppTheme& t) { return qcolor(error ? t.error : t.inkMuted); },
                                 .maxLines = 0,
                                 .align = Qt::AlignHCenter,
                                 .error = error});
    centred->setObjectName("midi-custom-body-line");
    column->addStretch(1);
    column->addWidget(centred);
    column->addStretch(1);
    // The old scroll view goes with the old page. With null here showRow() returns early, and the
    // next rebuild starts at offset 0.
    scroll_ = nullptr;
  } else {
    auto* content = new QWidget;
    QVBoxLayout* body = bareColumn(content);
    body->setSpacing(12);
    body->addWidget(topOptions(*state.draft));
    // The callbacks below are stored in child widgets and may be called later, so they hold the
    // editor through a QPointer and do nothing once it is gone.
    QPointer<QorMidiCustomEditor> self(this);
    body->addWidget(issueSummary(state.issues(), [self](int row) {
      if (self) self->showRow(row);
    }));
    body->addWidget(muted("midi-rows-ch-hint", text(qorMidiRowsChannelHint(container_.read(qorMidiChannelProvider))), 11));
    QorMidiRowKey key = [self](int row) { return self ? self->rowKey(row) : QString(); };
    // The wide layout edits in the rows themselves, so it needs the field keeper to carry text and
    // focus over. The other two show a list, in which a row is edited in a dialog.
    if (screen_ == QorMidiScreenClass::wide) {
      body->addWidget(qorMidiInlineRows(container_, *state.draft, state.issues(), key, *fields_));
    } else {
      body->addWidget(qorMidiRowsList(container_, *state.draft, state.issues(), screen_ == QorMidiScreenClass::narrow, key));
    }
    body->addWidget(addRowLine(*state.draft, state.saving));
    body->addStretch(1);
    auto* scroll = new KitScrollView(content);
    scroll->setObjectName("midi-custom-scroll");
    column->addWidget(scroll, 1);
    scroll_ = scroll;
    scroll->setOffset(offset);
  }
  column->addWidget(footer());
  // A widget put under a parent that is already visible starts out hidden, and the layout would
  // show it only later through the event loop. Showing it here brings up the new page in the same
  // step that hid the old one.
  page->show();
  fields_->endBuild();
}

QWidget* QorMidiCustomEditor::topOptions(const QorMidiCustomDraft& draft) {
  const QorMidiCustomEditorState state = container_.read(qorMidiCustomProvider);
  const bool narrow = screen_ == QorMidiScreenClass::narrow;
  const bool saving = state.saving;
  ProviderContainer& c = container_;
  auto* box = new TonePanel(TonePanel::Look::plain);
  box->setObjectName("midi-custom-top");
  box->column->setSpacing(10);
  // The option controls below send their changed copy of the draft through here; the controller
  // takes it over and the state change remakes the page.
  const auto apply = [&c](QorMidiCustomDraft next) { controllerOf(c).update(std::move(next)); };

  // Name: edits the draft the state holds when typed, never a stale copy.
  if (name_->text() != text(draft.name)) name_->setText(text(draft.name));
  QPointer<QorMidiCustomEditor> self(this);
  auto* field = new ZumbField({.controller = name_, .maxLength = 10, .onChanged = [self, &c](const QString& typed) {
                                 if (!self) return;
                                 const std::optional<QorMidiCustomDraft> now = c.read(qorMidiCustomProvider).draft;
                                 if (!now) return;
                                 QorMidiCustomDraft next = *now;
                                 next.name = typed.toStdString();
                                 // The flag covers just the call to update(), so only the state
                                 // change reported during that call skips the rebuild; other
                                 // changes remake the page as usual.
                                 self->typing_ = true;
                                 controllerOf(c).update(std::move(next));
                                 self->typing_ = false;
                               },
                               .recessed = true});
  field->setObjectName("midi-custom-name");
  field->setFixedWidth(narrow ? 150 : 220);
  box->column->addWidget(new QorRow({.label = QStringLiteral("Name"),
                                     .control = field,
                                     .caption = QStringLiteral("Max 10 characters, for the file and the backup (the "
                                                               "pedal stores no name)"),
                                     .container = &c}));

  // The preset range is 100 program changes in a row from here: first PC 0 gives 0–99, first PC 1
  // gives 1–100. The segment's label and the caption below both derive their end from f + 99.
  const int f = draft.firstPc();
  std::function<void(QorMidiPresetMode)> onMode;
  // While a save runs the callback stays empty, so the map cannot be changed under it. The other
  // option controls follow the same rule, the picker through its `enabled` value.
  if (!saving) onMode = [apply, draft](QorMidiPresetMode m) {
    QorMidiCustomDraft next = draft;
    next.presetMode = m;
    apply(next);
  };
  auto* mode = new ZumbSegmented<QorMidiPresetMode>(
      {.value = draft.presetMode,
       .segments = {{QStringLiteral("None"), QorMidiPresetMode::none},
                    {QStringLiteral("PC %1–%2").arg(f).arg(f + 99), QorMidiPresetMode::pc},
                    {QStringLiteral("CC 1"), QorMidiPresetMode::cc1}},
       .onChanged = onMode,
       .height = 32});
  mode->setObjectName("midi-preset-mode");
  QString modeCaption = QStringLiteral("No preset selection by MIDI in this map.");
  if (draft.presetMode == QorMidiPresetMode::pc) {
    modeCaption = QStringLiteral("PC %1 = P01 … PC %2 = F50. These PCs are reserved: no other row can use them.")
                      .arg(f)
                      .arg(f + 99);
  } else if (draft.presetMode == QorMidiPresetMode::cc1) {
    modeCaption = QStringLiteral("CC 1 value 1 = P01 … 100 = F50. CC 1 is reserved: no other row can use it.");
  }
  box->column->addWidget(new QorRow(
      {.label = QStringLiteral("Preset selection"),
       .control = mode,
       .caption = modeCaption,
       .info = QStringLiteral("Custom selects presets in one way only (so a number never means two things): Program "
                              "Change (first PC = P01, 100 PCs in a row) or CC 1 with the value as the preset number. "
                              "Those numbers are reserved for it."),
       .infoAnchor = QStringLiteral("midi/custom/#preset-rule"),
       .stackNarrow = true,
       .container = &c}));

  if (draft.presetMode == QorMidiPresetMode::pc) {
    std::function<void(int)> onFirst;
    if (!saving) onFirst = [apply, draft](int v) {
      QorMidiCustomDraft next = draft;
      // The first PC is the lowest bit of the options, and the segment values 0 and 1 are that bit
      // itself. Clearing it first keeps the others: options 3 with a choice of 0 becomes 2, so the
      // level range stays as it was.
      next.options = (draft.options & ~1) | v;
      apply(next);
    };
    auto* first = new ZumbSegmented<int>(
        {.value = f, .segments = {{QStringLiteral("PC 0"), 0}, {QStringLiteral("PC 1"), 1}}, .onChanged = onFirst, .height = 32});
    first->setObjectName("midi-first-pc");
    box->column->addWidget(new QorRow({.label = QStringLiteral("First PC = P01"),
                                       .control = first,
                                       .caption = QStringLiteral("The Pralinova sends PC 0 first, most others PC 1"),
                                       .stackNarrow = true,
                                       .container = &c}));
  }
  // Without a preset selection there is nothing for a channel to act on, so the picker is left
  // out. The draft keeps its channel, which comes back when a mode is chosen again.
  if (draft.presetMode != QorMidiPresetMode::none) {
    auto* picker = qorMidiChannelPicker(
        c, draft.presetChannel,
        [apply, draft](int ch) {
          QorMidiCustomDraft next = draft;
          next.presetChannel = ch;
          apply(next);
        },
        false, true, narrow ? 280 : 300, !saving);
    picker->setObjectName("midi-preset-ch");
    box->column->addWidget(new QorRow({.label = QStringLiteral("Preset selection channel"),
                                       .control = picker,
                                       .stackNarrow = true,
                                       .container = &c}));
    if (const std::optional<std::string> info =
            qorMidiChannelInfo(draft.presetChannel, c.read(qorMidiChannelProvider), true)) {
      box->column->addWidget(qorMidiChannelInfoLine(*info, QStringLiteral("midi-preset-chinfo")));
    }
  }
  std::function<void(int)> onRange;
  if (!saving) onRange = [apply, draft](int v) {
    QorMidiCustomDraft next = draft;
    // The level range is the second bit, which is why its segments carry 0 and 2 instead of 0 and
    // 1. Options 1 with a choice of 2 becomes 3, and the first PC is untouched.
    next.options = (draft.options & ~2) | v;
    apply(next);
  };
  auto* range = new ZumbSegmented<int>({.value = draft.options & 2,
                                        .segments = {{QStringLiteral("0…100"), 0}, {QStringLiteral("0…127"), 2}},
                                        .onChanged = onRange,
                                        .height = 32});
  range->setObjectName("midi-range");
  box->column->addWidget(new QorRow(
      {.label = QStringLiteral("Level CC range"),
       .control = range,
       .caption = QStringLiteral("0…100: above 100 ignored (Cinder Remote EXP) · 0…127: full pedal travel"),
       .stackNarrow = true,
       .container = &c}));
  box->column->addWidget(muted("midi-custom-top-note", QStringLiteral("Saved with the map: the pedal uses these "
                                                                      "options as soon as the map is saved."), 11));
  return box;
}

QWidget* QorMidiCustomEditor::addRowLine(const QorMidiCustomDraft& draft, bool saving) {
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  std::function<void()> add;
  // A full map or a running save leaves `add` empty, so the button has nothing to run.
  if (!draft.full() && !saving) {
    QPointer<QorMidiCustomEditor> self(this);
    add = [self, draft] {
      if (!self) return;
      // Taken before the row is added: the old size is the index of the new row. With three rows
      // in the draft the new one gets index 3, which is what the row dialog needs.
      const int index = static_cast<int>(draft.rows.size());
      controllerOf(self->container_).update(draft.addRow(draft.newRow()));
      // The update comes first, because the dialog edits a row that has to be in the draft
      // already. In the wide layout the new row can be edited in place, so no dialog opens.
      if (self->screen_ != QorMidiScreenClass::wide) detach(qorMidiEditRow(self, self->container_, index));
    };
  }
  auto* button = new ZumbButton({.label = QStringLiteral("Add row"), .onPressed = add, .height = 36, .minWidth = 0});
  button->setObjectName("midi-row-add");
  row->addWidget(button);
  QString count = QStringLiteral("%1 / %2 entries").arg(draft.entryCount()).arg(kQorMidiMaxEntries);
  // The preset selection takes up one of the map's entries without being a row, and without this
  // remark the count would seem one too high beside the list.
  if (draft.presetMode != QorMidiPresetMode::none) count += QStringLiteral(" (the preset selection is one)");
  row->addWidget(muted("midi-row-count", count));
  row->addStretch(1);
  return line;
}

QWidget* QorMidiCustomEditor::footer() {
  const QorMidiCustomEditorState state = container_.read(qorMidiCustomProvider);
  const std::optional<int> mapId = container_.read(qorMidiMapIdProvider);
  const bool v2 = container_.read(qorMidiV2Provider);
  // Two sources count as busy: the save of this map and the work of the pedal's main controller.
  // Either one blocks start, import and save.
  const bool busy = state.saving || container_.read(qorControllerProvider).busy;
  const bool narrow = screen_ == QorMidiScreenClass::narrow;
  const double h = narrow ? 34 : 36;
  ProviderContainer& c = container_;
  QPointer<QorMidiCustomEditor> self(this);

  auto* strip = new QWidget;
  strip->setObjectName("midi-custom-footer");
  QVBoxLayout* column = bareColumn(strip);
  column->setSpacing(8);
  auto* divider = new QWidget;
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  column->addWidget(divider);
  // The total is tested first because it is the divisor below. With 3 of 12 done the bar is a
  // quarter full.
  if (state.saving && state.total > 0) {
    const double part = std::clamp(static_cast<double>(state.done) / state.total, 0.0, 1.0);
    auto* bar = new ProgressLine(part);
    bar->setObjectName("midi-custom-progress");
    bar->setProperty("fraction", part);
    column->addWidget(bar);
  }
  // The "Saving…" count is shown inside this branch, so it depends on the controller holding a
  // message during the save, although that message's own text is replaced.
  if (state.message) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    const QString shown = state.saving ? QStringLiteral("Saving… %1 / %2").arg(state.done).arg(state.total)
                                       : text(*state.message);
    const bool error = state.isError;
    auto* message = new KitText({.spans = {{shown}},
                                 .font = kitLabelFont(13, 400),
                                 .ink = [error](const AppTheme& t) { return qcolor(error ? t.error : t.ink); },
                                 .maxLines = 0,
                                 .error = error});
    message->setObjectName("midi-custom-message");
    row->addWidget(message, 1);
    // Offered only after a save, and only when the pedal is known to use a map other than Custom.
    // Its callback works on the container alone and needs no check of the editor.
    if (state.saved && mapId && *mapId != 1) {
      std::function<void()> use;
      if (!busy) use = [&c] { detach(c.notifier(qorControllerProvider).writeSetting(QorSetting::midiMap, 1)); };
      auto* button = new ZumbButton({.label = QStringLiteral("Use Custom now"), .onPressed = use, .height = h, .minWidth = 0});
      button->setObjectName("midi-custom-use");
      row->addWidget(button);
    }
    column->addWidget(line);
  }
  auto* buttons = new QWidget;
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  const auto button = [h](const char* key, const QString& label, std::function<void()> onPressed,
                          bool emphasised = false) {
    auto* b = new ZumbButton({.label = label, .onPressed = std::move(onPressed), .height = h, .minWidth = 0,
                              .footswitch = emphasised});
    b->setObjectName(key);
    return b;
  };
  // Each callback is set only if its action is possible now and otherwise stays empty. The page is
  // remade when the state or the busy flag changes, which decides them anew.
  std::function<void()> start, import, exportIt, close, save;
  if (!busy) {
    start = [self] {
      if (self) detach(self->startFrom());
    };
    import = [self, &c] {
      if (self) detach(qorImportMidiMap(self, c));
    };
  }
  // Export needs only a draft: it does not write to the pedal, so it stays available while the
  // pedal is busy.
  if (state.draft) exportIt = [self] {
    if (self) detach(self->exportMap());
  };
  // Closing is held back only by this map's own save, not by other work on the pedal.
  if (!state.saving) close = [self] {
    if (self && self->onClose_) self->onClose_();
  };
  // Saving asks for the most: a draft, no running work, a state that is not blocked, and a true
  // value from qorMidiV2Provider. saveFlow() relies on this and does not test them again.
  if (state.draft && !busy && !state.blocked() && v2) save = [self] {
    if (self) detach(self->saveFlow());
  };
  auto* left = new QWidget;
  auto* leftWrap = new WrapLayout(left, 8, 8);
  leftWrap->setLeftAligned(true);
  leftWrap->addWidget(button("midi-custom-start", QStringLiteral("Start from…"), start));
  leftWrap->addWidget(button("midi-custom-import", QStringLiteral("Import"), import));
  leftWrap->addWidget(button("midi-custom-export", QStringLiteral("Export"), exportIt));
  row->addWidget(left, 1);
  row->addWidget(button("midi-custom-close", QStringLiteral("Close"), close));
  row->addWidget(button("midi-custom-save", QStringLiteral("Save to pedal"), save, true));
  column->addWidget(buttons);
  return strip;
}

void QorMidiCustomEditor::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, for example when the window is restored after
  // minimising. They must not start a new showing, because that would replace the token source a
  // running save flow depends on.
  if (!event->spontaneous()) shown_.emplace();
}

void QorMidiCustomEditor::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Ends the showing for flows that hold its token, so a save flow does not go on with dialogs
  // over an editor that was put away. Minimising the window is spontaneous and leaves the flow
  // alone.
  if (!event->spontaneous() && shown_) shown_->expire();
}

QCoro::Task<void> QorMidiCustomEditor::saveFlow() {
  // Empty until the first show event, and without a showing there is no token to wait with.
  if (!shown_) co_return;
  // The token belongs to this showing. If the editor is hidden and shown again, a new source is
  // made, and a flow from before stays tied to the ended one.
  const LiveToken shown = shown_->token();
  ProviderContainer& c = container_;
  std::vector<QorMidiIssue> warnings;
  for (const QorMidiIssue& issue : c.read(qorMidiCustomProvider).issues()) {
    // Errors are passed over here, since the footer gives no save callback while the state is
    // blocked; only warnings need the user's consent.
    if (!isError(issue.kind)) warnings.push_back(issue);
  }
  // The order matters: first the consent to the warnings, asked only if there are some, then the
  // acknowledgement of the risk, and only then the write. A refusal at either step ends the flow
  // with the pedal's map untouched.
  if (!warnings.empty() && !co_await whileAlive(shown, confirmWarnings(this, warnings))) co_return;
  if (!co_await whileAlive(shown, ensureQorRiskAcknowledged(this, c))) co_return;
  // The save itself goes on in the controller when the editor goes; its outcome stays in the state.
  const bool ok = co_await whileAlive(shown, controllerOf(c).save());
  co_await saveResult(this, c, ok);
}

QCoro::Task<void> QorMidiCustomEditor::exportMap() {
  // Takes the draft from the state at the moment of the tap, not from when the button was built,
  // so the name typed last is the one that goes out.
  const QorMidiCustomEditorState state = container_.read(qorMidiCustomProvider);
  if (!state.draft) co_return;
  co_await qorExportMidiMap(this, container_, state.draft->name, controllerOf(container_).exportText());
}

QCoro::Task<void> QorMidiCustomEditor::startFrom() {
  QPointer<QorMidiCustomEditor> self(this);
  ProviderContainer& c = container_;
  // Read before the dialog opens, and used only to decide whether it warns about unsaved rows.
  const bool dirty = c.read(qorMidiCustomProvider).dirty();
  std::function<QWidget*(ZumbDialogRoute<int>)> build = [dirty](ZumbDialogRoute<int> route) {
    auto* page = new QWidget;
    page->setObjectName("midi-start-menu");
    QVBoxLayout* column = bareColumn(page);
    column->setSpacing(8);
    column->addWidget(dialogTitle("midi-start-title", QStringLiteral("Start the Custom map from")));
    if (dirty) {
      column->addWidget(keyedErrorText("midi-start-warning", QStringLiteral("Replaces the rows you see now (not saved yet)."),
                                       kitLabelFont(12, 400)));
    }
    struct Choice {
      // Zero and above is the id of a built-in map to copy; negative values are actions of this
      // menu. Id 1 is not offered, because it is the Custom map itself.
      int value;
      const char* title;
      const char* subtitle;
    };
    static const Choice choices[] = {
        {0, "A copy of Stock", "Today's CCs + the new ones (CC 1 selects presets)"},
        {3, "A copy of Pralinova", "PC 0 = P01 + the function PCs"},
        {2, "A copy of Generic MIDI", "PC 1 = P01 + the function PCs + Stock's level CCs"},
        {-1, "Empty", "No rows, no preset selection"},
        {-2, "What the pedal holds now", "Reads the Custom map from the pedal again"},
    };
    for (const Choice& choice : choices) {
      auto* tile = new ChoiceTile(QString::fromUtf8(choice.title), QString::fromUtf8(choice.subtitle),
                                  [route, v = choice.value] { route.pop(v); });
      tile->setObjectName(QStringLiteral("midi-start-%1").arg(choice.value));
      column->addWidget(tile);
    }
    dialogButtonRow(column, {dialogButton("midi-start-cancel", QStringLiteral("Cancel"), [route] { route.pop(); })});
    return new ZumbDialog(page, {.maxWidth = 420, .padding = kDialogPadding});
  };
  const std::optional<int> picked = co_await showZumbDialog<int>(build, this);
  // Cancel closes the dialog without a value, so the draft stays as it is. It also stays if the
  // editor went away meanwhile, even when a choice was made.
  if (!picked || !self) co_return;
  QorMidiCustomController& controller = controllerOf(c);
  if (*picked == -1) {
    controller.startEmpty();
  } else if (*picked == -2) {
    (void)co_await controller.loadFromPedal();
  } else {
    (void)co_await controller.copyFrom(*picked);
  }
}

// ---- opening ----

QCoro::Task<void> showQorMidiCustomEditor(QWidget* context, ProviderContainer& container, std::optional<int> copyFrom) {
  QPointer<QWidget> view(context);
  QorMidiCustomController& controller = controllerOf(container);
  // Only a copy over unsaved changes needs a question; opening without a copy leaves the draft to
  // controller.open().
  if (copyFrom && container.read(qorMidiCustomProvider).dirty()) {
    const QString kind = text(label(qorMidiMapKindById(*copyFrom)));
    std::function<QWidget*(ZumbDialogRoute<bool>)> ask = [kind](ZumbDialogRoute<bool> route) {
      auto* page = new QWidget;
      page->setObjectName("midi-copy-confirm");
      QVBoxLayout* column = bareColumn(page);
      column->setSpacing(12);
      column->addWidget(dialogTitle("midi-copy-title", QStringLiteral("Replace the Custom draft?")));
      column->addWidget(new KitText({.spans = {{QStringLiteral("The editor holds changes that are not saved to the "
                                                               "pedal. Copy the %1 map over them, or keep editing "
                                                               "them?")
                                                    .arg(kind)}},
                                     .font = kitLabelFont(13, 400),
                                     .maxLines = 0}));
      dialogButtonRow(column, {dialogButton("midi-copy-keep", QStringLiteral("Keep my draft"), [route] { route.pop(false); }),
                               dialogButton("midi-copy-replace", QStringLiteral("Replace"),
                                            [route] { route.pop(true); }, true)});
      return new ZumbDialog(page, {.maxWidth = 420, .padding = kDialogPadding});
    };
    const std::optional<bool> replace = co_await showZumbDialog<bool>(ask, context);
    // Three ways out: closing the dialog ends here and the editor does not open, "Keep my draft"
    // drops the copy but still opens the editor, and "Replace" goes on with the copy.
    if (!replace || !view) co_return;
    if (!*replace) copyFrom.reset();
  }
  if (copyFrom) {
    // Not awaited, so the editor opens at once and follows the state while the copy is under way.
    detach(controller.copyFrom(*copyFrom), "Custom MIDI map copy");
  } else {
    controller.open();
  }
  // The window is measured once, and the editor gets its layout class and fixed height from it.
  // They hold for this opening; a window resized later does not change them until the editor is
  // opened again.
  const QSize window = view->window()->size();
  const QorMidiScreenClass screen = qorMidiScreenClassOf(window.width());
  const double height = qorMidiEditorHeight(window.height(), screen);
  // The builder keeps a pointer to the container, and the editor then holds a reference to it, so
  // the container has to outlive the dialog.
  ProviderContainer* c = &container;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [c, screen, height](ZumbDialogRoute<bool> route) {
    auto* editor = new QorMidiCustomEditor(*c, screen, height, [route] { route.pop(); });
    return new ZumbDialog(editor, {.maxWidth = qorMidiEditorMaxWidth(screen), .padding = qorMidiEditorPadding(screen)});
  };
  (void)co_await showZumbDialog<bool>(build, view);
}

}  // namespace zumbralo
