/*
 * Checks the NAM3 file format: 8192 bytes in two pages of 4096, page 0 with the DSP's layers and
 * page 1 with the MCU's, both repeating the same globals, name and split. The full test model is
 * converted and packed once, and the tests work on copies of that file. Damage goes in through a
 * helper that renews the page CRC unless told not to, so that a change reaches the check it is
 * meant for. Refusals are compared as exact message text, first for a single page, then for the
 * whole file, where the pages are also compared with each other.
 */
#include "nam_a2r_converter/src/nam3_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "nam_a2r_converter/src/a2r_blob.h"
#include "nam_a2r_converter/src/byte_io.h"
#include "tests/nam_a2r_converter/converter_fixtures.h"

namespace nam_a2r {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Converted on first use and then shared by the tests, so it is returned const; a test that needs
// a variant changes a copy.
const QModel& fullModel() {
  static const QModel q = convertModel(testing::checked(testing::fullModelJson()), "").qmodel;
  return q;
}

// The literal byte positions in the tests below rest on this file: with the conversion split,
// layers 0 to 10 are on the MCU page and 11 to 22 on the DSP page.
const Bytes& fullFile() {
  static const Bytes b = packNam3(fullModel(), "Full", 9.75, kConversionSplit);
  return b;
}

// Returns the message of the Nam3Error that f throws, or "accepted" when it throws nothing. An
// exception of another type passes through and fails the test.
std::string nam3ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Nam3Error& e) {
    EXPECT_EQ(std::string(e.what()), "Nam3Error: " + e.message());
    return e.message();
  }
  return "accepted";
}

// Changes page `page` of a copy of the file and writes its CRC again.
Bytes withPage(int page, const std::function<void(Bytes&)>& change, bool fixCrc = true) {
  Bytes file = fullFile();
  // Offsets inside `change` count from the start of the page. It has to leave p at 4096 bytes,
  // because the copy back writes as many bytes as p holds.
  Bytes p(file.begin() + page * 4096, file.begin() + (page + 1) * 4096);
  change(p);
  if (fixCrc) {
    // The used length is read after the change, so a test that lengthens or shortens the page gets
    // a CRC over the new length.
    const std::size_t used = u16At(p, 6);
    putU32(p, 8, crc32(std::span<const std::uint8_t>(p).first(used), 12));
  }
  std::copy(p.begin(), p.end(), file.begin() + page * 4096);
  return file;
}

TEST(Nam3File, FullShapePacksIntoPagesOfTheStatedSizesAndReadsBack) {
  const Bytes& b = fullFile();
  ASSERT_EQ(b.size(), 8192u);
  const Nam3Page dsp = parseNam3Page(std::span<const std::uint8_t>(b).first(4096), 0);
  const Nam3Page mcu = parseNam3Page(std::span<const std::uint8_t>(b).subspan(4096), 1);
  EXPECT_EQ(u16At(b, 6), 3896u);
  // Byte 21 holds the record count less one: 12 layer records and the head make 13 here, 11 and
  // the head make 12 on the MCU page.
  EXPECT_EQ(b[21] + 1, 13);
  EXPECT_EQ(u16At(b, 4096 + 6), 2092u);
  EXPECT_EQ(b[4096 + 21] + 1, 12);
  EXPECT_EQ(dsp.layers.size(), 12u);  // 11..22
  EXPECT_EQ(mcu.layers.size(), 11u);  // 0..10
  // Layer 14 is the first one stored as floats and 13 the last integer layer before it, so the
  // three record types all appear: 0 on the MCU page, 1 and 2 on the DSP page.
  EXPECT_EQ(dsp.layers.at(14).type, 2);
  EXPECT_EQ(dsp.layers.at(13).type, 1);
  EXPECT_EQ(mcu.layers.at(0).type, 0);
  EXPECT_EQ(dsp.shapeId, kA2LiteShapeId);
  EXPECT_EQ(b[4095], 0xFF) << "the rest of the page is 0xFF";
  EXPECT_EQ(b[3896], 0xFF);
  // Record sizes: MCU page = 96 + 9 x 172 (K 6) + 2 x 172 + 104 head.
  EXPECT_EQ(96 + 11 * 172 + 104, 2092);
  // DSP page = 96 + 6 x 172 + 660 + 660 + 4 x 336 + 104.
  EXPECT_EQ(96 + 6 * 172 + 2 * 660 + 4 * 336 + 104, 3896);

  const Nam3File f = parseNam3(b);
  EXPECT_EQ(f.model, fullModel());
  EXPECT_EQ(f.name, "Full");
  EXPECT_EQ(f.split, kConversionSplit);
  EXPECT_EQ(f.level, 98) << "9.75 dBu: 97.5 tenths, to the even 98";
  EXPECT_EQ(f.fileId, nam3ContentId(fullModel()));
  EXPECT_EQ(f.fileId, 0xAEF041A0u) << "the blob CRC of tools/nam_test_data/reference_model.py";
}

