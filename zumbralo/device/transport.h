// The byte link between the application and one pedal: it opens a device chosen by name,
// writes one frame text at a time and publishes every inbound packet and every loss of the
// link. It knows nothing of requests or replies; the device service owns exactly one.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QCoroTask>

#include "zumbralo/model/transport_kind.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

class Transport {
 public:
  virtual ~Transport() = default;

  // Opens the first device whose name contains `deviceName` (case ignored); each transport
  // has its own default target. Fails when no device matches or the platform refuses.
  virtual QCoro::Task<void> connect(std::optional<std::string> deviceName = std::nullopt) = 0;
  // Closes the link; harmless when nothing is open.
  virtual QCoro::Task<void> disconnect() = 0;
  // Hands one frame text ("8080F0 … F7", either case) to the platform; completes when the
  // platform has taken it, not when the pedal answers.
  virtual QCoro::Task<void> sendFrame(std::string frame) = 0;
  // One event per inbound packet; a listener that joins late misses earlier packets.
  virtual Broadcast<Bytes>& rawPackets() = 0;
  // False when the link is gone, true when it is up again; null for a transport without such
  // events.
  virtual Broadcast<bool>* connectionEvents() = 0;
};

// A transport that can close and reopen its MIDI ports (the USB soft recovery).
class ReopenableTransport {
 public:
  using Log = std::function<void(const std::string&)>;

  virtual ~ReopenableTransport() = default;
  virtual bool canReopenPorts() const = 0;
  // Closes the ports of the open (or last opened) device, waits `pause` and opens them again.
  // `newAccess` asks for a new MIDI access as well; the progress goes to `log` line by line.
  virtual QCoro::Task<void> reopenPorts(bool newAccess, Log log, Millis pause) = 0;
};

}  // namespace zumbralo
