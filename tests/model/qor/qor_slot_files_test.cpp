// Reading the files a Qor user slot is filled from: which extension goes to which kind, the raw
// IR's size and range, the WAV path, the clone file and the model's text.
#include "zumbralo/model/qor/qor_slot_files.h"

#include <cstring>

#include <gtest/gtest.h>

#include "tests/model/wav_fixtures.h"
#include "zumbralo/model/nam_support.h"

namespace zumbralo {
namespace {

// Gives the error's message, or "accepted" if the file was read, so a missing error shows up as a
// plain text difference. Other exception types are not caught and fail the test.
std::string formatErrorOf(QorKind kind, const QorPicked& picked) {
  try {
    (void)qorReadSlotFile(kind, picked);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "accepted";
}

// 512 taps of 4 bytes make the 2048 bytes of a raw IR. The first two taps are set and the rest
// stay zero.
Bytes rawIr(std::int32_t first, std::int32_t second) {
  Bytes bytes(2048, 0);
  std::memcpy(bytes.data(), &first, 4);
  std::memcpy(bytes.data() + 4, &second, 4);
  return bytes;
}

// Copied out byte by byte, since a byte buffer must not simply be read as 32-bit integers. Tap i
// starts at byte 4 * i.
std::int32_t tapAt(const Bytes& payload, int i) {
  std::int32_t tap;
  std::memcpy(&tap, payload.data() + 4 * i, 4);
  return tap;
}

// A small but complete profile: both arrays get their full tap count, and the four gains differ so
// that a mix-up would change the encoded bytes.
CloProfile profile() {
  CloProfile p;
  p.gains = {0.5, 1.25, -2, 3};
  p.arrayA.assign(CloProfile::kArrayATaps, 0.01f);
  p.arrayB.assign(CloProfile::kArrayBTaps, -0.001f);
  return p;
}

TEST(QorSlotFiles, ExtensionAndStemOfAName) {
  struct Case {
    const char* name;
    const char* extension;
    const char* stem;
  };
  // The last dot decides, so "a.b.nam" keeps "a.b" as its stem. A dot at the very start belongs to
  // the name and gives no extension, while one at the end is dropped from the stem.
  for (const Case c : {Case{"Room.WAV", "wav", "Room"}, Case{"a.b.nam", "nam", "a.b"}, Case{".wav", "", ".wav"},
                       Case{"noext", "", "noext"}, Case{"trail.", "", "trail"}}) {
    SCOPED_TRACE(c.name);
    const QorPicked picked{c.name, {}};
    EXPECT_EQ(picked.extension(), c.extension);
    EXPECT_EQ(picked.stem(), c.stem);
  }
  EXPECT_EQ(qorSlotTitle(QorKind::ir, 3), "User IR 3");
  EXPECT_EQ(qorSlotTitle(QorKind::clone, 10), "User Profile 10");
}

TEST(QorSlotFiles, EachKindTakesOnlyItsOwnFiles) {
  // Filler that is no valid file of any kind. The errors still speak of the type, so the name is
  // judged before the content is looked at.
  const Bytes some(16, 1);
  struct Case {
    QorKind kind;
    const char* name;
    const char* error;
  };
  for (const Case c : {Case{QorKind::ir, ".wav", "unsupported file type . for User IR"},
                       Case{QorKind::ir, "cab", "unsupported file type . for User IR"},
                       Case{QorKind::ir, "amp.nam", "unsupported file type .nam for User IR"},
                       Case{QorKind::ir, "amp.clo", "unsupported file type .clo for User IR"},
                       Case{QorKind::clone, "cab.wav", "unsupported file type .wav for User Profile"},
                       Case{QorKind::clone, "cab.bin", "unsupported file type .bin for User Profile"},
                       Case{QorKind::clone, "amp.txt", "unsupported file type .txt for User Profile"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatErrorOf(c.kind, {c.name, some}), c.error);
  }
}

TEST(QorSlotFiles, ARawIrMustBeExactly2048BytesAndIsHeldInRange) {
  EXPECT_EQ(formatErrorOf(QorKind::ir, {"ir.bin", Bytes(2047, 0)}), "a raw IR .bin must be 2048 bytes (got 2047)");
  EXPECT_EQ(formatErrorOf(QorKind::ir, {"ir.bin", Bytes(2049, 0)}), "a raw IR .bin must be 2048 bytes (got 2049)");

  // 8388607 is 2^23 - 1, the largest tap of 24 bits, and both ends of the range must come through
  // untouched. The upper-case name shows that the extension's case does not matter.
  const Bytes inRange = rawIr(8388607, -8388607);
  const QorSlotFile same = qorReadSlotFile(QorKind::ir, {"IR.BIN", inRange});
  ASSERT_TRUE(same.payload);
  EXPECT_EQ(same.payload->bytes, inRange);
  EXPECT_EQ(same.payload->description, "raw Q23 IR (512 taps)");

  // Taps beyond the 24-bit range would wrap on the pedal.
  const QorSlotFile held = qorReadSlotFile(QorKind::ir, {"hot.bin", rawIr(0x7FFFFFFF, -0x7FFFFFFF - 1)});
  ASSERT_TRUE(held.payload);
  ASSERT_EQ(held.payload->bytes.size(), 2048u);
  EXPECT_EQ(tapAt(held.payload->bytes, 0), 8388607);
  // The range is symmetric: the lowest 32-bit value is held at -8388607, not at -8388608, which 24
  // bits could still hold.
  EXPECT_EQ(tapAt(held.payload->bytes, 1), -8388607);
  EXPECT_EQ(tapAt(held.payload->bytes, 2), 0);
}

TEST(QorSlotFiles, AWavBecomes512TapsWithItsRateAndLengthNamed) {
  // 960 samples at 48000 Hz last 20 ms, or 882 samples at 44.1 kHz. That is more than the 512 taps
  // an IR keeps, so this file is both resampled and shortened.
  const Bytes wav = fixtures::wavFile(std::vector<double>(960, 0.25), 48000, 24, 1);
  const QorSlotFile file = qorReadSlotFile(QorKind::ir, {"Room.Wav", wav});
  ASSERT_TRUE(file.payload);
  EXPECT_EQ(file.payload->bytes.size(), 2048u);
  EXPECT_EQ(file.payload->description, "WAV 48000 Hz, 960 samples -> 512 taps @ 44.1 kHz");
  EXPECT_EQ(formatErrorOf(QorKind::ir, {"broken.wav", Bytes(40, 0)}), "not a WAV file");
}

TEST(QorSlotFiles, AModelIsCheckedAndLeftForTheConverter) {
  const std::string model = R"({"architecture":"WaveNet","config":{"layers":[{"channels":16}]}})";
  const QorSlotFile file = qorReadSlotFile(QorKind::clone, {"plexi.nam", Bytes(model.begin(), model.end())});
  // A model yields no payload yet, just its text. The payload comes later from qorModelPayload,
  // once the text has been converted to a profile.
  EXPECT_FALSE(file.payload);
  EXPECT_EQ(file.modelText, model);

  // Readable JSON of another architecture has an exception type of its own, so a caller can tell
  // an unsupported model from a damaged file.
  const std::string lstm = R"({"architecture":"LSTM"})";
  EXPECT_THROW((void)qorReadSlotFile(QorKind::clone, {"old.nam", Bytes(lstm.begin(), lstm.end())}),
               UnsupportedNamFormat);
  // The bytes 0xFF and 0xFE never occur in UTF-8, so this is refused as text before it could be
  // parsed as JSON.
  EXPECT_EQ(formatErrorOf(QorKind::clone, {"bad.nam", Bytes{0xFF, 0xFE, 0x7B}}), "the model file is not UTF-8 text");
}

TEST(QorSlotFiles, ACloneFileAndAConvertedModelGiveTheUploadPayload) {
  const Bytes full = CloCodec::encode(profile());
  const QorSlotFile file = qorReadSlotFile(QorKind::clone, {"amp.CLO", full});
  ASSERT_TRUE(file.payload);
  // The upload is smaller than the file: 2696 bytes are sent, while the description names the 8840
  // bytes of the file that was picked.
  EXPECT_EQ(file.payload->bytes.size(), 2696u);
  EXPECT_EQ(file.payload->description, ".clo 8840 bytes");
  // Both ways to a clone must end in the same bytes: the profile encoded to a file and read back,
  // and the profile handed over directly. Only the descriptions differ.
  EXPECT_EQ(qorModelPayload(profile()).bytes, file.payload->bytes);
  EXPECT_EQ(qorModelPayload(profile()).description, "NAM converted in the browser (Zumbralo converter)");
  EXPECT_THROW((void)qorReadSlotFile(QorKind::clone, {"short.clo", Bytes(100, 0)}), FormatError);
}

}  // namespace
}  // namespace zumbralo
