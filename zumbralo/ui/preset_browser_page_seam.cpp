/*
 * Draws one static page in the theme's colours and works the window's own buttons. The constructor
 * asks the container for the window manager; without one it makes no buttons and a press starts no
 * drag, while paintEvent still draws the whole page. With one, each button's click goes to the
 * manager, and the maximise icon changes when the manager's event comes back, not on the click
 * itself. A left press that reaches the page in its top strip starts a window drag.
 */
#include "zumbralo/ui/preset_browser_page_seam.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolButton>

#include "zumbralo/platform/window_manager.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo {
namespace {

// Shared by the drag strip in mousePressEvent and the painted bar, so the area that looks like a
// bar is the area that moves the window. The buttons fit inside it: 4 units of margin and 30 of
// button end at 34.
constexpr int kBarHeight = 44;

// One of the window's buttons: an icon in the theme's ink, its size in units, 6 units of padding.
class WindowButton : public QToolButton {
 public:
  WindowButton(QString key, double iconSize, QWidget* parent) : QToolButton(parent), iconSize_(iconSize) {
    setObjectName(std::move(key));
    // Qt repaints an auto-raise tool button when the pointer enters or leaves, and the hover fill
    // in paintEvent relies on that.
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Twice the 6 units of padding: an 18 unit icon gives a 30 unit button, a 15 unit icon one of
    // 27. paintEvent draws the icon at (6, 6) to match.
    setFixedSize(static_cast<int>(iconSize + 12), static_cast<int>(iconSize + 12));
  }
  void setSymbol(QString name) {
    symbol_ = std::move(name);
    update();
  }

 protected:
  // The base class's painting is not called, so the style's frame and pressed look do not appear.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const AppTheme& theme = appTheme(this);
    if (underMouse()) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(qcolor(theme.ink.withOpacity(0.12)));
      p.drawRoundedRect(rect(), 6, 6);
    }
    const QPixmap icon = symbolIcon(symbol_, qcolor(theme.ink), iconSize_, unitPixelRatio(this));
    p.drawPixmap(QPointF(6, 6), icon);
  }

 private:
  double iconSize_;
  QString symbol_;
};

}  // namespace

PresetBrowserPage::PresetBrowserPage(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
  setObjectName("preset-browser-page");
  try {
    windows_ = container.read(windowManagerProvider);
  } catch (const std::logic_error&) {
    // A view test without a window: no window buttons.
  }
  // Covers a read that threw as well as one that gave an empty pointer.
  if (!windows_) return;

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, 4, 8, 0);
  bar->setSpacing(0);
  bar->addStretch();
  auto* minimise = new WindowButton("window-minimise", 18, this);
  minimise->setSymbol("minimize");
  auto* maximise = new WindowButton("window-maximise", 15, this);
  auto* close = new WindowButton("window-close", 18, this);
  close->setSymbol("close");
  for (QWidget* b : {static_cast<QWidget*>(minimise), static_cast<QWidget*>(maximise), static_cast<QWidget*>(close)}) {
    bar->addWidget(b);
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addLayout(bar);
  column->addStretch();

  // Each handler keeps its own shared copy, so the manager lives at least as long as the
  // connections that call it.
  auto windows = windows_;
  auto showState = [maximise](bool maximised) { maximise->setSymbol(maximised ? "filter_none" : "crop_square"); };
  // The events below report changes only, so the state at start has to be asked for once.
  showState(windows->isMaximized());
  connect(minimise, &QToolButton::clicked, this, [windows] { windows->minimize(); });
  // The state is asked at the time of the click, since the window can also be maximised or
  // restored by other means than this button.
  connect(maximise, &QToolButton::clicked, this, [windows] {
    if (windows->isMaximized()) {
      windows->unmaximize();
    } else {
      windows->maximize();
    }
  });
  connect(close, &QToolButton::clicked, this, [windows] { windows->close(); });
  // The icon follows the window however it was maximised or restored.
  new BoundSubscription(this, windows->events().listen([showState](const WindowEvent& e) {
    if (e == WindowEvent::maximize) showState(true);
    if (e == WindowEvent::unmaximize) showState(false);
  }));
}

