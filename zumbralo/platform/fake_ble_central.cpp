/*
 * Plays the part of a Bluetooth LE central out of scripts held in memory. Connect, discover,
 * subscribe and disconnect log their call, take the next outcome queued for the device and hand it
 * to play, which returns, waits, hangs or throws; success is recorded only after it returns. Scans
 * run on clock timers and pass through the service filter, while writes skip the scripts and end
 * at once. Operations that can suspend hold a liveness token, because the client may be destroyed
 * before they resume.
 */
#include "zumbralo/platform/fake_ble_central.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

std::runtime_error goneError() { return std::runtime_error("BLE client gone"); }

}  // namespace

FakeBleCentral::FakeBleCentral(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

FakeBleCentral::~FakeBleCentral() {
  // Expires first, so that a coroutine resumed by the completions below finds its token dead and
  // leaves the members alone.
  liveness_.expire();
  // The timer callbacks capture this, so none may fire after the destructor.
  for (TimerId t : advertTimers_) clock_->cancel(t);
  // Operations that never answered end now, so no coroutine stays suspended on a dead client.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& p : pending) p.done.completeError(goneError());
}

// Gives the first device with this id, or null. The pointer goes into devices_, so it must not be
// kept across an addDevice, which may move the elements.
const FakeBleCentral::Device* FakeBleCentral::find(const std::string& deviceId) const {
  for (const auto& d : devices_) {
    if (d.id == deviceId) return &d;
  }
  return nullptr;
}

// An empty filter lets every device through. Otherwise one shared service is enough, and case does
// not matter: startScan lowered the filter and the advertised side is lowered here, so "180F"
// matches "180f".
bool FakeBleCentral::advertisesFiltered(const Device& device) const {
  if (filter_.empty()) return true;
  return std::any_of(device.advertised.begin(), device.advertised.end(), [this](const std::string& uuid) {
    return std::find(filter_.begin(), filter_.end(), asciiLower(uuid)) != filter_.end();
  });
}

QCoro::Task<void> FakeBleCentral::startScan(std::vector<std::string> serviceUuids) {
  std::string joined;
  for (const auto& u : serviceUuids) joined += (joined.empty() ? "" : ",") + asciiLower(u);
  calls_.push_back("startScan " + joined);
  // A scripted failure is used up by this call and leaves the previous filter and scanning state
  // as they were.
  if (startScanFailure_) {
    lastError_ = *std::exchange(startScanFailure_, std::nullopt);
    throw std::runtime_error(lastError_);
  }
  filter_.clear();
  for (const auto& u : serviceUuids) filter_.push_back(asciiLower(u));
  scanning_ = true;
  for (const auto& d : devices_) {
    if (!advertisesFiltered(d)) continue;
    // The callback keeps the id, not a pointer, and looks the device up again when it fires, since
    // devices_ may have grown by then.
    const std::string id = d.id;
    advertTimers_.push_back(clock_->schedule(d.advertiseAfter, [this, id] { advertise(id); }));
  }
  co_return;
}

void FakeBleCentral::stopScan() {
  calls_.push_back("stopScan");
  scanning_ = false;
  for (TimerId t : advertTimers_) clock_->cancel(t);
  advertTimers_.clear();
}

void FakeBleCentral::addDevice(Device device) { devices_.push_back(std::move(device)); }

void FakeBleCentral::advertise(const std::string& deviceId) {
  const Device* d = find(deviceId);
  // Checked on each call, because tests also call this directly, with or without a matching scan.
  if (!scanning_ || !d || !advertisesFiltered(*d)) return;
  scanResults_.add({d->id, d->name, d->rssi});
}

void FakeBleCentral::failNextStartScan(std::string error) { startScanFailure_ = std::move(error); }

// Outcomes queue up in order: after a fail and then a succeed are scripted, the first connect
// throws and the second one works.
void FakeBleCentral::scriptConnect(const std::string& deviceId, Outcome outcome) {
  connectScript_[deviceId].push_back(std::move(outcome));
}
void FakeBleCentral::scriptDiscover(const std::string& deviceId, Outcome outcome) {
  discoverScript_[deviceId].push_back(std::move(outcome));
}
void FakeBleCentral::scriptSubscribe(const std::string& deviceId, Outcome outcome) {
  subscribeScript_[deviceId].push_back(std::move(outcome));
}
void FakeBleCentral::scriptDisconnect(const std::string& deviceId, Outcome outcome) {
  disconnectScript_[deviceId].push_back(std::move(outcome));
}

// Holds one failure: a second call before the next write replaces the first text.
void FakeBleCentral::failNextWrite(std::string error) { writeFailure_ = std::move(error); }

FakeBleCentral::Outcome FakeBleCentral::next(std::map<std::string, std::deque<Outcome>>& script,
                                             const std::string& deviceId) {
  auto it = script.find(deviceId);
  if (it == script.end() || it->second.empty()) return Outcome::succeed();
  Outcome outcome = std::move(it->second.front());
  it->second.pop_front();
  return outcome;
}

// Carries out one outcome for the operation that awaits it. Returning means success; every other
// kind ends in an exception. A fail after 50 ms, for example, sleeps 50 ms on the clock, sets
// lastError_ and throws.
QCoro::Task<void> FakeBleCentral::play(std::string deviceId, Outcome outcome) {
  const LiveToken alive = liveness_.token();
  if (outcome.kind == Outcome::Kind::hang) {
    Completer<void> done;
    // The stored copy completes the same wait as the local one, which is how failPending and the
    // destructor reach this coroutine. Such an ending leaves lastError_ unchanged.
    pending_.push_back({deviceId, done});
    co_await done;  // only ever fails
    co_return;
  }
  // A zero delay skips the clock, so an unscripted operation needs no clock advance to finish.
  if (outcome.after > Millis(0)) {
    co_await clock_->sleep(outcome.after);
    if (!alive) throw goneError();
  }
  if (outcome.kind == Outcome::Kind::drop) {
    // The state changes before the event goes out, so a listener that asks isConnected already
    // gets false.
    setDisconnected(deviceId);
    connectionStates_.add({deviceId, false});
  }
  if (outcome.kind != Outcome::Kind::succeed) {
    // A listener of the event above may have destroyed the client. The outcome belongs to the
    // coroutine, so its text can still be thrown.
    if (alive) lastError_ = outcome.error;
    throw std::runtime_error(outcome.error);
  }
}

QCoro::Task<void> FakeBleCentral::connect(std::string deviceId, Millis limit) {
  // Taken before the first suspension, since afterwards liveness_ itself may be gone.
  const LiveToken alive = liveness_.token();
  calls_.push_back("connect " + deviceId);
  limits_.push_back(limit);
  // An unknown device is refused before an outcome is taken, so its script stays intact.
  if (!find(deviceId)) throw std::runtime_error("unknown BLE device " + deviceId);
  co_await play(deviceId, next(connectScript_, deviceId));
  if (!alive) throw goneError();
  connected_.insert(deviceId);
  connectionStates_.add({deviceId, true});
}

QCoro::Task<std::vector<std::string>> FakeBleCentral::discoverServices(std::string deviceId, Millis limit) {
  const LiveToken alive = liveness_.token();
  calls_.push_back("discover " + deviceId);
  limits_.push_back(limit);
  if (!connected_.contains(deviceId)) throw std::runtime_error("device is not connected");
  co_await play(deviceId, next(discoverScript_, deviceId));
  if (!alive) throw goneError();
  // The link may have been lost during the wait, for instance through dropLink, even though the
  // scripted outcome was a success.
  if (!connected_.contains(deviceId)) throw std::runtime_error("device is not connected");
  co_return std::vector<std::string>(find(deviceId)->services);
}

QCoro::Task<void> FakeBleCentral::subscribe(std::string deviceId, std::string serviceUuid,
                                            std::string characteristicUuid) {
  const LiveToken alive = liveness_.token();
  (void)serviceUuid;
  calls_.push_back("subscribe " + deviceId + " " + asciiLower(characteristicUuid));
  if (!connected_.contains(deviceId)) throw std::runtime_error("device is not connected");
  co_await play(deviceId, next(subscribeScript_, deviceId));
  if (!alive) throw goneError();
  subscribed_.insert(deviceId);
}

QCoro::Task<void> FakeBleCentral::writeWithoutResponse(std::string deviceId, std::string serviceUuid,
                                                       std::string characteristicUuid, Bytes data) {
  // Tested before the connection, so a scripted failure is used up even when the device is not
  // connected. Refused writes of either sort are not recorded.
  if (writeFailure_) {
    lastError_ = *std::exchange(writeFailure_, std::nullopt);
    throw std::runtime_error(lastError_);
  }
  if (!connected_.contains(deviceId)) throw std::runtime_error("device is not connected");
  writes_.push_back({deviceId, asciiLower(serviceUuid), asciiLower(characteristicUuid), std::move(data)});
  co_return;
}

QCoro::Task<void> FakeBleCentral::disconnect(std::string deviceId, Millis limit) {
  const LiveToken alive = liveness_.token();
  calls_.push_back("disconnect " + deviceId);
  limits_.push_back(limit);
  // A disconnect stops what still runs on the device's link, as a platform client does.
  failPending(deviceId, "the device disconnected");
  // Failing the pending operations can run their callers, and those may destroy the client.
  if (!alive) throw goneError();
  co_await play(deviceId, next(disconnectScript_, deviceId));
  if (!alive) throw goneError();
  // If the link was already lost during the wait, its false state has been sent and is not sent
  // twice.
  if (connected_.contains(deviceId)) {
    setDisconnected(deviceId);
    connectionStates_.add({deviceId, false});
  }
}

void FakeBleCentral::failPending(const std::string& deviceId, const std::string& error) {
  // The entries leave pending_ before any is completed, because a resumed caller may start an
  // operation that hangs and so add to the list.
  std::vector<Pending> failing;
  std::erase_if(pending_, [&](const Pending& p) {
    if (p.deviceId != deviceId) return false;
    failing.push_back(p);
    return true;
  });
  for (auto& p : failing) p.done.completeError(std::runtime_error(error));
}

void FakeBleCentral::setDisconnected(const std::string& deviceId) {
  connected_.erase(deviceId);
  // Subscriptions end with the link; after a reconnect the device must be subscribed again.
  subscribed_.erase(deviceId);
}

// Does nothing for a device that is not connected. Hung operations keep waiting here; disconnect
// is what fails them.
void FakeBleCentral::dropLink(const std::string& deviceId) {
  if (!connected_.contains(deviceId)) return;
  setDisconnected(deviceId);
  connectionStates_.add({deviceId, false});
}

// Sent whatever the connection or subscription state, with the characteristic in lower case as in
// the call log.
void FakeBleCentral::notify(const std::string& deviceId, const std::string& characteristicUuid, const Bytes& data) {
  notifications_.add({deviceId, asciiLower(characteristicUuid), data});
}

}  // namespace zumbralo
