// The small model assets under tests/fixtures/qor/.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

namespace zumbralo {

inline nlohmann::ordered_json qorFixture(const std::string& name) {
  std::ifstream in(std::string(ZUMB_SOURCE_DIR) + "/tests/fixtures/qor/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::ordered_json::parse(text.str());
}

}  // namespace zumbralo
