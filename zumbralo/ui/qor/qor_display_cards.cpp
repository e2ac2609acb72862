/*
 * Draws the display card and the I/O card of the settings, and sends brightness turns to the pedal
 * after a pause. A change of an input provider calls the card's refresh(), which reads the inputs
 * again and gives placeRow() a text key for each row. A row is rebuilt when its key changes and
 * hidden when there is none, so values missing from a key must be handed to the standing widget
 * afterwards. Controls write through the controller or the global settings, and the result comes
 * back through the providers. The container must outlive both cards.
 */
#include "zumbralo/ui/qor/qor_display_cards.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/ui/qor/qor_settings_parts.h"
#include "zumbralo/ui/qor/nam_settings_section.h"
#include "zumbralo/ui/qor/qor_write_setting.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/global_settings_ops.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_settings_rules.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/screen_theme.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_notices.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/qor_views.h"
#include "zumbralo/ui/kit/settings_rows.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {

namespace {

// Makes the row again when its key changed; none: the row is hidden.
void placeRow(QorCardRow& row, std::optional<std::string> key, const std::function<QWidget*()>& make) {
  // An equal key leaves the widgets untouched, so a refresh for some other input does not replace
  // a control the user is holding. Whatever a row shows must therefore be in its key or be set on
  // the row after this call.
  if (row.key == key) return;
  row.key = key;
  qorClearRows(row.host);
  row.host->setVisible(key.has_value());
  if (!key) return;
  // make() runs just for a new key that is present. The callers rely on this when they dereference
  // an optional that their key was made from.
  row.host->layout()->addWidget(make());
  qorShowRows(row.host);
}

// Appends an empty host to the card, so the order of these calls is the order on screen. The card
// needs its layout first. Starting with no key instead of the odd one would make a row that begins
// hidden look unchanged, and its empty host would stay visible and take up spacing.
QorCardRow cardRow(QWidget* card, const char* key) {
  auto* host = new QWidget;
  host->setObjectName(key);
  bareColumn(host);
  card->layout()->addWidget(host);
  return {host, std::string("\x01")};  // a key no row has, so that the first refresh makes it
}

// None until the capabilities have been read, and also when they carry no info.
std::optional<QorInfo> cardInfo(const QorState& state) { return state.caps ? state.caps->info : std::nullopt; }

// What both cards are drawn from.
struct CardInputs {
  QorState state;
  std::optional<QorInfo> info;
  std::optional<GlobalSettings> settings;
  bool nam;
  DeviceModel family;
};

CardInputs readCardInputs(ProviderContainer& c) {
  // The info starts empty and is filled from the copied state, not from a second read, so that
  // both belong to the same moment.
  CardInputs in{c.read(qorControllerProvider), std::nullopt, c.read(globalSettingsProvider), c.read(namModeProvider),
                c.read(qorDeviceFamilyProvider)};
  in.info = cardInfo(in.state);
  return in;
}

// Refreshes the card whenever one of its inputs changes.
void followCardInputs(QWidget* card, ProviderContainer& container, const std::function<void()>& refresh) {
  // The new value is ignored, as refresh() reads the full set again. The generic lambda fits the
  // different value types, and the std::function around it names the type for the provider at
  // hand.
  const auto again = [refresh](const auto&) { refresh(); };
  bindProvider(card, container, qorControllerProvider, std::function<void(const QorState&)>(again), false);
  bindProvider(card, container, globalSettingsProvider, std::function<void(const std::optional<GlobalSettings>&)>(again),
               false);
  bindProvider(card, container, namModeProvider, std::function<void(const bool&)>(again), false);
  bindProvider(card, container, qorDeviceFamilyProvider, std::function<void(const DeviceModel&)>(again), false);
}

std::function<void(int)> writer(QWidget* view, ProviderContainer& c, QorSetting setting, bool busy) {
  // An empty function leaves the control without a callback while the controller is busy. The
  // callers put `busy` into the row's key, so the row is made again with a working callback
  // afterwards.
  if (busy) return {};
  return [view, &c, setting](int value) { detach(qorWriteSettingFromUi(view, c, setting, value), "writing a setting"); };
}

// Asks for the risk notice, sends the value and shows a failure. The knob can be deleted during
// each wait, so `view` is tested again after it. `settle` ends the pending state of the value it
// is given.
QCoro::Task<void> sendBrightness(QPointer<QorBrightnessKnob> view, ProviderContainer& container, int value,
                                 std::function<void(int)> settle) {
  const bool acknowledged = co_await ensureQorRiskAcknowledged(view, container);
  if (!acknowledged) {
    // Declined: nothing is sent, and settling lets the knob drop the turned value and show the
    // known brightness again.
    if (view) settle(value);
    co_return;
  }
  if (!view) co_return;
  const QorOpResult result = co_await container.notifier(qorControllerProvider).requestBrightness(value);
  if (!view) co_return;
  // Settled before the message opens, otherwise the knob would keep the refused value for as long
  // as the message is awaited.
  settle(value);
  if (!result.ok) {
    co_await showQorMessage(view, QStringLiteral("Brightness not changed"), QString::fromStdString(result.message), true);
  }
}

// Used when the knob is being destroyed: with no widget to put a message over, a failure goes into
// the preset status text instead.
QCoro::Task<void> sendBrightnessWithoutView(ProviderContainer& container, int value) {
  const QorOpResult result = co_await container.notifier(qorControllerProvider).requestBrightness(value);
  if (!result.ok) {
    container.set(presetLoadStatusProvider, std::optional<std::string>("Brightness not changed: " + result.message));
  }
}

}  // namespace

