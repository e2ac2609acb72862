// The "midiPedals" value of the preset document over an effect library of our own: what the
// writer names, what the reader places, and every member it skips.

#include <gtest/gtest.h>

#include "zumbralo/state/qor/qor_pedals_json.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;

// Only the name and algId are filled in, since the tests match parameters by those two; the other
// fields keep their defaults.
EffectParameter param(std::string name, std::int64_t algId) {
  EffectParameter p;
  p.name = std::move(name);
  p.algId = algId;
  return p;
}

// DLY 701: Time (1), Feedback (2), Far (9). AMP 301: Gain (0). Clone 901: Level (3).
DataAssets ownAssets() {
  // An algId doubles as the knob number, so Feedback (2) is written for knob 2. Far has algId 9,
  // outside knobs 0-7, so naming it in a document finds the parameter but no knob, and the member
  // is skipped.
  EffectDefinition dly{701, "Delay", "", {param("Time", 1), param("Feedback", 2), param("Far", 9)}};
  EffectDefinition amp{301, "Amp", "", {param("Gain", 0)}};
  EffectDefinition clone{901, "Clone", "", {param("Level", 3)}};
  DataAssets assets;
  assets.library = EffectLibrary({dly, amp, clone});
  return assets;
}

// The slots fix the module names the tests expect: 3 is AMP, 7 is DLY, 2 is DRV, and 9 goes by the
// name of its effect, Clone. Slot 8 is left unset, yet RVB with "idx 7" still resolves to it.
SelectedEffects selected() {
  SelectedEffects s;
  s.set(3, 301);
  s.set(7, 701);
  s.set(9, 901);
  s.set(2, 999);  // not in the library
  return s;
}

// The default mode and range are also what the reader fills in for a member that leaves them out,
// so assignOf(7, 2) stands for a bare module and param.
QorPedalAssign assignOf(int slot, int knob, QorPedalMode mode = QorPedalMode::continuous, int min = 0, int max = 100) {
  return {.slot = slot, .knob = knob, .mode = mode, .min = min, .max = max};
}

TEST(QorPedalsJson, TheWriterNamesEachTargetInKeyOrder) {
  const DataAssets assets = ownAssets();
  // Without assignments there is no value at all, rather than an empty object.
  EXPECT_EQ(qorPedalsToJson({}, selected(), assets), std::nullopt);
  // The keys are given as 3, 0, 1, 2 and must come out as A to D. Json is an ordered type, so
  // dump() shows the order in which the writer added the members. Knob 5 sits on an effect the
  // library lacks and knob 6 on one without such a parameter; both fall back to "idx N".
  const QorPedalAssigns assigns{{3, assignOf(9, 3, QorPedalMode::momentary, 10, 90)},
                                {0, assignOf(7, 2, QorPedalMode::toggle, 0, 40)},
                                {1, assignOf(2, 5)},
                                {2, assignOf(7, 6)}};
  const std::optional<Json> written = qorPedalsToJson(assigns, selected(), assets);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->dump(),
            R"({"A":{"module":"DLY","param":"Feedback","mode":"toggle","min":0,"max":40},)"
            R"("B":{"module":"DRV","param":"idx 5","mode":"continuous","min":0,"max":100},)"
            R"("C":{"module":"DLY","param":"idx 6","mode":"continuous","min":0,"max":100},)"
            R"("D":{"module":"Clone","param":"Level","mode":"momentary","min":10,"max":90}})");
}

TEST(QorPedalsJson, WhatIsWrittenReadsBackTheSame) {
  const DataAssets assets = ownAssets();
  // The last range runs from 90 down to 10. It must survive the round trip, so neither side may
  // sort min and max.
  const QorPedalAssigns assigns{{0, assignOf(7, 2, QorPedalMode::toggle, 0, 40)},
                                {1, assignOf(2, 5)},
                                {3, assignOf(9, 3, QorPedalMode::momentary, 90, 10)}};
  const QorPedalsJsonRead read = qorPedalsFromJson(*qorPedalsToJson(assigns, selected(), assets), selected(), assets);
  EXPECT_EQ(read.assigns, assigns) << "\"idx 5\" on a block whose effect is unknown is knob 5 again";
  EXPECT_TRUE(read.warnings.empty());
}

TEST(QorPedalsJson, EachMemberReadsAsTheRulesSay) {
  const DataAssets assets = ownAssets();
  struct Case {
    const char* what;
    const char* json;
    QorPedalAssigns assigns;
    std::vector<std::string> warnings;
  };
  // A value that is not an object gives no assignment and no warning. Bad numbers never drop a
  // member: 12.5 rounds to 13, -3 clamps to 0, 1e300 clamps to 100, and the string "80" is ignored
  // in favour of the default 100. An unmatched mode falls back to continuous. Key C is a valid
  // pedal, but with the number 3 as its value it is reported like an unknown one.
  const std::vector<Case> cases = {
      {"a list", R"([1, 2])", {}, {}},
      {"a number", R"(7)", {}, {}},
      {"keys b and B: the later wins", R"({"b":{"module":"DLY","param":"Time"},"B":{"module":"DLY","param":"feedback"}})",
       {{1, assignOf(7, 2)}}, {}},
      {"clone, CLONE and Clone",
       R"({"A":{"module":"clone","param":"Level"},"B":{"module":"CLONE","param":"level"},"C":{"module":"Clone","param":"LEVEL"}})",
       {{0, assignOf(9, 3)}, {1, assignOf(9, 3)}, {2, assignOf(9, 3)}}, {}},
      {"numbers rounded and clamped", R"({"A":{"module":"AMP","param":"Gain","min":12.5,"max":"80"}})",
       {{0, assignOf(3, 0, QorPedalMode::continuous, 13, 100)}}, {}},
      {"below zero, beyond any integer", R"({"A":{"module":"AMP","param":"Gain","min":-3,"max":1e300}})",
       {{0, assignOf(3, 0, QorPedalMode::continuous, 0, 100)}}, {}},
      {"a mode is matched exactly", R"({"A":{"module":"AMP","param":"Gain","mode":"Toggle"},"B":{"module":"DLY","param":"Time","mode":"momentary"}})",
       {{0, assignOf(3, 0)}, {1, assignOf(7, 1, QorPedalMode::momentary)}}, {}},
      {"an unknown EXP", R"({"E":{"module":"AMP","param":"Gain"},"C":3})", {},
       {"midiPedals: unknown EXP \"E\" — skipped", "midiPedals: unknown EXP \"C\" — skipped"}},
      {"no such parameter, module or knob",
       R"({"A":{"module":"AMP","param":"Bass"},"B":{"module":"XYZ","param":"Gain"},"C":{"param":"Gain"},"D":{"module":"DLY","param":"Far"}})",
       {},
       {"midiPedals: A → AMP Bass not in this preset — skipped", "midiPedals: B → XYZ Gain not in this preset — skipped",
        "midiPedals: C → null Gain not in this preset — skipped", "midiPedals: D → DLY Far not in this preset — skipped"}},
      {"idx N of knobs 0-7 only", R"({"A":{"module":"RVB","param":"idx 7"},"B":{"module":"RVB","param":"idx 8"}})",
       {{0, assignOf(8, 7)}}, {"midiPedals: B → RVB idx 8 not in this preset — skipped"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QorPedalsJsonRead read = qorPedalsFromJson(Json::parse(c.json), selected(), assets);
    EXPECT_EQ(read.assigns, c.assigns);
    // Texts and order are both compared: warnings come in the order of the document's members.
    EXPECT_EQ(read.warnings, c.warnings);
  }
}

}  // namespace
}  // namespace zumbralo
