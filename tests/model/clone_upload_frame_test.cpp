/*
 * Checks, byte for byte, the three blobs that upload, rename and clear a clone slot, and how many
 * SysEx chunks each one needs. All three start with a kind and the slot number; the upload adds a
 * 64-byte name and the encoded clone file, the rename a 16-byte name. Both names go through the
 * same filter.
 */
#include "zumbralo/model/clone_upload_frame.h"

#include <gtest/gtest.h>

#include <cstring>

#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {
namespace {

// Reads up to the first zero byte or the full width, so an unterminated field works too. The
// caller must keep at + width within the blob, as the index is not checked.
std::string nameAt(const Bytes& b, std::size_t at, std::size_t width) {
  std::string out;
  for (std::size_t i = at; i < at + width && b[i] != 0; ++i) out.push_back(static_cast<char>(b[i]));
  return out;
}

TEST(CloUploadFrame, TheUploadBlobHoldsTheSlotIdTheNameAndTheShortCloneFile) {
  CloProfile profile;
  profile.arrayB = std::vector<float>(2048, 0.5f);
  const Bytes blob = CloUploadFrame::buildBlob("My Amp", profile, 9);
  // 10 bytes of header, 64 of name and 2696 of clone file make 2770, so the file starts at 74.
  ASSERT_EQ(blob.size(), 2770u);
  EXPECT_EQ(blob[0], 0x11);
  EXPECT_EQ(blob[1], 0x25);
  EXPECT_EQ(blob[6], 0x09);
  EXPECT_EQ(blob[7], 0x00);
  EXPECT_EQ(blob[8], 0x00);
  EXPECT_EQ(blob[9], 0x0F);
  EXPECT_EQ(nameAt(blob, 10, 64), "My Amp");
  EXPECT_EQ(std::memcmp(blob.data() + 74, "VTSI", 4), 0);
  // The length is little-endian and counts the whole file, including the tag and the length
  // itself.
  EXPECT_EQ(blob[78] | blob[79] << 8 | blob[80] << 16 | blob[81] << 24, 2696);
  EXPECT_EQ(Bytes(blob.begin() + 74, blob.end()), CloCodec::encode(profile, 512));
  EXPECT_EQ(SysexChunkUpload::buildChunks(blob).size(), 146u);
}

TEST(CloUploadFrame, RenameAndClearBlobs) {
  const Bytes rename = CloUploadFrame::buildRenameBlob("Crunch", 2);
  EXPECT_EQ(rename, (Bytes{0x11, 0x26, 0x02, 0x00, 0x00, 0x0F, 'C', 'r', 'u', 'n', 'c', 'h', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(SysexChunkUpload::buildChunks(rename).size(), 2u);
  EXPECT_EQ(CloUploadFrame::buildClearBlob(4), (Bytes{0x11, 0x27, 0x04, 0x00, 0x00, 0x0F}));
  EXPECT_EQ(SysexChunkUpload::buildChunks(CloUploadFrame::buildClearBlob(4)).size(), 1u);
}

TEST(CloUploadFrame, NamesKeepFifteenPrintableCharactersInEveryBlob) {
  struct Case {
    std::string name;
    std::string written;
  };
  for (const Case& c : {Case{"Sixteen chars!!!", "Sixteen chars!!"}, Case{"Déjà vu", "Dj vu"},
                        Case{"tab\there", "tabhere"}, Case{"", ""}, Case{"~tilde {}", "~tilde {}"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CloUploadFrame::asciiName(c.name), c.written);
    EXPECT_EQ(nameAt(CloUploadFrame::buildBlob(c.name, CloProfile{}, 0), 10, 64), c.written);
    const Bytes rename = CloUploadFrame::buildRenameBlob(c.name, 0);
    EXPECT_EQ(nameAt(rename, 6, 16), c.written);
    // The field covers bytes 6 to 21, so fifteen characters end at byte 20.
    EXPECT_EQ(rename[21], 0) << "the last byte stays zero";
  }
}

}  // namespace
}  // namespace zumbralo
