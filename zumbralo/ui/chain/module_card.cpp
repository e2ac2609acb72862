/*
 * Builds and paints one card of a chain row, the chevron between cards and the dashed frame round
 * a group. ModuleCard lays out a framed card, with an optional cross over it, and places the
 * footswitch badge and scene markers by hand on top. The frame stacks grip, picture, texts and
 * LED, and hands taps and toggles back through the callbacks in its parameters, changing no app
 * state itself. Painted colours are looked up in the theme on each paint, while the grip and LED
 * hold theirs and get them again when the card is shown or the theme changes.
 */
#include "zumbralo/ui/qor/qor_scene_views.h"
#include "zumbralo/ui/chain/module_card.h"

#include <array>
#include <cmath>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "zumbralo/theme/app_theme.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/image_blur.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/model_origin_badge.h"
#include "zumbralo/ui/kit/shadow_layer.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/kit/zumb_pieces.h"

namespace zumbralo {

namespace {

// The position in this list is the module index, so reordering the entries would give modules each
// other's icons.
constexpr std::array<const char*, 9> kIconFiles{"nr", "fx1", "drv", "amp", "ir", "eq", "fx2", "dly", "rvb"};

QColor moduleColour(const AppTheme& theme, int index) { return qcolor(theme.module(index)); }

// The picture box: the caller's picture centred, or the module icon in the card's icon colour.
class PictureBox : public QWidget {
 public:
  // The caller's picture becomes a child through the layout; without one, paintEvent draws the
  // icon. Only the height is fixed here, the width comes from the card's column.
  PictureBox(const ModuleCard::Params& params, bool lit, double height) : index_(params.moduleIndex), lit_(lit) {
    setObjectName(QStringLiteral("card-picture"));
    setFixedHeight(static_cast<int>(height));
    // Mouse events pass by the box and its children, so a press on the picture reaches the frame
    // below as a tap on the card.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (params.picture) {
      auto* row = new QHBoxLayout(this);
      row->setContentsMargins(0, 0, 0, 0);
      row->addWidget(params.picture, 0, Qt::AlignCenter);
      // A miniature keeps its aspect ratio within the box's height.
      if (params.picture->hasHeightForWidth() && params.picture->heightForWidth(100) > 0) {
        // heightForWidth(100) gives the ratio: with 80 and a box 46 high the width is 46 * 100 /
        // 80 = 57.5, rounded to 58. The test for a positive value above keeps zero out of the
        // division.
        params.picture->setFixedSize(static_cast<int>(std::round(height * 100.0 / params.picture->heightForWidth(100))),
                                     static_cast<int>(height));
      }
      // A picture on an unlit card is faded to 45 %, where the icon changes its colour instead.
      setGroupOpacity(params.picture, lit ? 1.0 : 0.45);
      hasPicture_ = true;
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (hasPicture_) return;
    const AppTheme& theme = appTheme(this);
    const QColor colour = lit_ ? moduleColour(theme, index_) : qcolor(theme.screen.line);
    // The icon is a square as high as the box, centred across its width. A missing file gives a
    // null pixmap and leaves the box empty.
    const double side = height();
    const QPixmap icon = moduleIcon(index_, colour, side, unitPixelRatio(this));
    if (icon.isNull()) return;
    QPainter p(this);
    p.setOpacity(groupOpacity(this));
    p.drawPixmap(QPointF((width() - side) / 2, 0), icon);
  }

