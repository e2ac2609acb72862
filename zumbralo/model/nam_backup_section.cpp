/*
 * Moves NAM models between pedal pages, the JSON of a backup or preset document, and the decisions
 * of a restore. toJson writes both pages as base64 with a SHA-256 each; fromJson undoes that and
 * accepts a model only after the hashes, the file id and the page structure agree, adding a text
 * to `problems` otherwise. A parsed section and a fresh read of the pedal go into namPlanModels,
 * and its plan goes on to namPresetNotes, which compares it with the slots the presets play. The
 * record functions read and rewrite the one id that names the model.
 */
#include "zumbralo/model/nam_backup_section.h"

#include <algorithm>
#include <cstdio>

#include <QByteArray>
#include <QCryptographicHash>
#include <nlohmann/json.hpp>

#include "nam_a2r_converter/src/nam3_file.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/preset_json.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {

using Json = nlohmann::ordered_json;

namespace {

// The last 16 bytes of a 4096-byte page start here; namNormalizePage overwrites them, so the
// trailer cannot make two otherwise equal pages differ.
constexpr std::size_t kNamTrailerAt = 4080;
constexpr std::uint32_t kFirstModel = NamRecordId::firstModel;
constexpr std::uint32_t kLastModel = NamRecordId::firstModel + kNamSlots - 1;

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string sha(const Bytes& bytes) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
      QCryptographicHash::Sha256);
  return digest.toHex().toStdString();
}

