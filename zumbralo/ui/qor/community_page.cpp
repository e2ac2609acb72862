/*
 * Shows a catalogue of shared presets as a filtered, scrolling grid of cards, from which a preset
 * can be tried on the pedal, saved or undone. A catalogue change makes the page's body again
 * around its own copy in `shown_`; the search and the filters write `filter_`, and refreshList()
 * hands the matching presets to the grid as pointers into that copy. The grid makes cards only for
 * rows near the view and keeps them for reuse. Each card listens to the try, connection and demo
 * state by itself, so those changes do not go through the page. A card that changes height tells
 * the grid, which then measures and places its rows again.
 */
#include "zumbralo/ui/qor/community_page.h"

#include <algorithm>
#include <unordered_map>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/platform/web_links.h"
#include "zumbralo/ui/qor/community_try.h"
#include "zumbralo/ui/qor/community_try_views.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/community_callout.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_scroll_view.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/ui/kit/model_origin_badge.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_field.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {
namespace {

QColor lcdInk(const AppTheme& theme) { return qcolor(theme.screen.ink); }
QColor lcdDim(const AppTheme& theme) { return qcolor(theme.lcdDim); }
QColor warningInk(const AppTheme& theme) { return qcolor(theme.warningTone.base); }

QString keyOf(const char* prefix, const CommunityPreset& preset) {
  return QString(prefix) + QString::fromStdString(preset.id);
}

// A pedal other than the two named here, `unknown` included, gets the cinderVane badge.
ModelOrigin originOf(DeviceModel pedal) {
  switch (pedal) {
    case DeviceModel::emberCrate: return ModelOrigin::emberCrate;
    case DeviceModel::torvane2: return ModelOrigin::torvane2;
    default: return ModelOrigin::cinderVane;
  }
}

// An icon of `size` in a colour of the theme; it takes no taps.
class SymbolMark : public QWidget {
 public:
  SymbolMark(QString name, KitText::Ink ink, double size) : name_(std::move(name)), ink_(std::move(ink)), size_(size) {
    setFixedSize(static_cast<int>(size), static_cast<int>(size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The pixmap is asked for at the screen's pixel ratio, so it can have more pixels than the
    // widget has units; the source rectangle is therefore the pixmap's full size in its own
    // pixels, scaled into the widget's rectangle.
    const QPixmap icon = symbolIcon(name_, ink_(appTheme(this)), size_, unitPixelRatio(this));
    p.drawPixmap(QRectF(rect()), icon, QRectF(QPointF(0, 0), QSizeF(icon.size())));
  }

 private:
  QString name_;
  KitText::Ink ink_;
  double size_;
};

// The author's link: an open-in-new mark and the underlined label; a tap opens it in the browser.
class AuthorLink : public QWidget {
 public:
  AuthorLink(ProviderContainer& container, CommunityAuthorLink link) : container_(container), link_(std::move(link)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QString text() const { return QString::fromStdString(link_.label); }
  const QUrl& url() const { return link_.url; }
  void open() {
    // The opener is read at the tap, not when the card is built, and may be empty; the tap then
    // does nothing.
    const LinkOpener opener = container_.read(qorOpenLinkProvider);
    if (opener) opener(link_.url);
  }
  QSize sizeHint() const override {
    const QFontMetricsF metrics(textFont());
    // Icon, a gap of 4 and the text, rounded up, with one pixel to spare so that the last letter
    // is not cut: a text of 60.3 px gives 14 + 4 + 60.3 = 78.3, then 79, then 80. paintEvent()
    // uses the same icon size and gap, so the two must change together.
    return {static_cast<int>(std::ceil(kIcon + 4 + metrics.horizontalAdvance(text()))) + 1,
            static_cast<int>(std::ceil(std::max(kIcon, metrics.height())))};
  }

 protected:
  // A plain widget ignores a press, which would then go to the parent, and the release with it.
  // Accepting it here is what brings the release to this widget.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Sliding off the link before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) open();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor accent = qcolor(appTheme(this).accent);
    const QPixmap icon = symbolIcon("open_in_new", accent, kIcon, unitPixelRatio(this));
    p.drawPixmap(QRectF(0, (height() - kIcon) / 2, kIcon, kIcon), icon, QRectF(icon.rect()));
    p.setFont(textFont());
    p.setPen(accent);
    p.drawText(QRectF(kIcon + 4, 0, width() - kIcon - 4, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
  }

 private:
  static constexpr double kIcon = 14;
  QFont textFont() const {
    QFont font = kitLabelFont(13, 500);
    font.setUnderline(true);
    return font;
  }

  ProviderContainer& container_;
  CommunityAuthorLink link_;
};

// Makes one line of a mark and a text that may wrap; the mark stays beside the first line. The
// object name goes to the text and not to the line, so a lookup by key finds the words shown.
QWidget* infoLine(const char* key, const CommunityPreset& preset, const char* icon, const std::string& text) {
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(new SymbolMark(icon, lcdDim, 16), 0, Qt::AlignTop);
  auto* shown = new KitText(QString::fromStdString(text), kitLabelFont(13, 400), lcdInk);
  shown->setObjectName(keyOf(key, preset));
  row->addWidget(shown, 1);
  return line;
}

class Separator : public QWidget {
 public:
  Separator() { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), qcolorAt(appTheme(this).screen.ink, 0.18));
  }
};

// The button is made without an action. CommunityCard::refresh() gives it one, or leaves it empty
// while a try is not possible.
ZumbButton* cardButton(const QString& key, const QString& label, bool footswitch) {
  auto* button = new ZumbButton({.label = label, .onPressed = {}, .height = 36, .minWidth = 96, .footswitch = footswitch});
  button->setObjectName(key);
  return button;
}

// The list's content: the grid, or the centred text when nothing is listed. Its moves are the
// list's scrolling, which brings other rows of the grid into view.
class ListContent : public QWidget {
 public:
  ListContent() {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 4, 0, 12);
    column_->setSpacing(0);
  }
  QVBoxLayout* column() const { return column_; }
  std::function<void()> onMoved;

 protected:
  void moveEvent(QMoveEvent*) override {
    if (onMoved) onMoved();
  }

 private:
  QVBoxLayout* column_;
};

QWidget* centredText(const char* key, const QString& text) {
  auto* view = new KitText({.spans = {{.text = text}}, .font = kitLabelFont(15, 500), .ink = inkMutedOf,
                            .maxLines = 0, .align = Qt::AlignHCenter});
  view->setObjectName(key);
  return view;
}

}  // namespace

// The listed presets in rows of `columns`, each card (width − (columns − 1) × gap) / columns wide.
// Only the rows within a view's height of what the list's view shows get their cards; the others
// count at the mean height of the rows made so far. A card stays while its preset stays listed
// (up to a bound), so that a keystroke in the search moves cards instead of making them again.
class CommunityCardGrid : public QWidget {
 public:
  using Make = std::function<CommunityCard*(const CommunityPreset&)>;

