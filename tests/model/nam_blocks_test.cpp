// The NAM edition's blocks: their definitions, the blocks the editor opens and offers, the frames
// an edit sends, and how a preset record decodes into the editor's effects and values.
#include "zumbralo/model/nam_blocks.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/protocol/qor_protocol.h"

namespace zumbralo {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The app message of a frame, as spaced upper-case hex.
std::string messageOf(const std::optional<std::string>& frame) {
  // A refused edit has no frame. Giving it a text lets refused and sent edits stand in the same
  // table.
  if (!frame) return "none";
  const std::optional<Bytes> message = QorProtocol::appMessageOfFrame(*frame);
  std::string out;
  // If a frame holds no app message, value() throws and the test fails, instead of comparing an
  // empty text.
  for (std::uint8_t b : message.value()) {
    static const char* digits = "0123456789ABCDEF";
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(NamBlocks, DefinitionsResolveInTheShippedLibrary) {
  const std::vector<EffectDefinition> defs = namEffectDefinitions();
  // Eight effects with ids 9000 to 9007 come first, then twenty models with ids 9100 to 9119. Slot
  // n therefore sits at index 7 + n, so index 10 is slot 3.
  ASSERT_EQ(defs.size(), 28u);
  EXPECT_EQ(defs[0].id, 9000);
  EXPECT_EQ(defs[7].id, 9007);
  EXPECT_EQ(defs[8].id, 9100);
  EXPECT_EQ(defs[27].id, 9119);
  EXPECT_EQ(defs[27].name, "NAM Qor model 20");
  EXPECT_EQ(defs[10].descriptionEn,
            "The NAM A2 model in slot 03 (NAM models: Load / Name / Clear). Gain drives the model, Volume sets what "
            "comes out of it.");
  EXPECT_TRUE(defs[2].alg.empty());
  EXPECT_TRUE(defs[3].alg.empty());

  const DataAssets& assets = fixtures::shippedAssets();
  const EffectDefinition* gate = assets.library.find(9000);
  ASSERT_TRUE(gate);
  ASSERT_EQ(gate->alg.size(), 2u);
  EXPECT_EQ(gate->alg[1].name, "Release");
  // The parameter number is not the position in the list: Release stands second but has number 2.
  // Frames and decoded values use the number.
  EXPECT_EQ(gate->alg[1].algId, 2);
  EXPECT_EQ(gate->alg[1].unit, " ms");
  EXPECT_EQ(gate->alg[0].unit, std::nullopt) << "an empty unit is none";
  const EffectDefinition* delay = assets.library.find(9004);
  ASSERT_TRUE(delay);
  EXPECT_EQ(delay->alg.back().name, "Trail");
  EXPECT_EQ(delay->alg.back().algId, 7);
  EXPECT_EQ(delay->alg.back().widgetType, WidgetType::toggle);
  // The id 9107 is the model in slot 8, and its second parameter goes down to -30.
  EXPECT_EQ(assets.library.find(9107)->alg[1].min, Number(-30.0));
  for (std::int64_t id : {501, 502, 503}) EXPECT_TRUE(assets.library.find(id)) << id;
}

TEST(NamBlocks, IdsChainAndEditorBlocks) {
  // The effect id is 9099 plus the slot, and 21 throws because there are twenty slots.
  EXPECT_EQ(namFxOfSlot(1), 9100);
  EXPECT_EQ(namFxOfSlot(20), 9119);
  EXPECT_THROW(namFxOfSlot(21), RangeError);
  EXPECT_EQ(namFxIdOf(9004), 0x0B0000C0u);
  EXPECT_EQ(namFxIdOf(9007), 0x0C000004u);
  // The effect 9003 has no record id, so nothing can be written for it. Decoding still gives it
  // for a model id out of range.
  EXPECT_EQ(namFxIdOf(9003), std::nullopt);
  EXPECT_EQ(namEditorIdOfRecord(0x0C000000), 9006);

  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(namChainOf({.fx = false, .ir = true}),
            (Pairs{{"NR", "GATE"}, {"DRV", "BOOST"}, {"AMP", "NAM"}, {"IR", "IR"}, {"EQ", "EQ"}}));
  // The order of this list matters and is not numeric: block 9 comes before 5. The optional blocks
  // are put in between, 4 ahead of 5 and 7 and 8 after it.
  EXPECT_EQ(namEditorModulesOf({}), (std::vector<int>{0, 2, 9, 5, 10}));
  EXPECT_EQ(namEditorModulesOf({.fx = true, .ir = true}), (std::vector<int>{0, 2, 9, 4, 5, 7, 8, 10}));
  struct Editor {
    std::optional<int> selected;
    NamFeatures features;
    int want;
  };
  // Block 3 opens as 9. Block 4 needs the ir feature, and 7 and 8 need fx; without them, and for
  // 6, -1 or no selection, the editor falls back to block 0.
  for (const Editor& e : {Editor{3, {}, 9}, Editor{9, {}, 9}, Editor{10, {}, 10}, Editor{4, {}, 0},
                          Editor{4, {.ir = true}, 4}, Editor{7, {}, 0}, Editor{8, {}, 0}, Editor{7, {.fx = true}, 7},
                          Editor{6, {.fx = true, .ir = true}, 0}, Editor{-1, {}, 0}, Editor{std::nullopt, {}, 0}}) {
    EXPECT_EQ(namEditorModuleOf(e.selected, e.features), e.want) << e.selected.value_or(-99);
  }
  EXPECT_EQ(namPickableIds(7), (std::vector<std::int64_t>{9004, 9005})) << "listed even without the feature";
  EXPECT_EQ(namPickableIds(9).size(), 20u);
  EXPECT_TRUE(namPickableIds(5).empty());

  // A slot marked unused shows as empty even though an old name is still listed, and a slot that
  // is not listed shows its number alone. Trailing spaces of a name are cut.
  const std::vector<QorSlotName> names{{3, true, "Plexi"}, {4, false, "old"}};
  EXPECT_EQ(namSlotLabel(3, names), "03 Plexi");
  EXPECT_EQ(namSlotLabel(4, names), "04 (empty)");
  EXPECT_EQ(namSlotLabel(5, names), "05");
  EXPECT_EQ(namSlotLabel(3, {{3, true, "Plexi  "}}), "03 Plexi");
}

TEST(NamBlocks, SnapClampsAndMovesToTheStep) {
  const NamParam release = namParamsOf(9000)[1];
  const NamParam gain = namParamsOf(9001)[0];
  const NamParam tone = namParamsOf(9005)[5];
  struct Case {
    // This is a reference, so the three parameters above are named locals that outlive the table.
    const NamParam& p;
    double in, out;
  };
  // Values are held in range and moved to the nearest step, with halves going up: 125 becomes 130
  // and -49.5 becomes -49. The infinities land on the ends of the range. The results are whole
  // numbers or halves, which a double holds exactly, so they can be compared with ==.
  for (const Case& c : {Case{release, 123, 120}, Case{release, 125, 130}, Case{release, 7, 10}, Case{release, 1e9, 500},
                        Case{release, kInf, 500}, Case{release, -kInf, 10}, Case{gain, 13.3, 13.5},
                        Case{gain, 0.25, 0.5}, Case{tone, -49.5, -49}, Case{tone, -50.5, -50}}) {
    EXPECT_EQ(c.p.snap(c.in), c.out) << c.p.name << " " << c.in;
  }
}

TEST(NamBlocks, FramesOfEditsCarryRecordIdsAndSnappedValues) {
  struct Case {
    const char* what;
    std::optional<std::string> frame;
    const char* message;
  };
  // Numbers in the message are little-endian. Command 47 carries the block twice and then the
  // record id, so slot 3 ends in 0x0F000002, counted from 0. Command 48 carries block, parameter
  // number and a 32-bit float: 3.3 is snapped to 3.5, whose bits 0x40600000 are sent as 00 00 60
  // 40. An infinity is clamped and sent, but NaN gives no frame.
  const Case cases[] = {
      {"slot 3", namEffectTypeFrame(9, 9102), "11 47 09 00 00 00 09 00 00 00 02 00 00 0F"},
      {"slot 20", namEffectTypeFrame(9, 9119), "11 47 09 00 00 00 09 00 00 00 13 00 00 0F"},
      {"boost", namEffectTypeFrame(2, 9001), "11 47 02 00 00 00 02 00 00 00 01 00 00 70"},
      {"no boost", namEffectTypeFrame(2, 9002), "none"},
      {"room in the delay", namEffectTypeFrame(7, 9006), "none"},
      {"room", namEffectTypeFrame(8, 9006), "11 47 08 00 00 00 08 00 00 00 00 00 00 0C"},
      {"tape echo", namEffectTypeFrame(7, 9005), "11 47 07 00 00 00 07 00 00 00 C1 00 00 0B"},
      {"gate", namEffectTypeFrame(0, 9000), "none"},
      {"a model in the boost", namEffectTypeFrame(2, 9100), "none"},
      {"model gain", namParameterFrame(9, 9100, 0, 3.3), "11 48 09 00 00 00 00 00 00 00 00 00 60 40"},
      {"release 123", namParameterFrame(0, 9000, 2, 123), "11 48 00 00 00 00 02 00 00 00 00 00 F0 42"},
      {"release 7", namParameterFrame(0, 9000, 2, 7), "11 48 00 00 00 00 02 00 00 00 00 00 20 41"},
      {"release NaN", namParameterFrame(0, 9000, 2, kNaN), "none"},
      {"release infinite", namParameterFrame(0, 9000, 2, kInf), "11 48 00 00 00 00 02 00 00 00 00 00 FA 43"},
      {"no such parameter", namParameterFrame(0, 9000, 1, 5), "none"},
      {"no effect", namParameterFrame(0, std::nullopt, 0, 5), "none"},
      {"room decay in the delay block", namParameterFrame(7, 9006, 2, 55.4), "11 48 07 00 00 00 02 00 00 00 00 00 5C 42"},
      {"spring decay", namParameterFrame(8, 9007, 1, 101), "11 48 08 00 00 00 01 00 00 00 00 00 C8 42"},
      {"gate values in the boost block", namParameterFrame(2, 9000, 0, 5), "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(messageOf(c.frame), c.message) << c.what;
}

QorPresetRecord recordWith(std::vector<std::uint32_t> ids, std::vector<double> params) {
  // The chain order here is not 0 to 9, while the ids are indexed by block. A decode that looked
  // ids up by chain position would put the EQ in block 1 and fail the test.
  return QorPresetRecord("", 50, 120, 0x22D, {0, 2, 3, 4, 5, 1, 6, 7, 8, 9}, std::move(ids), std::move(params));
}

TEST(NamBlocks, ARecordDecodesIntoTheEditorsEffectsAndValues) {
  const DataAssets& assets = fixtures::shippedAssets();
  // A value sits at 8 times the block plus its parameter number, so v[17] is block 2, parameter 1,
  // and v[63] is block 7, parameter 7.
  std::vector<double> v(80, 0.0);
  v[0] = 0.123456;
  v[2] = 12.0;
  v[16] = 13.3;  // another firmware's drive
  v[17] = 0.7;
  v[40] = 5;
  v[56] = 40;
  v[57] = 500;
  v[58] = 20;
  v[63] = 1;
  v[72] = kNaN;
  v[73] = kInf;
  std::vector<std::uint32_t> ids{27, 0, 0x03000005, 0, 0x0A000003, 0x70000003, 0, 0x0B000002, 0x70000000, 0x0F000013};
  const NamDecoded d = namDecodeRecord(recordWith(ids, v), assets, true, true);

  EXPECT_EQ(*d.selected.find(0), 9000);
  // Values are rounded to four decimals, and whole ones come out as integers, so 12.0 must be the
  // integer 12.
  EXPECT_EQ(*d.parameters.find(0)->find(0), Number(0.1235));
  EXPECT_EQ(*d.parameters.find(0)->find(2), Number(std::int64_t{12}));
  EXPECT_TRUE(d.parameters.find(0)->find(2)->isInteger());
  EXPECT_EQ(*d.selected.find(2), 9001);
  // A boost id that is not the edition's own still selects 9001, and its values are snapped: 13.3
  // becomes 13.5 and 0.7 becomes 1.
  EXPECT_EQ(*d.parameters.find(2)->find(0), Number(13.5));
  EXPECT_EQ(*d.parameters.find(2)->find(1), Number(std::int64_t{1}));
  EXPECT_EQ(*d.selected.find(9), 9119);
  EXPECT_EQ(*d.parameters.find(9)->find(0), Number(std::int64_t{0})) << "NaN is shown as 0";
  EXPECT_EQ(*d.parameters.find(9)->find(1), Number(std::int64_t{0})) << "an infinity too";
  EXPECT_EQ(*d.selected.find(5), 551) << "the old tone EQ plays as the Studio EQ";
  EXPECT_EQ(*d.parameters.find(5)->find(1), Number(std::int64_t{-2}));
  ASSERT_TRUE(d.selected.find(4));
  // The expected effect is looked up in the shipped signature table, so the test does not depend
  // on its number.
  EXPECT_EQ(*d.selected.find(4), *assets.signatures.byModule.find(4)->signatures.find("070003000000"));
  EXPECT_EQ(*d.selected.find(7), 9005);
  EXPECT_EQ(*d.parameters.find(7)->find(7), Number(std::int64_t{1}));
  // The values of a foreign delay change places: the 40 written at parameter 0, v[56], arrives at
  // parameter 3.
  EXPECT_EQ(*d.parameters.find(7)->find(3), Number(std::int64_t{40}));
  EXPECT_EQ(*d.selected.find(8), 9006);
  // Block 8 holds zeros in this record, so the 50 is not a copy of a stored value.
  EXPECT_EQ(*d.parameters.find(8)->find(2), Number(std::int64_t{50}));
  EXPECT_FALSE(d.selected.find(1));
  EXPECT_FALSE(d.selected.find(3));
  EXPECT_FALSE(d.selected.find(6));

  // 0x14 is 20, one past the last slot counted from 0, so the model block falls back to 9003,
  // which has no values.
  ids[9] = 0x0F000014;
  ids[5] = 0x70000002;
  const NamDecoded off = namDecodeRecord(recordWith(ids, v), assets, false, false);
  EXPECT_EQ(*off.selected.find(9), 9003);
  EXPECT_TRUE(off.parameters.find(9)->empty());
  EXPECT_EQ(*off.selected.find(5), 501);
  EXPECT_FALSE(off.selected.find(4)) << "no IR block";
  EXPECT_FALSE(off.selected.find(7)) << "no delay and reverb";
  EXPECT_FALSE(off.selected.find(8));

  // Ids that match no known EQ or signature leave their block without a selection; the decode
  // itself goes on.
  ids[5] = 0x01234567;
  ids[4] = 0x0A0000FF;
  EXPECT_FALSE(namDecodeRecord(recordWith(ids, v), assets, true, true).selected.find(5)) << "an EQ of no model";
  EXPECT_FALSE(namDecodeRecord(recordWith(ids, v), assets, true, true).selected.find(4)) << "an IR of no signature";
}

TEST(NamBlocks, LegacyNotesNameWhatTheEditionPlays) {
  EXPECT_EQ(namFxLegacyNote(7, 0x0B0000C0), std::nullopt) << "its own delay";
  EXPECT_EQ(namFxLegacyNote(8, 0x0C000004), std::nullopt);
  EXPECT_EQ(namFxLegacyNote(7, 0x0C000002), std::nullopt) << "the delay block looks at delays only";
  EXPECT_EQ(namFxLegacyNote(8, 0x70000000), std::nullopt);
  EXPECT_EQ(namFxLegacyNote(8, 0x0C000002),
            "This preset holds another reverb (normal Qor / stock): the NAM Qor plays it as Room, Mix / Decay kept, "
            "shown here. Save the preset to keep it that way.");
  // An absent note becomes an empty text here, so the search fails the test instead of throwing.
  EXPECT_NE(namFxLegacyNote(7, 0x0B000001).value_or("").find("as Studio Delay, Mix / Time / F.Back kept"),
            std::string::npos);
  const QorPresetRecord fiveBand = QorPresetRecord("", 50, 120, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                                                   {27, 0, 0, 0, 0, 0x70000002, 0, 0, 0, 0}, std::vector<double>(80, 0.0));
  EXPECT_EQ(namBlockNote(5, NamPresetView{fiveBand}, {}, false),
            "This preset holds the old NAM 5-Band EQ: the pedal plays it as GT EQ 1, shown here. Save the preset to "
            "keep it that way.");
  EXPECT_EQ(namBlockNote(5, std::nullopt, {}, false), std::nullopt);
}

TEST(NamBlocks, AForeignBoostKeepsGainAndTight) {
  // The first value is snapped and held in range, the second becomes 0 or 1, and the rest are
  // cleared. The length follows the input but is at least two, so an empty list gives two zeros. A
  // second value of exactly 0.5 gives 0.
  EXPECT_EQ(namBoostForeign(std::vector<double>{13.3, 0.7, 5, 5}), (std::vector<double>{13.5, 1, 0, 0}));
  EXPECT_EQ(namBoostForeign(std::vector<double>{}), (std::vector<double>{0, 0}));
  EXPECT_EQ(namBoostForeign(std::vector<double>{kNaN, 0.5}), (std::vector<double>{0, 0}));
  EXPECT_EQ(namBoostForeign(std::vector<double>{99}), (std::vector<double>{24, 0}));
}

}  // namespace
}  // namespace zumbralo
