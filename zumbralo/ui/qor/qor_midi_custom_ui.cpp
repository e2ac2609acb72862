/*
 * Shows a draft of MIDI rules as widgets and sends the user's changes back to the controller. One
 * draft can appear as a read-only table or phone list, as rows edited in place, or as a single row
 * in a dialog. Builders read qorMidiCustomProvider, copy the row's entry into their handlers, and
 * the handlers answer with a whole new entry through setRow or a whole new draft through update.
 * The text and focus of number fields live in a QorMidiFieldKeeper outside the widgets, so they
 * survive a rebuild that is bracketed by beginBuild and endBuild. The messages, function picker
 * and argument picker also watch parts of the state and refresh themselves between rebuilds. Rows
 * are known by their index in the draft, which holds only until rows are added or removed.
 */
#include "zumbralo/ui/qor/qor_midi_custom_ui.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "zumbralo/qor/midi/qor_midi_custom_rows.h"
#include "zumbralo/ui/qor/qor_midi_custom_editor.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_midi_custom_state.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/theme/colour.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_field.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {

// ---- the number fields ----

QorMidiFieldKeeper::QorMidiFieldKeeper(QObject* parent) : QObject(parent) {}
QorMidiFieldKeeper::~QorMidiFieldKeeper() = default;

// Builds may nest: the count goes from 0 to 1 for the outermost one, which clears the claims,
// while an inner call finds 1 or more and leaves the claims already made alone. Each call needs
// its endBuild.
void QorMidiFieldKeeper::beginBuild() {
  if (building_++ > 0) return;
  // With the marks cleared, endBuild can tell the fields a new widget took from those whose row or
  // control has gone.
  for (auto& [key, field] : fields_) field->claimed = false;
}

// Closes a build. When the outermost one ends, fields that nobody claimed are dropped with their
// text, then the focus goes to the new widget of the field that had it. The new widgets must be
// visible by now, or they are passed over.
void QorMidiFieldKeeper::endBuild() {
  if (--building_ > 0) return;
  for (auto it = fields_.begin(); it != fields_.end();) {
    if (!it->second->claimed) {
      // erase returns the iterator after the removed field, so this branch must not advance it
      // again.
      it = fields_.erase(it);
    } else {
      ++it;
    }
  }
  // The focused flag still tells where the user was before the build, because eventFilter ignores
  // focus changes during one. A disabled owner, as while saving, gets no focus but keeps the flag,
  // so a later build can hand the focus back.
  for (auto& [key, field] : fields_) {
    QorMidiNumField* owner = field->owner;
    if (field->focused && owner && owner->isVisible() && owner->isEnabled()) owner->editor()->setFocus(Qt::OtherFocusReason);
  }
}

// Gives the widget the stored field of this key, making it on first use. If the number is the same
// as at the last claim, the text is left as it stands, so a half-typed entry survives a rebuild
// caused by something else. If the number changed, qorMidiNumberSynced decides whether the text
// has to follow.
std::shared_ptr<QorMidiFieldKeeper::Field> QorMidiFieldKeeper::claim(const QString& key, QorMidiNumField* owner,
                                                                     int value, bool showValue) {
  const QString committed = QString::fromStdString(qorMidiNumberCommitted(value, showValue));
  // operator[] adds an empty pointer for a new key, which the next test takes as the sign to
  // create the field. The reference lets that test fill the map's own slot.
  std::shared_ptr<Field>& field = fields_[key];
  if (!field) {
    field = std::make_shared<Field>();
    field->controller = std::make_unique<TextEditingController>(committed);
  } else if (field->value != value || field->showValue != showValue) {
    // No result means the text in the field may stay as typed, so the controller is left
    // untouched.
    const std::optional<std::string> synced =
        qorMidiNumberSynced(field->controller->text().trimmed().toStdString(), value, showValue);
    if (synced) field->controller->setText(QString::fromStdString(*synced));
  }
  // The committed text is refreshed even when the visible text is kept, since it is what the field
  // falls back to when the user leaves it.
  field->committed = committed;
  field->value = value;
  field->showValue = showValue;
  // The last claimant owns the field. An older widget with the same key that still waits for
  // deletion is no longer the owner, so its late focus events change nothing.
  field->owner = owner;
  field->claimed = true;
  return field;
}

// Looks a field up without creating it, unlike claim, and gives null for an unknown key.
std::shared_ptr<QorMidiFieldKeeper::Field> QorMidiFieldKeeper::find(const QString& key) const {
  auto found = fields_.find(key);
  return found == fields_.end() ? nullptr : found->second;
}

// Wraps a ZumbField around the kept text of its key. The key is both the object name and the
// identity across rebuilds, so it must be unique within one keeper: two widgets with one key would
// share text, and the later one would own the focus.
QorMidiNumField::QorMidiNumField(QorMidiFieldKeeper& keeper, Params params, QWidget* parent)
    : QWidget(parent), keeper_(&keeper), params_(std::move(params)) {
  setObjectName(params_.key);
  // The claim comes before the ZumbField is made, because the field is given the controller found
  // here. Holding the shared pointer keeps that controller alive for this widget even after the
  // keeper has dropped its entry.
  state_ = keeper.claim(params_.key, this, params_.value, params_.showValue);
  field_ = new ZumbField({.controller = state_->controller.get(),
                          .textAlign = Qt::AlignHCenter,
                          .keyboardType = ZumbField::Keyboard::number,
                          .maxLength = 3,
                          .hint = params_.hint,
                          .onChanged = [this](const QString& typed) { edited(typed); },
                          .padding = {4, 7, 4, 7},
                          .recessed = true});
  bareColumn(this)->addWidget(field_);
  setFixedWidth(static_cast<int>(params_.width));
  setEnabled(params_.enabled);
  // With this attribute a press on a disabled field goes to whatever lies beneath, as if the field
  // were not there.
  if (!params_.enabled) setAttribute(Qt::WA_TransparentForMouseEvents);
  // Focus events reach the inner line edit and not this wrapper, so they have to be caught there.
  field_->editor()->installEventFilter(this);
}

QLineEdit* QorMidiNumField::editor() const { return field_->editor(); }

QString QorMidiNumField::text() const { return state_->controller->text(); }

// Takes each change of the text. qorMidiNumberEdit checks it against min and max and may answer
// with a corrected text, a number to report, or both. The corrected text is written first, because
// reporting can lead to the end of this widget. The reported value may be empty, and the handlers
// in this code choose what that means.
void QorMidiNumField::edited(const QString& typed) {
  const QorMidiNumberEdit edit = qorMidiNumberEdit(typed.toStdString(), params_.min, params_.max);
  if (edit.text) state_->controller->setText(QString::fromStdString(*edit.text));
  if (edit.report && params_.onChanged) {
    // The owner may rebuild the rows right here: nothing of this widget is used after it.
    const auto onChanged = params_.onChanged;
    // The call goes through the local copy, so the function object stays alive while it runs even
    // if the member it came from is destroyed with the widget.
    onChanged(edit.value);
  }
}

// Keeps the field's focus flag and, when the user leaves, puts the committed text back over
// anything that was not accepted. Since claim alone refreshes the committed text here, an accepted
// number must have led to a rebuild before the focus leaves, or the old number would return. The
// event is passed on, so the editor still handles it.
bool QorMidiNumField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_->editor() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // Focus that moves while the rows are rebuilt, or away from a widget a rebuild replaced, is
    // not the user's.
    const bool mine = keeper_ && !keeper_->building() && state_->owner == this;
    if (mine && event->type() == QEvent::FocusIn) state_->focused = true;
    if (mine && event->type() == QEvent::FocusOut) {
      state_->focused = false;
      if (state_->controller->text() != state_->committed) state_->controller->setText(state_->committed);
    }
  }
  return QWidget::eventFilter(watched, event);
}

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

QorMidiCustomController& rowsController(ProviderContainer& c) { return c.notifier(qorMidiCustomProvider); }

// Either flag is enough. The result goes into the row preview, the highest last number and the
// choice whether a last number is shown, so these must all use this one test to agree.
bool unifiedLikeOf(const QorMidiFuncFlags& f) { return f.emberCrate || f.unified; }

