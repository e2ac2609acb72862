/*
 * Shows the community catalogue as a page of filterable cards, from which a preset can be tried on
 * the pedal, undone or saved. A change of the catalogue provider makes refreshBody show a loading
 * text, a failure with a retry button, or the filters above a scrolled list; refreshList then
 * builds one card per preset that passes filter_. A card keeps no state of the try itself: its
 * refresh reads the providers again and rebuilds the buttons. refreshBody sets shown_, filters_
 * and list_ before the methods that need them, which return early while these are unset. Replaced
 * widgets go through deleteLater, because a rebuild may start inside a callback of one of them.
 */
#include "zumbralo/qor/ui/community_page.h"

#include <algorithm>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>
#include <QVBoxLayout>

#include "zumbralo/platform/web_links.h"
#include "zumbralo/qor/ui/community_try.h"
#include "zumbralo/qor/ui/community_try_views.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/community_state.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_device_family.h"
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

// These three are passed as functions, not as colours, so that a widget can ask for its colour
// with the theme in force when it paints.
QColor lcdInk(const AppTheme& theme) { return qcolor(theme.screen.ink); }
QColor lcdDim(const AppTheme& theme) { return qcolor(theme.lcdDim); }
QColor warningInk(const AppTheme& theme) { return qcolor(theme.warningTone.base); }

// Object names are the prefix followed by the preset's id, which keeps the parts of different
// cards apart.
QString keyOf(const char* prefix, const CommunityPreset& preset) {
  return QString(prefix) + QString::fromStdString(preset.id);
}

// Every model without a case of its own, an unknown one included, gets the cinderVane badge.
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
    // The fraction of `size` is dropped here, while the icon is asked for at the full `size`;
    // paintEvent then fits it to the widget's rectangle.
    setFixedSize(static_cast<int>(size), static_cast<int>(size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QPixmap icon = symbolIcon(name_, ink_(appTheme(this)), size_, unitPixelRatio(this));
    // The target is in widget units and the source in the pixmap's own pixels, so an icon rendered
    // for a dense screen is drawn whole at the widget's size.
    p.drawPixmap(QRectF(rect()), icon, QRectF(QPointF(0, 0), QSizeF(icon.size())));
  }

 private:
  QString name_;
  KitText::Ink ink_;
  double size_;
};

