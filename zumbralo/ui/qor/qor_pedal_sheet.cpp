// The pedal sheet (which EXP drives a knob) and the pedal editor (one EXP's mode and range with
// its live position), both dialogs of the module editor's EXP A–D.
#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/ui/qor/qor_midi_pedals_ui.h"
#include "zumbralo/ui/qor/qor_pedal_painters.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_pedals.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {
namespace {

// Both dialogs pass this as their greatest width, so the sheet and the editor that follows it have
// the same limit.
constexpr double kSheetWidth = 420;

// The ink is a function of the theme rather than a fixed colour, so a text built once can still
// take its colour from the theme it is given.
KitText::Ink muted() {
  return [](const AppTheme& t) { return qcolor(t.inkMuted); };
}
KitText::Ink ink() {
  return [](const AppTheme& t) { return qcolor(t.ink); };
}

// Joins with a slash between entries: "a" and "b" give "a / b", a single entry stays as it is and
// an empty list gives an empty string.
QString joined(const std::vector<std::string>& texts) {
  QStringList list;
  for (const std::string& t : texts) list << QString::fromStdString(t);
  return list.join(QStringLiteral(" / "));
}

// Empties a layout for a rebuild, nested layouts included, but leaves the layout itself in place
// to be filled again.
void clearLayout(QLayout* layout) {
  // takeAt hands the item over to the caller, so the loop has to delete it. Taking index 0 each
  // time ends once the layout returns null.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // deleteLater keeps the widget alive until control is back in the event loop, in case one of
      // its own handlers led to this rebuild. Hiding it first keeps the old widget from showing
      // beside its replacement in the meantime.
      w->hide();
      w->deleteLater();
    }
    // The inner layout has to be emptied before the next line: for a nested layout the item is
    // that layout, and deleting it would leave its widgets behind on the parent.
    if (QLayout* inner = item->layout()) clearLayout(inner);
    delete item;
  }
}

// One row of the sheet: a tinted rounded box that closes the sheet with its EXP (−1: None).
class SheetRow final : public QWidget {
 public:
  // The selection is fixed for the life of the row; PedalSheet makes new rows when it changes. The
  // object name carries the EXP index, with "none" in place of -1.
  SheetRow(int exp, bool selected, std::function<void()> onTap) : exp_(exp), selected_(selected), onTap_(std::move(onTap)) {
    setObjectName(exp < 0 ? QStringLiteral("qor-pedal-sheet-row-none") : QStringLiteral("qor-pedal-sheet-row-%1").arg(exp));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(44);
  }
  bool selected() const { return selected_; }
  void tap() {
    // Calls a copy of the callback, so the function being run stays alive even if the call
    // destroys this row.
    if (const auto fn = onTap_) fn();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The theme is looked up on each paint and not stored, so a repaint after a theme change uses
    // the new colours.
    const AppTheme& theme = appTheme(this);
    const Colour colour = exp_ < 0 ? theme.inkMuted : qorPedalColor(theme, exp_);
    // The inset of 1 leaves room for the outline, which is centred on the box edge: at a width of
    // 1.6 it reaches 0.8 outwards and would be cut off without the inset.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (selected_) {
      p.setBrush(qcolorAt(colour, 0.12));
      p.setPen(QPen(qcolor(colour), 1.6));
    } else {
      p.setBrush(qcolorAt(theme.ink, 0.04));
      p.setPen(QPen(qcolorAt(theme.inkMuted, 0.3), 1));
    }
    p.drawRoundedRect(box, 10, 10);
  }
  void mousePressEvent(QMouseEvent* event) override { takeClickPress(event); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The row acts on release and only if the pointer is still inside it, so a press can be called
    // off by dragging away before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
  }

 private:
  int exp_;
  bool selected_;
  std::function<void()> onTap_;
};

