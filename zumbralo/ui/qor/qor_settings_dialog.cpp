/*
 * Shows the pedal's settings as a scrolling column of foldable cards, at most one of them meant to
 * be open. The dialog binds a long list of providers to refresh(), which reads the present state
 * again and updates badges, cards, summaries, hint and button in place. A tap on a header calls
 * toggle(), which moves open_ and tells the cards concerned to fold or unfold; a card builds its
 * body through bodyOf() when it opens and drops it once closed. While folding, a card reports its
 * changing height, and when open it asks the dialog to scroll it into view. The two functions at
 * the end start the background reads and put the dialog into a route.
 */
#include "zumbralo/ui/qor/qor_settings_dialog.h"

#include <algorithm>
#include <utility>

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/model/global_settings.h"
#include "zumbralo/model/nam_edition.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/qor/qor_pedal_fs.h"
#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/ui/qor/qor_backup_card.h"
#include "zumbralo/ui/qor/qor_display_cards.h"
#include "zumbralo/ui/qor/qor_fw_flash_ui.h"
#include "zumbralo/ui/qor/qor_geq_section.h"
#include "zumbralo/ui/qor/qor_midi_section.h"
#include "zumbralo/ui/qor/qor_pedal_fs_views.h"
#include "zumbralo/ui/qor/qor_preset_order_views.h"
#include "zumbralo/ui/qor/qor_scene_views.h"
#include "zumbralo/ui/qor/qor_stomp_views.h"
#include "zumbralo/ui/qor/qor_t2_keys_section.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/global_settings_ops.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_backup_ui.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_geq_state.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"
#include "zumbralo/state/qor/qor_scenes.h"
#include "zumbralo/state/qor/qor_tempo_state.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/kit_accessible.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/settings_device_rows.h"
#include "zumbralo/ui/kit/settings_rows.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

namespace {

// Rises fast and settles slowly. It drives opening, the accent colour and the scroll to a card,
// and is built once on first use.
const Curve& easeOutCubic() {
  static const Curve curve = cubicCurve(0.215, 0.61, 0.355, 1.0);
  return curve;
}
// Starts slowly and ends fast; setOpen() uses it for closing.
const Curve& easeInCubic() {
  static const Curve curve = cubicCurve(0.55, 0.055, 0.675, 0.19);
  return curve;
}

// The side inset of the header, the body and the divider. bodyHeightFor() measures the body at the
// width left by this inset and place() lays it out at the same width, so both have to use one
// value or wrapped text would be cut off.
constexpr int kCardPadding = 14;

// The switch has no default, so a compiler can warn when a new section lacks an icon; the return
// after it serves a value outside the enum.
const char* iconOf(QorSettingsSection section) {
  switch (section) {
    case QorSettingsSection::levels: return "volume_up";
    case QorSettingsSection::globalEq: return "tune";
    case QorSettingsSection::usb: return "usb";
    case QorSettingsSection::expFs: return "swap_horiz";
    case QorSettingsSection::boot: return "radio_button_checked";
    case QorSettingsSection::display: return "palette";
    case QorSettingsSection::power: return "bluetooth";
    case QorSettingsSection::midi: return "music_note";
    case QorSettingsSection::audio: return "headphones";
    case QorSettingsSection::stomp: return "group";
    case QorSettingsSection::scenes: return "library_music";
    case QorSettingsSection::abcKeys: return "filter_none";
    case QorSettingsSection::presetOrder: return "menu";
    case QorSettingsSection::backup: return "backup";
    case QorSettingsSection::device: return "info";
  }
  return "info";
}

// Straight mix of all four channels, alpha included: t = 0 gives a, t = 1 gives b, and 0.5 lies
// halfway. t is not clamped here, so callers keep it within 0 to 1.
QColor mix(QColor a, QColor b, double t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t),
                          static_cast<float>(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// The icon of a card, its colour between the label ink and the accent.
class CardIcon : public QWidget {
 public:
  // The emphasis is a function, asked at each paint, so repainting the card's area is enough to
  // move the icon's colour and nothing has to be pushed here while the tween runs.
  CardIcon(QString name, std::function<double()> emphasis) : name_(std::move(name)), emphasis_(std::move(emphasis)) {
    setFixedSize(24, 24);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const AppTheme& theme = appTheme(this);
    const QColor colour = mix(qcolor(theme.labelInk), qcolor(theme.accent), emphasis_());
    QPainter p(this);
    p.drawPixmap(0, 0, symbolIcon(name_, colour, 22, devicePixelRatioF()));
  }

 private:
  QString name_;
  std::function<double()> emphasis_;
};

// The chevron at the right end of a header: half a turn while open.
class CardChevron : public QWidget {
 public:
  explicit CardChevron(std::function<double()> turn) : turn_(std::move(turn)) { setFixedSize(24, 24); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The rotation has to turn about the middle of the 24 x 24 box, hence the shift by 12 and
    // back. The 22 px icon is drawn at 1, 1 so that its own middle falls on that pivot. An
    // openness of 0.5 gives 90 degrees.
    p.translate(12, 12);
    p.rotate(180 * turn_());
    p.translate(-12, -12);
    p.drawPixmap(1, 1, symbolIcon(QStringLiteral("keyboard_arrow_down"), qcolor(appTheme(this).inkMuted), 22,
                                  devicePixelRatioF()));
  }

 private:
  std::function<double()> turn_;
};

// The header: one button that toggles its card.
class CardHeader : public QWidget {
 public:
  explicit CardHeader(std::function<void()> onTap) : onTap_(std::move(onTap)) { setCursor(Qt::PointingHandCursor); }

 protected:
  void mousePressEvent(QMouseEvent* event) override { takeClickPress(event, static_cast<bool>(onTap_)); }
  // Fires on release, and just when the left button comes up inside the header, so pressing and
  // then dragging away cancels the tap.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// The rows of the stock global settings, or the reading placeholder while they are unknown; the
// rows take new settings in place.
class GlobalRowsHost : public QWidget {
 public:
  using Make = std::function<GlobalSettingsRows*(const GlobalSettings&)>;
  GlobalRowsHost(ProviderContainer& container, const char* key, Make make) : make_(std::move(make)) {
    setObjectName(key);
    bareColumn(this);
    bindProvider(this, container, globalSettingsProvider,
                 std::function<void(const std::optional<GlobalSettings>&)>([this](const std::optional<GlobalSettings>& s) {
                   showSettings(s);
                 }));
  }

 private:
  // Three cases. Known settings with rows on screen are handed to those rows, which keeps their
  // widgets alive. Unknown settings with the placeholder on screen change nothing. Otherwise the
  // widget shown is swapped, which also covers the first call, when the layout is still empty and
  // takeAt() returns null.
  void showSettings(const std::optional<GlobalSettings>& settings) {
    if (settings && rows_) {
      rows_->setSettings(*settings);
      return;
    }
    if (!settings && reading_) return;
    if (QLayoutItem* item = layout()->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        // Hidden at once because deleteLater() waits for the event loop; a direct delete could
        // destroy a row whose own handler led to this change.
        w->hide();
        w->deleteLater();
      }
      // takeAt() passes the layout item to the caller, and deleting the item does not delete its
      // widget.
      delete item;
    }
    rows_ = nullptr;
    reading_ = nullptr;
    QWidget* next = nullptr;
    if (settings) {
      rows_ = make_(*settings);
      next = rows_;
    } else {
      reading_ = new SettingsReading;
      next = reading_;
    }
    // The new widget was made without a parent; adding it to the layout gives it to this host.
    layout()->addWidget(next);
    next->show();
  }

  Make make_;
  // At most one of rows_ and reading_ is set, and it is the widget in the layout. showSettings()
  // tells its cases apart by these two pointers, so both are cleared before the next widget is
  // made.
  GlobalSettingsRows* rows_ = nullptr;
  QWidget* reading_ = nullptr;
};

// Empty both when there are no caps and when the caps carry no info, so callers have one test for
// the two.
std::optional<QorInfo> infoIn(const QorState& state) { return state.caps ? state.caps->info : std::nullopt; }

// Empty parts are skipped before the separator is written, so none is left dangling: "A", "" and
// "B" give "A · B", and no parts give an empty string.
std::string joinedParts(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += " · ";
    out += p;
  }
  return out;
}

}  // namespace

