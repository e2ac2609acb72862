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

QorRestorePlan qorRestorePlan(const QorBackup& source, const QorBackup& pedal, const std::set<std::string>& sectionsIn,
                              const QorCapabilities& capabilities, const QorFxIdsOf& fxIdsOf, const QorKnobsOf& knobsOf,
                              bool namOverwrite, bool unsyncWanted) {
  const std::optional<QorInfo>& info = capabilities.info;
  const std::uint32_t caps = info ? info->caps : 0;
  const std::uint32_t caps2 = info ? info->caps2 : 0;
  const DeviceModel family = info ? qorInfoFamily(*info) : DeviceModel::unknown;
  const bool pedalNam = namEngineOf(info);
  const bool crossEdition = pedalNam != source.pedal.isNam();
  const bool fileEc = !backupFileModelIsCinderVane(source.pedal.model);
  const bool t2Pedal = family == DeviceModel::torvane2;
  const bool tempoV3 = (caps & 0x400000) != 0;
  const bool expOk = (caps & 0x1000000) != 0;
  const bool stompOk = (caps & 0x400) != 0;
  const bool scenesOk = (caps & 0x8000) != 0;
  const bool geqOk = (caps & 0x40000) != 0;
  const bool looperOk = (caps & 0x8000000) != 0;
  const bool freezeOk = (caps2 & 0x10) != 0;
  const bool unified = (caps2 & 0x100) != 0 && !fileEc;
  const bool t2Unified = t2Pedal && (caps2 & 0x100) != 0 && (caps2 & 0x10) != 0;
  const bool geqSlotsOk = geqOk && (caps2 & 0x2000) != 0 && !pedalNam;
  const bool allGeqModels =
      (caps & 0x80000) != 0 || family == DeviceModel::emberCrate || family == DeviceModel::torvane2;
  const bool convertSync = !fileEc && !tempoV3 && static_cast<bool>(fxIdsOf);
  const auto allowed = [&](const std::optional<QorGeqModel>& model) {
    return model && (!needsAllModels(*model) || allGeqModels);
  };
  const auto modelText = [](const Bytes& payload) {
    const int byte = payload.size() > 1 ? payload[1] : -1;
    const std::optional<QorGeqModel> model = qorGeqModelByWire(byte);
    return model ? label(*model) : std::to_string(byte);
  };
  const auto modelOf = [](const std::optional<Bytes>& payload) -> std::optional<QorGeqModel> {
    if (!payload || payload->size() < 2) return std::nullopt;
    return qorGeqModelByWire((*payload)[1]);
  };

  std::set<std::string> sections = sectionsIn;
  const auto chosen = [&sections](const char* key) { return sections.count(key) != 0; };
  QorRestorePlan plan;
  std::vector<std::string>& notes = plan.notes;

  // 1. A backup of the other edition gives no presets and no models.
  QorBackup backup = source;
  if (crossEdition) {
    std::vector<std::string> labels;
    if (chosen("namModels") && source.has("namModels")) labels.push_back(qorRestoreSectionLabel("namModels"));
    if (chosen("presets") && source.has("presets")) labels.push_back(qorRestoreSectionLabel("presets"));
    if (!labels.empty()) {
      notes.push_back(backup_text::joined(labels, ", ") + ": not restored. " +
                      qorEditionRefusal(source.pedal.isNam(), pedalNam, "backup").value_or(""));
    }
    backup = source.withPresets({});
    sections.erase("namModels");
    sections.erase("order");
  }

  // 2. NAM models.
  std::optional<NamModelsPlan> namPlan;
  if (chosen("namModels") && backup.namModels && !backup.namModels->models.empty()) {
    if (pedalNam) {
      namPlan = namPlanModels(*backup.namModels, pedal.namModels, namOverwrite);
      notes.insert(notes.end(), namPlan->notes.begin(), namPlan->notes.end());
    } else {
      notes.push_back("NAM models: need the NAM Qor");
    }
  }
  if (chosen("namModels") && backup.namModels) {
    for (const NamBackupSkip& skip : backup.namModels->skipped) {
      std::string line = skip.line();
      const std::size_t at = line.find(", not saved");
      if (at != std::string::npos) line.replace(at, 11, ": not in the backup");
      notes.push_back(line);
    }
  }

  // 3. The Custom MIDI map.
  if (chosen("midiMap") && backup.midiMap && !backup.midiMap->entries.empty()) {
    const QorMidiTable& map = *backup.midiMap;
    if (!qorSupportsMidiMaps(info)) {
      notes.push_back(std::string("Custom MIDI map: needs ") + (fileEc ? "Ember Crate Qor 1.0" : "Qor 1.0"));
    } else {
      const auto refused = [&](const QorMidiFuncFlags& flags) {
        return qorMidiCheckTable(map.entries, map.options, flags) == 6;
      };
      const QorMidiFuncFlags base{.geqSlots = true, .ecFreeze = true, .ecPedals = true, .emberCrate = fileEc,
                                  .unified = !fileEc};
      std::optional<std::string> refusal;
      if (refused(base)) {
        refusal = "Custom MIDI map: the pedal would refuse it (an entry out of range or the preset rule broken)";
      }
      if (!refusal && t2Pedal) {
        const QorMidiFuncFlags t2{.t2 = true, .geqSlots = geqSlotsOk, .ecPedals = expOk, .tempoV3 = tempoV3,
                                  .unified = t2Unified};
        if (refused(t2)) {
          const std::set<int> unsupported = qorMidiUnsupportedFuncs(t2);
          std::vector<std::string> names;
          std::set<int> seen;
          for (const QorMidiEntry& e : map.entries) {
            if (!unsupported.count(e.func) || !seen.insert(e.func).second) continue;
            names.push_back(qorMidiFuncName(e.func, tempoV3).value_or("F" + std::to_string(e.func)));
          }
          refusal = "Custom MIDI map: it uses " + backup_text::joined(names, ", ") + ", which the Torvane 2 Qor " +
                    info->versionLabel() + " does not have";
        }
      }
      if (!refusal) {
        QorMidiFuncFlags f = base;
        f.looperRecPlay = fileEc || looperOk;
        if (refused(f)) refusal = "Custom MIDI map: it uses looper Rec / Play or Stop, which need Qor 1.0";
      }
      if (!refusal) {
        QorMidiFuncFlags f = base;
        f.tempoV3 = tempoV3;
        if (refused(f)) {
          refusal = "Custom MIDI map: it uses Sync on / off or Delay note \u2212 / +, which need the Qor with Sync per block";
        }
      }
      if (!refusal) {
        QorMidiFuncFlags f = base;
        f.ecPedals = expOk;
        if (refused(f)) refusal = "Custom MIDI map: it uses EXP A\u2013D, which needs Ember Crate Qor 1.0";
      }
      if (!refusal) {
        QorMidiFuncFlags f = base;
        f.ecPedals = expOk;
        f.ecFreeze = freezeOk;
        if (refused(f)) refusal = "Custom MIDI map: it uses Freeze, which needs Ember Crate Qor 1.0";
      }
      if (!refusal && !fileEc && !unified) {
        const QorMidiFuncFlags f{.geqSlots = true, .ecFreeze = freezeOk, .ecPedals = expOk};
        if (refused(f)) {
          refusal = "Custom MIDI map: it uses Expression, Tempo set or a footswitch-mode choice, which need Qor 1.0";
        }
      }
      if (!refusal && !geqSlotsOk &&
          std::any_of(map.entries.begin(), map.entries.end(), [](const QorMidiEntry& e) { return e.func == 26; })) {
        refusal = "Custom MIDI map: it uses Global EQ slot, which needs Qor 1.0.4";
      }
      if (refusal) {
        notes.push_back(*refusal);
      } else if (!QorBackup::sameMidiMap(pedal.midiMap, map)) {
        plan.midiMap = map;
      }
    }
  }

  // 4. Qor settings.
  if (chosen("qorSettings") && !backup.qorSettings.empty()) {
    if (!info || info->settings.empty()) {
      notes.push_back("Qor settings: this pedal runs the stock firmware");
    } else {
      const bool backupNam = backup.pedal.isNam();
      for (const auto& [id, value] : backup.qorSettings) {
        if (id == 15 || id == 16) continue;
        if (id == 5 && (pedalNam || backupNam)) continue;
        if (crossEdition && id == 1) {
          notes.push_back(std::string("Qor setting ") + (backupNam ? "Theme (NAM Qor)" : "Style") +
                          ": means another thing on the " + (pedalNam ? "NAM Qor" : "normal Qor") + ", kept as it is");
          continue;
        }
        if (id == 23 && (plan.midiMap || settingOf(backup.qorSettings, 21) != 1)) continue;
        const std::optional<QorSetting> setting = qorSettingById(id);
        if (!setting || !info->setting(id) || (*setting == QorSetting::directMonitor && (caps & 0x20) == 0)) {
          notes.push_back("Qor setting " + (setting ? label(*setting) : std::to_string(id)) + ": not on this firmware");
          continue;
        }
        if (value < minValue(*setting) || value > qorSettingMax(*setting, info)) {
          notes.push_back("Qor setting " + label(*setting) + ": value " + std::to_string(value) + " not on this firmware");
          continue;
        }
        const std::optional<int> current = settingOf(pedal.qorSettings, id) ? settingOf(pedal.qorSettings, id)
                                                                             : info->setting(id);
        if (current != value) plan.settings.emplace_back(id, value);
      }
    }
  }

  // 5. Global EQ, into its slots when both sides have them.
  if (chosen("globalEq")) {
    for (const std::string& n : backup.notices)
      if (n.rfind("Global EQ", 0) == 0) notes.push_back(n);
    const std::optional<QorBackupGeqSlots> pedalSlots =
        pedal.globalEqSlotsKey == QorGeqSlotsKey::present ? pedal.globalEqSlots : std::nullopt;
    if (backup.globalEqSlotsKey == QorGeqSlotsKey::present && backup.globalEqSlots && geqSlotsOk) {
      const QorBackupGeqSlots& slots = *backup.globalEqSlots;
      for (int j = 0; j < 4; ++j) {
        const std::optional<QorGeqSlot>& slot = slots.slots[static_cast<std::size_t>(j)];
        if (!slot) continue;
        const std::optional<QorGeqSlot> there =
            pedalSlots ? pedalSlots->slots[static_cast<std::size_t>(j)] : std::nullopt;
        QorGeqSlotRestore write{j, std::nullopt, std::nullopt};
        if (!allowed(modelOf(slot->raw))) {
          notes.push_back("Global EQ slot " + std::to_string(j + 1) + ": model " + modelText(slot->raw) + " needs Qor 1.0");
        } else if (!there || !qorSameBytes(slot->raw, there->raw)) {
          write.raw = slot->raw;
        }
        if (!there || slot->name != there->name) {
          const int limit = pedalSlots ? pedalSlots->nameMax : 10;
          std::string name = slot->name;
          if (static_cast<int>(name.size()) > limit) {
            notes.push_back("Global EQ slot " + std::to_string(j + 1) + ": name " + inQuotes(name) + " cut to " +
                            std::to_string(limit) + " characters");
            name.resize(static_cast<std::size_t>(std::max(0, limit)));
          }
          if (!there || name != there->name) write.name = name;
        }
        if (write.raw || write.name) plan.geqSlots.push_back(std::move(write));
      }
      const int active = slots.active;
      const std::optional<QorGeqSlot> activeSlot =
          active >= 0 && active < 4 ? slots.slots[static_cast<std::size_t>(active)] : std::nullopt;
      if (!activeSlot || !allowed(modelOf(activeSlot->raw))) {
        if (backup.globalEq && allowed(modelOf(backup.globalEq))) {
          // The live payload goes out as it is, so it passes the check the live mode asks.
          if (!qorGeqPayloadValid(*backup.globalEq, allGeqModels)) {
            notes.push_back("Global EQ: damaged in this file, not restored");
          } else if (!qorSameBytes(backup.globalEq, pedal.globalEq)) {
            plan.globalEq = backup.globalEq;
          }
        }
      } else if (!(pedalSlots && pedalSlots->active == active && plan.geqSlots.empty())) {
        plan.geqActive = active;
      }
    } else if (backup.globalEq) {
      const Bytes& payload = *backup.globalEq;
      const bool modelAllowed = allowed(modelOf(payload));
      if (pedalNam) {
        notes.push_back("Global EQ: not on the NAM Qor");
      } else if (!info || !geqOk) {
        notes.push_back("Global EQ: needs Qor 1.0");
      } else if (!modelAllowed) {
        notes.push_back("Global EQ: model " + modelText(payload) + " needs Qor 1.0");
      } else if (!qorGeqPayloadValid(payload, allGeqModels)) {
        // Knob bytes the pedal would refuse, or play as something else.
        notes.push_back("Global EQ: damaged in this file, not restored");
      } else if (geqSlotsOk) {
        const bool firstActive = pedalSlots && pedalSlots->active == 0;
        const bool firstHolds = pedalSlots && pedalSlots->slots[0] && qorSameBytes(pedalSlots->slots[0]->raw, payload);
        if (!(firstActive && firstHolds)) {
          if (!firstActive) plan.geqInto = 0;
          if (!firstHolds) plan.globalEq = payload;
          notes.push_back(std::string(backup.globalEqSlotsKey == QorGeqSlotsKey::absent
                                          ? "old backup: "
                                          : "Global EQ slots unknown in this file: ") +
                          "Global EQ restored into slot 1 (slots 2\u20134 kept as they are on the pedal)");
        }
      } else if (!qorSameBytes(payload, pedal.globalEq)) {
        plan.globalEq = payload;
      }
      if (backup.globalEqSlotsKey == QorGeqSlotsKey::present && (caps2 & 0x2000) == 0 && !pedalNam && geqOk &&
          modelAllowed) {
        std::string line = "Global EQ slots: only the active one";
        if (backup.globalEqSlots) {
          const int active = backup.globalEqSlots->active;
          const std::optional<QorGeqSlot> slot =
              active >= 0 && active < 4 ? backup.globalEqSlots->slots[static_cast<std::size_t>(active)] : std::nullopt;
          if (slot && !slot->name.empty()) line += " (" + inQuotes(slot->name) + ")";
        }
        notes.push_back(line + " restored \u2014 the other 3 need Qor 1.0.4");
      }
    }
  }

  // 6. User IR and clone slots.
  for (const QorKind kind : {QorKind::ir, QorKind::clone}) {
    const char* key = kind == QorKind::ir ? "irs" : "clones";
    if (!chosen(key)) continue;
    const std::vector<QorBackupSlot>& slots = kind == QorKind::ir ? backup.irs : backup.clones;
    const std::vector<QorBackupSlot>& there = kind == QorKind::ir ? pedal.irs : pedal.clones;
    const bool handled = kind == QorKind::ir ? (!pedalNam || (caps2 & 0x4000) != 0) : !pedalNam;
    if (!handled) {
      if (!slots.empty()) notes.push_back(qorRestoreSectionLabel(key) + ": not on the NAM Qor (restore them on the normal Qor)");
      continue;
    }
    const int count = kind == QorKind::ir ? capabilities.irSlots : capabilities.cloneSlots;
    for (const QorBackupSlot& slot : slots) {
      if (kind == QorKind::clone && !isCloneFile(slot.data)) {
        notes.push_back("Clone slot " + std::to_string(slot.slot) + ": damaged in this file, not restored");
        continue;
      }
      if (slot.slot > count) {
        notes.push_back(std::string(kind == QorKind::ir ? "User IR" : "User Profile") + " " + std::to_string(slot.slot) +
                        ": this pedal has " + std::to_string(count) + " slots");
        continue;
      }
      const bool same = std::any_of(there.begin(), there.end(), [&](const QorBackupSlot& s) {
        return s.slot == slot.slot && s.name == slot.name && s.data == slot.data;
      });
      if (!same) plan.uploads.push_back(slot);
    }
  }

  // 7. Presets, their scenes and EXP A–D.
  if (chosen("presets") || chosen("scenes") || chosen("midiPedals")) {
    for (const QorBackupPreset& preset : backup.presets) {
      const int i = preset.index;
      const std::string name = backup_text::presetLabel(i);
      const Bytes& record = preset.record;
      const QorPresetRecord rec = QorPresetRecord::decode(record);
      const QorBackupPreset* there = presetAt(pedal, i);
      const bool hasScenes = !qorLiveSceneBlocks(preset.scenes, record).empty();
      const bool writeScenes = chosen("scenes") && hasScenes && scenesOk;
      const Bytes compared = stompOk ? record : rec.copyWith({.fs1Mask = 0u, .fs2Mask = 0u}).encode();
      const bool recordDiffers =
          chosen("presets") && (!there || !(knobsOf ? qorSameStoredPreset(there->record, compared, knobsOf)
                                                    : qorSameBytes(there->record, compared)));
      // Scenes or EXP A–D the pedal holds where the backup's preset has none differ too: the write
      // of the record, which carries none, clears them.
      const bool scenesDiffer =
          chosen("scenes") && scenesOk && (hasScenes || there) &&
          (!there || !qorSameLiveScenes(there->scenes, there->record, preset.scenes, record));
      const bool noRoom =
          writeScenes ? !leavesRoom(preset.scenes) : (there && (there->pedalsNoRoom || !leavesRoom(there->scenes)));
      const bool hasExp = preset.midiPedals.has_value();
      const bool writeExp = chosen("midiPedals") && hasExp && expOk && !noRoom;
      const bool expDiffers = (writeExp && (!there || !qorSameBytes(there->midiPedals, preset.midiPedals))) ||
                              (chosen("midiPedals") && expOk && !hasExp && there && there->midiPedals);
      if (chosen("midiPedals") && hasExp && expOk && noRoom) {
        notes.push_back(name + " EXP A\u2013D: not restored (no room: its scenes use the space)");
      }
      if (chosen("scenes") && hasScenes && !scenesOk) notes.push_back(name + " scenes: need Qor 1.0");
      if (chosen("midiPedals") && hasExp && !expOk) {
        notes.push_back(name + " EXP A\u2013D: need " + (fileEc ? "Ember Crate Qor 1.0" : "Qor 1.0"));
      }
      if (!(recordDiffers || scenesDiffer || expDiffers)) continue;
      plan.presets.push_back(i);
      // A record the pedal already holds is saved again unchanged with its scenes or EXP A–D.
      plan.records[i] = recordDiffers || !there ? record : there->record;
      if (convertSync && (recordDiffers || !there)) {
        const std::map<int, std::uint32_t> ids = fxIdsOf(record);
        SelectedEffects effects;
        for (const auto& [block, id] : ids) effects.set(block, static_cast<std::int64_t>(id));
        ParameterValues values;
        for (const auto& [block, knobs] : qorRecordParamsByModule(rec)) {
          OrderedMap<std::int64_t, Number> k;
          for (const auto& [index, value] : knobs) k.set(index, Number(value));
          values.set(block, k);
        }
        const std::vector<std::string> blocks = qorSyncedBlocks(effects, values);
        if (!blocks.empty()) {
          plan.synced.push_back(name + " " + backup_text::joined(blocks, " \u00B7 "));
          if (unsyncWanted) {
            plan.records[i] = qorRecordUnsynced(rec, ids).encode();
          } else {
            notes.push_back(name + ": Sync ON (" + backup_text::joined(blocks, " \u00B7 ") +
                            ") plays wrong on this firmware (20 ms delay)");
          }
        }
      }
      if (writeScenes) plan.scenes.push_back(i);
      if (writeExp) plan.midiPedals.push_back(i);
      if (chosen("presets")) {
        if (!stompOk && (rec.fs1Mask() != 0 || rec.fs2Mask() != 0)) {
          notes.push_back(name + ": STOMP groups not kept (needs Qor 1.0)");
        }
        for (const std::string& text : qorRecordNeeds(rec, capabilities)) notes.push_back(name + ": " + text);
      }
    }
  }

  // 8. Closing notes.
  if (chosen("order") && backup.order) {
    notes.push_back("Preset order: kept as it is (the presets are written in the order of the backup)");
  }
  if (scenesOk && !qorSupportsBackupReadBack(info) && chosen("presets")) {
    notes.push_back("Scenes of the presets written: cleared (this firmware cannot read them back for the backup)");
  }
  if (pedalNam && chosen("presets") && !plan.records.empty()) {
    const std::vector<std::string> more = namPresetNotes(plan.records, pedal.namModels, namPlan);
    notes.insert(notes.end(), more.begin(), more.end());
  }

  // 9.
  plan.unsync = unsyncWanted && !plan.synced.empty();
  plan.namOverwrite = namOverwrite;
  if (namPlan) {
    plan.namModels = namPlan->load;
    plan.namConflicts = namPlan->conflicts;
  }
  return plan;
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