TEST(Nam3File, FileIdFollowsTheContentNotTheNameSplitOrLevel) {
  const std::uint32_t id = parseNam3(fullFile()).fileId;
  EXPECT_EQ(parseNam3(packNam3(fullModel(), "Another", std::nullopt, kConversionSplit)).fileId, id);
  const Bytes renamed = renameNam3(fullFile(), "Renamed");
  EXPECT_EQ(parseNam3(renamed).fileId, id);
  EXPECT_EQ(parseNam3(renamed).name, "Renamed");
  EXPECT_EQ(parseNam3(renamed).level, 98);
  // Raising the first boundary from 11 to 12 moves layer 11 from the DSP page to the MCU page,
  // which stores it as another record type; the model read back must still be equal.
  const Bytes resplit = resplitNam3(fullFile(), {12, 14, 20});
  EXPECT_EQ(parseNam3(resplit).fileId, id);
  EXPECT_EQ(parseNam3(resplit).split, (std::array<int, 3>{12, 14, 20}));
  EXPECT_EQ(parseNam3(resplit).model, fullModel());
}

TEST(Nam3File, NamesAreCutAt30BytesOnCharacterBoundaries) {
  const std::string thirty(30, 'n');
  EXPECT_EQ(nam3NameField(thirty).size(), 30u);
  EXPECT_EQ(parseNam3(packNam3(fullModel(), thirty + "x", std::nullopt, kConversionSplit)).name, thirty);
  // 29 + 3 = 32 bytes: a plain cut at 30 would keep one byte of the last character, so the whole
  // character goes and 29 bytes stay.
  const std::string split = std::string(29, 'n') + "\xE2\x82\xAC";  // a 3-byte character across the cut
  EXPECT_EQ(nam3NameField(split), Bytes(29, 'n'));
  const Bytes b = packNam3(fullModel(), thirty, std::nullopt, kConversionSplit);
  // The name field starts at byte 64, so 30 name bytes end at byte 93 and leave 94 and 95.
  EXPECT_EQ(b[94], 0);
  EXPECT_EQ(b[95], 0) << "at least two zero bytes end the name field";
  // Malformed UTF-8 in a stored name reads with replacement characters.
  const Bytes bad = withPage(0, [](Bytes& p) { p[64] = 0xC3; p[65] = 'A'; });
  // The same damage goes into both pages, because pages whose names differ are refused.
  const Bytes badBoth = withPage(1, [](Bytes& p) { p[64] = 0xC3; p[65] = 'A'; });
  Bytes both = bad;
  std::copy(badBoth.begin() + 4096, badBoth.end(), both.begin() + 4096);
  // 0xC3 starts a two-byte character that 'A' cannot continue, so it alone becomes U+FFFD (EF BF
  // BD) and the A stays. The literal is in two pieces because A is a hex digit and would otherwise
  // join the \xBD escape.
  EXPECT_EQ(parseNam3(both).name, "\xEF\xBF\xBD" "All");
}

TEST(Nam3File, InputLevelFieldRoundsHalfToEvenAndKeeps32767ForNone) {
  const std::vector<std::pair<std::optional<double>, int>> cases = {
      {1.25, 12}, {1.75, 18}, {-1.25, -12}, {3276.7, 32766}, {1e9, 32766}, {-3276.8, -32768}, {-1e9, -32768},
      {std::nullopt, 0x7FFF}};
  // 1.25 is 12.5 tenths and goes to 12, 1.75 is 17.5 and goes to 18. 3276.7 would be 32767, the
  // mark for no level, so the top is clamped to 32766.
  for (const auto& [level, field] : cases) EXPECT_EQ(nam3LevelField(level), field);
  EXPECT_EQ(nam3Level(0x7FFF), std::nullopt);
  EXPECT_EQ(nam3Level(-12), -1.2);
  EXPECT_EQ(parseNam3(packNam3(fullModel(), "x", std::nullopt, kConversionSplit)).level, 0x7FFF);
}

