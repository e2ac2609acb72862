/*
 * Parses a backup file, checks it against the connected pedal, reads that pedal, converts or
 * places the presets and plans what to write. Refusals that need no fresh read come first, so a
 * file that cannot go on costs no reading; everything after the read compares with that one
 * result. A failure comes back as problem lines beside an empty request. Replanning works from the
 * backup and pedal read stored in the request, so a flipped switch changes the plan without
 * another read.
 */
#include "zumbralo/state/qor/qor_restore_request.h"

#include <algorithm>
#include <map>
#include <memory>

#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/model/nam_edition.h"
#include "zumbralo/backup/qor_cross_backup.h"
#include "zumbralo/backup/qor_preset_compare.h"
#include "zumbralo/qor/qor_feature.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_release_feed.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/qor/qor_backup_read.h"
#include "zumbralo/state/qor/qor_backup_ui.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_fx_gates.h"
#include "zumbralo/state/qor/qor_pickable.h"
#include "zumbralo/state/qor/qor_restore_callbacks.h"

namespace zumbralo {

namespace {

using PrepareProblems = std::vector<std::string>;
using PreparedRestore = std::pair<std::optional<QorRestoreRequest>, PrepareProblems>;

// Answers both a link lost during the read and capabilities that are gone once the read is over.
const std::string kDisconnected = "the pedal was disconnected";

// Thrown out of the fresh read when the link it began on was replaced meanwhile.
struct PrepareLinkGone {};

PreparedRestore refusedRestore(std::string problem) { return {std::nullopt, PrepareProblems{std::move(problem)}}; }

}  // namespace

// Never yields DeviceModel::unknown, so a file with an unrecognised label is checked and converted
// as a Cinder Vane one.
DeviceModel qorBackupModelOf(const QorBackup& backup) {
  if (backup.pedal.model == "Ember Crate") return DeviceModel::emberCrate;
  if (backup.pedal.model == "Torvane 2") return DeviceModel::torvane2;
  return DeviceModel::cinderVane;
}

bool qorReampMayRestore(DeviceModel target, std::uint32_t caps2, DeviceModel source,
                        const std::optional<std::string>& qorTag) {
  if (target == DeviceModel::emberCrate) return true;
  if (target != DeviceModel::cinderVane && target != DeviceModel::torvane2) return false;
  if ((caps2 & 0x40) == 0 || source != target || !qorTag) return false;
  // A tag that gives no version numbers refuses the setting, like a missing tag.
  const std::optional<std::vector<int>> numbers = qorVersionNumbers(*qorTag);
  if (!numbers || numbers->empty()) return false;
  // The same tag can pass on one model and fail on the other: 0, 9, 9 reaches the Cinder Vane's
  // minimum but stays below 0, 9, 9, 1 on a Torvane 2.
  const std::vector<int> least = target == DeviceModel::torvane2 ? std::vector<int>{0, 9, 9, 1} : std::vector<int>{0, 9, 9};
  return compareQorVersions(*numbers, least) >= 0;
}

std::vector<std::string> QorRestoreRequest::describe() const {
  std::vector<std::string> lines;
  if (crossFrom) {
    lines.push_back("From " + pedalLabel(*crossFrom) + ": converted for this pedal (" + std::to_string(changes.size()) +
                    " change(s))");
  }
  if (!globals.empty()) lines.push_back("Global settings: " + std::to_string(globals.size()) + " to change");
  for (std::string& line : plan.describe()) {
    // The plan's "Nothing differs" would contradict the line about global settings just added, so
    // it is dropped when there are some.
    if (!globals.empty() && line.starts_with("Nothing differs")) continue;
    lines.push_back(std::move(line));
  }
  return lines;
}

// Switches passed as none keep the request's values. Without capabilities the plan is made with
// default ones, and without app data the effect and knob callbacks stay empty.
QorRestoreRequest qorReplanRestore(ProviderContainer& container, const QorRestoreRequest& request,
                                   std::optional<bool> namOverwrite, std::optional<bool> unsync) {
  const std::optional<QorCapabilities> caps = container.read(qorControllerProvider).caps;
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(container);
  QorFxIdsOf fxIdsOf;
  QorKnobsOf knobsOf;
  if (assets) {
    // The callback holds its own share of the assets, so the tables stay alive as long as the
    // callback does.
    fxIdsOf = [assets](const Bytes& record) { return qorRecordFxIds(*assets, record); };
    knobsOf = qorRestoreKnobsOf(assets);
  }
  // Synced presets the user chose to keep synced stay so.
  const bool unsyncNow = unsync.value_or(request.plan.synced.empty() || request.plan.unsync);
  QorRestoreRequest next = request;
  // The plan is built from nothing, so the blocks to drop, which came from the conversion, have to
  // be put back on it.
  next.plan = qorRestorePlan(request.backup, request.pedal, request.sections, caps.value_or(QorCapabilities{}), fxIdsOf,
                             knobsOf, namOverwrite.value_or(request.plan.namOverwrite), unsyncNow)
                  .withDropBlocks(request.plan.dropBlocks);
  // The new plan may hold fewer presets than the old one: a start at 12 in a plan of 10 becomes
  // 10, the end of the list.
  next.resumeAt = std::clamp(request.resumeAt, 0, static_cast<int>(next.plan.presets.size()));
  return next;
}

QorGlobals qorGlobalsToWrite(const std::optional<QorGlobals>& file, const std::optional<QorGlobals>& pedal,
                             bool reamp) {
  QorGlobals out;
  for (const auto& [key, value] : file.value_or(QorGlobals{})) {
    // A setting is skipped only when both name and value match. With inputLevel 5 in the file, a
    // pedal holding 5 is passed over, while one holding 4, lacking the setting or read without
    // globals gets the 5.
    if (pedal && std::find(pedal->begin(), pedal->end(), std::pair<std::string, std::int64_t>(key, value)) != pedal->end()) {
      continue;
    }
    if (key == "reamp" && !reamp) continue;
    out.emplace_back(key, value);
  }
  return out;
}

QCoro::Task<PreparedRestore> qorPrepareRestore(ProviderContainer& container, std::string text, std::set<std::string> sections,
                                        std::optional<int> start, std::optional<std::set<int>> picks) {
  // Taken before the first wait, because the container may be gone when the read returns.
  const LiveToken alive = containerAlive(container);
  auto [parsed, problems] = QorBackup::parse(text);
  if (!parsed) co_return PreparedRestore{std::nullopt, std::move(problems)};

  const std::optional<QorCapabilities> capsBefore = container.read(qorControllerProvider).caps;
  const std::optional<QorInfo> infoBefore = capsBefore ? capsBefore->info : std::nullopt;
  // Slots of one edition mean other models on the other: only the whole backup is offered.
  if (parsed->pedal.isNam() != namEngineOf(infoBefore)) {
    picks.reset();
    start.reset();
  }
  const DeviceModel source = qorBackupModelOf(*parsed);
  const DeviceModel target = container.read(filePedalProvider);
  // An unknown target does not count as crossing; it goes to the plain model check below instead
  // of the conversion check.
  const bool crossing = target != DeviceModel::unknown && source != target;
  const std::optional<std::string> refusal =
      crossing ? crossDeviceRefusal(target, source, parsed->pedal.qorTag,
                                    infoBefore ? std::optional<std::string>(infoBefore->version) : std::nullopt,
                                    "backup")
               : deviceFileMismatch(target, source, "backup");
  if (refusal) co_return refusedRestore(*refusal);
  std::shared_ptr<const DataAssets> assets = loadedDataAssets(container);
  // Placing chosen presets needs the effect tables as converting does.
  if ((crossing || picks || start) && !assets) co_return refusedRestore("the app data is not loaded yet");

  // The plan is made against the pedal of the link the read began on, never against the next one.
  const LiveToken wire = container.notifier(qorControllerProvider).wireAlive();
  QorBackupRead read;
  bool linkGone = false;
  try {
    // When the wire ends first, PrepareLinkGone is thrown here and only noted, so that the checks
    // below decide which problem is reported.
    read = co_await whileAlive(wire, qorReadBackup(container, "Reading the pedal before the restore"),
                               PrepareLinkGone{});
  } catch (const PrepareLinkGone&) {
    linkGone = true;
  }
  // This check has to come before the others, since the lines after it read the container again.
  if (!alive) co_return refusedRestore("the app closed");
  if (linkGone) co_return refusedRestore(kDisconnected);
  if (!read.backup) {
    co_return refusedRestore(container.read(qorBackupUiProvider).message.value_or("the pedal did not answer"));
  }
  const QorBackup fresh = std::move(*read.backup);
  // Read again because the earlier capabilities served only the checks before the read; the plan
  // needs those of the pedal as it stands now.
  const std::optional<QorCapabilities> caps = container.read(qorControllerProvider).caps;
  if (!caps) co_return refusedRestore(kDisconnected);

  std::vector<std::string> notes;
  if (crossing) {
    // Global settings and the order do not cross between models. Both keys are erased in any case,
    // which also keeps the global settings step below from running, but a note appears only when
    // the section was chosen and the file has it.
    for (const char* key : {"globals", "order"}) {
      if (sections.contains(key) && parsed->has(key)) {
        notes.push_back(qorRestoreSectionLabel(key) + ": stay on the " + pedalLabel(source));
      }
      sections.erase(key);
    }
  }

  // A copy, since the parsed file's tag and global settings are still needed for the re-amp
  // decision at the end.
  QorBackup toRestore = *parsed;
  std::vector<std::string> changes;
  std::map<int, std::set<int>> dropBlocks;
  // Chosen presets or a start slot on the same model take this path too; `crossing` tells the
  // conversion whether the models differ.
  if (crossing || picks || start) {
    auto [pairs, slotNotes] = qorRestoreSlots(*parsed, start, picks);
    {
      CrossPedalOptions options;
      options.pickableOnTarget = qorPickableOnPedalOf(container, assets);
      options.targetExtraKnobs = container.read(qorFeatureProvider(QorFeature::fxExtraKnobs));
      options.targetEcXknobs = container.read(qorFxLayoutProvider).extraKnobs;
      options.sourceEcExtras = false;
      QorCrossBackup crossed = qorCrossBackup(*assets, *parsed, fresh, pairs, crossing, source, options,
                                              source == DeviceModel::emberCrate, target);
      toRestore = std::move(crossed.backup);
      changes = std::move(crossed.changes);
      dropBlocks = std::move(crossed.dropBlocks);
      notes.insert(notes.end(), slotNotes.begin(), slotNotes.end());
      notes.insert(notes.end(), crossed.notes.begin(), crossed.notes.end());
    }
  } else {
    // Every record reaches the pedal in its family's form, the Ember Crate's with its state.
    toRestore = qorBackupForPedal(*parsed, fresh, target == DeviceModel::emberCrate);
  }

  if ((picks || start) && toRestore.namModels) {
    std::vector<Bytes> records;
    for (const QorBackupPreset& p : toRestore.presets) records.push_back(p.record);
    const std::set<int> played = namSlotsOfRecords(records);
    std::vector<NamBackupModel> kept;
    for (const NamBackupModel& m : toRestore.namModels->models) {
      // A model stays only with a slot of 2 or more and a chosen record that plays it. With models
      // in 2, 5 and 7 and records playing only 5, one is kept and the note counts two left out.
      if (m.slot >= 2 && played.contains(m.slot)) kept.push_back(m);
    }
    const std::size_t dropped = toRestore.namModels->models.size() - kept.size();
    if (dropped > 0) {
      notes.push_back("NAM models not used by the chosen presets: left out (" + std::to_string(dropped) + ")");
    }
    toRestore.namModels = toRestore.namModels->withModels(std::move(kept));
  }

  QorFxIdsOf fxIdsOf;
  QorKnobsOf knobsOf;
  if (assets) {
    fxIdsOf = [assets](const Bytes& record) { return qorRecordFxIds(*assets, record); };
    knobsOf = qorRestoreKnobsOf(assets);
  }
  // The first plan never overwrites NAM models; qorReplanRestore can turn that on later.
  QorRestorePlan plan = qorRestorePlan(toRestore, fresh, sections, *caps, fxIdsOf, knobsOf, false)
                            .withDropBlocks(std::move(dropBlocks));

  std::vector<std::pair<std::string, std::int64_t>> globals;
  if (sections.contains("globals")) {
    // Without info the bits count as 0, so re-amp is then left out on a Cinder Vane or Torvane 2.
    const std::uint32_t caps2 = caps->info ? caps->info->caps2 : 0;
    const bool reamp = qorReampMayRestore(target, caps2, source, parsed->pedal.qorTag);
    globals = qorGlobalsToWrite(parsed->globals, fresh.globals, reamp);
  }

  // Filled by position in the order of the struct's fields. The moves come last because the plan
  // and the global settings were worked out from these values; the run starts at preset 0.
  QorRestoreRequest request{crossing ? std::optional<DeviceModel>(source) : std::nullopt,
                            std::move(changes),
                            std::move(notes),
                            std::move(toRestore),
                            std::move(sections),
                            fresh,
                            std::move(plan),
                            std::move(globals),
                            0};
  co_return PreparedRestore{std::move(request), {}};
}

}  // namespace zumbralo
