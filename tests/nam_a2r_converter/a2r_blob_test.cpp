/*
 * Checks the A2R1 blob from both sides: makeBlob turns a QModel into bytes, parseA2r turns bytes
 * into a KModel or throws an A2rParseError. Most tests start from the one-layer tinyModel and
 * change either a model field before writing or a byte after it, then compare the values, the size
 * or the error. The reader checks the length, then the checksum, then the field ranges and the
 * room for the data, so a test that aims at a later check has to renew the checksum with recrc
 * after its change.
 */
#include "nam_a2r_converter/src/a2r_blob.h"

#include <gtest/gtest.h>

#include <functional>

#include "nam_a2r_converter/src/quantize.h"
#include "tests/nam_a2r_converter/converter_fixtures.h"

namespace nam_a2r {
namespace {

// A valid one-layer model of kernel size K, head size `head`.
QModel tinyModel(int K = 2, int head = 2) {
  // These values sit inside the reader's limits: ez 12 is 2 above eh 10, and er 19 is 1 below X
  // 20. Tests that write ez or er bytes count from this eh and X.
  QModel q;
  q.layerCount = 1;
  q.headSize = head;
  q.X = 20;
  q.eh = 10;
  q.ehw = 12;
  q.slope = 655;
  q.rech = {1, -2, 3};
  // Three channels of `head` taps each; the conv below holds 3 x 3 channel pairs of K taps. With
  // the defaults the blob has 68 + 64 + 36 + 12 = 180 bytes.
  q.head.assign(3 * std::size_t(head), 7);
  q.hb = 0.5;
  q.hs = 0.1;
  QLayer l;
  l.K = K;
  l.dilation = 3;
  l.ez = 12;
  l.er = 19;
  l.conv.assign(9 * std::size_t(K), -5);
  l.bias = {1, 2, 3};
  l.mix = {4, 5, 6};
  l.weights1x1.assign(9, 8);
  l.bias1x1 = {9, 10, 11};
  q.layers.push_back(l);
  return q;
}

// Bytes that parse give code 0, which no expected refusal uses, so an accepted blob fails the
// caller's comparison instead of passing unnoticed.
A2rParseError parseErrorOf(const std::vector<std::uint8_t>& bytes) {
  try {
    parseA2r(bytes);
  } catch (const A2rParseError& e) {
    return e;
  }
  return A2rParseError(0, "parsed");
}

// Renews the checksum over bytes 12 up to the total stated in bytes 4 and 5 (low byte first), and
// stores it low byte first in bytes 8 to 11. The stated total must not exceed the size of b, as
// the span is cut to it.
void recrc(std::vector<std::uint8_t>& b) {
  const std::uint32_t crc = crc32(std::span<const std::uint8_t>(b).first(b[4] | (b[5] << 8)), 12);
  for (int i = 0; i < 4; ++i) b[8 + std::size_t(i)] = std::uint8_t(crc >> (8 * i));
}

TEST(A2rBlob, Crc32IsZlibs) {
  const std::string check = "123456789";
  EXPECT_EQ(crc32(std::vector<std::uint8_t>(check.begin(), check.end())), 0xCBF43926u);
  EXPECT_EQ(crc32(std::vector<std::uint8_t>{}), 0u);
  // The offset of 1 skips 0xAA, so the value is the CRC of "a" alone.
  EXPECT_EQ(crc32(std::vector<std::uint8_t>{0xAA, 'a'}, 1), 0xE8B7BE43u) << "from the start offset on";
}

TEST(A2rBlob, SmallModelBlobMatchesTheIndependentReading) {
  const A2Model m = testing::checked(testing::smallModelJson());
  const A2rResult r = convertModel(m, "");
  ASSERT_EQ(r.blob.size(), 300u);  // 68 + (64 + 36) + (64 + 56) + 12
  // The top byte is made unsigned before its shift, so a value of 0x80 or more would not run into
  // the sign bit of an int.
  EXPECT_EQ(r.blob[8] | (r.blob[9] << 8) | (r.blob[10] << 16) | (std::uint32_t(r.blob[11]) << 24), 0x5197CD68u);
  const KModel k = parseA2r(r.blob);
  EXPECT_EQ(k.layerCount, 2);
  EXPECT_EQ(k.X, 28);
  EXPECT_EQ(k.layers[1].conv.front(), 23040);
  // The blob holds the head bias in single precision, so the expected value goes through float
  // first.
  EXPECT_EQ(k.hb, double(float(m.hb)));
}

TEST(A2rBlob, WritesEveryFieldWhereTheReaderFindsIt) {
  const QModel q = tinyModel(3, 1);
  const std::vector<std::uint8_t> b = makeBlob(q, "Twin");
  // The 27 conv weights of 2 bytes take 54 bytes, padded to 56.
  ASSERT_EQ(b.size(), 68u + 64 + 56 + 8) << "a head of 1 tap takes 6 bytes and 2 of padding";
  const KModel k = parseA2r(b);
  EXPECT_EQ(k.name, "Twin");
  EXPECT_EQ(k.headSize, 1);
  EXPECT_EQ(k.eh, 10);
  EXPECT_EQ(k.ehw, 12);
  EXPECT_EQ(k.slope, 655);
  EXPECT_EQ(k.rech, (std::array<std::int32_t, 3>{1, -2, 3}));
  // 0.1 has no exact binary form, so the value read back is that of 0.1f and not the double 0.1.
  EXPECT_EQ(k.hs, double(0.1f));
  const KLayer& l = k.layers.at(0);
  EXPECT_EQ(l.K, 3);
  EXPECT_EQ(l.dilation, 3);
  EXPECT_EQ(l.ez, 12);
  EXPECT_EQ(l.er, 19);
  EXPECT_EQ(l.conv, std::vector<std::int16_t>(27, -5));
  EXPECT_EQ(l.mix, (std::array<std::int32_t, 3>{4, 5, 6}));
  EXPECT_EQ(l.bias1x1, (std::array<std::int32_t, 3>{9, 10, 11}));
  EXPECT_EQ(k.head, std::vector<std::int16_t>(3, 7));
  EXPECT_EQ(makeBlob(tinyModel(2, 16), "").size(), 68u + 64 + 36 + 96) << "a head of 16 taps needs no padding";
}

TEST(A2rBlob, FullShapeBlobIs4448Bytes) {
  const A2Model m = testing::checked(testing::fullModelJson());
  // 4448 is 0x1160, so here the length needs both of its bytes, unlike the 180 of the tiny model.
  EXPECT_EQ(convertModel(m, "Full").blob.size(), 4448u);
}

TEST(A2rBlob, NamesAreCutOnCharacterBoundariesAt24Bytes) {
  const std::string exact(24, 'a');
  EXPECT_EQ(nameBytes(exact).size(), 24u);
  const std::string cut = std::string(23, 'a') + "\xC3\xA9";  // 25 bytes, the last character 2 of them
  // A plain cut at 24 bytes would keep 0xC3 without the byte that completes it, so the whole
  // character goes and 23 bytes remain.
  EXPECT_EQ(nameBytes(cut), std::vector<std::uint8_t>(23, 'a'));
  const std::vector<std::uint8_t> b = makeBlob(tinyModel(), "");
  // The name fills bytes 44 to 67, the end of the header, and the unused part is zero.
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 44, b.begin() + 68), std::vector<std::uint8_t>(24, 0));
  // A name of 24 bytes leaves no zero after it, so the reader has to stop at the field's width.
  EXPECT_EQ(parseA2r(makeBlob(tinyModel(), exact + "b")).name, exact);
}