void PresetBrowserPage::mousePressEvent(QMouseEvent* event) {
  if (windows_ && event->button() == Qt::LeftButton && event->position().y() < kBarHeight) {
    windows_->startDragging();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void PresetBrowserPage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  const QRectF all = rect();

  // The pedal's face, and the shell's edge along the top bar.
  QLinearGradient face(all.topLeft(), QPointF(all.left() + all.width() * 0.35, all.bottom()));
  // Colours and stops are paired by index, so there must be a stop for every colour.
  for (std::size_t i = 0; i < theme.faceGradient.colours.size(); ++i) {
    face.setColorAt(theme.faceGradient.stops[i], qcolor(theme.faceGradient.colours[i]));
  }
  p.fillRect(all, face);
  QLinearGradient edge(0, 0, 0, kBarHeight);
  for (std::size_t i = 0; i < theme.edgeGradient.colours.size(); ++i) {
    edge.setColorAt(theme.edgeGradient.stops[i], qcolor(theme.edgeGradient.colours[i]));
  }
  p.fillRect(QRectF(0, 0, all.width(), kBarHeight), edge);
  p.fillRect(QRectF(0, kBarHeight - 1, all.width(), 1), qcolor(theme.divider));
  p.fillRect(QRectF(0, 0, all.width(), 1), qcolor(theme.colourway.sheen));

  // The mark and the name, printed in the colourway's label ink.
  QSvgRenderer logo(assetPath("images/logo.svg"));
  if (logo.isValid()) {
    const qreal dpr = unitPixelRatio(this);
    // Rendered at device resolution, then drawn in units: at a pixel ratio of 1.5 the 26 unit mark
    // has 39 by 39 pixels.
    QImage mark((QSizeF(26, 26) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    mark.setDevicePixelRatio(dpr);
    mark.fill(Qt::transparent);
    {
      QPainter q(&mark);
      q.setRenderHint(QPainter::Antialiasing);
      logo.render(&q, QRectF(0, 0, 26, 26));
      // Keeps the logo's alpha and replaces its colours, so the fill below tints the shape and
      // leaves the background clear.
      q.setCompositionMode(QPainter::CompositionMode_SourceIn);
      q.fillRect(QRectF(0, 0, 26, 26), qcolor(theme.labelInk));
    }
    p.drawImage(QPointF(16, 9), mark);
  }
  p.setFont(appFont(18, 600));
  p.setPen(qcolor(theme.labelInk));
  p.drawText(QRectF(52, 0, 300, kBarHeight), Qt::AlignVCenter | Qt::AlignLeft, "HELVARAN QOR");

  // An LCD panel in the pedal's screen theme.
  const QSizeF lcdSize(std::min(560.0, all.width() - 64), 200);
  // Centred in the space below the bar: at a page height of 644 the panel's top is 44 + (644 - 44
  // - 200) / 2 = 244.
  const QRectF lcd(all.center().x() - lcdSize.width() / 2, kBarHeight + (all.height() - kBarHeight - 200) / 2,
                   lcdSize.width(), lcdSize.height());
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(theme.colourway.well));
  p.drawRoundedRect(lcd.adjusted(-8, -8, 8, 8), 18, 18);
  p.setBrush(qcolor(theme.screen.background));
  p.setPen(QPen(qcolor(theme.screen.line), 1.5));
  p.drawRoundedRect(lcd, 12, 12);
  p.setPen(qcolor(theme.screen.ink));
  p.setFont(appFont(56, 600));
  // Of the panel's 200 units the name is centred between 24 and 130, the smaller line between 120
  // and 160, and the accent stroke runs from 170 to 176.
  p.drawText(lcd.adjusted(0, 24, 0, -70), Qt::AlignCenter, "HELVARAN QOR");
  p.setPen(qcolor(theme.lcdDim));
  p.setFont(appFont(16, 500));
  p.drawText(lcd.adjusted(0, 120, 0, -40), Qt::AlignCenter, "PRESETS");
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(theme.screen.accent));
  p.drawRoundedRect(QRectF(lcd.center().x() - 40, lcd.bottom() - 30, 80, 6), 3, 3);
}

}  // namespace zumbralo
