/*
 * Draws the small parts the Qor screens share (chip, badge, headers, manual link and unfolding
 * explanation) and shows a simple message dialog. The parts that paint text themselves measure it
 * with the same font and padding they paint with, and take their colours from the theme at paint
 * time. Lookups in the optional container fall back to a fixed default when it is null or the read
 * throws. Only the info panel changes over time: setOpen() starts a tween, its ticks run moved(),
 * and heightChanged tells the parent to make room.
 */
#include "zumbralo/ui/kit/qor_views.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "zumbralo/model/device_model.h"
#include "zumbralo/platform/display_settings.h"
#include "zumbralo/platform/web_links.h"
#include "zumbralo/qor/qor_web_base.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/theme/colour.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

namespace {

constexpr double kBadgeRadius = 4;
const QMarginsF kBadgePadding{6, 2, 6, 2};
const QMarginsF kChipPadding{5, 1, 5, 1};
constexpr double kChipRadius = 4;

// The chip's plate, and its letters: the accent, unless a light colourway's dark accent would not
// read on the dark plate; then the screen's accent, which is made for a dark ground.
constexpr Colour kChipPlate{0xE6141416};

Colour letterColour(const AppTheme& theme) {
  // The limit itself still passes: a contrast of 3.0 keeps the accent, 2.9 switches to the
  // screen's accent.
  return contrastRatio(theme.accent, kChipPlate) >= 3.0 ? theme.accent : theme.screen.accent;
}

// Rounds up so that fractional text metrics are not cut off: 32.3 becomes 33.
QSize ceilSize(double w, double h) { return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))}; }

QColor labelInkOf(const AppTheme& theme) { return qcolor(theme.labelInk); }

QWidget* messageContent(const QString& title, const QString& text, bool isError, ZumbDialogRoute<bool> route) {
  auto* content = new QWidget;
  content->setObjectName("qor-message");
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(keyedErrorText("qor-message-title", title, kitFont(20, QFont::DemiBold), isError));
  column->addSpacing(12);
  column->addWidget(keyedText("qor-message-text", text, kitLabelFont(14, 400)));
  column->addSpacing(22);
  QHBoxLayout* buttons = bareRow(column);
  buttons->addStretch(1);
  auto* ok = new ZumbButton({.label = "OK", .onPressed = [route] { route.pop(true); }, .height = 44, .minWidth = 104});
  ok->setObjectName("qor-message-ok");
  buttons->addWidget(ok);
  return content;
}

// The family only decides where a help link leads, so a failed read gives the default family
// instead of an error, and the link still opens.
DeviceModel familyIn(ProviderContainer* container) {
  if (!container) return DeviceModel::cinderVane;
  try {
    return container->read(qorDeviceFamilyProvider);
  } catch (...) {
    return DeviceModel::cinderVane;
  }
}

// Falls back in the same way as familyIn(), here to the standard opener.
LinkOpener openerIn(ProviderContainer* container) {
  if (!container) return openQorLink;
  try {
    return container->read(qorOpenLinkProvider);
  } catch (...) {
    return openQorLink;
  }
}

}  // namespace

// Reduced motion gives 0, which QorInfoPanel::setOpen() takes as a jump without animation. Without
// a container, or when the read fails, the full duration stays.
Millis qorAnimDuration(ProviderContainer* container, Millis ms) {
  if (!container) return ms;
  try {
    return container->read(reducedMotionProvider) ? Millis(0) : ms;
  } catch (...) {
    return ms;
  }
}

// The texts are taken by value because the coroutine outlives the call; references could dangle
// once it is suspended.
QCoro::Task<void> showQorMessage(QWidget* context, QString title, QString text, bool isError) {
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [title, text, isError](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(messageContent(title, text, isError, route), {.maxWidth = 460, .padding = kDialogPadding});
  };
  // The popped value is dropped: the caller learns only that the dialog has closed.
  co_await showZumbDialog<bool>(build, context);
}

// ---- QorChip ----

QorChip::QorChip(QWidget* parent) : QWidget(parent) {
  setObjectName("qor-chip");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(text);
}

