/*
 * Builds the settings rows of a NAM pedal from the controller's state and adds a fixed note on USB
 * audio. Each state change calls refresh(), which condenses what the rows show into a key and
 * rebuilds them only when that key differs. A theme picked in the dropdown or on a swatch takes
 * the same path through choose() to writeTheme(); the section stores no choice, as the marked
 * theme is read from the pedal's info. The handlers hold guarded pointers, because dialogs and
 * writes can outlast the section.
 */
#include "zumbralo/ui/qor/nam_settings_section.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/ui/nam/nam_model_manager.h"
#include "zumbralo/ui/qor/nam_switch_dialogs.h"
#include "zumbralo/ui/qor/qor_settings_parts.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/nam/nam_theme_write.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"

namespace zumbralo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The risk notice first, as every settings write; a theme the pedal did not take says why while
// the section is still shown.
QCoro::Task<void> writeTheme(QPointer<QWidget> view, ProviderContainer& container, int theme) {
  // The view may close during any of these waits, so it is checked after each one. Closing it
  // during the notice prevents the write.
  const bool acknowledged = co_await ensureQorRiskAcknowledged(view, container);
  if (!acknowledged || !view) co_return;
  // Works on the container alone, so closing the view during the write only drops the error
  // message.
  const QorOpResult result = co_await namWriteTheme(container, theme);
  if (result.ok || !view) co_return;
  co_await showQorMessage(view, QStringLiteral("Theme not changed"), q(result.message), true);
}

ZumbButton* openButton(const char* key, std::function<void()> onPressed) {
  auto* button = new ZumbButton({.label = QStringLiteral("Open…"), .onPressed = std::move(onPressed), .height = 36, .minWidth = 90});
  if (key) button->setObjectName(key);
  return button;
}

}  // namespace

// ---- swatch ----

NamThemeSwatch::NamThemeSwatch(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setFixedSize(34, 22);
  if (params_.onTap) setCursor(Qt::PointingHandCursor);
}

void NamThemeSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  const double rim = params_.current ? 2 : 1;
  // The pen is centred on its path, so insetting by half the rim keeps the whole stroke inside the
  // widget: a 2 px rim on 34 x 22 leaves a path of 32 x 20.
  const QRectF box = QRectF(rect()).adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2);
  p.setPen(QPen(qcolor(params_.current ? theme.accent : theme.divider), rim));
  p.setBrush(QColor::fromRgba(params_.box));
  p.drawRoundedRect(box, 4, 4);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(params_.bar));
  // Centres the 14 x 4 bar: (34 - 14) / 2 = 10 from the left and (22 - 4) / 2 = 9 from the top.
  p.drawRoundedRect(QRectF((width() - 14) / 2.0, (height() - 4) / 2.0, 14, 4), 1, 1);
}

void NamThemeSwatch::mousePressEvent(QMouseEvent* event) {
  // Only a left press on a swatch with a handler arms the tap. The event is accepted either way,
  // so it does not travel on to the parent.
  pressed_ = params_.onTap && event->button() == Qt::LeftButton;
  event->accept();
}

void NamThemeSwatch::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the swatch cancels the tap.
  const bool tapped = pressed_ && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  // Kept last, with pressed_ already reset: the handler may lead to a refresh() that clears the
  // rows, this swatch among them, so no member is used after it.
  if (tapped && params_.onTap) params_.onTap();
}

// ---- section ----

NamSettingsSection::NamSettingsSection(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("nam-settings");
  // The rows live in a widget of their own, which refresh() can empty and refill without touching
  // the section's layout.
  rows_ = new QWidget;
  auto* column = bareColumn(rows_);
  column->setSpacing(12);
  bareColumn(this)->addWidget(rows_);
  bindProvider(this, container, qorControllerProvider, std::function<void(const QorState&)>([this](const QorState&) {
                 refresh();
               }), false);
  refresh();
}

void NamSettingsSection::choose(int theme) {
  // Returns at once; the write runs on as a detached task that holds the section only through a
  // guarded pointer.
  detach(writeTheme(QPointer<QWidget>(this), container_, theme), "writing the NAM screen theme");
}

