// The virtual pedal's intake of the app's frames: any sequence of messages, fragments in any
// order and frames that are not the app's, on any variant. The pedal never throws, answers
// only with acknowledgements and replies of the protocol's form, and says nothing once closed.
// Every reply it sends passes the app's own reader for that reply (the replies the app does not
// read yet, the backup, clone-preset and MIDI table reads and the 12 30 ping, only keep the form). A
// rename carried out on the pedal by the operations batch, where the batch says it is done,
// reads back as the planned name.
//
// Input: byte 0 picks the variant (and with bit 6 a disturbed upload); then records of
// [kind][length lo][length hi][bytes]. Kind & 3: 0 an app message framed as the app frames it,
// 1 the bytes as a frame text, 2 the message's frames last first, 3 one fragment [count index
// payload...]. Kind >> 2 is the time in ms that passes after the record. A record of kind 0 and
// length 0 is a rename instead, taking the next bytes: [kind & 1: IR or clone][slot][name
// length][name], the slot counted in the slots the detection finds.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/shipped_assets.h"
#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/demo/qor_mock_variant.h"
#include "zumbralo/qor/midi/qor_midi_monitor.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/qor/qor_preset_order.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/qor/qor_scenes.h"
#include "zumbralo/qor/qor_tuner.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/task_utils.h"

namespace {

using namespace zumbralo;
using fuzz::require;

// Whether the stored-preset reply hands back a record that was written to the pedal: the pedal
// keeps what it is given, so a damaged record written comes back damaged, and the app refusing
// it is right.
bool aWrittenRecord(const MockQorPedal& pedal, const Bytes& reply) {
  for (int slot = 0; slot < 100; ++slot) {
    const std::optional<Bytes> stored = pedal.storedRecord(slot);
    if (stored && std::equal(reply.begin() + 2, reply.end(), stored->begin(), stored->end())) return true;
  }
  return false;
}

// The app's reader of each reply the pedal sends; a FormatError from it breaks the property.
void readAsTheAppDoes(const MockQorPedal& pedal, const Bytes& m) {
  const std::uint8_t op = m[1];
  if (op == 0x4F && aWrittenRecord(pedal, m)) return;
  try {
    switch (op) {
      case 0x20:
      case 0x24: (void)QorProtocol::parseStockNames(m, op); break;
      case 0x28:
      case 0x29: (void)QorProtocol::parseLongNames(m, op); break;
      case 0x2A: (void)parseQorInfo(m); break;
      case 0x2B: (void)parseQorDspLoad(m); break;
      case 0x2C: (void)parseQorTapInfo(m); break;
      case 0x2D: (void)parseQorBattery(m); break;
      case 0x2E: (void)parseQorStompInfo(m); break;
      case 0x32: (void)parseQorSceneState(m); break;
      case 0x33:
      case 0x36: (void)parseQorSceneData(m, op); break;
      case 0x37: (void)parseQorPresetOrder(m); break;
      case 0x3A: (void)parseQorGeqReply(m, fuzz::shippedAssets().qorEqModels); break;
      case 0x3F: (void)parseQorTunerReply(m); break;
      case 0x3B: (void)parseQorMidiMonitorReply(m); break;
      case 0x18:
        if (m.size() > 2 && m[2] == 0x00) (void)parseQorGeqSlotsInfo(m);
        if (m.size() > 2 && m[2] == 0x01) (void)parseQorGeqSlotReply(m);
        break;
      case 0x39:
        if (m.size() > 2 && m[2] == 0x00) (void)parseQorMidiCustomState(m);
        if (m.size() > 2 && m[2] == 0x01) (void)parseQorMidiCustomEntries(m);
        break;
      case 0x4F: (void)QorPresetRecord::decode(m); break;
      default: break;
    }
  } catch (const FormatError& e) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    fuzz::fail(std::string("the app refuses the pedal's 12 ") + kDigits[op >> 4] + kDigits[op & 15] + " reply: " + e.what());
  }
}

void check(const MockQorPedal& pedal, const Bytes& message) {
  if (message.size() < 2) __builtin_trap();
  if (message[0] == 0x14) {
    if (message.size() != 3 || message[1] != 0x08 || message[2] > 6) __builtin_trap();
  } else if (message[0] != 0x12) {
    __builtin_trap();
  } else {
    readAsTheAppDoes(pedal, message);
  }
}

