// The Custom map's write and the read of any map over a QorSession.
//
// The write is three steps the pedal acknowledges one by one: a header that announces the map and
// its checksum (11 39 00), the entries in chunks of up to eight (11 39 01), and a commit that names
// the checksum again (11 39 02); the pedal checks the whole map at the commit and stores it or
// keeps the old one. The first step that fails ends the write, and its result says which step and
// why; no later message is sent. The read takes the Custom map through 12 39 and every other map
// through 12 3C, chunk by chunk, and gives the whole table or a problem, never a partial table.
//
// Neither takes a lock: the caller holds the link (the operation runner for a save or a restore,
// the wire's exclusive section for a read), keeps both sessions alive until the task ends, and
// gets every time-out from the sessions' clock:
//   QorMidiCustomWriteResult r = co_await qorWriteMidiCustom(session, commitSession, draft.entries(),
//                                                            draft.options);
//   status(r.message());
// A caller's bad input (more than 64 entries) is refused with RangeError before anything is sent.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/qor/qor_session.h"

namespace zumbralo {

struct QorMidiCustomWriteResult {
  bool ok = false;
  // The pedal's status for a refused step.
  std::optional<int> status;
  // The step that failed: "header", "entries 1–8", …, "commit"; "" on success.
  std::string step;
  // The step got no acknowledgement.
  bool noAnswer = false;

  static QorMidiCustomWriteResult success() { return {true, std::nullopt, "", false}; }

  // "saved", "no answer from the pedal (<step>)", or the status's text + " (ACK <n>, <step>)".
  std::string message() const;

  bool operator==(const QorMidiCustomWriteResult&) const = default;
};

// The text of the pedal's acknowledgement status for a Custom map write.
std::string qorMidiCustomAckText(int status);

// The 16-byte header: "CVMM", 1, options & 3, count, 0, four zero bytes, the table CRC (low byte
// first), 0, 0. Throws RangeError for more than 64 entries.
Bytes buildQorMidiCustomHeader(int options, std::span<const QorMidiEntry> entries);

// (text, done, total) after every acknowledged step.
using QorMidiWriteProgress = std::function<void(const std::string& text, int done, int total)>;

// Writes the entries as the Custom map: header and chunks on `session`, the commit on
// `commitSession` (which may have its own acknowledgement time-out and tries).
QCoro::Task<QorMidiCustomWriteResult> qorWriteMidiCustom(QorSession& session, QorSession& commitSession,
                                                         std::vector<QorMidiEntry> entries, int options,
                                                         QorMidiWriteProgress onProgress = {});

// A map read: the table, or none with what went wrong ("12 39 01: no reply", a reply that does not
// decode, or a Custom map that stopped short of its count).
struct QorMidiTableRead {
  std::optional<QorMidiTable> table;
  std::string problem;
  // A request got no reply at all (as opposed to a reply that does not decode).
  bool noReply = false;

  bool operator==(const QorMidiTableRead&) const = default;
};

// Reads map `id` from the pedal; `onRequest` is called right before every request.
QCoro::Task<QorMidiTableRead> qorReadMidiTable(QorSession& session, int id, std::function<void()> onRequest = {});

}  // namespace zumbralo