// An empty key leaves the object name unset for callers that name the text themselves, such as
// captionRow and switchPicker.
KitText* smallMuted(const QString& key, const QString& shown, double size = 12, int maxLines = 1) {
  auto* view = new KitText({.spans = {{shown}}, .font = kitLabelFont(size, 400), .ink = inkMutedOf, .maxLines = maxLines});
  if (!key.isEmpty()) view->setObjectName(key);
  return view;
}

// A cell of a set width: a text cut to one line would otherwise give its room away in a row.
void fixWidth(QWidget* cell, double width) {
  cell->setFixedWidth(static_cast<int>(width));
  cell->setSizePolicy(QSizePolicy::Fixed, cell->sizePolicy().verticalPolicy());
}

// Installs the layout on the host, which must not have one yet. The margins are cleared so that
// cells start at the host's edge and the widths given by the callers add up exactly.
QHBoxLayout* lineOf(QWidget* host, int spacing) {
  auto* row = new QHBoxLayout(host);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  return row;
}

// Calls `onChange` whenever one of the given fields of the editor state changes, and only then.
template <typename T>
void watchField(QObject* owner, ProviderContainer& c, T QorMidiFuncFlags::*member, std::function<void()> onChange) {
  // The old and new values are dropped, since the callbacks read the state again and so see all
  // flags as they are at that moment.
  new BoundSubscription(owner, c.listenSelect(
                                   qorMidiCustomProvider,
                                   [member](const QorMidiCustomEditorState& s) { return s.flags.*member; },
                                   std::function<void(const T&, const T&)>(
                                       [onChange](const T&, const T&) { onChange(); })));
}

// A plain icon of the shipped set in muted ink.
class IconMark : public QWidget {
 public:
  IconMark(QString icon, double size) : icon_(std::move(icon)), size_(size) {
    setFixedSize(static_cast<int>(size), static_cast<int>(size));
    // Presses pass through the icon to the widget around it, so an icon inside a RowTap does not
    // leave a dead spot.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The ink is looked up at each paint, so a new theme needs no more than a repaint.
    p.drawPixmap(QPointF(0, 0), symbolIcon(icon_, qcolor(appTheme(this).inkMuted), size_, unitPixelRatio(this)));
  }

 private:
  QString icon_;
  double size_;
};

// The box of one row: rounded, in the row's tone or the alternating shade, with the tone's bar
// along its left edge.
class RowCard : public QWidget {
 public:
  // Free space under the box, kept inside the widget. The constructor adds it to the bottom margin
  // and paintEvent takes it off the box, so both must use this same number or the content would
  // run over the border.
  static constexpr int gap = 6;
  static constexpr int bar = 4;

  // Puts the content in the box and leaves room for the bar when the row has a tone. A left
  // padding of 8 becomes 12 with a tone and stays 8 without, so the content of a marked row stands
  // 4 further right.
  RowCard(int row, QorMidiRowTone tone, QWidget* content, QMargins padding) : row_(row), tone_(tone) {
    auto* column = new QVBoxLayout(this);
    const int left = padding.left() + (tone == QorMidiRowTone::none ? 0 : bar);
    column->setContentsMargins(left, padding.top(), padding.right(), padding.bottom() + gap);
    column->setSpacing(0);
    column->addWidget(content);
    // The tone is also set as a property, so it can be read from the widget by name without
    // knowing this class.
    setProperty("tone", tone == QorMidiRowTone::error     ? "error"
                        : tone == QorMidiRowTone::warning ? "warning"
                                                          : "none");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-wide border line on whole pixels. At the bottom the gap
    // comes off too: in a widget 100 high the box runs from 0.5 to 93.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5 - gap);
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    QColor fill = qcolor(theme.ink);
    // Shading follows the row's index in the draft, so index 1 is darker than index 0. Rows shown
    // in groups can therefore have neighbours of the same shade.
    fill.setAlphaF(row_ % 2 == 1 ? 0.075f : 0.035f);
    QColor border = qcolor(theme.inkMuted);
    border.setAlphaF(0.3f);
    std::optional<QColor> barColour;
    // A tone replaces both the alternating shade and the plain border, so a warning or an error
    // looks the same on odd and even rows.
    if (tone_ != QorMidiRowTone::none) {
      const AlertTone& tone = tone_ == QorMidiRowTone::error ? theme.errorTone : theme.warningTone;
      fill = qcolor(tone.wash);
      border = qcolor(tone.base);
      border.setAlphaF(0.75f);
      barColour = qcolor(tone.base);
    }
    // The order matters: the fill lies lowest, the bar covers its left edge and the border is
    // drawn last over both.
    p.fillPath(shape, fill);
    if (barColour) {
      p.save();
      // Clipping makes the square bar follow the rounded corners. The restore afterwards lifts the
      // clip, which would otherwise cut away the outer half of the border line.
      p.setClipPath(shape);
      p.fillRect(QRectF(box.left(), box.top(), bar, box.height()), *barColour);
      p.restore();
    }
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
  }

 private:
  int row_;
  QorMidiRowTone tone_;
};

// A tap target over a row: a press that no enabled button inside takes opens the row editor.
class RowTap : public QWidget {
 public:
  // An empty function makes a row that cannot be tapped, and the hand cursor is left off to show
  // it. The row builders pass one while a save is running.
  explicit RowTap(std::function<void()> onTap) : onTap_(std::move(onTap)) {
    if (onTap_) setCursor(Qt::PointingHandCursor);
  }
  bool tappable() const { return static_cast<bool>(onTap_); }
  void tap() {
    if (onTap_) onTap_();
  }

 protected:
  // Accepting the press makes this widget receive the matching release. Without a handler the base
  // class gets the press, which then goes on to the parent.
  void mousePressEvent(QMouseEvent* e) override {
    if (!onTap_) return QWidget::mousePressEvent(e);
    e->accept();
  }
  // The tap counts on release and only inside the row, so the user can still back out by dragging
  // off before letting go.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
  }

 private:
  std::function<void()> onTap_;
};

// The group's member name, as its header's key ends.
QString groupMember(QorMidiGroup group) {
  // There is no default case, so a compiler can warn when a group is added to the enum but not
  // named here.
  switch (group) {
    case QorMidiGroup::presets: return QStringLiteral("presets");
    case QorMidiGroup::tuner: return QStringLiteral("tuner");
    case QorMidiGroup::tempo: return QStringLiteral("tempo");
    case QorMidiGroup::looper: return QStringLiteral("looper");
    case QorMidiGroup::effects: return QStringLiteral("effects");
    case QorMidiGroup::levels: return QStringLiteral("levels");
    case QorMidiGroup::pedals: return QStringLiteral("pedals");
    case QorMidiGroup::ignored: return QStringLiteral("ignored");
  }
  // Reached only by a value outside the enum's listed groups, which then goes under the ignored
  // name.
  return QStringLiteral("ignored");
}

// Builds two nested widgets: the inner band carries the name, the caption and the painted shade,
// while the outer one adds 6 of free space above and below that the shade must not cover.
QWidget* groupHeader(QorMidiGroup group) {
  auto* band = new QWidget;
  band->setObjectName(QStringLiteral("midi-edit-group-") + groupMember(group));
  band->setAutoFillBackground(false);
  auto* row = lineOf(band, 0);
  row->setContentsMargins(10, 5, 10, 5);
  auto* caption = new KitText(qs(label(group)).toUpper(), kitLabelFont(11, 600, 1.2), inkMutedOf);
  caption->setObjectName(QStringLiteral("midi-edit-group-label-") + groupMember(group));
  row->addWidget(caption);
  // The faint band behind the caption.
  class Band : public QObject {
   public:
    using QObject::QObject;
    // Runs before the band handles its own paint event. Returning false lets that event continue,
    // and the caption, being a child, is painted afterwards and so stands on top of the shade.
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) {
        auto* w = static_cast<QWidget*>(watched);
        QPainter p(w);
        QColor c = qcolor(appTheme(w).ink);
        c.setAlphaF(0.05f);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(w->rect()), 6, 6);
      }
      return false;
    }
  };
  // The filter is a child of the band it watches, so the two are destroyed together.
  band->installEventFilter(new Band(band));
  auto* outer = new QWidget;
  auto* column = bareColumn(outer);
  column->setContentsMargins(0, 6, 0, 6);
  column->addWidget(band);
  return outer;
}

