/*
 * Offers the pedal colour, screen theme and amp look as chips and a switch, and passes each choice
 * on. The dialog stores no choice itself: a tap goes to a provider or, for the screen theme, to
 * the pedal, and provider changes call apply, which makes the chip rows anew and updates the
 * switch, subtitle and footer. A screen theme is written by a task that waits first for the risk
 * notice and then for the pedal, so the dialog may be closed during either wait. The constructor
 * makes the lasting widgets before its first apply, which fills them.
 */
#include "zumbralo/ui/dialogs/appearance_dialog.h"

#include <cmath>

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/nam/nam_theme_write.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/theme/amp_look.h"
#include "zumbralo/theme/pedal_colourway.h"
#include "zumbralo/theme/screen_theme.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

constexpr QRgb kSwatchRim = 0x2EFFFFFF;  // white at 18 %

// Used both to draw a chip's label and to measure it; the two must agree, or names would be cut
// off.
QFont chipFont() { return kitFont(13, QFont::Normal, 0.6); }

// A colourway's swatch: a 22 px disc with a small dot toward its lower right.
class CwSwatch : public QWidget {
 public:
  explicit CwSwatch(const PedalColourway& colourway) : colourway_(colourway) { setFixedSize(26, 26); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(2, 1.5, 22, 22);
    // The soft shadow: black at 25 %, 1 down, blurred by 2, as a few widening rings.
    p.setPen(Qt::NoPen);
    // The wider ring is painted first: 1.2 out at alpha 16, then 0.6 out at alpha 32. The two
    // overlap, so the shadow darkens toward the disc.
    for (int i = 2; i >= 1; --i) {
      p.setBrush(QColor(0, 0, 0, 32 / i));
      p.drawEllipse(disc.translated(0, 1).adjusted(-i * 0.6, -i * 0.6, i * 0.6, i * 0.6));
    }
    p.setBrush(QColor(0, 0, 0, 64));
    p.drawEllipse(disc.translated(0, 1));
    p.setBrush(qcolor(colourway_.swatch));
    p.setPen(QPen(QColor::fromRgba(kSwatchRim), 1));
    p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    // The inset equals the dot's radius, so even a centre on the inset's edge would leave the dot
    // within the disc's square.
    const QPointF dot = alignmentPoint(disc.adjusted(4.5, 4.5, -4.5, -4.5), 0.45, 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(colourway_.swatchDot));
    p.drawEllipse(dot, 4.5, 4.5);
  }

 private:
  PedalColourway colourway_;
};

// A screen theme's swatch: a small screen with three bars in its glow, accent and line colours.
class LcdSwatch : public QWidget {
 public:
  explicit LcdSwatch(const ScreenTheme& theme) : theme_(theme) { setFixedSize(26, 19); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(qcolor(theme_.background));
    p.setPen(QPen(QColor::fromRgba(kSwatchRim), 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, 25, 18), 3, 3);
    p.setPen(Qt::NoPen);
    const std::pair<double, Colour> bars[] = {{10, theme_.glow}, {15, theme_.accent}, {7, theme_.line}};
    // The bars start at 4, 9 and 14 and are 2 high, so the last ends at 16, inside the 19-high
    // screen. The longest reaches from 4 to 19 of the 26 across.
    double y = 4;
    for (const auto& [length, colour] : bars) {
      p.fillRect(QRectF(4, y, length, 2), qcolor(colour));
      y += 5;
    }
  }

 private:
  ScreenTheme theme_;
};

// A section's heading: the title in capitals and the subtitle under it.
QWidget* heading(const QString& title, KitText* subtitle) {
  auto* box = new QWidget;
  auto* column = bareColumn(box);
  column->addSpacing(16);
  column->addWidget(new KitText(title.toUpper(), kitFont(12.5, QFont::Normal, 1.1),
                                [](const AppTheme& theme) { return qcolor(theme.labelInk); }));
  // The caller makes the subtitle and may keep the pointer to change its text later, as the dialog
  // does for the screen theme. The column takes it as a child.
  column->addWidget(subtitle);
  column->addSpacing(8);
  return box;
}

KitText* subtitleText(const char* key, const QString& text) {
  return keyedText(key, text, kitFont(12.5, QFont::Normal), inkDimOf);
}

