/*
 * Shows the pedal's DSP load in three forms that share the container's providers: a compact chip,
 * a dialog with the details and a warning banner. Each constructor binds its providers and then
 * calls its own refresh or rebuild once, and those methods read the container afresh instead of
 * taking the value the callback brings. A left click on the chip opens the dialog, while the
 * banner follows a shown flag of its own and its close button goes through the container too. The
 * chip and the banner also give up their height when hidden, so visibility and size have to change
 * together.
 */
#include "zumbralo/ui/qor/qor_load_views.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/image_blur.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_surface.h"

namespace zumbralo {

namespace {

// Nine rows of nine characters, where '#' is a filled cell. paintQorChipIcon counts to 9 both ways
// and divides the box by 9, so a grid of another size needs those numbers changed too.
constexpr const char* kChipPattern[9] = {"..#.#.#..", ".#######.", "##.....##", ".#.###.#.", "##.###.##",
                                         ".#.###.#.", "##.....##", ".#######.", "..#.#.#.."};

// Rounds up so that a fractional text size is not cut off: 17.2 becomes 18.
int ceilInt(double v) { return static_cast<int>(std::ceil(v)); }

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The dim ink leaves the switch and takes the return below it, so the function has a colour for a
// value outside the listed cases as well.
QColor inkOf(const AppTheme& theme, QorLoadInk ink) {
  switch (ink) {
    case QorLoadInk::hot:
      return qcolor(theme.screen.highlight);
    case QorLoadInk::normal:
      return qcolor(theme.screen.ink);
    case QorLoadInk::dim:
      break;
  }
  return qcolor(theme.lcdDim);
}

// "12.3 %", or "—" for a reading that is not valid.
QString percentText(double value, bool valid) { return valid ? QString::number(value, 'f', 1) + " %" : "—"; }

// A label at the left and its value, semi-bold, at the right.
QWidget* valueRow(const char* key, const QString& label, const QString& value) {
  // Made without a parent; the layout the caller adds the row to takes it over.
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 3, 0, 3);
  layout->setSpacing(12);
  auto* name = new KitText(label, kitLabelFont(13, 400), inkMutedOf);
  layout->addWidget(name, 1);
  const QFont font = kitLabelFont(13, QFont::DemiBold);
  auto* shown = keyedText(key, value, font);
  // The value keeps its one line; the label wraps instead.
  shown->setMinimumWidth(static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(value))) + 2);
  // Aligned to the top, so that the value stays beside the label's first line when the label
  // wraps.
  layout->addWidget(shown, 0, Qt::AlignRight | Qt::AlignTop);
  return row;
}

// The banner's well: the selection fill in a recess.
class BannerWell : public QWidget {
 public:
  explicit BannerWell(QWidget* parent = nullptr) : QWidget(parent) { setObjectName("qor-dsp-load-banner"); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The recess goes over the fill and has to be painted after it. The blur cache belongs to the
    // widget, so it outlasts a single paint.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = appTheme(this);
    const QRectF box = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(box, 8, 8);
    p.fillPath(shape, qcolor(theme.selectFill));
    RecessPainter::paint(p, box, theme, 8, std::nullopt, blur_);
  }

 private:
  BlurCache blur_;
};

}  // namespace

// ---- the icon ----

void paintQorChipIcon(QPainter& painter, const QRectF& box, const QColor& colour) {
  // A cell is a whole number of units, so the cells come out equal. A box of 20 gives floor(20 /
  // 9) = 2, an icon of 18 and an offset of 1 at each side. The lower bound of 1 means that a box
  // under 9 is overdrawn instead of left empty.
  const int pixel = std::clamp(static_cast<int>(std::floor(std::min(box.width(), box.height()) / 9)), 1, 64);
  const double left = box.left() + std::round((box.width() - 9 * pixel) / 2);
  const double top = box.top() + std::round((box.height() - 9 * pixel) / 2);
  // The chip calls this with antialiasing on and goes on drawing with the same painter, so the
  // hint is switched off only between save and restore.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) {
      if (kChipPattern[y][x] == '#') painter.fillRect(QRectF(left + x * pixel, top + y * pixel, pixel, pixel), colour);
    }
  }
  painter.restore();
}

QorChipIcon::QorChipIcon(Ink ink, double size, QWidget* parent) : QWidget(parent), ink_(std::move(ink)), size_(size) {
  setFixedSize(sizeHint());
}

