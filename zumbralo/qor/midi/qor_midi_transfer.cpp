/*
 * Saves a Custom MIDI map to the pedal and reads maps back, as coroutines over a QorSession. The
 * write builds the header first, because its checksum is needed again at the commit, and turns any
 * failed step into a result through failureOf. The read goes by map id to readCustom or
 * readBuiltIn; both send their requests through ask and gather rows until the announced number is
 * there. Silence becomes a result with noReply set, and a reply that does not decode becomes a
 * problem text in qorReadMidiTable.
 */
#include "zumbralo/qor/midi/qor_midi_transfer.h"

#include <algorithm>
#include <utility>

#include "zumbralo/qor/qor_wire_numbers.h"

namespace zumbralo {
namespace {

// The one map id read through 12 39; qorReadMidiTable sends other ids to readBuiltIn.
constexpr int kCustomId = 1;
const std::string kProgressText = "Saving the Custom MIDI map";

// How one acknowledged write ended for the map write.
std::optional<QorMidiCustomWriteResult> failureOf(const QorWriteResult& written, const std::string& step) {
  if (written.ok()) return std::nullopt;
  // A refusal keeps the pedal's code. Anything else that is not ok falls through to the next line
  // and counts as no answer, without a status.
  if (written.status == QorWriteStatus::nak) return QorMidiCustomWriteResult{false, written.nakCode, step, false};
  return QorMidiCustomWriteResult{false, std::nullopt, step, true};
}

// Names the operation from the request's own bytes, so the problem text matches what was sent. The
// size test keeps a two-byte request from being read past its end.
std::string noReply(const Bytes& request) {
  const std::string op = request[1] == 0x3C                         ? "12 3C"
                         : request.size() > 2 && request[2] == 0x01 ? "12 39 01"
                                                                    : "12 39 00";
  return op + ": no reply";
}

QorMidiTableRead failed(std::string problem) { return {std::nullopt, std::move(problem), false}; }
QorMidiTableRead unanswered(const Bytes& request) { return {std::nullopt, noReply(request), true}; }

// Hands the session the first `prefix` bytes of the request as the expected bytes, so the request
// must be at least that long. The reference parameters must outlive the wait; both callers keep
// them in their own coroutine frames and await at once.
QCoro::Task<std::optional<Bytes>> ask(QorSession& session, const Bytes& request, std::size_t prefix,
                                      const std::function<void()>& onRequest) {
  if (onRequest) onRequest();
  const Bytes expected(request.begin(), request.begin() + static_cast<std::ptrdiff_t>(prefix));
  std::optional<Bytes> reply = co_await session.request(request, expected);
  co_return reply;
}

// Asks for the state first, since the count in it decides how many rows to fetch. A count of 0
// skips the loop and gives an empty table that still has its options and generation.
QCoro::Task<QorMidiTableRead> readCustom(QorSession& session, std::function<void()> onRequest) {
  const Bytes stateRequest = qorMidiCustomStateRequest();
  const std::optional<Bytes> stateReply = co_await ask(session, stateRequest, 3, onRequest);
  if (!stateReply) co_return unanswered(stateRequest);
  const QorMidiCustomState state = parseQorMidiCustomState(*stateReply);
  QorMidiTable table{kCustomId, state.options, {}, state.generation};
  while (static_cast<int>(table.entries.size()) < state.count) {
    // The number of rows held is also the next start index: after a first chunk of 8 rows the next
    // request starts at 8.
    const Bytes request = qorMidiCustomEntriesRequest(static_cast<int>(table.entries.size()));
    const std::optional<Bytes> reply = co_await ask(session, request, 4, onRequest);
    if (!reply) co_return unanswered(request);
    QorMidiEntriesChunk chunk = parseQorMidiCustomEntries(*reply);
    // A store that ends before its own count is a damaged read, not a shorter map: taking it would
    // let a save or a backup keep a map with rows missing.
    if (chunk.rows.empty()) {
      co_return failed("12 39 01: the pedal sent " + std::to_string(table.entries.size()) + " of " +
                       std::to_string(state.count) + " entries");
    }
    table.entries.insert(table.entries.end(), chunk.rows.begin(), chunk.rows.end());
  }
  co_return QorMidiTableRead{std::move(table), "", false};
}

QCoro::Task<QorMidiTableRead> readBuiltIn(QorSession& session, int id, std::function<void()> onRequest) {
  QorMidiTable table{id, 0, {}, 0};
  // The true total comes with the first chunk; 1 merely gets the loop to send that first request.
  int total = 1;
  while (static_cast<int>(table.entries.size()) < total) {
    const Bytes request = qorMidiTableRequest(id, static_cast<int>(table.entries.size()));
    const std::optional<Bytes> reply = co_await ask(session, request, 4, onRequest);
    if (!reply) co_return unanswered(request);
    QorMidiTableChunk chunk = parseQorMidiTableChunk(*reply);
    // Taken before the rows are looked at, so a map without rows still carries its options.
    table.options = chunk.options;
    if (chunk.rows.empty()) break;
    table.entries.insert(table.entries.end(), chunk.rows.begin(), chunk.rows.end());
    total = chunk.total;
  }
  co_return QorMidiTableRead{std::move(table), "", false};
}

}  // namespace

// Tests noAnswer before the status, because an unanswered step has none. Status 5 at the commit
// ends in "(ACK 5, commit)"; -1 stands for a missing status.
std::string QorMidiCustomWriteResult::message() const {
  if (ok) return "saved";
  if (noAnswer) return "no answer from the pedal (" + step + ")";
  const int code = status.value_or(-1);
  return qorMidiCustomAckText(code) + " (ACK " + std::to_string(code) + ", " + step + ")";
}

std::string qorMidiCustomAckText(int status) {
  switch (status) {
    case 0: return "saved";
    case 2: return "the pedal turned the data down (a bad header or chunk, or an entry went missing)";
    case 3: return "the pedal has no memory free for the write right now: try again in a moment";
    case 4: return "the MIDI engine is not available on the pedal right now";
    case 5: return "checksum mismatch: the map got damaged on the way; try again";
    case 6: return "the pedal refused the map: an entry is out of range or breaks the preset rule";
    case 7: return "writing the pedal's memory failed: the old map is kept; try again";
    // Statuses without a text of their own end here, 1 among them: "the pedal answered status 1".
    default: return "the pedal answered status " + std::to_string(status);
  }
}

Bytes buildQorMidiCustomHeader(int options, std::span<const QorMidiEntry> entries) {
  // Must come before the count is narrowed to one byte below.
  if (entries.size() > static_cast<std::size_t>(kQorMidiMaxEntries)) {
    throw RangeError::range("entries", static_cast<long long>(entries.size()), 0, kQorMidiMaxEntries);
  }
  // Twelve bytes so far: the mark, the 1, the options, the count and five zeros. Options keep
  // their low two bits, so 7 goes out as 3.
  Bytes header{'C', 'V', 'M', 'M', 1, static_cast<std::uint8_t>(options & 3), static_cast<std::uint8_t>(entries.size()),
               0, 0, 0, 0, 0};
  // The checksum is computed while the header is still 12 bytes long and then lands at bytes 12
  // and 13, where the commit picks it up. Appending the last two zeros earlier would change both
  // its input and its place.
  qorwire::appendU16(header, qorMidiTableCrc(header, entries));
  header.insert(header.end(), {0, 0});
  return header;
}

// Takes the entries by value, so the rows stay the same across the waits even if the caller edits
// its own list. Too many entries throw in the first statement, ahead of any write, and the
// exception surfaces when the task is awaited.
QCoro::Task<QorMidiCustomWriteResult> qorWriteMidiCustom(QorSession& session, QorSession& commitSession,
                                                         std::vector<QorMidiEntry> entries, int options,
                                                         QorMidiWriteProgress onProgress) {
  const Bytes header = buildQorMidiCustomHeader(options, entries);
  const int n = static_cast<int>(entries.size());
  // Chunks rounded up, plus header and commit: 20 entries give (20 + 7) / 8 = 3, so 5 steps. An
  // empty map has 2.
  const int total = (n + kQorMidiChunkEntries - 1) / kQorMidiChunkEntries + 2;
  int done = 0;
  // Runs after an acknowledgement, so `done` reaches `total` once the commit has succeeded.
  const auto stepDone = [&] {
    ++done;
    if (onProgress) onProgress(kProgressText, done, total);
  };

  Bytes begin{0x11, 0x39, 0x00};
  begin.insert(begin.end(), header.begin(), header.end());
  const QorWriteResult begun = co_await session.write(std::move(begin));
  if (std::optional<QorMidiCustomWriteResult> failure = failureOf(begun, "header")) co_return *failure;
  stepDone();

  for (int offset = 0; offset < n; offset += kQorMidiChunkEntries) {
    // The last chunk takes what is left: 20 entries go out as 8, 8 and 4.
    const int size = std::min(kQorMidiChunkEntries, n - offset);
    const std::span<const QorMidiEntry> chunk = std::span<const QorMidiEntry>(entries).subspan(
        static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    // Offset and size fit in a byte because the header builder has already limited the map to 64
    // entries.
    Bytes message{0x11, 0x39, 0x01, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(size)};
    const Bytes rows = qorMidiEntriesBytes(chunk);
    message.insert(message.end(), rows.begin(), rows.end());
    // Counted from 1 for people, unlike the offset on the wire: offset 16 with 4 rows reads
    // "entries 17–20".
    const std::string step = "entries " + std::to_string(offset + 1) + "–" + std::to_string(offset + size);
    const QorWriteResult written = co_await session.write(std::move(message));
    if (std::optional<QorMidiCustomWriteResult> failure = failureOf(written, step)) co_return *failure;
    stepDone();
  }

  // Repeats the header's checksum bytes in the same order, low byte first.
  Bytes commit{0x11, 0x39, 0x02, header[12], header[13]};
  const QorWriteResult committed = co_await commitSession.write(std::move(commit));
  if (std::optional<QorMidiCustomWriteResult> failure = failureOf(committed, "commit")) co_return *failure;
  stepDone();
  co_return QorMidiCustomWriteResult::success();
}

QCoro::Task<QorMidiTableRead> qorReadMidiTable(QorSession& session, int id, std::function<void()> onRequest) {
  try {
    // Awaited inside the try block, so a FormatError thrown while a chunk is decoded is rethrown
    // here and caught below. Other exceptions go on to the caller.
    if (id == kCustomId) co_return co_await readCustom(session, std::move(onRequest));
    co_return co_await readBuiltIn(session, id, std::move(onRequest));
  } catch (const FormatError& e) {
    co_return failed(e.what());
  }
}

}  // namespace zumbralo
