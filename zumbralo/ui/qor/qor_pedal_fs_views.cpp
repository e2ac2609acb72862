/*
 * Builds rows of controls from the values the pedal reports and turns the user's choices into
 * checked setting writes. A view clears its rows, creates them again from the latest state and
 * shows them, so the controls need no update path of their own. While the controller is busy the
 * rows are rebuilt without callbacks, which keeps a second write from starting here; the next
 * change of state brings the callbacks back. The enclosing section compares what it built last
 * time and, where the structure is the same, only passes new values to the existing stock rows.
 */
#include "zumbralo/ui/qor/qor_pedal_fs_views.h"

#include <utility>
#include <vector>

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/ui/qor/qor_midi_map_views.h"
#include "zumbralo/ui/qor/qor_settings_parts.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_midi_settings.h"
#include "zumbralo/state/qor/qor_settings_rules.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/settings_rows.h"
#include "zumbralo/ui/kit/wrap_layout.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {

namespace {

// Empty both when the capabilities aren't known yet and when they carry no info. This is a plain
// read, so a view that depends on the result needs its own binding to the controller.
std::optional<QorInfo> pedalFsInfo(ProviderContainer& c) {
  const QorState& state = c.read(qorControllerProvider);
  return state.caps ? state.caps->info : std::nullopt;
}

// Starts a single write and returns at once. The coroutine takes what it needs as parameters
// instead of captures: parameters live in the coroutine's frame, while captures would live in the
// local function object, which is destroyed when this function returns, even if the write is still
// suspended. The result is dropped because nothing follows the write.
void writeOne(QWidget* view, ProviderContainer& c, QorSetting setting, int value) {
  std::function<QCoro::Task<void>(QWidget*, ProviderContainer&, QorSetting, int)> run =
      [](QWidget* v, ProviderContainer& container, QorSetting s, int x) -> QCoro::Task<void> {
    (void)co_await qorWriteSettingChecked(v, container, s, x);
  };
  detach(run(view, c, setting, value), "writing a footswitch setting");
}

// The function and, for a function with labelled arguments, its argument.
class FsFunctionPicker : public QWidget {
 public:
  // Built for one fixed value: a choice is only reported through onChanged, as a complete pair of
  // function and argument, and the picker shows it when the rows are rebuilt with the new value.
  FsFunctionPicker(QorFsAction value, bool enabled, std::function<void(QorFsAction)> onChanged) {
    auto* wrap = new WrapLayout(this, 6, 6);
    wrap->setRightAligned(true);
    // The longest function ("Stock (PRESET / STOMP / SCENE)") needs two lines at this width: the
    // trigger grows to hold them.
    ZumbDropdownParams<int> fn{.value = value.fn, .width = 190.0, .enabled = enabled, .height = 36, .multiline = true};
    for (const auto& [code, text] : kQorFsFunctions) fn.items.push_back({QString::fromStdString(text), code});
    fn.onChanged = [value, onChanged](int code) {
      if (code == value.fn) return;
      const auto args = qorPedalFsArgs().find(code);
      // The old argument belongs to the old function's list, so a new function starts with the
      // first argument it allows, or with 0 if it has none.
      const int first = args != qorPedalFsArgs().end() && !args->second.empty() ? args->second.front() : 0;
      onChanged({code, first});
    };
    auto* functions = new ZumbDropdown<int>(std::move(fn));
    functions->setObjectName("qor-fs-function");
    wrap->addWidget(functions);
    const std::vector<std::string>& labels = qorPedalFsArgLabels(value.fn);
    const auto args = qorPedalFsArgs().find(value.fn);
    // The second dropdown needs both labels and a list of arguments; without them the function is
    // shown alone.
    if (!labels.empty() && args != qorPedalFsArgs().end()) {
      ZumbDropdownParams<int> arg{.value = value.arg, .width = value.fn == 1 ? 90.0 : 150.0, .enabled = enabled,
                                  .height = 36};
      for (std::size_t i = 0; i < args->second.size(); ++i) {
        const int a = args->second[i];
        // Labels are matched to arguments by position, and an argument beyond the last label shows
        // its number. With two labels and the arguments 0, 1 and 2, the third entry reads "2".
        arg.items.push_back({i < labels.size() ? QString::fromStdString(labels[i]) : QString::number(a), a});
      }
      arg.onChanged = [value, onChanged](int a) {
        // Choosing the current entry again is not a change and must not cause a write.
        if (a != value.arg) onChanged({value.fn, a});
      };
      auto* argument = new ZumbDropdown<int>(std::move(arg));
      argument->setObjectName("qor-fs-argument");
      wrap->addWidget(argument);
    }
  }
};

// A round swatch of the LED colour and the colour's dropdown.
class FsColourPicker : public QWidget {
 public:
  // The raw id is kept for the swatch and for telling a real change from a repeated choice.
  FsColourPicker(int id, bool enabled, std::function<void(int)> onChanged) : id_(id) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 0, 0, 0);  // room for the swatch
    row->setSpacing(8);
    ZumbDropdownParams<int> colours{.value = QorFsLedColor::byId(id).id, .width = 130.0, .enabled = enabled, .height = 36};
    for (const QorFsLedColor& c : kQorFsLedColors) colours.items.push_back({QString::fromUtf8(c.label), c.id});
    colours.onChanged = [id, onChanged](int chosen) {
      if (chosen != id) onChanged(chosen);
    };
    auto* dropdown = new ZumbDropdown<int>(std::move(colours));
    dropdown->setObjectName("qor-fs-led");
    row->addWidget(dropdown);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(qcolor(appTheme(this).divider), 1));
    p.setBrush(QColor::fromRgb(QorFsLedColor::byId(id_).rgb));
    // Centre 7 and radius 7 make the swatch span 0 to 14, which leaves 8 of the row's left margin
    // of 22 as the gap before the dropdown.
    p.drawEllipse(QPointF(7, height() / 2.0), 7, 7);
  }

 private:
  int id_;
};

