#include "zumbralo/backup/qor_restore_plan.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/model/nam_edition.h"
#include "zumbralo/model/qor/qor_tempo_sync.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/backup/qor_backup_text.h"
#include "zumbralo/qor/midi/qor_midi_custom.h"
#include "zumbralo/qor/qor_backup_replies.h"
#include "zumbralo/qor/qor_feature.h"
#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/qor/qor_scenes.h"
#include "zumbralo/qor/qor_setting.h"

namespace zumbralo {

namespace {

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// A scene area of 616 bytes leaves room for the 26-byte EXP A–D block beside this blob; a blob
// that no area holds leaves none.
bool leavesRoom(const std::optional<Bytes>& blob) {
  if (!blob) return true;
  const QorSceneBlocks blocks = qorSceneBlocksOf(*blob);
  std::size_t size = 0;
  if (!blocks.empty()) {
    try {
      size = buildQorSceneBlob(blocks).size();
    } catch (const std::exception&) {
      return false;
    }
  }
  return size + kQorBackupPedalBlockBytes <= kQorSceneBlobMaxBytes;
}

// The file's clone bytes are uploaded as they are: only a clone file the pedal would take.
bool isCloneFile(const Bytes& data) {
  try {
    QorProtocol::checkClo(data);
    return true;
  } catch (const FormatError&) {
    return false;
  }
}

const QorBackupPreset* presetAt(const QorBackup& backup, int index) {
  for (const QorBackupPreset& p : backup.presets)
    if (p.index == index) return &p;
  return nullptr;
}

std::optional<int> settingOf(const std::vector<std::pair<int, int>>& settings, int id) {
  for (const auto& [k, v] : settings)
    if (k == id) return v;
  return std::nullopt;
}

}  // namespace

std::string qorRestoreSectionLabel(std::string_view key) {
  static const std::vector<std::pair<std::string_view, std::string_view>> labels{
      {"presets", "User presets (P01\u2013P50)"},
      {"scenes", "Scenes (SC1 / SC2)"},
      {"order", "Preset order (information only)"},
      {"globals", "Global settings"},
      {"qorSettings", "Qor settings"},
      {"globalEq", "Global EQ"},
      {"irs", "User IR data"},
      {"clones", "Clone data"},
      {"midiPedals", "EXP A\u2013D (MIDI expression pedals)"},
      {"midiMap", "Custom MIDI map"},
      {"namModels", "NAM models (slots 02\u201320)"},
  };
  for (const auto& [k, v] : labels)
    if (k == key) return std::string(v);
  return std::string(key);
}

std::string qorRestoreLabels(const std::vector<int>& indices) {
  if (indices.size() == 50) return "P01\u2013P50";
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < indices.size() && i < 12; ++i) parts.push_back(backup_text::presetLabel(indices[i]));
  if (indices.size() > 12) parts.push_back("+ " + std::to_string(indices.size() - 12) + " more");
  return backup_text::joined(parts, ", ");
}

bool QorRestorePlan::isEmpty() const {
  return presets.empty() && settings.empty() && uploads.empty() && namModels.empty() && geqSlots.empty() && !midiMap &&
         !globalEq && !geqInto && !geqActive;
}

int QorRestorePlan::geqSteps() const {
  return static_cast<int>(geqSlots.size()) + (geqInto ? 1 : 0) + (geqActive ? 1 : 0);
}

QorRestorePlan QorRestorePlan::withDropBlocks(std::map<int, std::set<int>> blocks) const {
  QorRestorePlan copy = *this;
  copy.dropBlocks = std::move(blocks);
  return copy;
}

