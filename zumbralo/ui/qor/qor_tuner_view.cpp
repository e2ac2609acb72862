/*
 * Shows the pedal's tuner in a dialog and sends the user's changes back to the tuner controller.
 * The view reads everything it draws from providers: a change in one of them runs showState, which
 * rewrites all the widgets, while the buttons call the controller and wait for the new state to
 * come back. A dialog starts in showQorTuner, reached from the toolbar chip, the desktop button or
 * the watcher that sees the pedal turn its tuner on; a shared flag keeps it to one dialog at a
 * time. Once the view is built, a zero-length timer asks the pedal to open its tuner. It closes by
 * the Close button, by the pedal turning its tuner off, or by the loss of tuner support, and the
 * view's destructor tells the controller that it is gone.
 */
#include "zumbralo/ui/qor/qor_tuner_view.h"

#include <cmath>
#include <numbers>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_tuner_state.h"
#include "zumbralo/state/qor/qor_tuner_view_rules.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/bar_chip.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// These are handed to KitText as ink functions, so a text takes its colour from the theme it is
// given and not from one fixed when it was built.
QColor screenInk(const AppTheme& t) { return qcolor(t.screen.ink); }
QColor screenHighlight(const AppTheme& t) { return qcolor(t.screen.highlight); }
QColor lcdDim(const AppTheme& t) { return qcolor(t.lcdDim); }

// The kit's digits are of one width already, which keeps the readouts still as they change.
QFont lcdNumberFont(double size, int weight) { return kitFont(size, weight); }

// The text starts empty and is filled when the first state is shown. `key` becomes the object
// name.
KitText* lcdText(const char* key, double size, int weight) {
  // Sized to its text (a one-line KitText takes only the width it is given).
  auto* t = new KitText({.spans = {{""}}, .font = lcdNumberFont(size, weight), .ink = screenInk, .maxLines = 0});
  t->setObjectName(key);
  return t;
}

// The A4 stepper's minus or plus: a 36 × 32 bar chip; without an action it is drawn faded and
// takes no taps.
class StepButton final : public QWidget {
 public:
  StepButton(const char* key, bool plus) : plus_(plus) {
    setObjectName(key);
    setFixedSize(36, 32);
    setAccessibleName(plus ? "A4 up" : "A4 down");
  }
  // An empty function means that the step is not possible. Enabled state, cursor and the opacity
  // in paintEvent all follow action_, so change it through here and not directly.
  void setAction(std::function<void()> action) {
    action_ = std::move(action);
    setEnabled(static_cast<bool>(action_));
    setCursor(action_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(action_ ? 1.0 : 0.4);
    const AppTheme& theme = appTheme(this);
    paintPhoneBarChip(p, QRectF(rect()), theme);
    p.setPen(QPen(qcolor(theme.screen.ink), 2, Qt::SolidLine, Qt::RoundCap));
    // The centre of the 36 × 32 chip is (18, 16), so the minus runs from x = 12 to 24; the plus
    // adds an upright of the same 12 px.
    const QPointF c = QRectF(rect()).center();
    p.drawLine(c + QPointF(-6, 0), c + QPointF(6, 0));
    if (plus_) p.drawLine(c + QPointF(0, -6), c + QPointF(0, 6));
  }
  void mousePressEvent(QMouseEvent* event) override { takeClickPress(event, static_cast<bool>(action_)); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // A release outside the button drops the step, so a press can be called off by sliding away.
    if (action_ && rect().contains(event->position().toPoint())) {
      // Runs a copy, because the step can change the tuner state, and showState then replaces
      // action_ through setAction while the old function would still be running.
      const auto action = action_;
      action();
    }
  }

 private:
  bool plus_;
  std::function<void()> action_;
};

// The note letter with the sharp above and the octave below at its right.
class NoteReadout final : public QWidget {
 public:
  // The side column and its two texts are given as shares of a 92 px letter, so the readout keeps
  // its proportions in each layout.
  explicit NoteReadout(double size) : size_(size) {
    setObjectName("qor-tuner-note");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    letter_ = lcdText("qor-tuner-letter", size, 700);
    row->addWidget(letter_, 0, Qt::AlignVCenter);
    auto* side = new QWidget;
    // Rounded up so that the column is not cut short: at size 92 it is 26 px wide, at 48 it is 26
    // × 48 / 92 = 13.57, so 14 px.
    side->setFixedWidth(static_cast<int>(std::ceil(26 * size / 92)));
    auto* column = bareColumn(side);
    sharp_ = lcdText("qor-tuner-sharp", 34 * size / 92, 700);
    octave_ = lcdText("qor-tuner-octave", 30 * size / 92, 700);
    column->addWidget(sharp_);
    column->addStretch(1);
    column->addWidget(octave_);
    row->addWidget(side);
    side_ = side;
  }
  // Without a note the letter becomes a dim dash and the side column is hidden. The sharp and
  // octave keep their old texts while hidden, which is harmless because both are rewritten before
  // the column shows again.
  void show(const std::optional<QorTunerNote>& note, bool inTune) {
    if (!note) {
      letter_->setText(QString::fromUtf8("–"));
      letter_->setInk(lcdDim);
      side_->setVisible(false);
      setAccessibleName("No note");
      return;
    }
    const QString name = qs(qorTunerNoteName(note->note));
    // The name is split over two texts: "C#" puts C in the letter and # above at its right, while
    // "C" leaves the sharp empty.
    letter_->setText(name.left(1));
    letter_->setInk(inTune ? KitText::Ink(screenHighlight) : KitText::Ink(screenInk));
    sharp_->setText(name.size() > 1 ? "#" : "");
    // Copies the ink the letter was given just above, so this has to come after letter_->setInk.
    sharp_->setInk(letter_->params().ink);
    octave_->setText(QString::number(note->octave));
    octave_->setInk(inTune ? KitText::Ink(screenHighlight) : KitText::Ink(lcdDim));
    side_->setVisible(true);
    setAccessibleName("Note " + name + QString::number(note->octave));
  }