QWidget* iconButton(const QString& key, const QString& icon, const QString& label, std::function<void()> onPressed) {
  auto* button = new ZumbIconButton(
      {.icon = icon, .onPressed = std::move(onPressed), .size = 18, .padding = {3, 5, 3, 5}, .semanticLabel = label});
  button->setObjectName(key);
  return button;
}

// Duplicate and Delete of row i.
void addRowActions(QHBoxLayout* line, ProviderContainer& c, const QorMidiCustomDraft& draft, int i, bool saving) {
  // Both functions start empty and stay so while a save is running, and Duplicate also stays empty
  // when the draft is full. The buttons are made in either case, so the row keeps its layout.
  std::function<void()> dup, del;
  ProviderContainer* container = &c;
  if (!saving && !draft.full()) dup = [container, i] {
    // The draft is read again at the press instead of using the one the row was built from, so
    // changes made in between are not thrown away. The range check covers a list that has become
    // shorter.
    const std::optional<QorMidiCustomDraft> now = container->read(qorMidiCustomProvider).draft;
    if (now && i < static_cast<int>(now->rows.size())) rowsController(*container).update(now->duplicateRow(i));
  };
  if (!saving) del = [container, i] {
    const std::optional<QorMidiCustomDraft> now = container->read(qorMidiCustomProvider).draft;
    // removeRow gives a new draft, which update then puts in place of the current one. Later rows
    // move up: after row 2 goes, the former row 3 answers to index 2, so handlers built with old
    // indexes must be rebuilt.
    if (now && i < static_cast<int>(now->rows.size())) rowsController(*container).update(now->removeRow(i));
  };
  line->addWidget(iconButton(QStringLiteral("midi-row-dup-%1").arg(i), QStringLiteral("content_copy"),
                             QStringLiteral("Duplicate"), dup));
  line->addWidget(iconButton(QStringLiteral("midi-row-del-%1").arg(i), QStringLiteral("delete"), QStringLiteral("Delete"),
                             del));
}

// Lays captions out the way the rows lay out their cells: a caption with a width gets exactly
// that, and one without takes a share of the space left over.
QWidget* captionRow(const std::vector<QorMidiCaption>& captions, int indent, int spacing = 0) {
  auto* row = new QWidget;
  row->setObjectName("midi-rows-captions");
  auto* line = lineOf(row, spacing);
  // Both callers pass an indent of 8, the left padding of their row cards, so that captions start
  // where the cells of an untoned row do.
  line->setContentsMargins(indent, 0, indent, 2);
  for (const QorMidiCaption& caption : captions) {
    auto* cell = smallMuted(QString(), qs(caption.text), 11);
    // A caption without text still needs its place in the line, and it gets the name blank so that
    // it can be found.
    cell->setObjectName(QStringLiteral("midi-caption-") + (caption.text.empty() ? QStringLiteral("blank") : qs(caption.text)));
    if (caption.width) {
      fixWidth(cell, *caption.width);
      line->addWidget(cell);
    } else {
      line->addWidget(cell, 1);
    }
  }
  // Captions of fixed widths keep their places at the left; the rest of the line stays free.
  if (std::all_of(captions.begin(), captions.end(), [](const QorMidiCaption& c) { return c.width.has_value(); })) {
    line->addStretch(1);
  }
  return row;
}

// ---- the pickers ----

ZumbDropdownParams<int> dropdownOf(const std::vector<QorMidiChoice>& choices, int value,
                                   std::function<void(int)> onChanged, bool compact, double width, bool enabled) {
  // Collects what the dropdowns here have in common. The value must be the number of one of the
  // choices to show as selected, so callers convert the entry's bytes to choice numbers first.
  ZumbDropdownParams<int> params{.value = value,
                                 .onChanged = std::move(onChanged),
                                 .width = width,
                                 .enabled = enabled,
                                 .height = compact ? 32.0 : 36.0,
                                 // A label that needs two lines at the width gets them.
                                 .multiline = true,
                                 .compact = compact};
  for (const QorMidiChoice& c : choices) params.items.push_back({qs(c.label), c.value});
  return params;
}

// Has two forms for one choice: a dropdown for the narrow inline cell and a segmented bar for the
// dialog. The width counts for the dropdown alone, so the dialog passes 0.
QWidget* typePicker(const QString& key, int value, std::function<void(int)> onChanged, bool compact, double width,
                    bool enabled) {
  QWidget* picker;
  if (compact) {
    picker = new ZumbDropdown<int>(dropdownOf(qorMidiTypeChoices(), value, std::move(onChanged), true, width, enabled));
  } else {
    ZumbSegmentedParams<int> params{.value = value, .height = 34};
    for (const QorMidiChoice& c : qorMidiTypeChoices()) params.segments.push_back({qs(c.label), c.value});
    // The segmented form is switched off by leaving out its handler, whereas the dropdown takes an
    // enabled flag.
    if (enabled) params.onChanged = std::move(onChanged);
    picker = new ZumbSegmented<int>(std::move(params));
  }
  picker->setObjectName(key);
  return picker;
}

// Splits the value condition into a kind and, for an exact match, a number field next to it. Both
// controls report one finished condition byte, so the caller does not need to know which one was
// used.
QWidget* valuePicker(QorMidiFieldKeeper& fields, const QString& key, const QorMidiEntry& entry,
                     std::function<void(int)> onChanged, bool compact, double width, double fieldWidth, bool enabled) {
  auto* host = new QWidget;
  host->setObjectName(key);
  auto* line = lineOf(host, 6);
  const QorMidiValueKind kind = qorMidiValueKindOf(entry.vcond);
  // The choice number is the kind itself. qorMidiValueByte turns it into the byte to store, with
  // the entry at hand as it was when the picker was built.
  auto pick = [entry, onChanged](int k) { onChanged(qorMidiValueByte(entry, static_cast<QorMidiValueKind>(k))); };
  auto* dropdown = new ZumbDropdown<int>(dropdownOf(qorMidiValueChoices(entry, compact), static_cast<int>(kind), pick,
                                                    compact, width, enabled && qorMidiValueChoosable(entry)));
  dropdown->setObjectName(key + QStringLiteral("-kind"));
  line->addWidget(dropdown);
  // The host takes the width of what it really shows. In an inline row that is 92 for the dropdown
  // alone and 92 + 6 + 50 = 148 with the exact number.
  fixWidth(host, width + (kind == QorMidiValueKind::exact ? 6 + fieldWidth : 0));
  if (kind == QorMidiValueKind::exact) {
    // An exact condition holds its number in the low seven bits, with 128 added as the mark. A
    // byte of 192 shows as 64, and typing 65 sends 193. An emptied field sends the current number
    // again, so the condition stays exact.
    const int current = entry.vcond & 0x7F;
    line->addWidget(new QorMidiNumField(
        fields, {.key = key + QStringLiteral("-exact"),
                 .value = current,
                 .onChanged = [onChanged, current](std::optional<int> n) { onChanged(128 + ((n ? *n : current) & 127)); },
                 .width = fieldWidth,
                 .enabled = enabled,
                 .showValue = true,
                 .min = 0,
                 .max = 127}));
  }
  return host;
}

// A row's first and last number, built alike by the inline rows and the row editor.
QorMidiNumField* loField(QorMidiFieldKeeper& fields, const QString& key, const QorMidiEntry& entry,
                         std::function<void(const QorMidiEntry&)> set, double width, bool enabled) {
  // The number goes through withLo and is not written to the entry directly, so the edit can take
  // the rest of the entry into account. An emptied field keeps the current first number.
  return new QorMidiNumField(
      fields, {.key = key,
               .value = entry.lo,
               .onChanged = [set, entry](std::optional<int> n) { set(QorMidiEntryEdit::withLo(entry, n ? *n : entry.lo)); },
               .width = width,
               .enabled = enabled,
               .showValue = true,
               .min = 0,
               .max = 127});
}