std::vector<std::string> QorRestorePlan::describe() const {
  std::vector<std::string> lines;
  if (!namModels.empty()) {
    std::vector<std::string> models;
    for (const NamBackupModel& m : namModels) models.push_back(twoDigits(m.slot) + " " + inQuotes(m.name));
    lines.push_back("NAM models: " + backup_text::joined(models, ", ") + " loaded");
  }
  if (midiMap) lines.push_back("Custom MIDI map: " + std::to_string(midiMap->entries.size()) + " entries written");
  if (!settings.empty()) lines.push_back("Qor settings: " + std::to_string(settings.size()) + " to change");
  if (globalEq) {
    lines.push_back("Global EQ: changes" + (geqInto ? " (into slot " + std::to_string(*geqInto + 1) + ")" : std::string()));
  }
  if (!geqSlots.empty()) {
    std::vector<std::string> slots;
    for (const QorGeqSlotRestore& s : geqSlots) slots.push_back(std::to_string(s.slot + 1));
    lines.push_back("Global EQ slots: " + backup_text::joined(slots, ", ") + " written");
  }
  if (geqActive) lines.push_back("Global EQ slot " + std::to_string(*geqActive + 1) + " made active");
  for (const QorKind kind : {QorKind::ir, QorKind::clone}) {
    std::vector<std::string> slots;
    for (const QorBackupSlot& s : uploads)
      if (s.kind == kind) slots.push_back(std::to_string(s.slot));
    if (!slots.empty()) {
      lines.push_back(std::string(kind == QorKind::ir ? "User IR" : "User Profile") + ": " + backup_text::joined(slots, ", ") +
                      " uploaded again");
    }
  }
  if (!presets.empty()) {
    lines.push_back("Presets: " + std::to_string(presets.size()) + " written (" + qorRestoreLabels(presets) + ")");
  }
  if (!synced.empty() && unsync) lines.push_back("Sync ON converted to ms / Hz: " + backup_text::joined(synced, ", "));
  if (!scenes.empty()) lines.push_back("Scenes: restored on " + qorRestoreLabels(scenes));
  if (!midiPedals.empty()) lines.push_back("EXP A\u2013D: restored on " + qorRestoreLabels(midiPedals));
  if (isEmpty()) lines.push_back("Nothing differs from the pedal: nothing to write");
  return lines;
}

namespace {

// What the pedal's info and the backup's model give the plan's rules; all false without an info.
struct PedalFlags {
  DeviceModel family = DeviceModel::unknown;
  bool pedalNam = false;
  bool crossEdition = false;
  // A file of the Ember Crate; a Torvane 2's is none.
  bool fileEc = false;
  bool t2Pedal = false;
  bool tempoV3 = false;
  bool expOk = false;
  bool stompOk = false;
  bool scenesOk = false;
  bool geqOk = false;
  bool looperOk = false;
  bool freezeOk = false;
  bool unified = false;
  bool t2Unified = false;
  bool geqSlotsBit = false;
  bool geqSlotsOk = false;
  bool allGeqModels = false;
  bool convertSync = false;
};

PedalFlags flagsOf(const std::optional<QorInfo>& info, const QorBackup& source, bool withFxIds) {
  PedalFlags f;
  f.family = info ? qorInfoFamily(*info) : DeviceModel::unknown;
  f.pedalNam = namEngineOf(info);
  f.crossEdition = f.pedalNam != source.pedal.isNam();
  f.fileEc = !backupFileModelIsCinderVane(source.pedal.model);
  f.t2Pedal = f.family == DeviceModel::torvane2;
  f.tempoV3 = qorAnnounces(info, QorFeature::tempoV3);
  f.expOk = qorAnnounces(info, QorFeature::midiPedals);
  f.stompOk = qorAnnounces(info, QorFeature::stomp);
  f.scenesOk = qorAnnounces(info, QorFeature::scenes);
  f.geqOk = qorAnnounces(info, QorFeature::globalEq);
  f.looperOk = qorAnnounces(info, QorFeature::looperRecPlay);
  f.freezeOk = info && info->has2(kQorMidiFreezeCap2);
  const bool unifiedBit = qorAnnounces(info, QorFeature::midiUnified);
  f.unified = unifiedBit && !f.fileEc;
  f.t2Unified = f.t2Pedal && unifiedBit && f.freezeOk;
  f.geqSlotsBit = info && info->has2(kQorGeqSlotsCap2);
  f.geqSlotsOk = f.geqOk && f.geqSlotsBit && !f.pedalNam;
  f.allGeqModels = qorAnnounces(info, QorFeature::fxModels) || f.family == DeviceModel::emberCrate ||
                   f.family == DeviceModel::torvane2;
  f.convertSync = !f.fileEc && !f.tempoV3 && withFxIds;
  return f;
}

// One plan in the making: each step reads the inputs and the flags and adds to the plan, in the
// order of the steps, so that the notes come in that order too.
struct PlanContext {
  QorBackup backup;
  const QorBackup& pedal;
  std::set<std::string> sections;
  const QorCapabilities& capabilities;
  const QorFxIdsOf& fxIdsOf;
  const QorKnobsOf& knobsOf;
  bool namOverwrite = false;
  bool unsyncWanted = true;
  PedalFlags flags{};
  QorRestorePlan plan{};
  std::optional<NamModelsPlan> namPlan{};

