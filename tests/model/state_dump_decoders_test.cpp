/*
 * Decodes hex text dumps of a preset into three layers: the general state, the effect selected in
 * each module, and the values of those effects. The selection feeds the value decoder, together
 * with an effect library, so the two run in that order, while the state decoder needs nothing from
 * them. A dump spells one record nibble per frame byte, high nibble first, and each frame byte
 * takes two characters. Fixture records are turned into such dumps and read back, then cut,
 * altered or overwritten to pin what is still read, what falls back to a default and what gives no
 * result.
 */
#include "zumbralo/model/state_dump_decoders.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/model/ember_crate.h"
#include "zumbralo/model/qor/qor_value_grid.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

using fixtures::PresetRecord;
using fixtures::shippedAssets;
using fixtures::stateDump;

const std::vector<std::string> kNames = {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};

// What the decoder makes of a stored single: whole numbers as integers, the rest with four
// decimals.
Number numberOf(float stored) {
  const double v = stored;
  // The cast needs a finite value within the 64-bit range, which the fixture values are expected
  // to keep.
  if (std::trunc(v) == v) return Number(static_cast<std::int64_t>(v));
  return Number(qorParseDecimal(qorFixed(v, 4)));
}

// The dump with the text at frame byte `at` replaced (two characters a frame byte).
std::string withFrameBytes(std::string dump, std::size_t at, const std::string& text) {
  // The dump is taken by value, so the caller's text stays intact for further damage. A
  // replacement of whole frame bytes inside the dump keeps its length, and with it all later
  // offsets.
  return dump.replace(2 * at, text.size(), text);
}

// The frame byte holding the low nibble of record byte r.
std::size_t lowNibbleOf(std::size_t recordByte) { return 2 * recordByte - 24; }

// The emberCrate flag selects the library for reading values back; it is separate from the
// record's own ecState, which changes the dump's length.
struct DumpCase {
  std::string what;
  std::map<int, std::int64_t> effects;  // module -> effect
  PresetRecord record;                  // ids and values filled from `effects`
  bool emberCrate = false;
};

// The ids and values must come from the library that later decodes them, so adjust runs last and
// overrides just what a case is about.
PresetRecord presetOf(const std::map<int, std::int64_t>& effects, const EffectLibrary& library,
                      const std::function<void(PresetRecord&)>& adjust) {
  PresetRecord r = fixtures::recordOf(shippedAssets(), effects, library);
  adjust(r);
  return r;
}

std::vector<DumpCase> dumpCases() {
  const DataAssets& a = shippedAssets();
  const EffectLibrary ecLibrary = emberCrateDecodeLibrary(a);
  // Module 9 is the clone: it has an effect, but it is neither in the nine names nor in the chain.
  const std::map<int, std::int64_t> everyBlock = {{0, 2},   {1, 104}, {2, 201}, {3, 301}, {4, 416},
                                                  {5, 501}, {6, 106}, {7, 702}, {8, 801}, {9, 903}};
  return {
      {"a Cinder Vane preset in the usual order", everyBlock,
       presetOf(everyBlock, a.libraryWithStockExtras,
                [](PresetRecord& r) {
                  r.volume = 80;
                  r.bpm = 132;
                  // Bits 0, 2, 3, 5, 7 and 8 are set and bit 9 is clear, so NR, DRV, AMP, EQ, DLY
                  // and RVB are on and the clone is off.
                  r.onMask = 0b0110101101;
                  r.fs1Mask = 0x1A5;
                  r.fs2Mask = 0x042;
                })},
      {"the clone on, the chain reordered", everyBlock,
       presetOf(everyBlock, a.libraryWithStockExtras,
                [](PresetRecord& r) {
                  r.volume = 100;
                  r.bpm = 40;
                  r.onMask = 0x3FF;
                  // The clone's 9 stands in the middle of the order, so dropping it must not cut
                  // off the RVB behind it.
                  r.order = {7, 0, 6, 2, 3, 4, 5, 1, 9, 8};
                  r.fs1Mask = 0x1FF;
                })},
      {"an Ember Crate record with its own state",
       {{0, 1}, {1, 121}, {3, 310}, {4, 404}, {5, 503}, {7, 708}, {8, 805}},
       presetOf({{0, 1}, {1, 121}, {3, 310}, {4, 404}, {5, 503}, {7, 708}, {8, 805}}, ecLibrary,
                [](PresetRecord& r) {
                  r.version = 1;
                  // A volume of 0 must come back as 0 and not as the default 75, and a tempo of
                  // 300 does not fit in one byte.
                  r.volume = 0;
                  r.bpm = 300;
                  r.onMask = 0x209;
                  r.order = {0, 2, 3, 4, 5, 1, 6, 7, 8, 9};
                  r.params[8 * 7 + 5] = 1;  // off its default
                  r.fs2Mask = 0x180;
                  r.ecState = std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
                }),
       true},
  };
}

