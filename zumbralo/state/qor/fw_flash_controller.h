// The one state holder of firmware flashing: which pedal family is flashed and which firmware
// it last ran, the image loaded from a file or the family's release feed, what the USB cable
// probe found while the app is not connected, and the flash itself: it finds the pedal's USB
// MIDI port, switches a pedal still in normal mode to update mode, hands the image to the
// uploader and reports progress, success, cancellation and failure in words for the firmware
// update dialog. It never talks through the device service: each probe and each attempt of a
// flash opens the flasher's own MIDI link and closes it again. Every wait runs on the Clock.
//
// The controller also records, per pedal model, the firmware a connected pedal runs, so that
// the dialog can name it while no pedal is connected (fwInstalledRecorderProvider).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QCoroTask>
#include <QUrl>

#include "zumbralo/model/device_model.h"
#include "zumbralo/platform/web_fetch.h"
#include "zumbralo/qor/flash/fw_image.h"
#include "zumbralo/qor/flash/fw_source.h"
#include "zumbralo/qor/flash/fw_uploader.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class FwMidiLink;

enum class FwPhase { idle, loading, ready, waitingPedal, flashing, done, failed, cancelled };

struct FwFlashState {
  FwPhase phase = FwPhase::idle;
  DeviceModel family = DeviceModel::unknown;
  FwInstalled installed = FwInstalledUnknown{};
  // Shared, never changed once loaded: the state is copied at every progress report.
  std::shared_ptr<const FwImage> image{};
  std::optional<FwRelease> release{};
  std::optional<std::string> sourceLabel{};
  FwVersionCheck check = FwVersionCheck::unknown;
  std::optional<std::string> message{};
  bool isError = false;
  std::optional<FwProgress> progress{};
  std::optional<std::string> statsSummary{};
  // Diagnostic lines, at most logLimit of them; the dialog does not show them.
  std::vector<std::string> log{};
  bool nothingWritten = false;
  bool probing = false;
  std::optional<std::string> onCable{};
  std::optional<DeviceModel> detected{};
  bool driverHint = false;

  static constexpr std::size_t logLimit = 200;

  // A probe runs, or an image loads, a flash waits for the pedal or flashes.
  bool busy() const;
  bool operator==(const FwFlashState&) const = default;
};

// An open flasher's link, its closing and the port's name for log lines.
struct FwLinkHandle {
  std::shared_ptr<FwMidiLink> link;
  std::function<QCoro::Task<void>()> close;
  std::string port;
};

using FwLinkOpener = std::function<QCoro::Task<std::optional<FwLinkHandle>>(std::string pedal)>;
using FwPortsFunction = std::function<QCoro::Task<std::vector<std::string>>(std::string pedal)>;
using FwDriverCheckFunction = std::function<QCoro::Task<bool>(DeviceModel family)>;

// Where the firmware last seen on each pedal model is kept ("fw_last_installed_" + model): the
// appearance preferences, which lie a tier above and which the application's entry puts here.
class FwInstalledPrefs {
 public:
  virtual ~FwInstalledPrefs() = default;
  virtual std::optional<std::string> fwLastInstalled(DeviceModel model) const = 0;
  // Writes only a label that differs from the current one.
  virtual void setFwLastInstalled(DeviceModel model, const std::string& label) = 0;
};

class FwFlashNotifier : public Notifier<FwFlashState> {
 public:
  FwFlashState build(Ref& ref) override;

  // Prepares for a newly opened dialog: a fresh state for the family (by default the one in
  // effect), the driver check, and a cable probe when the app is not connected. Does nothing
  // while busy, so a flash or load in progress survives reopening the dialog.
  void open(std::optional<DeviceModel> family = std::nullopt);
  QCoro::Task<void> probeCable();
  QCoro::Task<void> loadFile(std::string name, Bytes bytes);
  // The newest release of the family; `normal` asks for the normal edition when the pedal runs
  // the NAM edition.
  QCoro::Task<void> loadLatest(bool normal = false);
  // `seenNormal`: the app was connected to the pedal in normal mode just before.
  QCoro::Task<void> flash(bool seenNormal);
  void cancel();
  void setFamily(DeviceModel family);
  bool installedIsNam() const;

