/*
 * Builds the controls for the pedal's stock global settings and the summary lines that stand for
 * them. Values come in through setSettings or the constructor, and each row's refresh pushes them
 * into its controls together with the callbacks that write. A user's change leaves as a detached
 * coroutine and does not touch the row's own copy of the settings. The constructors create their
 * controls first and call follow last, because follow runs refresh at once. The loading flag is
 * read anew in each refresh, so whichever provider triggered it, the controls match the current
 * state.
 */
#include "zumbralo/ui/kit/settings_rows.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include <QResizeEvent>
#include <QVBoxLayout>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/global_settings_ranges.h"
#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/global_settings_ops.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/settings_device_rows.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

using Labels = std::vector<const char*>;

// A value the pedal reports out of range shows the nearest entry.
int clampedIndex(const Labels& list, int index) { return std::clamp(index, 0, static_cast<int>(list.size()) - 1); }
// The list must hold at least one entry: with none, the clamp's upper bound would be -1, below its
// lower bound of 0. With three entries an index of 7 gives the last label and -1 the first.
std::string labelAt(const Labels& list, int index) { return list[static_cast<std::size_t>(clampedIndex(list, index))]; }

std::string onOff(bool on) { return on ? "ON" : "OFF"; }

// An empty `onChanged` is what the rows pass while a preset loads. The value goes in as it came,
// without the clamping that the dropdown rows do.
ZumbSegmentedParams<int> segmentsOf(const Labels& list, int value, std::function<void(int)> onChanged) {
  ZumbSegmentedParams<int> params{.value = value, .onChanged = std::move(onChanged), .height = 34};
  // A segment's value is its position in the list, and that number is what gets written to the
  // setting, so reordering a label list changes what a tap sends.
  for (std::size_t i = 0; i < list.size(); ++i) params.segments.push_back({list[i], static_cast<int>(i)});
  return params;
}

// A setting written as it is tapped; the stored settings follow once it was sent.
std::function<void(int)> writerOf(ProviderContainer& container, const char* key) {
  // The callback holds the container by reference and the key as a bare pointer, so both must
  // outlive it; the callers here pass string literals.
  return [&container, key](int value) { detach(setGlobalSetting(container, key, value), "writing a global setting"); };
}

// The brightness shown elsewhere (the custom firmware's own knob) follows only a value the pedal
// was sent: a write that failed leaves the pedal, and so the other views, as they were.
QCoro::Task<void> writeStockBrightness(ProviderContainer& container, int percent, bool steps) {
  // The percentage is turned into the device's own number before it is sent; `steps` picks the
  // counting. `percent` and `steps` are taken by value, so they are still valid after the
  // suspension, while the container is a reference and must live until the write ends.
  QCoro::Task<bool> write = setGlobalSetting(container, "backlight", brightnessToDevice(percent, steps));
  const bool sent = co_await std::move(write);
  // What is passed on is the percentage the user chose, not the converted device number.
  if (sent) container.notifier(qorControllerProvider).noteBrightness(percent);
}

// A stack of rows without margins, `gap` apart.
QVBoxLayout* rowColumn(QWidget* host, int gap = GlobalSettingsRows::rowGap) {
  QVBoxLayout* column = bareColumn(host);
  column->setSpacing(gap);
  return column;
}

}  // namespace

// ---- summaries ----

std::string levelsSummary(const GlobalSettings& s, bool namEdition) {
  std::string text = "Input " + std::to_string(s.inputLevel) + " dB · FX Rec " + std::to_string(s.fxRecLevel);
  // The same two levels are left out here as SettingsLevelsRow leaves out of its knobs, so the two
  // conditions must change together.
  if (!namEdition) text += " · BT Rec " + std::to_string(s.btRecLevel) + " · Monitor " + std::to_string(s.monitorLevel);
  return text;
}

std::string usbSummary(const GlobalSettings& s) {
  // The two tests differ: any nonzero mode reads as WET, while re-amp is on only at exactly 1. A
  // mode of 2 with a re-amp of 2 gives "Rec WET · Re-amp OFF".
  return std::string("Rec ") + (s.mode != 0 ? "WET" : "DRY") + " · Re-amp " + onOff(s.reamp == 1);
}

