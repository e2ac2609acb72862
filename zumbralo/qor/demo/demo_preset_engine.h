// The simulated stock pedal of demo mode: 100 presets (P01-P50, F01-F50), the edit buffer of
// the selected one, the preset names and the global settings, all kept as the stock pedal's own
// reply texts. It answers the stock frames the demo transport routes to it: reads with those
// texts, writes by patching them where the stock decoders read. Nothing is ever re-encoded, so
// a dump's header stays as it was built and a decoder sees exactly what a pedal would send.
//
// The virtual Qor pedal shares the store through `StockEngineServices` and the public
// operations below (block models, footswitch masks, delay parameters, tempo, demo seeds).
// Everything is synchronous; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/demo/stock_engine_services.h"
#include "zumbralo/qor/qor_scenes.h"

namespace zumbralo {

class DemoPresetEngine final : public StockEngineServices {
 public:
  static constexpr int kPresets = 100;
  static constexpr int kUserPresets = 50;
  // The stock acknowledgement, whose message is 14 08 00.
  static constexpr std::string_view kAck = "8080F00B02000100000003010400080000F7";

  // Seeds the store from the built-in templates; the same family always gives the same presets.
  DemoPresetEngine(std::shared_ptr<const DataAssets> assets, bool isTorvane2, bool isEmberCrate);

  // Whether the engine answers a single message (class and command in bytes 0 and 1).
  static bool owns(std::span<const std::uint8_t> message);

  // The one reply frame to a frame that `owns` gave the engine; `message` is its single
  // message. Only a NAM edit of a record the record codec refuses throws (its `FormatError`).
  std::vector<std::string> handle(std::string_view hex, std::span<const std::uint8_t> message);

  int selected() const { return selected_; }
  // Selects preset 0..99, dropping unsaved edits; any other index changes nothing.
  void select(int index);
  std::string nameOf(int index) const;
  void setCloneMode(bool on);
  // Replaces every preset by the NAM edition's records (cycled) and reloads the edit buffer.
  void seedNam(const std::vector<Bytes>& records);
  // The battery-only setting off, as an Ember Crate starts.
  void stockPowerOn();
  // The backlight follows a brightness write 11 11 03 02 (value at bytes 6..9, 10..100).
  void noteBrightness(std::span<const std::uint8_t> message);

  // ---- the shared store ----
  std::optional<Bytes> presetRecord(int preset) const override;
  // Only user slots 0..49 and records of 20 bytes or more; the edit buffer is left alone.
  void storePresetRecord(int slot, const Bytes& record) override;
  // `order` must be a permutation of 0..n-1 with n <= 100; anything else changes nothing.
  void reorderPresets(const std::vector<int>& order) override;
  int moduleEnable() const override;
  int fsMask(int fs) const override { return fsMaskOf(current_, fs); }
  std::uint32_t sceneModelOf(int block) const override;
  int tempoBpm() const override;
  int dlyTimeMs() const override;

  // ---- what the virtual pedal reads and edits of the edit buffer ----
  static int fsMaskOf(std::string_view dump, int fs);
  void setFsMask(int fs, int mask) override;
  std::optional<double> sceneBaseOf(int block, int param) const override;
  int sceneParamMask(int block) const override;
  std::map<int, QorSceneBlocks> demoSceneSeeds() const;
  std::optional<int> demoKnobOf() const;
  std::optional<std::int64_t> dlyFxId() const override;
  int dlyModel() const override;
  std::optional<double> dlyParam(int param) const override;
  void setDlyParam(int param, double value) override;
  void applyTempo(int bpm, double delayMs) override;
  void seedTempoV3Demo();
  double ecQorFxLoadPts() const;
  double ecModsLoadPts() const;

  // ---- the variant's abilities, copied in by the demo transport ----
  bool eqModels = false;
  bool fxModels = false;
  bool ecXknobs = false;
  bool otherPedalModels = false;
  bool ecDelays = false;
  bool pitchModels = false;
  bool chorusStereo = false;
  bool tempoV3 = false;
  // Whether the custom firmware's FX models apply; none: `fxModels` decides.
  std::optional<bool> qorFxModels;
  // The live scene's block on/off overrides, shown in the state dump but never stored.
  std::function<std::map<int, bool>()> sceneOverrides;

  // ---- the store as texts ----
  const std::string& current() const { return current_; }
  const std::string& storedPreset(int index) const { return presets_.at(static_cast<std::size_t>(index)); }
  const std::string& namesDump() const { return namesDump_; }
  const std::string& globalsFrame() const { return globalsFrame_; }
  bool namMode() const { return namMode_; }
  bool isEmberCrate() const { return isEmberCrate_; }
  bool isTorvane2() const { return isTorvane2_; }

  // The pseudo-random generator of the seeding: deterministic for its seed.
  class Random {
   public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    // An integer in 0..bound-1 (bound >= 1, below 2^32).
    std::uint32_t nextInt(std::uint32_t bound);
    // A fraction in [0, 1) of 53 bits.
    double draw();

   private:
    std::uint64_t state_;
  };

 private:
  // What a ready-made stock frame does to the edit buffer.
  struct Action {
    enum class Kind { moduleOn, moduleOff, cloneOn, cloneOff, effect, parameter } kind;
    int block = 0;
    std::int64_t id = 0;  // effect id or parameter id
    double value = 0;
  };

  void indexCommands();
  void indexValues();
  void seedPresets();
  std::string variation(std::string dump, int seed) const;
  void run(const Action& action);

  // Dump edits: each gives the changed text, or the same text when a condition fails.
  std::string withEffect(std::string dump, int block, std::int64_t id) const;
  std::string withParam(std::string dump, int block, std::int64_t param, double value) const;
  std::optional<std::string> valueText(double value) const;

  void setGlobal(int a, int b, std::int64_t value);
  void writeName(int index, std::string_view name);
  void save(int slot, std::string_view name);
  void selectQorEffect(int block, std::uint32_t effectId);
  void setQorParam(int block, std::int64_t param, double value);
  bool setPitchParam(std::int64_t param, double value);
  void setQorFxParam(int block, std::int64_t param, double value);
  void namEdit(std::span<const std::uint8_t> message);
  std::string dumpWithOverrides() const;

  bool qorFxFlag() const { return qorFxModels.value_or(fxModels); }
  bool blockQorFlag(int block) const;
  QorFxLayout fxLayout() const;
  const QorFxModels& fxSet() const { return assets_->qorFxIn(fxLayout()); }
  DeviceModel family() const;
  std::optional<std::int64_t> selectedEffect(const std::string& dump, int block) const;

  std::shared_ptr<const DataAssets> assets_;
  bool isTorvane2_;
  bool isEmberCrate_;
  std::vector<std::string> presets_;
  std::string current_;
  int selected_ = 0;
  std::string namesDump_;
  std::string globalsFrame_;
  bool namMode_ = false;
  std::unordered_map<std::string, Action> commandIndex_;
  std::map<int, std::map<std::int64_t, std::string>> signatureIndex_;
  std::map<double, std::string> valueIndex_;
  std::vector<double> values_;
};

}  // namespace zumbralo
