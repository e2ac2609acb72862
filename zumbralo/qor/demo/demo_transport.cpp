#include "zumbralo/qor/demo/demo_transport.h"

#include <cctype>
#include <set>
#include <utility>
#include <vector>

#include "zumbralo/device/ble_midi_transport.h"
#include "zumbralo/model/nam_edition.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/demo/demo_mode.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

// What the transport's work needs, shared with the sends and timers that may outlive it.
struct DemoTransport::Core {
  std::shared_ptr<Clock> clock;
  std::shared_ptr<MockQorPedal> pedal;
  DemoEngineFuture engine;
  Broadcast<Bytes> packets;
  // Declared after the pedal it listens to.
  Subscription pedalSubscription;
  std::set<TimerId> timers;
  bool closed = false;

  void close() {
    if (closed) return;
    closed = true;
    pedalSubscription.cancel();
    for (const TimerId id : std::exchange(timers, {})) clock->cancel(id);
  }

  void emitFrame(const std::string& frame) {
    if (!closed) packets.add(BleFraming::toF0Led(BleFraming::toWire(frame)));
  }
};

namespace {

using Core = DemoTransport::Core;

constexpr int kSaveNameFrom = 6;  // a save's slot is byte 2; shorter saves store nothing

bool is(const std::optional<Bytes>& m, std::uint8_t cls, std::uint8_t command) {
  return m && m->size() >= 2 && (*m)[0] == cls && (*m)[1] == command;
}

// Whether the stock pedal keeps a save: only a user slot is written.
bool saveStored(const Bytes& m) {
  return m.size() >= static_cast<std::size_t>(kSaveNameFrom) && m[2] < DemoPresetEngine::kUserPresets;
}

// Whether the stock pedal takes a select: only one of its presets; any other is acknowledged and
// leaves everything as it was.
bool selectTaken(const Bytes& m) { return m.size() >= 3 && m[2] < DemoPresetEngine::kPresets; }

void emitLater(const std::shared_ptr<Core>& core, std::string frame) {
  auto id = std::make_shared<TimerId>(0);
  const std::weak_ptr<Core> weak = core;
  *id = core->clock->schedule(DemoTransport::replyDelay, [weak, id, frame = std::move(frame)] {
    const std::shared_ptr<Core> c = weak.lock();
    if (!c) return;
    c->timers.erase(*id);
    c->emitFrame(frame);
  });
  core->timers.insert(*id);
}

// The scene on/off the demo seeds into P01 and F01 where scenes switch blocks.
void seedSceneOnOff(MockQorPedal& pedal, const DemoPresetEngine& engine) {
  struct Seed {
    int block;
    int scene;
    bool on;
  };
  constexpr Seed kSeeds[] = {{1, 1, true}, {6, 2, true}, {5, 2, false}};
  std::map<int, QorSceneBlocks>& stored = pedal.storedScenesByPreset();
  for (const int preset : {0, 50}) {
    QorSceneBlocks blocks = stored.count(preset) ? stored[preset] : QorSceneBlocks{};
    for (const Seed& seed : kSeeds) {
      QorSceneBlock block;
      if (const QorSceneBlock* had = blocks.find(seed.block)) {
        block = *had;
      } else {
        block.slot = seed.block;
        block.enabled = true;
        // The effect the edit buffer holds in that block, as the firmware's demo takes it.
        block.effectId = engine.sceneModelOf(seed.block);
      }
      blocks.set(seed.block, block.withOnOff(seed.scene, seed.on));
    }
    stored[preset] = std::move(blocks);
  }
}

// Ties the two simulations together once the stock pedal is built: the variant's abilities,
// the shared store, the hooks and the demo's seeds. Every wiring sets or clears what it hands
// the stock pedal, which may outlive an earlier pedal of the same family.
void wire(const std::shared_ptr<MockQorPedal>& pedal, const std::shared_ptr<DemoPresetEngine>& engine) {
  MockQorPedal& p = *pedal;
  DemoPresetEngine& e = *engine;
  p.attachEngine(engine);
  if (e.isEmberCrate() && !p.info()) e.stockPowerOn();

  e.eqModels = p.eqModels();
  e.fxModels = p.fxModels();
  e.qorFxModels = p.fxModels() || p.cvFxModels();
  e.otherPedalModels = p.otherPedalModels();
  e.ecDelays = p.ecDelays();

  const std::weak_ptr<DemoPresetEngine> weakEngine = engine;
  if (p.ecDelays() && !e.isEmberCrate()) {
    p.setExtraLoad([weakEngine] {
      const std::shared_ptr<DemoPresetEngine> e = weakEngine.lock();
      return e ? e->ecModsLoadPts() : 0.0;
    });
  } else if (p.cvFxModels() && e.isEmberCrate()) {
    p.setExtraLoad([weakEngine] {
      const std::shared_ptr<DemoPresetEngine> e = weakEngine.lock();
      return e ? e->ecQorFxLoadPts() : 0.0;
    });
  } else {
    p.setExtraLoad(nullptr);
  }

  if (p.sceneOnOff()) {
    const std::weak_ptr<MockQorPedal> weakPedal = pedal;
    e.sceneOverrides = [weakPedal] {
      const std::shared_ptr<MockQorPedal> p = weakPedal.lock();
      return p ? p->sceneLiveModuleOverrides() : std::map<int, bool>{};
    };
  } else {
    e.sceneOverrides = nullptr;
  }

  e.chorusStereo = p.chorusStereo();
  e.ecXknobs = p.ecXknobs();
  e.pitchModels = p.pitchModels();
  e.tempoV3 = p.tempoV3();

  if (p.namStore() && !e.namMode()) {
    std::vector<Bytes> records;
    const bool fx = namFxOf(p.info());
    for (int k = 0; k < MockQorPedal::kPresets; ++k) records.push_back(namFactoryRecord(k, fx).encode());
    e.seedNam(records);
  }
  if (p.tempoV3() && !e.isEmberCrate()) e.seedTempoV3Demo();

  if (p.midiPedals() && p.storedPedalsByPreset().empty()) {
    std::map<int, QorPedalAssigns>& pedals = p.storedPedalsByPreset();
    pedals[0][0] = QorPedalAssign{2, 0, QorPedalMode::continuous, 20, 80};
    pedals[0][1] = QorPedalAssign{7, 0, QorPedalMode::toggle, 0, 40};
    if (e.isEmberCrate()) {
      if (const std::optional<int> knob = e.demoKnobOf()) {
        pedals[1][0] = QorPedalAssign{3, *knob, QorPedalMode::continuous, 10, 90};
      }
    }
  }

  if (p.midiV2() && !p.scenes()) p.scenePresetSelected(e.selected());
  if (!p.scenes()) return;
  if (p.storedScenesByPreset().empty()) {
    for (auto& [preset, blocks] : e.demoSceneSeeds()) p.storedScenesByPreset()[preset] = blocks;
    if (p.sceneOnOff()) seedSceneOnOff(p, e);
  }
  p.scenePresetSelected(e.selected());
}

QCoro::Task<void> wireWhenReady(std::weak_ptr<Core> weak, DemoEngineFuture future) {
  std::shared_ptr<DemoPresetEngine> engine;
  try {
    engine = co_await future;
  } catch (...) {
    // A stock pedal that could not be built fails the frames it should answer, not the link.
    co_return;
  }
  const std::shared_ptr<Core> core = weak.lock();
  if (!core || core->closed) co_return;
  wire(core->pedal, engine);
}

QCoro::Task<void> route(std::shared_ptr<Core> core, std::string frame) {
  if (core->closed) co_return;
  (void)BleFraming::toWire(frame);
  const std::optional<Bytes> m = DemoTransport::singleMessage(frame);
  MockQorPedal& pedal = *core->pedal;
  // The virtual pedal hears of the factory reset; the stock pedal answers it and keeps its presets.
  if (is(m, 0x11, 0x3F)) pedal.hostFactoryReset();

  if (m && DemoPresetEngine::owns(*m)) {
    const std::shared_ptr<DemoPresetEngine> engine = co_await core->engine;
    if (core->closed) co_return;
    const bool save = is(m, 0x11, 0x4A);
    const bool select = is(m, 0x11, 0x43) && selectTaken(*m);
    if (save) pedal.tempoBeforeSave();
    const std::vector<std::string> replies = engine->handle(frame, *m);
    if (save) pedal.tempoAfterSave();
    if (select) pedal.tempoPresetLoaded();
    // A refused save leaves the selection elsewhere: nothing was stored to carry the scenes.
    const bool stored = save && saveStored(*m);
    if (select || stored) pedal.clearModified();
    if (select) {
      pedal.scenePresetSelected(engine->selected());
      pedal.tunerPresetSelected();
    }
    if (stored) pedal.scenePresetSaved(engine->selected());
    for (const std::string& reply : replies) emitLater(core, reply);
    co_return;
  }

  if (m && m->size() >= 4 && (*m)[0] == 0x11 && (*m)[1] == 0x11 && (*m)[2] == 0x03 && (*m)[3] == 0x02) {
    const std::shared_ptr<DemoPresetEngine> engine = co_await core->engine;
    if (core->closed) co_return;
    engine->noteBrightness(*m);
  }
  co_await core->pedal->sendFrame(std::move(frame));
}

std::optional<int> nibble(char high, char low) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const int h = digit(high);
  const int l = digit(low);
  if (h < 0 || l < 0) return std::nullopt;
  const int value = h * 16 + l;
  if (value > 15) return std::nullopt;
  return value;
}

}  // namespace