 private:
  double size_;
  KitText* letter_;
  KitText* sharp_;
  KitText* octave_;
  QWidget* side_;
};

// Asks whether to close the pedal's tuner and gives true only for the "Close tuner" button. The
// buttons capture `route` by value because they are pressed long after `build` has returned.
QCoro::Task<bool> askCloseTuner(QWidget* context) {
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [](ZumbDialogRoute<bool> route) {
    auto* content = new QWidget;
    content->setObjectName("qor-tuner-blocked");
    QVBoxLayout* column = bareColumn(content);
    column->addWidget(dialogTitle("qor-tuner-blocked-title", "Tuner open"));
    column->addSpacing(12);
    column->addWidget(keyedText("qor-tuner-blocked-text",
                                "The Torvane 2 is in its tuner: its keys do nothing and no preset can be selected "
                                "until it closes.",
                                kitLabelFont(14, 400)));
    column->addSpacing(22);
    QHBoxLayout* buttons = bareRow(column);
    buttons->addStretch(1);
    auto* cancel = new ZumbButton({.label = "Cancel", .onPressed = [route] { route.pop(false); }});
    cancel->setObjectName("qor-tuner-blocked-cancel");
    auto* close = new ZumbButton({.label = "Close tuner", .onPressed = [route] { route.pop(true); }, .footswitch = true});
    close->setObjectName("qor-tuner-blocked-close");
    buttons->addWidget(cancel);
    buttons->addSpacing(10);
    buttons->addWidget(close);
    return new ZumbDialog(content, {.maxWidth = 460, .padding = kDialogPadding});
  };
  const std::optional<bool> answer = co_await showZumbDialog<bool>(build, context);
  // A dialog that ends without an answer counts as Cancel.
  co_return answer.value_or(false);
}

}  // namespace

// True from the start of showQorTuner until its dialog has ended. It stops a second dialog from
// the chip, the button or qorWatchTuner.
const StateProvider<bool> qorTunerViewShowingProvider("qorTunerViewShowingProvider", false);

