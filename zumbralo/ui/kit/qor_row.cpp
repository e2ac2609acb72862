/*
 * Lays out a settings row by hand, without a QLayout. placesAt() works out every rectangle and the
 * total height for a width; heightForWidth() reports that height and resizeEvent() applies the
 * rectangles, so measuring and placing follow the same rules. A change in content arrives as a
 * LayoutRequest event or as the panel's heightChanged signal, and both announce the new size and
 * place the parts again at once.
 */
#include "zumbralo/ui/kit/qor_row.h"

#include <algorithm>

#include <QEvent>
#include <QPaintEvent>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {

namespace {

// The info button: the info-outline icon, in the accent colour while the panel is open and in the
// muted ink while it is closed, taken from the theme whenever it paints.
class InfoButton final : public ZumbIconButton {
 public:
  InfoButton(const QString& label, std::function<void()> toggle, std::function<bool()> open)
      : ZumbIconButton({.icon = "info", .onPressed = std::move(toggle), .size = 18, .padding = {2, 2, 2, 2},
                        .semanticLabel = "About " + label}),
        open_(std::move(open)) {
    setObjectName("qor-info-" + label);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const AppTheme& theme = appTheme(this);
    const QColor wanted = qcolor(open_() ? theme.accent : theme.inkMuted);
    // The parameters are changed only when the colour differs, so a repaint in an unchanged state
    // leaves them alone.
    if (params().color != wanted) {
      Params changed = params();
      changed.color = wanted;
      setParams(std::move(changed));
    }
    ZumbIconButton::paintEvent(event);
  }

 private:
  std::function<bool()> open_;
};

}  // namespace

