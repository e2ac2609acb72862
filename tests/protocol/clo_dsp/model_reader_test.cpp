/*
 * Checks how the text of a model becomes layer arrays, activations, weights and a head scale, and
 * how a model that cannot be run is refused. Nearly all cases start from a small accepted model,
 * change one thing in its JSON, dump it and parse the text, so a refusal can be traced to that
 * change. Two kinds of failure are kept apart: CloStateError for a readable model that is not
 * supported or not consistent, CloTypeError for values of the wrong kind and for text that does
 * not decode.
 */
#include "zumbralo/protocol/clo_dsp/model_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/protocol/clo_dsp/clo_fixtures.h"
#include "zumbralo/protocol/clo_dsp/work.h"

namespace zumbralo::clo_dsp {
namespace {

using testing::firstArray;
using testing::tinyWavenet;

// The model is taken by value, so each case changes its own copy and the order of the cases does
// not matter.
Json with(const std::function<void(Json&)>& change, Json model = tinyWavenet()) {
  change(model);
  return model;
}

// The text of the state error a model is refused with, "" when it parses.
std::string refusalOf(const Json& model) {
  // Only a CloStateError turns into text. An exception of an unrelated type passes through and
  // fails the calling test, so a wrong kind of error is not mistaken for acceptance.
  try {
    parseModel(model.dump());
  } catch (const CloStateError& e) {
    return e.message();
  }
  return "";
}

// Builds a container whose submodels differ only in their head scale, 1, 2, 3 and so on. The head
// scale of the parsed model then tells which submodel was chosen. A null in the list leaves
// max_value out of that submodel altogether.
Json container(const std::vector<Json>& maxValues) {
  Json subs = Json::array();
  double scale = 1.0;
  for (const Json& v : maxValues) {
    Json sub = {{"model", with([&](Json& m) { m["config"]["head_scale"] = scale; })}};
    if (!v.is_null()) sub["max_value"] = v;
    subs.push_back(sub);
    scale += 1.0;
  }
  return {{"architecture", "SlimmableContainer"}, {"config", {{"submodels", subs}}}};
}

TEST(CloModelReader, AContainerRunsItsSubmodelOfTheLargestMaxValueTheLastOfEqualOnes) {
  struct Case {
    std::vector<Json> maxValues;
    double chosen;  // the head scale, 1-based index of the submodel
  };
  // In the first case two submodels share the largest value 1.0 and the later one wins, hence 3. A
  // missing max_value ranks above -1.0 and below 0.25, and two missing ones tie, so again the
  // later wins. The last case mixes the integer 2 with fractions: both kinds of number are
  // compared by value.
  for (const Case& c : {Case{{0.5, 1.0, 1.0}, 3}, Case{{1.0, 0.5}, 1}, Case{{nullptr, -1.0}, 1},
                        Case{{nullptr, nullptr}, 2}, Case{{nullptr, 0.25}, 2}, Case{{2, 1.0, 1.5}, 1}}) {
    EXPECT_EQ(parseModel(container(c.maxValues).dump())->headScale, c.chosen) << Json(c.maxValues).dump();
  }
  // A container inside a container.
  Json outer = {{"architecture", "SlimmableContainer"},
                {"config", {{"submodels", {{{"max_value", 1}, {"model", container({0.5, 1.0, 1.0})}}}}}}};
  // The outer container has one submodel, itself a container, so the choice is made again inside
  // it and ends at the third entry. A container without submodels leaves nothing to choose and is
  // a type error.
  EXPECT_EQ(parseModel(outer.dump())->headScale, 3.0);
  EXPECT_THROW(parseModel(container({}).dump()), CloTypeError);
}

TEST(CloModelReader, TheHeadScaleIsTheConfigsOrTheOneWeightLeftOver) {
  const Json exact = tinyWavenet();
  // The unchanged model has exactly as many weights as its architecture uses, so this count is the
  // base for the cases with one too few, one extra and two extra.
  const std::size_t used = exact["weights"].size();
  EXPECT_EQ(parseModel(exact.dump())->headScale, 1.0);
  EXPECT_EQ(parseModel(with([](Json& m) { m["config"]["head_scale"] = 0.3; }).dump())->headScale, 0.3);
  // With both present, the single weight left over wins over the config's head scale.
  EXPECT_EQ(parseModel(with([](Json& m) {
                         m["config"]["head_scale"] = 0.3;
                         m["weights"].push_back(0.625);
                       }).dump())
                ->headScale,
            0.625);
  // Only one extra weight has a meaning. With two the file and the config disagree, and the text
  // names both counts so that the mismatch can be understood.
  EXPECT_EQ(refusalOf(with([](Json& m) {
              m["weights"].push_back(0.5);
              m["weights"].push_back(0.5);
            })),
            "weights/config mismatch: the architecture in config uses " + std::to_string(used) +
                " weights + 1 head_scale, but the file has " + std::to_string(used + 2));
  // One weight too few must be noticed while reading, before a tensor is filled from past the end
  // of the list.
  EXPECT_EQ(refusalOf(with([](Json& m) { m["weights"].erase(m["weights"].size() - 1); })),
            "weights/config mismatch: the architecture in config needs more than the " + std::to_string(used - 1) +
                " weights in the file");
}

TEST(CloModelReader, RefusesUnsupportedWavenetsWithTheirTextsInOrder) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    const char* refusal;  // "" when accepted
  };
  // Where a case expects a text, the whole text is compared, so its wording is fixed here too. A
  // feature counts as absent when its value is null or an object with active set to false; a bare
  // value such as head1x1 = false or film_params = 0 counts as present.
  const std::vector<Case> cases = {
      {"gated", [](Json& m) { firstArray(m)["gated"] = true; }, "gated WaveNet not supported"},
      {"gated false", [](Json& m) { firstArray(m)["gated"] = false; }, ""},
      {"gating modes all none",
       [](Json& m) {
         firstArray(m)["gating_mode"] = {"none", "none"};
       },
       ""},
      {"a gated mode",
       [](Json& m) {
         firstArray(m)["gating_mode"] = {"none", "gated"};
       },
       "gated WaveNet not supported"},
      {"a gating mode that is no list", [](Json& m) { firstArray(m)["gating_mode"] = "gated"; }, ""},
      {"gated before bottleneck",
       [](Json& m) {
         // Two unsupported features at once: the text must be the one for gating, which fixes the
         // order of the two checks.
         firstArray(m)["gated"] = true;
         firstArray(m)["bottleneck"] = 7;
       },
       "gated WaveNet not supported"},
      {"a bottleneck", [](Json& m) { firstArray(m)["bottleneck"] = 1; }, "WaveNet bottleneck not supported"},
      {"bottleneck = channels", [](Json& m) { firstArray(m)["bottleneck"] = 2.5; }, ""},
      {"head1x1 inactive",
       [](Json& m) {
         firstArray(m)["head1x1"] = {{"active", false}};
       },
       ""},
      {"head1x1 false", [](Json& m) { firstArray(m)["head1x1"] = false; }, "WaveNet head 1x1 not supported"},
      {"head1x1 null", [](Json& m) { firstArray(m)["head1x1"] = nullptr; }, ""},
      {"head_1x1_config active",
       [](Json& m) {
         firstArray(m)["head_1x1_config"] = {{"active", true}};
       },
       "WaveNet head 1x1 not supported"},
      {"conv_pre_film active",
       [](Json& m) {
         firstArray(m)["conv_pre_film"] = {{"active", true}};
       },
       "WaveNet FiLM not supported"},
      {"film_params present", [](Json& m) { firstArray(m)["film_params"] = 0; }, "WaveNet FiLM not supported"},
      {"head1x1_post_film inactive",
       [](Json& m) {
         firstArray(m)["head1x1_post_film"] = {{"active", false}};
       },
       ""},
      {"head 1x1 before FiLM",
       [](Json& m) {
         // The same for the other pair: the head 1x1 is reported before the FiLM.
         firstArray(m)["head1x1"] = true;
         firstArray(m)["layer1x1_post_film"] = true;
       },
       "WaveNet head 1x1 not supported"},
      {"an unknown activation", [](Json& m) { firstArray(m)["activation"] = "GELU"; }, "unsupported activation `GELU`"},
      {"an unknown activation in an object",
       [](Json& m) {
         firstArray(m)["activation"] = {{"type", "Swish"}};
       },
       "unsupported activation `Swish`"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusalOf(with(c.change)), c.refusal) << c.what;
}

TEST(CloModelReader, ReadsActivationsByNameObjectOrDefault) {
  struct Case {
    Json value;
    Act act;
  };
  // ReLU has no kind of its own; it is a leaky ReLU of slope 0. The slope is 0.01 when LeakyReLU
  // names none. An object without a type, a number and null all fall back to Tanh, whereas an
  // unknown name is refused, as the test before shows.
  for (const Case& c : {Case{"Tanh", {ActKind::tanh, 0.0}}, Case{"LeakyReLU", {ActKind::leakyRelu, 0.01}},
                        Case{{{"type", "LeakyReLU"}, {"negative_slope", 0.2}}, {ActKind::leakyRelu, 0.2}},
                        Case{{{"type", "LeakyReLU"}}, {ActKind::leakyRelu, 0.01}},
                        Case{"ReLU", {ActKind::leakyRelu, 0.0}}, Case{Json::object(), {ActKind::tanh, 0.0}},
                        Case{5, {ActKind::tanh, 0.0}}, Case{nullptr, {ActKind::tanh, 0.0}}}) {
    EXPECT_EQ(parseAct(c.value), c.act) << c.value.dump();
  }
  // A missing or single activation is repeated for the number of layers asked for.
  EXPECT_EQ(layerActs(Json::object(), 3), std::vector<Act>(3, Act{ActKind::tanh, 0.0}));
  EXPECT_EQ(layerActs({{"activation", "ReLU"}}, 2), std::vector<Act>(2, Act{ActKind::leakyRelu, 0.0}));
  // A list is returned as it is, even when longer than the layer count. A shorter one would leave
  // layers without an entry, and parseModel refuses it.
  EXPECT_EQ(layerActs({{"activation", {"ReLU", "Tanh", "Tanh"}}}, 1).size(), 3u) << "the list's own length";

  const auto model =
      parseModel(with([](Json& m) {
                   // Names and objects may be mixed within a list; entry i belongs to layer i.
                   firstArray(m)["activation"] = {"ReLU", {{"type", "LeakyReLU"}, {"negative_slope", 1.5}}};
                 }).dump());
  EXPECT_EQ(model->arrays[0].layers[0].activation, (Act{ActKind::leakyRelu, 0.0}));
  EXPECT_EQ(model->arrays[0].layers[1].activation, (Act{ActKind::leakyRelu, 1.5}));
}

// The mend: sizes and lists that would index out of bounds or size the runner's buffers past
// what a conversion can run are refused at parse time, before anything is sized by them.
TEST(CloModelReader, RefusesLayerListsAndSizesBeyondWhatAConversionCanRun) {
  struct Case {
    const char* what;
    std::function<void(Json&)> change;
    std::string refusal;
  };
  // Builds the expected text for a value outside its range. The value comes as a string because
  // the text need not show the number as it stood in the file: 1e300 channels are reported as
  // 9223372036854775807, the largest 64-bit integer.
  const auto beyond = [](const std::string& what, const std::string& value, int lo, long hi) {
    return "WaveNet " + what + " " + value + " is beyond what a clone conversion can run (" + std::to_string(lo) +
           " to " + std::to_string(hi) + ")";
  };
  // Most cases change sizes without touching the weights, which then no longer fit. The text about
  // the size must still come out, so these checks have to run before the weights are counted. The
  // layer count follows from the dilations list, and its range starts at 0 where the other ranges
  // start at 1.
  const std::vector<Case> cases = {
      {"no layer arrays", [](Json& m) { m["config"]["layers"] = Json::array(); }, "WaveNet has no layer arrays"},
      {"a short activation list", [](Json& m) { firstArray(m)["activation"] = {"Tanh"}; },
       "WaveNet activation list shorter than its layers"},
      {"an empty activation list", [](Json& m) { firstArray(m)["activation"] = Json::array(); },
       "WaveNet activation list shorter than its layers"},
      {"a short kernel size list", [](Json& m) { firstArray(m)["kernel_sizes"] = {2}; },
       "WaveNet kernel size list shorter than its layers"},
      {"no channels", [](Json& m) { firstArray(m)["channels"] = 0; }, beyond("channels", "0", 1, 64)},
      {"a million channels", [](Json& m) { firstArray(m)["channels"] = 1000000; },
       beyond("channels", "1000000", 1, 64)},
      {"negative channels", [](Json& m) { firstArray(m)["channels"] = -3; }, beyond("channels", "-3", 1, 64)},
      {"channels beyond 64 bits", [](Json& m) { firstArray(m)["channels"] = 1e300; },
       beyond("channels", "9223372036854775807", 1, 64)},
      {"a huge input", [](Json& m) { firstArray(m)["input_size"] = 1e18; },
       beyond("input_size", "1000000000000000000", 1, 64)},
      {"no condition", [](Json& m) { firstArray(m)["condition_size"] = 0; }, beyond("condition_size", "0", 1, 64)},
      {"a huge head", [](Json& m) { firstArray(m)["head"]["out_channels"] = 4096; },
       beyond("head output count", "4096", 1, 64)},
      {"a head of no taps", [](Json& m) { firstArray(m)["head"]["kernel_size"] = 0; },
       beyond("head kernel size", "0", 1, 64)},
      {"a kernel of no taps", [](Json& m) { firstArray(m)["kernel_size"] = 0; }, beyond("kernel size", "0", 1, 64)},
      {"a negative kernel size",
       [](Json& m) {
         // The first entry is valid and only the second is not, so a check of the first entry
         // alone would miss it. The dilation case below is built the same way.
         firstArray(m)["kernel_sizes"] = {2, -5};
       },
       beyond("kernel size", "-5", 1, 64)},
      {"dilation 0",
       [](Json& m) {
         firstArray(m)["dilations"] = {1, 0};
       },
       beyond("dilation", "0", 1, 65536)},
      {"a huge dilation",
       [](Json& m) {
         firstArray(m)["dilations"] = {1, 2000000000};
       },
       beyond("dilation", "2000000000", 1, 65536)},
      {"too many layers", [](Json& m) { firstArray(m)["dilations"] = std::vector<int>(65, 1); },
       beyond("layer count", "65", 0, 64)},
      {"too many layer arrays", [](Json& m) { m["config"]["layers"] = std::vector<Json>(17, firstArray(m)); },
       beyond("layer array count", "17", 1, 16)},
      {"a receptive field beyond",
       [](Json& m) {
         // Each layer reaches back (kernel size - 1) * dilation samples. With two taps that is
         // 65536 per layer, and three layers give 196608. Each dilation is allowed by itself; only
         // the sum is too large.
         firstArray(m)["dilations"] = {65536, 65536, 65536};
       },
       "WaveNet receptive field 196608 is beyond what a clone conversion can run (at most 131072 samples)"},
      {"a receptive field beyond over two arrays",
       [](Json& m) {
         // The reaches add up over the arrays as well: 65536 in the first, 65536 in the second and
         // 1 more for the second head's two taps make 131073, one above the limit.
         firstArray(m)["dilations"] = {65536};
         firstArray(m)["kernel_size"] = 2;
         Json second = firstArray(m);
         second["head"]["kernel_size"] = 2;
         m["config"]["layers"].push_back(second);
       },
       "WaveNet receptive field 131073 is beyond"},
  };
  for (const Case& c : cases) {
    const std::string refusal = refusalOf(with(c.change));
    // Only the start of the text is compared, as long as the expected part, because the last case
    // gives just the beginning. Every case needs a text that is not empty, since an empty one
    // would match anything.
    EXPECT_EQ(refusal.substr(0, c.refusal.size()), c.refusal) << c.what << ": " << refusal;
  }
  // The largest receptive field passes the reader.
  EXPECT_EQ(refusalOf(with([](Json& m) { firstArray(m)["dilations"] = {65536, 65535}; })), "");
}

TEST(CloModelReader, ValuesOfTheWrongKindAreTypeErrorsAndTextThatIsNoJsonADecodingError) {
  // Each entry puts a wrong kind of value, or none, where the reader needs a certain one: numbers
  // given as strings, a number for a list, an integer for a flag, and required keys removed. None
  // of them may be converted quietly.
  const std::vector<std::function<void(Json&)>> typeErrors = {
      [](Json& m) { firstArray(m).erase("channels"); },
      [](Json& m) { firstArray(m)["channels"] = "2"; },
      [](Json& m) {
        firstArray(m)["dilations"] = {1, "2"};
      },
      [](Json& m) { firstArray(m)["dilations"] = 1; },
      [](Json& m) { m["weights"][3] = "0.5"; },
      [](Json& m) { m.erase("config"); },
      [](Json& m) { m["config"]["layers"] = {1}; },
      [](Json& m) { firstArray(m)["head"]["bias"] = 1; },
      [](Json& m) {
        firstArray(m)["activation"] = {{"type", "LeakyReLU"}, {"negative_slope", "0.2"}};
      },
      [](Json& m) { m["config"]["head_scale"] = "1"; },
  };
  for (std::size_t i = 0; i < typeErrors.size(); ++i) {
    EXPECT_THROW(parseModel(with(typeErrors[i]).dump()), CloTypeError) << i;
  }
  EXPECT_THROW(parseModel("[1, 2]"), CloTypeError);
  // A text that breaks off, a number too large for a double, and 100,000 nested brackets. The last
  // must come back as an ordinary error instead of using up the stack by recursion.
  for (const std::string& text : {std::string("{\"architecture\": "), std::string("{\"weights\": [1e999]}"),
                                   R"({"architecture": "WaveNet", "config": )" + std::string(100'000, '[') +
                                       std::string(100'000, ']') + "}"}) {
    try {
      parseModel(text);
      ADD_FAILURE() << "read";
    } catch (const CloTypeError& e) {
      // Decoding failures share their type with the errors above, so the start of the text is what
      // tells the two apart.
      EXPECT_TRUE(std::string_view(e.what()).starts_with("invalid .nam: the model text ")) << e.what();
    }
  }
  // Fractions are cut toward zero: 3.9 gives 3, and -2.5 gives -2 where rounding down would give
  // -3. A boolean is refused and not read as 1.
  EXPECT_EQ(ju({{"n", 3.9}}, "n"), 3);
  EXPECT_EQ(ju({{"n", -2.5}}, "n"), -2);
  EXPECT_THROW(ju({{"n", true}}, "n"), CloTypeError);
}

TEST(CloModelReader, ReadsTheWeightsInTheFilesTensorOrder) {
  // A conv of 2 inputs, 2 outputs and 3 taps: weight i + 3 (2 o + c) is tap i from c to o.
  std::vector<double> w(12 + 2);
  // Every weight equals its own index, so a value read back names the position it came from.
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = double(i);
  Cursor cursor(w);
  const auto [taps, bias] = cursor.conv1d(2, 2, 3, true);
  ASSERT_EQ(taps.size(), 3u);
  // Tap 2 from input 0 to output 1 is weight 2 + 3 * 2 = 8. Matrices are addressed by output
  // first, then input. The biases follow after all the taps, at 12 and 13.
  EXPECT_EQ(taps[2].at(1, 0), 2 + 3 * (2 * 1 + 0));
  EXPECT_EQ(taps[0].at(0, 1), 0 + 3 * (2 * 0 + 1));
  EXPECT_EQ(bias, (std::vector<double>{12, 13}));
  Cursor plain(w);
  // A new cursor starts again at weight 0. Three inputs and two outputs take six weights, so
  // output 1 from input 2 is weight 3 * 1 + 2 = 5. Without a bias the cursor must stop at 6, or
  // every later tensor would be read from the wrong place.
  const auto [m, none] = plain.conv1x1(3, 2, false);
  EXPECT_EQ(m.at(1, 2), 5.0);
  EXPECT_FALSE(none.has_value());
  EXPECT_EQ(plain.position(), 6u);
}

TEST(CloModelReader, TheReceptiveFieldSumsTheLayersReachesAndTheHeads) {
  // Three taps reach back two dilations, so the layers give 2 * (1 + 2 + 4) = 14 and a head of one
  // tap adds nothing. A head of three taps adds 2 more, which makes 16. The current sample is not
  // counted.
  EXPECT_EQ(receptiveField(parseModel(tinyWavenet(2, {1, 2, 4}, 3, 1).dump())->arrays), 14);
  EXPECT_EQ(receptiveField(parseModel(tinyWavenet(2, {1, 2, 4}, 3, 3).dump())->arrays), 16);
  EXPECT_EQ(receptiveField(parseModel(testing::fixtureText("clone_small.nam"))->arrays), 19);
  EXPECT_EQ(receptiveField(parseModel(testing::fixtureText("clone_standard.nam"))->arrays), 4092);
}

TEST(CloModelReader, AThreadParsesEachTextOnceAndKeepsTheLastOnly) {
  const std::string a = tinyWavenet(2).dump(), b = tinyWavenet(3).dump();
  const auto first = parseModel(a);
  // The comparison is of the returned pointers, not of the models' content: the same text straight
  // after must give the very same object.
  EXPECT_EQ(parseModel(a), first);
  const auto other = parseModel(b);
  EXPECT_NE(other, first);
  EXPECT_EQ(other->arrays[0].channels, 3);
  // The first text has been pushed out by the second, so it is parsed anew. The result has equal
  // content but is another object, which is how the test sees that a single entry is kept.
  const auto again = parseModel(a);
  EXPECT_NE(again, first) << "a new text replaces the cache";
  EXPECT_EQ(again->arrays[0].channels, 2);
}

}  // namespace
}  // namespace zumbralo::clo_dsp