  const std::optional<QorInfo>& info() const { return capabilities.info; }
  bool chosen(const char* key) const { return sections.count(key) != 0; }
  void note(std::string line) { plan.notes.push_back(std::move(line)); }
  void notes(const std::vector<std::string>& lines) { plan.notes.insert(plan.notes.end(), lines.begin(), lines.end()); }
  // A Global EQ model that this pedal plays.
  bool allowed(const std::optional<QorGeqModel>& model) const {
    return model && (!needsAllModels(*model) || flags.allGeqModels);
  }
};

std::optional<QorGeqModel> geqModelOf(const std::optional<Bytes>& payload) {
  if (!payload || payload->size() < 2) return std::nullopt;
  return qorGeqModelByWire((*payload)[1]);
}

// The model's label, or its wire byte when no model has it.
std::string geqModelText(const Bytes& payload) {
  const int byte = payload.size() > 1 ? payload[1] : -1;
  const std::optional<QorGeqModel> model = qorGeqModelByWire(byte);
  return model ? label(*model) : std::to_string(byte);
}

// A backup of the other edition gives no presets and no models.
void leaveOutTheOtherEdition(PlanContext& run) {
  if (!run.flags.crossEdition) return;
  const QorBackup& source = run.backup;
  std::vector<std::string> labels;
  if (run.chosen("namModels") && source.has("namModels")) labels.push_back(qorRestoreSectionLabel("namModels"));
  if (run.chosen("presets") && source.has("presets")) labels.push_back(qorRestoreSectionLabel("presets"));
  if (!labels.empty()) {
    run.note(backup_text::joined(labels, ", ") + ": not restored. " +
             qorEditionRefusal(source.pedal.isNam(), run.flags.pedalNam, "backup").value_or(""));
  }
  run.backup = source.withPresets({});
  run.sections.erase("namModels");
  run.sections.erase("order");
}

// Only a NAM pedal loads models, as the NAM plan decides; the models the backup left out are
// named on any pedal.
void planNamModels(PlanContext& run) {
  if (!run.chosen("namModels") || !run.backup.namModels) return;
  const NamBackupSection& section = *run.backup.namModels;
  if (!section.models.empty()) {
    if (run.flags.pedalNam) {
      run.namPlan = namPlanModels(section, run.pedal.namModels, run.namOverwrite);
      run.notes(run.namPlan->notes);
    } else {
      run.note("NAM models: need the NAM Qor");
    }
  }
  for (const NamBackupSkip& skip : section.skipped) {
    std::string line = skip.line();
    const std::size_t at = line.find(", not saved");
    if (at != std::string::npos) line.replace(at, 11, ": not in the backup");
    run.note(line);
  }
}

// A Torvane 2 refuses the functions its version lacks: the note names them.
std::optional<std::string> torvane2MidiRefusal(const PlanContext& run, const QorMidiTable& map) {
  const PedalFlags& f = run.flags;
  const QorMidiFuncFlags t2{.t2 = true, .geqSlots = f.geqSlotsOk, .ecPedals = f.expOk, .tempoV3 = f.tempoV3,
                            .unified = f.t2Unified};
  if (qorMidiCheckTable(map.entries, map.options, t2) != 6) return std::nullopt;
  const std::set<int> unsupported = qorMidiUnsupportedFuncs(t2);
  std::vector<std::string> names;
  std::set<int> seen;
  for (const QorMidiEntry& e : map.entries) {
    if (!unsupported.count(e.func) || !seen.insert(e.func).second) continue;
    names.push_back(qorMidiFuncName(e.func, f.tempoV3).value_or("F" + std::to_string(e.func)));
  }
  return "Custom MIDI map: it uses " + backup_text::joined(names, ", ") + ", which the Torvane 2 Qor " +
         run.info()->versionLabel() + " does not have";
}

// The first test of the firmware that the Custom map fails, as its note; none when the pedal
// takes the map.
std::optional<std::string> midiMapRefusal(const PlanContext& run, const QorMidiTable& map) {
  const PedalFlags& f = run.flags;
  const auto refused = [&map](const QorMidiFuncFlags& flags) {
    return qorMidiCheckTable(map.entries, map.options, flags) == 6;
  };
  const QorMidiFuncFlags base{.geqSlots = true, .ecFreeze = true, .ecPedals = true, .emberCrate = f.fileEc,
                              .unified = !f.fileEc};
  if (refused(base)) return "Custom MIDI map: the pedal would refuse it (an entry out of range or the preset rule broken)";
  if (f.t2Pedal) {
    if (std::optional<std::string> t2 = torvane2MidiRefusal(run, map)) return t2;
  }
  QorMidiFuncFlags looper = base;
  looper.looperRecPlay = f.fileEc || f.looperOk;
  if (refused(looper)) return "Custom MIDI map: it uses looper Rec / Play or Stop, which need Qor 1.0";
  QorMidiFuncFlags sync = base;
  sync.tempoV3 = f.tempoV3;
  if (refused(sync)) {
    return "Custom MIDI map: it uses Sync on / off or Delay note \u2212 / +, which need the Qor with Sync per block";
  }
  QorMidiFuncFlags exp = base;
  exp.ecPedals = f.expOk;
  if (refused(exp)) return "Custom MIDI map: it uses EXP A\u2013D, which needs Ember Crate Qor 1.0";
  QorMidiFuncFlags freeze = exp;
  freeze.ecFreeze = f.freezeOk;
  if (refused(freeze)) return "Custom MIDI map: it uses Freeze, which needs Ember Crate Qor 1.0";
  if (!f.fileEc && !f.unified) {
    const QorMidiFuncFlags older{.geqSlots = true, .ecFreeze = f.freezeOk, .ecPedals = f.expOk};
    if (refused(older)) {
      return "Custom MIDI map: it uses Expression, Tempo set or a footswitch-mode choice, which need Qor 1.0";
    }
  }
  if (!f.geqSlotsOk &&
      std::any_of(map.entries.begin(), map.entries.end(), [](const QorMidiEntry& e) { return e.func == 26; })) {
    return "Custom MIDI map: it uses Global EQ slot, which needs Qor 1.0.4";
  }
  return std::nullopt;
}

// The Custom map is written when the firmware takes it and it differs from the pedal's.
void planMidiMap(PlanContext& run) {
  if (!run.chosen("midiMap") || !run.backup.midiMap || run.backup.midiMap->entries.empty()) return;
  const QorMidiTable& map = *run.backup.midiMap;
  if (!qorSupportsMidiMaps(run.info())) {
    run.note(std::string("Custom MIDI map: needs ") + (run.flags.fileEc ? "Ember Crate Qor 1.0" : "Qor 1.0"));
  } else if (std::optional<std::string> refusal = midiMapRefusal(run, map)) {
    run.note(std::move(*refusal));
  } else if (!QorBackup::sameMidiMap(run.pedal.midiMap, map)) {
    run.plan.midiMap = map;
  }
}

// Settings that stay as they are on the pedal: those never restored, the rate of a NAM engine, the
// style of another edition (with its note) and the Custom map's options unless that map is the
// active one and is not written now.
bool settingLeftAlone(PlanContext& run, int id) {
  const bool backupNam = run.backup.pedal.isNam();
  if (id == 15 || id == 16) return true;
  if (id == 5 && (run.flags.pedalNam || backupNam)) return true;
  if (run.flags.crossEdition && id == 1) {
    run.note(std::string("Qor setting ") + (backupNam ? "Theme (NAM Qor)" : "Style") + ": means another thing on the " +
             (run.flags.pedalNam ? "NAM Qor" : "normal Qor") + ", kept as it is");
    return true;
  }
  return id == 23 && (run.plan.midiMap || settingOf(run.backup.qorSettings, 21) != 1);
}

// A setting this firmware lacks or cannot hold gets its note; one whose value differs from the
// pedal's is written.
void planSetting(PlanContext& run, int id, int value) {
  const std::optional<QorInfo>& info = run.info();
  const std::optional<QorSetting> setting = qorSettingById(id);
  if (!setting || !info->setting(id) ||
      (*setting == QorSetting::directMonitor && !qorAnnounces(info, QorFeature::directMonitor))) {
    run.note("Qor setting " + (setting ? label(*setting) : std::to_string(id)) + ": not on this firmware");
    return;
  }
  if (value < minValue(*setting) || value > qorSettingMax(*setting, info)) {
    run.note("Qor setting " + label(*setting) + ": value " + std::to_string(value) + " not on this firmware");
    return;
  }
  const std::optional<int> current =
      settingOf(run.pedal.qorSettings, id) ? settingOf(run.pedal.qorSettings, id) : info->setting(id);
  if (current != value) run.plan.settings.emplace_back(id, value);
}

// The stock firmware has no Qor settings; on a Qor each of the backup's, in order, is decided alone.
void planQorSettings(PlanContext& run) {
  if (!run.chosen("qorSettings") || run.backup.qorSettings.empty()) return;
  const std::optional<QorInfo>& info = run.info();
  if (!info || info->settings.empty()) {
    run.note("Qor settings: this pedal runs the stock firmware");
    return;
  }
  for (const auto& [id, value] : run.backup.qorSettings) {
    if (!settingLeftAlone(run, id)) planSetting(run, id, value);
  }
}

// What slot j gets: its payload where its model plays here and differs from the pedal's, its name
// (cut to the pedal's limit) where that differs.
QorGeqSlotRestore geqSlotWrite(PlanContext& run, int j, const QorGeqSlot& slot, const std::optional<QorGeqSlot>& there,
                               int limit) {
  QorGeqSlotRestore write{j, std::nullopt, std::nullopt};
  if (!run.allowed(geqModelOf(slot.raw))) {
    run.note("Global EQ slot " + std::to_string(j + 1) + ": model " + geqModelText(slot.raw) + " needs Qor 1.0");
  } else if (!there || !qorSameBytes(slot.raw, there->raw)) {
    write.raw = slot.raw;
  }
  if (!there || slot.name != there->name) {
    std::string name = slot.name;
    if (static_cast<int>(name.size()) > limit) {
      run.note("Global EQ slot " + std::to_string(j + 1) + ": name " + inQuotes(name) + " cut to " +
               std::to_string(limit) + " characters");
      name.resize(static_cast<std::size_t>(std::max(0, limit)));
    }
    if (!there || name != there->name) write.name = name;
  }
  return write;
}

// The backup's active slot is made active; where its model does not play here, the live payload
// goes out instead.
void planGeqActiveSlot(PlanContext& run, const QorBackupGeqSlots& slots,
                       const std::optional<QorBackupGeqSlots>& pedalSlots) {
  const int active = slots.active;
  const std::optional<QorGeqSlot> activeSlot =
      active >= 0 && active < 4 ? slots.slots[static_cast<std::size_t>(active)] : std::nullopt;
  if (activeSlot && run.allowed(geqModelOf(activeSlot->raw))) {
    if (!(pedalSlots && pedalSlots->active == active && run.plan.geqSlots.empty())) run.plan.geqActive = active;
    return;
  }
  const std::optional<Bytes>& live = run.backup.globalEq;
  if (!live || !run.allowed(geqModelOf(live))) return;
  // The live payload goes out as it is, so it passes the check the live mode asks.
  if (!qorGeqPayloadValid(*live, run.flags.allGeqModels)) {
    run.note("Global EQ: damaged in this file, not restored");
  } else if (!qorSameBytes(live, run.pedal.globalEq)) {
    run.plan.globalEq = live;
  }
}

// Both sides have slots: each slot of the backup is written where it differs.
void planGeqSlots(PlanContext& run, const QorBackupGeqSlots& slots, const std::optional<QorBackupGeqSlots>& pedalSlots) {
  for (int j = 0; j < 4; ++j) {
    const std::optional<QorGeqSlot>& slot = slots.slots[static_cast<std::size_t>(j)];
    if (!slot) continue;
    const std::optional<QorGeqSlot> there = pedalSlots ? pedalSlots->slots[static_cast<std::size_t>(j)] : std::nullopt;
    QorGeqSlotRestore write = geqSlotWrite(run, j, *slot, there, pedalSlots ? pedalSlots->nameMax : 10);
    if (write.raw || write.name) run.plan.geqSlots.push_back(std::move(write));
  }
  planGeqActiveSlot(run, slots, pedalSlots);
}

// The pedal has slots that the file does not tell: the payload goes into slot 1, which is made
// active first.
void planGeqIntoFirstSlot(PlanContext& run, const Bytes& payload, const std::optional<QorBackupGeqSlots>& pedalSlots) {
  const bool firstActive = pedalSlots && pedalSlots->active == 0;
  const bool firstHolds = pedalSlots && pedalSlots->slots[0] && qorSameBytes(pedalSlots->slots[0]->raw, payload);
  if (firstActive && firstHolds) return;
  if (!firstActive) run.plan.geqInto = 0;
  if (!firstHolds) run.plan.globalEq = payload;
  run.note(std::string(run.backup.globalEqSlotsKey == QorGeqSlotsKey::absent ? "old backup: "
                                                                            : "Global EQ slots unknown in this file: ") +
           "Global EQ restored into slot 1 (slots 2\u20134 kept as they are on the pedal)");
}

// A file with slots on a pedal without them: only the active one comes back.
std::string onlyActiveSlotNote(const QorBackup& backup) {
  std::string line = "Global EQ slots: only the active one";
  if (backup.globalEqSlots) {
    const int active = backup.globalEqSlots->active;
    const std::optional<QorGeqSlot> slot =
        active >= 0 && active < 4 ? backup.globalEqSlots->slots[static_cast<std::size_t>(active)] : std::nullopt;
    if (slot && !slot->name.empty()) line += " (" + inQuotes(slot->name) + ")";
  }
  return line + " restored \u2014 the other 3 need Qor 1.0.4";
}

// The live payload goes to whatever slot is active, where this firmware has the Global EQ and
// plays its model.
void planLiveGeq(PlanContext& run, const Bytes& payload, const std::optional<QorBackupGeqSlots>& pedalSlots) {
  const PedalFlags& f = run.flags;
  const bool modelAllowed = run.allowed(geqModelOf(payload));
  if (f.pedalNam) {
    run.note("Global EQ: not on the NAM Qor");
  } else if (!run.info() || !f.geqOk) {
    run.note("Global EQ: needs Qor 1.0");
  } else if (!modelAllowed) {
    run.note("Global EQ: model " + geqModelText(payload) + " needs Qor 1.0");
  } else if (!qorGeqPayloadValid(payload, f.allGeqModels)) {
    // Knob bytes the pedal would refuse, or play as something else.
    run.note("Global EQ: damaged in this file, not restored");
  } else if (f.geqSlotsOk) {
    planGeqIntoFirstSlot(run, payload, pedalSlots);
  } else if (!qorSameBytes(payload, run.pedal.globalEq)) {
    run.plan.globalEq = payload;
  }
  if (run.backup.globalEqSlotsKey == QorGeqSlotsKey::present && !f.geqSlotsBit && !f.pedalNam && f.geqOk &&
      modelAllowed) {
    run.note(onlyActiveSlotNote(run.backup));
  }
}

// Global EQ, into its slots when both sides have them.
void planGlobalEq(PlanContext& run) {
  if (!run.chosen("globalEq")) return;
  const QorBackup& backup = run.backup;
  for (const std::string& n : backup.notices)
    if (n.rfind("Global EQ", 0) == 0) run.note(n);
  const std::optional<QorBackupGeqSlots> pedalSlots =
      run.pedal.globalEqSlotsKey == QorGeqSlotsKey::present ? run.pedal.globalEqSlots : std::nullopt;
  if (backup.globalEqSlotsKey == QorGeqSlotsKey::present && backup.globalEqSlots && run.flags.geqSlotsOk) {
    planGeqSlots(run, *backup.globalEqSlots, pedalSlots);
  } else if (backup.globalEq) {
    planLiveGeq(run, *backup.globalEq, pedalSlots);
  }
}

// The slots of one kind that the pedal does not hold as they are go up again, where this edition
// and this pedal have them.
void planUploads(PlanContext& run, QorKind kind) {
  const char* key = kind == QorKind::ir ? "irs" : "clones";
  if (!run.chosen(key)) return;
  const std::vector<QorBackupSlot>& slots = kind == QorKind::ir ? run.backup.irs : run.backup.clones;
  const std::vector<QorBackupSlot>& there = kind == QorKind::ir ? run.pedal.irs : run.pedal.clones;
  const bool handled = kind == QorKind::ir ? (!run.flags.pedalNam || namIrOf(run.info())) : !run.flags.pedalNam;
  if (!handled) {
    if (!slots.empty()) run.note(qorRestoreSectionLabel(key) + ": not on the NAM Qor (restore them on the normal Qor)");
    return;
  }
  const int count = kind == QorKind::ir ? run.capabilities.irSlots : run.capabilities.cloneSlots;
  for (const QorBackupSlot& slot : slots) {
    if (kind == QorKind::clone && !isCloneFile(slot.data)) {
      run.note("Clone slot " + std::to_string(slot.slot) + ": damaged in this file, not restored");
      continue;
    }
    if (slot.slot > count) {
      run.note(std::string(kind == QorKind::ir ? "User IR" : "User Profile") + " " + std::to_string(slot.slot) +
               ": this pedal has " + std::to_string(count) + " slots");
      continue;
    }
    const bool same = std::any_of(there.begin(), there.end(), [&](const QorBackupSlot& s) {
      return s.slot == slot.slot && s.name == slot.name && s.data == slot.data;
    });
    if (!same) run.plan.uploads.push_back(slot);
  }
}

// How one backup preset stands against the pedal's preset of its index.
struct PresetVerdict {
  bool hasScenes = false;
  bool writeScenes = false;
  bool recordDiffers = false;
  bool scenesDiffer = false;
  bool noRoom = false;
  bool hasExp = false;
  bool writeExp = false;
  bool expDiffers = false;
};

PresetVerdict presetVerdict(const PlanContext& run, const QorBackupPreset& preset, const QorPresetRecord& rec,
                            const QorBackupPreset* there) {
  const PedalFlags& f = run.flags;
  const Bytes& record = preset.record;
  PresetVerdict v;
  v.hasScenes = !qorLiveSceneBlocks(preset.scenes, record).empty();
  v.writeScenes = run.chosen("scenes") && v.hasScenes && f.scenesOk;
  // Without STOMP the pedal keeps no footswitch masks.
  const Bytes compared = f.stompOk ? record : rec.copyWith({.fs1Mask = 0u, .fs2Mask = 0u}).encode();
  v.recordDiffers = run.chosen("presets") &&
                    (!there || !(run.knobsOf ? qorSameStoredPreset(there->record, compared, run.knobsOf)
                                             : qorSameBytes(there->record, compared)));
  // Scenes or EXP A–D the pedal holds where the backup's preset has none differ too: the write
  // of the record, which carries none, clears them.
  v.scenesDiffer = run.chosen("scenes") && f.scenesOk && (v.hasScenes || there) &&
                   (!there || !qorSameLiveScenes(there->scenes, there->record, preset.scenes, record));
  v.noRoom = v.writeScenes ? !leavesRoom(preset.scenes)
                           : (there && (there->pedalsNoRoom || !leavesRoom(there->scenes)));
  v.hasExp = preset.midiPedals.has_value();
  v.writeExp = run.chosen("midiPedals") && v.hasExp && f.expOk && !v.noRoom;
  v.expDiffers = (v.writeExp && (!there || !qorSameBytes(there->midiPedals, preset.midiPedals))) ||
                 (run.chosen("midiPedals") && f.expOk && !v.hasExp && there && there->midiPedals);
  return v;
}

// The scenes and EXP A–D of a preset that this pedal cannot take.
void notePresetLimits(PlanContext& run, const std::string& name, const PresetVerdict& v) {
  const PedalFlags& f = run.flags;
  if (run.chosen("midiPedals") && v.hasExp && f.expOk && v.noRoom) {
    run.note(name + " EXP A\u2013D: not restored (no room: its scenes use the space)");
  }
  if (run.chosen("scenes") && v.hasScenes && !f.scenesOk) run.note(name + " scenes: need Qor 1.0");
  if (run.chosen("midiPedals") && v.hasExp && !f.expOk) {
    run.note(name + " EXP A\u2013D: need " + (f.fileEc ? "Ember Crate Qor 1.0" : "Qor 1.0"));
  }
}

// The blocks of a record whose tempo sync is on.
std::vector<std::string> syncedBlocksOf(const std::map<int, std::uint32_t>& ids, const QorPresetRecord& rec) {
  SelectedEffects effects;
  for (const auto& [block, id] : ids) effects.set(block, static_cast<std::int64_t>(id));
  ParameterValues values;
  for (const auto& [block, knobs] : qorRecordParamsByModule(rec)) {
    OrderedMap<std::int64_t, Number> k;
    for (const auto& [index, value] : knobs) k.set(index, Number(value));
    values.set(block, k);
  }
  return qorSyncedBlocks(effects, values);
}

// Sync per block that this firmware plays wrong: converted to fixed times and rates when asked,
// else a note.
void planSyncConversion(PlanContext& run, int i, const std::string& name, const QorPresetRecord& rec,
                        const Bytes& record) {
  const std::map<int, std::uint32_t> ids = run.fxIdsOf(record);
  const std::vector<std::string> blocks = syncedBlocksOf(ids, rec);
  if (blocks.empty()) return;
  run.plan.synced.push_back(name + " " + backup_text::joined(blocks, " \u00B7 "));
  if (run.unsyncWanted) {
    run.plan.records[i] = qorRecordUnsynced(rec, ids).encode();
  } else {
    run.note(name + ": Sync ON (" + backup_text::joined(blocks, " \u00B7 ") + ") plays wrong on this firmware (20 ms delay)");
  }
}

// A preset is written when its record, its scenes or its EXP A–D differ from the pedal's.
void planPreset(PlanContext& run, const QorBackupPreset& preset) {
  const int i = preset.index;
  const std::string name = backup_text::presetLabel(i);
  const QorPresetRecord rec = QorPresetRecord::decode(preset.record);
  const QorBackupPreset* there = presetAt(run.pedal, i);
  const PresetVerdict v = presetVerdict(run, preset, rec, there);
  notePresetLimits(run, name, v);
  if (!(v.recordDiffers || v.scenesDiffer || v.expDiffers)) return;
  run.plan.presets.push_back(i);
  // A record the pedal already holds is saved again unchanged with its scenes or EXP A–D.
  run.plan.records[i] = v.recordDiffers || !there ? preset.record : there->record;
  if (run.flags.convertSync && (v.recordDiffers || !there)) planSyncConversion(run, i, name, rec, preset.record);
  if (v.writeScenes) run.plan.scenes.push_back(i);
  if (v.writeExp) run.plan.midiPedals.push_back(i);
  if (!run.chosen("presets")) return;
  if (!run.flags.stompOk && (rec.fs1Mask() != 0 || rec.fs2Mask() != 0)) {
    run.note(name + ": STOMP groups not kept (needs Qor 1.0)");
  }
  for (const std::string& text : qorRecordNeeds(rec, run.capabilities)) run.note(name + ": " + text);
}

// Presets, their scenes and EXP A–D, in the backup's order.
void planPresets(PlanContext& run) {
  if (!run.chosen("presets") && !run.chosen("scenes") && !run.chosen("midiPedals")) return;
  for (const QorBackupPreset& preset : run.backup.presets) planPreset(run, preset);
}

// What the restore leaves as it is or clears beside the presets it writes.
void addClosingNotes(PlanContext& run) {
  if (run.chosen("order") && run.backup.order) {
    run.note("Preset order: kept as it is (the presets are written in the order of the backup)");
  }
  if (run.flags.scenesOk && !qorSupportsBackupReadBack(run.info()) && run.chosen("presets")) {
    run.note("Scenes of the presets written: cleared (this firmware cannot read them back for the backup)");
  }
  if (run.flags.pedalNam && run.chosen("presets") && !run.plan.records.empty()) {
    run.notes(namPresetNotes(run.plan.records, run.pedal.namModels, run.namPlan));
  }
}

// The conversion is asked for only where some preset needs it.
QorRestorePlan finishedPlan(PlanContext& run) {
  QorRestorePlan& plan = run.plan;
  plan.unsync = run.unsyncWanted && !plan.synced.empty();
  plan.namOverwrite = run.namOverwrite;
  if (run.namPlan) {
    plan.namModels = run.namPlan->load;
    plan.namConflicts = run.namPlan->conflicts;
  }
  return std::move(plan);
}

}  // namespace

