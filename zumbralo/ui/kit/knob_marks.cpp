/*
 * Draws and runs the marks that sit around a knob: two scene chips, and a pedal ring with its
 * letter badge. KnobSceneChips hands the same scene data and callbacks to both chips, then scales
 * and places them to fit its own size. Each chip turns that data into text and colours, glides
 * between looks with a tween, and reports taps and clears through the callbacks. The chips'
 * shadows are painted by their parent, so every tween tick repaints both widgets. KnobPedalRing
 * takes over the child widget it is given, and stacks the ring below it and the badge above it.
 */
#include "zumbralo/ui/kit/knob_marks.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/knob_painter.h"
#include "zumbralo/ui/kit/tween.h"

namespace zumbralo {

using namespace std::chrono_literals;

namespace {

constexpr double kChipFont = 11;
constexpr double kChipPadX = 6;
constexpr double kChipPadY = 3;
constexpr double kChipGap = 4;
constexpr double kChipRadius = 5;
constexpr double kChipBorder = 1.2;
constexpr double kChipShadowBlur = 6;
constexpr Millis kChipLookChange{140};
const Colour kBadgeInk{0xFF120D20};

QFont chipFont() { return kitLabelFont(kChipFont, 600, 0.2); }

// Blends through 8-bit ARGB, so alpha glides along with the colour channels.
QColor mix(const QColor& a, const QColor& b, double t) {
  return qcolor(lerp(Colour(a.rgba()), Colour(b.rgba()), t));
}

// An event without a device counts as a mouse; anything else gets the press-and-hold path instead
// of the right click.
bool fromMouse(const QMouseEvent* event) {
  return event->pointingDevice() == nullptr || event->pointingDevice()->type() == QInputDevice::DeviceType::Mouse;
}

// An equals sign marks a scene without a value of its own: a shown 50 gives "SC2 =50", and "SC2
// 50" once the scene owns it. The last two arguments go in with one call, so a percent sign inside
// the value text is not taken for a placeholder.
QString chipText(int scene, const KnobScenes& scenes, const std::optional<KnobDisplay>& display) {
  const double shown = scenes.shown(scene);
  QString value;
  if (display && display->text) value = QString::fromStdString(display->text(shown));
  // Covers both a missing formatter and one that returns nothing.
  if (value.isEmpty()) value = knobPlainNumber(shown);
  return QString("SC%1 %2%3").arg(scene).arg(scenes.own(scene) ? "" : "=", value);
}

}  // namespace

QString knobPlainNumber(double value) {
  // Negative zero compares equal to 0, so this assignment drops its sign before formatting.
  if (value == 0) value = 0;  // no "-0"
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // whatever the locale: 0.1 gives "0.1".
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return {};
  return QString::fromLatin1(buf, end - buf);
}

// ---- scene chips ----

KnobSceneChip::KnobSceneChip(int scene, QWidget* parent)
    : QWidget(parent), scene_(scene), change_(std::make_unique<Tween>(kChipLookChange, Curve{}, 1.0)) {
  setObjectName(QString("scene-chip-%1").arg(scene));
  // The parent has to repaint too, because it paints this chip's shadow from the chip's current
  // look.
  change_->onTick([this] {
    update();
    if (parentWidget()) parentWidget()->update();
  });
}

KnobSceneChip::~KnobSceneChip() = default;

// Active wins over set, so an active chip looks the same with or without its own value. Only the
// active look has a visible shadow.
KnobSceneChip::Look KnobSceneChip::lookOf(Colour colour, bool active, bool set, const QColor& labelInk) {
  Look look;
  look.border = qcolorAt(colour, active ? 1.0 : set ? 0.75 : 0.4);
  if (active) {
    look.fill = qcolor(colour);
    look.text = qcolor(readableOn(colour, Colour(0xFF101318), kWhite));
    look.shadow = qcolorAt(colour, 0.45);
  } else if (set) {
    look.fill = qcolorAt(lerp(colour, kBlack, 0.45), 0.55);
    look.text = qcolor(lerp(colour, kWhite, 0.28));
    look.shadow = Qt::transparent;
  } else {
    look.fill = qcolorAt(colour, 0.07);
    look.text = labelInk;
    look.text.setAlphaF(labelInk.alphaF() * 0.75);
    look.shadow = Qt::transparent;
  }
  return look;
}

void KnobSceneChip::set(const KnobScenes& scenes, const std::optional<KnobDisplay>& display,
                        std::function<void(int)> onTap, std::function<void(int)> onClear) {
  const QString text = chipText(scene_, scenes, display);
  // The natural size depends on the text, so the layout is told only when the text differs.
  if (text != text_) {
    text_ = text;
    updateGeometry();
  }
  set_ = scenes.own(scene_).has_value();
  // While the scenes are stale no chip counts as active, whichever scene is named.
  active_ = scene_ == scenes.active && !scenes.stale;
  onTap_ = std::move(onTap);
  onClear_ = std::move(onClear);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  colour_ = sceneColour(scene_, scenes.stale);
  const Look next = lookNow();
  if (next != to_) {
    // The border colour stays invalid until the first look is stored, so a new chip appears in its
    // final colours rather than gliding from nothing.
    const bool first = !to_.border.isValid();
    // look() must be read before to_ and the tween change: a glide that is interrupted then
    // carries on from the blended colours on screen.
    from_ = first ? next : look();
    to_ = next;
    change_->jumpTo(0);
    if (first) {
      change_->jumpTo(1);
    } else {
      change_->animateTo(1, ClockScope::of(this));
    }
  }
  update();
}

// Reads the theme at each call, so the result can differ from to_ without any new call of set.
KnobSceneChip::Look KnobSceneChip::lookNow() const {
  return lookOf(colour_, active_, set_, qcolor(appTheme(this).labelInk));
}

KnobSceneChip::Look KnobSceneChip::look() const {
  const double t = change_->value();
  if (t >= 1) return to_;
  if (t <= 0) return from_;
  return {mix(from_.border, to_.border, t), mix(from_.fill, to_.fill, t), mix(from_.text, to_.text, t),
          mix(from_.shadow, to_.shadow, t)};
}

// The size before scaling; the parent lays the chips out from it and paintEvent draws in the same
// units.
QSizeF KnobSceneChip::naturalSize() const {
  const QFontMetricsF metrics(chipFont());
  return {std::ceil(metrics.horizontalAdvance(text_) + 2 * kChipPadX),
          std::ceil(metrics.height() + 2 * kChipPadY)};
}

void KnobSceneChip::setScale(double scale) {
  scale_ = scale;
  update();
}

void KnobSceneChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(scale_, scale_);
  // If the look has changed since set, as the label ink may with the theme, it is adopted at once.
  // A running glide is left to finish.
  if (lookNow() != to_ && !change_->isAnimating()) from_ = to_ = lookNow();
  const Look now = look();
  // Inset by half the border, 0.6, so the stroke stays inside the widget instead of being clipped.
  const QRectF box = QRectF(QPointF(0, 0), naturalSize()).adjusted(kChipBorder / 2, kChipBorder / 2, -kChipBorder / 2,
                                                                   -kChipBorder / 2);
  p.setPen(QPen(now.border, kChipBorder));
  p.setBrush(now.fill);
  p.drawRoundedRect(box, kChipRadius, kChipRadius);
  p.setPen(now.text);
  p.setFont(chipFont());
  p.drawText(QRectF(QPointF(0, 0), naturalSize()), Qt::AlignCenter, text_);
}