// A wrapped text of at most `lines` lines, the last cut with an ellipsis.
class ClampedText : public QWidget {
 public:
  ClampedText(QString text, QFont font, KitText::Ink ink, int lines)
      : text_(std::move(text)), font_(std::move(font)), ink_(std::move(ink)), lines_(lines) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout would not ask heightForWidth, and the text would get the height
    // of the size hint whatever its real width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  QString text() const { return text_; }
  // The lines as shown at `width`.
  QStringList linesAt(int width) const {
    // Wraps with a QTextLayout until one line short of the limit, then gives all the remaining
    // text to the last line and elides it. With a limit of 3, two lines are wrapped normally and
    // the third is the rest, cut only if it is wider than `width`. A limit of 0 never meets the
    // test below, so nothing is cut.
    QStringList shown;
    QTextLayout layout(text_, font_);
    layout.beginLayout();
    int start = 0;
    while (true) {
      QTextLine line = layout.createLine();
      if (!line.isValid()) break;
      // The line has no extent until its width is set, so textStart and textLength are read after
      // this. The floor of 1 covers a widget that has no width yet.
      line.setLineWidth(std::max(1, width));
      start = line.textStart();
      if (static_cast<int>(shown.size()) == lines_ - 1) {
        const QString rest = text_.mid(start);
        shown << QFontMetricsF(font_).elidedText(rest, Qt::ElideRight, std::max(1, width));
        break;
      }
      // The blank at which the line was broken belongs to it, so it is trimmed off.
      shown << text_.mid(start, line.textLength()).trimmed();
    }
    layout.endLayout();
    return shown;
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // Counts the same lines that paintEvent draws, so the height and the painted text agree.
    // Rounded up: 3 lines with a spacing of 16.5 make 49.5 and give 50.
    return static_cast<int>(std::ceil(linesAt(width).size() * QFontMetricsF(font_).lineSpacing()));
  }
  // The width of 200 is just a starting guess; a layout that honours height-for-width asks again
  // with the real width.
  QSize sizeHint() const override { return {200, heightForWidth(200)}; }
  QSize minimumSizeHint() const override { return {40, 0}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(font_);
    p.setPen(ink_(appTheme(this)));
    const double spacing = QFontMetricsF(font_).lineSpacing();
    double y = 0;
    for (const QString& line : linesAt(width())) {
      p.drawText(QRectF(0, y, width(), spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
      y += spacing;
    }
  }

 private:
  QString text_;
  QFont font_;
  KitText::Ink ink_;
  int lines_;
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
    // The opener is read at each tap, so a replaced provider value takes effect at once. With an
    // empty opener the tap does nothing.
    const LinkOpener opener = container_.read(qorOpenLinkProvider);
    if (opener) opener(link_.url);
  }
  QSize sizeHint() const override {
    const QFontMetricsF metrics(textFont());
    // Icon, a gap of 4 and the text, rounded up and given one pixel more, so the label has at
    // least its full advance when painted.
    return {static_cast<int>(std::ceil(kIcon + 4 + metrics.horizontalAdvance(text()))) + 1,
            static_cast<int>(std::ceil(std::max(kIcon, metrics.height())))};
  }

 protected:
  // QWidget ignores a press by default and passes it to the parent; accepting it here makes the
  // matching release arrive at this widget.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The link opens on release, and only if the pointer is still over it, so dragging away
    // cancels the tap.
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

// One row of a card: a small icon at the top left and the text beside it, which may wrap. The key
// names the text and not the row. The row has no parent until the caller adds it to a layout.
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

// The button is made without a press action, which leaves it disabled; CommunityCard::refresh
// supplies the action when a try is possible.
ZumbButton* cardButton(const QString& key, const QString& label, bool footswitch) {
  auto* button = new ZumbButton({.label = label, .onPressed = {}, .height = 36, .minWidth = 96, .footswitch = footswitch});
  button->setObjectName(key);
  return button;
}

// The cards in rows of `columns`, each (width − (columns − 1) × gap) / columns wide.
class CardGrid : public QWidget {
 public:
  // At least one column, since cardWidth divides by this number and arrange steps by it.
  explicit CardGrid(int columns) : columns_(std::max(1, columns)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
  }
  void setColumns(int columns) {
    columns_ = std::max(1, columns);
    // A new column count changes the height needed for the same width, so the parent layout must
    // ask again. The cards are also placed right away, because no resize event comes if the grid
    // keeps its size.
    updateGeometry();
    place();
  }
  // The grid becomes the card's parent and so its owner. The card is not placed here: it gets its
  // geometry at the next resize or setColumns, so cards are added before the grid is laid out.
  void add(CommunityCard* card) {
    card->setParent(this);
    cards_.push_back(card);
    // Setting a parent hides a widget, so it has to be shown again.
    card->show();
  }
  const std::vector<CommunityCard*>& cards() const { return cards_; }
  int cardWidth(int width) const {
    // Integer division: with 3 columns and, say, a gap of 10, a width of 900 gives 880 / 3 = 293,
    // and the one pixel left over stays free at the right. The floor of 1 covers a grid narrower
    // than its gaps.
    return std::max(1, (width - (columns_ - 1) * CommunityPresetsPage::gap) / columns_);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(width, false); }
  QSize sizeHint() const override { return {600, heightForWidth(600)}; }
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }

 private:
  void place() { arrange(width(), true); }
  // Measures the grid for heightForWidth and, with `move` set, also places the cards. Sharing one
  // pass keeps the announced height and the real placement from drifting apart. It is const
  // because it changes the cards' geometry and none of the grid's own fields.
  int arrange(int width, bool move) const {
    const int w = cardWidth(width);
    int y = 0;
    for (std::size_t start = 0; start < cards_.size(); start += static_cast<std::size_t>(columns_)) {
      int rowHeight = 0;
      // The second condition ends a last row that is not full: 7 cards in 3 columns make rows of
      // 3, 3 and 1.
      for (int c = 0; c < columns_ && start + c < cards_.size(); ++c) {
        rowHeight = std::max(rowHeight, cards_[start + c]->heightForWidth(w));
      }
      if (move) {
        for (int c = 0; c < columns_ && start + c < cards_.size(); ++c) {
          // Every card of a row gets the height of its tallest card, so the row's lower edges line
          // up.
          cards_[start + c]->setGeometry(c * (w + CommunityPresetsPage::gap), y, w, rowHeight);
        }
      }
      y += rowHeight + CommunityPresetsPage::gap;
    }
    // Each row added a gap below itself, and the last one is taken off again. Without cards y is 0
    // and the result would be negative, hence the floor.
    return std::max(0, y - CommunityPresetsPage::gap);
  }

  int columns_;
  std::vector<CommunityCard*> cards_;
};

// The list's content: the grid, or the centred text when nothing is listed.
class ListContent : public QWidget {
 public:
  ListContent() {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 4, 0, 12);
    column_->setSpacing(0);
  }
  QVBoxLayout* column() const { return column_; }