QSize QorChipIcon::sizeHint() const { return {ceilInt(size_), ceilInt(size_)}; }

void QorChipIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(groupOpacity(this));
  paintQorChipIcon(p, QRectF(rect()), colour());
}

// ---- the chip ----

QorLoadChip::QorLoadChip(ProviderContainer& container, Params params, QWidget* parent)
    : QWidget(parent), container_(container), params_(params) {
  setObjectName("qor-load-chip");
  setCursor(Qt::PointingHandCursor);
  // Both providers are needed: whether the chip shows depends on the controller as well as on the
  // load.
  bindProvider(this, container, qorDspLoadProvider, [this](const auto&) { refresh(); }, false);
  bindProvider(this, container, qorControllerProvider, [this](const auto&) { refresh(); }, false);
  refresh();
}

QColor QorLoadChip::inkColour() const { return inkOf(appTheme(this), ink_); }

// The text and the ink are set first, so that the size and the repaint below work from the new
// reading. A hidden chip is also fixed at 0 by 0, and the next visible refresh gives it its hint
// back.
void QorLoadChip::refresh() {
  const std::optional<QorDspLoad> load = container_.read(qorDspLoadProvider);
  const bool visible = qorLoadVisible(container_.read(qorControllerProvider), load);
  text_ = qs(qorLoadText(load));
  ink_ = qorLoadInk(load);
  setAccessibleName("DSP load " + text_);
  setVisible(visible);
  setFixedSize(visible ? sizeHint() : QSize(0, 0));
  update();
}

// The width is 6 before the icon, 18 for it, 4 between, the number, and 7 after: a number 30 wide
// makes 65. Without a given height the content is at least the icon's 18, so the chip is at least
// 26 high. paintEvent repeats the 6, 18 and 4, and the two must agree.
QSize QorLoadChip::sizeHint() const {
  const double content = std::max(18.0, QFontMetricsF(kitFont(fontSize(), QFont::DemiBold)).height());
  const double height = params_.height.value_or(content + 8);
  return {ceilInt(6 + 18 + 4 + numberWidth() + 7), ceilInt(height)};
}

void QorLoadChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  const AppTheme& theme = appTheme(this);
  // Moved in by half a unit, so that the outline, 1 wide, lies wholly inside the widget instead of
  // losing its outer half.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(qcolor(theme.screen.line), 1));
  p.setBrush(qcolor(theme.screen.background));
  p.drawRoundedRect(box, 5, 5);
  const QColor ink = inkColour();
  const double middle = height() / 2.0;
  // A box of 18 gives cells of exactly 2, so the icon fills it with no offset.
  paintQorChipIcon(p, QRectF(6, middle - 9, 18, 18), ink);
  // Every character in a cell of the widest digit, from the right: the number keeps its width.
  const QFont font = kitFont(fontSize(), QFont::DemiBold);
  const QFontMetricsF metrics(font);
  double cell = 0;
  for (char d = '0'; d <= '9'; ++d) cell = std::max(cell, metrics.horizontalAdvance(QChar(d)));
  p.setFont(font);
  p.setPen(ink);
  // Starts at the number's right edge and walks back. With digit cells of 8, a last character 11
  // wide and the edge at 58, that character takes 47 to 58 and the digit before it 39 to 47.
  // numberWidth() has to add up the same cells, or the first character would miss its place after
  // the icon. An empty text starts at -1 and draws nothing.
  double right = 6 + 18 + 4 + numberWidth();
  for (qsizetype i = text_.size() - 1; i >= 0; --i) {
    const QChar c = text_.at(i);
    const double w = c.isDigit() ? cell : metrics.horizontalAdvance(c);
    p.drawText(QRectF(right - w, 0, w, height()), Qt::AlignHCenter | Qt::AlignVCenter, QString(c));
    right -= w;
  }
}

void QorLoadChip::mousePressEvent(QMouseEvent* event) { takeClickPress(event); }

void QorLoadChip::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the chip cancels the click.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // An event handler cannot await, so the dialog's task is detached and runs on after this
  // returns.
  detach(openQorLoadDialog(this, container_), "opening the DSP load");
}

// ---- the dialog ----

