// The replies to a backup's reads, byte by byte as the virtual pedal builds them, and the reader of
// the stored scenes.
#include "zumbralo/qor/qor_backup_replies.h"

#include <gtest/gtest.h>

#include "zumbralo/model/nam_store_messages.h"

namespace zumbralo {
namespace {

TEST(QorBackupReplies, SlotReadChunks) {
  struct Case {
    const char* what;
    QorKind kind;
    std::optional<Bytes> data;
    int chunk;
    int status;
    std::size_t length;
  };
  const Bytes clone(2696, 0x11), ir(2048, 0x22);
  // A chunk carries up to 460 bytes: 2696 is 5 * 460 + 396 and 2048 is 4 * 460 + 208, which gives
  // the short last chunks. A chunk past the end answers status 4. An empty slot answers status 2
  // whichever chunk is asked for, so the two cases can be told apart.
  const std::vector<Case> cases = {
      {"clone chunk 0", QorKind::clone, clone, 0, 0, 460}, {"clone chunk 4", QorKind::clone, clone, 4, 0, 460},
      {"clone chunk 5", QorKind::clone, clone, 5, 0, 396}, {"clone chunk 6", QorKind::clone, clone, 6, 4, 0},
      {"IR chunk 4", QorKind::ir, ir, 4, 0, 208},          {"an empty slot", QorKind::ir, std::nullopt, 0, 2, 0},
      {"an empty slot, chunk 3", QorKind::clone, std::nullopt, 3, 2, 0},
  };
  for (const Case& c : cases) {
    const Bytes reply = buildQorSlotReadReply(c.kind, 3, c.chunk, c.data);
    const int kind = c.kind == QorKind::ir ? 1 : 0;
    ASSERT_EQ(reply.size(), 8 + c.length) << c.what;
    // The length is sent low byte first: 460 is 0x1CC and goes out as CC 01.
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 8),
              (Bytes{0x12, 0x38, static_cast<std::uint8_t>(kind), 3, static_cast<std::uint8_t>(c.chunk),
                     static_cast<std::uint8_t>(c.status), static_cast<std::uint8_t>(c.length),
                     static_cast<std::uint8_t>(c.length >> 8)}))
        << c.what;
    // The parser gets the kind, slot and chunk that were asked for. Statuses 2 and 4 come back as
    // values with no data, not as exceptions.
    const auto [status, data] = parseQorSlotReadReply(reply, kind, 3, c.chunk);
    EXPECT_EQ(status, c.status) << c.what;
    EXPECT_EQ(data.size(), c.length) << c.what;
  }
}

TEST(QorBackupReplies, StoredScenes) {
  const Bytes empty = buildQorStoredScenesReply(7, {}, 0x34);
  // Three header bytes and the eight-byte blob of a scene list without blocks.
  ASSERT_EQ(empty.size(), 11u);
  EXPECT_EQ(Bytes(empty.begin(), empty.begin() + 3), (Bytes{0x12, 0x34, 7}));
  EXPECT_EQ(Bytes(empty.begin() + 3, empty.end()), buildQorSceneBlob(std::span<const QorSceneBlock>{}));
  // A valid reply without blocks gives no blob, unlike the mismatched replies below, which throw.
  EXPECT_EQ(parseQorStoredScenesReply(empty, 0x34, 7), std::nullopt);

  QorSceneBlock block;
  block.slot = 7;
  block.enabled = true;
  block.effectId = 0x0B000002;
  block.sc1 = true;
  const std::vector<QorSceneBlock> blocks{block};
  const Bytes reply = buildQorStoredScenesReply(7, blocks, 0x35);
  EXPECT_EQ(reply[1], 0x35);
  const auto blob = parseQorStoredScenesReply(reply, 0x35, 7);
  ASSERT_TRUE(blob);
  EXPECT_EQ(qorSceneBlocksOf(*blob).size(), 1u);
  // An answer to another read must not be taken for this one: first the command byte differs, then
  // the slot, and the last reply ends before its slot byte.
  EXPECT_THROW(parseQorStoredScenesReply(reply, 0x34, 7), FormatError);
  EXPECT_THROW(parseQorStoredScenesReply(reply, 0x35, 8), FormatError);
  EXPECT_THROW(parseQorStoredScenesReply(Bytes{0x12, 0x35}, 0x35, 7), FormatError);
}

TEST(QorBackupReplies, SoundSnare) {
  const Bytes empty = buildQorSoundSnareReply(3, "Empty", std::nullopt);
  // A 10-byte header, a 64-byte name field and 2696 bytes of sound data.
  ASSERT_EQ(empty.size(), 2770u);
  EXPECT_EQ(Bytes(empty.begin(), empty.begin() + 10), (Bytes{0x12, 0x25, 0, 0, 0, 0, 0x03, 0, 0, 0x0F}));
  EXPECT_EQ(std::string(empty.begin() + 10, empty.begin() + 15), "Empty");
  EXPECT_EQ(empty[15], 0);
  // Without data the reply keeps its full size: a fixed eight-byte start, then 2688 zeros.
  EXPECT_EQ(Bytes(empty.begin() + 74, empty.begin() + 82), (Bytes{0xF0, 0x32, 0x00, 0x20, 0x5D, 0x0E, 0x00, 0x00}));
  EXPECT_EQ(Bytes(empty.begin() + 82, empty.end()), Bytes(2688, 0));

  const std::string longName(70, 'n');
  const Bytes named = buildQorSoundSnareReply(0, longName, Bytes(2696, 0xAB));
  // The name field holds at most 63 characters, so a name of 70 is cut and byte 73 stays zero as
  // its end.
  EXPECT_EQ(std::string(named.begin() + 10, named.begin() + 73), std::string(63, 'n'));
  EXPECT_EQ(named[73], 0);
  // Data that is given follows from byte 74 on unchanged.
  EXPECT_EQ(Bytes(named.begin() + 74, named.end()), Bytes(2696, 0xAB));
}

}  // namespace
}  // namespace zumbralo
