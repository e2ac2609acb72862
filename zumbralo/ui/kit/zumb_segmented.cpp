/*
 * Draws a rounded track holding a row of segments, one of which may be selected. setContent()
 * takes in the whole state, starts or drops the fade of the selected segment's own colour, adds
 * the segment widgets it needs and lays them out. The segments keep only their index and read
 * labels, colours and selection from the control's content_ whenever they paint or are pressed. A
 * tap only calls onPick with the index; the selection shown does not move until the caller passes
 * new content.
 */
#include "zumbralo/ui/kit/zumb_segmented.h"

#include <cmath>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "zumbralo/theme/colour.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/touch_targets.h"

namespace zumbralo {
namespace {

constexpr double kTrackPadding = 3;
constexpr double kLabelPadding = 14;

// Used both for measuring the labels and for drawing them; if the two differed, natural widths
// would no longer fit the text.
QFont segmentFont() { return kitFont(14, 600, 1.4); }

}  // namespace

SegmentedBase::SegmentedBase(QWidget* parent) : QWidget(parent) {
  shadow_.attach(this, {0, 0, 0, 1}, [this](QPainter& p, const QRectF& box) {
    // A hairline of sheen under the track.
    const double radius = trackHeight() / 2;
    QPainterPath below;
    // The track's shape moved down by one pixel, with the track itself cut out, leaves a thin
    // crescent along the lower edge. Nothing is painted beneath the track, where it could show
    // through a faded control.
    below.addRoundedRect(box.translated(0, 1), radius, radius);
    QPainterPath track;
    track.addRoundedRect(box, radius, radius);
    p.fillPath(below.subtracted(track), qcolor(appTheme(this).colourway.sheen));
  });
}

SegmentedBase::~SegmentedBase() = default;

// With no fade on record the fill counts as fully in, so a selection set without animation shows
// its colour at once.
double SegmentedBase::fillIn() const { return fillIn_ ? fillIn_->value() : 1.0; }

void SegmentedBase::setContent(Content content) {
  // Remembered before content_ is replaced, because the fade depends on whether the selection
  // moved.
  const std::optional<int> before = content_.selected;
  content_ = std::move(content);
  // The bounds test comes before the lookup, so a list of fills shorter than the labels is
  // allowed. A negative selection turns into a huge unsigned number and fails the same test.
  const bool ownFill = content_.selected && static_cast<std::size_t>(*content_.selected) < content_.fills.size() &&
                       content_.fills[static_cast<std::size_t>(*content_.selected)];
  // A fade needs a new selection with its own fill, a duration above zero and a control that is on
  // screen. If the selection is unchanged neither branch runs, and a fade under way carries on
  // through other content updates.
  if (before != content_.selected && ownFill && content_.transition > Millis(0) && isVisible()) {
    fillIn_ = std::make_unique<Tween>(content_.transition);
    fillIn_->onTick([this] {
      for (SegmentView* segment : segments()) segment->update();
    });
    fillIn_->animateTo(1, ClockScope::of(this));
  } else if (before != content_.selected) {
    // Drops a fade left from the previous selection, which would otherwise hold the new one at a
    // partial fill.
    fillIn_.reset();
  }
  const bool enabled = static_cast<bool>(content_.onPick);
  setEnabled(enabled);
  setGroupOpacity(this, enabled ? 1.0 : 0.45);
  setSizePolicy(content_.expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto existing = segments();
  for (auto i = static_cast<qsizetype>(content_.labels.size()); i < existing.size(); ++i) {
    existing[i]->hide();
    existing[i]->deleteLater();
  }
  // Existing views are reused and numbering goes on after them: going from two labels to four
  // creates indices 2 and 3.
  for (auto i = existing.size(); i < content_.labels.size(); ++i) new SegmentView(this, static_cast<int>(i));
  // Set before layoutSegments(), which takes the segments' height from the control's current
  // height.
  setFixedHeight(static_cast<int>(std::ceil(trackHeight())));
  updateGeometry();
  layoutSegments();
  for (SegmentView* segment : segments()) {
    segment->setCursor(segment->tappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    segment->update();
  }
  update();
}

double SegmentedBase::trackHeight() const { return TouchTargets::height(this, content_.height); }

QList<SegmentView*> SegmentedBase::segments() const {
  QList<SegmentView*> list;
  for (SegmentView* s : findChildren<SegmentView*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (s->index() < content_.labels.size()) list << s;
  }
  // Child order need not follow the index, and layoutSegments() places the views from left to
  // right in list order.
  std::sort(list.begin(), list.end(), [](SegmentView* a, SegmentView* b) { return a->index() < b->index(); });
  return list;
}

// Measures the upper-cased text because that is what is drawn. A label 40 wide needs 68 with 14 of
// padding on each side.
double SegmentedBase::naturalWidth(int index) const {
  return 2 * kLabelPadding + QFontMetricsF(segmentFont()).horizontalAdvance(content_.labels[index].toUpper());
}

QSize SegmentedBase::sizeHint() const {
  double w = 2 * kTrackPadding;
  for (int i = 0; i < content_.labels.size(); ++i) w += naturalWidth(i);
  return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(trackHeight()))};
}

// An expanding control may shrink to its two track paddings, 6 pixels; its labels are then fitted
// to whatever room is left. Otherwise the natural width is also the minimum.
QSize SegmentedBase::minimumSizeHint() const {
  if (!content_.expand) return sizeHint();
  return {static_cast<int>(2 * kTrackPadding), static_cast<int>(std::ceil(trackHeight()))};
}

bool SegmentedBase::event(QEvent* event) {
  // The track height comes from TouchTargets, which is asked about this widget, so it is worked
  // out again once the control has a new parent or is polished.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Polish) {
    setFixedHeight(static_cast<int>(std::ceil(trackHeight())));
    updateGeometry();
  }
  return QWidget::event(event);
}

