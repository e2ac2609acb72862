// Files the user imports as the maker's .prst presets: the reader refuses them with a sentence,
// or the record it found decodes and becomes a state dump of the length its size gives.
//
// The same input then gives the fields of a record that the project's own encoder writes into a
// file (a Cinder Vane or Torvane 2 record, an Ember Crate record with its state, or a record cut
// before its STOMP group), behind a product text and filler, with other bytes after it. That file
// must be read back whole: the record found is the one written, with its state, model and
// checksum. Fields, in order: flags (bit 0 Ember Crate state, bit 1 the short form, bits 2-3 the
// product text, bit 4 version 1), filler length, trailing length, name (10 bytes, a zero ends
// it), volume, bpm, on mask, order, ids, the STOMP masks, the state, then parameters as floats
// (the ones missing are 0).
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/prst_file.h"
#include "zumbralo/protocol/crc.h"
#include "zumbralo/protocol/text.h"

using namespace zumbralo;
using fuzz::require;

namespace {

void anyFile(std::span<const std::uint8_t> bytes) {
  try {
    const PrstFile file = parsePrst(bytes);
    require(!file.checksumOk || file.standardLayout, "a checksum was checked outside the usual layout");
    (void)file.decoded();
    require(prstDumpHex(file.record).size() == 22 + 4 * (file.record.size() - 18) + 2, "the state dump's length");
    (void)prstFitsPedal(file, DeviceModel::emberCrate);
  } catch (const FormatError&) {
  }
}

std::uint32_t u32(fuzz::FuzzInput& in) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in.byte()) << (8 * i);
  return v;
}

void encodedRecord(fuzz::FuzzInput& in) {
  const std::uint8_t flags = in.byte();
  const bool ember = (flags & 1) != 0;
  const bool shortForm = !ember && (flags & 2) != 0;
  static const std::array<std::pair<const char*, DeviceModel>, 4> kProducts = {{
      {"Cinder Vane", DeviceModel::cinderVane},
      {"Torvane 2 v1.1", DeviceModel::torvane2},
      {"EMBER CRATE", DeviceModel::emberCrate},
      {"", DeviceModel::unknown},
  }};
  const auto& [product, productModel] = kProducts[(flags >> 2) & 3];
  const std::uint32_t version = (flags & 16) != 0 ? 1 : 2;
  const std::size_t filler = in.byte() & 63;
  const std::size_t trailing = in.byte() & 63;

  std::string latin1;
  const Bytes nameBytes = in.bytes(10);
  for (const std::uint8_t c : nameBytes) {
    if (c == 0) break;
    latin1.push_back(static_cast<char>(c));
  }
  const std::uint32_t volume = u32(in);
  const std::uint32_t bpm = u32(in);
  const std::uint32_t onMask = u32(in) & 0x3FF;
  std::vector<int> order;
  for (int i = 0; i < 10; ++i) order.push_back(in.byte() % 10);
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 10; ++i) ids.push_back(u32(in));
  // The short form stores no STOMP group: its masks read as 0.
  std::uint32_t fs1 = u32(in) & 0x1FF;
  std::uint32_t fs2 = u32(in) & 0x1FF;
  if (shortForm) fs1 = fs2 = 0;
  std::optional<Bytes> ecState;
  const Bytes state = in.bytes(8);
  if (ember) {
    ecState = state;
    ecState->resize(8, 0);
  }
  std::vector<double> params;
  for (int i = 0; i < 80; ++i) {
    const float v = std::bit_cast<float>(u32(in));
    params.push_back(std::isfinite(v) ? v : 0.0f);
  }
  const QorPresetRecord record(latin1ToUtf8(latin1), volume, bpm, onMask, order, ids, params, fs1, fs2, ecState,
                               version);
  Bytes encoded = record.encode();
  require(encoded.size() == (ember ? 506u : 494u), "the encoder's record size");
  if (shortForm) encoded.resize(482);

  // Product text, filler that holds no FF, the checksum byte, the record, and bytes after it
  // that start no STOMP group or Ember Crate group (those would make a longer record).
  Bytes file(product, product + std::char_traits<char>::length(product));
  file.resize(20 + filler, 0);
  file.push_back(Crc8Smbus::ofBytes(encoded));
  const std::size_t offset = file.size();
  file.insert(file.end(), encoded.begin(), encoded.end());
  Bytes after = in.bytes(trailing);
  after.resize(trailing, 0);
  if (!after.empty() && (after[0] == 0x03 || after[0] == 0x04)) after[0] = 0xEE;
  file.insert(file.end(), after.begin(), after.end());

  PrstFile read;
  try {
    read = parsePrst(file);
  } catch (const FormatError&) {
    fuzz::fail("a file holding an encoded record was refused");
  }
  require(read.record == record.encode(), "the record read is not the one written (cut, or the short form not completed)");
  require(read.decoded() == record, "the record does not decode to the preset written");
  require(read.decoded().ecState() == ecState, "the Ember Crate state was lost");
  const bool standard = file.size() == 515 && offset == 21;
  require(read.standardLayout == standard, "the usual layout was not told");
  // The checksum byte was made over the record as written; a short record is read completed.
  if (!shortForm) require(read.checksumOk == standard, "the checksum of the usual layout did not match");
  const DeviceModel model = productModel != DeviceModel::unknown ? productModel
                            : version == 1                       ? DeviceModel::emberCrate
                                                                 : DeviceModel::unknown;
  require(read.model == model, "the model the file was saved on");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  anyFile(std::span<const std::uint8_t>(data, data ? size : 0));
  fuzz::FuzzInput in(data, size);
  encodedRecord(in);
  return 0;
}
