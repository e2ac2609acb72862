// The clone DSP's test models (tests/fixtures/nam/clone_*, written by
// tools/nam_test_data/make_clone_test_models.py) and a small WaveNet to vary per test.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zumbralo/protocol/clo_dsp/model_reader.h"

namespace zumbralo::clo_dsp::testing {

inline std::string fixtureText(const std::string& name) {
  // Appended piece by piece: GCC 12 sees a false out-of-bounds copy in the chained operator+.
  std::string path = ZUMB_SOURCE_DIR;
  path += "/tests/fixtures/nam/";
  path += name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<double> hexDoubles(const Json& list) {
  std::vector<double> out;
  for (const Json& v : list) out.push_back(std::strtod(v.get<std::string>().c_str(), nullptr));
  return out;
}

// One layer array of `channels` channels with the given dilations (kernel size `kernel`), head
// of `headTaps` taps to one output, weights 0.01, 0.02, ... cycling, exactly used up.
inline Json tinyWavenet(int channels = 2, std::vector<int> dilations = {1, 2}, int kernel = 2, int headTaps = 1) {
  Json la = {{"input_size", 1},
             {"condition_size", 1},
             {"channels", channels},
             {"dilations", dilations},
             {"kernel_size", kernel},
             {"activation", "Tanh"},
             {"head", {{"out_channels", 1}, {"kernel_size", headTaps}, {"bias", true}}}};
  const int C = channels;
  std::size_t count = std::size_t(C);
  for (std::size_t i = 0; i < dilations.size(); ++i) count += std::size_t(C * C * kernel + C + C + C * C + C);
  count += std::size_t(C * headTaps + 1);
  Json weights = Json::array();
  for (std::size_t i = 0; i < count; ++i) weights.push_back(0.01 * double(1 + i % 7) - 0.03);
  return {{"architecture", "WaveNet"}, {"config", {{"layers", Json::array({la})}}}, {"weights", weights}};
}

inline Json& firstArray(Json& model) { return model["config"]["layers"][0]; }

}  // namespace zumbralo::clo_dsp::testing
