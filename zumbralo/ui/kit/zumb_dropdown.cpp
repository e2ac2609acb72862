/*
 * Builds the dropdown's trigger, its menu rows and the geometry between them. setContent stores
 * options and entries, then refreshes the trigger and any open menu, so everything drawn or
 * measured reads those two stored values. toggle puts a DropdownMenu into the overlay host, and
 * its rebuild makes the rows while place turns the trigger's position into a rectangle through the
 * pure function placeDropdownMenu. A tap on a row goes to pick, which tells the owner first and
 * closes the menu afterwards. Widgets being replaced are hidden at once but deleted later, because
 * the call may come from inside one of them.
 */
#include "zumbralo/ui/kit/zumb_dropdown.h"

#include <algorithm>
#include <cmath>

#include <QChildEvent>
#include <QFontMetricsF>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/overlay_host.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/touch_targets.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

constexpr Millis kArrowTurn{180};
// placeDropdownMenu counts this padding, top plus bottom, as a literal 12, so the two have to
// change together.
constexpr double kMenuPadding = 6;

// Measuring, wrapping and painting of rows share this font; if one of them used another, rows
// would get the wrong height or break lines differently.
QFont menuFont() { return kitFont(14, 500, 1.3); }

// Rounds up, so that a fractional size does not cut off the last pixel of what it holds.
int ceilInt(double v) { return static_cast<int>(std::ceil(v)); }

// One row of the menu: its label (wrapping when needed) after an optional picture, with an
// optional badge after the label; the selected row is filled.
class MenuRow : public QWidget {
 public:
  // The same for each row of a menu; rowHeight comes from the placement worked out just before the
  // rows are made.
  struct Look {
    bool touch = false;
    bool thumbnails = false;
    double thumbnailSize = 0;
    double rowHeight = 40;
  };

  MenuRow(QString label, bool selected, Look look, const ViewFactory& thumbnail, const ViewFactory& badge,
          std::function<void()> onTap)
      : label_(std::move(label)), selected_(selected), look_(look), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    // A row without a picture of its own still keeps the picture's room when the menu has
    // thumbnails, so the labels stay in line.
    if (look_.thumbnails && thumbnail) thumbnail_ = adopt(thumbnail());
    if (badge) badge_ = adopt(badge());
    setProperty("selected", selected_);
  }

  bool hasHeightForWidth() const override { return true; }
  // One line gives exactly the row height. More lines grow the row once the text and its vertical
  // padding need more: with padding 10 and 44 of text, the row is max(40, 20 + 44) = 64.
  int heightForWidth(int width) const override {
    // Counts at least one line, so a label that wraps to nothing still gets a full row.
    const qsizetype lines = std::max<qsizetype>(1, wrapText(label_, menuFont(), textWidth(width)).size());
    if (lines == 1) return ceilInt(look_.rowHeight);
    return ceilInt(std::max(look_.rowHeight, 2 * vertical() + linesHeight(menuFont(), lines)));
  }
  QSize sizeHint() const override { return {ceilInt(left() + right()), heightForWidth(200)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = appTheme(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
      p.setPen(Qt::NoPen);
      p.setBrush(qcolor(theme.selectFill));
      p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    p.setPen(qcolor(selected_ ? theme.selectInk : theme.ink));
    // Wrapped with the same font and width rule as in heightForWidth, so the lines drawn are those
    // the row's height was made for.
    const QStringList lines = wrapText(label_, menuFont(), textWidth(width()));
    const double textHeight = linesHeight(menuFont(), lines.size());
    drawLines(p, QRectF(textLeft(), (height() - textHeight) / 2, textWidth(width()), textHeight), menuFont(), lines,
              Qt::AlignLeft);
  }
  void resizeEvent(QResizeEvent*) override { placeChildren(); }
  // An ignored press would travel up through the parents and could reach DropdownMenu, whose
  // handler closes the menu before the release arrives.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Sliding off the row before letting go cancels the tap.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // A copy, because the tap runs the owner's code, which may replace the menu; the function must
    // outlive this row's own member while it runs.
    const auto tap = onTap_;
    if (tap) tap();
  }

 private:
  // Makes the view a child of the row, which then owns it. Mouse events pass through it, so a tap
  // on a picture or badge counts as a tap on the row. A factory may return null.
  QWidget* adopt(QWidget* child) {
    if (!child) return nullptr;
    child->setParent(this);
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    child->show();
    return child;
  }
  double vertical() const { return look_.thumbnails ? 4 : look_.touch ? 12 : 10; }
  double left() const { return look_.thumbnails ? 8 : 14; }
  double right() const { return 14; }
  // With a picture of 32 the text starts at 8 + 32 + 10 = 50, without pictures at 14.
  double textLeft() const { return left() + (look_.thumbnails ? look_.thumbnailSize + 10 : 0); }
  double badgeRoom() const { return badge_ ? 6 + badge_->sizeHint().width() : 0; }
  // For example, a row 200 wide without pictures and with a badge 20 wide leaves 200 - 14 - 14 -
  // 26 = 146. The floor of 1 keeps the wrapping width positive in a very narrow row.
  double textWidth(int width) const { return std::max(1.0, width - textLeft() - right() - badgeRoom()); }

  void placeChildren() {
    if (thumbnail_) {
      const double side = look_.thumbnailSize;
      thumbnail_->setGeometry(QRectF(left(), (height() - side) / 2, side, side).toRect());
    }
    if (badge_) {
      const QStringList lines = wrapText(label_, menuFont(), textWidth(width()));
      double widest = 0;
      // The badge follows the widest wrapped line, not the row's right edge.
      for (const QString& line : lines) widest = std::max(widest, QFontMetricsF(menuFont()).horizontalAdvance(line));
      const QSize size = badge_->sizeHint();
      badge_->setGeometry(ceilInt(textLeft() + widest + 6), (height() - size.height()) / 2, size.width(), size.height());
    }
  }

  QString label_;
  bool selected_;
  Look look_;
  std::function<void()> onTap_;
  QWidget* thumbnail_ = nullptr;
  QWidget* badge_ = nullptr;
};

