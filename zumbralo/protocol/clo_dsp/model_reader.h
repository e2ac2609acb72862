// The neural amp model file (".nam", JSON) read for a clone: the container resolved, the weights
// as doubles, and the subset of WaveNets the clone runner takes (non-gated, no bottleneck, no
// head 1x1, no FiLM; tanh, leaky ReLU or ReLU; one condition channel). Every other model is
// refused with a short state error, which the worker reports as the conversion's failure.
//
// Each thread that parses models keeps the last text and its model, so the many probe chunks a
// worker runs parse once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zumbralo::clo_dsp {

using Json = nlohmann::json;

// Rows x cols values, row-major: row r (one output channel) at r * cols.
struct Matrix {
  int rows = 0;
  int cols = 0;
  std::vector<double> values;

  double at(int r, int c) const { return values[std::size_t(r) * std::size_t(cols) + std::size_t(c)]; }
};

enum class ActKind { tanh, leakyRelu };

struct Act {
  ActKind kind = ActKind::tanh;
  double slope = 0.0;  // 0.0 for tanh

  bool operator==(const Act&) const = default;
};

struct Layer {
  std::vector<Matrix> conv;  // per tap: channels x channels
  std::vector<double> convBias;
  Matrix mixer;       // channels x condition_size
  Matrix weights1x1;  // channels x channels
  std::vector<double> bias1x1;
  int dilation = 1;
  Act activation;
};

struct LayerArray {
  Matrix rechannel;           // channels x input_size
  std::vector<Layer> layers;  // one per dilation
  std::vector<Matrix> head;   // per tap: headOut x channels
  std::vector<double> headBias;
  int channels = 0;
};

struct WavenetModel {
  std::vector<LayerArray> arrays;
  double headScale = 1.0;
};

// What a clone conversion can run. The file's sizes set every allocation of the runner and the
// warm-up of every probe chunk, so a model beyond these is refused before anything is sized.
inline constexpr int kMaxLayerArrays = 16;
inline constexpr int kMaxLayersPerArray = 64;
inline constexpr int kMaxChannels = 64;    // channels, input, condition and head widths
inline constexpr int kMaxKernelSize = 64;  // layer and head taps
inline constexpr int kMaxDilation = 65536;
inline constexpr std::int64_t kMaxReceptiveField = 131072;  // 2.7 s at 48 kHz

// Decodes the text (a JSON object), resolves the container and builds the WaveNet. Cached per
// thread: an equal text returns the same model. Text that is not JSON, nests past the shared
// bound or holds a value of the wrong kind is a `CloTypeError`, a refused model a `CloStateError`.
std::shared_ptr<const WavenetModel> parseModel(const std::string& text);

// The WaveNet's config and its weights as doubles, through any SlimmableContainer (the submodel
// of the largest "max_value", the last of equal ones).
std::pair<Json, std::vector<double>> effectiveModel(const Json& model);

WavenetModel parseWavenet(const Json& config, const std::vector<double>& weights);

// Throws the state error of a layer array's unsupported feature.
void assertLayerSupported(const Json& layerConfig);

// Whether an optional feature's value turns it on: an object by its "active", any other value
// when present (a plain false included).
bool featureActive(const Json* value);

// The key's value as an integer, truncated (saturating beyond 64 bits); a missing or
// non-numeric value is a `CloTypeError`.
std::int64_t ju(const Json& object, const char* key);

std::vector<Act> layerActs(const Json& layerConfig, std::size_t count);
Act parseAct(const Json& value);

// The reader of the flat weight list.
class Cursor {
 public:
  explicit Cursor(const std::vector<double>& weights) : weights_(weights) {}
  std::size_t position() const { return position_; }

  std::vector<double> take(std::size_t n);
  // A convolution of `taps` taps: per tap an out x in matrix, and its bias (zeros without one).
  std::pair<std::vector<Matrix>, std::vector<double>> conv1d(int in, int out, int taps, bool bias);
  std::pair<Matrix, std::optional<std::vector<double>>> conv1x1(int in, int out, bool bias);

 private:
  const std::vector<double>& weights_;
  std::size_t position_ = 0;
};

// Per layer dilation x (taps - 1), plus the head's taps - 1 once per array.
std::int64_t receptiveField(const std::vector<LayerArray>& arrays);

}  // namespace zumbralo::clo_dsp
