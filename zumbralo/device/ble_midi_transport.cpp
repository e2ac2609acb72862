/*
 * Opens the Bluetooth link to the pedal in steps (scan, GATT connect, service discovery,
 * notifications) and then carries MIDI bytes both ways. runStep lets a step's action race a timer
 * and an abort hook and turns the outcome into a value or an exception; connect chains the steps
 * and sets deviceId_ only when they have all succeeded, which is what sendFrame and disconnect go
 * by. abort_ and scanResult_ are shared with abortConnect and the destructor, which use them to
 * end a waiting connect. The connect coroutines hold a liveness token and check it after waits,
 * before they touch members again.
 */
#include "zumbralo/device/ble_midi_transport.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string ms(Millis d) { return std::to_string(d.count()); }

// Rounds down, so 1500 ms reads "1"; no limit reads "0".
std::string wholeSeconds(std::optional<Millis> limit) {
  return std::to_string(limit ? std::chrono::duration_cast<std::chrono::seconds>(*limit).count() : 0);
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
  return out;
}

std::string shortId(const std::string& id) { return id.size() <= 8 ? id : id.substr(0, 8) + "…"; }

// The text of a stored exception can only be read by rethrowing it. `error` must hold one, since
// rethrowing a null pointer is undefined.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// A plain runtime_error on purpose of the handlers below: the retry code catches
// BleConnectException only, so nothing is tried again once the transport is gone.
std::runtime_error closedError() { return std::runtime_error("BLE MIDI: transport closed"); }

// `finished` covers success and failure alike; StepRace::error tells them apart.
enum class StepEnd { finished, timedOut, aborted };

}  // namespace

// ---- steps and their failure ----

std::string label(BleConnectStep step) {
  switch (step) {
    case BleConnectStep::chooser:
      return "chooser";
    case BleConnectStep::gattConnect:
      return "GATT connect";
    case BleConnectStep::discoverServices:
      return "discover services";
    case BleConnectStep::subscribe:
      return "subscribe notifications";
    case BleConnectStep::firstReply:
      return "first reply";
  }
  return {};
}

std::string description(BleConnectStep step) {
  switch (step) {
    case BleConnectStep::chooser:
      return "choosing the pedal";
    case BleConnectStep::gattConnect:
      return "connecting (GATT)";
    case BleConnectStep::discoverServices:
      return "reading the pedal's Bluetooth services";
    case BleConnectStep::subscribe:
      return "turning on MIDI notifications";
    case BleConnectStep::firstReply:
      return "waiting for the pedal's first reply";
  }
  return {};
}

std::string name(BleConnectStep step) {
  switch (step) {
    case BleConnectStep::chooser:
      return "BleConnectStep.chooser";
    case BleConnectStep::gattConnect:
      return "BleConnectStep.gattConnect";
    case BleConnectStep::discoverServices:
      return "BleConnectStep.discoverServices";
    case BleConnectStep::subscribe:
      return "BleConnectStep.subscribe";
    case BleConnectStep::firstReply:
      return "BleConnectStep.firstReply";
  }
  return {};
}

// The base class is initialized first, so the full text is built while `message` is still whole,
// and only then is it moved into message_. The bare text is kept apart because isBleLinkDrop
// searches it without the step prefix.
BleConnectException::BleConnectException(BleConnectStep step, std::string message, bool timedOut, bool cancelled)
    : std::runtime_error("Bluetooth connect failed at " + label(step) + ": " + message),
      step_(step),
      message_(std::move(message)),
      timedOut_(timedOut),
      cancelled_(cancelled) {}

// The error is known by its text alone, so both spellings are searched in lowercase: "User
// cancelled the request" matches the first, "UserCancelledError" the second.
bool isBleChooserCancel(const std::string& errorText) {
  const std::string text = asciiLower(errorText);
  return contains(text, "user cancel") || contains(text, "usercancelled");
}

// ---- framing ----

Bytes BleFraming::toWire(const std::string& frame) {
  return bytesOfHex(frame);
}

// Cuts whatever precedes the first 0xF0, so 80 80 F0 52 F7 becomes F0 52 F7. A packet without F0,
// or one that already starts with it, passes unchanged, and so does an empty one.
Bytes BleFraming::toF0Led(const Bytes& packet) {
  const auto f0 = std::find(packet.begin(), packet.end(), std::uint8_t{0xF0});
  if (f0 == packet.end() || f0 == packet.begin()) return packet;
  return Bytes(f0, packet.end());
}

