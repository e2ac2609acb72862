/*
 * Draws the dark screen panel and runs the whole-number field that sits on one. LcdPanel stacks a
 * shadow layer, its own painting of bezel and screen, a content widget holding the caller's child,
 * and a scan overlay on top; it places the last two by hand and takes its size from the content.
 * LcdValueField swaps a painted readout for a text field inside one box: startEdit fills the
 * shared controller and sets editing_, commit or cancel clears it, and showState then brings the
 * visible page in line. A typed value only goes out through onChanged; the owner brings it back
 * with setParams.
 */
#include "zumbralo/ui/kit/lcd_panel.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {
namespace {

constexpr QRgb kScreenBorder = 0xFF0C0C0D;
constexpr QRgb kBezelFill = 0xFF010101;

// The glare and the scan lines over the screen, above its content; the pointer passes through.
class ScanOverlay : public QWidget {
 public:
  // The radius is asked for on each paint, so the overlay keeps no copy of the panel's parameters.
  ScanOverlay(QWidget* parent, std::function<double()> radius) : QWidget(parent), radius_(std::move(radius)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(groupOpacity(this));
    const QRectF box(rect());
    QPainterPath screen;
    screen.addRoundedRect(box, radius_(), radius_());
    p.setClipPath(screen);
    QLinearGradient glare(box.topLeft(), alignmentPoint(box, 0.6, 1.0));
    glare.setColorAt(0, QColor(255, 255, 255, 0x17));
    glare.setColorAt(0.38, QColor(255, 255, 255, 0));
    p.fillRect(box, glare);
    // Darkens one row in three: at a height of 10, rows 0, 3, 6 and 9.
    for (int y = 0; y < height(); y += 3) p.fillRect(QRectF(0, y, width(), 1), QColor(0, 0, 0, 0x1A));
  }

 private:
  std::function<double()> radius_;
};

// The value's text, shrunk to fit its box.
class ValueText : public QWidget {
 public:
  // Text and colour are read from the field at each measuring and painting, so nothing here can go
  // out of date; `field` must outlive this widget.
  explicit ValueText(LcdValueField* field) : field_(field) {}
  QSize sizeHint() const override {
    const QFontMetricsF m(font());
    return {static_cast<int>(std::ceil(m.horizontalAdvance(field_->shownText()))), static_cast<int>(std::ceil(m.height()))};
  }
  // A minimum width of 0 lets a narrow layout squeeze the widget, and paintEvent then shrinks the
  // text.
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setOpacity(groupOpacity(this));
    p.setPen(field_->shownColor());
    drawFittedText(p, QRectF(rect()), font(), field_->shownText(), Qt::AlignHCenter);
  }

 private:
  LcdValueField* field_;
};

