// JSON from outside read with a bound on its nesting: deep input is refused before it is parsed,
// brackets inside strings do not count, and member order is kept.
#include "zumbralo/model/json_nesting.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {
namespace {

TEST(JsonNesting, DeepInputIsAProblemNotACrash) {
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  EXPECT_THROW(
      {
        try {
          parseJsonNested(deep);
        } catch (const FormatError& e) {
          EXPECT_STREQ(e.what(), "nested deeper than 64 levels");
          throw;
        }
      },
      FormatError);
  const std::string limit = std::string(64, '[') + std::string(64, ']');
  EXPECT_NO_THROW(parseJsonNested(limit));
  EXPECT_THROW(parseJsonNested("[" + limit + "]"), FormatError);
  EXPECT_EQ(jsonNestingDepth(R"({"a": "[[[[", "b": ["\"[{"]})"), 2);
  EXPECT_TRUE(jsonNestingWithin(R"(["\"[[[[", "\\", 1])", 1));
  EXPECT_FALSE(jsonNestingWithin(std::string(65, '[')));
  EXPECT_THROW(parseJsonNested("{\"a\": 1"), FormatError);
  EXPECT_EQ(parseJsonNested(R"({"z": 1, "a": 2})").dump(), R"({"z":1,"a":2})");
}

}  // namespace
}  // namespace zumbralo