// ---- backend ----

BleBackend::BleBackend(std::unique_ptr<BleCentral> central) : central_(std::move(central)) {}

QCoro::Task<void> BleBackend::startScan() {
  std::vector<std::string> filter{BleMidiUuids::service};
  return central_->startScan(std::move(filter));
}

void BleBackend::stopScan() { central_->stopScan(); }

Subscription BleBackend::listenScanResults(std::function<void(const BleFoundDevice&)> fn) {
  return central_->scanResults().listen(
      [fn = std::move(fn)](const BleScanResult& r) { fn(BleFoundDevice{r.id, r.name}); });
}

QCoro::Task<void> BleBackend::connect(std::string deviceId) {
  // The same limit that runStep gets for this step; its timer adds stepGrace on top.
  return central_->connect(std::move(deviceId), BleMidiTransport::timings.gattConnectLimit);
}

QCoro::Task<std::vector<std::string>> BleBackend::discoverServices(std::string deviceId) {
  return central_->discoverServices(std::move(deviceId), BleMidiTransport::timings.discoverLimit);
}

// ---- transport ----

// The abort completion of one connect. A step that runs leaves its hook here, so that stopping
// the connect ends that step at once without a coroutine parked on the abort.
struct BleMidiTransport::Abort {
  // Stays set for the rest of this connect, so a stop that falls between two steps still keeps the
  // next one from starting.
  bool done = false;
  // Empty while no step is waiting.
  std::function<void()> hook;
};

// One step's outcome, owned jointly by the action, the timer and the abort hook, so that a late
// one still finds it after runStep has returned. `value` or `error` is written before `end`
// completes, so the waiting step can read it as soon as it wakes.
template <typename T>
struct BleMidiTransport::StepRace {
  Completer<StepEnd> end;
  std::optional<StepValue<T>> value;
  std::exception_ptr error;
};

BleMidiTransport::BleMidiTransport(std::shared_ptr<Clock> clock, std::unique_ptr<BleBackend> backend)
    : clock_(std::move(clock)), backend_(std::move(backend)) {}

BleMidiTransport::~BleMidiTransport() {
  // Has to come first: the hook and the completion below can wake coroutines, and those must find
  // the token expired.
  liveness_.expire();
  // A connect that still runs ends now (its coroutines see the transport gone and touch nothing).
  if (scanResult_) {
    // An exception that left the destructor would end the program.
    try {
      backend_->stopScan();
    } catch (...) {
    }
  }
  // The local copy keeps the Abort alive while its hook runs.
  if (auto abort = abort_) {
    abort->done = true;
    if (auto hook = std::exchange(abort->hook, nullptr)) hook();
  }
  if (auto pending = std::exchange(scanResult_, std::nullopt)) pending->complete(std::nullopt);
  forgetSubscriptions();
}

void BleMidiTransport::say(const std::string& line) {
  // A log listener that throws must not break the connect that is being logged.
  try {
    logLines_.add(line);
  } catch (...) {
  }
}

void BleMidiTransport::forgetSubscriptions() {
  valueSubscription_.cancel();
  connectionSubscription_.cancel();
}

// Runs detached, so there is no caller to take a result or an exception: both go into `race`. It
// touches nothing else, which lets it outlive the step and the transport. An action that ends
// after a timeout or an abort finds `end` completed and leaves the outcome alone.
template <typename T>
QCoro::Task<void> BleMidiTransport::runAction(QCoro::Task<T> action, std::shared_ptr<StepRace<T>> race) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(action);
      if (race->end.isCompleted()) co_return;  // the step ended already; the late result is dropped
      // A void step stores a placeholder, so that runStep can read the value the same way for
      // every type.
      race->value.emplace(true);
    } else {
      T value = co_await std::move(action);
      if (race->end.isCompleted()) co_return;
      race->value.emplace(std::move(value));
    }
    race->end.complete(StepEnd::finished);
  } catch (...) {
    if (race->end.isCompleted()) co_return;
    race->error = std::current_exception();
    race->end.complete(StepEnd::finished);
  }
}

