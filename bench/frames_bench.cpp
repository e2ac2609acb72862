// Frame building and inbound reassembly: the long transfers (an impulse-response blob is
// 2,122 bytes, 112 frames) must stay far below a frame's time on the link.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zumbralo/device/inbound_message.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {
namespace {

constexpr std::size_t irBlobBytes = 2122;

Bytes blob(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return b;
}

std::vector<Bytes> packetsOf(const std::vector<std::string>& frames) {
  std::vector<Bytes> packets;
  for (const auto& f : frames) {
    Bytes p;
    for (std::size_t i = 4; i + 1 < f.size(); i += 2) p.push_back(static_cast<std::uint8_t>(std::stoi(f.substr(i, 2), nullptr, 16)));
    packets.push_back(std::move(p));
  }
  return packets;
}

void BM_FramesOfImpulseResponseBlob(benchmark::State& state) {
  const Bytes message = blob(irBlobBytes);
  for (auto _ : state) benchmark::DoNotOptimize(QorProtocol::frames(message));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_FramesOfImpulseResponseBlob);

void BM_SingleChunkParameterWrite(benchmark::State& state) {
  float value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(buildParameterWriteFrame(3, 7, value));
    value += 0.25f;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SingleChunkParameterWrite);

// Every packet of a 112-chunk reply through the reassembler, the joined frame classified and
// decoded back to its app message.
void BM_ReassembleClassifyDecode(benchmark::State& state) {
  const auto packets = packetsOf(QorProtocol::frames(blob(irBlobBytes)));
  MultiPacketReassembler reassembler;
  for (auto _ : state) {
    for (const auto& p : packets) {
      if (auto text = reassembler.addPacket(p)) {
        auto message = InboundMessage::classify(*text);
        const auto& frame = static_cast<const DataFrame&>(*message);
        benchmark::DoNotOptimize(QorProtocol::appMessageOfFrame(frame.hex));
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * packets.size()));
}
BENCHMARK(BM_ReassembleClassifyDecode);

// The everyday inbound traffic: single-frame acknowledgements and short replies.
void BM_ClassifySingleFrames(benchmark::State& state) {
  const auto packets = packetsOf({"8080F00B02000100000003010400080000F7", SysexChunkUpload::frame(1, 0, blob(19))});
  MultiPacketReassembler reassembler;
  for (auto _ : state) {
    for (const auto& p : packets) benchmark::DoNotOptimize(InboundMessage::classify(*reassembler.addPacket(p)));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * packets.size()));
}
BENCHMARK(BM_ClassifySingleFrames);

}  // namespace
}  // namespace zumbralo
