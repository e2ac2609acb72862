/*
 * Reads and writes the order of fifty preset slots as byte messages and checks it in both
 * directions with the same permutation test. A parsed order yields a token, the CRC-8 of its
 * entries, which the caller hands to the write along with the new order.
 */
#include "zumbralo/qor/qor_preset_order.h"

#include <string>

#include "zumbralo/protocol/crc.h"

namespace zumbralo {
namespace {

constexpr std::size_t kPresets = 50;

bool isPermutation(std::span<const int> values) {
  if (values.size() != kPresets) return false;
  std::vector<bool> seen(kPresets, false);
  for (const int v : values) {
    // The range test must come before the lookup, because the value itself is the index into seen.
    // Fifty values in range without a repeat cover 0..49 completely.
    if (v < 0 || v >= static_cast<int>(kPresets) || seen[static_cast<std::size_t>(v)]) return false;
    seen[static_cast<std::size_t>(v)] = true;
  }
  return true;
}

}  // namespace

int QorPresetOrder::token() const {
  Bytes bytes;
  for (const int v : order) bytes.push_back(static_cast<std::uint8_t>(v));
  return Crc8Smbus::ofBytes(bytes);
}

Bytes qorPresetOrderRequest() { return {0x12, 0x37}; }

QorPresetOrder parseQorPresetOrder(std::span<const std::uint8_t> reply) {
  if (reply.size() < 5 + kPresets || reply[0] != 0x12 || reply[1] != 0x37) throw FormatError("12 37: short reply");
  if (reply[2] != 1) throw FormatError("12 37: version " + std::to_string(reply[2]));
  QorPresetOrder order;
  order.order.assign(reply.begin() + 5, reply.begin() + 5 + kPresets);
  if (!isPermutation(order.order)) throw FormatError("12 37: not a permutation");
  // The CRC covers the 50 entries alone, not the flag byte before it.
  if (order.token() != reply[4]) throw FormatError("12 37: CRC");
  order.flag = (reply[3] & 1) != 0;
  return order;
}

Bytes qorOrderWrite(int token, const std::vector<int>& order) {
  if (!isPermutation(order)) throw ArgumentError("map", "not a permutation of 0..49");
  Bytes message{0x11, 0x37, 0x01, static_cast<std::uint8_t>(token)};
  for (const int v : order) message.push_back(static_cast<std::uint8_t>(v));
  return message;
}

}  // namespace zumbralo
