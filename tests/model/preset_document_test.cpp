#include "zumbralo/model/preset_document.h"

#include <gtest/gtest.h>

#include <string>

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;

TEST(PresetDocument, TheNamEditionIsToldByEditionThenFirmwareTagThenModel) {
  struct Case {
    const char* what;
    Json document;
    bool nam;
  };
  const Case cases[] = {
      {"nothing", Json::object(), false},
      {"edition nam", Json{{"edition", "nam"}}, true},
      {"edition qor", Json{{"edition", "qor"}}, false},
      {"the edition decides over a NAM tag", Json{{"edition", "qor"}, {"fw", "NAM-Qor1.0"}}, false},
      {"a NAM firmware tag", Json{{"fw", "NAM-Qor1.0"}}, true},
      {"a NAM tag after the family", Json{{"fw", "cv-NAM1.2"}}, true},
      {"a normal tag", Json{{"fw", "Qor1.0"}}, false},
      {"a NAM model", Json{{"namModel", Json{{"slot", 1}, {"demo", true}}}}, true},
      {"a NAM model that is no object", Json{{"namModel", "x"}}, false},
      {"an edition that is no text", Json{{"edition", 1}, {"fw", "NAM-Qor1.0"}}, true},
      {"not an object", Json::array({"nam"}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(namPresetDocIsNam(c.document), c.nam) << c.what;
}

}  // namespace
}  // namespace zumbralo
