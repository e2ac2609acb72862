// The fake pedal stands in for the real one in the upload tests and the soak, so its faults
// must be the real thing: what it ignores it does not store, and once gone it sends nothing.
#include "tests/device/fake_pedal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/device/device_service_fixture.h"
#include "zumbralo/protocol/qor_protocol.h"

namespace zumbralo::device_test {
namespace {

// Grows the message a byte at a time until it needs the wanted number of frames, then returns
// those frames. The filler is the same throughout, so the tests tell chunks apart by their whole
// frame text.
std::vector<std::string> chunksOf(int count) {
  Bytes message{0x11, 0x21};
  while (QorProtocol::frames(message).size() < static_cast<std::size_t>(count)) message.push_back(0x33);
  return QorProtocol::frames(message);
}

class FakePedalTest : public DeviceServiceFixture {
 protected:
  void sendAll(const std::vector<std::string>& frames) {
    for (const auto& f : frames) send(f);
    // Long enough for the default 5 ms acknowledgement and the commit notice 10 ms after it.
    clock.advance(100ms);
  }
  void openBare() {
    open(Link::bare);
    watching = service->inbound().listen([this](const InboundMessagePtr& m) {
      if (m->kind() == InboundMessage::Kind::ack) ++acks;
    });
  }

  int acks = 0;
  Subscription watching;
};

TEST_F(FakePedalTest, StoresTheChunksThatReachItInTheirOrder) {
  openBare();
  const auto c = chunksOf(4);
  struct Case {
    const char* what;
    std::vector<std::string> sent;
    std::vector<std::string> stored;
  };
  const Case cases[] = {
      {"in order", {c[0], c[1], c[2], c[3]}, {c[0], c[1], c[2], c[3]}},
      {"a resend of the chunk just kept is kept once", {c[0], c[1], c[1], c[2], c[3], c[3]}, {c[0], c[1], c[2], c[3]}},
      {"a gap is stored as it came", {c[0], c[2], c[3]}, {c[0], c[2], c[3]}},
      {"an earlier chunk after a later one", {c[0], c[2], c[1], c[3]}, {c[0], c[2], c[1], c[3]}},
      {"chunks before chunk 0 are kept nowhere", {c[1], c[2], c[0], c[1], c[2], c[3]}, {c[0], c[1], c[2], c[3]}},
  };
  // One pedal serves all cases, so each has to end in exactly one commit. The last case depends on
  // that: its early chunks 1 and 2 are dropped because the case before it left no upload open.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::size_t before = pedal.commits().size();
    sendAll(k.sent);
    ASSERT_EQ(pedal.commits().size(), before + 1);
    EXPECT_EQ(pedal.commits().back(), k.stored);
  }
}

TEST_F(FakePedalTest, AnIgnoredChunkIsNeitherAcknowledgedNorStored) {
  openBare();
  const auto c = chunksOf(3);
  pedal.ignoreChunk(1, 1);
  sendAll({c[0], c[1], c[2]});
  // Three chunks went out and chunk 1 was passed over, yet chunk 2 still commits the upload with
  // the gap in it.
  EXPECT_EQ(acks, 2);
  ASSERT_EQ(pedal.commits().size(), 1u);
  EXPECT_EQ(pedal.commits().back(), (std::vector<std::string>{c[0], c[2]}));
}

TEST_F(FakePedalTest, AFrameLostOnTheWayOutNeverReachesIt) {
  openBare();
  const auto c = chunksOf(3);
  pedal.faults.loseOutgoing = [&c](const std::string& frame) { return frame == c[1]; };
  sendAll({c[0], c[1], c[2]});
  // The loss is decided before the frame is recorded, which sets it apart from an ignored chunk:
  // that one would be counted here.
  EXPECT_EQ(pedal.receivedCount(c[1]), 0);
  EXPECT_EQ(acks, 2);
  EXPECT_EQ(pedal.commits().back(), (std::vector<std::string>{c[0], c[2]}));
}

TEST_F(FakePedalTest, OnceGoneNothingOfItReachesTheAppUntilItIsBackAndConnected) {
  openBare();
  const auto c = chunksOf(3);
  send(c[0]);
  send(c[1]);  // their acknowledgements are due 5 ms later
  pedal.startChatter({0x12, 0x45, 0x01}, 1ms);
  pedal.vanish();
  pedal.push({0x12, 0x45, 0x01});
  clock.advance(1s);
  // Zero covers three sources at once: the two acknowledgements that were due, a second of chatter
  // and the push.
  EXPECT_EQ(service->stats().messages, 0);

  pedal.reappear();
  auto connected = start(service->connect());
  clock.flush();
  ASSERT_EQ(connected->error, "");
  // Vanishing did not stop the timer, so the chatter has to be ended by hand.
  pedal.stopChatter();
  send(c[2]);
  clock.advance(100ms);
  // This one belongs to c[2]. The two older acknowledgements were scheduled before the pedal
  // vanished and stay dropped although it is listed again.
  EXPECT_EQ(acks, 1);
  EXPECT_TRUE(pedal.commits().empty()) << "the upload it was receiving was forgotten";
}

}  // namespace
}  // namespace zumbralo::device_test