TEST(StateDumpDecoders, RealDumpsReadBackTheRecordTheyWereMadeOf) {
  const DataAssets& a = shippedAssets();
  const EffectLibrary ecLibrary = emberCrateDecodeLibrary(a);
  for (const DumpCase& c : dumpCases()) {
    SCOPED_TRACE(c.what);
    const std::string dump = stateDump(c.record);
    // A record of n bytes gives 2 x (2n - 24) characters: 494 bytes make 1928, and 506 make 1976.
    ASSERT_EQ(dump.size(), c.record.ecState ? 1976u : 1928u);

    const auto state = PresetStateDecoder(a.modules).decode(dump);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->presetVolume, static_cast<int>(c.record.volume));
    EXPECT_EQ(state->presetBpm, static_cast<int>(c.record.bpm));
    // Bit 9 is the clone; the loop below takes bits 0 to 8 for the named modules.
    EXPECT_EQ(state->isCloneMode, (c.record.onMask & 0x200) != 0);
    ASSERT_EQ(state->moduleStates.size(), 9u);
    for (int m = 0; m < 9; ++m) {
      ASSERT_TRUE(state->moduleStates.find(kNames[m]));
      EXPECT_EQ(*state->moduleStates.find(kNames[m]), ((c.record.onMask >> m) & 1) != 0) << kNames[m];
    }
    std::vector<std::string> chain;
    for (std::uint8_t id : c.record.order) {
      // The clone's 9 would index past the nine names, and the decoded chain leaves it out as
      // well.
      if (id < 9) chain.push_back(kNames[id]);
    }
    EXPECT_EQ(state->chainOrder, chain);
    EXPECT_EQ(state->fs1Mask, static_cast<int>(c.record.fs1Mask));
    EXPECT_EQ(state->fs2Mask, static_cast<int>(c.record.fs2Mask));

    const SelectedEffects selected = SelectedEffectsDecoder(a.signatures).decode(dump);
    SelectedEffects expectedSelected;
    // Effect 1 is what the decoder assumes for module 0 when it recognises no signature there; the
    // loop replaces it where the case names another.
    expectedSelected.set(0, 1);
    for (const auto& [module, effect] : c.effects) expectedSelected.set(module, effect);
    EXPECT_EQ(selected.size(), expectedSelected.size());
    for (const auto& [module, effect] : expectedSelected) {
      ASSERT_TRUE(selected.find(module)) << "module " << module;
      EXPECT_EQ(*selected.find(module), effect) << "module " << module;
    }

    // Effects missing from the library are skipped on decoding, so an Ember Crate record has to be
    // read with its own library.
    const EffectLibrary& library = c.emberCrate ? ecLibrary : a.libraryWithStockExtras;
    const ParameterValues values = ParameterValuesDecoder(a.tables).decode(dump, selected, library);
    for (const auto& [module, effect] : expectedSelected) {
      const auto* read = values.find(module);
      ASSERT_TRUE(read) << "module " << module;
      for (const EffectParameter& p : library.find(effect)->alg) {
        const Number* value = read->find(p.algId);
        ASSERT_TRUE(value) << "module " << module << " " << p.name;
        // Values are stored eight to a module, so delay value 5 lies at 8 x 7 + 5 = 61.
        EXPECT_EQ(*value, numberOf(c.record.params[static_cast<std::size_t>(8 * module + p.algId)]))
            << "module " << module << " " << p.name;
      }
      // Equal sizes rule out extra entries, which the lookups above would not notice.
      EXPECT_EQ(read->size(), library.find(effect)->alg.size());
    }
  }
}

