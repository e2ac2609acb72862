// The device service's request path on the fake pedal: each request takes the IO gate, passes
// link health and the paced USB line, and its reply comes back through reassembly and the
// inbound broadcast. Time on the link is virtual (the benchmark moves a VirtualClock), so the
// wall time measured is the application's own cost per frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/device/fake_pedal.h"
#include "zumbralo/device/device_service.h"
#include "zumbralo/device/paced_usb_transport.h"
#include "zumbralo/device/usb_midi_transport.h"
#include "zumbralo/protocol/qor_protocol.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

template <typename T>
QCoro::Task<void> store(QCoro::Task<T> task, std::optional<T>* out) {
  out->emplace(co_await std::move(task));
}

// A connected service over the paced USB transport, on the fake pedal.
struct Bench {
  Bench() : pedal(sharedClock) {
    auto usb = std::make_unique<UsbMidiTransport>(sharedClock, pedal.portClient());
    service =
        std::make_unique<DeviceService>(sharedClock, std::make_unique<PacedTransport>(sharedClock, std::move(usb)));
    service->startListening();
    detach(service->connect());
    clock.flush();
  }
  ~Bench() {
    service.reset();
    clock.advance(10min);
  }

  // Runs the task to its end in 1 ms steps of virtual time.
  template <typename T>
  T run(QCoro::Task<T> task) {
    std::optional<T> out;
    detach(store<T>(std::move(task), &out));
    while (!out) clock.advance(1ms);
    return *out;
  }

  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  VirtualClock& clock = *sharedClock;
  FakePedal pedal;
  std::unique_ptr<DeviceService> service;
};

void report(benchmark::State& state, Bench& bench, int requests) {
  const int frames = bench.service->stats().framesSent + bench.service->stats().packets;
  state.SetItemsProcessed(frames);
  state.counters["frames"] = frames;
  state.counters["virtual_ms_per_request"] =
      requests > 0 ? static_cast<double>(bench.clock.now().count()) / requests : 0.0;
}

// One single-frame request and its single-frame reply.
void BM_GlobalSettingsRequests(benchmark::State& state) {
  Bench bench;
  int requests = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench.run(bench.service->requestGlobalSettings()));
    ++requests;
  }
  report(state, bench, requests);
}
BENCHMARK(BM_GlobalSettingsRequests);

// The state dump: one request, a reply of several chunks joined by the reassembler.
void BM_StateDumpRequests(benchmark::State& state) {
  Bench bench;
  int requests = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bench.run(bench.service->requestStateDump(2s)));
    ++requests;
  }
  report(state, bench, requests);
}
BENCHMARK(BM_StateDumpRequests);

// An impulse-response upload of 2,122 bytes: 112 chunks, each acknowledged.
void BM_ImpulseResponseUpload(benchmark::State& state) {
  Bench bench;
  Bytes blob(2122);
  for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>((i * 37 + 11) & 0x7F);
  blob[0] = 0x11;
  blob[1] = 0x21;
  const std::vector<std::string> chunks = QorProtocol::frames(blob);
  int uploads = 0;
  for (auto _ : state) {
    if (bench.run(bench.service->uploadIr(chunks)) != IrWriteResult::committed) {
      state.SkipWithError("upload not committed");
      break;
    }
    ++uploads;
  }
  report(state, bench, uploads);
}
BENCHMARK(BM_ImpulseResponseUpload)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zumbralo