TEST(Nam3File, PackingRefusesOtherShapesLongPagesAndBadSplits) {
  QModel small = convertModel(testing::checked(testing::smallModelJson()), "").qmodel;
  // The split {1, 1, 1} would be refused as well, so this also pins that the shape is checked
  // before the split.
  EXPECT_EQ(nam3ErrorOf([&] { packNam3(small, "x", std::nullopt, {1, 1, 1}); }),
            "not the A2-Lite shape the NAM Qor runs");
  QModel otherDilation = fullModel();
  otherDilation.layers[3].dilation = 18;
  EXPECT_EQ(nam3ErrorOf([&] { packNam3(otherDilation, "x", std::nullopt, kConversionSplit); }),
            "not the A2-Lite shape the NAM Qor runs");
  // The boundaries are the first DSP layer, the first float layer and the first integer layer
  // after the floats. For {8, 14, 18}: 96 + 11 x 172 (layers 8 to 13 and 18 to 22) + 2 x 660 + 2 x
  // 336 (14 to 17) + 104 = 4084.
  EXPECT_EQ(nam3ErrorOf([&] { packNam3(fullModel(), "x", std::nullopt, {8, 14, 18}); }),
            "page 0 too long: 4084 > 4080");
  EXPECT_EQ(nam3ErrorOf([&] { packNam3(fullModel(), "x", std::nullopt, {8, 13, 17}); }),
            "page 0 too long: 4084 > 4080");
  for (const std::array<int, 3>& split :
       {std::array<int, 3>{0, 14, 20}, {5, 4, 20}, {5, 9, 9}, {5, 9, 23}}) {
    // A bad split is no Nam3Error, so nam3ErrorOf would not catch it. The cases are a first
    // boundary of 0, a second below the first, a third equal to the second, and a third equal to
    // the layer count 23.
    try {
      packNam3(fullModel(), "x", std::nullopt, split);
      ADD_FAILURE() << "packed";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "bad split [" + std::to_string(split[0]) + ", " + std::to_string(split[1]) +
                                           ", " + std::to_string(split[2]) + "]");
    }
  }
  EXPECT_EQ(parseNam3(packNam3(fullModel(), "x", std::nullopt, {11, 12, 13})).split,
            (std::array<int, 3>{11, 12, 13}));
}