// The sheet writes no assignment itself. A row pops the route with 0..3 or -1, and
// showQorPedalSheet applies that answer after the dialog has closed.
class PedalSheet final : public QWidget {
 public:
  PedalSheet(ProviderContainer& c, ZumbDialogRoute<int> route, int knob, QString label, int slot)
      : c_(c), route_(route), knob_(knob), slot_(slot) {
    setObjectName("qor-pedal-sheet");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* title = new KitText({.spans = {{QStringLiteral("Control \"") + label + QStringLiteral("\" with EXP A–D")}},
                               .font = kitFont(20, 600),
                               .ink = ink()});
    title->setObjectName("qor-pedal-sheet-title");
    column->addWidget(title);
    // The wah hint is for the first knob of a wah block only. It is decided once here and is not
    // part of what rebuild() renews.
    if (knob == 0 && qorIsWahBlock(c, slot)) {
      auto* wah = new KitText({.spans = {{QStringLiteral("Range is the wah position: an expression pedal here is a wah "
                                                         "pedal (heel 420 Hz, toe 2.1 kHz).")}},
                               .font = kitFont(13, 400),
                               .ink = muted()});
      wah->setObjectName("qor-pedal-sheet-wah");
      column->addWidget(wah);
    }
    rows_ = new QVBoxLayout;
    rows_->setSpacing(6);
    // rows_ must be in the column before rebuild() runs: that is what gives new rows this sheet as
    // their parent, and show() on a widget without a parent would open a window of its own.
    column->addLayout(rows_);
    // One generic handler serves all four providers, since each change leads to the same full
    // rebuild. The value passed in is ignored because rebuild() reads all of them afresh.
    const auto again = [this](const auto&) { rebuild(); };
    bindProvider(this, c_, qorPedalsProvider, std::function<void(const QorPedalsState&)>(again), false);
    bindProvider(this, c_, qorPedalTriggersProvider, std::function<void(const QorPedalTriggers&)>(again), false);
    bindProvider(this, c_, qorExpJackDrivesPedalAProvider, std::function<void(const bool&)>(again), false);
    bindProvider(this, c_, qorPedalsBlockedProvider, std::function<void(const std::optional<std::string>&)>(again),
                 false);
    // Fills the sheet for the first time; later calls come from the bindings above.
    rebuild();
  }

