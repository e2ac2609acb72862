// Modules, the character map, the effect signatures and the parameter tables.
#include <gtest/gtest.h>

#include "zumbralo/model/character_map.h"
#include "zumbralo/model/effect_signatures.h"
#include "zumbralo/model/modules.h"
#include "zumbralo/model/parameter_tables.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;

TEST(Modules, NamesAndIdsBothWays) {
  // Ids 7 and 9 share a name on purpose: looking up by id keeps both, looking up by name can
  // return only one.
  const auto m = Modules::fromJson(Json::parse(R"({"0": "NR", "7": "DLY", "8": "RVB", "9": "DLY"})"));
  EXPECT_EQ(m.nameOf(7), "DLY");
  EXPECT_FALSE(m.nameOf(3));
  EXPECT_EQ(m.idOf("RVB"), 8);
  EXPECT_EQ(m.idOf("DLY"), 9) << "the later id of a repeated name wins";
  EXPECT_FALSE(m.idOf("dly"));
  EXPECT_EQ(m.names.begin()->first, 0);

  // The key must be a number and the value a string. Null is refused here, while the character map
  // accepts it.
  EXPECT_THROW(Modules::fromJson(Json::parse(R"({"seven": "DLY"})")), FormatError);
  EXPECT_THROW(Modules::fromJson(Json::parse(R"({"7": 7})")), FormatError);
  EXPECT_THROW(Modules::fromJson(Json::parse(R"({"7": null})")), FormatError);
}

TEST(CharacterMap, CodesAndCharacters) {
  // "0041" and "0141" both stand for A, so the reverse look-up has to choose, and the null entry
  // must be stored without becoming a character.
  const auto m = CharacterMap::fromJson(Json::parse(R"({"0041": "A", "0000": null, "0061": "a", "0141": "A"})"));
  EXPECT_EQ(m.codeFor("A"), "0141") << "the later code of a repeated character wins";
  EXPECT_EQ(m.codeFor("a"), "0061");
  EXPECT_FALSE(m.codeFor("Z"));
  ASSERT_TRUE(m.characters.contains("0000"));
  // The look-up returns a pointer to an optional: the pointer says the code is listed, the
  // optional whether it has a character. The check above makes the dereference valid.
  EXPECT_FALSE(*m.characters.find("0000")) << "a code listed without a character";
  EXPECT_EQ(*m.characters.find("0041"), "A");
  EXPECT_EQ(m.characters.size(), 4u);

  EXPECT_THROW(CharacterMap::fromJson(Json::parse(R"({"0041": 65})")), FormatError);
  EXPECT_THROW(CharacterMap::fromJson(Json::parse(R"(["A"])")), FormatError);
}

// Two effects share the name Hall, so resolving a name to an id has to pick one: 752, the later.
EffectLibrary library() {
  return EffectLibrary({{701, "Digital Delay", "", {}}, {702, "Hall", "", {}}, {752, "Hall", "", {}}});
}

TEST(EffectSignatures, ResolveNamesAgainstTheLibrary) {
  const auto s = EffectSignatures::build(Json::parse(R"({
    "7": {"signatures": {"0a0b": "Digital Delay", "0C0D": "Hall", "FFFF": "Not There"}, "offset": 12, "length": 2}
  })"), library());
  const ModuleSignatures* dly = s.byModule.find(7);
  ASSERT_TRUE(dly);
  EXPECT_EQ(dly->offset, 12);
  EXPECT_EQ(dly->length, 2);
  // Three signatures go in and two remain, because FFFF names an effect the library doesn't have.
  EXPECT_EQ(dly->signatures.size(), 2u) << "an unknown effect name is dropped silently";
  const std::int64_t* lowered = dly->signatures.find("0A0B");
  ASSERT_TRUE(lowered) << "a lower-case signature matches upper-case dump text";
  EXPECT_EQ(*lowered, 701);
  EXPECT_EQ(*dly->signatures.find("0C0D"), 752) << "the later of two same-named effects wins";
  EXPECT_FALSE(s.byModule.find(8));
}

TEST(EffectSignatures, MalformedEntriesFail) {
  // Each entry breaks one thing: a key that isn't a number, a missing member, or a value of the
  // wrong type. An unknown effect name is dropped, but a number in its place fails the whole
  // table.
  const char* cases[] = {
      R"({"DLY": {"signatures": {}, "offset": 1, "length": 1}})",
      R"({"7": {"offset": 1, "length": 1}})",
      R"({"7": {"signatures": {}, "length": 1}})",
      R"({"7": {"signatures": {}, "offset": 1}})",
      R"({"7": {"signatures": {}, "offset": "1", "length": 1}})",
      R"({"7": {"signatures": [], "offset": 1, "length": 1}})",
      R"({"7": {"signatures": {"0A0B": 701}, "offset": 1, "length": 1}})",
      R"({"7": []})",
  };
  for (const char* json : cases) EXPECT_THROW(EffectSignatures::build(Json::parse(json), library()), FormatError) << json;
}

TEST(ParameterTables, LocationsAsWrittenAndValuesUpperCased) {
  // The two tables treat keys differently. "07_4" stays as written, so asking for 7 and 4 misses
  // it, while "00000000000a" is stored in upper case.
  const auto t = ParameterTables::fromJson(Json::parse(R"({"7_3": {"p": 1, "o": 40}, "07_4": {"p": 2, "o": 0}})"),
                                           Json::parse(R"({"00000000000a": 10, "3F0000000000": 0.5})"));
  ASSERT_TRUE(t.locations.find(ParameterTables::locationKey(7, 3)));
  EXPECT_EQ(*t.locations.find("7_3"), (ParameterLocation{1, 40}));
  EXPECT_FALSE(t.locations.find(ParameterTables::locationKey(7, 4))) << "location keys match exactly as written";
  ASSERT_TRUE(t.reverseLookup.find("00000000000A"));
  EXPECT_EQ(*t.reverseLookup.find("00000000000A"), Number(10));
  // A whole number from the JSON stays an integer, next to the fractional 0.5 in the same table.
  EXPECT_TRUE(t.reverseLookup.find("00000000000A")->isInteger());
  EXPECT_EQ(*t.reverseLookup.find("3F0000000000"), Number(0.5));
  EXPECT_FALSE(t.reverseLookup.find("00000000000a")) << "look-ups use upper case";
}

TEST(ParameterTables, MalformedEntriesFail) {
  // Valid counterparts: each loop below pairs one broken table with a good one, so the exception
  // can come only from the broken side.
  const Json values = Json::parse(R"({"000000000000": 0})");
  const Json locations = Json::parse(R"({"7_3": {"p": 1, "o": 40}})");
  // Both members are required and must be whole numbers, so p of 1.5 is refused, as is a list in
  // place of the object.
  for (const char* bad : {R"({"7_3": {"p": 1}})", R"({"7_3": {"o": 1}})", R"({"7_3": {"p": 1.5, "o": 1}})",
                          R"({"7_3": [1, 40]})"}) {
    EXPECT_THROW(ParameterTables::fromJson(Json::parse(bad), values), FormatError) << bad;
  }
  for (const char* bad : {R"({"000000000000": "0"})", R"({"000000000000": null})"}) {
    EXPECT_THROW(ParameterTables::fromJson(locations, Json::parse(bad)), FormatError) << bad;
  }
}

}  // namespace
}  // namespace zumbralo
