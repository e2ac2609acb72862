/*
 * Checks the G-EQ codec byte for byte: the ten-byte payload that carries on/off, model and knob
 * positions, and the slot messages that wrap such a payload together with a name. States are
 * encoded, compared with written-out hex, and in part decoded again, so a change of layout shows
 * up as a differing byte. Malformed input runs through tables that pair each message with its
 * exact error text. The fixture supplies the EQ models from which knob names, ranges and steps are
 * taken; tests that need an unusual model change a copy.
 */
#include "zumbralo/qor/qor_geq.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/qor/qor_eq_fixture.h"
#include "tests/qor/qor_test_bytes.h"

namespace zumbralo {
namespace {

using testing::hexBytes;
using testing::spacedHex;

// Takes the first argument by value, so appending leaves the caller's bytes as they were and the
// same reply can be compared again afterwards.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Turns the outcome of a call into text, so one string comparison covers both a wrong message and
// a missing throw, which yields "no error". It catches by the common base class and so says
// nothing about the exception type; where the type matters a separate EXPECT_THROW checks it.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

class QorGeqTest : public ::testing::Test {
 protected:
  // Constant on purpose of sharing within a test: a case that needs a changed knob copies it
  // first, and googletest builds a new fixture for each test anyway.
  const QorEqModels models = testing::geqEqModels();
};

// ---- models and knobs ----

TEST_F(QorGeqTest, ModelsByWireAndTheOnesOffered) {
  // Wire number 6 is the last one that maps to a model; 7 gives no value rather than an exception,
  // and the payload decoder reports it as an error of its own.
  EXPECT_EQ(qorGeqModelByWire(6), QorGeqModel::bassEq);
  EXPECT_EQ(qorGeqModelByWire(7), std::nullopt);
  EXPECT_EQ(qorGeqModelsOffered(false).size(), 5u);
  EXPECT_EQ(qorGeqModelsOffered(true).size(), 7u);
  EXPECT_EQ(label(QorGeqModel::gtEq2), "GT EQ 2");
  EXPECT_EQ(name(QorGeqModel::cut24), "QorGeqModel.cut24");
  // The first or the third flag alone is enough to offer every model.
  EXPECT_TRUE(qorGeqOffersAllModels(false, false, true));
  EXPECT_FALSE(qorGeqOffersAllModels(false, false, false));
  EXPECT_TRUE(qorGeqOffersAllModels(true, false, false));
}

TEST_F(QorGeqTest, KnobsComeFromTheEqModelOrTheStockBands) {
  const auto studio = qorGeqParamsOf(QorGeqModel::studio, models);
  ASSERT_EQ(studio.size(), 8u);
  EXPECT_EQ(studio[0].name, "Bass");
  EXPECT_EQ(qorGeqFxId(QorGeqModel::studio, models), 551);
  EXPECT_EQ(qorGeqEqModel(QorGeqModel::tilt, models)->name, "Tilt EQ");

  const auto bass = qorGeqParamsOf(QorGeqModel::bassEq, models);
  ASSERT_EQ(bass.size(), 6u);
  EXPECT_EQ(bass[4].name, "4.5kHz");
  // The fields run name, position, minimum, maximum, step, default: Vol sits at position 5, goes
  // from 0 to 100 in steps of 1 and starts at 50.
  EXPECT_EQ(bass[5], (QorGeqParam{"Vol", 5, 0, 100, 1, 50}));
  EXPECT_EQ(qorGeqParamsOf(QorGeqModel::gtEq1, models)[0], (QorGeqParam{"125Hz", 0, -50, 50, 1, 0}));
  EXPECT_EQ(qorGeqFxId(QorGeqModel::gtEq2, models), 502);
  // A model with stock bands has an effect id but no entry among the EQ models, so callers must
  // expect a null pointer here.
  EXPECT_EQ(qorGeqEqModel(QorGeqModel::gtEq2, models), nullptr);

  // With no EQ models loaded, Studio has neither knobs nor an effect id; both lookups come back
  // empty instead of throwing.
  EXPECT_TRUE(qorGeqParamsOf(QorGeqModel::studio, QorEqModels{}).empty());
  EXPECT_EQ(qorGeqFxId(QorGeqModel::studio, QorEqModels{}), std::nullopt);
}

// ---- payload ----

TEST_F(QorGeqTest, AStateWithoutValuesEncodesTheKnobDefaults) {
  const QorGeqState off{false, QorGeqModel::studio, {}};
  EXPECT_EQ(qorGeqPayloadOf(off, models), qorGeqDefaultPayload());
  // Byte 0 is on/off, byte 1 the model, and bytes 2 to 9 are knob positions 0 to 7. The defaults
  // 50 at position 5 and 100 at position 7 therefore appear as 32 in byte 7 and 64 in byte 9.
  EXPECT_EQ(spacedHex(qorGeqDefaultPayload()), "00 00 00 00 00 00 00 32 00 64");
  EXPECT_EQ(QorGeqState::defaults(QorGeqModel::studio, models, false),
            (QorGeqState{false, QorGeqModel::studio, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 50}, {6, 0}, {7, 100}}}));
}

