// The replies of a backup's reads as the pedal may send them: the first byte picks the reader
// (mod 3 = 0: a 12 38 slot-read chunk through parseQorSlotReadReply, for the kind, slot index and
// chunk of the next three bytes; 1: a 12 25 Sound Snare reply through qorSoundSnareModelOf; 2: a
// 12 34 or 12 35 stored-scenes reply, the next byte's low bit picking the op and the one after the
// preset, through parseQorStoredScenesReply), the rest is the reply. The chunk reader gives at most
// one chunk of the reply's own bytes or its FormatError; a clone file taken from a Sound Snare
// reply is always one that checks out; a scene blob taken holds blocks, and the reply built from
// them reads back to the same blocks.
#include <cstdint>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/nam_store_messages.h"
#include "zumbralo/backup/qor_backup_runner.h"
#include "zumbralo/qor/qor_backup_replies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  fuzz::FuzzInput in(data, size);
  const int which = in.byte() % 3;
  if (which == 2) {
    const std::uint8_t op = (in.byte() & 1) ? 0x35 : 0x34;
    const int preset = in.byte();
    const Bytes reply = in.rest();
    try {
      if (const auto blob = parseQorStoredScenesReply(reply, op, preset)) {
        const QorSceneBlocks blocks = qorSceneBlocksOf(*blob);
        fuzz::require(!blocks.empty(), "a taken blob holds blocks");
        std::vector<QorSceneBlock> list;
        for (const auto& [key, block] : blocks) list.push_back(block);
        try {
          const Bytes built = buildQorStoredScenesReply(preset, list, op);
          fuzz::require(qorSceneBlocksOf(std::span(built).subspan(3)).size() == blocks.size(), "the built reply reads back");
        } catch (const ArgumentError&) {
        }
      }
    } catch (const FormatError&) {
    }
  } else if (which == 0) {
    const int kind = in.byte() % 2;
    const int index = in.byte() % 10;
    const int chunk = in.byte() % 8;
    const Bytes reply = in.rest();
    try {
      const auto [status, bytes] = parseQorSlotReadReply(reply, kind, index, chunk);
      fuzz::require(bytes.size() <= 460 && reply.size() >= 8 + bytes.size(), "one chunk of the reply");
      fuzz::require(std::equal(bytes.begin(), bytes.end(), reply.begin() + 8), "the reply's own bytes");
      fuzz::require(status == reply[5], "the status byte");
    } catch (const FormatError&) {
    }
  } else {
    const Bytes reply = in.rest();
    if (const auto clone = qorSoundSnareModelOf(reply)) {
      fuzz::require(clone->size() == 2696, "a clone file");
      QorProtocol::checkClo(*clone);
    }
  }
  return 0;
}
