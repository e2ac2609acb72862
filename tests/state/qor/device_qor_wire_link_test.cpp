// Acknowledged Qor writes end to end: the session over DeviceQorWire, the device service, link
// health and the line to the fake pedal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/state/qor/fake_pedal_wire_env.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo::testing {
namespace {

using namespace std::chrono_literals;

// A write message of two frames.
Bytes twoFrameMessage() {
  Bytes message{0x11, 0x2D};
  while (message.size() < 30) message.push_back(static_cast<std::uint8_t>(message.size()));
  return message;
}

// Link health holds the write's first frame through a back-off longer than the session's send
// time-out; the session gives up on that send and sends the frame again, held in turn. When the
// pedal answers and the held frames go, only the last copy may: an earlier one would reach the
// pedal beside it, and its acknowledgement would pass for the next frame's (here that frame's
// first send is lost), so the write would be reported acked with the pedal missing a frame.
TEST(DeviceQorWireWrites, AFrameHeldPastTheSendTimeOutNeverReachesThePedal) {
  LinkHealthSettings noProbe;
  noProbe.silence = 1h;
  FakePedalWireEnv env(FakePedalWireEnv::Link::bare, noProbe);
  ASSERT_TRUE(env.restoreLink());
  env.pedal.silent = true;
  for (int i = 0; i < 3; ++i) detach(env.service->sendFrame(buildParameterWriteFrame(3, 12, i)));
  env.clock.advance(300ms);
  ASSERT_EQ(env.service->health().phase(), LinkPhase::backoff);

  const Bytes message = twoFrameMessage();
  const std::vector<std::string> frames = QorProtocol::frames(message);
  ASSERT_EQ(frames.size(), 2u);
  auto secondSends = std::make_shared<int>(0);
  env.pedal.faults.loseOutgoing = [secondSends, second = frames[1]](const std::string& f) {
    return f == second && ++*secondSends == 1;
  };
  QorSession session = env.session();
  auto out = env.start(session.write(message));
  env.clock.advance(8s - env.clock.now());
  EXPECT_EQ(env.pedal.receivedCount(frames[0]), 0);
  env.pedal.silent = false;
  env.pedal.push({0x12, 0x45, 0x01});  // the pedal answers: the back-off ends
  ASSERT_TRUE(env.runFor(out, 1min));
  const std::size_t receivedAtEnd = env.pedal.received().size();
  env.clock.advance(30s);

  EXPECT_EQ(out->value->status, QorWriteStatus::acked);
  ASSERT_EQ(env.pedal.commits().size(), 1u);
  EXPECT_EQ(env.pedal.commits().back(), frames);
  EXPECT_EQ(env.pedal.receivedCount(frames[0]), 1) << "a copy given up on went out";
  EXPECT_EQ(env.pedal.received().size(), receivedAtEnd) << "a frame reached the pedal after the write ended";
}

}  // namespace
}  // namespace zumbralo::testing
