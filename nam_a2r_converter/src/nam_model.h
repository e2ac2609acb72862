// The front end of the converter: the text of a neural amp model file (JSON), the WaveNet in
// it, and the check that it has exactly the network shape the pedal's fixed-point kernel runs
// (one layer array of 3 channels, ungated LeakyReLU layers with a 1x1 mix, a convolutional
// head). Every refusal is a `NamRejected` whose code the model store maps to its own wording.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace nam_a2r {

using Json = nlohmann::json;

// The converter's one designed refusal of a model: a short code and a message for the user.
class NamRejected : public std::runtime_error {
 public:
  NamRejected(std::string code, std::string message);
  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  std::string code_;
  std::string message_;
};

struct A2Layer {
  int K = 0;
  int dilation = 0;
  std::vector<double> conv;        // 9K, index (out x 3 + in) x K + tap
  std::vector<double> bias;        // 3
  std::vector<double> mix;         // 3
  std::vector<double> weights1x1;  // 9, index out x 3 + in
  std::vector<double> bias1x1;     // 3
};

// The checked network; every real is a float32 value held as a double, except `slope`.
struct A2Model {
  int headSize = 0;
  double slope = 0.0;
  std::array<double, 3> rech{};
  std::vector<A2Layer> layers;
  std::vector<double> head;  // 3 x headSize, index channel x headSize + tap
  double hb = 0.0;
  double hs = 0.0;

  std::int64_t receptiveField() const;
};

// The widths the pedal's model files can hold. `checkA2` refuses anything outside them with
// "shape", so no later step sizes an array or indexes by a value taken from the file unchecked.
inline constexpr int kMaxLayers = 24;
inline constexpr int kMaxKernelSize = 15;
inline constexpr int kMaxDilation = 65535;
inline constexpr int kMaxHeadSize = 16;

// Decodes the text; a syntax error (or a number no double holds) is refused as "json".
Json parseNamJson(const std::string& text);

// The WaveNet to convert: `json` itself, or the width-3 submodel of a slimmable container.
const Json& pickWavenet(const Json& json);

// Checks the WaveNet against the A2-Lite shape and returns its network. `json` is the whole
// file, consulted only for its top-level sample rate.
A2Model checkA2(const Json& wavenet, const Json& json);

// Text of the model's shape refusal, shared with the packer's refusal of the entry point.
std::string shapeMessage(const std::string& detail);

}  // namespace nam_a2r
