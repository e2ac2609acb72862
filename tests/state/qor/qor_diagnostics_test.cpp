// The link diagnostics' texts, line by line, for the cases the bug reports depend on.
#include "zumbralo/state/qor/qor_diagnostics.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/state/preset_editor_env.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Pins the plain-text reports built from a link snapshot: the MIDI diagnostics, the shorter text a
// panel shows, the bug report and the QOR log. The two builders below give a healthy Bluetooth
// case; a test changes the fields it needs, renders the text against this fixed time and splits it
// with linesOf, so expectations name lines by index. Optional lines come and go, so an index holds
// only for the input of its own test. The last test fills a snapshot from a running device service
// instead and compares it with that service.
const QDateTime kNow(QDate(2026, 12, 19), QTime(10, 0, 5, 250));

// The ages in the expected text follow from these times against 10:00:05.250: connected 125.25 s
// ago prints as 125 s, the last send 1.25 s ago as 1.2 s and the last inbound message 0.75 s ago
// as 0.8 s. The last two sit exactly halfway between two decimals, so a change of rounding shows
// here.
QorLinkSnapshot quietLink() {
  QorLinkSnapshot link;
  link.stats.framesSent = 120;
  link.stats.packets = 240;
  link.stats.messages = 118;
  link.stats.connectedAt = QDateTime(QDate(2026, 12, 19), QTime(9, 58, 0));
  link.stats.lastSentAt = QDateTime(QDate(2026, 12, 19), QTime(10, 0, 4, 0));
  link.stats.lastInboundAt = QDateTime(QDate(2026, 12, 19), QTime(10, 0, 4, 500));
  link.stats.heldSends = 2;
  link.stats.linksLost = 1;
  link.stats.softRecoveries = 1;
  link.stats.softRecoveriesOk = 1;
  link.stats.lastRecovery = "OK: attempt 1 (900 ms)";
  link.phase = LinkPhase::healthy;
  link.unanswered = 1;
  link.maxUnanswered = 3;
  link.silence = 2000ms;
  link.probeTimeout = 1500ms;
  link.backoffs = 2;
  link.backoffsEnded = 1;
  link.probes = 1;
  link.incompleteCount = 0;
  return link;
}

QorDiagnosticsInput bleInput() {
  return {.backend = "native app: Helvaran Qor (the OS MIDI API)",
          .connected = true,
          .demo = false,
          .deviceName = "Cinder Vane BLE",
          .kind = TransportKind::ble,
          .log = {},
          .noPoll = false};
}

// Text with n line feeds gives n + 1 entries, so a line feed at the end would show as an extra
// empty entry and raise the sizes the tests count.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

TEST(QorMidiDiagnosticsText, ABluetoothLinkWithoutRefusalsReadsLineByLine) {
  const std::string text = qorMidiDiagnosticsText(bleInput(), quietLink(), kNow);
  EXPECT_EQ(linesOf(text),
            (std::vector<std::string>{
                "Helvaran QOR, MIDI diagnostics (2026-12-19T10:00:05.250)",
                "transport: ble, connected (\"Cinder Vane BLE\")",
                "backend: native app: Helvaran Qor (the OS MIDI API)",
                "periodic polling: on",
                "connected at: 09:58:00.000 (125 s ago)",
                "frames sent: 120",
                "received: 240 SysEx messages (118 after reassembly)",
                "replies with fragments missing: 0",
                "last sent: 10:00:04.000 (1.2 s ago)",
                "last inbound: 10:00:04.500 (0.8 s ago)",
                "link watcher: 1 frame(s) unanswered right now (back-off after 3 unanswered frames, hold 2000 ms, probe "
                "1500 ms)",
                "back-offs: 2 (1 ended by the pedal), probes: 1, sends held back: 2",
                "links lost: 1, soft recoveries: 1 (1 OK), last: OK: attempt 1 (900 ms)",
            }));
  EXPECT_EQ(text.back(), ')') << "no line feed after the last line";
}

