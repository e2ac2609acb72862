/*
 * Checks the library that turns modules, effects, knob values and presets into ready-made command
 * frames. A frame is looked up in tables read from a JSON document, and a key that is not listed
 * gives an empty result instead of a computed or neighbouring frame. Bad documents are refused
 * while loading, so lookups need not deal with half-read tables.
 */
#include "zumbralo/model/command_library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;

Json fixture() {
  std::ifstream in(ZUMB_SOURCE_DIR "/tests/fixtures/model/assets/data/command_library.json");
  std::stringstream text;
  text << in.rdbuf();
  // A fixture file that cannot be opened leaves the text empty, and the parser then throws instead
  // of handing back an empty document.
  return Json::parse(text.str());
}

class CommandLibraryTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so every test reads its own library.
  CommandLibrary lib = CommandLibrary::fromJson(fixture());
};

TEST_F(CommandLibraryTest, LooksUpEachTable) {
  EXPECT_EQ(lib.moduleOn(7), "8080F0B1F7");
  EXPECT_EQ(lib.moduleOff(0), "8080F0A0F7");
  EXPECT_FALSE(lib.moduleOn(3));
  EXPECT_EQ(lib.factoryAmpMode, "8080F0C0F7");
  EXPECT_EQ(lib.cloneAmpMode, "8080F0C1F7");
  EXPECT_EQ(lib.effectType(7, 702), "8080F0D2F7");
  EXPECT_FALSE(lib.effectType(7, 801));
  // Effect ids are searched only under the given module: 702 belongs to module 7 and is not found
  // through module 2.
  EXPECT_FALSE(lib.effectType(2, 702));
  EXPECT_EQ(lib.chainOrderCommand("NR-FX1-DRV-AMP-IR-EQ-FX2-DLY-RVB"), "8080F0AAF7");
  EXPECT_FALSE(lib.chainOrderCommand("FX1-NR-DRV-AMP-IR-EQ-FX2-DLY-RVB"));
}

TEST_F(CommandLibraryTest, ParameterValuesAreLookedUpByTheirExactKey) {
  EXPECT_EQ(lib.parameterCommand(7, 0, "50"), "8080F05050F7");
  // The value is a text key here, so fractions are possible. Global commands take integers
  // instead.
  EXPECT_EQ(lib.parameterCommand(7, 0, "2.5"), "8080F00205F7");
  EXPECT_FALSE(lib.parameterCommand(7, 0, "60")) << "the table lists only 60.0, which is never asked for";
  EXPECT_FALSE(lib.parameterCommand(7, 1, "50"));
  EXPECT_FALSE(lib.parameterCommand(8, 0, "50"));
}

TEST_F(CommandLibraryTest, GlobalCommandsTakeSignedIntegerValues) {
  EXPECT_EQ(lib.globalCommand("presetVolume", 100), "8080F01064F7");
  EXPECT_FALSE(lib.globalCommand("presetVolume", 101));
  EXPECT_EQ(lib.globalCommand("inputLevel", -20), "8080F020ECF7");
  EXPECT_EQ(lib.globalCommand("inputLevel", 20), "8080F02014F7");
  EXPECT_FALSE(lib.globalCommand("globalVolume", 0));
}

TEST_F(CommandLibraryTest, PresetSelectUsesTheBankTableAndTheLabel) {
  EXPECT_EQ(lib.presetSelect(PresetBank::factory, 7), "8080F03107F7");
  EXPECT_EQ(lib.presetSelect(PresetBank::user, 1), "8080F03001F7");
  // The banks do not stand in for each other: 7 is listed for factory and 1 for user, and neither
  // is found in the other bank.
  EXPECT_FALSE(lib.presetSelect(PresetBank::user, 7));
  EXPECT_FALSE(lib.presetSelect(PresetBank::factory, 1));
}

TEST_F(CommandLibraryTest, EffectIdsAreSortedWhateverTheDocumentOrder) {
  EXPECT_EQ(lib.effectIdsFor(7), (std::vector<std::int64_t>{701, 702, 751}));
  EXPECT_TRUE(lib.effectIdsFor(4).empty());
  // The document lists 751 first, so a sorted result can only come from effectIdsFor.
  ASSERT_EQ(lib.effectTypes.find(7)->begin()->first, 751) << "the table itself keeps the document's order";
}

TEST(CommandLibrary, MalformedDocumentsFail) {
  // Each entry damages one place in an otherwise valid document, so the failure can be tied to
  // that place. The module key case even copies a valid entry, leaving the key DLY as the only
  // thing wrong.
  const struct {
    const char* what;
    std::function<void(Json&)> breakIt;
  } cases[] = {
      {"missing top-level key", [](Json& j) { j.erase("chainOrderCommands"); }},
      {"missing off", [](Json& j) { j["moduleStates"]["7"].erase("off"); }},
      {"missing clone", [](Json& j) { j["ampModes"].erase("clone"); }},
      {"module key not an integer", [](Json& j) { j["moduleStates"]["DLY"] = j["moduleStates"]["7"]; }},
      {"effect id key not an integer", [](Json& j) { j["effectTypes"]["7"]["7x"] = "8080F0F7"; }},
      {"frame not a text", [](Json& j) { j["effectTypes"]["8"]["801"] = 801; }},
      {"algorithm key not an integer", [](Json& j) { j["parameters"]["7"]["a"] = Json::object(); }},
      {"parameter values not an object", [](Json& j) { j["parameters"]["7"]["0"] = Json::array(); }},
      {"global value key a word", [](Json& j) { j["globalCommands"]["inputLevel"]["high"] = "8080F0F7"; }},
      {"global value key a real", [](Json& j) { j["globalCommands"]["inputLevel"]["2.5"] = "8080F0F7"; }},
      {"preset table not an object", [](Json& j) { j["presetCommands"]["user"] = "P01"; }},
      {"amp mode not a text", [](Json& j) { j["ampModes"]["factory"] = nullptr; }},
  };
  for (const auto& c : cases) {
    // A new copy for each case keeps the damage of one from causing the failure of the next.
    Json j = fixture();
    c.breakIt(j);
    EXPECT_THROW(CommandLibrary::fromJson(j), FormatError) << c.what;
  }
}

}  // namespace
}  // namespace zumbralo
