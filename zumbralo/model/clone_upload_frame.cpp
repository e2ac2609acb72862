/*
 * Builds the slot messages in zero-filled buffers, so the helpers write just the slot id and name
 * bytes and the gaps stay zero. Names pass through the same filter in upload and rename.
 */
#include "zumbralo/model/clone_upload_frame.h"

namespace zumbralo {

namespace {

// Bytes 1 and 2 of the id keep the buffer's zeros: slot 3 gives 03 00 00 0F. The index must fit
// one byte, as higher bits are cut off.
void putSlotId(Bytes& out, std::size_t at, int slotIndex) {
  out[at] = static_cast<std::uint8_t>(slotIndex & 0xFF);
  out[at + 3] = 0x0F;
}

// At most 15 bytes are written, so in a rename the name ends at byte 20 and byte 21 stays zero.
void putName(Bytes& out, std::size_t at, const std::string& name) {
  const std::string ascii = CloUploadFrame::asciiName(name);
  for (std::size_t i = 0; i < ascii.size(); ++i) out[at + i] = static_cast<std::uint8_t>(ascii[i]);
}

}  // namespace

std::string CloUploadFrame::asciiName(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (out.size() == static_cast<std::size_t>(kNameLimit)) break;
    const auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code <= 126) out.push_back(c);
  }
  return out;
}

Bytes CloUploadFrame::buildBlob(const std::string& name, const CloProfile& profile, int slotIndex) {
  Bytes out(74, 0);
  out[0] = 0x11;
  out[1] = 0x25;
  putSlotId(out, 6, slotIndex);
  putName(out, 10, name);
  const Bytes file = CloCodec::encode(profile, CloCodec::kSlotArrayBTaps);
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

Bytes CloUploadFrame::buildRenameBlob(const std::string& name, int slotIndex) {
  Bytes out(22, 0);
  out[0] = 0x11;
  out[1] = 0x26;
  putSlotId(out, 2, slotIndex);
  putName(out, 6, name);
  return out;
}

Bytes CloUploadFrame::buildClearBlob(int slotIndex) {
  Bytes out(6, 0);
  out[0] = 0x11;
  out[1] = 0x27;
  putSlotId(out, 2, slotIndex);
  return out;
}

}  // namespace zumbralo