// Sets the container on the params, so callers can leave it out. The row has no parent until the
// caller adds it to a layout.
QorRow* fsRow(ProviderContainer& c, const char* key, QorRow::Params params) {
  params.container = &c;
  auto* row = new QorRow(std::move(params));
  row->setObjectName(key);
  return row;
}

}  // namespace

// ---- the jack ----

QorExpJackRow::QorExpJackRow(ProviderContainer& container, int value, bool typeIsExp, QWidget* parent)
    : QWidget(parent), container_(container), value_(value), typeIsExp_(typeIsExp) {
  setObjectName("qor-exp-jack");
  bareColumn(this);
  // The rows are built from this callback alone, so they first appear when the binding delivers a
  // value.
  bindQorBusy(this, container, [this](bool busy) {
    busy_ = busy;
    refresh();
  });
}

// The value and the type are fixed at construction. QorExpFsSection makes a new row when either
// changes, so a rebuild here only reflects busy_.
void QorExpJackRow::refresh() {
  qorClearRows(this);
  std::function<void(int)> change;
  // The callback stays empty while a write runs or when the jack type isn't EXP, so the choice
  // then has nothing to call and no write can start from it.
  if (!busy_ && typeIsExp_) change = [this](int v) { writeOne(this, container_, QorSetting::expJack, v); };
  auto* choice = new ZumbSegmented<int>(
      {.value = value_, .segments = {{"STOCK target", 0}, {"Pedal A", 1}}, .onChanged = std::move(change), .height = 32});
  choice->setObjectName("qor-exp-jack-choice");
  layout()->addWidget(fsRow(
      container_, "qor-exp-jack-row",
      {.label = QStringLiteral("Jack drives"),
       .control = choice,
       .caption = typeIsExp_ ? QStringLiteral("Pedal A: your expression pedal moves what pedal A controls in each preset; "
                                              "the Target above is not used.")
                             : QStringLiteral("Only with Type = EXP"),
       .info = QStringLiteral(
           "STOCK target: the jack works as on the stock Ember Crate (the Target above, toe switch / auto on-off, CC "
           "11). Pedal A: the jack position (and CC 11) acts as MIDI pedal A: it moves the knob pedal A has in the "
           "current preset, with the range set in that preset (e.g. a wah in preset 1, the volume in preset 2); the "
           "Target above is not written and the toe switch / auto on-off is off. A preset without pedal A: the jack "
           "does nothing. Only with Type = EXP."),
       .stackNarrow = true,
       .qorChip = true}));
  qorShowRows(this);
}