  // The policy makes a layout ask heightForWidth(), without which the grid would get a height that
  // does not follow its rows. `columns_` is a divisor in rows() and cardWidth(), hence at least 1.
  CommunityCardGrid(int columns, Make make) : columns_(std::max(1, columns)), make_(std::move(make)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void setColumns(int columns) {
    // Cards are held by their place in the list, not by row and column, so those already made stay
    // valid; only the rows' heights have to be worked out again.
    columns_ = std::max(1, columns);
    changed();
  }
  void setListed(std::vector<const CommunityPreset*> listed) {
    // Cards are matched by the preset's address, not by its content. The pointers must therefore
    // come from one catalogue object that stays alive and unmoved as long as the grid does.
    listed_ = std::move(listed);
    cardAt_.assign(listed_.size(), nullptr);
    for (std::size_t i = 0; i < listed_.size(); ++i) {
      if (auto at = kept_.find(listed_[i]); at != kept_.end()) cardAt_[i] = at->second;
    }
    // Hides the kept cards first; place() shows those still listed again. A card that stays hidden
    // after that pass is what forget() takes as free to go.
    for (auto& [preset, card] : kept_) card->hide();
    changed();
  }
  int listedCount() const { return static_cast<int>(listed_.size()); }
  std::vector<CommunityCard*> cards() const {
    std::vector<CommunityCard*> made;
    for (CommunityCard* card : cardAt_) {
      // Rows not yet near the view have null entries, so the result can be shorter than
      // listedCount().
      if (card) made.push_back(card);
    }
    return made;
  }
  int cardWidth(int width) const {
    // The gaps are taken off before dividing, and the fraction is dropped: with a gap of 10, 1000
    // px in 3 columns give (1000 − 20) / 3 = 326, and 2 px stay free at the right. The lower bound
    // keeps a very narrow grid from asking its cards for a zero or negative width.
    return std::max(1, (width - (columns_ - 1) * CommunityPresetsPage::gap) / columns_);
  }
  // Makes the cards of the rows that came near the view and puts every card in its row.
  void place() {
    // Making, moving and showing cards can send events that lead back here. A nested call returns
    // at once, so that the rows and heights this loop walks do not change under it.
    if (placing_) return;
    placing_ = true;
    const auto [top, bottom] = nearBand();
    const int w = cardWidth(width());
    measure(w);
    int y = 0;
    for (std::size_t row = 0; row < heights_.size(); ++row) {
      // A row is made when its guessed extent touches the band. With a band of 800 to 2600 and a
      // guess of 240, a row at y = 1000 is made, while one at y = 500 would end at 740 and is only
      // counted. The guess is used for the test because the real height needs the cards.
      if (heights_[row] < 0 && y <= bottom && y + unmeasured() >= top) build(row, w);
      // Read after build(), so a row just made counts with its real height and moves the rows
      // below it.
      const int h = heightOf(row);
      // The cards of a row share its height, so shorter ones stretch to the tallest. A row far
      // from the view can hold a kept card beside missing ones; that card is placed too, at the
      // mean height.
      for (std::size_t c = first(row); c < last(row); ++c) {
        if (CommunityCard* card = cardAt_[c]) {
          card->setGeometry(static_cast<int>(c - first(row)) * (w + CommunityPresetsPage::gap), y, w, h);
          card->show();
        }
      }
      y += h + CommunityPresetsPage::gap;
    }
    // Has to follow the loop: it judges cards by the place and visibility they were given there.
    forget(top, bottom);
    placing_ = false;
    // The loop adds a gap after the last row as well, which is taken off here. With nothing listed
    // that would give a negative height, hence the lower bound of 0.
    const int total = std::max(0, y - CommunityPresetsPage::gap);
    // The parent is told only when the height has changed. Doing it on each pass could go round in
    // a circle: the parent lays out, the grid is resized, and resizeEvent() calls place() again.
    if (total != placedHeight_) {
      placedHeight_ = total;
      updateGeometry();
    }
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // Uses the same cache of heights as place(). A question about another width overwrites it, and
    // place() then measures again at the real width.
    measure(cardWidth(width));
    int y = 0;
    for (std::size_t row = 0; row < heights_.size(); ++row) y += heightOf(row) + CommunityPresetsPage::gap;
    return std::max(0, y - CommunityPresetsPage::gap);
  }
  QSize sizeHint() const override { return {600, heightForWidth(600)}; }
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }
  bool event(QEvent* event) override {
    // A card whose height changed (its buttons follow the try) asks its parent to lay out again.
    if (event->type() == QEvent::LayoutRequest) {
      // The width may be the same as before, and measure() would then trust the old heights; −1
      // matches no card width, which is at least 1. updateGeometry() passes the request on to the
      // grid's own parent. The grid has no layout of its own, so nothing is left for the base
      // class.
      measuredWidth_ = -1;
      updateGeometry();
      place();
      return true;
    }
    return QWidget::event(event);
  }

 private:
  // The guess for a row's height until a first row has been measured.
  static constexpr int kUnmeasuredRow = 240;
  // Beyond this many cards, those far from the view or no longer listed are let go.
  static constexpr std::size_t kKept = 240;

