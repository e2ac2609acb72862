/*
 * Runs Bluetooth LE as a central on Qt: scanning, connecting, service discovery, notifications and
 * unacknowledged writes, offered as coroutines. An operation that waits puts a completer into a
 * slot of the device's link, starts the Qt call and suspends; the signal handlers take the
 * completer out and finish it. Scan results, connection changes and notifications go out through
 * the owner's streams instead. A device must be connected before a subscribe, and a write needs a
 * service that a subscribe has readied. Handlers and resumed coroutines look the link up again by
 * id and controller, because it may have been dropped or replaced meanwhile.
 */
#include "zumbralo/platform/qt_ble_central.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothUuid>
#include <QDebug>
#include <QLowEnergyCharacteristic>
#include <QLowEnergyController>
#include <QLowEnergyDescriptor>
#include <QLowEnergyService>

#include "zumbralo/protocol/text.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

// Qt objects whose signals may be on their way while their owner drops them: their signals are
// cut at once and the event loop deletes them once the current signal has returned.
struct LaterDeleter {
  void operator()(QObject* object) const {
    QObject::disconnect(object, nullptr, nullptr, nullptr);
    object->deleteLater();
  }
};
template <typename T>
using QtOwned = std::unique_ptr<T, LaterDeleter>;

// The one spelling used for comparing UUIDs and as a map key: the 16-bit UUID 0x180F becomes
// "0000180f-0000-1000-8000-00805f9b34fb".
std::string uuidText(const QBluetoothUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toLower().toStdString(); }

// Text that does not parse gives a null UUID, not an exception.
QBluetoothUuid toUuid(const std::string& text) { return QBluetoothUuid(QString::fromStdString(text)); }

// Whole seconds for error texts, rounded down: 2500 ms reads as "2", and anything under a second
// as "0".
std::string seconds(Millis limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

// Some platforms, macOS among them, hide the hardware address and give a device UUID instead. The
// result is the key of `seen` and `links`, and `deviceInfoFor` can turn either form back into a
// device.
std::string deviceIdOf(const QBluetoothDeviceInfo& info) {
  if (!info.address().isNull()) return info.address().toString().toStdString();
  return uuidText(info.deviceUuid());
}

// Texts that say what happened in the words the transport looks for ("disconnected",
// "NetworkError") when the pedal dropped the link.
std::string controllerErrorText(QLowEnergyController::Error error, const QString& said) {
  const std::string text = said.toStdString();
  switch (error) {
    case QLowEnergyController::NetworkError:
      return "NetworkError: " + text;
    case QLowEnergyController::RemoteHostClosedError:
      return "the device disconnected: " + text;
    case QLowEnergyController::InvalidBluetoothAdapterError:
      return "no Bluetooth adapter: " + text;
    case QLowEnergyController::MissingPermissionsError:
      return "no permission to use Bluetooth: " + text;
    default:
      // Qt's own words serve for the remaining errors; the fixed text keeps the message from being
      // empty.
      return text.empty() ? "Bluetooth LE error" : text;
  }
}

std::string serviceErrorText(QLowEnergyService::ServiceError error) {
  switch (error) {
    case QLowEnergyService::OperationError:
      return "the Bluetooth operation is not possible now";
    case QLowEnergyService::CharacteristicWriteError:
      return "the device refused the write";
    case QLowEnergyService::DescriptorWriteError:
      return "the device refused to switch on notifications";
    case QLowEnergyService::CharacteristicReadError:
    case QLowEnergyService::DescriptorReadError:
      return "reading from the device failed";
    default:
      return "Bluetooth LE service error";
  }
}

// A slot that reports what `handler` throws instead of letting it into Qt's event loop. It has
// the handler's own parameters, so that Qt passes it what it would pass the handler.
template <typename Handler, typename Call = decltype(&Handler::operator())>
struct ReportedSlot;

// Matches only handlers whose call operator is const and returns void, so a mutable lambda does
// not compile here. A handler may take fewer parameters than the signal has, as the scan's error
// handler does, because `Args` come from the handler and not from the signal.
template <typename Handler, typename C, typename... Args>
struct ReportedSlot<Handler, void (C::*)(Args...) const> {
  Handler handler;
  void operator()(Args... args) const {
    reportingErrors("Bluetooth event", [&] { handler(std::forward<Args>(args)...); });
  }
};

// Qt calls our code here: every signal of the platform is connected through this.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection onSignal(Sender* sender, Signal signal, Handler handler) {
  // The sender is also the context object, so a connection ends with its sender, and
  // `LaterDeleter` cuts it even earlier. This is why handlers may capture raw pointers to the
  // objects that own the sender.
  return QObject::connect(sender, signal, sender, ReportedSlot<Handler>{std::move(handler)});
}

