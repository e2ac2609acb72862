// The model store's replies as the pedal may send them: the first byte picks the reader (names
// page, store description, MCU page, DSP page, link status, shed, preset scan), the next two the
// slot and chunk asked for, the rest is the reply. Readers that give none never throw; the others
// throw only their FormatError; what a reader takes stays within the store's ranges.
#include <cstdint>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/nam_store_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  fuzz::FuzzInput in(data, size);
  const int which = in.byte() % 7;
  const int slot = 1 + in.byte() % kNamSlots;
  const int chunk = in.byte() % 10;
  const Bytes reply = in.rest();

  switch (which) {
    case 0:
      try {
        for (const NamSlotName& n : parseNamNames(reply))
          fuzz::require(n.slot >= 1 && n.slot <= kNamSlots, "a listed slot is 1..20");
      } catch (const FormatError&) {
      }
      break;
    case 1:
      if (const auto info = parseNamStoreInfo(reply)) {
        fuzz::require(namSplitValid(info->split), "a taken split is valid");
        fuzz::require(parseNamStoreInfo(buildNamStoreInfoReply(*info)) == info, "the built reply reads back");
      }
      break;
    case 2:
      try {
        const auto [status, bytes] = parseNamMcuReadReply(reply, slot, chunk);
        fuzz::require(status >= 0 && status <= 255 && bytes.size() + 6 == reply.size(), "status and data");
      } catch (const FormatError&) {
      }
      break;
    case 3:
      try {
        const auto [status, bytes] = parseQorSlotReadReply(reply, 0, slot - 1, chunk);
        fuzz::require(bytes.size() <= kNamChunkSize, "at most one chunk");
        fuzz::require(parseQorSlotReadReply(buildNamDspReadReply(slot, chunk, status, bytes), 0, slot - 1, chunk) ==
                          std::make_pair(status, bytes),
                      "the built reply reads back");
      } catch (const FormatError&) {
      }
      break;
    case 4:
      if (const auto status = parseNamLinkStatus(reply)) {
        fuzz::require(status->version == 1 || status->version == 2, "version 1 or 2");
        fuzz::require(status->rc >= -32768 && status->rc <= 32767, "rc is signed 16-bit");
        fuzz::require(!status->linkText().empty() && !status->text().empty(), "texts");
      }
      break;
    case 5:
      if (const auto shed = parseNamShed(reply)) {
        fuzz::require(shed->active() >= 0 && shed->active() <= 7, "three shed blocks");
        fuzz::require(parseNamShed(buildNamShedReply(*shed)) == shed, "the built reply reads back");
      }
      break;
    default:
      try {
        parseNamPresetScanReply(reply);
      } catch (const FormatError&) {
      }
  }
  return 0;
}