QorMidiNumField* hiField(QorMidiFieldKeeper& fields, const QString& key, const QorMidiEntry& entry,
                         std::function<void(const QorMidiEntry&)> set, double width, bool enabled, bool unifiedLike) {
  // An empty last number means a single number and not a range. With lo 20 and hi 20 the value is
  // not shown and 20 stands as the hint; typing 24 makes the range 20 to 24, and clearing the
  // field sets hi back to 20. The minimum is lo, so the range cannot be entered backwards.
  return new QorMidiNumField(fields, {.key = key,
                                      .value = entry.hi,
                                      .onChanged =
                                          [set, entry](std::optional<int> n) {
                                            QorMidiEntry next = entry;
                                            next.hi = static_cast<std::uint8_t>(n ? *n : entry.lo);
                                            set(next);
                                          },
                                      .width = width,
                                      .enabled = enabled,
                                      .hint = QString::number(entry.lo),
                                      .showValue = entry.hi != entry.lo,
                                      .min = entry.lo,
                                      .max = qorMidiMaxHi(entry, unifiedLike)});
}

QWidget* switchPicker(const QString& key, const QorMidiEntry& entry, std::function<void(int)> onChanged, bool compact,
                      double width, bool enabled) {
  QWidget* picker;
  // Where the flags have no effect for the entry, a plain text of the same width takes the
  // dropdown's place, so nothing can be chosen and the columns still line up.
  if (qorMidiFlagsMatter(entry)) {
    picker = new ZumbDropdown<int>(
        dropdownOf(qorMidiSwitchChoices(compact), entry.flags & 3, std::move(onChanged), compact, width, enabled));
  } else {
    auto* text = smallMuted(QString(), qs(qorMidiSwitchText(entry)), 13);
    fixWidth(text, static_cast<int>(width));
    picker = text;
  }
  picker->setObjectName(key);
  return picker;
}

// The argument picker: follows tempo v3 and the looper's Rec / Play by itself.
class ArgPicker : public QWidget {
 public:
  // The name and the layout must be set before the first refresh, which puts its widget in that
  // layout and derives the child's name from this one.
  ArgPicker(ProviderContainer& c, const QString& key, const QorMidiEntry& entry, std::function<void(int)> onChanged,
            bool compact, double width, bool enabled)
      : c_(c), entry_(entry), onChanged_(std::move(onChanged)), compact_(compact), width_(width), enabled_(enabled) {
    setObjectName(key);
    bareColumn(this);
    fixWidth(this, width);
    refresh();
    watchField(this, c, &QorMidiFuncFlags::tempoV3, [this] { refresh(); });
    watchField(this, c, &QorMidiFuncFlags::looperRecPlay, [this] { refresh(); });
  }

 private:
  // Empties the layout and builds its single child again, since the list of choices can change, or
  // vanish altogether, with the two watched flags.
  void refresh() {
    QLayout* layout = this->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
      // Deleting a layout item does not delete its widget, so both are handled. The widget goes by
      // deleteLater, which lets a handler of its own that may still be running finish first.
      if (QWidget* w = item->widget()) w->deleteLater();
      delete item;
    }
    const QorMidiFuncFlags flags = c_.read(qorMidiCustomProvider).flags;
    const std::optional<std::vector<QorMidiChoice>> choices =
        qorMidiArgPickerChoices(entry_, flags.tempoV3, flags.looperRecPlay);
    QWidget* shown;
    // No list at all means the entry takes no argument to choose. A dash of the full width then
    // holds the column.
    if (!choices) {
      auto* dash = smallMuted(objectName() + QStringLiteral("-none"), QStringLiteral("—"), 13);
      fixWidth(dash, static_cast<int>(width_));
      shown = dash;
    } else {
      shown = new ZumbDropdown<int>(dropdownOf(*choices, entry_.arg, onChanged_, compact_, width_, enabled_));
      shown->setObjectName(objectName() + QStringLiteral("-choices"));
    }
    layout->addWidget(shown);
    // A child added to a parent that is already visible starts hidden, as happens on a refresh.
    // The call comes after addWidget, so that the widget has its parent and does not open as a
    // window.
    shown->show();
  }

  ProviderContainer& c_;
  // A copy from construction. The picker follows the flags but not the row, so a changed row needs
  // a new picker.
  QorMidiEntry entry_;
  std::function<void(int)> onChanged_;
  bool compact_;
  double width_;
  bool enabled_;
};

}  // namespace

QorMidiFuncPicker::QorMidiFuncPicker(ProviderContainer& container, const QorMidiEntry& entry,
                                     std::function<void(int)> onChanged, bool compact, double width, bool enabled)
    : container_(container), entry_(entry), onChanged_(std::move(onChanged)), compact_(compact), width_(width),
      enabled_(enabled) {
  bareColumn(this);
  refresh();
  // These flags can change the list of functions while the row stays the same. Every listed flag
  // gets its own subscription, so a function choice that comes to depend on another flag needs
  // that flag added here.
  for (bool QorMidiFuncFlags::*flag : {&QorMidiFuncFlags::t2, &QorMidiFuncFlags::geqSlots, &QorMidiFuncFlags::ecFreeze,
                                       &QorMidiFuncFlags::ecPedals, &QorMidiFuncFlags::emberCrate,
                                       &QorMidiFuncFlags::tempoV3, &QorMidiFuncFlags::unified}) {
    watchField(this, container, flag, [this] { refresh(); });
  }
}

// Works out the choices for the current flags. The first call creates the dropdown, and later
// calls give the same widget new parameters, so it keeps its place in the layout instead of being
// replaced.
void QorMidiFuncPicker::refresh() {
  ++builds_;
  const QorMidiFuncFlags flags = container_.read(qorMidiCustomProvider).flags;
  auto params = dropdownOf(qorMidiFuncPickerChoices(entry_, flags), entry_.func, onChanged_, compact_, width_, enabled_);
  // The cast holds because dropdown_ is filled below with this very type. Changing the type there
  // means changing it here too.
  if (auto* existing = static_cast<ZumbDropdown<int>*>(dropdown_)) {
    existing->set(std::move(params));
    return;
  }
  dropdown_ = new ZumbDropdown<int>(std::move(params));
  layout()->addWidget(dropdown_);
}

// ---- the row messages ----

namespace {

// The phone row's first line: the trigger in bold accent, two blanks and the value condition in
// the muted ink, as one text of one line cut with an ellipsis.
class TriggerValueLine final : public KitText {
 public:
  // Both parts go to the base class as one text, while the painting is done here. Their order
  // counts, because paintEvent takes the first span as the trigger and the last as the value.
  TriggerValueLine(const QString& trigger, const QString& value)
      : KitText({.spans = {{trigger, true}, {QStringLiteral("  ") + value}}, .font = kitLabelFont(14, 400), .maxLines = 1}) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(groupOpacity(this));
    const AppTheme& theme = appTheme(this);
    QFont bold = params().font;
    bold.setWeight(QFont::Bold);
    const QString trigger = params().spans.front().text;
    const QString value = params().spans.back().text;
    // Measured in the bold font in which the trigger is drawn. The plain font would give another
    // width, and the value would start in the wrong place.
    const double triggerWidth = QFontMetricsF(bold).horizontalAdvance(trigger);
    const int align = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    p.setFont(bold);
    p.setPen(qcolor(theme.accent));
    p.drawText(QRectF(0, 0, width(), height()), align,
               QFontMetricsF(bold).elidedText(trigger, Qt::ElideRight, width()));
    // A trigger as wide as the line leaves no room for the value, which is then left out. With a
    // width of 100, a trigger of 120 is cut and stands alone, while one of 60 leaves 40 for the
    // value.
    if (triggerWidth >= width()) return;
    p.setFont(params().font);
    p.setPen(qcolor(theme.inkMuted));
    const double room = width() - triggerWidth;
    p.drawText(QRectF(triggerWidth, 0, room, height()), align,
               QFontMetricsF(params().font).elidedText(value, Qt::ElideRight, room));
  }
};