// The rows one under another, each as tall as its width makes it.
class MenuColumn : public QWidget {
 public:
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    int h = 0;
    for (QWidget* row : rows()) h += row->heightForWidth(width);
    return h;
  }
  QSize sizeHint() const override { return {200, heightForWidth(200)}; }
  // Direct children only, so pictures and badges inside the rows are not taken for rows. The order
  // is that in which rebuild parented them, which is the menu's order.
  QList<QWidget*> rows() const { return findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly); }

 protected:
  void resizeEvent(QResizeEvent*) override {
    int y = 0;
    for (QWidget* row : rows()) {
      // Asks the same question as heightForWidth above, so the rows fill exactly the height
      // reported for this width.
      const int h = row->heightForWidth(width());
      row->setGeometry(0, y, width(), h);
      y += h;
    }
  }
};

}  // namespace

// ---- placement ----

MenuPlacement placeDropdownMenu(const MenuPlacementInput& in) {
  MenuPlacement out;
  // Without a trigger the menu is placed as if under an empty one, 220 wide, at the window's top
  // left corner.
  const double W = in.trigger ? in.trigger->width() : 220;
  const double Y = in.trigger ? in.trigger->top() : 0;
  const double Ht = in.trigger ? in.trigger->height() : 0;
  const double X = in.trigger ? in.trigger->left() : 0;
  const double Sw = in.window.width(), Sh = in.window.height();

  double r = in.touch ? 44 : 40;
  // A picture of 48 raises the row to 56; a small one leaves the 40 or 44.
  if (in.thumbnails) r = std::max(r, in.thumbnailSize + 8);
  double M = in.thumbnails ? 420 : 300;
  // Takes each row as a single line. Wrapped labels make the real content taller, which
  // DropdownMenu::place measures later for the final height.
  const double content = in.items * r + 12;
  const double N = std::min(M, content);

  // A is the room above the trigger and B the room below, each less the 6 gap to the trigger, the
  // inset and a 12 margin at the window's edge. In a window 600 high with a trigger 40 high at 500
  // and no insets, A = 482 and B = 42.
  const double A = Y - 6 - in.topInset - 12;
  const double B = Sh - in.bottomInset - 12 - (Y + Ht + 6);
  // Upward by preference when the menu fits there or there is less room below; otherwise only when
  // it does not fit below and there is more room above. With A = 482, B = 42 and five rows of 40,
  // N = 212, so it opens upward.
  out.upward = in.preferUp ? (A >= N || B < A) : (B < N && B < A);
  // Held to the room on the chosen side, but never less than one row, even where that room is
  // smaller.
  M = std::max(r, std::min(M, out.upward ? A : B));
  // Ten rows of 40 need 412, more than the cap of 300, so the scroll bar gets its 8.
  out.gutter = content > M ? 8 : 0;

  // A width set by the owner is the whole menu's width, so the gutter comes out of it; a measured
  // width grows by the gutter instead.
  double w = in.width ? *in.width : in.contentWidth + out.gutter;
  w = std::min(w, Sw - 24);

  double dx;
  if (in.alignRight) {
    // Lines up the right edges, then keeps 12 from both window edges, the left one winning. A menu
    // of 180 on a trigger 100 wide at X = 40 wants dx = -80 but gets 12 - 40 = -28.
    dx = W - w;
    dx = std::min(dx, Sw - 12 - X - w);
    dx = std::max(dx, 12 - X);
  } else {
    // Moves left only as far as the right edge needs: at X = 300 with w = 180 in a window of 400,
    // dx = 388 - 480 = -92.
    dx = std::min(0.0, Sw - 12 - (X + w));
    dx = std::max(dx, 12 - X);
    // A trigger closer than 12 to the left edge would make the line above push the menu to the
    // right; this keeps it level with the trigger instead.
    dx = std::min(dx, 0.0);
  }
  out.rowHeight = r;
  out.maxHeight = M;
  out.width = w;
  out.dx = dx;
  out.anchor = out.upward ? QPointF(X + dx, Y - 6) : QPointF(X + dx, Y + Ht + 6);
  return out;
}

