/*
 * Handles the pedal's MIDI monitor: it builds the 12 3B request, packs and unpacks the reply, and
 * turns records into lines of text. Parsing and building use the same byte layout and must change
 * together. A line joins the message, its channel and source with what the pedal did; the
 * function's argument is not in the record, so it is looked up in the map the caller passes.
 */
#include "zumbralo/qor/midi/qor_midi_monitor.h"

#include <cstdio>

#include "zumbralo/qor/qor_wire_numbers.h"

namespace zumbralo {
namespace {

// The command pair, protocol and count take four bytes and the u32 sequence the other four.
constexpr std::size_t kHeadBytes = 8;
constexpr std::size_t kRecordBytes = 8;

// No leading zero: 5 gives "5" and 0xE0 gives "e0".
std::string lowerHex(std::uint8_t value) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  if (value >= 16) out += digits[value >> 4];
  out += digits[value & 0x0F];
  return out;
}

}  // namespace

std::string QorMidiMonitorEntry::messageLabel() const {
  const std::string d1 = std::to_string(data1);
  // The high four bits are the message kind and the low four the channel, which is masked off
  // here.
  switch (status & 0xF0) {
    case 0x80: return "Note " + d1 + " off";
    case 0x90: return "Note " + d1 + " on";
    case 0xB0: return "CC " + d1 + " = " + std::to_string(data2);
    case 0xC0: return "PC " + d1;
    default: return "0x" + lowerHex(status) + " " + d1 + " " + std::to_string(data2);
  }
}

std::optional<int> QorMidiMonitorEntry::argIn(const std::optional<QorMidiTable>& table) const {
  if (!table) return std::nullopt;
  int type = 0;
  switch (status & 0xF0) {
    case 0x80:
    case 0x90: type = kQorMidiNote; break;
    case 0xB0: type = kQorMidiCc; break;
    case 0xC0: type = kQorMidiPc; break;
    default: break;
  }
  // The low four bits 0–15 become channels 1–16, as map rows count them.
  const std::optional<QorMidiMatch> hit = qorMidiMatch(table->entries, (status & 0x0F) + 1, data1, type, data2);
  // A row with another function than the recorded one would lend the label a wrong argument, so it
  // counts as no match.
  if (!hit || hit->func != func) return std::nullopt;
  return hit->arg;
}

Bytes qorMidiMonitorRequest() { return {0x12, 0x3B}; }

QorMidiMonitorRead parseQorMidiMonitorReply(std::span<const std::uint8_t> reply) {
  // The size is tested first, so that the head bytes can be indexed.
  if (reply.size() < kHeadBytes || reply[0] != 0x12 || reply[1] != 0x3B) throw FormatError("not a 12 3B reply");
  if (reply[2] != 1) throw FormatError("12 3B protocol " + std::to_string(reply[2]) + " not supported");
  const std::size_t n = reply[3];
  // With n = 3 the reply needs at least 8 + 8 * 3 = 32 bytes; extra bytes after that are ignored.
  if (n > kQorMidiMonitorMax || reply.size() < kHeadBytes + kRecordBytes * n) throw FormatError("12 3B truncated");
  QorMidiMonitorRead read;
  read.sequence = qorwire::u32At(reply, 4);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = kHeadBytes + kRecordBytes * i;
    read.entries.push_back({reply[at], reply[at + 1], reply[at + 2], reply[at + 3], qorwire::u16At(reply, at + 4),
                            reply[at + 6], reply[at + 7]});
  }
  return read;
}

Bytes buildQorMidiMonitorReply(std::span<const QorMidiMonitorEntry> entries, std::uint32_t sequence) {
  // Beyond the limit the records at the front are dropped. The count byte is taken after this cut,
  // so it matches what follows.
  const std::span<const QorMidiMonitorEntry> last =
      entries.size() > kQorMidiMonitorMax ? entries.last(kQorMidiMonitorMax) : entries;
  Bytes reply{0x12, 0x3B, 0x01, static_cast<std::uint8_t>(last.size())};
  qorwire::appendU32(reply, sequence);
  for (const QorMidiMonitorEntry& e : last) {
    reply.insert(reply.end(), {e.status, e.data1, e.data2, e.source});
    qorwire::appendU16(reply, e.stamp);
    reply.insert(reply.end(), {e.func, e.result});
  }
  return reply;
}

namespace {

// Never shortens: a longer text pushes the following columns to the right.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

std::string qorMidiMonitorWhat(const QorMidiMonitorEntry& entry, const std::optional<QorMidiTable>& table,
                               bool tempoV3) {
  // A lambda, so the map is searched only for the results that name a function.
  const auto function = [&] { return qorMidiFuncLabel(entry.func, entry.argIn(table), tempoV3); };
  // The order of the tests decides: results 4 and 5 win over the function number, and functions 0
  // and 21 are settled before result 0 is read as dropped.
  if (entry.result == 4) return "channel-filtered (MIDI CH)";
  if (entry.result == 5) return function() + " · duplicate (ignored)";
  if (entry.func == 0) return entry.result == 1 ? "as before (stock CC)" : "not in this map · dropped";
  if (entry.func == 21) return "ignored on purpose";
  if (entry.result == 0) return function() + " · dropped";
  return function();
}

std::string qorMidiMonitorLine(const QorMidiMonitorEntry& entry, const std::optional<QorMidiTable>& table,
                               bool tempoV3) {
  const std::string source = entry.source == 1 ? "USB" : entry.source == 2 ? "BLE" : "";
  // Status 0xB0 with data 20 and 127 from source 1 starts "CC 20 = 127 ch1  USB → ".
  return padded(entry.messageLabel(), 11) + " ch" + padded(std::to_string((entry.status & 0x0F) + 1), 2) + " " +
         padded(source, 3) + " → " + qorMidiMonitorWhat(entry, table, tempoV3);
}

bool qorMidiMonitorLineActive(const QorMidiMonitorEntry& entry) {
  // Results 0, 4 and 5 stand for dropped, filtered and duplicate messages, so they are not active,
  // whatever the function.
  return entry.func != 0 && entry.func != 21 && entry.result >= 1 && entry.result <= 3;
}

}  // namespace zumbralo