// ---- the card ----

QorSettingsCard::QorSettingsCard(Params params, QWidget* parent)
    : QWidget(parent),
      params_(std::move(params)),
      openness_(std::make_unique<Tween>(openDuration, easeOutCubic(), params_.open ? 1 : 0)),
      emphasis_(openDuration, easeOutCubic(), params_.open ? 1 : 0) {
  // Both tweens were created at their end value for params_.open, so a card made open starts fully
  // unfolded instead of running an animation.
  const QString k = QString::fromStdString(key(params_.section));
  setObjectName(QStringLiteral("qor-card-") + k);

  header_ = new CardHeader(params_.onToggle);
  header_->setParent(this);
  header_->setObjectName(QStringLiteral("qor-card-header-") + k);
  // The state is given as a function over params_.open, so setOpen() has nothing more to update
  // for it.
  announceAsButton(header_, [this] { return expandableState(params_.open); });
  header_->setAccessibleName(QString::fromStdString(title(params_.section)));
  auto* row = new QHBoxLayout(header_);
  row->setContentsMargins(kCardPadding, 8, 10, 8);
  row->setSpacing(12);
  row->addWidget(new CardIcon(QString::fromUtf8(iconOf(params_.section)), [this] { return emphasis_.value(); }), 0,
                 Qt::AlignVCenter);
  auto* texts = new QWidget;
  QVBoxLayout* column = bareColumn(texts);
  column->setSpacing(3);
  auto* titleBox = new QWidget;
  auto* titleLine = new QHBoxLayout(titleBox);
  titleLine->setContentsMargins(0, 0, 0, 0);
  titleLine->setSpacing(8);
  column->addWidget(titleBox);
  KitText* titleView = new KitText({.spans = {{QString::fromStdString(title(params_.section))}},
                                    .font = kitFont(15, 600),
                                    .maxLines = 1});
  titleView->setObjectName(QStringLiteral("qor-card-title-") + k);
  // The title wants its whole width; it gives way (with an ellipsis) only to a narrow card.
  titleView->setMinimumWidth(std::min(220, titleView->sizeHint().width() + 2));
  // An explicit minimum width overrides the one Qt would take from the size hint. A hint of 90
  // therefore asks for 92, while a hint of 300 asks for 220 and can be squeezed down to that.
  titleView->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  titleLine->addWidget(titleView, 0);
  // An unset qorMark falls back to the section's default, while a set one wins even when it is
  // false.
  if (params_.qorMark.value_or(qorMarkByDefault(params_.section))) {
    auto* chip = new QorChip;
    chip->setObjectName(QStringLiteral("qor-card-qor-") + k);
    titleLine->addWidget(chip, 0, Qt::AlignVCenter);
  }
  if (params_.isNew) {
    auto* badge = new QorBadge(QStringLiteral("NEW"));
    // refresh() searches for this object name to learn whether the EXP/FS card was made with the
    // mark. Changing the name here without changing it there would break that check.
    badge->setObjectName(QStringLiteral("qor-card-new-") + k);
    titleLine->addWidget(badge, 0, Qt::AlignVCenter);
  }
  titleLine->addStretch(1);
  summary_ = new KitText({.spans = {{params_.summary}}, .font = kitLabelFont(12, 400), .ink = inkMutedOf, .maxLines = 1});
  summary_->setObjectName(QStringLiteral("qor-card-summary-") + k);
  column->addWidget(summary_);
  row->addWidget(texts, 1);
  // Goes through openness_ on each call instead of keeping the Tween's address, because setOpen()
  // replaces that object for each animated run.
  auto* chevron = new CardChevron([this] { return openness_->value(); });
  chevron->setObjectName(QStringLiteral("qor-card-chevron-") + k);
  chevron_ = chevron;
  row->addWidget(chevron, 0, Qt::AlignVCenter);

  // The holder and the header are in no layout; place() positions them by hand. The holder has the
  // full height of the body even while the card is lower, and Qt clips a child to its parent,
  // which is what makes the body appear to unfold.
  bodyHolder_ = new QWidget(this);
  bodyHolder_->setObjectName(QStringLiteral("qor-card-body-") + k);
  bodyHolder_->installEventFilter(this);
  const auto tick = [this] { frame(); };
  openness_->onTick(tick);
  // The emphasis changes colours but no sizes, so a repaint is enough, whereas an openness tick
  // has to go through frame().
  emphasis_.onTick([this] { update(); });
  // A closed card has no body at all. For an open one the request to scroll waits for the first
  // resize, since the card has no real position or height yet.
  if (params_.open) {
    makeBody();
    revealAfterFirstFrame_ = true;
  }
  bodyHolder_->setVisible(body_ != nullptr);
}

