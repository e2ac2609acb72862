/*
 * Turns the text of a model file into a checked `A2Model` in three steps that must run in order:
 * `parseNamJson` yields the document, `pickWavenet` finds the WaveNet inside it, and `checkA2`
 * tests that WaveNet and unpacks its weights. The middle step returns a reference into the
 * document, so the document has to outlive the check. The small helpers read keys in a strict way
 * (`get`, which refuses) or a lenient way (`find`, which gives a null pointer). A refusal leaves
 * as a `NamRejected` whose code depends on the first test that fails, so moving a test can change
 * what the user is told.
 */
#include "nam_a2r_converter/src/nam_model.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "nam_a2r_converter/src/numbers.h"
#include "zumbralo/json/json_nesting.h"

namespace nam_a2r {

NamRejected::NamRejected(std::string code, std::string message)
    : std::runtime_error("NamRejected(" + code + "): " + message),
      code_(std::move(code)),
      message_(std::move(message)) {}

// The head's taps count once and each layer adds its kernel's reach into the past: a head of 16
// and one layer with K = 3 and dilation 4 give 16 + 2 x 4 = 24 samples.
std::int64_t A2Model::receptiveField() const {
  std::int64_t field = headSize;
  for (const A2Layer& l : layers) field += std::int64_t(l.K - 1) * l.dilation;
  return field;
}

std::string shapeMessage(const std::string& detail) {
  return "This A2 model does not have the network shape the pedal runs (" + detail + ").";
}

namespace {

enum class Want { object, list, number, any };

[[noreturn]] void formatError(const std::string& label, bool present) {
  throw NamRejected("format", "Not a valid NAM model file: \"" + label + "\"" +
                                  (present ? " has the wrong type." : " is missing."));
}

// `Want::any` still turns away an explicit null, so `get` reports such a key as having the wrong
// type, not as missing.
bool hasType(const Json& v, Want want) {
  switch (want) {
    case Want::object: return v.is_object();
    case Want::list: return v.is_array();
    case Want::number: return v.is_number();
    case Want::any: return !v.is_null();
  }
  return false;
}

// The returned reference points into `container`, which must stay alive and unchanged while it is
// used. A container that is not an object is reported as a missing key, because `label` names the
// value that was wanted and not its parent.
const Json& get(Want want, const Json& container, const char* key, const std::string& label) {
  if (!container.is_object()) formatError(label, false);
  const auto it = container.find(key);
  if (it == container.end()) formatError(label, false);
  if (!hasType(*it, want)) formatError(label, true);
  return *it;
}

// The value under `key`, or none when the container has no such key.
const Json* find(const Json& container, const char* key) {
  if (!container.is_object()) return nullptr;
  const auto it = container.find(key);
  return it == container.end() ? nullptr : &*it;
}

// A missing key, null, false, zero, an empty text and an empty list or object all count as false.
// An empty "kernel_sizes" list is thus treated as if the key were not there.
bool truthy(const Json* v) {
  if (v == nullptr || v->is_null()) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0.0;
  if (v->is_string()) return !v->get_ref<const std::string&>().empty();
  if (v->is_array() || v->is_object()) return !v->empty();
  return true;
}

// The comparison is made on doubles, so 1 and 1.0 in the file are the same value; a null pointer
// or a value that is not a number simply compares unequal.
bool equalsNumber(const Json* v, double n) { return v && v->is_number() && v->get<double>() == n; }

// A JSON number truncated toward zero; values beyond 64 bits saturate (every such value is
// refused later, and the weight count is formed in 128 bits).
std::int64_t truncated(const Json& v) {
  // The library also answers true to `is_number_integer` for unsigned values, so this branch has
  // to come first; otherwise a value above the signed range would wrap to a negative number
  // instead of saturating.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    return u > std::uint64_t(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : std::int64_t(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  // A fraction is cut, not rounded: 3.9 becomes 3 and -0.5 becomes 0.
  return saturatingInt64(std::trunc(v.get<double>()));
}

// A list of numbers truncated to integers; an element that is not a number is refused as
// "format" under the list's label.
std::vector<std::int64_t> integerList(const Json& list, const std::string& label) {
  std::vector<std::int64_t> out;
  out.reserve(list.size());
  for (const Json& v : list) {
    if (!v.is_number()) formatError(label, true);
    out.push_back(truncated(v));
  }
  return out;
}

// How a JSON value reads in a message: a text as itself, anything else as JSON.
std::string textOf(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// The standard `to_string` takes no 128-bit integer, so the digits are peeled off from the lowest
// upwards and each is put in front of the earlier ones.
std::string int128Text(__int128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  // The sign is removed in unsigned arithmetic because the most negative value has no positive
  // counterpart in the signed type.
  unsigned __int128 u = negative ? -static_cast<unsigned __int128>(v) : v;
  std::string digits;
  while (u != 0) {
    digits.insert(digits.begin(), char('0' + int(u % 10)));
    u /= 10;
  }
  return negative ? "-" + digits : digits;
}

[[noreturn]] void topology() {
  throw NamRejected("topology",
                    "This WaveNet is not an A2-Lite (gating, FiLM, bottleneck, groups or activation "
                    "differ). Only NAM A2 models can be loaded.");
}

[[noreturn]] void shape(const std::string& detail) { throw NamRejected("shape", shapeMessage(detail)); }

// A container's submodel of another architecture (an LSTM beside the WaveNets) holds no WaveNet
// layers; the refusal names what it is instead of a missing key.
void foreignSubmodel(const Json& model) {
  const Json* architecture = find(model, "architecture");
  // A submodel with no architecture text passes here; if its layers are missing too, the caller's
  // `get` refuses it as a format error.
  if (!architecture || !architecture->is_string() || *architecture == "WaveNet") return;
  const Json* config = find(model, "config");
  // Layers under "config" let a submodel through whatever its architecture is called, since its
  // width can then be read like that of the others.
  if (config && find(*config, "layers")) return;
  throw NamRejected("architecture", "This is not an A2-Lite model: its container holds a \"" + textOf(*architecture) +
                                        "\" submodel. Only NAM A2 (WaveNet, A2-Lite) models can be loaded.");
}

}  // namespace

Json parseNamJson(const std::string& text) {
  // A model file nests a few levels; deeper text is no model, and its values would be printed in
  // the messages below.
  if (!zumbralo::jsonNestingWithin(text)) {
    throw NamRejected("json", "This is not a NAM model file (it nests deeper than " +
                                  std::to_string(zumbralo::kJsonNestingLimit) + " levels).");
  }
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::parse_error&) {
    throw NamRejected("json", "This is not a NAM model file (it is not valid JSON).");
  } catch (const Json::out_of_range&) {
    // A number beyond the doubles: not JSON this reader can hold.
    throw NamRejected("json", "This is not a NAM model file (it is not valid JSON).");
  }
  // A bare list or number is valid JSON, but the later steps look up keys and need an object at
  // the top.
  if (!json.is_object()) throw NamRejected("json", "This is not a NAM model file.");
  return json;
}

// The result refers to `json` itself or to a value inside it; nothing is copied. In a container
// every submodel is examined before the width is chosen, so one malformed entry refuses the file
// even when a width-3 submodel stands beside it.
const Json& pickWavenet(const Json& json) {
  const Json* architecture = find(json, "architecture");
  if (architecture && architecture->is_string() && *architecture == "SlimmableContainer") {
    const Json& submodels =
        get(Want::list, get(Want::object, json, "config", "config"), "submodels", "config.submodels");
    // The map's order makes the refusal list the widths in rising order, such as "8, 16". If two
    // submodels share a width, the later one replaces the earlier.
    std::map<std::int64_t, const Json*> byWidth;
    for (const Json& entry : submodels) {
      const Json& model = get(Want::object, entry, "model", "submodel.model");
      foreignSubmodel(model);
      const Json& layers =
          get(Want::list, get(Want::object, model, "config", "submodel config"), "layers", "submodel layers");
      // `front` may not be called on an empty list, so this test has to come before the width is
      // read.
      if (layers.empty()) {
        throw NamRejected("format", "Not a valid NAM model file: a submodel has no layers.");
      }
      byWidth[truncated(get(Want::number, layers.front(), "channels", "channels"))] = &model;
    }
    if (const auto it = byWidth.find(3); it != byWidth.end()) return *it->second;
    std::string widths;
    for (const auto& [width, model] : byWidth) {
      widths += (widths.empty() ? "" : ", ") + std::to_string(width);
    }
    throw NamRejected("no_lite", "This model has no A2-Lite part (no width-3 submodel; it has widths " +
                                     widths + "). Only NAM A2 models with the Lite size can be loaded.");
  }
  if (architecture && architecture->is_string() && *architecture == "WaveNet") return json;
  throw NamRejected("architecture", "Unsupported model type \"" +
                                        (architecture ? textOf(*architecture) : std::string("unknown")) +
                                        "\". Only NAM A2 (WaveNet, A2-Lite) models can be loaded.");
}

// The tests go from structure to values: layer arrays, topology, weight count and values, sample
// rate, then size limits. Only after all of them are the weights cut into layers, by code that
// relies on the earlier tests and does no checking of its own.
A2Model checkA2(const Json& wavenet, const Json& json) {
  const Json& config = get(Want::object, wavenet, "config", "config");
  // An explicit null counts as no head.
  if (const Json* head = find(config, "head"); head && !head->is_null()) {
    throw NamRejected("a1",
                      "This is not an A2-Lite model (it has a top-level head). Only NAM A2 models can "
                      "be loaded.");
  }
  const Json& arrays = get(Want::list, config, "layers", "layers");
  // Two arrays get their own message, so this case must be handled before the general count test,
  // which would refuse them too.
  if (arrays.size() == 2) {
    throw NamRejected("a1",
                      "This is a NAM A1 model (standard WaveNet with 2 layer arrays). The NAM Qor plays "
                      "only NAM A2 models (A2-Lite).");
  }
  if (arrays.size() != 1) {
    throw NamRejected("a1", "This is not an A2-Lite model (" + std::to_string(arrays.size()) +
                                " layer arrays, A2-Lite has one).");
  }
  const Json& la = arrays.front();
  if (!la.is_object()) throw NamRejected("format", "Not a valid NAM model file.");

  const std::int64_t channels = truncated(get(Want::number, la, "channels", "channels"));
  const std::vector<std::int64_t> dilations =
      integerList(get(Want::list, la, "dilations", "dilations"), "dilations");
  // The number of dilations sets the number of layers; settings given as a single value below are
  // repeated to this length.
  const std::size_t L = dilations.size();

  std::vector<std::int64_t> kernelSizes;
  // A non-empty "kernel_sizes" list wins over "kernel_size". The latter may be one whole number
  // for all layers or a list; a lone 3.0 is not stored as an integer, so it falls to the last
  // branch and is refused as having the wrong type.
  if (const Json* sizes = find(la, "kernel_sizes"); truthy(sizes)) {
    if (!sizes->is_array()) formatError("kernel_sizes", true);
    kernelSizes = integerList(*sizes, "kernel_sizes");
  } else if (const Json* size = find(la, "kernel_size"); size && size->is_number_integer()) {
    kernelSizes.assign(L, truncated(*size));
  } else {
    kernelSizes = integerList(get(Want::list, la, "kernel_size", "kernel_size"), "kernel_size");
  }

  const Json& activation = get(Want::any, la, "activation", "activation");
  // The pointers refer to values inside `wavenet`, so a single shared activation is repeated by
  // address and not copied.
  std::vector<const Json*> activations;
  if (activation.is_array()) {
    for (const Json& a : activation) activations.push_back(&a);
  } else {
    activations.assign(L, &activation);
  }

  std::vector<const Json*> gating;
  // An array without "gating_mode" counts as ungated, and the pointers in `gating` then refer to
  // this one stored value.
  static const Json none = "none";
  if (const Json* mode = find(la, "gating_mode")) {
    if (mode->is_array()) {
      for (const Json& g : *mode) gating.push_back(&g);
    } else {
      gating.assign(L, mode);
    }
  } else {
    gating.assign(L, &none);
  }

  // Slimmable WaveNets and the larger A2 layouts give the head as "head_size" and "head_bias"
  // numbers beside the layers, where A2-Lite has its head object.
  if (!find(la, "head") && (find(la, "head_size") || find(la, "head_bias"))) {
    // Refused here so that the user reads about the topology; the `get` for "head" just below
    // would report a missing key instead.
    throw NamRejected("topology",
                      "This is not an A2-Lite model: its layer array has a head_size head, not the A2-Lite head. "
                      "Only NAM A2 models can be loaded.");
  }
  const Json& head = get(Want::object, la, "head", "head");
  const Json& layer1x1 = get(Want::object, la, "layer1x1", "layer1x1");
  const Json& head1x1 = get(Want::object, la, "head1x1", "head1x1");

  bool film = false;
  for (const auto& [key, value] : la.items()) {
    // The length test keeps the subtraction from wrapping on keys shorter than the suffix. A FiLM
    // object that is present but not active does no harm and is accepted.
    if (key.size() >= 5 && key.compare(key.size() - 5, 5, "_film") == 0 && value.is_object() &&
        truthy(find(value, "active"))) {
      film = true;
    }
  }

  // The fallback applies only when the key is absent. A key that is present with null keeps its
  // null, which then fails the test it is given to.
  const auto orDefault = [](const Json* v, const Json& fallback) { return v ? v : &fallback; };
  const Json one = 1;
  const Json yes = true;
  const Json channelsValue = channels;
  if (!equalsNumber(&get(Want::number, la, "input_size", "input_size"), 1)) topology();
  if (!equalsNumber(&get(Want::number, la, "condition_size", "condition_size"), 1)) topology();
  // A missing bottleneck stands for one as wide as the channels.
  if (!equalsNumber(orDefault(find(la, "bottleneck"), channelsValue), double(channels))) topology();
  if (!equalsNumber(&get(Want::number, head, "out_channels", "head.out_channels"), 1)) topology();
  if (!truthy(orDefault(find(head, "bias"), yes))) topology();
  // An absent "active" counts as off, which is a refusal for the 1x1 layer mix but is what the
  // head's 1x1 must be two lines further on.
  if (!truthy(find(layer1x1, "active"))) topology();
  if (!equalsNumber(orDefault(find(layer1x1, "groups"), one), 1)) topology();
  if (truthy(find(head1x1, "active"))) topology();
  if (!equalsNumber(orDefault(find(la, "groups_input"), one), 1)) topology();
  if (!equalsNumber(orDefault(find(la, "groups_input_mixin"), one), 1)) topology();
  // The loops below index `kernelSizes` by layer up to L, so the lengths have to agree.
  if (kernelSizes.size() != L) topology();
  for (const Json* g : gating) {
    if (!(g->is_string() && *g == "none")) topology();
  }
  for (const Json* a : activations) {
    // `find` gives a null pointer for anything but an object, so an activation written as a bare
    // text is refused here.
    const Json* type = find(*a, "type");
    if (!(a->is_object() && type && type->is_string() && *type == "LeakyReLU")) topology();
  }
  if (film) topology();

  // Gathers the distinct slopes, with 0.01 for a layer that gives none, so a mix of absent and
  // explicit 0.01 is still one slope. Requiring exactly one also rules out an empty list and lets
  // `front` be used at the end.
  std::vector<double> slopes;
  for (const Json* a : activations) {
    const Json* s = find(*a, "negative_slope");
    if (s && !s->is_number()) formatError("negative_slope", true);
    const double slope = s ? s->get<double>() : 0.01;
    bool seen = false;
    for (double d : slopes) seen = seen || d == slope;
    if (!seen) slopes.push_back(slope);
  }
  if (slopes.size() != 1) throw NamRejected("topology", "Mixed LeakyReLU slopes are not supported.");
  // The weight layout below is written for three channels: the factors 3 and 9 are that width and
  // its square.
  if (channels != 3) {
    throw NamRejected("topology", "This WaveNet has " + std::to_string(channels) +
                                      " channels; the A2-Lite kernel needs exactly 3.");
  }

  const std::int64_t headSize = truncated(get(Want::number, head, "kernel_size", "head.kernel_size"));
  // Counts 3 rechannel weights, 3 per head tap, the 2 closing values, and for each layer 9K + 3 +
  // 3 + 9 + 3 = 9K + 18. One layer with K = 6 and a head of 16 need 3 + 48 + 2 + 72 = 125. The
  // sizes have not been limited yet and may be as large as 64 bits allow, hence the wider type.
  __int128 expected = 3 + __int128(3) * headSize + 2;
  for (std::int64_t K : kernelSizes) expected += __int128(9) * K + 18;
  const Json& weightList = get(Want::list, wavenet, "weights", "weights");
  if (__int128(weightList.size()) != expected) {
    throw NamRejected("weights", "The model has " + std::to_string(weightList.size()) +
                                     " weights; an A2-Lite of this shape needs " + int128Text(expected) + ".");
  }
  std::vector<double> weights;
  weights.reserve(weightList.size());
  for (const Json& w : weightList) {
    if (!w.is_number()) throw NamRejected("weights", "The model has a weight that is not a number.");
    // The test for finite values comes after the rounding, because a number such as 1e39 is a
    // finite double but becomes an infinity as float32.
    const double rounded = toFloat32(w.get<double>());
    if (!std::isfinite(rounded)) {
      throw NamRejected("weights", "The model has a weight that is not a finite number.");
    }
    weights.push_back(rounded);
  }

  if (const Json* scale = find(config, "head_scale")) {
    if (!scale->is_number()) formatError("head_scale", true);
    // The last weight is the head scale. It has been rounded to float32 while the config's value
    // has not, so for a scale such as 0.02 an exact comparison would fail.
    if (std::fabs(weights.back() - scale->get<double>()) > 1e-5) {
      throw NamRejected("format", "The model is inconsistent: head_scale in the weights disagrees with the config.");
    }
  }

  const auto sampleRateRefused = [](const Json& value) {
    throw NamRejected("sample_rate", "The model is trained at " + textOf(value) +
                                         " Hz; the NAM Qor needs a 48 kHz model.");
  };
  // A file that gives no rate is accepted; a rate that is present must be the number 48000, and
  // null or a text is refused.
  if (const Json* rate = find(wavenet, "sample_rate"); rate && !equalsNumber(rate, 48000)) {
    sampleRateRefused(*rate);
  }
  // The addresses are equal when the file is itself the WaveNet, whose rate was just tested. For a
  // container, both the submodel's rate and the container's have to pass.
  if (&json != &wavenet) {
    if (const Json* rate = find(json, "sample_rate"); rate && !equalsNumber(rate, 48000)) {
      sampleRateRefused(*rate);
    }
  }

  // The widths the blob and the NAM3 file hold; beyond them a layer would size the forward
  // pass's arrays or index them from the file's values.
  if (L < 1 || L > std::size_t(kMaxLayers)) {
    shape("layer count " + std::to_string(L) + " is outside 1.." + std::to_string(kMaxLayers));
  }
  // These limits also make the narrowing to `int` in the loop that builds the layers lossless.
  for (std::size_t j = 0; j < L; ++j) {
    if (kernelSizes[j] < 1 || kernelSizes[j] > kMaxKernelSize) {
      shape("layer " + std::to_string(j) + " kernel size " + std::to_string(kernelSizes[j]) +
            " is outside 1.." + std::to_string(kMaxKernelSize));
    }
    if (dilations[j] < 1 || dilations[j] > kMaxDilation) {
      shape("layer " + std::to_string(j) + " dilation " + std::to_string(dilations[j]) +
            " is outside 1.." + std::to_string(kMaxDilation));
    }
  }
  if (headSize < 1 || headSize > kMaxHeadSize) {
    shape("head size " + std::to_string(headSize) + " is outside 1.." + std::to_string(kMaxHeadSize));
  }

  A2Model model;
  std::size_t at = 0;
  // Hands out the next n weights and moves on, so the order of the calls is the file's layout.
  // Swapping two calls of equal size would still use up every weight but put them in the wrong
  // fields. There is no bounds test here: the exact count checked above guarantees enough weights.
  const auto take = [&](std::size_t n) {
    std::vector<double> out(weights.begin() + std::ptrdiff_t(at), weights.begin() + std::ptrdiff_t(at + n));
    at += n;
    return out;
  };
  const std::vector<double> rech = take(3);
  model.rech = {rech[0], rech[1], rech[2]};
  for (std::size_t j = 0; j < L; ++j) {
    A2Layer l;
    l.K = int(kernelSizes[j]);
    l.dilation = int(dilations[j]);
    // A layer with K = 3 uses 27 + 3 + 3 + 9 + 3 = 45 weights, the 9K + 18 of the count above.
    l.conv = take(9 * std::size_t(l.K));
    l.bias = take(3);
    l.mix = take(3);
    l.weights1x1 = take(9);
    l.bias1x1 = take(3);
    model.layers.push_back(std::move(l));
  }
  model.headSize = int(headSize);
  model.head = take(3 * std::size_t(headSize));
  model.hb = take(1)[0];
  // This is the final weight, the one compared with "head_scale" earlier.
  model.hs = take(1)[0];
  model.slope = slopes.front();
  return model;
}

}  // namespace nam_a2r