 private:
  int index_;
  bool lit_;
  bool hasPicture_ = false;
};

// The framed card: fill, border and glow by selection, the column of grip, picture, texts and LED.
class CardFrame : public QWidget {
 public:
  explicit CardFrame(const ModuleCard::Params& params, bool lit) : params_(params), lit_(lit) {
    setObjectName(QStringLiteral("card-frame"));
    setCursor(Qt::PointingHandCursor);
    const double pad = params.compact ? 4 : 6;
    setFixedWidth(static_cast<int>(params.compact ? ModuleCard::compactWidth : ModuleCard::width));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(static_cast<int>(pad), 8, static_cast<int>(pad), 8);
    column->setSpacing(0);
    const AppTheme& theme = appTheme(this);
    auto* grip = new DragGrip(params.draggable, qcolorAt(theme.lcdDim, 0.7));
    grip_ = grip;
    grip->setObjectName(QStringLiteral("card-grip"));
    column->addWidget(grip, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    column->addWidget(new PictureBox(params, lit, params.compact ? 34 : 46));
    column->addSpacing(4);
    const int index = params.moduleIndex;
    // The ink is a function of the theme, not a fixed colour, which is why applyColours need not
    // touch the two texts.
    auto* label = new KitText({.spans = {{params.name}},
                               .font = kitFont(12, 700, 0.5),
                               .ink = [lit](const AppTheme& t) { return lit ? qcolor(t.screen.ink) : qcolor(t.lcdDim); },
                               .maxLines = 1,
                               .align = Qt::AlignHCenter});
    label->setObjectName(QStringLiteral("card-label"));
    column->addWidget(label);
    // Only an absent model becomes a dash; an empty string is shown as it is.
    auto* model = new KitText({.spans = {{params.modelText.value_or(QStringLiteral("\u2014"))}},
                               .font = kitFont(10, 400),
                               .ink = [lit, index](const AppTheme& t) {
                                 return lit ? moduleColour(t, index) : qcolor(t.lcdDim);
                               },
                               .maxLines = 1,
                               .align = Qt::AlignHCenter});
    model->setObjectName(QStringLiteral("card-model"));
    column->addWidget(model);
    column->addSpacing(8);
    auto* ledBox = new QWidget;
    ledBox->setFixedWidth(48);
    auto* ledRow = new QHBoxLayout(ledBox);
    ledRow->setContentsMargins(0, 0, 0, 0);
    // With the toggle disabled the LED gets an empty callback, whatever onToggle holds. A block
    // that is forced off still passes its own on state here; only the colour is dimmed.
    auto* led = new LedButton({.on = params.on,
                               .onTap = params.toggleEnabled ? params.onToggle : std::function<void()>{},
                               .height = 14,
                               .style = LedStyle::lcd,
                               .color = params.forcedOff ? qcolor(theme.lcdDim) : moduleColour(theme, index)});
    led->setObjectName(QStringLiteral("card-led"));
    led_ = led;
    ledRow->addWidget(led, 0, Qt::AlignCenter);
    column->addWidget(ledBox, 0, Qt::AlignHCenter);
    if (params.selected) {
      // A Gaussian blur has all but faded out three sigmas from its edge, so the glow gets that
      // much room beyond the card on each side.
      const double sigma = sigmaOfBlurRadius(10);
      const double reach = 3 * sigma;
      glow_.attach(this, {reach, reach, reach, reach}, [this, sigma](QPainter& p, const QRectF& box) {
        QColor glow = qcolorAt(appTheme(this).screen.accent, 0.3);
        // The key holds the colour and the box size, the two things the drawing depends on, so a
        // new theme or size never shares a key with the old glow.
        blur_.paint(p, box, sigma, QString("card-glow/%1/%2x%3").arg(glow.rgba()).arg(box.width()).arg(box.height()),
                    [&](QPainter& q) {
                      q.setPen(Qt::NoPen);
                      q.setBrush(glow);
                      q.drawRoundedRect(box, 8, 8);
                    });
      });
    }
  }

  QSize sizeHint() const override { return {QWidget::sizeHint().width(), layout()->sizeHint().height()}; }

 protected:
  // The grip and the LED keep a colour: they take it again once the card knows its theme.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Show || event->type() == themeChangeEvent()) applyColours();
    return QWidget::event(event);
  }

  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(groupOpacity(this));
    const double borderWidth = params_.selected ? 2 : 1;
    // A stroke lies half on each side of its path. Moving the box in by half the border, 1 for a
    // selected card and 0.5 otherwise, keeps the outer half from being cut off at the widget's
    // edge.
    const QRectF box = QRectF(rect()).adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
    QColor fill = params_.selected ? qcolor(theme.screen.panel) : qcolorAt(theme.screen.ink, 0.03);
    // Selection outranks the lit state: a selected card has the accent border even when its block
    // is off.
    QColor border = params_.selected ? qcolor(theme.screen.accent)
                    : lit_           ? qcolorAt(theme.module(params_.moduleIndex), 0.7)
                                     : qcolor(theme.screen.line);
    p.setBrush(fill);
    p.setPen(QPen(border, borderWidth));
    p.drawRoundedRect(box, 8, 8);
  }

