// The virtual Qor pedal of demo mode: an in-memory pedal that speaks the custom firmware's app
// messages as a QorWire, so that sessions, operation batches and the controller run against it
// as against real hardware. It keeps what the firmware stores (slot names and data, preset
// records, scenes and expression-pedal assignments per preset, the preset order, settings),
// answers reads, applies writes with the firmware's status codes, and sends acknowledgements,
// commit notices and pushes after the firmware's delays, each by a one-shot timer on the
// project's Clock. One fault can be injected: a disturbed slot upload.
//
// A variant builder makes one (`create(QorMockVariant::qor15, clock)`); the demo-mode providers
// own it and close it when they drop it. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/demo/stock_engine_services.h"
#include "zumbralo/qor/demo/nam_mock_store.h"
#include "zumbralo/qor/midi/qor_midi_builtin.h"
#include "zumbralo/qor/midi/qor_midi_monitor.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/qor/midi/qor_pedal_assign.h"
#include "zumbralo/model/qor/qor_tempo_sync.h"
#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/qor/qor_scenes.h"
#include "zumbralo/qor/qor_tempo.h"
#include "zumbralo/qor/qor_tuner.h"
#include "zumbralo/qor/qor_wire.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

enum class QorMockVariant;
class MockQorPedal;
std::shared_ptr<MockQorPedal> create(QorMockVariant variant, std::shared_ptr<Clock> clock);

// How a pedal's battery voltage reads as a level: the thresholds while running on the battery
// and while charging, the empty voltage, and whether the level is reported while charging.
struct QorBatteryModel {
  std::vector<int> levels;
  std::vector<int> chargingLevels;
  int emptyMv = 0;
  bool levelWhileCharging = false;

  static QorBatteryModel standard();
  static QorBatteryModel torvane2();
  static QorBatteryModel emberCrate();

  // The voltage shown for a level: just above its threshold, or just below empty for level 0.
  int mvForLevel(int level) const;
  // How many thresholds of the list in use the voltage reaches.
  int levelOf(int mv, bool charging) const;
  // The battery reading the pedal sends for that voltage and charge.
  QorBattery reply(int mv, QorCharge charge) const;

  bool operator==(const QorBatteryModel&) const = default;
};

// The string the virtual tuner plays t ms after it was opened (a 30-second script); nothing in
// the pauses between strings.
struct QorMockTunerSignal {
  double cents = 0;
  int note = 0;
  int octave = 0;
};
std::optional<QorMockTunerSignal> qorMockTunerSignal(std::int64_t t);

// Main and co-processor load of the n-th DSP-load read.
using QorLoadCurve = std::function<std::pair<double, double>(int n)>;

class MockQorPedal final : public QorWire {
 public:
  static constexpr Millis kReplyDelay{4};
  static constexpr int kSlots = 10;
  static constexpr int kPresets = 50;

  // `info` none: a pedal that does not answer the info read (stock firmware or the oldest Qor
  // build). `longNames`: the pedal stores long slot names.
  explicit MockQorPedal(std::shared_ptr<Clock> clock, std::optional<QorInfo> info = std::nullopt,
                        bool longNames = true);
  ~MockQorPedal() override;
  MockQorPedal(const MockQorPedal&) = delete;
  MockQorPedal& operator=(const MockQorPedal&) = delete;

  // ---- the wire ----

  Broadcast<Bytes>& messages() override { return messages_; }
  // Takes the frame in at once; replies, acknowledgements and pushes follow by timers. A frame
  // that is not one the app builds is ignored.
  QCoro::Task<void> sendFrame(std::string frame) override;
  bool isMock() const override { return true; }

  // Nothing is delivered afterwards, not even by timers that are already running.
  void close();
  bool isClosed() const { return closed_; }
  // Forgets that the modified push was sent (after a stock preset select or save).
  void clearModified() { modified_ = false; }
  // The host sent the stock factory reset; the pedal keeps its stored state.
  void hostFactoryReset() {}