// `expFsTarget` is one field read through two lists: for type 0 it is an index into the EXP
// targets, for the other types into the footswitch functions. The same stored number therefore
// names different things once the type changes.
std::string expFsSummary(const GlobalSettings& s, bool jackDrivesPedalA) {
  if (s.expFsType == 0) {
    return jackDrivesPedalA ? "EXP · Pedal A" : "EXP · Target " + labelAt(kGlobalExpTargets, s.expFsTarget);
  }
  if (s.expFsType == 1) return "SingleFS · " + labelAt(kGlobalFootswitchFunctions, s.expFsTarget);
  // Any type other than 0 and 1 ends here, which SettingsExpFsRows::refresh matches by building
  // the two-function rows for it.
  return "DualFS · " + labelAt(kGlobalFootswitchFunctions, s.expFsTarget) + " / " +
         labelAt(kGlobalFootswitchFunctions, s.expFsTarget2);
}

std::string bootSummary(const GlobalSettings& s) { return "Power-on confirm " + onOff(s.powerConfirm == 1); }

std::string powerSummary(const GlobalSettings& s, bool battOnlyKept) {
  std::string text = "Confirm " + onOff(s.powerConfirm == 1) + " · Batt Only " + onOff(s.battOnly == 1);
  // "(kept)" needs both: the firmware keeping the switch and the switch being on. With Batt Only
  // off there is nothing to keep.
  if (battOnlyKept && s.battOnly == 1) text += " (kept)";
  return text;
}

std::string deviceSummary(ProviderContainer& container) {
  const DeviceModel family = container.read(qorDeviceFamilyProvider);
  // No value yet and a null pointer both end up as nullptr here, and then the model's member name
  // stands in for the display name. The binding on the assets in bindDeviceSummary replaces it
  // once they arrive.
  const std::shared_ptr<const DataAssets> assets = container.read(dataAssetsProvider).value().value_or(nullptr);
  const std::string model =
      assets ? assets->capabilities.displayName(family) : deviceModelMemberName(family).toStdString();
  // The presence of an override is what makes the choice manual, whichever model it holds.
  const bool manual = container.read(deviceModelOverrideProvider).has_value();
  const QorState qor = container.read(qorControllerProvider);
  // `caps` is dereferenced only after isQor() has said yes.
  const std::string firmware = qor.isQor() ? qor.caps->label() : "stock firmware";
  return model + " (" + (manual ? "manual" : "auto") + ") · " + firmware;
}

// The four providers bound here are the ones deviceSummary reads; a further one read there must be
// bound here too, or the text goes stale. The container is captured by reference and must outlive
// `owner`.
void bindDeviceSummary(QObject* owner, ProviderContainer& container, std::function<void(const std::string&)> shown) {
  // The changed value is ignored and the whole line is built again, which lets one generic lambda
  // serve four value types.
  const auto again = [&container, shown](const auto&) { shown(deviceSummary(container)); };
  bindProvider(owner, container, qorDeviceFamilyProvider, std::function<void(const DeviceModel&)>(again), false);
  bindProvider(owner, container, dataAssetsProvider,
               std::function<void(const AsyncValue<std::shared_ptr<const DataAssets>>&)>(again), false);
  bindProvider(owner, container, deviceModelOverrideProvider,
               std::function<void(const std::optional<DeviceModel>&)>(again), false);
  bindProvider(owner, container, qorControllerProvider, std::function<void(const QorState&)>(again), false);
  // The bindings are made with `false`, so this single call gives the first text instead of one
  // call for each provider.
  shown(deviceSummary(container));
}

// ---- the rows' parts ----

// A labelled switch of one setting (on when the value is 1).
class SwitchRow : public QorRow {
 public:
  // Made with the value it shows first: a new value slides the switch, the first must not.
  SwitchRow(ProviderContainer& container, const QString& label, const QString& caption, const char* key, int value)
      : QorRow({.label = label, .control = new ZumbToggle({.value = value == 1, .height = 26}), .caption = caption}),
        toggle_(static_cast<ZumbToggle*>(control())),
        write_(writerOf(container, key)) {
    // The key names the widgets as well as the setting: "reamp" gives "reamp-row" and
    // "reamp-toggle". Renaming a key therefore changes the object names too.
    setObjectName(QString(key) + "-row");
    toggle_->setObjectName(QString(key) + "-toggle");
  }