// ---- the footswitch rows ----

QorPedalFsRows::QorPedalFsRows(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
  setObjectName("qor-pedal-fs-rows");
  bareColumn(this)->setSpacing(12);
  bindProvider(this, container, qorControllerProvider, std::function<void(const QorState&)>([this](const QorState& s) {
                 const std::optional<QorPedalFs> next = QorPedalFs::fromInfo(s.caps ? s.caps->info : std::nullopt);
                 // The controller's state holds more than these rows show, and a rebuild replaces
                 // every control, so states that change neither the footswitch values nor busy are
                 // skipped. built_ lets the first state through: without it, a first state with no
                 // info and not busy would equal the initial fields, and refresh would never run
                 // to hide the widget.
                 if (built_ && next == shown_ && s.busy == busy_) return;
                 shown_ = next;
                 busy_ = s.busy;
                 refresh();
               }));
}

void QorPedalFsRows::changeSlot(QorFsSlot slot, QorFsAction action) {
  // The writes depend on the pedal's present values, so they are worked out from the controller's
  // current info rather than from what was last drawn. The shown values only stand in when that
  // info is gone.
  std::optional<QorPedalFs> now = QorPedalFs::fromInfo(pedalFsInfo(container_));
  if (!now) now = shown_;
  if (!now) return;
  std::vector<std::pair<QorSetting, int>> writes;
  try {
    writes = qorPedalFsSlotWrites(*now, slot, action);
  } catch (const std::exception&) {
    return;  // a pair the pedal refuses is never offered
  }
  // The view is passed as a QPointer because it can be destroyed while a write is awaited; the
  // pointer then turns null instead of dangling.
  std::function<QCoro::Task<void>(QPointer<QWidget>, ProviderContainer&, std::vector<std::pair<QorSetting, int>>)> run =
      [](QPointer<QWidget> view, ProviderContainer& c, std::vector<std::pair<QorSetting, int>> all) -> QCoro::Task<void> {
    // The writes make one pair for the pedal they were worked out for: none goes to the next.
    const LiveToken wire = c.notifier(qorControllerProvider).wireAlive();
    for (const auto& [setting, value] : all) {
      // Checked before each write, since the view may have gone during the one before.
      if (!view) co_return;
      const bool ok = co_await whileAlive(wire, qorWriteSettingChecked(view, c, setting, value));
      if (!ok) co_return;
    }
  };
  detach(run(this, container_, std::move(writes)), "changing a footswitch action");
}