// The lines under a row; follows the controller's note and the saving flag by itself.
class RowMessages : public QWidget {
 public:
  // Keeps copies of the entry and the issues, so a changed row needs new messages. The note and
  // the saving flag are watched, because both can change while the row stays as it is.
  RowMessages(ProviderContainer& c, int row, const QorMidiEntry& entry, std::vector<QorMidiIssue> issues, bool editor)
      : c_(c), row_(row), entry_(entry), issues_(std::move(issues)), editor_(editor) {
    setObjectName(QStringLiteral("midi-row-msgs-%1").arg(row));
    auto* column = bareColumn(this);
    column->setSpacing(4);
    refresh();
    using Note = std::optional<std::pair<int, std::string>>;
    new BoundSubscription(this, c.listenSelect(qorMidiCustomProvider,
                                               [](const QorMidiCustomEditorState& s) { return s.note; },
                                               std::function<void(const Note&, const Note&)>(
                                                   [this](const Note&, const Note&) { refresh(); })));
    new BoundSubscription(this, c.listenSelect(qorMidiCustomProvider,
                                               [](const QorMidiCustomEditorState& s) { return s.saving; },
                                               std::function<void(const bool&, const bool&)>(
                                                   [this](const bool&, const bool&) { refresh(); })));
  }

 private:
  // Builds the lines from nothing, from top to bottom: the preview, the channel's information, the
  // controller's note and the row's issues. A part with nothing to say adds no widget and so takes
  // no space.
  void refresh() {
    QLayout* column = layout();
    while (QLayoutItem* item = column->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        // The old lines live on until the event loop deletes them, so they are hidden now and do
        // not show behind the new ones.
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
    const QorMidiCustomEditorState state = c_.read(qorMidiCustomProvider);
    const bool unifiedLike = unifiedLikeOf(state.flags);
    const auto add = [column](QWidget* w) {
      column->addWidget(w);
      w->show();
    };
    const std::string preview = qorMidiRowPreview(entry_, unifiedLike, state.flags.tempoV3);
    if (!preview.empty()) {
      std::vector<KitText::Span> spans;
      if (editor_) spans.push_back({QStringLiteral("What it does: "), true});
      spans.push_back({qs(preview)});
      // At most two lines, the second cut; a bold lead ("What it does: ") stays bold.
      auto* line = new KitText({.spans = std::move(spans),
                                .font = kitLabelFont(12, 400),
                                .ink = [](const AppTheme& t) {
                                  QColor c = qcolor(t.ink);
                                  c.setAlphaF(0.85f);
                                  return c;
                                },
                                .maxLines = 2});
      line->setObjectName(QStringLiteral("midi-row-preview-%1").arg(row_));
      add(line);
    }
    if (const std::optional<std::string> info = qorMidiChannelInfo(entry_.channel, c_.read(qorMidiChannelProvider))) {
      add(qorMidiChannelInfoLine(*info, QStringLiteral("midi-row-chinfo-%1").arg(row_)));
    }
    // The state holds a single note together with the index of its row, so the other rows skip it.
    if (state.note && state.note->first == row_) {
      auto* note = new QWidget;
      note->setObjectName(QStringLiteral("midi-row-note-%1").arg(row_));
      auto* line = lineOf(note, 6);
      line->addWidget(new IconMark(QStringLiteral("info"), 14), 0, Qt::AlignTop);
      auto* text = smallMuted(QStringLiteral("midi-row-note-text-%1").arg(row_), qs(state.note->second), 12, 0);
      line->addWidget(text, 1);
      add(note);
    }
    // The issues of the whole draft are handed in, and those of this row are picked out here.
    const std::vector<QorMidiIssue> own = qorMidiRowIssues(issues_, row_);
    if (!own.empty()) {
      auto* box = new QWidget;
      box->setObjectName(QStringLiteral("midi-row-issue-%1").arg(row_));
      auto* lines = bareColumn(box);
      lines->setSpacing(4);
      // The fix takes copies of what it needs and never touches this widget, since using it can
      // change the state and have these very lines replaced.
      ProviderContainer* c = &c_;
      const int row = row_;
      const QorMidiEntry entry = entry_;
      for (const QorMidiIssue& issue : own) {
        std::function<void()> fix;
        // An argument out of range is the one kind offered a fix here. During a save it is
        // withheld, and the subscription to the saving flag brings it back afterwards.
        if (issue.kind == QorMidiIssueKind::argRange && !state.saving) {
          // The entry is sent to setRow just as it stands. Nothing is corrected on this side, so
          // the outcome depends on what the controller does with a row it is given.
          fix = [c, row, entry] { rowsController(*c).setRow(row, entry); };
        }
        lines->addWidget(qorMidiIssueLine(issue, fix, QStringLiteral("midi-row-fix-%1").arg(row)));
      }
      add(box);
    }
  }

  ProviderContainer& c_;
  int row_;
  QorMidiEntry entry_;
  std::vector<QorMidiIssue> issues_;
  bool editor_;
};

// ---- the rows list ----

constexpr int kTableIndent = 30;  // the messages start under the Trigger column

// Builds one line of the read-only table with its messages below. Only the upper line lies in the
// RowTap, so a press on the messages does not open the editor.
QWidget* tableRow(ProviderContainer& c, const QorMidiCustomDraft& draft, const std::vector<QorMidiIssue>& issues,
                  int i, bool saving, const QorMidiRowKey& rowKey) {
  // The index must lie within the draft. The reference serves only while the widgets are built;
  // those that need the entry later take a copy.
  const QorMidiEntry& entry = draft.rows[static_cast<std::size_t>(i)];
  const bool tempoV3 = c.read(qorMidiCustomProvider).flags.tempoV3;
  auto* content = new QWidget;
  auto* column = bareColumn(content);
  column->setSpacing(4);
  ProviderContainer* container = &c;
  std::function<void()> open;
  // The dialog runs as a detached coroutine, because a tap handler cannot wait for it. The content
  // widget can be used as its context, since it is the parent of the tap target that holds this
  // function.
  if (!saving) open = [container, i, content] { detach(qorMidiEditRow(content, *container, i)); };
  auto* tap = new RowTap(open);
  tap->setObjectName(QStringLiteral("midi-row-%1").arg(i));
  auto* line = lineOf(tap, 0);
  auto* number = new KitText({.spans = {{QString::number(i + 1)}},
                              .font = kitLabelFont(13, 700),
                              .ink = [](const AppTheme& t) { return qcolor(t.ink); },
                              .maxLines = 1});
  // The same number as kTableIndent, which is how the messages come to start under the trigger.
  fixWidth(number, 30);
  line->addWidget(number);
  auto* trigger = new KitText({.spans = {{qs(qorMidiTriggerText(entry)), true}},
                               .font = kitLabelFont(13, 700),
                               .ink = [](const AppTheme& t) { return qcolor(t.accent); },
                               .maxLines = 1});
  trigger->setObjectName(QStringLiteral("midi-row-trigger-%1").arg(i));
  fixWidth(trigger, 118);
  line->addWidget(trigger);
  auto* value = smallMuted(QStringLiteral("midi-row-value-%1").arg(i), qs(qorMidiValueLabel(entry)), 12);
  fixWidth(value, 56);
  line->addWidget(value);
  auto* function = new KitText({.spans = {{qs(qorMidiFunctionText(entry, tempoV3))}},
                                .font = kitLabelFont(13, 400),
                                .maxLines = 1});
  function->setObjectName(QStringLiteral("midi-row-func-%1").arg(i));
  line->addWidget(function, 1);
  auto* sw = smallMuted(QStringLiteral("midi-row-switch-%1").arg(i), qs(qorMidiSwitchLabel(entry)), 12);
  fixWidth(sw, 92);
  line->addWidget(sw);
  auto* actions = new QWidget;
  fixWidth(actions, 76);
  auto* actionLine = lineOf(actions, 0);
  actionLine->addWidget(new IconMark(QStringLiteral("edit"), 16), 0, Qt::AlignVCenter);
  actionLine->addStretch(1);
  addRowActions(actionLine, c, draft, i, saving);
  line->addWidget(actions);
  column->addWidget(tap);
  auto* messages = new QWidget;
  auto* indented = bareColumn(messages);
  indented->setContentsMargins(kTableIndent, 0, 0, 0);
  indented->addWidget(new RowMessages(c, i, entry, issues, false));
  column->addWidget(messages);
  auto* card = new RowCard(i, qorMidiRowTone(issues, i), content, {8, 6, 6, 6});
  // Without a rowKey function the card's name stays empty.
  card->setObjectName(rowKey ? rowKey(i) : QString());
  return card;
}

// Builds one card for narrow screens. Here the messages lie inside the RowTap, so a press on them
// opens the editor too, unless a button among them takes it. There are no Duplicate and Delete
// buttons in the row, as the dialog offers both.
QWidget* phoneRow(ProviderContainer& c, const QorMidiCustomDraft& draft, const std::vector<QorMidiIssue>& issues,
                  int i, bool saving, const QorMidiRowKey& rowKey) {
  const QorMidiEntry& entry = draft.rows[static_cast<std::size_t>(i)];
  const bool tempoV3 = c.read(qorMidiCustomProvider).flags.tempoV3;
  ProviderContainer* container = &c;
  auto* content = new QWidget;
  std::function<void()> open;
  if (!saving) open = [container, i, content] { detach(qorMidiEditRow(content, *container, i)); };
  auto* tap = new RowTap(open);
  tap->setObjectName(QStringLiteral("midi-row-%1").arg(i));
  auto* column = bareColumn(tap);
  column->setContentsMargins(12, 10, 10, 10);
  column->setSpacing(4);
  auto* first = new QWidget;
  auto* firstLine = lineOf(first, 0);
  auto* trigger = new TriggerValueLine(qs(qorMidiTriggerText(entry)), qs(qorMidiValueLabel(entry)));
  trigger->setObjectName(QStringLiteral("midi-row-trigger-%1").arg(i));
  firstLine->addWidget(trigger, 1);
  auto* number = new KitText(QStringLiteral("#%1").arg(i + 1), kitLabelFont(11, 700), inkMutedOf);
  number->setObjectName(QStringLiteral("midi-row-number-%1").arg(i));
  firstLine->addWidget(number);
  firstLine->addSpacing(4);
  firstLine->addWidget(new IconMark(QStringLiteral("chevron_right"), 18));
  column->addWidget(first);
  QString second = qs(qorMidiFunctionText(entry, tempoV3));
  const std::string switchLabel = qorMidiSwitchLabel(entry);
  // A lone dash is the label of an entry without a switch condition, and it is left out here. The
  // table prints it, since a column needs something in it.
  if (switchLabel != "—") second += QStringLiteral(" · ") + qs(switchLabel);
  auto* secondLine = new KitText({.spans = {{second}}, .font = kitLabelFont(13, 400), .maxLines = 0});
  secondLine->setObjectName(QStringLiteral("midi-row-func-%1").arg(i));
  column->addWidget(secondLine);
  column->addWidget(new RowMessages(c, i, entry, issues, false));
  auto* host = bareColumn(content);
  host->addWidget(tap);
  // The card adds no padding of its own because the tap target has its margins inside, which makes
  // the area up to the card's edge tappable.
  auto* card = new RowCard(i, qorMidiRowTone(issues, i), content, {0, 0, 0, 0});
  card->setObjectName(rowKey ? rowKey(i) : QString());
  return card;
}

const char* kNoRows = "No rows yet: only the preset selection and the fixed rules (CC 120–127 ignored) apply.";

}  // namespace