void SegmentedBase::resizeEvent(QResizeEvent*) { layoutSegments(); }

void SegmentedBase::layoutSegments() {
  const auto list = segments();
  if (list.isEmpty()) return;
  const double inner = width() - 2 * kTrackPadding;
  const double h = height() - 2 * kTrackPadding;
  double x = kTrackPadding;
  for (SegmentView* segment : list) {
    const double w = content_.expand ? inner / static_cast<double>(list.size()) : naturalWidth(segment->index());
    // Edges are rounded, not widths, so neighbours share an edge and rounding errors do not add
    // up. A width of 106 with three equal segments gives edges 3, 36, 70 and 103, so widths of 33,
    // 34 and 33.
    const int left = static_cast<int>(std::lround(x));
    const int right = static_cast<int>(std::lround(x + w));
    segment->setGeometry(left, static_cast<int>(kTrackPadding), right - left, static_cast<int>(std::lround(h)));
    x += w;
  }
}

void SegmentedBase::paintEvent(QPaintEvent*) {
  const AppTheme& theme = appTheme(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  const double radius = trackHeight() / 2;
  p.setPen(QPen(qcolor(theme.colourway.divider), 1));
  p.setBrush(qcolor(theme.colourway.well));
  // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
  // widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}

// ---- segment ----

SegmentView::SegmentView(SegmentedBase* control, int index) : QWidget(control), control_(control), index_(index) {
  // Qt leaves a child hidden when it is added to a parent that is already visible, so a segment
  // created by a later setContent() has to show itself.
  show();
}

bool SegmentView::selected() const { return control_->content_.selected == index_; }

bool SegmentView::tappable() const {
  const auto& c = control_->content_;
  // Here disabled is indexed without a bounds test, unlike fills and inks, so it needs an entry
  // for each label whenever onPick is set.
  return c.onPick && !c.disabled[static_cast<std::size_t>(index_)];
}

// Applies only while the control as a whole can be used. Without onPick the entire group is faded
// already, and its labels are not dimmed a second time.
bool SegmentView::dimmed() const {
  const auto& c = control_->content_;
  return c.onPick && c.disabled[static_cast<std::size_t>(index_)];
}

std::optional<QColor> SegmentView::ownFill() const {
  const auto& fills = control_->content_.fills;
  if (!selected() || static_cast<std::size_t>(index_) >= fills.size()) return std::nullopt;
  return fills[static_cast<std::size_t>(index_)];
}

// The first match decides: dim ink for a disabled segment, then an ink chosen against the
// segment's own fill, then the caller's ink for an unselected one, then the theme. While a fill
// fades in, the label already has its final colour.
QColor SegmentView::labelColor() const {
  const AppTheme& theme = appTheme(this);
  if (dimmed()) return qcolor(theme.inkDim);
  if (const std::optional<QColor> fill = ownFill()) {
    const Colour readable = readableOn(Colour(fill->rgba()), Colour(0xFF14161A), Colour(0xFFFFFFFF));
    return qcolor(readable);
  }
  const auto& inks = control_->content_.inks;
  if (!selected() && static_cast<std::size_t>(index_) < inks.size() && inks[static_cast<std::size_t>(index_)]) {
    return *inks[static_cast<std::size_t>(index_)];
  }
  return qcolor(selected() ? theme.selectInk : theme.ink);
}

QString SegmentView::shownLabel() const { return control_->content_.labels.value(index_).toUpper(); }

void SegmentView::paintEvent(QPaintEvent*) {
  const AppTheme& theme = appTheme(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  // Clipped to the inside of the track.
  const double radius = control_->trackHeight() / 2 - kTrackPadding;
  QPainterPath inside;
  // The track's inner shape is moved into this segment's coordinates: for a segment at (36, 3) it
  // starts at (-33, 0). Its round ends therefore clip the outer segments, while those in the
  // middle stay square.
  inside.addRoundedRect(QRectF(QPointF(kTrackPadding, kTrackPadding) - QPointF(pos()),
                               QSizeF(control_->width() - 2 * kTrackPadding, control_->height() - 2 * kTrackPadding)),
                        radius, radius);
  p.setClipPath(inside);
  const QRectF box(rect());
  if (selected()) {
    p.fillRect(box, verticalGradient(box, {{0.0, qcolor(theme.selectFillHi)}, {0.55, qcolor(theme.selectFill)},
                                           {1.0, qcolor(theme.selectFillLo)}}));
  } else {
    p.fillRect(box, verticalGradient(box, {{0.0, qcolor(theme.faceHi)}, {0.55, qcolor(theme.face)},
                                           {1.0, qcolor(theme.face2)}}));
  }
  if (const std::optional<QColor> fill = ownFill()) {
    // The segment's own colour comes in over the plain selection, with a soft glow of itself.
    p.save();
    // Multiplied with the opacity already set, so the fade also respects a dimmed group: 0.45
    // halfway through gives 0.225.
    p.setOpacity(p.opacity() * control_->fillIn());
    p.fillRect(box, *fill);
    QColor glow = *fill;
    glow.setAlphaF(0.55f);
    // A lighter tint at the top and a darker one at the bottom, both vanishing at the middle, make
    // the flat fill look raised.
    QLinearGradient shine(box.topLeft(), box.bottomLeft());
    shine.setColorAt(0, glow.lighter(140));
    shine.setColorAt(0.5, Qt::transparent);
    shine.setColorAt(1, glow.darker(130));
    p.fillRect(box, shine);
    p.restore();
  }
  // Each divider belongs to the segment on its right, so the first has none and no line is drawn
  // twice.
  if (index_ > 0) p.fillRect(QRectF(0, 0, 1, height()), qcolor(theme.colourway.divider));
  p.setPen(labelColor());
  drawFittedText(p, box.adjusted(kLabelPadding, 0, -kLabelPadding, 0), segmentFont(), shownLabel(), Qt::AlignHCenter);
}

void SegmentView::mousePressEvent(QMouseEvent* event) {
  // A press on a segment that cannot be picked goes on to the parent. An accepted one ensures that
  // the release comes back here.
  if (!tappable()) return QWidget::mousePressEvent(event);
  event->accept();
}

void SegmentView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !tappable() || !rect().contains(event->position().toPoint())) return;
  // The callback may well call setContent(), which replaces content_ and the onPick in it, so a
  // copy is run.
  const auto pick = control_->content_.onPick;
  if (pick) pick(index_);
}

}  // namespace zumbralo