  // Only a value of exactly 1 shows as on, and a tap writes back 1 or 0. The toggle's parameters
  // are replaced as a whole, so the height from the constructor has to be repeated here.
  void showValue(int value, bool loading) {
    std::function<void(bool)> onChanged;
    // The writer is copied into the callback, so the callback does not depend on this row's
    // members. While loading it stays empty, and a tap has nothing to call.
    if (!loading) onChanged = [write = write_](bool on) { write(on ? 1 : 0); };
    toggle_->setParams({.value = value == 1, .onChanged = std::move(onChanged), .height = 26});
  }

 private:
  // Created in the base's initializer, before this class has members to hold it, and fetched back
  // through control(); the cast relies on the base keeping that same widget.
  ZumbToggle* toggle_;
  std::function<void(int)> write_;
};

// A choice of the jack's target or footswitch function. With a note the choice does not apply:
// the note says why, and the row is shown half transparent and cannot be changed.
class TargetRow : public QorRow {
 public:
  // `func2` chooses which of the jack's two assignments a pick writes: it is true only for the
  // "Func 2" row. `options` must outlive the row, since only a reference to it is kept.
  TargetRow(ProviderContainer& container, const QString& label, const Labels& options, const char* key, bool func2,
            const QString& note)
      : QorRow({.label = label, .control = new ZumbDropdown<int>({}), .caption = note}),
        dropdown_(static_cast<ZumbDropdown<int>*>(control())),
        options_(options),
        noted_(!note.isEmpty()),
        onChanged_([&container, func2](int value) {
          detach(setExpFsTarget(container, value, func2), "writing the jack's target");
        }) {
    setObjectName(key);
    dropdown_->setObjectName(QString(key) + "-dropdown");
    // The note is fixed at construction, so the dimming is set once; a row whose note should come
    // or go has to be made anew.
    if (noted_) setGroupOpacity(this, 0.5);
  }

  void showValue(int index, bool loading) {
    // Clamping makes the value match one of the items: with five options, a stored 9 shows the
    // entry at 4. Unlike the switch rows, this one keeps its callback while loading and relies on
    // `enabled` to refuse a pick.
    ZumbDropdownParams<int> params{.value = clampedIndex(options_, index),
                                   .onChanged = onChanged_,
                                   .width = 156,
                                   .enabled = !noted_ && !loading,
                                   .height = 40};
    for (std::size_t i = 0; i < options_.size(); ++i) params.items.push_back({options_[i], static_cast<int>(i)});
    dropdown_->set(std::move(params));
  }

 private:
  ZumbDropdown<int>* dropdown_;
  // A reference, not a copy: passing a temporary list would leave it dangling. The callers pass
  // the global label lists.
  const Labels& options_;
  bool noted_;
  std::function<void(int)> onChanged_;
};

namespace {

// What happens to Batt Only at power-on; only an Ember Crate has the switch.
class BattOnlyNote : public QWidget {
 public:
  // Made with its parent: it shows or hides itself at once.
  BattOnlyNote(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    QVBoxLayout* column = bareColumn(this);
    text_ = keyedText("batt-only-note", {}, kitLabelFont(12, 400), inkMutedOf);
    column->addWidget(text_);
    // The gap lies inside the note's own column, so it disappears together with the note when that
    // hides.
    column->addSpacing(6);
    const auto again = [this](const auto&) { refresh(); };
    bindProvider(this, container_, qorDeviceFamilyProvider, std::function<void(const DeviceModel&)>(again), false);
    bindProvider(this, container_, qorFeatureProvider(QorFeature::battOnlySaved),
                 std::function<void(const bool&)>(again), false);
    // Called once after both bindings and after `text_` exists, which refresh uses without a
    // check.
    refresh();
  }

 private:
  void refresh() {
    // Showing a widget that has no parent would open it as a window of its own, hence the parent
    // required by the constructor.
    setVisible(container_.read(qorDeviceFamilyProvider) == DeviceModel::emberCrate);
    text_->setText(container_.read(qorFeatureProvider(QorFeature::battOnlySaved))
                       ? "Saved: stays on after power-off. Charging is off while it is on."
                       : "The stock firmware turns it off at every power-on; the Ember Crate Qor keeps it.");
  }

