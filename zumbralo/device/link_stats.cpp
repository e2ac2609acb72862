/*
 * Decodes frame texts into short readable pieces and keeps the link's counters and a bounded event
 * log. linkFrameParts is the decoder behind the label and detail functions, while the head
 * function only spaces out the text. LinkTraffic stores these pieces when an event arrives and
 * turns them into lines on request. Inbound chunks merge into the newest entry alone, so add
 * judges that entry before another one follows it.
 */
#include "zumbralo/device/link_stats.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

std::string withoutPrefix8080(std::string text) {
  if (text.rfind("8080", 0) == 0) text.erase(0, 4);
  return text;
}

std::string hexByte(std::uint8_t b) {
  static const char* digits = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 0x0F]};
}

std::string hexOf(const Bytes& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) out += hexByte(b);
  return out;
}

std::string padRight(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// The caller must have checked that at + 3 lies inside b. Each byte is widened to unsigned first,
// as a plain int cannot hold 0x80 or more shifted by 24.
std::uint32_t u32le(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

float f32le(const Bytes& b, std::size_t at) {
  const std::uint32_t bits = u32le(b, at);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string formatValue(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[400];
  if (v == std::trunc(v)) {
    // -0 prints as 0, like any other whole number.
    std::snprintf(buf, sizeof buf, "%.0f", v == 0 ? 0.0 : v);
    return buf;
  }
  std::snprintf(buf, sizeof buf, "%.3f", v);
  // Strips the padding zeros: 0.5 prints as 0.500 and ends as 0.5. The point stops the loop, so
  // 10.0001 prints as 10.000 and ends as 10, not 1.
  std::string text = buf;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

WallClock systemWallClock() {
  return [] { return QDateTime::currentDateTime(); };
}

// ---- frame functions ----

std::optional<LinkFrameParts> linkFrameParts(const std::string& frame) {
  const std::string text = withoutPrefix8080(asciiUpper(frame));
  if (text.size() < 4 || text.rfind("F0", 0) != 0 || text.compare(text.size() - 2, 2, "F7") != 0) {
    return std::nullopt;
  }
  const std::string body = text.substr(2, text.size() - 4);
  // Four hex characters make one data byte, as each nibble travels in a byte of its own: 0B02 is B
  // and 2, so 0xB2.
  if (body.size() < 16 || body.size() % 4 != 0) return std::nullopt;
  Bytes bytes;
  bytes.reserve(body.size() / 4);
  for (std::size_t i = 0; i < body.size(); i += 4) {
    int nibbles[2];
    for (int k = 0; k < 2; ++k) {
      const int hi = hexDigitValue(body[i + 2 * k]);
      const int lo = hexDigitValue(body[i + 2 * k + 1]);
      if (hi < 0 || lo < 0) return std::nullopt;
      const int value = hi * 16 + lo;
      if (value > 15) return std::nullopt;
      nibbles[k] = value;
    }
    bytes.push_back(static_cast<std::uint8_t>(nibbles[0] * 16 + nibbles[1]));
  }
  // Four header bytes need at least one payload byte after them, so callers never see an empty
  // payload.
  if (bytes.size() < 5) return std::nullopt;
  LinkFrameParts parts;
  parts.total = bytes[1];
  parts.index = bytes[2];
  const std::size_t length = bytes[3];
  const std::size_t available = bytes.size() - 4;
  // The stated length counts only when it is shorter than what arrived. With six bytes available,
  // a length of 4 takes four, while 0 or 9 takes all six.
  const std::size_t take = (length > 0 && length < available) ? length : available;
  parts.payload.assign(bytes.begin() + 4, bytes.begin() + 4 + static_cast<std::ptrdiff_t>(take));
  return parts;
}

std::string linkFrameLabel(const std::string& frame) {
  const auto parts = linkFrameParts(frame);
  if (!parts) return "?";
  // A later chunk starts in the middle of a message, so its first bytes are no command. It is
  // named by position, counted from 1: index 1 of 3 gives chunk 2/3.
  if (parts->total > 1 && parts->index > 0) {
    return "chunk " + std::to_string(parts->index + 1) + "/" + std::to_string(parts->total);
  }
  const Bytes& p = parts->payload;
  std::string label;
  const std::size_t shown = p.size() < 2 ? p.size() : 2;
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) label += ' ';
    label += hexByte(p[i]);
  }
  if (parts->total <= 1) {
    if (p.size() >= 3 && p[0] == 0x14 && p[1] == 0x08) label += " " + hexByte(p[2]);
  } else {
    label += " 1/" + std::to_string(parts->total);
  }
  return label;
}

std::string linkFrameHead(const std::string& frame) {
  const std::string text = withoutPrefix8080(asciiUpper(frame));
  std::string head;
  // Twelve groups of two characters end at character 24, the limit that decides on the ellipsis
  // below. The text is not checked, so a malformed frame still shows.
  for (std::size_t i = 0, groups = 0; i < text.size() && groups < 12; i += 2, ++groups) {
    if (groups > 0) head += ' ';
    head += text.substr(i, 2);
  }
  if (text.size() > 24) head += " …";
  return head;
}

std::optional<std::string> linkFrameDetail(const std::string& frame) {
  const auto parts = linkFrameParts(frame);
  if (!parts || parts->total > 1) return std::nullopt;
  const Bytes& p = parts->payload;
  // Two command bytes, then module, parameter and value of four little-endian bytes each: 2 + 4 +
  // 4 + 4 = 14.
  if (p.size() < 14 || p[0] != 0x11 || p[1] != 0x48) return std::nullopt;
  return "module " + std::to_string(u32le(p, 2)) + " param " + std::to_string(u32le(p, 6)) + " = " +
         formatValue(static_cast<double>(f32le(p, 10)));
}

std::string linkClock(const QDateTime& at) {
  return at.time().toString(QStringLiteral("HH:mm:ss.zzz")).toStdString();
}

std::string linkStatsTime(const std::optional<QDateTime>& at, const QDateTime& now) {
  if (!at) return "never";
  const qint64 ageMs = at->msecsTo(now);
  std::string age;
  // Precision falls with age: 2500 ms gives 2.5 s, 75000 ms gives 75 s and 659000 ms gives 10 min,
  // as the integer divisions round down.
  if (ageMs < 10000) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(ageMs) / 1000.0);
    age = std::string(buf) + " s ago";
  } else if (ageMs < 600000) {
    age = std::to_string(ageMs / 1000) + " s ago";
  } else {
    age = std::to_string(ageMs / 60000) + " min ago";
  }
  return linkClock(*at) + " (" + age + ")";
}

