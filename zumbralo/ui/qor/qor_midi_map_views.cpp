/*
 * Keeps the MIDI map widgets in step with the pedal. Each view binds to the providers it depends
 * on, and the views that combine several values store them in members and redraw from there. A tap
 * changes nothing locally: cards and option rows pass a setting to qorWriteSettingFromUi, and the
 * display follows when the provider reports the new value. While the controller is busy, the
 * callbacks that write or open the editor are left empty. A redraw can start inside a widget's own
 * click handler, so replaced widgets go through dropLater, and member pointers to them are reset
 * in the same step.
 */
#include "zumbralo/ui/qor/qor_midi_map_views.h"

#include <algorithm>
#include <string>
#include <utility>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "zumbralo/qor/midi/qor_midi_file.h"
#include "zumbralo/ui/qor/qor_midi_custom_editor.h"
#include "zumbralo/ui/qor/qor_pedal_painters.h"
#include "zumbralo/ui/qor/qor_write_setting.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_pedals.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/theme/colour.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {
namespace {

QColor accentOf(const AppTheme& theme) { return qcolor(theme.accent); }

QString text(const std::string& s) { return QString::fromStdString(s); }

// The option bits of a map whose pedal does not report them.
int defaultOptions(int mapId) { return mapId == id(QorMidiMapKind::generic) ? 3 : 0; }

// A view made again may be the one whose tap made it so: it goes once the tap has returned.
void dropLater(QWidget* w) {
  // Hidden at once, because the deletion waits for the event loop and until then the old widget
  // would still be drawn beside its replacement.
  w->hide();
  w->deleteLater();
}

// Empties a layout, widgets and nested layouts alike.
void clearLayout(QLayout* layout) {
  // takeAt hands the item over to the caller and closes the gap, so taking index 0 until it gives
  // null empties the layout whatever its length.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) dropLater(w);
    if (QLayout* inner = item->layout()) {
      // The widgets of a nested layout belong to the parent widget, not to that layout, so they
      // must be dropped here before the layout itself is deleted.
      clearLayout(inner);
    }
    // Frees the item only. For a nested layout the item is the layout itself; for a widget it is
    // just the wrapper, and the widget goes through dropLater.
    delete item;
  }
}

// An empty onChanged is passed on as it is, which is how refresh hands over a row that cannot be
// edited.
ZumbSegmentedParams<int> segmentsOf(std::vector<Segment<int>> segments, int value, std::function<void(int)> onChanged) {
  return {.value = value, .segments = std::move(segments), .onChanged = std::move(onChanged), .height = 32};
}

}  // namespace

// Calls fn once before returning, so whatever fn touches must exist by then. That is why the views
// bind at the end of their constructors.
void bindQorBusy(QObject* owner, ProviderContainer& container, std::function<void(bool)> fn) {
  auto sub = container.listenSelect(qorControllerProvider, [](const QorState& s) { return s.busy; },
                                    std::function<void(const bool&, const bool&)>(
                                        [fn](const bool&, const bool& busy) { fn(busy); }));
  new BoundSubscription(owner, std::move(sub));
  // The listener above passes on changes; this read supplies the value that holds now.
  fn(container.read(qorControllerProvider).busy);
}

// ---- one card ----

QorMidiMapCard::QorMidiMapCard(QorMidiMapKind kind, bool selected, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), kind_(kind), selected_(selected), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("midi-map-card-%1").arg(id(kind)));
  QVBoxLayout* column = bareColumn(this);
  column->setContentsMargins(padding);
  column->setSpacing(4);
  std::vector<KitText::Span> spans{{text(label(kind)), true}};
  if (selected) spans.push_back({QStringLiteral(" ✓"), true});
  title_ = new KitText({.spans = std::move(spans), .font = kitLabelFont(14, 700), .maxLines = 0});
  title_->setObjectName("midi-map-card-title");
  // The Custom map takes its line from customText; the built-in maps bring their own description.
  const QString line = kind == QorMidiMapKind::custom ? customText : text(description(kind));
  text_ = keyedText("midi-map-card-text", line, kitLabelFont(12, 400), inkMutedOf);
  column->addWidget(title_);
  column->addWidget(text_);
  // Cards side by side get the height of the taller one. The stretch takes up the spare height, so
  // the title and text stay at the top.
  column->addStretch(1);
  // Tests the member and not the parameter, which was moved from in the initialiser list and can
  // no longer be relied on.
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setAccessibleName(text(label(kind)) + QStringLiteral(" map"));
  setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
}