void QorPedalFsRows::refresh() {
  built_ = true;
  qorClearRows(this);
  // Without footswitch values there is nothing to set, so the whole block hides and the rows stay
  // cleared.
  setVisible(shown_.has_value());
  if (!shown_) return;
  const QorPedalFs fs = *shown_;
  const bool enabled = !busy_;
  std::function<void(int)> mode;
  // While busy the mode choice gets no callback; the pickers below are disabled as well.
  if (enabled) mode = [this](int v) { writeOne(this, container_, QorSetting::pedalFsMode, v); };
  auto* choice = new ZumbSegmented<int>({.value = fs.custom ? 1 : 0,
                                         .segments = {{"STOCK", 0}, {"CUSTOM", 1}},
                                         .onChanged = std::move(mode),
                                         .height = 32});
  choice->setObjectName("qor-pedal-fs-mode");
  layout()->addWidget(fsRow(
      container_, "qor-pedal-fs-mode-row",
      {.label = QStringLiteral("Pedal Footswitches"),
       .control = choice,
       .caption = fs.custom ? QStringLiteral("4 assignable actions (Looper keeps stock FS)")
                            : QStringLiteral("PRESET / STOMP / SCENE"),
       .info = QStringLiteral(
           "STOCK: FS1 / FS2 work as set in Footswitches / STOMP (PRESET, STOMP or SCENE). CUSTOM: each switch has a "
           "Click and a Hold action you choose here (any MIDI function: presets, scenes, STOMP groups, blocks, tap, "
           "tuner, looper…); an action left on \"Stock\" keeps the switch's own function. Hold = 0.5 s. A switch with "
           "an action lights in its colour. The looper, tuner and block editor screens keep their own footswitches; in "
           "Settings the actions do nothing."),
       .infoAnchor = QStringLiteral("assignable-fs"),
       .stackNarrow = true,
       .qorChip = true}));
  // In STOCK mode the actions and colours have no effect to show, so a note takes their place. The
  // rows still have to be shown before this early return.
  if (!fs.custom) {
    layout()->addWidget(qorSettingsNote("qor-pedal-fs-stock-note", QStringLiteral("Configured in the Footswitches / STOMP section.")));
    qorShowRows(this);
    return;
  }
  // Both tables are indexed by the numeric value of the slot, so their order must match that of
  // QorFsSlot: 0 is FS1 Click and 3 is FS2 Hold.
  static const char* kSlotLabels[] = {"FS1 Click", "FS1 Hold", "FS2 Click", "FS2 Hold"};
  static const char* kSlotCaptions[] = {"Left switch – short press", "Left switch – long press",
                                        "Right switch – short press", "Right switch – long press"};
  for (QorFsSlot slot : kQorFsSlots) {
    const auto i = static_cast<std::size_t>(slot);
    std::function<void(QorFsAction)> change;
    // The slot is captured by value because the loop variable is gone by the time the user picks
    // something.
    if (enabled) change = [this, slot](QorFsAction a) { changeSlot(slot, a); };
    auto* picker = new FsFunctionPicker(fs.slot(slot), enabled, std::move(change));
    picker->setObjectName(QStringLiteral("qor-fs-picker-%1").arg(i));
    auto* row = fsRow(container_, "qor-fs-slot-row",
                      {.label = QString::fromUtf8(kSlotLabels[i]),
                       .control = picker,
                       .caption = QString::fromUtf8(kSlotCaptions[i]),
                       .stackNarrow = true});
    // Replaces the general name given by fsRow with one that is unique per slot, counted from 0.
    row->setObjectName(QStringLiteral("qor-fs-slot-%1").arg(i));
    layout()->addWidget(row);
  }
  // The index is 0 or 1, but names and labels count from 1: sw = 0 gives "qor-fs-led-picker-1" and
  // "FS1 LED Color". The slot names above count from 0 instead.
  for (int sw = 0; sw < 2; ++sw) {
    const QorSetting setting = sw == 0 ? QorSetting::fs1LedColor : QorSetting::fs2LedColor;
    std::function<void(int)> change;
    if (enabled) change = [this, setting](int id) { writeOne(this, container_, setting, id); };
    auto* picker = new FsColourPicker(fs.leds[static_cast<std::size_t>(sw)], enabled, std::move(change));
    picker->setObjectName(QStringLiteral("qor-fs-led-picker-%1").arg(sw + 1));
    auto* row = fsRow(container_, "qor-fs-led-row",
                      {.label = QStringLiteral("FS%1 LED Color").arg(sw + 1),
                       .control = picker,
                       .caption = (sw == 0 ? QStringLiteral("Left") : QStringLiteral("Right")) +
                                  QStringLiteral(" switch LED (default: Yellow)"),
                       .stackNarrow = true});
    row->setObjectName(QStringLiteral("qor-fs-led-row-%1").arg(sw + 1));
    layout()->addWidget(row);
  }
  layout()->addWidget(qorSettingsNote(
      "qor-pedal-fs-custom-note",
      QStringLiteral("A switch lights in its colour when it has an action; \"Stock\" keeps its PRESET / STOMP / SCENE "
                     "function.")));
  qorShowRows(this);
}

// ---- the card ----

QorExpFsSection::QorExpFsSection(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
  setObjectName("qor-expfs-section");
  bareColumn(this)->setSpacing(14);
  // One callback serves all three bindings and ignores the value it is given, as refresh reads the
  // three providers itself. The call at the end of the constructor builds the first rows.
  const auto again = [this](const auto&) { refresh(); };
  bindProvider(this, container, qorFeatureProvider(QorFeature::pedalFs), std::function<void(const bool&)>(again), false);
  bindProvider(this, container, qorExpJackProvider, std::function<void(const std::optional<int>&)>(again), false);
  bindProvider(this, container, globalSettingsProvider, std::function<void(const std::optional<GlobalSettings>&)>(again),
               false);
  refresh();
}