// ---- LinkStats ----

LinkStats::LinkStats(WallClock wallClock) : wallClock_(std::move(wallClock)) {}

void LinkStats::noteSent() {
  ++framesSent;
  lastSentAt = wallClock_();
}

void LinkStats::noteSendFailed(const std::string& failure) {
  ++sendFailures;
  lastFailureAt = wallClock_();
  lastFailure = failure;
  // Unlike sendFailures, this one goes back to zero with the next inbound packet.
  ++failuresSinceInbound;
}

void LinkStats::notePacket() {
  ++packets;
  lastInboundAt = wallClock_();
  failuresSinceInbound = 0;
}

int LinkStats::noteMessage() { return messages++; }

QDateTime LinkStats::noteConnected() {
  connectedAt = wallClock_();
  return *connectedAt;
}

// ---- LinkTrafficEntry ----

std::string LinkTrafficEntry::format() const {
  // The widths fit REFUSED and a label such as chunk 10/12. A longer label is not cut but pushes
  // its head to the right.
  std::string line = linkClock(at) + "  " + padRight(kind, 7) + "  " + padRight(label, 11) + "  " + head;
  if (detail) line += "  [" + *detail + "]";
  if (kind == "RX" && total > 1) {
    line += " (" + std::to_string(received) + "/" + std::to_string(total) + " fragments";
    if (lastAt) line += ", last " + linkClock(*lastAt);
    line += ")";
  } else if (kind == "HELD" && repeats >= 2) {
    line += " (x" + std::to_string(repeats);
    if (lastAt) line += ", last " + linkClock(*lastAt);
    line += ")";
  }
  if (note) line += "  " + *note;
  return line;
}

