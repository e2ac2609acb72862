/*
 * Checks the preset order from its bytes to its list operations: the CRC, parsing and building the
 * 12 37 reply, the 11 37 write, and the helpers that move, apply and invert. An order is a list of
 * 50 numbers holding each of 0 to 49 once. The parser gets replies put together by hand as well as
 * those of the builder, so an error shared by builder and parser would not hide. Refusals are
 * compared by the exact text of their exception.
 */
#include "zumbralo/qor/qor_preset_order.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tests/qor/qor_test_bytes.h"

namespace zumbralo {
namespace {

using testing::spacedHex;

// Puts the CRC in as given and does not compute it, so that a test can build a reply with a wrong
// one. The header is 5 bytes, which makes 55 with a full order.
Bytes replyOf(const std::vector<int>& order, int crc, int flags = 0, int version = 1) {
  Bytes reply{0x12, 0x37, static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(flags),
              static_cast<std::uint8_t>(crc)};
  for (const int v : order) reply.push_back(static_cast<std::uint8_t>(v));
  return reply;
}

std::string errorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  // Returned when nothing was thrown, so a missing refusal shows up as a text that differs from
  // the expected one.
  return "(no error)";
}

std::vector<int> shuffled(unsigned seed) {
  std::vector<int> order = qorOrderIdentity();
  std::mt19937 random(seed);
  // The same seed gives the same order within one standard library, but the standard leaves the
  // result of std::shuffle open. Tests may rely on getting a permutation, not on a particular one.
  std::shuffle(order.begin(), order.end(), random);
  return order;
}

TEST(QorCrc8, IsCrc8SmbusOverTheLowBytes) {
  const std::string check = "123456789";
  const std::vector<int> text(check.begin(), check.end());
  EXPECT_EQ(qorCrc8(text), 0xF4);
  // The low bytes 0x31 to 0x39 are the characters "1" to "9" again, so the CRC must equal the one
  // above; the high bits do not count.
  EXPECT_EQ(qorCrc8(std::vector<int>{0x131, 0x132, 0x133, 0x134, 0x135, 0x136, 0x137, 0x138, 0x139}), 0xF4);
  EXPECT_EQ(qorCrc8(std::vector<int>{}), 0);
}

TEST(QorPresetOrderCodec, ParsesAndBuildsTheReply) {
  const std::vector<int> identity = qorOrderIdentity();
  EXPECT_EQ(identity.size(), 50u);
  // Flags 2 leaves the flag false, and flags 1 further down sets it, so the flag is bit 0 and the
  // other bit is ignored.
  const QorPresetOrder parsed = parseQorPresetOrder(replyOf(identity, qorCrc8(identity), 2));
  EXPECT_EQ(parsed.order, identity);
  EXPECT_FALSE(parsed.flag);
  EXPECT_EQ(parsed.token(), qorCrc8(identity));

  for (const unsigned seed : {1u, 2u, 3u}) {
    // Odd seeds set the flag, so the round trip covers both of its values.
    const QorPresetOrder order{shuffled(seed), seed % 2 == 1};
    const Bytes reply = buildQorPresetOrderReply(order);
    EXPECT_EQ(reply.size(), 55u);
    EXPECT_EQ(parseQorPresetOrder(reply), order);
  }
  Bytes longer = replyOf(identity, qorCrc8(identity), 1);
  // A byte after the 50 entries is ignored and does not enter the CRC.
  longer.push_back(0x77);
  EXPECT_TRUE(parseQorPresetOrder(longer).flag);
}

TEST(QorPresetOrderCodec, RefusalsInTheirOrder) {
  const std::vector<int> identity = qorOrderIdentity();
  std::vector<int> repeated = identity;
  // Now 8 occurs twice and 7 is missing. The case below gives this list its own correct CRC, so
  // the repeated entry is what gets it refused.
  repeated[7] = 8;
  const Bytes good = replyOf(identity, qorCrc8(identity));
  struct Case {
    Bytes reply;
    const char* error;
  };
  Bytes wrongOp = good;
  wrongOp[1] = 0x36;
  // A wrong opcode is reported with the same text as a reply one byte short. In the last case a
  // single flipped bit is enough to fail the CRC.
  const Case cases[] = {
      {Bytes(good.begin(), good.end() - 1), "12 37: short reply"},
      {wrongOp, "12 37: short reply"},
      {replyOf(identity, qorCrc8(identity), 0, 2), "12 37: version 2"},
      {replyOf(repeated, qorCrc8(repeated)), "12 37: not a permutation"},
      {replyOf(identity, qorCrc8(identity) ^ 1), "12 37: CRC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { (void)parseQorPresetOrder(c.reply); }), c.error) << spacedHex(c.reply);
  }
}

TEST(QorPresetOrderWrite, OnlyAPermutationOfTheFiftySlotsIsWritten) {
  const std::vector<int> order = shuffled(7);
  const Bytes write = qorOrderWrite(0x1A5, order);
  // Four header bytes and 50 entries; unlike the reply, the write carries the low byte of the
  // token where the reply has its flags, and no CRC of the new map.
  ASSERT_EQ(write.size(), 54u);
  EXPECT_EQ(spacedHex(Bytes(write.begin(), write.begin() + 4)), "11 37 01 A5") << "the token's low byte";
  EXPECT_EQ(std::vector<int>(write.begin() + 4, write.end()), order);

  // Three ways to miss being a permutation: 49 entries, a 50 that is out of range, and a 0 that
  // occurs twice in place of the 1.
  std::vector<int> short49 = qorOrderIdentity();
  short49.pop_back();
  std::vector<int> fifty = qorOrderIdentity();
  fifty[0] = 50;
  std::vector<int> twice = qorOrderIdentity();
  twice[1] = 0;
  for (const std::vector<int>& bad : {short49, fifty, twice}) {
    EXPECT_EQ(errorOf([&] { (void)qorOrderWrite(0, bad); }), "map: not a permutation of 0..49");
  }
  EXPECT_FALSE(qorOrderIsPermutation(short49));
  EXPECT_TRUE(qorOrderIsPermutation(order));
}

TEST(QorOrderHelpers, InsertMovesOnePresetBeforeAnother) {
  auto head = [](const std::vector<int>& order) { return std::vector<int>(order.begin(), order.begin() + 7); };
  // The target is a position in the list before the move: taking out 2 and putting it before 5
  // gives 3, 4, 2, 5.
  EXPECT_EQ(head(qorOrderInsert(2, 5)), (std::vector<int>{0, 1, 3, 4, 2, 5, 6}));
  EXPECT_EQ(head(qorOrderInsert(5, 2)), (std::vector<int>{0, 1, 5, 2, 3, 4, 6}));
  EXPECT_EQ(qorOrderInsert(3, 3), qorOrderIdentity());
  // Moving a preset before itself or before its direct successor changes nothing.
  EXPECT_EQ(qorOrderInsert(3, 4), qorOrderIdentity());
  EXPECT_EQ(qorOrderInsert(0, 50).back(), 0) << "50 moves to the end";
  EXPECT_EQ(qorOrderInsert(49, 0).front(), 49);
  EXPECT_EQ(errorOf([] { (void)qorOrderInsert(50, 3); }), "from: 50 is outside 0..49");
  EXPECT_EQ(errorOf([] { (void)qorOrderInsert(-1, 3); }), "from: -1 is outside 0..49");
  // The target may be 50, one more than the source, since that is the place after the last preset.
  EXPECT_EQ(errorOf([] { (void)qorOrderInsert(3, 51); }), "to: 51 is outside 0..50");
  EXPECT_EQ(errorOf([] { (void)qorOrderInsert(3, -1); }), "to: -1 is outside 0..50");
}

TEST(QorOrderHelpers, ApplyingTheInverseGivesTheIdentity) {
  for (const unsigned seed : {11u, 12u, 13u, 14u}) {
    const std::vector<int> current = shuffled(seed);
    // Apply takes entry p[i] of the list for place i, and the inverse holds the place of each
    // value. With the order 2, 0, 1 the inverse is 1, 2, 0, and applying it yields 0, 1, 2.
    EXPECT_EQ(qorOrderApply(current, qorOrderInverse(current)), qorOrderIdentity());
    EXPECT_EQ(qorOrderInverse(qorOrderInverse(current)), current);
  }
  const std::vector<std::string> names{"a", "b", "c"};
  EXPECT_EQ(qorOrderApply(names, std::vector<int>{2, 0, 1}), (std::vector<std::string>{"c", "a", "b"}));

  EXPECT_EQ(errorOf([&] { (void)qorOrderApply(names, std::vector<int>{0, 1}); }),
            "permutation: has 2 entries for a list of 3");
  // The limit in the message comes from the list's length: three names allow 0 to 2.
  EXPECT_EQ(errorOf([&] { (void)qorOrderApply(names, std::vector<int>{0, 1, 3}); }), "permutation: 3 is outside 0..2");
  EXPECT_EQ(errorOf([&] { (void)qorOrderApply(names, std::vector<int>{0, -1, 1}); }),
            "permutation: -1 is outside 0..2");
  EXPECT_EQ(errorOf([] { (void)qorOrderInverse(std::vector<int>{0, 2, 2}); }),
            "permutation: not a permutation of 0..2");
  EXPECT_EQ(errorOf([] { (void)qorOrderInverse(std::vector<int>{0, 3, 1}); }),
            "permutation: not a permutation of 0..2");
}

}  // namespace
}  // namespace zumbralo
