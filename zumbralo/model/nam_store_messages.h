// The messages of the NAM edition's model store: the requests the application sends, the readers
// of the store's replies and the reply builders the virtual store answers with. A stored model is
// a NAM3 file of two 4096-byte pages (the DSP page, then the MCU page); every number on the wire
// is little-endian, and a slot is its index (slot - 1) or its model id (namModelId).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

// A read of the store that went wrong part-way (its text names the page, slot and chunk), or a
// stored model that cannot be what it claims.
class NamStateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kNamPageSize = 4096;
inline constexpr int kNamPageChunks = 9;
inline constexpr std::size_t kNamChunkSize = 460;
inline constexpr int kNamSlots = 20;

// The bytes chunk 0..8 of a page carries (460, the last 416) and where they sit in the page.
std::size_t namChunkLength(int chunk);
std::size_t namChunkOffset(int chunk);

// One entry of the slot list; the pedal lists "Empty" and "Incomplete" (pages that do not pair).
struct NamSlotName {
  int slot = 1;
  bool used = false;
  std::string name;
  std::string text() const;
  bool operator==(const NamSlotName&) const = default;
};

// The store description of the 12 1E 07 reply.
struct NamStoreInfo {
  std::array<int, 3> split{};
  std::uint32_t flags = 0;
  std::uint32_t version = 1;
  // The DSP keeps models (uploads possible).
  bool hasStore() const { return (flags & 1u) != 0; }
  // Slot 1 holds the built-in demo in read-only memory.
  bool slot1Rom() const { return (flags & 2u) != 0; }
  std::string text() const;
  bool operator==(const NamStoreInfo&) const = default;
};

// The internal MCU -> DSP link and the store's verdict on the last 11 25 page (12 29 FE reply).
struct NamLinkStatus {
  int version = 2;
  int flags = 0;
  int block = 0;
  int reason = 0;
  int stage = 0;
  int rc = 0;
  std::optional<int> verdict;

  bool uploadRunning() const { return (flags & 3) != 0; }
  bool dspGaveUp() const { return (flags & 4) != 0; }
  // The verdict concerns the DSP page (else the MCU page).
  bool verdictOnDsp() const { return verdict && (*verdict & 0x80) != 0; }
  bool verdictBusy() const { return verdict && (*verdict & 0x04) != 0; }
  // 0 stored, 2 forwarded to the DSP, 1 or 3 refused; -1 without a verdict.
  int verdictOutcome() const { return verdict ? (*verdict & 3) : -1; }
  std::string linkText() const;
  std::string verdictText() const;
  std::string text() const;
  bool operator==(const NamLinkStatus&) const = default;
};

// The blocks the DSP has shed to keep up: bit 0 delay, bit 1 reverb, bit 2 the cab IR.
struct NamShed {
  int bits = 0;
  int flags = 0;
  int active() const { return (flags & 1) != 0 ? (bits & 7) : 0; }
  std::string text() const;
  bool operator==(const NamShed&) const = default;
};

// ---- slot names: [12 29 first] (1 or 11), reply [12 29 first count] + count x [used, 31-byte name]

Bytes namNamesRequest(int first);
// The entries of a names page, numbered from its first slot; entries past slot 20 are dropped. A
// reply that is no names page (12 29 FF is an MCU page) or is cut short is a FormatError.
std::vector<NamSlotName> parseNamNames(std::span<const std::uint8_t> reply);
Bytes buildNamNamesReply(int first, std::span<const NamSlotName> entries);

// ---- store description: [12 1E 07], reply 12 1E "E6U1" version split flags ...

Bytes namStoreInfoRequest();
// None for a reply of another form (short, another magic, an invalid split).
std::optional<NamStoreInfo> parseNamStoreInfo(std::span<const std::uint8_t> reply);
// 514 bytes; `magic` "E6D1" is what a DSP without a model store sends.
Bytes buildNamStoreInfoReply(const NamStoreInfo& info);
Bytes buildNamNoStoreInfoReply();
// a > 0, a <= b, b < c, c < 23.
bool namSplitValid(const std::array<int, 3>& split);

// ---- MCU page read: [12 29 FF index chunk], reply prefix + [status] + data

Bytes namMcuReadPrefix(int slot, int chunk);
Bytes namMcuReadRequest(int slot, int chunk);
// (status, data): 0 data, 1 no MCU page, 2 no such slot or chunk.
std::pair<int, Bytes> parseNamMcuReadReply(std::span<const std::uint8_t> reply, int slot, int chunk);
Bytes buildNamMcuReadReply(int slot, int chunk, const std::optional<Bytes>& page);

// ---- DSP page read: the slot read [12 38 00 index chunk], reply + [status len-lo len-hi] + data

Bytes namDspReadRequest(int slot, int chunk);
// The slot read-back reply of `kind` byte (0 clone or DSP page, 1 IR) for index and chunk:
// (status, data). 0 data, 1 no page, 2 no such slot or chunk, 3 and 4 busy.
std::pair<int, Bytes> parseQorSlotReadReply(std::span<const std::uint8_t> reply, int kind, int index, int chunk);
Bytes buildNamDspReadReply(int slot, int chunk, int status, std::span<const std::uint8_t> data = {});

// ---- writes, each confirmed by the commit notice 12 1B 03

// [11 25] u32 0, u32 model id, 64-byte clean name, the 4096-byte page: 4170 bytes.
Bytes namUploadMessage(int slot, std::span<const std::uint8_t> page, const std::string& name);
// [11 29] u32 model id, 32-byte clean name.
Bytes namRenameMessage(int slot, const std::string& name);
// [11 27] u32 model id.
Bytes namDeleteMessage(int slot);
inline constexpr std::uint8_t kNamCommitDomain = 3;

// ---- link status: [12 29 FE]

Bytes namLinkStatusRequest();
std::optional<NamLinkStatus> parseNamLinkStatus(std::span<const std::uint8_t> reply);
// 31 bytes: version 2, `forwarded` DSP pages, the last slot index an 11 25 named (FF none) and
// the count of 11 25 messages.
Bytes buildNamLinkStatusReply(int counter, int flags, int verdict, int lastIndex, int forwarded);

// ---- shed: [12 1E 08], reply 12 1E "E6S1" bits flags

Bytes namShedRequest();
std::optional<NamShed> parseNamShed(std::span<const std::uint8_t> reply);
Bytes buildNamShedReply(const NamShed& shed);

// ---- preset record scan: [12 4F] u32 index, reply [12 4F] + the stored record

Bytes namPresetScanRequest(int index);
// The record of a 12 4F reply; a reply that is not 12 4F is the FormatError "not a 12 4F reply",
// a record that does not decode its own FormatError.
QorPresetRecord parseNamPresetScanReply(std::span<const std::uint8_t> reply);

}  // namespace zumbralo