std::runtime_error goneError() { return std::runtime_error("Bluetooth client gone"); }
std::runtime_error notConnectedError() { return std::runtime_error("device is not connected"); }

// Owns its list: the completers have already left their link, so a waiter that drops the link
// while it is being failed cannot disturb the loop.
void failAll(std::vector<Completer<void>> pending, const std::string& text) {
  for (auto& p : pending) p.completeError(std::runtime_error(text));
}

template <typename T>
std::optional<T> take(std::optional<T>& slot) {
  // Empties the slot as it reads it, so whichever signal comes first finishes the operation and a
  // later one finds nothing to finish.
  return std::exchange(slot, std::nullopt);
}

// Awaits `done`, failing it with `timeoutText` once `limit` has passed.
QCoro::Task<void> awaitWithin(Clock& clock, Completer<void> done, Millis limit, std::string timeoutText) {
  // The timer works on a copy of `done`, while the link's slot holds another, so either a signal
  // or the timeout can end the wait. The clock is held by reference only: the caller must keep it
  // alive until the wait is over.
  const TimerId timer = clock.schedule(limit, [done, timeoutText]() mutable {
    done.completeError(std::runtime_error(timeoutText));
  });
  std::exception_ptr failure;
  try {
    co_await done;
  } catch (...) {
    // Kept rather than thrown on at once, so that the timer is cancelled on success and failure
    // alike.
    failure = std::current_exception();
  }
  clock.cancel(timer);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

// One device's GATT link and the operations that wait on it.
struct QtBleCentral::Link {
  struct Service {
    // `details` waits for the service's characteristics to be read, `notifyOn` for the descriptor
    // write that switches notifications on. Both are used by `subscribe`.
    QtOwned<QLowEnergyService> object;
    std::optional<Completer<void>> details;
    std::optional<Completer<void>> notifyOn;
  };

  // Declared before `services` and so destroyed after them: the service objects are let go before
  // the controller that created them.
  QtOwned<QLowEnergyController> controller;
  std::map<std::string, Service> services;  // by lower-case UUID
  // Follows the signals, not the controller's state: set by `connected`, cleared by
  // `onUnconnected`, which also reads it to report a drop once only.
  bool connected = false;
  std::optional<Completer<void>> connecting;
  std::optional<Completer<void>> discovering;
  std::optional<Completer<void>> disconnecting;

  // Empties the slots of all operations that fail when the link goes down. `disconnecting` is left
  // out on purpose: for that one a link going down is success, so callers take it separately.
  std::vector<Completer<void>> takePending() {
    std::vector<Completer<void>> pending;
    auto add = [&pending](std::optional<Completer<void>>& slot) {
      if (auto c = take(slot)) pending.push_back(*c);
    };
    add(connecting);
    add(discovering);
    for (auto& [uuid, service] : services) {
      add(service.details);
      add(service.notifyOn);
    }
    return pending;
  }
};

struct QtBleCentral::Impl {
  explicit Impl(QtBleCentral& owner) : self(owner) {}

  QtBleCentral& self;
  QtOwned<QBluetoothDeviceDiscoveryAgent> agent;
  std::vector<std::string> filter;
  // The latest advertisement by device id. Entries outlive the scan, so a device can be connected
  // after scanning has stopped.
  std::map<std::string, QBluetoothDeviceInfo> seen;
  std::map<std::string, std::unique_ptr<Link>> links;

  // Null unless the link still belongs to this controller. After a reconnect the same id leads to
  // a new controller, and late work for the old one must not touch the new link. The pointer is
  // only compared, never followed, so it may be stale.
  Link* linkOf(const std::string& id, const QLowEnergyController* controller) {
    auto it = links.find(id);
    if (it == links.end() || it->second->controller.get() != controller) return nullptr;
    return it->second.get();
  }

  // The entry stays put in its map until the link is erased, so the pointer must not be kept
  // across a wait; ask again afterwards.
  Link::Service* serviceOf(const std::string& id, const QLowEnergyController* controller, const std::string& key) {
    Link* l = linkOf(id, controller);
    if (!l) return nullptr;
    auto it = l->services.find(key);
    return it == l->services.end() ? nullptr : &it->second;
  }

  QBluetoothDeviceInfo deviceInfoFor(const std::string& id) const {
    if (auto it = seen.find(id); it != seen.end()) return it->second;
    // A device not seen by this client's scans: its identifier is all there is.
    QBluetoothDeviceInfo info;
    const QBluetoothAddress address(QString::fromStdString(id));
    // "11:22:33:44:55:66" parses as an address; a UUID does not, gives a null address and is taken
    // as a device UUID.
    if (!address.isNull()) {
      info = QBluetoothDeviceInfo(address, QString(), 0);
    } else {
      info = QBluetoothDeviceInfo(toUuid(id), QString(), 0);
    }
    // An info built by hand does not say that the device speaks Low Energy, so it is set here.
    info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    return info;
  }

  void onAdvertisement(const QBluetoothDeviceInfo& info) {
    // A bit test and not an equality, so devices that offer both classic Bluetooth and Low Energy
    // pass too.
    if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration)) return;
    // An empty filter lets every device through; otherwise one matching service is enough. A
    // device that has not yet shown its services is passed over now and judged again when an
    // update brings them.
    if (!filter.empty()) {
      const auto uuids = info.serviceUuids();
      const bool wanted = std::any_of(uuids.begin(), uuids.end(), [this](const QBluetoothUuid& u) {
        return std::find(filter.begin(), filter.end(), uuidText(u)) != filter.end();
      });
      if (!wanted) return;
    }
    const std::string id = deviceIdOf(info);
    // Stored before the result goes out, so that a listener connecting right away finds the full
    // device info.
    seen[id] = info;
    BleScanResult result{id, std::nullopt, std::nullopt};
    if (!info.name().isEmpty()) result.name = info.name().toStdString();
    // A strength of 0 counts as not known and stays unset, while -60 is passed on.
    if (info.rssi() != 0) result.rssi = info.rssi();
    self.scanResults_.add(result);
  }

  // A new link to the device with its controller's signals wired, not yet connecting.
  Link& openLink(const std::string& id) {
    // Built outside the map, so a failure here leaves the existing links as they were.
    auto fresh = std::make_unique<Link>();
    fresh->controller.reset(QLowEnergyController::createCentral(deviceInfoFor(id)));
    if (!fresh->controller) throw std::runtime_error("Bluetooth LE is not available");
    wire(id, fresh->controller.get());
    Link& link = *fresh;
    // Replaces a link already held under this id without ending its waiters; `connect` has taken
    // those out and erased the old link beforehand.
    links[id] = std::move(fresh);
    return link;
  }

  void wire(const std::string& id, QLowEnergyController* controller) {
    onSignal(controller, &QLowEnergyController::connected, [this, id, controller] {
      Link* l = linkOf(id, controller);
      if (!l) return;
      // Set before listeners are told, so that they already find the link usable. The completer is
      // taken out first as well, because a listener may drop the link, after which `l` must not be
      // used.
      l->connected = true;
      auto done = take(l->connecting);
      self.connectionStates_.add({id, true});
      if (done) done->complete();
    });
    onSignal(controller, &QLowEnergyController::disconnected,
             [this, id, controller] { onUnconnected(id, controller); });
    // Both this signal and `disconnected` may report the same drop. The first call clears
    // `connected` and takes the waiters, so the second has nothing left to report or fail.
    onSignal(controller, &QLowEnergyController::stateChanged,
             [this, id, controller](QLowEnergyController::ControllerState state) {
               if (state == QLowEnergyController::UnconnectedState) onUnconnected(id, controller);
             });
    onSignal(controller, &QLowEnergyController::errorOccurred,
             [this, id, controller](QLowEnergyController::Error error) {
               const std::string text = controllerErrorText(error, controller->errorString());
               self.noteError(text);
               Link* l = linkOf(id, controller);
               if (!l) return;
               // Only connecting and discovering end here. An error alone does not mean that the
               // link is down: `connected` and the services' waiters are left to `onUnconnected`.
               std::vector<Completer<void>> pending;
               if (auto c = take(l->connecting)) pending.push_back(*c);
               if (auto c = take(l->discovering)) pending.push_back(*c);
               failAll(std::move(pending), text);
             });
    onSignal(controller, &QLowEnergyController::discoveryFinished, [this, id, controller] {
      Link* l = linkOf(id, controller);
      if (!l) return;
      if (auto done = take(l->discovering)) done->complete();
    });
  }

  // The link is down, whether it dropped, was closed, or never came up.
  void onUnconnected(const std::string& id, QLowEnergyController* controller) {
    Link* l = linkOf(id, controller);
    if (!l) return;
    // Everything needed is taken from the link before anyone is told, since a listener or a
    // resumed waiter may erase it. When an open link drops, listeners get the `false` state first,
    // then waiters fail, and a requested disconnect completes.
    const bool was = l->connected;
    l->connected = false;
    auto pending = l->takePending();
    auto closed = take(l->disconnecting);
    if (was) self.connectionStates_.add({id, false});
    failAll(std::move(pending), "the device disconnected");
    if (closed) closed->complete();
  }

  void wireService(const std::string& id, QLowEnergyController* controller, const std::string& key,
                   QLowEnergyService* service) {
    onSignal(service, &QLowEnergyService::stateChanged,
             [this, id, controller, key](QLowEnergyService::ServiceState state) {
               // The state passes through discovering on its way; only the final state means that
               // characteristics can be looked up.
               if (state != QLowEnergyService::RemoteServiceDiscovered) return;
               Link::Service* s = serviceOf(id, controller, key);
               if (!s) return;
               if (auto done = take(s->details)) done->complete();
             });
    onSignal(service, &QLowEnergyService::errorOccurred,
             [this, id, controller, key](QLowEnergyService::ServiceError error) {
               const std::string text = serviceErrorText(error);
               self.noteError(text);
               Link::Service* s = serviceOf(id, controller, key);
               if (!s) return;
               // The error does not say which step of this service it belongs to, so both of its
               // waiters end. Those of other services go on.
               std::vector<Completer<void>> pending;
               if (auto c = take(s->details)) pending.push_back(*c);
               if (auto c = take(s->notifyOn)) pending.push_back(*c);
               failAll(std::move(pending), text);
             });
    // Does not check which descriptor was written: `subscribe` is the only place that writes one.
    onSignal(service, &QLowEnergyService::descriptorWritten, [this, id, controller, key] {
      Link::Service* s = serviceOf(id, controller, key);
      if (!s) return;
      if (auto done = take(s->notifyOn)) done->complete();
    });
    // Needs no lookup of the link, because this signal is cut when the link lets go of the
    // service. The event carries the characteristic's UUID but not the service's.
    onSignal(service, &QLowEnergyService::characteristicChanged,
             [this, id](const QLowEnergyCharacteristic& characteristic, const QByteArray& value) {
               self.notifications_.add({id, uuidText(characteristic.uuid()), Bytes(value.begin(), value.end())});
             });
  }
};