 private:
  FwInstalled installedOf(DeviceModel family);
  FwVersionCheck checkOf(const FwFlashState& state, const FwInstalled& installed) const;
  void refreshInstalled();
  void startDriverCheck(DeviceModel family);
  QCoro::Task<void> checkDriver(DeviceModel family);
  QCoro::Task<void> afterProbe();
  QCoro::Task<void> probeCableWork();
  QCoro::Task<std::optional<std::string>> otherPedal(DeviceModel family);
  QUrl feedUrl(DeviceModel family, bool nam);
  QCoro::Task<std::vector<FwRelease>> feed(DeviceModel family, bool nam);
  QCoro::Task<void> loadFileWork(std::string name, Bytes bytes);
  QCoro::Task<void> loadLatestWork(bool normal);
  QCoro::Task<void> flashWork(bool seenNormal);
  void update(const std::function<void(FwFlashState&)>& change);
  void log(FwFlashState& state, std::string line);
  void storeInstalled(DeviceModel family, const std::string& label);

  std::shared_ptr<Clock> clock_;
  FwUploader* uploading_ = nullptr;
  bool cancelRequested_ = false;
  bool seenNormalOnCable_ = false;
  std::optional<Completer<void>> pendingProbe_;
};

// "Cinder Vane", "Ember Crate", "Torvane 2"; "" for `unknown`.
std::string fwPedalName(DeviceModel family);
// None or "" unknown, "stock" the stock firmware, any other text Qor with that label.
FwInstalled fwInstalledFromPref(const std::optional<std::string>& stored);
// Not Qor: stock; Qor without a label or with an empty one: unknown; else Qor with the label.
FwInstalled fwInstalledOfCaps(bool isQor, const std::optional<std::string>& label);
// "NAM" + the version label on the NAM edition, the version label otherwise; none without info.
std::optional<std::string> fwInstalledLabel(const std::optional<QorInfo>& info);
// "NAM Qor 0.9.6" for a NAM version, else "Ember Crate Qor 1.5".
std::string qorLabel(DeviceModel family, const std::string& version);
std::string fwSilentPedalText(const std::string& pedal);
// An upload that ended with answers taken for frames they did not name: `unmatched` of the
// `answers` it took.
std::string fwUnmatchedAnswersText(int unmatched, int answers);
// The USB link lost while the image was sent, after `framesDone` of `total` frames.
std::string fwLinkLostText(const std::string& pedal, std::size_t framesDone, std::size_t total);
// Two Qor firmwares with equal labels, or any two of the same kind.
bool fwSameInstalled(const FwInstalled& a, const FwInstalled& b);

extern const NotifierProvider<FwFlashNotifier> fwFlashProvider;
// The flasher's own MIDI link for a pedal name (FwMidiLink::open over the app's MIDI clients);
// none when no port matches.
extern const Provider<FwLinkOpener> fwLinkOpenerProvider;
extern const Provider<FwPortsFunction> fwPortsProvider;
extern const Provider<FwDriverCheckFunction> fwDriverCheckProvider;
extern const Provider<BytesFetcher> fwBytesFetcherProvider;
extern const Provider<TextFetcher> fwFeedFetcherProvider;
// In memory for the run unless the application's entry gives the appearance preferences.
extern const Provider<std::shared_ptr<FwInstalledPrefs>> fwInstalledPrefsProvider;
// While watched, stores the firmware of the connected pedal (not a virtual one) as its model's
// "fw_last_installed_" preference whenever the capabilities or the family in effect change.
extern const Provider<std::monostate> fwInstalledRecorderProvider;

}  // namespace zumbralo