 private:
  // Throws away all rows and builds them again from the providers' present values, so no row has
  // to be updated in place.
  void rebuild() {
    clearLayout(rows_);
    // While pedals are blocked, the reason stands in place of the rows and nothing can be chosen.
    // When the block is lifted, the binding on this provider brings the rows back.
    if (const std::optional<std::string> blocked = c_.read(qorPedalsBlockedProvider)) {
      auto* text = new KitText({.spans = {{QString::fromStdString(*blocked)}}, .font = kitFont(13, 400), .ink = muted()});
      text->setObjectName("qor-pedal-sheet-blocked");
      rows_->addWidget(text);
      text->show();
      return;
    }
    const QorPedalsState state = c_.read(qorPedalsProvider);
    const QorPedalTriggers triggers = c_.read(qorPedalTriggersProvider);
    const bool jack = c_.read(qorExpJackDrivesPedalAProvider);
    // The EXP that drives this knob now, or empty when none does.
    const std::optional<int> current = state.pedalAt(slot_, knob_);
    // EXP A–D, then None.
    for (int index = 0; index < 5; ++index) {
      // Indexes 0..3 are the EXPs themselves and index 4 becomes -1, the answer for None.
      const int value = index == 4 ? -1 : index;
      // None is selected when no EXP drives the knob. For the others an empty optional equals no
      // number, so at most one of the five rows is selected.
      const bool selected = value < 0 ? !current : current == value;
      // The row's callback gets its own copy of the route, so it holds no pointer to the sheet.
      ZumbDialogRoute<int> route = route_;
      auto* row = new SheetRow(value, selected, [route, value] { route.pop(value); });
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(12, 6, 12, 6);
      line->setSpacing(8);
      if (value < 0) {
        line->addWidget(new KitText({.spans = {{QStringLiteral("None")}}, .font = kitFont(14, 500), .ink = muted()}), 0,
                        Qt::AlignVCenter);
        line->addStretch(1);
      } else {
        const std::optional<QorPedalAssign> assign = state.of(value);
        // No level and no on state are passed, so the icons here show only whether an EXP is
        // assigned and do not follow the pedal.
        auto* icon = new QorPedalIcon({.exp = value, .size = 40, .assigned = assign.has_value()});
        line->addWidget(icon, 0, Qt::AlignVCenter);
        std::vector<KitText::Span> spans{{QStringLiteral("EXP ") + qorPedalLetter(value), true}};
        auto* name = new KitText({.spans = spans, .font = kitFont(14, 500), .ink = ink()});
        line->addWidget(name, 0, Qt::AlignVCenter);
        // The index is valid because this branch only sees values 0..3; -1 went to the None
        // branch.
        const auto& mine = triggers[static_cast<std::size_t>(value)];
        if (!mine.empty()) {
          auto* t = new KitText(
              {.spans = {{QStringLiteral("  ·  ") + joined(mine)}}, .font = kitFont(13, 400), .ink = muted()});
          t->setObjectName(QStringLiteral("qor-pedal-sheet-triggers-%1").arg(value));
          line->addWidget(t, 0, Qt::AlignVCenter);
        }
        if (value == 0 && jack) line->addWidget(new QorJackMark(0, QStringLiteral("qor-pedal-sheet-jack")), 0, Qt::AlignVCenter);
        // The order of the tests matters: a free EXP has no assignment to read, and only an EXP
        // assigned to some other target reaches the last case, where dereferencing it is valid.
        const QString use = !assign ? QStringLiteral("free")
                            : selected ? QStringLiteral("this knob")
                                       : QStringLiteral("used by ") + qorPedalTargetLabel(c_, *assign);
        // The rest of the row, cut with an ellipsis when the target's name is long.
        auto* state_ = new KitText({.spans = {{use}}, .font = kitFont(12, 400), .ink = muted(), .maxLines = 1,
                                    .align = Qt::AlignRight | Qt::AlignVCenter});
        state_->setObjectName(QStringLiteral("qor-pedal-sheet-use-%1").arg(value));
        // With a stretch of 1 this text takes the width left over by the others, and the minimum
        // keeps a long trigger list from squeezing it to nothing.
        state_->setMinimumWidth(60);
        line->addWidget(state_, 1);
      }
      rows_->addWidget(row);
      row->show();
    }
  }

  ProviderContainer& c_;
  ZumbDialogRoute<int> route_;
  int knob_;
  int slot_;
  QVBoxLayout* rows_;
};