void QorMidiMapCard::tap() {
  // The action may end in a rebuild that replaces this very card while the call is still running;
  // dropLater keeps the card alive until it returns.
  if (onTap_) onTap_();
}

void QorMidiMapCard::paintEvent(QPaintEvent*) {
  const AppTheme& theme = appTheme(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double line = selected_ ? 2 : 1;
  // A pen is centred on its path, so the box shrinks by half the line width to keep the whole
  // stroke inside the widget. For a selected card 100 px wide the path runs from 1 to 99 and the 2
  // px line covers 0 to 2 and 98 to 100.
  const QRectF box = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
  QColor border = selected_ ? qcolor(theme.accent) : qcolor(theme.inkDim);
  if (!selected_) border.setAlphaF(0.6);
  QColor fill = qcolor(theme.accent);
  // An alpha of 0 leaves an unselected card unfilled, so one drawing call serves both states.
  fill.setAlphaF(selected_ ? 0.10 : 0);
  p.setPen(QPen(border, line));
  p.setBrush(fill);
  p.drawRoundedRect(box, radius, radius);
}

void QorMidiMapCard::mousePressEvent(QMouseEvent* event) {
  // Taken so that the release comes back here through the UI scale.
  event->accept();
}

void QorMidiMapCard::mouseReleaseEvent(QMouseEvent* event) {
  // The tap counts on release and only inside the card, so a press can be called off by dragging
  // away before letting go.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

// ---- the cards ----

QorMidiMapCards::QorMidiMapCards(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
  setObjectName("midi-map-cards");
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The height follows from the width: below twoFrom the cards stack in one column and need more
  // room.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  bindProvider(this, container, qorMidiMapIdProvider, std::function<void(const std::optional<int>&)>(
                                                          [this](const std::optional<int>& id) {
                                                            mapId_ = id;
                                                            rebuild();
                                                          }));
  // A card receives its tap action in its constructor and has no way to change it later, so a
  // change of the busy flag needs new cards.
  bindQorBusy(this, container, [this](bool busy) {
    busy_ = busy;
    rebuild();
  });
}

void QorMidiMapCards::rebuild() {
  // The cards sit in no layout, so clearLayout cannot reach them. The vector is emptied straight
  // after, or arrange would go on measuring and placing cards that wait for deletion.
  for (QorMidiMapCard* card : cards_) dropLater(card);
  cards_.clear();
  if (mapId_) {
    for (QorMidiMapKind kind : kQorMidiMapKinds) {
      // An id that matches none of the kinds leaves every card unselected.
      const bool selected = id(kind) == *mapId_;
      std::function<void()> onTap;
      // The selected card gets no action, as choosing it again would change nothing, and while
      // busy no card gets one, so no second write starts from here.
      if (!selected && !busy_) {
        // Captures this widget and not the card, which may be replaced before the write ends. The
        // selection mark moves only once the provider reports the new id.
        onTap = [this, kind] { detach(qorWriteSettingFromUi(this, container_, QorSetting::midiMap, id(kind))); };
      }
      auto* card = new QorMidiMapCard(kind, selected, std::move(onTap), this);
      // A child created under a parent that is already visible stays hidden until it is shown
      // explicitly.
      card->show();
      cards_.push_back(card);
    }
  }
  // Placed right away, because new cards in an unchanged width bring no resize event.
  arrange(width(), true);
  // Makes the parent layout ask for the height again, which changes when cards appear or go.
  updateGeometry();
}