QorRow::QorRow(Params params, QWidget* parent)
    : QWidget(parent), control_(params.control ? params.control : new QWidget), stackNarrow_(params.stackNarrow) {
  label_ = new KitText(params.label, kitLabelFont(14, 500), {}, this);
  label_->setObjectName("qor-row-label");
  control_->setParent(this);
  if (params.qorChip) chip_ = new QorChip(this);
  if (!params.caption.isEmpty()) {
    caption_ = new KitText(params.caption, kitLabelFont(12, 400), [](const AppTheme& t) { return qcolor(t.inkMuted); }, this);
    caption_->setObjectName("qor-row-caption");
  }
  if (!params.info.isEmpty()) {
    infoButton_ = new InfoButton(params.label, [this] { toggleInfo(); }, [this] { return infoOpen(); });
    infoButton_->setParent(this);
    panel_ = new QorInfoPanel({.open = false, .text = params.info, .anchor = params.infoAnchor, .label = params.label,
                               .container = params.container},
                              this);
    // The row places its parts itself here because Qt sends no resize event when the row's own
    // size stays the same.
    connect(panel_, &QorInfoPanel::heightChanged, this, [this] {
      updateGeometry();
      resizeEvent(nullptr);
    });
  }
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

bool QorRow::infoOpen() const { return panel_ && panel_->isOpen(); }

void QorRow::toggleInfo() {
  if (!panel_) return;
  panel_->setOpen(!panel_->isOpen());
  // The button picks its colour from infoOpen() while painting, so it has to be repainted after
  // the panel changes.
  if (infoButton_) infoButton_->update();
}

QSize QorRow::controlSize(int room, bool fill) const {
  // A plain QWidget without a layout hints -1 by -1; the last step raises that to 0 by 0.
  QSize hint = control_->sizeHint().expandedTo(control_->minimumSizeHint()).expandedTo({0, 0});
  // Under the label a control that expands takes the row's width; beside it, its own.
  const bool expands = fill && (control_->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag);
  // A control never gets more than the room: a hint of 200 in a room of 150 gives 150. The height
  // is asked for afterwards, since it may depend on that width.
  const int w = expands ? room : std::min(hint.width(), room);
  const int h = control_->hasHeightForWidth() ? control_->heightForWidth(w) : hint.height();
  return {std::max(0, w), std::max(0, h)};
}

// Counts one markGap before each mark, just as placeLabelLine() places them; the two have to
// change together.
int QorRow::marksWidth() const {
  int w = 0;
  if (chip_) w += markGap + chip_->sizeHint().width();
  if (infoButton_) w += markGap + infoButton_->sizeHint().width();
  return w;
}

int QorRow::placeLabelLine(Places& at, int width, int top) const {
  // The label wraps in what the marks leave; the marks follow its text on its first line.
  const int marks = marksWidth();
  const int labelWidth = std::max(1, width - marks);
  const int labelHeight = label_->heightForWidth(labelWidth);
  const int firstLine = std::min(labelHeight, static_cast<int>(std::ceil(QFontMetricsF(label_->params().font).height())));
  // The marks start where the text ends. With a label width of 200 and a text 90 wide, the first
  // mark stands at 96; if it is 30 wide, the second stands at 132. A text that fills the label
  // width pushes the marks exactly into the space marksWidth() kept free.
  const int textWidth = std::min(labelWidth, label_->sizeHint().width());
  int x = textWidth;
  int height = labelHeight;
  const auto place = [&](QWidget* mark, QRect& into) {
    const QSize size = mark->sizeHint();
    x += markGap;
    into = QRect(QPoint(x, top + std::max(0, (firstLine - size.height()) / 2)), size);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 for the height.
    height = std::max(height, into.bottom() + 1 - top);
    x += size.width();
  };
  if (chip_) place(chip_, at.chip);
  if (infoButton_) place(infoButton_, at.info);
  at.label = QRect(0, top, labelWidth, labelHeight);
  return height;
}

QorRow::Places QorRow::placesAt(int width) const {
  Places at;
  if (stackedAt(width)) {
    const int lineHeight = placeLabelLine(at, width, 0);
    const QSize control = controlSize(width, true);
    at.control = QRect(QPoint(0, lineHeight + stackedGap), control);
    at.height = at.control.bottom() + 1;
  } else {
    const QSize control = controlSize(std::max(0, width - gap), false);
    const int controlWidth = control.width();
    const int lineWidth = std::max(1, width - controlWidth - gap);
    Places line;
    // The line is laid out twice: once from 0 to learn its height, then again at the top that
    // centres it against the control. With a width of 500, a control of 120 by 40 and a label 20
    // high, the line gets 368, the label starts at 10 and the control at 380.
    const int lineHeight = placeLabelLine(line, lineWidth, 0);
    const int height = std::max(lineHeight, control.height());
    placeLabelLine(at, lineWidth, (height - lineHeight) / 2);
    at.control = QRect(width - controlWidth, (height - control.height()) / 2, controlWidth, control.height());
    at.height = height;
  }
  if (caption_) {
    const int captionHeight = caption_->heightForWidth(width);
    at.caption = QRect(0, at.height + captionGap, width, captionHeight);
    at.height = at.caption.bottom() + 1;
  }
  if (panel_) {
    // No gap is added here: the panel's height includes its own top gap, and a closed panel is 0
    // high.
    at.panel = QRect(0, at.height, width, panel_->heightForWidth(width));
    at.height += at.panel.height();
  }
  return at;
}

int QorRow::heightForWidth(int width) const { return placesAt(width).height; }

QSize QorRow::sizeHint() const {
  // The unlimited room lets the control report its own width, and the hint never falls below
  // stackBelow.
  const int width =
      std::max(stackBelow, label_->sizeHint().width() + marksWidth() + gap + controlSize(QWIDGETSIZE_MAX, false).width());
  return {width, heightForWidth(width)};
}

// The width may shrink to 0. The height is taken at stackBelow itself, where a row is not yet
// stacked, because stackedAt() asks for less than that.
QSize QorRow::minimumSizeHint() const { return {0, heightForWidth(stackBelow)}; }

bool QorRow::event(QEvent* event) {
  // A control that changes its size (a new text) and the unfolding panel move the row's parts
  // again.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    resizeEvent(nullptr);
  }
  return QWidget::event(event);
}

// Also called directly with a null event, so the argument must stay unused.
void QorRow::resizeEvent(QResizeEvent*) {
  const Places at = placesAt(width());
  label_->setGeometry(at.label);
  control_->setGeometry(at.control);
  if (chip_) chip_->setGeometry(at.chip);
  if (infoButton_) infoButton_->setGeometry(at.info);
  if (caption_) caption_->setGeometry(at.caption);
  if (panel_) panel_->setGeometry(at.panel);
}

}  // namespace zumbralo
