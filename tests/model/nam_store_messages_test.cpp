// The model store's messages: what each request holds, how each reply reads (and which forms it
// refuses), and that every reply the virtual store builds reads back as what it was built from.
#include "zumbralo/model/nam_store_messages.h"

#include <gtest/gtest.h>

#include "zumbralo/model/nam_records.h"

namespace zumbralo {
namespace {

// Fixes the byte layout of the model store's requests and replies, and which malformed replies are
// refused. Replies come from the virtual store's builders, are damaged by overwriting or cutting
// bytes where a case needs it, and go through the matching parser. Store info, link status and
// shed parsers answer a bad reply with an empty optional; the names, page and preset parsers throw
// FormatError. This helper writes the three split words little-endian from byte 10 on, over a
// valid reply, so that splits can be tried which no real store would send.
Bytes storeInfoWith(std::array<std::uint32_t, 3> split, std::uint32_t flags, std::size_t size = 514) {
  NamStoreInfo info;
  info.flags = flags;
  Bytes reply = buildNamStoreInfoReply(info);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k)
      reply[10 + 4 * static_cast<std::size_t>(i) + static_cast<std::size_t>(k)] =
          static_cast<std::uint8_t>(split[static_cast<std::size_t>(i)] >> (8 * k));
  reply.resize(size);
  return reply;
}

TEST(NamStoreMessages, StoreInfoTakesOnlyAValidSplitOfAFullReply) {
  struct Case {
    const char* what;
    std::array<std::uint32_t, 3> split;
    std::size_t size;
    bool parses;
  };
  // A split is taken when 1 <= a <= b < c <= 22, so {14, 14, 20} passes and {11, 20, 20} does not.
  // The reply may be cut to 66 bytes, the part that is read. 0x80000000 would turn negative as an
  // int and has to be refused as well.
  const Case cases[] = {
      {"the engine's split", {11, 14, 20}, 514, true},
      {"only the read part", {11, 14, 20}, 66, true},
      {"one byte short", {11, 14, 20}, 65, false},
      {"a = 0", {0, 14, 20}, 514, false},
      {"a > b", {14, 11, 20}, 514, false},
      {"b = c", {11, 20, 20}, 514, false},
      {"c = 23", {11, 14, 23}, 514, false},
      {"a = b", {14, 14, 20}, 514, true},
      {"c = 22", {1, 1, 22}, 514, true},
      {"a word past int range", {0x80000000u, 14, 20}, 514, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto info = parseNamStoreInfo(storeInfoWith(c.split, 7, c.size));
    ASSERT_EQ(info.has_value(), c.parses);
    if (!info) continue;
    EXPECT_EQ(info->split[0], static_cast<int>(c.split[0]));
    EXPECT_EQ(info->split[2], static_cast<int>(c.split[2]));
    EXPECT_TRUE(info->hasStore());
    EXPECT_TRUE(info->slot1Rom());
  }
}

TEST(NamStoreMessages, StoreInfoOfAnotherMagicOrOpcodeIsNoStore) {
  EXPECT_EQ(buildNamNoStoreInfoReply().size(), 514u);
  EXPECT_FALSE(parseNamStoreInfo(buildNamNoStoreInfoReply()));
  Bytes otherOpcode = storeInfoWith({11, 14, 20}, 1);
  otherOpcode[1] = 0x1F;
  EXPECT_FALSE(parseNamStoreInfo(otherOpcode));

  // Flags of 1 do not mark slot 1 as ROM, while the 7 used in the cases above does.
  NamStoreInfo info{{11, 14, 20}, 1, 1};
  const Bytes reply = buildNamStoreInfoReply(info);
  ASSERT_EQ(reply.size(), 514u);
  EXPECT_EQ(parseNamStoreInfo(reply), info);
  EXPECT_FALSE(info.slot1Rom());
  EXPECT_EQ((NamStoreInfo{{11, 14, 20}, 0x1b, 1}.text()), "NamStoreInfo(split [11, 14, 20], flags 0x1b)");
}

// The builder writes a complete version 2 reply; version and length are changed afterwards, which
// gives the older and shorter forms that the parser must also handle.
Bytes linkReply(int verdict, std::size_t size = 31, int version = 2) {
  Bytes reply = buildNamLinkStatusReply(1, 0, verdict, 4, 1);
  reply[3] = static_cast<std::uint8_t>(version);
  reply.resize(size);
  return reply;
}

TEST(NamStoreMessages, VerdictTexts) {
  struct Case {
    int verdict;
    const char* text;
  };
  // A verdict packs four things: bit 7 tells a DSP page from an MCU page, bit 2 adds the busy
  // link, the low two bits are the outcome and bits 3 to 6 a reason code. 0xD1 is 0x80 | 10 << 3 |
  // 1, a refused DSP page with reason 10, and 0x69 is 13 << 3 | 1, a refused MCU page with reason
  // 13.
  const Case cases[] = {
      {0x82, "DSP page forwarded to the DSP"},
      {0x86, "DSP page forwarded to the DSP (link busy)"},
      {0xD1, "DSP page refused - no pending MCU page"},
      {0x69, "MCU page refused - invalid slot"},
      {0x00, "MCU page stored"},
      {0x03, "MCU page refused"},
      {0x80 | 11 << 3 | 1, "DSP page refused - MCU / DSP pages do not match"},
      {14 << 3, "MCU page stored"},  // codes past 13 add nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdict);
    const auto status = parseNamLinkStatus(linkReply(c.verdict));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->verdictText(), c.text);
  }
}

TEST(NamStoreMessages, LinkStatusForms) {
  // The verdict needs version 2 and all 31 bytes. A reply of 17 to 30 bytes or of version 1 is
  // still a link status, just without a verdict; 16 bytes or version 3 is none at all.
  EXPECT_EQ(parseNamLinkStatus(linkReply(0x82, 30))->verdictText(), "no 11 25 verdict");
  EXPECT_EQ(parseNamLinkStatus(linkReply(0x82, 31, 1))->verdictText(), "no 11 25 verdict");
  EXPECT_TRUE(parseNamLinkStatus(linkReply(0x82, 17)));
  EXPECT_FALSE(parseNamLinkStatus(linkReply(0x82, 16)));
  EXPECT_FALSE(parseNamLinkStatus(linkReply(0x82, 31, 3)));
  EXPECT_FALSE(parseNamLinkStatus(Bytes{0x12, 0x29, 0xFD, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  // Byte 4 holds the flags, 6 the block, 7 the reason and 8 the stage. Bytes 9 and 10 are a signed
  // 16-bit code, so 0xFFFF must read as -1 and not as 65535.
  Bytes gaveUp = linkReply(0x00);
  gaveUp[4] = 0x04;
  gaveUp[6] = 17;
  gaveUp[7] = 2;
  gaveUp[8] = 3;
  gaveUp[9] = 0xFF;
  gaveUp[10] = 0xFF;
  const auto status = parseNamLinkStatus(gaveUp);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->rc, -1);
  EXPECT_EQ(status->linkText(), "the DSP store gave the upload up at block 17 (6 time-outs of one block, stage 3, rc -1)");
  EXPECT_EQ(status->text(), "NamLinkStatus(v2, flags 0x4, MCU page stored)");

  struct Case {
    int flags, reason;
    const char* text;
  };
  // Several flags can be set at once, so their order of precedence matters. Bit 0 or bit 1 means
  // running and wins over a failure (0x06), and the failure in bit 2 wins over completion in bit 3
  // (0x0C). A reason without a text of its own is shown by its number.
  const Case links[] = {
      {0x01, 0, "upload running on the MCU -> DSP link"},
      {0x06, 0, "upload running on the MCU -> DSP link"},
      {0x00, 0, "link idle"},
      {0x08, 0, "last upload completed by the DSP"},
      {0x04, 1, "the DSP store gave the upload up at block 0 (3 NAKs of one block, stage 0, rc 0)"},
      {0x0C, 3, "the DSP store gave the upload up at block 0 (queue full, stage 0, rc 0)"},
      {0x04, 9, "the DSP store gave the upload up at block 0 (reason 9, stage 0, rc 0)"},
  };
  for (const Case& c : links) {
    NamLinkStatus s;
    s.flags = c.flags;
    s.reason = c.reason;
    EXPECT_EQ(s.linkText(), c.text) << c.flags;
  }
}

TEST(NamStoreMessages, LinkStatusReplyOfTheVirtualStore) {
  // 0x105 does not fit one byte, so byte 18 carries just its low part, 0x05.
  const Bytes reply = buildNamLinkStatusReply(0x105, 0x08, 0x82, 4, 3);
  ASSERT_EQ(reply.size(), 31u);
  EXPECT_EQ(reply[5], 3);
  EXPECT_EQ(reply[14], 4);
  EXPECT_EQ(reply[18], 0x05);
  EXPECT_EQ(reply[19], 4);
  EXPECT_EQ(reply[26], 0xFF);
  const auto status = parseNamLinkStatus(reply);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->flags, 8);
  EXPECT_EQ(status->verdict, 0x82);
  EXPECT_TRUE(status->verdictOnDsp());
  EXPECT_EQ(status->verdictOutcome(), 2);
}

TEST(NamStoreMessages, NamesPages) {
  const std::vector<NamSlotName> entries{{1, true, "NAM A2 demo"}, {2, false, "Empty"}, {3, false, "Incomplete"}};
  const Bytes reply = buildNamNamesReply(1, entries);
  // Four bytes of header and 32 per entry make 100 bytes for three names, which is why the reply
  // cut by one byte below is reported with 99.
  ASSERT_EQ(reply.size(), 4u + 3 * 32);
  EXPECT_EQ(parseNamNames(reply), entries);
  EXPECT_EQ(entries[0].text(), "NamSlotName(1, true, \"NAM A2 demo\")");

  // A page with a count of zero is valid and empty. It must not be confused with a malformed page,
  // which throws.
  EXPECT_TRUE(parseNamNames(Bytes{0x12, 0x29, 0x0B, 0x00}).empty());

  const auto formatError = [](const Bytes& r) -> std::string {
    try {
      parseNamNames(r);
    } catch (const FormatError& e) {
      return e.what();
    }
    return "taken";
  };
  // Page reads open with 12 29 too, so the names parser must turn their reply down and not take
  // page bytes for names.
  Bytes mcuPage = buildNamMcuReadReply(1, 0, std::nullopt);
  EXPECT_EQ(formatError(mcuPage), "not a 12 29 names page");
  EXPECT_EQ(formatError(Bytes{0x12, 0x29, 0x01}), "not a 12 29 names page");
  EXPECT_EQ(formatError(Bytes{0x12, 0x2A, 0x01, 0x00}), "not a 12 29 names page");
  Bytes cut = reply;
  cut.pop_back();
  EXPECT_EQ(formatError(cut), "12 29 page too short (99 B)");

  // Used only for 1; a name runs to its first zero byte and malformed UTF-8 is replaced.
  Bytes odd = buildNamNamesReply(5, std::vector<NamSlotName>{{5, true, "ab"}});
  // Byte 4 is the used mark of the first entry and its name starts at byte 5. A mark of 2 does not
  // count as used. The 0xFF lands right behind "ab" and becomes the three bytes of the replacement
  // character U+FFFD.
  odd[4] = 2;
  odd[7] = 0xFF;
  const auto names = parseNamNames(odd);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_FALSE(names[0].used);
  EXPECT_EQ(names[0].name, "ab\xEF\xBF\xBD");
}

TEST(NamStoreMessages, NamesPastSlotTwentyAreDropped) {
  std::vector<NamSlotName> entries;
  // The entries claim slots 11 to 265. Slots 11 to 20 are kept, ten names, and a page that starts
  // at 21 yields none.
  for (int i = 0; i < 255; ++i) entries.push_back({11 + i, true, "x"});
  const auto names = parseNamNames(buildNamNamesReply(11, entries));
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.back().slot, 20);
  EXPECT_TRUE(parseNamNames(buildNamNamesReply(21, std::vector<NamSlotName>{{21, true, "x"}})).empty());
}

TEST(NamStoreMessages, McuPageReads) {
  Bytes page(kNamPageSize);
  // Each chunk starts at a different point of this pattern, so swapped or shifted chunks would
  // spoil the joined page.
  for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i * 7);
  Bytes joined;
  for (int chunk = 0; chunk < kNamPageChunks; ++chunk) {
    const auto [status, data] = parseNamMcuReadReply(buildNamMcuReadReply(5, chunk, page), 5, chunk);
    EXPECT_EQ(status, 0);
    // 4096 bytes are eight chunks of 460 and a last one of 416.
    EXPECT_EQ(data.size(), chunk == 8 ? 416u : 460u);
    joined.insert(joined.end(), data.begin(), data.end());
  }
  EXPECT_EQ(joined, page);
  // Slot 5 is sent as 4, since slots count from 0 in the message.
  EXPECT_EQ(namMcuReadRequest(5, 3), (Bytes{0x12, 0x29, 0xFF, 4, 3}));