// The message is taken by value because a coroutine outlives the call that starts it: a reference
// could dangle while the dialog is open. The builder holds a copy as well.
QCoro::Task<void> showStyleNotChanged(QWidget* context, std::string message) {
  const auto builder = [message](ZumbDialogRoute<bool> route) -> QWidget* {
    auto* body = new QWidget;
    body->setObjectName("style-not-changed-dialog");
    auto* column = bareColumn(body);
    column->addWidget(keyedErrorText("style-not-changed-title", "Style not changed", kitFont(20, QFont::DemiBold)));
    column->addSpacing(12);
    column->addWidget(keyedText("style-not-changed-message", QString::fromStdString(message), kitFont(14, QFont::Normal)));
    column->addSpacing(20);
    auto* row = bareRow(column);
    row->addStretch();
    // The popped value is not used; the wait below is only for the dialog to be closed.
    auto* ok = new ZumbButton({.label = "OK", .onPressed = [route] { route.pop(true); }, .height = 44, .minWidth = 104,
                               .footswitch = true});
    ok->setObjectName("style-not-changed-ok");
    row->addWidget(ok);
    return new ZumbDialog(body, {.maxWidth = 460});
  };
  co_await showZumbDialog<bool>(builder, context);
}

// Writes the screen theme `id` to the pedal once the risk notice is accepted; tells the user when
// the pedal did not take it, while the dialog is still shown.
QCoro::Task<void> writeScreenTheme(QPointer<QWidget> dialog, ProviderContainer& container, int id) {
  // A closed dialog leaves the screen at once but lives on while its layer fades out.
  const bool accepted = co_await whileShown(dialog, ensureQorRiskAcknowledged(dialog, container));
  // Asked again after the wait, as the user may have closed the dialog while the notice was up;
  // then nothing is written to the pedal.
  if (!accepted || !dialog->isVisible()) co_return;
  // Ids below 100 are stock themes and go out as a QOR setting under the same number. Those from
  // 100 up are NAM themes, for which the pedal has its own value, given by pedalValue(). Both ways
  // yield the same result type, so one wait serves them.
  const ScreenTheme& theme = ScreenTheme::byId(id);
  QCoro::Task<QorOpResult> write = theme.id < 100
                                       ? container.notifier(qorControllerProvider).writeSetting(QorSetting::theme, theme.id)
                                       : namWriteTheme(container, theme.pedalValue());
  const QorOpResult result = co_await whileShown(dialog, std::move(write));
  // A failure is reported only to a dialog still on screen. Success needs no step here, since the
  // chips change through the providers.
  if (result.ok || !dialog->isVisible()) co_return;
  co_await showStyleNotChanged(dialog, result.message);
}

}  // namespace

// ---- chip ----

AppearanceChip::AppearanceChip(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 14, 0);
  row->setSpacing(8);
  // The swatch is optional; adding it to the layout makes it a child of the chip, which then
  // deletes it.
  if (params_.leading) row->addWidget(params_.leading, 0, Qt::AlignVCenter);
  // The selected state is captured when the chip is made and does not change afterwards, so a new
  // selection needs new chips.
  auto* label = new KitText({.spans = {{params_.label}},
                             .font = chipFont(),
                             .ink = [selected = params_.selected](const AppTheme& theme) {
                               return qcolor(selected ? theme.wellInk : theme.ink);
                             },
                             .maxLines = 1});
  // A chip is as wide as its name: the row wraps chips, never names.
  label->setMinimumWidth(static_cast<int>(std::ceil(QFontMetricsF(chipFont()).horizontalAdvance(params_.label))) + 1);
  row->addWidget(label, 0, Qt::AlignVCenter);
  setMinimumHeight(36);
  // With a fixed policy the wrapping row does not stretch a chip beyond its size hint.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setCursor(tappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setAccessibleName(params_.label);
  setAccessibleDescription(params_.selected ? "selected" : "");
}

void AppearanceChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  const double border = params_.selected ? 2 : 1.2;
  // Half the border's width goes in on each side, 1 when selected and 0.6 otherwise, so the stroke
  // stays inside the widget.
  const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
  p.setPen(QPen(qcolor(params_.selected ? theme.accent : theme.colourway.divider), border));
  p.setBrush(params_.selected ? QBrush(qcolor(theme.colourway.well)) : QBrush(Qt::NoBrush));
  // Half the height makes the ends round: a selected chip 36 high has a box of 34 and a radius of
  // 17. The cap of 18 matters only for taller chips.
  const double radius = std::min(18.0, box.height() / 2);
  p.drawRoundedRect(box, radius, radius);
}

void AppearanceChip::mousePressEvent(QMouseEvent* event) {
  // A press that is not a tap goes to the base class, which ignores it and so lets it travel on to
  // the parent widget.
  if (event->button() != Qt::LeftButton || !tappable()) return QWidget::mousePressEvent(event);
  pressing_ = true;
  event->accept();
}

void AppearanceChip::mouseReleaseEvent(QMouseEvent* event) {
  // A tap needs both a press that began on this chip and a release inside it.
  const bool tapped = pressing_ && rect().contains(event->position().toPoint());
  // Cleared before any return, so that a release outside the chip does not leave a press pending
  // for the next one.
  pressing_ = false;
  if (!tapped || !tappable()) return QWidget::mouseReleaseEvent(event);
  event->accept();
  // The action may rebuild the dialog's chips, this one among them (deleted later).
  const auto onTap = params_.onTap;
  onTap();
}