DemoTransport::DemoTransport(std::shared_ptr<Clock> clock, std::shared_ptr<MockQorPedal> pedal,
                             DemoEngineFuture engine)
    : core_(std::make_shared<Core>()) {
  core_->clock = std::move(clock);
  core_->pedal = std::move(pedal);
  core_->engine = engine;
  Core* core = core_.get();
  core_->pedalSubscription = core_->pedal->messages().listen([core](const Bytes& message) {
    for (const std::string& frame : QorProtocol::frames(message)) core->emitFrame(frame);
  });
  detach(wireWhenReady(core_, std::move(engine)), "wiring the demo's pedals");
}

DemoTransport::~DemoTransport() { core_->close(); }

QCoro::Task<void> DemoTransport::disconnect() {
  core_->close();
  co_return;
}

QCoro::Task<void> DemoTransport::sendFrame(std::string frame) { return route(core_, std::move(frame)); }

Broadcast<Bytes>& DemoTransport::rawPackets() { return core_->packets; }

const std::shared_ptr<MockQorPedal>& DemoTransport::pedal() const { return core_->pedal; }

std::optional<Bytes> DemoTransport::singleMessage(std::string_view hex) {
  std::string text(hex);
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string_view rest = text;
  if (rest.starts_with("8080")) rest.remove_prefix(4);
  if (!rest.starts_with("F0") || !rest.ends_with("F7") || rest.size() < 4) return std::nullopt;
  const std::string_view body = rest.substr(2, rest.size() - 4);
  if (body.size() < 16 || body.size() % 4 != 0) return std::nullopt;
  Bytes bytes;
  for (std::size_t i = 0; i < body.size(); i += 4) {
    const std::optional<int> high = nibble(body[i], body[i + 1]);
    const std::optional<int> low = nibble(body[i + 2], body[i + 3]);
    if (!high || !low) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*high * 16 + *low));
  }
  if (bytes[1] > 1) return std::nullopt;
  Bytes message(bytes.begin() + 4, bytes.end());
  const std::size_t length = bytes[3];
  if (length > 0 && length < message.size()) message.resize(length);
  return message;
}

std::unique_ptr<Transport> createDemoTransport(Ref& ref) {
  return std::make_unique<DemoTransport>(ref.watch(clockProvider), ref.watch(qorMockPedalProvider),
                                         ref.watch(demoEngineBuildProvider));
}

}  // namespace zumbralo
