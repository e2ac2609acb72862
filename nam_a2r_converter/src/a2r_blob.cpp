/*
 * Turns a quantized model into one A2R1 byte block and reads such a block back. The layout is a
 * header, then for each layer a 64-byte record followed by its padded conv weights, then the head
 * weights. The writer sizes the block first, fills a zeroed buffer through range-checked fields
 * and adds the checksum last; the reader tests mark, length and checksum before it trusts a field.
 * Both sides spell out the same offsets by hand, so a layout change has to be made in both.
 */
#include "nam_a2r_converter/src/a2r_blob.h"

#include <array>

#include "nam_a2r_converter/src/byte_io.h"
#include "nam_a2r_converter/src/quantize.h"

namespace nam_a2r {

// The base class is built first, so its text copies the message before the last initializer moves
// it away.
A2rParseError::A2rParseError(int code, std::string message)
    : std::runtime_error("A2rParseError(" + std::to_string(code) + "): " + message),
      code_(code),
      message_(std::move(message)) {}

namespace {

// Table for the bitwise-reflected CRC-32, low bit first: entry 128 shifts down to 1 in seven
// steps, and the eighth gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

// Each field is checked before it is written; the first that does not fit names the refusal.
std::int64_t within(std::int64_t v, std::int64_t lo, std::int64_t hi, const char* what) {
  if (v < lo || v > hi) refuseRange(what);
  return v;
}
std::uint32_t i32Field(std::int64_t v, const char* what) {
  return std::uint32_t(within(v, -2147483648LL, 2147483647LL, what));
}
// The mask drops the sign extension: -2 becomes 0xFFFE rather than 0xFFFFFFFE.
std::uint32_t i16Field(std::int64_t v, const char* what) {
  return std::uint32_t(within(v, -32768, 32767, what)) & 0xFFFFu;
}
std::uint8_t i8Field(std::int64_t v, const char* what) { return std::uint8_t(within(v, -128, 127, what)); }

}  // namespace

// Bytes before `start` are left out; a start at or past the end gives 0.
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::size_t start) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = start; i < bytes.size(); ++i) c = kCrcTable[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> nameBytes(const std::string& name) { return utf8Prefix(name, 24); }

std::vector<std::uint8_t> makeBlob(const QModel& model, const std::string& name) {
  // A negative size counts as 0 here, since the cast would make it huge; the range checks below
  // then refuse it. With K = 3 a layer takes 64 bytes plus 54 padded to 56, so 120.
  std::size_t total = kA2rHeaderSize + pad4(6 * std::size_t(std::max(model.headSize, 0)));
  for (const QLayer& l : model.layers) total += 64 + pad4(18 * std::size_t(std::max(l.K, 0)));
  std::vector<std::uint8_t> b(total, 0);

  b[12] = std::uint8_t(within(model.layerCount, 0, 255, "layer count"));
  b[13] = std::uint8_t(within(model.headSize, 0, 255, "head size"));
  b[14] = i8Field(model.X, "X");
  b[15] = i8Field(model.eh, "eh");
  b[16] = i8Field(model.ehw, "ehw");
  putU32(b, 20, i32Field(model.slope, "slope"));
  for (std::size_t c = 0; c < 3; ++c) putU32(b, 24 + 4 * c, i32Field(model.rech.at(c), "rech"));
  putF32(b, 36, model.hb);
  putF32(b, 40, model.hs);
  const std::vector<std::uint8_t> stored = nameBytes(name);
  std::copy(stored.begin(), stored.end(), b.begin() + 44);

  std::size_t p = kA2rHeaderSize;
  for (const QLayer& l : model.layers) {
    // Checked before K sets the loop bound and the step to the next layer.
    b[p] = std::uint8_t(within(l.K, 0, 255, "K"));
    putU16(b, p + 2, std::uint32_t(within(l.dilation, 0, 65535, "dilation")));
    b[p + 4] = i8Field(l.ez, "ez");
    b[p + 5] = i8Field(l.er, "er");
    for (std::size_t c = 0; c < 3; ++c) putU32(b, p + 8 + 4 * c, i32Field(l.bias.at(c), "bias"));
    for (std::size_t c = 0; c < 3; ++c) putU32(b, p + 20 + 4 * c, i32Field(l.mix.at(c), "mix"));
    for (std::size_t c = 0; c < 3; ++c) putU32(b, p + 32 + 4 * c, i32Field(l.bias1x1.at(c), "1x1 bias"));
    for (std::size_t k = 0; k < 9; ++k) putU16(b, p + 44 + 2 * k, i16Field(l.weights1x1.at(k), "1x1 weight"));
    for (std::size_t k = 0; k < 9 * std::size_t(l.K); ++k) {
      putU16(b, p + 64 + 2 * k, i16Field(l.conv.at(k), "conv weight"));
    }
    p += 64 + pad4(18 * std::size_t(l.K));
  }
  for (std::size_t k = 0; k < 3 * std::size_t(model.headSize); ++k) {
    putU16(b, p + 2 * k, i16Field(model.head.at(k), "head weight"));
  }
  b[0] = 'A';
  b[1] = '2';
  b[2] = 'R';
  b[3] = '1';
  putU32(b, 4, std::uint32_t(total));
  // Must come last: it covers everything from byte 12 on, so it leaves out the mark, the length
  // and its own four bytes.
  putU32(b, 8, crc32(b, 12));
  return b;
}

KModel parseA2r(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kA2rHeaderSize || bytes[0] != 'A' || bytes[1] != '2' || bytes[2] != 'R' || bytes[3] != '1') {
    throw A2rParseError(-1, "not an A2R1 file");
  }
  const std::size_t total = u32At(bytes, 4);
  // The length has to fit the input before the checksum can run over that many bytes. Input beyond
  // it is ignored.
  if (total < kA2rHeaderSize || total > bytes.size() || total % 4 != 0) throw A2rParseError(-1, "bad length");
  if (crc32(bytes.first(total), 12) != u32At(bytes, 8)) throw A2rParseError(-2, "bad checksum");

  KModel m;
  m.layerCount = bytes[12];
  m.headSize = bytes[13];
  m.X = i8At(bytes, 14);
  m.eh = i8At(bytes, 15);
  m.ehw = i8At(bytes, 16);
  m.slope = i32At(bytes, 20);
  for (std::size_t c = 0; c < 3; ++c) m.rech[c] = i32At(bytes, 24 + 4 * c);
  m.hb = f32At(bytes, 36);
  m.hs = f32At(bytes, 40);
  for (std::size_t i = 44; i < kA2rHeaderSize && bytes[i] != 0; ++i) m.name.push_back(char(bytes[i]));
  // Narrower than the 0 to 255 that makeBlob accepts, so a block with 25 layers can be written but
  // is refused here.
  if (m.layerCount < 1 || m.layerCount > 24 || m.headSize < 1 || m.headSize > 16) {
    throw A2rParseError(-3, "layer count or head size out of range");
  }
  std::size_t p = kA2rHeaderSize;
  for (int j = 0; j < m.layerCount; ++j) {
    if (p + 64 > total) throw A2rParseError(-4, "truncated");
    KLayer l;
    l.K = bytes[p];
    l.dilation = int(u16At(bytes, p + 2));
    l.ez = i8At(bytes, p + 4);
    l.er = i8At(bytes, p + 5);
    for (std::size_t c = 0; c < 3; ++c) {
      l.bias[c] = i32At(bytes, p + 8 + 4 * c);
      l.mix[c] = i32At(bytes, p + 20 + 4 * c);
      l.bias1x1[c] = i32At(bytes, p + 32 + 4 * c);
    }
    for (std::size_t k = 0; k < 9; ++k) l.weights1x1[k] = i16At(bytes, p + 44 + 2 * k);
    // K is checked before it sizes the weights, whose end is then checked before they are read.
    if (l.K < 1 || l.K > 15 || l.dilation == 0) throw A2rParseError(-3, "kernel size or dilation out of range");
    const std::size_t end = p + 64 + pad4(18 * std::size_t(l.K));
    if (end > total) throw A2rParseError(-4, "truncated");
    for (std::size_t k = 0; k < 9 * std::size_t(l.K); ++k) l.conv.push_back(i16At(bytes, p + 64 + 2 * k));
    // Both differences must lie within 30, and the first may not be negative: ez 5 with eh 7 gives
    // -2 and is refused.
    const int s1 = l.ez - m.eh, s2 = l.er - m.X;
    if (s1 < 0 || s1 > 30 || s2 < -30 || s2 > 30) {
      throw A2rParseError(-3, "layer " + std::to_string(j) + " shifts out of range");
    }
    m.layers.push_back(std::move(l));
    p = end;
  }
  if (p + pad4(6 * std::size_t(m.headSize)) > total) throw A2rParseError(-4, "truncated");
  for (std::size_t k = 0; k < 3 * std::size_t(m.headSize); ++k) m.head.push_back(i16At(bytes, p + 2 * k));
  return m;
}

}  // namespace nam_a2r
