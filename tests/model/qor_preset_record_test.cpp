/*
 * Checks that a preset record decodes into its fields and encodes back to the same bytes, and that
 * damaged records are refused with an exact message. The fixture record supplies the stored bytes,
 * which the tests decode, or first alter at fixed offsets and then decode through errorOf. Copies
 * and constructor limits are covered last.
 */
#include <gtest/gtest.h>

#include <bit>

#include "tests/model/stock_pedal_fixtures.h"
#include "zumbralo/model/qor_preset_record.h"

using namespace zumbralo;

namespace {

fixtures::PresetRecord sample() {
  fixtures::PresetRecord r;
  r.name = "Lead";
  r.volume = 80;
  r.bpm = 133;
  r.onMask = 0x2FF;
  r.ids = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Multiples of one half are exact in a float, so decoded values can be compared without a
  // tolerance.
  for (std::size_t i = 0; i < 80; ++i) r.params[i] = static_cast<float>(i) * 0.5f;
  r.fs1Mask = 0x101;
  r.fs2Mask = 3;
  return r;
}

// Just FormatError becomes text; an exception of another type escapes and fails the test.
std::string errorOf(const Bytes& bytes) {
  try {
    (void)QorPresetRecord::decode(bytes);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "decoded";
}

// Writes the low byte first, the byte order of the record's 32-bit fields.
void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(QorPresetRecord, DecodesWhatThePedalStoresAndEncodesItByteForByte) {
  const Bytes stored = sample().encode();
  const QorPresetRecord r = QorPresetRecord::decode(stored);
  EXPECT_EQ(r.name(), "Lead");
  EXPECT_EQ(r.volume(), 80u);
  EXPECT_EQ(r.bpm(), 133u);
  EXPECT_EQ(r.onMask(), 0x2FFu);
  EXPECT_EQ(r.ids()[9], 10u);
  // A module has eight values, so this is index 2 x 8 + 3 = 19, and 19 x 0.5 = 9.5.
  EXPECT_EQ(r.param(2, 3), 9.5);
  EXPECT_EQ(r.fs1Mask(), 0x101u);
  EXPECT_EQ(r.version(), 2u);
  EXPECT_FALSE(r.ecState());
  EXPECT_EQ(r.encode(), stored);

  fixtures::PresetRecord ec = sample();
  ec.ecState = std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
  ec.version = 1;
  const Bytes ecBytes = ec.encode();
  ASSERT_EQ(ecBytes.size(), 506u);
  const QorPresetRecord decodedEc = QorPresetRecord::decode(ecBytes);
  EXPECT_EQ(decodedEc.ecState(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(decodedEc.encode(), ecBytes);

  // The two leading bytes 12 4F are skipped on decoding. With 4E they count as content, and 494 +
  // 2 = 496 fails the length check.
  Bytes reply{0x12, 0x4F};
  reply.insert(reply.end(), stored.begin(), stored.end());
  EXPECT_EQ(QorPresetRecord::decode(reply), r);
  reply[1] = 0x4E;
  EXPECT_EQ(errorOf(reply), "preset record: 496 bytes (expected 494, Ember Crate 506)");
}

TEST(QorPresetRecord, RefusesEachDefectWithItsText) {
  const Bytes good = sample().encode();
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::string error;
  };
  // The damage sits just past a limit: 0x400 is bit 10 where modules end at 9, and 0x200 is bit 9
  // where a footswitch mask ends at 8. A group length of 20 at byte 484 cannot fit, since 8 bytes
  // remain after it and its second length byte.
  const std::vector<Case> cases{
      {"482 bytes", [](Bytes& b) { b.resize(482); }, "preset record: 482 bytes (expected 494, Ember Crate 506)"},
      {"head", [](Bytes& b) { b[2] = 0; }, "preset record: bad head"},
      {"magic", [](Bytes& b) { b[36] ^= 1; }, "preset record: bad magic"},
      {"modules", [](Bytes& b) { b[48] = 9; }, "preset record: not 10 modules x 8 params"},
      {"enable mask", [](Bytes& b) { putU32(b, 96, 0x400); }, "preset record: enable mask 400"},
      {"order", [](Bytes& b) { b[113] = 10; }, "preset record: order [0, 1, 2, 3, 4, 5, 6, 7, 8, 10]"},
      {"nan", [](Bytes& b) { putU32(b, 162, 0x7FC00000); }, "preset record: a parameter is not a number"},
      {"stomp bit 9", [](Bytes& b) { putU32(b, 486, 0x200); }, "preset record: STOMP mask beyond module 8"},
      {"group overrun", [](Bytes& b) { b[484] = 20; }, "preset record: group 3 overruns (20 B)"},
      {"tag overrun", [](Bytes& b) { b[26] = 40; }, "preset record: tag 1 overruns"},
  };
  for (const Case& c : cases) {
    Bytes b = good;
    c.damage(b);
    EXPECT_EQ(errorOf(b), c.error) << c.what;
  }
  // A 506-byte record must carry the Ember Crate's group 4.
  Bytes padded = good;
  // The extra 12 bytes pass the length check at 494 + 12 = 506 and have the shape of a group with
  // 8 data bytes, but its id is 9.
  padded.insert(padded.end(), {0x09, 0x00, 0x08, 0x00, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(errorOf(padded), "preset record: 506 B without group 4");
}

TEST(QorPresetRecord, ConstructorAndCopies) {
  EXPECT_THROW(QorPresetRecord("x", 1, 1, 0, std::vector<int>(9), std::vector<std::uint32_t>(10),
                               std::vector<double>(80)),
               ArgumentError);
  const QorPresetRecord r = QorPresetRecord::decode(sample().encode());
  std::vector<double> params = r.params();
  params[7] = 909;
  const QorPresetRecord marked = r.copyWith({.params = params, .ecState = Bytes(8, 1)});
  EXPECT_TRUE(marked.hasEcXknobsMarker());
  EXPECT_EQ(marked.name(), "Lead");
  EXPECT_TRUE(marked.ecState());
  // Leaving ecState out of a copy means keep it, so removing it takes a flag of its own.
  EXPECT_FALSE(marked.copyWith({.dropEcState = true}).ecState());
  // A long name keeps its first ten characters; Latin-1 round-trips.
  const QorPresetRecord named("Grüße aus Köln", 1, 1, 0, std::vector<int>(10), std::vector<std::uint32_t>(10),
                              std::vector<double>(80));
  // The limit counts characters: these ten take 12 bytes in UTF-8.
  EXPECT_EQ(QorPresetRecord::decode(named.encode()).name(), "Grüße aus ");
}