// Does nothing for a scene without its own value. The callback is copied first because it may lead
// back to set, which replaces onClear_ while it would still be running.
void KnobSceneChip::clear() {
  if (onClear_ && set_) {
    const auto onClear = onClear_;
    onClear(scene_);
  }
}

void KnobSceneChip::mousePressEvent(QMouseEvent* event) {
  held_ = false;
  // The old timer goes before clock_ is replaced below, since it was built on that clock.
  hold_.reset();
  if (fromMouse(event)) {
    if (event->button() == Qt::RightButton) {
      held_ = true;  // the release is no tap
      clear();
    }
  } else {
    clock_ = ClockScope::of(this);
    hold_ = std::make_unique<Timer>(*clock_);
    hold_->start(Millis(QGuiApplication::styleHints()->mousePressAndHoldInterval()), [this] {
      // Set before clearing, so that the release ending this hold is not also taken as a tap.
      held_ = true;
      clear();
    });
  }
  event->accept();
}

void KnobSceneChip::mouseMoveEvent(QMouseEvent* event) {
  // Leaving the chip ends the hold for good; coming back does not restart it, though a release
  // inside still counts as a tap.
  if (!rect().contains(event->position().toPoint())) hold_.reset();
  event->accept();
}

void KnobSceneChip::mouseReleaseEvent(QMouseEvent* event) {
  hold_.reset();
  const bool tap = !held_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  held_ = false;
  if (tap && onTap_) {
    // Copied for the same reason as in clear: the tap may replace onTap_ during the call.
    const auto onTap = onTap_;
    onTap(scene_);
  }
  event->accept();
}

