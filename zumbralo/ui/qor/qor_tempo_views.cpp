/*
 * Shows the pedal's tempo and lets the user set it, by typing a number, by a TAP button or by the
 * T and Space keys. Entries and taps go to the Qor controller, and the views change through their
 * provider bindings, so several of them can show the same tempo without knowing each other. The
 * chip puts the readout, the global or preset mark and the TAP button in a row. A separate layer
 * lays a card over its child while the overlay provider holds a tempo, and builds that card again
 * when the room changes.
 */
#include "zumbralo/ui/qor/qor_tempo_views.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "zumbralo/model/qor/qor_sync_notes.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_tempo_view_rules.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/footswitch_painter.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo {
namespace {

int ceilInt(double v) { return static_cast<int>(std::ceil(v)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Nine rows of five cells, where '#' is a filled one. The 5 and 9 come back in NoteIcon's size and
// in the loops and divisions of paintQorNoteIcon(), so a change of shape has to be made in all of
// them.
constexpr const char* kNoteRows[] = {"....#", "....#", "....#", "....#", "....#", "..###", ".####", "####.", ".##.."};

// Its size is exactly 5 by 9 cells, so the painter arrives at the same cell size again and leaves
// no margin. Mouse events pass through to the widget beneath.
class NoteIcon final : public QWidget {
 public:
  explicit NoteIcon(int cell) {
    setObjectName("qor-tempo-icon");
    setFixedSize(5 * cell, 9 * cell);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor c = qcolor(appTheme(this).screen.highlight);
    // Unlit keeps the same colour, slightly transparent, so the change while taps are measured
    // stays subtle.
    if (!lit_) c.setAlphaF(0.85f);
    paintQorNoteIcon(p, QRectF(rect()), c);
  }

 private:
  bool lit_ = false;
};

// Whether a dialog lies above `view` in its window.
bool dialogAbove(const QWidget* view) {
  const QWidget* top = view->window();
  for (const DialogLayer* layer : top->findChildren<DialogLayer*>()) {
    if (!layer->closing() && !layer->isAncestorOf(view)) return true;
  }
  return false;
}

// Turns T and Space into tempo taps wherever the focus is, by filtering the events of the whole
// application. It is a child of the view, so it goes with it and takes the filter away in its
// destructor.
class TapKeys final : public QObject {
 public:
  TapKeys(QWidget* view, ProviderContainer& container) : QObject(view), view_(view), container_(container) {
    qApp->installEventFilter(this);
  }
  ~TapKeys() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // A held key would otherwise send a stream of taps at the keyboard's repeat rate.
    if (key->isAutoRepeat()) return false;
    if (key->key() != Qt::Key_T && key->key() != Qt::Key_Space) return false;
    // Shift is left out of the mask, so Shift+T still taps, while Ctrl+T and the like stay free
    // for shortcuts.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    if (!view_ || !view_->isVisible() || dialogAbove(view_)) return false;
    // Keeps T and Space for typing while an editable field has the focus, and leaves the keys
    // alone when tap tempo is off.
    if (qorTextInputFocused() || !container_.read(qorTapTempoProvider)) return false;
    container_.notifier(qorControllerProvider).tapTempo();
    // Taking the event keeps Space from also pressing a focused button. It also stops the
    // remaining filters, so one press makes one tap even if two visible views have a handler.
    return true;
  }

 private:
  QPointer<QWidget> view_;
  ProviderContainer& container_;
};

}  // namespace

// Climbs from the focus widget through its parents, so that focus on a part inside an editor
// counts as well. Read-only editors do not count, and without a focus widget the answer is false.
bool qorTextInputFocused() {
  for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
    if (auto* line = qobject_cast<QLineEdit*>(w); line && !line->isReadOnly()) return true;
    if (auto* text = qobject_cast<QTextEdit*>(w); text && !text->isReadOnly()) return true;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w); plain && !plain->isReadOnly()) return true;
  }
  return false;
}

void useQorTapKeys(QWidget* view, ProviderContainer& container) {
  // One handler per view, gone with it.
  if (view->findChild<QObject*>("qor-tap-keys", Qt::FindDirectChildrenOnly)) return;
  (new TapKeys(view, container))->setObjectName("qor-tap-keys");
}