// A refusal changes two places: the frames line gains a bracket, and a line of its own goes in at
// index 6, which moves the received line from 6 to 7. 10:00:03.250 is exactly 2.0 s before the
// fixed time.
TEST(QorMidiDiagnosticsText, ARefusalAddsItsBracketAndItsLine) {
  QorLinkSnapshot link = quietLink();
  link.stats.sendFailures = 1;
  link.stats.lastFailureAt = QDateTime(QDate(2026, 12, 19), QTime(10, 0, 3, 250));
  link.stats.failuresSinceInbound = 1;
  std::vector<std::string> lines = linesOf(qorMidiDiagnosticsText(bleInput(), link, kNow));
  EXPECT_EQ(lines[5], "frames sent: 120 (1 refused by the browser / OS)");
  EXPECT_EQ(lines[6], "last refusal: 10:00:03.250 (2.0 s ago): ?; 1 of them after the last inbound message")
      << "no reason: a question mark";
  link.stats.lastFailure = "11 48: port closed";
  lines = linesOf(qorMidiDiagnosticsText(bleInput(), link, kNow));
  EXPECT_EQ(lines[6], "last refusal: 10:00:03.250 (2.0 s ago): 11 48: port closed; 1 of them after the last inbound message");
  EXPECT_EQ(lines[7], "received: 240 SysEx messages (118 after reassembly)");
}

TEST(QorMidiDiagnosticsText, TheTransportLineAndTheOptionalLines) {
  QorDiagnosticsInput demo = bleInput();
  demo.demo = true;
  demo.kind = TransportKind::usb;
  demo.deviceName.reset();
  demo.connected = false;
  demo.backend.clear();
  demo.noPoll = true;
  QorLinkSnapshot link = quietLink();
  // Only the counters go back to their defaults; the limits 3, 2000 ms and 1500 ms live outside
  // stats and still appear in the watcher line.
  link.stats = LinkStats();
  link.phase = LinkPhase::probing;
  const std::vector<std::string> lines = linesOf(qorMidiDiagnosticsText(demo, link, kNow));
  EXPECT_EQ(lines[1], "transport: offline demo (virtual pedal), not connected");
  EXPECT_EQ(lines[2], "periodic polling: OFF (?nopoll=1, diagnostic: only the connect sync and user actions are sent)")
      << "no backend line";
  EXPECT_EQ(lines[3], "connected at: never");
  EXPECT_EQ(lines[9], "link watcher: BACK-OFF, probe sent (back-off after 3 unanswered frames, hold 2000 ms, probe 1500 ms)");
  EXPECT_EQ(lines[11], "links lost: 0, soft recoveries: 0 (0 OK)") << "no last recovery";

  struct Phase {
    LinkPhase phase;
    const char* text;
  };
  for (const Phase& p : {Phase{LinkPhase::idle, "not watching"}, Phase{LinkPhase::backoff, "BACK-OFF (holding non-essential sends)"},
                         Phase{LinkPhase::lost, "LOST"}}) {
    link.phase = p.phase;
    // rfind with position 0 can match only at the start, so it returns 0 for the right prefix and
    // npos otherwise.
    EXPECT_EQ(linesOf(qorMidiDiagnosticsText(demo, link, kNow))[9].rfind(std::string("link watcher: ") + p.text + " (", 0),
              0u)
        << p.text;
  }
}

TEST(QorMidiDiagnosticsText, AUsbLinkHasTheHalfDuplexLines) {
  QorDiagnosticsInput usb = bleInput();
  usb.kind = TransportKind::usb;
  QorLinkSnapshot link = quietLink();
  // In order: 7 frames held, 84 ms in total, 31 ms the longest, 2 answers not started in time and
  // 1 line never quiet. They fill the second of the two extra lines, 13 + 2 = 15.
  link.paced = QorPacedCounts{7, 84ms, 31ms, 2, 1};
  const std::vector<std::string> lines = linesOf(qorMidiDiagnosticsText(usb, link, kNow));
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[13], "half-duplex: on (idle 15 ms after the pedal's last message, reply wait 250 ms, gap 8 ms)");
  EXPECT_EQ(lines[14], "frames held for the line: 7 (total 84 ms, longest 31 ms), answer not started within the reply "
                       "wait: 2, line never quiet: 1");
  EXPECT_EQ(linesOf(qorMidiDiagnosticsText(bleInput(), quietLink(), kNow)).size(), 13u) << "Bluetooth has none";
}

