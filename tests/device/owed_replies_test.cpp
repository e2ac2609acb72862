#include "zumbralo/device/owed_replies.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

TEST(OwedReplies, AReplyAnswersAFrameOnlyWhenEveryFrameOwedIsACopyOfIt) {
  OwedReplies owed;
  EXPECT_TRUE(owed.settled(0ms));
  owed.noteOut("A", 0ms);
  owed.noteOut("A", 1200ms);  // sent again
  EXPECT_EQ(owed.noteReply(1205ms).answers, "A") << "either copy's: both are A";
  owed.noteOut("B", 1210ms);  // another sender's frame before A's copies are all answered
  const OwedReplies::Reply late = owed.noteReply(2000ms);
  EXPECT_FALSE(late.stray);
  EXPECT_EQ(late.answers, std::nullopt) << "A's late reply or B's: cannot tell";
}

TEST(OwedReplies, TheLinkSettlesWhenEveryFrameWasAnsweredOrIsPastTheLateLimit) {
  struct Case {
    const char* what;
    int copiesSent;               // of one frame, at 0 and 100 ms
    std::vector<Millis> replies;  // arrival times
    Millis settlesAt;
  };
  const Case cases[] = {
      {"one frame, one reply: the copy window after it", 1, {5ms}, 21ms},
      {"a doubled reply counts once", 1, {5ms, 8ms}, 24ms},
      {"two sends, one group of replies: the late limit of the last send", 2, {105ms, 106ms}, 4101ms},
      {"two sends, two groups: the copy window after the second", 2, {105ms, 2000ms}, 2016ms},
      {"no reply at all", 1, {}, 4001ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OwedReplies owed;
    for (int i = 0; i < c.copiesSent; ++i) owed.noteOut("A", Millis(100 * i));
    for (Millis at : c.replies) EXPECT_EQ(owed.noteReply(at).answers, "A");
    EXPECT_EQ(owed.settlesAt(c.copiesSent == 2 ? 100ms : 0ms), c.settlesAt);
    EXPECT_FALSE(owed.settled(c.settlesAt - 1ms));
    EXPECT_TRUE(owed.settled(c.settlesAt));
  }
}

TEST(OwedReplies, AReplyOnASettledLinkIsStrayAndACopyWithinTheWindowIsNot) {
  OwedReplies owed;
  owed.noteOut("A", 0ms);
  owed.noteReply(5ms);
  EXPECT_EQ(owed.noteReply(20ms).answers, "A") << "15 ms after: still a copy";
  EXPECT_TRUE(owed.noteReply(36ms).stray) << "past the copy window nothing is owed";
  EXPECT_TRUE(OwedReplies().noteReply(0ms).stray);
}

// Two reads of one frame are two requests: the pedal may have changed between them, so a reply
// answers a read only while it is the only one of its prefix owed. Other prefixes and the
// acknowledgements keep their own accounts.
TEST(OwedReplies, AReadsReplyAnswersItOnlyWhileItIsTheOnlyReadOfItsPrefixOwed) {
  const Bytes order{0x12, 0x37};
  const Bytes eq{0x12, 0x3A};
  OwedReplies owed;
  owed.noteReadOut(order, "R", 0ms);  // its reply will be late
  owed.noteReadOut(eq, "E", 10ms);
  EXPECT_EQ(owed.noteReadReply(eq, 15ms).answers, "E");
  EXPECT_TRUE(owed.readsSettled(eq, 31ms));
  EXPECT_TRUE(owed.settled(31ms)) << "reads owe no acknowledgement";
  EXPECT_EQ(owed.readsSettleAt(order, 31ms), 4001ms);

  owed.noteReadOut(order, "R", 2000ms);  // the same read again, before the first was answered
  EXPECT_EQ(owed.noteReadReply(order, 3800ms).answers, std::nullopt) << "the first read's late reply, or the second's";
  EXPECT_EQ(owed.noteReadReply(order, 3805ms).answers, std::nullopt) << "a copy within the window";
  EXPECT_EQ(owed.noteReadReply(order, 3900ms).answers, std::nullopt) << "the other reply; which is which is unknown";
  EXPECT_EQ(owed.readsSettleAt(order, 3900ms), 3916ms) << "two reads, two groups of replies";

  owed.noteReadOut(order, "R", 4000ms);
  EXPECT_EQ(owed.noteReadReply(order, 4005ms).answers, "R") << "the only read owed";
  EXPECT_TRUE(owed.noteReadReply(order, 4100ms).stray);
  EXPECT_TRUE(owed.noteReadReply(Bytes{0x12, 0x48}, 4100ms).stray) << "a push nothing asked for";
}

}  // namespace
}  // namespace zumbralo
