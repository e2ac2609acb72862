/*
 * Writes and reads the NAM3 file, two pages that each hold the same globals, name and head but
 * different layers. Packing checks the shape, gives each layer to a processor by the split,
 * encodes it as an integer or float record and seals each page with a CRC. Parsing checks each
 * page alone, then both against each other, turns the records back into the raw integers and
 * recomputes the shape and content ids from them. Renaming and resplitting parse a file and pack
 * it again.
 */
#include "nam_a2r_converter/src/nam3_file.h"

#include <cmath>
#include <set>

#include "nam_a2r_converter/src/a2r_blob.h"
#include "nam_a2r_converter/src/byte_io.h"
#include "nam_a2r_converter/src/numbers.h"

namespace nam_a2r {

// The base is built before the member, so the text is copied into what() before it is moved.
// message() stays without the prefix, which is what shapeRefusal passes on.
Nam3Error::Nam3Error(std::string message) : std::runtime_error("Nam3Error: " + message), message_(std::move(message)) {}

namespace {

// The used length counts the 16-byte page header, the body does not: 4080 - 16 = 4064.
constexpr std::size_t kBodyLimit = 4064;
constexpr std::size_t kUsedLimit = 4080;
// The 16-byte header plus 80 bytes of globals, of which the last 32 are the name.
constexpr std::size_t kRecordsStart = 96;

// A little-endian writer over a growing buffer; integers keep their low bits.
class Writer {
 public:
  void u8(std::int64_t v) { bytes_.push_back(std::uint8_t(std::uint64_t(v))); }
  void u16(std::int64_t v) {
    u8(v);
    u8(std::int64_t(std::uint64_t(v) >> 8));
  }
  void u32(std::int64_t v) {
    for (int i = 0; i < 4; ++i) u8(std::int64_t(std::uint64_t(v) >> (8 * i)));
  }
  void i32(std::int64_t v) { u32(v); }
  void f32(double v) { u32(std::bit_cast<std::uint32_t>(static_cast<float>(v))); }
  void zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  void raw(std::span<const std::uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  void padTo4() { zeros(pad4(bytes_.size()) - bytes_.size()); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The numbers go into the file: a layer record carries its value both as type and as processor.
enum Proc { mcu = 0, dspInt = 1, dspFloat = 2 };

std::vector<Proc> procs(std::array<int, 3> split, int layerCount) {
  const auto [a, b, c] = split;
  // Requires at least one layer before a, one float layer, and one integer layer after the float
  // ones; a may equal b.
  if (!(0 < a && a <= b && b < c && c < layerCount)) {
    throw std::invalid_argument("bad split [" + std::to_string(a) + ", " + std::to_string(b) + ", " +
                                std::to_string(c) + "]");
  }
  std::vector<Proc> out;
  // With split [2, 5, 9] and 12 layers, 0 and 1 go to mcu, 2 to 4 to dspInt, 5 to 8 to dspFloat
  // and 9 to 11 to dspInt again.
  for (int i = 0; i < layerCount; ++i) out.push_back(i < a ? mcu : (i >= b && i < c) ? dspFloat : dspInt);
  return out;
}

void recordHeader(Writer& w, int K, int type, int dilation, int ez, int er, int index, int proc) {
  w.u8(K);
  w.u8(type);
  w.u16(dilation);
  w.u8(ez);
  w.u8(er);
  w.u8(index);
  w.u8(proc);
}

void intRecord(Writer& w, const QLayer& l, int index, int type) {
  // Only type 1 stores shifted biases. rawLayer subtracts the same offsets, so the two must change
  // together.
  const auto [biasOffset, bias1x1Offset] = type == 1 ? nam3TruncOffsets(l.K) : std::pair<int, int>{0, 0};
  recordHeader(w, l.K, type, l.dilation, l.ez, l.er, index, type);
  for (std::int64_t v : l.bias) w.i32(v + biasOffset);
  for (std::int64_t v : l.mix) w.i32(v);
  for (std::int64_t v : l.bias1x1) w.i32(v + bias1x1Offset);
  for (std::int64_t v : l.weights1x1) w.u16(v);
  // The nine 16-bit weights end at byte 62; two zeros put conv at 64, where parseNam3Page reads
  // it.
  w.zeros(2);
  for (std::int64_t v : l.conv) w.u16(v);
  w.padTo4();
}

void floatRecord(Writer& w, const QLayer& l, int index, int X) {
  recordHeader(w, l.K, 2, l.dilation, l.ez, l.er, index, 2);
  // The exact integers are stored beside the floats, since a float32 cannot hold every int32. The
  // reader takes these back and uses the float copies only as a check.
  for (std::int64_t v : l.bias) w.i32(v);
  for (std::int64_t v : l.mix) w.i32(v);
  for (std::int64_t v : l.bias1x1) w.i32(v);
  w.zeros(4);
  const std::size_t K = std::size_t(l.K);
  // The integer engine shifts each product right by 16, and the stream and the layer sum have the
  // exponents X and ez, hence this power of two. Scaling an int16 by it loses nothing, so rawLayer
  // can undo it exactly.
  const double convScale = pow2(X - l.ez - 16);
  for (std::size_t k = 0; k < K; ++k) {
    for (std::size_t o = 0; o < 3; ++o) {
      // The float record goes tap by tap, while conv has the tap as its innermost index. With K =
      // 6, o = 1, i = 2 and k = 4, the weight at 34 in conv becomes float number 41.
      for (std::size_t i = 0; i < 3; ++i) w.f32(double(l.conv[(o * 3 + i) * K + k]) * convScale);
    }
  }
  for (std::int64_t v : l.bias) w.f32(toFloat32(double(v)) * pow2(-l.ez));
  // The extra 1 comes from the input: it is Q31, but its product with mix is shifted right by 32.
  for (std::int64_t v : l.mix) w.f32(toFloat32(double(v)) * pow2(-(l.ez + 1)));
  const double w1Scale = pow2(l.ez - l.er - 16);
  for (std::int64_t v : l.weights1x1) w.f32(double(v) * w1Scale);
  for (std::int64_t v : l.bias1x1) w.f32(toFloat32(double(v)) * pow2(-l.er));
}

void headRecord(Writer& w, const QModel& m, int proc) {
  // The header fields are reused: the head size stands in for K, eh for ez and ehw for er.
  // parseNam3 compares all three with the globals.
  recordHeader(w, m.headSize, 3, 0, m.eh, m.ehw, 0xFF, proc);
  for (std::int64_t v : m.head) w.u16(v);
  w.padTo4();
}

std::vector<std::uint8_t> page(int kind, const QModel& m, const std::vector<std::uint8_t>& nameField,
                               std::array<int, 3> split, const std::vector<Writer>& records, std::uint32_t fileId,
                               int levelField) {
  Writer body;
  body.u8(m.layerCount);
  body.u8(m.headSize);
  for (int s : split) body.u8(s);
  // Stored as one less than the count; the reader adds it back. The head is one of the records.
  body.u8(std::int64_t(records.size()) - 1);
  body.u16(1);
  body.u32(nam3ShapeId(m));
  body.u32(48000);
  body.u8(m.X);
  body.u8(m.eh);
  body.u8(m.ehw);
  body.u8(0);
  body.i32(m.slope);
  for (std::int64_t v : m.rech) body.i32(v);
  body.f32(m.hb);
  body.f32(m.hs);
  body.u16(levelField);
  body.u16(0);
  body.raw(nameField);
  // The name must not exceed 32 bytes, or this unsigned subtraction would wrap. nam3NameField
  // keeps it to 30, so at least two zeros follow.
  body.zeros(32 - nameField.size());
  for (const Writer& r : records) body.raw(r.bytes());
  const std::size_t length = body.bytes().size();
  // The split decides whether the records fit: a float layer with K = 15 takes 660 bytes, an
  // integer one 336.
  if (length > kBodyLimit) {
    throw Nam3Error("page " + std::to_string(kind) + " too long: " + std::to_string(length + 16) + " > " +
                    std::to_string(kUsedLimit));
  }
  // The space after the used length stays 0xFF.
  std::vector<std::uint8_t> out(kNam3PageSize, 0xFF);
  out[0] = 'N';
  out[1] = 'A';
  out[2] = 'M';
  out[3] = '3';
  out[4] = std::uint8_t(kind);
  out[5] = 1;
  putU16(out, 6, std::uint32_t(length + 16));
  putU32(out, 12, fileId);
  std::copy(body.bytes().begin(), body.bytes().end(), out.begin() + 16);
  // The CRC comes last because it covers the file id and the body. It starts at byte 12, past its
  // own field, so the magic, kind, version and length are outside it.
  putU32(out, 8, crc32(std::span<const std::uint8_t>(out).first(length + 16), 12));
  return out;
}

// Must match the bytes that intRecord, floatRecord and headRecord write, padding included; the
// parser steps from record to record by it.
std::size_t recordSize(int type, int K) {
  if (type == 2) return 120 + 36 * std::size_t(K);
  if (type == 3) return pad4(8 + 6 * std::size_t(K));
  return pad4(64 + 18 * std::size_t(K));
}

bool isWhole(double v) { return std::isfinite(v) && v == std::floor(v); }

// Undoes the encoding of each record type, so a layer gives the same integers wherever the split
// had put it. Type 0 needs no change.
QLayer rawLayer(const Nam3Record& r, int X) {
  QLayer l;
  l.K = r.K;
  l.dilation = r.dilation;
  l.ez = r.ez;
  l.er = r.er;
  l.mix = r.mix;
  l.weights1x1 = r.weights1x1;
  l.conv = r.conv;
  l.bias = r.bias;
  l.bias1x1 = r.bias1x1;
  if (r.type == 2) {
    const std::size_t K = std::size_t(r.K);
    const auto image = [](double f, double scale) {
      const double v = f * scale;
      // NaN, infinity and fractions fail the whole-number test; the accepted range is -32767 to
      // 32767.
      if (!isWhole(v) || std::fabs(v) > 32767) throw Nam3Error("float weight is not an int16 image");
      return std::int64_t(v);
    };
    l.conv.assign(9 * K, 0);
    // The inverse of the factor in floatRecord: with X = 2 and ez = 3 the writer uses 2^-17 and
    // this is 2^17.
    const double convScale = pow2(r.ez - X + 16);
    for (std::size_t k = 0; k < K; ++k) {
      for (std::size_t o = 0; o < 3; ++o) {
        for (std::size_t i = 0; i < 3; ++i) {
          l.conv[(o * 3 + i) * K + k] = image(r.fconv[k * 9 + o * 3 + i], convScale);
        }
      }
    }
    l.weights1x1.clear();
    const double w1Scale = pow2(r.er - r.ez + 16);
    for (double f : r.fweights1x1) l.weights1x1.push_back(image(f, w1Scale));
    const auto copyMatches = [](const std::vector<double>& floats, const std::vector<std::int64_t>& ints, int e) {
      for (std::size_t c = 0; c < 3; ++c) {
        // Repeats the writer's roundings in the same order, so an intact copy compares equal. A
        // NaN differs from everything and is refused.
        if (floats[c] != toFloat32(toFloat32(double(ints[c])) * pow2(-e))) {
          throw Nam3Error("float bias / mix does not match its int32 copy");
        }
      }
    };
    copyMatches(r.fbias, r.bias, r.ez);
    copyMatches(r.fmix, r.mix, r.ez + 1);
    copyMatches(r.fbias1x1, r.bias1x1, r.er);
  } else if (r.type == 1) {
    const auto [biasOffset, bias1x1Offset] = nam3TruncOffsets(r.K);
    for (std::int64_t& v : l.bias) v -= biasOffset;
    for (std::int64_t& v : l.bias1x1) v -= bias1x1Offset;
  }
  return l;
}

// The three list readers do no range check of their own here; parseNam3Page first makes sure that
// the whole record lies within the used length.
std::vector<std::int64_t> i32List(std::span<const std::uint8_t> b, std::size_t at, std::size_t n) {
  std::vector<std::int64_t> out;
  for (std::size_t k = 0; k < n; ++k) out.push_back(i32At(b, at + 4 * k));
  return out;
}
std::vector<std::int64_t> i16List(std::span<const std::uint8_t> b, std::size_t at, std::size_t n) {
  std::vector<std::int64_t> out;
  for (std::size_t k = 0; k < n; ++k) out.push_back(i16At(b, at + 2 * k));
  return out;
}
std::vector<double> f32List(std::span<const std::uint8_t> b, std::size_t at, std::size_t n) {
  std::vector<double> out;
  for (std::size_t k = 0; k < n; ++k) out.push_back(f32At(b, at + 4 * k));
  return out;
}

bool sameReals(double a, double b) { return a == b; }  // a NaN never matches

}  // namespace

namespace {

// Three bytes per layer in layer order: K = 6 with dilation 300 gives 6, 44, 1. A template, so
// that the float and the quantised model share one rule and get comparable ids.
template <typename Layers>
std::uint32_t shapeIdOf(const Layers& layers) {
  std::vector<std::uint8_t> bytes;
  for (const auto& l : layers) {
    bytes.push_back(std::uint8_t(l.K));
    bytes.push_back(std::uint8_t(l.dilation & 0xFF));
    bytes.push_back(std::uint8_t((l.dilation >> 8) & 0xFF));
  }
  return crc32(bytes);
}

void requireA2LiteShape(int headSize, std::uint32_t shapeId) {
  // The shape id covers only the layers, so the head size is tested separately.
  if (headSize != 16 || shapeId != kA2LiteShapeId) throw Nam3Error("not the A2-Lite shape the NAM Qor runs");
}

}  // namespace

std::uint32_t nam3ShapeId(const QModel& model) { return shapeIdOf(model.layers); }

void requireA2LiteShape(const QModel& model) { requireA2LiteShape(model.headSize, nam3ShapeId(model)); }

// Lets a float model be refused before it is quantised.
void requireA2LiteShape(const A2Model& model) { requireA2LiteShape(model.headSize, shapeIdOf(model.layers)); }

// Depends on the model alone, so renaming or resplitting a file leaves its id as it was.
std::uint32_t nam3ContentId(const QModel& model) {
  const std::vector<std::uint8_t> blob = makeBlob(model, "");
  return u32At(blob, 8);
}

// 3 * K is the number of products in one convolution sum; half of it is rounded up, so K = 15
// gives 23.
std::pair<int, int> nam3TruncOffsets(int K) { return {(3 * K + 1) / 2, 1}; }

std::vector<std::uint8_t> nam3NameField(const std::string& name) { return utf8Prefix(name, 30); }

int nam3LevelField(std::optional<double> level) {
  if (!level) return kNoLevel;
  // The field counts tenths, with ties going to the even number: 12.25 becomes 122 and reads back
  // as 12.2.
  const std::int64_t v = roundHalfEven(*level * 10);
  return int(std::clamp<std::int64_t>(v, -32768, 32766));
}

std::optional<double> nam3Level(int field) {
  if (field == kNoLevel) return std::nullopt;
  return double(field) / 10;
}

// Each malformed part becomes U+FFFD, which takes three bytes, so the result can be longer than
// the input.
std::string decodeUtf8Lenient(std::span<const std::uint8_t> b) {
  static const std::string replacement = "\xEF\xBF\xBD";
  std::string out;
  std::size_t i = 0;
  while (i < b.size()) {
    const std::uint8_t c = b[i];
    std::size_t need = 0;
    // The range for the second byte. The narrower limits below shut out overlong forms, surrogates
    // and values above U+10FFFF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    if (c < 0x80) {
      out.push_back(char(c));
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out += replacement;
      ++i;
      continue;
    }
    // The longest valid beginning of a sequence is replaced as one.
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      const std::uint8_t lower = k == 0 ? lo : 0x80, upper = k == 0 ? hi : 0xBF;
      if (j >= b.size() || b[j] < lower || b[j] > upper) {
        ok = false;
        break;
      }
    }
    if (ok) {
      out.append(b.begin() + std::ptrdiff_t(i), b.begin() + std::ptrdiff_t(j));
    } else {
      out += replacement;
    }
    // After a failure j is at the byte that did not fit, which is then decoded afresh: E2 82 41
    // gives one replacement and then the letter A.
    i = j;
  }
  return out;
}

std::vector<std::uint8_t> packNam3(const QModel& model, const std::string& name, std::optional<double> level,
                                   std::array<int, 3> split) {
  // Checked before anything is built. A bad split raises std::invalid_argument from procs, not
  // Nam3Error.
  requireA2LiteShape(model);
  const std::vector<Proc> placement = procs(split, model.layerCount);
  const std::uint32_t fileId = nam3ContentId(model);
  const int levelField = nam3LevelField(level);
  std::vector<Writer> dsp, mcuRecords;
  for (std::size_t i = 0; i < model.layers.size(); ++i) {
    Writer w;
    switch (placement[i]) {
      case mcu:
        intRecord(w, model.layers[i], int(i), 0);
        mcuRecords.push_back(std::move(w));
        break;
      case dspInt:
        intRecord(w, model.layers[i], int(i), 1);
        dsp.push_back(std::move(w));
        break;
      case dspFloat:
        floatRecord(w, model.layers[i], int(i), model.X);
        dsp.push_back(std::move(w));
        break;
    }
  }
  Writer dspHead, mcuHead;
  // Both pages carry the head, differing only in the processor byte; parseNam3 insists that the
  // weights agree.
  headRecord(dspHead, model, 1);
  headRecord(mcuHead, model, 0);
  dsp.push_back(std::move(dspHead));
  mcuRecords.push_back(std::move(mcuHead));
  const std::vector<std::uint8_t> nameField = nam3NameField(name);
  std::vector<std::uint8_t> file = page(0, model, nameField, split, dsp, fileId, levelField);
  const std::vector<std::uint8_t> second = page(1, model, nameField, split, mcuRecords, fileId, levelField);
  file.insert(file.end(), second.begin(), second.end());
  return file;
}

Nam3Page parseNam3Page(std::span<const std::uint8_t> b, std::optional<int> kind) {
  // The size test comes first and covers the fixed fields up to byte 96, so they can be read
  // without further checks.
  if (b.size() < kRecordsStart || b[0] != 'N' || b[1] != 'A' || b[2] != 'M' || b[3] != '3') {
    throw Nam3Error("no NAM3 magic");
  }
  if (b[5] != 1) throw Nam3Error("format version " + std::to_string(b[5]));
  if (kind && b[4] != *kind) {
    throw Nam3Error("page kind " + std::to_string(b[4]) + ", expected " + std::to_string(*kind));
  }
  const std::size_t used = u16At(b, 6);
  // The length is bounded before the CRC, which reads that many bytes.
  if (used < kRecordsStart || used > kUsedLimit || used % 4 != 0 || used > b.size()) {
    throw Nam3Error("bad used length");
  }
  if (crc32(b.first(used), 12) != u32At(b, 8)) throw Nam3Error("bad page CRC");

  Nam3Page p;
  p.fileId = u32At(b, 12);
  p.layerCount = b[16];
  p.headSize = b[17];
  p.split = {b[18], b[19], b[20]};
  const int records = b[21] + 1;
  p.shapeId = u32At(b, 24);
  p.X = i8At(b, 32);
  p.eh = i8At(b, 33);
  p.ehw = i8At(b, 34);
  p.slope = i32At(b, 36);
  for (std::size_t c = 0; c < 3; ++c) p.rech[c] = i32At(b, 40 + 4 * c);
  p.hb = f32At(b, 52);
  p.hs = f32At(b, 56);
  p.level = i16At(b, 60);
  // The name ends at the first zero, or at byte 96 if the field is full.
  std::size_t nameEnd = 64;
  while (nameEnd < 96 && b[nameEnd] != 0) ++nameEnd;
  p.name = decodeUtf8Lenient(b.subspan(64, nameEnd - 64));

  std::size_t at = kRecordsStart;
  for (int n = 0; n < records; ++n) {
    // at stays at or below used, thanks to the check on each record's size, so the subtraction
    // cannot wrap.
    if (used - at < 8) throw Nam3Error("truncated");
    Nam3Record r;
    r.K = b[at];
    r.type = b[at + 1];
    if (r.type > 3 || r.K == 0 || r.K > (r.type == 3 ? 16 : 15)) throw Nam3Error("bad record");
    const std::size_t size = recordSize(r.type, r.K);
    if (at + size > used) throw Nam3Error("truncated record");
    r.dilation = int(u16At(b, at + 2));
    r.ez = i8At(b, at + 4);
    r.er = i8At(b, at + 5);
    const std::size_t K = std::size_t(r.K);
    if (r.type == 3) {
      r.head = i16List(b, at + 8, 3 * K);
      p.head = std::move(r);
    } else {
      const int index = b[at + 6];
      // A layer may appear once per page; parseNam3 extends this to the pair of pages.
      if (index >= p.layerCount || p.layers.count(index)) throw Nam3Error("bad layer index");
      r.bias = i32List(b, at + 8, 3);
      r.mix = i32List(b, at + 20, 3);
      r.bias1x1 = i32List(b, at + 32, 3);
      if (r.type == 2) {
        r.fconv = f32List(b, at + 48, 9 * K);
        r.fbias = f32List(b, at + 48 + 36 * K, 3);
        r.fmix = f32List(b, at + 60 + 36 * K, 3);
        r.fweights1x1 = f32List(b, at + 72 + 36 * K, 9);
        r.fbias1x1 = f32List(b, at + 108 + 36 * K, 3);
      } else {
        r.weights1x1 = i16List(b, at + 44, 9);
        r.conv = i16List(b, at + 64, 9 * K);
      }
      p.layers.emplace(index, std::move(r));
    }
    at += size;
  }
  // Bytes left over within the used length mean that the record count is wrong.
  if (at != used) throw Nam3Error("records do not fill the page");
  return p;
}

Nam3File parseNam3(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kNam3FileSize) throw Nam3Error("NAM3 file must be 8192 bytes");
  const Nam3Page dsp = parseNam3Page(bytes.first(kNam3PageSize), 0);
  const Nam3Page mcuPage = parseNam3Page(bytes.subspan(kNam3PageSize), 1);
  // Throws, so the first field that differs ends the parse.
  const auto differ = [](const char* key) { throw Nam3Error(std::string("pages disagree on ") + key); };
  if (dsp.fileId != mcuPage.fileId) differ("fid");
  if (dsp.layerCount != mcuPage.layerCount) differ("nl");
  if (dsp.headSize != mcuPage.headSize) differ("kh");
  if (dsp.split != mcuPage.split) differ("split");
  if (dsp.shapeId != mcuPage.shapeId) differ("shape");
  if (dsp.X != mcuPage.X) differ("X");
  if (dsp.eh != mcuPage.eh) differ("eh");
  if (dsp.ehw != mcuPage.ehw) differ("ehw");
  if (dsp.slope != mcuPage.slope) differ("slope");
  if (dsp.rech != mcuPage.rech) differ("rech");
  if (!sameReals(dsp.hb, mcuPage.hb)) differ("hb");
  if (!sameReals(dsp.hs, mcuPage.hs)) differ("hs");
  if (dsp.name != mcuPage.name) differ("name");

