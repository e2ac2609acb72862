/*
 * Checks the pedal's log of MIDI messages, from the bytes of the 12 3B reply to the line shown for
 * an entry. Decoding gives a sequence number and entries; an entry then finds its argument by
 * looking up its own message in a MIDI table, and the line joins message, channel, source and
 * outcome. The table is optional: without it the function is still named, but has no argument.
 */
#include "zumbralo/qor/midi/qor_midi_monitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/qor/qor_test_bytes.h"

namespace zumbralo {
namespace {

using testing::hexBytes;

// Turns a FormatError into its text so that refusals compare as strings. An exception of another
// type passes through and fails the test.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const FormatError& e) {
    return e.what();
  }
  return "no error";
}

TEST(QorMidiMonitor, DecodesRecordsAndSequenceAndRefusesBadReplies) {
  // After 12 3B come protocol 1, the count 2 and the sequence, low byte first, so 0A 01 00 00 is
  // 0x10A. An entry takes eight bytes, and its 34 12 reads as 0x1234. The final EE lies behind the
  // two entries and is ignored, so the rebuilt reply ends without it.
  const Bytes reply = hexBytes("12 3B 01 02 0A 01 00 00  B3 07 64 02 34 12 10 03  C0 05 00 01 FF FF 00 00  EE");
  const QorMidiMonitorRead read = parseQorMidiMonitorReply(reply);
  EXPECT_EQ(read.sequence, 0x10Au);
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[0], (QorMidiMonitorEntry{0xB3, 7, 100, 2, 0x1234, 16, 3}));
  EXPECT_EQ(buildQorMidiMonitorReply(read.entries, read.sequence), Bytes(reply.begin(), reply.end() - 1));
  EXPECT_EQ(parseQorMidiMonitorReply(hexBytes("12 3B 01 00 05 00 00 00")), (QorMidiMonitorRead{{}, 5}));
  // The head alone takes eight bytes, and this reply has seven.
  EXPECT_EQ(errorOf([] { parseQorMidiMonitorReply(hexBytes("12 3B 01 00 05 00 00")); }), "not a 12 3B reply");
  EXPECT_EQ(errorOf([] { parseQorMidiMonitorReply(hexBytes("12 3B 02 00 05 00 00 00")); }),
            "12 3B protocol 2 not supported");
  Bytes seventeen = hexBytes("12 3B 01 11 00 00 00 00");
  // The buffer is larger than 17 entries need, so the count above 16 causes the refusal, not
  // missing data.
  seventeen.resize(8 + 17 * 8 + 40, 0);
  EXPECT_EQ(errorOf([&] { parseQorMidiMonitorReply(seventeen); }), "12 3B truncated");
  Bytes two = hexBytes("12 3B 01 02 00 00 00 00");
  // Two entries need 8 + 2 × 8 = 24 bytes, one more than there are.
  two.resize(23, 0);
  EXPECT_EQ(errorOf([&] { parseQorMidiMonitorReply(two); }), "12 3B truncated");
}

TEST(QorMidiMonitor, MessageTexts) {
  const auto text = [](int status, int d1, int d2) {
    return QorMidiMonitorEntry{static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(d1),
                               static_cast<std::uint8_t>(d2), 1, 0, 0, 0}
        .messageLabel();
  };
  EXPECT_EQ(text(0xB3, 7, 100), "CC 7 = 100");
  EXPECT_EQ(text(0x80, 60, 10), "Note 60 off");
  // Velocity 0 does not turn a note-on into "off": the text follows the status byte.
  EXPECT_EQ(text(0x95, 60, 0), "Note 60 on");
  EXPECT_EQ(text(0xC0, 5, 0), "PC 5");
  // A status without a text of its own is shown as hex with its two raw data bytes.
  EXPECT_EQ(text(0xE0, 0, 64), "0xe0 0 64");
}