void QorExpFsSection::refresh() {
  const std::optional<GlobalSettings> settings = container_.read(globalSettingsProvider);
  // Holds just what decides which rows exist and how they are built. A type of -1 stands for
  // settings that haven't been read yet.
  const Built next{.feature = container_.read(qorFeatureProvider(QorFeature::pedalFs)),
                   .hasSettings = settings.has_value(),
                   .jack = container_.read(qorExpJackProvider),
                   .type = settings ? settings->expFsType : -1};
  if (built_ == next) {
    // The cast relies on the comparison above: equal hasSettings means that the existing stock
    // rows were made in the branch with settings, not as the SettingsReading placeholder. Any
    // settings change other than the type arrives this way and keeps the controls in place.
    if (settings) static_cast<GlobalSettingsRows*>(stockRows_)->setSettings(*settings);
    return;
  }
  built_ = next;
  // Clears the old stock rows too, so stockRows_ must be assigned again below; both branches do
  // so.
  qorClearRows(this);
  // Without the feature the card has neither headings nor footswitch rows and holds the stock rows
  // alone.
  if (next.feature) {
    auto* header = new QorSubHeader(QStringLiteral("Pedal footswitches (FS1 / FS2)"));
    header->setObjectName("qor-pedal-fs-header");
    layout()->addWidget(header);
    layout()->addWidget(new QorPedalFsRows(container_));
    auto* jack = new QorSubHeader(QStringLiteral("Rear EXP/FS jack"));
    jack->setObjectName("qor-exp-jack-header");
    layout()->addWidget(jack);
  }
  if (!settings) {
    stockRows_ = new SettingsReading;
  } else {
    // An unknown jack value gives no extra row. Type 0 is EXP, the one type in which the choice
    // can be changed.
    QWidget* extra = next.jack ? new QorExpJackRow(container_, *next.jack, settings->expFsType == 0) : nullptr;
    // Comparing the optional with 1 is false when it is empty, so the last argument is true only
    // when the jack is known to drive pedal A.
    stockRows_ = new SettingsExpFsRows(container_, *settings, extra, next.jack == 1);
  }
  layout()->addWidget(stockRows_);
  qorShowRows(this);
}

// ---- the STOMP banner ----

QorPedalFsStompBanner::QorPedalFsStompBanner(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("qor-pedal-fs-banner");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(8);
  // The feature flag and the controller's state arrive separately, so each binding stores its part
  // and refreshes. The mode isn't stored: refresh reads it from the controller's current info.
  bindProvider(this, container, qorFeatureProvider(QorFeature::pedalFs), std::function<void(const bool&)>([this](const bool& on) {
                 feature_ = on;
                 refresh();
               }));
  bindProvider(this, container, qorControllerProvider, std::function<void(const QorState&)>([this](const QorState& s) {
                 busy_ = s.busy;
                 refresh();
               }));
}

void QorPedalFsStompBanner::refresh() {
  const std::optional<QorPedalFs> fs = QorPedalFs::fromInfo(pedalFsInfo(container_));
  // All three must hold: the feature is there, the info has footswitch values, and they say
  // CUSTOM.
  const bool shown = feature_ && fs && fs->custom;
  qorClearRows(this);
  setVisible(shown);
  if (!shown) return;
  layout()->addWidget(keyedText("qor-pedal-fs-banner-text",
                                QStringLiteral("Pedal footswitches are set to CUSTOM in EXP/FS: actions left on \"Stock\" "
                                               "use the mode below."),
                                kitLabelFont(13, 400)));
  std::function<void()> toStock;
  // No callback while busy, so a second press can't start another write.
  if (!busy_) toStock = [this] { writeOne(this, container_, QorSetting::pedalFsMode, 0); };
  auto* button = new ZumbButton({.label = QStringLiteral("Switch to STOCK"), .onPressed = std::move(toStock), .height = 32,
                                 .minWidth = 120});
  button->setObjectName("qor-pedal-fs-to-stock");
  auto* line = new QWidget;
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(button);
  // The stretch takes the spare width and keeps the button at the left.
  row->addStretch(1);
  layout()->addWidget(line);
  qorShowRows(this);
}

void QorPedalFsStompBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(qcolor(appTheme(this).divider), 1));
  p.setBrush(Qt::NoBrush);
  // The inset of half a pixel puts the line of width 1 on pixel centres and inside the widget: a
  // width of 200 is outlined from 0.5 to 199.5.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace zumbralo