// The owner's decoration around the value, `height` high.
class DecoratedBox : public QWidget {
 public:
  DecoratedBox(QWidget* child, BoxDecoration decoration, std::optional<double> height) : decoration_(std::move(decoration)) {
    holdChild(this, child);
    // Rounded up, so 20.5 becomes 21; without a height the content decides.
    if (height) setFixedHeight(static_cast<int>(std::ceil(*height)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(groupOpacity(this));
    if (decoration_) decoration_(p, QRectF(rect()));
  }

 private:
  BoxDecoration decoration_;
};

}  // namespace

// ---- panel ----

double LcdPanel::screenRadius(double radius, double bezel) { return std::clamp(radius - bezel, 2.0, std::max(2.0, radius)); }

LcdPanel::LcdPanel(QWidget* child, Params params, QWidget* parent)
    : QWidget(parent), child_(child), params_(params) {
  content_ = new QWidget(this);
  holdChildPadded(content_, child_, params_.padding);
  content_->setFont(appFont(14));
  // Created after content_, so it starts above it in the stacking order.
  scan_ = new ScanOverlay(this, [this] { return screenRadius(params_.radius, params_.bezel); });
  // The content and the overlay are placed by hand over the screen; the panel's own size comes
  // from the content's.
  content_->installEventFilter(this);
  shadow_.attach(this, {}, [this](QPainter& p, const QRectF& box) { paintShadow(p, box); });
  // A blur has practically faded at three sigmas; the bezel's shadow also needs 1 for its spread
  // and 2 for its shift down. Keep this in step with what paintShadow draws, or the soft edge may
  // be cut off.
  const double reach = params_.bezel > 0 ? 3 * sigmaOfBlurRadius(3) + 1 + 2 : 3 * sigmaOfBlurRadius(14);
  shadow_->setReach({reach, reach, reach, reach});
}

// Layouts count whole pixels, so a bezel of 2.5 reserves 3 on each side, while screenRect keeps
// the exact 2.5. A negative bezel counts as 0.
int LcdPanel::bezelWidth() const { return static_cast<int>(std::ceil(std::max(0.0, params_.bezel))); }

QSize LcdPanel::sizeHint() const {
  const int b = bezelWidth();
  return content_->sizeHint() + QSize(2 * b, 2 * b);
}

QSize LcdPanel::minimumSizeHint() const {
  const int b = bezelWidth();
  return content_->minimumSizeHint() + QSize(2 * b, 2 * b);
}

bool LcdPanel::hasHeightForWidth() const { return content_->hasHeightForWidth(); }

int LcdPanel::heightForWidth(int width) const {
  const int b = bezelWidth();
  // At width 200 with a bezel of 4, the content is asked for its height at 192 and 8 is added
  // back. The max prevents a negative width when the panel is narrower than its bezels.
  return content_->heightForWidth(std::max(0, width - 2 * b)) + 2 * b;
}

bool LcdPanel::eventFilter(QObject* watched, QEvent* event) {
  // The panel has no layout of its own to notice that the content's needs changed, so it asks its
  // parent's layout to measure it again. The event is passed on because the content's own layout
  // still needs it.
  if (watched == content_ && event->type() == QEvent::LayoutRequest) updateGeometry();
  return QWidget::eventFilter(watched, event);
}

QRectF LcdPanel::screenRect() const {
  const double b = std::max(0.0, params_.bezel);
  return QRectF(rect()).adjusted(b, b, -b, -b);
}

void LcdPanel::resizeEvent(QResizeEvent*) {
  // Rounded once, so content and overlay cover exactly the same pixels when the bezel is
  // fractional.
  const QRect screen = screenRect().toRect();
  content_->setGeometry(screen);
  scan_->setGeometry(screen);
  scan_->raise();
}

void LcdPanel::paintShadow(QPainter& p, const QRectF& box) {
  const ScreenTheme& screen = appTheme(this).screen;
  if (params_.bezel > 0) {
    // The bezel's drop shadow: black, 2 down, blur 3, spread 1.
    const QRectF shadow = box.translated(0, 2).adjusted(-1, -1, 1, 1);
    // The shape is drawn from the origin and moved into place by the translation; its corner
    // radius grows by the spread of 1.
    const QRectF local(QPointF(0, 0), shadow.size());
    p.save();
    p.translate(shadow.topLeft());
    blur_.paint(p, local, sigmaOfBlurRadius(3), QString("bezel/%1").arg(params_.radius), [&](QPainter& q) {
      q.setPen(Qt::NoPen);
      q.setBrush(QColor(0, 0, 0, 0x59));
      q.drawRoundedRect(local, params_.radius + 1, params_.radius + 1);
    });
    p.restore();
  } else if (params_.glow) {
    // Reached only without a bezel; with one, paintEvent draws the glow inside the frame instead.
    // The colour is in the cache key, so a theme with another glow does not reuse the old layer.
    QColor glow = qcolor(screen.glow);
    glow.setAlphaF(0.18f);
    const double r = screenRadius(params_.radius, params_.bezel);
    const QRectF area = box.adjusted(2, 2, -2, -2);
    blur_.paint(p, area, sigmaOfBlurRadius(14), QString("screen-glow/%1/%2").arg(glow.rgba()).arg(r), [&](QPainter& q) {
      q.setPen(Qt::NoPen);
      q.setBrush(glow);
      q.drawRoundedRect(area, r, r);
    });
  }
}

bool LcdPanel::event(QEvent* event) {
  // The theme is looked up from the panel's place in the widget tree, so a new parent can mean a
  // new ink just as a theme change can.
  if (event->type() == QEvent::Polish || event->type() == QEvent::ParentChange || event->type() == themeChangeEvent()) {
    applyInk();
  }
  return QWidget::event(event);
}

void LcdPanel::applyInk() {
  const ScreenTheme& screen = appTheme(this).screen;
  // This also runs on each paint, so an unchanged theme ends it early. Themes are told apart by id
  // alone: one whose ink differs needs a different id to take effect.
  if (inkOf_ == screen.id) return;
  inkOf_ = screen.id;
  setInk(content_, qcolor(screen.ink));
}

void LcdPanel::paintEvent(QPaintEvent*) {
  const ScreenTheme& screen = appTheme(this).screen;
  applyInk();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  const double R = params_.radius;
  const double r = screenRadius(R, params_.bezel);
  const QRectF inner = screenRect();
  if (params_.bezel > 0) {
    const QRectF outer(rect());
    p.setPen(QPen(QColor(255, 255, 255, 0x1A), 1));
    p.setBrush(QColor::fromRgba(kBezelFill));
    // The 1-pixel pen is centred on its path, so an inset of 0.5 keeps the outline within the
    // widget.
    p.drawRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), R - 0.5, R - 0.5);
    QLinearGradient glare(outer.topLeft(), alignmentPoint(outer, 0.2, 1.0));
    glare.setColorAt(0, QColor(255, 255, 255, 0x29));
    // Dropping to nothing between 0.42 and 0.43 gives the glare a nearly hard edge.
    glare.setColorAt(0.42, QColor(255, 255, 255, 0x08));
    glare.setColorAt(0.43, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glare);
    p.drawRoundedRect(outer, R, R);
    if (params_.glow) {
      QColor glow = qcolor(screen.glow);
      glow.setAlphaF(0.18f);
      // Painted before the screen, whose fill then lies over the middle of the glow.
      const QRectF area = inner.adjusted(2, 2, -2, -2);
      blur_.paint(p, area, sigmaOfBlurRadius(14), QString("inner-glow/%1/%2").arg(glow.rgba()).arg(r), [&](QPainter& q) {
        q.setPen(Qt::NoPen);
        q.setBrush(glow);
        q.drawRoundedRect(area, r, r);
      });
    }
  }
  p.setPen(QPen(QColor::fromRgba(kScreenBorder), 1.5));
  p.setBrush(qcolor(screen.background));
  // Half of the 1.5 pen is 0.75, so the border's outer edge falls on the screen's rectangle.
  p.drawRoundedRect(inner.adjusted(0.75, 0.75, -0.75, -0.75), std::max(0.0, r - 0.75), std::max(0.0, r - 0.75));
}