QColor QorChip::letterColor() const { return qcolor(letterColour(appTheme(this))); }

QFont QorChip::textFont() const { return kitLabelFont(9, QFont::Bold, 0.8); }

QSize QorChip::sizeHint() const {
  const QFontMetricsF metrics(textFont());
  // The padding added here is the one paintEvent() removes again. A text 22.3 wide plus 5 on
  // either side is 32.3, so the chip is 33 wide.
  return ceilSize(metrics.horizontalAdvance(text) + kChipPadding.left() + kChipPadding.right(),
                  metrics.height() + kChipPadding.top() + kChipPadding.bottom());
}

void QorChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  // The plate is drawn without an outline; the pen set afterwards is for the letters.
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(kChipPlate));
  p.drawRoundedRect(QRectF(rect()), kChipRadius, kChipRadius);
  p.setPen(qcolor(letterColour(appTheme(this))));
  p.setFont(textFont());
  p.drawText(QRectF(rect()).marginsRemoved(kChipPadding), Qt::AlignCenter, text);
}

// ---- QorBadge ----

QorBadge::QorBadge(QString text, Tint color, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), color_(std::move(color)), onTap_(std::move(onTap)) {
  setObjectName("qor-badge");
  // The hand cursor appears only on a badge that has an action.
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(text_);
}

// The tint is a function of the theme and is evaluated on each call, so a badge follows a change
// of theme when it repaints. Without a tint it uses the accent.
QColor QorBadge::color() const {
  const AppTheme& theme = appTheme(this);
  return qcolor(color_ ? color_(theme) : theme.accent);
}

QFont QorBadge::textFont() const { return kitLabelFont(10, QFont::Bold, 0.6); }

QSize QorBadge::sizeHint() const {
  const QFontMetricsF metrics(textFont());
  return ceilSize(metrics.horizontalAdvance(text_) + kBadgePadding.left() + kBadgePadding.right(),
                  metrics.height() + kBadgePadding.top() + kBadgePadding.bottom());
}

void QorBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  const QColor ink = color();
  p.setPen(QPen(ink, 1));
  p.setBrush(Qt::NoBrush);
  // A pen 1 wide is centred on its path, so the half-unit inset puts the whole stroke inside the
  // widget instead of cutting off its outer half.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kBadgeRadius, kBadgeRadius);
  p.setFont(textFont());
  p.drawText(QRectF(rect()).marginsRemoved(kBadgePadding), Qt::AlignCenter, text_);
}

void QorBadge::mousePressEvent(QMouseEvent* event) { takeClickPress(event, static_cast<bool>(onTap_)); }

void QorBadge::mouseReleaseEvent(QMouseEvent* event) {
  // Acts on a left release inside the badge, so dragging off before letting go cancels the tap.
  if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
}

// ---- headers ----