QString QorSettingsCard::summary() const { return summary_->text(); }

void QorSettingsCard::setSummary(const QString& summary) {
  // refresh() hands a summary to each existing card after any bound change, so equal text stops
  // here and costs no new layout.
  if (summary == params_.summary) return;
  params_.summary = summary;
  summary_->setText(summary);
}

void QorSettingsCard::makeBody() {
  // A body still present is reused: reopening a card while it is closing keeps the same widget,
  // with whatever the user has in it. Without a factory the card stays without a body.
  if (body_ || !params_.makeBody) return;
  body_ = params_.makeBody();
  body_->setParent(bodyHolder_);
  // The filter reports later size changes of the body, for instance when a placeholder gives way
  // to rows.
  body_->installEventFilter(this);
  bodyHolder_->show();
  body_->show();
  place();
}

// Clearing body_ makes bodyHeightFor() return 0 and lets the next makeBody() build a fresh widget.
// The old one is hidden first, as its deletion waits for the event loop.
void QorSettingsCard::dropBody() {
  if (!body_) return;
  body_->hide();
  body_->deleteLater();
  body_ = nullptr;
  bodyHolder_->hide();
}

void QorSettingsCard::setOpen(bool open) {
  // Calling this again with the present state must not restart a running fold.
  if (open == params_.open) return;
  params_.open = open;
  ProviderContainer* c = params_.container;
  const std::shared_ptr<Clock> clock = ClockScope::of(this);
  const double from = openness_->value();
  const Millis duration = qorAnimDuration(c, open ? openDuration : closeDuration);
  // The body comes before any frame, because the card's height is computed from it; opening
  // without it would animate towards the bare header height.
  if (open) makeBody();
  // With no animation time the card goes straight to its end state. frame() is called by hand to
  // bring opacity, height and geometry into line.
  if (duration.count() <= 0) {
    openness_->jumpTo(open ? 1 : 0);
    emphasis_.jumpTo(open ? 1 : 0);
    frame();
    if (open) {
      QPointer<QorSettingsCard> self(this);
      // The reveal is put off to the clock's next turn so that the surrounding layout can take in
      // the new height first. The card may be destroyed in between, hence the QPointer.
      clock->schedule(Millis(0), [self] {
        if (self) Q_EMIT self->revealRequested();
      });
    } else {
      dropBody();
      frame();
    }
    return;
  }
  // A new tween from where the fold stands: opening and closing run on their own times and curves.
  openness_->jumpTo(from);  // stops its run
  // The replaced tween is kept until the next animated run instead of being destroyed here, so it
  // stays valid if one of its own callbacks is still on the stack.
  retired_ = std::move(openness_);
  // Starts from the current openness, so a change of direction causes no jump in height: a card
  // closed down to 0.4 and tapped again opens from 0.4 to 1.
  openness_ = std::make_unique<Tween>(duration, open ? easeOutCubic() : easeInCubic(), from);
  openness_->onTick([this] { frame(); });
  // Looks at params_.open when the run ends. The body is dropped at this point and not in
  // setOpen(), since it has to stay visible while the card folds.
  openness_->onDone([this] {
    if (params_.open) {
      Q_EMIT revealRequested();
    } else {
      dropBody();
      frame();
    }
  });
  openness_->animateTo(open ? 1 : 0, clock);
  // The emphasis tween is not replaced: it keeps the duration and curve from the constructor in
  // both directions, so colour and fold may end at different moments.
  emphasis_.animateTo(open ? 1 : 0, clock);
}

// Brings the card into line with the current openness. It runs on openness ticks and is called by
// hand after jumps and after the body is dropped.
void QorSettingsCard::frame() {
  const double v = openness_->value();
  if (body_) {
    // When opening, the body stays invisible for the first quarter and then fades in: 0.25 gives
    // 0, 0.625 gives 0.5 and 1 gives 1. When closing, it stays opaque down to 0.6 and then fades
    // out: 0.3 gives 0.5 and 0 gives 0.
    const double opacity =
        params_.open ? std::clamp((v - 0.25) / 0.75, 0.0, 1.0) : std::clamp(v / 0.6, 0.0, 1.0);
    // The effect exists just while the body is translucent, because a graphics effect makes Qt
    // draw the whole subtree through an offscreen image. After closing it may remain on the hidden
    // holder; the frames of the next opening adjust it and remove it at full opacity.
    if (opacity < 1) {
      if (!fade_) {
        fade_ = new QGraphicsOpacityEffect(bodyHolder_);
        bodyHolder_->setGraphicsEffect(fade_);
      }
      fade_->setOpacity(opacity);
    } else if (fade_) {
      bodyHolder_->setGraphicsEffect(nullptr);  // deletes it
      fade_ = nullptr;
    }
  }
  // updateGeometry() makes the parent's layout ask for the height again, place() moves the
  // children inside the card, and the signal tells listeners outside that layout.
  updateGeometry();
  place();
  update();
  Q_EMIT heightChanged();
}

