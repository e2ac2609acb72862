/*
 * Draws the EXP pedals around the module editor's knobs and turns drags, taps and long presses on
 * them into assignments. The dock listens to the providers and hands each of its four chips a
 * fresh set of parameters; a chip redraws only when they differ. A drag from a chip or from a
 * knob's badge carries the EXP index to a knob target, whose drop writes the assignment through
 * the pedals controller; the targets and the dock then follow the changed state. A drag can run a
 * nested event loop in which widgets are replaced, so code after it checks that its widget still
 * exists, and replaced widgets go through deleteLater.
 */
#include "zumbralo/ui/qor/qor_midi_pedals_ui.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/ui/qor/qor_pedal_painters.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_pedals.h"
#include "zumbralo/theme/colour.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/tween.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

constexpr int kWahEffect = 122;
// Indexed by slot 0..9, so the order is fixed: slots 1 and 6, which qorIsWahBlock tests, are FX1
// and FX2 here.
constexpr const char* const kTargetLabels[] = {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB", "CLONE"};

// The one starter shared by all drags, built on first use. It starts out empty, and empty means
// Qt's own drag.
QorPedalDragStarter& customStarter() {
  static QorPedalDragStarter starter;
  return starter;
}

// Sees an Esc during Qt's drag, which ends the drag like a drop that nothing takes.
class EscapeWatch final : public QObject {
 public:
  bool seen = false;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) seen = true;
    // Never swallows the key: the Esc must still reach the drag's own filter, which is what ends
    // the drag.
    return false;
  }
};

// Runs Qt's drag and blocks in exec until it ends. The QDrag must live on the heap, since Qt
// deletes it itself, and it takes over the mime data.
QorPedalDragEnd qtDrag(const QorPedalDragStart& start) {
  auto* drag = new QDrag(start.source);
  drag->setMimeData(qorPedalDragData(start.drag));
  drag->setPixmap(start.picture);
  drag->setHotSpot(start.hotSpot);
  EscapeWatch escape;
  // The drag's own filter goes on the application once it runs; ours, installed then, sees the
  // keys first.
  QObject::connect(drag, &QDrag::targetChanged, &escape, [&escape] { qApp->installEventFilter(&escape); },
                   Qt::SingleShotConnection);
  const Qt::DropAction action = drag->exec(Qt::MoveAction);
  // Harmless when the drag never met a target and the filter was therefore never installed.
  qApp->removeEventFilter(&escape);
  // A cancelled drag and one that nothing takes both come back as IgnoreAction. Only the Esc seen
  // on the way tells them apart, and the badge needs the difference: one keeps the EXP, the other
  // clears it.
  if (action != Qt::IgnoreAction) return QorPedalDragEnd::dropped;
  return escape.seen ? QorPedalDragEnd::cancelled : QorPedalDragEnd::nowhere;
}

std::optional<std::int64_t> selectedEffect(ProviderContainer& c, int slot) {
  const SelectedEffects selected = c.read(currentSelectedEffectsProvider);
  // The pointer is into the local copy, so the id is copied out before that copy goes.
  const std::int64_t* id = selected.find(slot);
  return id ? std::optional<std::int64_t>(*id) : std::nullopt;
}

QString triggersJoined(const std::vector<QString>& triggers) {
  QStringList list;
  for (const QString& t : triggers) list << t;
  return list.join(QStringLiteral(" / "));
}

// Draws a drag picture from a temporary icon. It is always drawn as assigned and without a live
// level, and it does not take on the fade of the chip or badge being dragged.
QPixmap pictureOf(int exp, double size, std::optional<QString> tag, QWidget* themed) {
  auto* icon = new QorPedalIcon({.exp = exp, .size = size, .tag = std::move(tag), .assigned = true});
  // The picture takes the theme of the view the drag leaves.
  icon->setParent(themed);
  // Kept hidden so that it never flashes up in the view; grab renders a hidden widget too. No
  // layout sizes it, hence the explicit resize.
  icon->hide();
  icon->resize(icon->sizeHint());
  QPixmap picture = icon->grab();
  icon->deleteLater();
  return picture;
}

void openEditorLater(ProviderContainer& c, QWidget* context, int exp) {
  detach(showQorPedalEditor(c, context, exp), "EXP A–D editor");
}