// A JSON value as the problems write it: text bare, anything else as JSON.
std::string valueText(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

// A member written as text whatever its JSON type; "" when absent.
std::string textOf(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return "";
  return valueText(*it);
}

// 1..8 hexadecimal digits, either case.
std::optional<std::uint32_t> hexId(const std::string& text) {
  // Eight digits are exactly 32 bits, so the shifts below cannot push a digit out; nine would lose
  // the first.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t v = 0;
  for (const char c : text) {
    int d = 0;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    // Each digit moves the earlier ones up four bits: "1A" gives 1, then 1 * 16 + 10 = 26.
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  return v;
}

// A record that does not decode becomes none, so the readers below can skip a bad preset instead
// of stopping at it; namRecordOnSlot decodes directly and lets the error through.
std::optional<QorPresetRecord> decoded(const Bytes& record) {
  try {
    return QorPresetRecord::decode(record);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

bool isModelId(std::uint32_t id) { return id >= kFirstModel && id <= kLastModel; }

std::string presetList(const std::vector<int>& indices) {
  std::string out;
  for (const int i : indices) {
    if (!out.empty()) out += ", ";
    out += "P" + twoDigits(i + 1);
  }
  return out;
}

}  // namespace

// ---- models and skips ----

Bytes NamBackupModel::nam3() const {
  // Only short pages are refused; a longer one is cut to its first 4096 bytes, which keeps the MCU
  // page at offset 4096.
  if (dsp.size() < kNamPageSize || mcu.size() < kNamPageSize)
    throw NamStateError("NAM model " + twoDigits(slot) + ": a page is shorter than 4096 bytes");
  Bytes file(dsp.begin(), dsp.begin() + kNamPageSize);
  file.insert(file.end(), mcu.begin(), mcu.begin() + kNamPageSize);
  return file;
}

std::string NamBackupModel::label() const { return twoDigits(slot) + " " + quoted(name); }

Json NamBackupModel::toJson() const {
  Json j = Json::object();
  j["slot"] = slot;
  j["name"] = name;
  j["fileId"] = namFileIdHex(fileId);
  j["mcu"] = base64Of(mcu);
  // Hashed over the raw bytes, not the base64 text, since fromJson hashes what it decoded.
  j["mcuSha256"] = sha(mcu);
  j["dsp"] = base64Of(dsp);
  j["dspSha256"] = sha(dsp);
  return j;
}

// Checks in a fixed order and stops at the first fault, so one entry adds at most one problem:
// slot, MCU page, DSP page, file id, then the pages against each other. The slot comes first
// because it is part of every later message.
std::optional<NamBackupModel> NamBackupModel::fromJson(const Json& value, std::vector<std::string>& problems,
                                                       bool anySlot) {
  if (!value.is_object()) {
    problems.push_back("NAM model: bad entry");
    return std::nullopt;
  }
  const auto slotIt = value.find("slot");
  const int lowest = anySlot ? 1 : 2;
  // Compared as int64 before the cast to int, so a huge number is refused rather than wrapped into
  // the valid range.
  if (slotIt == value.end() || !slotIt->is_number_integer() || slotIt->get<std::int64_t>() < lowest ||
      slotIt->get<std::int64_t>() > kNamSlots) {
    problems.push_back("NAM model: bad slot " + (slotIt == value.end() ? std::string("null") : valueText(*slotIt)));
    return std::nullopt;
  }
  NamBackupModel model;
  model.slot = static_cast<int>(slotIt->get<std::int64_t>());
  const std::string label = "NAM model " + twoDigits(model.slot);
  const auto page = [&](const char* key, const char* shaKey, const char* what) -> std::optional<Bytes> {
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) {
      problems.push_back(label + ": no " + what + " page");
      return std::nullopt;
    }
    Bytes bytes;
    try {
      bytes = bytesOfBase64(it->get<std::string>());
    } catch (const FormatError&) {
      problems.push_back(label + ": " + what + " page not base64");
      return std::nullopt;
    }
    const auto shaIt = value.find(shaKey);
    if (shaIt == value.end() || !shaIt->is_string() || shaIt->get<std::string>() != sha(bytes)) {
      problems.push_back(label + ": " + what + " page checksum mismatch");
      return std::nullopt;
    }
    return bytes;
  };
  std::optional<Bytes> mcu = page("mcu", "mcuSha256", "MCU");
  if (!mcu) return std::nullopt;
  std::optional<Bytes> dsp = page("dsp", "dspSha256", "DSP");
  if (!dsp) return std::nullopt;
  const auto idIt = value.find("fileId");
  const std::optional<std::uint32_t> id =
      idIt != value.end() && idIt->is_string() ? hexId(idIt->get<std::string>()) : std::nullopt;
  if (!id) {
    problems.push_back(label + ": no file id");
    return std::nullopt;
  }
  // So far the pages were only checked against their own hashes; this ties both to the claimed
  // file id and catches two intact halves of different models.
  if (const auto problem = namCheckPages(*dsp, *mcu, *id)) {
    problems.push_back(label + ": " + *problem);
    return std::nullopt;
  }
  model.name = textOf(value, "name");
  model.fileId = *id;
  model.mcu = std::move(*mcu);
  model.dsp = std::move(*dsp);
  return model;
}

std::string NamBackupSkip::line() const {
  return "NAM slot " + twoDigits(slot) + (name.empty() ? "" : " " + quoted(name)) + ": " + why + ", not saved";
}

Json NamBackupSkip::toJson() const {
  Json j = Json::object();
  j["slot"] = slot;
  j["name"] = name;
  j["why"] = why;
  return j;
}

// ---- the section ----

const NamBackupModel* NamBackupSection::model(int slot) const {
  for (const NamBackupModel& m : models)
    if (m.slot == slot) return &m;
  return nullptr;
}

NamBackupSection NamBackupSection::withModels(std::vector<NamBackupModel> list) const {
  NamBackupSection copy = *this;
  copy.models = std::move(list);
  return copy;
}

Json NamBackupSection::toJson() const {
  Json j = Json::object();
  Json slot1 = Json::object();
  slot1["demo"] = demo;
  slot1["name"] = name ? Json(*name) : Json(nullptr);
  j["slot1"] = std::move(slot1);
  Json list = Json::array();
  for (const NamBackupModel& m : models) list.push_back(m.toJson());
  j["models"] = std::move(list);
  Json skips = Json::array();
  for (const NamBackupSkip& s : skipped) skips.push_back(s.toJson());
  j["skipped"] = std::move(skips);
  return j;
}

// Works in two stages: members of the wrong kind end the parse at once, while faults in single
// models are collected so the caller sees them together. Only an unchanged count of problems lets
// the section through.
std::optional<NamBackupSection> NamBackupSection::parse(const Json& value, std::vector<std::string>& problems) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_object()) {
    problems.push_back("NAM models: not an object");
    return std::nullopt;
  }
  // A member of the wrong kind is a damaged section, never an exception to the file's reader.
  const auto listOf = [&](const char* key) -> const Json* {
    const auto it = value.find(key);
    if (it == value.end() || it->is_null()) return nullptr;
    return &*it;
  };
  const Json* models = listOf("models");
  const Json* skipped = listOf("skipped");
  const auto slot1 = value.find("slot1");
  // contains is tested before the const [] lookup, which on a missing key would be undefined
  // behaviour in the JSON library.
  const bool slot1NameBad = slot1 != value.end() && slot1->is_object() && slot1->contains("name") &&
                            !(*slot1)["name"].is_null() && !(*slot1)["name"].is_string();
  if ((models && !models->is_array()) || (skipped && !skipped->is_array()) || slot1NameBad) {
    problems.push_back("NAM models: damaged section");
    return std::nullopt;
  }

  NamBackupSection section;
  // `problems` may already hold entries from elsewhere, so the test at the end compares with this
  // count instead of asking for an empty list.
  const std::size_t before = problems.size();
  if (models) {
    for (const Json& entry : *models) {
      std::optional<NamBackupModel> m = NamBackupModel::fromJson(entry, problems);
      if (!m) continue;
      // The first entry for a slot is kept, but the problem added here still makes the whole parse
      // give none.
      if (section.model(m->slot)) {
        problems.push_back("NAM model " + twoDigits(m->slot) + ": twice in the file");
        continue;
      }
      section.models.push_back(std::move(*m));
    }
  }
  std::stable_sort(section.models.begin(), section.models.end(),
                   [](const NamBackupModel& a, const NamBackupModel& b) { return a.slot < b.slot; });
  if (slot1 != value.end() && slot1->is_object()) {
    const auto demo = slot1->find("demo");
    // Only an explicit false clears it; a missing or non-boolean demo counts as true.
    section.demo = !(demo != slot1->end() && demo->is_boolean() && !demo->get<bool>());
    const auto name = slot1->find("name");
    if (name != slot1->end() && name->is_string()) section.name = name->get<std::string>();
  }
  if (skipped) {
    for (const Json& entry : *skipped) {
      if (!entry.is_object()) continue;
      const auto slot = entry.find("slot");
      if (slot == entry.end() || !slot->is_number_integer()) continue;
      const std::int64_t n = slot->get<std::int64_t>();
      if (n < 0 || n > 0xFFFF) continue;  // not a slot this system could write
      section.skipped.push_back(NamBackupSkip{static_cast<int>(n), textOf(entry, "name"), textOf(entry, "why")});
    }
  }
  if (problems.size() != before) return std::nullopt;
  return section;
}