TEST(QorMidiMonitor, TheArgumentATableGivesALoggedMessage) {
  const QorMidiTable table{
      0, 0, {{1, 0, 16, 19, 0, 18, 0, 0}, {1, 4, 30, 30, 0, 5, 0, 0}, {3, 0, 60, 61, 0, 12, 2, 0}}, 0};
  const auto entry = [](int status, int d1, int d2, int func) {
    return QorMidiMonitorEntry{static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(d1),
                               static_cast<std::uint8_t>(d2), 1, 0, static_cast<std::uint8_t>(func), 3};
  };
  // CC 17 is one above the row's low end 16, so the argument is 0 + 1. The logged function must
  // also be the row's, which the next case breaks with 12.
  EXPECT_EQ(entry(0xB0, 17, 90, 18).argIn(table), 1);
  EXPECT_EQ(entry(0xB0, 17, 90, 12).argIn(table), std::nullopt) << "the table does not explain it";
  EXPECT_EQ(entry(0xB3, 30, 90, 5).argIn(table), 0) << "status B3 is channel 4";
  EXPECT_EQ(entry(0xB2, 30, 90, 5).argIn(table), std::nullopt);
  // The note row starts at argument 2, so note 61 gives 2 + 1 = 3, and the note-off below finds
  // the same row.
  EXPECT_EQ(entry(0x91, 61, 90, 12).argIn(table), 3);
  EXPECT_EQ(entry(0x81, 61, 0, 12).argIn(table), 3);
  EXPECT_EQ(entry(0xE0, 17, 0, 18).argIn(table), std::nullopt);
  // The range 0–127 and function 18 both fit the entry, so only the row type 0 can rule the row
  // out.
  const QorMidiTable withEmptyRow{0, 0, {{0, 0, 0, 127, 0, 18, 0, 0}}, 0};
  EXPECT_EQ(entry(0xE0, 17, 0, 18).argIn(withEmptyRow), std::nullopt) << "an empty row never matches";
  EXPECT_EQ(entry(0xB0, 17, 90, 18).argIn(std::nullopt), std::nullopt);
}

TEST(QorMidiMonitor, TheVirtualPedalSendsTheLastSixteen) {
  std::vector<QorMidiMonitorEntry> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back({0xB0, static_cast<std::uint8_t>(i), 0, 1, 0, 0, 0});
  // The builder drops the oldest entries, 0 to 3, and so stays within the 16 that the parser
  // accepts.
  const QorMidiMonitorRead read = parseQorMidiMonitorReply(buildQorMidiMonitorReply(twenty, 20));
  ASSERT_EQ(read.entries.size(), 16u);
  EXPECT_EQ(read.entries.front().data1, 4);
  EXPECT_EQ(read.entries.back().data1, 19);
  EXPECT_EQ(qorMidiMonitorRequest(), hexBytes("12 3B"));
}

TEST(QorMidiMonitor, EachLineSaysWhatThePedalDidWithTheMessage) {
  // EXP A–D on CC 16..19, any channel; CC 30 on channel 16 drives EXP C.
  const QorMidiTable table{0, 0, {{1, 0, 16, 19, 0, 18, 0, 0}, {1, 16, 30, 30, 0, 18, 2, 0}}, 0};
  struct Case {
    QorMidiMonitorEntry entry;
    std::string line;
    bool active;
  };
  // Message, channel and source are padded to 11, 4 and 3 characters, and source 0 leaves its
  // column blank. The last number of an entry is the outcome. Outcome 3 makes a line active,
  // except for function 21, which is ignored on purpose; with outcome 0, function 0 means that no
  // row was found, while a known function is named and then marked as dropped.
  const std::vector<Case> cases = {
      {{0xBF, 30, 100, 2, 0, 18, 3}, "CC 30 = 100 ch16 BLE → " + qorMidiFuncLabel(18, 2, false), true},
      {{0xB0, 17, 64, 1, 0, 18, 3}, "CC 17 = 64  ch1  USB → " + qorMidiFuncLabel(18, 1, false), true},
      {{0xB4, 17, 64, 1, 0, 18, 4}, "CC 17 = 64  ch5  USB → channel-filtered (MIDI CH)", false},
      {{0xB0, 7, 64, 1, 0, 0, 1}, "CC 7 = 64   ch1  USB → as before (stock CC)", false},
      {{0xB0, 7, 64, 1, 0, 0, 0}, "CC 7 = 64   ch1  USB → not in this map · dropped", false},
      {{0xB0, 7, 64, 0, 0, 21, 3}, "CC 7 = 64   ch1      → ignored on purpose", false},
      {{0xB0, 16, 9, 1, 0, 18, 5}, "CC 16 = 9   ch1  USB → " + qorMidiFuncLabel(18, 0, false) + " · duplicate (ignored)",
       false},
      {{0xB0, 16, 9, 1, 0, 18, 0}, "CC 16 = 9   ch1  USB → " + qorMidiFuncLabel(18, 0, false) + " · dropped", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qorMidiMonitorLine(c.entry, table, false), c.line);
    EXPECT_EQ(qorMidiMonitorLineActive(c.entry), c.active) << c.line;
  }
  EXPECT_EQ(qorMidiMonitorWhat({0xB0, 17, 64, 1, 0, 18, 3}, std::nullopt, false), qorMidiFuncLabel(18, std::nullopt, false))
      << "without a table the function has no argument";
}

}  // namespace
}  // namespace zumbralo