// The badge on a driven knob made draggable: a drag that nothing takes clears the EXP.
class BadgeDrag final : public QWidget {
 public:
  // Becomes the badge's parent and takes its size. With the badge at 0,0 the positions it reports
  // are also positions in this widget, so the press point can serve as the drag's hot spot.
  BadgeDrag(ProviderContainer& container, int exp, QWidget* badge) : container_(container), exp_(exp), badge_(badge) {
    setObjectName(QStringLiteral("qor-pedal-badge-drag-%1").arg(exp));
    badge->setParent(this);
    badge->move(0, 0);
    resize(badge->size());
    // Watching the badge instead of covering it leaves its own handling of taps in place.
    badge->installEventFilter(this);
    badge->setCursor(Qt::OpenHandCursor);
  }

  // Fades the badge for the length of the drag and clears the EXP if the drag ends nowhere. A drop
  // was already handled by the knob that took it, and a cancelled drag changes nothing.
  void beginDrag(QPoint at) {
    QPointer<BadgeDrag> self(this);
    auto* fade = new QGraphicsOpacityEffect(badge_);
    fade->setOpacity(0.3);
    badge_->setGraphicsEffect(fade);
    const QPixmap picture = pictureOf(exp_, 64, std::nullopt, this);
    // Copied to locals because the drag may end with this widget gone, while the assignment below
    // still has to be cleared. For the same reason the badge is touched only while self holds.
    ProviderContainer& c = container_;
    const int exp = exp_;
    const QorPedalDragEnd end = startQorPedalDrag({.source = this, .drag = {exp}, .picture = picture, .hotSpot = at});
    if (self) badge_->setGraphicsEffect(nullptr);
    if (end == QorPedalDragEnd::nowhere) c.notifier(qorPedalsProvider).assign(exp, std::nullopt);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != badge_) return false;
    if (event->type() == QEvent::MouseButtonPress) {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton) pressedAt_ = e->position().toPoint();
    } else if (event->type() == QEvent::MouseMove && pressedAt_) {
      auto* e = static_cast<QMouseEvent*>(event);
      // The distance is the horizontal plus the vertical travel: with a start distance of 10, a
      // move of 6 right and 4 down starts the drag.
      if ((e->position().toPoint() - *pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
        const QPoint at = *pressedAt_;
        // Cleared before the drag runs, so that further moves do not start a second one. After
        // beginDrag no member may be read, since this widget can be gone by then.
        pressedAt_.reset();
        beginDrag(at);
        return true;
      }
    } else if (event->type() == QEvent::MouseButtonRelease) {
      pressedAt_.reset();
    }
    // Presses, releases and short moves go on to the badge, so a press without a drag still counts
    // as its tap.
    return false;
  }

 private:
  ProviderContainer& container_;
  int exp_;
  QWidget* badge_;
  std::optional<QPoint> pressedAt_;
};

// A tap area: an outlined rounded box in the EXP's colour with its text.
class WahButton final : public QWidget {
 public:
  WahButton(int exp, std::function<void()> onTap) : exp_(exp), onTap_(std::move(onTap)) {
    setObjectName("qor-pedal-wah-button");
    setCursor(Qt::PointingHandCursor);
    text_ = QStringLiteral("Wah pedal: EXP ") + qorPedalLetter(exp);
    const QFontMetricsF metrics(kitFont(10, 700));
    // The width is the text's advance plus 10 on each side, rounded up so that the last letter is
    // not cut.
    setFixedSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + 20)), 24);
    setAccessibleName(text_);
  }
  QString text() const { return text_; }
  void tap() {
    // Calls a copy, which stays alive whatever the call does to the button: the assignment it
    // makes can lead the dock to replace the button.
    if (const auto fn = onTap_) fn();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = qcolor(qorPedalColor(appTheme(this), exp_));
    p.setPen(QPen(colour, 1.4));
    p.setBrush(Qt::NoBrush);
    // Inset by half the 1.4 pen, so that the whole outline falls inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.7, 0.7, -0.7, -0.7), 8, 8);
    p.setFont(kitFont(10, 700));
    p.drawText(QRectF(rect()), Qt::AlignCenter, text_);
  }
  void mousePressEvent(QMouseEvent* event) override { takeClickPress(event); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Letting go outside the button gives up the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
  }

 private:
  int exp_;
  std::function<void()> onTap_;
  QString text_;
};

}  // namespace

// ---- drags ----