QtBleCentral::QtBleCentral(std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), impl_(std::make_unique<Impl>(*this)) {}

QtBleCentral::~QtBleCentral() {
  // Must come before the waiters are failed: a coroutine that resumes checks its token before it
  // touches members again.
  liveness_.expire();
  std::vector<Completer<void>> pending;
  for (auto& [id, l] : impl_->links) {
    auto more = l->takePending();
    // Here a pending disconnect fails like the rest, as nobody is left to see it through.
    if (auto c = take(l->disconnecting)) more.push_back(*c);
    pending.insert(pending.end(), more.begin(), more.end());
  }
  if (impl_->agent) {
    // Cut before `stop`, so that no signal sent by stopping reaches a client that is being
    // destroyed.
    QObject::disconnect(impl_->agent.get(), nullptr, nullptr, nullptr);
    impl_->agent->stop();
  }
  impl_->agent.reset();
  impl_->links.clear();
  // Waiting operations end now; they see the client gone and touch nothing.
  failAll(std::move(pending), "Bluetooth client gone");
}

// Logs an error only when it differs from the last one, so a fault that repeats on every retry
// fills one line, while A, B, A gives three.
void QtBleCentral::noteError(const std::string& text) {
  if (text != lastError_) qWarning("Bluetooth: %s", text.c_str());
  lastError_ = text;
}

