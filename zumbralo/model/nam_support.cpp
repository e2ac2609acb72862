/*
 * Decides whether the text of a .nam file holds a network that can be used. The text is checked
 * for nesting and parsed, then the WaveNet that counts is picked: the document itself, or one
 * submodel of a container. The layer groups of that network are then searched for features that
 * rule it out. Nothing is returned: a refusal is an exception with its reason, and a normal return
 * means none of these checks objected. The helpers pass pointers into the parsed document, so it
 * must outlive them.
 */
#include "zumbralo/model/nam_support.h"

#include <array>

#include <nlohmann/json.hpp>

#include "zumbralo/json/json_nesting.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {

namespace {

using Json = nlohmann::json;

// A missing or null value is off, a boolean speaks for itself, and an object is on only when its
// "active" is the boolean true. Any other value, even 0 or an empty array, counts as on, so an
// unfamiliar form leads to a refusal.
bool isActive(const Json* value) {
  if (value == nullptr || value->is_null()) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_object()) {
    const auto it = value->find("active");
    return it != value->end() && it->is_boolean() && it->get<bool>();
  }
  return true;
}

// Null for an absent key and for an object argument that is no JSON object, so lookups can be
// chained without a type check in between.
const Json* field(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// "config" must be an object when present; anything else is a type error, which the callers
// report as a document of the wrong shape.
const Json* configOf(const Json& model) {
  // A "config" of null is returned as a pointer to that null. The callers look inside it with
  // field(), which treats it like a missing one.
  const Json* config = field(model, "config");
  if (config != nullptr && !config->is_null() && !config->is_object()) {
    throw Json::type_error::create(302, "\"config\" is not an object", config);
  }
  return config;
}

// The result refers into `document`, either to its root or to a submodel inside it.
const Json& effectiveWaveNet(const Json& document) {
  const Json* architecture = field(document, "architecture");
  if (architecture != nullptr && architecture->is_string()) {
    const std::string name = architecture->get<std::string>();
    if (name == "WaveNet") return document;
    if (name == "SlimmableContainer") {
      const Json* config = configOf(document);
      const Json* submodels = config != nullptr ? field(*config, "submodels") : nullptr;
      const Json* winner = nullptr;
      double best = 0;
      if (submodels != nullptr && submodels->is_array()) {
        for (const Json& entry : *submodels) {
          // Entries that are no object, have no model object or hold another architecture are
          // passed over, while a "max_value" of the wrong type on a WaveNet entry ends the whole
          // check with a type error.
          if (!entry.is_object()) continue;
          const Json* model = field(entry, "model");
          if (model == nullptr || !model->is_object()) continue;
          const Json* arch = field(*model, "architecture");
          if (arch == nullptr || !arch->is_string() || arch->get<std::string>() != "WaveNet") continue;
          const Json* max = field(entry, "max_value");
          double weight = 0;
          if (max != nullptr && !max->is_null()) {
            if (!max->is_number()) throw Json::type_error::create(302, "\"max_value\" is not a number", max);
            weight = max->get<double>();
          }
          // The largest "max_value" wins, a missing or null one weighs 0, and on a tie the later
          // entry replaces the earlier: weights 0.5, 1.0, 1.0 pick the third. Testing for no
          // winner first lets a negative weight be chosen when nothing else is there.
          if (winner == nullptr || weight >= best) {
            winner = model;
            best = weight;
          }
        }
      }
      if (winner == nullptr) throw UnsupportedNamFormat("SlimmableContainer (no WaveNet submodel)");
      return *winner;
    }
    // An empty name says no more than a missing one, and an empty reason would read as a "" model.
    throw UnsupportedNamFormat(name.empty() ? "unknown" : name);
  }
  throw UnsupportedNamFormat("unknown");
}

// Throws at the first feature found. A network without a "layers" array passes here, and groups
// that are no objects are skipped.
void assertLayersSupported(const Json& waveNet) {
  const Json* config = configOf(waveNet);
  const Json* layers = config != nullptr ? field(*config, "layers") : nullptr;
  if (layers == nullptr || !layers->is_array()) return;
  static constexpr std::array<const char*, 9> kFilm{
      "conv_pre_film",         "conv_post_film",       "input_mixin_pre_film",
      "input_mixin_post_film", "activation_pre_film",  "activation_post_film",
      "layer1x1_post_film",    "head1x1_post_film",    "film_params"};
  for (const Json& group : *layers) {
    if (!group.is_object()) continue;
    const Json* gated = field(group, "gated");
    if (gated != nullptr && gated->is_boolean() && gated->get<bool>()) throw UnsupportedNamFormat("gated WaveNet");
    const Json* gating = field(group, "gating_mode");
    if (gating != nullptr && gating->is_array()) {
      for (const Json& mode : *gating) {
        // One entry other than the text "none" refuses the network; an empty array passes.
        if (!(mode.is_string() && mode.get<std::string>() == "none")) throw UnsupportedNamFormat("gated WaveNet");
      }
    }
    const Json* bottleneck = field(group, "bottleneck");
    if (bottleneck != nullptr && !bottleneck->is_null()) {
      const Json* channels = field(group, "channels");
      // Numbers are compared as doubles, so 8 equals 8.0. A bottleneck equal to the channel count
      // is accepted: 16 with 16 passes, 8 with 16 is refused, and so is a bottleneck without
      // "channels".
      const bool equal = channels != nullptr && bottleneck->is_number() && channels->is_number()
                             ? bottleneck->get<double>() == channels->get<double>()
                             : (channels != nullptr && *bottleneck == *channels);
      if (!equal) throw UnsupportedNamFormat("WaveNet with a bottleneck");
    }
    if (isActive(field(group, "head1x1")) || isActive(field(group, "head_1x1_config"))) {
      throw UnsupportedNamFormat("WaveNet with a head 1x1");
    }
    for (const char* key : kFilm) {
      if (isActive(field(group, key))) throw UnsupportedNamFormat("WaveNet with FiLM conditioning");
    }
  }
}

}  // namespace

void assertNamSupported(std::string_view text) {
  // The nesting check reads the raw text, before the parser builds a document from it.
  if (!jsonNestingWithin(text)) throw UnsupportedNamFormat("unreadable (not valid .nam JSON)");
  // With exceptions off a syntax error gives a discarded value, which the next line turns into the
  // same reason as too deep nesting.
  Json document = Json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) throw UnsupportedNamFormat("unreadable (not valid .nam JSON)");
  assertLayersSupported(effectiveWaveNet(document));
}

bool looksLikeNamFormatError(std::string_view errorText) {
  const std::string lower = asciiLower(errorText);
  // The words must be lower case because they are searched for in the lower-cased text.
  for (const char* word : {"invalid .nam", "unsupported activation", "gated", "not supported", "missing"}) {
    if (lower.find(word) != std::string::npos) return true;
  }
  return false;
}

}  // namespace zumbralo