  ProviderContainer& container_;
  KitText* text_;
};

}  // namespace

// ---- GlobalSettingsRows ----

GlobalSettingsRows::GlobalSettingsRows(ProviderContainer& container, GlobalSettings settings, QWidget* parent)
    : QWidget(parent), container_(container), settings_(std::move(settings)) {}

// An equal copy stops here, so a card may pass the settings as often as it likes without resetting
// the controls. The new copy must be stored before refresh, which reads `settings_` and not the
// argument.
void GlobalSettingsRows::setSettings(const GlobalSettings& settings) {
  if (settings == settings_) return;
  settings_ = settings;
  refresh();
}

bool GlobalSettingsRows::loading() const { return container_.read(presetLoadingProvider); }

// ---- SettingsLevelsRow ----

SettingsLevelsRow::SettingsLevelsRow(ProviderContainer& container, GlobalSettings settings, bool namEdition,
                                     QWidget* parent)
    : GlobalSettingsRows(container, std::move(settings), parent) {
  setObjectName("levels-row");
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // The knobs are placed by hand and the row has no layout, so the flag in the size policy is what
  // makes a surrounding layout ask heightForWidth().
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The order here must match the order of `values` in refresh, where knob, key and value are
  // paired by index alone.
  std::vector<std::pair<const char*, const char*>> levels{{"Input", "inputLevel"}, {"FX Rec", "fxRecLevel"}};
  if (!namEdition) {
    levels.emplace_back("BT Rec", "btRecLevel");
    levels.emplace_back("Monitor", "monitorLevel");
  }
  for (const auto& [label, key] : levels) {
    keys_.emplace_back(key);
    // Given this row as parent directly, because no layout adopts the knobs.
    auto* knob = new KnobControl({.min = kGlobalLevelRange.low,
                                  .max = kGlobalLevelRange.high,
                                  .step = 1,
                                  .label = label,
                                  .unit = QString(" dB"),
                                  .size = knobSize},
                                 this);
    knob->setObjectName(QString("level-") + key);
    knobs_.push_back(knob);
  }
  // The refresh this triggers is a virtual call from a constructor, so it reaches this class's
  // version and would not reach one derived further.
  follow(presetLoadingProvider);
}

void SettingsLevelsRow::refresh() {
  const bool enabled = !loading();
  // All four levels are listed even in the NAM edition; the loop runs over the knobs, so with two
  // of them the last two values are not used.
  const std::vector<int> values{settings_.inputLevel, settings_.fxRecLevel, settings_.btRecLevel,
                                settings_.monitorLevel};
  for (std::size_t i = 0; i < knobs_.size(); ++i) {
    // Starting from the knob's present parameters keeps the size that place() gave it; fresh
    // parameters would undo the shrinking.
    KnobControl::Params params = knobs_[i]->params();
    params.value = values[i];
    params.enabled = enabled;
    // The key is copied into the callback, as is the reference to the container, so neither hangs
    // on the row itself.
    params.onChanged = [&c = container_, key = keys_[i]](double v) {
      // Rounded rather than cut, so that 2.9999 becomes 3 and not 2.
      detach(setGlobalLevel(c, key, static_cast<int>(std::lround(v))), "writing a level");
    };
    knobs_[i]->setParams(std::move(params));
  }
}

double SettingsLevelsRow::knobSizeAt(int width) const {
  // The test for no knobs also guards the division by their number below.
  if (width >= spreadFrom || knobs_.empty()) return knobSize;
  // The widest knob at the full size: its dial and margins, or its label when that is wider (a
  // label does not grow with the dial, so the knob's width now tells it).
  int natural = knobSize + 2 * KnobControl::kMargin;
  for (KnobControl* knob : knobs_) natural = std::max(natural, knob->sizeHint().width());
  const double share = static_cast<double>(width) / static_cast<double>(knobs_.size());
  // The dial shrinks in proportion to the room. If the widest knob needs 90 px and four share 300
  // px, each gets 75 and the dial becomes 72 * 75 / 90 = 60.
  return natural <= share ? knobSize : knobSize * share / natural;
}

