// The virtual pedal's intake of the app's frames: any sequence of messages, fragments in any
// order and frames that are not the app's, on any variant. The pedal never throws, answers
// only with acknowledgements and replies of the protocol's form, and says nothing once closed.
//
// Input: byte 0 picks the variant (and with bit 6 a disturbed upload); then records of
// [kind][length lo][length hi][bytes]. Kind & 3: 0 an app message framed as the app frames it,
// 1 the bytes as a frame text, 2 the message's frames last first, 3 one fragment [count index
// payload...]. Kind >> 2 is the time in ms that passes after the record.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/demo/qor_mock_variant.h"
#include "zumbralo/runtime/clock.h"

namespace {

using namespace zumbralo;

void check(const Bytes& message) {
  if (message.size() < 2) __builtin_trap();
  if (message[0] == 0x14) {
    if (message.size() != 3 || message[1] != 0x08 || message[2] > 6) __builtin_trap();
  } else if (message[0] != 0x12) {
    __builtin_trap();
  }
}

void sendAll(MockQorPedal& pedal, const std::vector<std::string>& frames) {
  for (const std::string& frame : frames) (void)pedal.sendFrame(frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto clock = std::make_shared<VirtualClock>();
  const auto variant = kQorMockVariants[data[0] % kQorMockVariants.size()];
  std::shared_ptr<MockQorPedal> pedal = create(variant, clock);
  if ((data[0] & 0x40) != 0) pedal->setUploadFaults(1);
  bool closed = false;
  Subscription listening = pedal->messages().listen([&closed](const Bytes& message) {
    if (closed) __builtin_trap();
    check(message);
  });

  std::size_t at = 1;
  while (at + 3 <= size) {
    const std::uint8_t kind = data[at];
    const std::size_t length = data[at + 1] | (data[at + 2] << 8);
    at += 3;
    const Bytes bytes(data + at, data + std::min(size, at + length));
    at += bytes.size();
    switch (kind & 3) {
      case 0:
        if (!bytes.empty() && bytes.size() <= 4845) sendAll(*pedal, QorProtocol::frames(bytes));
        break;
      case 1: (void)pedal->sendFrame(std::string(bytes.begin(), bytes.end())); break;
      case 2:
        if (!bytes.empty() && bytes.size() <= 4845) {
          std::vector<std::string> frames = QorProtocol::frames(bytes);
          sendAll(*pedal, std::vector<std::string>(frames.rbegin(), frames.rend()));
        }
        break;
      default:
        if (bytes.size() >= 2 && bytes.size() - 2 <= 255) {
          const std::span<const std::uint8_t> payload(bytes.begin() + 2, bytes.end());
          (void)pedal->sendFrame(SysexChunkUpload::frame(bytes[0], bytes[1], payload));
        }
        break;
    }
    clock->advance(Millis(kind >> 2));
  }
  clock->advance(Millis(200));
  pedal->close();
  closed = true;
  (void)pedal->sendFrame(QorProtocol::frames(Bytes{0x12, 0x30})[0]);
  clock->advance(Millis(1000));
  return 0;
}
