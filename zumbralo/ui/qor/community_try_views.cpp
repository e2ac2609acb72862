/*
 * Shows a running community try in two places, a bar with actions and the LCD title, both of which
 * carry the small tag drawn here. Each view keeps little state of its own: a change in a bound
 * provider calls its refresh(), which reads the try again and rewrites texts, visibility and
 * button handlers. The bar's buttons only start the detached save and undo tasks; what those
 * change comes back through communityTryingProvider. The bar also watches its top-level window,
 * because the wording depends on that window's width. The container is held by reference, so it
 * must outlive the views.
 */
#include "zumbralo/ui/qor/community_try_views.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "zumbralo/ui/qor/community_try.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {

// ---- CommunityTag ----

CommunityTag::CommunityTag(QString text, Tint fill, Tint ink, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), fill_(std::move(fill)), ink_(std::move(ink)) {
  // Fixed both ways, so a layout keeps the plate at sizeHint() and gives spare room to its
  // neighbour.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The size hint depends on the text, so the layout has to be told as well as the painter.
void CommunityTag::setText(const QString& text) {
  text_ = text;
  updateGeometry();
  update();
}

// Shared by sizeHint() and paintEvent(); measuring with another font than the drawn one would clip
// the word or leave it loose.
QFont CommunityTag::font() const { return kitLabelFont(10, 800, 0.8); }

QSize CommunityTag::sizeHint() const {
  // The advance is rounded up so that no fraction is cut: 41.3 px becomes 42 + 12 = 54, about 6 px
  // free on either side of the centred word.
  const QFontMetricsF metrics(font());
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 12, static_cast<int>(metrics.height()) + 4};
}

void CommunityTag::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  p.setPen(Qt::NoPen);
  // Fill and ink are functions of the theme, resolved on each paint, so no colour is stored that
  // could go stale.
  p.setBrush(fill_(theme));
  p.drawRoundedRect(QRectF(rect()), 4, 4);
  p.setFont(font());
  p.setPen(ink_(theme));
  p.drawText(rect(), Qt::AlignCenter, text_);
}

namespace {

QColor warningBase(const AppTheme& theme) { return qcolor(theme.warningTone.base); }
QColor warningOnBase(const AppTheme& theme) { return qcolor(theme.warningTone.onBase); }

// Made without a handler or a parent: refresh() supplies the handler, and the layout the button is
// added to gives it its parent.
ZumbButton* barButton(const char* key, const QString& label, bool footswitch) {
  auto* button = new ZumbButton({.label = label, .onPressed = {}, .height = 34, .minWidth = 0, .footswitch = footswitch});
  button->setObjectName(key);
  return button;
}

}  // namespace

// ---- CommunityTryingBar ----

CommunityTryingBar::CommunityTryingBar(ProviderContainer& container, Params params, QWidget* parent)
    : QWidget(parent), container_(container), params_(params) {
  setObjectName("community-trying-bar");
  auto* outer = new QVBoxLayout(this);
  const QMarginsF pad = params_.padding;
  outer->setContentsMargins(static_cast<int>(pad.left()), static_cast<int>(pad.top()), static_cast<int>(pad.right()),
                            static_cast<int>(pad.bottom()));
  // The inner box carries the content, and paintEvent() draws the panel around its geometry, so
  // the outer padding stays unpainted.
  box_ = new QWidget;
  outer->addWidget(box_);
  auto* row = new QHBoxLayout(box_);
  row->setContentsMargins(12, 8, 10, 8);
  row->setSpacing(10);
  row->addWidget(new CommunityTag("TRYING", warningBase, warningOnBase), 0, Qt::AlignVCenter);
  text_ = new KitText({.spans = {}, .font = kitLabelFont(13, 400),
                       .ink = [](const AppTheme& theme) { return qcolor(theme.warningTone.text); }, .maxLines = 0});
  text_->setObjectName("community-bar-text");
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Lets the layout ask the text for its height at the width it gets, so a sentence that wraps has
  // room for its lines.
  policy.setHeightForWidth(true);
  text_->setSizePolicy(policy);
  row->addWidget(text_, 1, Qt::AlignVCenter);
  // On the page there is nothing to open, so open_ stays null there and refresh() has to check it.
  if (!params_.onPage) {
    open_ = barButton("community-bar-open", "Presets", false);
    row->addWidget(open_, 0, Qt::AlignVCenter);
  }
  save_ = barButton("community-bar-save", "Save to…", true);
  undo_ = barButton("community-bar-undo", "Undo", false);
  row->addWidget(save_, 0, Qt::AlignVCenter);
  row->addWidget(undo_, 0, Qt::AlignVCenter);

  auto refreshed = [this](const auto&) { refresh(); };
  bindProvider(this, container, communityTryingProvider,
               std::function<void(const std::optional<CommunityTrying>&)>(refreshed), false);
  bindProvider(this, container, communityPageOpenProvider, std::function<void(const bool&)>(refreshed), false);
  // refresh() reads neither the connection nor the loading state itself; these two bindings make
  // it ask communityCanTry() again, which decides the Save and Undo handlers.
  bindProvider(this, container, connectionStateProvider, std::function<void(const bool&)>(refreshed), false);
  bindProvider(this, container, presetLoadingProvider, std::function<void(const bool&)>(refreshed), false);
  refresh();
}