 private:
  QVBoxLayout* column_;
};

// Used for the loading, failure and empty texts; the key lets each be found by its object name.
// The caller's layout takes ownership.
QWidget* centredText(const char* key, const QString& text) {
  auto* view = new KitText({.spans = {{.text = text}}, .font = kitLabelFont(15, 500), .ink = inkMutedOf,
                            .maxLines = 0, .align = Qt::AlignHCenter});
  view->setObjectName(key);
  return view;
}

}  // namespace

// ---- CommunityCard ----

CommunityCard::CommunityCard(ProviderContainer& container, CommunityCatalog catalog, CommunityPreset preset,
                             QWidget* parent)
    : QWidget(parent), container_(container), catalog_(std::move(catalog)), preset_(std::move(preset)) {
  // Builds the fixed parts of the card once. What depends on the pedal, the try or the demo is
  // left to refresh, which the constructor calls at its end, when all the widgets it touches
  // exist.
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
  // Built for every card; refresh decides whether it is visible.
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
  // The link is there only when communityAuthorLink yields one for this preset; otherwise the
  // author's name stands alone.
  if (const std::optional<CommunityAuthorLink> link = communityAuthorLink(preset_)) {
    auto* view = new AuthorLink(container_, *link);
    view->setObjectName(keyOf("community-author-link-", preset_));
    wrap->addWidget(view);
  }
  for (const std::string& genre : preset_.genres) {
    auto* tag = new QorBadge(QString::fromStdString(genre), [](const AppTheme& theme) { return theme.lcdDim; });
    // All genre tags of a card share this name, so a search for a single child finds just one of
    // them.
    tag->setObjectName(keyOf("community-genre-", preset_));
    wrap->addWidget(tag);
  }
  // The tuning is mentioned only when it differs from the standard one, and in the warning colour,
  // as the player has to act on it.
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
    auto* description = new ClampedText(QString::fromStdString(preset_.description), kitLabelFont(13, 400), lcdInk, 3);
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
  // Takes up the spare height when the grid stretches the card to its row, so the separator and
  // the buttons stay at the bottom.
  column->addStretch(1);
  column->addWidget(new Separator);

  // Stays empty until refresh fills it. The connect note is made here once and reused, unlike the
  // buttons, which are made again at each refresh.
  buttons_ = new QWidget;
  auto* buttonRow = new WrapLayout(buttons_, 8, 8);
  buttonRow->setLeftAligned(true);
  connectNote_ = new KitText("Connect a pedal", kitLabelFont(12, 500), lcdDim);
  connectNote_->setObjectName(keyOf("community-connect-", preset_));
  column->addWidget(buttons_);

  panel_ = new LcdPanel(content, {.padding = {14, 12, 14, 12}, .radius = 12, .bezel = 4, .glow = false});
  // The card has no layout of its own: the panel is sized in resizeEvent, which leaves the tag
  // below free to lie over it.
  panel_->setParent(this);

  tryingTag_ = new QWidget(this);
  tryingTag_->setObjectName(keyOf("community-trying-on-", preset_));
  auto* tagRow = new QHBoxLayout(tryingTag_);
  tagRow->setContentsMargins(0, 0, 0, 0);
  auto* tag = new CommunityTag("TRYING ON", warningInk, [](const AppTheme& theme) { return qcolor(theme.warningTone.onBase); });
  tagRow->addWidget(tag);
  tryingTag_->hide();

  // One handler serves all five providers. It ignores the value it is handed, and refresh reads
  // the current state again, so the order in which the providers change does not matter.
  auto refreshed = [this](const auto&) { refresh(); };
  bindProvider(this, container, communityTryingProvider,
               std::function<void(const std::optional<CommunityTrying>&)>(refreshed), false);
  bindProvider(this, container, connectionStateProvider, std::function<void(const bool&)>(refreshed), false);
  bindProvider(this, container, presetLoadingProvider, std::function<void(const bool&)>(refreshed), false);
  bindProvider(this, container, filePedalProvider, std::function<void(const DeviceModel&)>(refreshed), false);
  bindProvider(this, container, communityAudioProvider, std::function<void(const CommunityAudio&)>(refreshed), false);
  refresh();
}