// Runs one step and waits for whichever comes first: the action's end, the timer or an abort.
// Failures leave as BleConnectException, except that a destroyed transport gives closedError.
// Without a limit no timer is set, as for the chooser. A step that timed out is not cancelled; its
// action goes on detached and its result is dropped. `attempt` only changes the log text, from 2
// on.
template <typename T>
QCoro::Task<BleMidiTransport::StepValue<T>> BleMidiTransport::runStep(BleConnectStep step, std::optional<Millis> limit,
                                                                      std::function<QCoro::Task<T>()> action,
                                                                      int attempt) {
  const LiveToken alive = liveness_.token();
  const std::shared_ptr<Clock> clock = clock_;  // held while the connect runs
  const bool chooser = step == BleConnectStep::chooser;
  const std::string stepName = attempt >= 2 ? label(step) + " (attempt " + std::to_string(attempt) + ")" : label(step);
  try {
    steps_.add(step);
  } catch (...) {
  }
  say(chooser ? "chooser open (no time limit while it is open)…"
              : stepName + "… (limit " + wholeSeconds(limit) + " s)");

  const Millis started = clock->now();
  auto race = std::make_shared<StepRace<T>>();
  // Kept locally because a later connect replaces abort_, and because the member may be gone after
  // the wait.
  const std::shared_ptr<Abort> abort = abort_;
  std::optional<TimerId> timer;
  if (abort && abort->done) {
    race->end.complete(StepEnd::aborted);  // stopped between steps: this one never starts
  } else {
    if (abort) abort->hook = [race] { race->end.complete(StepEnd::aborted); };
    // For GATT connect and discovery the central gets the bare limit, so its own error has the
    // grace period to arrive first; this timer then catches a call that never answers.
    if (limit) timer = clock->schedule(*limit + timings.stepGrace, [race] { race->end.complete(StepEnd::timedOut); });
    try {
      // action() can throw before it returns a task; the handler stores that like a failure of the
      // awaited action, so both are reported the same way below.
      detach(runAction<T>(action(), race), "BLE connect step");
    } catch (...) {
      race->error = std::current_exception();
      race->end.complete(StepEnd::finished);
    }
  }

  const StepEnd end = co_await race->end;
  // Up to the liveness check only locals are used, since the transport may have been destroyed
  // during the wait.
  if (timer) clock->cancel(*timer);
  if (abort) abort->hook = nullptr;
  if (!alive) throw closedError();
  const Millis elapsed = clock->now() - started;

  if (end == StepEnd::aborted) throw BleConnectException(step, "stopped by the app", false, true);
  if (end == StepEnd::timedOut) {
    say(stepName + " TIMEOUT after " + ms(elapsed) + " ms");
    throw BleConnectException(step, "no result within " + wholeSeconds(limit) + " s", true, false);
  }
  if (race->error) {
    try {
      // An exception that already names its step keeps its step and flags; any other is wrapped
      // further down.
      std::rethrow_exception(race->error);
    } catch (const BleConnectException&) {
      throw;
    } catch (...) {
    }
    const std::string text = errorText(race->error);
    // Closing the chooser is the user's choice, so it is marked as cancelled and not logged as a
    // failure.
    if (chooser && isBleChooserCancel(text)) {
      say("chooser result: closed without a pick (" + text + ")");
      throw BleConnectException(step, "no device chosen", false, true);
    }
    say(stepName + " FAILED after " + ms(elapsed) + " ms: " + text);
    // A timeout the backend reports itself is recognized by its text and flagged like one of the
    // timer's, which also keeps isBleLinkDrop from asking for a retry.
    throw BleConnectException(step, text, contains(asciiLower(text), "timeout"), false);
  }
  if (!chooser) say(stepName + " ok (" + ms(elapsed) + " ms)");
  // `value` is set here: the step finished and left no error.
  co_return std::move(*race->value);
}

QCoro::Task<void> BleMidiTransport::connect(std::optional<std::string> deviceName) {
  return connect(std::move(deviceName), std::nullopt);
}