  std::set<int> indices;
  for (const auto& [index, r] : dsp.layers) indices.insert(index);
  for (const auto& [index, r] : mcuPage.layers) indices.insert(index);
  // If the union is as large as both maps together, no layer is on both pages. With every index
  // below layerCount, a union of that size holds them all, so the lookup with at(i) below always
  // succeeds.
  if (indices.size() != dsp.layers.size() + mcuPage.layers.size() || int(indices.size()) != dsp.layerCount) {
    throw Nam3Error("layers missing or doubled");
  }
  // Both heads must exist before they are dereferenced further down.
  if (!dsp.head || !mcuPage.head || dsp.head->head != mcuPage.head->head) {
    throw Nam3Error("head record missing or different");
  }

  QModel m;
  m.layerCount = dsp.layerCount;
  m.headSize = dsp.headSize;
  m.X = dsp.X;
  m.eh = dsp.eh;
  m.ehw = dsp.ehw;
  m.slope = dsp.slope;
  m.rech.assign(dsp.rech.begin(), dsp.rech.end());
  m.head = dsp.head->head;
  m.hb = dsp.hb;
  m.hs = dsp.hs;
  for (int i = 0; i < m.layerCount; ++i) {
    const auto it = dsp.layers.find(i);
    m.layers.push_back(rawLayer(it != dsp.layers.end() ? it->second : mcuPage.layers.at(i), m.X));
  }
  // Recomputed from the layers themselves, so the stored id has to describe the records actually
  // read.
  if (dsp.shapeId != nam3ShapeId(m)) throw Nam3Error("shape id mismatch");
  // A layer whose stored bias, less its offset, leaves the int32 range cannot be written as a
  // blob, so it has no content id: the stored id cannot be its id.
  std::uint32_t contentId = 0;
  try {
    contentId = nam3ContentId(m);
  } catch (const NamRejected&) {
    throw Nam3Error("file id does not match the content");
  }
  if (dsp.fileId != contentId) throw Nam3Error("file id does not match the content");
  for (const Nam3Record* head : {&*dsp.head, &*mcuPage.head}) {
    if (head->ez != m.eh || head->er != m.ehw || head->K != m.headSize) {
      throw Nam3Error("head record disagrees with the globals");
    }
  }
  return Nam3File{std::move(m), dsp.name, dsp.split, dsp.fileId, dsp.level};
}

std::vector<std::uint8_t> renameNam3(std::span<const std::uint8_t> bytes, const std::string& name) {
  const Nam3File f = parseNam3(bytes);
  // Both pages are rebuilt, since each holds the name under its CRC. The level survives the round
  // trip because it is already in whole tenths.
  return packNam3(f.model, name, nam3Level(f.level), f.split);
}

// Works from the raw integers, so moving a layer between record types does not alter its weights.
// A valid split can still fail with Nam3Error if a page grows too long.
std::vector<std::uint8_t> resplitNam3(std::span<const std::uint8_t> bytes, std::array<int, 3> split) {
  const Nam3File f = parseNam3(bytes);
  return packNam3(f.model, f.name, nam3Level(f.level), split);
}

}  // namespace nam_a2r