// Draws the bitmap in whole-pixel cells, centred in the box. A box of 26 by 30 allows 5.2 and
// 3.33, so the cell is 3, the note 15 by 27, and it starts 6 from the left and 2 from the top. The
// cell never drops below 1, so a box smaller than 5 by 9 is overdrawn.
void paintQorNoteIcon(QPainter& p, const QRectF& box, const QColor& colour) {
  const int cell = std::clamp(static_cast<int>(std::floor(std::min(box.width() / 5, box.height() / 9))), 1, 64);
  const double left = box.left() + std::round((box.width() - 5 * cell) / 2);
  const double top = box.top() + std::round((box.height() - 9 * cell) / 2);
  p.save();
  // Without smoothing, neighbouring cells meet without a visible seam; restore() gives the caller
  // its own painter settings back.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  for (int row = 0; row < 9; ++row) {
    for (int col = 0; col < 5; ++col) {
      if (kNoteRows[row][col] == '#') p.drawRect(QRectF(left + col * cell, top + row * cell, cell, cell));
    }
  }
  p.restore();
}

// ---- readout ----

QorTempoReadout::QorTempoReadout(ProviderContainer& container, Params params, QWidget* parent)
    : QWidget(parent), container_(container), params_(params), text_(new TextEditingController(QString(), this)) {
  setObjectName("qor-tempo-readout");
  setFixedHeight(ceilInt(params_.height));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(params_.boxed ? 7 : 0, 0, params_.boxed ? 5 : 0, 0);
  row->setSpacing(0);
  // One cell per 13 of height, from 1 to 4: the chip's readout, 26 high, gets cells of 2 and so an
  // icon of 10 by 18.
  const int cell = std::clamp(static_cast<int>(std::floor(params_.height / 13)), 1, 4);
  icon_ = new NoteIcon(cell);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  row->addSpacing(4);
  QFont digits = kitFont(params_.fontSize, QFont::DemiBold);
  field_ = new ZumbField({.controller = text_,
                          .font = digits,
                          .color = std::nullopt,
                          .textAlign = Qt::AlignRight,
                          .keyboardType = ZumbField::Keyboard::number,
                          .autofocus = false,
                          .maxLength = 3,
                          .hint = std::nullopt,
                          .onChanged = {},
                          .onSubmitted = [this](const QString& typed) { submit(typed); },
                          .onTapOutside = [this](const QMouseEvent&) { field_->editor()->clearFocus(); },
                          .padding = {0, 0, 0, 0},
                          .recessed = false});
  field_->setObjectName("qor-tempo-field");
  field_->setFixedWidth(ceilInt(params_.fieldWidth));
  // The editor holds the focus, not the readout, so its focus, mouse and key events have to be
  // watched from here.
  field_->editor()->installEventFilter(this);
  // Typing starts with a click; the field never takes the focus as the window opens.
  field_->editor()->setFocusPolicy(Qt::ClickFocus);
  row->addWidget(field_, 0, Qt::AlignVCenter);
  const auto dim = [](const AppTheme& t) { return qcolor(t.lcdDim); };
  if (params_.bpmUnit) {
    row->addWidget(keyedText("qor-tempo-unit", "BPM", kitFont(params_.fontSize * 0.62, QFont::DemiBold), dim), 0,
                   Qt::AlignVCenter);
  }
  // Both labels are made together or not at all, so showTempo() tests dot_ for the two of them.
  if (params_.delayNote) {
    dot_ = keyedText("qor-tempo-dot", QString::fromUtf8(" · "), kitFont(params_.fontSize * 0.62, QFont::DemiBold), dim);
    note_ = keyedText("qor-tempo-note", "", kitFont(params_.fontSize * 0.85, QFont::DemiBold),
                      [](const AppTheme& t) { return qcolor(t.screen.highlight); });
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(note_, 0, Qt::AlignVCenter);
  }
  // Bound after the field and the optional labels are made, since showTempo() writes to them.
  bindProvider(this, container_, qorTempoProvider, [this](const std::optional<QorTempo>& tempo) { showTempo(tempo); });
  bindProvider(this, container_, qorTapMeasuringProvider, [this](const bool& measuring) {
    measuring_ = measuring;
    static_cast<NoteIcon*>(icon_)->setLit(measuring);
    update();
  });
}

QString QorTempoReadout::text() const { return text_->text(); }