void sendAll(MockQorPedal& pedal, const std::vector<std::string>& frames) {
  for (const std::string& frame : frames) (void)pedal.sendFrame(frame);
}

// Runs the task on the virtual clock for at most two minutes and gives its value, or nothing
// when it did not end.
template <typename T>
std::optional<T> runFor(VirtualClock& clock, QCoro::Task<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  detach([](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> into) -> QCoro::Task<void> {
    into->emplace(co_await std::move(t));
  }(std::move(task), out));
  clock.advance(Millis(120000));
  return std::move(*out);
}

// A rename as the app carries it out: detection, the plan, the batch's own read-back; when the
// batch says it is done, the slot's name read once more is the planned one. On a pedal that
// nothing has disturbed the rename must also be done.
void rename(const std::shared_ptr<MockQorPedal>& pedal, const std::shared_ptr<VirtualClock>& clock, const Bytes& args,
            bool undisturbed) {
  QorOpsOptions options;
  options.timing = QorLinkTiming::usb();
  options.random = [](int) { return 0; };
  QorOps ops(QorSession::forLink(pedal, clock, QorLinkTiming::usb()), clock, options);
  const std::optional<QorDetection> detection = runFor(*clock, ops.detect());
  require(detection.has_value(), "the detection did not end");
  const QorCapabilities caps = detection->caps;
  const QorKind kind = (args.at(0) & 1) != 0 ? QorKind::ir : QorKind::clone;
  const int slotCount = kind == QorKind::ir ? caps.irSlots : caps.cloneSlots;
  if (slotCount <= 0) return;
  const int slot = 1 + args.at(1) % slotCount;
  const std::string name(args.begin() + 3, args.end());
  std::optional<std::string> expected;
  try {
    expected = QorProtocol::expectedName(kind, QorProtocol::renamePlan(kind, slot, name, caps.longNameMax(), caps.longNames));
  } catch (const std::invalid_argument&) {
    return;  // the name rules refuse it before anything is sent
  }
  const std::optional<QorOpResult> result = runFor(*clock, qorRename(ops, kind, slot, name, caps));
  require(result.has_value(), "the rename did not end");
  if (undisturbed) require(result->ok, "a rename on an undisturbed pedal failed");
  if (!result->ok) return;
  const auto names = runFor(*clock, caps.longNames ? ops.readLongNames(kind) : ops.readStockNames(kind));
  require(names && names->has_value(), "the names after a rename were not read");
  bool found = false;
  for (const QorSlotName& entry : **names) {
    if (entry.slot != slot) continue;
    found = true;
    if (entry.name != *expected) {
      fuzz::fail("slot " + std::to_string(slot) + " reads back \"" + entry.name + "\", not the planned \"" + *expected +
                 "\" (" + result->message + ")");
    }
  }
  require(found, "the renamed slot is not in the names read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto clock = std::make_shared<VirtualClock>();
  const auto variant = kQorMockVariants[data[0] % kQorMockVariants.size()];
  std::shared_ptr<MockQorPedal> pedal = create(variant, clock);
  if ((data[0] & 0x40) != 0) pedal->setUploadFaults(1);
  bool closed = false;
  Subscription listening = pedal->messages().listen([&closed, &pedal = *pedal](const Bytes& message) {
    if (closed) __builtin_trap();
    check(pedal, message);
  });

  std::size_t at = 1;
  bool undisturbed = (data[0] & 0x40) == 0;
  while (at + 3 <= size) {
    const std::uint8_t kind = data[at];
    const std::size_t length = data[at + 1] | (data[at + 2] << 8);
    at += 3;
    if ((kind & 3) == 0 && length == 0) {
      // [kind][slot][name length][name]
      Bytes args(data + at, data + std::min(size, at + 3));
      args.resize(3, 0);
      at = std::min(size, at + 3);
      const Bytes name(data + at, data + std::min(size, at + args[2]));
      at += name.size();
      args.insert(args.end(), name.begin(), name.end());
      rename(pedal, clock, args, undisturbed);
      continue;
    }
    undisturbed = false;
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