// One EXP's mode, Min and Max, with its live position while the editor is shown.
class PedalEditor final : public QWidget {
 public:
  // Builds the widgets with empty or placeholder contents, then subscribes, and lets refresh()
  // fill everything in. Edits go to the pedals provider at once and come back to the widgets
  // through the subscriptions.
  PedalEditor(ProviderContainer& c, ZumbDialogRoute<bool> route, int exp) : c_(c), route_(route), exp_(exp) {
    setObjectName("qor-pedal-editor");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // All contents sit in this inner widget, so refresh() can hide them together when the EXP has
    // no assignment while the editor itself stays in the dialog.
    body_ = new QWidget;
    outer->addWidget(body_);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    iconBox_ = new QHBoxLayout;
    head->addLayout(iconBox_);
    title_ = new KitText({.font = kitFont(18, 600), .ink = ink()});
    title_->setObjectName("qor-pedal-editor-title");
    head->addWidget(title_, 1, Qt::AlignVCenter);
    column->addLayout(head);
    column->addWidget(new KitText({.spans = {{QStringLiteral("Mode")}}, .font = kitFont(12, 400), .ink = muted()}));
    mode_ = new ZumbSegmented<QorPedalMode>({});
    mode_->setObjectName("qor-pedal-editor-mode");
    column->addWidget(mode_);
    help_ = new KitText({.font = kitFont(12, 400), .ink = muted()});
    help_->setObjectName("qor-pedal-editor-help");
    column->addWidget(help_);
    // Builds the Min or the Max row and stores the new widgets in the fields passed by reference.
    // The slider's callback outlives this constructor, so it captures isMin by value.
    const auto percentRow = [&](const QString& label, PedalPercentSlider*& slider, KitText*& shown, bool isMin) {
      auto* row = new QHBoxLayout;
      auto* name = new KitText({.spans = {{label}}, .font = kitFont(13, 400), .ink = ink()});
      name->setFixedWidth(44);
      row->addWidget(name);
      slider = new PedalPercentSlider(0, Colour{}, [this, isMin](int v) { setRange(isMin, v); });
      slider->setObjectName(isMin ? "qor-pedal-editor-min" : "qor-pedal-editor-max");
      row->addWidget(slider, 1);
      shown = new KitText({.font = kitFont(13, 600), .ink = ink(), .align = Qt::AlignRight});
      shown->setObjectName(isMin ? "qor-pedal-editor-min-value" : "qor-pedal-editor-max-value");
      // The fixed widths of the label and the number keep both tracks equally long and stop them
      // from shifting when the text goes from "0 %" to "100 %".
      shown->setFixedWidth(46);
      row->addWidget(shown);
      column->addLayout(row);
    };
    percentRow(QStringLiteral("Min"), min_, minText_, true);
    percentRow(QStringLiteral("Max"), max_, maxText_, false);
    live_ = new PedalLiveBar({});
    live_->setObjectName("qor-pedal-editor-live");
    column->addWidget(live_);
    liveLine_ = new KitText({.font = kitFont(12, 400), .ink = muted()});
    liveLine_->setObjectName("qor-pedal-editor-live-line");
    column->addWidget(liveLine_);
    auto* buttons = new QHBoxLayout;
    auto* remove = new ZumbButton({.label = QStringLiteral("Remove"),
                                   .onPressed = [this] {
                                     // Frees the EXP before closing. The editor may therefore
                                     // refresh once more without an assignment, which refresh()
                                     // handles by hiding the body.
                                     c_.notifier(qorPedalsProvider).assign(exp_, std::nullopt);
                                     route_.pop(true);
                                   },
                                   .height = 36,
                                   .minWidth = 90});
    remove->setObjectName("qor-pedal-editor-remove");
    // Done only closes the dialog; there is nothing to save, as each change was written when it
    // was made.
    auto* done = new ZumbButton(
        {.label = QStringLiteral("Done"), .onPressed = [this] { route_.pop(true); }, .height = 36, .minWidth = 90,
         .footswitch = true});
    done->setObjectName("qor-pedal-editor-done");
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(done);
    column->addLayout(buttons);

    // The selectors below capture this copy of the index instead of the editor.
    const int e = exp;
    auto a = c_.listenSelect(
        qorPedalsProvider, [e](const QorPedalsState& s) { return s.of(e); },
        [this](const std::optional<QorPedalAssign>&, const std::optional<QorPedalAssign>&) { refresh(); });
    new BoundSubscription(this, std::move(a));
    // Picks this EXP's entry from the monitor's map. An EXP with no entry yields an empty
    // optional, so the first live value counts as a change too.
    auto l = c_.listenSelect(
        qorMidiMonitorProvider,
        [e](const QorMidiMonitorState& s) {
          const auto it = s.live.find(e);
          return it == s.live.end() ? std::optional<QorPedalLive>() : std::optional<QorPedalLive>(it->second);
        },
        [this](const std::optional<QorPedalLive>&, const std::optional<QorPedalLive>&) { refresh(); });
    new BoundSubscription(this, std::move(l));
    const auto again = [this](const auto&) { refresh(); };
    bindProvider(this, c_, qorPedalTriggersProvider, std::function<void(const QorPedalTriggers&)>(again), false);
    bindProvider(this, c_, qorMidiMapIdProvider, std::function<void(const std::optional<int>&)>(again), false);
    // Watching lasts as long as the editor: the function returned here ends it and is called in
    // the destructor.
    stopWatch_ = c_.notifier(qorMidiMonitorProvider).watch();
    alive_ = containerAlive(c_);
    // This has to come last, since refresh() uses every widget created above.
    refresh();
  }
  ~PedalEditor() override {
    // The editor can be destroyed after the provider container, so the token is tested before the
    // stop function is called.
    if (alive_ && stopWatch_) stopWatch_();
  }