// Measures and places with the same arithmetic, so the height promised to the parent layout fits
// what is drawn later. At width 480 there are two columns of (480 - 8) / 2 = 236 px, the second
// starting at 244. At 301 the division rounds 146.5 down to 146 and one pixel stays free on the
// right. At 200 a single card takes the full width.
int QorMidiMapCards::arrange(int width, bool place) const {
  // Without cards the loop would not run and the result would be -gap, a negative height.
  if (cards_.empty() || width <= 0) return 0;
  const int columns = columnsAt(width);
  const int cardWidth = (width - (columns - 1) * gap) / columns;
  int top = 0;
  for (std::size_t first = 0; first < cards_.size(); first += static_cast<std::size_t>(columns)) {
    const std::size_t end = std::min(cards_.size(), first + static_cast<std::size_t>(columns));
    int height = 0;
    // The tallest card sets the height of its line, so both frames end at the same edge.
    for (std::size_t i = first; i < end; ++i) height = std::max(height, cards_[i]->heightForWidth(cardWidth));
    if (place) {
      for (std::size_t i = first; i < end; ++i) {
        const int column = static_cast<int>(i - first);
        cards_[i]->setGeometry(column * (cardWidth + gap), top, cardWidth, height);
      }
    }
    top += height + gap;
  }
  // Takes off the gap added after the last line. Lines of 70 and 80 px bring top to 78 and then
  // 166, and the result is 158, which is 70 + 8 + 80.
  return top - gap;
}

int QorMidiMapCards::heightForWidth(int width) const { return arrange(width, false); }

QSize QorMidiMapCards::sizeHint() const { return {480, heightForWidth(480)}; }

// 160 is below twoFrom, so the widget may shrink into the one-column form. The real height comes
// from heightForWidth.
QSize QorMidiMapCards::minimumSizeHint() const { return {160, 0}; }

void QorMidiMapCards::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The new width may cross twoFrom, so the column count is worked out afresh as well as the card
  // sizes.
  arrange(event->size().width(), true);
}

// ---- the option rows ----

QorMidiOptionsRows::QorMidiOptionsRows(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("midi-options-rows");
  QVBoxLayout* outer = bareColumn(this);
  // The rows live in an inner widget, so they can be hidden as a whole without touching the
  // visibility that the parent controls on this one.
  body_ = new QWidget;
  outer->addWidget(body_);
  column_ = bareColumn(body_);
  column_->setSpacing(12);
  bindProvider(this, container, qorMidiMapIdProvider,
               std::function<void(const std::optional<int>&)>([this](const std::optional<int>& id) {
                 mapId_ = id;
                 refresh();
               }));
  bindProvider(this, container, qorMidiOptionsProvider,
               std::function<void(const std::optional<int>&)>([this](const std::optional<int>& options) {
                 options_ = options;
                 refresh();
               }));
  bindQorBusy(this, container, [this](bool busy) {
    busy_ = busy;
    refresh();
  });
}

int QorMidiOptionsRows::shownOptions() const {
  // Tests whether a value was reported, not whether it is zero: a reported 0 is shown as it is.
  // Without a report the generic map gives 3, both bits set, and the other maps give 0.
  if (options_) return *options_;
  return mapId_ ? defaultOptions(*mapId_) : 0;
}

