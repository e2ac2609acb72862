// The files a user slot of a Qor pedal is filled from, and the bytes the pedal takes from them:
// a WAV impulse response or a raw 512-tap IR for a User IR slot, a neural amp model (converted to
// a clone) or a clone file for a User Profile slot. The reading is pure; the conversion of a
// model is the caller's, so `qorReadSlotFile` stops at the model's text and `qorModelPayload`
// takes up the converted clone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/clone_profile.h"
#include "zumbralo/protocol/qor_protocol.h"

namespace zumbralo {

// A file picked for a slot: its name as picked (with its extension) and its content.
struct QorPicked {
  std::string name;
  Bytes bytes;

  // The text after the last "." in lower case; empty when there is none or it stands first.
  std::string extension() const;
  // The name without its last "." and what follows; the whole name when there is none or it
  // stands first.
  std::string stem() const;

  bool operator==(const QorPicked&) const = default;
};

// "User IR 3", "User Profile 3".
std::string qorSlotTitle(QorKind kind, int slot);

// The bytes for the pedal and what they were made from ("raw Q23 IR (512 taps)").
struct QorPayload {
  Bytes bytes;
  std::string description;
};

// What a picked file gives before any conversion: the payload itself, or the text of a neural
// amp model that is still to be converted (already checked as a supported model).
struct QorSlotFile {
  std::optional<QorPayload> payload;
  std::string modelText;
};

// The size of a raw IR file and of an IR payload.
inline constexpr int kQorIrPayloadBytes = 2048;
// The description of a converted model.
inline constexpr const char* kQorConvertedModelDescription = "NAM converted in the browser (Zumbralo converter)";

// Reads the file for the kind. Throws `FormatError` ("unsupported file type .<ext> for User IR",
// "a raw IR .bin must be 2048 bytes (got <n>)", the WAV reader's and the clone file check's own
// texts, "the model file is not UTF-8 text") or `UnsupportedNamFormat`.
QorSlotFile qorReadSlotFile(QorKind kind, const QorPicked& picked);
// The 2696-byte clone payload of a converted model (filter B cut to 512 taps).
QorPayload qorModelPayload(const CloProfile& profile);

}  // namespace zumbralo