// Of the 60 log entries only the 30 marked "link:" count, and the last 25 of those stay, so step
// 30 - 25 + 1 = 6 comes first. The full text then has 13 lines, a heading and 25 log lines; the
// shown text drops the first line, the heading and the log lines, which leaves 12.
TEST(QorMidiDiagnosticsText, KeepsTheLast25LinkLinesAndThePanelShowsNoneOfThem) {
  QorDiagnosticsInput input = bleInput();
  for (int i = 1; i <= 30; ++i) {
    input.log.push_back("10:00:0" + std::to_string(i % 10) + "  link: step " + std::to_string(i));
    input.log.push_back("10:00:00  qor: poll " + std::to_string(i));
  }
  const std::string text = qorMidiDiagnosticsText(input, quietLink(), kNow);
  const std::vector<std::string> lines = linesOf(text);
  ASSERT_EQ(lines.size(), 13u + 1 + 25);
  EXPECT_EQ(lines[13], "last link log lines:");
  EXPECT_EQ(lines[14], "10:00:06  link: step 6");
  EXPECT_EQ(lines.back(), "10:00:00  link: step 30");
  const std::vector<std::string> shown = linesOf(qorDiagnosticsShownText(text));
  EXPECT_EQ(shown.size(), 12u) << "neither the heading nor the link lines";
  EXPECT_EQ(shown.front(), "transport: ble, connected (\"Cinder Vane BLE\")");
  EXPECT_EQ(shown.back(), "links lost: 1, soft recoveries: 1 (1 OK), last: OK: attempt 1 (900 ms)");

  input.log = {"10:00:00  qor: poll"};
  const std::string without = qorMidiDiagnosticsText(input, quietLink(), kNow);
  EXPECT_EQ(without.find("last link log lines:"), std::string::npos);
  EXPECT_EQ(linesOf(qorDiagnosticsShownText(without)).size(), 12u) << "every line but the first";
}

TEST(QorBugReportText, PutsTheSectionsInTheirOrderAndLeavesOutWhatIsEmpty) {
  EXPECT_EQ(qorBugReportText("", "DIAG", {}, {}, {}),
            "Helvaran QOR bug report\n"
            "build: (local build, no id)\n"
            "web app: Web app 1.5\n"
            "\n"
            "== MIDI diagnostics ==\n"
            "DIAG\n"
            "\n"
            "== last frames on the link (oldest first) ==\n"
            "(none)\n"
            "\n"
            "== QOR log (0 lines) ==\n"
            "(the QOR log is empty)");
  // The arguments do not come in the order of the sections: after the diagnostics stand the
  // replies with fragments missing, the QOR log and then the link frames, yet the frames print
  // first. Without frames their heading stays with (none); without incomplete replies that whole
  // section goes.
  EXPECT_EQ(qorBugReportText("2026-12-01.3", "DIAG", {"RX 12 41 2/3"}, {"a", "b"}, {"TX 12 41", "RX 12 41 1/3"}),
            "Helvaran QOR bug report\n"
            "build: 2026-12-01.3\n"
            "web app: Web app 1.5\n"
            "\n"
            "== MIDI diagnostics ==\n"
            "DIAG\n"
            "\n"
            "== last frames on the link (oldest first) ==\n"
            "TX 12 41\n"
            "RX 12 41 1/3\n"
            "\n"
            "== replies with fragments missing (last 1, oldest first) ==\n"
            "RX 12 41 2/3\n"
            "\n"
            "== QOR log (2 lines) ==\n"
            "a\n"
            "b");
  EXPECT_EQ(qorLogText({}), "(the QOR log is empty)");
  EXPECT_EQ(qorLogText({"a", "b"}), "a\nb");
}

class QorLinkSnapshotTest : public state_test::PresetEditorTest {};

// No time is advanced between the snapshot and the checks, so the copied counters still equal the
// service's live ones.
TEST_F(QorLinkSnapshotTest, ReadsTheServicesCountersAndItsPacedLine) {
  open();
  const QorLinkSnapshot link = qorLinkSnapshot(*service());
  EXPECT_EQ(link.stats.framesSent, service()->stats().framesSent);
  EXPECT_EQ(link.maxUnanswered, service()->health().maxUnanswered());
  EXPECT_EQ(link.phase, service()->health().phase());
  ASSERT_TRUE(link.paced) << "the environment's service runs the paced USB transport";
  EXPECT_EQ(link.trafficLines, service()->traffic().lines());
}

}  // namespace
}  // namespace zumbralo