// Draws a small dial: an arc, a pointer leaning right and a dot at its foot. All measures are
// shares of the shorter side, set from the box's top left corner, so a box that is not square
// leaves its spare room at the right or bottom. In an 18 px box the radius is 7.92 and the arc's
// pen 1.8 px.
void paintQorTunerGlyph(QPainter& p, const QRectF& box, const QColor& colour) {
  const double w = std::min(box.width(), box.height());
  const QPointF o = box.topLeft();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, 0.1 * w, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const QPointF centre = o + QPointF(w / 2, 0.82 * w);
  const double r = 0.44 * w;
  // From 3.61284 rad on over 2.19912 rad clockwise on the screen: the upper part of the circle.
  // Qt counts angles counter-clockwise with y up, so both are negated.
  const double startDeg = -3.61284 * 180 / std::numbers::pi;
  // The start is about −207° and the span −126°. drawArc takes sixteenths of a degree, so it gets
  // −3312 and −2016.
  const double spanDeg = -2.19912 * 180 / std::numbers::pi;
  p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), static_cast<int>(std::lround(startDeg * 16)),
            static_cast<int>(std::lround(spanDeg * 16)));
  p.setPen(QPen(colour, 0.12 * w, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(centre, o + QPointF(0.62 * w, 0.3 * w));
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawEllipse(centre, 0.08 * w, 0.08 * w);
  p.restore();
}

// ---- the needle ----

QorTunerNeedle::QorTunerNeedle(QWidget* parent) : QWidget(parent), needle_(90ms) {
  setObjectName("qor-tuner-needle");
  setFixedHeight(44);
  setMinimumWidth(120);
  // Each step of the 90 ms glide repaints the needle at its value of that moment.
  needle_.onTick([this] { update(); });
}

// Cents beyond the scale stop at its ends, so +73 is shown at +50. Without a note the target is 0
// and the hidden needle returns to the middle, from where it sets off at the next note.
void QorTunerNeedle::show(std::optional<double> cents, bool inTune) {
  const double target = std::clamp(cents.value_or(0), -50.0, 50.0);
  // Compared before the fields are overwritten. A note arriving at exactly 0 cents may leave the
  // target as it was, so no animation would run and this flag has to bring the repaint.
  const bool changed = hasNote_ != cents.has_value() || inTune_ != inTune;
  hasNote_ = cents.has_value();
  inTune_ = inTune;
  // A repeated reading with the same target does not start the glide again.
  if (target != needle_.target()) needle_.animateTo(target, clock_ ? clock_ : ClockScope::of(this));
  if (changed) update();
}

// Paints from back to front: the in-tune window, the ticks, the base line and labels, then the
// needle. The lowest 12 px are kept for the labels, so at the fixed height of 44 the base line
// lies at y = 32.
void QorTunerNeedle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  const double w = width();
  const double h = height();
  const double base = h - 12;
  const QColor highlight = qcolor(theme.screen.highlight);
  auto x = [w](double c) { return qorTunerNeedleX(c, w); };
  QColor window = highlight;
  window.setAlphaF(inTune_ ? 0.35f : 0.16f);
  p.setPen(Qt::NoPen);
  p.setBrush(window);
  // The window spans −3 to +3 cents on the same scale as the ticks. Its width is fixed here, while
  // its brightness follows the inTune flag given to show; a changed tolerance needs both to agree.
  p.drawRoundedRect(QRectF(QPointF(x(-3), 2), QPointF(x(3), base)), 2, 2);
  const QColor dim = qcolor(theme.lcdDim);
  for (int c = -50; c <= 50; c += 5) {
    // At the fixed height the middle tick is 30 px long, the tens 12 and the fives 6. The
    // remainder of −5 is −5 and that of −10 is 0, so the left half matches the right.
    const double len = c == 0 ? base - 2 : c % 10 == 0 ? 12 : 6;
    p.setPen(QPen(dim, c == 0 ? 1.5 : 1));
    p.drawLine(QPointF(x(c), base), QPointF(x(c), base - len));
  }
  p.setPen(QPen(qcolor(theme.screen.line), 1));
  p.drawLine(QPointF(8, base), QPointF(w - 8, base));
  p.setPen(dim);
  p.setFont(kitLabelFont(9, 500));
  const QFontMetricsF fm(p.font());
  for (auto [c, label] : {std::pair{-50, QString::fromUtf8("−50")}, std::pair{0, QString("0")}, std::pair{50, QString("+50")}}) {
    const double tw = fm.horizontalAdvance(label);
    // A label is centred on its tick but kept inside the widget, since those at −50 and +50 could
    // otherwise run over the edge. The minimum width of 120 keeps the upper bound from falling
    // below 0.
    const double left = std::clamp(x(c) - tw / 2, 0.0, w - tw);
    p.drawText(QPointF(left, base + 1 + fm.ascent()), label);
  }
  // Without a note the scale stays and the needle is left out, so silence does not look like a
  // note at 0 cents.
  if (!hasNote_) return;
  const QColor ink = inTune_ ? highlight : qcolor(theme.screen.ink);
  const double nx = x(needle_.value());
  p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(nx, 2), QPointF(nx, base));
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  p.drawPolygon(QPolygonF({QPointF(nx - 6, 0), QPointF(nx + 6, 0), QPointF(nx, 8)}));
}