TEST(StateDumpDecoders, EqValuesComeBackAsTheirFloatsWithFourDecimals) {
  const DataAssets& a = shippedAssets();
  PresetRecord r = fixtures::recordOf(a, {{5, 501}, {7, 701}}, a.library);
  r.params[8 * 5 + 0] = 0.5f;
  // Four inputs cover a fraction, a whole number, one that rounds to a whole value and one that
  // needs rounding: -0.123456 becomes -0.1235.
  r.params[8 * 5 + 1] = 12.0f;
  r.params[8 * 5 + 2] = 1.00004f;
  r.params[8 * 5 + 3] = -0.123456f;
  r.params[8 * 7 + 1] = 1.00004f;  // no listed value has these upper bytes: the delay reads the float
  const std::string dump = stateDump(r);
  const auto values = ParameterValuesDecoder(a.tables).decode(dump, SelectedEffectsDecoder(a.signatures).decode(dump), a.library);
  const auto& eq = *values.find(5);
  EXPECT_EQ(*eq.find(0), Number(0.5));
  EXPECT_EQ(*eq.find(1), Number(12)) << "a whole value is an integer";
  EXPECT_EQ(*eq.find(2), Number(1.0)) << "a real rounded to four decimals stays a real";
  EXPECT_EQ(*eq.find(3), Number(-0.1235));
  EXPECT_EQ(*values.find(7)->find(1), Number(1.0));
}

TEST(PresetStateDecoder, EdgesOfTheDump) {
  const DataAssets& a = shippedAssets();
  const PresetStateDecoder decoder(a.modules);
  const std::string dump = stateDump(dumpCases()[0].record);
  const auto whole = decoder.decode(dump);
  ASSERT_TRUE(whole);

  // Block 0 ends after 22 characters of head and 400 of data, so 421 is one short.
  EXPECT_FALSE(decoder.decode(dump.substr(0, 421))) << "block 0 incomplete";
  const auto block0 = decoder.decode(dump.substr(0, 422));
  ASSERT_TRUE(block0) << "block 0 is all the state needs";
  // Putting the two masks back makes the states equal, which proves that the remaining fields came
  // from block 0 alone.
  EXPECT_EQ(block0->withFootswitchMasks(whole->fs1Mask, whole->fs2Mask), *whole);
  EXPECT_EQ(block0->fs1Mask, 0) << "the masks lie beyond a short text";
  // A mask is read from its low two bytes. Footswitch 1 ends with the low nibble of record byte
  // 487, frame byte 2 x 487 - 24 = 950, so 951 frame bytes or 1902 characters suffice; footswitch
  // 2 ends at byte 491 and needs 1918.
  EXPECT_EQ(decoder.decode(dump.substr(0, 1909))->fs1Mask, 0x1A5) << "1902 characters reach footswitch 1";
  EXPECT_EQ(decoder.decode(dump.substr(0, 1909))->fs2Mask, 0) << "footswitch 2 needs 1918";

  EXPECT_EQ(decoder.decode(asciiLower(dump)), whole) << "letter case does not matter";
  EXPECT_FALSE(decoder.decode(std::string(422, '0'))) << "no chain-order marker";
  EXPECT_FALSE(decoder.decode("0A000000" + std::string(414, '0'))) << "a marker with no room for the mask";
  // The volume's value, damaged.
  EXPECT_FALSE(decoder.decode(withFrameBytes(dump, lowNibbleOf(76), "0G")));
  // An unreadable mask nibble counts 0 and spoils nothing else.
  const auto spoiled = decoder.decode(withFrameBytes(dump, 947, "ZZ"));
  ASSERT_TRUE(spoiled);
  EXPECT_EQ(spoiled->fs1Mask, 0x105);
  EXPECT_EQ(spoiled->chainOrder, whole->chainOrder);
}

TEST(PresetStateDecoder, OnlyTheFirstVolumeMarkerCounts) {
  const DataAssets& a = shippedAssets();
  const std::string dump = stateDump(dumpCases()[0].record);
  // Items that spell the marker one character off the item grid, before the real one.
  const std::string odd = withFrameBytes(dump, 30, "0010200000400000");
  const auto state = PresetStateDecoder(a.modules).decode(odd);
  ASSERT_TRUE(state);
  EXPECT_EQ(state->presetVolume, 75) << "the misaligned first occurrence hides the real one";
  EXPECT_EQ(state->presetBpm, 132);
}

// A 422-character text whose block 0 is zeros but for the given texts, each put at its
// character position in the decoder's item string S (S position p is text position p + 10).
std::string blockZeroText(const std::vector<std::pair<std::size_t, std::string>>& at) {
  // The text is a 22-character head plus 400 zeros. Near the end, replace clips the range it
  // overwrites, so a piece placed beyond position 390 lengthens the text past 422 characters
  // instead of being cut.
  std::string text = "8080F00706000100000000" + std::string(400, '0');
  for (const auto& [position, what] : at) text.replace(position + 10, what.size(), what);
  return text;
}