void NamSettingsSection::refresh() {
  const QorState state = container_.read(qorControllerProvider);
  // Without capabilities there is no info; the rows are still built, from what the theme and rate
  // helpers return for an empty value.
  const std::optional<QorInfo> info = state.caps ? state.caps->info : std::nullopt;
  const std::vector<std::string> names = namThemeNamesOf(info);
  const auto swatches = namThemeSwatchesOf(info);
  const int count = static_cast<int>(names.size());
  const std::optional<int> setting = info ? info->setting(1) : std::nullopt;
  // The setting is used as an index into the names, so a value outside them counts as none: with 8
  // names 0 to 7 are accepted, while -1 and 8 leave nothing marked.
  const std::optional<int> current = setting && *setting >= 0 && *setting < count ? setting : std::nullopt;
  const bool busy = state.busy;
  const std::string rate = namEngineRateLabel(info);
  // With 8 names, theme 3, an idle controller and a rate label R this reads "8/3/idle/R".
  // Rebuilding on every state change would close an open dropdown, so equal keys stop here;
  // whatever else the rows come to show must join the key.
  const std::string key = std::to_string(count) + "/" + (current ? std::to_string(*current) : "-") + "/" +
                          (busy ? "busy" : "idle") + "/" + rate;
  if (key == key_) return;
  key_ = key;

  qorClearRows(rows_);
  QLayout* column = rows_->layout();
  ProviderContainer* c = &container_;
  // The row handlers capture this guarded pointer instead of `this` and check it before they act.
  QPointer<NamSettingsSection> self(this);
  const auto pick = [self](int theme) {
    if (self) self->choose(theme);
  };

  // While the controller is busy the dropdown still shows the current theme, but is disabled and
  // has no handler.
  ZumbDropdownParams<int> choice{.value = current, .onChanged = busy ? std::function<void(int)>() : pick, .width = 200.0,
                                 .enabled = !busy, .height = 36};
  // Each item's value is its index, the same number the swatches pass on and writeTheme() sends.
  for (int i = 0; i < count; ++i) choice.items.push_back({q(names[static_cast<std::size_t>(i)]), i});
  auto* dropdown = new ZumbDropdown<int>(std::move(choice));
  dropdown->setObjectName("nam-theme");
  auto* themeRow = new QorRow({.label = QStringLiteral("Theme"),
                               .control = dropdown,
                               .caption = count == 6 ? QStringLiteral("The pedal screen themes (as on the CV / EC Qor)")
                                                     : QStringLiteral("The 8 colourways of the pedal screen"),
                               .stackNarrow = true,
                               .qorChip = true,
                               .container = c});
  themeRow->setObjectName("nam-theme-row");
  column->addWidget(themeRow);

  auto* swatchRow = new QWidget;
  swatchRow->setObjectName("nam-swatches");
  auto* line = new QHBoxLayout(swatchRow);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  for (int i = 0; i < count; ++i) {
    // Indexed by the count of the names, so namThemeSwatchesOf() has to give at least as many
    // entries as namThemeNamesOf().
    const auto& [box, bar] = swatches[static_cast<std::size_t>(i)];
    // `current == i` compares an optional with a number: an empty one equals no index, so then no
    // swatch gets the accent rim.
    auto* swatch = new NamThemeSwatch({.box = box,
                                       .bar = bar,
                                       .current = current == i,
                                       .onTap = busy ? std::function<void()>() : std::function<void()>([pick, i] { pick(i); })});
    swatch->setObjectName(QStringLiteral("nam-swatch-%1").arg(i));
    swatch->setToolTip(q(names[static_cast<std::size_t>(i)]));
    line->addWidget(swatch);
  }
  // Takes up the spare width, keeping the swatches together at the left.
  line->addStretch(1);
  column->addWidget(swatchRow);

  auto* rateText = keyedText("nam-engine-rate", q(rate), kitLabelFont(14, 600));
  auto* rateRow = new QorRow({.label = QStringLiteral("Engine rate"),
                              .control = rateText,
                              .caption = QStringLiteral("Read only: the NAM Qor runs the whole pedal at this rate"),
                              .container = c});
  rateRow->setObjectName("nam-engine-rate-row");
  column->addWidget(rateRow);

  auto* modelsRow = new QorRow({.label = QStringLiteral("NAM models"),
                                .control = openButton("nam-models-open",
                                                      [self, c] {
                                                        // The manager opens as a detached task, so the press
                                                        // returns at once; the section serves as its view.
                                                        if (self) detach(openNamModelManager(self, *c), "opening the model manager");
                                                      }),
                                .caption = QStringLiteral("20 slots on the pedal"),
                                .container = c});
  modelsRow->setObjectName("nam-models-row");
  column->addWidget(modelsRow);

  auto* switchRow = new QorRow({.label = QStringLiteral("Switch firmware"),
                                .control = openButton("nam-switch-open",
                                                      [self, c] {
                                                        // Opens the switch dialog only; this row changes
                                                        // nothing on the pedal by itself.
                                                        if (self) detach(showNamSwitchDialog(self, *c), "opening the firmware switch");
                                                      }),
                                .caption = QStringLiteral("Clear the User presets, going back to the normal Qor"),
                                .container = c});
  switchRow->setObjectName("nam-switch-row");
  column->addWidget(switchRow);
  qorShowRows(rows_);
}

// ---- USB audio note ----

NamUsbAudioNote::NamUsbAudioNote(QWidget* parent) : QWidget(parent) {
  setObjectName("nam-usb-audio-note");
  // Takes no container and binds nothing: the text is fixed, so the note never needs a refresh,
  // unlike the section above.
  bareColumn(this)->addWidget(keyedText(
      "nam-usb-audio-note-text",
      QStringLiteral("NAM Qor records only: the computer's audio (Windows, your DAW, backing tracks, amp plugins) is not "
                     "played by the pedal. You always hear the guitar on the pedal; no monitoring through the computer, "
                     "no Re-amp. Set the computer's output to its own speakers or headphones. Recording is 48 kHz."),
      kitLabelFont(13, 400), inkMutedOf));
}

}  // namespace zumbralo