// Measures the window, not the bar: 699 px gives the short form and 700 px the long one, unless
// `compact` forces the short one.
bool CommunityTryingBar::shortForm() const {
  const QWidget* top = window();
  return params_.compact || (top && top->width() < compactBelow);
}

QString CommunityTryingBar::sentence() const { return text_->text(); }

void CommunityTryingBar::refresh() {
  const std::optional<CommunityTrying> trying = container_.read(communityTryingProvider);
  const bool hidden = !trying || (!params_.onPage && container_.read(communityPageOpenProvider));
  setVisible(!hidden);
  // Comes before the early return, so the window is followed even while nothing is tried.
  followWindow();
  if (!trying) return;
  const std::string label = trying->slot.label();
  // Remembers which form the sentence is built in; the resize, show and filter handlers compare
  // against it to rebuild only when the form flips.
  lastShort_ = shortForm();
  QString rest;
  if (lastShort_) {
    rest = QString::fromStdString(" on " + label + ", not saved. A preset change on the pedal discards it.");
  } else {
    // The name is a bold span of its own, so the rest begins with a space. For label "12A" and
    // slot name "Clean" it ends in "Undo brings back 12A Clean."; an empty slot name adds no space
    // before the full stop.
    rest = QString::fromStdString(" on " + label + ", not saved. Switching preset on the pedal discards it; Undo brings back " +
                                  label + (trying->slotName.empty() ? "" : " " + trying->slotName) + ".");
  }
  KitText::Params text = text_->params();
  text.spans = {{.text = QString::fromStdString(trying->preset.name), .bold = true}, {.text = rest, .bold = false}};
  text_->setParams(text);

  const bool canTry = communityCanTry(container_);
  ProviderContainer* c = &container_;
  if (open_) {
    ZumbButton::Params open = open_->params();
    open.onPressed = [c] { setCommunityPageOpen(*c); };
    open_->setParams(open);
  }
  ZumbButton::Params save = save_->params();
  save.onPressed = canTry ? std::function<void()>([this, c] { detach(saveCommunityTry(this, *c), "saving a tried preset"); })
                          : std::function<void()>();
  save_->setParams(save);
  ZumbButton::Params undo = undo_->params();
  // Undo needs more than Save: without the document kept from before the first try there is
  // nothing to import, so it gets an empty handler.
  undo.onPressed = canTry && trying->undoDoc
                       ? std::function<void()>([this, c] { detach(undoCommunityTry(this, *c), "undoing a try"); })
                       : std::function<void()>();
  undo_->setParams(undo);
}

void CommunityTryingBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The new sentence may change the bar's height and bring another resize; by then the form equals
  // lastShort_, so it ends there.
  if (shortForm() != lastShort_) refresh();
}

void CommunityTryingBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The bar may have been placed in another window since it was built, so the watched window is
  // settled again when it is shown.
  followWindow();
  if (shortForm() != lastShort_) refresh();
}

// The short form follows the window's width, which the bar's own size need not show.
void CommunityTryingBar::followWindow() {
  QWidget* top = window();
  if (top == watchedWindow_) return;
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = top;
  // window() returns the bar itself while it has no parent; its own resizeEvent() covers that
  // case. Qt drops the filter when the bar is destroyed.
  if (top && top != this) top->installEventFilter(this);
}

bool CommunityTryingBar::eventFilter(QObject* watched, QEvent* event) {
  // The window already has its new width when this event arrives. The event is only observed,
  // never consumed.
  if (watched == watchedWindow_ && event->type() == QEvent::Resize && shortForm() != lastShort_) refresh();
  return QWidget::eventFilter(watched, event);
}

void CommunityTryingBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AlertTone& tone = appTheme(this).warningTone;
  p.setPen(QPen(qcolorAt(tone.base, 0.7), 1));
  p.setBrush(qcolor(tone.panel));
  // A 1 px line is centred on its path, so half a pixel of inset puts it on whole pixels: a box
  // from x = 12 with width 300 is stroked at 12.5 and 311.5.
  p.drawRoundedRect(QRectF(box_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// ---- CommunityLcdTitle ----

CommunityLcdTitle::CommunityLcdTitle(ProviderContainer& container, const QString& text, QFont font, KitText::Ink ink,
                                     QWidget* parent)
    : QWidget(parent), container_(container), hostText_(text) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  title_ = new KitText({.spans = {{.text = text}}, .font = std::move(font), .ink = std::move(ink), .maxLines = 1});
  title_->setObjectName("community-lcd-title");
  // Ignoring the text's own width lets a long name shrink to the room left, while the tag keeps
  // its size.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(title_, 1, Qt::AlignVCenter);
  tag_ = new CommunityTag("TRYING", warningBase, warningOnBase);
  tag_->setObjectName("community-lcd-trying");
  row->addWidget(tag_, 0, Qt::AlignVCenter);
  tag_->hide();
  auto refreshed = [this](const auto&) { refresh(); };
  bindProvider(this, container, communityTryingProvider,
               std::function<void(const std::optional<CommunityTrying>&)>(refreshed), false);
  bindProvider(this, container, currentPresetProvider, std::function<void(const std::optional<PresetRef>&)>(refreshed),
               false);
  refresh();
}

void CommunityLcdTitle::setText(const QString& text) {
  // Kept even while a tried name covers it, so that refresh() can put the host's latest title back
  // when the try ends.
  hostText_ = text;
  refresh();
}

QString CommunityLcdTitle::text() const { return title_->text(); }

// A try alone is not enough: when the current preset is another slot than the one tried on, the
// host's title is shown.
bool CommunityLcdTitle::trying() const {
  const std::optional<CommunityTrying> running = container_.read(communityTryingProvider);
  const std::optional<PresetRef> current = container_.read(currentPresetProvider);
  return running && current && *current == running->slot;
}

void CommunityLcdTitle::refresh() {
  const std::optional<CommunityTrying> running = container_.read(communityTryingProvider);
  const bool shown = trying();
  title_->setText(shown ? QString::fromStdString(running->preset.name) : hostText_);
  tag_->setVisible(shown);
}

QSize CommunityLcdTitle::sizeHint() const {
  const QSize title = title_->sizeHint();
  // Asks isHidden(), not isVisible(), which would be false until the parents are shown and leave
  // the tag out. A 120 px title with a 60 px tag gives 120 + 60 + 8 = 188, the 8 being the row
  // spacing. The height counts the tag even when hidden, so the line does not jump when a try
  // starts.
  return {title.width() + (!tag_->isHidden() ? tag_->sizeHint().width() + 8 : 0),
          std::max(title.height(), tag_->sizeHint().height())};
}

QSize CommunityLcdTitle::minimumSizeHint() const { return {0, sizeHint().height()}; }

}  // namespace zumbralo