  // Milliseconds since the pedal was made, read from the clock; the time of every time stamp
  // of the pedal. Replaceable.
  std::function<std::int64_t()> clock;

  // ---- builders, one per firmware (see QorMockVariant) ----

  using Ptr = std::shared_ptr<MockQorPedal>;
  static Ptr stock(std::shared_ptr<Clock> clock);
  static Ptr qor04(std::shared_ptr<Clock> clock);
  static Ptr qor05(std::shared_ptr<Clock> clock);
  static Ptr qor06(std::shared_ptr<Clock> clock);
  static Ptr qor061(std::shared_ptr<Clock> clock);
  static Ptr qor07(std::shared_ptr<Clock> clock);
  static Ptr qor08(std::shared_ptr<Clock> clock);
  static Ptr qor081(std::shared_ptr<Clock> clock);
  static Ptr qor082(std::shared_ptr<Clock> clock);
  static Ptr qor0821(std::shared_ptr<Clock> clock);
  static Ptr qor0821Chorus(std::shared_ptr<Clock> clock);
  static Ptr qor0822(std::shared_ptr<Clock> clock);
  static Ptr qor0823(std::shared_ptr<Clock> clock);
  static Ptr qor09(std::shared_ptr<Clock> clock);
  static Ptr qor092(std::shared_ptr<Clock> clock);
  static Ptr qor094(std::shared_ptr<Clock> clock);
  static Ptr qor096(std::shared_ptr<Clock> clock);
  static Ptr qor097(std::shared_ptr<Clock> clock);
  static Ptr qor098(std::shared_ptr<Clock> clock);
  static Ptr qor0981(std::shared_ptr<Clock> clock);
  static Ptr qor099(std::shared_ptr<Clock> clock);
  static Ptr qor0991(std::shared_ptr<Clock> clock);
  static Ptr qor10(std::shared_ptr<Clock> clock);
  static Ptr qor102(std::shared_ptr<Clock> clock);
  static Ptr qor104(std::shared_ptr<Clock> clock);
  static Ptr qor11(std::shared_ptr<Clock> clock);
  static Ptr qor111(std::shared_ptr<Clock> clock);
  static Ptr qor116(std::shared_ptr<Clock> clock);
  static Ptr qor12(std::shared_ptr<Clock> clock);
  static Ptr qor15(std::shared_ptr<Clock> clock);
  static Ptr emberCrateQor02(std::shared_ptr<Clock> clock);
  static Ptr emberCrateQor06(std::shared_ptr<Clock> clock);
  static Ptr emberCrateQor061(std::shared_ptr<Clock> clock);
  static Ptr emberCrateQor099(std::shared_ptr<Clock> clock);
  static Ptr emberCrateQor0991(std::shared_ptr<Clock> clock);
  static Ptr emberCrateQor10(std::shared_ptr<Clock> clock);
  static Ptr emberCrateQor102(std::shared_ptr<Clock> clock);
  static Ptr emberCrateQor104(std::shared_ptr<Clock> clock);
  static Ptr emberCrateQor11(std::shared_ptr<Clock> clock);
  static Ptr emberCrateQor111(std::shared_ptr<Clock> clock);
  static Ptr emberCrateQor112(std::shared_ptr<Clock> clock);
  static Ptr emberCrateQor116(std::shared_ptr<Clock> clock);
  static Ptr emberCrateQor12(std::shared_ptr<Clock> clock);
  static Ptr emberCrateQor15(std::shared_ptr<Clock> clock);
  static Ptr torvane2Qor02(std::shared_ptr<Clock> clock);
  static Ptr torvane2Qor05(std::shared_ptr<Clock> clock);
  static Ptr torvane2Qor08(std::shared_ptr<Clock> clock);
  static Ptr torvane2Qor0991(std::shared_ptr<Clock> clock);
  static Ptr torvane2Qor10(std::shared_ptr<Clock> clock);
  static Ptr torvane2Qor102(std::shared_ptr<Clock> clock);
  static Ptr torvane2Qor104(std::shared_ptr<Clock> clock);
  static Ptr torvane2Qor111(std::shared_ptr<Clock> clock);
  static Ptr torvane2Qor12(std::shared_ptr<Clock> clock);
  static Ptr torvane2Qor15(std::shared_ptr<Clock> clock);
  // The NAM edition: `fx` the delay and reverb blocks, `ir` the user IR slots.
  static Ptr namQor(std::shared_ptr<Clock> clock, bool fx = false, bool ir = false,
                    NamMockImage image = NamMockImage::m1l);
  static Ptr namQor096(std::shared_ptr<Clock> clock);
  static Ptr namQor097(std::shared_ptr<Clock> clock);
  static Ptr namQor100(std::shared_ptr<Clock> clock);
  static Ptr namQorShed(std::shared_ptr<Clock> clock);