TEST_F(QorGeqTest, ValuesGoOnTheirKnobsGrid) {
  const QorGeqState state{true, QorGeqModel::studio, {{0, 3.0}, {1, -12}, {2, 1.3}, {3, -80}, {4, -6.25}}};
  // 3.0 / 0.5 = 6; -12 / 1; 1.3 snaps to 1.5; -80 to the minimum -50; -6.25 lies 11.5 steps
  // above the minimum and goes up to -6.
  EXPECT_EQ(spacedHex(qorGeqPayloadOf(state, models)), "01 00 06 F4 03 CE F4 32 00 64");
  // The write message is the same payload behind 11 3A. Negative step counts are two's complement:
  // -12 becomes F4 and -50 becomes CE. Positions 5 to 7 were not given and take their defaults, 32
  // 00 64.
  EXPECT_EQ(spacedHex(qorGeqWrite(state, models)), "11 3A 01 00 06 F4 03 CE F4 32 00 64");
  // A round trip returns the snapped values, not the ones put in: 1.3 comes back as 1.5 because
  // the byte holds 3 steps of 0.5.
  const QorGeqState back = decodeQorGeqPayload(qorGeqPayloadOf(state, models), models);
  EXPECT_EQ(back.values.at(0), 3.0);
  EXPECT_EQ(back.values.at(1), -12);
  EXPECT_EQ(back.values.at(2), 1.5);
  EXPECT_EQ(back.values.at(3), -50);
  EXPECT_EQ(back.values.at(4), -6);
  EXPECT_TRUE(back.on);
  // The text shows the values as they were set, before any snapping or limiting.
  EXPECT_EQ(state.text(), "G-EQ ON Studio EQ {0: 3, 1: -12, 2: 1.3, 3: -80, 4: -6.25}");
}

TEST_F(QorGeqTest, RepliesAndPayloadsThatDoNotDecode) {
  // A wrong second byte gets the same message as a missing last byte. Knob bytes are quoted
  // unsigned in the errors: CD is reported as 205 but means -51, one below the band's minimum of
  // -50, and 65 is 101, one above Vol's maximum.
  const struct {
    Bytes reply;
    std::string error;
  } cases[] = {
      {hexBytes("12 3A 01 00 00 00 00 00 00 32 00"), "12 3A: short reply"},
      {hexBytes("12 3B 01 00 00 00 00 00 00 32 00 64"), "12 3A: short reply"},
      {hexBytes("12 3A 02 00 00 00 00 00 00 32 00 64"), "G-EQ: on = 2"},
      {hexBytes("12 3A 01 07 00 00 00 00 00 32 00 64"), "G-EQ: model 7"},
      {hexBytes("12 3A 01 04 CD 00 00 00 00 32 00 64"), "G-EQ: 125Hz byte 205"},
      {hexBytes("12 3A 01 00 00 00 00 00 00 65 00 64"), "G-EQ: Vol byte 101"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf([&] { parseQorGeqReply(c.reply, models); }), c.error);
    EXPECT_THROW(parseQorGeqReply(c.reply, models), FormatError);
  }
  EXPECT_EQ(errorOf([&] { decodeQorGeqPayload(hexBytes("00 00 00"), models); }), "G-EQ: short payload");
  // GT EQ 1 has knobs at positions 0 to 5 only. The two 7F bytes fill positions 6 and 7, and 99
  // lies past the ten payload bytes; none of the three reaches the state or causes an error.
  const QorGeqState gt = parseQorGeqReply(hexBytes("12 3A 01 04 F4 00 32 CE 00 32 7F 7F 99"), models);
  EXPECT_EQ(gt, (QorGeqState{true, QorGeqModel::gtEq1, {{0, -12}, {1, 0}, {2, 50}, {3, -50}, {4, 0}, {5, 50}}}))
      << "positions the model has no knob for are not read";
}