TEST(A2rBlob, WriterRefusesTheFirstFieldThatDoesNotFitItsWidth) {
  // Each value lies outside its field's width, many by just one: 128 and -129 for a signed byte,
  // 32768 for a 16-bit weight, 1LL << 31 for a 32-bit bias. The word is the field the message must
  // name.
  const std::vector<std::pair<std::function<void(QModel&)>, const char*>> cases = {
      {[](QModel& q) { q.layerCount = 256; }, "layer count"},
      {[](QModel& q) { q.headSize = -1; }, "head size"},
      {[](QModel& q) { q.X = 128; }, "X"},
      {[](QModel& q) { q.eh = -129; }, "eh"},
      {[](QModel& q) { q.ehw = 200; }, "ehw"},
      {[](QModel& q) { q.slope = 2147483648LL; }, "slope"},
      {[](QModel& q) { q.rech[2] = -2147483649LL; }, "rech"},
      {[](QModel& q) { q.layers[0].K = 256; }, "K"},
      {[](QModel& q) { q.layers[0].dilation = 65536; }, "dilation"},
      {[](QModel& q) { q.layers[0].ez = 128; }, "ez"},
      {[](QModel& q) { q.layers[0].er = -129; }, "er"},
      {[](QModel& q) { q.layers[0].bias[1] = 1LL << 31; }, "bias"},
      {[](QModel& q) { q.layers[0].mix[0] = -(1LL << 31) - 1; }, "mix"},
      {[](QModel& q) { q.layers[0].bias1x1[2] = 1LL << 40; }, "1x1 bias"},
      {[](QModel& q) { q.layers[0].weights1x1[8] = 32768; }, "1x1 weight"},
      {[](QModel& q) { q.layers[0].conv[0] = -32769; }, "conv weight"},
      {[](QModel& q) { q.head[5] = 40000; }, "head weight"},
      {[](QModel& q) {
         // Both fields are out of range; X must be the one reported, as it is checked before the
         // head weights.
         q.X = 999;
         q.head[0] = 40000;
       },
       "X"},
  };
  for (const auto& [change, word] : cases) {
    QModel q = tinyModel();
    change(q);
    try {
      makeBlob(q, "");
      ADD_FAILURE() << word << " accepted";
    } catch (const NamRejected& e) {
      EXPECT_EQ(e.code(), "range");
      EXPECT_EQ(e.message(), std::string("This model's weights do not fit the pedal's number format (") + word + ").");
    }
  }
  // The outermost values that still fit, 16-bit and 32-bit, must be written without complaint.
  QModel edge = tinyModel();
  edge.layers[0].conv[0] = -32768;
  edge.layers[0].bias[0] = -2147483648LL;
  edge.slope = 2147483647;
  EXPECT_NO_THROW(makeBlob(edge, ""));
}