// With neither bezel nor glow, paintShadow draws nothing and the screen fills the whole widget.
LcdReadout::LcdReadout(QWidget* child, QWidget* parent)
    : LcdPanel(child, {.padding = {9, 1, 9, 1}, .radius = 6, .bezel = 0, .glow = false}, parent) {}

// ---- value field ----

LcdValueField::LcdValueField(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  // Has to exist before build, which adds the box to layout().
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  build();
}

void LcdValueField::setParams(Params params) {
  // Whether there is a decoration, the font size and the height are fixed into the widgets by
  // build, so a change in them needs new ones. The test comes before the move, which overwrites
  // the old values.
  const bool rebuild = static_cast<bool>(params.decoration) != static_cast<bool>(params_.decoration) ||
                       params.fontSize != params_.fontSize || params.height != params_.height;
  params_ = std::move(params);
  // An edit in progress, typed text included, survives new parameters as long as the field stays
  // editable.
  if (!params_.editable && editing_) cancel();
  if (rebuild) {
    build();
  } else {
    showState();
  }
}

QString LcdValueField::shownText() const { return QString::number(params_.value); }

QColor LcdValueField::shownColor() const {
  const ScreenTheme& screen = appTheme(this).screen;
  return qcolor(params_.decoration ? screen.ink : screen.accent);
}

