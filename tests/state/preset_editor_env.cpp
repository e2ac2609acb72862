/*
 * Connects the device service to a fake pedal under a virtual clock and reports what the pedal
 * received. open() must come before the helpers that use the container, and when it succeeds it
 * ends with mark(), so the frames counted later leave out the connecting. The mark is an index
 * into the pedal's growing list of received frames.
 */
#include "tests/state/preset_editor_env.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace zumbralo::state_test {

fixtures::PresetRecord presetRecord(int volume, int bpm) {
  const DataAssets& assets = fixtures::shippedAssets();
  fixtures::PresetRecord record =
      fixtures::recordOf(assets, {{0, 1}, {2, 201}, {3, 301}, {7, 701}}, assets.libraryWithStockExtras);
  record.volume = static_cast<std::uint32_t>(volume);
  record.bpm = static_cast<std::uint32_t>(bpm);
  // Bit n is module n: bits 0, 2 and 3 are set, so module 7 has an effect but is off.
  record.onMask = 0b1101;  // NR, DRV and AMP on; normal amp mode
  record.fs1Mask = 0b101;
  record.fs2Mask = 0b10000000;
  return record;
}

void PresetEditorTest::open(std::vector<Override> extra, bool connect) {
  std::vector<Override> overrides;
  // The factory captures the pedal as a plain pointer, so the pedal must outlive the container;
  // the fixture's destructor resets the container first.
  FakePedal* const p = &pedal;
  const std::shared_ptr<Clock> c = sharedClock;
  overrides.push_back(overrideClock(sharedClock));
  overrides.push_back(dataAssetsProvider.overrideWithValue(shippedAssets()));
  overrides.push_back(transportFactoryProvider.overrideWithValue([p, c](TransportKind) -> std::unique_ptr<Transport> {
    return std::make_unique<PacedTransport>(c, std::make_unique<UsbMidiTransport>(c, p->portClient()));
  }));
  // The later override of a provider wins: the test's own come last.
  for (Override& o : extra) overrides.push_back(std::move(o));
  container = std::make_unique<ProviderContainer>(std::move(overrides));
  if (!connect) {
    mark();
    return;
  }
  auto connected = start(service()->connect());
  clock.flush();
  ASSERT_TRUE(connected->done);
  ASSERT_EQ(connected->error, "");
  mark();
}

std::vector<std::string> PresetEditorTest::framesSinceMark() const {
  const auto& all = pedal.received();
  // The clamp keeps the start inside the list if it is shorter than the mark.
  return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark_, all.size())), all.end());
}

int PresetEditorTest::stateDumpRequests() const {
  const std::vector<std::string> frames = framesSinceMark();
  return static_cast<int>(std::count(frames.begin(), frames.end(), std::string(DeviceService::stateDumpFrame)));
}

std::vector<Millis> PresetEditorTest::timesOf(const std::string& frame, Millis until, Millis step) {
  std::vector<Millis> times;
  const auto count = [this, &frame] {
    const std::vector<std::string> frames = framesSinceMark();
    return static_cast<std::size_t>(std::count(frames.begin(), frames.end(), upper(frame)));
  };
  std::size_t seen = 0;
  for (const std::size_t now = count(); seen < now; ++seen) times.push_back(clock.now());
  while (clock.now() < until) {
    // The last step is cut to end exactly at until: 12 ms in steps of 5 are 5, 5 and 2.
    clock.advance(std::min(step, until - clock.now()));
    // Frames that arrive within one step share its end as their time, so a time may be late by up
    // to step.
    for (const std::size_t now = count(); seen < now; ++seen) times.push_back(clock.now());
  }
  return times;
}

void PresetEditorTest::setStateDump(const fixtures::PresetRecord& record) {
  pedal.setReply({0x12, 0x41}, messageOf(fixtures::stateDump(record)));
}

std::string PresetEditorTest::upper(std::string text) {
  // toupper is undefined for most negative values, which a plain char may have.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::toupper(ch); });
  return text;
}

}  // namespace zumbralo::state_test