QCoro::Task<void> BleMidiTransport::connect(std::optional<std::string> deviceName,
                                            std::optional<std::string> preferredId) {
  const LiveToken alive = liveness_.token();
  // Names are compared in lowercase and by part, so a target "qor" would also find "My QOR 2".
  const std::string target = asciiLower(deviceName.value_or(defaultTarget));
  const Millis started = clock_->now();
  forgetSubscriptions();
  // Stays empty until the very end of the connect, so sendFrame fails while the link is only half
  // built.
  deviceId_.reset();
  deviceName_.reset();
  // Each connect gets its own, so a stop of the previous one cannot end this one.
  abort_ = std::make_shared<Abort>();
  say("connect start (native scan, target \"" + target + "\")");

  // GCC 12 mishandles a lambda made inside a co_await expression: the actions are built first.
  const std::function<QCoro::Task<std::optional<BleFoundDevice>>()> scan = [this, target, preferredId] {
    return scanForDevice(target, preferredId);
  };
  const std::optional<BleFoundDevice> found =
      co_await runStep<std::optional<BleFoundDevice>>(BleConnectStep::chooser, std::nullopt, scan);
  // Empty means that the scan window passed without a match; a stopped scan has already thrown in
  // runStep.
  if (!found) {
    const std::string message =
        "no BLE device matching \"" + target + "\" within " + wholeSeconds(timings.scanWindow) + " s";
    say("chooser result: " + message);
    throw BleConnectException(BleConnectStep::chooser, message, false, false);
  }
  say("chooser result: " + (found->name ? "\"" + *found->name + "\"" : std::string("(no name)")) + " (id " +
      shortId(found->id) + ")");
  if (preferredId && found->id != *preferredId) {
    say("the device picked before (id " + shortId(*preferredId) + ") was not seen; taking this one by its name");
  }

  const std::string id = found->id;
  // A coroutine cannot co_await inside a catch handler, so the failure is stored and the cleanup
  // runs after it.
  std::exception_ptr failure;
  try {
    const std::vector<std::string> services = co_await connectAndDiscover(id);
    say("services: " + (services.empty() ? std::string("(none)") : joined(services)));
    const bool hasMidi = std::any_of(services.begin(), services.end(), [](const std::string& uuid) {
      // Only the first 8 characters of the service id are compared. The found id is lowercased but
      // the constant is not, so the constant has to be in lowercase.
      return contains(asciiLower(uuid), std::string(BleMidiUuids::service).substr(0, 8));
    });
    if (!hasMidi) {
      throw BleConnectException(BleConnectStep::discoverServices,
                                std::string("the BLE-MIDI service ") + BleMidiUuids::service +
                                    " is not among the services found (" +
                                    (services.empty() ? std::string("none") : joined(services)) + ")",
                                false, false);
    }
    // Listens before notifications are turned on, so that a packet sent right after the
    // subscription is not missed. The stream is filtered because it can carry other devices and
    // characteristics.
    valueSubscription_ = backend_->central().notifications().listen([this, id](const BleNotification& n) {
      if (n.deviceId == id && asciiLower(n.characteristicUuid) == BleMidiUuids::characteristic) {
        packets_.add(BleFraming::toF0Led(n.data));
      }
    });
    co_await subscribeNotifications(id);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // With the transport gone, no member may be touched, not even for the cleanup.
    if (!alive) std::rethrow_exception(failure);
    valueSubscription_.cancel();
    // The link may be open by now; it is closed before the caller sees the error.
    co_await cleanup(id);
    std::rethrow_exception(failure);
  }
  if (!alive) throw closedError();

  // Added only after success, so link drops during the retries do not reach the listeners of
  // connection_.
  connectionSubscription_ = backend_->central().connectionStates().listen([this, id](const BleConnectionChange& c) {
    if (c.deviceId == id) connection_.add(c.connected);
  });
  deviceId_ = id;
  deviceName_ = found->name;
  say("connected in " + ms(clock_->now() - started) + " ms; next: the first reply");
}

