/*
 * Reads NAM models out of the pedal's store and turns them into backup entries. For a full model
 * the DSP page is read before the MCU page, both are normalized, and namCheckPages decides whether
 * they may be kept. The whole-store read records a slot's missing or rejected page as a skip and
 * goes on to the next slot, while the one-slot read returns the problem as text. Exceptions thrown
 * by the page reads pass through both.
 */
#include "zumbralo/nam/nam_backup_reads.h"

#include <algorithm>

#include "zumbralo/protocol/text.h"

namespace zumbralo {

namespace {

// Little-endian: the bytes 78 56 34 12 give 0x12345678. There is no bounds check, so the caller
// must know that at + 3 lies inside the buffer.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Both pages of a slot: (dsp, mcu), either none when the slot lacks it (no MCU read without a DSP
// page).
QCoro::Task<std::pair<std::optional<Bytes>, std::optional<Bytes>>> readPages(NamStoreOps& ops, int slot) {
  std::optional<Bytes> dsp = co_await ops.readDspPage(slot);
  if (!dsp) co_return std::pair<std::optional<Bytes>, std::optional<Bytes>>{std::nullopt, std::nullopt};
  std::optional<Bytes> mcu = co_await ops.readMcuPage(slot);
  co_return std::pair{std::move(dsp), std::move(mcu)};
}

}  // namespace

QCoro::Task<NamBackupSection> namReadModels(NamStoreOps& ops, std::optional<std::vector<NamSlotName>> names,
                                            std::function<void(const std::string&)> onProgress) {
  if (!names) names = co_await ops.readNames();
  if (!names) throw NamStateError("NAM models: the pedal did not send its model list (12 29)");
  NamBackupSection section;
  for (const NamSlotName& n : *names) {
    if (n.slot == 1 && n.used) section.name = n.name;
    // An unused slot listed as "Incomplete" is reported with an empty name, because the listed
    // text is a state and not a model's name.
    if (n.slot >= 2 && n.slot <= kNamSlots && !n.used && n.name == "Incomplete")
      section.skipped.push_back({n.slot, "", "Incomplete (its two halves do not pair)"});
  }
  for (const NamSlotName& n : namSlotsToRead(*names)) {
    auto [dsp, mcu] = co_await readPages(ops, n.slot);
    if (!dsp || !mcu) {
      const char* why = !dsp ? "no DSP page read back (Incomplete)" : "no MCU page read back (Incomplete)";
      section.skipped.push_back({n.slot, n.name, why});
    } else {
      Bytes d = namNormalizePage(*dsp), m = namNormalizePage(*mcu);
      if (const auto problem = namCheckPages(d, m)) {
        section.skipped.push_back({n.slot, n.name, "the read-back does not check out (" + *problem + ")"});
      } else {
        // Braced arguments are evaluated left to right, so the file id in bytes 12 to 15 is read
        // before d is moved away.
        section.models.push_back({n.slot, n.name, u32At(d, 12), std::move(m), std::move(d)});
      }
    }
    if (onProgress) onProgress("Reading NAM model " + twoDigits(n.slot) + " \"" + n.name + "\"");
  }
  // Incomplete slots were recorded before the read failures: skips for 5 and 9 followed by 7 come
  // out as 5, 7, 9.
  std::stable_sort(section.skipped.begin(), section.skipped.end(),
                   [](const NamBackupSkip& a, const NamBackupSkip& b) { return a.slot < b.slot; });
  co_return section;
}

QCoro::Task<std::pair<std::optional<NamBackupModel>, std::optional<std::string>>> namReadOneModel(NamStoreOps& ops,
                                                                                                   int slot,
                                                                                                   std::string name) {
  using Result = std::pair<std::optional<NamBackupModel>, std::optional<std::string>>;
  auto [dsp, mcu] = co_await readPages(ops, slot);
  if (!dsp || !mcu) co_return Result{std::nullopt, "NAM slot " + twoDigits(slot) + " holds no complete model"};
  Bytes d = namNormalizePage(*dsp), m = namNormalizePage(*mcu);
  if (const auto problem = namCheckPages(d, m))
    co_return Result{std::nullopt, "the model of NAM slot " + twoDigits(slot) + " does not check out (" + *problem + ")"};
  const std::uint32_t id = u32At(d, 12);
  co_return Result{NamBackupModel{slot, std::move(name), id, std::move(m), std::move(d)}, std::nullopt};
}

QCoro::Task<std::optional<std::uint32_t>> namReadFileId(NamStoreOps& ops, int slot) {
  const Bytes request = namMcuReadRequest(slot, 0);
  const std::optional<Bytes> reply = co_await ops.session().request(request, namMcuReadPrefix(slot, 0));
  if (!reply) co_return std::nullopt;
  const auto [status, data] = parseNamMcuReadReply(*reply, slot, 0);
  // The file id fills bytes 12 to 15, so a chunk shorter than 16 bytes cannot hold it.
  if (status != 0 || data.size() < 16) co_return std::nullopt;
  co_return u32At(data, 12);
}

}  // namespace zumbralo
