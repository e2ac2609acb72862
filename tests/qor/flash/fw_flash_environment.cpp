/*
 * Builds the flasher fixture's clients, pedal and link over one fake MIDI system, and winds them
 * down on the virtual clock.
 */
#include "tests/qor/flash/fw_flash_environment.h"

namespace zumbralo::test_support {

QCoro::Task<std::optional<std::vector<MidiDevice>>> ForwardingMidiClient::devices() {
  std::optional<std::vector<MidiDevice>> listed = co_await system_.devices();
  co_return listed;
}

QCoro::Task<void> ForwardingMidiClient::connect(MidiDevice device) { co_await system_.connect(std::move(device)); }

FwFlashEnvironment::~FwFlashEnvironment() {
  pedal.reset();
  runUntilIdle(clock, std::chrono::minutes(30));
}

MidiPortClientFactory FwFlashEnvironment::factory() {
  // The lambda keeps a bare pointer to the fixture, so neither the factory nor its clients may
  // outlive it.
  return [this](std::shared_ptr<Clock>) -> std::unique_ptr<MidiPortClient> {
    ++clientsMade;
    return std::make_unique<ForwardingMidiClient>(midi);
  };
}

ScriptedFwPedal& FwFlashEnvironment::addPedal(ScriptedFwPedal::Options options) {
  pedal = std::make_unique<ScriptedFwPedal>(sharedClock, midi, std::move(options));
  return *pedal;
}

std::unique_ptr<FwMidiLink> FwFlashEnvironment::openLink(const std::string& fragment) {
  auto out = startTask(FwMidiLink::open(sharedClock, factory(), fragment));
  runUntil(clock, [&out] { return out->done; }, FwMidiLink::listingLimit);
  EXPECT_TRUE(out->done && out->error.empty()) << out->error;
  // A link that failed to open has already been reported above; the caller then gets null and must
  // not use it.
  return out->value ? std::move(*out->value) : nullptr;
}

}  // namespace zumbralo::test_support