  // With no page stored the status is 1, yet the data still has the chunk's length, filled with
  // 0xFF. A chunk past the last one gives status 2 and no data, so the status has to be looked at
  // before the bytes are used.
  const auto none = parseNamMcuReadReply(buildNamMcuReadReply(5, 8, std::nullopt), 5, 8);
  EXPECT_EQ(none.first, 1);
  EXPECT_EQ(none.second, Bytes(416, 0xFF));
  const auto past = parseNamMcuReadReply(buildNamMcuReadReply(5, 9, page), 5, 9);
  EXPECT_EQ(past.first, 2);
  EXPECT_TRUE(past.second.empty());

  // The prefix alone names the right slot and chunk but ends there, and that is not enough for a
  // reply.
  EXPECT_THROW(parseNamMcuReadReply(namMcuReadPrefix(5, 0), 5, 0), FormatError);
  try {
    parseNamMcuReadReply(buildNamMcuReadReply(6, 0, page), 5, 0);
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "not the MCU page reply asked for");
  }
  EXPECT_THROW(namMcuReadRequest(21, 0), RangeError);
}

TEST(NamStoreMessages, DspPageReadsThroughTheSlotReadReply) {
  const Bytes data(460, 0x5A);
  // The builder takes slot 3, counted from 1, and the parser expects it as 2. The reply for slot 4
  // below must therefore be refused as an answer to another request.
  const auto [status, got] = parseQorSlotReadReply(buildNamDspReadReply(3, 2, 0, data), 0, 2, 2);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, data);
  EXPECT_EQ(parseQorSlotReadReply(buildNamDspReadReply(3, 2, 3), 0, 2, 2).first, 3);

  const auto error = [](const Bytes& r) -> std::string {
    try {
      parseQorSlotReadReply(r, 0, 2, 2);
    } catch (const FormatError& e) {
      return e.what();
    }
    return "taken";
  };
  EXPECT_EQ(error(buildNamDspReadReply(4, 2, 0, data)), "not the 12 38 reply asked for");
  EXPECT_EQ(error(Bytes{0x12, 0x38, 0, 2, 2, 0, 0}), "not the 12 38 reply asked for");
  // 460 data bytes is the most one reply may hold. In the cut reply further down, 459 bytes are
  // left but the message gives the 460 that the reply declares.
  EXPECT_EQ(error(buildNamDspReadReply(3, 2, 0, Bytes(461, 0))), "12 38: 461 data bytes");
  Bytes cut = buildNamDspReadReply(3, 2, 0, data);
  cut.pop_back();
  EXPECT_EQ(error(cut), "12 38: 460 data bytes");
}