// The height the body part takes when fully open, whatever the current openness. A card 360 wide
// measures its body at 332; a body 100 high then gives 127. Without a body it is 0.
int QorSettingsCard::bodyHeightFor(int width) const {
  if (!body_) return 0;
  const int inner = std::max(0, width - 2 * kCardPadding);
  const int h = body_->hasHeightForWidth() ? body_->heightForWidth(inner) : body_->sizeHint().height();
  // These 27 pixels are matched in place(), where the body starts at 13 (divider plus upper gap)
  // and gets the full height less 27. Change them together.
  return std::max(0, h) + 1 + 12 + 14;  // the divider, the gaps above and below
}

// The header is never folded, so the openness scales just the rest: with a body part of 127 and an
// openness of 0.5 it adds 64, since 63.5 is rounded up.
int QorSettingsCard::heightForWidth(int width) const {
  return headerHeight + static_cast<int>(std::lround(bodyHeightFor(width) * openness_->value()));
}

// Before a real width is known the hint assumes 360; heightForWidth() gives the height for the
// actual width.
QSize QorSettingsCard::sizeHint() const { return {360, heightForWidth(360)}; }
QSize QorSettingsCard::minimumSizeHint() const { return {200, headerHeight}; }

void QorSettingsCard::place() {
  header_->setGeometry(0, 0, width(), headerHeight);
  if (body_) {
    // Uses the full height and not the folded one, so the body is not laid out anew at a different
    // size on each frame.
    const int full = bodyHeightFor(width());
    bodyHolder_->setGeometry(0, headerHeight, width(), full);
    body_->setGeometry(kCardPadding, 13, std::max(0, width() - 2 * kCardPadding), std::max(0, full - 27));
  }
}

void QorSettingsCard::resizeEvent(QResizeEvent*) {
  place();
  // Runs once, on the first resize of a card that was created open.
  if (revealAfterFirstFrame_) {
    revealAfterFirstFrame_ = false;
    QPointer<QorSettingsCard> self(this);
    ClockScope::of(this)->schedule(Millis(0), [self] {
      if (self) Q_EMIT self->revealRequested();
    });
  }
}

// The card has no layout of its own, and in that case Qt posts LayoutRequest to the parent when a
// visible child's size hint changes. The card does here what a layout would have done.
bool QorSettingsCard::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    place();
  }
  return QWidget::event(event);
}

// A body with a layout receives its own LayoutRequest, while a change of the body's hint arrives
// at the holder, so both are watched. The event is passed on and not swallowed, because the body's
// layout still needs it.
bool QorSettingsCard::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == body_ || watched == bodyHolder_) && event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    place();
    Q_EMIT heightChanged();
  }
  return QWidget::eventFilter(watched, event);
}

void QorSettingsCard::paintEvent(QPaintEvent*) {
  const AppTheme& theme = appTheme(this);
  const double e = emphasis_.value();
  QColor ground = qcolor(theme.ink);
  // The fill deepens from 4 % of the ink colour when closed to 7 % when open, in step with the
  // border's move to the accent.
  ground.setAlphaF(static_cast<float>(0.04 + 0.03 * e));
  const QColor border = mix(qcolor(theme.divider), qcolor(theme.accent), e);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(border, 1));
  p.setBrush(ground);
  // The half-pixel inset puts the 1 px pen on pixel centres, which keeps the straight edges sharp
  // and inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  // The divider is drawn just while there is room below the header; on a closed card it would fall
  // outside.
  if (body_ && height() > headerHeight) {
    p.setPen(QPen(qcolor(theme.divider), 1));
    p.drawLine(QPointF(kCardPadding, headerHeight + 0.5), QPointF(width() - kCardPadding, headerHeight + 0.5));
  }
}

// ---- the dialog ----

