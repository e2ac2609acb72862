/*
 * Checks which model files the converter's front end accepts, how it refuses the others, and how
 * it turns the weights into a network. Most variants change one small model that passes; refusalOf
 * writes the variant to text, then parses it, picks the WaveNet and checks it. The weights are one
 * flat list whose length follows from the shape, and its last entry repeats the config's
 * head_scale, so a case that changes the shape has to renew both to reach the check it is after.
 * Text that is not valid JSON goes to the parser directly.
 */
#include "nam_a2r_converter/src/nam_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/nam_a2r_converter/converter_fixtures.h"

namespace nam_a2r {
namespace {

using testing::checked;
using testing::refusalOf;
using testing::smallModelJson;

// Returns a reference into j, so that a case can change the layer array in place.
Json& layerArray(Json& j) { return j["config"]["layers"][0]; }

// The small model inside a slimmable container, beside submodels of other widths.
Json slimmable(const std::vector<int>& otherWidths, bool withLite) {
  // The other submodels differ from the small model only in "channels"; their bottleneck and
  // weights no longer fit that width. That is enough for picking a submodel by width, but such a
  // submodel would not pass the full check. The fitting one goes in last.
  Json j = {{"architecture", "SlimmableContainer"}, {"config", {{"submodels", Json::array()}}}};
  for (int w : otherWidths) {
    Json other = smallModelJson();
    layerArray(other)["channels"] = w;
    j["config"]["submodels"].push_back({{"model", other}});
  }
  if (withLite) j["config"]["submodels"].push_back({{"model", smallModelJson()}});
  return j;
}

// One row of the refusal table. The JSON is made by a function, so that it is built only when its
// row runs.
struct RefusalCase {
  const char* what;
  std::function<Json()> make;
  const char* code;
  const char* message;  // exact; empty: only the code is checked
};

// Changes a fresh copy of the small model, so one case cannot affect another.
Json with(const std::function<void(Json&)>& change) {
  Json j = smallModelJson();
  change(j);
  return j;
}

// Where a file breaks several rules, the expected message also pins which check comes first.
// Numbers are reported as the file writes them, 44100 or 44100.0, and the widths of a container in
// ascending order: 4 and 2 are listed as "2, 4".
TEST(NamFileCheck, RefusesEveryMalformedOrForeignFileWithItsCodeAndMessage) {
  const std::vector<RefusalCase> cases = {
      {"a JSON list", [] { return Json::array({1, 2}); }, "json", "This is not a NAM model file."},
      {"another architecture", [] { return with([](Json& j) { j["architecture"] = "LSTM"; }); }, "architecture",
       "Unsupported model type \"LSTM\". Only NAM A2 (WaveNet, A2-Lite) models can be loaded."},
      {"no architecture", [] { return with([](Json& j) { j.erase("architecture"); }); }, "architecture",
       "Unsupported model type \"unknown\". Only NAM A2 (WaveNet, A2-Lite) models can be loaded."},
      {"two layer arrays", [] { return with([](Json& j) {
         j["config"]["layers"].push_back(layerArray(j));
         // A null head counts as no head, so the file gets as far as the message about two layer
         // arrays.
         j["config"]["head"] = nullptr;
       }); },
       "a1", "This is a NAM A1 model (standard WaveNet with 2 layer arrays). The NAM Qor plays only NAM A2 models (A2-Lite)."},
      {"a top-level head before the arrays are counted", [] { return with([](Json& j) {
         j["config"]["layers"].push_back(layerArray(j));
         // Even an empty object counts as a head, and it is reported ahead of the two layer
         // arrays.
         j["config"]["head"] = Json::object();
       }); },
       "a1", "This is not an A2-Lite model (it has a top-level head). Only NAM A2 models can be loaded."},
      {"three layer arrays", [] { return with([](Json& j) {
         j["config"]["layers"].push_back(layerArray(j));
         j["config"]["layers"].push_back(layerArray(j));
       }); },
       "a1", "This is not an A2-Lite model (3 layer arrays, A2-Lite has one)."},
      {"a layer array that is not an object", [] { return with([](Json& j) { layerArray(j) = 3; }); }, "format",
       "Not a valid NAM model file."},
      {"no config", [] { return with([](Json& j) { j.erase("config"); }); }, "format",
       "Not a valid NAM model file: \"config\" is missing."},
      {"weights null", [] { return with([](Json& j) { j["weights"] = nullptr; }); }, "format",
       "Not a valid NAM model file: \"weights\" has the wrong type."},
      {"kernel_size 6.0 is no integer", [] { return with([](Json& j) {
         // "kernel_size" is read only when "kernel_sizes" is missing or empty, so the list has to
         // go first.
         layerArray(j).erase("kernel_sizes");
         layerArray(j)["kernel_size"] = 6.0;
       }); },
       "format", "Not a valid NAM model file: \"kernel_size\" has the wrong type."},
      {"one kernel_size for every layer", [] { return with([](Json& j) {
         // A single number applies to both layers. A layer takes 9 x K + 18 weights, so two of K 2
         // need 3 + 36 + 36 + 8 = 83, while the file still has the 92 for K 2 and 3.
         layerArray(j).erase("kernel_sizes");
         layerArray(j)["kernel_size"] = 2;
       }); },
       "weights", "The model has 92 weights; an A2-Lite of this shape needs 83."},
      {"gating_mode null", [] { return with([](Json& j) { layerArray(j)["gating_mode"] = nullptr; }); }, "topology",
       "This WaveNet is not an A2-Lite (gating, FiLM, bottleneck, groups or activation differ). Only NAM A2 models "
       "can be loaded."},
      {"44100 at the top of a container", [] {
         Json j = slimmable({}, true);
         // The rate stands on the container, not on the submodel that gets picked, and must be
         // checked there too.
         j["sample_rate"] = 44100;
         return j;
       },
       "sample_rate", "The model is trained at 44100 Hz; the NAM Qor needs a 48 kHz model."},
      {"44100 in the WaveNet", [] { return with([](Json& j) { j["sample_rate"] = 44100.0; }); }, "sample_rate",
       "The model is trained at 44100.0 Hz; the NAM Qor needs a 48 kHz model."},
      {"widths 4 and 2 only", [] { return slimmable({4, 2}, false); }, "no_lite",
       "This model has no A2-Lite part (no width-3 submodel; it has widths 2, 4). Only NAM A2 models with the Lite "
       "size can be loaded."},
      {"no submodels", [] { return slimmable({}, false); }, "no_lite",
       "This model has no A2-Lite part (no width-3 submodel; it has widths ). Only NAM A2 models with the Lite size "
       "can be loaded."},
      {"a submodel without layers", [] {
         Json j = slimmable({}, true);
         // Without a layer array the submodel has no width to read, which must end in a refusal
         // and not in an access past the end.
         j["config"]["submodels"][0]["model"]["config"]["layers"] = Json::array();
         return j;
       },
       "format", "Not a valid NAM model file: a submodel has no layers."},
      // Valid models of other layouts are told what the converter takes, not that a key is missing.
      {"a WaveNet with head_size and head_bias", [] { return with([](Json& j) {
         layerArray(j).erase("head");
         layerArray(j)["head_size"] = 1;
         layerArray(j)["head_bias"] = true;
       }); },
       "topology",
       "This is not an A2-Lite model: its layer array has a head_size head, not the A2-Lite head. Only NAM A2 models "
       "can be loaded."},
      {"a container whose first submodel is an LSTM", [] {
         Json j = slimmable({}, true);
         const Json lstm = {{"architecture", "LSTM"},
                            {"config", {{"input_size", 1}, {"hidden_size", 3}, {"num_layers", 1}}},
                            {"weights", {0.1, 0.2}}};
         // The LSTM goes in front of a submodel that would fit: one foreign submodel is enough to
         // refuse the container.
         j["config"]["submodels"].insert(j["config"]["submodels"].begin(), Json{{"model", lstm}});
         return j;
       },
       "architecture",
       "This is not an A2-Lite model: its container holds a \"LSTM\" submodel. Only NAM A2 (WaveNet, A2-Lite) models "
       "can be loaded."},
      {"a weight beyond float32", [] { return with([](Json& j) { j["weights"][5] = 1e39; }); }, "weights",
       "The model has a weight that is not a finite number."},
      {"a weight that is text", [] { return with([](Json& j) { j["weights"][5] = "0.5"; }); }, "weights",
       "The model has a weight that is not a number."},
      {"head_scale off by more than 1e-5", [] { return with([](Json& j) { j["config"]["head_scale"] = 0.50002; }); },
       "format", "The model is inconsistent: head_scale in the weights disagrees with the config."},
      {"mixed slopes", [] { return with([](Json& j) {
         // The first entry has no slope and gets the default 0.01, which differs from the 0.02 of
         // the second.
         layerArray(j)["activation"] = {{{"type", "LeakyReLU"}}, {{"type", "LeakyReLU"}, {"negative_slope", 0.02}}};
       }); },
       "topology", "Mixed LeakyReLU slopes are not supported."},
      {"an empty activation list", [] { return with([](Json& j) { layerArray(j)["activation"] = Json::array(); }); },
       "topology", "Mixed LeakyReLU slopes are not supported."},
      {"4 channels", [] { return with([](Json& j) {
         layerArray(j)["channels"] = 4;
         // The bottleneck goes along with the channels, since a bottleneck that differs from them
         // is a topology refusal with another message.
         layerArray(j)["bottleneck"] = 4;
       }); },
       "topology", "This WaveNet has 4 channels; the A2-Lite kernel needs exactly 3."},
      // Values the reference raises a general type error for are refused as "format".
      {"a dilation that is text", [] { return with([](Json& j) { layerArray(j)["dilations"][1] = "2"; }); }, "format",
       "Not a valid NAM model file: \"dilations\" has the wrong type."},
      {"kernel_sizes that are text", [] { return with([](Json& j) { layerArray(j)["kernel_sizes"] = "2, 3"; }); },
       "format", "Not a valid NAM model file: \"kernel_sizes\" has the wrong type."},
      {"a kernel size list with text", [] { return with([](Json& j) {
         layerArray(j).erase("kernel_sizes");
         // The list has the right length for two layers; only the type of its second entry is
         // wrong.
         layerArray(j)["kernel_size"] = {2, nullptr};
       }); },
       "format", "Not a valid NAM model file: \"kernel_size\" has the wrong type."},
      {"a slope that is text", [] { return with([](Json& j) { layerArray(j)["activation"]["negative_slope"] = "0.01"; }); },
       "format", "Not a valid NAM model file: \"negative_slope\" has the wrong type."},
      {"a head_scale that is text", [] { return with([](Json& j) { j["config"]["head_scale"] = "0.5"; }); }, "format",
       "Not a valid NAM model file: \"head_scale\" has the wrong type."},
      // Shapes no blob or NAM3 file can hold are refused before anything is sized by them.
      {"kernel size 16", [] { return with([](Json& j) {
         layerArray(j)["kernel_sizes"] = {2, 16};
         // The count is right for K 2 and 16: 3 + (9 x 2 + 18) + (9 x 16 + 18) + 8 = 209. So the
         // number of weights cannot be what refuses the file.
         j["weights"] = Json(std::vector<double>(3 + 36 + 162 + 8, 0.25));
         // The last weight is the head scale, now 0.25, and the config has to agree with it or the
         // file would be refused as inconsistent.
         j["config"]["head_scale"] = 0.25;
       }); },
       "shape", "This A2 model does not have the network shape the pedal runs (layer 1 kernel size 16 is outside 1..15)."},
      {"kernel size -2 adds no weights", [] { return with([](Json& j) {
         layerArray(j)["kernel_sizes"] = {2, -2};
         // For K -2 the formula gives 9 x -2 + 18 = 0, so the weight count adds up and only the
         // range check can stop the negative size.
         j["weights"] = Json(std::vector<double>(3 + 36 + 0 + 8, 0.25));
         j["config"]["head_scale"] = 0.25;
       }); },
       "shape", "This A2 model does not have the network shape the pedal runs (layer 1 kernel size -2 is outside 1..15)."},
      {"dilation 0", [] { return with([](Json& j) { layerArray(j)["dilations"] = {0, 2}; }); }, "shape",
       "This A2 model does not have the network shape the pedal runs (layer 0 dilation 0 is outside 1..65535)."},
      {"dilation 65536", [] { return with([](Json& j) { layerArray(j)["dilations"] = {1, 65536}; }); }, "shape",
       "This A2 model does not have the network shape the pedal runs (layer 1 dilation 65536 is outside 1..65535)."},
      {"a dilation beyond 64 bits", [] { return with([](Json& j) { layerArray(j)["dilations"] = {1, -1e300}; }); },
       "shape",
       "This A2 model does not have the network shape the pedal runs (layer 1 dilation -9223372036854775808 is "
       "outside 1..65535)."},
      {"head size 17", [] { return with([](Json& j) {
         layerArray(j)["head"]["kernel_size"] = 17;
         // Two layers of K 2 and 3, then a head of 3 x 17 = 51 weights, its bias and the scale.
         j["weights"] = Json(std::vector<double>(3 + 36 + 45 + 51 + 2, 0.25));
         j["config"]["head_scale"] = 0.25;
       }); },
       "shape", "This A2 model does not have the network shape the pedal runs (head size 17 is outside 1..16)."},
      {"no layers", [] { return with([](Json& j) {
         layerArray(j)["dilations"] = Json::array();
         layerArray(j)["kernel_sizes"] = Json::array();
         // An empty "kernel_sizes" falls back to "kernel_size", so both are emptied to get a list
         // of no layers.
         layerArray(j)["kernel_size"] = Json::array();
         // One entry still gives a slope although there is no layer to use it; an empty list would
         // end as a topology refusal.
         layerArray(j)["activation"] = {{{"type", "LeakyReLU"}}};
         j["weights"] = Json(std::vector<double>(3 + 6 + 2, 0.25));
         j["config"]["head_scale"] = 0.25;
       }); },
       "shape", "This A2 model does not have the network shape the pedal runs (layer count 0 is outside 1..24)."},
      {"25 layers", [] { return with([](Json& j) {
         // Kernel size 1 and dilation 1 are in range, which leaves the count of 25 as the only
         // thing wrong. Such a layer takes 9 + 18 = 27 weights.
         layerArray(j)["dilations"] = std::vector<int>(25, 1);
         layerArray(j)["kernel_sizes"] = std::vector<int>(25, 1);
         j["weights"] = Json(std::vector<double>(3 + 25 * 27 + 8, 0.25));
         j["config"]["head_scale"] = 0.25;
       }); },
       "shape", "This A2 model does not have the network shape the pedal runs (layer count 25 is outside 1..24)."},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const NamRejected e = refusalOf(c.make());
    EXPECT_EQ(e.code(), c.code);
    if (*c.message) {
      EXPECT_EQ(e.message(), c.message);
    }
    // what() is put together from code and message, so it is checked for the rows that give no
    // exact message too.
    EXPECT_EQ(std::string(e.what()), "NamRejected(" + e.code() + "): " + e.message());
  }
}

TEST(NamFileCheck, EachDifferenceFromTheLiteLayerShapeIsATopologyRefusal) {
  // The changes leave the weights alone, so a case such as the missing kernel size also shows that
  // the topology is checked before the weights are counted.
  const std::vector<std::pair<const char*, std::function<void(Json&)>>> changes = {
      {"input_size 2", [](Json& j) { layerArray(j)["input_size"] = 2; }},
      {"condition_size 2", [](Json& j) { layerArray(j)["condition_size"] = 2; }},
      {"groups_input as text", [](Json& j) { layerArray(j)["groups_input"] = "1"; }},
      {"bottleneck 2", [](Json& j) { layerArray(j)["bottleneck"] = 2; }},
      {"two head outputs", [](Json& j) { layerArray(j)["head"]["out_channels"] = 2; }},
      {"a head without bias", [](Json& j) { layerArray(j)["head"]["bias"] = false; }},
      {"no layer 1x1", [](Json& j) { layerArray(j)["layer1x1"].erase("active"); }},
      {"grouped layer 1x1", [](Json& j) { layerArray(j)["layer1x1"]["groups"] = 3; }},
      {"an active head 1x1", [](Json& j) { layerArray(j)["head1x1"]["active"] = true; }},
      {"grouped input", [](Json& j) { layerArray(j)["groups_input"] = 3; }},
      {"grouped input mix", [](Json& j) { layerArray(j)["groups_input_mixin"] = 3; }},
      {"one kernel size too few", [](Json& j) { layerArray(j)["kernel_sizes"] = {2}; }},
      {"a gated layer", [](Json& j) { layerArray(j)["gating_mode"] = {"none", "gated"}; }},
      {"a Tanh activation", [](Json& j) { layerArray(j)["activation"]["type"] = "Tanh"; }},
      {"FiLM", [](Json& j) { layerArray(j)["conv_pre_film"] = {{"active", true}}; }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    // Only the code is compared here; the general topology message does not say which field
    // differs.
    EXPECT_EQ(refusalOf(with(change)).code(), "topology");
  }
  // What the shape check passes over.
  for (const auto& [what, change] : std::vector<std::pair<const char*, std::function<void(Json&)>>>{
           {"inactive FiLM", [](Json& j) { layerArray(j)["conv_pre_film"] = {{"active", false}}; }},
           {"bottleneck 3.0", [](Json& j) { layerArray(j)["bottleneck"] = 3.0; }},
           {"no gating_mode", [](Json& j) { layerArray(j).erase("gating_mode"); }},
           {"no sample rate", [](Json& j) { j.erase("sample_rate"); }},
           {"no head_scale", [](Json& j) { j["config"].erase("head_scale"); }},
           {"empty kernel_sizes fall back to a kernel_size list", [](Json& j) {
              // The empty list counts as missing, and the list in "kernel_size" gives the same
              // sizes 2 and 3 as before, so the 92 weights still fit.
              layerArray(j)["kernel_sizes"] = Json::array();
              layerArray(j)["kernel_size"] = {2, 3};
            }},
       }) {
    SCOPED_TRACE(what);
    EXPECT_EQ(refusalOf(with(change)).code(), "none");
  }
}

TEST(NamFileCheck, TextThatIsNotJsonOrHoldsANumberBeyondDoublesIsRefusedAsJson) {
  // A trailing comma, empty text, a number too large for a double and a byte that is not UTF-8
  // share this message; the nesting limit has its own.
  const std::string notJson = "This is not a NAM model file (it is not valid JSON).";
  // The last is deep enough that printing the architecture into its refusal would overflow the stack.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"weights\": [1, 2,]}", notJson},
      {"", notJson},
      {"{\"a\": 1e400}", notJson},
      {"{\"a\": \"\xff\"}", notJson},
      {R"({"architecture": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
       "This is not a NAM model file (it nests deeper than 64 levels)."},
  };
  for (const auto& [text, message] : cases) {
    // The deeply nested text is over 200,000 characters long, so the trace shows only its start.
    SCOPED_TRACE(text.substr(0, 40));
    try {
      // Called directly, because refusalOf takes a Json value and these texts cannot be made into
      // one first.
      parseNamJson(text);
      ADD_FAILURE() << "accepted";
    } catch (const NamRejected& e) {
      EXPECT_EQ(e.code(), "json");
      EXPECT_EQ(e.message(), message);
    }
  }
}

TEST(NamFileCheck, HeadScaleMayDifferByExactly1e5) {
  const auto withScale = [](double weight, double scale) {
    return with([&](Json& j) {
      // The last weight is the head scale. With 0 there, the difference is exactly the config's
      // value and no rounding blurs the limit.
      j["weights"].back() = weight;
      j["config"]["head_scale"] = scale;
    });
  };
  EXPECT_EQ(refusalOf(withScale(0.0, 1e-5)).code(), "none");
  // The next double above 1e-5 is already too far off, so the limit itself is the last difference
  // accepted.
  EXPECT_EQ(refusalOf(withScale(0.0, std::nextafter(1e-5, 1.0))).code(), "format");
}

TEST(NamFileCheck, SlopesDefaultTo001AndTheWidth3SubmodelIsChosen) {
  Json j = smallModelJson();
  // Two entries without a slope both get the default, so they count as equal and not as mixed.
  layerArray(j)["activation"] = {{{"type", "LeakyReLU"}}, {{"type", "LeakyReLU"}}};
  EXPECT_EQ(checked(j).slope, 0.01);

  // A later submodel of the same width replaces an earlier one.
  Json container = slimmable({4, 3}, true);
  // The submodels have widths 4, 3 and 3; the marker on index 2 tells the last one from the other
  // of width 3.
  container["config"]["submodels"][2]["model"]["marker"] = 1;
  EXPECT_EQ(pickWavenet(container).value("marker", 0), 1);
}

TEST(NamFileCheck, BuildsTheNetworkFromTheWeightsInFileOrderAsFloat32) {
  Json j = smallModelJson();
  std::vector<double> w;
  // Each weight is its own position counted from 1, so an expected value below says directly where
  // in the list it was read.
  for (int i = 0; i < 92; ++i) w.push_back(i + 1);
  w[0] = 0.1;  // not a float32 value: kept rounded
  j["weights"] = w;
  // The last weight is now 92 and would disagree with the config's head_scale, so that is taken
  // out.
  j["config"].erase("head_scale");
  const A2Model m = checked(j);
  // 0.1 has no exact binary form; the float32 nearest to it, widened to double, differs from the
  // double 0.1.
  EXPECT_EQ(m.rech[0], double(0.1f));
  EXPECT_EQ(m.rech[1], 2.0);
  ASSERT_EQ(m.layers.size(), 2u);
  EXPECT_EQ(m.layers[0].K, 2);
  EXPECT_EQ(m.layers[0].dilation, 1);
  EXPECT_EQ(m.layers[0].conv.front(), 4.0);   // after the 3 fan-out weights
  EXPECT_EQ(m.layers[0].bias.front(), 22.0);  // after 18 conv weights
  EXPECT_EQ(m.layers[0].mix.front(), 25.0);
  EXPECT_EQ(m.layers[0].weights1x1.front(), 28.0);
  // Layer 0 ends at 3 + 36 = 39: 18 conv weights, 3 biases, 3 mix weights, 9 for the 1x1 and 3 for
  // its bias.
  EXPECT_EQ(m.layers[0].bias1x1.back(), 39.0);
  EXPECT_EQ(m.layers[1].K, 3);
  EXPECT_EQ(m.layers[1].dilation, 2);
  EXPECT_EQ(m.layers[1].conv.size(), 27u);
  EXPECT_EQ(m.layers[1].conv.front(), 40.0);
  EXPECT_EQ(m.headSize, 2);
  // Layer 1 takes weights 40 to 84 (27 + 18 = 45), so the head starts at 85, with its bias and
  // scale after its six weights.
  EXPECT_EQ(m.head, (std::vector<double>{85, 86, 87, 88, 89, 90}));
  EXPECT_EQ(m.hb, 91.0);
  EXPECT_EQ(m.hs, 92.0);
  // The head size plus (K - 1) x dilation for each layer: 2 + 1 + 4 = 7 samples.
  EXPECT_EQ(m.receptiveField(), 2 + 1 * 1 + 2 * 2);
}

}  // namespace
}  // namespace nam_a2r