// Makes the two rows with the captions of this kind. The segments are left empty here, because
// they depend on the options and the busy flag; refresh must fill them afterwards.
void QorMidiOptionsRows::build(QorMidiMapKind kind) {
  clearLayout(column_);
  // The old rows are already on their way to deletion, so no pointer to them may remain.
  firstPc_ = range_ = nullptr;
  firstPcControl_ = rangeControl_ = nullptr;
  // Remembered so that refresh can tell whether the present rows still carry the right captions.
  built_ = kind;
  const QString fixed = QStringLiteral("Fixed in the ") + text(label(kind)) + QStringLiteral(" map");
  QString pcCaption;
  if (kind == QorMidiMapKind::stock) pcCaption = QStringLiteral("Stock ignores Program Changes (as today)");
  if (kind == QorMidiMapKind::pralinova || kind == QorMidiMapKind::generic) pcCaption = fixed;
  // The Custom map gets no caption on either row, since nothing in it is fixed.
  const QString rangeCaption = kind == QorMidiMapKind::custom ? QString() : fixed;

  firstPcControl_ = new ZumbSegmented<int>({});
  firstPcControl_->setObjectName("midi-first-pc");
  firstPc_ = new QorRow({.label = QStringLiteral("First PC = P01"),
                         .control = firstPcControl_,
                         .caption = pcCaption,
                         .info = QStringLiteral("Which Program Change number selects P01: the Pralinova sends PC 0 for "
                                                "its first switch, many other controllers (e.g. iLoopino) send PC 1."),
                         .infoAnchor = QStringLiteral("midi/#options"),
                         .stackNarrow = true,
                         .container = &container_});
  firstPc_->setObjectName("midi-first-pc-row");
  rangeControl_ = new ZumbSegmented<int>({});
  rangeControl_->setObjectName("midi-level-range");
  range_ = new QorRow({.label = QStringLiteral("Level CC range"),
                       .control = rangeControl_,
                       .caption = rangeCaption,
                       .info = QStringLiteral("0…100: values above 100 are ignored (as today, the Cinder Remote "
                                              "expression pedal). 0…127: the full travel of a standard expression "
                                              "pedal, stretched to 0…100 %."),
                       .infoAnchor = QStringLiteral("midi/#options"),
                       .stackNarrow = true,
                       .container = &container_});
  range_->setObjectName("midi-level-range-row");
  column_->addWidget(firstPc_);
  column_->addWidget(range_);
}

// The three bindings all end here, and their values may arrive in different orders, so everything
// is worked out again from the members on each call.
void QorMidiOptionsRows::refresh() {
  if (!mapId_) {
    // Without a map id the rows are thrown away. built_ is reset with them, or the return of the
    // same kind would skip build and use the null pointers set here.
    if (built_) clearLayout(column_);
    built_.reset();
    firstPc_ = range_ = nullptr;
    firstPcControl_ = rangeControl_ = nullptr;
    body_->setVisible(false);
    return;
  }
  const QorMidiMapKind kind = qorMidiMapKindById(*mapId_);
  // An empty built_ differs from every kind, so the first pass builds. Later changes of options or
  // busy keep the same rows and only replace their segments.
  if (built_ != kind) build(kind);
  const int options = shownOptions();
  const bool editable = kind == QorMidiMapKind::custom && !busy_;
  std::function<void(int)> pick, range;
  // Outside the Custom map, or while busy, both functions stay empty and the controls merely show
  // the value.
  if (editable) {
    pick = [this](int value) { write(1, value); };
    range = [this](int value) { write(2, value); };
  }
  // options & 1 gives 0 or 1, which matches the values of the two segments directly.
  firstPcControl_->set(segmentsOf({{QStringLiteral("PC 0"), 0}, {QStringLiteral("PC 1"), 1}}, options & 1, pick));
  // options & 2 gives 0 or 2, never 1, so the second segment has to carry the value 2. Options of
  // 3 therefore select "PC 1" and "0…127".
  rangeControl_->set(segmentsOf({{QStringLiteral("0…100"), 0}, {QStringLiteral("0…127"), 2}}, options & 2, range));
  // Shown once their segments exist: a segment made inside a shown control would stay hidden.
  firstPc_->show();
  range_->show();
  body_->setVisible(true);
}

void QorMidiOptionsRows::write(int bit, int value) {
  // Replaces one bit and keeps the others, since the pedal receives the whole number. With 3
  // shown, write(2, 0) sends (3 & ~2) | 0 = 1; with 2 shown, write(1, 1) sends 2 | 1 = 3.
  const int options = (shownOptions() & ~bit) | (value & bit);
  detach(qorWriteSettingFromUi(this, container_, QorSetting::midiMapOptions, options));
}