// ---- the brightness knob ----

QorBrightnessKnob::QorBrightnessKnob(ProviderContainer& container, std::optional<int> brightness, QWidget* parent)
    : QWidget(parent),
      container_(container),
      clock_(container.read(clockProvider)),
      timer_(*clock_),
      brightness_(brightness) {
  setObjectName("qor-brightness");
  // The value of 100 is a placeholder that refresh() replaces at the end of the constructor. The
  // knob moves in steps of 10 from 10 to 100.
  knob_ = new KnobControl({.value = 100,
                           .min = 10,
                           .max = 100,
                           .step = 10,
                           .unit = QStringLiteral("%"),
                           .onChanged = [this](double v) { changed(v); },
                           .size = knobSize});
  knob_->setObjectName("qor-brightness-knob");
  bareColumn(this)->addWidget(knob_);
  refresh();
}

QorBrightnessKnob::~QorBrightnessKnob() {
  // A turn the user saw but that was still waiting goes without the knob, if it may go at all.
  if (timer_.isActive() && pending_ && container_.read(appearancePrefsProvider)->riskNoticeAcknowledged()) {
    detach(sendBrightnessWithoutView(container_, *pending_), "writing the brightness");
  }
}

void QorBrightnessKnob::setBrightness(std::optional<int> brightness) {
  if (brightness == brightness_) return;
  brightness_ = brightness;
  // A turn still pending stays on the knob, as refresh() prefers it: with 40 pending, a reading of
  // 70 is stored but 40 remains visible.
  refresh();
}

void QorBrightnessKnob::refresh() {
  // The pending turn comes first, then the known brightness, then 100. The clamp keeps the result
  // within the knob's range: a reading of 5 is shown as 10.
  const int shown = std::clamp(pending_ ? *pending_ : brightness_.value_or(100), 10, 100);
  // Works on a copy of the current parameters, so that the range, the step and the callback set in
  // the constructor are kept.
  KnobControl::Params p = knob_->params();
  p.value = shown;
  // With neither a turn nor a reading the knob stands at 100, and the label tells that this is no
  // real level.
  p.label = (pending_ || brightness_) ? QStringLiteral("Level") : QStringLiteral("unknown");
  knob_->setParams(std::move(p));
}

// Shows the turn at once but does not send it yet: the value waits in pending_ until the debounce
// time has passed. Rounding turns a 69.9999 from the knob into 70 instead of 69.
void QorBrightnessKnob::changed(double value) {
  pending_ = static_cast<int>(std::lround(value));
  refresh();
  timer_.start(debounce, [this] {
    // The value may be gone by now. If 60 is being sent and the user turns to 70 and back to 60,
    // the first answer settles 60 and clears pending_, and there is nothing left to send.
    if (pending_) commit(*pending_);
  });
}

void QorBrightnessKnob::commit(int value) {
  const QPointer<QorBrightnessKnob> self(this);
  std::function<void(int)> settle = [self](int committed) {
    // Clears the turn if it is still the one that was sent. When 60 was sent and the knob has
    // since moved to 70, the 70 stays pending for its own commit. `self` also covers a knob
    // deleted in the meantime.
    if (!self || self->pending_ != committed) return;
    self->pending_.reset();
    self->refresh();
  };
  detach(sendBrightness(self, container_, value, std::move(settle)), "writing the brightness");
}

// ---- the display card ----

const std::vector<std::string>& QorDisplayCard::themeNames() {
  // Built on the first call and kept, so the returned reference stays valid. The order matters,
  // because refresh() uses a name's index as the value of the setting.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const ScreenTheme& theme : ScreenTheme::stockThemes()) out.push_back(theme.name);
    return out;
  }();
  return names;
}