QorSettingsDialog::QorSettingsDialog(ProviderContainer& container, std::function<void()> close,
                                     std::optional<QorSettingsSection> section, QWidget* parent)
    : QWidget(parent), container_(container), scrollTween_(revealDuration, easeOutCubic()) {
  setObjectName("qor-settings-dialog");
  // A section named by the caller wins over the stored one. open_ may name a section that has no
  // card on this pedal: then nothing is open, and the card starts open if it appears later.
  open_ = section;
  if (!section) {
    const std::optional<std::string> stored = container.read(appearancePrefsProvider)->qorSettingsSection();
    if (stored) open_ = qorSettingsSectionByKey(*stored);
  }

  QVBoxLayout* outer = bareColumn(this);
  QHBoxLayout* head = bareRow(outer);
  head->setSpacing(8);
  head->addWidget(dialogTitle("qor-settings-title", QStringLiteral("Settings")));
  badges_ = new QWidget;
  badges_->setObjectName("qor-settings-badges");
  auto* badgeRow = new QHBoxLayout(badges_);
  badgeRow->setContentsMargins(0, 0, 0, 0);
  badgeRow->setSpacing(6);
  head->addWidget(badges_, 0, Qt::AlignVCenter);
  head->addStretch(1);
  outer->addSpacing(14);

  column_ = new QWidget;
  column_->setObjectName("qor-settings-cards");
  bareColumn(column_)->setSpacing(10);
  // Given as a function so that the limit follows the window: a window 1000 px high allows the
  // column 620.
  scroll_ = new DialogScrollColumn(column_, [this] { return static_cast<int>((window() ? window()->height() : 800) * 0.62); });
  scroll_->setObjectName("qor-settings-scroll");
  outer->addWidget(scroll_, 1);
  outer->addSpacing(16);

  // It has no action yet; refresh() supplies one, and takes it away while the controller is busy.
  reread_ = new ZumbButton({.label = QStringLiteral("Re-read"), .height = 36, .minWidth = 90});
  reread_->setObjectName("settings-reread");
  auto* closeButton = new ZumbButton({.label = QStringLiteral("Close"), .onPressed = std::move(close), .height = 36,
                                      .minWidth = 90});
  closeButton->setObjectName("settings-close");
  QHBoxLayout* buttons = bareRow(outer);
  buttons->addWidget(reread_);
  buttons->addStretch(1);
  buttons->addWidget(closeButton);

  // The tween runs from 0 to 1 and is mapped onto the two offsets that reveal() sets: from 100 to
  // 260, a value of 0.5 scrolls to 180.
  scrollTween_.onTick([this] {
    const double t = scrollTween_.value();
    scroll_->scroll()->setOffset(static_cast<int>(std::lround(scrollFrom_ + (scrollTo_ - scrollFrom_) * t)));
  });

  // The new value is ignored, because refresh() reads what it needs from the container. A provider
  // read by refresh() or summaryOf() needs a binding here, or its changes would not reach the
  // cards until something else triggers a refresh.
  const auto again = [this](const auto&) { refresh(); };
  ProviderContainer& c = container;
  bindProvider(this, c, qorControllerProvider, std::function<void(const QorState&)>(again), false);
  bindProvider(this, c, globalSettingsProvider, std::function<void(const std::optional<GlobalSettings>&)>(again), false);
  bindProvider(this, c, qorDeviceFamilyProvider, std::function<void(const DeviceModel&)>(again), false);
  bindProvider(this, c, namModeProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, c, qorGeqSupportedProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, c, qorGeqProvider, std::function<void(const std::optional<QorGeqState>&)>(again), false);
  bindProvider(this, c, qorScenesSupportedProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, c, qorScenesProvider, std::function<void(const QorScenesState&)>(again), false);
  // These providers share one value type, an optional int, so one loop can bind them all.
  for (const auto* p : {&qorMidiChannelProvider, &qorSamePresetAgainProvider, &qorMidiMapIdProvider,
                        &qorTempoScopeProvider, &qorDrumSyncProvider, &qorBtLatencyProvider, &qorExpJackProvider,
                        &qorT2KeysModeProvider, &qorHomeLayoutProvider}) {
    bindProvider(this, c, *p, std::function<void(const std::optional<int>&)>(again), false);
  }
  bindProvider(this, c, qorPresetOrderSupportedProvider, std::function<void(const bool&)>(again), false);
  bindProvider(this, c, qorLastPresetOrderProvider, std::function<void(const std::optional<QorLastPresetOrder>&)>(again),
               false);
  bindProvider(this, c, qorFeatureProvider(QorFeature::battOnlySaved), std::function<void(const bool&)>(again), false);
  bindProvider(this, c, qorFeatureProvider(QorFeature::pedalFs), std::function<void(const bool&)>(again), false);
  bindProvider(this, c, qorDemoProvider, std::function<void(const std::optional<QorMockVariant>&)>(again), false);
  bindProvider(this, c, qorBackupUiProvider, std::function<void(const QorBackupUi&)>(again), false);
  // The card is looked up on each call and not captured, as refresh() may have removed it or made
  // it anew.
  bindDeviceSummary(this, c, [this](const std::string& text) {
    if (QorSettingsCard* device = card(QorSettingsSection::device)) device->setSummary(QString::fromStdString(text));
  });
  // The first call builds the badges and cards and gives the Re-read button its action.
  refresh();
}

// Null when the section has no card at present, so callers have to check.
QorSettingsCard* QorSettingsDialog::card(QorSettingsSection section) const {
  const auto it = cards_.find(section);
  return it == cards_.end() ? nullptr : it->second;
}

// The order on screen; cards_ is a lookup by section and does not tell it.
std::vector<QorSettingsSection> QorSettingsDialog::cards() const { return order_; }

// Tapping the open card leaves none open; tapping another closes the old one and opens the new one
// in the same step, so the two animations run side by side.
void QorSettingsDialog::toggle(QorSettingsSection section) {
  const std::optional<QorSettingsSection> was = open_;
  open_ = was == section ? std::nullopt : std::optional(section);
  if (was) {
    // open_ can name a section without a card, such as one remembered from another pedal, hence
    // the checks here and below.
    if (QorSettingsCard* c = card(*was)) c->setOpen(false);
  }
  if (open_) {
    if (QorSettingsCard* c = card(*open_)) c->setOpen(true);
  }
  try {
    container_.read(appearancePrefsProvider)->saveQorSettingsSection(open_ ? key(*open_) : std::string());
  } catch (...) {
    // The open card is only a convenience: a preference that cannot be stored is no error.
  }
}

// Starts two independent reads and returns without waiting; their results come back through the
// bound providers. The second one runs only if the pedal has already given its info.
void QorSettingsDialog::reread() {
  detach(refreshGlobalSettings(container_), "reading the global settings");
  const QorState& state = container_.read(qorControllerProvider);
  if (!infoIn(state)) return;
  // The lambda captures nothing and gets the container as an argument. The coroutine can go on
  // after run is destroyed, and captures would have been destroyed with it. The container itself
  // has to outlive the read.
  std::function<QCoro::Task<void>(ProviderContainer&)> run = [](ProviderContainer& c) -> QCoro::Task<void> {
    co_await c.notifier(qorControllerProvider).refreshInfo();
    (void)co_await c.notifier(qorControllerProvider).pollStomp(true);
  };
  detach(run(container_), "reading the pedal's info");
}

