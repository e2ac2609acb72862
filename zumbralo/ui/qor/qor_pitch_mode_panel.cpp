/*
 * Builds a drop-down of a pitch model's starting points and hands the one picked to a callback.
 * The constructor copies the points out of the models, and each menu item carries a point's index
 * rather than the point itself. A pick travels from the dropdown through pick(), which checks the
 * index and calls the Apply function. SoundsTab is the trigger the dropdown asks for: it paints
 * itself from an open flag fixed at construction and only calls the toggle it was given.
 */
#include "zumbralo/ui/qor/qor_pitch_mode_panel.h"

#include <cmath>
#include <numbers>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "zumbralo/theme/colour.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"

namespace zumbralo {
namespace {

constexpr QRgb kDarkInk = 0xFF14161A;

// The tab that opens the menu: a pill in the accent colour with a star, "Sounds" and an arrow.
class SoundsTab final : public QWidget {
 public:
  SoundsTab(bool open, std::function<void()> toggle, bool enabled)
      : open_(open), toggle_(std::move(toggle)), enabled_(enabled) {
    setObjectName("pitch-panel-tab");
    setAccessibleName("Sounds");
    setFixedSize(sizeHint());
    setCursor(enabled_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  QSize sizeHint() const override {
    const double text = QFontMetricsF(font()).horizontalAdvance("Sounds");
    // From left to right: 10 px margin, 12 px star, 5 px gap, the text, then 25 px for the arrow.
    // The 27 px before the text must match textLeft in paintEvent(), and the star's centre at 16
    // with radius 6 fills 10 to 22.
    return {static_cast<int>(std::ceil(10 + 12 + 5 + text + 5 + 10 + 10)), 26};
  }
  bool open() const { return open_; }

 protected:
  QFont font() const { return kitLabelFont(12, QFont::DemiBold); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(enabled_ ? 1.0 : 0.45);
    const AppTheme& theme = appTheme(this);
    const QColor fill = qcolor(theme.accent);
    const QColor ink = relativeLuminance(theme.accent) > 0.5 ? QColor::fromRgba(kDarkInk) : QColor(Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setBrush(ink);
    // A five-pointed star.
    const QPointF c(16, height() / 2.0);
    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
      const double r = i % 2 == 0 ? 6.0 : 2.6;
      // Ten points 36 degrees apart, from straight up, switch between radius 6 and 2.6, which
      // gives five tips and five notches.
      const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
      star << c + QPointF(r * std::cos(a), r * std::sin(a));
    }
    p.drawPolygon(star);
    p.setPen(ink);
    p.setFont(font());
    const double textLeft = 27;
    const double textWidth = QFontMetricsF(font()).horizontalAdvance("Sounds");
    p.drawText(QRectF(textLeft, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, "Sounds");
    // The arrow points up while the menu is open.
    const double ax = textLeft + textWidth + 10;
    const double ay = height() / 2.0;
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    if (open_) {
      p.drawPolygon(QPolygonF({QPointF(ax - 4, ay + 2), QPointF(ax + 4, ay + 2), QPointF(ax, ay - 3)}));
    } else {
      p.drawPolygon(QPolygonF({QPointF(ax - 4, ay - 2), QPointF(ax + 4, ay - 2), QPointF(ax, ay + 3)}));
    }
  }
  void mousePressEvent(QMouseEvent* event) override { takeClickPress(event, enabled_ && toggle_); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (enabled_ && toggle_ && rect().contains(event->position().toPoint())) {
      // A toggle changes the open state, which this tab cannot take on, so a new tab may replace
      // it during the call; the local copy keeps the function alive until it returns.
      const auto toggle = toggle_;
      toggle();
    }
  }

 private:
  bool open_;
  std::function<void()> toggle_;
  bool enabled_;
};

}  // namespace

bool QorPitchModePanel::shows(const QorPitchModels& models, std::int64_t fxId) {
  return !models.startingPointsOf(fxId).empty();
}

QorPitchModePanel::QorPitchModePanel(const QorPitchModels& models, std::int64_t fxId, Apply apply, bool enabled,
                                     QWidget* parent)
    : QWidget(parent), points_(models.startingPointsOf(fxId)), apply_(std::move(apply)) {
  setObjectName("pitch-panel");
  // With no points there is no menu: menu() stays null and the panel hides itself, so callers must
  // check before using it.
  if (points_.empty()) {
    setVisible(false);
    return;
  }
  ZumbDropdownParams<int> dp;
  for (std::size_t i = 0; i < points_.size(); ++i) {
    dp.items.push_back({QString::fromStdString(points_[i].name), static_cast<int>(i)});
  }
  // No item is the current one, so that every pick is reported, the same one again too.
  dp.value = std::nullopt;
  dp.onChanged = [this](int index) { pick(index); };
  dp.width = 190;
  // The menu itself stays enabled; the tab shows
  // itself greyed and takes no taps.
  dp.enabled = true;
  dp.height = 26;
  dp.triggerBuilder = [enabled](bool open, std::function<void()> toggle) -> QWidget* {
    return new SoundsTab(open, std::move(toggle), enabled);
  };
  auto* menu = new ZumbDropdown<int>(std::move(dp));
  menu->setObjectName("pitch-panel-menu");
  menu_ = menu;
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(menu, 0, Qt::AlignLeft);
}

void QorPitchModePanel::pick(int index) {
  // The index may come from outside the menu too, as pick() is public; anything out of range, or
  // an empty callback, is dropped.
  if (index < 0 || index >= static_cast<int>(points_.size()) || !apply_) return;
  const Apply apply = apply_;
  apply(points_[static_cast<std::size_t>(index)]);
}

}  // namespace zumbralo