  // The home-layout setting 40 = 0 listed before the family setting 126, which stays last.
  MockQorPedal& withHomeLayout();

  // ---- capabilities of the simulated firmware (all false without an info) ----

  bool presetOrder() const { return hasCaps(0x10000); }
  bool eqModels() const { return hasCaps(0x20000); }
  bool fxModels() const { return hasCaps(0x80000); }
  bool otherPedalModels() const { return hasCaps(0x100000); }
  bool chorusStereo() const { return hasCaps(0x800000) || (isEmberCrate() && hasCaps2(0x200)); }
  bool ecDelays() const { return !isEmberCrate() && hasCaps(0x80000000); }
  bool cvFxModels() const { return isEmberCrate() && hasCaps(0x80000000); }
  bool ecFreeze() const { return hasCaps2(0x10); }
  bool ecXknobs() const { return hasCaps2(0x20); }
  bool pitchModels() const { return hasCaps2(0x8000); }
  bool backupReadBack() const;
  bool scenes() const;
  bool sceneOnOff() const { return scenes() && hasCaps2(0x8); }
  bool midiV2() const { return qorSupportsMidiMaps(info_); }
  bool midiPedals() const { return qorSupportsMidiPedals(info_); }
  bool tempoV2() const { return qorSupportsTempoV2(info_); }
  bool tempoV3() const { return qorSupportsTempoV3(info_); }
  bool tapTempo() const { return qorSupportsTapTempo(info_); }
  bool stomp() const { return qorSupportsStomp(info_); }
  bool globalEq() const { return hasCaps(0x40000); }
  bool geqSlots() const { return globalEq() && hasCaps2(0x2000); }
  // Firmware with the FX models, and every Ember Crate and Torvane 2, plays every Global EQ model.
  bool geqAllModels() const { return fxModels() || isEmberCrate() || isTorvane2(); }
  bool battery() const { return hasCaps2(0x80); }
  bool tunerLive() const { return hasCaps2(0x1); }
  bool tunerOutput() const { return hasCaps2(0x2); }
  bool tunerBass() const { return hasCaps2(0x4); }
  bool tunerA4Saved() const { return isEmberCrate() || isTorvane2(); }
  bool midiUnified() const { return hasCaps2(0x100) && (!isTorvane2() || hasCaps2(0x10)); }

  // ---- state that the demo wiring sets and tests look at ----

  const std::optional<QorInfo>& info() const { return info_; }
  void setInfo(std::optional<QorInfo> info) { info_ = std::move(info); }
  bool longNames() const { return longNames_; }

  // Slot index 0..9. Names are stored one byte per character; these take and give UTF-8.
  std::string slotName(QorKind kind, int index) const;
  void setSlotName(QorKind kind, int index, std::string_view name);
  bool slotUsed(QorKind kind, int index) const;
  void setSlotUsed(QorKind kind, int index, bool used);
  const std::optional<Bytes>& slotData(QorKind kind, int index) const;

  int uploadFaults() const { return uploadFaults_; }
  void setUploadFaults(int count) { uploadFaults_ = count; }