TEST(NamStoreMessages, UploadRenameAndDeleteMessages) {
  Bytes page(kNamPageSize, 0xA5);
  const Bytes upload = namUploadMessage(5, page, "  A name far longer than the pedal can show  ");
  ASSERT_EQ(upload.size(), 4170u);
  // Bytes 6 to 9 are the model id of slot 5, 0x0F000004, low byte first.
  EXPECT_EQ(Bytes(upload.begin(), upload.begin() + 10), (Bytes{0x11, 0x25, 0, 0, 0, 0, 4, 0, 0, 0x0F}));
  const std::string cut = namCleanName("A name far longer than the pedal can show");
  // The name was chosen so that the cut at 30 characters does not fall on a blank. Trimming would
  // shorten it otherwise, and the fixed offsets below would no longer fit.
  ASSERT_EQ(cut.size(), 30u);
  EXPECT_EQ(std::string(upload.begin() + 10, upload.begin() + 40), cut);
  // The name field takes 64 bytes, from 10 to 73, and what the name leaves over must be zero. The
  // page follows at byte 74, giving 74 + 4096 = 4170 bytes.
  EXPECT_TRUE(std::all_of(upload.begin() + 40, upload.begin() + 74, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(Bytes(upload.begin() + 74, upload.end()), page);

  try {
    namUploadMessage(5, Bytes(4095), "x");
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "page must be 4096 bytes (got 4095)");
  }
  EXPECT_THROW(namUploadMessage(0, page, "x"), RangeError);

  const Bytes rename = namRenameMessage(20, "Plexi");
  // Six bytes of command and model id, then a name field of 32 bytes, half the size of the
  // upload's.
  ASSERT_EQ(rename.size(), 38u);
  EXPECT_EQ(Bytes(rename.begin(), rename.begin() + 11), (Bytes{0x11, 0x29, 0x13, 0, 0, 0x0F, 'P', 'l', 'e', 'x', 'i'}));
  try {
    // Blanks, quotes and backquotes are all removed in cleaning. The emptiness check has to look
    // at the cleaned name, or this one would be sent as a blank.
    namRenameMessage(2, " \"` ");
    FAIL();
  } catch (const ArgumentError& e) {
    EXPECT_STREQ(e.what(), "empty name");
  }
  EXPECT_EQ(namDeleteMessage(1), (Bytes{0x11, 0x27, 0, 0, 0, 0x0F}));
  EXPECT_THROW(namDeleteMessage(21), RangeError);
}

TEST(NamStoreMessages, ShedReplies) {
  struct Case {
    Bytes reply;
    bool parses;
    int active;
  };
  // Three bits count: 0xFF still reads as 7. When the flags are 0, active() is 0 whatever the bits
  // say, although the reply itself is valid.
  const Case cases[] = {
      {buildNamShedReply({7, 1}), true, 7},
      {buildNamShedReply({0xFF, 1}), true, 7},
      {buildNamShedReply({7, 0}), true, 0},
      {Bytes{0x12, 0x1E, 'E', '6', 'S', '1', 7, 1, 0}, false, 0},
      {buildNamStoreInfoReply({{11, 14, 20}, 1, 1}), false, 0},
  };
  for (const Case& c : cases) {
    const auto shed = parseNamShed(c.reply);
    ASSERT_EQ(shed.has_value(), c.parses);
    if (shed) {
      EXPECT_EQ(shed->active(), c.active);
    }
  }
  EXPECT_EQ((NamShed{5, 1}.text()), "NamShed(bits 0x5, flags 0x1)");
  EXPECT_EQ(namShedRequest(), (Bytes{0x12, 0x1E, 0x08}));
}

TEST(NamStoreMessages, PresetScanReplies) {
  // The preset number goes out unchanged, 49 as 49, unlike the store's slots, which are sent one
  // lower.
  EXPECT_EQ(namPresetScanRequest(49), (Bytes{0x12, 0x4F, 49, 0, 0, 0}));
  const QorPresetRecord record = namFactoryRecord(7, true);
  // The reply is the two bytes 12 4F with an encoded record directly behind them.
  Bytes reply{0x12, 0x4F};
  const Bytes encoded = record.encode();
  reply.insert(reply.end(), encoded.begin(), encoded.end());
  EXPECT_EQ(parseNamPresetScanReply(reply).ids(), record.ids());
  for (const Bytes& bad : {Bytes{0x12}, Bytes{0x12, 0x4E, 0}}) {
    try {
      parseNamPresetScanReply(bad);
      FAIL();
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "not a 12 4F reply");
    }
  }
  // The start is right here, so the failure comes from the record behind it. It arrives as a
  // FormatError too, and callers need to catch just the one type.
  EXPECT_THROW(parseNamPresetScanReply(Bytes{0x12, 0x4F, 1, 2, 3}), FormatError);
}

}  // namespace
}  // namespace zumbralo
