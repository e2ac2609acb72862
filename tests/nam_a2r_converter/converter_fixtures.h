// The converter's test models (tests/fixtures/nam/, written by tools/nam_test_data/) and small
// helpers to refuse-test variants of them.
#pragma once

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "nam_a2r_converter/src/nam_model.h"

namespace nam_a2r::testing {

inline std::string fixtureText(const std::string& name) {
  std::ifstream in(std::string(ZUMB_SOURCE_DIR) + "/tests/fixtures/nam/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline Json smallModelJson() { return Json::parse(fixtureText("small.nam")); }
inline Json fullModelJson() { return Json::parse(fixtureText("a2lite.nam")); }

inline A2Model checked(const Json& json) { return checkA2(pickWavenet(json), json); }

// Runs the front end on `json` and returns the refusal, or a "none" refusal when it passes.
inline NamRejected refusalOf(const Json& json) {
  try {
    const Json parsed = parseNamJson(json.dump());
    checkA2(pickWavenet(parsed), parsed);
  } catch (const NamRejected& e) {
    return e;
  }
  return NamRejected("none", "");
}

}  // namespace nam_a2r::testing