// ---- the view ----

QorTunerView::QorTunerView(ProviderContainer& container, std::function<void()> close, QWidget* parent)
    : QWidget(parent), container_(container), close_(std::move(close)) {
  setObjectName("qor-tuner");
  QWidget* top = parent ? parent->window() : nullptr;
  // The layout is chosen once, from the window's size at this moment; a later resize does not
  // rebuild it. An 800 × 320 window is wide, short and compact, a 400 × 500 one is short but
  // stacked, and without a parent the 800 × 600 fallback gives the full stacked layout.
  const QSize window = top ? top->size() : QSize(800, 600);
  const bool shortWindow = window.height() < 520;
  const bool wideShort = shortWindow && window.width() >= 600;
  const bool compact = wideShort && window.height() < 340;
  // Has to come before the bindings, whose callbacks write to the widgets made here.
  build(wideShort, compact, shortWindow);
  bindProvider(this, container_, qorTunerProvider, [this](const QorTunerState&) { showState(); });
  bindProvider(this, container_, qorDeviceFamilyProvider, [this](const DeviceModel&) { showState(); });
  bindProvider(this, container_, qorTunerOutputSupportedProvider, [this](const bool&) { showState(); });
  // Only a tuner known to be on that turns off was closed on the pedal; a first reading of
  // "closed" after an open the pedal never confirmed leaves its error in view.
  new BoundSubscription(
      this, container_.listen(
                qorTunerOnProvider,
                [this](const std::optional<bool>* before, const std::optional<bool>& on) {
                  // `before` can be null and the value itself can be unknown; neither counts as
                  // on. So unknown to off keeps the dialog, while on to off can close it.
                  const bool wasOn = before && *before == std::optional<bool>(true);
                  // closePressed_ leaves out the turn-off that follows the view's own Close, whose
                  // dialog is already going. A turn-off seen while an open is still under way is
                  // left out too.
                  if (wasOn && on == std::optional<bool>(false) && !closePressed_ &&
                      !container_.read(qorTunerProvider).opening) {
                    // The pedal closed its tuner itself: nothing to close there.
                    detach(container_.notifier(qorTunerProvider).closeView(false), "tuner view closed by the pedal");
                    if (close_) close_();
                  }
                },
                false));
  bindProvider(
      this, container_, qorTunerSupportedProvider,
      [this](const bool& supported) {
        // A pedal without a tuner leaves nothing for the dialog to show. The controller learns of
        // this closing through viewGone in the destructor.
        if (!supported && close_) close_();
      },
      false);
}

// Runs however the dialog ended, so the controller does not go on counting on a view that is gone.
QorTunerView::~QorTunerView() { container_.notifier(qorTunerProvider).viewGone(); }