QMimeData* qorPedalDragData(QorPedalDrag drag) {
  auto* data = new QMimeData;
  // The index travels as decimal text: index 2 is the single character "2", which qorPedalDragOf
  // parses back.
  data->setData(kQorPedalDragMime, QByteArray::number(drag.exp));
  return data;
}

std::optional<QorPedalDrag> qorPedalDragOf(const QMimeData* data) {
  if (!data || !data->hasFormat(kQorPedalDragMime)) return std::nullopt;
  bool ok = false;
  const int exp = data->data(kQorPedalDragMime).toInt(&ok);
  // Empty or non-numeric bytes leave ok false. The range check lets the receivers use the index
  // without checking it again.
  if (!ok || exp < 0 || exp > 3) return std::nullopt;
  return QorPedalDrag{exp};
}

QorPedalDragEnd startQorPedalDrag(const QorPedalDragStart& start) {
  // Runs a copy of the starter, so a starter may replace itself through setQorPedalDragStarter
  // while it is running.
  if (const QorPedalDragStarter starter = customStarter()) return starter(start);
  return qtDrag(start);
}

QorPedalDragStarter setQorPedalDragStarter(QorPedalDragStarter starter) {
  return std::exchange(customStarter(), std::move(starter));
}

// ---- naming ----

QString qorPedalTargetLabel(ProviderContainer& c, const QorPedalAssign& assign) {
  // The clamp only keeps the label lookup inside the table; the effect is looked up with the slot
  // as given.
  const int slot = std::clamp(assign.slot, 0, 9);
  const QString block = QString::fromLatin1(kTargetLabels[slot]);
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  if (assets) {
    if (const std::optional<std::int64_t> id = selectedEffect(c, assign.slot)) {
      if (const EffectDefinition* effect = assets->library.find(*id)) {
        for (const EffectParameter& p : effect->alg) {
          if (p.algId == assign.knob) return block + ' ' + QString::fromStdString(p.name);
        }
      }
    }
  }
  // Reached when the assets are not loaded, the slot has no effect selected, or the effect has no
  // parameter with this alg id. Knobs count from 0 but are shown from 1, so slot 1 with knob 2
  // reads "FX1 #3".
  return block + QStringLiteral(" #") + QString::number(assign.knob + 1);
}

int qorRoundPercent(double percent) {
  // A percent of 0..100 carries about 14 exact digits after the point; one part in 10^9 more
  // reaches a half that is meant but never touches a value that is not.
  return static_cast<int>(std::round(percent + std::copysign(1e-9, percent)));
}

QorPedalAssign qorNewAssign(int slot, int knob, double value, const std::optional<QorPedalAssign>& previous) {
  if (previous) {
    // An EXP that already drove something keeps its mode and its Min and Max; only the place it
    // points to changes.
    QorPedalAssign moved = *previous;
    moved.slot = slot;
    moved.knob = knob;
    return moved;
  }
  // A value of 0.145 gives centre 15 and the range 0..40, the lower end being cut from -10; 0.9
  // gives 90 and the range 65..100. Near an end the range is therefore narrower than 50.
  const int centre = qorRoundPercent(std::clamp(value, 0.0, 1.0) * 100);
  return {.slot = slot,
          .knob = knob,
          .mode = QorPedalMode::continuous,
          .min = std::clamp(centre - 25, 0, 100),
          .max = std::clamp(centre + 25, 0, 100)};
}

QorPedalAssign qorWahAssign(int slot) {
  return {.slot = slot, .knob = 0, .mode = QorPedalMode::continuous, .min = 0, .max = 100};
}

bool qorIsWahBlock(ProviderContainer& c, int slot) {
  // With no effect selected the optional is empty, which compares unequal to the number, so the
  // answer is false.
  return (slot == 1 || slot == 6) && selectedEffect(c, slot) == kWahEffect;
}

std::optional<KnobPedalMark> qorPedalMarkFor(ProviderContainer& c, QWidget* context, int slot, int knob,
                                             std::optional<int> hovering) {
  const AppTheme& theme = appTheme(context);
  // The preview wins over the EXP that drives the knob now. It has no tap and no wrap, so it can
  // be neither opened nor dragged.
  if (hovering) {
    return KnobPedalMark{.colour = qorPedalColor(theme, *hovering), .letter = qorPedalLetter(*hovering), .pending = true};
  }
  const std::optional<int> exp = c.read(qorPedalsProvider).pedalAt(slot, knob);
  if (!exp) return std::nullopt;
  const int e = *exp;
  // The mark can outlive the widget it was made for, so the tap holds a guarded pointer. The
  // container is held by reference and must outlive the mark.
  QPointer<QWidget> where(context);
  return KnobPedalMark{.colour = qorPedalColor(theme, e),
                       .letter = qorPedalLetter(e),
                       .pending = false,
                       .onTap = [&c, where, e] { openEditorLater(c, where, e); },
                       .wrap = [&c, e](QWidget* badge) -> QWidget* { return new BadgeDrag(c, e, badge); }};
}