// Builds the read-only list in one of its two forms. An empty draft gives a text under the same
// object name, so the list can be found by its name whether it has rows or not.
QWidget* qorMidiRowsList(ProviderContainer& container, const QorMidiCustomDraft& draft,
                         const std::vector<QorMidiIssue>& issues, bool phone, QorMidiRowKey rowKey) {
  const QString key = phone ? QStringLiteral("midi-rows-list") : QStringLiteral("midi-rows-table");
  if (draft.rows.empty()) return smallMuted(key, QString::fromUtf8(kNoRows), 12, 0);
  const bool saving = container.read(qorMidiCustomProvider).saving;
  auto* list = new QWidget;
  list->setObjectName(key);
  auto* column = bareColumn(list);
  if (!phone) column->addWidget(captionRow(qorMidiTableCaptions(), 8));
  // The groups hold indexes into the draft and not positions on the screen. Numbers, names and
  // handlers are built from these indexes, so the numbers can jump where grouping changes the
  // order.
  for (const auto& [group, rows] : qorMidiRowGroups(draft)) {
    column->addWidget(groupHeader(group));
    for (const int i : rows) {
      column->addWidget(phone ? phoneRow(container, draft, issues, i, saving, rowKey)
                              : tableRow(container, draft, issues, i, saving, rowKey));
    }
  }
  return list;
}

// ---- the inline rows ----

namespace {

// The inline row's cells, 6 apart: number, type, from – to, channel, value (with the exact
// number's field), function, argument, switch.
constexpr int kInlineGap = 6;
// Dropdown, gap and exact number, 148 in all. The cell keeps this width even when the number is
// not shown.
constexpr int kInlineValueCell = 92 + 6 + 50;
// These widths must match the ones written out in inlineRow, because the captions are sized from
// here. The third is the first number's 50, a gap of 6 and 64 for the dash and the last number.
// Together the cells take 1022, and 1064 with the seven gaps between them.
constexpr int kInlineCells[] = {28, 84, 50 + 6 + 64, 150, kInlineValueCell, 186, 186, 120};

// Builds one row whose cells are all live controls. A control changes its own part of the entry
// and sends the whole of it, so the row has to be rebuilt after a change: a second control still
// holding the old entry would undo the first one's work.
QWidget* inlineRow(ProviderContainer& c, const QorMidiCustomDraft& draft, const std::vector<QorMidiIssue>& issues,
                   int i, bool saving, const QorMidiRowKey& rowKey, QorMidiFieldKeeper& fields) {
  // A copy, because the handlers below keep the entry longer than the draft passed in may live.
  const QorMidiEntry entry = draft.rows[static_cast<std::size_t>(i)];
  const QorMidiFuncFlags flags = c.read(qorMidiCustomProvider).flags;
  const bool unifiedLike = unifiedLikeOf(flags);
  const bool enabled = !saving;
  ProviderContainer* container = &c;
  const auto set = [container, i](const QorMidiEntry& next) { rowsController(*container).setRow(i, next); };

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("midi-row-%1").arg(i));
  auto* column = bareColumn(content);
  column->setSpacing(4);
  auto* controls = new QWidget;
  auto* line = lineOf(controls, kInlineGap);
  auto* number = new KitText({.spans = {{QString::number(i + 1)}},
                              .font = kitLabelFont(13, 800),
                              .ink = [](const AppTheme& t) { return qcolor(t.ink); },
                              .maxLines = 1});
  fixWidth(number, 28);
  line->addWidget(number);
  line->addWidget(typePicker(QStringLiteral("midi-in-type-%1").arg(i), entry.type,
                             [set, entry](int t) { set(QorMidiEntryEdit::withType(entry, t)); }, true, 84, enabled));
  line->addWidget(loField(fields, QStringLiteral("midi-in-lo-%1").arg(i), entry, set, 50, enabled));
  // When the entry takes no last number, an empty cell of the same 64 stands in, so the channel
  // and the cells after it do not move.
  if (qorMidiShowTo(entry, unifiedLike)) {
    auto* dash = new KitText(QStringLiteral("–"), kitLabelFont(13, 400), inkMutedOf);
    dash->setParams({.spans = {{QStringLiteral("–")}}, .font = kitLabelFont(13, 400), .ink = inkMutedOf, .maxLines = 1,
                     .align = Qt::AlignHCenter});
    fixWidth(dash, 14);
    // The dash's 14 and the field's 50 fill this cell exactly, and that is why its line has no
    // spacing.
    auto* to = new QWidget;
    fixWidth(to, 64);
    auto* toLine = lineOf(to, 0);
    toLine->addWidget(dash);
    line->addWidget(to);
    toLine->addWidget(hiField(fields, QStringLiteral("midi-in-hi-%1").arg(i), entry, set, 50, enabled, unifiedLike));
  } else {
    auto* blank = new QWidget;
    fixWidth(blank, 64);
    line->addWidget(blank);
  }
  auto* channel = qorMidiChannelPicker(
      c, entry.channel,
      [set, entry](int ch) {
        QorMidiEntry next = entry;
        next.channel = static_cast<std::uint8_t>(ch);
        set(next);
      },
      true, false, 150, enabled);
  channel->setObjectName(QStringLiteral("midi-in-ch-%1").arg(i));
  line->addWidget(channel);
  // The value's cell keeps the room of the exact number's field, so that the columns after it
  // stand under their captions whatever the condition.
  auto* valueCell = new QWidget;
  fixWidth(valueCell, kInlineValueCell);
  lineOf(valueCell, 0)->addWidget(valuePicker(fields, QStringLiteral("midi-in-value-%1").arg(i), entry,
                                              [set, entry](int v) {
                                                QorMidiEntry next = entry;
                                                next.vcond = static_cast<std::uint8_t>(v);
                                                set(next);
                                              },
                                              true, 92, 50, enabled),
                                  0, Qt::AlignLeft);
  line->addWidget(valueCell);
  // The change goes through withFunc and not straight into func, so that the rest of the entry can
  // be brought in line with the new function. The type is handled the same way with withType.
  auto* func = new QorMidiFuncPicker(c, entry, [set, entry](int f) { set(QorMidiEntryEdit::withFunc(entry, f)); }, true,
                                     186, enabled);
  func->setObjectName(QStringLiteral("midi-in-func-%1").arg(i));
  fixWidth(func, 186);
  line->addWidget(func);
  auto* arg = new ArgPicker(c, QStringLiteral("midi-in-arg-%1").arg(i), entry,
                            [set, entry](int a) {
                              QorMidiEntry next = entry;
                              next.arg = static_cast<std::uint8_t>(a);
                              set(next);
                            },
                            true, 186, enabled);
  fixWidth(arg, 186);
  line->addWidget(arg);
  line->addWidget(switchPicker(QStringLiteral("midi-in-switch-%1").arg(i), entry,
                               [set, entry](int f) {
                                 QorMidiEntry next = entry;
                                 next.flags = static_cast<std::uint8_t>(f);
                                 set(next);
                               },
                               true, 120, enabled));
  // Takes up the spare width, which keeps the cells together at the left under their captions and
  // moves the two buttons to the right edge.
  line->addStretch(1);
  // The two icon buttons close together, so that the wide dialog holds the whole line.
  auto* actions = new QWidget;
  addRowActions(lineOf(actions, 2), c, draft, i, saving);
  line->addWidget(actions);
  column->addWidget(controls);
  auto* messages = new QWidget;
  auto* indented = bareColumn(messages);
  // The number cell's 28 and one gap of 6, so that the messages start under the type.
  indented->setContentsMargins(28 + 6, 0, 0, 0);
  indented->addWidget(new RowMessages(c, i, entry, issues, false));
  column->addWidget(messages);
  auto* card = new RowCard(i, qorMidiRowTone(issues, i), content, {8, 6, 6, 6});
  card->setObjectName(rowKey ? rowKey(i) : QString());
  return card;
}

}  // namespace

