/*
 * Keeps a line editor and the caller's controller in step and holds the text to its length limit.
 * An edit runs from KitLineEdit, which records the text, cursor and selection beforehand, through
 * QLineEdit's textEdited into edited(), which trims the result, writes it to the controller and
 * then tells onChanged. In the other direction the controller's changed signal leads to
 * pullFromController(), which rewrites the editor only where the two differ. Colours are worked
 * out from the surroundings and set on the editor's palette, again on show, on theme or palette
 * changes and before a paint that finds them stale.
 */
#include "zumbralo/ui/kit/zumb_field.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {

// ---- controller ----

TextEditingController::TextEditingController(QString text, QObject* parent)
    : QObject(parent), text_(std::move(text)), cursor_(static_cast<int>(text_.size())) {}

void TextEditingController::setText(const QString& text) { setValue(text, static_cast<int>(text.size())); }

// A cursor beyond the text is moved to its end, so "abc" with cursor 9 stores 3. When neither text
// nor cursor differs, nothing is emitted, and listeners do not run for a write that has no effect.
void TextEditingController::setValue(const QString& text, int cursor) {
  cursor = std::clamp(cursor, 0, static_cast<int>(text.size()));
  if (text == text_ && cursor == cursor_) return;
  text_ = text;
  cursor_ = cursor;
  Q_EMIT changed();
}

// The request is a flag that waits for a field to take it. A connected field does so at once
// through the signal; otherwise the flag stays set until a field built on this controller makes
// its first pull.
void TextEditingController::selectAll() {
  selectAll_ = true;
  Q_EMIT changed();
}

// ---- the limit ----

int characterCount(const QString& text) {
  int count = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A surrogate without its partner counts as one character by itself, so malformed text still
    // gets a count and the loop does not read past the end.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    ++count;
  }
  return count;
}

namespace {

// The first `count` characters of `text`, never ending inside a surrogate pair.
QString firstCharacters(const QString& text, int count) {
  qsizetype end = 0;
  for (int n = 0; n < count && end < text.size(); ++n) {
    // A step of 2 takes in a whole pair. With a count of 2, "a" followed by one pair gives an end
    // of 3 code units.
    end += text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate() ? 2 : 1;
  }
  return text.left(end);
}

}  // namespace

// With a limit of 4, typing X into a full "abcd" returns "abcd"; replacing the selected "bc" with
// "XYZ" makes "aXYZd", which is cut to "aXYZ". A negative limit means no limit. Text that was
// already over the limit, as a controller may set it, does not match the equality test and is cut
// at the next edit that leaves it too long.
QString limitFieldText(const QString& before, bool hadSelection, const QString& after, int maxLength) {
  if (maxLength < 0 || characterCount(after) <= maxLength) return after;
  if (characterCount(before) == maxLength && !hadSelection) return before;
  return firstCharacters(after, maxLength);
}

// ---- the editor ----

// The line editor of a ZumbField: it notes the text before each edit (for the length limit) and
// draws the hint while the text is empty.
class KitLineEdit : public QLineEdit {
 public:
  explicit KitLineEdit(ZumbField* field) : field_(field) {
    setFrame(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    snapshot();
  }

  // Has to run before QLineEdit handles an event that can change the text: textEdited is emitted
  // from inside that handling, and edited() then reads these values as the state before the edit.
  void snapshot() {
    beforeText = text();
    beforeCursor = cursorPosition();
    beforeSelection = hasSelectedText();
  }

  QString beforeText;
  int beforeCursor = 0;
  bool beforeSelection = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    snapshot();
    QLineEdit::keyPressEvent(event);
  }
  void inputMethodEvent(QInputMethodEvent* event) override {
    snapshot();
    QLineEdit::inputMethodEvent(event);
  }
  void dropEvent(QDropEvent* event) override {
    snapshot();
    QLineEdit::dropEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    snapshot();  // a middle-button paste
    QLineEdit::mouseReleaseEvent(event);
  }
  void paintEvent(QPaintEvent* event) override {
    // The theme the field was shown in may not be the one it is drawn in (a view shown before it
    // was put under its scope, a theme changed since): the colours are checked on every paint.
    field_->syncStyle();
    QLineEdit::paintEvent(event);
    if (!field_->hintShown()) return;
    QStyleOptionFrame option;
    initStyleOption(&option);
    // The two pixels on each side match the margin QLineEdit keeps around its own text, so the
    // hint starts where typed text will.
    const QRectF box = QRectF(style()->subElementRect(QStyle::SE_LineEditContents, &option, this)).adjusted(2, 0, -2, 0);
    QPainter p(this);
    p.setFont(font());
    p.setPen(field_->hintColor());
    // The hint can be dereferenced here because hintShown() has already found one. One that is too
    // long ends in an ellipsis.
    const QString hint = QFontMetricsF(font()).elidedText(*field_->params().hint, Qt::ElideRight, box.width());
    const Qt::Alignment align = (field_->params().textAlign & Qt::AlignHCenter) ? Qt::AlignHCenter : Qt::AlignLeft;
    p.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, hint);
  }

 private:
  ZumbField* field_;
};