QorSectionHeader::QorSectionHeader(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-section-header");
  title_ = new KitText(title.toUpper(), kitLabelFont(12, QFont::DemiBold, 1.4), labelInkOf, this);
  title_->setObjectName("qor-section-header-title");
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize QorSectionHeader::sizeHint() const { return title_->sizeHint(); }

void QorSectionHeader::resizeEvent(QResizeEvent*) { title_->setGeometry(rect()); }

QorSubHeader::QorSubHeader(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-sub-header");
  title_ = new KitText({.spans = {{title.toUpper()}}, .font = kitLabelFont(10.5, QFont::DemiBold, 1.1),
                        .ink = labelInkOf, .maxLines = 1},
                       this);
  title_->setObjectName("qor-sub-header-title");
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize QorSubHeader::sizeHint() const {
  const QSize title = title_->sizeHint();
  // Adds the gap and 24 more to the title, so that a piece of the line shows even at the preferred
  // width.
  return {title.width() + lineGap + 24, title.height()};
}

// The title may shrink to nothing in a narrow column, while the height stays that of the title.
QSize QorSubHeader::minimumSizeHint() const { return {0, title_->sizeHint().height()}; }

QRectF QorSubHeader::lineRect() const {
  // QRect::right() is the last column inside, so a title 80 wide at 0 ends at 79 and the line
  // begins at 80 plus lineGap. This reads the geometry that resizeEvent() has set.
  const double x = title_->geometry().right() + 1 + lineGap;
  // The floor keeps the line on a whole unit: a height of 15 puts it at 7. A title that leaves no
  // room gives width 0, and paintEvent() then draws nothing.
  return {x, std::floor(height() / 2.0), std::max(0.0, width() - x), 1};
}

void QorSubHeader::resizeEvent(QResizeEvent*) {
  const int w = std::min(width(), title_->sizeHint().width());
  title_->setGeometry(0, 0, w, height());
}

void QorSubHeader::paintEvent(QPaintEvent*) {
  const QRectF line = lineRect();
  if (line.width() <= 0) return;
  QPainter p(this);
  p.setOpacity(groupOpacity(this));
  p.fillRect(line, qcolor(appTheme(this).divider));
}

// ---- QorManualLink ----

QorManualLink::QorManualLink(QString anchor, ProviderContainer* container, QWidget* parent)
    : QWidget(parent), anchor_(std::move(anchor)), container_(container) {
  setObjectName("qor-manual-" + anchor_);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(text());
}

// Size hint, painting and accessible name all use this text, so the width always fits the wording
// chosen for the anchor.
QString QorManualLink::text() const {
  return qorIsMidiGuide(anchor_.toStdString()) ? QStringLiteral("More in the MIDI guide") : QStringLiteral("More in the manual");
}

QFont QorManualLink::textFont() const {
  QFont font = kitLabelFont(12.5, QFont::Medium);
  font.setUnderline(true);
  return font;
}

QSize QorManualLink::sizeHint() const {
  const QFontMetricsF metrics(textFont());
  // The text, the gap and the icon stand side by side, and the taller of text and icon sets the
  // height.
  return ceilSize(metrics.horizontalAdvance(text()) + iconGap + iconSize, std::max(metrics.height(), iconSize));
}

// Family and opener are looked up at the click, not when the link is built, so a link already on
// screen follows a later change of pedal. An empty opener makes the click do nothing.
void QorManualLink::open() {
  const QUrl uri = qorHelpUri(anchor_.toStdString(), familyIn(container_));
  const LinkOpener opener = openerIn(container_);
  if (opener) opener(uri);
}

void QorManualLink::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  const QColor accent = qcolor(appTheme(this).accent);
  const QFont font = textFont();
  const QFontMetricsF metrics(font);
  const double textWidth = metrics.horizontalAdvance(text());
  p.setFont(font);
  p.setPen(accent);
  p.drawText(QRectF(0, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  // The icon is rendered for the screen's pixel ratio and then drawn into a box of iconSize, so it
  // keeps its size on dense screens.
  const QPixmap icon = symbolIcon("open_in_new", accent, iconSize, unitPixelRatio(this));
  p.drawPixmap(QRectF(textWidth + iconGap, (height() - iconSize) / 2, iconSize, iconSize), icon, QRectF(icon.rect()));
}

void QorManualLink::mousePressEvent(QMouseEvent* event) { takeClickPress(event); }

void QorManualLink::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open();
}

// ---- QorInfoPanel ----

namespace {

// The open panel's box: a faint ground and the accent line down its left edge.
class InfoBox final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(groupOpacity(this));
    const AppTheme& theme = appTheme(this);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), 6, 6);
    // The clip makes the square-edged ground and accent line follow the rounded corners.
    p.setClipPath(box);
    p.fillRect(rect(), qcolorAt(theme.ink, 0.06));
    p.fillRect(QRectF(0, 0, QorInfoPanel::accentWidth, height()), qcolor(theme.accent));
  }
};

}  // namespace