QtBleCentral::Link* QtBleCentral::link(const std::string& deviceId) {
  auto it = impl_->links.find(deviceId);
  return it == impl_->links.end() ? nullptr : it->second.get();
}

// Erases the link only if it still has the caller's controller, so that an operation ending late
// cannot remove the link of a newer connect.
void QtBleCentral::dropLink(const std::string& deviceId, const void* controller) {
  auto it = impl_->links.find(deviceId);
  if (it != impl_->links.end() && it->second->controller.get() == controller) impl_->links.erase(it);
}

QCoro::Task<void> QtBleCentral::startScan(std::vector<std::string> serviceUuids) {
  // Replaced even while a scan is running, which then goes on under the new filter. Lower case is
  // needed to match `uuidText`.
  impl_->filter.clear();
  for (const auto& uuid : serviceUuids) impl_->filter.push_back(asciiLower(uuid));
  // One agent serves all scans until one fails to start; creating it once also keeps its signals
  // from being connected twice.
  if (!impl_->agent) {
    impl_->agent.reset(new QBluetoothDeviceDiscoveryAgent());
    QBluetoothDeviceDiscoveryAgent* agent = impl_->agent.get();
    Impl* impl = impl_.get();
    onSignal(agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered,
             [impl](const QBluetoothDeviceInfo& info) { impl->onAdvertisement(info); });
    onSignal(agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated,
             [impl](const QBluetoothDeviceInfo& info, QBluetoothDeviceInfo::Fields) {
               impl->onAdvertisement(info);
             });
    onSignal(agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, [this, agent] {
      noteError("Bluetooth scan failed: " + agent->errorString().toStdString());
    });
  }
  QBluetoothDeviceDiscoveryAgent* agent = impl_->agent.get();
  if (!agent->isActive()) {
    agent->setLowEnergyDiscoveryTimeout(0);  // runs until the caller stops it
    agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
  }
  // Failures known at once, such as a missing adapter, show up here and are thrown. Those that
  // come later, during the scan, reach only the handler above and are noted.
  if (agent->error() != QBluetoothDeviceDiscoveryAgent::NoError) {
    const QString said = agent->errorString();
    const std::string text =
        "Bluetooth scan failed: " + (said.isEmpty() ? std::string("Bluetooth is not available") : said.toStdString());
    noteError(text);
    impl_->agent.reset();  // the next scan looks for an adapter afresh
    throw std::runtime_error(text);
  }
  co_return;
}