// ---- the field ----

ZumbField::ZumbField(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  auto* editor = new KitLineEdit(this);
  editor_ = editor;
  auto* inner = new QWidget;
  // The padding lies between the inner widget and the editor, so inside a well it is measured from
  // the well's edge and the well itself fills the field.
  holdChildPadded(inner, editor_, params_.padding);
  if (params_.recessed) {
    well_ = new ZumbRecess(inner, {.radius = 8, .padding = {}, .stripColor = std::nullopt});
    holdChildPadded(this, well_, {});
  } else {
    holdChildPadded(this, inner, {});
  }
  setCursor(Qt::IBeamCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

  editor_->setAlignment((params_.textAlign & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
  switch (params_.keyboardType) {
    case Keyboard::text: break;
    // These hints go to the input method, such as an on-screen keyboard. They do not filter what
    // arrives from a hardware keyboard, so onChanged can still receive other characters.
    case Keyboard::number: editor_->setInputMethodHints(Qt::ImhDigitsOnly); break;
    case Keyboard::signedDecimal:
    case Keyboard::unsignedDecimal: editor_->setInputMethodHints(Qt::ImhFormattedNumbersOnly); break;
  }
  editor_->installEventFilter(this);
  // textEdited reports only the user's edits, unlike textChanged, so text set from the controller
  // does not come back through edited().
  connect(editor_, &QLineEdit::textEdited, this, &ZumbField::edited);
  connect(editor_, &QLineEdit::returnPressed, this, [this] {
    // Runs from a local copy, so the function object stays alive if the handler destroys the
    // field.
    const auto submitted = params_.onSubmitted;
    if (submitted) submitted(editor_->text());
  });
  // Only a plain pointer is kept and edited() writes through it, so the controller must outlive
  // the field. The first pull brings in its present text and any waiting selection request.
  if (params_.controller) {
    connect(params_.controller, &TextEditingController::changed, this, &ZumbField::pullFromController);
    pullFromController();
  }
  applyStyle();
}

ZumbField::~ZumbField() { watchOutside(false); }

namespace {

// A field inside a translucent group (a disabled row) fades with it.
QColor fadedWith(QColor colour, const QWidget* widget) {
  // QLineEdit paints its text from the palette, so the group's opacity has to be worked into the
  // colour: alpha 0.6 in a group at 0.5 becomes 0.3.
  const double opacity = groupOpacity(widget);
  if (opacity < 1) colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
  return colour;
}

}  // namespace

QColor ZumbField::textColor() const {
  if (params_.color) return fadedWith(*params_.color, this);
  if (params_.recessed) return fadedWith(qcolor(appTheme(this).wellInk), this);
  return fadedWith(inheritedInk(this), this);
}

// Outside a well the hint is the text colour at 60% of its alpha, which already includes the
// group's fading. In a well it takes the theme's dim ink, even when the field has a colour of its
// own.
QColor ZumbField::hintColor() const {
  if (params_.recessed) return fadedWith(qcolor(appTheme(this).wellInkDim), this);
  QColor c = textColor();
  c.setAlphaF(c.alphaF() * 0.6f);
  return c;
}

void ZumbField::setColor(std::optional<QColor> color) {
  params_.color = color;
  applyStyle();
}

bool ZumbField::hintShown() const { return params_.hint && editor_->text().isEmpty(); }

void ZumbField::applyStyle() {
  QFont font = params_.font.value_or(QFont());
  // Without a given font the widget's own size and weight stay and only the families are replaced.
  if (!params_.font) {
    font = this->font();
    font.setFamilies(appFontFamilies());
  }
  editor_->setFont(font);
  const QColor c = textColor();
  QPalette palette = editor_->palette();
  QColor selection = c;
  selection.setAlphaF(0.3f);
  palette.setColor(QPalette::Text, c);
  palette.setColor(QPalette::Base, Qt::transparent);
  palette.setColor(QPalette::Window, Qt::transparent);
  palette.setColor(QPalette::Highlight, selection);
  palette.setColor(QPalette::HighlightedText, c);
  editor_->setPalette(palette);
  editor_->update();
}

void ZumbField::syncStyle() {
  // The comparison matters because this runs inside the editor's paint: applyStyle() asks for
  // another update, so applying it unconditionally would repaint without end.
  if (editor_->palette().color(QPalette::Text) != textColor()) applyStyle();
}

void ZumbField::pullFromController() {
  auto* controller = params_.controller;
  // QLineEdit::setText() drops the selection and the undo history, so an editor that already
  // agrees is left alone. That is the usual case when the signal stems from the field's own edit.
  if (editor_->text() != controller->text() || editor_->cursorPosition() != controller->cursor()) {
    const QSignalBlocker block(editor_);
    editor_->setText(controller->text());
    editor_->setCursorPosition(controller->cursor());
  }
  if (controller->wantsSelectAll()) {
    // Cleared first, so that the request is served once and later changes do not select everything
    // again.
    controller->clearSelectAll();
    editor_->selectAll();
  }
  static_cast<KitLineEdit*>(editor_)->snapshot();
  editor_->update();
}

void ZumbField::edited(const QString& text) {
  auto* editor = static_cast<KitLineEdit*>(editor_);
  // A copy, since snapshot() below overwrites beforeText and the last check still needs the old
  // text.
  const QString before = editor->beforeText;
  QString result = text;
  if (params_.maxLength) result = limitFieldText(before, editor->beforeSelection, text, *params_.maxLength);
  if (result != text) {
    // A refused edit puts the cursor back where it was: typing at position 1 of a full "abcd"
    // leaves it at 1. A shortened paste keeps the cursor within the result: with a limit of 4,
    // "abc" plus "XY" becomes "abcX" and the cursor goes from 5 to 4.
    const int cursor = result == before ? editor->beforeCursor : std::min(editor_->cursorPosition(), static_cast<int>(result.size()));
    const QSignalBlocker block(editor_);
    editor_->setText(result);
    editor_->setCursorPosition(cursor);
  }
  editor->snapshot();
  if (params_.controller) params_.controller->setValue(result, editor_->cursorPosition());
  // An edit the limit refused leaves the text as it was, so onChanged is not called for it.
  if (result != before && params_.onChanged) {
    const auto onChanged = params_.onChanged;
    onChanged(result);
  }
}

bool ZumbField::event(QEvent* event) {
  // The editor's colours are set, not inherited: they follow a new theme, and a new ink around
  // the field (a surface or a screen whose theme changed), here.
  if (event->type() == themeChangeEvent() || event->type() == QEvent::PaletteChange) applyStyle();
  return QWidget::event(event);
}

void ZumbField::showEvent(QShowEvent*) {
  applyStyle();
  if (params_.autofocus) editor_->setFocus(Qt::OtherFocusReason);
}

void ZumbField::mousePressEvent(QMouseEvent* event) {
  // A press anywhere on the padded area puts the cursor in the field.
  editor_->setFocus(Qt::MouseFocusReason);
  event->accept();
}

void ZumbField::paintEvent(QPaintEvent*) {}

void ZumbField::watchOutside(bool on) {
  // The flag pairs each install with one removal. The application object may already be gone when
  // a field is destroyed late, hence the qApp test.
  if (on == watchingOutside_ || !qApp) return;
  watchingOutside_ = on;
  if (on) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
}

bool ZumbField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_) {
    // The application-wide filter sees every event in the program, so it is installed only while
    // the editor has focus and there is a callback to serve.
    if (event->type() == QEvent::FocusIn) watchOutside(static_cast<bool>(params_.onTapOutside));
    if (event->type() == QEvent::FocusOut) watchOutside(false);
    return QWidget::eventFilter(watched, event);
  }
  // Qt also delivers a press to the window object behind the widgets; only deliveries to widgets
  // can be tested for lying inside the field.
  if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    const auto* press = static_cast<QMouseEvent*>(event);
    // A press that a widget ignores is offered to its parent with the same time and position. Only
    // the first delivery counts; otherwise one tap would call onTapOutside again for each parent
    // it climbs to.
    const bool seen = press->timestamp() == lastOutside_ && press->globalPosition() == lastOutsideAt_;
    lastOutside_ = press->timestamp();
    lastOutsideAt_ = press->globalPosition();
    if (!seen && widget != this && !isAncestorOf(widget) && params_.onTapOutside) {
      const auto onTapOutside = params_.onTapOutside;
      onTapOutside(*press);
    }
  }
  // The press is observed, not consumed, so the widget that was tapped still receives it.
  return false;
}

}  // namespace zumbralo