// Knobs of an asset that the payload cannot carry: a position beyond 7 (left out both ways), a
// step that is not above 0, values that do not fit a signed byte.
TEST_F(QorGeqTest, KnobsThePayloadCannotCarryAreLeftOutOrRefused) {
  QorEqModels odd = models;
  QorEqModel& tilt = odd.models[3];
  tilt.params.push_back({"Air", 9, -12, 12, 0.5, 0, "db", {}, std::nullopt});
  const QorGeqState withAir{true, QorGeqModel::tilt, {{9, 6}}};
  const Bytes payload = qorGeqPayloadOf(withAir, odd);
  EXPECT_EQ(spacedHex(payload), "01 03 00 00 00 00 00 32 00 64");
  const QorGeqState decoded = decodeQorGeqPayload(payload, odd);
  EXPECT_EQ(decoded.values.count(9), 0u);
  EXPECT_EQ(decoded.values.size(), 5u);

  QorEqModels zeroStep = models;
  // Encoding has to put even a default on the knob's grid, so a zero step is refused although the
  // state holds no values. Decoding the same model is not refused.
  zeroStep.models[3].params[0].step = 0;
  EXPECT_EQ(errorOf([&] { qorGeqPayloadOf(QorGeqState{true, QorGeqModel::tilt, {}}, zeroStep); }),
            "Tilt: step 0 is not above 0");
  EXPECT_THROW(qorGeqPayloadOf(QorGeqState{true, QorGeqModel::tilt, {}}, zeroStep), ArgumentError);
  EXPECT_NO_THROW(decodeQorGeqPayload(hexBytes("01 03 05 00 00 00 00 32 00 64"), zeroStep));

  QorEqModels wide = models;
  // The range of -100 to 100 lets these values through, so only the signed byte limits them: 64 /
  // 0.5 = 128 is one too many, -64.5 / 0.5 = -129 one too few, and -64 / 0.5 = -128 just fits as
  // 0x80.
  wide.models[3].params[0] = {"Tilt", 0, -100, 100, 0.5, 0, "db", {}, std::nullopt};
  EXPECT_EQ(errorOf([&] { qorGeqPayloadOf(QorGeqState{true, QorGeqModel::tilt, {{0, 64}}}, wide); }),
            "Tilt: 128 is outside -128..127");
  EXPECT_THROW(qorGeqPayloadOf(QorGeqState{true, QorGeqModel::tilt, {{0, -64.5}}}, wide), RangeError);
  EXPECT_EQ(qorGeqPayloadOf(QorGeqState{true, QorGeqModel::tilt, {{0, -64}}}, wide)[2], 0x80);
}

TEST_F(QorGeqTest, ThePedalsAcceptanceOfAPayload) {
  // The second argument says whether all models are offered; model 5 passes or fails on it alone.
  // Unlike the decoder, this check refuses a non-zero byte at a position without a knob, and it
  // wants exactly the right length. Limits apply to the raw step count: 0x19 is 25 steps where 12
  // / 0.5 = 24 is the most.
  EXPECT_TRUE(qorGeqPayloadValid(qorGeqDefaultPayload(), false));
  EXPECT_FALSE(qorGeqPayloadValid(hexBytes("01 05 00 00 00 00 00 32 00 00"), false)) << "GT EQ 2 needs all models";
  EXPECT_TRUE(qorGeqPayloadValid(hexBytes("01 05 CE 32 00 00 00 32 00 00"), true));
  EXPECT_FALSE(qorGeqPayloadValid(hexBytes("01 02 01 00 05 00 00 32 00 64"), true)) << "cut24 has no knob at 2";
  EXPECT_FALSE(qorGeqPayloadValid(hexBytes("01 00 19 00 00 00 00 32 00 64"), true)) << "25 above 24";
  EXPECT_FALSE(qorGeqPayloadValid(hexBytes("02 00 00 00 00 00 00 32 00 64"), true));
  EXPECT_FALSE(qorGeqPayloadValid(hexBytes("01 00 00 00 00 00 00 32 00"), true)) << "9 bytes";
  EXPECT_FALSE(qorGeqPayloadValid(hexBytes("01 04 00 00 00 00 00 32 01 00"), true)) << "GT EQ 1 has no knob at 6";
  EXPECT_TRUE(qorGeqSameRaw(hexBytes("01 02"), hexBytes("01 02")));
  EXPECT_FALSE(qorGeqSameRaw(hexBytes("01 02"), hexBytes("01 02 03")));
}

