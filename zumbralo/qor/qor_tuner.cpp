#include "zumbralo/qor/qor_tuner.h"

#include <string>

namespace zumbralo {

Bytes qorTunerReadRequest() { return {0x12, 0x3F}; }

QorTunerReading parseQorTunerReply(std::span<const std::uint8_t> reply) {
  if (reply.size() < 20 || reply[0] != 0x12 || reply[1] != 0x3F) throw FormatError("not a 12 3F reply");
  if (reply[2] != 1) throw FormatError("12 3F protocol version " + std::to_string(reply[2]) + " not supported");
  QorTunerReading r;
  r.flags = reply[3];
  if (reply[4] != 255) r.note = reply[4];
  if (reply[5] != 127) r.octave = static_cast<std::int8_t>(reply[5]);
  r.a4 = reply[14] | (reply[15] << 8);
  r.seq = reply[16] | (reply[17] << 8);
  r.age = reply[18];
  return r;
}

Bytes qorTunerOpWrite(int op, std::optional<int> value) {
  Bytes message{0x11, 0x3E, static_cast<std::uint8_t>(op)};
  if (value) {
    message.push_back(static_cast<std::uint8_t>(*value));
    message.push_back(static_cast<std::uint8_t>(*value >> 8));
  }
  return message;
}

}  // namespace zumbralo