QorDisplayCard::QorDisplayCard(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
  setObjectName("qor-display-card");
  bareColumn(this)->setSpacing(12);
  theme_ = cardRow(this, "qor-display-theme");
  brightness_ = cardRow(this, "qor-display-brightness");
  eco_ = cardRow(this, "qor-display-eco");
  home_ = cardRow(this, "qor-display-home");
  note_ = cardRow(this, "qor-display-note");
  // Bound after the rows exist, because refresh() works on their hosts. The home layout and the
  // preset loading flag are bound separately below, as this card alone uses them.
  followCardInputs(this, container, [this] { refresh(); });
  const auto again = [this](const auto&) { refresh(); };
  bindProvider(this, container, qorHomeLayoutProvider, std::function<void(const std::optional<int>&)>(again), false);
  bindProvider(this, container, presetLoadingProvider, std::function<void(const bool&)>(again), false);
  refresh();
}

void QorDisplayCard::refresh() {
  ProviderContainer& c = container_;
  // The names bind by position, so they must follow the member order of CardInputs.
  const auto [state, info, settings, nam, family] = readCardInputs(c);
  const bool ec = family == DeviceModel::emberCrate;
  const bool busy = state.busy;
  const bool isQor = state.isQor();

  // 1: the NAM section, or the theme.
  const std::optional<int> theme = info ? info->setting(id(QorSetting::theme)) : std::nullopt;
  std::optional<std::string> themeKey;
  if (nam) {
    themeKey = "nam";
  } else if (qorInfoHas(info, QorSettingsCaps::themes)) {
    // An unread theme gets -1 in the key, so "theme -1" changes to "theme 3" once the value is
    // known. `busy` is part of it because the dropdown is built disabled and without a callback
    // then.
    themeKey = "theme " + std::to_string(theme.value_or(-1)) + (busy ? " busy" : "");
  }
  placeRow(theme_, themeKey, [&]() -> QWidget* {
    if (nam) return new NamSettingsSection(c);
    ZumbDropdownParams<int> choice{.value = theme, .onChanged = writer(this, c, QorSetting::theme, busy),
                                   .width = 190.0, .enabled = !busy, .height = 36};
    const std::vector<std::string>& names = themeNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The item's value is its index in the list, and that is the number written as the theme
      // setting.
      choice.items.push_back({QString::fromStdString(names[i]), static_cast<int>(i)});
    }
    auto* dropdown = new ZumbDropdown<int>(std::move(choice));
    dropdown->setObjectName("qor-theme");
    auto* row = new QorRow({.label = QStringLiteral("Theme"),
                            .control = dropdown,
                            .caption = QStringLiteral("Colours of the pedal screen"),
                            .info = QStringLiteral("The theme of the pedal screen (also on the pedal, in Settings). It "
                                                   "changes only colours and frames, never the sound."),
                            .infoAnchor = QStringLiteral("screen"),
                            .stackNarrow = true,
                            .qorChip = true,
                            .container = &c});
    row->setObjectName("qor-theme-row");
    return row;
  });

  // 2: the brightness.
  const bool kept = ec || qorInfoHas(info, QorSettingsCaps::keptBrightness);
  // Names the kind of control and the variant of the texts, for example "qor kept". The level is
  // left out on purpose: with it, a new reading would replace the knob during a turn. It is set on
  // the standing knob further down.
  const std::string brightnessKey = std::string(isQor ? "qor" : settings ? "stock" : "reading") + (kept ? " kept" : "") +
                                    (ec ? " ec" : "");
  // Must come before placeRow(), which removes the old row: the pointer would otherwise still name
  // that row's knob. It stays null if the new row has another kind of control.
  if (brightness_.key != brightnessKey) qorKnob_ = nullptr;
  placeRow(brightness_, brightnessKey, [&]() -> QWidget* {
    QWidget* control = nullptr;
    if (isQor) {
      qorKnob_ = new QorBrightnessKnob(c, c.notifier(qorControllerProvider).currentBrightness());
      control = qorKnob_;
    } else if (settings) {
      control = new SettingsStockBrightnessKnob(c, *settings);
    } else {
      // Stands in until the global settings arrive, and then the key changes from "reading" to
      // "stock".
      control = new SettingsReading;
    }
    auto* row = new QorRow(
        {.label = ec ? QStringLiteral("Light") : QStringLiteral("Brightness"),
         .control = control,
         .caption = kept ? QStringLiteral("Kept after a restart") : QStringLiteral("Back to 100 % after a restart"),
         .info = kept ? QString() : QStringLiteral("The original firmware sets the screen back to 100 % at every power-on. "
                                                   "With QOR 0.5 or newer on the pedal the level is kept."),
         .infoAnchor = kept ? QString() : QStringLiteral("screen"),
         .container = &c});
    row->setObjectName("qor-brightness-row");
    return row;
  });
  // Runs on each refresh, since the level is not in the key. The knob ignores an unchanged value
  // and keeps a pending turn visible.
  if (qorKnob_) qorKnob_->setBrightness(c.notifier(qorControllerProvider).currentBrightness());
  if (!isQor && settings) {
    // No pointer to this knob is kept, so it is looked up in the row and given the current
    // settings.
    if (auto* stock = brightness_.host->findChild<SettingsStockBrightnessKnob*>()) stock->setSettings(*settings);
  }

  // 3: ECO.
  const bool ecoRow = qorEcoApplies(family, info) && settings;
  const bool loading = c.read(presetLoadingProvider);
  std::optional<std::string> ecoKey;
  // ecoRow includes the test that settings exist, so reading eco is valid here and in the function
  // below, which runs only with a key. With eco at 1 during a preset load the key is "eco 1
  // loading".
  if (ecoRow) ecoKey = "eco " + std::to_string(settings->eco) + (busy ? " busy" : "") + (loading ? " loading" : "");
  placeRow(eco_, ecoKey, [&]() -> QWidget* {
    std::function<void(bool)> change;
    if (!busy && !loading) {
      // Capturing the reference `c` by reference binds to the container itself, not to the local
      // name, so the callback may run after refresh() has returned.
      change = [&c](bool on) { detach(setGlobalSetting(c, "eco", on ? 1 : 0), "switching ECO"); };
    }
    // Exactly 1 counts as on, and any other stored value shows the toggle as off.
    auto* toggle = new ZumbToggle({.value = settings->eco == 1, .onChanged = std::move(change), .height = 26});
    toggle->setObjectName("qor-eco");
    auto* row = new QorRow(
        {.label = QStringLiteral("ECO"),
         .control = toggle,
         .caption = QStringLiteral("Dims the screen when idle"),
         .info = QStringLiteral("ON: after a few seconds without touching the pedal the screen dims to the minimum; any "
                                "key, knob or app message brings it back to your Brightness. The same setting as Settings "
                                "→ Display → ECO on the pedal."),
         .infoAnchor = QStringLiteral("screen"),
         .qorChip = !ec,
         .container = &c});
    row->setObjectName("qor-eco-row");
    return row;
  });

  // 4: the home layout.
  const std::optional<int> home = c.read(qorHomeLayoutProvider);
  std::optional<std::string> homeKey;
  // No key without a known home layout, so the row is hidden and `*home` below is not reached.
  if (home) homeKey = "home " + std::to_string(*home) + (busy ? " busy" : "");
  placeRow(home_, homeKey, [&]() -> QWidget* {
    auto* choice = new ZumbSegmented<int>({.value = *home,
                                           .segments = {{"CHAIN", 0}, {"NAME", 1}},
                                           .onChanged = writer(this, c, QorSetting::homeLayout, busy),
                                           .height = 32});
    choice->setObjectName("qor-home-layout");
    auto* row = new QorRow(
        {.label = QStringLiteral("Home layout"),
         .control = choice,
         .caption = QStringLiteral("What the pedal home screen shows"),
         .info = QStringLiteral("CHAIN: the home screen shows the effect chain of the preset. NAME: it shows the preset "
                                "name in big letters. Only the look of the pedal screen changes, never the sound. The "
                                "same setting as Settings → Display → HOME on the pedal."),
         .infoAnchor = QStringLiteral("screen"),
         .stackNarrow = true,
         .qorChip = true,
         .container = &c});
    row->setObjectName("qor-home-layout-row");
    return row;
  });

  // 5: what the custom firmware would add.
  std::optional<std::string> noteKey;
  // Waits for the end of probing, so that the note does not flash up on a pedal that then turns
  // out to run the custom firmware.
  if (!isQor && !ec && !state.probing) noteKey = "note";
  placeRow(note_, noteKey, [] {
    return qorSettingsNote("qor-display-qor-note", QStringLiteral("Themes, a kept brightness and ECO: with the QOR."));
  });
}

