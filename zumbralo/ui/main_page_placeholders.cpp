#include "zumbralo/ui/main_page_placeholders.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "zumbralo/platform/window_manager.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo {

PlaceholderPiece::PlaceholderPiece(QString caption, QSize hint, QWidget* parent)
    : QWidget(parent), caption_(std::move(caption)), hint_(hint) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PlaceholderPiece::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  QPen pen(qcolor(theme.inkDim), 1, Qt::DashLine);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  p.setFont(captionFont(11, 500));
  p.setPen(qcolor(theme.inkDim));
  p.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextWordWrap, caption_);
}

PlaceholderChainView::PlaceholderChainView(ProviderContainer&, QWidget* parent)
    : PlaceholderPiece("Chain view", QSize(400, 120), parent) {}

PlaceholderModuleEditor::PlaceholderModuleEditor(ProviderContainer&, int module, EditorForm form,
                                                 std::optional<double> knobSize, QWidget* parent)
    : PlaceholderPiece("Module editor (block " + QString::number(module) + ")", QSize(400, 212), parent),
      module_(module), form_(form), knobSize_(knobSize) {
  setMinimumHeight(form == EditorForm::desktop ? 212 : 160);
}

PlaceholderPhoneChainGrid::PlaceholderPhoneChainGrid(ProviderContainer&, bool tall, QWidget* parent)
    : PlaceholderPiece("Chain grid", QSize(300, tall ? 180 : 140), parent), tall_(tall) {}

PlaceholderPhonePresetVolume::PlaceholderPhonePresetVolume(ProviderContainer&, QWidget* parent)
    : PlaceholderPiece("Preset volume", QSize(300, 30), parent) {}

PlaceholderPhoneBottomBar::PlaceholderPhoneBottomBar(ProviderContainer&, BarDecoration decoration, QWidget* parent)
    : PlaceholderPiece("Bottom bar", QSize(300, 58), parent), decoration_(std::move(decoration)) {}

void PlaceholderPhoneBottomBar::paintEvent(QPaintEvent* event) {
  {
    QPainter p(this);
    if (decoration_.paint) decoration_.paint(p, rect(), appTheme(this));
  }
  PlaceholderPiece::paintEvent(event);
}

PlaceholderConnectionControls::PlaceholderConnectionControls(ProviderContainer&, double width, bool batteryTakesRoom,
                                                             QWidget* parent)
    : PlaceholderPiece("Connection", QSize(static_cast<int>(width) + 90, 28), parent),
      width_(width),
      batteryTakesRoom_(batteryTakesRoom) {
  setFixedSize(sizeHint());
}

void PlaceholderConnectionControls::setWidth(double width, bool batteryTakesRoom) {
  width_ = width;
  batteryTakesRoom_ = batteryTakesRoom;
  setFixedSize(static_cast<int>(width) + 90, 28);
}

PlaceholderPresetBarControls::PlaceholderPresetBarControls(ProviderContainer&, QWidget* parent)
    : PlaceholderPiece("Preset volume · BPM", QSize(300, 60), parent) {
  setFixedWidth(300);
}

namespace {

// One of the window's buttons: an icon in the theme's ink, its size in units, 6 units of padding.
class WindowButton : public QToolButton {
 public:
  WindowButton(QString key, double iconSize, QWidget* parent) : QToolButton(parent), iconSize_(iconSize) {
    setObjectName(std::move(key));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(static_cast<int>(iconSize + 12), static_cast<int>(iconSize + 12));
  }
  void setSymbol(QString name) {
    symbol_ = std::move(name);
    update();
  }

 protected:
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

std::shared_ptr<WindowManager> windowsOf(ProviderContainer& container) {
  try {
    return container.read(windowManagerProvider);
  } catch (const std::logic_error&) {
    return nullptr;  // a view test without a window
  }
}

}  // namespace

PlaceholderWindowControls::PlaceholderWindowControls(ProviderContainer& container, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* minimise = new WindowButton("window-minimise", 18, this);
  minimise->setSymbol("minimize");
  auto* maximise = new WindowButton("window-maximise", 15, this);
  maximise->setSymbol("crop_square");
  auto* close = new WindowButton("window-close", 18, this);
  close->setSymbol("close");
  for (QWidget* b : {static_cast<QWidget*>(minimise), static_cast<QWidget*>(maximise), static_cast<QWidget*>(close)}) {
    row->addWidget(b);
  }
  const std::shared_ptr<WindowManager> windows = windowsOf(container);
  if (!windows) return;
  auto showState = [maximise](bool maximised) { maximise->setSymbol(maximised ? "filter_none" : "crop_square"); };
  showState(windows->isMaximized());
  connect(minimise, &QToolButton::clicked, this, [windows] { windows->minimize(); });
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

PlaceholderTopBarDragArea::PlaceholderTopBarDragArea(ProviderContainer& container, QWidget* child, QWidget* parent)
    : QWidget(parent), windows_(windowsOf(container)) {
  holdChild(this, child);
}

void PlaceholderTopBarDragArea::mousePressEvent(QMouseEvent* event) {
  if (windows_ && event->button() == Qt::LeftButton) {
    windows_->startDragging();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

QCoro::Task<void> placeholderShowAppearanceDialog(QWidget*, ProviderContainer&) { co_return; }
QCoro::Task<void> placeholderShowPhoneOverflowMenu(QWidget*, ProviderContainer&) { co_return; }

}  // namespace zumbralo