// ---- pages ----

std::vector<NamSlotName> namSlotsToRead(const std::vector<NamSlotName>& names) {
  std::vector<NamSlotName> out;
  for (const NamSlotName& n : names)
    if (n.used && n.slot >= 2 && n.slot <= kNamSlots) out.push_back(n);
  return out;
}

// A page of 4080 bytes or fewer comes back unchanged, as the loop has nothing to do.
Bytes namNormalizePage(const Bytes& page) {
  Bytes copy = page;
  for (std::size_t i = kNamTrailerAt; i < copy.size(); ++i) copy[i] = 0xFF;
  return copy;
}

std::string namFileIdHex(std::uint32_t id) {
  char buf[16];
  // %08X pads with zeros, so 0x1A becomes "0000001A", which hexId reads back to the same number.
  std::snprintf(buf, sizeof buf, "%08X", id);
  return buf;
}

std::optional<std::string> namCheckPages(const Bytes& dsp, const Bytes& mcu, std::optional<std::uint32_t> fileId) {
  if (dsp.size() != kNamPageSize || mcu.size() != kNamPageSize) return std::string("a page is not 4 KB");
  std::uint32_t dspId = 0, mcuId = 0;
  try {
    // Each half is parsed alone first, the DSP page as half 0 and the MCU page as half 1, so a
    // mismatch of ids gets its own message before the file is parsed whole.
    dspId = nam_a2r::parseNam3Page(dsp, 0).fileId;
    mcuId = nam_a2r::parseNam3Page(mcu, 1).fileId;
  } catch (const nam_a2r::Nam3Error& e) {
    return e.message();
  }
  if (dspId != mcuId) return std::string("the two halves have different file ids (Incomplete)");
  if (fileId && *fileId != dspId) return "file id " + namFileIdHex(dspId) + ", the file says " + namFileIdHex(*fileId);
  Bytes file = dsp;
  file.insert(file.end(), mcu.begin(), mcu.end());
  try {
    nam_a2r::parseNam3(file);
  } catch (const nam_a2r::Nam3Error& e) {
    return e.message();
  }
  return std::nullopt;
}

// ---- restore planning ----

NamModelsPlan namPlanModels(const NamBackupSection& backup, const std::optional<NamBackupSection>& pedal, bool replace) {
  NamModelsPlan plan;
  for (const NamBackupModel& m : backup.models) {
    const NamBackupModel* held = pedal ? pedal->model(m.slot) : nullptr;
    if (held && held->fileId == m.fileId) {
      ++plan.present;
      continue;
    }
    if (held) {
      // Recorded even when `replace` also loads the model, so a conflict alone does not mean the
      // pedal's model stays; namPresetNotes filters for that.
      plan.conflicts.push_back({m.slot, held->name, m.name});
      if (replace) {
        plan.load.push_back(m);
      } else {
        plan.notes.push_back("NAM slot " + twoDigits(m.slot) + ": the pedal holds " + quoted(held->name) + " there; the backup's " +
                             quoted(m.name) + " is not loaded (tick " + quoted("Replace") + " to load it)");
      }
      continue;
    }
    plan.load.push_back(m);
  }
  return plan;
}