TEST(A2rBlob, ReaderRefusesWhatTheEngineCannotRun) {
  const std::vector<std::uint8_t> good = makeBlob(tinyModel(), "");
  const std::size_t total = good.size();
  // Pass fixCrc as false when the change concerns the magic or the length: those checks come
  // before the checksum, and recrc could not run with a total beyond the bytes.
  const auto changed = [&](const std::function<void(std::vector<std::uint8_t>&)>& f, bool fixCrc) {
    std::vector<std::uint8_t> b = good;
    f(b);
    if (fixCrc) recrc(b);
    return b;
  };
  // The codes stand for the stage that refuses: -1 for magic and length, -2 for the checksum, -3
  // for values out of range, -4 for data that runs past the total.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int code;
    const char* message;
  };
  // With 180 bytes, the totals tried are 184 (too long), 178 (not a multiple of 4) and 176, which
  // passes the length checks but covers 4 bytes fewer than the checksum did. A K of 15 is in
  // range, but its 270 bytes of conv weights do not fit. A second layer would find only the 12
  // bytes of the head left.
  const std::vector<Case> cases = {
      {"67 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 67), -1, "not an A2R1 file"},
      {"another magic", changed([](auto& b) { b[3] = '2'; }, false), -1, "not an A2R1 file"},
      {"total below the header", changed([](auto& b) { b[4] = 64; b[5] = 0; }, false), -1, "bad length"},
      {"total beyond the bytes", changed([&](auto& b) { b[4] = std::uint8_t(total + 4); }, false), -1, "bad length"},
      {"total not a multiple of 4", changed([&](auto& b) { b[4] = std::uint8_t(total - 2); }, false), -1,
       "bad length"},
      {"total cut short", changed([&](auto& b) { b[4] = std::uint8_t(total - 4); }, false), -2, "bad checksum"},
      {"no layers", changed([](auto& b) { b[12] = 0; }, true), -3, "layer count or head size out of range"},
      {"25 layers", changed([](auto& b) { b[12] = 25; }, true), -3, "layer count or head size out of range"},
      {"head of 17", changed([](auto& b) { b[13] = 17; }, true), -3, "layer count or head size out of range"},
      {"dilation 0", changed([](auto& b) { b[70] = 0; b[71] = 0; }, true), -3,
       "kernel size or dilation out of range"},
      {"K 16", changed([](auto& b) { b[68] = 16; }, true), -3, "kernel size or dilation out of range"},
      {"ez 31 above eh", changed([](auto& b) { b[72] = std::uint8_t(10 + 31); }, true), -3,
       "layer 0 shifts out of range"},
      {"ez below eh", changed([](auto& b) { b[72] = 9; }, true), -3, "layer 0 shifts out of range"},
      {"er 31 above X", changed([](auto& b) { b[73] = 51; }, true), -3, "layer 0 shifts out of range"},
      {"two layers in the room of one", changed([](auto& b) { b[12] = 2; }, true), -4, "truncated"},
      {"a kernel beyond the end", changed([](auto& b) { b[68] = 15; }, true), -4, "truncated"},
      {"no room for the head",
       changed([&](auto& b) { b[4] = std::uint8_t(total - 4); b.resize(total - 4); }, true), -4, "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const A2rParseError e = parseErrorOf(c.bytes);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.message(), c.message);
    EXPECT_EQ(std::string(e.what()), "A2rParseError(" + std::to_string(e.code()) + "): " + e.message());
  }
}

TEST(A2rBlob, ReaderAcceptsTheEdgesAndIgnoresWhatFollowsTheBlob) {
  std::vector<std::uint8_t> b = makeBlob(tinyModel(), "");
  b[72] = 10;  // ez = eh
  recrc(b);
  EXPECT_NO_THROW(parseA2r(b));
  // The buffer is now 185 bytes long, which is no multiple of 4; the length rules apply to the
  // stated total.
  b.insert(b.end(), {1, 2, 3, 4, 5});
  EXPECT_NO_THROW(parseA2r(b)) << "extra bytes are outside the checksum";
  // Starts at 12, the first byte under the checksum, and stops before the five extra bytes. The
  // code must be -2 even where the flipped bit puts a field out of range, as the checksum is
  // compared first.
  for (std::size_t i = 12; i < b.size() - 5; ++i) {
    std::vector<std::uint8_t> c = b;
    c[i] ^= 0x40;
    EXPECT_EQ(parseErrorOf(c).code(), -2) << i;
  }
  std::vector<std::uint8_t> c = b;
  // The flip turns the length 180 (0xB4) into 176, which passes the length checks and leaves the
  // checksum to fail; the test would take a length error too.
  c[4] ^= 0x04;
  EXPECT_TRUE(parseErrorOf(c).code() == -1 || parseErrorOf(c).code() == -2);
}

TEST(A2rBlob, KernelSize16IsWrittenButTheConversionRefusesIt) {
  // 16 fits the byte that holds K, so the writer takes it, while the reader stops at 15.
  QModel q = tinyModel(16);
  const std::vector<std::uint8_t> b = makeBlob(q, "");
  EXPECT_EQ(parseErrorOf(b).code(), -3);

  // A network of that shape (made here, as the file check refuses it first) is refused by the
  // read-back of the conversion.
  A2Model m = testing::checked(testing::smallModelJson());
  m.layers[1].K = 16;
  // The weights have to grow with K, 9 for each tap.
  m.layers[1].conv.assign(9 * 16, 0.125);
  try {
    convertModel(m, "");
    ADD_FAILURE() << "converted";
  } catch (const NamRejected& e) {
    // The reader's -3 comes out as a NamRejected with the code "kernel" and the reader's own
    // message in the brackets.
    EXPECT_EQ(e.code(), "kernel");
    EXPECT_EQ(e.message(), "The pedal could not run this model (kernel size or dilation out of range).");
  }
}

}  // namespace
}  // namespace nam_a2r