int SettingsLevelsRow::heightForWidth(int width) const {
  if (knobs_.empty()) return 2 * padding;
  const KnobControl* knob = knobs_.front();
  // The knob's height grows with its dial's edge alone.
  const int edge = static_cast<int>(std::lround(knobSizeAt(width)));
  // Takes the present dial out of the hint and puts the one for `width` in, so the answer does not
  // depend on how the knob stands now. With a hint of 100 at dial 72 and an edge of 60 it is 12 +
  // 100 - 72 + 60 = 100; once the knob has shrunk to 60 and hints 88, it is 100 again.
  return 2 * padding + knob->sizeHint().height() - static_cast<int>(std::lround(knob->params().size)) + edge;
}

QSize SettingsLevelsRow::sizeHint() const {
  int width = 0;
  for (KnobControl* knob : knobs_) width += knob->sizeHint().width();
  // At least the spread width is asked for, so the preferred height is that of the full dial.
  width = std::max(width, static_cast<int>(spreadFrom));
  return {width, heightForWidth(width)};
}

// Width 0 lets the row be squeezed freely. The height is then what remains with a dial of size 0:
// the padding and the rest of the knob.
QSize SettingsLevelsRow::minimumSizeHint() const { return {0, heightForWidth(0)}; }

// Knobs are positioned only on a resize; new values from refresh leave them where they are.
void SettingsLevelsRow::resizeEvent(QResizeEvent*) { place(); }

void SettingsLevelsRow::place() {
  const int w = width();
  const double size = knobSizeAt(w);
  // The sizes must be set before the hints are read below. `placedSize_` starts at the size the
  // knobs are made with, so a row that is wide from the start sets nothing here.
  if (size != placedSize_) {
    placedSize_ = size;
    for (KnobControl* knob : knobs_) {
      KnobControl::Params params = knob->params();
      params.size = size;
      knob->setParams(std::move(params));
    }
  }
  const int n = static_cast<int>(knobs_.size());
  if (w >= spreadFrom) {
    // Spread: the first at the left edge, the last at the right, equal space between them.
    int used = 0;
    for (KnobControl* knob : knobs_) used += knob->sizeHint().width();
    // With 500 px and four knobs of 90, 140 px are left for three gaps of about 46.7, and the
    // knobs start at 0, 137, 273 and 410, the last ending at 500. `x` stays fractional so that
    // rounding does not add up.
    const double between = n > 1 ? static_cast<double>(w - used) / (n - 1) : 0;
    // A single knob has no gaps to share out and is centred instead.
    double x = n > 1 ? 0 : (w - used) / 2.0;
    for (KnobControl* knob : knobs_) {
      const QSize hint = knob->sizeHint();
      knob->setGeometry(static_cast<int>(std::lround(x)), padding, hint.width(), hint.height());
      x += hint.width() + between;
    }
    return;
  }
  // An equal share each, the knob centred in it.
  const double share = static_cast<double>(w) / n;
  for (int i = 0; i < n; ++i) {
    const QSize hint = knobs_[static_cast<std::size_t>(i)]->sizeHint();
    // Capped at the share so that a knob does not reach into its neighbour's. With a share of 75
    // and a hint of 71 the second knob starts at 75 + 2 = 77.
    const int kw = std::min(hint.width(), static_cast<int>(share));
    const int x = static_cast<int>(std::lround(share * i + (share - kw) / 2));
    knobs_[static_cast<std::size_t>(i)]->setGeometry(x, padding, kw, hint.height());
  }
}

// ---- SettingsUsbRows ----

SettingsUsbRows::SettingsUsbRows(ProviderContainer& container, GlobalSettings settings, QWidget* parent)
    : GlobalSettingsRows(container, std::move(settings), parent) {
  setObjectName("usb-rows");
  QVBoxLayout* column = rowColumn(this);
  mode_ = new ZumbSegmented<int>({});
  mode_->setObjectName("usb-rec-segments");
  auto* rec = new QorRow({.label = "USB Rec", .control = mode_, .caption = "What the computer records"});
  rec->setObjectName("usb-rec-row");
  column->addWidget(rec);
  // Read from `settings_`, since the parameter was moved into the base. The same holds in the
  // other constructors here.
  reamp_ = new SwitchRow(container_, "Re-amp", "USB playback into the effects", "reamp", settings_.reamp);
  column->addWidget(reamp_);
  follow(presetLoadingProvider);
}