TEST(Nam3File, PageReaderRefusesEachDamageWithItsMessage) {
  struct Case {
    const char* what;
    Bytes page;
    std::optional<int> kind;
    const char* message;
  };
  const auto page = [](int which, const std::function<void(Bytes&)>& change, bool fixCrc = true) {
    Bytes f = withPage(which, change, fixCrc);
    return Bytes(f.begin() + which * 4096, f.begin() + (which + 1) * 4096);
  };
  // In a record, byte 0 is K, byte 1 the type and byte 6 the layer index. The wrong used lengths
  // keep the old CRC and must still be refused for the length, so that check comes first. K 15 in
  // the last MCU layer needs 64 + 15 x 18 = 334 bytes where 276 are left.
  const std::vector<Case> cases = {
      {"95 bytes", Bytes(fullFile().begin(), fullFile().begin() + 95), std::nullopt, "no NAM3 magic"},
      {"another magic", page(0, [](Bytes& p) { p[0] = 'M'; }), std::nullopt, "no NAM3 magic"},
      {"version 2", page(0, [](Bytes& p) { p[5] = 2; }), std::nullopt, "format version 2"},
      {"an MCU page asked as DSP", page(1, [](Bytes&) {}), 0, "page kind 1, expected 0"},
      {"used 92", page(0, [](Bytes& p) { putU16(p, 6, 92); }, false), std::nullopt, "bad used length"},
      {"used 4084", page(0, [](Bytes& p) { putU16(p, 6, 4084); }, false), std::nullopt, "bad used length"},
      {"used 3898", page(0, [](Bytes& p) { putU16(p, 6, 3898); }, false), std::nullopt, "bad used length"},
      {"used beyond the bytes", Bytes(fullFile().begin(), fullFile().begin() + 3892), std::nullopt,
       "bad used length"},
      {"one bit off", page(0, [](Bytes& p) { p[200] ^= 1; }, false), std::nullopt, "bad page CRC"},
      {"one record more", page(0, [](Bytes& p) { p[21] += 1; }), std::nullopt, "truncated"},
      {"a record of type 4", page(0, [](Bytes& p) { p[97] = 4; }), std::nullopt, "bad record"},
      {"a layer of K 0", page(0, [](Bytes& p) { p[96] = 0; }), std::nullopt, "bad record"},
      {"a layer of K 16", page(1, [](Bytes& p) { p[96] = 16; }), std::nullopt, "bad record"},
      {"a layer record past the end", page(1, [](Bytes& p) { p[96 + 10 * 172] = 15; }), std::nullopt,
       "truncated record"},
      {"a layer index past the count", page(1, [](Bytes& p) { p[96 + 6] = 23; }), std::nullopt, "bad layer index"},
      {"a layer twice", page(1, [](Bytes& p) { p[96 + 172 + 6] = 0; }), std::nullopt, "bad layer index"},
      {"one record fewer", page(1, [](Bytes& p) { p[21] -= 1; }), std::nullopt, "records do not fill the page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nam3ErrorOf([&] { parseNam3Page(c.page, c.kind); }), c.message);
  }
  // A page with used length 4080 is accepted: the DSP page of the split that fills it exactly.
  const Bytes full = packNam3(fullModel(), "x", std::nullopt, {9, 15, 21});
  // 96 + 7 x 172 (layers 9 to 13, 21 and 22) + 336 (14 as integers) + 660 (15) + 5 x 336 (16 to
  // 20) + 104 = 4080.
  EXPECT_EQ(u16At(full, 6), 4080u);
  EXPECT_NO_THROW(parseNam3(full));
}

TEST(Nam3File, FileReaderRefusesPagesThatDisagreeOrMissLayers) {
  const std::vector<std::tuple<const char*, Bytes, const char*>> cases = {
      {"8191 bytes", Bytes(fullFile().begin(), fullFile().end() - 1), "NAM3 file must be 8192 bytes"},
      {"the pages swapped", [] {
         Bytes f = fullFile();
         std::rotate(f.begin(), f.begin() + 4096, f.end());
         return f;
       }(), "page kind 1, expected 0"},
      {"file ids", withPage(1, [](Bytes& p) { p[12] ^= 1; }), "pages disagree on fid"},
      {"head sizes", withPage(1, [](Bytes& p) { p[17] = 15; }), "pages disagree on kh"},
      {"splits", withPage(1, [](Bytes& p) { p[20] = 21; }), "pages disagree on split"},
      {"X", withPage(1, [](Bytes& p) { p[32] += 1; }), "pages disagree on X"},
      {"slope", withPage(1, [](Bytes& p) { p[36] += 1; }), "pages disagree on slope"},
      {"rech", withPage(1, [](Bytes& p) { p[44] += 1; }), "pages disagree on rech"},
      {"hs", withPage(1, [](Bytes& p) { p[56] += 1; }), "pages disagree on hs"},
      {"a NaN hb on both", [] {
         // Both pages hold the same bits, yet a NaN never equals itself, so the comparison as
         // floats fails and a NaN cannot get in by being on both pages.
         Bytes f = withPage(0, [](Bytes& p) { putU32(p, 52, 0x7FC00000); });
         Bytes g = withPage(1, [](Bytes& p) { putU32(p, 52, 0x7FC00000); });
         std::copy(g.begin() + 4096, g.end(), f.begin() + 4096);
         return f;
       }(), "pages disagree on hb"},
      {"names", withPage(1, [](Bytes& p) { p[64] = 'X'; }), "pages disagree on name"},
      {"a layer on both pages", withPage(1, [](Bytes& p) { p[96 + 6] = 11; }), "layers missing or doubled"},
      {"the MCU head missing", withPage(1, [](Bytes& p) {
         // Count and used length go down together, so the page is well formed by itself and the
         // refusal comes from the check of the whole file.
         p[21] -= 1;
         putU16(p, 6, 2092 - 104);
       }), "head record missing or different"},
      {"head weights differ", withPage(1, [](Bytes& p) { p[2092 - 96 + 8] ^= 1; }),
       "head record missing or different"},
      {"a conv weight changed on both sides of the id", withPage(1, [](Bytes& p) { p[96 + 64] ^= 1; }),
       "file id does not match the content"},
      {"a head record's eh", [] {
         Bytes f = withPage(1, [](Bytes& p) { p[2092 - 104 + 4] += 1; });
         return f;
       }(), "head record disagrees with the globals"},
      {"a float weight that is no int16 image", withPage(0, [](Bytes& p) {
         // The first float record (layer 14) follows six integer records.
         const std::size_t conv = 96 + 3 * 172 + 48;
         // The position is 96 + 3 x 172 + 48 = 660: past the records of layers 11, 12 and 13 and
         // 48 bytes into that of layer 14.
         putU32(p, conv, std::bit_cast<std::uint32_t>(std::bit_cast<float>(u32At(p, conv)) * 1.5f + 1e-3f));
       }), "float weight is not an int16 image"},
      {"a float bias that is not its int32 copy", withPage(0, [](Bytes& p) {
         // The 15 taps take 9 weights of 4 bytes each, 36 x 15 = 540 bytes, and the bias follows
         // them. Flipping its lowest bit is enough to part it from the int32 copy.
         const std::size_t bias = 96 + 3 * 172 + 48 + 36 * 15;
         putU32(p, bias, u32At(p, bias) ^ 1);
       }), "float bias / mix does not match its int32 copy"},
  };
  for (const auto& [what, bytes, message] : cases) {
    SCOPED_TRACE(what);
    const Bytes& input = bytes;  // clang 14 cannot capture a structured binding
    EXPECT_EQ(nam3ErrorOf([&] { parseNam3(input); }), message);
  }
}

TEST(Nam3File, ReaderAcceptsWhatTheFormatLeavesOpen) {
  // The pages may differ in the input level; the DSP page's counts.
  const Bytes levels = withPage(1, [](Bytes& p) { putU16(p, 60, 5); });
  // Page 1 now says 5; the level returned is the one of page 0.
  EXPECT_EQ(parseNam3(levels).level, 98);
  // A page with two head records uses the second.
  const Bytes twiceFile = withPage(1, [](Bytes& p) {
    Bytes head(p.begin() + 2092 - 104, p.begin() + 2092);
    head[8] ^= 1;
    p.insert(p.begin() + 2092, head.begin(), head.end());
    // Cuts 104 bytes of filler off the end, so that the page is 4096 bytes again after the
    // insertion.
    p.resize(4096);
    p[21] += 1;
    putU16(p, 6, 2092 + 104);
  });
  const Nam3Page twice = parseNam3Page(std::span<const std::uint8_t>(twiceFile).subspan(4096), 1);
  EXPECT_NE(twice.head->head.front(), fullModel().head.front());
  // The split is compared between the pages, not against where the records are.
  const Bytes moved = [] {
    // Byte 18 is the first boundary. It now says 2 on both pages while the DSP page still begins
    // with layer 11.
    Bytes f = withPage(0, [](Bytes& p) { p[18] = 2; });
    Bytes g = withPage(1, [](Bytes& p) { p[18] = 2; });
    std::copy(g.begin() + 4096, g.end(), f.begin() + 4096);
    return f;
  }();
  EXPECT_EQ(parseNam3(moved).split, (std::array<int, 3>{2, 14, 20}));
}

TEST(Nam3File, ABiasBelowInt32AfterItsOffsetIsAFileIdMismatchNotARangeRefusal) {
  // A DSP integer record (layer 11) whose stored bias lies less than the offset above -2^31.
  const Bytes b = withPage(0, [](Bytes& p) { putU32(p, 96 + 8, 0x80000001u); });
  EXPECT_EQ(nam3ErrorOf([&] { parseNam3(b); }), "file id does not match the content");
}

TEST(Nam3File, ShapeIdIsTheCrcOfKernelSizesAndDilations) {
  EXPECT_EQ(nam3ShapeId(fullModel()), 0x77D72AB3u);
  // In both cases the first number is half of 3 x K, rounded up: 18 / 2 = 9 and 45 / 2 = 22.5, so
  // 23.
  EXPECT_EQ(nam3TruncOffsets(6), (std::pair<int, int>{9, 1}));
  EXPECT_EQ(nam3TruncOffsets(15), (std::pair<int, int>{23, 1}));
}

}  // namespace
}  // namespace nam_a2r
