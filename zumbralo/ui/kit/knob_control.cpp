#include "zumbralo/ui/kit/knob_control.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/runtime/animation.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/lcd_panel.h"

namespace zumbralo {

using namespace std::chrono_literals;

namespace {

constexpr double kReadoutFont = 18;
constexpr double kLabelFont = 13.5;
constexpr int kDialGap = 2;
constexpr Millis kGlideWithin{400};
constexpr Millis kGlideShortest{30};
constexpr Millis kGlideLongest{180};

QFont readoutFont() { return kitFont(kReadoutFont, 600); }
QFont labelFont() { return kitFont(kLabelFont, 500, 1.2); }

// Whole steps give whole values, shown without decimals.
bool isWholeStep(double step) { return step == std::round(step); }

int edgeOf(double size) { return static_cast<int>(std::lround(size)); }

bool isMouse(const QPointerEvent* event) {
  return event->pointingDevice() == nullptr || event->pointingDevice()->type() == QInputDevice::DeviceType::Mouse;
}

// The readout's content: the value's text shrunk to fit the dial's width, or the typed-entry
// field while editing.
class ReadoutText : public QWidget {
 public:
  ReadoutText(KnobControl* knob, ZumbField* field) : knob_(knob), field_(field) {
    field_->setParent(this);
    setFont(readoutFont());
  }
  QSize sizeHint() const override {
    const double size = knob_->params().size;
    const QFontMetricsF m(font());
    if (knob_->editing()) return {static_cast<int>(std::ceil(std::max(48.0, 0.6 * size))), field_->sizeHint().height()};
    // The panel's padding is 9 on either side; the text never makes it wider than the dial.
    const double room = std::max(0.0, size - 18);
    return {static_cast<int>(std::ceil(std::min(room, m.horizontalAdvance(knob_->readoutText())))),
            static_cast<int>(std::ceil(m.height()))};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void resizeEvent(QResizeEvent*) override { field_->setGeometry(rect()); }
  void paintEvent(QPaintEvent*) override {
    if (knob_->editing()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(qcolor(appTheme(this).screen.accent));
    drawFittedText(p, QRectF(rect()), font(), knob_->readoutText(), Qt::AlignHCenter);
  }

 private:
  KnobControl* knob_;
  ZumbField* field_;
};

// The caption under the dial, in capitals.
class KnobLabel : public QWidget {
 public:
  KnobLabel() {
    setObjectName("knob-label");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(labelFont());
  }
  void setText(const QString& text) {
    if (text.toUpper() == text_) return;
    text_ = text.toUpper();
    update();
  }
  const QString& text() const { return text_; }
  QSize sizeHint() const override {
    const QFontMetricsF m(font());
    return {static_cast<int>(std::ceil(m.horizontalAdvance(text_))), static_cast<int>(std::ceil(m.height()))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(qcolor(appTheme(this).labelInk));
    drawFittedText(p, QRectF(rect()), font(), text_, Qt::AlignHCenter);
  }

 private:
  QString text_;
};

}  // namespace

// The painted dial, under everything else of the knob: its rings and shadow reach past the
// dial's square, so it covers the whole knob and paints at the dial's place. The pointer passes.
class KnobDialFace : public QWidget {
 public:
  explicit KnobDialFace(KnobControl* knob) : QWidget(knob), knob_(knob) {
    setObjectName("knob-dial-face");
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // Where the dial's painting may reach: the rings end 119.5 of 103 units out, their glows a
  // little farther.
  QRect reach() const {
    const QRect dial = knob_->dialRect();
    const int out = static_cast<int>(std::ceil(dial.width() * 0.2)) + 2;
    return dial.adjusted(-out, -out, out, out);
  }
  // Only when something the dial shows has changed: a new value passed in for every step of a
  // drag elsewhere on the page leaves it alone.
  void repaintDial() {
    if (!shown_ || knob_->painter().shouldRepaint(*shown_)) update(reach());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect dial = knob_->dialRect();
    p.translate(dial.topLeft());
    shown_ = knob_->painter();
    shown_->paint(p, QSizeF(dial.size()), &glows_);
  }

 private:
  KnobControl* knob_;
  BlurCache glows_;
  std::optional<KnobPainter> shown_;
};

// The dial's square as the pointer meets it: it takes every press at once (so that an enclosing
// scroll view never scrolls from a knob), drags, wheel steps and the long press.
class KnobDial : public QWidget {
 public:
  explicit KnobDial(KnobControl* knob) : QWidget(knob), knob_(knob) { setObjectName("knob-dial"); }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    knob_->pointerDown(event->position(), event->button(), isMouse(event));
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    knob_->pointerMove(event->position(), event->modifiers(), isMouse(event));
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->buttons() == Qt::NoButton) knob_->pointerUp();
    event->accept();
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
  void wheelEvent(QWheelEvent* event) override {
    // A wheel that is scrolling the page goes on scrolling it past the knob.
    if (!knob_->params().enabled || KitScrollView::wheelScrollsAround(this)) return event->ignore();
    knob_->wheel(event->angleDelta().y());
    event->accept();
  }
  bool event(QEvent* event) override {
    // A grab the window takes away (a dialog opening) ends the drag as a cancel.
    if (event->type() == QEvent::UngrabMouse) knob_->pointerUp();
    return QWidget::event(event);
  }

 private:
  KnobControl* knob_;
};

KnobControl::KnobControl(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setObjectName("knob");
  fromRot_ = toRot_ = valueToRot(params_.value, params_.min, params_.max);
  face_ = new KnobDialFace(this);
  dial_ = new KnobDial(this);
  label_ = new KnobLabel;
  label_->setParent(this);
  field_ = new ZumbField({.controller = &controller_,
                          .font = readoutFont(),
                          .color = qcolor(appTheme(this).screen.ink),
                          .textAlign = Qt::AlignHCenter,
                          .keyboardType = ZumbField::Keyboard::unsignedDecimal,
                          .autofocus = true,
                          .onSubmitted = [this](const QString&) { commit(); },
                          .onTapOutside = [this](const QMouseEvent&) { commit(); },
                          .padding = {0, 0, 0, 0},
                          .recessed = false});
  field_->setObjectName("knob-field");
  field_->editor()->installEventFilter(this);
  field_->hide();
  readoutText_ = new ReadoutText(this, field_);
  readoutText_->setObjectName("knob-readout-text");
  readoutBox_ = new LcdReadout(readoutText_, this);
  readoutBox_->setObjectName("knob-readout");
  readoutBox_->installEventFilter(this);
  readoutText_->installEventFilter(this);
  build();
}

KnobControl::~KnobControl() {
  // Its callback reaches this knob; nothing may fire once the knob is going.
  pressTimer_.reset();
  glide_.reset();
  retiredGlide_.reset();
}

void KnobControl::setParams(Params params) {
  const bool reshape = params.size != params_.size || params.label != params_.label ||
                       params.scenes.has_value() != params_.scenes.has_value() ||
                       params.reserveSceneRow != params_.reserveSceneRow ||
                       params.pedalMark.has_value() != params_.pedalMark.has_value() ||
                       (params.pedalMark && (!pedalRing_ || !pedalRing_->shows(*params.pedalMark, params.size, params.scenes.has_value())));
  params_ = std::move(params);
  if (!params_.enabled && editing_) cancel();
  // A knob turned off mid-drag reports nothing more; the button still held does not take the drag
  // up again when it comes back on, only a new press does.
  if (!params_.enabled && dragging_) {
    dragging_ = false;
    lastChange_.reset();
  }
  if (reshape) {
    build();
  } else {
    if (pedalRing_) pedalRing_->setActions(*params_.pedalMark);
    if (chips_) chips_->setParams({params_.scenes.value_or(KnobScenes{}), params_.onSceneTap, params_.onSceneClear,
                                   params_.display});
    showReadout();
  }
  followValue();
  face_->repaintDial();
}

void KnobControl::build() {
  const int edge = edgeOf(params_.size);
  // The dial stays the same widget while the knob lives: a drag holds its pointer grab through
  // every new value.
  if (pedalRing_) {
    dial_->setParent(this);
    pedalRing_->hide();
    pedalRing_->deleteLater();
    pedalRing_ = nullptr;
  }
  dial_->resize(edge, edge);
  if (params_.pedalMark) {
    pedalRing_ = new KnobPedalRing(*params_.pedalMark, params_.size, params_.scenes.has_value(), dial_, this);
    pedalRing_->show();
  }
  dial_->show();
  static_cast<KnobLabel*>(label_)->setText(params_.label);
  label_->setVisible(!params_.label.isEmpty());
  const bool chipsWanted = params_.scenes.has_value();
  if (chipsWanted && !chips_) {
    chips_ = new KnobSceneChips({}, this);
    chips_->show();
  } else if (!chipsWanted && chips_) {
    chips_->hide();
    chips_->deleteLater();
    chips_ = nullptr;
  }
  if (chips_) {
    chips_->setParams({*params_.scenes, params_.onSceneTap, params_.onSceneClear, params_.display});
  }
  showReadout();
  updateGeometry();
  adjustSize();
  layoutChildren();
}

QString KnobControl::readoutText() const {
  if (params_.display && params_.display->text) {
    const std::string text = params_.display->text(params_.value);
    if (!text.empty()) return QString::fromStdString(text);
  }
  QString number = isWholeStep(params_.step) ? QString::number(static_cast<qlonglong>(std::llround(params_.value)))
                                             : knobPlainNumber(params_.value);
  return number + params_.unit.value_or(QString());
}

void KnobControl::showReadout() {
  field_->setVisible(editing_);
  readoutText_->updateGeometry();
  readoutText_->update();
  readoutBox_->setCursor(params_.enabled ? Qt::IBeamCursor : Qt::ArrowCursor);
  dial_->setCursor(params_.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  readoutBox_->adjustSize();
  layoutChildren();
}

QSize KnobControl::sizeHint() const {
  const int edge = edgeOf(params_.size);
  int width = edge;
  int height = readoutBox_->sizeHint().height() + kDialGap + edge + kDialGap;
  if (!params_.label.isEmpty()) {
    width = std::max(width, label_->sizeHint().width());
    height += label_->sizeHint().height();
  }
  if (params_.scenes || params_.reserveSceneRow) {
    width = std::max(width, edge + 12);
    height += kSceneRow;
  }
  return {width + 2 * kMargin, height + 2 * kMargin};
}

QRect KnobControl::dialRect() const {
  const int edge = edgeOf(params_.size);
  return {(width() - edge) / 2, kMargin + readoutBox_->sizeHint().height() + kDialGap, edge, edge};
}

void KnobControl::layoutChildren() {
  const QRect dial = dialRect();
  const QSize readout = readoutBox_->sizeHint();
  readoutBox_->setGeometry((width() - readout.width()) / 2, kMargin, readout.width(), readout.height());
  face_->setGeometry(rect());
  if (pedalRing_) {
    const int m = KnobPedalRing::kMargin;
    pedalRing_->setGeometry(dial.adjusted(-m, -m, m, m));
  } else {
    dial_->setGeometry(dial);
  }
  int y = dial.bottom() + 1 + kDialGap;
  if (!params_.label.isEmpty()) {
    const int h = label_->sizeHint().height();
    label_->setGeometry(kMargin, y, width() - 2 * kMargin, h);
    y += h;
  }
  if (chips_) {
    const int w = dial.width() + 12;
    chips_->setGeometry((width() - w) / 2, y, w, kSceneRow);
  }
  // The readout lies over the dial's rings, which reach up past the dial's square.
  face_->lower();
  readoutBox_->raise();
}

void KnobControl::resizeEvent(QResizeEvent*) { layoutChildren(); }

// ---- painting ----

double KnobControl::shownRotation() const {
  if (!glide_) return toRot_;
  return fromRot_ + (toRot_ - fromRot_) * glide_->value();
}

KnobPainter KnobControl::painter() const {
  const AppTheme& theme = appTheme(this);
  KnobPainter painter{.rotation = shownRotation(),
                      .colourway = theme.colourway,
                      .trackColour = theme.colourway.divider,
                      .arcColour = theme.accent};
  if (params_.scenes) {
    const KnobScenes& s = *params_.scenes;
    painter.rings = KnobRings{.rot1 = valueToRot(s.shown(1), params_.min, params_.max),
                              .rot2 = valueToRot(s.shown(2), params_.min, params_.max),
                              .set1 = s.sc1.has_value(),
                              .set2 = s.sc2.has_value(),
                              .active = s.active,
                              .stale = s.stale,
                              .marker = theme.colourway.well};
  }
  return painter;
}

void KnobControl::followValue() {
  const double target = valueToRot(params_.value, params_.min, params_.max);
  if (target == toRot_) return;
  // Read from the scope each time: an owner may pass a value before the knob has its place.
  const std::shared_ptr<Clock> clock = ClockScope::of(this);
  const Millis now = clock->now();
  const std::optional<Millis> dt = lastChange_ ? std::optional<Millis>(now - *lastChange_) : std::nullopt;
  if (dragging_ || !dt || *dt > kGlideWithin) {
    if (glide_) glide_->stop();
    fromRot_ = toRot_ = target;
  } else {
    fromRot_ = shownRotation();
    toRot_ = target;
    // The running animation may be the caller (its tick reached an owner that set a value).
    retiredGlide_ = std::move(glide_);
    if (retiredGlide_) retiredGlide_->stop();
    glide_ = std::make_unique<Animation>(clock, std::clamp(*dt, kGlideShortest, kGlideLongest));
    glide_->onTick([this] { face_->repaintDial(); });
    glide_->forward();
  }
  lastChange_ = dragging_ ? std::nullopt : std::optional<Millis>(now);
}

// ---- pointer ----

void KnobControl::cancelLongPress() { pressTimer_.reset(); }

void KnobControl::pointerDown(const QPointF& at, Qt::MouseButton button, bool fromMouse) {
  if (params_.onLongPress) {
    if (fromMouse && button == Qt::RightButton) {
      const auto onLongPress = params_.onLongPress;
      onLongPress();
      return;
    }
    if (!fromMouse) {
      pressOrigin_ = at;
      pressTimer_.reset();
      clock_ = ClockScope::of(this);
      pressTimer_ = std::make_unique<Timer>(*clock_);
      pressTimer_->start(kLongPress, [this] {
        pressTimer_.reset();
        pressOrigin_.reset();
        if (params_.onLongPress) {
          const auto onLongPress = params_.onLongPress;
          onLongPress();
        }
      });
    }
  }
  if (!params_.enabled || button != Qt::LeftButton) return;
  dragging_ = true;
  dragAcc_ = params_.value;
  dragLast_ = at;
}

void KnobControl::pointerMove(const QPointF& at, Qt::KeyboardModifiers modifiers, bool) {
  if (pressOrigin_ && QLineF(*pressOrigin_, at).length() > kLongPressSlop) cancelLongPress();
  if (!dragging_) return;
  const double dy = at.y() - dragLast_.y();
  dragLast_ = at;
  // Shift is read at every move, so the fine drag starts and ends mid-way.
  const double extent = modifiers.testFlag(Qt::ShiftModifier) ? kFineDragExtent : kDragExtent;
  dragAcc_ = dragLinearStep(params_.min, params_.max, dragAcc_, -dy, extent);
  // dragAcc_ stays unsnapped, so a slow drag builds up motion below one step.
  const double candidate = snapToStep(snapToGrid(params_.min, params_.step, dragAcc_), params_.step);
  if (candidate == params_.value) return;
  cancelLongPress();
  report(candidate);
}

void KnobControl::pointerUp() {
  cancelLongPress();
  pressOrigin_.reset();
  if (!dragging_) return;
  dragging_ = false;
  lastChange_.reset();
}

void KnobControl::wheel(int delta) {
  if (delta == 0) return;
  // One notch or one event of a touchpad is one step, whatever its size.
  const double candidate = nudge(params_.value, params_.step, delta > 0 ? 1 : -1, params_.min, params_.max);
  if (candidate == params_.value) return;
  lastChange_.reset();
  report(candidate);
}

void KnobControl::report(double value) {
  if (!params_.onChanged) return;
  const auto onChanged = params_.onChanged;
  onChanged(value);
}

// ---- typed entry ----

void KnobControl::startEdit() {
  if (!params_.enabled || editing_) return;
  controller_.setText(params_.display ? QString::fromStdString(params_.display->editText(params_.value))
                                      : knobPlainNumber(params_.value));
  controller_.selectAll();
  field_->setColor(qcolor(appTheme(this).screen.ink));
  editing_ = true;
  showReadout();
  field_->editor()->setFocus(Qt::OtherFocusReason);
}

void KnobControl::commit() {
  // Enter and then a press outside must not take the same text twice.
  if (!editing_) return;
  editing_ = false;
  lastChange_.reset();
  showReadout();
  std::optional<double> value;
  if (params_.display) {
    // The display's number is taken as the slider takes a typed number: limited, then snapped.
    const auto number = params_.display->parse(controller_.text().toStdString());
    if (number && !std::isnan(*number)) value = snapToStep(std::clamp(*number, params_.min, params_.max), params_.step);
  } else {
    value = parseSliderValue(controller_.text().toStdString(), params_.min, params_.max, params_.step);
  }
  // The same value again is reported too: the owner may have been showing another.
  if (value) report(*value);
}

void KnobControl::cancel() {
  if (!editing_) return;
  editing_ = false;
  showReadout();
}

bool KnobControl::event(QEvent* event) {
  if (event->type() == themeChangeEvent()) field_->setColor(qcolor(appTheme(this).screen.ink));
  return QWidget::event(event);
}

bool KnobControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_->editor() && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && editing_) {
    cancel();
    return true;
  }
  if ((watched == readoutBox_ || watched == readoutText_) && event->type() == QEvent::MouseButtonDblClick) {
    startEdit();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zumbralo