void SettingsUsbRows::refresh() {
  const bool loads = loading();
  // The nullptr becomes an empty callback while a preset loads; a new writer is made on the first
  // refresh after it.
  mode_->set(segmentsOf(kGlobalUsbRecording, settings_.mode, loads ? nullptr : writerOf(container_, "mode")));
  reamp_->showValue(settings_.reamp, loads);
}

// ---- SettingsReampRow ----

SettingsReampRow::SettingsReampRow(ProviderContainer& container, GlobalSettings settings, bool torvane2,
                                   QWidget* parent)
    : GlobalSettingsRows(container, std::move(settings), parent) {
  QVBoxLayout* column = rowColumn(this);
  // The flag changes only the caption, which is fixed from here on; the setting written is the
  // same on either pedal.
  reamp_ = new SwitchRow(container_, "Re-amp",
                         torvane2 ? "USB playback into the effects · OFF at power-on · while on, USB REC records WET"
                                  : "USB playback into the effects · OFF at power-on · ON: the guitar is not heard",
                         "reamp", settings_.reamp);
  column->addWidget(reamp_);
  follow(presetLoadingProvider);
}

void SettingsReampRow::refresh() { reamp_->showValue(settings_.reamp, loading()); }

// ---- SettingsExpFsRows ----

SettingsExpFsRows::SettingsExpFsRows(ProviderContainer& container, GlobalSettings settings, QWidget* extra,
                                     bool jackDrivesPedalA, QWidget* parent)
    : GlobalSettingsRows(container, std::move(settings), parent), pedalA_(jackDrivesPedalA) {
  setObjectName("exp-fs-rows");
  QVBoxLayout* column = rowColumn(this);
  type_ = new ZumbSegmented<int>({});
  type_->setObjectName("exp-fs-type-segments");
  auto* type = new QorRow({.label = "Type", .control = type_, .stackNarrow = true});
  type->setObjectName("exp-fs-type-row");
  column->addWidget(type);
  // The target rows get a host of their own, so they can be replaced without disturbing the type
  // row above or the extra row below.
  targets_ = new QWidget;
  rowColumn(targets_);
  column->addWidget(targets_);
  if (extra) column->addWidget(extra);
  // `builtType_` is still -1 at this point, so the refresh that follows builds the first target
  // rows.
  follow(presetLoadingProvider);
}

void SettingsExpFsRows::buildTargets(int type) {
  for (TargetRow* row : targetRows_) {
    // Hidden at once: a row going away must not take a pick (its menu closes with it).
    row->hide();
    // Deletion waits for the event loop, so a row is not destroyed while one of its own handlers
    // may still be running.
    row->deleteLater();
  }
  // Cleared at once, so that refresh does not address rows that are waiting to be deleted.
  targetRows_.clear();
  builtType_ = type;
  if (type == 0) {
    // This row, "fs-target" and "fs-func1" all write the first assignment; they differ in the
    // label list that gives the number its meaning.
    targetRows_.push_back(new TargetRow(container_, "Target", kGlobalExpTargets, "exp-target", false,
                                        pedalA_ ? "Not used: the jack drives pedal A" : QString()));
  } else if (type == 1) {
    targetRows_.push_back(new TargetRow(container_, "Target", kGlobalFootswitchFunctions, "fs-target", false, {}));
  } else {
    targetRows_.push_back(new TargetRow(container_, "Func 1", kGlobalFootswitchFunctions, "fs-func1", false, {}));
    targetRows_.push_back(new TargetRow(container_, "Func 2", kGlobalFootswitchFunctions, "fs-func2", true, {}));
  }
  // Laid out in the order they were pushed, which is also the order in which refresh gives them
  // their values.
  for (TargetRow* row : targetRows_) {
    targets_->layout()->addWidget(row);
    row->show();
  }
}