KnobSceneChips::KnobSceneChips(Params params, QWidget* parent)
    : QWidget(parent), one_(new KnobSceneChip(1, this)), two_(new KnobSceneChip(2, this)) {
  setParams(std::move(params));
}

void KnobSceneChips::setParams(Params params) {
  params_ = std::move(params);
  one_->set(params_.scenes, params_.display, params_.onTap, params_.onClear);
  two_->set(params_.scenes, params_.display, params_.onTap, params_.onClear);
  updateGeometry();
  // New text can change the chips' widths while this widget keeps its size, so no resize event
  // would place them again.
  place();
  update();
}

QSize KnobSceneChips::sizeHint() const {
  const QSizeF a = one_->naturalSize(), b = two_->naturalSize();
  // Both natural sizes are whole numbers and the gap is 4, so the conversion loses nothing.
  return QSizeF(a.width() + kChipGap + b.width(), std::max(a.height(), b.height())).toSize();
}

// Shrinks the pair to fit but never enlarges it, centres it across and rests it on the bottom
// edge. A natural 100 x 20 in an 80 x 30 widget gives scale min(1, 0.8, 1.5) = 0.8, left 0 and top
// 30 - 16 = 14.
void KnobSceneChips::place() {
  const QSizeF a = one_->naturalSize(), b = two_->naturalSize();
  const QSizeF natural(a.width() + kChipGap + b.width(), std::max(a.height(), b.height()));
  const double scale = std::min({1.0, width() / natural.width(), height() / natural.height()});
  const double left = (width() - natural.width() * scale) / 2;
  const double top = height() - natural.height() * scale;
  auto put = [scale](KnobSceneChip* chip, double x, double y, QSizeF size) {
    // Rounds outwards to whole pixels, so the scaled chip is not cut off at its edges.
    chip->setGeometry(QRectF(x, y, size.width() * scale, size.height() * scale).toAlignedRect());
    chip->setScale(scale);
  };
  put(one_, left, top + (natural.height() - a.height()) * scale, a);
  put(two_, left + (a.width() + kChipGap) * scale, top + (natural.height() - b.height()) * scale, b);
}

bool KnobSceneChips::event(QEvent* event) {
  // Passing the parameters again makes the chips work out their looks from the new theme and glide
  // to them. The argument is a copy, so moving it back into params_ is sound.
  if (event->type() == themeChangeEvent()) setParams(params_);
  return QWidget::event(event);
}

void KnobSceneChips::resizeEvent(QResizeEvent*) { place(); }

void KnobSceneChips::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  for (KnobSceneChip* chip : {one_, two_}) {
    const QColor shadow = chip->look().shadow;
    if (shadow.alpha() == 0) continue;
    const QRectF box = QRectF(chip->geometry());
    const QString key = QString("%1/%2/%3x%4").arg(shadow.rgba(), 0, 16).arg(box.x()).arg(box.width()).arg(box.height());
    // The key holds the shadow colour, so a glide adds new entries as it runs; emptying the store
    // past eight keeps it small.
    if (shadows_.size() > 8) shadows_.clear();
    shadows_.paint(p, box, sigmaOfBlurRadius(kChipShadowBlur), key, [&](QPainter& q) {
      q.setPen(Qt::NoPen);
      q.setBrush(shadow);
      q.drawRoundedRect(box, kChipRadius, kChipRadius);
    });
  }
}

// ---- pedal ring ----

namespace {

class PedalRingView : public QWidget {
 public:
  PedalRingView(Colour colour, bool pending, QWidget* parent) : QWidget(parent), colour_(colour), pending_(pending) {
    setObjectName("knob-pedal-ring");
    // The ring spans the whole mark, so it must let the mouse through to what lies around it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    constexpr double width = 3.5;
    p.setPen(QPen(qcolorAt(colour_, pending_ ? 0.6 : 1.0), width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2));
  }