// A try belongs to this card when the ids match; the rest of the preset is not compared.
bool CommunityCard::trying() const {
  const std::optional<CommunityTrying> running = container_.read(communityTryingProvider);
  return running && running->preset.id == preset_.id;
}

// Brings the whole card in line with the providers. It can run at any time and any number of
// times, as it derives everything from what it reads and keeps nothing from the last run.
void CommunityCard::refresh() {
  const std::optional<CommunityTrying> running = container_.read(communityTryingProvider);
  const bool tried = running && running->preset.id == preset_.id;
  const bool connected = container_.read(connectionStateProvider);
  const bool canTry = communityCanTry(container_);
  const DeviceModel filePedal = container_.read(filePedalProvider);
  // Shown when the connected pedal's files are of another model than the preset: an emberCrate
  // pedal with a cinderVane preset, for example. An unknown model shows nothing, since no
  // comparison is possible.
  converted_->setVisible(connected && filePedal != DeviceModel::unknown && filePedal != preset_.pedal);
  const CommunityAudio audio = container_.read(communityAudioProvider);
  // The parameters are copied, changed in one field and set again, so the press action and the
  // label stay as the constructor gave them.
  ZumbIconButton::Params play = play_->params();
  play.icon = audio && audio->first == preset_.id ? "pause" : "play_arrow";
  play_->setParams(play);

  // The buttons are made again: their kind and order change with the try.
  auto* row = static_cast<WrapLayout*>(buttons_->layout());
  // takeAt hands the item to the caller, and deleting it leaves its widget alive, so both are
  // dealt with. The buttons go through deleteLater because a press on one of them may be what led
  // to this refresh. The connect note is spared for reuse.
  while (QLayoutItem* item = row->takeAt(0)) {
    if (QWidget* widget = item->widget(); widget && widget != connectNote_) widget->deleteLater();
    delete item;
  }
  // Buttons waiting for deletion are still children and would stay on screen until the event loop
  // runs. This has to come before the new ones are made, or it would hide those too.
  for (QWidget* old : buttons_->findChildren<ZumbButton*>(QString(), Qt::FindDirectChildrenOnly)) old->hide();
  ProviderContainer* c = &container_;
  // Gives a button its action and appends it to the row, so the order of the calls is the order on
  // screen. Without canTry the action stays empty, which disables the button.
  auto act = [this, canTry](ZumbButton* button, std::function<void()> run) {
    ZumbButton::Params params = button->params();
    params.onPressed = canTry ? std::move(run) : std::function<void()>();
    button->setParams(params);
    static_cast<WrapLayout*>(buttons_->layout())->addWidget(button);
    button->show();
  };
  // The footswitch style marks the main action, which comes first: Save during a try, Try
  // otherwise.
  if (tried) {
    act(cardButton(keyOf("community-save-", preset_), "Save to…", true), [this, c] {
      detach(saveCommunityPreset(this, *c, catalog_, preset_), "saving a community preset");
    });
    ZumbButton* undo = cardButton(keyOf("community-undo-", preset_), "Undo", false);
    act(undo, [this, c] { detach(undoCommunityTry(this, *c), "undoing a try"); });
    // A try without a kept undo document has nothing to go back to, so Undo is disabled even if
    // canTry holds. This must follow act, which would otherwise set the action again.
    if (!running->undoDoc) {
      ZumbButton::Params params = undo->params();
      params.onPressed = {};
      undo->setParams(params);
    }
  } else {
    act(cardButton(keyOf("community-try-", preset_), "Try", true), [this, c] {
      detach(tryCommunityPreset(this, *c, catalog_, preset_), "trying a community preset");
    });
    act(cardButton(keyOf("community-save-", preset_), "Save to…", false), [this, c] {
      detach(saveCommunityPreset(this, *c, catalog_, preset_), "saving a community preset");
    });
  }
  if (!connected) {
    // The loop above took the note out of the row, so it is added anew, after the buttons.
    row->addWidget(connectNote_);
    connectNote_->show();
  } else {
    connectNote_->hide();
  }

  // `tried` implies that `running` holds a value, which makes the access to its slot below valid.
  tryingTag_->setVisible(tried);
  if (tried) {
    auto* tag = tryingTag_->findChild<CommunityTag*>();
    tag->setText(QString::fromStdString("TRYING ON " + running->slot.label()));
    tryingTag_->adjustSize();
    // The panel is a sibling that covers the whole card, so the tag has to be above it.
    tryingTag_->raise();
  }
  // Other buttons may wrap into another number of rows, so the height of the card may change, and
  // the layouts above are told.
  buttons_->updateGeometry();
  updateGeometry();
  placeTag();
  // The outline in paintEvent depends on the try as well, and a change of the children alone does
  // not promise a repaint of the card.
  update();
}

