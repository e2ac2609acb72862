// What the custom firmware's toolbar and its pieces show, as plain rules over the app state: the
// DSP-load chip's text, ink and presence, the overload banner's text and its "closed for this
// run" switch, the battery reading worth showing and where its tooltip stands, the idle connect
// hint, which toolbar items stand, and the demo dialog's hints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zumbralo/model/device_model.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/demo/qor_mock_variant.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {

// ---- DSP load ----

enum class QorLoadInk { dim, normal, hot };

// "72%" for a valid reading with a percent, else "--%".
std::string qorLoadText(const std::optional<QorDspLoad>& load);
QorLoadInk qorLoadInk(const std::optional<QorDspLoad>& load);
// A reading exists and the pedal's info announces the DSP-load reading.
bool qorLoadVisible(const QorState& state, const std::optional<QorDspLoad>& load);
// The width of the chip's number box at a font size (34 at 12).
double qorLoadNumberWidth(double fontSize);
// The overload banner's sentence, with "(now 88 %)" when a percent is known.
std::string qorDspWarnText(std::optional<int> percent);

// The user closed the overload banner in this run: the run's session switch, read through here.
extern const Provider<bool> qorDspWarnSessionClosedProvider;
// Whether the banner stands: the warning is on and neither the episode nor the run closed it.
extern const Provider<bool> qorDspBannerShownProvider;
// Closes the banner for this episode and for the rest of the run.
void closeQorDspBanner(ProviderContainer& container);

// ---- battery ----

// The last battery reading while the pedal has the battery feature and the reading shows one.
extern const Provider<std::optional<QorBattery>> qorBatteryShownProvider;
// The battery tooltip's width and its left edge for an anchor x in a window of that width.
inline constexpr double kQorBatteryTipWidth = 260;
double qorBatteryTipLeft(double anchorX, double windowWidth);

// ---- idle connect ----

struct QorIdleConnectState {
  bool reconnecting = false;
  std::optional<std::string> progress;
  std::optional<std::string> autoConnecting;

  // A reconnect or a connect is running; an auto-connect alone is not.
  bool busy() const { return reconnecting || progress.has_value(); }
  std::string hint() const;
};
extern const Provider<QorIdleConnectState> qorIdleConnectStateProvider;

// ---- toolbar ----

struct QorToolbarItems {
  std::optional<std::string> demoBadge;  // "DEMO · Qor 1.5"
  bool noPollBadge = false;
  bool spinner = false;
  std::optional<std::string> qorBadge;  // "QOR", "NAM QOR"
  bool chips = false;                   // stomp and DSP-load chips
  bool tempoChip = false;
  bool slots = false;
  bool namUserIrs = false;

  bool operator==(const QorToolbarItems&) const = default;
};

struct QorToolbarInputs {
  QorState state{};
  std::optional<QorMockVariant> demo{};
  bool noPoll = false;
  bool namMode = false;
  bool namIr = false;
  bool showTempoChip = true;
};
QorToolbarItems qorToolbarItems(const QorToolbarInputs& in);

// ---- slots dialog ----

// "User IR & Clone slots", "User IR & Sound Snare slots" (Ember Crate), "User IR slots".
std::string qorSlotsTitle(const std::vector<QorKind>& kinds, DeviceModel family);
// "Not probed yet." without capabilities, else the name limit, the file kinds and the read-back.
std::string qorSlotsDescription(const std::optional<QorCapabilities>& caps, const std::vector<QorKind>& kinds);
// "User IR (cab) 1–10", "Sound Snare 1–10", "User Profile (Clone) 1–10".
std::string qorSlotColumnTitle(QorKind kind, int count, DeviceModel family);
// The name dialog's hints for a load and for a rename (none for a rename without long names).
std::string qorLoadNameHint(QorKind kind, bool longNames);
std::optional<std::string> qorRenameNameHint(QorKind kind, bool longNames);
// The name as the pedal would keep it: its font's characters, trimmed.
std::string qorNameCandidate(const std::string& text);

// ---- demo ----

// The virtual pedals the about and demo dialogs offer, in this order.
const std::vector<QorMockVariant>& qorOfferedDemoVariants();
// What an offered virtual pedal can do; empty for the others.
std::string demoVariantHint(QorMockVariant variant);

}  // namespace zumbralo