QorRestorePlan qorRestorePlan(const QorBackup& source, const QorBackup& pedal, const std::set<std::string>& sections,
                              const QorCapabilities& capabilities, const QorFxIdsOf& fxIdsOf, const QorKnobsOf& knobsOf,
                              bool namOverwrite, bool unsyncWanted) {
  PlanContext run{.backup = source,
                  .pedal = pedal,
                  .sections = sections,
                  .capabilities = capabilities,
                  .fxIdsOf = fxIdsOf,
                  .knobsOf = knobsOf,
                  .namOverwrite = namOverwrite,
                  .unsyncWanted = unsyncWanted,
                  .flags = flagsOf(capabilities.info, source, static_cast<bool>(fxIdsOf))};
  leaveOutTheOtherEdition(run);
  planNamModels(run);
  planMidiMap(run);
  planQorSettings(run);
  planGlobalEq(run);
  for (const QorKind kind : {QorKind::ir, QorKind::clone}) planUploads(run, kind);
  planPresets(run);
  addClosingNotes(run);
  return finishedPlan(run);
}

std::string QorGeqSlotRestore::text() const {
  std::string out = "slot " + std::to_string(slot + 1);
  if (raw) {
    for (const std::uint8_t b : *raw) out += " " + std::to_string(b);
  }
  if (name) out += " \"" + *name + "\"";
  return out;
}

}  // namespace zumbralo