// The panel fills the card, so its answer is the card's; CardGrid asks this to find the height of
// a row.
int CommunityCard::heightForWidth(int width) const { return panel_->heightForWidth(width); }

void CommunityCard::resizeEvent(QResizeEvent*) {
  panel_->setGeometry(rect());
  placeTag();
}

void CommunityCard::placeTag() {
  // The size hint follows the tag's current text, so the place is right after a change of slot
  // too. The tag keeps 16 from the right edge: a card 320 wide with a tag of 96 puts it at x =
  // 208.
  const QSize size = tryingTag_->sizeHint();
  tryingTag_->setGeometry(width() - size.width() - 16, 0, size.width(), size.height());
}

void CommunityCard::paintEvent(QPaintEvent*) {
  if (!trying()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(qcolor(appTheme(this).warningTone.base), 2));
  p.setBrush(Qt::NoBrush);
  // The pen is 2 wide and centred on the path, so an inset of 1 keeps the whole stroke inside the
  // widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
}

// ---- CommunityPresetsPage ----

CommunityPresetsPage::CommunityPresetsPage(ProviderContainer& container, Params params, QWidget* parent)
    : QWidget(parent), container_(container), params_(std::move(params)) {
  setObjectName("community-page");
  // The controller belongs to the page and not to the search field, so the typed text survives
  // when refreshBody makes the filters again.
  search_ = new TextEditingController(QString(), this);
  QVBoxLayout* column = bareColumn(this);
  column->setContentsMargins(params_.phone ? 10 : 14, params_.phone ? 10 : 14, params_.phone ? 10 : 14, 0);

  QHBoxLayout* header = bareRow(column);
  header->setSpacing(10);
  // The phone form has a back arrow at the left and the wide form a close button at the right;
  // both lead to closePage.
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
  // Holds the one callout that refreshExplanation creates at its first call and updates
  // afterwards.
  explanationHost_ = new QWidget;
  bareColumn(explanationHost_);
  column->addWidget(explanationHost_);
  column->addSpacing(12);
  // Takes the remaining height; refreshBody replaces its content.
  body_ = new QWidget;
  bareColumn(body_);
  column->addWidget(body_, 1);

  bindProvider(this, container, communityCatalogProvider,
               std::function<void(const AsyncValue<CommunityCatalog>&)>([this](const auto&) { refreshBody(); }), false);
  // The explanation names the current slot, so besides the connection it follows the current
  // preset and the preset names.
  auto explained = [this](const auto&) { refreshExplanation(); };
  bindProvider(this, container, connectionStateProvider, std::function<void(const bool&)>(explained), false);
  bindProvider(this, container, currentPresetProvider, std::function<void(const std::optional<PresetRef>&)>(explained),
               false);
  bindProvider(this, container, presetNamesProvider,
               std::function<void(const std::map<PresetRef, std::string>&)>(explained), false);
  refreshExplanation();
  refreshBody();
}