void LcdValueField::build() {
  if (box_) {
    // The owner may pass new parameters from inside the field's own Enter.
    layout()->removeWidget(box_);
    // Deletion waits for the event loop, so hiding takes the old box off the screen at once.
    box_->hide();
    box_->deleteLater();
  }
  const QFont base = kitFont(params_.fontSize, 600);
  auto* stack = new QWidget;
  auto* layers = new QStackedLayout(stack);
  readout_ = new ValueText(this);
  readout_->setFont(base);
  // The field edits the member controller_, so typed text outlives a rebuild. Enter and a press
  // outside both end in commit.
  field_ = new ZumbField({.controller = &controller_,
                          .font = base,
                          .color = qcolor(appTheme(this).screen.ink),
                          .textAlign = Qt::AlignHCenter,
                          .keyboardType = ZumbField::Keyboard::number,
                          .autofocus = true,
                          .onSubmitted = [this](const QString&) { commit(); },
                          .onTapOutside = [this](const QMouseEvent&) { commit(); },
                          .padding = {0, 0, 0, 0},
                          .recessed = false});
  // Lets eventFilter see Escape before the editor does.
  field_->editor()->installEventFilter(this);
  // The box is as wide as the value's text; the field takes that width while editing.
  field_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  layers->addWidget(readout_);
  layers->addWidget(field_);
  if (params_.decoration) {
    box_ = new DecoratedBox(stack, params_.decoration, params_.height);
  } else {
    box_ = new LcdReadout(stack);
  }
  layout()->addWidget(box_);
  // A child added to a parent that is already visible stays hidden until it is shown.
  box_->show();
  showState();
}

void LcdValueField::showState() {
  // Adding the readout to the stacked layout made the stack its parent, which is how the layout is
  // found again here.
  auto* layers = static_cast<QStackedLayout*>(readout_->parentWidget()->layout());
  layers->setCurrentWidget(editing_ ? static_cast<QWidget*>(field_) : readout_);
  setCursor(params_.editable ? Qt::IBeamCursor : Qt::ArrowCursor);
  // The size hint follows the text: going from 9 to 100 needs more width, so the layout must
  // measure again.
  readout_->updateGeometry();
  readout_->update();
}

void LcdValueField::startEdit() {
  if (!params_.editable) return;
  // The text is replaced on each start, and selecting it lets the first typed key overwrite the
  // old number.
  controller_.setText(shownText());
  controller_.selectAll();
  // The screen's ink now: the field was made before the value field had its place and theme.
  field_->setColor(qcolor(appTheme(this).screen.ink));
  editing_ = true;
  showState();
}

void LcdValueField::commit() {
  // Enter and then a press outside must not take the same text twice.
  if (!editing_) return;
  // Cleared before onChanged runs, so calls that come back into the field from there find the edit
  // finished.
  editing_ = false;
  const auto parsed = parseSliderValue(controller_.text().toStdString(), params_.min, params_.max, 1);
  showState();
  if (!parsed) return;
  // Halves round away from zero: 12.5 becomes 13. params_.value is left alone, so the readout
  // shows the old number until the owner passes the new one to setParams.
  const int n = static_cast<int>(std::lround(*parsed));
  if (n != params_.value && params_.onChanged) {
    // The copy keeps the function alive while it runs: the owner may answer with setParams, which
    // replaces params_ and the function stored in it.
    const auto onChanged = params_.onChanged;
    onChanged(n);
  }
}

void LcdValueField::cancel() {
  if (!editing_) return;
  // The typed text stays in the controller until the next startEdit overwrites it.
  editing_ = false;
  showState();
}

bool LcdValueField::event(QEvent* event) {
  // The readout asks for its colour on each paint, but the text field holds its own and must be
  // given the new one. field_ is null for events that arrive before build has made it.
  if (event->type() == themeChangeEvent() && field_) field_->setColor(qcolor(appTheme(this).screen.ink));
  return QWidget::event(event);
}

void LcdValueField::keyPressEvent(QKeyEvent* event) {
  // Covers an Escape that reaches this widget instead of the editor. When nothing is being edited,
  // the key takes the ordinary QWidget path.
  if (event->key() == Qt::Key_Escape && editing_) return cancel();
  QWidget::keyPressEvent(event);
}

bool LcdValueField::eventFilter(QObject* watched, QEvent* event) {
  if (field_ && watched == field_->editor() && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && editing_) {
    cancel();
    // Consumed, so the same Escape does not also act on what surrounds the field, such as closing
    // a dialog.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void LcdValueField::mouseDoubleClickEvent(QMouseEvent* event) {
  // startEdit would reset the text to the current value, so a double click during an edit must not
  // call it. The event is accepted in either case and goes no further up.
  if (params_.editable && !editing_) startEdit();
  event->accept();
}

}  // namespace zumbralo