// Looks for the picked device by id and, failing that, for a name match; the result is empty when
// the window passes or the scan is stopped. The picked device wins at once, while a name match is
// held for pickedDeviceWait. Were that wait 3 s, a name match at 1 s would be returned at 3 s,
// unless the picked device showed up at 2 s.
QCoro::Task<std::optional<BleFoundDevice>> BleMidiTransport::scanForDevice(std::string target,
                                                                           std::optional<std::string> preferredId) {
  const LiveToken alive = liveness_.token();
  const std::shared_ptr<Clock> clock = clock_;  // held while the connect runs
  if (abort_ && abort_->done) co_return std::nullopt;

  Completer<std::optional<BleFoundDevice>> result;
  // Gives abortConnect and the destructor a way to end the wait below.
  scanResult_ = result;
  // The first device whose name matches, held back while the picked device may still show up.
  std::optional<BleFoundDevice> nameMatch;
  bool waitingForPicked = preferredId.has_value();
  // In place before the scan starts, so that the first results are not missed.
  Subscription listener = backend_->listenScanResults([&](const BleFoundDevice& d) {
    if (result.isCompleted()) return;
    if (preferredId && d.id == *preferredId) {
      result.complete(d);
    } else if (contains(asciiLower(d.name.value_or("")), target)) {
      if (!waitingForPicked) {
        result.complete(d);
      } else if (!nameMatch) {
        nameMatch = d;
      }
    }
  });
  std::optional<TimerId> pickedTimer;
  if (waitingForPicked) {
    pickedTimer = clock->schedule(timings.pickedDeviceWait, [&] {
      // From now on the first name match is taken as soon as it appears.
      waitingForPicked = false;
      if (nameMatch) result.complete(nameMatch);
    });
  }

  std::optional<TimerId> windowTimer;
  std::optional<BleFoundDevice> found;
  std::exception_ptr failure;
  try {
    co_await backend_->startScan();
    if (alive) {
      // The window counts from the moment the scan has started. It returns a match still held
      // back, or nothing.
      windowTimer = clock->schedule(timings.scanWindow, [&] { result.complete(nameMatch); });
      found = co_await result;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The timers and the listener refer to locals of this coroutine, so they have to be cancelled
  // before it ends, on failure too.
  if (windowTimer) clock->cancel(*windowTimer);
  if (pickedTimer) clock->cancel(*pickedTimer);
  listener.cancel();
  if (!alive) throw closedError();
  scanResult_.reset();
  // The scan is stopped whatever its outcome, and an error in doing so must not hide that outcome.
  try {
    backend_->stopScan();
  } catch (...) {
  }
  if (failure) std::rethrow_exception(failure);
  co_return found;
}

// Connects and reads the services as one unit: when the link drops in either step, both are
// repeated with the same device, up to gattAttempts times. Timeouts, aborts and other errors go
// straight to the caller.
QCoro::Task<std::vector<std::string>> BleMidiTransport::connectAndDiscover(std::string deviceId) {
  const LiveToken alive = liveness_.token();
  const std::shared_ptr<Clock> clock = clock_;  // held while the connect runs
  const std::function<QCoro::Task<void>()> gattConnect = [this, deviceId] { return backend_->connect(deviceId); };
  const std::function<QCoro::Task<std::vector<std::string>>()> discover = [this, deviceId] {
    return backend_->discoverServices(deviceId);
  };
  for (int attempt = 1;;) {
    // The drop watch of this attempt: only says when the pedal dropped the link.
    std::optional<Millis> gattOkAt;
    // Limits the log to one drop line per attempt.
    bool dropped = false;
    Subscription dropWatch =
        backend_->central().connectionStates().listen([&, deviceId](const BleConnectionChange& c) {
          if (c.deviceId != deviceId || c.connected || dropped) return;
          dropped = true;
          say(gattOkAt ? "GATT link dropped (" + ms(clock->now() - *gattOkAt) + " ms after GATT connect ok)"
                       : std::string("GATT link dropped (before GATT connect ok)"));
        });

    std::optional<BleConnectStep> droppedAt;
    try {
      co_await runStep<void>(BleConnectStep::gattConnect, timings.gattConnectLimit, gattConnect, attempt);
      // Lets the drop watch tell a link lost during discovery from one that never came up.
      gattOkAt = clock->now();
      auto services = co_await runStep<std::vector<std::string>>(BleConnectStep::discoverServices,
                                                                 timings.discoverLimit, discover, attempt);
      co_return services;
    } catch (const BleConnectException& e) {
      if (attempt >= timings.gattAttempts || !isBleLinkDrop(e)) throw;
      // Saved for the log line, since the cleanup and the pause have to wait outside the handler.
      droppedAt = e.step();
    }

    // Raised before the log line, so after the first failure the text names attempt 2, the one
    // about to start.
    ++attempt;
    say(label(*droppedAt) + ": the link dropped; GATT connect + discover again in " + ms(timings.gattRetryPause) +
        " ms (attempt " + std::to_string(attempt) + " of " + std::to_string(timings.gattAttempts) +
        ", same device, no chooser)");
    // Closes what is left of the old link before the next attempt opens a new one.
    co_await cleanup(deviceId);
    co_await whileAlive(alive, clock->sleep(timings.gattRetryPause), closedError());
    dropWatch.cancel();
  }
}

// Tries a second time after a pause, on timeouts as well as errors, unlike the GATT steps, which
// repeat only after a link drop. A second failure goes to the caller, and connect then closes the
// link.
QCoro::Task<void> BleMidiTransport::subscribeNotifications(std::string deviceId) {
  const LiveToken alive = liveness_.token();
  const std::shared_ptr<Clock> clock = clock_;  // held while the connect runs
  const std::function<QCoro::Task<void>()> subscribe = [this, deviceId] {
    return backend_->central().subscribe(deviceId, BleMidiUuids::service, BleMidiUuids::characteristic);
  };
  try {
    co_await runStep<void>(BleConnectStep::subscribe, timings.subscribeLimit, subscribe, 1);
    co_return;
  } catch (const BleConnectException& e) {
    // A stopped connect is not tried again.
    if (e.cancelled()) throw;
  }
  say("subscribe notifications: retrying in " + ms(timings.subscribeRetryPause) + " ms");
  co_await whileAlive(alive, clock->sleep(timings.subscribeRetryPause), closedError());
  co_await runStep<void>(BleConnectStep::subscribe, timings.subscribeLimit, subscribe, timings.subscribeAttempts);
}

// Disconnects after a failed step. A failure of the disconnect itself ends up in the log only, so
// that it cannot replace the error that led here or stop a retry.
QCoro::Task<void> BleMidiTransport::cleanup(std::string deviceId) {
  const LiveToken alive = liveness_.token();
  const std::shared_ptr<Clock> clock = clock_;  // held while the connect runs
  std::string error;
  try {
    const Millis limit = timings.cleanupDisconnectLimit;
    // The central gets the bare limit and the outer timeout adds the grace period, so a call that
    // never answers cannot hold up the connect.
    const auto done = co_await withTimeout(*clock, limit + timings.stepGrace,
                                           backend_->central().disconnect(deviceId, limit));
    if (!done) error = "no answer within " + wholeSeconds(limit + timings.stepGrace) + " s";
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  if (!alive) co_return;
  say(error.empty() ? std::string("disconnected after the failed step") : "disconnect after the failed step: " + error);
}

// Ends a running connect from outside: the waiting step throws as cancelled, and the scan, if one
// runs, is released. Does nothing before the first connect or after an earlier stop.
void BleMidiTransport::abortConnect() {
  if (!abort_ || abort_->done) return;
  say("connect stopped from the app (B-084)");
  const std::shared_ptr<Abort> abort = abort_;
  // Set before the hook runs, so that whatever the hook wakes already sees the stop.
  abort->done = true;
  // Copied before the hook, which can wake the connect and so change the member.
  auto pending = scanResult_;
  if (auto hook = std::exchange(abort->hook, nullptr)) hook();
  // The hook ends only the step's wait; the scan coroutine has its own, and must wake to cancel
  // its timers and stop scanning.
  if (pending) pending->complete(std::nullopt);
}

QCoro::Task<void> BleMidiTransport::disconnect() {
  // Dropped first, so that a disconnect the app asked for is not reported as a lost connection.
  forgetSubscriptions();
  if (!deviceId_) co_return;
  // The id is taken out before the wait: sendFrame fails from here on, and a second disconnect
  // returns at once.
  std::string id = *std::exchange(deviceId_, std::nullopt);
  co_await backend_->central().disconnect(std::move(id), timings.cleanupDisconnectLimit);
}

QCoro::Task<void> BleMidiTransport::sendFrame(std::string frame) {
  // Nothing may be reported as sent that was not: without a device the send fails.
  if (!deviceId_) throw std::runtime_error("BLE MIDI: not connected (connection lost)");
  // Copied, since a disconnect can clear the member while the write is pending.
  std::string id = *deviceId_;
  Bytes bytes = BleFraming::toWire(frame);
  // A write without response is not acknowledged by the pedal, so its completion does not prove
  // that the frame arrived.
  co_await backend_->central().writeWithoutResponse(std::move(id), BleMidiUuids::service,
                                                    BleMidiUuids::characteristic, std::move(bytes));
}

// Tells whether a failure is worth a new GATT attempt. The flags and the step are checked before
// the text: "GATT Server is disconnected" counts at GATT connect or discovery, but not when
// subscribing, and not when the step timed out or was stopped.
bool BleMidiTransport::isBleLinkDrop(const BleConnectException& e) {
  if (e.timedOut() || e.cancelled()) return false;
  if (e.step() != BleConnectStep::gattConnect && e.step() != BleConnectStep::discoverServices) return false;
  const std::string text = asciiLower(e.message());
  // A missing MIDI service would be missing again after a reconnect, so a message about it does
  // not count, even if it also contains one of the words below.
  if (contains(text, "ble-midi service")) return false;
  for (const char* word : {"not connected", "networkerror", "disconnected", "gatt server", "aborted"}) {
    if (contains(text, word)) return true;
  }
  return false;
}

}  // namespace zumbralo
