#include "zumbralo/ui/phone/phone_menu_seams.h"

#include <QMouseEvent>
#include <QPainter>

#include "zumbralo/ui/dialogs/dialog_buttons.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {

namespace {

constexpr double kBadgeRadius = 4;
const QMarginsF kBadgePadding{6, 2, 6, 2};

QWidget* seamBody(const char* key, const QString& title, std::function<void()> close) {
  auto* body = new QWidget;
  QVBoxLayout* column = bareColumn(body);
  column->addWidget(dialogTitle((QByteArray(key) + "-title").constData(), title));
  column->addSpacing(22);
  auto* button = new ZumbButton({.label = "Close", .onPressed = std::move(close), .height = 36, .minWidth = 90});
  button->setObjectName(QString(key) + "-close");
  dialogButtonRow(column, {button});
  return body;
}

QCoro::Task<void> nothing(QWidget*, ProviderContainer&) { co_return; }

}  // namespace

PhoneMenuSeams PhoneMenuSeams::none() {
  return {.openSettingsDialog = nothing, .openNamModelManager = nothing, .openFirmwareUpdateDialog = nothing};
}

const StateProvider<PhoneMenuSeams> phoneMenuSeamsProvider("phoneMenuSeamsProvider",
                                                           [](Ref&) { return PhoneMenuSeams::none(); });

QCoro::Task<void> openSettingsDialog(QWidget* context, ProviderContainer& container) {
  const PhoneMenuSeams::Opener open = container.read(phoneMenuSeamsProvider).openSettingsDialog;
  co_await open(context, container);
}

QCoro::Task<void> openNamModelManager(QWidget* context, ProviderContainer& container) {
  const PhoneMenuSeams::Opener open = container.read(phoneMenuSeamsProvider).openNamModelManager;
  co_await open(context, container);
}

QCoro::Task<void> openFirmwareUpdateDialog(QWidget* context, ProviderContainer& container) {
  const PhoneMenuSeams::Opener open = container.read(phoneMenuSeamsProvider).openFirmwareUpdateDialog;
  co_await open(context, container);
}

const StateProvider<bool> communityPageOpenProvider("communityPageOpenProvider", false);

// ---- badge ----

QorBadge::QorBadge(QString text, Tint color, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), color_(std::move(color)), onTap_(std::move(onTap)) {
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor QorBadge::color() const {
  const AppTheme& theme = appTheme(this);
  return qcolor(color_ ? color_(theme) : theme.accent);
}

QFont QorBadge::textFont() const { return kitLabelFont(10, QFont::Bold, 0.6); }

QSize QorBadge::sizeHint() const {
  const QFontMetricsF metrics(textFont());
  const double width = metrics.horizontalAdvance(text_) + kBadgePadding.left() + kBadgePadding.right();
  const double height = metrics.height() + kBadgePadding.top() + kBadgePadding.bottom();
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void QorBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  const QColor ink = color();
  p.setPen(QPen(ink, 1));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBadgeRadius, kBadgeRadius);
  p.setFont(textFont());
  p.drawText(QRectF(rect()).marginsRemoved(kBadgePadding), Qt::AlignCenter, text_);
}

void QorBadge::mouseReleaseEvent(QMouseEvent* event) {
  if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
}

// ---- dialogs ----

SeamDialog::SeamDialog(const char* key, const QString& title, std::function<void()> close, QWidget* parent)
    : ZumbDialog(seamBody(key, title, std::move(close)), {.maxWidth = 420, .padding = kDialogPadding}, parent) {
  setObjectName(key);
}

QorSlotsDialog::QorSlotsDialog(std::vector<QorKind> kinds, std::function<void()> close, QWidget* parent)
    : SeamDialog("qor-slots-dialog", "User slots", std::move(close), parent), kinds_(std::move(kinds)) {}

QorDemoDialog::QorDemoDialog(std::function<void()> close, QWidget* parent)
    : SeamDialog("qor-demo-dialog", "Offline demo", std::move(close), parent) {}

QorAboutDialog::QorAboutDialog(std::function<void()> close, QWidget* parent)
    : SeamDialog("qor-about-dialog", "About", std::move(close), parent) {}

QorBackupDialog::QorBackupDialog(std::function<void()> close, QWidget* parent)
    : SeamDialog("qor-backup-dialog", "Backup & restore", std::move(close), parent) {}

NamSwitchDialog::NamSwitchDialog(std::function<void()> close, QWidget* parent)
    : SeamDialog("nam-switch-dialog", "Switch firmware", std::move(close), parent) {}

}  // namespace zumbralo