QorLoadDialog::QorLoadDialog(ProviderContainer& container, std::function<void()> close, QWidget* parent)
    : QWidget(parent), container_(container), body_(new QWidget) {
  setObjectName("qor-load-dialog");
  QVBoxLayout* column = bareColumn(this);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(10);
  header->addWidget(new QorChipIcon([](const QWidget* w) { return qcolor(appTheme(w).ink); }, 20));
  header->addWidget(dialogTitle("qor-load-title", "DSP load"), 1);
  column->addLayout(header);
  column->addSpacing(14);
  QWidget* host = body_.host();
  // The height is passed as a function, so it is worked out from the window when asked for: a
  // window 800 high gives 480.
  column->addWidget(new DialogScrollColumn(host, [this] { return window() ? window()->height() * 6 / 10 : 400; }));
  column->addSpacing(16);
  dialogButtonRow(column, {dialogButton("qor-load-close", "Close", std::move(close), true)});
  bindProvider(this, container, qorDspLoadProvider, [this](const auto&) { rebuild(); }, false);
  bindProvider(this, container, qorDspPeakProvider, [this](const auto&) { rebuild(); }, false);
  rebuild();
}

// Builds the whole content anew on every change and hands it to body_, so no widget made here may
// be remembered from one reading to the next.
void QorLoadDialog::rebuild() {
  const std::optional<QorDspLoad> load = container_.read(qorDspLoadProvider);
  const std::optional<double> peak = container_.read(qorDspPeakProvider);
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  // Returns early, so everything below may use the load without another check.
  if (!load) {
    column->addWidget(keyedText("qor-load-none", "No reading from the pedal.", kitLabelFont(14, 400)));
    body_.show(content);
    return;
  }
  // Both the lowest flag bit and a percentage are required. If either is missing, the two last
  // readings and the peak of the last second show a dash, while the counter and the raw line still
  // show what the load holds.
  const bool valid = (load->flags & 0x01) != 0 && load->percent.has_value();
  column->addWidget(valueRow("qor-load-screen", "On the pedal screen", qs(qorLoadText(load))));
  column->addWidget(
      valueRow("qor-load-m4", "Main processor (M4), last reading", percentText(load->m4Percent(), valid)));
  column->addWidget(valueRow("qor-load-cop", "Co-processor (amp / cab / Clone), last reading",
                             percentText(load->copPercent(), valid)));
  column->addWidget(valueRow("qor-load-peak", "Peak in the last second (M4 / co-processor)",
                             valid ? percentText(load->m4MaxPercent(), true) + " / " +
                                         percentText(load->copMaxPercent(), true)
                                   : QString("—")));
  // Comes from its own provider and is not tied to the validity of the current reading, so it can
  // show a number while the rows above show dashes.
  column->addWidget(valueRow("qor-load-highest", "Highest M4 since connected",
                             peak ? percentText(*peak, true) : QString("—")));
  column->addWidget(valueRow("qor-load-count", "Readings taken by the pedal", QString::number(load->counter)));
  column->addSpacing(10);
  QString explanation;
  // The looper bit is tested before the main screen bit and wins when both are set: flags of 0x0B
  // give the looper text, 0x03 the main screen text and 0x01 the last one.
  if ((load->flags & 0x08) != 0) {
    explanation =
        "The pedal is in its looper window and still measures once per second: the % is the last reading (the "
        "looper itself adds load). From about 85 % dropouts get close.";
  } else if ((load->flags & 0x02) != 0) {
    explanation =
        "The pedal measures once per second while its main screen is shown. The % is the share of one audio block "
        "used by the main processor (it includes waiting for the co-processor); from about 85 % dropouts get close. "
        "The scale is still being calibrated.";
  } else {
    explanation = "The pedal is not on its main screen: it measures only there, so these are the last values.";
  }
  column->addWidget(keyedText("qor-load-explanation", explanation, kitLabelFont(12, 400), inkMutedOf));
  column->addSpacing(6);
  column->addWidget(keyedText("qor-load-raw",
                              "raw: M4 " + QString::number(load->m4, 'f', 4) + ", co-processor " +
                                  QString::number(load->cop, 'f', 4) + " (cycles / 250000)",
                              kitLabelFont(10.5, 400), inkDimOf));
  body_.show(content);
}

// Finishes when the dialog has closed, and its result is not used. The dialog works on the
// caller's container through a pointer, so the container must outlive it. The close callback holds
// its own copy of the route, since it runs long after the build function has returned.
QCoro::Task<void> openQorLoadDialog(QWidget* context, ProviderContainer& container) {
  ProviderContainer* ref = &container;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [ref](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(new QorLoadDialog(*ref, [route] { route.pop(); }),
                          {.maxWidth = 440, .padding = kDialogPadding, .footer = nullptr});
  };
  co_await showZumbDialog<bool>(build, context);
}