// Ends a running demo when the page goes. The stop is scheduled instead of called here, so that it
// runs once the cards, which listen to the audio provider, are destroyed too. The callback
// therefore captures nothing of the page, and since the container may also be gone by then, it
// checks the token before using the pointer.
CommunityPresetsPage::~CommunityPresetsPage() {
  ProviderContainer* c = &container_;
  const LiveToken alive = containerAlive(container_);
  const std::shared_ptr<Clock> clock = container_.read(clockProvider);
  clock->schedule(Millis(0), [c, alive] {
    if (alive) c->notifier(communityAudioProvider).stop();
  });
}

void CommunityPresetsPage::setColumns(int columns) {
  if (columns == params_.columns) return;
  // Kept even when there is no list at the moment: refreshList reads it when it builds the next
  // grid.
  params_.columns = columns;
  if (list_) {
    // The list holds just a text when nothing is listed, so there may be no grid.
    if (auto* grid = list_->content()->findChild<CardGrid*>()) grid->setColumns(columns);
  }
}

void CommunityPresetsPage::closePage() const {
  if (params_.onClose) params_.onClose();
}

// Empty while the page is loading or has failed. The pointers are not owned by the caller and are
// good only until the list is next rebuilt, so they should not be kept.
std::vector<CommunityCard*> CommunityPresetsPage::cards() const {
  if (!list_) return {};
  auto* grid = list_->content()->findChild<CardGrid*>();
  return grid ? grid->cards() : std::vector<CommunityCard*>{};
}

void CommunityPresetsPage::refreshHeader() {
  if (!shown_) {
    subtitle_->setText(QString());
    subtitle_->hide();
    return;
  }
  // Counts the whole catalogue, not what the filters let through, so it stays the same while
  // filtering.
  QString text = QString::number(shown_->presets.size()) + " presets";
  if (!params_.phone) {
    text += " · shared by players";
    // The date part is left out when the catalogue carries none.
    if (shown_->updated) text += " · catalogue of " + QString::fromStdString(*shown_->updated);
  }
  subtitle_->setText(text);
  subtitle_->show();
}

