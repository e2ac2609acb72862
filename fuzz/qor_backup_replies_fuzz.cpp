// The replies of a backup's slot reads as the pedal may send them: the first byte picks the reader
// (even: a 12 38 slot-read chunk through parseQorSlotReadReply, for the kind, slot index and chunk
// of the next three bytes; odd: a 12 25 Sound Snare reply through qorSoundSnareModelOf), the rest
// is the reply. The chunk reader gives at most one chunk of the reply's own bytes or its
// FormatError; a clone file taken from a Sound Snare reply is always one that checks out.
#include <cstdint>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/nam_store_messages.h"
#include "zumbralo/qor/backup/qor_backup_runner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  fuzz::FuzzInput in(data, size);
  const int which = in.byte();
  if (which % 2 == 0) {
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