// ---- trigger ----

DropdownBase::DropdownBase(QWidget* parent) : QWidget(parent), arrow_(kArrowTurn) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  arrow_.onTick([this] { update(); });
  shadow_.attach(this, {}, [this](QPainter& p, const QRectF& box) {
    if (custom_) return;
    const double sigma = sigmaOfBlurRadius(4);
    const QRectF shifted = box.translated(0, 2);
    const double radius = triggerHeight() / 2;
    // The shape is drawn from the origin and the painter is moved, so what goes to the blur cache
    // does not depend on where the trigger lies.
    const QRectF local(QPointF(0, 0), shifted.size());
    p.save();
    p.translate(shifted.topLeft());
    blur_.paint(p, local, sigma, QString("pill/%1").arg(radius), [&](QPainter& q) {
      q.setPen(Qt::NoPen);
      q.setBrush(QColor(0, 0, 0, 0x40));
      q.drawRoundedRect(local, radius, radius);
    });
    p.restore();
  });
  const double reach = 3 * sigmaOfBlurRadius(4);
  // The shadow is shifted down by 2, so it reaches 2 less above and 2 more below.
  shadow_->setReach({reach, reach - 2, reach, reach + 2});
}

DropdownBase::~DropdownBase() {
  // The menu goes with its dropdown, without a choice.
  if (DropdownMenu* menu = menu_) {
    // Does not go through close(), which would also turn the arrow and could run the owner's
    // trigger builder during destruction.
    menu_ = nullptr;
    menu->hide();
    menu->deleteLater();
  }
}