// ---- dialog ----

QString screenThemeSubtitle(bool followsPedal) {
  if (followsPedal) {
    return QString::fromUtf8("Follows the pedal (Settings \u2192 Display \u2192 Theme). Tap to change it on the pedal.");
  }
  // The fallback's name is read from theme 0 itself, so the text stays right if that theme is
  // renamed.
  return QString::fromUtf8("Follows the pedal: needs QOR \u2265 0.5. Stock firmware or no pedal: ") +
         QString::fromStdString(ScreenTheme::byId(0).name) + ".";
}

AppearanceDialog::AppearanceDialog(ProviderContainer& container, ZumbDialogRoute<bool> route, QWidget* parent)
    : QWidget(parent), container_(container), route_(route) {
  setObjectName("appearance-dialog");
  auto* column = bareColumn(this);
  column->addWidget(dialogTitle("appearance-title", "Appearance"));
  column->addWidget(heading("Pedal colour", subtitleText("appearance-colour-subtitle",
                                                         "Shell, buttons and knobs. Saved on this device.")));
  auto* colourways = new QWidget;
  column->addWidget(colourways);
  // Made with the text for a pedal that is not followed; apply sets the right one before the
  // constructor ends.
  themeSubtitle_ = subtitleText("appearance-theme-subtitle", screenThemeSubtitle(false));
  column->addWidget(heading("Screen theme", themeSubtitle_));
  auto* themes = new QWidget;
  column->addWidget(themes);
  column->addWidget(heading("Amp look", subtitleText("appearance-amp-subtitle",
                                                     "AMP and factory cabs drawn in the style of the original, with "
                                                     "About and Tips. Saved on this device.")));
  // Made with the value it shows, so that it does not slide into place while the dialog opens.
  ampLook_ = new ZumbToggle({.value = container.read(ampLookProvider), .onChanged = {}, .height = 26});
  ampLook_->setObjectName("appearance-amp-look");
  auto* toggleRow = bareRow(column);
  toggleRow->addWidget(ampLook_);
  toggleRow->addStretch();
  // The footer stays in view under the scrolling part: the dialog's frame holds it.
  footerBox_ = new QWidget;
  footerBox_->setObjectName("appearance-footer-row");
  auto* footer = new QHBoxLayout(footerBox_);
  footer->setContentsMargins(0, 20, 0, 0);
  footer->setSpacing(0);
  footer_ = keyedText("appearance-footer", "", kitFont(14, QFont::Normal), inkDimOf);
  footer->addWidget(footer_, 1, Qt::AlignVCenter);
  auto* close = new ZumbButton({.label = "Close", .onPressed = [route] { route.pop(); }, .height = 36, .minWidth = 90});
  close->setObjectName("appearance-close");
  footer->addWidget(close, 0, Qt::AlignVCenter);

  // The chip rows are made anew on every change; each sits in a holder of its own.
  for (QWidget* holder : {colourways, themes}) bareColumn(holder);
  // Both holders have a layout by now, which apply relies on when it empties and refills them.
  colourways_ = colourways;
  themes_ = themes;

  // One handler serves all these providers and ignores the new value, because apply reads
  // everything afresh.
  const auto again = [this](const auto&) { apply(); };
  bindProvider(this, container, pedalColourwayProvider, again, false);
  bindProvider(this, container, screenThemeIdProvider, again, false);
  bindProvider(this, container, screenThemeFollowsPedalProvider, again, false);
  // Of the controller only the busy flag matters here, not its log or slot names.
  new BoundSubscription(this, container.listenSelect(qorControllerProvider, [](const QorState& s) { return s.busy; },
                                                     [this](const bool&, const bool&) { apply(); }));
  bindProvider(this, container, ampLookProvider, again, false);
  // The first fill comes last: apply uses the holders, subtitle, switch and footer without testing
  // them for null.
  apply();
}

AppearanceDialog::~AppearanceDialog() {
  // Kept by the dialog's frame once it took it; otherwise ours to delete.
  if (footerBox_ && !footerBox_->parent()) delete footerBox_.data();
}

QWidget* AppearanceDialog::colourwayChips() {
  const std::string current = container_.read(pedalColourwayProvider).id;
  auto* row = new QWidget;
  auto* wrap = new WrapLayout(row, 8);
  wrap->setLeftAligned(true);
  ProviderContainer& container = container_;
  for (const PedalColourway& colourway : PedalColourway::all()) {
    // The id is copied for the callback, which runs long after the loop. The chip does not select
    // itself: the provider's change makes a new row with the new selection.
    const std::string id = colourway.id;
    auto* chip = new AppearanceChip({.label = QString::fromStdString(colourway.name),
                                     .selected = colourway.id == current,
                                     .leading = new CwSwatch(colourway),
                                     .onTap = [&container, id] { container.notifier(pedalColourwayProvider).select(id); }});
    chip->setObjectName(QString::fromStdString("appearance-colourway-" + colourway.id));
    wrap->addWidget(chip);
  }
  return row;
}