 private:
  // Returns a copy of this EXP's live state, or empty when the monitor has no entry for it.
  std::optional<QorPedalLive> liveNow() {
    const QorMidiMonitorState s = c_.read(qorMidiMonitorProvider);
    const auto it = s.live.find(exp_);
    return it == s.live.end() ? std::nullopt : std::optional<QorPedalLive>(it->second);
  }

  // Writes only to the provider; the widgets change when the subscription calls refresh().
  void set(QorPedalAssign changed) { c_.notifier(qorPedalsProvider).assign(exp_, changed); }
  void setRange(bool isMin, int value) {
    // Starts from the assignment as it stands now, so only one end of the range changes and the
    // rest is kept. A drag that arrives after the EXP was freed does nothing. Nothing here orders
    // the two ends, so Min may be set above Max.
    const std::optional<QorPedalAssign> a = c_.read(qorPedalsProvider).of(exp_);
    if (!a) return;
    QorPedalAssign changed = *a;
    (isMin ? changed.min : changed.max) = value;
    set(changed);
  }

  // Brings every widget in line with the providers. The sliders and the live bar ignore equal
  // values and their setters call no callback, so an edit that leads back here does not start a
  // loop.
  void refresh() {
    const std::optional<QorPedalAssign> a = c_.read(qorPedalsProvider).of(exp_);
    body_->setVisible(a.has_value());
    if (!a) return;
    const std::optional<QorPedalLive> live = liveNow();
    // Stays empty when there is no live state, or when a continuous pedal has not reported a
    // position; the bar then gets no live mark and the line below asks for a movement.
    std::optional<double> percent;
    if (live) {
      if (a->mode == QorPedalMode::continuous) {
        if (live->position) percent = a->percentFor(*live->position);
      } else {
        // In the two switch modes the value sits at one end only: with Min 20 and Max 80 it is 20
        // or 80, never between.
        percent = live->on ? a->max : a->min;
      }
    }
    // The icon takes its parameters only when it is constructed, so each refresh replaces it.
    clearLayout(iconBox_);
    auto* icon = new QorPedalIcon({.exp = exp_,
                                   .size = 46,
                                   .assigned = true,
                                   .level = live ? live->position : std::nullopt,
                                   .on = live ? live->on : false});
    icon->setObjectName("qor-pedal-editor-icon");
    iconBox_->addWidget(icon, 0, Qt::AlignVCenter);
    icon->show();
    title_->setText(QStringLiteral("EXP ") + qorPedalLetter(exp_) + QStringLiteral(" → ") + qorPedalTargetLabel(c_, *a));
    std::vector<Segment<QorPedalMode>> segments;
    for (const QorPedalMode m : {QorPedalMode::continuous, QorPedalMode::toggle, QorPedalMode::momentary}) {
      segments.push_back({QString::fromStdString(label(m)), m});
    }
    mode_->set({.value = a->mode,
                .segments = std::move(segments),
                .onChanged =
                    [this](QorPedalMode m) {
                      // Reads the assignment again at the time of the click, so a range changed
                      // since this callback was made is not overwritten with old values.
                      const std::optional<QorPedalAssign> now = c_.read(qorPedalsProvider).of(exp_);
                      if (!now) return;
                      QorPedalAssign changed = *now;
                      changed.mode = m;
                      set(changed);
                    },
                .height = 34});
    help_->setText(qorPedalModeHelp(a->mode));
    const Colour colour = qorPedalColor(appTheme(this), exp_);
    min_->set(a->min, colour);
    max_->set(a->max, colour);
    minText_->setText(QString::number(a->min) + QStringLiteral(" %"));
    maxText_->setText(QString::number(a->max) + QStringLiteral(" %"));
    live_->set({.min = a->min, .max = a->max, .live = percent, .colour = colour});
    const QorPedalTriggers triggers = c_.read(qorPedalTriggersProvider);
    const auto& mine = triggers[static_cast<std::size_t>(exp_)];
    QString line;
    if (mine.empty()) {
      line = QStringLiteral("This map has no trigger for EXP ") + qorPedalLetter(exp_) + '.';
    } else {
      // Without a selected map, id 0 is used to look up the kind named in brackets.
      const std::optional<int> id = c_.read(qorMidiMapIdProvider);
      line = QStringLiteral("Trigger in this map: ") + joined(mine) + QStringLiteral(" (") +
             QString::fromStdString(label(qorMidiMapKindById(id.value_or(0)))) + ')';
      line += percent ? QStringLiteral(" · now %1 %").arg(qorRoundPercent(*percent))
                      : QStringLiteral(" — move your expression pedal: the bar follows it");
    }
    liveLine_->setText(line);
  }