// Builds the rows that are edited in place. It does not open a build on the keeper itself: the
// caller has to put the call between beginBuild and endBuild and show the list before the latter,
// so that stale fields are dropped and the focus finds its way back.
QWidget* qorMidiInlineRows(ProviderContainer& container, const QorMidiCustomDraft& draft,
                           const std::vector<QorMidiIssue>& issues, QorMidiRowKey rowKey, QorMidiFieldKeeper& fields) {
  const QString key = QStringLiteral("midi-rows-inline");
  if (draft.rows.empty()) return smallMuted(key, QString::fromUtf8(kNoRows), 12, 0);
  const bool saving = container.read(qorMidiCustomProvider).saving;
  auto* list = new QWidget;
  list->setObjectName(key);
  auto* column = bareColumn(list);
  // Each caption is as wide as the cells under it, which stand 6 apart.
  std::vector<QorMidiCaption> captions = qorMidiInlineCaptions();
  // Stops at the shorter of the two lists. Captions beyond the known cells would keep their own
  // widths.
  for (std::size_t k = 0; k < captions.size() && k < std::size(kInlineCells); ++k) captions[k].width = kInlineCells[k];
  column->addWidget(captionRow(captions, 8, kInlineGap));
  for (const auto& [group, rows] : qorMidiRowGroups(draft)) {
    column->addWidget(groupHeader(group));
    for (const int i : rows) column->addWidget(inlineRow(container, draft, issues, i, saving, rowKey, fields));
  }
  return list;
}

// Gives code outside this unit a way to make the message lines, whose class is local to it.
QWidget* qorMidiRowMessages(ProviderContainer& container, int row, const QorMidiEntry& entry,
                            const std::vector<QorMidiIssue>& issues, bool editor) {
  return new RowMessages(container, row, entry, issues, editor);
}

// ---- the row editor ----

QorMidiRowEditor::QorMidiRowEditor(ProviderContainer& container, int row, std::function<void()> close, QWidget* parent)
    : QWidget(parent), container_(container), row_(row), close_(std::move(close)) {
  setObjectName("midi-row-editor-host");
  // The keeper belongs to the editor and not to a build, so typed text and focus last as long as
  // the dialog does.
  fields_ = new QorMidiFieldKeeper(this);
  // The buttons get no parent here. qorMidiEditRow hands them to the dialog as its footer, which
  // keeps them in place while the fields scroll.
  buttons_ = new QWidget;
  buttons_->setObjectName("midi-row-editor-buttons");
  bareColumn(this);
  // Both layouts have to exist before the provider is bound, as the rebuild it triggers empties
  // and fills them.
  new QHBoxLayout(buttons_);
  bindProvider(this, container, qorMidiCustomProvider,
               std::function<void(const QorMidiCustomEditorState&)>([this](const QorMidiCustomEditorState&) {
                 // Once Delete has marked the editor as closed, state changes no longer rebuild
                 // it, though the widget may live a little longer.
                 if (!closed_) rebuild();
               }));
}

