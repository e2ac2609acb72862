// Stand-in for the tuner codec, as far as the operations batch uses it: the poll 12 3F with a
// reading whose parser checks the reply's opcode, length and version, and the tuner write 11 3E.
// The full codec replaces this file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

struct QorTunerReading {
  int version = 1;
  int flags = 0;
  std::optional<int> note;
  std::optional<int> octave;
  double cents = 0;
  double hz = 0;
  int a4 = 440;
  int seq = 0;
  int age = 0;

  bool operator==(const QorTunerReading&) const = default;
};

// [12 3F]
Bytes qorTunerReadRequest();
// Throws FormatError "not a 12 3F reply" or "12 3F protocol version <n> not supported".
QorTunerReading parseQorTunerReply(std::span<const std::uint8_t> reply);
// [11 3E op], followed by the value as u16 when given.
Bytes qorTunerOpWrite(int op, std::optional<int> value = std::nullopt);

}  // namespace zumbralo