  ProviderContainer& c_;
  ZumbDialogRoute<bool> route_;
  int exp_;
  QWidget* body_;
  QHBoxLayout* iconBox_;
  KitText* title_;
  ZumbSegmented<QorPedalMode>* mode_;
  KitText* help_;
  PedalPercentSlider* min_;
  PedalPercentSlider* max_;
  KitText* minText_;
  KitText* maxText_;
  PedalLiveBar* live_;
  KitText* liveLine_;
  std::function<void()> stopWatch_;
  LiveToken alive_;
};

}  // namespace

// ---- the slider and the live bar ----

std::optional<int> qorPedalPercentAt(double x, double width) {
  // A slider laid out with no width yet takes no input.
  if (!(width > 0)) return std::nullopt;
  // Example: x 50 on a width of 200 gives 25. A drag past the ends gives values outside the range,
  // such as 115 for x 230, and the clamp brings them back to 100 or 0.
  return std::clamp(qorRoundPercent(x / width * 100), 0, 100);
}

QString qorPedalModeHelp(QorPedalMode mode) {
  switch (mode) {
    case QorPedalMode::toggle: return QStringLiteral("Each press flips the knob between Min and Max (footswitch, PC).");
    case QorPedalMode::momentary:
      return QStringLiteral("Max while the switch is held, Min when released (CC ≥ 64 / < 64).");
    // Continuous leaves the switch for the return below, which also gives the function a result
    // for a value that matches no case.
    case QorPedalMode::continuous: break;
  }
  return QStringLiteral("The incoming value moves the knob from Min to Max (expression pedal, fader).");
}

PedalPercentSlider::PedalPercentSlider(int value, Colour colour, std::function<void(int)> onChange, QWidget* parent)
    : QWidget(parent), value_(value), colour_(colour), onChange_(std::move(onChange)) {
  setFixedHeight(30);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
}

// Called by the owner to show a value. It does not call onChange_, and equal input causes no
// repaint.
void PedalPercentSlider::set(int value, Colour colour) {
  if (value == value_ && colour == colour_) return;
  value_ = value;
  colour_ = colour;
  update();
}

// Reports the percent under the pointer but leaves value_ alone: the slider moves only when the
// owner answers with set(). On a width of 300 one percent spans three pixels, so moves within the
// shown percent are not reported.
void PedalPercentSlider::pointerAt(double x) {
  const std::optional<int> p = qorPedalPercentAt(x, width());
  if (!p || *p == value_) return;
  if (const auto fn = onChange_) fn(*p);
}

void PedalPercentSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppTheme& theme = appTheme(this);
  // Dividing by 100.0 keeps the fraction; 45 / 100 in integers would be 0.
  PedalSliderPainter({.value = value_ / 100.0, .active = colour_, .track = theme.inkMuted.withOpacity(0.3)})
      .paint(p, QSizeF(size()));
}