  // Taking the left press makes the frame receive the matching release, where the tap is decided.
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The tap counts on release and only inside the card, so a user can still back out by sliding
    // off before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && params_.onTap) {
      params_.onTap();
    }
  }

 private:
  // The LED's parameters are read back and only the colour is replaced, which keeps its on state
  // and callback. The colours chosen here must match those of the constructor, or the card would
  // change its look when first shown.
  void applyColours() {
    const AppTheme& theme = appTheme(this);
    grip_->setLook(params_.draggable, qcolorAt(theme.lcdDim, 0.7));
    LedButton::Params led = led_->params();
    led.color = params_.forcedOff ? qcolor(theme.lcdDim) : moduleColour(theme, params_.moduleIndex);
    led_->setParams(std::move(led));
  }

  ModuleCard::Params params_;
  bool lit_;
  DragGrip* grip_ = nullptr;
  LedButton* led_ = nullptr;
  ShadowLayer::Handle glow_;
  BlurCache blur_;
};

// The footswitch badge ("FS1" / "FS2"); a default assignment is drawn outlined.
class FsBadge : public QWidget {
 public:
  // Anything but fs1 reads "FS2", so an assignment of none must not get here; ModuleCard makes a
  // badge only for the other values.
  FsBadge(FootswitchAssignment assignment, bool isDefault)
      : text_(assignment == FootswitchAssignment::fs1 ? QStringLiteral("FS1") : QStringLiteral("FS2")),
        default_(isDefault) {
    setObjectName(isDefault ? QStringLiteral("fs-badge-default") : QStringLiteral("fs-badge"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QFontMetricsF metrics(font());
    // Both forms come out equally large: the default one has 1 less padding on each side but a
    // border of 1. In height that is 12.1 + 2 + 2 or 12.1 + 4, both 16.1 and rounded up to 17.
    const QMarginsF pad = isDefault ? QMarginsF(4, 1, 4, 1) : QMarginsF(5, 2, 5, 2);
    const double border = isDefault ? 1 : 0;
    setFixedSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + pad.left() + pad.right() + 2 * border)),
                 static_cast<int>(std::ceil(11 * 1.1 + pad.top() + pad.bottom() + 2 * border)));
  }

  QString text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(groupOpacity(this));
    const QColor background = qcolor(theme.screen.background);
    const QColor highlight = qcolor(theme.screen.highlight);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(default_ ? QPen(highlight, 1) : Qt::NoPen);
    p.setBrush(default_ ? background : highlight);
    p.drawRoundedRect(box, 4, 4);
    p.setFont(font());
    p.setPen(default_ ? highlight : background);
    p.drawText(QRectF(rect()), Qt::AlignCenter, text_);
  }

 private:
  static QFont font() { return kitFont(11, 700); }
  QString text_;
  bool default_;
};

}  // namespace

QString moduleIconPath(int moduleIndex) {
  // The range is tested while the index is still signed, so -1 and 9 both fall back to 0, the "nr"
  // icon, before the cast to an unsigned type.
  const int index = moduleIndex >= 0 && moduleIndex < static_cast<int>(kIconFiles.size()) ? moduleIndex : 0;
  return assetPath(QStringLiteral("images/%1.svg").arg(kIconFiles[static_cast<std::size_t>(index)]));
}

QPixmap moduleIcon(int moduleIndex, const QColor& colour, double size, qreal devicePixelRatio) {
  return tintedSvg(moduleIconPath(moduleIndex), colour, size, devicePixelRatio);
}

namespace {

class SpeakerPicture : public QWidget {
 public:
  explicit SpeakerPicture(double size) {
    setObjectName(QStringLiteral("card-speaker"));
    setFixedSize(static_cast<int>(size), static_cast<int>(size));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The widget is square, so its width serves as the icon size. The colour is asked for at each
    // paint and so follows the theme.
    const QPixmap icon = symbolIcon(QStringLiteral("volume_up"), moduleColour(appTheme(this), 1), width(),
                                    unitPixelRatio(this));
    QPainter p(this);
    p.setOpacity(groupOpacity(this));
    p.drawPixmap(QPointF(0, 0), icon);
  }
};

}  // namespace

QWidget* speakerPicture(double size) { return new SpeakerPicture(size); }

