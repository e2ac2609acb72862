// The three stock messages of a user clone slot ("User Profile"): upload 11 25 with the clone
// file inside, rename 11 26 and clear 11 27. Slots are addressed by index, 0 for User Profile 1;
// the slot id is 0x0F0000nn, little-endian. They go to the pedal in 19-byte chunk frames
// (`SysexChunkUpload::buildChunks`): 146 for an upload, 2 for a rename, 1 for a clear.
#pragma once

#include <string>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/clone_profile.h"

namespace zumbralo {

struct CloUploadFrame {
  static constexpr int kNameLimit = 15;
  static constexpr int kBlobBytes = 74 + CloCodec::kHeaderBytes + 4 * CloCodec::kSlotArrayBTaps;  // 2,770

  // The name's characters 32..126 (anything else, every byte of a non-ASCII character too, is
  // left out), the first 15 of them.
  static std::string asciiName(const std::string& name);

  // 2,770 bytes: the slot name at 10 (64 bytes, zero-filled), the clone file with 512 taps of
  // filter B at 74.
  static Bytes buildBlob(const std::string& name, const CloProfile& profile, int slotIndex);
  static Bytes buildRenameBlob(const std::string& name, int slotIndex);  // 22 bytes
  static Bytes buildClearBlob(int slotIndex);                             // 6 bytes
};

}  // namespace zumbralo