void QtBleCentral::stopScan() {
  if (impl_->agent && impl_->agent->isActive()) impl_->agent->stop();
}

QCoro::Task<void> QtBleCentral::connect(std::string deviceId, Millis limit) {
  const LiveToken alive = liveness_.token();
  const std::shared_ptr<Clock> clock = clock_;  // held while the wait runs
  // An open link is kept and the call returns at once. One that is not connected is erased before
  // its waiters are failed, so that an earlier `connect` resuming now finds no link of its own to
  // drop.
  if (Link* l = link(deviceId)) {
    if (l->connected) co_return;
    auto pending = l->takePending();
    impl_->links.erase(deviceId);
    failAll(std::move(pending), "connect started again");
    // Failing the waiters can run their code, which may have destroyed this client.
    if (!alive) throw goneError();
  }

  Link& fresh = impl_->openLink(deviceId);
  QLowEnergyController* controller = fresh.controller.get();
  Completer<void> done;
  // The slot is filled before the call, because a signal may come while the call is still running
  // and would find no one waiting.
  fresh.connecting = done;
  controller->connectToDevice();

  std::exception_ptr failure;
  try {
    co_await awaitWithin(*clock, done, limit, "timeout: no GATT connection within " + seconds(limit) + " s");
  } catch (...) {
    // Saved so that the client's life is checked before the link map is touched. With a limit of
    // 10000 ms the text reads "timeout: no GATT connection within 10 s".
    failure = std::current_exception();
  }
  if (!alive) throw goneError();
  if (failure) {
    dropLink(deviceId, controller);  // a controller that still tries would connect behind our back
    std::rethrow_exception(failure);
  }
}