// Makes the widgets with empty texts; showState fills them. A wide, short window puts the screen
// and the controls side by side, others stack them.
void QorTunerView::build(bool wideShort, bool compact, bool shortWindow) {
  const double boxHeight = compact ? 52 : shortWindow ? 66 : 112;
  noteSize_ = compact ? 48 : shortWindow ? 58 : 92;
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(keyedText("qor-tuner-title", "Tuner", kitFont(20, QFont::DemiBold)));
  column->addWidget(keyedText("qor-tuner-caption", QString::fromUtf8("CHROMATIC · FROM THE PEDAL"),
                              kitLabelFont(11, 600, 1.0), inkMutedOf));
  column->addSpacing(12);

  auto* body = new QWidget;
  // The cast gives both branches one type, as the two layout classes do not convert to each other.
  QBoxLayout* lay = wideShort ? static_cast<QBoxLayout*>(new QHBoxLayout(body)) : new QVBoxLayout(body);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(14);

  auto* screen = new QWidget;
  QVBoxLayout* lcd = bareColumn(screen);
  noteBox_ = new QWidget;
  // The fixed height keeps the status and the needle in place when the readout's side column comes
  // and goes.
  noteBox_->setFixedHeight(static_cast<int>(boxHeight));
  auto* noteRow = new QHBoxLayout(noteBox_);
  noteRow->setContentsMargins(0, 0, 0, 0);
  noteRow->addStretch(1);
  // The readout is not kept in a field: showState finds it by its object name, so the two names
  // have to match.
  noteRow->addWidget(new NoteReadout(noteSize_), 0, Qt::AlignCenter);
  noteRow->addStretch(1);
  lcd->addWidget(noteBox_);
  status_ = new KitText({.spans = {{""}}, .font = kitLabelFont(12, 700, 1.0), .ink = lcdDim, .maxLines = 1,
                         .align = Qt::AlignHCenter});
  status_->setObjectName("qor-tuner-status");
  // Holds the line's room even when there is no status text.
  status_->setFixedHeight(16);
  lcd->addWidget(status_);
  lcd->addSpacing(4);
  needle_ = new QorTunerNeedle;
  lcd->addWidget(needle_);
  lcd->addSpacing(4);
  QHBoxLayout* numbers = bareRow(lcd);
  cents_ = lcdText("qor-tuner-cents", 15, 600);
  hz_ = lcdText("qor-tuner-hz", 15, 600);
  numbers->addWidget(cents_);
  numbers->addStretch(1);
  numbers->addWidget(hz_);
  auto* panel = new LcdPanel(screen, {.padding = {14, 10, 14, 10}, .radius = 10});
  lay->addWidget(panel, 1);

  auto* side = new QWidget;
  if (wideShort) side->setFixedWidth(292);
  QVBoxLayout* controls = bareColumn(side);
  controls->setSpacing(10);
  QHBoxLayout* a4Row = bareRow(controls);
  a4Row->addWidget(keyedText("qor-tuner-a4-label", "A4", kitLabelFont(14, 600)), 0, Qt::AlignVCenter);
  a4Row->addSpacing(10);
  auto* down = new StepButton("qor-tuner-a4-down", false);
  // showState casts this and a4Up_ back to StepButton, so nothing else may be stored in them. The
  // same goes for output_ and ZumbSegmented<bool>.
  a4Down_ = down;
  a4Row->addWidget(down);
  a4_ = new KitText({.spans = {{""}}, .font = lcdNumberFont(14, 600), .ink = {}, .maxLines = 0, .align = Qt::AlignHCenter});
  a4_->setObjectName("qor-tuner-a4");
  a4_->setFixedWidth(64);
  a4Row->addWidget(a4_, 0, Qt::AlignVCenter);
  auto* up = new StepButton("qor-tuner-a4-up", true);
  a4Up_ = up;
  a4Row->addWidget(up);
  a4Row->addSpacing(10);
  a4Note_ = keyedText("qor-tuner-a4-note", "", kitLabelFont(11, 400), inkMutedOf);
  a4Row->addWidget(a4Note_, 0, Qt::AlignVCenter);
  a4Row->addStretch(1);

  auto* outputRow = new QWidget;
  outputRow->setObjectName("qor-tuner-output-row");
  auto* orow = new QHBoxLayout(outputRow);
  orow->setContentsMargins(0, 0, 0, 0);
  orow->setSpacing(10);
  orow->addWidget(keyedText("qor-tuner-output-label", "Output", kitLabelFont(14, 600)), 0, Qt::AlignVCenter);
  ZumbSegmentedParams<bool> sp;
  // The segment values are the bypass flag itself: false mutes the output and true lets the signal
  // through. There is no handler yet; showState adds it when the pedal can take a change.
  sp.segments = {{"MUTE", false}, {"BYPASS", true}};
  sp.height = 32;
  auto* output = new ZumbSegmented<bool>(std::move(sp));
  output->setObjectName("qor-tuner-output");
  output_ = output;
  orow->addWidget(output);
  orow->addWidget(keyedText("qor-tuner-output-note", "saved", kitLabelFont(11, 400), inkMutedOf), 0, Qt::AlignVCenter);
  orow->addStretch(1);
  controls->addWidget(outputRow);
  if (wideShort) controls->addStretch(1);

  closeButton_ = new ZumbButton({.label = "Close", .onPressed = [this] { pressClose(); }, .height = 40, .minWidth = 104,
                                 .footswitch = true});
  closeButton_->setObjectName("qor-tuner-close");
  QHBoxLayout* closeRow = bareRow(controls);
  closeRow->addStretch(1);
  closeRow->addWidget(closeButton_);
  lay->addWidget(side, 0);

  // The dialog's plate scrolls whatever its window cannot hold.
  body->setObjectName("qor-tuner-body");
  column->addWidget(body, 1);

  // The pedal's tuner is opened once the dialog is up, not while it is being built. A dialog runs
  // on its opener's clock, which its layer keeps.
  DialogLayer* layer = parentWidget() ? DialogLayer::enclosing(parentWidget()) : nullptr;
  clock_ = layer ? layer->clock() : ClockScope::of(this);
  // Set before the first showState, so the needle already moves on the dialog's clock at its first
  // reading.
  needle_->setClock(clock_);
  openTimer_ = std::make_unique<Timer>(*clock_);
  openTimer_->start(0ms, [this] { detach(container_.notifier(qorTunerProvider).openView(), "tuner view open"); });
}