  std::size_t rows() const {
    const auto columns = static_cast<std::size_t>(columns_);
    // Rounds up, so a part-filled row counts: 7 presets in 3 columns make (7 + 2) / 3 = 3 rows.
    // The last of them runs from first(2) = 6 to last(2) = min(7, 9) = 7 and holds one card.
    return (listed_.size() + columns - 1) / columns;
  }
  std::size_t first(std::size_t row) const { return row * static_cast<std::size_t>(columns_); }
  std::size_t last(std::size_t row) const {
    return std::min(listed_.size(), first(row) + static_cast<std::size_t>(columns_));
  }
  int unmeasured() const { return meanRow_ > 0 ? meanRow_ : kUnmeasuredRow; }
  int heightOf(std::size_t row) const { return heights_[row] >= 0 ? heights_[row] : unmeasured(); }
  // Each row's height at card width `w`: the tallest of its cards, or -1 while a card is missing.
  void measure(int w) const {
    // The row count only catches some changes of the list: another search can give as many rows
    // with other presets. Whoever changes the list, the columns or a card's content must therefore
    // set `measuredWidth_` to −1 first.
    if (w == measuredWidth_ && heights_.size() == rows()) return;
    measuredWidth_ = w;
    heights_.assign(rows(), -1);
    for (std::size_t row = 0; row < heights_.size(); ++row) measureRow(row, w);
  }
  void measureRow(std::size_t row, int w) const {
    int h = 0;
    for (std::size_t c = first(row); c < last(row); ++c) {
      // Leaves the row at the −1 that measure() gave it. That mark is what makes place() build the
      // row once it comes near the view.
      if (!cardAt_[c]) return;
      h = std::max(h, cardAt_[c]->heightForWidth(w));
    }
    heights_[row] = h;
  }
  void build(std::size_t row, int w) {
    for (std::size_t c = first(row); c < last(row); ++c) {
      // Parts of a row may be there already from an earlier search; only the gaps are filled.
      if (cardAt_[c]) continue;
      CommunityCard* card = make_(*listed_[c]);
      card->setParent(this);
      cardAt_[c] = card;
      // Entered in both places: `cardAt_` for the present list, and `kept_` so that a later list
      // with the same preset finds the card again.
      kept_.emplace(listed_[c], card);
    }
    measureRow(row, w);
    // A running mean in whole pixels: with a mean of 250 over 3 rows, a new row of 290 gives (750
    // + 290) / 4 = 260. All cards of the row exist by now, so its height is no longer −1. The mean
    // goes on across searches, and a row built again counts again.
    meanRow_ = (meanRow_ * measuredRows_ + heights_[row]) / (measuredRows_ + 1);
    ++measuredRows_;
  }
  // The band of the grid within one view's height of what the list's view shows.
  std::pair<int, int> nearBand() const {
    QWidget* content = parentWidget();
    auto* view = content ? qobject_cast<KitScrollView*>(content->parentWidget()) : nullptr;
    // Without a scroll view as the content's parent there is nothing to tell what is seen; the
    // band is then the grid's own height from its top, or 2000 px if that is more.
    if (!view) return {0, std::max(height(), 2000)};
    // Scrolling moves the content up, so its y is negative. With the content at −1500 and the grid
    // at 4 inside it, the view's top is at 1496 in the grid; a view 600 px high then gives a band
    // from 896 to 2696.
    const int top = -content->y() - y();
    return {top - view->height(), top + 2 * view->height()};
  }
  // Past the bound, lets go of the cards no longer listed and of those two bands from the view.
  void forget(int top, int bottom) {
    if (kept_.size() <= kKept) return;
    // The band is three view heights, and a listed card has to be that far outside it again before
    // it goes. Small moves back and forth thus do not drop and remake the same cards.
    const int margin = bottom - top;
    for (std::size_t c = 0; c < cardAt_.size(); ++c) {
      CommunityCard* card = cardAt_[c];
      if (card && (card->y() + card->height() < top - margin || card->y() > bottom + margin)) {
        cardAt_[c] = nullptr;
        // place() builds only rows whose height is negative. Without this reset the row would keep
        // its height but stay empty when it is scrolled back into view.
        if (heights_.size() == rows()) heights_[c / static_cast<std::size_t>(columns_)] = -1;
        card->hide();
      }
    }
    for (auto it = kept_.begin(); it != kept_.end();) {
      // isVisibleTo() asks only whether the card itself was hidden. isVisible() would be false for
      // the whole grid while its window is not showing, and the cards in view would be let go as
      // well.
      if (it->second->isVisibleTo(this)) {
        ++it;
        continue;
      }
      // The card goes once control is back in the event loop, so code of its own that may still be
      // running can finish. It leaves the map at once, so no later list can pick it up.
      it->second->deleteLater();
      it = kept_.erase(it);
    }
  }
  void changed() {
    // A new list or column count can leave both the width and the row count as they were, so the
    // cache is dropped by hand. place() then runs directly instead of waiting for a resize, which
    // does not come if the grid's size stays the same.
    measuredWidth_ = -1;
    updateGeometry();
    place();
  }