// Works out which slots will hold a model after the restore, then groups the presets by slot, so
// each slot gives one note for all its presets. Slots holding nothing are reported before those
// that keep the pedal's model. Within each group the notes ascend by slot, as the maps are keyed
// by it.
std::vector<std::string> namPresetNotes(const std::map<int, Bytes>& presets, const std::optional<NamBackupSection>& pedal,
                                        const std::optional<NamModelsPlan>& plan) {
  // Slot 1 is not among the models of a parsed section, so it is put in by hand; otherwise presets
  // on the demo would be noted as dry.
  std::set<int> held{1};
  if (pedal)
    for (const NamBackupModel& m : pedal->models) held.insert(m.slot);
  std::set<int> loaded;
  if (plan)
    for (const NamBackupModel& m : plan->load) loaded.insert(m.slot);
  held.insert(loaded.begin(), loaded.end());
  std::map<int, const NamModelsPlan::Conflict*> kept;
  if (plan)
    for (const NamModelsPlan::Conflict& c : plan->conflicts)
      if (!loaded.count(c.slot)) kept.emplace(c.slot, &c);

  std::map<int, std::vector<int>> noModel, keeps;
  for (const auto& [index, record] : presets) {
    const std::optional<int> slot = namSlotOfRecord(record);
    if (!slot) continue;
    if (!held.count(*slot)) noModel[*slot].push_back(index);
    else if (kept.count(*slot)) keeps[*slot].push_back(index);
  }
  std::vector<std::string> notes;
  for (const auto& [slot, indices] : noModel)
    notes.push_back("NAM slot " + twoDigits(slot) + ": no model on the pedal or in the file \u2014 " + presetList(indices) +
                    " play" + (indices.size() == 1 ? "s" : "") + " dry until a model is loaded there");
  for (const auto& [slot, indices] : keeps) {
    const NamModelsPlan::Conflict& c = *kept.at(slot);
    notes.push_back(presetList(indices) + ": NAM slot " + twoDigits(slot) + " keeps the pedal's " + quoted(c.pedalName) +
                    ", not the backup's " + quoted(c.backupName));
  }
  return notes;
}

// ---- records ----

std::optional<int> namSlotOfRecord(const Bytes& record) {
  const std::optional<QorPresetRecord> r = decoded(record);
  if (!r || r->ids().size() < 10 || !isModelId(r->ids()[9])) return std::nullopt;
  // Slot 1 is firstModel itself, so firstModel + 4 gives 4 + 1 = slot 5.
  return static_cast<int>(r->ids()[9] - kFirstModel) + 1;
}

std::set<int> namSlotsOfRecords(const std::vector<Bytes>& records) {
  std::set<int> slots;
  for (const Bytes& record : records)
    if (const auto s = namSlotOfRecord(record); s && *s >= 2) slots.insert(*s);
  return slots;
}

bool namRecordIsNam(const Bytes& record) {
  const std::optional<QorPresetRecord> r = decoded(record);
  return r && r->ids().size() >= 10 && isModelId(r->ids()[9]) && r->ids()[2] == NamRecordId::boost;
}

// A record that does not decode throws FormatError here, and one with fewer than ten ids makes
// at() throw, so callers must expect both.
Bytes namRecordOnSlot(const Bytes& record, int slot) {
  const QorPresetRecord r = QorPresetRecord::decode(record);
  std::vector<std::uint32_t> ids = r.ids();
  ids.at(9) = namModelId(slot);
  return r.copyWith({.ids = std::move(ids)}).encode();
}

// ---- preset documents ----

Json namModelDoc() {
  Json j = Json::object();
  j["slot"] = 1;
  j["demo"] = true;
  return j;
}

std::optional<std::pair<int, std::optional<NamBackupModel>>> namModelOfDoc(const Json& document,
                                                                           std::vector<std::string>& problems) {
  if (!document.is_object()) return std::nullopt;
  const auto it = document.find("namModel");
  if (it == document.end() || !it->is_object()) return std::nullopt;
  const Json& entry = *it;
  const auto slot = entry.find("slot");
  if (slot == entry.end() || !slot->is_number_integer() || slot->get<std::int64_t>() < 1 ||
      slot->get<std::int64_t>() > kNamSlots) {
    problems.push_back("NAM model: bad slot " + (slot == entry.end() ? std::string("null") : valueText(*slot)));
    return std::nullopt;
  }
  const int n = static_cast<int>(slot->get<std::int64_t>());
  // One page is enough to count as a stored model, so an entry with only "mcu" goes to fromJson
  // and is refused there for its missing half rather than passing as the demo.
  if (!entry.contains("mcu") && !entry.contains("dsp")) return std::pair{n, std::optional<NamBackupModel>{}};
  std::optional<NamBackupModel> model = NamBackupModel::fromJson(entry, problems, true);
  if (!model) return std::nullopt;
  return std::pair{n, std::move(model)};
}

}  // namespace zumbralo