void DropdownBase::setContent(Options options, Entries entries) {
  options_ = std::move(options);
  entries_ = std::move(entries);
  // Disabling sends EnabledChange at once, and its handler closes an open menu and may rebuild the
  // trigger; both members must therefore hold the new content already.
  setEnabled(options_.enabled);
  setCursor(options_.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // A custom trigger is drawn translucent by the dropdown as a whole (see paintEvent), so the kit
  // controls in it must not be made translucent once more.
  setGroupOpacity(this, options_.enabled || options_.triggerBuilder ? 1.0 : 0.45);
  rebuildTrigger();
  // A menu that is still open takes the new rows in place instead of closing.
  if (menu_) menu_->rebuild();
  updateGeometry();
  // Called directly, since new content that leaves the size as it was brings no resize event.
  layoutTrigger();
  update();
  if (shadow_) shadow_->update();
}

QString DropdownBase::shownLabel() const {
  if (entries_.labels.isEmpty()) return {};
  return entries_.labels[entries_.selected.value_or(0)];
}

double DropdownBase::triggerHeight() const { return TouchTargets::height(this, options_.height); }

QFont DropdownBase::labelFont() const { return kitFont(15, 600, options_.compact ? 0.8 : 1.6); }

double DropdownBase::naturalWidth() const {
  const double text = QFontMetricsF(labelFont()).horizontalAdvance(shownLabel());
  const double badge = badge_ ? 6 + badge_->sizeHint().width() : 0;
  // For a text 60 wide without badge this gives 14 + 60 + 8 + 22 + 14 = 118, or 10 + 60 + 2 + 20 +
  // 10 = 102 when compact.
  return sidePad() + text + badge + (options_.compact ? 2 : 8) + arrowSize() + sidePad();
}

QRectF DropdownBase::labelBox() const {
  const double gap = options_.compact ? 2 : 8;
  const double badge = badge_ ? 6 + badge_->sizeHint().width() : 0;
  const double room = std::max(1.0, width() - 2 * sidePad() - arrowSize() - gap - badge);
  // The text's advance and the wrapping's line width differ by a fraction of a pixel, which
  // would break a short label ("DLY") onto two lines: the box keeps a pixel to spare.
  const double text = std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(shownLabel())) + 1;
  // With a fixed width the box shrinks to its text: at 200 wide and a text of 60.2, the room is
  // 142 and the box 62.
  return QRectF(sidePad(), 0, options_.width ? std::min(room, text) : room, height());
}

QStringList DropdownBase::labelLines() const {
  return wrapText(shownLabel(), labelFont(), labelBox().width(), maxLines());
}

QSize DropdownBase::sizeHint() const {
  if (custom_) return custom_->sizeHint();
  const double w = options_.width ? *options_.width : naturalWidth();
  double h = triggerHeight();
  if (options_.multiline) {
    // The same sum as in labelBox, but for the width being proposed; labelBox reads the current
    // width, which may not have been set yet.
    const double room = std::max(1.0, w - 2 * sidePad() - arrowSize() - (options_.compact ? 2 : 8) -
                                          (badge_ ? 6 + badge_->sizeHint().width() : 0));
    h = std::max(h, linesHeight(labelFont(), wrapText(shownLabel(), labelFont(), room, maxLines()).size()) + 6);
  }
  return {ceilInt(w), ceilInt(h)};
}

QSize DropdownBase::minimumSizeHint() const { return sizeHint(); }

void DropdownBase::rebuildTrigger() {
  triggerStale_ = false;
  if (badge_) {
    badge_->hide();
    badge_->deleteLater();
    badge_ = nullptr;
  }
  if (custom_) {
    // The old trigger may be the one whose tap got here.
    custom_->hide();
    custom_->deleteLater();
    custom_ = nullptr;
  }
  if (options_.triggerBuilder) {
    // The owner may keep the toggle longer than this dropdown lives, and a trigger that is not
    // shown cannot have been tapped.
    QPointer<DropdownBase> self(this);
    // The builder is told the menu's state at this moment, so it has to run again whenever that
    // changes; menuStateChanged sees to it. If it returns null, the standard pill is drawn,
    // without a badge.
    custom_ = options_.triggerBuilder(menuOpen(), [self] {
      if (self && self->isVisible()) self->toggle();
    });
    if (custom_) {
      custom_->setParent(this);
      watchTriggerPaint(custom_);
      custom_->show();
    }
    return;
  }
  // Without a current value the first label is shown, but not its badge. The badges list needs an
  // entry for each label, as it is indexed unchecked.
  if (entries_.selected) {
    const auto& factory = entries_.badges[static_cast<std::size_t>(*entries_.selected)];
    if (factory && (badge_ = factory())) {
      badge_->setParent(this);
      badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
      badge_->show();
    }
  }
}

