// A stock engine for the virtual pedal's tests: block models, masks, scene bases, delay
// parameters and tempo are fields a test sets and reads back.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "zumbralo/qor/demo/stock_engine_services.h"

namespace zumbralo::testing {

// Answers the engine interface from plain public members, so a test arranges a state by assigning
// fields and checks an effect by reading them back. The delay getters, setDlyParam and applyTempo
// share the map dly, so a tempo write shows in the next read of the delay time. Scene bases and
// parameter masks give a default answer for keys the test has not entered. The module enable bits
// and scene models have no setter and change when the test assigns them.
class FakeStockEngine : public StockEngineServices {
 public:
  std::optional<Bytes> presetRecord(int preset) const override {
    const auto it = records.find(preset);
    if (it == records.end()) return std::nullopt;
    return it->second;
  }
  void storePresetRecord(int slot, const Bytes& record) override { records[slot] = record; }
  // Keeps the order for the test to read; the entries in records stay under their old keys.
  void reorderPresets(const std::vector<int>& order) override { moved = order; }
  int moduleEnable() const override { return enable; }
  int fsMask(int fs) const override { return masks[fs == 0 ? 0 : 1]; }
  // The index is unchecked: block has to be 0 to 9 while models keeps its initial ten entries.
  std::uint32_t sceneModelOf(int block) const override { return models[static_cast<std::size_t>(block)]; }
  int tempoBpm() const override { return bpm; }
  int dlyTimeMs() const override {
    const auto it = dly.find(1);
    // Parameter 1 is the delay time, rounded to whole milliseconds: 625.4 gives 625 and 625.5
    // gives 626.
    return it == dly.end() ? 500 : static_cast<int>(std::lround(it->second));
  }

  void setFsMask(int fs, int mask) override { masks[fs == 0 ? 0 : 1] = mask; }
  std::optional<double> sceneBaseOf(int block, int param) const override {
    const auto it = bases.find({block, param});
    if (it == bases.end()) return std::nullopt;
    return it->second;
  }
  int sceneParamMask(int block) const override {
    const auto it = paramMasks.find(block);
    return it == paramMasks.end() ? 0xFF : it->second;
  }
  std::optional<std::int64_t> dlyFxId() const override { return dlyFx; }
  int dlyModel() const override { return model; }
  std::optional<double> dlyParam(int param) const override {
    const auto it = dly.find(param);
    if (it == dly.end()) return std::nullopt;
    return it->second;
  }
  void setDlyParam(int param, double value) override { dly[param] = value; }
  void applyTempo(int newBpm, double delayMs) override {
    bpm = newBpm;
    dly[1] = delayMs;
    // The list keeps the calls in order, while bpm and dly[1] hold just the latest.
    tempoWrites.emplace_back(newBpm, delayMs);
  }

  std::map<int, Bytes> records;
  std::vector<int> moved;
  std::vector<std::uint32_t> models = std::vector<std::uint32_t>(10, 0);
  int enable = 0x1FF;
  int masks[2] = {0, 0};
  int bpm = 96;
  std::map<std::pair<int, int>, double> bases;
  std::map<int, int> paramMasks;
  std::optional<std::int64_t> dlyFx = 701;
  int model = 0;
  std::map<int, double> dly = {{1, 625.0}};
  std::vector<std::pair<int, double>> tempoWrites;
};

}  // namespace zumbralo::testing