// ---- EXP A–D ----

namespace {

// One EXP: its pedal and the triggers that drive it.
class PedalTriggers : public QWidget {
 public:
  PedalTriggers(int exp, QWidget* parent = nullptr) : QWidget(parent) {
    setObjectName(QStringLiteral("midi-pedal-%1").arg(exp));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* icon = new QorPedalIcon({.exp = exp, .size = QorMidiPedalTriggersRow::iconSize, .assigned = true, .on = false});
    icon->setObjectName(QStringLiteral("midi-pedal-icon-%1").arg(exp));
    // Starts with the dash, and the row replaces it when triggers arrive. The ink is a function of
    // the theme, not a fixed colour.
    text = new KitText({.spans = {{QorMidiPedalTriggersRow::noTrigger, true}},
                        .font = kitLabelFont(13, 700),
                        .ink = [exp](const AppTheme& theme) { return qcolor(qorPedalColor(theme, exp)); },
                        .maxLines = 1});
    text->setObjectName(QStringLiteral("midi-pedal-triggers-%1").arg(exp));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(text, 0, Qt::AlignVCenter);
  }

  // Public so that the row can update it directly. Inside this class the name hides the text()
  // helper.
  KitText* text;
};

}  // namespace

QorMidiPedalTriggersRow::QorMidiPedalTriggersRow(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
  setObjectName("midi-pedals-row");
  QVBoxLayout* column = bareColumn(this);
  // Only this inner widget is hidden on a firmware without EXP A–D.
  body_ = new QWidget;
  column->addWidget(body_);
  QVBoxLayout* inner = bareColumn(body_);
  inner->setSpacing(8);
  auto* row = new QorRow(
      {.label = QStringLiteral("EXP A–D"),
       .caption = QStringLiteral("What each EXP moves is set per preset: drag EXP A onto a knob (phone: long-press the knob)"),
       .info = QStringLiteral("EXP A–D (MIDI expression pedals): four virtual expression controls your controller can "
                              "drive. In the preset editor, give each one a knob, a range and a mode (continuous for an "
                              "expression pedal, toggle / momentary for a footswitch). Saved with the preset."),
       .infoAnchor = QStringLiteral("midi/#pedals"),
       .container = &container});
  row->setObjectName("midi-pedals-info-row");
  inner->addWidget(row);
  auto* pedals = new QWidget;
  auto* wrap = new WrapLayout(pedals, 16, 8);
  wrap->setLeftAligned(true);
  for (int exp = 0; exp < 4; ++exp) {
    auto* one = new PedalTriggers(exp);
    wrap->addWidget(one);
    // The position in texts_ is the EXP number, and the trigger binding below uses it as the index
    // into the triggers.
    texts_.push_back(one->text);
  }
  inner->addWidget(pedals);

  bindProvider(this, container, qorMidiPedalsSupportedProvider,
               std::function<void(const bool&)>([this](const bool& supported) { body_->setVisible(supported); }));
  bindProvider(this, container, qorPedalTriggersProvider,
               std::function<void(const QorPedalTriggers&)>([this](const QorPedalTriggers& triggers) {
                 // Runs over texts_, which must be filled before the binding is made; otherwise
                 // the first values could find nothing to update.
                 for (std::size_t exp = 0; exp < texts_.size(); ++exp) {
                   QStringList joined;
                   for (const std::string& t : triggers[exp]) joined << text(t);
                   KitText* shown = texts_[exp];
                   // Several triggers keep their order and are joined on one line, so "X" and "Y"
                   // become "X / Y". An empty list shows the dash, so the label never goes blank.
                   shown->setText(joined.isEmpty() ? noTrigger : joined.join(QStringLiteral(" / ")));
                   // One line as wide as the text, cut only where the card is narrower.
                   shown->setMinimumWidth(std::min(shown->sizeHint().width() + 1, 260));
                   // The wrap layout holds the PedalTriggers widget and not its text, so the
                   // parent has to announce the new size for the lines to be broken again.
                   shown->parentWidget()->updateGeometry();
                 }
               }));
}

