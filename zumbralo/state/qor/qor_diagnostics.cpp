/*
 * Turns the device service's counters and the app's log into plain text for a panel and a bug
 * report. qorLinkSnapshot first copies what the service knows; qorMidiDiagnosticsText then builds
 * its lines from that copy, the input and a single time. The result can go whole into
 * qorBugReportText or be shortened by qorDiagnosticsShownText. The shortening relies on the layout
 * of the full text: the heading is the first line and the link log comes last.
 */
#include "zumbralo/state/qor/qor_diagnostics.h"

#include <algorithm>

#include "zumbralo/device/device_service.h"
#include "zumbralo/device/paced_usb_transport.h"

namespace zumbralo {

namespace {

constexpr std::size_t kLinkLines = 25;
// Written by qorMidiDiagnosticsText and looked for by qorDiagnosticsShownText as a whole line, so
// both must use this one constant.
constexpr const char* kLinkLinesHeading = "last link log lines:";

std::string n(long long value) { return std::to_string(value); }

// Line feeds stand only between entries: {"a", "", "b"} gives a, a blank line and b, with no line
// feed at the end. No entries give an empty text.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

// Only the healthy phase carries a number; the "?" covers a value outside the listed phases.
std::string phaseText(const QorLinkSnapshot& link) {
  switch (link.phase) {
    case LinkPhase::idle: return "not watching";
    case LinkPhase::healthy: return n(link.unanswered) + " frame(s) unanswered right now";
    case LinkPhase::backoff: return "BACK-OFF (holding non-essential sends)";
    case LinkPhase::probing: return "BACK-OFF, probe sent";
    case LinkPhase::lost: return "LOST";
  }
  return "?";
}

}  // namespace

QorLinkSnapshot qorLinkSnapshot(DeviceService& service) {
  // The line lists go into the snapshot's own vectors, so traffic that comes in later can't change
  // them.
  QorLinkSnapshot link{.stats = service.stats()};
  const LinkHealth& health = service.health();
  link.phase = health.phase();
  link.unanswered = health.unanswered();
  link.maxUnanswered = health.maxUnanswered();
  link.silence = health.silence();
  link.probeTimeout = health.probeTimeout();
  link.backoffs = health.backoffs();
  link.backoffsEnded = health.recoveries();
  link.probes = health.probes();
  link.incompleteCount = service.traffic().incompleteCount();
  link.trafficLines = service.traffic().lines();
  link.incompleteLines = service.traffic().incompleteLines();
  // The cast gives null for any other transport, which leaves link.paced empty and so keeps the
  // half-duplex lines out of the text.
  if (auto* paced = dynamic_cast<PacedTransport*>(&service.transport())) {
    link.paced = QorPacedCounts{paced->framesHeld(), paced->heldTotal(), paced->heldLongest(),
                                paced->replyWaitExpired(), paced->lineNeverQuiet()};
  }
  return link;
}

// The backend, last refusal, half-duplex and link log lines appear only when they have something
// to say, so the position of the lines after them varies.
std::string qorMidiDiagnosticsText(const QorDiagnosticsInput& input, const QorLinkSnapshot& link, const QDateTime& now) {
  const LinkStats& s = link.stats;
  std::vector<std::string> lines;
  lines.push_back("Helvaran QOR, MIDI diagnostics (" + now.toString("yyyy-MM-ddTHH:mm:ss.zzz").toStdString() + ")");
  std::string transport = "transport: ";
  transport += input.demo ? "offline demo (virtual pedal)" : transportKindName(input.kind);
  transport += input.connected ? ", connected" : ", not connected";
  if (input.deviceName) transport += " (\"" + *input.deviceName + "\")";
  lines.push_back(transport);
  if (!input.backend.empty()) lines.push_back("backend: " + input.backend);
  lines.push_back(std::string("periodic polling: ") +
                  (input.noPoll ? "OFF (?nopoll=1, diagnostic: only the connect sync and user actions are sent)" : "on"));
  lines.push_back("connected at: " + linkStatsTime(s.connectedAt, now));
  lines.push_back("frames sent: " + n(s.framesSent) +
                  (s.sendFailures > 0 ? " (" + n(s.sendFailures) + " refused by the browser / OS)" : ""));
  // With 3 refusals, 2 of them since the pedal last spoke, the line above says 3 and this one says
  // 2. A "?" is printed when no failure text was kept.
  if (s.sendFailures > 0) {
    lines.push_back("last refusal: " + linkStatsTime(s.lastFailureAt, now) + ": " + s.lastFailure.value_or("?") + "; " +
                    n(s.failuresSinceInbound) + " of them after the last inbound message");
  }
  lines.push_back("received: " + n(s.packets) + " SysEx messages (" + n(s.messages) + " after reassembly)");
  lines.push_back("replies with fragments missing: " + n(link.incompleteCount));
  lines.push_back("last sent: " + linkStatsTime(s.lastSentAt, now));
  lines.push_back("last inbound: " + linkStatsTime(s.lastInboundAt, now));
  lines.push_back("link watcher: " + phaseText(link) + " (back-off after " + n(link.maxUnanswered) +
                  " unanswered frames, hold " + n(link.silence.count()) + " ms, probe " + n(link.probeTimeout.count()) +
                  " ms)");
  lines.push_back("back-offs: " + n(link.backoffs) + " (" + n(link.backoffsEnded) + " ended by the pedal), probes: " +
                  n(link.probes) + ", sends held back: " + n(s.heldSends));
  lines.push_back("links lost: " + n(s.linksLost) + ", soft recoveries: " + n(s.softRecoveries) + " (" +
                  n(s.softRecoveriesOk) + " OK)" + (s.lastRecovery ? ", last: " + *s.lastRecovery : ""));
  if (link.paced) {
    const QorPacedCounts& p = *link.paced;
    // These three times are literal text, not values from the snapshot as the watcher's limits
    // above are, so a change of the transport's pacing has to be repeated here.
    lines.push_back("half-duplex: on (idle 15 ms after the pedal's last message, reply wait 250 ms, gap 8 ms)");
    lines.push_back("frames held for the line: " + n(p.framesHeld) + " (total " + n(p.heldTotal.count()) +
                    " ms, longest " + n(p.heldLongest.count()) + " ms), answer not started within the reply wait: " +
                    n(p.replyWaitExpired) + ", line never quiet: " + n(p.lineNeverQuiet));
  }
  std::vector<std::string> linkLines;
  for (const std::string& line : input.log) {
    // The mark may stand anywhere in the line, so a log line with something in front of it still
    // counts.
    if (line.find("link: ") != std::string::npos) linkLines.push_back(line);
  }
  if (!linkLines.empty()) {
    lines.push_back(kLinkLinesHeading);
    // 40 link lines start at index 15 and keep the last 25; 25 or fewer start at 0. The sizes are
    // unsigned, so without the comparison a short list would wrap to a huge index.
    const std::size_t from = linkLines.size() > kLinkLines ? linkLines.size() - kLinkLines : 0;
    lines.insert(lines.end(), linkLines.begin() + static_cast<std::ptrdiff_t>(from), linkLines.end());
  }
  return joined(lines);
}

// Cuts the finished text line by line instead of building it anew: heading, A, B, "last link log
// lines:", C gives A and B. A text of one line gives an empty result.
std::string qorDiagnosticsShownText(const std::string& diagnostics) {
  std::vector<std::string> shown;
  std::size_t start = 0;
  bool first = true;
  // The <= lets a text that ends in a line feed yield its last, empty line. On the last line find
  // gives npos, which min turns into the text's length; end + 1 then exceeds that length and ends
  // the loop.
  while (start <= diagnostics.size()) {
    const std::size_t end = std::min(diagnostics.find('\n', start), diagnostics.size());
    const std::string line = diagnostics.substr(start, end - start);
    if (!first) {
      if (line == kLinkLinesHeading) break;
      shown.push_back(line);
    }
    first = false;
    start = end + 1;
  }
  return joined(shown);
}

std::string qorLogText(const std::vector<std::string>& log) {
  return log.empty() ? "(the QOR log is empty)" : joined(log);
}

// Empty parts are treated differently: no frames give "(none)", an empty log gives its placeholder
// under a heading of 0 lines, and without incomplete receptions their section is left out
// altogether.
std::string qorBugReportText(const std::string& buildId, const std::string& diagnostics,
                             const std::vector<std::string>& incompleteLines, const std::vector<std::string>& log,
                             const std::vector<std::string>& linkEventLines) {
  // The empty entries become blank lines, and the diagnostics go in as one entry that brings its
  // own line feeds.
  std::vector<std::string> lines{"Helvaran QOR bug report", "build: " + (buildId.empty() ? "(local build, no id)" : buildId),
                                 "web app: Web app 1.5", "", "== MIDI diagnostics ==", diagnostics, "",
                                 "== last frames on the link (oldest first) =="};
  if (linkEventLines.empty()) {
    lines.push_back("(none)");
  } else {
    lines.insert(lines.end(), linkEventLines.begin(), linkEventLines.end());
  }
  lines.push_back("");
  if (!incompleteLines.empty()) {
    lines.push_back("== replies with fragments missing (last " + n(static_cast<long long>(incompleteLines.size())) +
                    ", oldest first) ==");
    lines.insert(lines.end(), incompleteLines.begin(), incompleteLines.end());
    lines.push_back("");
  }
  lines.push_back("== QOR log (" + n(static_cast<long long>(log.size())) + " lines) ==");
  lines.push_back(qorLogText(log));
  return joined(lines);
}

}  // namespace zumbralo