// The card's top and bottom are taken in the coordinates of the scrolled content, so the card has
// to be a descendant of it. An empty result means there is nothing to scroll.
void QorSettingsDialog::reveal(QorSettingsCard* card) {
  KitScrollView* view = scroll_->scroll();
  const QPoint at = card->mapTo(view->content(), QPoint(0, 0));
  const std::optional<int> to =
      qorRevealOffset(at.y(), at.y() + card->height(), view->height(), view->offset(), view->maxOffset());
  if (!to) return;
  // The duration serves just to find out whether to animate; the tween itself runs with the time
  // given in the constructor.
  const Millis duration = qorAnimDuration(&container_, revealDuration);
  if (duration.count() <= 0) {
    view->setOffset(*to);
    return;
  }
  // Both ends are set before the tween is reset, so that value 0 stands for the present offset and
  // the view does not jump. The reset is needed because a finished earlier run has left the tween
  // at 1.
  scrollFrom_ = view->offset();
  scrollTo_ = *to;
  scrollTween_.jumpTo(0);
  scrollTween_.animateTo(1, ClockScope::of(this));
}

QString QorSettingsDialog::summaryOf(QorSettingsSection section) const {
  ProviderContainer& c = container_;
  const std::optional<GlobalSettings> settings = c.read(globalSettingsProvider);
  const QorState& state = c.read(qorControllerProvider);
  const std::optional<QorInfo> info = infoIn(state);
  const bool nam = c.read(namModeProvider);
  const DeviceModel family = c.read(qorDeviceFamilyProvider);
  // Stands in for the sections that depend on the stock settings: until those are read, the
  // summary shows the reading text.
  const auto orReading = [&](const std::function<std::string(const GlobalSettings&)>& of) {
    return settings ? of(*settings) : std::string(kQorReading);
  };
  std::string text;
  switch (section) {
    case QorSettingsSection::levels:
      text = orReading([&](const GlobalSettings& s) { return levelsSummary(s, nam); });
      break;
    case QorSettingsSection::abcKeys: text = qorAbcKeysSummary(c.read(qorT2KeysModeProvider).value_or(0)); break;
    case QorSettingsSection::globalEq: text = qorGeqSummary(c.read(qorGeqProvider)); break;
    case QorSettingsSection::usb: text = orReading([](const GlobalSettings& s) { return usbSummary(s); }); break;
    // The footswitch part comes first and is there only when the feature is on and the info can be
    // parsed. The stock part follows in any case, possibly as the reading text.
    case QorSettingsSection::expFs: {
      std::vector<std::string> parts;
      if (c.read(qorFeatureProvider(QorFeature::pedalFs))) {
        if (const std::optional<QorPedalFs> fs = QorPedalFs::fromInfo(info)) parts.push_back(fs->summary());
      }
      // An unset jack value does not equal 1, so it counts as false here.
      const bool pedalA = c.read(qorExpJackProvider) == 1;
      parts.push_back(orReading([pedalA](const GlobalSettings& s) { return expFsSummary(s, pedalA); }));
      text = joinedParts(parts);
      break;
    }
    case QorSettingsSection::boot: text = orReading([](const GlobalSettings& s) { return bootSummary(s); }); break;
    case QorSettingsSection::display: {
      // The controller supplies the brightness for a QOR, the backlight setting for a stock pedal.
      // It stays empty for a stock pedal whose settings are not read yet.
      std::optional<int> brightness;
      if (state.isQor()) {
        brightness = c.notifier(qorControllerProvider).currentBrightness();
      } else if (settings) {
        brightness = shownStockBrightness(settings->backlight, family == DeviceModel::emberCrate);
      }
      text = qorDisplaySummary({.info = info,
                                .nam = nam,
                                .themeNames = nam ? namThemeNamesOf(info) : QorDisplayCard::themeNames(),
                                .brightness = brightness,
                                .ecoRow = qorEcoApplies(family, info) && settings.has_value(),
                                .ecoOn = settings && settings->eco == 1,
                                .homeLayout = c.read(qorHomeLayoutProvider)});
      break;
    }
    case QorSettingsSection::power: {
      const bool kept = c.read(qorFeatureProvider(QorFeature::battOnlySaved));
      text = orReading([kept](const GlobalSettings& s) { return powerSummary(s, kept); });
      break;
    }
    case QorSettingsSection::midi:
      text = qorMidiSummary({.mapId = c.read(qorMidiMapIdProvider),
                             .channel = c.read(qorMidiChannelProvider),
                             .sameAgain = c.read(qorSamePresetAgainProvider),
                             .tempoScope = c.read(qorTempoScopeProvider),
                             .drumSync = c.read(qorDrumSyncProvider),
                             .btLatency = c.read(qorBtLatencyProvider)});
      break;
    case QorSettingsSection::audio: {
      const bool reampRow = qorReampApplies(family, info, nam);
      text = qorIoSummary({.info = info,
                           .reampRow = reampRow,
                           .reampOn = settings ? std::optional<bool>(settings->reamp == 1) : std::nullopt,
                           .nam = nam});
      break;
    }
    case QorSettingsSection::stomp: text = qorStompSummary(info); break;
    case QorSettingsSection::scenes:
      text = qorScenesSummary(c.read(qorScenesProvider).active, c.read(qorT2KeysModeProvider).has_value());
      break;
    case QorSettingsSection::presetOrder:
      text = qorPresetOrderSummary(c.read(qorLastPresetOrderProvider).has_value());
      break;
    case QorSettingsSection::backup: text = qorBackupSummary(c.read(qorBackupUiProvider).message); break;
    case QorSettingsSection::device: text = deviceSummary(c); break;
  }
  return QString::fromStdString(text);
}

