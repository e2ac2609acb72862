/*
 * Wraps a child widget in a painted amp front: a cabinet holding the model's name and, below it, a
 * panel whose theme scope holds the child. The nested layouts do the sizing, while the two
 * painters fill the backgrounds behind them. The scope's theme joins the skin's colourway with the
 * screen theme found around the faceplate, and `event` builds it again when those surroundings may
 * have changed.
 */
#include "zumbralo/ui/kit/amp_faceplate.h"

#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/single_child.h"

namespace zumbralo {
namespace {

constexpr QRgb kTweedWeave = 0xFF9A7742;

// A view that only paints what `draw` paints over its whole area.
class Painted : public QWidget {
 public:
  // The function is kept and called at each paint, long after the constructor has returned, so it
  // must own what it captures; the faceplate captures its painters by value.
  explicit Painted(std::function<void(QPainter&, QSizeF)> draw) : draw_(std::move(draw)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(groupOpacity(this));
    draw_(p, QSizeF(size()));
  }

 private:
  std::function<void(QPainter&, QSizeF)> draw_;
};

// The model's name on one line, cut with an ellipsis.
class NameLine : public QWidget {
 public:
  NameLine(const QString& name, Colour colour, bool compact) : name_(name), colour_(colour) {
    QFont f = kitFont(compact ? 16 : 20, 600, 2);
    f.setItalic(true);
    setFont(f);
    setFixedHeight(static_cast<int>(std::ceil(QFontMetricsF(f).height())));
    // The ignored width keeps a long name from widening the faceplate. The name is cut to the
    // current width whenever it is painted or asked for.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }
  QString shownText() const { return QFontMetricsF(font()).elidedText(name_, Qt::ElideRight, width()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(groupOpacity(this));
    p.setFont(font());
    p.setPen(qcolor(colour_));
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, shownText());
  }

 private:
  QString name_;
  Colour colour_;
};

}  // namespace

void TolexPainter::paint(QPainter& p, QSizeF size) const {
  const AmpSkin& skin = *skin_;
  const double w = size.width();
  const double h = size.height();
  QPainterPath body;
  body.addRoundedRect(QRectF(0, 0, w, h), 10, 10);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(skin.tolex));
  p.drawPath(body);
  if (skin.tolexTexture == AmpTexture::tweed) {
    p.setClipPath(body);
    p.setPen(QPen(QColor::fromRgba(kTweedWeave), 2.5));
    // The threads lean right by 0.58 of the height, so they start left of the body to cover its
    // top left corner. At height 100 the first runs from -100 at the bottom to -42 at the top, and
    // later ones, 7 apart, move across. The clip trims them to the rounded shape.
    for (double x = -h; x < w; x += 7) p.drawLine(QPointF(x, h), QPointF(x + 0.58 * h, 0));
  }
  p.restore();
  p.save();
  // The weave's clip is gone by now. The rectangle is inset by 1.5, half the pen, so the full
  // width of the trim falls inside the widget.
  p.setPen(QPen(qcolor(skin.trim), 3));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(1.5, 1.5, w - 3, h - 3), 10, 10);
  p.restore();
}

void AmpPanelPainter::paint(QPainter& p, QSizeF size) const {
  const AmpSkin& skin = *skin_;
  const double w = size.width();
  const double h = size.height();
  QPainterPath plate;
  plate.addRoundedRect(QRectF(0, 0, w, h), 5, 5);
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(skin.colourway.face));
  p.drawPath(plate);
  // Keeps the square-cornered fills and the pattern inside the plate's rounded corners, and cuts
  // off tiles that run past the right or bottom edge.
  p.setClipPath(plate);
  switch (skin.panelTexture) {
    case AmpTexture::plain:
    case AmpTexture::tweed:
      p.fillRect(QRectF(0, 0, w, 1.5), QColor::fromRgba(0x22FFFFFF));
      break;
    case AmpTexture::diamond: {
      const QPen light(QColor::fromRgba(0xFFB7BCC2), 2);
      const QPen dark(QColor::fromRgba(0xFF7D8288), 2);
      // The pattern repeats in 12-pixel tiles, with a light stroke rising in the upper left and a
      // dark one falling in the lower right. The pen changes twice per tile, so the order of the
      // calls matters.
      for (double y = 0; y < h; y += 12) {
        for (double x = 0; x < w; x += 12) {
          p.setPen(light);
          p.drawLine(QPointF(x + 2, y + 6), QPointF(x + 6, y + 2));
          p.setPen(dark);
          p.drawLine(QPointF(x + 8, y + 8), QPointF(x + 12, y + 12));
        }
      }
      break;
    }
    case AmpTexture::band:
      p.fillRect(QRectF(0, 0, w, 6), qcolor(skin.bandColour()));
      break;
  }
  p.restore();
}

// The skin is kept by address and read again by `followScreen`, so it must outlive the faceplate.
// A null `child` is allowed and leaves the panel's scope empty.
AmpFaceplate::AmpFaceplate(const AmpSkin& skin, const QString& name, QWidget* child, bool compact, QWidget* parent)
    : QWidget(parent), skin_(&skin), child_(child) {
  const int side = compact ? 8 : 12;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(side, 4, side, 4);
  outer->setSpacing(0);

  const TolexPainter tolex(skin);
  auto* cabinet = new Painted([tolex](QPainter& p, QSizeF size) { tolex.paint(p, size); });
  cabinet->setObjectName(QString("amp-faceplate-%1").arg(QString::fromStdString(skin.id)));
  outer->addWidget(cabinet);
  auto* column = new QVBoxLayout(cabinet);
  column->setContentsMargins(side, 8, side, compact ? 8 : 12);
  column->setSpacing(0);
  nameLine_ = new NameLine(name, skin.nameColour, compact);
  nameLine_->setObjectName("amp-faceplate-name");
  column->addWidget(nameLine_);
  column->addSpacing(6);

  const AmpPanelPainter panelLook(skin);
  panel_ = new Painted([panelLook](QPainter& p, QSizeF size) { panelLook.paint(p, size); });
  panel_->setObjectName("amp-faceplate-panel");
  column->addWidget(panel_);
  auto* inPanel = new QVBoxLayout(panel_);
  // The band texture paints a strip 6 high along the top, so the content starts at 10 and leaves 4
  // clear below it; other textures need just 6.
  inPanel->setContentsMargins(0, skin.panelTexture == AmpTexture::band ? 10 : 6, 0, 4);
  inPanel->setSpacing(0);
  scope_ = new AppThemeScope(AppTheme::of(skin.colourway, appTheme(this).screen));
  inPanel->addWidget(scope_);
  if (child_) holdChild(scope_, child_);
}

// The cast relies on the constructor having put a `NameLine` there. The answer depends on the
// current width, so it may be shortened.
QString AmpFaceplate::shownName() const { return static_cast<const NameLine*>(nameLine_)->shownText(); }

// Asks for the theme from the faceplate, not from `scope_`, because the screen part must come from
// outside the scope being set.
void AmpFaceplate::followScreen() {
  scope_->setTheme(AppTheme::of(skin_->colourway, appTheme(this).screen));
}

bool AmpFaceplate::event(QEvent* event) {
  // The faceplate may be made before it has its place under the screen's scope, and the scope
  // above passes a change of theme to the faceplate but not into its own scope.
  const QEvent::Type type = event->type();
  // The event is watched and not consumed: the base class still gets it below.
  if (type == themeChangeEvent() || type == QEvent::ParentChange || type == QEvent::Show || type == QEvent::Polish) {
    followScreen();
  }
  return QWidget::event(event);
}

}  // namespace zumbralo
