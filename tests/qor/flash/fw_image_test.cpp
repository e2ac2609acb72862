/*
 * Tests the firmware file parser on images made by a builder whose fields can be overridden one at
 * a time. A good file has a 56-byte header, a table of 16 bytes per section and then the section
 * data; the parser checks it in a fixed order and throws with the message of the first fault.
 * Tests therefore start from a good two-section image, spoil or rearrange it, and compare either
 * the parsed sections or the refusal text.
 */
#include "zumbralo/qor/flash/fw_image.h"

#include <functional>

#include <gtest/gtest.h>

#include "zumbralo/protocol/crc.h"

#include "tests/qor/flash/fw_test_image.h"

namespace zumbralo {
namespace {

using test_support::buildFwImage;
using test_support::FwTestImage;
using test_support::FwTestSection;
using test_support::fwPattern;

// Built, this is 56 + 2 * 16 + 40 + 7 = 135 bytes; the offsets and faults in the tests below are
// worked out from these sizes.
FwTestImage twoSections() {
  return FwTestImage{.modelName = "Ember Crate",
                     .sections = {FwTestSection{.type = 'b', .data = fwPattern(40, 1)},
                                  FwTestSection{.type = 'g', .data = fwPattern(7, 2)}}};
}

using Edit = std::function<void(FwTestImage&, Bytes&)>;

// An edit of the built file, skipped while the builder's fields are edited (no bytes yet).
Edit fileEdit(std::function<void(Bytes&)> edit) {
  return [edit](FwTestImage&, Bytes& file) {
    if (!file.empty()) edit(file);
  };
}

// An accepted file gives "parsed", so a fault that slips through shows up as a plain text
// mismatch. Exceptions of other types are not caught.
std::string refusalOf(const Bytes& file) {
  try {
    FwImage::parse(file);
  } catch (const FwImageException& e) {
    return e.message();
  }
  return "parsed";
}

TEST(FwImage, ParsesSectionsIntoTheFileAndKeepsItsBytes) {
  const Bytes file = buildFwImage(twoSections());
  const FwImage image = FwImage::parse(file);
  EXPECT_EQ(image.bytes, file);
  EXPECT_EQ(image.modelName, "Ember Crate");
  EXPECT_EQ(image.family, DeviceModel::emberCrate);
  ASSERT_EQ(image.sections.size(), 2u);
  // Offset 0 in the first entry: the section starts right after the table of two entries.
  EXPECT_EQ(image.sections[0], (FwSection{'b', 56 + 32, 40}));
  // Table offsets count from the end of the table, but parsed ones count from the start of the
  // file: 40 becomes 56 + 32 + 40 = 128.
  EXPECT_EQ(image.sections[1], (FwSection{'g', 56 + 32 + 40, 7}));
  EXPECT_EQ(image.sections[1].letter(), "g");
  const auto data = image.sectionBytes(image.sections[1]);
  EXPECT_EQ(Bytes(data.begin(), data.end()), fwPattern(7, 2));
}

TEST(FwImage, SectionsMayOverlapAndLieInAnyOrder) {
  FwTestImage spec = twoSections();
  spec.sections[0].offset = 40;  // the second section's bytes…
  spec.sections[0].length = 7;
  // A section's CRC must fit the bytes its entry points at, so moving an entry means giving it the
  // CRC of its new bytes.
  spec.sections[0].crc = Crc16Modbus::ofBytes(fwPattern(7, 2));
  spec.sections[1].offset = 0;   // …and the first one's start
  const Bytes first = fwPattern(40, 1);
  spec.sections[1].crc = Crc16Modbus::ofBytes(std::span<const std::uint8_t>(first).first(7));
  const FwImage image = FwImage::parse(buildFwImage(spec));
  EXPECT_EQ(image.sections[0].offset, 56u + 32 + 40);
  EXPECT_EQ(image.sections[1].offset, 56u + 32);
}

TEST(FwImage, FamilyOfModelName) {
  // Case and outer blanks are ignored, but the inner space counts and nothing may follow the name.
  const struct {
    const char* name;
    DeviceModel family;
  } cases[] = {
      {"Cinder Vane", DeviceModel::cinderVane}, {"  EMBER crate \t", DeviceModel::emberCrate},
      {"torvane 2", DeviceModel::torvane2},     {"Torvane 2 Pro", DeviceModel::unknown},
      {"Torvane2", DeviceModel::unknown},       {"", DeviceModel::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(fwFamilyOfModel(c.name), c.family) << c.name;
}

TEST(FwImage, ModelNameOfSixteenBytesWithoutEndIsTakenWhole) {
  FwTestImage spec = twoSections();
  // The stored name keeps its blanks, although the family is found without them.
  spec.modelName = "   ember crate  ";  // 16 bytes, no 0
  const FwImage image = FwImage::parse(buildFwImage(spec));
  EXPECT_EQ(image.modelName, "   ember crate  ");
  EXPECT_EQ(image.family, DeviceModel::emberCrate);
  // Also exactly 16 bytes, so the message shows whether the name was cut short or read beyond its
  // field.
  spec.modelName = "Ember Crate MkII";
  EXPECT_EQ(refusalOf(buildFwImage(spec)), "unknown model \"Ember Crate MkII\"");
}

// Each case spoils one thing of a good file; the first check that fails names it.
TEST(FwImage, RefusesEachFaultWithItsMessageInOrder) {
  // Some limits in numbers: 16 table entries would need 56 + 256 = 312 bytes, more than the 135 in
  // the file. Section g starts at 128, so a length of 8 ends at 136, one byte too far. An offset
  // of 0xFFFFFFFF must be refused too, which 32-bit sums could miss by wrapping round to a small
  // position.
  const struct {
    const char* what;
    Edit edit;
    std::string message;
  } cases[] = {
      {"another magic", fileEdit([](Bytes& f) { f[3] = 'X'; }), "not a firmware file (no HTFW header)"},
      {"55 bytes with the magic", fileEdit([](Bytes& f) { f.resize(55); }),
       "not a firmware file (no HTFW header)"},
      {"size field one more, on a damaged file",
       [](FwTestImage& s, Bytes&) {
         // Header and one table entry take 72 bytes, so the file comes to exactly 1000. The type,
         // model name and file checksum are wrong as well, which proves that the size is checked
         // before them.
         s.sections = {FwTestSection{.type = 'a', .data = fwPattern(1000 - 72, 3)}};
         s.declaredSize = 1001;
         s.modelName = "nobody";
         s.fileCrc = false;
       },
       "wrong file size (1001 declared, 1000 read): truncated?"},
      {"unknown model", [](FwTestImage& s, Bytes&) { s.modelName = "Ember Crate 2"; },
       "unknown model \"Ember Crate 2\""},
      {"packed image", [](FwTestImage& s, Bytes&) { s.packed = 1; }, "packed (compressed) images are not supported"},
      {"reserved byte", [](FwTestImage& s, Bytes&) { s.reserved = 1; }, "bad section count"},
      {"no sections", [](FwTestImage& s, Bytes&) { s.sectionCount = 0; }, "bad section count"},
      {"17 sections",
       [](FwTestImage& s, Bytes&) { s.sections.assign(17, FwTestSection{.type = 'c', .data = fwPattern(3, 4)}); },
       "bad section count"},
      {"table past the end", [](FwTestImage& s, Bytes&) { s.sectionCount = 16; }, "section table outside the file"},
      {"payload length, with the checksum right", [](FwTestImage& s, Bytes&) { s.payloadLength = 46; },
       "wrong payload length"},
      {"a byte from offset 6 changed", fileEdit([](Bytes& f) { f[6] ^= 1; }),
       "file checksum mismatch (damaged file)"},
      {"a payload byte changed", fileEdit([](Bytes& f) { f.back() ^= 0x80; }),
       "file checksum mismatch (damaged file)"},
      {"packed section", [](FwTestImage& s, Bytes&) { s.sections[1].packed = 2; }, "section 2 is packed"},
      {"unknown type", [](FwTestImage& s, Bytes&) { s.sections[0].type = 0x68; }, "section 1: unknown type 0x68"},
      {"empty section", [](FwTestImage& s, Bytes&) { s.sections[0].length = 0; }, "section b outside the file"},
      {"one byte past the file", [](FwTestImage& s, Bytes&) { s.sections[1].length = 8; },
       "section g outside the file"},
      {"offset that would wrap in 32 bits", [](FwTestImage& s, Bytes&) { s.sections[1].offset = 0xFFFFFFFF; },
       "section g outside the file"},
      {"section checksum", [](FwTestImage& s, Bytes&) { s.sections[1].crc = 0x1234; },
       "section g checksum mismatch (damaged file)"},
  };
  for (const auto& c : cases) {
    FwTestImage spec = twoSections();
    Bytes none;
    // Field edits count in this first call, so the builder can work out the file checksum over
    // them and a later check gets to refuse the file. Byte edits act only in the second call,
    // after the checksum is written, and so leave it stale.
    c.edit(spec, none);  // the builder's fields first, then the built file's bytes
    Bytes file = buildFwImage(spec);
    c.edit(spec, file);
    EXPECT_EQ(refusalOf(file), c.message) << c.what;
  }
}

TEST(FwImage, ThirdEntryOfUnknownTypeIsNamedByItsPlace) {
  FwTestImage spec = twoSections();
  // 0x61 is 'a', just below the first known type 'b'. The message counts entries from 1.
  spec.sections.push_back(FwTestSection{.type = 0x61, .data = fwPattern(5, 9)});
  EXPECT_EQ(refusalOf(buildFwImage(spec)), "section 3: unknown type 0x61");
  // The type is printed in hex without padding, as 0x5 and not 0x05.
  spec.sections[2].type = 0x05;
  EXPECT_EQ(refusalOf(buildFwImage(spec)), "section 3: unknown type 0x5");
}

TEST(FwImage, SixteenSectionsOfEveryTypeParse) {
  FwTestImage spec;
  spec.modelName = "Cinder Vane";
  // 16 is the largest count accepted, as 17 is refused above. The types run through 'b' to 'g'
  // again and again, with lengths from 1 to 46 bytes, so repeated types are allowed.
  for (int i = 0; i < 16; ++i) {
    spec.sections.push_back(FwTestSection{.type = static_cast<std::uint8_t>('b' + i % 6),
                                          .data = fwPattern(1 + i * 3, static_cast<std::uint32_t>(i))});
  }
  const FwImage image = FwImage::parse(buildFwImage(spec));
  ASSERT_EQ(image.sections.size(), 16u);
  EXPECT_EQ(image.sections[15].letter(), "e");  // 15 mod 6 = 3
  EXPECT_EQ(image.family, DeviceModel::cinderVane);
}

}  // namespace
}  // namespace zumbralo
