// The link's counters (LinkStats) and its last events (LinkTraffic), kept by the device service
// and printed by the MIDI diagnostics and the bug report; plus the frame functions that read a
// frame text for them, for the device service's frame classification and the paced transport.
#pragma once

#include <QDateTime>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

// The local wall-clock time of day; injectable so that tests are deterministic.
using WallClock = std::function<QDateTime()>;

// The default wall clock: QDateTime::currentDateTime.
WallClock systemWallClock();

// A frame text read as far as the traffic log needs it (the CRC is not checked).
struct LinkFrameParts {
  int index = 0;  // chunk index
  Bytes payload;
  int total = 0;  // chunk count

  bool operator==(const LinkFrameParts&) const = default;
};

// Chunk index, count and payload of a frame text ("8080F0", nibble pairs, "F7"; the "8080" is
// optional), or none when the text is not of that shape.
std::optional<LinkFrameParts> linkFrameParts(const std::string& frame);

// A short name for the frame: its command ("12 41"), an acknowledgement with its status
// ("14 08 00"), the first chunk of a long reply ("12 41 1/3"), a later chunk ("chunk 2/3"),
// or "?" for a text that is not a frame.
std::string linkFrameLabel(const std::string& frame);

// The frame as sent, nibble pairs and all: its first twelve bytes ("F0 0B 02 00 …").
std::string linkFrameHead(const std::string& frame);

// What a parameter write 11 48 sets ("module 3 param 12 = 0.5"); none for any other frame.
std::optional<std::string> linkFrameDetail(const std::string& frame);

// HH:MM:SS.mmm of a local time.
std::string linkClock(const QDateTime& at);

// "never", or the time of day with its age against `now`: "12:00:01.500 (2.5 s ago)".
std::string linkStatsTime(const std::optional<QDateTime>& at, const QDateTime& now);

// Counts of what crossed the link and when things last happened. The device service feeds the
// note functions; the link-loss handling writes its own fields directly.
class LinkStats {
 public:
  explicit LinkStats(WallClock wallClock = systemWallClock());

  int framesSent = 0;
  int sendFailures = 0;
  std::optional<QDateTime> lastFailureAt;
  std::optional<std::string> lastFailure;
  int failuresSinceInbound = 0;
  int heldSends = 0;
  int packets = 0;
  int messages = 0;
  std::optional<QDateTime> lastSentAt;
  std::optional<QDateTime> lastInboundAt;
  std::optional<QDateTime> connectedAt;
  int linksLost = 0;
  int softRecoveries = 0;
  int softRecoveriesOk = 0;
  std::optional<std::string> lastRecovery;

  void noteSent();
  // `failure` is the frame's label, ": " and the error.
  void noteSendFailed(const std::string& failure);
  void notePacket();
  // Returns the number of messages before this one.
  int noteMessage();
  // Returns the time it stored.
  QDateTime noteConnected();

 private:
  WallClock wallClock_;
};

// One line of the traffic log.
struct LinkTrafficEntry {
  QDateTime at;
  std::string kind;  // "TX", "RX", "REFUSED" or "HELD"
  std::string label;
  std::string head;
  std::optional<std::string> note;
  std::optional<std::string> detail;
  int received = 1;
  int total = 1;
  std::optional<QDateTime> lastAt;
  int repeats = 1;

  std::string format() const;

  bool operator==(const LinkTrafficEntry&) const = default;
};

// The last 30 link events and the last 10 multi-chunk receptions that never completed. Entries
// change in place (fragment counts, hold repeats, notes), so lines read later show their latest
// state.
class LinkTraffic {
 public:
  static constexpr std::size_t capacity = 30;
  static constexpr std::size_t incompleteCapacity = 10;

  explicit LinkTraffic(WallClock wallClock = systemWallClock());

  // One raw inbound packet, before reassembly.
  void rxPacket(const Bytes& packet);
  void tx(const std::string& frame, std::optional<std::string> note = std::nullopt);
  void refused(const std::string& frame, const std::string& error);
  void held(const std::string& frame, const std::string& reason);
  // Marks the newest TX of the frame's label as sent after a wait for the back-off.
  void noteLastTx(const std::string& frame);

  std::vector<LinkTrafficEntry> entries() const;
  std::vector<std::string> lines() const;
  std::vector<std::string> incompleteLines() const;
  // Every incomplete reception seen, also those no longer kept.
  int incompleteCount() const { return incompleteCount_; }

 private:
  LinkTrafficEntry entryFor(const std::string& kind, const std::string& frame) const;
  void add(LinkTrafficEntry entry);

  WallClock wallClock_;
  std::deque<LinkTrafficEntry> events_;
  std::deque<LinkTrafficEntry> incomplete_;
  int incompleteCount_ = 0;
};

}  // namespace zumbralo
