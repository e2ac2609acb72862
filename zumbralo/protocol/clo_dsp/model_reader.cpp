/*
 * Turns the JSON text of a neural amp model into a WavenetModel. parseModel checks the nesting,
 * parses the text and hands the root to effectiveModel, which walks through containers to one
 * config and its flat weight list; parseWavenet then builds the layer arrays in turn. One Cursor
 * runs through the weights for the whole model, so the order of the reads is the file's layout,
 * and a read added, dropped or moved shifts every matrix after it. Sizes are checked before the
 * weights they govern are taken. JSON of the wrong shape ends in CloTypeError, a well-formed model
 * that cannot be run in CloStateError.
 */
#include "zumbralo/protocol/clo_dsp/model_reader.h"

#include <cmath>
#include <limits>

#include "zumbralo/json/json_nesting.h"
#include "zumbralo/protocol/clo_dsp/work.h"

namespace zumbralo::clo_dsp {
namespace {

std::string quoted(const char* key) { return std::string("\"") + key + "\""; }

[[noreturn]] void missing(const char* key) { throw CloTypeError("the model's " + quoted(key) + " is missing"); }
[[noreturn]] void wrongKind(const char* key, const char* kind) {
  throw CloTypeError("the model's " + quoted(key) + " is not " + kind);
}

// The value under `key`, or null when the object has no such key.
const Json* find(const Json& object, const char* key) {
  // A value that is not an object reads as one without keys, so callers looking for an optional
  // key need no kind check first.
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The result points into `object` and lives no longer than it does. An explicit null counts as
// present and is refused by the caller's own kind check.
const Json& required(const Json& object, const char* key) {
  if (!object.is_object()) throw CloTypeError("the model's holder of " + quoted(key) + " is not a JSON object");
  const Json* v = find(object, key);
  if (v == nullptr) missing(key);
  return *v;
}

const Json& objectAt(const Json& object, const char* key) {
  const Json& v = required(object, key);
  if (!v.is_object()) wrongKind(key, "an object");
  return v;
}

const Json& listAt(const Json& object, const char* key) {
  const Json& v = required(object, key);
  if (!v.is_array()) wrongKind(key, "a list");
  return v;
}

double numberOf(const Json& v, const char* key) {
  if (!v.is_number()) wrongKind(key, "a number");
  return v.get<double>();
}

// The fallback covers only an absent key: a null or a 0 under the key throws.
bool boolOr(const Json& object, const char* key, bool fallback) {
  const Json* v = find(object, key);
  if (v == nullptr) return fallback;
  if (!v->is_boolean()) wrongKind(key, "true or false");
  return v->get<bool>();
}

// A JSON number truncated toward zero, saturating beyond 64 bits (every such value is refused
// as a size later).
std::int64_t truncated(const Json& v) {
  // Compared while still unsigned, because a cast of 2^63 or more would come out negative and hide
  // how large the number was.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                       : std::int64_t(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  const double t = std::trunc(v.get<double>());
  // Written as a negation so that NaN, which fails every comparison, also ends here and never
  // reaches the cast.
  if (!(t > -9223372036854775808.0)) return std::numeric_limits<std::int64_t>::min();
  // 2^63 is exact as a double while the largest int64 is not, hence the test against the power of
  // two with >=.
  if (t >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return std::int64_t(t);
}

std::vector<std::int64_t> integerList(const Json& list, const char* key) {
  std::vector<std::int64_t> out;
  out.reserve(list.size());
  for (const Json& v : list) {
    if (!v.is_number()) wrongKind(key, "a list of numbers");
    out.push_back(truncated(v));
  }
  return out;
}

// Both bounds are inclusive. The int64 value is tested before the callers narrow it to int.
void requireIn(const char* what, std::int64_t value, std::int64_t lo, std::int64_t hi) {
  if (value < lo || value > hi) {
    throw CloStateError("WaveNet " + std::string(what) + " " + std::to_string(value) +
                        " is beyond what a clone conversion can run (" + std::to_string(lo) + " to " +
                        std::to_string(hi) + ")");
  }
}

// A submodel without a "max_value" ranks as 0.0, so it loses to any positive one.
double maxValueOf(const Json& submodel) {
  if (!submodel.is_object()) throw CloTypeError("a submodel of the SlimmableContainer is not a JSON object");
  const Json* v = find(submodel, "max_value");
  return v == nullptr ? 0.0 : numberOf(*v, "max_value");
}

// Validates one layer array, then takes its weights in file order: the rechannel, the layers, the
// head. `field` carries the receptive field summed over the arrays read so far, so its limit holds
// for the model as a whole.
LayerArray readLayerArray(const Json& la, Cursor& cursor, std::int64_t& field) {
  assertLayerSupported(la);
  const std::int64_t inputSize = ju(la, "input_size");
  const std::int64_t conditionSize = ju(la, "condition_size");
  const std::int64_t channels = ju(la, "channels");
  const std::vector<std::int64_t> dilations = integerList(listAt(la, "dilations"), "dilations");
  const std::size_t count = dilations.size();
  std::vector<std::int64_t> kernelSizes;
  // A null list is treated like an absent one: the single "kernel_size" then serves all layers.
  if (const Json* sizes = find(la, "kernel_sizes"); sizes != nullptr && !sizes->is_null()) {
    if (!sizes->is_array()) wrongKind("kernel_sizes", "a list");
    kernelSizes = integerList(*sizes, "kernel_sizes");
  } else {
    kernelSizes.assign(count, ju(la, "kernel_size"));
  }
  std::int64_t headOut = 0, headTaps = 1;
  bool headBias = false;
  // The two forms differ in their defaults. A head object names its own kernel size and has a bias
  // unless it says false; the flat form has one tap and no bias unless it says true. The choice
  // decides how many weights the head takes.
  if (const Json* head = find(la, "head"); head != nullptr && head->is_object()) {
    headOut = ju(*head, "out_channels");
    headTaps = ju(*head, "kernel_size");
    headBias = boolOr(*head, "bias", true);
  } else {
    headOut = ju(la, "head_size");
    headBias = boolOr(la, "head_bias", false);
  }
  // Bounded before layerActs builds a list of this length. Zero layers are allowed and leave just
  // the rechannel and the head.
  requireIn("layer count", std::int64_t(count), 0, kMaxLayersPerArray);
  const std::vector<Act> acts = layerActs(la, count);

  // Everything below sizes an allocation or an index: checked before any weight is read.
  if (acts.size() < count) throw CloStateError("WaveNet activation list shorter than its layers");
  if (kernelSizes.size() < count) throw CloStateError("WaveNet kernel size list shorter than its layers");
  requireIn("channels", channels, 1, kMaxChannels);
  requireIn("input_size", inputSize, 1, kMaxChannels);
  requireIn("condition_size", conditionSize, 1, kMaxChannels);
  requireIn("head output count", headOut, 1, kMaxChannels);
  requireIn("head kernel size", headTaps, 1, kMaxKernelSize);
  for (std::size_t i = 0; i < count; ++i) {
    requireIn("kernel size", kernelSizes[i], 1, kMaxKernelSize);
    requireIn("dilation", dilations[i], 1, kMaxDilation);
    // The two checks above keep this product at 65536 x 63 or less, so the sum cannot overflow
    // before it is compared with the limit.
    field += dilations[i] * (kernelSizes[i] - 1);
  }
  field += headTaps - 1;
  if (field > kMaxReceptiveField) {
    throw CloStateError("WaveNet receptive field " + std::to_string(field) +
                        " is beyond what a clone conversion can run (at most " + std::to_string(kMaxReceptiveField) +
                        " samples)");
  }

  // The narrowing casts from here on lose nothing, as each value has passed requireIn.
  const int C = int(channels);
  LayerArray array;
  array.channels = C;
  array.rechannel = cursor.conv1x1(int(inputSize), C, false).first;
  for (std::size_t i = 0; i < count; ++i) {
    Layer layer;
    // Each layer takes its convolution with bias, then the mixer, then the 1x1 with bias. With 16
    // channels, kernel size 3 and condition size 1 that is 768 + 16, then 16, then 256 + 16, or
    // 1072 weights.
    std::tie(layer.conv, layer.convBias) = cursor.conv1d(C, C, int(kernelSizes[i]), true);
    layer.mixer = cursor.conv1x1(int(conditionSize), C, false).first;
    auto [w, b] = cursor.conv1x1(C, C, true);
    layer.weights1x1 = std::move(w);
    // The optional holds a value because the call above asked for a bias.
    layer.bias1x1 = std::move(*b);
    layer.dilation = int(dilations[i]);
    layer.activation = acts[i];
    array.layers.push_back(std::move(layer));
  }
  std::tie(array.head, array.headBias) = cursor.conv1d(C, int(headOut), int(headTaps), headBias);
  return array;
}

}  // namespace

// Fractions are accepted and cut, so 16.9 gives 16; range checks are left to the caller.
std::int64_t ju(const Json& object, const char* key) {
  const Json& v = required(object, key);
  if (!v.is_number()) wrongKind(key, "a number");
  return truncated(v);
}

// Null counts as absent, and an object whose "active" is missing or not a boolean counts as off.
bool featureActive(const Json* value) {
  if (value == nullptr || value->is_null()) return false;
  if (value->is_object()) {
    const Json* active = find(*value, "active");
    return active != nullptr && active->is_boolean() && active->get<bool>();
  }
  return true;
}

// Runs before anything else is read from the layer array, because the weight order in
// readLayerArray has no place for gates, a bottleneck, a head 1x1 or FiLM.
void assertLayerSupported(const Json& la) {
  if (!la.is_object()) throw CloTypeError("a layer array of the model is not a JSON object");
  const Json* gated = find(la, "gated");
  bool isGated = gated != nullptr && gated->is_boolean() && gated->get<bool>();
  if (const Json* mode = find(la, "gating_mode"); mode != nullptr && mode->is_array()) {
    // One entry other than the text "none" makes the whole array gated; an empty list changes
    // nothing.
    for (const Json& entry : *mode) isGated = isGated || !(entry.is_string() && entry == "none");
  }
  if (isGated) throw CloStateError("gated WaveNet not supported");
  if (const Json* bottleneck = find(la, "bottleneck"); bottleneck != nullptr && bottleneck->is_number()) {
    // A bottleneck as wide as the channels narrows nothing and passes.
    if (truncated(*bottleneck) != ju(la, "channels")) throw CloStateError("WaveNet bottleneck not supported");
  }
  if (featureActive(find(la, "head1x1")) || featureActive(find(la, "head_1x1_config"))) {
    throw CloStateError("WaveNet head 1x1 not supported");
  }
  for (const char* key :
       {"conv_pre_film", "conv_post_film", "input_mixin_pre_film", "input_mixin_post_film", "activation_pre_film",
        "activation_post_film", "layer1x1_post_film", "head1x1_post_film", "film_params"}) {
    if (featureActive(find(la, key))) throw CloStateError("WaveNet FiLM not supported");
  }
}

// An object without a "type", or a value that is neither a text nor an object, is read as Tanh.
// The names are matched exactly, case included.
Act parseAct(const Json& value) {
  std::string name = "Tanh";
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_object()) {
    if (const Json* type = find(value, "type")) {
      if (!type->is_string()) wrongKind("type", "a text");
      name = type->get<std::string>();
    }
  }
  if (name == "Tanh") return {ActKind::tanh, 0.0};
  // A ReLU is a leaky ReLU with slope 0, so it needs no kind of its own.
  if (name == "ReLU") return {ActKind::leakyRelu, 0.0};
  if (name == "LeakyReLU") {
    // When the activation is given as a plain text, find returns null and the slope is 0.01.
    const Json* slope = find(value, "negative_slope");
    return {ActKind::leakyRelu, slope == nullptr ? 0.01 : numberOf(*slope, "negative_slope")};
  }
  throw CloStateError("unsupported activation `" + name + "`");
}

// A list comes back at its own length, whatever `count` is, and the caller compares the two. A
// single value is parsed once and repeated for each layer.
std::vector<Act> layerActs(const Json& la, std::size_t count) {
  const Json* activation = find(la, "activation");
  if (activation == nullptr) return std::vector<Act>(count, Act{ActKind::tanh, 0.0});
  if (activation->is_array()) {
    std::vector<Act> acts;
    acts.reserve(activation->size());
    for (const Json& a : *activation) acts.push_back(parseAct(a));
    return acts;
  }
  return std::vector<Act>(count, parseAct(*activation));
}

std::vector<double> Cursor::take(std::size_t n) {
  // position_ never passes the size, so the subtraction cannot wrap, whereas position_ + n could.
  // The test precedes the copy, and a refusal leaves the position where it was.
  if (n > weights_.size() - position_) {
    throw CloStateError("weights/config mismatch: the architecture in config needs more than the " +
                        std::to_string(weights_.size()) + " weights in the file");
  }
  std::vector<double> out(weights_.begin() + std::ptrdiff_t(position_),
                          weights_.begin() + std::ptrdiff_t(position_ + n));
  position_ += n;
  return out;
}

// The flat list runs through the taps fastest, then the inputs, then the outputs; this regroups it
// into one matrix per tap. With in = 2, out = 2 and taps = 3, the weight for o = 1, c = 0, i = 2
// sits at 2 + 3 x (2 x 1 + 0) = 8 and goes to values[2] of the third matrix.
std::pair<std::vector<Matrix>, std::vector<double>> Cursor::conv1d(int in, int out, int taps, bool bias) {
  const std::vector<double> block = take(std::size_t(out) * std::size_t(in) * std::size_t(taps));
  std::vector<Matrix> perTap(std::size_t(taps),
                             Matrix{out, in, std::vector<double>(std::size_t(out) * std::size_t(in))});
  for (int o = 0; o < out; ++o) {
    for (int c = 0; c < in; ++c) {
      for (int i = 0; i < taps; ++i) {
        perTap[std::size_t(i)].values[std::size_t(o) * std::size_t(in) + std::size_t(c)] =
            block[std::size_t(i) + std::size_t(taps) * (std::size_t(in) * std::size_t(o) + std::size_t(c))];
      }
    }
  }
  // The bias follows the whole kernel in the list. Without one nothing is taken and the position
  // stays.
  return {std::move(perTap), bias ? take(std::size_t(out)) : std::vector<double>(std::size_t(out), 0.0)};
}

// With a single tap the flat order is already row-major, so the block becomes the matrix
// unchanged.
std::pair<Matrix, std::optional<std::vector<double>>> Cursor::conv1x1(int in, int out, bool bias) {
  Matrix m{out, in, take(std::size_t(out) * std::size_t(in))};
  std::optional<std::vector<double>> b;
  if (bias) b = take(std::size_t(out));
  return {std::move(m), std::move(b)};
}

std::pair<Json, std::vector<double>> effectiveModel(const Json& model) {
  // A container names its chosen submodel's model, which may be a container again.
  const Json* m = &model;
  while (true) {
    if (!m->is_object()) throw CloTypeError("a model of the file is not a JSON object");
    const Json* architecture = find(*m, "architecture");
    // Only this exact name continues the walk; anything else is taken as the model itself.
    if (architecture == nullptr || !architecture->is_string() || *architecture != "SlimmableContainer") break;
    const Json& submodels = listAt(objectAt(*m, "config"), "submodels");
    if (submodels.empty()) throw CloTypeError("the SlimmableContainer's \"submodels\" list is empty");
    const Json* chosen = &submodels.front();
    double best = maxValueOf(*chosen);
    for (const Json& submodel : submodels) {
      const double v = maxValueOf(submodel);
      // With max values 0.5, 1.0 and 1.0 the third is chosen, because an equal value replaces the
      // earlier one.
      if (v >= best) {
        best = v;
        chosen = &submodel;
      }
    }
    // Each round steps into a nested object, so the loop ends. `m` points into the caller's JSON,
    // and the config is copied only at the return.
    m = &objectAt(*chosen, "model");
  }
  const Json& list = listAt(*m, "weights");
  std::vector<double> weights;
  weights.reserve(list.size());
  for (const Json& w : list) weights.push_back(numberOf(w, "weights"));
  return {objectAt(*m, "config"), std::move(weights)};
}

WavenetModel parseWavenet(const Json& config, const std::vector<double>& weights) {
  WavenetModel model;
  if (const Json* scale = find(config, "head_scale")) model.headScale = numberOf(*scale, "head_scale");
  const Json& layers = listAt(config, "layers");
  if (layers.empty()) throw CloStateError("WaveNet has no layer arrays");
  requireIn("layer array count", std::int64_t(layers.size()), 1, kMaxLayerArrays);
  // The cursor refers to `weights` rather than copying them, and each array starts where the one
  // before stopped.
  Cursor cursor(weights);
  std::int64_t field = 0;
  for (const Json& la : layers) model.arrays.push_back(readLayerArray(la, cursor, field));
  const std::size_t used = cursor.position();
  // One weight left over is the head scale and overrides the config's. If the arrays use 1000, a
  // file of 1001 sets it from the last weight, 1000 keeps the config's value or 1.0, and 1002 is
  // refused. Too few weights have already thrown in Cursor::take.
  if (weights.size() == used + 1) {
    model.headScale = weights.back();
  } else if (weights.size() != used) {
    throw CloStateError("weights/config mismatch: the architecture in config uses " + std::to_string(used) +
                        " weights + 1 head_scale, but the file has " + std::to_string(weights.size()));
  }
  return model;
}

std::shared_ptr<const WavenetModel> parseModel(const std::string& text) {
  thread_local std::string cachedText;
  thread_local std::shared_ptr<const WavenetModel> cached;
  // The whole text is compared, so two different models cannot be mistaken for each other.
  if (cached && text == cachedText) return cached;
  if (!jsonNestingWithin(text)) {
    throw CloTypeError("the model text nests deeper than " + std::to_string(kJsonNestingLimit) + " levels");
  }
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::exception&) {
    throw CloTypeError("the model text is not valid JSON");
  }
  if (!json.is_object()) throw CloTypeError("the model text is not a JSON object");
  const auto [config, weights] = effectiveModel(json);
  auto model = std::make_shared<const WavenetModel>(parseWavenet(config, weights));
  // Reached only on success: a refused text leaves the previous model cached and is parsed again
  // next time. Callers share ownership, so a model they hold outlives its replacement here.
  cachedText = text;
  cached = model;
  return model;
}

// How many earlier input samples one output depends on. Kernel size 3 with dilations 1, 2 and 4
// and a one-tap head gives 2 + 4 + 8 + 0 = 14. Every convolution must have at least one tap, which
// the reader's checks ensure.
std::int64_t receptiveField(const std::vector<LayerArray>& arrays) {
  std::int64_t field = 0;
  for (const LayerArray& a : arrays) {
    for (const Layer& l : a.layers) field += std::int64_t(l.dilation) * std::int64_t(l.conv.size() - 1);
    field += std::int64_t(a.head.size()) - 1;
  }
  return field;
}

}  // namespace zumbralo::clo_dsp