TEST(PresetStateDecoder, TheLastChainMarkerAndAVolumeMarkerNearTheEnd) {
  const DataAssets& a = shippedAssets();
  const PresetStateDecoder decoder(a.modules);
  const std::string dump = stateDump(dumpCases()[0].record);
  const auto whole = decoder.decode(dump);
  ASSERT_TRUE(whole);
  // Another chain-order marker early in block 0: the last one is the one read.
  const auto early = decoder.decode(withFrameBytes(dump, 40, "0A000000"));
  ASSERT_TRUE(early);
  EXPECT_EQ(early->chainOrder, whole->chainOrder);
  EXPECT_EQ(early->moduleStates, whole->moduleStates);
  EXPECT_EQ(early->isCloneMode, whole->isCloneMode);

  // The volume is read from the four items after its marker, and only when all four lie in
  // block 0 (item 205 is its last).
  const std::string chain = "0A000000";
  const auto volumeAt = [&](std::size_t position) {
    // The first literal is the marker and the second holds four nibble items, whose low digit 5 is
    // the volume. An outer failure stays distinguishable from the default 75.
    const auto state = decoder.decode(blockZeroText({{100, chain}, {position, "01020000040000" "00050000"}}));
    return state ? std::optional<int>(state->presetVolume) : std::nullopt;
  };
  EXPECT_EQ(volumeAt(380), 5);
  // Position 390 is item 195. The marker takes seven items, 195 to 201, so the value ends exactly
  // at 205.
  EXPECT_EQ(volumeAt(390), 5) << "items 202 to 205: the last four";
  EXPECT_EQ(volumeAt(392), 75) << "item 206 would be needed";
  EXPECT_EQ(volumeAt(391), 75) << "an odd position";
  // With no volume or tempo marker the defaults stand. The zeros after the chain marker name
  // module 0 again and again, and it is taken once.
  const auto bare = decoder.decode(blockZeroText({{100, chain}}));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->presetVolume, 75);
  EXPECT_EQ(bare->presetBpm, 120);
  EXPECT_EQ(bare->chainOrder, std::vector<std::string>{"NR"});
  // The enable mask begins 13 items before the marker: in a real dump its first nibble is frame
  // byte 167 and the marker starts at 180. Position 14 is item 7, too early for that.
  EXPECT_FALSE(decoder.decode(blockZeroText({{14, chain}}))) << "a chain marker before item 13 leaves no room";
}