  int columns_;
  Make make_;
  // These point into the catalogue that the grid's maker function keeps alive.
  std::vector<const CommunityPreset*> listed_;
  // The card of each listed preset, where one was made.
  std::vector<CommunityCard*> cardAt_;
  // Owns the record of the cards that exist, listed or not; `cardAt_` holds some of the same
  // pointers. A card may be deleted only together with its entry here and after its place in
  // `cardAt_` is cleared.
  std::unordered_map<const CommunityPreset*, CommunityCard*> kept_;
  // Mutable, as is the width below, because the const heightForWidth() fills them on demand.
  mutable std::vector<int> heights_;
  mutable int measuredWidth_ = -1;
  int meanRow_ = 0;
  int measuredRows_ = 0;
  // Starts at −1, which no pass can produce, so the first pass tells the parent its height even if
  // that is 0.
  int placedHeight_ = -1;
  bool placing_ = false;
};

// ---- CommunityCard ----


CommunityCard::CommunityCard(ProviderContainer& container, std::shared_ptr<const CommunityCatalog> catalog,
                             CommunityPreset preset, QWidget* parent)
    : QWidget(parent), container_(container), catalog_(std::move(catalog)), preset_(std::move(preset)) {
  // What is built here from the preset stays for the card's life, since the card has its own copy
  // of it. Parts that depend on the pedal, the try or the demo are kept in members and left to
  // refresh().
  setObjectName(keyOf("community-card-", preset_));
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  column->setSpacing(8);

  // The title line.
  QHBoxLayout* title = bareRow(column);
  title->setSpacing(8);
  auto* name = new KitText({.spans = {{.text = QString::fromStdString(preset_.name)}}, .font = kitFont(17, 600, 0.4),
                            .ink = lcdInk, .maxLines = 1});
  name->setObjectName(keyOf("community-name-", preset_));
  title->addWidget(name, 1, Qt::AlignVCenter);
  title->addWidget(new ModelOriginBadge(originOf(preset_.pedal)), 0, Qt::AlignVCenter);
  converted_ = new QWidget;
  converted_->setObjectName(keyOf("community-converted-", preset_));
  auto* convertedRow = new QHBoxLayout(converted_);
  convertedRow->setContentsMargins(0, 0, 0, 0);
  convertedRow->setSpacing(3);
  convertedRow->addWidget(new SymbolMark("swap_horiz", lcdDim, 16), 0, Qt::AlignVCenter);
  convertedRow->addWidget(new KitText("converted", kitLabelFont(12, 500), lcdDim), 0, Qt::AlignVCenter);
  title->addWidget(converted_, 0, Qt::AlignVCenter);
  // No demo plays in this build: the button stays disabled.
  play_ = new ZumbIconButton({.icon = "play_arrow", .onPressed = {}, .size = 22, .color = {}, .padding = {4, 4, 4, 4},
                              .semanticLabel = "No audio demo"});
  play_->setObjectName(keyOf("community-play-", preset_));
  title->addWidget(play_, 0, Qt::AlignVCenter);

  // By, link, tags.
  auto* tags = new QWidget;
  auto* wrap = new WrapLayout(tags, 8, 6);
  wrap->setLeftAligned(true);
  auto* by = new KitText({.spans = {{.text = "by "}, {.text = QString::fromStdString(preset_.author), .bold = true}},
                          .font = kitLabelFont(13, 400), .ink = lcdInk, .maxLines = 1});
  by->setObjectName(keyOf("community-by-", preset_));
  by->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  wrap->addWidget(by);
  if (const std::optional<CommunityAuthorLink> link = communityAuthorLink(preset_)) {
    auto* view = new AuthorLink(container_, *link);
    view->setObjectName(keyOf("community-author-link-", preset_));
    wrap->addWidget(view);
  }
  // The badges of a preset with several genres share one object name, so a lookup by that name has
  // to collect them all.
  for (const std::string& genre : preset_.genres) {
    auto* tag = new QorBadge(QString::fromStdString(genre), [](const AppTheme& theme) { return theme.lcdDim; });
    tag->setObjectName(keyOf("community-genre-", preset_));
    wrap->addWidget(tag);
  }
  if (!preset_.standardTuning()) {
    auto* tuning =
        new QorBadge(QString::fromStdString(preset_.tuning), [](const AppTheme& theme) { return theme.warningTone.base; });
    tuning->setObjectName(keyOf("community-tuning-", preset_));
    wrap->addWidget(tuning);
  }
  if (!preset_.audio) {
    auto* none = new KitText("no audio demo", kitLabelFont(12, 400), lcdDim);
    none->setObjectName(keyOf("community-no-audio-", preset_));
    wrap->addWidget(none);
  }
  column->addWidget(tags);

  if (!preset_.description.empty()) {
    auto* description = new KitText(
        {.spans = {{QString::fromStdString(preset_.description)}}, .font = kitLabelFont(13, 400), .ink = lcdInk, .maxLines = 3});
    description->setObjectName(keyOf("community-description-", preset_));
    column->addWidget(description);
  }
  if (!preset_.guitar.empty()) column->addWidget(infoLine("community-guitar-", preset_, "music_note", preset_.guitar));
  if (!preset_.voicedFor.empty()) {
    column->addWidget(infoLine("community-voiced-", preset_, "headphones", preset_.voicedForLabel()));
  }
  if (!preset_.controls.empty()) {
    column->addWidget(infoLine("community-controls-", preset_, "radio_button_checked", preset_.controls));
  }
  // The grid gives the cards of a row the height of the tallest. The stretch takes up the
  // difference, so the separators and buttons sit at the bottom of their cards.
  column->addStretch(1);
  column->addWidget(new Separator);

  buttons_ = new QWidget;
  auto* buttonRow = new WrapLayout(buttons_, 8, 8);
  buttonRow->setLeftAligned(true);
  // One note is kept and used again by refresh(), unlike the buttons beside it, which are made
  // anew.
  connectNote_ = new KitText("Connect a pedal", kitLabelFont(12, 500), lcdDim);
  connectNote_->setObjectName(keyOf("community-connect-", preset_));
  column->addWidget(buttons_);

  // The card has no layout of its own: resizeEvent() sizes the panel by hand, and heightForWidth()
  // asks it. That leaves the tag below free to lie over the panel.
  panel_ = new LcdPanel(content, {.padding = {14, 12, 14, 12}, .radius = 12, .bezel = 4, .glow = false});
  panel_->setParent(this);

  // A sibling of the panel, not part of its content, so it takes no room there. refresh() raises
  // it, since it has to stay above the panel.
  tryingTag_ = new QWidget(this);
  tryingTag_->setObjectName(keyOf("community-trying-on-", preset_));
  auto* tagRow = new QHBoxLayout(tryingTag_);
  tagRow->setContentsMargins(0, 0, 0, 0);
  auto* tag = new CommunityTag("TRYING ON", warningInk, [](const AppTheme& theme) { return qcolor(theme.warningTone.onBase); });
  tagRow->addWidget(tag);
  tryingTag_->hide();

  // One generic function serves the different value types. It ignores the value it is given,
  // because refresh() reads the whole state anew, and so the order in which the providers report
  // does not matter.
  auto refreshed = [this](const auto&) { refresh(); };
  bindProvider(this, container, communityTryingProvider,
               std::function<void(const std::optional<CommunityTrying>&)>(refreshed), false);
  bindProvider(this, container, connectionStateProvider, std::function<void(const bool&)>(refreshed), false);
  bindProvider(this, container, presetLoadingProvider, std::function<void(const bool&)>(refreshed), false);
  bindProvider(this, container, filePedalProvider, std::function<void(const DeviceModel&)>(refreshed), false);
  bindProvider(this, container, communityAudioProvider, std::function<void(const CommunityAudio&)>(refreshed), false);
  refresh();
}

bool CommunityCard::trying() const {
  const std::optional<CommunityTrying> running = container_.read(communityTryingProvider);
  // Compared by id and not by address, so a try started from another card or another copy of the
  // catalogue is still recognised.
  return running && running->preset.id == preset_.id;
}

void CommunityCard::refresh() {
  const std::optional<CommunityTrying> running = container_.read(communityTryingProvider);
  const bool tried = running && running->preset.id == preset_.id;
  const bool connected = container_.read(connectionStateProvider);
  const bool canTry = communityCanTry(container_);
  const DeviceModel filePedal = container_.read(filePedalProvider);
  // The mark needs a connected pedal whose file format is known and differs from the preset's: an
  // emberCrate preset is marked while the file pedal is torvane2, but not while it is `unknown`.
  converted_->setVisible(connected && filePedal != DeviceModel::unknown && filePedal != preset_.pedal);
  const CommunityAudio audio = container_.read(communityAudioProvider);
  ZumbIconButton::Params play = play_->params();
  play.icon = audio && audio->first == preset_.id ? "pause" : "play_arrow";
  play_->setParams(play);

  // The buttons are made again: their kind and order change with the try. A new catalogue makes the
  // card again: its flows run on the window's stable context, and their outcome reaches the card
  // that then shows the preset through the try's state.
  auto* row = static_cast<WrapLayout*>(buttons_->layout());
  // takeAt() hands over the layout item but not its widget, so the two are dealt with apart. The
  // widgets wait for the event loop because a button's own press can change the try and lead here.
  // The note is spared for reuse.
  while (QLayoutItem* item = row->takeAt(0)) {
    if (QWidget* widget = item->widget(); widget && widget != connectNote_) widget->deleteLater();
    delete item;
  }
  // The old buttons live on until the event loop deletes them; hidden now, they do not show
  // through beside the new ones.
  for (QWidget* old : buttons_->findChildren<ZumbButton*>(QString(), Qt::FindDirectChildrenOnly)) old->hide();
  ProviderContainer* c = &container_;
  auto act = [this, canTry](ZumbButton* button, std::function<void()> run) {
    ZumbButton::Params params = button->params();
    // Without an action a button is inert. The buttons stay in place while a try is not possible,
    // so the card does not change shape for it.
    params.onPressed = canTry ? std::move(run) : std::function<void()>();
    button->setParams(params);
    static_cast<WrapLayout*>(buttons_->layout())->addWidget(button);
    button->show();
  };
  // The step to take next comes first and has the footswitch look: saving while this preset is
  // being tried, trying otherwise.
  if (tried) {
    act(cardButton(keyOf("community-save-", preset_), "Save to…", true), [this, c] {
      detach(saveCommunityPreset(stableFlowContext(this), *c, *catalog_, preset_), "saving a community preset");
    });
    ZumbButton* undo = cardButton(keyOf("community-undo-", preset_), "Undo", false);
    act(undo, [this, c] { detach(undoCommunityTry(stableFlowContext(this), *c), "undoing a try"); });
    // Undo needs the document from before the try. Where there is none, the button is shown
    // without an action; this has to come after act(), which has just given it one.
    if (!running->undoDoc) {
      ZumbButton::Params params = undo->params();
      params.onPressed = {};
      undo->setParams(params);
    }
  } else {
    act(cardButton(keyOf("community-try-", preset_), "Try", true), [this, c] {
      detach(tryCommunityPreset(stableFlowContext(this), *c, *catalog_, preset_), "trying a community preset");
    });
    act(cardButton(keyOf("community-save-", preset_), "Save to…", false), [this, c] {
      detach(saveCommunityPreset(stableFlowContext(this), *c, *catalog_, preset_), "saving a community preset");
    });
  }
  if (!connected) {
    row->addWidget(connectNote_);
    connectNote_->show();
  } else {
    connectNote_->hide();
  }

  tryingTag_->setVisible(tried);
  if (tried) {
    // The text comes before adjustSize() and placeTag(), as both go by the width it gives the tag.
    auto* tag = tryingTag_->findChild<CommunityTag*>();
    tag->setText(QString::fromStdString("TRYING ON " + running->slot.label()));
    tryingTag_->adjustSize();
    tryingTag_->raise();
  }
  buttons_->updateGeometry();
  // The grid has no layout, so Qt sends it a LayoutRequest for this; its event() then measures the
  // rows again. That is how a second line of buttons makes the whole row taller.
  updateGeometry();
  placeTag();
  update();
}

// The tag lies over the panel and adds nothing to the height.
int CommunityCard::heightForWidth(int width) const { return panel_->heightForWidth(width); }

void CommunityCard::resizeEvent(QResizeEvent*) {
  panel_->setGeometry(rect());
  placeTag();
}

void CommunityCard::placeTag() {
  // Goes by the size hint, since the tag's present size can still belong to an earlier text. A tag
  // of 110 px on a card of 320 starts at 320 − 110 − 16 = 194, flush with the top edge.
  const QSize size = tryingTag_->sizeHint();
  tryingTag_->setGeometry(width() - size.width() - 16, 0, size.width(), size.height());
}

void CommunityCard::paintEvent(QPaintEvent*) {
  if (!trying()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(qcolor(appTheme(this).warningTone.base), 2));
  p.setBrush(Qt::NoBrush);
  // The pen is 2 px wide and centred on its path, so a path 1 px inside the edge keeps the whole
  // stroke within the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
}

// ---- CommunityPresetsPage ----

CommunityPresetsPage::CommunityPresetsPage(ProviderContainer& container, Params params, QWidget* parent)
    : QWidget(parent), container_(container), params_(std::move(params)) {
  setObjectName("community-page");
  // Belongs to the page and not to the search field: refreshBody() makes the field again with each
  // new catalogue, and the typed text has to last beyond it, as `filter_` does.
  search_ = new TextEditingController(QString(), this);
  QVBoxLayout* column = bareColumn(this);
  column->setContentsMargins(params_.phone ? 10 : 14, params_.phone ? 10 : 14, params_.phone ? 10 : 14, 0);

  QHBoxLayout* header = bareRow(column);
  header->setSpacing(10);
  if (params_.phone) {
    auto* back = new ZumbIconButton({.icon = "arrow_back", .onPressed = [this] { closePage(); }, .size = 22,
                                     .color = {}, .padding = {6, 6, 6, 6}, .semanticLabel = "Back"});
    back->setObjectName("community-back");
    header->addWidget(back, 0, Qt::AlignVCenter);
  } else {
    header->addWidget(new SymbolMark("group", [](const AppTheme& theme) { return qcolor(theme.accent); }, 26), 0,
                      Qt::AlignVCenter);
  }
  auto* titles = new QWidget;
  QVBoxLayout* titleColumn = bareColumn(titles);
  auto* title = new KitText({.spans = {{.text = "COMMUNITY PRESETS"}}, .font = kitFont(params_.phone ? 18 : 22, 700, 1.2),
                             .ink = {}, .maxLines = 0});
  title->setObjectName("community-title");
  titleColumn->addWidget(title);
  subtitle_ = new KitText(QString(), kitLabelFont(13, 400), inkMutedOf);
  subtitle_->setObjectName("community-subtitle");
  titleColumn->addWidget(subtitle_);
  header->addWidget(titles, 1, Qt::AlignVCenter);
  if (!params_.phone) {
    auto* close = new ZumbButton({.label = QString::fromUtf8("✕  Close"), .onPressed = [this] { closePage(); },
                                  .height = 36, .minWidth = 0});
    close->setObjectName("community-close");
    header->addWidget(close, 0, Qt::AlignVCenter);
  }
  column->addSpacing(10);
  column->addWidget(new CommunityTryingBar(container, {.padding = QMarginsF(0, 0, 0, 10), .onPage = true, .compact = params_.phone}));
  explanationHost_ = new QWidget;
  bareColumn(explanationHost_);
  column->addWidget(explanationHost_);
  column->addSpacing(12);
  // A lasting host between the fixed parts and the changing content: refreshBody() empties and
  // fills it without touching the rest of the column.
  body_ = new QWidget;
  bareColumn(body_);
  column->addWidget(body_, 1);

  // Only the catalogue makes the body again. The providers bound after it change just the
  // explanation, so connecting a pedal or switching its preset leaves the cards and the scroll
  // position alone.
  bindProvider(this, container, communityCatalogProvider,
               std::function<void(const AsyncValue<CommunityCatalog>&)>([this](const auto&) { refreshBody(); }), false);
  auto explained = [this](const auto&) { refreshExplanation(); };
  bindProvider(this, container, connectionStateProvider, std::function<void(const bool&)>(explained), false);
  bindProvider(this, container, currentPresetProvider, std::function<void(const std::optional<PresetRef>&)>(explained),
               false);
  bindProvider(this, container, presetNamesProvider,
               std::function<void(const std::map<PresetRef, std::string>&)>(explained), false);
  refreshExplanation();
  refreshBody();
}

CommunityPresetsPage::~CommunityPresetsPage() {
  ProviderContainer* c = &container_;
  const LiveToken alive = containerAlive(container_);
  const std::shared_ptr<Clock> clock = container_.read(clockProvider);
  // The cards listen to this provider and are still alive at this point; stopping at once could
  // refresh cards of a page that is going away. The call waits for the clock instead. It holds no
  // pointer to the page, and the token tells it whether the container is still there by then.
  clock->schedule(Millis(0), [c, alive] {
    if (alive) c->notifier(communityAudioProvider).stop();
  });
}

void CommunityPresetsPage::setColumns(int columns) {
  if (columns == params_.columns) return;
  // Kept even while there is no grid, because refreshBody() builds the next one from it.
  params_.columns = columns;
  if (grid_) grid_->setColumns(columns);
}

void CommunityPresetsPage::closePage() const {
  if (params_.onClose) params_.onClose();
}

std::vector<CommunityCard*> CommunityPresetsPage::cards() const {
  return grid_ ? grid_->cards() : std::vector<CommunityCard*>{};
}

int CommunityPresetsPage::listedCount() const { return grid_ ? grid_->listedCount() : 0; }

bool CommunityPresetsPage::eventFilter(QObject* watched, QEvent* event) {
  // A taller view shows rows that may have no cards yet.
  if (watched == list_ && event->type() == QEvent::Resize && grid_) grid_->place();
  return QWidget::eventFilter(watched, event);
}

void CommunityPresetsPage::refreshHeader() {
  // While loading or after a failure there is no catalogue to count, and the empty line is hidden
  // so that it takes no height.
  if (!shown_) {
    subtitle_->setText(QString());
    subtitle_->hide();
    return;
  }
  // Counts the whole catalogue, not what the filters leave, so the line stays the same during a
  // search.
  QString text = QString::number(shown_->presets.size()) + " presets";
  if (!params_.phone) {
    text += " · shared by players";
    if (shown_->updated) text += " · catalogue of " + QString::fromStdString(*shown_->updated);
  }
  subtitle_->setText(text);
  subtitle_->show();
}

void CommunityPresetsPage::refreshExplanation() {
  const bool connected = container_.read(connectionStateProvider);
  CommunityCallout::Params callout;
  if (!connected) {
    callout.text = "Try plays a preset on the current preset of your pedal without saving. Connect a pedal to try one; "
                   "the demos play without it.";
  } else {
    // The text names the current preset, which is why a switch of preset or a change of names has
    // to come through here as well.
    const QString slot = QString::fromStdString(communitySlotText(container_));
    callout.title = "Try";
    callout.text = params_.phone
                       ? "plays a preset on " + slot + " without saving: switch preset on the pedal and it is gone. Save to… "
                                                       "overwrites a slot."
                       : "loads a preset into the pedal's edit buffer, on the current preset (" + slot +
                             "): you hear it at once, nothing is saved, and switching preset on the pedal discards it. "
                             "Save to… overwrites the slot you pick: only save when you are sure (a backup first is a "
                             "good idea).";
  }
  // The first call finds no view and builds one below. Later calls change it in place, and not at
  // all when the words are the same, as after a new name for a preset other than the current one.
  if (auto* shown = qobject_cast<CommunityCallout*>(explanation_)) {
    if (shown->params().title == callout.title && shown->params().text == callout.text) return;
    shown->setTitle(callout.title);
    shown->setText(callout.text);
    return;
  }
  auto* view = new CommunityCallout(callout);
  view->setObjectName("community-explanation");
  explanation_ = view;
  explanationHost_->layout()->addWidget(view);
}

void CommunityPresetsPage::refreshBody() {
  const AsyncValue<CommunityCatalog> catalog = container_.read(communityCatalogProvider);
  // An error counts first, then loading, even if an earlier value is still there, and a value only
  // when neither holds: 1 is the failure, 0 loading, 2 the list.
  const int kind = catalog.hasError() ? 1 : catalog.isLoading() || !catalog.value() ? 0 : 2;
  // A reload that brings the same content keeps the body, and with it the cards and the scroll
  // position. The comparison is by content, since `shown_` is a copy.
  if (kind == 2 && bodyKind_ == 2 && shown_ && *shown_ == *catalog.value()) return;
  bodyKind_ = kind;
  QLayout* column = body_->layout();
  // The old content is deleted later because its Retry button can be what led here, and its
  // callback has yet to return.
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  // The old widgets live until the event loop runs again. With these cleared at once, no call in
  // between reaches them.
  filters_ = nullptr;
  list_ = nullptr;
  grid_ = nullptr;
  empty_ = nullptr;
  shown_.reset();
  auto* holder = new QWidget;
  QVBoxLayout* rows = bareColumn(holder);
  if (kind == 0) {
    // One part of the free space above and two below put the text a third of the way down.
    rows->addStretch(1);
    rows->addWidget(centredText("community-loading", QString::fromUtf8("Loading the catalogue…")));
    rows->addStretch(2);
  } else if (kind == 1) {
    rows->addStretch(1);
    rows->addWidget(centredText("community-failure", QString::fromStdString(catalog.errorMessage())));
    rows->addSpacing(14);
    ProviderContainer* c = &container_;
    // Takes only the container, not the page. The invalidated provider reports back through its
    // binding, which makes this body again.
    auto* retry = new ZumbButton({.label = "Retry", .onPressed = [c] { c->invalidate(communityCatalogProvider); },
                                  .height = 40, .minWidth = 120});
    retry->setObjectName("community-retry");
    rows->addWidget(retry, 0, Qt::AlignHCenter);
    rows->addStretch(2);
  } else {
    // A copy with a fixed address: the grid and its cards go by pointers to these presets, which
    // must not move when the provider takes a new value.
    shown_ = std::make_shared<const CommunityCatalog>(*catalog.value());
    filters_ = new QWidget;
    buildFilters(filters_);
    rows->addWidget(filters_);
    rows->addSpacing(12);
    auto* content = new ListContent;
    ProviderContainer* c = &container_;
    // Holding the catalogue in the maker ties its life to the grid's. A replaced grid outlasts
    // `shown_` until its deletion, and its preset pointers have to stay good until then.
    grid_ = new CommunityCardGrid(params_.columns, [c, catalog = shown_](const CommunityPreset& preset) {
      return new CommunityCard(*c, catalog, preset);
    });
    content->column()->addWidget(grid_);
    empty_ = new KitText({.spans = {}, .font = kitLabelFont(15, 500), .ink = inkMutedOf, .maxLines = 0,
                          .align = Qt::AlignHCenter});
    empty_->setObjectName("community-empty");
    auto* emptyHolder = new QWidget;
    bareColumn(emptyHolder)->setContentsMargins(0, 40, 0, 0);
    emptyHolder->layout()->addWidget(empty_);
    content->column()->addWidget(emptyHolder);
    content->column()->addStretch(1);
    // The content moves as the list scrolls, and this pass makes the cards of rows coming near.
    // The content is the grid's parent, so the function does not outlive the grid by more than
    // their shared destruction.
    content->onMoved = [grid = grid_] { grid->place(); };
    list_ = new KitScrollView(content);
    list_->setObjectName("community-list");
    list_->installEventFilter(this);
    rows->addWidget(list_, 1);
    // Applies what is already in `filter_`, so a search or choice made before a reload still holds
    // for the new catalogue.
    refreshList();
  }
  column->addWidget(holder);
  holder->show();
  // Comes last, as it reads `shown_`, which is set or cleared above.
  refreshHeader();
}

void CommunityPresetsPage::buildFilters(QWidget* host) {
  QVBoxLayout* column = bareColumn(host);
  auto* choices = new QWidget;
  auto* wrap = new WrapLayout(choices, 10, 8);
  wrap->setLeftAligned(true);
  auto* field = new ZumbField({.controller = search_,
                               .font = {},
                               .color = {},
                               .textAlign = Qt::AlignLeft,
                               .keyboardType = ZumbField::Keyboard::text,
                               .autofocus = false,
                               .maxLength = {},
                               .hint = QString::fromUtf8("Search name, author, genre, guitar…"),
                               .onChanged =
                                   [this](const QString& text) {
                                     // Goes straight to refreshList() at each change of the text:
                                     // the other controls do not depend on the search, so they
                                     // need no refresh.
                                     filter_.search = text.toStdString();
                                     refreshList();
                                   },
                               .onSubmitted = {},
                               .onTapOutside = {},
                               .padding = {12, 9, 12, 9},
                               .recessed = true});
  field->setObjectName("community-search");
  // The phone form gives the search a row of its own, the full width.
  if (params_.phone) {
    column->addWidget(field);
    column->addSpacing(8);
  } else {
    field->setFixedWidth(320);
    wrap->addWidget(field);
  }
  column->addWidget(choices);

  if (params_.phone) {
    // Which of the two kinds `pedal_` points to hangs on `params_.phone` alone. refreshFilters()
    // casts by the same flag without a check, so the flag must not change while these controls
    // exist. They start empty and are filled by the call at the end.
    pedal_ = new ZumbDropdown<int>({});
  } else {
    pedal_ = new ZumbSegmented<int>({});
  }
  pedal_->setObjectName("community-pedal");
  wrap->addWidget(pedal_);
  genre_ = new ZumbDropdown<int>({});
  genre_->setObjectName("community-genre");
  wrap->addWidget(genre_);
  author_ = new ZumbDropdown<int>({});
  author_->setObjectName("community-author");
  wrap->addWidget(author_);
  refreshFilters();
}

void CommunityPresetsPage::refreshFilters() {
  if (!filters_ || !shown_) return;
  // The index is the control's value, so this list and the labels must keep the same order and
  // length: picking \"EC\" gives index 2 and thereby emberCrate. The empty first entry means no
  // restriction.
  const std::vector<std::optional<DeviceModel>> pedals{std::nullopt, DeviceModel::cinderVane, DeviceModel::emberCrate,
                                                       DeviceModel::torvane2};
  const QStringList pedalLabels{params_.phone ? "Pedal" : "All", "CV", "EC", "T2"};
  int pedalIndex = 0;
  for (std::size_t i = 0; i < pedals.size(); ++i) {
    if (pedals[i] == filter_.pedal) pedalIndex = static_cast<int>(i);
  }
  // Holds its own copy of the list, as it is called long after this method has returned.
  auto pickPedal = [this, pedals](int index) {
    if (index < 0 || index >= static_cast<int>(pedals.size())) return;
    filter_.pedal = pedals[static_cast<std::size_t>(index)];
    filtersChanged();
  };
  if (params_.phone) {
    std::vector<DropdownItem<int>> items;
    for (int i = 0; i < pedalLabels.size(); ++i) items.push_back({pedalLabels[i], i});
    static_cast<ZumbDropdown<int>*>(pedal_)->set({.value = pedalIndex, .items = items, .onChanged = pickPedal, .height = 40});
  } else {
    std::vector<Segment<int>> segments;
    for (int i = 0; i < pedalLabels.size(); ++i) segments.push_back({pedalLabels[i], i});
    static_cast<ZumbSegmented<int>*>(pedal_)->set({.value = pedalIndex, .segments = segments, .onChanged = pickPedal, .height = 38});
  }

  // Fills the genre and the author control alike; the pointer to member says which part of the
  // filter it reads and writes. Value 0 stands for no restriction and word i for i + 1: with the
  // words Blues and Metal, picking 2 stores words[1], Metal.
  auto choices = [this](QWidget* dropdown, const QString& all, const std::vector<std::string>& words,
                        std::optional<std::string> CommunityFilter::*field) {
    std::vector<DropdownItem<int>> items{{all, 0}};
    int selected = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
      items.push_back({QString::fromStdString(words[i]), static_cast<int>(i) + 1});
      // An empty filter equals no word, so the selection then stays at 0.
      if (filter_.*field == words[i]) selected = static_cast<int>(i) + 1;
    }
    static_cast<ZumbDropdown<int>*>(dropdown)->set(
        {.value = selected, .items = items, .onChanged = [this, words, field](int index) {
           filter_.*field = index == 0 ? std::nullopt : std::optional<std::string>(words[static_cast<std::size_t>(index - 1)]);
           filtersChanged();
         }, .height = 40});
  };
  choices(genre_, params_.phone ? "Genre" : "Genre: All", communityGenres(*shown_), &CommunityFilter::genre);
  choices(author_, params_.phone ? "Author" : "Author: All", communityAuthors(*shown_),
          &CommunityFilter::author);
}