// Both tweens start at the value that matches open_, so a panel created open shows at once without
// unfolding. Their initialisers read open_ and duration_, so those two must be declared before the
// tweens. Opening starts fast and slows down; closing starts slowly and speeds up.
QorInfoPanel::QorInfoPanel(Params params, QWidget* parent)
    : QWidget(parent),
      open_(params.open),
      duration_(qorAnimDuration(params.container, duration)),
      opening_(duration_, cubicCurve(0.215, 0.61, 0.355, 1.0), open_ ? 1 : 0),
      closing_(duration_, cubicCurve(0.55, 0.055, 0.675, 0.19), open_ ? 1 : 0),
      active_(&opening_) {
  setObjectName("qor-info-panel-" + params.label);
  box_ = new InfoBox(this);
  box_->setObjectName("qor-info-text-" + params.label);
  text_ = new KitText(params.text, kitLabelFont(13, 400), {}, box_);
  text_->setObjectName("qor-info-body");
  if (!params.anchor.isEmpty()) link_ = new QorManualLink(params.anchor, params.container, box_);
  for (Tween* tween : {&opening_, &closing_}) {
    tween->onTick([this] { moved(); });
    // The end of a run is handled like a tick, so that the final value is applied too.
    tween->onDone([this] { moved(); });
  }
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  box_->setVisible(open_);
  setGroupOpacity(box_, open_ ? 1.0 : 0.0);
}

void QorInfoPanel::setOpen(bool open) {
  if (open == open_) return;
  open_ = open;
  // Read before active_ changes, so that a reversal goes on from the current position. A panel
  // reopened when it has closed down to 0.4 carries on from 0.4 to 1 instead of jumping.
  const double from = active_->value();
  active_ = open ? &opening_ : &closing_;
  active_->jumpTo(from);
  if (duration_ <= Millis(0)) {
    active_->jumpTo(open ? 1 : 0);
  } else {
    active_->animateTo(open ? 1 : 0, ClockScope::of(this));
  }
  // Applies the new state now instead of waiting for the first tick; after a jump with no duration
  // this is the call that shows the result.
  moved();
}

void QorInfoPanel::moved() {
  const double shown = openness();
  // Hidden when fully closed, so that the link inside cannot be reached.
  box_->setVisible(shown > 0);
  setGroupOpacity(box_, std::clamp(shown, 0.0, 1.0));
  updateGeometry();
  // The box is placed before the signal goes out, so a listener that lays out the parent finds the
  // panel's own parts up to date.
  resizeEvent(nullptr);
  Q_EMIT heightChanged();
}

int QorInfoPanel::boxHeightForWidth(int width) const {
  // The same inner width as in resizeEvent(); if the two differed, the text could wrap to more
  // lines than the height allows for. At least 1 is kept for very narrow panels.
  const int inner = std::max(1, width - accentWidth - boxPadding.left() - boxPadding.right());
  int h = boxPadding.top() + text_->heightForWidth(inner) + boxPadding.bottom();
  if (link_) h += linkGap + link_->sizeHint().height();
  return h;
}

int QorInfoPanel::openHeightForWidth(int width) const { return topGap + boxHeightForWidth(width); }

int QorInfoPanel::heightForWidth(int width) const {
  const double shown = std::clamp(openness(), 0.0, 1.0);
  if (shown <= 0) return 0;
  // topGap is part of the scaled height, so the gap folds away with the box: an open height of 90
  // at 0.5 gives 45, and a closed panel leaves no space behind.
  return static_cast<int>(std::lround(openHeightForWidth(width) * shown));
}

// The hint makes no demand on the width; its height is measured at 380 as a typical row width.
QSize QorInfoPanel::sizeHint() const { return {0, heightForWidth(380)}; }

QSize QorInfoPanel::minimumSizeHint() const { return {0, 0}; }

void QorInfoPanel::resizeEvent(QResizeEvent*) {
  // The box keeps its open height and is cut by the panel, so that it unfolds from the top.
  const int w = width();
  box_->setGeometry(0, topGap, w, boxHeightForWidth(w));
  const int left = accentWidth + boxPadding.left();
  const int inner = std::max(1, w - left - boxPadding.right());
  const int textHeight = text_->heightForWidth(inner);
  text_->setGeometry(left, boxPadding.top(), inner, textHeight);
  // The link sits under the wrapped text, at the offset boxHeightForWidth() reserved for it.
  if (link_) link_->setGeometry(QRect(QPoint(left, boxPadding.top() + textHeight + linkGap), link_->sizeHint()));
}

}  // namespace zumbralo