// ---- the chip ----

QorPedalChip::QorPedalChip(ProviderContainer& container, Params params, QWidget* parent)
    : QWidget(parent), container_(container), params_(std::move(params)), glowTween_(std::make_unique<Tween>(Millis(180))) {
  setObjectName(QStringLiteral("qor-pedal-chip-%1").arg(params_.exp));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(4);
  pedalBox_ = new QWidget;
  pedalBox_->setObjectName(QStringLiteral("qor-pedal-chip-pedal-%1").arg(params_.exp));
  column_->addWidget(pedalBox_, 0, Qt::AlignHCenter);
  target_ = new KitText({.font = kitFont(10, 500), .maxLines = 1, .align = Qt::AlignHCenter});
  target_->setObjectName(QStringLiteral("qor-pedal-chip-target-%1").arg(params_.exp));
  column_->addWidget(target_, 0, Qt::AlignHCenter);
  // The glow's effect is there only while it shows: a widget under an effect is painted through
  // it, and inside the scaled page that leaves the pedal undrawn.
  glowTween_->onTick([this] {
    const double glow = glowTween_->value();
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(pedalBox_->graphicsEffect());
    // At 0 the effect is taken off, which also deletes it; the next tick above 0 makes a new one.
    if (glow <= 0) {
      if (shadow) pedalBox_->setGraphicsEffect(nullptr);
      return;
    }
    if (!shadow) {
      shadow = new QGraphicsDropShadowEffect(pedalBox_);
      shadow->setOffset(0, 0);
      shadow->setBlurRadius(10);
      pedalBox_->setGraphicsEffect(shadow);
    }
    QColor c = qcolor(qorPedalColor(appTheme(this), params_.exp));
    // The glow is at most 55 % opaque, so halfway through the tween its alpha is 0.275.
    c.setAlphaF(0.55 * glow);
    shadow->setColor(c);
  });
  bindProvider(this, container_, qorExpJackDrivesPedalAProvider, [this](const bool&) { rebuild(); }, false);
  // The glow follows the monitor's moved set directly. It does not pass through the dock's
  // parameters, so a change of glow does not rebuild the chip.
  bindProvider(this, container_, qorMidiMonitorProvider, [this](const QorMidiMonitorState& s) {
    setGlow(s.moved.count(params_.exp) != 0);
  });
  rebuild();
}

QorPedalChip::~QorPedalChip() = default;

void QorPedalChip::set(Params params) {
  // The dock sets all four chips on every refresh. Without this check each live message would
  // replace the icons of the chips that did not move as well.
  if (params == params_) return;
  params_ = std::move(params);
  rebuild();
}

void QorPedalChip::setGlow(bool on) {
  if (on == glow_) return;
  // Flips at once, while the drawn glow still runs towards it: glowing() tells the goal, not what
  // is on the screen.
  glow_ = on;
  glowTween_->animateTo(on ? 1 : 0, ClockScope::of(this));
}