TEST(PresetStateDecoder, ChainOrderAndEnableMask) {
  const DataAssets& a = shippedAssets();
  // The expected on list is in module order, independent of the chain. For example 0x301 sets bits
  // 0, 8 and 9: NR and RVB are on, and bit 9 shows up as the clone flag.
  const struct {
    std::string what;
    std::array<std::uint8_t, 10> order;
    std::uint32_t onMask;
    std::vector<std::string> chain;
    bool clone;
    std::vector<std::string> on;
    std::string afterChain = "";  // what the items of the next tag's head are changed to
  } cases[] = {
      {"every module, the Clone last", {8, 7, 6, 5, 4, 3, 2, 1, 0, 9}, 0x0FF,
       {"RVB", "DLY", "FX2", "EQ", "IR", "AMP", "DRV", "FX1", "NR"}, false,
       {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY"}},
      {"the Clone's 9 is stepped over", {9, 1, 2, 3, 4, 5, 6, 7, 8, 0}, 0x100,
       {"FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB", "NR"}, false, {"RVB"}},
      {"eight modules and no NR anywhere: NR goes first", {1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, 0x200,
       {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"}, true, {}, "0F0F0F0F0F0F0F0F"},
      // The walk reads on into the head of the ids' tag, whose length 40 ends in a zero byte.
      {"eight modules: the zero of the next tag's head is taken for NR", {1, 2, 3, 4, 5, 6, 7, 8, 9, 9}, 0x000,
       {"FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB", "NR"}, false, {}},
      {"a repeated module is taken once", {3, 3, 1, 2, 4, 5, 6, 7, 8, 0}, 0x301,
       {"AMP", "FX1", "DRV", "IR", "EQ", "FX2", "DLY", "RVB", "NR"}, true, {"NR", "RVB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PresetRecord r;
    r.order = c.order;
    r.onMask = c.onMask;
    std::string dump = stateDump(r);
    // The order occupies record bytes 104 to 113, so this starts at the high nibble of byte 114,
    // frame byte 203. The 16 characters overwrite eight nibbles, turning the next four record
    // bytes into FF, which names no module and leaves no zero to be read as NR.
    if (!c.afterChain.empty()) dump = withFrameBytes(dump, 2 * 114 - 25, c.afterChain);
    const auto state = PresetStateDecoder(a.modules).decode(dump);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->chainOrder, c.chain);
    EXPECT_EQ(state->isCloneMode, c.clone);
    std::vector<std::string> on;
    for (const auto& [name, isOn] : state->moduleStates) {
      if (isOn) on.push_back(name);
    }
    EXPECT_EQ(on, c.on);
  }
}

TEST(PresetStateDecoder, ModulesWithoutANameAreLeftOutOrFailTheChain) {
  // A nameless module in the order is dropped and the rest of the chain survives. NR is different:
  // it has to appear in the chain, so a missing name for it makes the decode fail.
  Modules noDly;
  for (std::int64_t id = 0; id < 9; ++id) {
    if (id != 7) noDly.names.set(id, kNames[static_cast<std::size_t>(id)]);
  }
  const auto state = PresetStateDecoder(noDly).decode(stateDump(PresetRecord{}));
  ASSERT_TRUE(state);
  EXPECT_FALSE(state->moduleStates.contains("DLY"));
  EXPECT_EQ(state->chainOrder, (std::vector<std::string>{"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "RVB"}));

  Modules noNr;
  for (std::int64_t id = 1; id < 9; ++id) noNr.names.set(id, kNames[static_cast<std::size_t>(id)]);
  EXPECT_FALSE(PresetStateDecoder(noNr).decode(stateDump(PresetRecord{})))
      << "NR is put first but has no name";
}

TEST(DecodedPresetState, CopiesKeepWhatIsNotGiven) {
  OrderedMap<std::string, bool> states;
  states.set("NR", true);
  const DecodedPresetState s(false, 75, 120, states, {"NR"}, 3, 4);
  const auto louder = s.copyWith({.presetVolume = 90});
  EXPECT_EQ(louder.presetVolume, 90);
  EXPECT_EQ(louder.copyWith({.presetVolume = 75}), s);
  // An empty chain is a given value, distinct from a field left out, and the masks carry over
  // unmentioned.
  EXPECT_EQ(s.copyWith({.isCloneMode = true, .chainOrder = std::vector<std::string>{}}).fs2Mask, 4);
  const auto masks = s.withFootswitchMasks(0, 1);
  EXPECT_EQ(masks.fs1Mask, 0);
  EXPECT_EQ(masks.fs2Mask, 1);
  // An empty set of changes keeps all fields, so restoring the masks 3 and 4 gives back the
  // original state.
  EXPECT_EQ(masks.copyWith({}).withFootswitchMasks(3, 4), s);
}

TEST(SelectedEffectsDecoder, EdgesOfTheSignatures) {
  const DataAssets& a = shippedAssets();
  const SelectedEffectsDecoder decoder(a.signatures);
  PresetRecord r = fixtures::recordOf(a, {{0, 3}, {7, 708}}, a.library);
  const std::string dump = stateDump(r);

  // Signatures need a second block: 22 + 2 x 400 = 822 characters, and one fewer yields no
  // selection at all.
  EXPECT_TRUE(decoder.decode(dump.substr(0, 821)).empty());
  const SelectedEffects full = decoder.decode(dump.substr(0, 822));
  EXPECT_EQ(*full.find(0), 3);
  EXPECT_EQ(*full.find(7), 708);
  EXPECT_EQ(full.begin()->first, 0) << "module 0 stays first";
  EXPECT_EQ(*decoder.decode(asciiLower(dump)).find(7), 708);

  // Module 0's signature spoiled: the gate is assumed.
  const ModuleSignatures& nr = *a.signatures.byModule.find(0);
  // Signature offsets count from frame byte 200. The replacement consists of readable nibbles, so
  // what fails is the match and not the parsing.
  const std::string spoiled = withFrameBytes(dump, 200 + static_cast<std::size_t>(nr.offset), "0F0F");
  const SelectedEffects guessed = decoder.decode(spoiled);
  // The record stores effect 3, so the 1 can only be the fallback; module 7 is matched
  // independently and keeps its effect.
  EXPECT_EQ(*guessed.find(0), 1);
  EXPECT_EQ(*guessed.find(7), 708);
}

TEST(ParameterValuesDecoder, EdgesOfTheDump) {
  const DataAssets& a = shippedAssets();
  const ParameterValuesDecoder decoder(a.tables);
  PresetRecord r = fixtures::recordOf(a, {{1, 101}, {5, 501}, {7, 701}, {8, 801}}, a.library);
  const std::string dump = stateDump(r);
  const SelectedEffects selected = SelectedEffectsDecoder(a.signatures).decode(dump);

  // Four blocks end at 22 + 4 x 400 = 1622 characters, and the decoder wants more than that before
  // it reads values.
  EXPECT_TRUE(decoder.decode(dump.substr(0, 1622), selected, a.library).empty());
  const ParameterValues cut = decoder.decode(dump.substr(0, 1623), selected, a.library);
  EXPECT_TRUE(cut.contains(7)) << "blocks 0-3 are whole";
  EXPECT_FALSE(cut.contains(8)) << "the reverb's values lie in the empty block 4";

  const ParameterValues whole = decoder.decode(dump, selected, a.library);
  EXPECT_TRUE(whole.contains(0)) << "module 0 is read with the gate even when nothing was selected";
  EXPECT_EQ(*whole.find(1)->find(0), Number(50));

  // Effects the library lacks are skipped; so are parameters without a location.
  SelectedEffects unknown;
  unknown.set(1, 99999);
  EXPECT_FALSE(decoder.decode(dump, unknown, a.library).contains(1));
  // The tables are copied before the locations are cleared, so decoder and the later checks keep
  // working with the full set.
  ParameterTables noLocations = a.tables;
  noLocations.locations = {};
  EXPECT_TRUE(ParameterValuesDecoder(noLocations).decode(dump, selected, a.library).empty());

  // A damaged value is skipped, the rest still read.
  const ParameterLocation at = *a.tables.locations.find("1_0");
  // A location is keyed by module and parameter, here 1_0, and gives a block p and an offset o, so
  // the value lies at frame byte 200 x p + o. The Z is no hex digit, so this one value is dropped.
  const std::string damaged = withFrameBytes(dump, 200 * static_cast<std::size_t>(at.p) + static_cast<std::size_t>(at.o), "0Z");
  const ParameterValues partly = decoder.decode(damaged, selected, a.library);
  EXPECT_FALSE(partly.find(1)->contains(0));
  EXPECT_EQ(*partly.find(1)->find(1), Number(40));
  const ParameterLocation eq = *a.tables.locations.find("5_0");
  // The EQ value is read as a float whose nibbles begin ahead of o, so the damage goes two frame
  // bytes earlier. The text 1F is valid hex, but a frame byte may hold no more than one nibble.
  const std::string badFloat = withFrameBytes(dump, 200 * static_cast<std::size_t>(eq.p) + static_cast<std::size_t>(eq.o) - 2, "1F");
  EXPECT_FALSE(decoder.decode(badFloat, selected, a.library).find(5)->contains(0)) << "a nibble above 15";
}

TEST(StateDumpDecoders, NoCutOrDamageMakesThemThrow) {
  const DataAssets& a = shippedAssets();
  const PresetStateDecoder state(a.modules);
  const SelectedEffectsDecoder effects(a.signatures);
  const ParameterValuesDecoder values(a.tables);
  const std::string dump = stateDump(dumpCases()[1].record);
  // The selection is decoded from the same damaged text, so the value decoder also meets missing
  // or wrong effects.
  auto all = [&](const std::string& text) {
    (void)state.decode(text);
    (void)values.decode(text, effects.decode(text), a.library);
  };
  // Steps of 7 start at the empty text and alternate between even and odd lengths, so many cuts
  // split a character pair.
  for (std::size_t n = 0; n <= dump.size(); n += 7) EXPECT_NO_THROW(all(dump.substr(0, n))) << n;
  for (std::size_t at = 0; at + 1 < dump.size(); at += 13) {
    std::string damaged = dump;
    // Positions advance by 13, which is 1 modulo 4, so successive rounds cycle through a letter
    // beyond F, a space, a byte outside ASCII and a minus sign.
    damaged[at] = "G \xff-"[at % 4];
    EXPECT_NO_THROW(all(damaged)) << at;
  }
  // A last character without a partner is dropped, so an odd length is no error here.
  EXPECT_EQ(PresetStateDecoder::toBytes("ABCDE"), (std::vector<std::string>{"AB", "CD"}));
}

}  // namespace
}  // namespace zumbralo