// Reads the state afresh and rewrites every widget, whichever provider changed, so the order in
// which the providers report does not matter.
void QorTunerView::showState() {
  if (!status_) return;
  const QorTunerState state = container_.read(qorTunerProvider);
  const QorTunerShown s = qorTunerShownOf(state, container_.read(qorDeviceFamilyProvider));
  if (auto* note = static_cast<NoteReadout*>(noteBox_->findChild<QWidget*>("qor-tuner-note"))) note->show(s.note, s.inTune);
  status_->setText(qs(s.statusLine()).toUpper());
  // An error goes before being in tune. A bass-assisted note keeps the status dim even when in
  // tune, though the letter and the needle still light up, as they go by s.inTune alone.
  if (s.error) {
    status_->setInk([](const AppTheme& t) { return qcolor(t.lcdError); });
  } else if (s.inTune && !s.bassAssisted) {
    status_->setInk(screenHighlight);
  } else {
    status_->setInk(lcdDim);
  }
  // Passes no value when there is no note, which the needle treats differently from a note at 0
  // cents.
  needle_->show(s.note ? std::optional<double>(s.note->cents) : std::nullopt, s.inTune);
  cents_->setText(qs(qorTunerCentsText(s.note)));
  cents_->setInk(s.note ? KitText::Ink(screenInk) : KitText::Ink(lcdDim));
  // The frequency comes from the state and has its own test, so its ink does not depend on whether
  // a note is shown.
  const std::optional<double> hz = state.shownHz();
  hz_->setText(qs(qorTunerHzText(hz)));
  hz_->setInk(hz ? KitText::Ink(screenInk) : KitText::Ink(lcdDim));
  a4_->setText(QString::number(s.a4) + " Hz");
  a4Note_->setText(s.a4Saved ? "saved" : "this session");
  ProviderContainer& c = container_;
  // The buttons step from the value on show: at 440 Hz minus asks for 439 and plus for 441. At a
  // limit the action is empty, which disables the button. The functions hold the container and the
  // number, not the view.
  const int a4 = s.a4;
  static_cast<StepButton*>(a4Down_)->setAction(
      s.canLowerA4() ? std::function<void()>([&c, a4] { detach(c.notifier(qorTunerProvider).setA4(a4 - 1), "A4"); })
                     : std::function<void()>());
  static_cast<StepButton*>(a4Up_)->setAction(
      s.canRaiseA4() ? std::function<void()>([&c, a4] { detach(c.notifier(qorTunerProvider).setA4(a4 + 1), "A4"); })
                     : std::function<void()>());
  const bool outputShown = container_.read(qorTunerOutputSupportedProvider);
  // The parent is the whole output row, so its label and the "saved" note are hidden along with
  // the switch.
  output_->parentWidget()->setVisible(outputShown);
  ZumbSegmentedParams<bool> sp;
  sp.value = s.bypass;
  sp.segments = {{"MUTE", false}, {"BYPASS", true}};
  sp.height = 32;
  // Without a supported tuner that is being read, the switch still shows the current choice but
  // gets no handler. `set` takes a whole new set of parameters, which is why the segments and
  // height are repeated from build.
  if (container_.read(qorTunerSupportedProvider) && state.reading) {
    sp.onChanged = [&c](bool bypass) { detach(c.notifier(qorTunerProvider).setBypass(bypass), "tuner output"); };
  }
  static_cast<ZumbSegmented<bool>*>(output_)->set(std::move(sp));
}