// ---- LinkTraffic ----

LinkTraffic::LinkTraffic(WallClock wallClock) : wallClock_(std::move(wallClock)) {}

LinkTrafficEntry LinkTraffic::entryFor(const std::string& kind, const std::string& frame) const {
  LinkTrafficEntry e;
  e.at = wallClock_();
  e.kind = kind;
  e.label = linkFrameLabel(frame);
  e.head = linkFrameHead(frame);
  e.detail = linkFrameDetail(frame);
  return e;
}

void LinkTraffic::rxPacket(const Bytes& packet) {
  const std::string text = hexOf(packet);
  const auto parts = linkFrameParts(text);
  if (parts && parts->total > 1 && parts->index > 0 && !events_.empty()) {
    LinkTrafficEntry& newest = events_.back();
    // If another event came in between or the chunk counts differ, the chunk starts an entry of
    // its own.
    if (newest.kind == "RX" && newest.total == parts->total) {
      ++newest.received;
      newest.lastAt = wallClock_();
      return;
    }
  }
  LinkTrafficEntry e;
  e.at = wallClock_();
  e.kind = "RX";
  e.label = linkFrameLabel(text);
  e.head = linkFrameHead(text);
  e.total = parts ? parts->total : 1;
  add(std::move(e));
}

void LinkTraffic::tx(const std::string& frame, std::optional<std::string> note) {
  LinkTrafficEntry e = entryFor("TX", frame);
  e.note = std::move(note);
  add(std::move(e));
}

void LinkTraffic::refused(const std::string& frame, const std::string& error) {
  LinkTrafficEntry e = entryFor("REFUSED", frame);
  e.note = error;
  add(std::move(e));
}

void LinkTraffic::held(const std::string& frame, const std::string& reason) {
  const std::string label = linkFrameLabel(frame);
  // Searches only the unbroken run of HELD entries at the end. Holds of two labels in turn fold
  // into two lines, but any other event ends the run and the next hold gets a new line.
  for (auto it = events_.rbegin(); it != events_.rend() && it->kind == "HELD"; ++it) {
    if (it->label == label) {
      ++it->repeats;
      it->lastAt = wallClock_();
      it->note = reason;
      // Frames with one label can set different values, so the detail follows the latest frame,
      // while the time and head stay those of the first hold.
      it->detail = linkFrameDetail(frame);
      return;
    }
  }
  LinkTrafficEntry e = entryFor("HELD", frame);
  e.note = reason;
  add(std::move(e));
}

void LinkTraffic::noteLastTx(const std::string& frame) {
  const std::string label = linkFrameLabel(frame);
  // Passes over events logged since that TX. An earlier note is replaced, and nothing changes when
  // no TX with this label is left in the log.
  for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
    if (it->kind == "TX" && it->label == label) {
      it->note = "waited for the back-off";
      return;
    }
  }
}

void LinkTraffic::add(LinkTrafficEntry entry) {
  if (!events_.empty()) {
    const LinkTrafficEntry& newest = events_.back();
    // Must run before the push: once another entry follows, rxPacket adds no more chunks to this
    // one, so 2 of 3 is final. The copy outlives the entry's removal from events_.
    if (newest.kind == "RX" && newest.total > 1 && newest.received < newest.total) {
      ++incompleteCount_;
      incomplete_.push_back(newest);
      while (incomplete_.size() > incompleteCapacity) incomplete_.pop_front();
    }
  }
  events_.push_back(std::move(entry));
  while (events_.size() > capacity) events_.pop_front();
}

std::vector<LinkTrafficEntry> LinkTraffic::entries() const { return {events_.begin(), events_.end()}; }

std::vector<std::string> LinkTraffic::lines() const {
  std::vector<std::string> out;
  out.reserve(events_.size());
  for (const auto& e : events_) out.push_back(e.format());
  return out;
}

std::vector<std::string> LinkTraffic::incompleteLines() const {
  std::vector<std::string> out;
  out.reserve(incomplete_.size());
  for (const auto& e : incomplete_) out.push_back(e.format());
  return out;
}

}  // namespace zumbralo
