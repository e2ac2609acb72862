/*
 * Runs the pedal's model store over a QorSession: it reads names, pages and link state, uploads,
 * renames and clears models, and finds the presets that use them. A change is written first and
 * then judged by what the pedal reports, with the name list polled until it shows the change or a
 * deadline passes. An upload sends the MCU page before the DSP page, checks the link status after
 * each, and ends by reading the MCU page back. The page reads return none for status 1 and throw
 * NamStateError when the pedal stays silent or reports another failure.
 */
#include "zumbralo/nam/nam_store_ops.h"

#include <cstdio>

#include "nam_a2r_converter/src/nam3_file.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {

namespace {

std::string upperHex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

std::string splitText(const std::array<int, 3>& s) {
  return "[" + std::to_string(s[0]) + ", " + std::to_string(s[1]) + ", " + std::to_string(s[2]) + "]";
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::uint32_t u32At(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Built outside the coroutines: a braced list inside a co_await's operands trips the compiler.
Bytes prefix121E() { return {0x12, 0x1E}; }
Bytes prefix124F() { return {0x12, 0x4F}; }

// Null when the list has no entry for the slot. The pointer leads into `names`, so it must not
// outlive that vector.
const NamSlotName* entryOf(const std::vector<NamSlotName>& names, int slot) {
  for (const NamSlotName& n : names)
    if (n.slot == slot) return &n;
  return nullptr;
}

}  // namespace

NamStoreOps::NamStoreOps(QorSession& session, std::shared_ptr<Clock> clock, std::function<void(const std::string&)> log)
    : session_(session), clock_(std::move(clock)), log_(std::move(log)) {}

void NamStoreOps::log(const std::string& line) const {
  if (log_) log_(line);
}

QCoro::Task<std::optional<std::vector<NamSlotName>>> NamStoreOps::readNames() {
  std::vector<NamSlotName> all;
  // Two requests, with first 1 and then 11. If either page is missing or malformed the whole
  // result is none, so a caller cannot mistake an unread slot for an absent one.
  for (int first = 1; first <= 11; first += 10) {
    const Bytes request = namNamesRequest(first);
    const std::optional<Bytes> reply = co_await session_.request(request, request);
    if (!reply) {
      log("NAM 12 29 " + std::to_string(first) + ": no reply");
      co_return std::nullopt;
    }
    try {
      const std::vector<NamSlotName> page = parseNamNames(*reply);
      all.insert(all.end(), page.begin(), page.end());
    } catch (const FormatError& e) {
      log("NAM 12 29 " + std::to_string(first) + ": " + e.what());
      co_return std::nullopt;
    }
  }
  co_return all;
}

// The bool tells silence from an answer: (false, none) after two unanswered requests, (true, none)
// for a reply in which parseNamStoreInfo found no info. upload words its refusal by this
// difference.
QCoro::Task<std::pair<bool, std::optional<NamStoreInfo>>> NamStoreOps::storeInfo() {
  for (int i = 0; i < 2; ++i) {
    const std::optional<Bytes> reply = co_await session_.request(namStoreInfoRequest(), prefix121E());
    if (reply) co_return std::pair{true, parseNamStoreInfo(*reply)};
  }
  co_return std::pair<bool, std::optional<NamStoreInfo>>{false, std::nullopt};
}

QCoro::Task<std::optional<NamStoreInfo>> NamStoreOps::readStoreInfo() { co_return (co_await storeInfo()).second; }

// Status 1 gives none at whichever chunk it arrives, and what was read so far is dropped. Unlike
// readDspPage, this loop does not ask again, so one unanswered request ends the read with an
// exception.
QCoro::Task<std::optional<Bytes>> NamStoreOps::readMcuPage(int slot) {
  Bytes page(kNamPageSize, 0);
  for (int chunk = 0; chunk < kNamPageChunks; ++chunk) {
    const Bytes request = namMcuReadRequest(slot, chunk);
    const std::optional<Bytes> reply = co_await session_.request(request, namMcuReadPrefix(slot, chunk));
    const std::string where = "MCU page of slot " + std::to_string(slot) + ", chunk " + std::to_string(chunk);
    if (!reply) throw NamStateError(where + ": no reply");
    const auto [status, data] = parseNamMcuReadReply(*reply, slot, chunk);
    if (status == 1) co_return std::nullopt;
    // A short chunk would leave zeros from the page's initial fill in the result, so the length
    // must match exactly.
    if (status != 0 || data.size() != namChunkLength(chunk))
      throw NamStateError(where + ": status " + std::to_string(status) + ", " + std::to_string(data.size()) + " B");
    std::copy(data.begin(), data.end(), page.begin() + static_cast<std::ptrdiff_t>(namChunkOffset(chunk)));
  }
  co_return page;
}

QCoro::Task<std::optional<Bytes>> NamStoreOps::readDspPage(int slot) {
  Bytes page(kNamPageSize, 0);
  for (int chunk = 0; chunk < kNamPageChunks; ++chunk) {
    const std::string where = "DSP page of slot " + std::to_string(slot) + ", chunk " + std::to_string(chunk);
    const Bytes request = namDspReadRequest(slot, chunk);
    std::optional<Bytes> data;
    // Both counters start anew for each chunk. Silence need not be in a row: the fourth unanswered
    // request brings asked to 4 and the next turn throws. Busy replies have their own limit.
    int asked = 0, busy = 0;
    while (!data) {
      if (asked == 4) throw NamStateError(where + ": no reply");
      const std::optional<Bytes> reply = co_await session_.request(request, request);
      if (!reply) {
        ++asked;  // a silent request counts, and the next follows at once
        continue;
      }
      // The slot is zero-based in this reply: slot 5 is matched as 4.
      const auto [status, bytes] = parseQorSlotReadReply(*reply, 0, slot - 1, chunk);
      if (status == 0) {
        data = bytes;
      } else if (status == 1) {
        co_return std::nullopt;
      } else if (status == 3 || status == 4) {
        // A DSP that stays busy must not hold the link for ever.
        if (++busy > dspBusyLimit) throw NamStateError(where + ": status " + std::to_string(status));
        co_await clock_->sleep(poll);
      } else {
        throw NamStateError(where + ": status " + std::to_string(status));
      }
    }
    if (data->size() != namChunkLength(chunk)) throw NamStateError(where + ": " + std::to_string(data->size()) + " B");
    std::copy(data->begin(), data->end(), page.begin() + static_cast<std::ptrdiff_t>(namChunkOffset(chunk)));
  }
  co_return page;
}

// A missing DSP page gives none, but a DSP page without its MCU page is half a model and throws.
// The result is the DSP page followed by the MCU page, the order in which upload splits a file,
// and parseNam3 is run on it for its exception.
QCoro::Task<std::optional<Bytes>> NamStoreOps::readModel(int slot) {
  std::optional<Bytes> dsp = co_await readDspPage(slot);
  if (!dsp) co_return std::nullopt;
  const std::optional<Bytes> mcu = co_await readMcuPage(slot);
  if (!mcu) throw nam_a2r::Nam3Error("slot " + std::to_string(slot) + " has no MCU page (Incomplete)");
  dsp->insert(dsp->end(), mcu->begin(), mcu->end());
  nam_a2r::parseNam3(*dsp);
  co_return dsp;
}

QCoro::Task<std::optional<NamLinkStatus>> NamStoreOps::readLinkStatus() {
  const std::optional<Bytes> reply = co_await session_.request(namLinkStatusRequest(), namLinkStatusRequest(), statusWait);
  if (!reply) co_return std::nullopt;
  co_return parseNamLinkStatus(*reply);
}

QCoro::Task<std::pair<bool, std::optional<NamShed>>> NamStoreOps::readShed() {
  const std::optional<Bytes> reply = co_await session_.request(namShedRequest(), prefix121E(), statusWait);
  if (!reply) co_return std::pair<bool, std::optional<NamShed>>{false, std::nullopt};
  co_return std::pair{true, parseNamShed(*reply)};
}

QCoro::Task<std::optional<std::vector<NamSlotName>>> NamStoreOps::namesWithin(Millis limit, int slot,
                                                                                std::string name) {
  // The deadline is tested after a read, so the list is read at least once even with a zero limit,
  // and the call may outlast the limit by one pause and one read. A failed read counts as not yet
  // shown.
  const Millis deadline = clock_->now() + limit;
  while (true) {
    std::optional<std::vector<NamSlotName>> names = co_await readNames();
    if (names) {
      const NamSlotName* e = entryOf(*names, slot);
      if (e && e->used && e->name == name) co_return names;
    }
    if (clock_->now() > deadline) co_return std::nullopt;
    co_await clock_->sleep(poll);
  }
}

QCoro::Task<std::optional<NamLinkStatus>> NamStoreOps::linkIdle() {
  const Millis deadline = clock_->now() + linkIdleLimit;
  std::optional<NamLinkStatus> status = co_await readLinkStatus();
  // Returning does not prove the link is idle: the loop also ends at the deadline or when a status
  // request goes unanswered.
  while (status && status->uploadRunning() && clock_->now() <= deadline) {
    co_await clock_->sleep(linkPoll);
    status = co_await readLinkStatus();
  }
  if (status) log("NAM link: " + status->linkText());
  co_return status;
}

QCoro::Task<std::optional<std::string>> NamStoreOps::verifyMcuPage(int slot, Bytes page, std::uint32_t fileId) {
  std::optional<Bytes> back;
  try {
    back = co_await readMcuPage(slot);
  } catch (const NamStateError& e) {
    co_return std::string(e.what());
  } catch (const FormatError& e) {
    co_return std::string(e.what());
  }
  if (!back) co_return std::string("no MCU page read back");
  // The last 16 bytes of the page are left out of the comparison. The file id in bytes 12 to 15 is
  // then tested against the caller's value.
  for (std::size_t i = 0; i < kNamPageSize - 16; ++i)
    if ((*back)[i] != page[i]) co_return "MCU page read back differs at byte " + std::to_string(i);
  if (u32At(*back, 12) != fileId) co_return "MCU page read back has file id " + upperHex(u32At(*back, 12));
  co_return std::nullopt;
}

// Works in four stages: checks that send no model data, fitting the file to the pedal's split and
// the cleaned name, up to `tries` rounds of MCU page then DSP page, and a read-back of the MCU
// page. A failed round sets `reason` and the next one starts over with the MCU page; the last
// reason goes into the user's message. A nam3 that does not parse throws before anything is
// requested.
QCoro::Task<NamOpResult> NamStoreOps::upload(int slot, Bytes nam3, std::string name,
                                             std::function<void(int, int)> onProgress) {
  const std::string head = "NAM upload slot " + std::to_string(slot) + ": ";
  const auto say = [&](const std::string& text) { log(head + text); };
  nam_a2r::Nam3File file = nam_a2r::parseNam3(nam3);
  const std::string clean = namCleanName(name);
  if (clean.empty()) co_return NamOpResult{false, "The name is empty.", false, NamStoreRefusal::emptyName};

  const auto [answered, info] = co_await storeInfo();
  if (!answered) {
    say("no answer to 12 1E 07");
    co_return NamOpResult{false, "The pedal did not answer the model store check; nothing was sent. Try again.", true,
                          NamStoreRefusal::noStoreAnswer};
  }
  if (!info || !info->hasStore()) {
    say("refused by the app, store info " + (info ? info->text() : std::string("none")));
    co_return NamOpResult{false,
                          "This NAM Qor build cannot store models yet (its DSP has no model store). Update the pedal "
                          "to a NAM Qor with model upload; nothing was sent.",
                          false, NamStoreRefusal::noStore};
  }
  if (slot == 1 && info->slot1Rom()) {
    if (file.fileId == kNamFactoryModelId)
      co_return NamOpResult{true, "Slot 01 is the built-in NAM A2 demo: nothing to load", false};
    co_return NamOpResult{false, "Slot 01 holds the built-in demo and cannot be replaced. Pick slot 02..20.", false,
                          NamStoreRefusal::demoSlot};
  }
  if (file.split != info->split) {
    say("re-cut " + splitText(file.split) + " -> " + splitText(info->split));
    // `file` is parsed again after each rewrite, so that its name, split and file id describe the
    // bytes that are sent.
    nam3 = nam_a2r::resplitNam3(nam3, info->split);
    file = nam_a2r::parseNam3(nam3);
  }
  if (file.name != clean) {
    nam3 = nam_a2r::renameNam3(nam3, clean);
    file = nam_a2r::parseNam3(nam3);
  }
  const Bytes mcuPage(nam3.begin() + kNamPageSize, nam3.end());
  const Bytes mcuMessage = namUploadMessage(slot, mcuPage, clean);
  const Bytes dspMessage = namUploadMessage(slot, std::span(nam3).first(kNamPageSize), clean);
  // Rounds up to frames of 19 bytes: 38 bytes give 56 / 19 = 2, and 39 give 57 / 19 = 3. The
  // counts serve the progress callback, where both pages share one total.
  const int mcuFrames = static_cast<int>((mcuMessage.size() + 18) / 19);
  const int total = mcuFrames + static_cast<int>((dspMessage.size() + 18) / 19);

  std::string reason;
  bool loaded = false;
  for (int attempt = 1; attempt <= tries && !loaded; ++attempt) {
    if (attempt > 1) say("try " + std::to_string(attempt) + " (" + reason + ")");
    QorWriteOptions mcuOptions;
    mcuOptions.lastAckTimeout = Millis{3000};
    mcuOptions.onProgress = [&](int k, int) {
      if (onProgress) onProgress(k, total);
    };
    const QorWriteResult mcu = co_await session_.write(mcuMessage, mcuOptions);
    if (mcu.status != QorWriteStatus::acked) {
      reason = mcu.status == QorWriteStatus::nak ? "the pedal refused the MCU page" : "no answer to the MCU page";
      continue;
    }
    std::optional<NamLinkStatus> status = co_await readLinkStatus();
    if (status) say(status->verdictText());
    // After the MCU page a verdict must be about that page and have outcome 0. A missing status or
    // verdict does not stop the round, because the name list and the read-back still decide.
    if (status && status->verdict && (status->verdictOnDsp() || status->verdictOutcome() != 0)) {
      reason = "the pedal did not store the MCU page (" + status->verdictText() + ")";
      continue;
    }
    QorWriteOptions dspOptions;
    dspOptions.commitDomain = kNamCommitDomain;
    dspOptions.commitWait = Millis{8000};
    dspOptions.lastAckTimeout = Millis{3000};
    dspOptions.onProgress = [&](int k, int) {
      if (onProgress) onProgress(mcuFrames + k, total);
    };
    const QorWriteResult dsp = co_await session_.write(dspMessage, dspOptions);
    status = co_await readLinkStatus();
    if (status) say(status->verdictText() + "; " + status->linkText());
    // Sends the DSP page alone again, as the MCU page has already been acknowledged in this round.
    // There is at most one resend per busyBackoff entry, and the loop ends early once the verdict
    // is no longer busy or a resend fails.
    for (std::size_t j = 0; j < busyBackoff.size() && status && status->verdictOnDsp() && status->verdictBusy(); ++j) {
      say("link busy, DSP page again in " + std::to_string(busyBackoff[j].count()) + " ms");
      co_await linkIdle();
      co_await clock_->sleep(busyBackoff[j]);
      QorWriteOptions again;
      again.lastAckTimeout = Millis{3000};
      const QorWriteResult resent = co_await session_.write(dspMessage, again);
      status = co_await readLinkStatus();
      if (status) say(status->verdictText() + "; " + status->linkText());
      if (!resent.ok()) break;
    }
    if (status && status->verdictOnDsp()) {
      if (status->verdictBusy()) {
        co_await linkIdle();
        reason = "the MCU -> DSP link stayed busy (the DSP page was not taken)";
        continue;
      }
      if (status->verdictOutcome() != 2) {
        reason = "the pedal did not forward the DSP page (" + status->verdictText() + ")";
        continue;
      }
    }
    // Other write statuses go on, since the link status and name list below can still show whether
    // the model arrived.
    if (dsp.status == QorWriteStatus::nak || dsp.status == QorWriteStatus::noAck) {
      reason = dsp.status == QorWriteStatus::nak ? "the pedal refused the DSP page" : "no answer to the DSP page";
      continue;
    }
    if (status && status->uploadRunning()) {
      if (std::optional<NamLinkStatus> idle = co_await linkIdle()) status = idle;
    }
    if (status && status->dspGaveUp()) {
      reason = status->linkText();
      continue;
    }
    if (co_await namesWithin(Millis{4000}, slot, clean)) {
      loaded = true;
      break;
    }
    // For a long name the list may show something other than the name sent. If the slot is in use
    // under another name, the full name is written separately and the list polled once more.
    if (clean.size() > 15) {
      if (const auto names = co_await readNames()) {
        const NamSlotName* e = entryOf(*names, slot);
        if (e && e->used && e->name != clean) {
          say("the list shows " + quoted(e->name) + ": 11 29 with the full name");
          co_await clock_->sleep(renameDelay);
          QorWriteOptions renameOptions;
          renameOptions.commitDomain = kNamCommitDomain;
          co_await session_.write(namRenameMessage(slot, clean), renameOptions);
          if (co_await namesWithin(Millis{4000}, slot, clean)) {
            loaded = true;
            break;
          }
        }
      }
    }
    reason = "the slot does not show the new model";
  }
  if (!loaded) {
    co_return NamOpResult{false,
                          "Slot " + twoDigits(slot) + " not loaded: " + reason +
                              ". The pedal keeps the model it had there. Try again (the same file is safe to send again).",
                          true};
  }
  // The list shows the name, not the content, so the MCU page as sent is compared with what the
  // pedal stored.
  const std::optional<std::string> problem = co_await verifyMcuPage(slot, mcuPage, file.fileId);
  if (!problem) {
    say(quoted(clean) + " " + upperHex(file.fileId) + " in");
    co_return NamOpResult{true, "Slot " + twoDigits(slot) + ": " + quoted(clean) + " loaded", false};
  }
  say(*problem);
  co_return NamOpResult{false,
                        "Slot " + twoDigits(slot) + " lists " + quoted(clean) + " but the check of the stored model failed (" +
                            *problem + "). Load it again.",
                        true};
}

QCoro::Task<NamOpResult> NamStoreOps::rename(int slot, std::string name) {
  const std::string clean = namCleanName(name);
  if (clean.empty()) co_return NamOpResult{false, "The name is empty.", false, NamStoreRefusal::emptyName};
  QorWriteOptions options;
  options.commitDomain = kNamCommitDomain;
  const QorWriteResult r = co_await session_.write(namRenameMessage(slot, clean), options);
  if (r.status == QorWriteStatus::nak || r.status == QorWriteStatus::noAck)
    co_return NamOpResult{false, std::string("Rename not done: ") + (r.status == QorWriteStatus::nak ? "refused" : "no answer") + ".", false};
  // Any write status other than nak or noAck is still no success until the list shows the name.
  if (co_await namesWithin(listWait, slot, clean))
    co_return NamOpResult{true, "Slot " + twoDigits(slot) + " renamed " + quoted(clean), false};
  co_return NamOpResult{false, "The pedal did not show the new name. Read the list again.", false};
}

QCoro::Task<NamOpResult> NamStoreOps::remove(int slot) {
  QorWriteOptions options;
  options.commitDomain = kNamCommitDomain;
  const QorWriteResult r = co_await session_.write(namDeleteMessage(slot), options);
  if (r.status == QorWriteStatus::nak || r.status == QorWriteStatus::noAck)
    co_return NamOpResult{false, std::string("Not cleared: ") + (r.status == QorWriteStatus::nak ? "refused" : "no answer") + ".", false};
  const Millis deadline = clock_->now() + listWait;
  while (clock_->now() <= deadline) {
    if (const auto names = co_await readNames()) {
      const NamSlotName* e = entryOf(*names, slot);
      // The slot must be listed and unused; a list without the slot, or a failed read, keeps the
      // loop waiting. A slot that was already empty is reported as cleared.
      if (e && !e->used) co_return NamOpResult{true, "Slot " + twoDigits(slot) + " cleared", false};
    }
    co_await clock_->sleep(poll);
  }
  co_return NamOpResult{false, "The pedal still lists the model. Read the list again.", false};
}

// Maps the zero-based preset index to a slot. A preset with no reply or a malformed one is left
// out just like one without a NAM model, so a missing key does not prove that the preset uses no
// slot.
QCoro::Task<std::map<int, int>> NamStoreOps::scanPresets(std::function<void(int, int)> onProgress) {
  std::map<int, int> usage;
  for (int index = 0; index < 50; ++index) {
    const std::optional<Bytes> reply = co_await session_.request(namPresetScanRequest(index), prefix124F());
    if (onProgress) onProgress(index + 1, 50);
    if (!reply) continue;
    try {
      const QorPresetRecord record = parseNamPresetScanReply(*reply);
      const std::uint32_t id = record.ids().size() > 9 ? record.ids()[9] : 0;
      // The ids run from slot 1 at 0x0F000000 to slot 20 at 0x0F000013: 0x0F000004 gives 4 + 1 =
      // slot 5.
      if (id >= 0x0F000000u && id <= 0x0F000013u) usage[index] = static_cast<int>(id - 0x0F000000u) + 1;
    } catch (const FormatError&) {
    }
  }
  co_return usage;
}

// Presets are numbered from 1 and come in map order: {0: 5, 11: 5} with slot 5 gives "P01, P12".
// The text is empty when the map has no preset for the slot.
std::string namUsedBy(const std::map<int, int>& usage, int slot) {
  std::string out;
  for (const auto& [index, s] : usage) {
    if (s != slot) continue;
    if (!out.empty()) out += ", ";
    out += "P" + twoDigits(index + 1);
  }
  return out;
}

}  // namespace zumbralo