// ---- the I/O card ----

QorIoCard::QorIoCard(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
  setObjectName("qor-io-card");
  // The layout must exist before the cardRow() calls, which add their hosts to it.
  bareColumn(this)->setSpacing(12);
  monitor_ = cardRow(this, "qor-io-monitor");
  usbRec_ = cardRow(this, "qor-io-usb-rec");
  reamp_ = cardRow(this, "qor-io-reamp");
  nam_ = cardRow(this, "qor-io-nam");
  followCardInputs(this, container, [this] { refresh(); });
  refresh();
}

void QorIoCard::refresh() {
  ProviderContainer& c = container_;
  const auto [state, info, settings, nam, family] = readCardInputs(c);
  const bool busy = state.busy;
  const bool hasMonitor = qorInfoHas(info, QorSettingsCaps::directMonitor);
  const bool hasRec = qorInfoHas(info, QorSettingsCaps::usbRec);

  const bool monitorOn = qorDirectMonitorOn(info);
  std::optional<std::string> monitorKey;
  // The key carries the state of the toggle, so a changed reading builds a new one: "on", "on
  // busy" and "off" are three different rows.
  if (hasMonitor) monitorKey = std::string(monitorOn ? "on" : "off") + (busy ? " busy" : "");
  placeRow(monitor_, monitorKey, [&]() -> QWidget* {
    std::function<void(bool)> change;
    if (!busy) {
      change = [this, &c](bool on) {
        detach(qorWriteSettingFromUi(this, c, QorSetting::directMonitor, on ? 1 : 0), "writing Direct Monitor");
      };
    }
    auto* toggle = new ZumbToggle({.value = monitorOn, .onChanged = std::move(change), .height = 26});
    toggle->setObjectName("qor-direct-monitor");
    auto* row = new QorRow(
        {.label = QStringLiteral("Direct Monitor"),
         .control = toggle,
         .caption = QStringLiteral("OFF: you hear only the computer"),
         .info = QStringLiteral("ON (normal): headphones and outputs play the pedal's sound. OFF: they play only what "
                                "comes back from the computer (USB), e.g. an amp plugin in your DAW; the guitar still goes "
                                "to the computer."),
         .infoAnchor = QStringLiteral("io"),
         .container = &c});
    row->setObjectName("qor-direct-monitor-row");
    return row;
  });

  const int rec = qorUsbRecMode(info);
  std::optional<std::string> recKey;
  // "dm" is in the key because the help text gains a sentence when Direct Monitor is present. Mode
  // 1 while busy, with it, gives "1 busy dm".
  if (hasRec) recKey = std::to_string(rec) + (busy ? " busy" : "") + (hasMonitor ? " dm" : "");
  placeRow(usbRec_, recKey, [&]() -> QWidget* {
    std::function<void(int)> change;
    if (!busy) {
      change = [this, &c](int v) { detach(qorWriteSettingFromUi(this, c, QorSetting::usbRec, v), "writing USB Rec"); };
    }
    auto* choice = new ZumbSegmented<int>({.value = rec,
                                           .segments = {{"WET", 0}, {"DRY DI", 1}, {"DI L + WET R", 2}},
                                           .onChanged = std::move(change),
                                           .height = 32});
    choice->setObjectName("qor-usb-rec");
    QString text = QStringLiteral(
        "WET: the pedal's sound. DRY DI: the clean guitar, to re-amp or to play through an amp plugin. DI L + WET R: "
        "the clean guitar left, the pedal's sound right.");
    if (hasMonitor) text += QStringLiteral(" With an amp plugin: Direct Monitor OFF + DRY DI.");
    auto* row = new QorRow({.label = QStringLiteral("USB Rec"),
                            .control = choice,
                            .caption = QStringLiteral("What the computer records"),
                            .info = text,
                            .infoAnchor = QStringLiteral("io"),
                            .stackNarrow = true,
                            .container = &c});
    row->setObjectName("qor-usb-rec-row");
    return row;
  });

  std::optional<std::string> reampKey;
  // The key tells whether settings are there, not what they hold: "reading" shows the placeholder
  // and "rows" the real row. Changed values are passed on below without a rebuild.
  if (qorReampApplies(family, info, nam)) reampKey = settings ? "rows" : "reading";
  placeRow(reamp_, reampKey, [&]() -> QWidget* {
    if (!settings) return new SettingsReading;
    return new SettingsReampRow(c, *settings, family == DeviceModel::torvane2);
  });
  if (settings) {
    // The search finds nothing while the row is hidden, and then there is nothing to update.
    if (auto* row = reamp_.host->findChild<SettingsReampRow*>()) row->setSettings(*settings);
  }

  // The constant key builds the note once when NAM mode starts and removes it when the mode ends.
  placeRow(nam_, nam ? std::optional<std::string>("nam") : std::nullopt, [] { return new NamUsbAudioNote; });
}

}  // namespace zumbralo