std::vector<QString> QorMidiPedalTriggersRow::triggerTexts() const {
  std::vector<QString> all;
  // Reads the labels themselves, so an EXP without triggers comes back as the dash and not as an
  // empty string.
  for (const KitText* t : texts_) all.push_back(t->text());
  return all;
}

// ---- the table ----

namespace {

// A group's header band: its label in capitals on a faint band.
class GroupBand : public QWidget {
 public:
  GroupBand(const QString& title, const QString& key) {
    setObjectName(key);
    QVBoxLayout* column = bareColumn(this);
    column->setContentsMargins(8, 4, 8, 4);
    // The capitals are part of the stored text, so groupTitles returns them too.
    label = keyedText("midi-table-group-title", title.toUpper(), kitLabelFont(11, 700, 0.8), inkMutedOf);
    column->addWidget(label);
  }

  // Public because the table collects these labels in groups_.
  KitText* label;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor band = qcolor(appTheme(this).divider);
    // Scales the theme's own alpha and does not replace it: a divider at 0.5 gives a band at 0.3.
    // The cap keeps the result within the range Qt accepts.
    band.setAlphaF(std::min(1.0, band.alphaF() * 0.6));
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
  }
};

// Trigger, function and rule: the trigger at a fixed width, the other two sharing the rest 5 : 4.
QWidget* tableLine(const QString& key, KitText* trigger, KitText* function, KitText* rule) {
  auto* line = new QWidget;
  line->setObjectName(key);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(8, 2, 8, 2);
  row->setSpacing(10);
  // Every line is a layout of its own, so only a fixed trigger width makes the columns of
  // different lines start at the same place.
  trigger->setFixedWidth(QorMidiMapTable::triggerWidth);
  row->addWidget(trigger, 0, Qt::AlignTop);
  row->addWidget(function, 5, Qt::AlignTop);
  row->addWidget(rule, 4, Qt::AlignTop);
  return line;
}

}  // namespace

QorMidiMapTable::QorMidiMapTable(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
  setObjectName("midi-map-table");
  column_ = bareColumn(this);
  column_->setSpacing(4);
  bindProvider(this, container, qorMidiTableProvider,
               std::function<void(const QorMidiTableState&)>([this](const QorMidiTableState& s) {
                 // An unchanged state keeps the widgets. built_ lets the very first value through
                 // even when it equals the default state_, as the table would otherwise stay
                 // blank.
                 if (built_ && s == state_) return;
                 state_ = s;
                 rebuild();
               }));
  bindProvider(this, container, qorTempoV3Provider, std::function<void(const bool&)>([this](const bool& on) {
                 // The flag changes the wording of the function column, so a real change rebuilds
                 // the rows though the table is the same.
                 if (built_ && on == tempoV3_) return;
                 tempoV3_ = on;
                 rebuild();
               }));
}

std::vector<QString> QorMidiMapTable::groupTitles() const {
  std::vector<QString> titles;
  for (const KitText* g : groups_) titles.push_back(g->text());
  return titles;
}