// Chooses the text by connection and form, then changes the existing callout in place, so a change
// of preset on the pedal does not rebuild that part of the page.
void CommunityPresetsPage::refreshExplanation() {
  const bool connected = container_.read(connectionStateProvider);
  CommunityCallout::Params callout;
  // The title is left empty here, and comparing and setting it below also clears the "Try" of an
  // earlier connected state.
  if (!connected) {
    callout.text = "Try plays a preset on the current preset of your pedal without saving. Connect a pedal to try one; "
                   "the demos play without it.";
  } else {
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
  if (auto* shown = qobject_cast<CommunityCallout*>(explanation_)) {
    // Equal texts end the call, so provider changes that do not alter the wording cause no new
    // layout.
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

// Rebuilds the body for one of three kinds: 0 loading, 1 failed, 2 catalogue. Old content is
// dropped first, then the new holder is filled, and the header comes last because it depends on
// shown_.
void CommunityPresetsPage::refreshBody() {
  const AsyncValue<CommunityCatalog> catalog = container_.read(communityCatalogProvider);
  // An error wins over loading, and a value that is still being loaded again counts as loading.
  const int kind = catalog.hasError() ? 1 : catalog.isLoading() || !catalog.value() ? 0 : 2;
  // The same catalogue delivered again leaves the widgets alone, which keeps the scroll position
  // and the focus in the search field. After a visit to kind 0 or 1 the body is rebuilt even for
  // an equal catalogue.
  if (kind == 2 && bodyKind_ == 2 && shown_ == *catalog.value()) return;
  bodyKind_ = kind;
  QLayout* column = body_->layout();
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  // The widgets behind these pointers are about to be deleted. A refreshFilters scheduled earlier
  // may still run, and it sees the null and returns; the pointers to the single controls are
  // guarded by filters_ alone.
  filters_ = nullptr;
  list_ = nullptr;
  shown_.reset();
  auto* holder = new QWidget;
  QVBoxLayout* rows = bareColumn(holder);
  if (kind == 0) {
    rows->addStretch(1);
    rows->addWidget(centredText("community-loading", QString::fromUtf8("Loading the catalogue…")));
    rows->addStretch(2);
  } else if (kind == 1) {
    rows->addStretch(1);
    rows->addWidget(centredText("community-failure", QString::fromStdString(catalog.errorMessage())));
    rows->addSpacing(14);
    ProviderContainer* c = &container_;
    // The callback captures the container and not the page. Invalidating the provider may replace
    // this very button through refreshBody, which is fine with deleteLater.
    auto* retry = new ZumbButton({.label = "Retry", .onPressed = [c] { c->invalidate(communityCatalogProvider); },
                                  .height = 40, .minWidth = 120});
    retry->setObjectName("community-retry");
    rows->addWidget(retry, 0, Qt::AlignHCenter);
    rows->addStretch(2);
  } else {
    // Set before buildFilters and refreshList, as both the filter choices and the cards are drawn
    // from it.
    shown_ = *catalog.value();
    filters_ = new QWidget;
    buildFilters(filters_);
    rows->addWidget(filters_);
    rows->addSpacing(12);
    list_ = new KitScrollView(new ListContent);
    list_->setObjectName("community-list");
    rows->addWidget(list_, 1);
    refreshList();
  }
  column->addWidget(holder);
  holder->show();
  refreshHeader();
}

// Creates the controls with empty parameters and leaves their items and selection to
// refreshFilters. The choices live in filter_, so rebuilt controls take up the earlier selection.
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
                                     // Typing rebuilds the list but not the controls, since no
                                     // dropdown depends on the search text.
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

  // pedal_ is held as a plain widget and cast back in refreshFilters by the same flag, so `phone`
  // must not change during the life of the page.
  if (params_.phone) {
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
  // Runs parallel to pedalLabels: position 2 is emberCrate and "EC". The first entry has no value
  // and stands for no pedal filter, so a new entry has to go into both lists at the same place.
  const std::vector<std::optional<DeviceModel>> pedals{std::nullopt, DeviceModel::cinderVane, DeviceModel::emberCrate,
                                                       DeviceModel::torvane2};
  const QStringList pedalLabels{params_.phone ? "Pedal" : "All", "CV", "EC", "T2"};
  int pedalIndex = 0;
  for (std::size_t i = 0; i < pedals.size(); ++i) {
    // Optionals are compared, so an unset filter matches the first entry.
    if (pedals[i] == filter_.pedal) pedalIndex = static_cast<int>(i);
  }
  // Takes its own copy of the list, as it is called long after this method has returned.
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

  // Fills one dropdown over a text field of filter_, which the member pointer selects, so genre
  // and author share the code. Item 0 means all and the words are shifted by one: with the words
  // Blues and Rock, picking 2 stores words[1], Rock, and picking 0 clears the field.
  auto choices = [this](QWidget* dropdown, const QString& all, const std::vector<std::string>& words,
                        std::optional<std::string> CommunityFilter::*field) {
    std::vector<DropdownItem<int>> items{{all, 0}};
    int selected = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
      items.push_back({QString::fromStdString(words[i]), static_cast<int>(i) + 1});
      if (filter_.*field == words[i]) selected = static_cast<int>(i) + 1;
    }
    static_cast<ZumbDropdown<int>*>(dropdown)->set(
        {.value = selected, .items = items, .onChanged = [this, words, field](int index) {
           filter_.*field = index == 0 ? std::nullopt : std::optional<std::string>(words[static_cast<std::size_t>(index - 1)]);
           filtersChanged();
         }, .height = 40});
  };
  // The words come from the whole catalogue and not from the filtered list, so a choice in one
  // filter does not shorten the others.
  choices(genre_, params_.phone ? "Genre" : "Genre: All", communityGenres(*shown_), &CommunityFilter::genre);
  choices(author_, params_.phone ? "Author" : "Author: All", communityAuthors(*shown_),
          &CommunityFilter::author);
}

void CommunityPresetsPage::filtersChanged() {
  refreshList();
  // The control that was picked is still in its own callback: it shows its new choice after it.
  const QPointer<CommunityPresetsPage> self(this);
  // The page may be closed before the callback runs; the QPointer is null by then and the call is
  // skipped.
  container_.read(clockProvider)->schedule(Millis(0), [self] {
    if (self) self->refreshFilters();
  });
}

// Throws away the list's content and builds it again from shown_ and filter_; called at a new
// catalogue, a picked filter and every change of the search text.
void CommunityPresetsPage::refreshList() {
  if (!list_ || !shown_) return;
  auto* content = static_cast<ListContent*>(list_->content());
  QVBoxLayout* column = content->column();
  while (QLayoutItem* item = column->takeAt(0)) {
    // Spacings and stretches have no widget, so for them there is just the item to delete.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  // The pointers lead into shown_, which must stay unchanged until the loop below is done. The
  // cards take the catalogue and the preset by value, so they do not depend on shown_ afterwards.
  const std::vector<const CommunityPreset*> listed = communityFiltered(*shown_, filter_);
  if (listed.empty()) {
    column->addSpacing(40);
    // Tells an empty catalogue from filters that match nothing, since only the second can be
    // changed by the user.
    column->addWidget(centredText("community-empty", shown_->presets.empty() ? "No presets in the catalogue yet."
                                                                             : "No preset matches the filters."));
    column->addStretch(1);
  } else {
    auto* grid = new CardGrid(params_.columns);
    for (const CommunityPreset* preset : listed) grid->add(new CommunityCard(container_, *shown_, *preset));
    column->addWidget(grid);
    // Takes the free height below a short grid, so the cards stay at the top and are not
    // stretched.
    column->addStretch(1);
  }
  for (QWidget* child : content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) child->show();
}

}  // namespace zumbralo