  int brightness() const { return brightness_; }
  const std::vector<int>& order() const { return order_; }
  int currentPreset() const { return currentPreset_; }
  bool modified() const { return modified_; }
  // The record stored for a user preset slot while no engine is attached, as the pedal answers it.
  std::optional<Bytes> storedRecord(int slot) const;
  QorSceneBlocks storedScenes(int slot) const;
  QorPedalAssigns storedPedals(int slot) const;
  const QorPedalAssigns& pedals() const { return pedals_; }
  const Bytes& geqPayload() const { return geqPayload_; }

  bool acceptsSlotWrite() const { return acceptsSlotWrite_; }
  bool exclusiveFs() const { return exclusiveFs_; }
  bool emberCrateReads() const { return emberCrateReads_; }
  bool midiMonitorDemo() const { return midiMonitorDemo_; }
  int tapMinIntervals() const { return tapTempo_.minIntervals(); }
  const std::optional<QorBatteryModel>& batteryModel() const { return batteryModel_; }
  int batteryMv() const { return batteryMv_; }
  QorCharge batteryCharge() const { return batteryCharge_; }
  const std::shared_ptr<NamMockStore>& namStore() const { return namStore_; }

  // The simulated stock pedal that stores the presets from now on.
  void attachEngine(std::shared_ptr<StockEngineServices> engine) { engine_ = std::move(engine); }
  // Extra DSP load in percent points, asked at every DSP-load read.
  void setExtraLoad(std::function<double()> extraLoad) { extraLoad_ = std::move(extraLoad); }
  // What is stored with each preset, for the demo transport's seeds.
  std::map<int, QorSceneBlocks>& storedScenesByPreset() { return storedScenes_; }
  std::map<int, QorPedalAssigns>& storedPedalsByPreset() { return storedPedals_; }

  // Whether expression-pedal assignments fit beside these scene blocks in a preset's scene
  // area; blocks whose blob would not fit at all leave no room.
  static bool roomFor(const QorSceneBlocks& blocks);

  // ---- scenes and live state ----

  // The current preset became p: its stored scenes and pedal assignments come back, and the
  // scene falls back to the base unless the pedal keeps it.
  void scenePresetSelected(int p);
  // The edit buffer was stored as preset p: its scenes are kept without what repeats the
  // preset's own values or the blocks' base on/off, and without values of changed effects.
  void scenePresetSaved(int p);
  int activeScene() const { return activeScene_; }
  const QorSceneBlocks& sceneBlocks() const { return sceneBlocks_; }
  std::optional<std::int64_t> presetSelectedAt() const { return presetSelectedAt_; }
  // Blocks 0..8 whose shown on/off the active scene changes from the base: block -> shown.
  std::map<int, bool> sceneLiveModuleOverrides() const;
  // Some block's scene values apply to its effect.
  bool sceneLive() const;
  // Scene 1 or 2 changes something.
  bool sceneHas(int n) const;

  // ---- tempo, tap and delay ----

  // Hooks around the demo's preset loads and saves: a loaded preset takes the global sync note
  // silently; a saved one keeps its own note.
  void tempoPresetLoaded();
  void tempoBeforeSave();
  void tempoAfterSave();
  // Taps a new tempo every period by itself, replayed before each read; a period of 0 or less
  // turns it off.
  void startTapDemo(int periodMs);
  int ownBpm() const { return ownBpm_; }
  std::optional<int> globalBpm() const { return globalBpm_; }
  int tempoChanges() const { return tempoChanges_; }
  // The global sync note the MIDI note functions impose on a synced delay (tempo version 3).
  void setGlobalNote(std::optional<int> note) { globalNote_ = note; }

  // ---- tuner, battery and Global EQ slots ----