void QorMidiMapTable::rebuild() {
  built_ = true;
  clearLayout(column_);
  // These members point into the widgets just dropped, so they are cleared before any branch below
  // can return. Afterwards they are set only for what is really shown.
  status_ = nullptr;
  read_ = nullptr;
  groups_.clear();
  lines_.clear();
  const auto add = [this](QWidget* w) {
    column_->addWidget(w);
    w->show();
  };
  if (!state_.table) {
    auto* line = new QWidget;
    line->setObjectName("midi-table-status-line");
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // An error takes precedence over loading, and loading over the plain hint.
    const QString shown = state_.error      ? text(*state_.error)
                          : state_.loading ? QStringLiteral("Reading the map…")
                                           : QStringLiteral("Not read yet");
    status_ = keyedText("midi-table-status", shown, kitLabelFont(13, 400), inkMutedOf);
    row->addWidget(status_, 1, Qt::AlignVCenter);
    // No button while a read is running, so a second one cannot be started from here. After an
    // error it is offered again and serves as a retry.
    if (!state_.loading) {
      read_ = new ZumbButton({.label = QStringLiteral("Read"),
                              .onPressed = [this] { detach(container_.notifier(qorMidiTableProvider).read()); },
                              .height = 30,
                              .minWidth = 64});
      read_->setObjectName("midi-table-read");
      row->addWidget(read_, 0, Qt::AlignVCenter);
    }
    add(line);
    return;
  }
  const QorMidiTable& table = *state_.table;
  const auto grouped = qorMidiGrouped(table);
  // A table that was read but yields no groups gets a message of its own, without the column heads
  // and without a "Read" button.
  if (grouped.empty()) {
    const QString empty = table.kind() == QorMidiMapKind::custom ? customEmpty : builtInEmpty;
    status_ = keyedText("midi-table-empty", empty, kitLabelFont(13, 400), inkMutedOf);
    add(status_);
    return;
  }
  add(tableLine("midi-table-head", keyedText("midi-table-head-trigger", "Trigger", kitLabelFont(12, 500), inkMutedOf),
                keyedText("midi-table-head-function", "Function", kitLabelFont(12, 500), inkMutedOf),
                keyedText("midi-table-head-rule", "Rule", kitLabelFont(12, 500), inkMutedOf)));
  // Counts through all groups, so row names stay unique: after a first group of three rows the
  // next one starts at midi-table-row-3.
  int n = 0;
  for (const auto& [group, entries] : grouped) {
    const QString name = text(label(group));
    // The object name is derived from the label, so "Some Group" gives
    // midi-table-group-some-group. Changing a label changes the name too.
    auto* band = new GroupBand(name, QStringLiteral("midi-table-group-") + name.toLower().replace(' ', '-'));
    groups_.push_back(band->label);
    add(band);
    for (const QorMidiEntry& entry : entries) {
      // The rule text uses the options stored with this table, not those of the options provider,
      // so entries and rules come from the same read.
      Line shown{text(qorMidiTriggerLabel(entry)), text(qorMidiEntryLabel(entry, tempoV3_)),
                 text(qorMidiRuleLabel(entry, table.options))};
      // Kept as plain text so that lines() reports exactly the strings given to the widgets.
      lines_.push_back(shown);
      add(tableLine(QStringLiteral("midi-table-row-%1").arg(n++),
                    keyedText("midi-table-trigger", shown.trigger, kitLabelFont(13, 700), accentOf),
                    keyedText("midi-table-function", shown.function, kitLabelFont(13, 400)),
                    keyedText("midi-table-rule", shown.rule, kitLabelFont(12, 400), inkMutedOf)));
    }
  }
}

// ---- the actions ----

QorMidiMapActions::QorMidiMapActions(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("midi-map-actions");
  QVBoxLayout* column = bareColumn(this);
  body_ = new QWidget;
  column->addWidget(body_);
  auto* wrap = new WrapLayout(body_, 8, 8);
  wrap->setLeftAligned(true);
  // The three buttons are made without an action; refresh supplies the actions once the state is
  // known.
  copy_ = new ZumbButton({.label = QStringLiteral("Copy to Custom"), .height = 36, .minWidth = 0});
  copy_->setObjectName("midi-copy-custom");
  edit_ = new ZumbButton({.label = QStringLiteral("Edit Custom map"), .height = 36, .minWidth = 0});
  edit_->setObjectName("midi-edit-custom");
  export_ = new ZumbButton({.label = QStringLiteral("Export"), .height = 36, .minWidth = 0});
  export_->setObjectName("midi-export");
  wrap->addWidget(copy_);
  wrap->addWidget(edit_);
  wrap->addWidget(export_);

  bindProvider(this, container, qorMidiMapIdProvider,
               std::function<void(const std::optional<int>&)>([this](const std::optional<int>& id) {
                 mapId_ = id;
                 refresh();
               }));
  // The table matters here for Export alone, which works from its contents.
  bindProvider(this, container, qorMidiTableProvider,
               std::function<void(const QorMidiTableState&)>([this](const QorMidiTableState& s) {
                 table_ = s;
                 refresh();
               }));
  bindQorBusy(this, container, [this](bool busy) {
    busy_ = busy;
    refresh();
  });
}