QCoro::Task<std::vector<std::string>> QtBleCentral::discoverServices(std::string deviceId, Millis limit) {
  const LiveToken alive = liveness_.token();
  const std::shared_ptr<Clock> clock = clock_;  // held while the wait runs
  Link* l = link(deviceId);
  if (!l || !l->connected) throw notConnectedError();
  QLowEnergyController* controller = l->controller.get();
  // A finished discovery is not repeated: the list is read from the controller. If one is already
  // running, the call only waits for its end. A timeout here leaves the link open, unlike in
  // `connect`.
  if (controller->state() != QLowEnergyController::DiscoveredState) {
    Completer<void> done;
    l->discovering = done;
    if (controller->state() != QLowEnergyController::DiscoveringState) controller->discoverServices();
    co_await awaitWithin(*clock, done, limit, "timeout: no service list within " + seconds(limit) + " s");
    if (!alive) throw goneError();
  }
  // The link may have dropped or been replaced during the wait; `controller` may be used again
  // only once this lookup has found it.
  l = impl_->linkOf(deviceId, controller);
  if (!l || !l->connected) throw notConnectedError();
  std::vector<std::string> uuids;
  for (const auto& uuid : controller->services()) uuids.push_back(uuidText(uuid));
  co_return uuids;
}

QCoro::Task<void> QtBleCentral::subscribe(std::string deviceId, std::string serviceUuid,
                                          std::string characteristicUuid) {
  const LiveToken alive = liveness_.token();
  Link* l = link(deviceId);
  if (!l || !l->connected) throw notConnectedError();
  QLowEnergyController* controller = l->controller.get();
  const std::string key = asciiLower(serviceUuid);
  auto it = l->services.find(key);
  // One service object per service and link, reused by later subscriptions, so its signals are
  // wired once and its details are read once.
  if (it == l->services.end()) {
    QLowEnergyService* object = controller->createServiceObject(toUuid(serviceUuid));
    if (!object) throw std::runtime_error("the device has no service " + key);
    Link::Service entry;
    entry.object.reset(object);
    impl_->wireService(deviceId, controller, key, object);
    it = l->services.emplace(key, std::move(entry)).first;
  }
  QLowEnergyService* service = it->second.object.get();

  // The step that runs this bounds the waits; a disconnect ends them.
  if (service->state() != QLowEnergyService::RemoteServiceDiscovered) {
    Completer<void> done;
    it->second.details = done;
    // Asked for only when nobody has yet; if the details are already on their way, their arrival
    // ends this wait too.
    if (service->state() == QLowEnergyService::RemoteService) service->discoverDetails();
    co_await done;
    if (!alive) throw goneError();
  }
  // Confirms after the wait that the link still stands. Until then neither `it` nor `service` may
  // be used, as both go with the link.
  Link::Service* entry = impl_->serviceOf(deviceId, controller, key);
  if (!entry) throw notConnectedError();
  const QLowEnergyCharacteristic characteristic = service->characteristic(toUuid(characteristicUuid));
  if (!characteristic.isValid()) {
    throw std::runtime_error("the service " + key + " has no characteristic " + asciiLower(characteristicUuid));
  }
  // Notifications are switched on by writing this descriptor; a characteristic without it has
  // nothing to write to.
  const QLowEnergyDescriptor config = characteristic.clientCharacteristicConfiguration();
  if (!config.isValid()) throw std::runtime_error("the characteristic " + asciiLower(characteristicUuid) + " cannot notify");
  Completer<void> written;
  entry->notifyOn = written;
  service->writeDescriptor(config, QLowEnergyCharacteristic::CCCDEnableNotification);
  // Returns only once the descriptor write has been confirmed, so the caller knows that
  // notifications are on.
  co_await written;
  if (!alive) throw goneError();
}