void DropdownBase::watchTriggerPaint(QWidget* widget) {
  widget->installEventFilter(this);
  // Reaches the widgets present now; eventFilter adds those that join later.
  for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool DropdownBase::eventFilter(QObject* watched, QEvent* event) {
  // While disabled the trigger and what it holds paint only into the dropdown's translucent layer.
  if (event->type() == QEvent::Paint && !options_.enabled && !drawingTrigger_) return true;
  if (event->type() == QEvent::ChildAdded) {
    QObject* child = static_cast<QChildEvent*>(event)->child();
    if (child->isWidgetType()) {
      child->installEventFilter(this);
      // A widget may arrive with children already inside. Installing the filter twice on one
      // widget does not run it twice, as Qt drops the earlier registration.
      for (QWidget* inner : child->findChildren<QWidget*>()) inner->installEventFilter(this);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DropdownBase::layoutTrigger() {
  if (custom_) {
    custom_->setGeometry(rect());
    return;
  }
  if (badge_) {
    const QRectF box = labelBox();
    const QStringList lines = labelLines();
    double widest = 0;
    for (const QString& line : lines) widest = std::max(widest, QFontMetricsF(labelFont()).horizontalAdvance(line));
    const QSize size = badge_->sizeHint();
    badge_->setGeometry(ceilInt(box.left() + widest + 6), (height() - size.height()) / 2, size.width(), size.height());
  }
}

bool DropdownBase::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) updateGeometry();
  // The open menu lies elsewhere in the window, under a scope of its own that carries this theme.
  if (event->type() == themeChangeEvent() && menu_) menu_->followTheme();
  return QWidget::event(event);
}

void DropdownBase::resizeEvent(QResizeEvent*) { layoutTrigger(); }

void DropdownBase::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Qt also sends this when a parent is disabled, so the menu closes then too, without a call to
  // setContent.
  if (event->type() == QEvent::EnabledChange && !isEnabled()) close();
}

void DropdownBase::hideEvent(QHideEvent* event) {
  // A spontaneous hide comes from the window system, such as minimising the window, and leaves the
  // menu open.
  if (!event->spontaneous()) close();
}

void DropdownBase::showEvent(QShowEvent*) {
  if (!triggerStale_) return;
  rebuildTrigger();
  layoutTrigger();
}

void DropdownBase::paintEvent(QPaintEvent*) {
  if (custom_) {
    if (options_.enabled) return;
    // The owner's trigger may be any view, and a view cannot be made translucent under the UI
    // scale's proxy: while disabled it stays shown but paints only here, at 45 % (see
    // eventFilter), as the standard trigger does.
    QPainter p(this);
    // Lets the paint events caused by render pass eventFilter, which swallows them at other times
    // while disabled.
    drawingTrigger_ = true;
    paintLayer(p, size(), 0.45, [&](QPainter& q) { custom_->render(&q, custom_->pos(), QRegion(), QWidget::DrawChildren); });
    drawingTrigger_ = false;
    return;
  }
  const AppTheme& theme = appTheme(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  paintLayer(p, size(), groupOpacity(this), [&](QPainter& q) {
    const double radius = triggerHeight() / 2;
    // Inset by half the 1.5 pen, so the outline stays inside the widget; the corner radius shrinks
    // by the same amount.
    const QRectF pill = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    q.setPen(QPen(qcolor(theme.colourway.divider), 1.5));
    q.setBrush(verticalGradient(QRectF(rect()), {{0.0, qcolor(theme.faceHi)}, {0.3, qcolor(theme.face)},
                                                 {1.0, qcolor(theme.face2)}}));
    q.drawRoundedRect(pill, radius - 0.75, radius - 0.75);

    const QRectF box = labelBox();
    const QStringList lines = labelLines();
    const double textHeight = linesHeight(labelFont(), lines.size());
    q.setPen(qcolor(theme.ink));
    drawLines(q, QRectF(box.left(), (height() - textHeight) / 2, box.width(), textHeight), labelFont(), lines,
              Qt::AlignLeft);

    const double side = arrowSize();
    const QRectF arrow(width() - sidePad() - side, (height() - side) / 2, side, side);
    const QPixmap icon = symbolIcon("keyboard_arrow_down", qcolor(theme.accent), side, unitPixelRatio(this));
    q.save();
    // Turns the icon about its own centre: the arrow's value of 0.5 becomes 180 degrees.
    q.translate(arrow.center());
    q.rotate(arrow_.value() * 360);
    q.drawPixmap(QRectF(-side / 2, -side / 2, side, side), icon, QRectF(QPointF(0, 0), QSizeF(icon.size())));
    q.restore();
  });
}

void DropdownBase::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !options_.enabled) return QWidget::mousePressEvent(event);
  pressing_ = true;
  event->accept();
}