  // Opens or closes the tuner; a change is pushed after `delay` (4 ms when none) on firmware
  // with state pushes. Opening restarts the played strings from their beginning.
  void setTunerOpen(bool open, std::optional<Millis> delay = std::nullopt);
  bool tunerOpen() const { return tunerOpen_; }
  int tunerA4() const { return a4_; }
  // Closes an open tuner: selecting a preset on the pedal leaves the tuner.
  void tunerPresetSelected();
  // The demo's battery choice: "1".."4" a level, "low", "charging" or "full" pin that value for
  // good; "none" makes the pedal report no battery at all. Any other text changes nothing, and
  // so does every text on a pedal without the battery.
  void setBatteryDemo(std::string_view text);
  // A Global EQ slot recalled on the pedal itself (by MIDI); slots outside 0..3 are ignored.
  void pedalRecallGeqSlot(int slot);
  int geqActiveSlot() const { return geqActiveSlot_; }

  // ---- MIDI input ----

  // A Control Change on MIDI channel 1 over USB: matched against the map in play, logged in the
  // monitor, and handled as the stock pedal does while the Stock map plays. Gives the matched row.
  std::optional<QorMidiMatch> midiIn(int number, int value);
  // The stock pedal's handling of a CC on MIDI channel `chIndex` + 1; a changed info is pushed.
  void cc(int number, int value, int chIndex);
  // The looper's record / play (3) and stop (4) by MIDI.
  void looperSwitchPress(int arg);
  // The built-in map the info's map setting names, else the Custom map.
  QorMidiTable activeMidiTable() const;
  const QorMidiTable& customTable() const { return customTable_; }
  // 0 no Custom map stored yet, 1 stored once, 2 stored again.
  int customState() const { return customState_; }
  const std::vector<QorMidiMonitorEntry>& monitor() const { return monitor_; }
  int stompModeSetting() const { return info_ ? info_->setting(6).value_or(0) : 0; }
  int ownModuleEnable() const { return moduleEnable_; }

 protected:
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override;

 private:
  friend std::shared_ptr<MockQorPedal> create(QorMockVariant variant, std::shared_ptr<Clock> clock);

  // ---- frames in, messages out ----
  void takeIn(std::string_view frame);
  std::optional<Bytes> reassemble(QorFragment fragment);
  void post(Bytes message, Millis delay = kReplyDelay);
  void markModified(Millis delay);

  // ---- writes ----
  int apply(std::span<const std::uint8_t> message);
  std::optional<std::uint8_t> commitDomain(std::span<const std::uint8_t> message) const;
  static bool isUpload(std::span<const std::uint8_t> message);
  int applySlot(std::span<const std::uint8_t> message);
  int applyBrightness(std::span<const std::uint8_t> message);
  int applyGeq(std::span<const std::uint8_t> message);
  int applyRecord(std::span<const std::uint8_t> message);
  int applySlotWrite(std::span<const std::uint8_t> message);
  int applyOrder(std::span<const std::uint8_t> message);
  int applyPedal(std::span<const std::uint8_t> message);
  int applyScene(std::span<const std::uint8_t> message);
  int applySetting(std::span<const std::uint8_t> message);
  int applyStompFs(std::span<const std::uint8_t> message);
  int applyTap(std::span<const std::uint8_t> message);
  void pedalPoll();
  bool pedalRoom() const;
  // A stored record as the pedal answers it: on the Ember Crate with the preset's state group
  // (the default state for a preset never written with one).
  Bytes withEcState(int slot, Bytes record) const;

  // ---- reads ----
  void read(std::span<const std::uint8_t> message);
  std::optional<Bytes> answer(std::span<const std::uint8_t> message);
  std::optional<Bytes> readMidi(std::span<const std::uint8_t> message);
  Bytes stockNamesReply(QorKind kind, std::uint8_t op) const;
  Bytes longNamesReply(QorKind kind, std::uint8_t op) const;
  QorInfo shownInfo() const;
  QorDspLoad dspLoad();
  QorStompInfo stompInfo() const;
  QorTapInfo tapInfo() const;