void SettingsExpFsRows::refresh() {
  const bool loads = loading();
  // Any type beyond the two single ones is taken as the dual one, as the summary takes it.
  const int type = settings_.expFsType == 0 || settings_.expFsType == 1 ? settings_.expFsType : 2;
  type_->set(segmentsOf(kGlobalJackTypes, settings_.expFsType, loads ? nullptr : writerOf(container_, "expFsType")));
  // Must come before the values are shown: buildTargets leaves at least one row for each type,
  // which is what makes `targetRows_[0]` valid. Rebuilding only on a change of type keeps a row,
  // and any menu it has open, when just a value changes.
  if (type != builtType_) buildTargets(type);
  targetRows_[0]->showValue(settings_.expFsTarget, loads);
  if (targetRows_.size() > 1) targetRows_[1]->showValue(settings_.expFsTarget2, loads);
}

// ---- SettingsStockBrightnessKnob ----

SettingsStockBrightnessKnob::SettingsStockBrightnessKnob(ProviderContainer& container, GlobalSettings settings,
                                                         QWidget* parent)
    : GlobalSettingsRows(container, std::move(settings), parent) {
  setObjectName("stock-brightness");
  QVBoxLayout* column = bareColumn(this);
  knob_ = new KnobControl({.min = kGlobalBrightnessPercent.low,
                           .max = kGlobalBrightnessPercent.high,
                           .step = 10,
                           .label = "Level",
                           .unit = QString("%"),
                           .size = knobSize});
  knob_->setObjectName("stock-brightness-knob");
  column->addWidget(knob_, 0, Qt::AlignHCenter);
  follow(presetLoadingProvider);
  // The family decides how the stored number is counted, so a pedal recognised later must refresh
  // the knob too. Each follow refreshes at once, so the construction does so twice.
  follow(qorDeviceFamilyProvider);
}

bool SettingsStockBrightnessKnob::steps() const {
  return container_.read(qorDeviceFamilyProvider) == DeviceModel::emberCrate;
}

void SettingsStockBrightnessKnob::refresh() {
  // One reading serves both ways: the number is decoded for display and a turn is encoded with the
  // same counting. A change of family makes a new callback through refresh.
  const bool counted = steps();
  KnobControl::Params params = knob_->params();
  params.value = shownStockBrightness(settings_.backlight, counted);
  params.enabled = !loading();
  params.onChanged = [&c = container_, counted](double v) {
    detach(writeStockBrightness(c, static_cast<int>(std::lround(v)), counted), "writing the screen brightness");
  };
  knob_->setParams(std::move(params));
}

// ---- SettingsPowerRows ----

SettingsPowerRows::SettingsPowerRows(ProviderContainer& container, GlobalSettings settings, bool emberCrate,
                                     QWidget* parent)
    : GlobalSettingsRows(container, std::move(settings), parent) {
  setObjectName("power-rows");
  QVBoxLayout* column = rowColumn(this);
  confirm_ = new SwitchRow(container_, emberCrate ? "Confirm" : "Power-on confirm", {}, "powerConfirm",
                           settings_.powerConfirm);
  column->addWidget(confirm_);
  // On other pedals `battOnly_` keeps its null from the header, and refresh tests for it.
  if (emberCrate) {
    battOnly_ = new SwitchRow(container_, "Batt Only", {}, "battOnly", settings_.battOnly);
    column->addWidget(battOnly_);
    // `emberCrate` is fixed for the life of these rows, whereas the note follows the device family
    // and hides itself if that changes.
    column->addWidget(new BattOnlyNote(container_, this));
  }
  follow(presetLoadingProvider);
}

void SettingsPowerRows::refresh() {
  const bool loads = loading();
  confirm_->showValue(settings_.powerConfirm, loads);
  if (battOnly_) battOnly_->showValue(settings_.battOnly, loads);
}

// ---- SettingsReading ----

SettingsReading::SettingsReading(QWidget* parent) : QWidget(parent) {
  setObjectName("settings-reading");
  QVBoxLayout* column = bareColumn(this);
  column->addSpacing(10);
  column->addWidget(keyedText("settings-reading-text", "Reading settings…", kitLabelFont(13, 400), inkMutedOf));
  column->addSpacing(10);
}

}  // namespace zumbralo