void DropdownBase::mouseReleaseEvent(QMouseEvent* event) {
  // A tap needs both a left press that began here and a release inside the trigger.
  const bool tapped = pressing_ && rect().contains(event->position().toPoint());
  pressing_ = false;
  if (tapped) toggle();
}

void DropdownBase::toggle() {
  if (!options_.enabled) return;
  if (menu_) {
    close();
    return;
  }
  menu_ = new DropdownMenu(this, TouchTargets::of(this));
  // The layer must be in the window before rebuild, because place() maps through window() and
  // reads the menu's own size.
  OverlayHost::of(this)->addLayer(menu_);
  menu_->rebuild();
  menuStateChanged();
}

void DropdownBase::close() {
  DropdownMenu* menu = menu_;
  if (!menu) return;
  // Cleared before the menu is hidden, so a nested close() returns at once and menuStateChanged
  // already sees the menu as closed.
  menu_ = nullptr;
  // Hidden at once; deleted later, as the close may come from a press on the menu itself.
  menu->hide();
  menu->deleteLater();
  menuStateChanged();
}

void DropdownBase::menuStateChanged() {
  arrow_.animateTo(menuOpen() ? 0.5 : 0, ClockScope::of(this));
  // The standard trigger shows the state by its arrow alone; a custom one has to be built again.
  if (!options_.triggerBuilder) return;
  // A menu closed as the dropdown is hidden, which is also how its window goes, gets its trigger
  // made again when it shows: the owner's builder is not run, nor a widget put into the window,
  // while the window may be coming apart.
  if (!isVisible()) {
    triggerStale_ = true;
    return;
  }
  rebuildTrigger();
  layoutTrigger();
}

void DropdownBase::pick(int index) {
  if (!options_.enabled || !menu_) return close();
  QPointer<DropdownBase> self(this);
  // Copied because the owner may answer by calling setContent, which replaces entries_ while the
  // function is running. It may also delete this dropdown, hence the guarded pointer for the
  // close.
  const auto onPick = entries_.onPick;
  if (onPick) onPick(index);
  if (self) close();
}

// ---- menu ----

DropdownMenu::DropdownMenu(DropdownBase* dropdown, bool touch)
    : AppThemeScope(AppThemeScope::of(dropdown)), dropdown_(dropdown), touch_(touch) {
  setObjectName("zumb-dropdown-menu");
  setAttribute(Qt::WA_NoSystemBackground);
  // The menu follows its trigger while open: watch the trigger and everything it sits in.
  for (QWidget* w = dropdown; w; w = w->parentWidget()) {
    // A move of any parent shifts the trigger inside the window without a move event on the
    // trigger itself.
    w->installEventFilter(this);
    if (w->isWindow()) break;
  }
}

QList<QWidget*> DropdownMenu::rows() const {
  return column_ ? static_cast<MenuColumn*>(column_)->rows() : QList<QWidget*>{};
}

double DropdownMenu::contentWidth(double triggerWidth) const {
  const auto& entries = dropdown_->entries();
  const auto& options = dropdown_->options();
  const QFontMetricsF metrics(menuFont());
  double widest = 0;
  for (int i = 0; i < entries.labels.size(); ++i) {
    double w = metrics.horizontalAdvance(entries.labels[i]);
    if (entries.badges[static_cast<std::size_t>(i)]) w += options.badgeWidth;
    if (entries.hasThumbnails) w += options.thumbnailSize + 10;
    widest = std::max(widest, w);
  }
  // A label 100 wide with a picture of 32 needs 100 + 42 + 42 = 184; under a trigger 220 wide the
  // menu takes 220.
  return std::max(std::ceil(widest + 42), triggerWidth);
}

