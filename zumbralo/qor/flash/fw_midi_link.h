// The flasher's own USB MIDI link: one device opened by a fragment of its name through a MIDI
// port client of its own (never the device service's), the received bytes cut into whole SysEx
// messages and offered as a broadcast. The probe, the uploader and the flash controller listen
// to it one after another; a message that comes while nobody listens is lost.
//   auto link = co_await FwMidiLink::open(clock, makeClient, "Ember Crate");
//   if (link) { … co_await link->close(); }
// Destroying a link that was not closed closes it too, so the device is released on every path.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/platform/midi_port_client.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/flash/fw_frames.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

// A new MIDI port client for each call (the type of the app's `MidiPortClientFactory`, spelled
// out so that this header need not bring in the state container).
using FwMidiClientFactory = std::function<std::unique_ptr<MidiPortClient>(std::shared_ptr<Clock> clock)>;

class FwMidiLink {
 public:
  // How long a listing of the devices may take; no answer in time is no devices.
  static constexpr Millis listingLimit{5000};

  // The names of the devices whose name contains the fragment (case ignored) and that have an
  // input and an output port, in the client's order. Never fails: any error is an empty list.
  static QCoro::Task<std::vector<std::string>> ports(std::shared_ptr<Clock> clock, FwMidiClientFactory makeClient,
                                                     std::string fragment);
  // The first listed device whose name contains the fragment (case ignored), connected; none
  // when no device matches. Fails with the client's error when the listing or the connect fails.
  static QCoro::Task<std::unique_ptr<FwMidiLink>> open(std::shared_ptr<Clock> clock, FwMidiClientFactory makeClient,
                                                       std::string fragment);

  FwMidiLink(std::shared_ptr<Clock> clock, std::shared_ptr<MidiPortClient> client, MidiDevice device);
  ~FwMidiLink();
  FwMidiLink(const FwMidiLink&) = delete;
  FwMidiLink& operator=(const FwMidiLink&) = delete;

  const std::string& name() const { return name_; }
  const MidiDevice& device() const { return device_; }
  const std::shared_ptr<Clock>& clock() const { return clock_; }

  // Whole SysEx messages (F0 … F7) from the device, in order.
  Broadcast<Bytes>& messages() { return messages_; }
  // Hands the bytes to the client for the device at once; throws the client's error.
  void send(const Bytes& bytes);
  // Stops receiving and disconnects the device (an error there is ignored); after it no
  // message comes and nothing can be sent. Closing twice does nothing.
  QCoro::Task<void> close();
  bool closed() const { return closed_; }

 private:
  void receive(const MidiPacket& packet);
  void shut();

  std::shared_ptr<Clock> clock_;
  std::shared_ptr<MidiPortClient> client_;
  MidiDevice device_;
  std::string name_;
  Broadcast<Bytes> messages_;
  FwSysexAssembler assembler_;
  bool closed_ = false;
  Subscription packets_;
  Liveness liveness_;
};

}  // namespace zumbralo