// Brings the whole chip in line with params_, the jack provider and dragging_. The icon and the
// jack mark are replaced, while the box, the label and the fade are changed in place.
void QorPedalChip::rebuild() {
  jack_ = params_.exp == 0 && container_.read(qorExpJackDrivesPedalAProvider);
  const bool assigned = params_.assign.has_value();
  const bool continuous = assigned && params_.assign->mode == QorPedalMode::continuous;
  std::optional<double> level;
  bool on = false;
  // A continuous pedal shows a level and the other modes show on or off. Without a live value the
  // level stays empty and the switch reads as off.
  if (continuous && params_.live) level = params_.live->position;
  if (assigned && !continuous) on = params_.live ? params_.live->on : false;
  if (icon_) {
    // deleteLater removes it only once control is back in the event loop, so it is hidden now to
    // keep the old and new icons from showing together.
    icon_->hide();
    icon_->deleteLater();
  }
  if (jackMark_) {
    jackMark_->hide();
    jackMark_->deleteLater();
    jackMark_ = nullptr;
  }
  icon_ = new QorPedalIcon({.exp = params_.exp,
                            .size = params_.pedalSize,
                            .tag = params_.trigger.value_or(QStringLiteral("—")),
                            .assigned = assigned,
                            .level = level,
                            .on = on},
                           pedalBox_);
  icon_->setObjectName(QStringLiteral("qor-pedal-chip-icon-%1").arg(params_.exp));
  const QSize iconSize = icon_->sizeHint();
  icon_->resize(iconSize);
  icon_->move(0, 0);
  // The box has no layout, and a child added to a parent already on screen stays hidden until it
  // is shown.
  icon_->show();
  int boxWidth = iconSize.width();
  if (jack_) {
    auto* mark = new QorJackMark(params_.exp, QStringLiteral("qor-pedal-jack"));
    mark->setParent(pedalBox_);
    const QRectF drawing = icon_->drawingRect();
    // The mark ends 6 to the right of the drawn pedal and shares its bottom edge. With the
    // drawing's right edge at 50 and a mark 14 wide, it starts at 42 and ends at 56; the box grows
    // if that is beyond the icon.
    mark->move(static_cast<int>(drawing.right() + 6 - mark->width()), static_cast<int>(drawing.bottom() - mark->height()));
    boxWidth = std::max(boxWidth, mark->x() + mark->width());
    mark->show();
    jackMark_ = mark;
  }
  pedalBox_->setFixedSize(boxWidth, iconSize.height());

  const QString targetText = assigned ? qorPedalTargetLabel(container_, *params_.assign) : QStringLiteral("free");
  target_->setText(targetText);
  target_->setInk(assigned ? KitText::Ink([](const AppTheme& t) { return qcolor(t.ink); })
                           : KitText::Ink([](const AppTheme& t) { return qcolor(t.inkMuted); }));
  // Set by the pedal's size and not by the text, 90 for a pedal of 66 and 82 for 58, so a long
  // target name cannot push the chips apart.
  target_->setFixedWidth(static_cast<int>(params_.pedalSize + 24));

  QString label = QStringLiteral("EXP ") + qorPedalLetter(params_.exp);
  if (!params_.triggers.empty()) label += QStringLiteral(", ") + triggersJoined(params_.triggers);
  if (jack_) label += QStringLiteral(", EXP jack");
  label += QStringLiteral(", ") + targetText;
  // The screen reader's text joins the parts that apply: EXP A with no trigger, on the jack and
  // unassigned, reads "EXP A, EXP jack, free". It names all the triggers, while the icon's tag
  // shows just one.
  setAccessibleName(label);

  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
  // One effect serves two cases, and dragging wins: 0.35 while the chip is being dragged, 0.5
  // while it cannot be edited. It is removed when neither holds.
  if (!params_.canEdit || dragging_) {
    if (!fade) {
      fade = new QGraphicsOpacityEffect(this);
      setGraphicsEffect(fade);
    }
    fade->setOpacity(dragging_ ? 0.35 : 0.5);
  } else if (fade) {
    setGraphicsEffect(nullptr);
  }
  setCursor(params_.canEdit ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void QorPedalChip::beginDrag(QPoint grabbedAt) {
  if (!params_.canEdit) return;
  QPointer<QorPedalChip> self(this);
  // Held in a member because the dock may refresh during the drag: a rebuild then keeps the fade.
  dragging_ = true;
  rebuild();
  const QPixmap picture = pictureOf(params_.exp, params_.pedalSize, params_.trigger, this);
  (void)startQorPedalDrag({.source = this, .drag = {params_.exp}, .picture = picture, .hotSpot = grabbedAt});
  // The chip may have been destroyed during the drag, and then no member may be touched.
  if (!self) return;
  dragging_ = false;
  rebuild();
}

void QorPedalChip::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressedAt_ = event->position().toPoint();
  // Accepting the press makes this widget receive the moves and the release that follow.
  event->accept();
}

void QorPedalChip::mouseMoveEvent(QMouseEvent* event) {
  if (!pressedAt_ || !params_.canEdit) return;
  if ((event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
  const QPoint at = *pressedAt_;
  // Cleared before the drag, so that a release arriving afterwards is not taken for a tap.
  pressedAt_.reset();
  beginDrag(at);
}

void QorPedalChip::mouseReleaseEvent(QMouseEvent* event) {
  const bool tap = pressedAt_.has_value() && rect().contains(event->position().toPoint());
  pressedAt_.reset();
  // A tap on a free chip does nothing, as there is no assignment for the editor to show.
  if (tap && params_.canEdit && params_.assign) openEditorLater(container_, this, params_.exp);
}

// ---- the dock ----

QorPedalDock::QorPedalDock(ProviderContainer& container, bool compact, int slot, QWidget* parent)
    : QWidget(parent), container_(container), compact_(compact), slot_(slot) {
  // Builds the fixed parts once and fills them in refresh(). The slot matters only for the wah
  // row; the chips show the same four EXPs on every block.
  setObjectName(QStringLiteral("qor-pedal-dock"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 6, 0, 6);
  column->setSpacing(4);
  auto* caption = new KitText({.spans = {{QStringLiteral("EXP A–D")}},
                               .font = kitFont(11, 500),
                               .ink = [](const AppTheme& t) { return qcolor(t.labelInk); },
                               .maxLines = 1,
                               .align = Qt::AlignHCenter});
  caption->setObjectName("qor-pedal-dock-caption");
  column->addWidget(caption);
  blocked_ = new KitText({.font = kitFont(10, 400),
                          .ink = [](const AppTheme& t) { return qcolor(t.inkMuted); },
                          .align = Qt::AlignHCenter});
  blocked_->setObjectName("qor-pedal-dock-blocked");
  column->addWidget(blocked_);
  wahRow_ = new QWidget;
  wahRow_->setObjectName("qor-pedal-dock-wah");
  auto* wahColumn = new QVBoxLayout(wahRow_);
  wahColumn->setContentsMargins(0, 0, 0, 0);
  wahColumn->setSpacing(4);
  wahHint_ = new KitText({.spans = {{QStringLiteral(
                              "C-Wah: put an EXP pedal on Range, the wah position (heel 420 Hz, toe 2.1 kHz)")}},
                          .font = kitFont(10, 400),
                          .ink = [](const AppTheme& t) { return qcolor(t.inkMuted); },
                          .align = Qt::AlignHCenter});
  wahHint_->setObjectName("qor-pedal-dock-wah-hint");
  wahColumn->addWidget(wahHint_);
  wahLine_ = new QHBoxLayout;
  wahLine_->setContentsMargins(0, 0, 0, 0);
  wahColumn->addLayout(wahLine_);
  column->addWidget(wahRow_);
  // Centred, and wrapping onto further rows where the dock is narrow.
  auto* chipsRow = new QWidget;
  chipsRow->setObjectName("qor-pedal-dock-chips");
  auto* chipsLine = new WrapLayout(chipsRow, compact ? 4 : 8, 6);
  for (int exp = 0; exp < 4; ++exp) {
    auto* chip = new QorPedalChip(container_, {.exp = exp, .pedalSize = compact ? 58.0 : 66.0});
    // Order matters: the position in chips_ is the EXP index, which chip() and refresh() rely on.
    chips_.push_back(chip);
    chipsLine->addWidget(chip);
  }
  column->addWidget(chipsRow);

  const auto again = [this](const auto&) { refresh(); };
  bindProvider(this, container_, qorMidiPedalsSupportedProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, container_, qorPedalsProvider, std::function<void(const QorPedalsState&)>(again), false);
  bindProvider(this, container_, qorPedalTriggersProvider, std::function<void(const QorPedalTriggers&)>(again), false);
  bindProvider(this, container_, qorPedalsBlockedProvider,
               std::function<void(const std::optional<std::string>&)>(again), false);
  // The effect in a slot decides both the wah row and the parameter name under a chip, so a change
  // of effect refreshes the dock too.
  bindProvider(this, container_, currentSelectedEffectsProvider, std::function<void(const SelectedEffects&)>(again),
               false);
  // Selects just the live values. Changes to the moved set are left to the chips, which listen for
  // them on their own.
  auto live = container_.listenSelect(
      qorMidiMonitorProvider, [](const QorMidiMonitorState& s) { return s.live; },
      [this](const std::map<int, QorPedalLive>&, const std::map<int, QorPedalLive>&) { refresh(); });
  new BoundSubscription(this, std::move(live));
  refresh();
}

QorPedalChip* QorPedalDock::chip(int exp) const {
  return exp >= 0 && exp < static_cast<int>(chips_.size()) ? chips_[static_cast<std::size_t>(exp)] : nullptr;
}

// Reads all the state afresh instead of taking what changed, so any of the subscriptions can call
// it in any order.
void QorPedalDock::refresh() {
  const bool supported = container_.read(qorMidiPedalsSupportedProvider);
  setVisible(supported);
  // Hidden, the dock keeps its old content; the supported provider calls refresh again when that
  // changes.
  if (!supported) return;
  const QorPedalsState state = container_.read(qorPedalsProvider);
  const std::optional<std::string> blocked = container_.read(qorPedalsBlockedProvider);
  const QorMidiMonitorState monitor = container_.read(qorMidiMonitorProvider);
  // Editing needs the assignments to be present and nothing blocking them; this one flag governs
  // the chips and the wah button.
  const bool canEdit = state.assigns.has_value() && !blocked;
  blocked_->setText(blocked ? QString::fromStdString(*blocked) : QString());
  blocked_->setVisible(blocked.has_value());

  const bool wah = qorIsWahBlock(container_, slot_);
  wahRow_->setVisible(wah);
  std::optional<int> freeExp;
  // Offered only on a wah block whose knob 0 no EXP drives yet. The lowest free EXP is taken: with
  // A and C in use it is B. With all four in use there is no button.
  if (wah && canEdit && !state.pedalAt(slot_, 0)) {
    for (int exp = 0; exp < 4 && !freeExp; ++exp) {
      if (!state.of(exp)) freeExp = exp;
    }
  }
  if (wahButton_) {
    wahButton_->hide();
    // The refresh can come from the button's own tap, so the button must outlive the current
    // event.
    wahButton_->deleteLater();
    wahButton_ = nullptr;
  }
  if (freeExp) {
    ProviderContainer& c = container_;
    const int slot = slot_;
    const int exp = *freeExp;
    // Captures the container and plain values, not the dock, so the action does not depend on the
    // dock.
    auto* button = new WahButton(exp, [&c, exp, slot] { c.notifier(qorPedalsProvider).assign(exp, qorWahAssign(slot)); });
    wahLine_->addWidget(button, 0, Qt::AlignHCenter);
    button->show();
    wahButton_ = button;
  }

  const QorPedalTriggers triggers = container_.read(qorPedalTriggersProvider);
  for (int exp = 0; exp < 4; ++exp) {
    QorPedalChip::Params p;
    p.exp = exp;
    for (const std::string& t : triggers[static_cast<std::size_t>(exp)]) p.triggers.push_back(QString::fromStdString(t));
    // The first trigger becomes the icon's tag; with none, the chip draws a dash.
    if (!p.triggers.empty()) p.trigger = p.triggers.front();
    p.assign = state.of(exp);
    const auto live = monitor.live.find(exp);
    if (live != monitor.live.end()) p.live = live->second;
    p.canEdit = canEdit;
    p.pedalSize = compact_ ? 58 : 66;
    chips_[static_cast<std::size_t>(exp)]->set(std::move(p));
  }
}

// ---- the knob target ----

QorPedalKnobTarget::QorPedalKnobTarget(ProviderContainer& container, int slot, int knob, QString label, double value,
                                       PedalKnobBuilder builder, QWidget* parent)
    : QWidget(parent),
      container_(container),
      slot_(slot),
      knob_(knob),
      label_(std::move(label)),
      value_(value),
      builder_(std::move(builder)) {
  setObjectName(QStringLiteral("qor-pedal-target-%1-%2").arg(slot).arg(knob));
  setAcceptDrops(true);
  box_ = new QVBoxLayout(this);
  box_->setContentsMargins(0, 0, 0, 0);
  auto sub = container_.listenSelect(
      qorPedalsProvider, [slot, knob](const QorPedalsState& s) { return s.pedalAt(slot, knob); },
      [this](const std::optional<int>&, const std::optional<int>& exp) {
        // A change already drawn, such as one this target made itself in takeDrop, does not
        // rebuild the knob again.
        if (exp != shownExp_) rebuild();
      });
  new BoundSubscription(this, std::move(sub));
  rebuild();
}

bool QorPedalKnobTarget::canDrop() const { return container_.notifier(qorPedalsProvider).editable(); }

void QorPedalKnobTarget::hover(std::optional<int> exp) {
  // Keeps repeated calls with the same EXP from rebuilding the knob.
  if (exp == hovering_) return;
  hovering_ = exp;
  rebuild();
}

bool QorPedalKnobTarget::takeDrop(QorPedalDrag drag) {
  // Cleared first, since otherwise the rebuild on either path would draw the preview again instead
  // of the real mark.
  hovering_.reset();
  if (!canDrop()) {
    rebuild();
    return false;
  }
  QorPedalsController& pedals = container_.notifier(qorPedalsProvider);
  // Read before assign changes it: it decides whether the old range and mode are kept and whether
  // the editor opens afterwards.
  const std::optional<QorPedalAssign> before = container_.read(qorPedalsProvider).of(drag.exp);
  pedals.assign(drag.exp, qorNewAssign(slot_, knob_, value_, before));
  // Needed even with the listener: dropping the EXP that already drives this knob leaves the
  // driver unchanged, so nothing else would take the preview away.
  rebuild();
  // Only a newly assigned EXP opens the editor, as its range was just made up from the knob's
  // value. A moved one keeps its settings.
  if (!before) openEditorLater(container_, this, drag.exp);
  return true;
}

void QorPedalKnobTarget::longPress() {
  detach(showQorPedalSheet(container_, this, knob_, label_, slot_, value_), "EXP A–D sheet");
}

void QorPedalKnobTarget::rebuild() {
  // Records the EXP that really drives the knob, even while the mark shows a hovering one, so the
  // listener compares against the true state.
  shownExp_ = container_.read(qorPedalsProvider).pedalAt(slot_, knob_);
  std::optional<KnobPedalMark> mark = qorPedalMarkFor(container_, this, slot_, knob_, hovering_);
  // A knob built before takes the new mark and keeps the rest: its owner goes on updating it, and
  // a drag on it goes on. (The knob lets the old badge go later.)
  if (knob_widget_) {
    auto* control = qobject_cast<KnobControl*>(knob_widget_);
    // The builder may return the control itself or a widget with the control somewhere inside, so
    // both are tried.
    if (!control) control = knob_widget_->findChild<KnobControl*>();
    if (control) {
      KnobControl::Params params = control->params();
      params.pedalMark = std::move(mark);
      control->setParams(std::move(params));
      return;
    }
  }
  // The knob may call back after this target is gone, so the long press goes through a guarded
  // pointer.
  QPointer<QorPedalKnobTarget> self(this);
  QWidget* next = builder_(std::move(mark), [self] {
    if (self) self->longPress();
  });
  // Reached for a later rebuild only when the builder's widget holds no KnobControl; such a knob
  // is built anew with its mark.
  if (knob_widget_) {
    // The old knob may be the one whose badge is being dragged: it goes once the event is over.
    box_->removeWidget(knob_widget_);
    knob_widget_->hide();
    knob_widget_->deleteLater();
  }
  knob_widget_ = next;
  box_->addWidget(next, 0, Qt::AlignCenter);
  next->show();
}

void QorPedalKnobTarget::dragEnterEvent(QDragEnterEvent* event) {
  const std::optional<QorPedalDrag> drag = qorPedalDragOf(event->mimeData());
  if (!drag || !canDrop()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The first EXP to enter sets the preview; it stays until the drag leaves or drops.
  if (!hovering_) hover(drag->exp);
}

void QorPedalKnobTarget::dragMoveEvent(QDragMoveEvent* event) {
  // Checked again on each move, because editing can become blocked while the drag is over the
  // knob.
  if (qorPedalDragOf(event->mimeData()) && canDrop()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

// Qt sends no leave event after a drop, which is why takeDrop clears the preview itself.
void QorPedalKnobTarget::dragLeaveEvent(QDragLeaveEvent*) { hover(std::nullopt); }

void QorPedalKnobTarget::dropEvent(QDropEvent* event) {
  const std::optional<QorPedalDrag> drag = qorPedalDragOf(event->mimeData());
  if (drag && takeDrop(*drag)) {
    // Accepting makes the drag's exec return the move action, which qtDrag reports as dropped; a
    // badge then leaves the new assignment alone. An ignored drop counts as nowhere.
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

QWidget* qorPedalKnobTarget(ProviderContainer& container, int block, std::int64_t algId, const QString& name,
                            double position, const PedalKnobBuilder& builder) {
  // Other parameters get the bare knob, with no mark and an empty long press, and take no drops.
  // The check also keeps the cast to int below from losing anything.
  if (algId < 0 || algId > 7) return builder(std::nullopt, {});
  return new QorPedalKnobTarget(container, block, static_cast<int>(algId), name, position, builder);
}

}  // namespace zumbralo