void DropdownMenu::rebuild() {
  if (!dropdown_) return;
  const auto& entries = dropdown_->entries();
  const auto& options = dropdown_->options();
  if (plate_) {
    // A pick may get here (its owner passing new items), from inside a row of the old plate.
    plate_->hide();
    plate_->deleteLater();
  }
  column_ = new MenuColumn;
  list_ = new KitScrollView(column_);
  plate_ = new ZumbSurface(list_, {.padding = {kMenuPadding, kMenuPadding, kMenuPadding, kMenuPadding}, .radius = 13,
                                   .elevation = 1},
                           this);
  followTheme();

  // Run first for placement_.rowHeight, which the rows need when they are made, and again below,
  // once there are rows whose real height can be measured.
  place();
  const MenuRow::Look look{touch_, entries.hasThumbnails, options.thumbnailSize, placement_.rowHeight};
  for (int i = 0; i < entries.labels.size(); ++i) {
    const auto at = static_cast<std::size_t>(i);
    QPointer<DropdownBase> dropdown = dropdown_;
    auto* row = new MenuRow(entries.labels[i], entries.selected == i, look, entries.thumbnails[at], entries.badges[at],
                            [dropdown, i] {
                              // The row may outlive the dropdown until its deferred deletion, so
                              // the pointer is checked at the tap.
                              if (dropdown) dropdown->pick(i);
                            });
    row->setParent(column_);
  }
  place();
  // Shown and scrolled to the selected row, in the middle, before anything is drawn: the menu
  // never shows a jump.
  plate_->show();
  if (entries.selected) {
    // value() gives null for an index outside the rows, and the list then stays unscrolled.
    if (QWidget* row = rows().value(*entries.selected)) list_->centreOn(row->y(), row->height());
  }
}

void DropdownMenu::followTheme() {
  if (!dropdown_) return;
  setTheme(AppThemeScope::of(dropdown_));
  const AppTheme& theme = appTheme(this);
  if (list_) list_->setLook({.thumb = qcolor(theme.inkDim), .track = qcolorAt(theme.colourway.divider, 0.5)});
}

void DropdownMenu::place() {
  if (!dropdown_ || !plate_) return;
  const auto& options = dropdown_->options();
  const auto& entries = dropdown_->entries();
  MenuPlacementInput in;
  if (dropdown_->isVisible()) {
    // Both corners are mapped to the window and subtracted, giving the trigger in the menu's own
    // coordinates: a dropdown at (100, 50) with the menu at (0, 10) gives (100, 40).
    in.trigger = QRectF(QPointF(dropdown_->mapTo(window(), QPoint(0, 0))) - QPointF(mapTo(window(), QPoint(0, 0))),
                        QSizeF(dropdown_->size()));
  }
  in.window = QSizeF(size());
  in.items = static_cast<int>(entries.labels.size());
  in.touch = touch_;
  in.thumbnails = entries.hasThumbnails;
  in.thumbnailSize = options.thumbnailSize;
  in.preferUp = options.preferUp;
  in.alignRight = options.alignRight;
  in.width = options.width;
  in.contentWidth = contentWidth(in.trigger ? in.trigger->width() : 220);
  placement_ = placeDropdownMenu(in);

  list_->setGutter(placement_.gutter);
  const int innerWidth = std::max(0, ceilInt(placement_.width - 2 * kMenuPadding));
  // Measured at the width left beside the gutter, since narrower rows may wrap into more lines.
  const double natural = list_->contentHeightFor(std::max(0, innerWidth - ceilInt(placement_.gutter))) + 2 * kMenuPadding;
  // Three single-line rows of 40 give 120 + 12 = 132, so the menu is 132 high, not 300. An upward
  // menu keeps its bottom edge by the trigger when it is this short.
  const QRectF box = placement_.rect(std::min(placement_.maxHeight, natural));
  plate_->setGeometry(QRect(QPoint(static_cast<int>(std::lround(box.left())), static_cast<int>(std::lround(box.top()))),
                            QSize(ceilInt(box.width()), ceilInt(box.height()))));
}

bool DropdownMenu::eventFilter(QObject* watched, QEvent* event) {
  // Only watches: the event still goes on to the widget it was meant for.
  if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible()) place();
  return AppThemeScope::eventFilter(watched, event);
}

void DropdownMenu::resizeEvent(QResizeEvent*) { place(); }

void DropdownMenu::mousePressEvent(QMouseEvent* event) {
  // The barrier: a press outside the menu closes it without a choice.
  event->accept();
  if (dropdown_) dropdown_->close();
}

// Stops the wheel here, so that what lies under the open menu does not scroll.
void DropdownMenu::wheelEvent(QWheelEvent* event) { event->accept(); }

}  // namespace zumbralo