void QorTunerView::pressClose() {
  if (closePressed_) return;
  // Set before closeView, so that the turn-off it brings about is not taken for the pedal closing
  // its tuner by itself, which would close the dialog a second time.
  closePressed_ = true;
  // Replaces all the button's parameters, so the label and sizes repeat those in build; the empty
  // onPressed is the change.
  closeButton_->setParams({.label = "Close", .onPressed = {}, .height = 40, .minWidth = 104, .footswitch = true});
  // The dialog closes at once; the pedal's tuner closes behind it.
  detach(container_.notifier(qorTunerProvider).closeView(true), "tuner view close");
  if (close_) close_();
}

// ---- showing the view ----

QCoro::Task<void> showQorTuner(QWidget* context, ProviderContainer& container) {
  // The flag is tested and set before the first co_await, so a second call made while the dialog
  // is coming up returns at once.
  if (container.read(qorTunerViewShowingProvider)) co_return;
  container.set(qorTunerViewShowingProvider, true);
  QWidget* top = context ? context->window() : nullptr;
  const QSize window = top ? top->size() : QSize(800, 600);
  // The same limits as in the view's constructor. They have to stay equal, or the side-by-side
  // layout would be squeezed into 520 px or the stacked one stretched to 780.
  const bool wideShort = window.height() < 520 && window.width() >= 600;
  ProviderContainer* c = &container;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [c, wideShort](ZumbDialogRoute<bool> route) {
    // route.context() becomes the view's parent, through which the constructor finds the window to
    // measure and the dialog layer with its clock.
    auto* view = new QorTunerView(*c, [route] { route.pop(true); }, route.context());
    return new ZumbDialog(view, {.maxWidth = wideShort ? 780.0 : 520.0, .padding = kDialogPadding});
  };
  try {
    co_await showZumbDialog<bool>(build, context, {.barrierDismissible = false});
  } catch (...) {
    // The flag is cleared on this path too; left set, it would keep the tuner from being shown
    // again.
    container.set(qorTunerViewShowingProvider, false);
    throw;
  }
  container.set(qorTunerViewShowingProvider, false);
}

// Shows the tuner when the pedal turns its own on. Off to on and unknown to on both count, while a
// repeated on does not. A page that is hidden or already destroyed opens nothing.
Subscription qorWatchTuner(QWidget* context, ProviderContainer& container) {
  QPointer<QWidget> page(context);
  ProviderContainer* c = &container;
  return container.listen(
      qorTunerOnProvider,
      [page, c](const std::optional<bool>* before, const std::optional<bool>& now) {
        const bool wasOn = before && *before == std::optional<bool>(true);
        if (now != std::optional<bool>(true) || wasOn || !page || !page->isVisible()) return;
        if (c->read(qorTunerViewShowingProvider) || !c->read(qorTunerSupportedProvider)) return;
        const QorTunerState state = c->read(qorTunerProvider);
        // The controller already has a view or is opening one, so this turn-on needs no further
        // dialog.
        if (state.viewOpen || state.opening) return;
        detach(showQorTuner(page, *c), "tuner opened on the pedal");
      },
      false);
}

// Tells the user that the open tuner blocks preset changes. One pedal family also gets the offer
// to close it from here; the others get just the message.
QCoro::Task<void> showQorTunerPresetBlocked(QWidget* context, ProviderContainer& container) {
  // The page can be destroyed during any of the waits below, so it is held weakly and tested again
  // before it is used.
  QPointer<QWidget> self(context);
  ProviderContainer& c = container;
  if (c.read(qorDeviceFamilyProvider) != DeviceModel::torvane2) {
    co_await showQorMessage(self, "Tuner open", "Tuner open: close it to change the preset (the pedal shows its tuner).");
    co_return;
  }
  const bool closeIt = co_await askCloseTuner(self);
  if (!closeIt || !self) co_return;
  const QorOpResult result = co_await c.notifier(qorTunerProvider).close();
  if (!self || !self->isVisible()) co_return;
  // Success needs both the controller's answer and a tuner no longer reported as on. An unknown
  // state passes; an answer of ok with the tuner still on leads to the message.
  if (result.ok && c.read(qorTunerOnProvider) != std::optional<bool>(true)) co_return;
  co_await showQorMessage(self, "Tuner",
                          "The Torvane 2 did not confirm that its tuner closed. Turn Bluetooth off on this device for "
                          "about 5 s (or switch the pedal off and on): the pedal leaves its tuner and its keys work again.",
                          true);
}

// ---- chip and button ----