  // ---- derived state ----
  bool hasCaps(std::uint32_t bit) const { return info_ && (info_->caps & bit) != 0; }
  bool hasCaps2(std::uint32_t bit) const { return info_ && info_->has2(bit); }
  bool hasStatePush() const { return hasCaps(0x4000000); }
  bool namEdition() const;
  bool isEmberCrate() const;
  bool isTorvane2() const;
  int enable() const;
  int fsMask(int fs) const;
  std::optional<std::uint32_t> recordModel(int block) const;
  std::uint32_t sceneModel(int block) const;
  QorSceneBlocks sceneBlocksNow() const;
  std::map<int, bool> sceneLiveOnOff() const;
  QorSceneState sceneStateNow() const;
  bool sceneBaseOn(int block) const;
  int sceneBaseMask() const;
  // The on/off shown for blocks 0..8.
  using LiveOnOff = std::array<bool, 9>;
  LiveOnOff liveNow() const;
  void switchScene(int n);
  void pushLiveChanges(const LiveOnOff& before);
  void writeFsMask(int fs, int mask);

  // ---- the state of the later simulations, at its initial values ----
  // The tempo of the current preset and its delay time.
  int bpm() const;
  int dlyMs() const;
  bool tempoGlobal() const;
  std::optional<double> dlyParam(int param) const;
  void setDlyParam(int param, double value);
  std::optional<std::int64_t> dlyFx() const;
  std::optional<QorSyncLink> dlyLink() const;
  bool dlySynced() const;
  std::optional<int> dlyNote() const;
  int dlyMaxMs() const;
  bool globalNoteActive() const;
  void setTempo(int newBpm, int intervals);
  void setBpmOnly(int newBpm, int intervals);
  void applyGlobalNote(bool notify = true);
  void clearGlobalNote();
  void tapDemoTick();
  QorBattery batteryReading();
  QorTunerReading tunerReading();
  int tunerStaticFlags() const;
  void pushTunerState(std::optional<Millis> delay);
  int applyTuner(std::span<const std::uint8_t> message);
  int applyGeqSlot(std::span<const std::uint8_t> message);
  void setGeqSlot(int slot, std::span<const std::uint8_t> payload);
  void geqRecall(int slot);
  QorGeqSlotsInfo geqSlotsInfo() const;
  QorMidiBuiltInFlags builtInFlags() const;
  int applyCustom(std::span<const std::uint8_t> message);
  int customWrite(std::span<const std::uint8_t> body);
  void simulate();
  std::optional<Bytes> infoNow() const;
  void pushInfoIfChanged(const std::optional<Bytes>& before);
  void ccStock(int number, int value, int chIndex);
  void presetSelectCc(int value);
  void tempoV3Midi(int fn, int arg);
  void setMidiNote(int note);
  void setMidiTime(double value);

  // ---- builder steps ----
  MockQorPedal& retagged(std::string version);
  MockQorPedal& withSlotWriteBit();
  MockQorPedal& withGeqSlotsBit(std::string version);
  MockQorPedal& tap3();
  MockQorPedal& withBattery(QorBatteryModel model, int mv, QorCharge charge);
  MockQorPedal& withTorvane2LoadCurve();
  MockQorPedal& addSetting(int id, int value);
  static Ptr withInfo(std::shared_ptr<Clock> clock, QorInfo info);
  static Ptr cinderVane(std::shared_ptr<Clock> clock, const char* version, std::uint32_t caps, std::uint32_t caps2,
                        std::vector<std::pair<int, int>> settings);
  static Ptr torvane2Base(std::shared_ptr<Clock> clock, const char* version, std::uint32_t caps,
                          std::vector<std::pair<int, int>> settings, bool midiMonitorDemo);

  std::shared_ptr<Clock> clock_;
  Broadcast<Bytes> messages_;
  bool closed_ = false;
  Liveness liveness_;
  Completer<void> exclusiveTail_;

  std::optional<QorInfo> info_;
  bool longNames_;
  std::map<int, Bytes> parts_;
  std::optional<int> partsTotal_;
  int uploadFaults_ = 0;

  // By kind (IR, clone), slot index 0..9; names one byte per character.
  std::vector<std::string> slotNames_[2];
  std::vector<bool> slotUsed_[2];
  std::vector<std::optional<Bytes>> slotData_[2];