QCoro::Task<void> QtBleCentral::writeWithoutResponse(std::string deviceId, std::string serviceUuid,
                                                     std::string characteristicUuid, Bytes data) {
  // Runs through without a wait, so the link found here holds to the end and no check of the
  // client's life is needed.
  Link* l = link(deviceId);
  if (!l || !l->connected) throw notConnectedError();
  const std::string key = asciiLower(serviceUuid);
  auto it = l->services.find(key);
  // Only `subscribe` creates service objects and reads their details, so a service must have been
  // subscribed to before it can be written.
  if (it == l->services.end() || it->second.object->state() != QLowEnergyService::RemoteServiceDiscovered) {
    throw std::runtime_error("the service " + key + " is not ready on the device");
  }
  QLowEnergyService* service = it->second.object.get();
  const QLowEnergyCharacteristic characteristic = service->characteristic(toUuid(characteristicUuid));
  if (!characteristic.isValid()) {
    throw std::runtime_error("the service " + key + " has no characteristic " + asciiLower(characteristicUuid));
  }
  // Qt reports a refused write as a service error, during the call where it can tell at once.
  std::optional<std::string> refused;
  const auto watch = onSignal(service, &QLowEnergyService::errorOccurred,
                              [&refused](QLowEnergyService::ServiceError e) { refused = serviceErrorText(e); });
  service->writeCharacteristic(characteristic,
                               QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())),
                               QLowEnergyService::WriteWithoutResponse);
  // The watcher refers to the local `refused`, so it must be gone before the function returns.
  // Errors that arrive later reach only the service's permanent handler.
  QObject::disconnect(watch);
  if (refused) throw std::runtime_error(*refused);
  co_return;
}

QCoro::Task<void> QtBleCentral::disconnect(std::string deviceId, Millis limit) {
  const LiveToken alive = liveness_.token();
  const std::shared_ptr<Clock> clock = clock_;  // held while the wait runs
  Link* l = link(deviceId);
  if (!l) co_return;
  QLowEnergyController* controller = l->controller.get();
  // Waiting operations end first, and what they run may destroy the client or drop the link. Both
  // are therefore checked again before going on.
  failAll(l->takePending(), "the device disconnected");
  if (!alive) throw goneError();
  l = impl_->linkOf(deviceId, controller);
  if (!l) co_return;
  // A controller that is already down would send no further signal to wait for, so the link is
  // simply dropped.
  if (controller->state() == QLowEnergyController::UnconnectedState) {
    dropLink(deviceId, controller);
    co_return;
  }
  Completer<void> done;
  l->disconnecting = done;
  controller->disconnectFromDevice();

  std::exception_ptr failure;
  try {
    co_await awaitWithin(*clock, done, limit, "timeout: the device did not disconnect within " + seconds(limit) + " s");
  } catch (...) {
    failure = std::current_exception();
  }
  if (!alive) throw goneError();
  // The link goes even when the device did not answer in time, so the next `connect` starts
  // afresh; the timeout is still reported to the caller.
  dropLink(deviceId, controller);
  if (failure) std::rethrow_exception(failure);
}

// Gives a link that is wired and listed but not connecting, so its signals can be driven from
// outside. The link keeps ownership of the returned controller.
QObject* QtBleCentralProbe::openLink(QtBleCentral& central, const std::string& deviceId) {
  return central.impl_->openLink(deviceId).controller.get();
}

}  // namespace zumbralo