QWidget* AppearanceDialog::themeChips() {
  const int current = container_.read(screenThemeIdProvider);
  const bool follows = container_.read(screenThemeFollowsPedalProvider);
  const bool busy = container_.read(qorControllerProvider).busy;
  auto* row = new QWidget;
  auto* wrap = new WrapLayout(row, 8);
  wrap->setLeftAligned(true);
  // The current id decides which family is offered, below 100 the stock themes and otherwise the
  // NAM ones; the two are never mixed in one row.
  const std::vector<ScreenTheme>& list = current < 100 ? ScreenTheme::stockThemes() : ScreenTheme::namThemes();
  QPointer<AppearanceDialog> self(this);
  for (const ScreenTheme& theme : list) {
    std::function<void()> onTap;
    // A chip gets an action only if the pedal is followed, the controller is idle and the theme is
    // not the current one. With theme 2 current and the pedal idle, chip 2 does nothing and the
    // others write. While busy none acts, so a second write cannot be started from here.
    if (follows && !busy && theme.id != current) {
      const int id = theme.id;
      // The callback holds a guarded pointer, so a tap handled after the dialog is gone does
      // nothing.
      onTap = [self, id] {
        if (self) self->setScreen(id);
      };
    }
    auto* chip = new AppearanceChip({.label = QString::fromStdString(theme.name),
                                     .selected = theme.id == current,
                                     .leading = new LcdSwatch(theme),
                                     .onTap = std::move(onTap)});
    chip->setObjectName("appearance-theme-" + QString::number(theme.id));
    wrap->addWidget(chip);
  }
  return row;
}

// The task runs on after this returns, and no chip is marked here. The container is passed by
// reference and must outlive the task, while the dialog goes in as a guarded pointer.
void AppearanceDialog::setScreen(int id) { detach(writeScreenTheme(this, container_, id), "changing the screen theme"); }

void AppearanceDialog::apply() {
  // Both rows go through the same steps, each holder paired with the method that makes its
  // content. On the first call the holders are empty and the inner loop does nothing.
  for (auto [holder, make] : {std::pair{colourways_, &AppearanceDialog::colourwayChips},
                              std::pair{themes_, &AppearanceDialog::themeChips}}) {
    // The old row may hold the chip whose tap brought us here: it goes once that tap is over.
    while (QLayoutItem* item = holder->layout()->takeAt(0)) {
      if (QWidget* old = item->widget()) {
        // Hidden at once, because deletion waits for the event loop and the old row would
        // otherwise show together with the new one.
        old->hide();
        old->deleteLater();
      }
      // takeAt hands over the layout item, which is separate from its widget and has to be deleted
      // here.
      delete item;
    }
    QWidget* row = (this->*make)();
    holder->layout()->addWidget(row);
    // A child added to a parent already on screen starts out hidden; this shows the new row
    // without delay.
    row->show();
  }
  themeSubtitle_->setText(screenThemeSubtitle(container_.read(screenThemeFollowsPedalProvider)));
  ProviderContainer& container = container_;
  // The switch is updated in place, not made anew like the chips. The parameters are replaced as a
  // whole, so the height is given again, and the callback is set here for the first time.
  ampLook_->setParams({.value = container.read(ampLookProvider),
                       .onChanged = [&container](bool on) { container.notifier(ampLookProvider).set(on); },
                       .height = 26});
  const std::string colourway = container.read(pedalColourwayProvider).name;
  const std::string screen = ScreenTheme::byId(container.read(screenThemeIdProvider)).name;
  // The footer joins the two current names with a middle dot and is rewritten on each change,
  // whichever provider caused it.
  footer_->setText(QString::fromStdString(colourway) + QString::fromUtf8(" \u00B7 ") + QString::fromStdString(screen));
}

QCoro::Task<void> showAppearanceDialog(QWidget* context, ProviderContainer& container) {
  ProviderContainer* store = &container;
  const auto builder = [store](ZumbDialogRoute<bool> route) -> QWidget* {
    auto* dialog = new AppearanceDialog(*store, route);
    // The dialog is built first because its constructor makes the footer. Handing that to the
    // frame gives it a place outside the scrolling content.
    return new ZumbDialog(dialog, {.maxWidth = AppearanceDialog::width, .footer = dialog->footer()});
  };
  co_await showZumbDialog<bool>(builder, context);
}

}  // namespace zumbralo