// Takes over a tempo without disturbing an entry in progress. tempo_ is stored even while the user
// types, so leaving the field shows the latest tempo and not the one from when typing began.
void QorTempoReadout::showTempo(const std::optional<QorTempo>& tempo) {
  tempo_ = tempo;
  if (!field_->editor()->hasFocus()) text_->setText(qs(qorTempoText(tempo)));
  // No tempo and a tempo that is still pending look alike: both are drawn dim.
  const bool dim = !tempo || tempo->pending;
  field_->setColor(dim ? qcolor(appTheme(this).lcdDim) : qcolor(appTheme(this).screen.ink));
  const std::optional<std::string> note = params_.delayNote ? qorTempoDelayNote(tempo) : std::nullopt;
  if (dot_) {
    dot_->setVisible(note.has_value());
    note_->setVisible(note.has_value());
    note_->setText(note ? qs(*note) : QString());
  }
  // The accessible label is made from a copy. Where the readout has no delay note, tap is removed
  // from that copy, and tempo_ keeps it.
  std::optional<QorTempo> spoken = tempo;
  if (spoken && !params_.delayNote) spoken->tap.reset();
  setAccessibleName(qs(qorTempoReadoutLabel(spoken)));
  updateGeometry();
}

// Selects the whole number when the field gets the focus, so that typing replaces it, and restores
// the tempo when the focus goes. The events are only watched here and still reach the editor.
bool QorTempoReadout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_->editor()) {
    if (event->type() == QEvent::FocusIn) {
      text_->selectAll();
      field_->editor()->selectAll();
      // With mouse focus the press that follows sets the caret and drops the selection, so it is
      // made again at the release. This happens once per focus: a later click places the caret as
      // usual.
      selectAtRelease_ = static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
    } else if (event->type() == QEvent::MouseButtonRelease && selectAtRelease_) {
      selectAtRelease_ = false;
      text_->selectAll();
      field_->editor()->selectAll();
    } else if (event->type() == QEvent::KeyPress) {
      // A key pressed before the release means the user is already typing, and selecting again
      // would let the next key wipe that out.
      selectAtRelease_ = false;
    } else if (event->type() == QEvent::FocusOut) {
      selectAtRelease_ = false;
      // Only Enter applies an entry: leaving the field puts the tempo back.
      text_->setText(qs(qorTempoText(tempo_)));
    }
  }
  return QWidget::eventFilter(watched, event);
}

void QorTempoReadout::submit(const QString& typed) {
  bool ok = false;
  const int bpm = typed.trimmed().toInt(&ok);
  // The text is parsed before this line and written after it, because losing the focus makes
  // eventFilter() put the old tempo into the field.
  field_->editor()->clearFocus();
  // Covers an empty entry and anything else that is no whole number: nothing is sent.
  if (!ok) {
    text_->setText(qs(qorTempoText(tempo_)));
    return;
  }
  detach(container_.notifier(qorControllerProvider).requestTempo(bpm), "tempo entry");
  // Shows the number within its limits at once, without waiting for the detached request. Later
  // tempo updates overwrite it, as the field no longer has the focus.
  text_->setText(QString::number(qorClampBpm(bpm)));
}

void QorTempoReadout::paintEvent(QPaintEvent*) {
  if (!params_.boxed) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  // The frame lights up while taps are measured. The rectangle below is inset by half a pixel so
  // that the one-pixel line falls on whole pixels.
  p.setPen(QPen(qcolor(measuring_ ? theme.screen.highlight : theme.screen.line), 1));
  p.setBrush(qcolor(theme.screen.background));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}

// ---- TAP ----

QorTapButton::QorTapButton(ProviderContainer& container, double height, double minWidth, QWidget* parent)
    : QWidget(parent), container_(container), height_(height), minWidth_(minWidth) {
  setObjectName("qor-tap-button");
  setAccessibleName("Tap tempo");
  setCursor(Qt::PointingHandCursor);
  setFixedHeight(ceilInt(height_));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The lit state comes from the provider and not from the press, so the button also lights for
  // taps made elsewhere, such as with the keys.
  bindProvider(this, container_, qorTapMeasuringProvider, [this](const bool& measuring) {
    lit_ = measuring;
    update();
  });
}

// The measures are those of a button 54 high and scale with the height: at the chip's 32 the font
// is about 11.3 and each side padding about 13. paintEvent() repeats the same font and padding, so
// the two must change together or the word may no longer fit.
QSize QorTapButton::sizeHint() const {
  const double size = 19 * height_ / 54;
  QFont f = kitFont(size, QFont::DemiBold, 0.12 * size);
  const double w = QFontMetricsF(f).horizontalAdvance("TAP") + 2 * 22 * height_ / 54;
  return {ceilInt(std::max(minWidth_, w)), ceilInt(height_)};
}

void QorTapButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  const FootswitchPainter face = lit_ ? FootswitchPainter::fs(theme, true, pressed_) : FootswitchPainter::plain(theme, pressed_);
  face.paintFace(p, QSizeF(size()));
  const double h = height_;
  const double size = 19 * h / 54;
  p.setPen(qcolor(lit_ ? theme.fsInk : theme.ink));
  p.setFont(kitFont(size, QFont::DemiBold, 0.12 * size));
  // A press lowers the top edge by 2/54 of the height while the bottom stays, which moves the
  // centred word down by half of that, 1 pixel at a height of 54.
  const QRectF box = QRectF(rect()).adjusted(22 * h / 54, pressed_ ? 2 * h / 54 : 0, -22 * h / 54, -3 * h / 54);
  p.drawText(box, Qt::AlignCenter, "TAP");
}

void QorTapButton::mousePressEvent(QMouseEvent* event) {
  // Other buttons go to the base class and make no tap.
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  update();
  // Timed at the press, not the release.
  container_.notifier(qorControllerProvider).tapTempo();
}

// Only the look changes here: the tap was counted at the press, so moving off the button before
// the release does not undo it.
void QorTapButton::mouseReleaseEvent(QMouseEvent*) {
  pressed_ = false;
  update();
}

// ---- marks ----

QorGlobalTempoMark::QorGlobalTempoMark(Params params, QWidget* parent) : QWidget(parent), params_(params) {
  setObjectName("qor-global-tempo-mark");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // This one flag picks the word, its ink, the object names' variant and the plate's fill.
  // accentInk belongs on accent and warningInk on warning, so ink and fill have to be changed as a
  // pair.
  const bool g = params_.global;
  auto* label = new KitText({.spans = {{g ? "GLOBAL" : "PRESET"}},
                             .font = kitLabelFont(params_.fontSize, QFont::ExtraBold, 0.6),
                             // Chosen against the plate it lies on, whatever colour that turned out.
                             .ink = g ? KitText::Ink([](const AppTheme& t) { return qcolor(t.accentInk); })
                                      : KitText::Ink([](const AppTheme& t) { return qcolor(t.warningInk); }),
                             .maxLines = 0});
  label->setObjectName(g ? "tempo-global-mark" : "tempo-preset-mark");
  // One word that never wraps: the letter spacing's last step included.
  label->setMinimumWidth(label->sizeHint().width() + 2);
  label->setAccessibleName(g ? "TEMPO GLOBAL: one BPM for every preset. A tap changes it; synced delays / modulations follow."
                             : "TEMPO PRESET: this preset's own BPM. A tap changes it (preset *); synced delays / "
                               "modulations follow.");
  // The filled plate behind the word.
  class Plate final : public QWidget {
   public:
    Plate(QWidget* child, bool global) : global_(global) {
      holdChild(this, child);
      layout()->setContentsMargins(4, 1, 4, 1);
    }
    // Takes the size from the layout around the word, margins included, so the plate is 4 wider on
    // each side and 1 taller above and below.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(qcolor(global_ ? appTheme(this).accent : appTheme(this).warning));
      p.drawRoundedRect(QRectF(rect()), 4, 4);
    }

   private:
    bool global_;
  };
  auto* plate = new Plate(label, g);
  plate->setObjectName("tempo-mark-plate");
  row->addWidget(plate, 0, Qt::AlignVCenter);
  // The second text appears only when the rule returns a note for this mix of scope, preset BPM
  // and current BPM; otherwise the mark is the plate alone.
  if (const std::optional<std::string> note = qorPresetBpmUnusedNote(g, params_.presetBpm, params_.bpm)) {
    row->addSpacing(4);
    row->addWidget(keyedText("tempo-preset-unused", qs(*note), kitLabelFont(params_.fontSize, QFont::Medium), inkMutedOf),
                   0, Qt::AlignVCenter);
  }
}

QorTempoGlobalBadge::QorTempoGlobalBadge(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("qor-tempo-global-badge");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 0, 0, 0);
  row->setSpacing(0);
  // The mark depends on all four values, so a change in any of them leads to the same rebuild.
  bindProvider(this, container_, qorTempoScopeProvider, [this](const std::optional<int>&) { rebuild(); });
  bindProvider(this, container_, qorTempoGlobalProvider, [this](const bool&) { rebuild(); }, false);
  bindProvider(this, container_, qorPresetOwnBpmProvider, [this](const std::optional<int>&) { rebuild(); }, false);
  bindProvider(this, container_, qorTempoProvider, [this](const std::optional<QorTempo>&) { rebuild(); }, false);
}