ModuleCard::ModuleCard(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  auto* frame = new CardFrame(params_, lit());
  params_.picture = nullptr;  // the frame's picture box owns it now
  frame_ = frame;
  QWidget* body = frame;
  // The cross wraps the frame, so the layout must take the wrapper, while frame_ goes on pointing
  // at the card inside.
  if (params_.forcedOff) body = new ForcedOffCross(frame, params_.compact ? 10 : 14, 3);
  const bool badge = params_.footswitch != FootswitchAssignment::none;
  auto* row = new QHBoxLayout(this);
  // The margin widens this widget by the overhang; without it the badge's outer part would be
  // clipped, as a child is not drawn outside its parent.
  row->setContentsMargins(0, 0, badge ? static_cast<int>(badgeOverhang) : 0, 0);
  row->setSpacing(0);
  row->addWidget(body);
  if (badge) {
    auto* fs = new FsBadge(params_.footswitch, params_.footswitchDefault);
    fs->setParent(this);
    const double cardWidth = params_.compact ? compactWidth : width;
    // The badge is outside the layout and is placed by its right edge: 96 + 4 = 100 for a full
    // card, 76 + 4 = 80 for a compact one. A wider text therefore grows to the left, over the
    // card.
    fs->move(static_cast<int>(cardWidth + badgeOverhang) - fs->width(), 20);
    fs->raise();
  }
  if (params_.scene1 || params_.scene2) {
    // One marker widget serves both scenes and is made if either is set. Like the badge it is
    // positioned by hand and raised above the frame.
    auto* dots = new QorSceneDots(params_.scene1, params_.scene2, this);
    dots->move(7, 7);
    dots->raise();
  }
}

ChainConnector::ChainConnector(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("chain-connector"));
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChainConnector::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  p.setPen(QPen(qcolor(appTheme(this).lcdDim), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // The chevron of a 20-unit icon, 2 units in from each side.
  QPainterPath chevron;
  chevron.moveTo(10.5, 5);
  chevron.lineTo(15.5, 10);
  chevron.lineTo(10.5, 15);
  p.drawPath(chevron);
}

AmpBlockBorder::AmpBlockBorder(QWidget* child, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("amp-block-border"));
  auto* box = new QVBoxLayout(this);
  // The padding keeps the cards clear of the outline, which is painted along this widget's own
  // edge.
  const int pad = static_cast<int>(padding);
  box->setContentsMargins(pad, pad, pad, pad);
  box->addWidget(child);
}

void AmpBlockBorder::paintEvent(QPaintEvent*) {
  const AppTheme& theme = appTheme(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  p.setPen(Qt::NoPen);
  p.setBrush(qcolorAt(theme.screen.ink, 0.04));
  p.drawRoundedRect(QRectF(rect()), radius, radius);
  DashPainter{qcolor(theme.screen.line)}.paint(p, QSizeF(size()), radius);
}

void DashPainter::paint(QPainter& p, QSizeF size, double radius) const {
  QPainterPath outline;
  // The half-unit inset keeps the 1-wide stroke inside the given size.
  outline.addRoundedRect(QRectF(QPointF(0.5, 0.5), size - QSizeF(1, 1)), radius, radius);
  const double length = outline.length();
  p.save();
  p.setBrush(Qt::NoBrush);
  // Flat caps end a dash exactly at its length; other caps would lengthen it and eat into the
  // 4-unit gap.
  p.setPen(QPen(color, 1, Qt::SolidLine, Qt::FlatCap));
  // A length of 100 gives starts at 0, 9, 18 and so on to 99, where the last dash is cut to 1 unit
  // by the minimum below.
  for (double start = 0; start < length; start += 9) {
    const double end = std::min(start + 5, length);
    QPainterPath dash;
    const int steps = 4;
    for (int i = 0; i <= steps; ++i) {
      // Each dash is a line through five points, so that it bends with a rounded corner instead of
      // cutting across it. percentAtLength turns the distance into the fraction pointAtPercent
      // expects.
      const QPointF point = outline.pointAtPercent(outline.percentAtLength(start + (end - start) * i / steps));
      if (i == 0) dash.moveTo(point);
      else dash.lineTo(point);
    }
    p.drawPath(dash);
  }
  p.restore();
}

}  // namespace zumbralo