void PedalPercentSlider::mousePressEvent(QMouseEvent* event) {
  // The value jumps to the pressed point right away, without the thumb having to be caught first.
  if (event->button() == Qt::LeftButton) pointerAt(event->position().x());
}

void PedalPercentSlider::mouseMoveEvent(QMouseEvent* event) {
  // Move events carry no button of their own, so the held buttons are tested. Qt keeps sending
  // moves to the pressed widget, so a drag may go on beyond its edges.
  if (event->buttons() & Qt::LeftButton) pointerAt(event->position().x());
}

PedalLiveBar::PedalLiveBar(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setFixedHeight(14);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PedalLiveBar::set(Params params) {
  // Live updates can come often; comparing first avoids a repaint when nothing visible has
  // changed.
  if (params == params_) return;
  params_ = std::move(params);
  update();
}

void PedalLiveBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppTheme& theme = appTheme(this);
  // The parameters are percents and the painter wants 0..1: Min 20, Max 80 and live 50 become 0.2,
  // 0.8 and 0.5. A missing live value stays missing instead of turning into 0.
  PedalLivePainter({.start = params_.min / 100.0,
                    .end = params_.max / 100.0,
                    .live = params_.live ? std::optional<double>(*params_.live / 100.0) : std::nullopt,
                    .colour = params_.colour,
                    .muted = theme.inkMuted})
      .paint(p, QSizeF(size()));
}

// ---- the dialogs ----

QCoro::Task<void> showQorPedalSheet(ProviderContainer& c, QWidget* context, int knob, QString knobLabel, int slot,
                                    double knobValue) {
  if (!c.read(qorMidiPedalsSupportedProvider)) co_return;
  // The dialog may stay open for long, and both the container and the calling widget can go away
  // meanwhile. The token and the QPointer make that visible after the wait.
  const LiveToken alive = containerAlive(c);
  QPointer<QWidget> caller(context);
  std::function<QWidget*(ZumbDialogRoute<int>)> build = [&c, knob, knobLabel, slot](ZumbDialogRoute<int> route) {
    return new ZumbDialog(new PedalSheet(c, route, knob, knobLabel, slot), {.maxWidth = kSheetWidth});
  };
  const std::optional<int> answer = co_await showZumbDialog<int>(build, context);
  // The token is tested before c is used again. An empty answer means that the sheet closed
  // without a choice, which is different from -1 for None and changes nothing.
  if (!alive || !answer || !caller || !caller->isVisible()) co_return;
  QorPedalsController& pedals = c.notifier(qorPedalsProvider);
  // Read only after the wait, because the assignment may have changed while the sheet was open.
  const std::optional<int> now = c.read(qorPedalsProvider).pedalAt(slot, knob);
  if (*answer < 0) {
    // None frees the EXP that drives this knob, if there is one, and no editor follows.
    if (now) pedals.assign(*now, std::nullopt);
    co_return;
  }
  // Choosing the EXP that already drives the knob skips this block, so its mode and range are kept
  // and only the editor opens. Going from EXP A to EXP B frees 0 first and then assigns 1, so the
  // knob is not left with two pedals.
  if (answer != now) {
    if (now) pedals.assign(*now, std::nullopt);
    pedals.assign(*answer, qorNewAssign(slot, knob, knobValue));
  }
  // The assignments above notify listeners, which may hide or remove the caller, so it is checked
  // again before it becomes the editor's context.
  if (!caller || !caller->isVisible()) co_return;
  co_await showQorPedalEditor(c, caller, *answer);
}

QCoro::Task<void> showQorPedalEditor(ProviderContainer& c, QWidget* context, int exp) {
  // The range is tested before the index is used for the lookup. A free EXP has nothing to edit,
  // so no dialog opens for it.
  if (exp < 0 || exp > 3 || !c.read(qorPedalsProvider).of(exp)) co_return;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [&c, exp](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(new PedalEditor(c, route, exp), {.maxWidth = kSheetWidth});
  };
  (void)co_await showZumbDialog<bool>(build, context);
}

}  // namespace zumbralo