// Called by a card when it opens, so the section widgets exist just while shown or folding. The
// widget is returned without a parent and makeBody() in the card takes it over.
QWidget* QorSettingsDialog::bodyOf(QorSettingsSection section) {
  ProviderContainer& c = container_;
  const bool nam = c.read(namModeProvider);
  switch (section) {
    case QorSettingsSection::levels:
      return new GlobalRowsHost(c, "settings-levels", [&c, nam](const GlobalSettings& s) {
        return new SettingsLevelsRow(c, s, nam);
      });
    case QorSettingsSection::abcKeys: return new QorT2KeysSection(c);
    case QorSettingsSection::globalEq: return new QorGlobalEqSection(c);
    case QorSettingsSection::usb:
      return new GlobalRowsHost(c, "settings-usb", [&c](const GlobalSettings& s) { return new SettingsUsbRows(c, s); });
    case QorSettingsSection::expFs: return new QorExpFsSection(c);
    // Boot and power share one row class; its last argument tells them apart.
    case QorSettingsSection::boot:
      return new GlobalRowsHost(c, "settings-boot",
                                [&c](const GlobalSettings& s) { return new SettingsPowerRows(c, s, false); });
    case QorSettingsSection::display: return new QorDisplayCard(c);
    case QorSettingsSection::power:
      return new GlobalRowsHost(c, "settings-power",
                                [&c](const GlobalSettings& s) { return new SettingsPowerRows(c, s, true); });
    case QorSettingsSection::midi: return new QorMidiSection(c);
    case QorSettingsSection::audio: return new QorIoCard(c);
    case QorSettingsSection::stomp: return new QorStompSection(c);
    case QorSettingsSection::scenes: return new QorScenesSection(c);
    case QorSettingsSection::presetOrder: return new QorPresetOrderSection(c);
    case QorSettingsSection::backup: return new QorBackupCard(c);
    case QorSettingsSection::device: {
      auto* box = new QWidget;
      box->setObjectName("settings-device");
      QVBoxLayout* column = bareColumn(box);
      column->setSpacing(14);
      column->addWidget(new SettingsDeviceRows(c));
      column->addWidget(new QorFwUpdateEntry(c));
      return box;
    }
  }
  // Reached only by a value outside the enum. The card uses the result without a null check, so it
  // still gets a widget.
  return new QWidget;
}

// Can be called at any time and as often as wanted: it compares what is on screen with the present
// state and keeps the cards that still apply, so an open card is not disturbed by an unrelated
// change.
void QorSettingsDialog::refresh() {
  ProviderContainer& c = container_;
  const QorState& state = c.read(qorControllerProvider);
  const std::optional<QorInfo> info = infoIn(state);
  const DeviceModel family = c.read(qorDeviceFamilyProvider);

  // The badges: DEMO, then the firmware or STOCK.
  QString badgeKey;
  const bool demo = c.read(qorDemoProvider).has_value();
  std::optional<QString> firmware;
  bool stock = false;
  // While the pedal is still being probed neither badge is set, so STOCK does not flash up before
  // the answer is known.
  if (state.caps && state.isQor()) {
    firmware = QString::fromStdString(state.caps->label());
  } else if (!state.probing) {
    stock = true;
  }
  // Sums up what the badges show, so they are rebuilt only on a change. Demo mode with the label X
  // gives "1|X|0". The bars keep the key from being empty, so it differs from an empty starting
  // key even when no badge applies.
  badgeKey = QStringLiteral("%1|%2|%3").arg(demo).arg(firmware.value_or(QString())).arg(stock);
  if (badgeKey != badgeKey_) {
    badgeKey_ = badgeKey;
    while (QLayoutItem* item = badges_->layout()->takeAt(0)) {
      if (QWidget* w = item->widget()) w->deleteLater();
      delete item;
    }
    if (demo) {
      auto* b = new QorBadge(QStringLiteral("DEMO"));
      b->setObjectName("settings-demo-badge");
      badges_->layout()->addWidget(b);
    }
    if (firmware) {
      auto* b = new QorBadge(*firmware);
      b->setObjectName("settings-firmware-badge");
      badges_->layout()->addWidget(b);
    }
    if (stock) {
      auto* b = new QorBadge(QStringLiteral("STOCK"), [](const AppTheme& t) { return t.inkMuted; });
      b->setObjectName("settings-stock-badge");
      badges_->layout()->addWidget(b);
    }
    for (int i = 0; i < badges_->layout()->count(); ++i) badges_->layout()->itemAt(i)->widget()->show();
  }

  // The cards.
  const bool anyMidi = QorMidiValues{.mapId = c.read(qorMidiMapIdProvider),
                                     .channel = c.read(qorMidiChannelProvider),
                                     .sameAgain = c.read(qorSamePresetAgainProvider),
                                     .tempoScope = c.read(qorTempoScopeProvider),
                                     .drumSync = c.read(qorDrumSyncProvider),
                                     .btLatency = c.read(qorBtLatencyProvider)}
                           .any();
  const std::vector<QorSettingsSection> next =
      qorSettingsCards({.family = family,
                        .info = info,
                        .abcKeys = c.read(qorT2KeysModeProvider).has_value(),
                        .globalEq = c.read(qorGeqSupportedProvider),
                        .anyMidi = anyMidi,
                        .scenes = c.read(qorScenesSupportedProvider),
                        .presetOrder = c.read(qorPresetOrderSupportedProvider),
                        .wide = window()->width() >= narrowBelow});
  // Remembered so that resizeEvent() refreshes when the window crosses the limit, and not on each
  // resize.
  wide_ = window()->width() >= narrowBelow;
  const bool pedalFs = c.read(qorFeatureProvider(QorFeature::pedalFs));
  QVBoxLayout* column = static_cast<QVBoxLayout*>(column_->layout());
  for (auto it = cards_.begin(); it != cards_.end();) {
    const bool kept = std::find(next.begin(), next.end(), it->first) != next.end();
    // The EXP/FS card's mark follows the feature: made again when it changes.
    const bool markChanged = it->first == QorSettingsSection::expFs &&
                             (it->second->findChild<QWidget*>(QStringLiteral("qor-card-new-expfs")) != nullptr) != pedalFs;
    if (kept && !markChanged) {
      ++it;
      continue;
    }
    // Taken out of the layout now but deleted later, since the change may have begun in a handler
    // inside this very card. A card dropped for its mark is made again in the loop below, and
    // comes back open if open_ still names it.
    column->removeWidget(it->second);
    it->second->hide();
    it->second->deleteLater();
    it = cards_.erase(it);
  }
  // After step i the first i + 1 places of the column hold the first i + 1 sections. With cards A
  // and C on screen and A, B, C wanted, B goes in at 1, which moves C to 2, where it is already
  // right. An old hint stays behind the cards.
  for (std::size_t i = 0; i < next.size(); ++i) {
    const QorSettingsSection section = next[i];
    QorSettingsCard* existing = card(section);
    if (!existing) {
      const bool expFs = section == QorSettingsSection::expFs;
      existing = new QorSettingsCard({.section = section,
                                      .qorMark = expFs ? std::optional<bool>(pedalFs) : std::nullopt,
                                      .summary = summaryOf(section),
                                      .open = open_ == section,
                                      .isNew = expFs && pedalFs,
                                      .onToggle = [this, section] { toggle(section); },
                                      .makeBody = [this, section] { return bodyOf(section); },
                                      .container = &c});
      QorSettingsCard* made = existing;
      // The dialog is the context object, so Qt cuts the connection when either the card or the
      // dialog goes, and the captured pointer is not used afterwards.
      connect(made, &QorSettingsCard::revealRequested, this, [this, made] { reveal(made); });
      cards_[section] = made;
    } else {
      existing->setSummary(summaryOf(section));
    }
    // A new card has index -1 and is therefore inserted; for it removeWidget() does nothing. A
    // card already in its place is not touched.
    if (column->indexOf(existing) != static_cast<int>(i)) {
      column->removeWidget(existing);
      column->insertWidget(static_cast<int>(i), existing);
    }
    existing->show();
  }
  order_ = next;

  // The hint of what the custom firmware adds, last.
  if (hint_) {
    column->removeWidget(hint_);
    hint_->hide();
    hint_->deleteLater();
    hint_ = nullptr;
  }
  // Shown only once probing is over and no QOR was found, for the same reason as the STOCK badge.
  if (!info && !state.isQor() && !state.probing) {
    hint_ = keyedText("settings-qor-hint",
                      family == DeviceModel::emberCrate
                          ? QStringLiteral("With the Ember Crate QOR: Global EQ, MIDI maps, STOMP, scenes, preset order "
                                           "and 10 + 10 IR / Sound Snare slots.")
                          : QStringLiteral("With the QOR: Global EQ, MIDI, I/O, STOMP, scenes, preset order, themes and "
                                           "ECO."),
                      kitLabelFont(13, 400), inkMutedOf);
    column->addWidget(hint_);
    hint_->show();
  }

  // setParams() takes the whole set of parameters, so the label and sizes are repeated. An empty
  // action while busy keeps a second read from being started on top of the first.
  reread_->setParams({.label = QStringLiteral("Re-read"),
                      .onPressed = state.busy ? std::function<void()>() : std::function<void()>([this] { reread(); }),
                      .height = 36,
                      .minWidth = 90});
}