// ---- slots ----

TEST_F(QorGeqTest, SlotTableHeader) {
  // After 12 18 00 come format, slot count, longest name, active slot and one more byte, kept as
  // it is. The active slot counts from 0 on the wire and from 1 in the text, so 02 reads as
  // active=3.
  const QorGeqSlotsInfo info = parseQorGeqSlotsInfo(hexBytes("12 18 00 01 04 10 02 80"));
  EXPECT_EQ(info, (QorGeqSlotsInfo{1, 4, 16, 2, 0x80}));
  EXPECT_EQ(info.text(), "G-EQ slots v1 n=4 nameMax=16 active=3");
  EXPECT_EQ(buildQorGeqSlotsInfoReply(info), hexBytes("12 18 00 01 04 10 02 80"));
  EXPECT_EQ(parseQorGeqSlotsInfo(buildQorGeqSlotsInfoReply(info.withActive(0))).active, 0);

  // Format 2 gets a message of its own, while format 0 falls under the bad header. The other rows
  // step just over a limit: 5 slots, a name limit of 0 or 33, and active slot 4 where the last is
  // 3.
  const struct {
    const char* reply;
    std::string error;
  } cases[] = {
      {"12 18 00 01 04 10 00", "12 18 00: short reply"},
      {"12 18 01 01 04 10 00 00", "12 18 00: short reply"},
      {"12 18 00 02 04 10 00 00", "12 18 00: slots format 2 (made for a newer app)"},
      {"12 18 00 00 04 10 00 00", "12 18 00: bad header 0 4 16 0 0"},
      {"12 18 00 01 05 10 00 00", "12 18 00: bad header 1 5 16 0 0"},
      {"12 18 00 01 04 00 00 00", "12 18 00: bad header 1 4 0 0 0"},
      {"12 18 00 01 04 21 00 00", "12 18 00: bad header 1 4 33 0 0"},
      {"12 18 00 01 04 10 04 07", "12 18 00: bad header 1 4 16 4 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf([&] { parseQorGeqSlotsInfo(hexBytes(c.reply)); }), c.error) << c.reply;
}

TEST_F(QorGeqTest, SlotReplies) {
  const QorGeqSlot live{hexBytes("01 02 00 00 00 00 00 32 00 64"), "Live"};
  EXPECT_EQ(live.text(), "slot \"Live\" 1 2 0 0 0 0 0 50 0 100");
  const Bytes reply = buildQorGeqSlotReply(3, live);
  // The reply is 12 18 01, the slot, the ten payload bytes, the name's length and then its
  // characters.
  EXPECT_EQ(spacedHex(reply), "12 18 01 03 01 02 00 00 00 00 00 32 00 64 04 4C 69 76 65");
  EXPECT_EQ(parseQorGeqSlotReply(reply), (QorGeqSlotReply{3, live}));
  EXPECT_EQ(parseQorGeqSlotReply(cat(reply, hexBytes("00 01"))).value, live) << "bytes after the name";
  EXPECT_EQ(parseQorGeqSlotReply(hexBytes("12 18 01 00 00 00 00 00 00 00 00 32 00 64 00")).value.name, "");

  // The first row ends before the length byte. A length of 33 is refused even though all 33
  // characters are there, and a length of 3 because only two follow.
  const struct {
    Bytes reply;
    std::string error;
  } cases[] = {
      {hexBytes("12 18 01 00 00 00 00 00 00 00 00 32 00 64"), "12 18 01: short reply"},
      {hexBytes("12 18 01 04 00 00 00 00 00 00 00 32 00 64 00"), "12 18 01: slot 4"},
      {cat(hexBytes("12 18 01 00 00 00 00 00 00 00 00 32 00 64 21"), Bytes(33, 'a')), "12 18 01: name length 33"},
      {hexBytes("12 18 01 00 00 00 00 00 00 00 00 32 00 64 03 41 42"), "12 18 01: name length 3"},
      {hexBytes("12 18 01 00 00 00 00 00 00 00 00 32 00 64 02 41 7F"), "12 18 01: name byte outside 0x20..0x7E"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf([&] { parseQorGeqSlotReply(c.reply); }), c.error);
}

TEST_F(QorGeqTest, SlotMessagesRefuseWhatWouldNotFitTheirBytes) {
  EXPECT_EQ(spacedHex(qorGeqSlotRequest(2)), "12 18 01 02");
  EXPECT_EQ(spacedHex(qorGeqSlotRecall(3)), "11 18 03 03");
  // Bytes beyond the tenth are cut off, so the trailing FF is not sent; a payload that is too
  // short is refused instead.
  EXPECT_EQ(spacedHex(qorGeqSlotWrite(0, hexBytes("01 02 00 00 00 00 00 32 00 64 FF"))),
            "11 18 01 00 01 02 00 00 00 00 00 32 00 64");
  EXPECT_EQ(spacedHex(qorGeqSlotRename(1, "Solo")), "11 18 02 01 04 53 6F 6C 6F");
  // 32 characters are the longest name: five bytes go before it, which makes 37.
  EXPECT_EQ(qorGeqSlotRename(1, std::string(32, 'x')).size(), 37u);

  EXPECT_EQ(errorOf([] { qorGeqSlotRequest(4); }), "slot: 4 is outside 0..3");
  EXPECT_EQ(errorOf([] { qorGeqSlotRecall(-1); }), "slot: -1 is outside 0..3");
  // Slot 256 would turn into slot 0 if it were narrowed to a byte before the range check.
  EXPECT_EQ(errorOf([] { qorGeqSlotWrite(256, qorGeqDefaultPayload()); }), "slot: 256 is outside 0..3");
  EXPECT_EQ(errorOf([] { qorGeqSlotWrite(0, hexBytes("01 02 03")); }), "payload: needs 10 bytes (got 3)");
  EXPECT_EQ(errorOf([] { qorGeqSlotRename(0, std::string(33, 'x')); }), "name length: 33 is outside 0..32");
  EXPECT_EQ(errorOf([] { qorGeqSlotRename(0, "Caf\xC3\xA9"); }), "name: character outside 0x20..0x7E");
  EXPECT_EQ(errorOf([] { qorGeqSlotRename(0, "Tab\t"); }), "name: character outside 0x20..0x7E");
  EXPECT_THROW(qorGeqSlotRename(4, "x"), RangeError);
  EXPECT_THROW(buildQorGeqSlotReply(0, QorGeqSlot{Bytes(9), "x"}), ArgumentError);
}

TEST_F(QorGeqTest, SlotNames) {
  EXPECT_EQ(qorGeqSlotDefaultName(0), "EQ 1");
  EXPECT_EQ(qorGeqSlotDefaultName(3), "EQ 4");
  // The literal is split before "e and" because a hex escape takes in every hex digit that
  // follows: \xA9e would be read as a single, too large escape.
  const std::string accented = "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e and a very long tail of text";
  // Characters outside the printable range are dropped, not replaced, and the cut to 16 comes
  // after that; the other way round the result would be shorter than 16.
  EXPECT_EQ(qorGeqNameFilter(accented, 16), "Caf crme brle an");
  EXPECT_FALSE(qorGeqNameValid("", 16));
  EXPECT_TRUE(qorGeqNameValid("Live", 4));
  EXPECT_FALSE(qorGeqNameValid("Live", 3));
  EXPECT_FALSE(qorGeqNameValid("Caf\xC3\xA9", 16));
}

}  // namespace
}  // namespace zumbralo
