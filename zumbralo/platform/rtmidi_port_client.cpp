#include "zumbralo/platform/rtmidi_port_client.h"

#include <algorithm>
#include <regex>
#include <stdexcept>
#include <utility>

#include <QDebug>
#include <QMetaObject>
#include <QObject>

#include <rtmidi/RtMidi.h>

#include "zumbralo/runtime/checks.h"

namespace zumbralo {
namespace {

constexpr const char* kClientName = "Helvaran Qor";

struct PortName {
  std::string deviceName;
  std::string deviceId;
};

PortName splitPortName(const std::string& port) {
  // ALSA: "<client name>:<port name> <client number>:<port number>".
  static const std::regex alsa(R"(^(.+?):(.*) (\d+):(\d+)$)");
  std::smatch m;
  if (std::regex_match(port, m, alsa)) return {m[1].str(), m[1].str() + " " + m[3].str()};
  return {port, port};
}

// The first compiled API of the operating system's own MIDI service. Letting RtMidi choose
// would pick the first API that has ports right now, and a client made before the pedal was
// plugged in could end up on an API that never sees it.
RtMidi::Api systemApi() {
  std::vector<RtMidi::Api> compiled;
  RtMidi::getCompiledApi(compiled);
  for (RtMidi::Api preferred : {RtMidi::LINUX_ALSA, RtMidi::WINDOWS_MM, RtMidi::MACOSX_CORE}) {
    if (std::find(compiled.begin(), compiled.end(), preferred) != compiled.end()) return preferred;
  }
  return RtMidi::UNSPECIFIED;
}

std::vector<std::string> portNames(RtMidi& midi) {
  std::vector<std::string> names;
  const unsigned count = midi.getPortCount();
  for (unsigned i = 0; i < count; ++i) names.push_back(midi.getPortName(i));
  return names;
}

std::optional<unsigned> portIndex(RtMidi& midi, const std::string& name) {
  const unsigned count = midi.getPortCount();
  for (unsigned i = 0; i < count; ++i) {
    if (midi.getPortName(i) == name) return i;
  }
  return std::nullopt;
}

}  // namespace

std::vector<MidiDevice> groupMidiPorts(const std::vector<std::string>& inputs,
                                       const std::vector<std::string>& outputs) {
  std::vector<MidiDevice> devices;
  auto deviceOf = [&](const std::string& port) -> MidiDevice& {
    const PortName p = splitPortName(port);
    for (auto& d : devices) {
      if (d.id == p.deviceId) return d;
    }
    devices.push_back({p.deviceName, p.deviceId, {}, {}});
    return devices.back();
  };
  for (const auto& port : inputs) deviceOf(port).inputPorts.push_back({port});
  for (const auto& port : outputs) deviceOf(port).outputPorts.push_back({port});
  return devices;
}

std::vector<MidiSetupChange> midiSetupChanges(const std::vector<MidiDevice>& before,
                                              const std::vector<MidiDevice>& after) {
  auto find = [](const std::vector<MidiDevice>& list, const std::string& id) -> const MidiDevice* {
    for (const auto& d : list) {
      if (d.id == id) return &d;
    }
    return nullptr;
  };
  std::vector<MidiSetupChange> changes;
  for (const auto& old : before) {
    const MidiDevice* now = find(after, old.id);
    if (!now) {
      changes.push_back({MidiSetupChangeKind::deviceDisappeared, old.name});
    } else if (!(*now == old)) {
      changes.push_back({MidiSetupChangeKind::deviceStateChanged, now->name});
    }
  }
  for (const auto& d : after) {
    if (!find(before, d.id)) changes.push_back({MidiSetupChangeKind::deviceAppeared, d.name});
  }
  return changes;
}

// The MIDI access: one input and one output object used only to list ports.
struct RtMidiPortClient::Access {
  RtMidiIn in;
  RtMidiOut out;
  explicit Access(RtMidi::Api api) : in(api, kClientName), out(api, kClientName) {}
};

// The open ports of one device. The input objects call back on RtMidi's own threads.
struct RtMidiPortClient::Connection {
  struct Route {
    QObject* receiver;
    RtMidiPortClient* client;
    std::string deviceId;
    std::string deviceName;
  };
  MidiDevice device;
  std::vector<std::unique_ptr<Route>> routes;
  std::vector<std::unique_ptr<RtMidiIn>> inputs;
  std::unique_ptr<RtMidiOut> output;

  ~Connection() {
    // Closing joins the input thread, so no callback runs once the routes are freed.
    for (auto& in : inputs) in->closePort();
    inputs.clear();
    if (output) output->closePort();
  }