// Replaces the mark as a whole, because its parameters are fixed when it is made. The old one is
// hidden at once, since deleteLater() leaves it alive until the event loop runs and it would show
// beside the new one.
void QorTempoGlobalBadge::rebuild() {
  if (mark_) {
    layout()->removeWidget(mark_);
    mark_->hide();
    mark_->deleteLater();
    mark_ = nullptr;
  }
  // Only the scope decides whether the badge shows. A missing tempo does not hide it; the mark is
  // then made without a current BPM.
  const bool shown = container_.read(qorTempoScopeProvider).has_value();
  setVisible(shown);
  if (!shown) return;
  const std::optional<QorTempo> tempo = container_.read(qorTempoProvider);
  mark_ = new QorGlobalTempoMark({.global = container_.read(qorTempoGlobalProvider),
                                  .presetBpm = container_.read(qorPresetOwnBpmProvider),
                                  .bpm = tempo ? std::optional<int>(tempo->bpm) : std::nullopt,
                                  .fontSize = 10});
  layout()->addWidget(mark_);
  mark_->show();
}

// Lines up three parts that each follow the providers on their own; the chip itself only decides
// whether the row shows. The readout is 26 high and the button 32, so all parts are centred on one
// line.
QorTempoChip::QorTempoChip(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-tempo-chip");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(new QorTempoReadout(container, {.boxed = true, .bpmUnit = true, .delayNote = true, .height = 26,
                                                 .fieldWidth = 30, .fontSize = 12}),
                 0, Qt::AlignVCenter);
  row->addWidget(new QorTempoGlobalBadge(container), 0, Qt::AlignVCenter);
  row->addSpacing(8);
  row->addWidget(new QorTapButton(container, 32, 54), 0, Qt::AlignVCenter);
  bindProvider(this, container, qorControllerProvider, [this](const QorState& state) { setVisible(qorTempoVisible(state)); });
}

// ---- the outside-tempo card ----

QorTempoOverlayCard::QorTempoOverlayCard(QorTempoOverlay overlay, QSizeF available, std::function<void()> close,
                                         QWidget* parent)
    : QWidget(parent), overlay_(std::move(overlay)), close_(std::move(close)) {
  setObjectName("qor-tempo-overlay");
  setCursor(Qt::PointingHandCursor);
  const QorTempoOverlaySizes sizes = qorTempoOverlaySizes(available.width(), available.height());
  captionSize_ = sizes.caption;
  baseSize_ = sizes.bpm;
  // All measures start from this number size. The padding and the corner radius keep following it
  // even when the number itself is shrunk.
  const double s = sizes.bpm;
  const QString bpm = QString::number(overlay_.bpm);
  const double padX = 0.32 * s;
  const double natural = QFontMetricsF(kitFont(s, QFont::Bold)).horizontalAdvance(bpm);
  // The number shrinks to fit a card no wider than the room allows.
  const double room = std::max(1.0, sizes.maxWidth - 2 * padX);
  // Width grows with the font size, so the ratio gives the size that fits. With s = 100, a maximum
  // width of 200 and a padding of 32 per side the room is 136; a number 170 wide is then set at
  // 80. The lower limit of 1 on the room keeps the size above zero in a tiny window.
  bpmSize_ = natural > room ? s * room / natural : s;
  const double width = std::min(sizes.maxWidth, std::max(natural * bpmSize_ / s, 3 * captionSize_) + 2 * padX);
  const QFontMetricsF source(kitLabelFont(0.8 * captionSize_, QFont::Bold, 1.2));
  // Has to add up to the steps paintEvent() takes: 0.12 s above and below, the source plate with
  // 0.2 of the caption size as its own padding, a gap of 0.1, the number's line and the BPM line.
  // The 0.3 here is that 0.2 and 0.1 together.
  const double height = 0.12 * s * 2 + source.height() + 0.3 * captionSize_ + bpmSize_ * 1.2 + captionSize_ * 1.4;
  size_ = QSizeF(width, height);
  setAccessibleName("Tempo " + bpm + " BPM, set by " + qs(overlay_.source) + ". Tap to close.");
  // Comes after size_ is set, because sizeHint() reads it.
  setFixedSize(sizeHint());
}

QSize QorTempoOverlayCard::sizeHint() const { return {ceilInt(size_.width()), ceilInt(size_.height())}; }

void QorTempoOverlayCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  const double radius = 0.14 * baseSize_;
  QColor bg = qcolor(theme.screen.background);
  bg.setAlphaF(0.94f);
  p.setBrush(bg);
  // Tapping is told apart by the highlight colour of the frame. The pen is 2 wide, so the
  // rectangle is inset by 1 to keep the whole line inside the widget.
  p.setPen(QPen(qcolor(overlay_.tapping ? theme.screen.highlight : theme.screen.line), 2));
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), radius, radius);
  const double b = captionSize_;
  double y = 0.12 * baseSize_;
  // The source label on its highlight plate.
  QFont srcFont = kitLabelFont(0.8 * b, QFont::Bold, 1.2);
  const QString source = qs(overlay_.source);
  const QFontMetricsF sm(srcFont);
  const QSizeF plate(sm.horizontalAdvance(source) + b, sm.height() + 0.2 * b);
  // Centred across the card, while y runs down the card and is moved on by each part's height.
  const QRectF plateRect(QPointF((width() - plate.width()) / 2, y), plate);
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(theme.screen.highlight));
  p.drawRoundedRect(plateRect, 0.3 * b, 0.3 * b);
  p.setPen(qcolor(theme.onLcdAccent));
  p.setFont(srcFont);
  p.drawText(plateRect, Qt::AlignCenter, source);
  y += plate.height() + 0.1 * b;
  p.setPen(qcolor(theme.screen.ink));
  p.setFont(kitFont(bpmSize_, QFont::Bold));
  const QRectF number(0, y, width(), bpmSize_ * 1.2);
  p.drawText(number, Qt::AlignCenter, QString::number(overlay_.bpm));
  y += number.height();
  p.setPen(qcolor(theme.lcdDim));
  p.setFont(kitFont(b, QFont::DemiBold, 2));
  p.drawText(QRectF(0, y, width(), b * 1.4), Qt::AlignHCenter | Qt::AlignTop, "BPM");
}

void QorTempoOverlayCard::mousePressEvent(QMouseEvent* event) { takeClickPress(event, static_cast<bool>(close_)); }

// Closes at the release, and only if the pointer is still on the card, so a press can be taken
// back by moving off it.
void QorTempoOverlayCard::mouseReleaseEvent(QMouseEvent* event) {
  if (close_ && rect().contains(event->position().toPoint())) {
    // Called through a copy, because closing may take away the card and close_ with it while the
    // function still runs.
    const auto close = close_;
    close();
  }
}

QorTempoOverlayLayer::QorTempoOverlayLayer(ProviderContainer& container, QWidget* child, QWidget* parent)
    : QWidget(parent), container_(container), child_(child) {
  setObjectName("qor-tempo-overlay-layer");
  // The layer also works without a child; otherwise the child fills it and the card lies on top.
  if (child_) holdChild(this, child_);
  bindProvider(this, container_, qorTempoOverlayProvider,
               [this](const std::optional<QorTempoOverlay>& overlay) { showCard(overlay); });
}

void QorTempoOverlayLayer::showCard(const std::optional<QorTempoOverlay>& overlay) {
  // Nothing to do when the same overlay already has its card, or when there was none and there is
  // still none. An equal overlay without a card goes on and gets one.
  if (overlay == overlay_ && (card_ || !overlay)) return;
  overlay_ = overlay;
  if (card_) {
    card_->hide();
    card_->deleteLater();
    card_ = nullptr;
  }
  if (!overlay_) return;
  // The callback holds the container and not the layer or the card, so it does not depend on
  // either of them still being there. The card goes when the provider reports that the overlay is
  // gone.
  ProviderContainer* c = &container_;
  card_ = new QorTempoOverlayCard(*overlay_, QSizeF(size()), [c] { c->notifier(qorTempoOverlayProvider).close(); }, this);
  // Placed before it is shown, so it does not flash in the corner, and raised because the child
  // shares the same parent.
  place();
  card_->show();
  card_->raise();
}

// Centres the card by its fixed size and can be called at any time, with or without a card.
void QorTempoOverlayLayer::place() {
  if (!card_) return;
  const QSize s = card_->size();
  card_->move((width() - s.width()) / 2, (height() - s.height()) / 2);
}

void QorTempoOverlayLayer::resizeEvent(QResizeEvent*) {
  // The card is laid out for the room it has.
  if (card_ && overlay_) {
    // The copy is needed because showCard() takes a reference, and overlay_ is emptied on the next
    // line. Emptying it makes the comparison there fail; otherwise the call would return early and
    // the card would keep its old size.
    const std::optional<QorTempoOverlay> again = overlay_;
    overlay_.reset();
    showCard(again);
  }
  place();
}

}  // namespace zumbralo