// ---- the banner ----

QorDspLoadBanner::QorDspLoadBanner(ProviderContainer& container, QMarginsF padding, QWidget* parent)
    : QWidget(parent), container_(container), padding_(padding), well_(new BannerWell(this)) {
  setObjectName("qor-dsp-load-banner-area");
  // Fixed vertically, so that a layout gives the banner the height of its hint and no more.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The layout belongs to the well, not to the banner; fitHeight places the well by hand. The
  // right margin of 4 and the button's own padding of 8 add up to the 12 at the left.
  auto* row = new QHBoxLayout(well_);
  row->setContentsMargins(12, 8, 4, 8);
  row->setSpacing(10);
  row->addWidget(new QorChipIcon([](const QWidget* w) { return qcolor(appTheme(w).error); }, 18), 0,
                 Qt::AlignVCenter);
  text_ = new KitText(QString(), kitLabelFont(13, 400), [](const AppTheme& theme) { return qcolor(theme.wellInk); });
  text_->setObjectName("qor-dsp-load-text");
  row->addWidget(text_, 1, Qt::AlignVCenter);
  auto* close = new ZumbIconButton({.icon = "close",
                                    .onPressed = [this] { closeQorDspBanner(container_); },
                                    .size = 20,
                                    .color = std::nullopt,
                                    .padding = QMarginsF(8, 8, 8, 8),
                                    .semanticLabel = "Close"});
  close->setObjectName("qor-dsp-load-close");
  row->addWidget(close, 0, Qt::AlignVCenter);
  // Bound only after text_ exists, since refresh writes to it.
  bindProvider(this, container, qorDspBannerShownProvider, [this](const auto&) { refresh(); }, false);
  bindProvider(this, container, qorDspLoadProvider, [this](const auto&) { refresh(); }, false);
  refresh();
}

QorDspLoadBanner::~QorDspLoadBanner() = default;

QString QorDspLoadBanner::text() const { return text_->text(); }

// The text is renewed only while the banner shows; a missing load is passed on as a missing
// percentage. The height is fitted from the provider's flag, and updateGeometry then tells the
// parent layout that the hint has changed, as it would otherwise keep the old space.
void QorDspLoadBanner::refresh() {
  const bool shown = container_.read(qorDspBannerShownProvider);
  if (shown) {
    const std::optional<QorDspLoad> load = container_.read(qorDspLoadProvider);
    text_->setText(qs(qorDspWarnText(load ? load->percent : std::nullopt)));
  }
  setVisible(shown);
  fitHeight();
  updateGeometry();
}

// Zero while the banner is not shown. Otherwise the side padding comes off before the text is
// measured and the top and bottom go back on: 400 wide with 16 at each side measures the well at
// 368. The inner width stays at least 1 when the padding is wider than the banner.
int QorDspLoadBanner::heightForWidth(int width) const {
  if (!container_.read(qorDspBannerShownProvider)) return 0;
  const int inner = std::max(1, width - ceilInt(padding_.left() + padding_.right()));
  const int wellHeight = well_->layout()->hasHeightForWidth() ? well_->layout()->heightForWidth(inner)
                                                              : well_->layout()->sizeHint().height();
  return wellHeight + ceilInt(padding_.top() + padding_.bottom());
}

QSize QorDspLoadBanner::sizeHint() const {
  // A banner that is still narrower than 320 reports its height for 320, so that a width from
  // before the first layout does not wrap the text into a tall hint.
  const int w = std::max(width(), 320);
  return {w, heightForWidth(w)};
}

// The resize can come back here through resizeEvent. It stops there, because the wanted height
// depends on the width and the shown flag, not on the current height. The well's size is held at
// zero or more, since a hidden banner of height 0 less its padding would be negative.
void QorDspLoadBanner::fitHeight() {
  const int wanted = heightForWidth(width());
  if (wanted != height() && width() > 0) resize(width(), wanted);
  well_->setGeometry(QRectF(QPointF(padding_.left(), padding_.top()),
                            QSizeF(std::max(0.0, width() - padding_.left() - padding_.right()),
                                   std::max(0.0, height() - padding_.top() - padding_.bottom())))
                         .toRect());
}

void QorDspLoadBanner::resizeEvent(QResizeEvent*) { fitHeight(); }

}  // namespace zumbralo
