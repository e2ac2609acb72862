/*
 * Derives what the toolbar, its banner and its dialogs show from readings, capabilities and
 * session flags. Most of it is plain functions from inputs to text, sizes or item flags. The
 * providers combine other providers, and closeQorDspBanner writes the two marks that the banner's
 * provider reads back. Texts that depend on the pedal take its kind or family as an argument, so
 * the same rules serve each model.
 */
#include "zumbralo/state/qor/qor_toolbar_rules.h"

#include <algorithm>
#include <cstdio>

#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/qor_app_version.h"
#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {

namespace {

// Both conditions matter to the callers: they dereference percent right after this check, so a
// flagged reading without a percent must not pass.
bool validReading(const QorDspLoad& load) { return (load.flags & 0x01) != 0 && load.percent.has_value(); }

bool holds(const std::vector<QorKind>& kinds, QorKind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The stock limits in characters. The hints below quote them, and the two code functions supply
// the operation numbers shown beside them.
int stockNameLength(QorKind kind) { return kind == QorKind::ir ? 10 : 15; }
const char* longRenameCode(QorKind kind) { return kind == QorKind::ir ? "28" : "29"; }
const char* stockRenameCode(QorKind kind) { return kind == QorKind::ir ? "22" : "26"; }

// The pitch models the virtual pedals bring, as the pitch models asset names them.
constexpr const char* kPitchModels = "Drop, Rise, Octave Down, Octave Up, Harmony, Wide Detune, Poly Octave";

}  // namespace

// ---- DSP load ----

std::string qorLoadText(const std::optional<QorDspLoad>& load) {
  if (!load || !validReading(*load)) return "--%";
  return std::to_string(*load->percent) + "%";
}

// Dim wins over hot: a reading that is invalid or no longer live stays dim even at 95 %. For a
// live one, 84 without the 0x04 flag is normal, while 85, or any percent with that flag, is hot.
QorLoadInk qorLoadInk(const std::optional<QorDspLoad>& load) {
  if (!load || !validReading(*load) || !load->live()) return QorLoadInk::dim;
  if ((load->flags & 0x04) != 0 || *load->percent >= 85) return QorLoadInk::hot;
  return QorLoadInk::normal;
}

bool qorLoadVisible(const QorState& state, const std::optional<QorDspLoad>& load) {
  return load.has_value() && state.caps && qorSupportsDspLoad(state.caps->info);
}

// Scales in proportion to the font: 12 gives 34 and 18 gives 51.
double qorLoadNumberWidth(double fontSize) { return fontSize * 34 / 12; }

std::string qorDspWarnText(std::optional<int> percent) {
  std::string text = "The pedal's processor is over 85 % of its power";
  if (percent) text += " (now " + std::to_string(*percent) + " %)";
  return text +
         ". Close to 90 % the sound can drop out and the pedal can stop answering the app. Switch off a block, pick "
         "lighter models or Global EQ off, or change the preset.";
}

// Reduces the whole flag set to one bool, so a change to another session flag leaves this value as
// it was.
const Provider<bool> qorDspWarnSessionClosedProvider("qorDspWarnSessionClosedProvider", [](Ref& ref) {
  return ref.select(qorSessionFlagsProvider,
                    [](const std::set<std::string>& flags) { return flags.contains(kQorDspWarnClosedFlag); });
});

const Provider<bool> qorDspBannerShownProvider("qorDspBannerShownProvider", [](Ref& ref) {
  return ref.watch(qorDspWarnProvider) && !ref.watch(qorDspWarnClosedProvider) &&
         !ref.watch(qorDspWarnSessionClosedProvider);
});

// Sets both marks that qorDspBannerShownProvider checks; either one hides the banner. The flag
// name has to stay the one that qorDspWarnSessionClosedProvider looks up.
void closeQorDspBanner(ProviderContainer& container) {
  container.set(qorDspWarnClosedProvider, true);
  qorSetSessionFlag(container, kQorDspWarnClosedFlag);
}

// ---- battery ----

const Provider<std::optional<QorBattery>> qorBatteryShownProvider(
    "qorBatteryShownProvider", [](Ref& ref) -> std::optional<QorBattery> {
      if (!ref.watch(qorFeatureProvider(QorFeature::battery))) return std::nullopt;
      std::optional<QorBattery> reading = ref.watch(qorBatteryProvider);
      // A reading whose look is hidden is treated like no reading, so a widget needs to test only
      // the optional.
      if (!reading || reading->look() == QorBatteryLook::hidden) return std::nullopt;
      return reading;
    });

double qorBatteryTipLeft(double anchorX, double windowWidth) {
  // Centres the tip on the anchor and keeps 8 free at the edges: anchor 400 in a window of 1000
  // gives 270, anchor 50 gives 8. In a window of 200 the upper bound would be -68; raising it to 8
  // keeps it from falling below the lower one, which std::clamp does not allow.
  return std::clamp(anchorX - kQorBatteryTipWidth / 2, 8.0, std::max(8.0, windowWidth - kQorBatteryTipWidth - 8));
}

// ---- idle connect ----

std::string QorIdleConnectState::hint() const {
  // The order is the priority: a progress text replaces the reconnect line, which replaces the
  // search line, and the cable advice remains when nothing is running.
  if (progress) return *progress;
  if (reconnecting) return "Reconnecting…";
  if (autoConnecting) return "Looking for " + *autoConnecting + "…";
  return "USB recommended · Bluetooth also works (Chrome / Edge)";
}

const Provider<QorIdleConnectState> qorIdleConnectStateProvider("qorIdleConnectStateProvider", [](Ref& ref) {
  return QorIdleConnectState{.reconnecting = ref.watch(reconnectingProvider),
                             .progress = ref.watch(connectProgressProvider),
                             .autoConnecting = ref.watch(autoConnectingProvider)};
});

// ---- toolbar ----

QorToolbarItems qorToolbarItems(const QorToolbarInputs& in) {
  // Items start switched off and are turned on one by one. The demo and no-poll badges do not
  // depend on the pedal being recognised.
  QorToolbarItems items;
  if (in.demo) items.demoBadge = "DEMO · " + label(*in.demo);
  items.noPollBadge = in.noPoll;
  const bool qor = in.state.isQor();
  items.spinner = in.state.probing;
  // The badge and the chips wait for the probe to end, whereas slots below depends only on isQor()
  // and can stand beside the spinner.
  if (!in.state.probing && qor) {
    items.qorBadge = in.namMode ? "NAM QOR" : "QOR";
    items.chips = true;
    items.tempoChip = in.showTempoChip;
  }
  items.slots = qor;
  items.namUserIrs = qor && in.namMode && in.namIr;
  return items;
}

// ---- slots dialog ----

std::string qorSlotsTitle(const std::vector<QorKind>& kinds, DeviceModel family) {
  // Without clone slots the family makes no difference to the title.
  if (!holds(kinds, QorKind::clone)) return "User IR slots";
  return family == DeviceModel::emberCrate ? "User IR & Sound Snare slots" : "User IR & Clone slots";
}

std::string qorSlotsDescription(const std::optional<QorCapabilities>& caps, const std::vector<QorKind>& kinds) {
  if (!caps) return "Not probed yet.";
  const std::string files = holds(kinds, QorKind::clone)
                                ? "IR: .wav or raw .bin · Clone: .nam (WaveNet / A2) or .clo"
                                : "IR: .wav or raw .bin (512 taps, 44.1 kHz; the pedal resamples it)";
  return "Names up to " + std::to_string(caps->longNameMax()) +
         " characters (Helvaran Manager / stock apps see the first 15). " + files + ". Every write is read back.";
}

std::string qorSlotColumnTitle(QorKind kind, int count, DeviceModel family) {
  // Numbering shown to the user starts at 1, so a count of 10 reads "1–10".
  const std::string range = " 1–" + std::to_string(count);
  if (kind == QorKind::ir) return "User IR (cab)" + range;
  return (family == DeviceModel::emberCrate ? "Sound Snare" : "User Profile (Clone)") + range;
}

std::string qorLoadNameHint(QorKind kind, bool longNames) {
  const std::string stock = std::to_string(stockNameLength(kind));
  if (!longNames) return "Stock firmware: " + stock + " characters.";
  return "Up to " + stock + " characters: one stock upload. Longer: stock upload (first 15) + 11 " +
         longRenameCode(kind) + " long name.";
}

std::optional<std::string> qorRenameNameHint(QorKind kind, bool longNames) {
  // Without long names there is only the one stock rename, so there is no choice to explain.
  if (!longNames) return std::nullopt;
  return "≤ " + std::to_string(stockNameLength(kind)) + " characters: stock rename 11 " + stockRenameCode(kind) +
         "; longer: 11 " + longRenameCode(kind) + ".";
}

std::string qorNameCandidate(const std::string& text) {
  // The font filter runs before the trimming, so spaces at the ends of the filtered text are
  // removed too.
  const std::string font = QorProtocol::fontName(text);
  const std::size_t first = font.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const std::size_t last = font.find_last_not_of(' ');
  // The end is inclusive, hence the + 1: for "  Lead 2 " first is 2 and last is 7, which gives the
  // 6 characters "Lead 2".
  return font.substr(first, last - first + 1);
}

// ---- demo ----

const std::vector<QorMockVariant>& qorOfferedDemoVariants() {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const std::vector<QorMockVariant> offered{QorMockVariant::qor15,           QorMockVariant::stock,
                                                   QorMockVariant::emberCrateStock, QorMockVariant::emberCrateQor15,
                                                   QorMockVariant::torvane2Stock,   QorMockVariant::torvane2Qor15};
  return offered;
}

std::string demoVariantHint(QorMockVariant variant) {
  // Shared by the three qor15 hints. It starts with a space because it is joined straight after "7
  // FX2" or "7 MOD".
  const std::string pitch = std::string(" pitch pedals (") + kPitchModels + ") with ready-made sounds";
  switch (variant) {
    case QorMockVariant::qor15:
      return "Everything of the QOR on a virtual Cinder Vane: 10 IR + 10 Clone slots, the QOR effects, scenes, MIDI "
             "maps and pedals, 7 FX2" +
             pitch +
             ", Bluetooth MIDI low latency (Settings → MIDI), the tap tempo from the 3rd tap, the tuner in the app, the "
             "battery next to the USB / BT sign, 4 named Global EQ slots and the Home layout (Settings → Display).";
    case QorMockVariant::stock:
      return "The original firmware: 5 + 5 slots, stock name limits, the QOR hint.";
    case QorMockVariant::emberCrateStock:
      return "A Helvaran Ember Crate with its own firmware: the whole model library, tempo Sync and Trail, the "
             "footswitch groups (max 3 blocks each, one group per block), 5 + 5 slots.";
    case QorMockVariant::emberCrateQor15:
      return "Everything of the QOR on a virtual Ember Crate: 10 IR + 10 Sound Snare slots, the QOR effects, themes, "
             "scenes, MIDI maps and pedals, 7 MOD" +
             pitch +
             ", Bluetooth MIDI low latency (Settings → MIDI), the tap tempo from the 3rd tap, the tuner in the app, the "
             "battery next to the USB / BT sign, 4 named Global EQ slots and the Home layout (Settings → Display).";
    case QorMockVariant::torvane2Stock:
      return "A Helvaran Torvane 2 headphone amp with its own firmware: the Cinder Vane models, its own cab list, one "
             "bank of 50 presets, 5 + 5 slots.";
    case QorMockVariant::torvane2Qor15:
      return "Everything of the QOR on a virtual Torvane 2: 10 IR + 10 NAM slots, the QOR effects, scenes, MIDI maps "
             "and pedals, 7 FX2" +
             pitch +
             ", Bluetooth MIDI low latency (Settings → MIDI), the tap tempo from the 3rd tap, the tuner in the app, the "
             "battery next to the USB / BT sign and 4 named Global EQ slots.";
    default:
      return {};
  }
}

}  // namespace zumbralo
