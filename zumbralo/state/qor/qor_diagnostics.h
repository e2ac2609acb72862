// The texts of the link diagnostics: the live counters of the pedal link, the link's log and the
// bug report that adds the last frames on the link. Each is a pure function of a snapshot of the
// device service and the time, so that its lines and their order can be checked exactly.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QDateTime>

#include "zumbralo/device/link_health.h"
#include "zumbralo/device/link_stats.h"
#include "zumbralo/model/transport_kind.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

class DeviceService;

// What the half-duplex USB line counted.
struct QorPacedCounts {
  int framesHeld = 0;
  Millis heldTotal{0};
  Millis heldLongest{0};
  int replyWaitExpired = 0;
  int lineNeverQuiet = 0;
};

// What the diagnostics read of the device service at one moment.
struct QorLinkSnapshot {
  LinkStats stats{};
  LinkPhase phase = LinkPhase::idle;
  int unanswered = 0;
  int maxUnanswered = 0;
  Millis silence{0};
  Millis probeTimeout{0};
  int backoffs = 0;
  int backoffsEnded = 0;  // by the pedal's answer
  int probes = 0;
  int incompleteCount = 0;
  std::vector<std::string> trafficLines{};     // the kept link events, oldest first
  std::vector<std::string> incompleteLines{};  // the kept incomplete receptions, oldest first
  std::optional<QorPacedCounts> paced{};       // only over the paced USB transport
};

QorLinkSnapshot qorLinkSnapshot(DeviceService& service);

struct QorDiagnosticsInput {
  std::string backend;  // empty: no backend line
  bool connected = false;
  bool demo = false;
  std::optional<std::string> deviceName;
  TransportKind kind = TransportKind::usb;
  std::vector<std::string> log;
  bool noPoll = false;
};

// The diagnostics lines joined with line feeds; the heading carries `now` (local time).
std::string qorMidiDiagnosticsText(const QorDiagnosticsInput& input, const QorLinkSnapshot& link, const QDateTime& now);
// The lines the panel shows: all but the heading, and nothing from "last link log lines:" on.
std::string qorDiagnosticsShownText(const std::string& diagnostics);
// "(the QOR log is empty)", or the log's lines joined with line feeds.
std::string qorLogText(const std::vector<std::string>& log);
// The whole report: build, diagnostics, the last frames, the incomplete receptions, the log.
std::string qorBugReportText(const std::string& buildId, const std::string& diagnostics,
                             const std::vector<std::string>& incompleteLines, const std::vector<std::string>& log,
                             const std::vector<std::string>& linkEventLines);

}  // namespace zumbralo