void QorSettingsDialog::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The backup card follows the window's width, which is known once the dialog is placed.
  if (wide_ != (window()->width() >= narrowBelow)) refresh();
}

// ---- the firmware entry ----

QorFwUpdateEntry::QorFwUpdateEntry(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
  setObjectName("settings-fw-entry");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(keyedText("settings-fw-text",
                           QStringLiteral("Firmware update: the latest QOR from the site or a .bin, flashed from this app"),
                           kitLabelFont(13, 400), inkMutedOf),
                 1);
  // The button's action keeps this pointer, so the container has to outlive the entry.
  ProviderContainer* c = &container;
  auto* button = new ZumbButton({.label = QStringLiteral("Firmware update…"),
                                 .onPressed = [this, c] { detach(openFirmwareUpdateDialog(this, *c), "firmware update"); },
                                 .height = 34,
                                 .minWidth = 120});
  button->setObjectName("settings-fw-update");
  row->addWidget(button);
}

// ---- opening ----

QCoro::Task<void> showQorSettingsDialog(QWidget* context, ProviderContainer& container,
                                        std::optional<QorSettingsSection> section) {
  // Finishes when the dialog is closed; its result carries no meaning and is dropped. The section
  // and the pointer are copied into the builder, and the route into the Close action, which pops
  // it.
  ProviderContainer* c = &container;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [c, section](ZumbDialogRoute<bool> route) {
    auto* page = new QorSettingsDialog(*c, [route] { route.pop(); }, section);
    return new ZumbDialog(page, {.maxWidth = 480, .padding = kDialogPadding});
  };
  (void)co_await showZumbDialog<bool>(build, context);
}

QCoro::Task<void> openSettingsDialog(QWidget* context, ProviderContainer& container) {
  // The reads are started but not awaited, so the dialog opens at once and shows the reading texts
  // until the values arrive.
  detach(refreshGlobalSettings(container), "reading the global settings");
  const QorState& state = container.read(qorControllerProvider);
  // Without info from the pedal there is nothing to refresh, and only the stock settings are read.
  if (state.caps && state.caps->info) {
    std::function<QCoro::Task<void>(ProviderContainer&)> run = [](ProviderContainer& c) -> QCoro::Task<void> {
      co_await c.notifier(qorControllerProvider).refreshInfo();
      (void)co_await c.notifier(qorControllerProvider).pollStomp();
    };
    detach(run(container), "reading the pedal's info");
  }
  // The caller's task lasts as long as the dialog is open.
  co_await showQorSettingsDialog(context, container);
}

}  // namespace zumbralo