// Replaces all fields and buttons to match the current state. What has to last is carried over:
// text and focus by the keeper, the scroll position by the local offset. Each way out must call
// endBuild, or the keeper would go on treating focus changes as part of a build.
void QorMidiRowEditor::rebuild() {
  fields_->beginBuild();
  // Every edit builds the fields again: the new column keeps the old one's scroll offset.
  const int offset = scroll_ ? scroll_->scroll()->offset() : 0;
  // Cleared before the old column is removed, so the pointer does not refer to a widget about to
  // be deleted. The offset has been read by now.
  scroll_ = nullptr;
  for (QLayout* layout : {this->layout(), buttons_ ? buttons_->layout() : nullptr}) {
    if (!layout) continue;
    while (QLayoutItem* item = layout->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        w->deleteLater();
      }
      delete item;
    }
  }
  const QorMidiCustomEditorState state = container_.read(qorMidiCustomProvider);
  const int i = row_;
  // The draft may be gone, or may have become too short for this row. An empty widget is shown
  // then and the footer stays without buttons. As no field was claimed, the endBuild below drops
  // them all.
  if (!state.draft || i < 0 || i >= static_cast<int>(state.draft->rows.size())) {
    auto* empty = new QWidget;
    empty->setObjectName("midi-row-editor-empty");
    layout()->addWidget(empty);
    empty->show();
    fields_->endBuild();
    return;
  }
  const QorMidiCustomDraft& draft = *state.draft;
  const QorMidiEntry entry = draft.rows[static_cast<std::size_t>(i)];
  const bool enabled = !state.saving;
  const bool unifiedLike = unifiedLikeOf(state.flags);
  const bool tempoV3 = state.flags.tempoV3;
  ProviderContainer* c = &container_;
  // The handlers hold the container and the index rather than the editor, so they do not depend on
  // this widget still being there.
  const auto set = [c, i](const QorMidiEntry& next) { rowsController(*c).setRow(i, next); };

  auto* page = new QWidget;
  page->setObjectName("midi-row-editor-fields");
  auto* column = bareColumn(page);
  column->setSpacing(8);
  // Puts a caption, the control and an optional note into one box. The names of all parts come
  // from the key, so each field must bring a different one.
  const auto field = [column](const QString& caption, QWidget* control, const std::optional<QString>& note,
                              const QString& key) {
    auto* box = new QWidget;
    box->setObjectName(key + QStringLiteral("-field"));
    auto* inner = bareColumn(box);
    inner->addWidget(smallMuted(key + QStringLiteral("-caption"), caption, 12));
    inner->addSpacing(3);
    inner->addWidget(control);
    if (note) {
      inner->addSpacing(2);
      inner->addWidget(smallMuted(key + QStringLiteral("-note"), *note, 11, 0));
    }
    column->addWidget(box);
  };

  auto* title = new QWidget;
  auto* titleLine = lineOf(title, 12);
  titleLine->addWidget(keyedText("midi-ed-title", QStringLiteral("Row %1").arg(i + 1), kitFont(20, QFont::DemiBold)));
  titleLine->addStretch(1);
  titleLine->addWidget(keyedText("midi-ed-trigger", qs(qorMidiTriggerText(entry)), kitLabelFont(14, 700),
                                 [](const AppTheme& t) { return qcolor(t.accent); }));
  column->addWidget(title);

  field(QStringLiteral("Message"),
        typePicker(QStringLiteral("midi-ed-type"), entry.type,
                   [set, entry](int t) { set(QorMidiEntryEdit::withType(entry, t)); }, false, 0, enabled),
        std::nullopt, QStringLiteral("midi-ed-type"));

  const bool showTo = qorMidiShowTo(entry, unifiedLike);
  auto* numbers = new QWidget;
  auto* numbersLine = lineOf(numbers, 8);
  // The same helpers build the inline rows, with other keys and widths, so the limits and the
  // meaning of an empty field are the same in both places.
  numbersLine->addWidget(loField(*fields_, QStringLiteral("midi-ed-lo"), entry, set, 70, enabled));
  if (showTo) {
    numbersLine->addWidget(new KitText(QStringLiteral("to"), kitLabelFont(13, 400), inkMutedOf));
    numbersLine->addWidget(hiField(*fields_, QStringLiteral("midi-ed-hi"), entry, set, 70, enabled, unifiedLike));
  }
  numbersLine->addStretch(1);
  field(qs(qorMidiNumbersCaption(entry, unifiedLike)), numbers, qs(qorMidiNumbersNote(draft, entry, unifiedLike, tempoV3)),
        QStringLiteral("midi-ed-numbers"));

  auto* channel = qorMidiChannelPicker(
      container_, entry.channel,
      [set, entry](int ch) {
        QorMidiEntry next = entry;
        next.channel = static_cast<std::uint8_t>(ch);
        set(next);
      },
      false, false, 190, enabled);
  channel->setObjectName("midi-ed-ch");
  field(QStringLiteral("Channel"), channel, std::nullopt, QStringLiteral("midi-ed-ch"));

  const std::optional<std::string> valueNote = qorMidiValueNote(entry);
  field(QStringLiteral("Value"),
        valuePicker(*fields_, QStringLiteral("midi-ed-value"), entry,
                    [set, entry](int v) {
                      QorMidiEntry next = entry;
                      next.vcond = static_cast<std::uint8_t>(v);
                      set(next);
                    },
                    false, 150, 60, enabled),
        valueNote ? std::optional<QString>(qs(*valueNote)) : std::nullopt, QStringLiteral("midi-ed-value"));

  auto* func = new QorMidiFuncPicker(container_, entry, [set, entry](int f) { set(QorMidiEntryEdit::withFunc(entry, f)); },
                                     false, 260, enabled);
  func->setObjectName("midi-ed-func");
  field(QStringLiteral("Function"), func, std::nullopt, QStringLiteral("midi-ed-func"));

  // Without a caption the whole field is left out. The inline rows show a dash in this case, as
  // they have a column to fill, and the same goes for the switch below.
  if (const std::optional<std::string> caption = qorMidiArgCaption(entry, tempoV3)) {
    field(qs(*caption),
          new ArgPicker(container_, QStringLiteral("midi-ed-arg"), entry,
                        [set, entry](int a) {
                          QorMidiEntry next = entry;
                          next.arg = static_cast<std::uint8_t>(a);
                          set(next);
                        },
                        false, 260, enabled),
          std::nullopt, QStringLiteral("midi-ed-arg"));
  }
  if (qorMidiFlagsMatter(entry)) {
    field(QStringLiteral("Switch"),
          switchPicker(QStringLiteral("midi-ed-switch"), entry,
                       [set, entry](int f) {
                         QorMidiEntry next = entry;
                         next.flags = static_cast<std::uint8_t>(f);
                         set(next);
                       },
                       false, 260, enabled),
          std::nullopt, QStringLiteral("midi-ed-switch"));
  }
  column->addSpacing(8);
  // The last argument marks the editor's form of the messages, in which the preview begins with a
  // bold lead.
  column->addWidget(new RowMessages(container_, i, entry, state.issues(), true));
  // The column scrolls within the window's height less 80.
  scroll_ = new DialogScrollColumn(page, [this] { return window() ? std::max(120, window()->height() - 80) : 600; });
  scroll_->setObjectName("midi-row-editor");
  layout()->addWidget(scroll_);
  // Shown before endBuild below, which gives the focus back to visible fields only.
  scroll_->show();
  // The offset can be set only once the new column exists and has its content.
  scroll_->scroll()->setOffset(offset);

  if (buttons_) {
    // The cast relies on the constructor, which gave the buttons a QHBoxLayout.
    auto* line = static_cast<QHBoxLayout*>(buttons_->layout());
    line->setContentsMargins(0, 12, 0, 0);
    line->setSpacing(8);
    // Pushes the buttons to the right. The clearing loop above took out the previous stretch as
    // well, so they do not pile up with each rebuild.
    line->addStretch(1);
    // The buttons live in the dialog's footer and not under the editor, so a press has to check
    // that the editor still exists.
    QPointer<QorMidiRowEditor> self(this);
    std::function<void()> del, dup;
    if (enabled) del = [self, c, i] {
      if (!self) return;
      // The dialog goes first, so it never shows the row that moves into this index.
      self->closed_ = true;
      // closed_ is set before this call and the draft changes after it, so the removal cannot
      // trigger another rebuild. From here on only the captured container and index are used,
      // because closing may destroy the editor.
      if (self->close_) self->close_();
      const std::optional<QorMidiCustomDraft> now = c->read(qorMidiCustomProvider).draft;
      if (now && i < static_cast<int>(now->rows.size())) rowsController(*c).update(now->removeRow(i));
    };
    // Unlike Delete, this leaves the dialog open, and the editor stays on the same index. A full
    // draft offers no copy.
    if (enabled && !draft.full()) dup = [c, i] {
      const std::optional<QorMidiCustomDraft> now = c->read(qorMidiCustomProvider).draft;
      if (now && i < static_cast<int>(now->rows.size())) rowsController(*c).update(now->duplicateRow(i));
    };
    const auto button = [line](const char* key, const QString& label, std::function<void()> onPressed, double minWidth,
                               bool main = false) {
      auto* b = new ZumbButton({.label = label, .onPressed = std::move(onPressed), .height = 36, .minWidth = minWidth,
                                .footswitch = main});
      b->setObjectName(key);
      line->addWidget(b);
      // On a rebuild the footer is already on screen, where a newly added button would start
      // hidden.
      b->show();
    };
    button("midi-ed-delete", QStringLiteral("Delete"), del, 80);
    button("midi-ed-dup", QStringLiteral("Duplicate"), dup, 90);
    // Nothing is saved at this point: each change went to the controller as it was made, so Done
    // has only to close the dialog.
    button("midi-ed-done", QStringLiteral("Done"), [self] {
      if (self && self->close_) self->close_();
    }, 80, true);
  }
  fields_->endBuild();
}

// Opens the editor for one row and waits until the dialog is closed. Without a context widget it
// returns at once and shows nothing. The container is held by pointer and must outlive the dialog.
QCoro::Task<void> qorMidiEditRow(QWidget* context, ProviderContainer& container, int row) {
  if (!context) co_return;
  // Read once, before the dialog opens, so the padding chosen from it does not follow a later
  // change of the window's size.
  const double width = context->window()->width();
  ProviderContainer* c = &container;
  // The editor closes itself through the route and passes no result. The bool of the route is thus
  // of no interest and is dropped at the end.
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [c, row, width](ZumbDialogRoute<bool> route) {
    auto* editor = new QorMidiRowEditor(*c, row, [route] { route.pop(); });
    // A window 600 or wider gets the roomier padding, and one of 599 the tighter one.
    const QMarginsF padding = width >= 600 ? QMarginsF(24, 20, 24, 16) : QMarginsF(16, 16, 16, 12);
    return new ZumbDialog(editor, {.maxWidth = 460, .padding = padding, .footer = editor->buttons()});
  };
  (void)co_await showZumbDialog<bool>(build, context);
}

}  // namespace zumbralo