  static void onMessage(double, std::vector<unsigned char>* message, void* userData) {
    // On RtMidi's thread: copy the bytes and hand them to the event loop; nothing else here, and
    // nothing thrown may leave into RtMidi's thread.
    try {
      auto* route = static_cast<Route*>(userData);
      if (!message || message->empty()) return;
      MidiPacket packet{route->deviceId, route->deviceName, Bytes(message->begin(), message->end())};
      RtMidiPortClient* client = route->client;
      QMetaObject::invokeMethod(
          route->receiver,
          [client, packet = std::move(packet)] {
            // The receiver lives on the main thread, so the queued call lands there.
            ZUMB_DCHECK(onMainThread());
            // Qt calls us here: what a listener throws is reported, never thrown into the loop.
            reportingErrors("MIDI input", [&] { client->packets_.add(packet); });
          },
          Qt::QueuedConnection);
    } catch (...) {
      // The reporter belongs to the event loop's thread; the log may be written from any.
      qWarning("MIDI: a received message was lost");
    }
  }
};

RtMidiPortClient::RtMidiPortClient(std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), pollTimer_(*clock_), receiver_(std::make_unique<QObject>()) {}

RtMidiPortClient::~RtMidiPortClient() {
  liveness_.expire();
  pollTimer_.stop();
  connections_.clear();  // stops every input thread before the receiver goes
  receiver_.reset();
}

void RtMidiPortClient::noteError(const std::string& message) {
  if (message != lastError_) qWarning("MIDI: %s", message.c_str());
  lastError_ = message;
}

bool RtMidiPortClient::ensureAccess() {
  if (access_) return true;
  if (accessTried_) return false;  // one attempt per client: each new client tries again
  accessTried_ = true;
  try {
    access_ = std::make_unique<Access>(systemApi());
    lastError_.clear();
    return true;
  } catch (const RtMidiError& e) {
    noteError("no MIDI service: " + e.getMessage());
  } catch (const std::exception& e) {
    noteError(std::string("no MIDI service: ") + e.what());
  }
  return false;
}

std::vector<MidiDevice> RtMidiPortClient::listNow() {
  if (!ensureAccess()) return {};
  try {
    return groupMidiPorts(portNames(access_->in), portNames(access_->out));
  } catch (const RtMidiError& e) {
    noteError("listing MIDI ports failed: " + e.getMessage());
    return {};
  }
}

QCoro::Task<std::optional<std::vector<MidiDevice>>> RtMidiPortClient::devices() { co_return listNow(); }

QCoro::Task<void> RtMidiPortClient::connect(MidiDevice device) {
  if (!ensureAccess()) throw std::runtime_error(lastError_);
  connections_.erase(device.id);  // connecting again reopens
  auto connection = std::make_unique<Connection>();
  connection->device = device;
  try {
    for (const auto& port : device.inputPorts) {
      auto in = std::make_unique<RtMidiIn>(systemApi(), kClientName);
      const auto index = portIndex(*in, port.name);
      if (!index) throw std::runtime_error("MIDI input port is gone: " + port.name);
      auto route = std::make_unique<Connection::Route>(Connection::Route{receiver_.get(), this, device.id, device.name});
      in->ignoreTypes(false, true, true);  // the pedal talks in SysEx
      in->setCallback(&Connection::onMessage, route.get());
      connection->routes.push_back(std::move(route));
      in->openPort(*index, kClientName);
      connection->inputs.push_back(std::move(in));
    }
    if (!device.outputPorts.empty()) {
      const std::string& name = device.outputPorts.front().name;
      connection->output = std::make_unique<RtMidiOut>(systemApi(), kClientName);
      const auto index = portIndex(*connection->output, name);
      if (!index) throw std::runtime_error("MIDI output port is gone: " + name);
      connection->output->openPort(*index, kClientName);
    }
  } catch (const RtMidiError& e) {
    throw std::runtime_error("cannot open MIDI device " + device.name + ": " + e.getMessage());
  }
  connections_[device.id] = std::move(connection);
  updatePoll();
  co_return;
}

void RtMidiPortClient::disconnect(const MidiDevice& device) {
  connections_.erase(device.id);
  updatePoll();
}

void RtMidiPortClient::send(const Bytes& data, const std::string& deviceId) {
  auto it = connections_.find(deviceId);
  if (it == connections_.end()) throw std::runtime_error("MIDI device not open");
  if (!it->second->output) throw std::runtime_error("MIDI device has no output port");
  std::vector<unsigned char> message(data.begin(), data.end());
  try {
    it->second->output->sendMessage(&message);
  } catch (const RtMidiError& e) {
    throw std::runtime_error("MIDI send failed: " + e.getMessage());
  }
}

void RtMidiPortClient::updatePoll() {
  if (connections_.empty()) {
    pollTimer_.stop();
  } else if (!pollTimer_.isActive()) {
    polled_ = listNow();
    pollTimer_.startPeriodic(pollInterval, [this] { poll(); });
  }
}

void RtMidiPortClient::poll() {
  std::vector<MidiDevice> now = listNow();
  const auto changes = midiSetupChanges(polled_, now);
  polled_ = std::move(now);
  const LiveToken alive = liveness_.token();
  for (const auto& change : changes) {
    if (!alive) return;  // a listener may drop the client
    changes_.add(change);
  }
}

void RtMidiPortClientProbe::receive(RtMidiPortClient& client, const std::string& deviceId, Bytes bytes) {
  RtMidiPortClient::Connection::Route route{client.receiver_.get(), &client, deviceId, deviceId};
  std::vector<unsigned char> message(bytes.begin(), bytes.end());
  RtMidiPortClient::Connection::onMessage(0.0, &message, &route);
}

}  // namespace zumbralo
