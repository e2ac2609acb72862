/*
 * Checks how a preset document is told to belong to the NAM edition or not. Three records are
 * built first, one complete and two that each lack one thing, and then a table of small documents
 * is run through namPresetDocIsNam. A usable edition text settles the matter even against a NAM
 * tag or record; without one, a NAM tag, a model object or a NAM record is enough.
 */
#include "zumbralo/model/preset_document.h"

#include <gtest/gtest.h>

#include <string>

#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/preset_json.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;

TEST(PresetDocument, TheNamEditionIsToldByEditionThenFirmwareTagThenModelThenRecord) {
  const QorPresetRecord nam = namFactoryRecord(7, true);
  std::vector<std::uint32_t> ids = nam.ids();
  ids[2] = 0x03000010;  // a drive of the normal firmware in block 2
  const std::string namRecord = base64Of(nam.encode());
  const std::string foreignBoost = base64Of(nam.copyWith({.ids = ids}).encode());
  // Taken afresh so that block 2 has its NAM Boost back and only the model id is wrong; with both
  // changed, the row would not show which of them the check depends on.
  ids = nam.ids();
  ids[9] = 0x0F000014;  // one past slot 20
  const std::string noModel = base64Of(nam.copyWith({.ids = ids}).encode());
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
      {"a NAM record", Json{{"record", namRecord}}, true},
      {"the empty record of a switch", Json{{"record", base64Of(namEmptyRecord().encode())}}, true},
      {"the edition decides over a NAM record", Json{{"edition", "qor"}, {"record", namRecord}}, false},
      {"a model but no NAM Boost", Json{{"record", foreignBoost}}, false},
      {"a Boost but no model id", Json{{"record", noModel}}, false},
      {"a record that is no base64", Json{{"record", "not base64!"}}, false},
      {"base64 that is no record", Json{{"record", "AAEC"}}, false},
      {"a record that is no text", Json{{"record", 5}}, false},
  };
  // A failing row does not stop the others, and its label names it in the output.
  for (const Case& c : cases) EXPECT_EQ(namPresetDocIsNam(c.document), c.nam) << c.what;
}

}  // namespace
}  // namespace zumbralo