  int brightness_ = 100;
  bool modified_ = false;
  bool acceptsSlotWrite_ = false;
  std::map<int, Bytes> records_;
  // The Ember Crate's state group of each preset written with one (8 bytes), by slot.
  std::map<int, Bytes> ecStates_;
  std::map<int, QorSceneBlocks> storedScenes_;
  std::map<int, QorPedalAssigns> storedPedals_;
  QorPedalAssigns pedals_;
  std::map<int, std::uint32_t> pedalModels_;
  bool pedalModelsPending_ = true;
  std::vector<int> order_;
  int currentPreset_ = 0;
  Bytes geqPayload_;
  int moduleEnable_ = 0x1BD;
  int fsMasks_[2] = {0, 0};
  QorLoadCurve loadCurve_;
  std::function<double()> extraLoad_;
  int dspReads_ = 0;
  std::shared_ptr<NamMockStore> namStore_;
  std::shared_ptr<StockEngineServices> engine_;
  bool emberCrateReads_ = false;
  bool exclusiveFs_ = false;
  bool midiMonitorDemo_ = false;

  // Scenes: the active scene and the current preset's scene data.
  int activeScene_ = 0;
  QorSceneBlocks sceneBlocks_;
  std::optional<std::int64_t> presetSelectedAt_;
  // Tempo: the preset's own tempo and delay parameters while no engine is attached, the global
  // tempo, the tap counter, the global sync note and the tap demo.
  int ownBpm_ = 120;
  std::optional<int> globalBpm_;
  int ownDlyMs_ = 500;
  std::map<int, double> dlyParams_;
  QorTapTempo tapTempo_{1};
  int tapIntervalCount_ = 0;
  int tempoChanges_ = 0;
  std::optional<std::int64_t> tempoChangedAt_;
  std::optional<int> globalNote_;
  std::optional<double> presetNote_;
  std::optional<int> tapDemoPeriodMs_;
  std::int64_t tapDemoLastTick_ = 0;
  // Tuner and battery.
  bool tunerOpen_ = false;
  std::int64_t tunerOpenedAt_ = 0;
  std::int64_t tunerClosedAt_ = -1;
  int a4_ = 440;
  bool tunerBypass_ = false;
  int tunerSeq_ = 0;
  bool batteryFixed_ = false;
  int chargeReads_ = 0;
  // Global EQ slots: the stored copy of every slot (the active one is live in geqPayload_).
  int geqActiveSlot_ = 0;
  std::array<Bytes, 4> geqSlotPayloads_;
  std::array<std::string, 4> geqSlotNames_{"EQ 1", "EQ 2", "EQ 3", "EQ 4"};
  std::optional<QorBatteryModel> batteryModel_;
  int batteryMv_ = 3850;
  QorCharge batteryCharge_ = QorCharge::none;
  // MIDI: the Custom map, its store state and the monitor.
  QorMidiTable customTable_{1, 0, {}, 0};
  int customOptions_ = 0;
  int customState_ = 0;
  // A Custom map being written: its header and room for every row, and the rows received.
  std::optional<Bytes> customPending_;
  std::set<int> customChunks_;
  std::vector<QorMidiMonitorEntry> monitor_;
  std::uint32_t monitorSeq_ = 0;
  std::int64_t lastSimulateAt_ = -1;
  // Preset selection by CC: whether one came before, and the last move (from, to).
  bool presetCcSeen_ = false;
  std::optional<std::pair<int, int>> presetCcBack_;
};

// Extra DSP-load points of one block of the demo's Ember Crate delay and reverb models (effect
// ids 751..756 in DLY, 851..855 in RVB), on or off.
double qorDemoEcQorFxLoadPts(int block, std::uint32_t effectId, bool on);
// Extra DSP-load points of the other pedal's modulation models in FX1 and FX2.
double qorDemoEcModLoadPts(int block, std::uint32_t effectId, bool on);

}  // namespace zumbralo
