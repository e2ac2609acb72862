// The link-loss texts of a failed Bluetooth connect, and the relay of link-lost events that
// follows the device service.
#include "zumbralo/state/qor/qor_link_loss.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/state/preset_editor_env.h"

namespace zumbralo {
namespace {

// Checks the two texts for a failed Bluetooth connect and the relay that passes on link-lost
// events. The body names the step and adds that no answer came in time when timedOut is set; the
// message itself goes into the details, behind the step's name, except where the service read
// reports a dropped link and a sentence takes its place. The relay is one object for the
// container's life and moves on to the new device service, so a listener subscribes once.
TEST(QorBleConnectTexts, SayWhereTheConnectStoppedAndWhy) {
  struct Case {
    BleConnectStep step;
    std::string message;
    bool timedOut;
    std::string body;
    std::string details;
  } cases[] = {
      {BleConnectStep::discoverServices, "Device NOT Connected", true,
       "The Bluetooth connection stopped at: reading the pedal's Bluetooth services (no answer in time).",
       "the pedal dropped the Bluetooth link while the device was reading its services"},
      {BleConnectStep::discoverServices, "service not found", false,
       "The Bluetooth connection stopped at: reading the pedal's Bluetooth services.",
       "discover services: service not found"},
      // Only the service read names a dropped link so.
      {BleConnectStep::gattConnect, "not connected", false, "The Bluetooth connection stopped at: connecting (GATT).",
       "GATT connect: not connected"},
      {BleConnectStep::firstReply, "no reply within 3000 ms", true,
       "The Bluetooth connection stopped at: waiting for the pedal's first reply (no answer in time).",
       "first reply: no reply within 3000 ms"},
      {BleConnectStep::subscribe, "", false, "The Bluetooth connection stopped at: turning on MIDI notifications.",
       "subscribe notifications: "},
      {BleConnectStep::chooser, "no device chosen", false, "The Bluetooth connection stopped at: choosing the pedal.",
       "chooser: no device chosen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const BleConnectException failure(c.step, c.message, c.timedOut, false);
    EXPECT_EQ(qorBleConnectFailedBody(failure), c.body);
    EXPECT_EQ(qorBleConnectDetails(failure), c.details);
  }
}

class QorLinkLostEventsTest : public state_test::PresetEditorTest {};

TEST_F(QorLinkLostEventsTest, TheRelayFollowsTheDeviceServiceWhenItIsRebuilt) {
  open();
  std::vector<std::string> heard;
  std::shared_ptr<Broadcast<LinkLost>> events = read(qorLinkLostEventsProvider);
  Subscription listening = events->listen([&heard](const LinkLost& lost) { heard.push_back(lost.reason); });
  service()->linkLost().add(LinkLost{"first"});
  // Holding the old service keeps it alive past the rebuild, so its event below is really sent and
  // the silence comes from the relay having let go. It also rules out the new service getting the
  // same address.
  const std::shared_ptr<DeviceService> before = service();
  set(transportKindProvider, TransportKind::ble);  // a new service
  ASSERT_NE(service(), before);
  ASSERT_EQ(read(qorLinkLostEventsProvider), events) << "one relay for the container's life";
  before->linkLost().add(LinkLost{"from the old service"});
  service()->linkLost().add(LinkLost{"second"});
  // One entry per event also shows that the relay does not listen twice to the new service.
  EXPECT_EQ(heard, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace zumbralo
