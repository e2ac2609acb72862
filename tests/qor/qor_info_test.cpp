/*
 * Covers the 12 2A info reply in both directions and what is derived from it: version numbers,
 * feature predicates and the pedal family. Replies are built from a QorInfo or written as hex,
 * parsed, and compared field by field or byte by byte. The version text feeds both the number
 * search and the family tag, and each looks at the last "QOR" in any letter case. Setting 126 can
 * stand in for a tag that names no family, or contradict one that does.
 */
#include "zumbralo/qor/qor_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/qor/qor_test_bytes.h"

namespace zumbralo {
namespace {

using testing::hexBytes;
using testing::spacedHex;
using M = DeviceModel;

// Success gives "(parsed)", so good and bad replies share one table. Only FormatError is caught;
// an exception of another type escapes and fails the test.
std::string formatErrorOf(const Bytes& reply) {
  try {
    (void)parseQorInfo(reply);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "(parsed)";
}

// Sets the fields by name and leaves the rest of QorInfo at its defaults, which the comparison
// after parsing relies on.
QorInfo infoOf(std::string version, std::uint32_t caps, int longNameMax, std::vector<std::pair<int, int>> settings,
               std::uint32_t caps2) {
  QorInfo info;
  info.version = std::move(version);
  info.caps = caps;
  info.longNameMax = longNameMax;
  info.settings = std::move(settings);
  info.caps2 = caps2;
  return info;
}

TEST(QorInfoCodec, TheReplyHasTheDocumentedLayout) {
  const QorInfo info = infoOf("EC-Qor0.5", 0x0100ABCD, 31, {{1, 3}, {126, 2}}, 0x1008);
  // The order is 12 2A, protocol 01, 16 version bytes filled up with zeros, the capability word,
  // the longest long name, the number of settings, the pairs, then marker 04 and the second word.
  // Both words go low byte first: 0x0100ABCD is sent as CD AB 00 01.
  EXPECT_EQ(spacedHex(buildQorInfoReply(info)),
            "12 2A 01 45 43 2D 51 6F 72 30 2E 35 00 00 00 00 00 00 00 CD AB 00 01 1F 02 01 03 7E 02 04 08 10 00 00");
  EXPECT_EQ(qorInfoRequest(), hexBytes("12 2A"));
}

TEST(QorInfoCodec, ParsedFromItsBuiltReplyEveryInfoKeepsItsFields) {
  const QorInfo cases[] = {
      infoOf("Qor0.9.8", 0x0000FFFF, 15, {}, 0),
      infoOf("T2-Qor0.2", 0xFFFFFFFF, 255, {{40, 1}, {2, 100}, {6, 2}}, 0x80000000),
      infoOf("NAM-Qor1.0", 0x8000, 0, {{126, 1}}, 0x1000),
      infoOf("Qor\xC3\xA9t\xC3\xA9 1.2", 0, 0, {{1, 255}}, 1),  // Latin-1 letters, held as UTF-8
      infoOf("ABCDEFGHIJKLMNOP", 1, 1, {}, 0),                  // a full version field, no zero
  };
  for (const QorInfo& info : cases) {
    SCOPED_TRACE(info.version);
    const Bytes reply = buildQorInfoReply(info);
    EXPECT_EQ(parseQorInfo(reply), info);
    // The 25 fixed bytes are 2 + 1 + 16 + 4 + 1 + 1. Marker and second word add 5, so three
    // settings and a second word make 25 + 6 + 5 = 36.
    EXPECT_EQ(reply.size(), 25 + 2 * info.settings.size() + (info.caps2 != 0 ? 5 : 0))
        << "the marker of the second word goes only with a non-zero word";
  }
}

TEST(QorInfoCodec, TheVersionIsLatinOneOnTheWireAndUtf8InTheValue) {
  Bytes reply = hexBytes("12 2A 01 E9 51 6F 72 31 2E 30 00 41 41 41 41 41 41 41 41 00 00 00 00 00 00");
  const QorInfo info = parseQorInfo(reply);
  EXPECT_EQ(info.version, "\xC3\xA9Qor1.0") << "the version stops at its first zero byte";
  EXPECT_EQ(info.versionLabel(), "1.0");
  // Index 10 is the eighth version byte, after three header bytes and seven characters. With the
  // zero gone, the A's that were ignored above belong to the version.
  reply[10] = 0x30;  // the embedded zero becomes a digit: all 16 bytes are the version
  EXPECT_EQ(parseQorInfo(reply).version, "\xC3\xA9Qor1.00AAAAAAAA");

  const QorInfo longer = infoOf("Qor0.9.8-preview-build-7", 0, 0, {}, 0);
  EXPECT_EQ(parseQorInfo(buildQorInfoReply(longer)).version, "Qor0.9.8-preview") << "only 16 characters fit";
  const QorInfo wide = infoOf("\xC3\xA9\xE2\x82\xAC", 0, 0, {}, 0);  // é and a character beyond Latin-1
  // The euro sign is U+20AC, of which only AC is left. The slice starts at 3 to step over 12 2A
  // 01.
  const Bytes wideReply = buildQorInfoReply(wide);
  EXPECT_EQ(spacedHex(Bytes(wideReply.begin() + 3, wideReply.begin() + 6)), "E9 AC 00")
      << "each character is reduced to its low byte";
}

TEST(QorInfoCodec, TheSecondCapabilityWordNeedsItsMarkerAndFourBytes) {
  const Bytes head = hexBytes("12 2A 01 51 6F 72 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 0A 00");
  struct Case {
    const char* tail;
    std::uint32_t caps2;
  };
  // A tail that is too short or has another marker gives a second word of 0 and no error; the
  // fields before it still parse. Bytes after the fourth are ignored, as the FF in the last row
  // shows.
  const Case cases[] = {
      {"", 0}, {"04 01 02 03 04", 0x04030201}, {"04 01 02 03", 0}, {"05 01 02 03 04", 0}, {"04 00 10 00 00 FF", 0x1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    Bytes reply = head;
    const Bytes tail = hexBytes(c.tail);
    reply.insert(reply.end(), tail.begin(), tail.end());
    const QorInfo info = parseQorInfo(reply);
    EXPECT_EQ(info.caps2, c.caps2);
    EXPECT_TRUE(info.settings.empty());
    EXPECT_EQ(info.caps, 1u);
    EXPECT_EQ(info.longNameMax, 10);
    EXPECT_EQ(info.version, "Qor");
  }
}

TEST(QorInfoCodec, ARepeatedSettingKeepsItsFirstPlaceAndTakesTheLastValue) {
  // Three pairs are announced: 6=1, 2=50 and 6=2. Setting 6 stays first but ends with the value 2.
  const Bytes reply =
      hexBytes("12 2A 01 51 6F 72 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 03 06 01 02 32 06 02");
  const std::vector<std::pair<int, int>> expected{{6, 2}, {2, 50}};
  EXPECT_EQ(parseQorInfo(reply).settings, expected);

  // withSetting follows the same rule as the parser: 2 is changed where it stands, while 40 is new
  // and goes to the end.
  const QorInfo info = parseQorInfo(reply).withSetting(2, 80).withSetting(40, 1).withCaps2(8);
  const std::vector<std::pair<int, int>> changed{{6, 2}, {2, 80}, {40, 1}};
  EXPECT_EQ(info.settings, changed);
  EXPECT_EQ(info.caps2, 8u);
  EXPECT_TRUE(info.has2(8));
  EXPECT_FALSE(info.has2(1));
  EXPECT_EQ(info.setting(40), 1);
  EXPECT_EQ(info.setting(41), std::nullopt);
}

TEST(QorInfoCodec, RefusalsNameTheReply) {
  const Bytes valid = hexBytes("12 2A 01 51 6F 72 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 01 02");
  std::vector<std::pair<Bytes, std::string>> cases;
  // 24 bytes are one short of the fixed part, and that is reported like a wrong header, not as a
  // truncated reply.
  cases.emplace_back(Bytes(valid.begin(), valid.begin() + 24), "not a 12 2A reply");
  Bytes other = valid;
  other[1] = 0x2B;
  cases.emplace_back(other, "not a 12 2A reply");
  Bytes version = valid;
  version[2] = 2;
  cases.emplace_back(version, "12 2A protocol version 2 not supported (this app knows 1)");
  cases.emplace_back(valid, "12 2A reply truncated");  // two pairs announced, one present
  Bytes whole = valid;
  // These two bytes are the second announced pair, so the reply that was truncated above now
  // parses.
  whole.push_back(3);
  whole.push_back(4);
  cases.emplace_back(whole, "(parsed)");
  for (const auto& [reply, error] : cases) EXPECT_EQ(formatErrorOf(reply), error) << spacedHex(reply);
}

TEST(QorVersionNumbers, OnlyThePartAfterTheLastQorIsSearched) {
  struct Case {
    const char* text;
    std::optional<std::vector<int>> numbers;
    const char* label;
  };
  using V = std::vector<int>;
  // The label drops trailing zeros but keeps two numbers if there were two: 1.0.0 becomes 1.0, not
  // 1. Without numbers the label is the version text itself. A number too large for an int is held
  // at 2147483647 instead of wrapping.
  const Case cases[] = {
      {"Qor0.8.2.1", V{0, 8, 2, 1}, "0.8.2.1"},
      {"T2-Qor0.2", V{0, 2}, "0.2"},
      {"EC-Qor1.0.0", V{1, 0, 0}, "1.0"},
      {"Qor1.5", V{1, 5}, "1.5"},
      {"Qor2.0.0.0", V{2, 0, 0, 0}, "2.0"},
      {"Qor3", V{3}, "3"},
      {"1.2-qor", std::nullopt, "1.2-qor"},  // digits only before the last "QOR"
      {"v1.2 QORx", std::nullopt, "v1.2 QORx"},
      {"NAM0.3.1", V{0, 3, 1}, "0.3.1"},  // no "QOR": the whole text
      {"Qor1.2.", V{1, 2}, "1.2"},        // a dot without a digit after it ends the run
      {"Qor1..2", V{1}, "1"},
      {"Qor beta 7.1b", V{7, 1}, "7.1"},
      {"", std::nullopt, ""},
      {"Qor99999999999", V{2147483647}, "2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(qorVersionNumbers(c.text), c.numbers);
    QorInfo info;
    info.version = c.text;
    EXPECT_EQ(info.versionLabel(), c.label);
  }
}

TEST(QorInfoPredicates, EachReadsItsBitOrSettingAndIsFalseWithoutAnInfo) {
  const std::optional<QorInfo> none;
  EXPECT_FALSE(qorSupportsMidiMaps(none));
  EXPECT_FALSE(qorSupportsMidiPedals(none));
  EXPECT_FALSE(qorSupportsUploadResync(none));
  EXPECT_FALSE(qorFactoryResetConfirmOnPedal(none));

  const QorInfo midi = infoOf("Qor1.0", 0x1000000, 0, {}, 0);
  const QorInfo footswitches = infoOf("Qor1.0", 0x10000000, 0, {}, 0);
  // Setting 40 is listed with the value 0, which shows that its presence counts and not its value.
  const QorInfo resync = infoOf("Qor1.0", 0x800, 0, {{40, 0}}, 0);
  EXPECT_TRUE(qorSupportsMidiMaps(midi));
  // MIDI maps are supported with either of the two bits, MIDI pedals only with 0x1000000.
  EXPECT_TRUE(qorSupportsMidiMaps(footswitches));
  EXPECT_TRUE(qorSupportsMidiPedals(midi));
  EXPECT_FALSE(qorSupportsMidiPedals(footswitches));
  EXPECT_TRUE(qorSupportsUploadResync(resync));
  EXPECT_FALSE(qorSupportsUploadResync(midi));
  EXPECT_TRUE(qorFactoryResetConfirmOnPedal(resync)) << "the home-layout setting is listed";
  EXPECT_FALSE(qorFactoryResetConfirmOnPedal(midi));
}

// ---- the pedal family the custom firmware announces ----

TEST(QorTagFamily, ThePrefixBeforeTheLastQorNamesTheFamily) {
  // An empty prefix means Cinder Vane, and so do an empty tag and one with "NAM" but no "QOR". A
  // tag of blanks is not treated as empty and stays unknown. In "EC-Qor0.5 Qor" the prefix is all
  // of "EC-Qor0.5", which names no family.
  const std::pair<const char*, DeviceModel> cases[] = {
      {"EC-Qor0.5", M::emberCrate},
      {"T2-Qor0.2", M::torvane2},
      {"Qor0.9.8", M::cinderVane},
      {"ec-qor0.5", M::emberCrate},
      {"  EC- Qor1.0", M::emberCrate},  // the prefix is trimmed
      {"", M::cinderVane},
      {"NAM0.3", M::cinderVane},
      {"1.2-nam", M::cinderVane},
      {"XY-Qor1.0", M::unknown},
      {"EC-Qor0.5 Qor", M::unknown},  // the last "QOR" counts
      {"v1.0", M::unknown},
      {"   ", M::unknown},
  };
  for (const auto& [tag, family] : cases) {
    EXPECT_EQ(qorTagFamily(tag), family) << '"' << tag << '"';
  }
}

// The last two fields differ in how they express doubt: family falls back to unknown, while
// announced has no value.
struct InfoCase {
  const char* tag;
  std::optional<int> setting126;
  DeviceModel family;
  std::optional<DeviceModel> announced;
};

TEST(QorInfoFamily, TheSettingDecidesWhenTheTagCannotAndADisagreementAnnouncesNothing) {
  // Setting 126 maps 1 to Cinder Vane, 2 to Ember Crate and 3 to Torvane 2; 7 maps to none. The
  // empty tag with 3 is a contradiction as well, since an empty tag already means Cinder Vane.
  const InfoCase cases[] = {
      {"EC-Qor0.5", std::nullopt, M::emberCrate, M::emberCrate},
      {"EC-Qor0.5", 2, M::emberCrate, M::emberCrate},
      {"EC-Qor0.5", 3, M::unknown, std::nullopt},
      {"XY-Qor1.0", 2, M::emberCrate, M::emberCrate},
      {"XY-Qor1.0", 3, M::torvane2, M::torvane2},
      {"XY-Qor1.0", 7, M::unknown, std::nullopt},
      {"XY-Qor1.0", std::nullopt, M::unknown, std::nullopt},
      {"Qor0.9.8", 1, M::cinderVane, M::cinderVane},
      {"", 3, M::unknown, std::nullopt},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " / " + (c.setting126 ? std::to_string(*c.setting126) : "none"));
    QorInfo info;
    info.version = c.tag;
    // The two other settings come first so that 126 has to be found by its id and not by its
    // place.
    info.settings = {{1, 0}, {6, 1}};
    if (c.setting126) info.settings.push_back({126, *c.setting126});
    EXPECT_EQ(qorInfoFamily(info), c.family);
    EXPECT_EQ(qorAnnouncedFamily(info), c.announced);
  }
  EXPECT_EQ(qorAnnouncedFamily(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zumbralo