QorTunerChip::QorTunerChip(ProviderContainer& container, Params params, QWidget* parent)
    : QWidget(parent), container_(container), params_(params) {
  setObjectName("phone-tuner-chip");
  setFixedHeight(static_cast<int>(std::ceil(params_.height)));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName("Tuner");
  setCursor(Qt::PointingHandCursor);
  bindProvider(this, container_, qorTunerSupportedProvider, [this](const bool& on) { setVisible(on); });
  bindProvider(this, container_, qorTunerOnProvider, [this](const std::optional<bool>& on) {
    // An unknown tuner state is drawn like off.
    active_ = on == std::optional<bool>(true);
    update();
  });
}

QString QorTunerChip::text() const { return params_.style == QorTunerChipStyle::glyph ? QString() : "TUNER"; }

// Adds up the same insets and steps that paintEvent walks through, so change both together. The
// glyph style is 7 + 18 + 7 = 32 px wide; the full style is 8 + 18 + 4, the text's width and 8
// more.
QSize QorTunerChip::sizeHint() const {
  const double inset = params_.style == QorTunerChipStyle::glyph ? 7 : 8;
  double w = 2 * inset;
  if (params_.style != QorTunerChipStyle::label) w += 18;
  if (params_.style == QorTunerChipStyle::full) w += 4;
  if (params_.style != QorTunerChipStyle::glyph) w += QFontMetricsF(kitFont(13, QFont::DemiBold)).horizontalAdvance("TUNER");
  return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(params_.height))};
}

void QorTunerChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  paintPhoneBarChip(p, QRectF(rect()), theme, active_);
  const QColor ink = qcolor(active_ ? theme.screen.highlight : theme.screen.ink);
  double x = params_.style == QorTunerChipStyle::glyph ? 7 : 8;
  const double mid = height() / 2.0;
  if (params_.style != QorTunerChipStyle::label) {
    paintQorTunerGlyph(p, QRectF(x, mid - 9, 18, 18), ink);
    x += 18;
    if (params_.style == QorTunerChipStyle::full) x += 4;
  }
  if (params_.style != QorTunerChipStyle::glyph) {
    p.setPen(ink);
    p.setFont(kitFont(13, QFont::DemiBold));
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, "TUNER");
  }
}

void QorTunerChip::mousePressEvent(QMouseEvent* event) { takeClickPress(event); }

void QorTunerChip::mouseReleaseEvent(QMouseEvent* event) {
  // A second tap while the dialog is up does nothing, as showQorTuner tests its flag first.
  if (rect().contains(event->position().toPoint())) detach(showQorTuner(this, container_), "tuner chip");
}

QorTunerButton::QorTunerButton(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
  setObjectName("desktop-tuner-button");
  setFixedHeight(30);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName("Tuner");
  setCursor(Qt::PointingHandCursor);
  bindProvider(this, container_, qorTunerSupportedProvider, [this](const bool& on) { setVisible(on); });
  bindProvider(this, container_, qorTunerOnProvider, [this](const std::optional<bool>& on) {
    active_ = on == std::optional<bool>(true);
    update();
  });
}

QSize QorTunerButton::sizeHint() const {
  // Left inset, glyph, gap, text and right inset. The first three make 29, the x at which
  // paintEvent starts the text.
  const double w = 9 + 16 + 4 + QFontMetricsF(kitFont(13, QFont::DemiBold)).horizontalAdvance("TUNER") + 9;
  return {static_cast<int>(std::ceil(w)), 30};
}

void QorTunerButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  paintPhoneBarChip(p, QRectF(rect()), theme, active_);
  // The 16 px glyph is centred in the height of 30, hence y = 7. It alone takes the highlight
  // while the tuner is on; the text keeps its ink, unlike on the chip.
  paintQorTunerGlyph(p, QRectF(9, 7, 16, 16), qcolor(active_ ? theme.screen.highlight : theme.screen.ink));
  p.setPen(qcolor(theme.screen.ink));
  p.setFont(kitFont(13, QFont::DemiBold));
  p.drawText(QRectF(29, 0, width() - 29, height()), Qt::AlignLeft | Qt::AlignVCenter, "TUNER");
}

void QorTunerButton::mousePressEvent(QMouseEvent* event) { takeClickPress(event); }

void QorTunerButton::mouseReleaseEvent(QMouseEvent* event) {
  if (rect().contains(event->position().toPoint())) detach(showQorTuner(this, container_), "tuner button");
}

}  // namespace zumbralo