void CommunityPresetsPage::filtersChanged() {
  // The list changes at once; only the controls wait.
  refreshList();
  // The control that was picked is still in its own callback: it shows its new choice after it.
  const QPointer<CommunityPresetsPage> self(this);
  container_.read(clockProvider)->schedule(Millis(0), [self] {
    if (self) self->refreshFilters();
  });
}

void CommunityPresetsPage::refreshList() {
  if (!grid_ || !shown_) return;
  // An empty search or filter result is handed on like any other: the grid still has to drop its
  // old list and hide its cards.
  std::vector<const CommunityPreset*> listed = communityFiltered(*shown_, filter_);
  const bool none = listed.empty();
  // Tells an empty catalogue from filters that match nothing. The text is set on each call but
  // seen only when the list is empty.
  empty_->setText(shown_->presets.empty() ? "No presets in the catalogue yet." : "No preset matches the filters.");
  // The holder is hidden and not just the text, so that its top margin of 40 goes with it.
  empty_->parentWidget()->setVisible(none);
  grid_->setVisible(!none);
  // Another search or filter lists from the top.
  list_->setOffset(0);
  // Comes after the scroll offset is reset, because the grid places its cards at once: from the
  // old offset it would make cards around a place that is no longer shown.
  grid_->setListed(std::move(listed));
}

}  // namespace zumbralo