void QorMidiMapActions::refresh() {
  // Without a map id the buttons are hidden, and the return below keeps their old parameters
  // untouched.
  body_->setVisible(mapId_.has_value());
  if (!mapId_) return;
  const bool custom = qorMidiMapKindById(*mapId_) == QorMidiMapKind::custom;
  // A copy for the lambda, so the editor opens with the map these buttons were set up for.
  const int active = *mapId_;
  std::function<void()> copy, edit, save;
  if (!busy_) {
    // Copying names the active map as the source; editing passes no map id.
    copy = [this, active] { detach(showQorMidiCustomEditor(this, container_, active)); };
    edit = [this] { detach(showQorMidiCustomEditor(this, container_)); };
  }
  // After a map switch the table may still belong to the previous map, so the ids must agree or
  // the file would carry the wrong entries. Busy does not matter here, as the export uses the
  // table already held.
  if (table_.table && table_.mapId == active) save = [this] { exportMap(); };
  copy_->setVisible(!custom);
  // The parameters are passed as a complete set, so label and sizes are repeated; a field left out
  // would fall back to its default.
  copy_->setParams({.label = QStringLiteral("Copy to Custom"), .onPressed = std::move(copy), .height = 36, .minWidth = 0});
  edit_->setParams({.label = QStringLiteral("Edit Custom map"),
                    .onPressed = std::move(edit),
                    .height = 36,
                    .minWidth = 0,
                    .footswitch = custom});
  export_->setParams({.label = QStringLiteral("Export"), .onPressed = std::move(save), .height = 36, .minWidth = 0});
  // Hiding or showing the copy button changes how the buttons wrap, and with it the height needed.
  body_->updateGeometry();
}

void QorMidiMapActions::exportMap() {
  // Repeats the conditions of refresh, because the lines below dereference the table and must not
  // depend on when the button was set up.
  if (!mapId_ || !table_.table || table_.mapId != *mapId_) return;
  std::string name = label(qorMidiMapKindById(*mapId_));
  // Uses the name before the next line moves it away, so the two steps cannot be swapped.
  std::string json = qorMidiMapToJson(name, table_.table->options, table_.table->entries);
  detach(qorExportMidiMap(this, container_, std::move(name), std::move(json)));
}

// ---- the sub-section ----

QorMidiMapSection::QorMidiMapSection(ProviderContainer& container, QWidget* parent) : QWidget(parent) {
  setObjectName("midi-map-section");
  QVBoxLayout* column = bareColumn(this);
  // The section hides this inner widget and not itself, so its parent stays free to show or hide
  // the section.
  body_ = new QWidget;
  column->addWidget(body_);
  QVBoxLayout* inner = bareColumn(body_);
  inner->setSpacing(12);
  auto* header = new QorSubHeader(QStringLiteral("MIDI map"));
  header->setObjectName("midi-map-header");
  inner->addWidget(header);
  // Each part binds to its own providers from the container. The section passes no values between
  // them and settles just their order and common visibility.
  cards_ = new QorMidiMapCards(container);
  inner->addWidget(cards_);
  options_ = new QorMidiOptionsRows(container);
  inner->addWidget(options_);
  pedals_ = new QorMidiPedalTriggersRow(container);
  inner->addWidget(pedals_);
  bindProvider(this, container, qorMidiMapIdProvider,
               std::function<void(const std::optional<int>&)>(
                   [this](const std::optional<int>& id) { body_->setVisible(id.has_value()); }));
}

}  // namespace zumbralo