 private:
  Colour colour_;
  bool pending_;
};

class PedalBadge : public QWidget {
 public:
  // Created without a parent, so that the mark's wrap can put it inside another widget first.
  PedalBadge(Colour colour, QString letter, std::function<void()> onTap)
      : colour_(colour), letter_(std::move(letter)), onTap_(std::move(onTap)) {
    setObjectName("knob-pedal-badge");
    setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double b = std::min(width(), height());
    p.setPen(QPen(qcolor(kBadgeInk), 1.5));
    p.setBrush(qcolor(colour_));
    p.drawEllipse(QRectF(0.75, 0.75, b - 1.5, b - 1.5));
    QFont font = kitFont(0.58 * b, QFont::Black);
    p.setFont(font);
    p.setPen(qcolor(kBadgeInk));
    p.drawText(QRectF(0, 0, b, b), Qt::AlignCenter, letter_);
  }
  // An accepted press does not travel on to the parent widget.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
      const auto onTap = onTap_;
      onTap();
    }
    event->accept();
  }

 private:
  Colour colour_;
  QString letter_;
  std::function<void()> onTap_;
};

}  // namespace

// Callbacks are compared only by presence, as two std::function objects cannot be compared.
// Swapping one tap action for another still matches; gaining or losing one does not, because the
// badge's cursor and wrapping are settled at construction.
bool KnobPedalRing::shows(const KnobPedalMark& mark, double size, bool hasScenes) const {
  return mark.colour == mark_.colour && mark.letter == mark_.letter && mark.pending == mark_.pending &&
         static_cast<bool>(mark.onTap) == static_cast<bool>(mark_.onTap) &&
         static_cast<bool>(mark.wrap) == static_cast<bool>(mark_.wrap) && size == size_ && hasScenes == hasScenes_;
}

// The badge reads onTap from here at each tap, so a new action works at once. A new wrap does not
// rewrap the badge already shown.
void KnobPedalRing::setActions(const KnobPedalMark& mark) {
  mark_.onTap = mark.onTap;
  mark_.wrap = mark.wrap;
}

// A fifth of the dial within limits: 64 gives 12.8, raised to 18; 100 gives 20; 200 gives 40,
// lowered to 26.
double KnobPedalRing::badgeSize(double size) { return std::clamp(0.2 * size, 18.0, 26.0); }

KnobPedalRing::KnobPedalRing(KnobPedalMark mark, double size, bool hasScenes, QWidget* child, QWidget* parent)
    : QWidget(parent), mark_(std::move(mark)), size_(size), hasScenes_(hasScenes), child_(child) {
  setObjectName("knob-pedal-mark");
  const int edge = static_cast<int>(std::lround(size));
  resize(edge + 2 * kMargin, edge + 2 * kMargin);
  // With scenes there is no ring, only the badge. Made before the child is adopted, the ring stays
  // beneath it.
  if (!hasScenes) new PedalRingView(mark_.colour, mark_.pending, this);
  if (auto* ring = findChild<QWidget*>("knob-pedal-ring", Qt::FindDirectChildrenOnly)) ring->setGeometry(rect());
  child_->setParent(this);
  child_->setGeometry(kMargin, kMargin, edge, edge);
  // setParent hides a widget, so it has to be shown again.
  child_->show();
  const double b = badgeSize(size);
  std::function<void()> onTap;
  if (!mark_.pending && mark_.onTap) {
    // Read at the tap: the owner passes new actions with every value.
    onTap = [this] {
      if (const auto tap = mark_.onTap) tap();
    };
  }
  auto* badge = new PedalBadge(mark_.colour, mark_.letter, std::move(onTap));
  badge_ = badge;
  // Centred across the dial, with its lower edge one pixel below the dial's: for size 100 the
  // badge is 20 wide and starts 40 across and 81 down from the margin.
  const QRectF place(kMargin + (size - b) / 2, kMargin + size - b + 1, b, b);
  // Sized before wrapping, so wrap receives a badge that already has its final size.
  badge->resize(place.size().toSize());
  QWidget* shown = badge;
  // A pending badge has no tap action, is not wrapped and lets the mouse through.
  if (mark_.pending) {
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
  } else if (mark_.wrap) {
    shown = mark_.wrap(badge);
  }
  shown->setParent(this);
  shown->setGeometry(place.toAlignedRect());
  shown->show();
}

}  // namespace zumbralo
