/*
 * Turns a pedal backup into one JSON document and back. encode writes the sections in a fixed
 * order, then puts a SHA-256 of the document's canonical form into its last member. parse refuses
 * a text that is no such document, then lets the section readers append their faults to one shared
 * problems list, and a single entry there means no backup is returned. Damaged Global EQ slots are
 * the exception: they become notices and the rest is kept. Both directions share the small helpers
 * for digests, hex texts and member lookup, so a change to the written form needs its match in the
 * reader.
 */
#include "zumbralo/backup/qor_backup_file.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <nlohmann/json.hpp>

#include "zumbralo/model/json_nesting.h"
#include "zumbralo/model/nam_tag.h"
#include "zumbralo/model/preset_json.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/qor_scenes.h"

namespace zumbralo {

using Json = nlohmann::ordered_json;

namespace {

// The digest comes out as lowercase hex, and readers compare it as text, so a digest in capitals
// counts as a mismatch.
std::string sha(const Bytes& bytes) {
  const QByteArray digest = QCryptographicHash::hash(
      QByteArrayView(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
      QCryptographicHash::Sha256);
  return digest.toHex().toStdString();
}

std::string shaOfText(const std::string& text) {
  return sha(Bytes(text.begin(), text.end()));
}

// Hex without padding, so 26 gives "0x1A"; hexCaps reads this form back. The longest text,
// "0xFFFFFFFF", fits the buffer with its terminator.
std::string capsText(std::uint32_t caps) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", caps);
  return buf;
}

// Padded to eight lowercase digits, unlike capsText: 26 gives "0x0000001a".
std::string idText(std::uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", id);
  return buf;
}

// UTC time with three decimals, or six when there are microseconds left over: 1234567 us gives ms
// 1234 and rest 567, so "1970-01-01T00:00:01.234567Z". Qt's format stops at milliseconds, which is
// why the last three digits are appended by hand.
std::string createdText(QorBackupTime t) {
  const std::int64_t us = t.time_since_epoch().count();
  std::int64_t ms = us / 1000, rest = us % 1000;
  // C++ division rounds towards zero, so a time before 1970 leaves a negative rest. For -1 us, ms
  // 0 and rest -1 become ms -1 and rest 999, which keeps the appended digits positive.
  if (rest < 0) {
    rest += 1000;
    --ms;
  }
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
  std::string text = at.toString("yyyy-MM-ddTHH:mm:ss.zzz").toStdString();
  if (rest != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(rest));
    text += buf;
  }
  return text + "Z";
}

// An absent or unreadable time is no problem for the backup: it falls through to the default at
// the end.
QorBackupTime parseCreated(const Json* value) {
  if (value && value->is_string()) {
    const QString text = QString::fromStdString(value->get<std::string>());
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid()) at = QDateTime::fromString(text, Qt::ISODate);
    if (at.isValid()) {
      std::int64_t us = at.toMSecsSinceEpoch() * 1000;
      // Qt keeps milliseconds: the microseconds the writer adds come back from the text itself.
      const qsizetype dot = text.indexOf('.');
      if (dot >= 0) {
        qsizetype end = dot + 1;
        while (end < text.size() && text[end].isDigit()) ++end;
        const QString digits = text.mid(dot + 1, end - dot - 1);
        // Digits four to six of the fraction are the microseconds: "234120" adds 120. A fraction
        // of fewer than six digits adds nothing.
        if (digits.size() >= 6) us += digits.mid(3, 3).toLongLong();
      }
      return QorBackupTime{std::chrono::microseconds{us}};
    }
  }
  // A QDateTime made without a zone is in local time, so this default is local midnight of 1
  // January 1970 and its count differs between time zones.
  return QorBackupTime{std::chrono::microseconds{QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch() * 1000}};
}

std::string slotLabel(QorKind kind, int slot) {
  return std::string(kind == QorKind::ir ? "User IR " : "User Profile ") + std::to_string(slot);
}

// A value as the problems print it.
std::string shown(const Json* value) {
  // An absent member and a JSON null print alike. Strings come without quotes, other values as
  // JSON text.
  if (!value) return "null";
  return value->is_string() ? value->get<std::string>() : value->dump();
}

// Gives a null pointer for an absent key and for a value that is no object, so callers can look up
// members before checking the type. A member holding JSON null still gives a real pointer, hence
// the separate is_null tests. The pointer points into the object and must not outlive it.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Takes the null pointer member may give. A number such as 5.0 is a float to the JSON library and
// fails here.
bool isInt(const Json* v) { return v && v->is_number_integer(); }
// Has no check of its own: call it after isInt, as the conditions below do by their order.
std::int64_t intOf(const Json* v) { return v->get<std::int64_t>(); }

// A base64 blob with its digest: a problem for each fault; the bytes are still given with a wrong
// digest, for the checks that follow.
std::optional<Bytes> readBlob(const Json& object, const char* key, const char* shaKey, const std::string& label,
                              std::vector<std::string>& problems) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) {
    problems.push_back(label + ": missing data");
    return std::nullopt;
  }
  Bytes bytes;
  try {
    bytes = bytesOfBase64(value->get<std::string>());
  } catch (const FormatError&) {
    problems.push_back(label + ": not base64");
    return std::nullopt;
  }
  const Json* digest = member(object, shaKey);
  // The digest covers the decoded bytes, not the base64 text. An absent digest is reported just as
  // a wrong one is.
  if (!digest || !digest->is_string() || digest->get<std::string>() != sha(bytes))
    problems.push_back(label + ": checksum mismatch");
  return bytes;
}

// The null pointer covers both an absent list and a member of the wrong type, but the second also
// adds a problem. Callers can therefore return an empty list in both cases.
const Json* listMember(const Json& root, const char* key, std::vector<std::string>& problems) {
  const Json* v = member(root, key);
  if (!v || v->is_null()) return nullptr;
  if (!v->is_array()) {
    problems.push_back(std::string(key) + ": not a list");
    return nullptr;
  }
  return v;
}

// Faults go to notices instead of problems, so they don't cost the user the rest of the backup. A
// fault in the frame drops the four slots together; a fault in one entry leaves just that slot
// empty.
std::optional<QorBackupGeqSlots> readGeqSlots(const Json& value, std::vector<std::string>& notices) {
  if (!value.is_object()) {
    notices.push_back("Global EQ slots: not readable in this file, skipped");
    return std::nullopt;
  }
  const Json* v = member(value, "v");
  if (!isInt(v) || intOf(v) > 1) {
    notices.push_back("Global EQ slots: made by a newer app version, skipped (update the app to restore them)");
    return std::nullopt;
  }
  const Json* active = member(value, "active");
  const Json* slots = member(value, "slots");
  // active is an index from 0 to 3, and the list needs exactly four entries, with null standing
  // for an empty slot. The loop below indexes the list without a further check and relies on this
  // size.
  if (!isInt(active) || intOf(active) < 0 || intOf(active) > 3 || !slots || !slots->is_array() || slots->size() != 4) {
    notices.push_back("Global EQ slots: damaged in this file, skipped");
    return std::nullopt;
  }
  QorBackupGeqSlots out;
  out.active = static_cast<int>(intOf(active));
  const Json* nameMax = member(value, "nameMax");
  // A missing or out-of-range length falls back to 10 without a notice, since the slots can still
  // be used.
  out.nameMax = isInt(nameMax) && intOf(nameMax) >= 1 && intOf(nameMax) <= 32 ? static_cast<int>(intOf(nameMax)) : 10;
  for (std::size_t i = 0; i < 4; ++i) {
    const Json& entry = (*slots)[i];
    if (entry.is_null()) continue;
    const Json* name = member(entry, "name");
    const Json* raw = member(entry, "raw");
    bool good = name && name->is_string() && raw && raw->is_array() && raw->size() == 10;
    std::string text;
    Bytes bytes;
    if (good) {
      text = name->get<std::string>();
      // The name needs 1 to 32 printable ASCII characters. The limit is the fixed 32, not the
      // nameMax read above. Bytes from 0x80 up fail whether char is signed or not.
      good = !text.empty() && text.size() <= 32 &&
             std::all_of(text.begin(), text.end(), [](char c) { return c >= 32 && c <= 126; });
      for (const Json& b : *raw) {
        // A number outside a byte is not pushed, which leaves bytes short, but good is then false
        // and keeps the payload check from seeing it.
        if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255) good = false;
        else bytes.push_back(static_cast<std::uint8_t>(b.get<std::int64_t>()));
      }
      good = good && qorGeqPayloadValid(bytes, true);
    }
    if (!good) {
      // The user sees slots counted from 1, so index 0 is reported as slot 1.
      notices.push_back("Global EQ slot " + std::to_string(i + 1) + ": damaged in this file, skipped");
      continue;
    }
    out.slots[i] = QorGeqSlot{std::move(bytes), std::move(text)};
  }
  return out;
}

// Plain numbers in place of base64: the form readGlobalEq and readGeqSlots expect, and these
// blocks carry no digest of their own.
Json bytesList(const Bytes& bytes) {
  Json list = Json::array();
  for (const std::uint8_t b : bytes) list.push_back(static_cast<int>(b));
  return list;
}

}  // namespace

// Makes the digest independent of layout and member order: {"b": 1, "a": 2} becomes {"a":2,"b":1}.
// Lists keep their order. encode and checksumHolds must both go through here, and a change to this
// form would make existing files fail their checksum.
std::string qorBackupCanonical(std::string_view json) {
  // The unordered form sorts every object's members by key; its dump escapes as the checksum asks.
  return nlohmann::json::parse(json).dump();
}

bool QorBackupPedal::isNam() const {
  // A stated edition wins over the tag; the tag decides when there is none, with an absent tag
  // taken as an empty one.
  if (edition) return *edition == "nam";
  return namTagOf(qorTag.value_or(""));
}

// The index counts from 0 and the label from 1, so index 0 is P01 and index 49 is P50.
std::string QorBackupPreset::label() const { return "P" + twoDigits(index + 1); }
std::string QorBackupPreset::name() const { return decoded().name(); }
// Decodes the stored bytes anew at each call and throws FormatError on a bad record, which also
// reaches callers of name and encode. readPreset tries this once, so presets that come from parse
// have passed it.
QorPresetRecord QorBackupPreset::decoded() const { return QorPresetRecord::decode(record); }

// ---- writing ----

std::string QorBackup::encode() const {
  // ordered_json keeps members as they are inserted, so the order of these statements is the order
  // in the file.
  Json body = Json::object();
  body["type"] = "zumbralo-qor-backup";
  // Format 2 marks a NAM pedal's backup; documentRefusal accepts numbers up to 2, so a new format
  // needs a change there too.
  body["format"] = pedal.isNam() ? 2 : 1;
  body["created"] = createdText(created);
  body["app"] = app;
  Json p = Json::object();
  p["model"] = pedal.model;
  p["qorTag"] = pedal.qorTag ? Json(*pedal.qorTag) : Json(nullptr);
  p["caps"] = pedal.caps ? Json(capsText(*pedal.caps)) : Json(nullptr);
  // caps2 and edition are left out when unset, while qorTag and caps are written as null.
  // readPedal treats both forms as unset.
  if (pedal.caps2) p["caps2"] = capsText(*pedal.caps2);
  p["irSlots"] = pedal.irSlots;
  p["cloneSlots"] = pedal.cloneSlots;
  if (pedal.edition) p["edition"] = *pedal.edition;
  body["pedal"] = std::move(p);
  Json s = Json::object();
  for (const auto& [key, value] : sections) s[key] = value;
  // Replaces whatever word the sections hold for namModels with the one worked out from the
  // models. checkNamSectionWord refuses a file where the two differ.
  if (namModels) s["namModels"] = qorNamSectionStatus(*namModels);
  body["sections"] = std::move(s);
  Json list = Json::array();
  for (const QorBackupPreset& preset : presets) {
    const QorPresetRecord record = preset.decoded();
    Json e = Json::object();
    e["index"] = preset.index;
    e["label"] = preset.label();
    e["name"] = record.name();
    e["record"] = base64Of(preset.record);
    e["sha256"] = sha(preset.record);
    e["scenes"] = preset.scenes ? Json(base64Of(*preset.scenes)) : Json(nullptr);
    if (preset.scenes) e["scenesSha256"] = sha(*preset.scenes);
    if (preset.midiPedals) {
      e["midiPedals"] = base64Of(*preset.midiPedals);
      e["midiPedalsSha256"] = sha(*preset.midiPedals);
    }
    // The summary, like label and name above, is derived from the record for people who open the
    // file. The reader works from index and record and ignores these members.
    Json summary = Json::object();
    Json ids = Json::array();
    for (const std::uint32_t id : record.ids()) ids.push_back(idText(id));
    summary["ids"] = std::move(ids);
    summary["fs1"] = record.fs1Mask();
    summary["fs2"] = record.fs2Mask();
    e["summary"] = std::move(summary);
    list.push_back(std::move(e));
  }
  body["presets"] = std::move(list);
  if (order) {
    Json o = Json::object();
    o["map"] = *order;
    o["note"] = "information only";
    body["order"] = std::move(o);
  } else {
    body["order"] = nullptr;
  }
  if (globals) {
    Json g = Json::object();
    Json decoded = Json::object();
    for (const auto& [key, value] : *globals) decoded[key] = value;
    g["decoded"] = std::move(decoded);
    // The raw reply is written just as a companion of the decoded values: with globals unset, the
    // whole member is null and globalsRaw is not saved.
    g["raw12_10"] = globalsRaw ? Json(*globalsRaw) : Json(nullptr);
    body["globals"] = std::move(g);
  } else {
    body["globals"] = nullptr;
  }
  Json settings = Json::array();
  for (const auto& [id, value] : qorSettings) settings.push_back(Json{{"id", id}, {"value", value}});
  body["qorSettings"] = std::move(settings);
  body["globalEq"] = globalEq ? Json{{"raw", bytesList(*globalEq)}} : Json(nullptr);
  // The address of the list tells the two kinds apart, which gives the member name at the end of
  // the loop.
  for (const auto* kind : {&irs, &clones}) {
    Json slots = Json::array();
    for (const QorBackupSlot& slot : *kind) {
      Json e = Json::object();
      e["slot"] = slot.slot;
      e["name"] = slot.name;
      // The data key depends on the slot's own kind here, while readSlot picks it from the list it
      // is reading. A slot must therefore sit in the list of its kind to be found again.
      e[slot.kind == QorKind::ir ? "taps" : "clo"] = base64Of(slot.data);
      e["sha256"] = sha(slot.data);
      e["source"] = "readback";
      slots.push_back(std::move(e));
    }
    body[kind == &irs ? "irs" : "clones"] = std::move(slots);
  }
  if (midiMap) {
    const Bytes entries = qorMidiEntriesBytes(midiMap->entries);
    Json m = Json::object();
    // Keeps the two low bits, so 6 is written as 2; readMidiMap refuses values outside 0 to 3.
    m["options"] = midiMap->options & 3;
    // Written for information: the reader takes the number of entries from the length of the blob.
    m["count"] = midiMap->entries.size();
    m["entries"] = base64Of(entries);
    m["sha256"] = sha(entries);
    body["midiMap"] = std::move(m);
  }
  if (namModels) body["namModels"] = namModels->toJson();
  // Three states are kept apart: null says the slots could not be told, an object holds them, and
  // for the remaining state the member is left out. readGeqSlotsMember reads the same three cases.
  if (globalEqSlotsKey == QorGeqSlotsKey::unknown || (globalEqSlotsKey == QorGeqSlotsKey::present && !globalEqSlots)) {
    body["globalEqSlots"] = nullptr;
  } else if (globalEqSlotsKey == QorGeqSlotsKey::present) {
    Json g = Json::object();
    g["v"] = 1;
    g["active"] = globalEqSlots->active;
    g["nameMax"] = globalEqSlots->nameMax;
    Json slots = Json::array();
    for (const auto& slot : globalEqSlots->slots)
      slots.push_back(slot ? Json{{"name", slot->name}, {"raw", bytesList(slot->raw)}} : Json(nullptr));
    g["slots"] = std::move(slots);
    body["globalEqSlots"] = std::move(g);
  }
  // The member must exist with a blank value before hashing, because checksumHolds hashes the
  // document in that state. Nothing in body may change after the digest is set. The indentation of
  // the final dump does no harm, since the check parses the text first.
  body["sha256"] = "";
  body["sha256"] = shaOfText(qorBackupCanonical(body.dump()));
  return body.dump(1);
}

std::string QorBackup::fileName() const {
  std::string tag;
  // Keeps ASCII letters, digits and dots, so spaces and path separators can't get into the file
  // name: "2.1-beta/3" becomes "2.1beta3".
  for (const char c : pedal.qorTag.value_or("stock"))
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.') tag += c;
  if (!pedal.qorTag) tag = "stock";
  // floor rounds down for times before 1970 too, where a plain division would round up. The name
  // shows local time, while the document stores UTC.
  const std::int64_t ms = std::chrono::floor<std::chrono::milliseconds>(created.time_since_epoch()).count();
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
  return "helvaran-qor-backup-" + tag + "-" + local.toString("yyyyMMdd-HHmm").toStdString() + ".zbbackup.json";
}

// ---- reading ----

namespace {

// Why the text is no backup this app reads at all: no problems beside it then.
std::optional<std::string> documentRefusal(const Json& root) {
  // The lookup may come before the object test because member gives null for a root of another
  // type.
  const Json* type = member(root, "type");
  if (!root.is_object() || !type || !type->is_string() || type->get<std::string>() != "zumbralo-qor-backup")
    return "not a Helvaran Qor backup file";
  const Json* format = member(root, "format");
  // An absent format is refused as well, printed as "null".
  if (!isInt(format) || intOf(format) > 2)
    return "backup format " + shown(format) + ": made by a newer app version, update the app";
  return std::nullopt;
}

// The document's checksum is the digest of its canonical form with the checksum itself blank.
bool checksumHolds(const Json& root) {
  // The root is known to be an object here because documentRefusal ran first; setting a member on
  // a list or a string would throw. Works on a copy so the digest in root is still there to
  // compare.
  Json copy = root;
  copy["sha256"] = "";
  const std::string expected = shaOfText(qorBackupCanonical(copy.dump()));
  const Json* digest = member(root, "sha256");
  return digest && digest->is_string() && digest->get<std::string>() == expected;
}

// A preset of P01..P50 whose record decodes, once per index; its scenes and EXP A–D as given.
std::optional<QorBackupPreset> readPreset(const Json& e, std::set<std::int64_t>& seen, std::vector<std::string>& problems) {
  if (!e.is_object()) {
    problems.push_back("presets: bad entry");
    return std::nullopt;
  }
  const Json* index = member(e, "index");
  // isInt comes first and guards the intOf calls after it. The allowed range is 0 to 49, and a
  // repeated index is refused.
  if (!isInt(index) || intOf(index) < 0 || intOf(index) > 49 || seen.count(intOf(index))) {
    problems.push_back("presets: bad index " + shown(index));
    return std::nullopt;
  }
  // Marked before the blobs are read, so a second entry with this index is refused even when the
  // first turns out damaged.
  seen.insert(intOf(index));
  QorBackupPreset preset;
  preset.index = static_cast<int>(intOf(index));
  const std::string label = preset.label();
  const std::optional<Bytes> record = readBlob(e, "record", "sha256", label, problems);
  const Json* scenes = member(e, "scenes");
  if (scenes && !scenes->is_null()) preset.scenes = readBlob(e, "scenes", "scenesSha256", label + " scenes", problems);
  const Json* pedals = member(e, "midiPedals");
  if (pedals && !pedals->is_null()) {
    preset.midiPedals = readBlob(e, "midiPedals", "midiPedalsSha256", label + " EXP A\u2013D", problems);
    if (preset.midiPedals && preset.midiPedals->size() != kQorBackupPedalBlockBytes)
      problems.push_back(label + " EXP A\u2013D: " + std::to_string(preset.midiPedals->size()) + " bytes");
  }
  // Tested after scenes and pedals so that their faults are listed too, even when the record
  // itself is unreadable.
  if (!record) return std::nullopt;
  try {
    // The result is dropped: what counts is whether decoding throws, since label lists and encode
    // decode the record again later.
    QorPresetRecord::decode(*record);
  } catch (const FormatError& err) {
    problems.push_back(label + ": " + err.what());
    return std::nullopt;
  }
  preset.record = *record;
  return preset;
}

// In index order, whatever the file's order.
std::vector<QorBackupPreset> readPresets(const Json& root, std::vector<std::string>& problems) {
  std::vector<QorBackupPreset> presets;
  const Json* list = listMember(root, "presets", problems);
  if (!list) return presets;
  std::set<std::int64_t> seen;
  for (const Json& e : *list) {
    if (std::optional<QorBackupPreset> preset = readPreset(e, seen, problems)) presets.push_back(std::move(*preset));
  }
  std::stable_sort(presets.begin(), presets.end(),
                   [](const QorBackupPreset& x, const QorBackupPreset& y) { return x.index < y.index; });
  return presets;
}

// A user slot 1..10 whose data has the kind's length.
std::optional<QorBackupSlot> readSlot(const Json& e, QorKind kind, std::vector<std::string>& problems) {
  const char* key = kind == QorKind::ir ? "irs" : "clones";
  const Json* slot = member(e, "slot");
  // An entry that is no object gives a null slot and is reported as "bad slot null".
  if (!e.is_object() || !isInt(slot) || intOf(slot) < 1 || intOf(slot) > 10) {
    problems.push_back(std::string(key) + ": bad slot " + shown(slot));
    return std::nullopt;
  }
  QorBackupSlot s;
  s.kind = kind;
  s.slot = static_cast<int>(intOf(slot));
  const std::string label = slotLabel(kind, s.slot);
  std::optional<Bytes> data = readBlob(e, kind == QorKind::ir ? "taps" : "clo", "sha256", label, problems);
  if (!data) return std::nullopt;
  const std::size_t want = kind == QorKind::ir ? kQorBackupIrBytes : kQorBackupCloneBytes;
  // The length must match exactly; shorter or longer data is neither padded nor cut.
  if (data->size() != want) {
    problems.push_back(label + ": " + std::to_string(data->size()) + " bytes (expected " + std::to_string(want) + ")");
    return std::nullopt;
  }
  const Json* name = member(e, "name");
  // A name of another type is kept as its JSON text, so the number 7 becomes "7"; an absent or
  // null one becomes empty.
  s.name = !name || name->is_null() ? "" : shown(name);
  s.data = std::move(*data);
  return s;
}

std::vector<QorBackupSlot> readSlots(const Json& root, QorKind kind, std::vector<std::string>& problems) {
  std::vector<QorBackupSlot> slots;
  const Json* list = listMember(root, kind == QorKind::ir ? "irs" : "clones", problems);
  if (!list) return slots;
  for (const Json& e : *list) {
    if (std::optional<QorBackupSlot> slot = readSlot(e, kind, problems)) slots.push_back(std::move(*slot));
  }
  return slots;
}

// "0x1234" or "1234", at most eight hex digits.
std::optional<std::uint32_t> hexCaps(const Json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  std::string t = v->get<std::string>();
  // Just a lowercase prefix is cut: in "0X12" the X stays and fails the digit test.
  if (t.rfind("0x", 0) == 0) t = t.substr(2);
  if (t.empty() || t.size() > 8 ||
      !std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  // One to eight hex digits are certain here, so stoul neither throws nor exceeds 32 bits.
  // "0x1A2B" gives 6699.
  return static_cast<std::uint32_t>(std::stoul(t, nullptr, 16));
}

// The pedal the backup was made on; what is missing keeps its default.
QorBackupPedal readPedal(const Json& root, std::vector<std::string>& problems) {
  QorBackupPedal p;
  const Json* pedalValue = member(root, "pedal");
  // Falls back to an empty object, so the lookups below find nothing and the defaults stay without
  // a problem. The other pointers in this function point into this copy.
  const Json pedal = pedalValue && pedalValue->is_object() ? *pedalValue : Json::object();
  p.caps = hexCaps(member(pedal, "caps"));
  p.caps2 = hexCaps(member(pedal, "caps2"));
  const Json* model = member(pedal, "model");
  p.model = model && model->is_string() ? model->get<std::string>() : "Cinder Vane";
  const Json* tag = member(pedal, "qorTag");
  if (tag && tag->is_string()) p.qorTag = tag->get<std::string>();
  else if (tag && !tag->is_null()) problems.push_back("pedal: bad qorTag");
  // Pairs each key with the field it fills, so both counts share one check. The limit of 10 agrees
  // with the slot numbers readSlot accepts.
  for (const auto& [key, field] : {std::pair{"irSlots", &p.irSlots}, std::pair{"cloneSlots", &p.cloneSlots}}) {
    const Json* v = member(pedal, key);
    if (!v || v->is_null()) continue;
    if (!isInt(v) || intOf(v) < 0 || intOf(v) > 10) problems.push_back(std::string("pedal: bad ") + key);
    else *field = static_cast<int>(intOf(v));
  }
  const Json* edition = member(pedal, "edition");
  if (edition && !edition->is_null()) {
    // Other words are refused because isNam would take them for an edition that is not NAM.
    if (edition->is_string() && (edition->get<std::string>() == "nam" || edition->get<std::string>() == "qor"))
      p.edition = edition->get<std::string>();
    else
      problems.push_back("pedal: edition " + shown(edition));
  }
  return p;
}

// The Custom MIDI map: whole entries of 8 bytes, at most the pedal's count, and its options.
std::optional<QorMidiTable> readMidiMap(const Json& root, std::vector<std::string>& problems) {
  const Json* map = member(root, "midiMap");
  if (!map || map->is_null()) return std::nullopt;
  if (!map->is_object()) {
    problems.push_back("Custom MIDI map: not an object");
    return std::nullopt;
  }
  const std::optional<Bytes> entries = readBlob(*map, "entries", "sha256", "Custom MIDI map", problems);
  const Json* options = member(*map, "options");
  const bool goodOptions = isInt(options) && intOf(options) >= 0 && intOf(options) <= 3;
  if (!goodOptions) problems.push_back("Custom MIDI map: bad options " + shown(options));
  // 20 bytes fail, as 20 % 8 leaves 4. An empty blob passes this check.
  if (entries && (entries->size() % 8 != 0 || entries->size() > 8 * kQorMidiMaxEntries)) {
    problems.push_back("Custom MIDI map: " + std::to_string(entries->size()) + " bytes");
    return std::nullopt;
  }
  if (!entries || !goodOptions) return std::nullopt;
  return QorMidiTable{id(QorMidiMapKind::custom), static_cast<int>(intOf(options)), QorMidiEntry::listOf(*entries), 0};
}

// Checks the range before callers narrow the value to int, where a larger number would change
// silently.
bool isInt32(const Json* v) { return isInt(v) && intOf(v) >= INT32_MIN && intOf(v) <= INT32_MAX; }

// Custom firmware settings: id and value, both within an int.
std::vector<std::pair<int, int>> readQorSettings(const Json& root, std::vector<std::string>& problems) {
  std::vector<std::pair<int, int>> settings;
  const Json* list = listMember(root, "qorSettings", problems);
  if (!list) return settings;
  for (const Json& e : *list) {
    const Json* id = member(e, "id");
    const Json* value = member(e, "value");
    // An entry that is no object has neither member and fails here too. Reading goes on after it,
    // so further bad entries are also listed.
    if (!isInt32(id) || !isInt32(value)) {
      problems.push_back("qorSettings: bad entry");
      continue;
    }
    settings.emplace_back(static_cast<int>(intOf(id)), static_cast<int>(intOf(value)));
  }
  return settings;
}

// The preset order, for information: 50 indices.
std::optional<std::vector<int>> readOrder(const Json& root, std::vector<std::string>& problems) {
  const Json* order = member(root, "order");
  // An order that is null or no object counts as not given, without a problem; the checks apply
  // once there is a map.
  if (!order || !order->is_object()) return std::nullopt;
  const Json* map = member(*order, "map");
  if (!map || map->is_null()) return std::nullopt;
  bool good = map->is_array() && map->size() == 50;
  std::vector<int> indices;
  if (good)
    for (const Json& v : *map) {
      if (!isInt32(&v)) good = false;
      else indices.push_back(static_cast<int>(v.get<std::int64_t>()));
    }
  if (!good) {
    problems.push_back("order: not 50 indices");
    return std::nullopt;
  }
  return indices;
}

// The active Global EQ: a restore sends it as the 10-byte payload of 11 3A.
std::optional<Bytes> readGlobalEq(const Json& root, std::vector<std::string>& problems) {
  const Json* geq = member(root, "globalEq");
  if (!geq || !geq->is_object()) return std::nullopt;
  const Json* raw = member(*geq, "raw");
  if (!raw || raw->is_null()) return std::nullopt;
  // Unlike a damaged stored slot, a bad payload here is a problem and stops the whole parse.
  bool good = raw->is_array() && raw->size() == 10;
  Bytes bytes;
  if (good)
    for (const Json& v : *raw) {
      if (!v.is_number_integer() || v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > 255) good = false;
      else bytes.push_back(static_cast<std::uint8_t>(v.get<std::int64_t>()));
    }
  if (!good) {
    problems.push_back("globalEq: bad payload");
    return std::nullopt;
  }
  return bytes;
}

// The global settings by name, and the 12 10 reply they were read from.
void readGlobals(const Json& root, QorBackup& b, std::vector<std::string>& problems) {
  const Json* globals = member(root, "globals");
  if (!globals || !globals->is_object()) return;
  const Json* decoded = member(*globals, "decoded");
  if (decoded && !decoded->is_null()) {
    // All or nothing: one value that is no integer leaves globals unset. An empty object sets it
    // to an empty list.
    bool good = decoded->is_object();
    std::vector<std::pair<std::string, std::int64_t>> values;
    if (good)
      for (auto it = decoded->begin(); it != decoded->end(); ++it) {
        if (!it->is_number_integer()) good = false;
        else values.emplace_back(it.key(), it->get<std::int64_t>());
      }
    if (!good) problems.push_back("globals: bad values");
    else b.globals = std::move(values);
  }
  const Json* raw = member(*globals, "raw12_10");
  if (raw && raw->is_string()) b.globalsRaw = raw->get<std::string>();
  else if (raw && !raw->is_null()) problems.push_back("globals: bad raw12_10");
}

// Sections, in the writer's words; false when the member is there but no object.
bool readSections(const Json& root, std::vector<std::pair<std::string, std::string>>& out,
                  std::vector<std::string>& problems) {
  const Json* sections = member(root, "sections");
  if (!sections || sections->is_null()) return true;
  if (!sections->is_object()) {
    problems.push_back("sections: not an object");
    return false;
  }
  for (auto it = sections->begin(); it != sections->end(); ++it) {
    // A word that is no string becomes empty and so fails the test below; the problem still prints
    // the value as the file has it.
    const std::string word = it->is_string() ? it->get<std::string>() : "";
    if (word != "complete" && word != "partial" && word != "none" && word != "unavailable") {
      problems.push_back("sections: " + it.key() + " " + shown(&*it));
      continue;
    }
    out.emplace_back(it.key(), word);
  }
  return true;
}

// The NAM models' word is the one its section gives, as the writer sets it, so a file read and
// written again keeps its sections.
void checkNamSectionWord(const Json& root, const QorBackup& b, std::vector<std::string>& problems) {
  const Json* nam = member(root, "namModels");
  // The member is there but gave no section, so there is no word to compare with.
  if (nam && !nam->is_null() && !b.namModels) return;
  const auto said = std::find_if(b.sections.begin(), b.sections.end(),
                                 [](const auto& section) { return section.first == "namModels"; });
  const std::optional<std::string> word =
      said == b.sections.end() ? std::nullopt : std::optional<std::string>(said->second);
  const std::optional<std::string> given =
      b.namModels ? std::optional<std::string>(qorNamSectionStatus(*b.namModels)) : std::nullopt;
  // Both sides absent counts as equal. A section without models and skipped entries gives "none",
  // so a file lacking the word is reported as "namModels missing, the NAM section says none".
  if (word != given) {
    problems.push_back("sections: namModels " + word.value_or("missing") + ", the NAM section " +
                       (given ? "says " + *given : std::string("is missing")));
  }
}

// The Global EQ slots of a file that reads: a null member means the read could not tell them.
void readGeqSlotsMember(const Json& root, QorBackup& b) {
  const Json* slots = member(root, "globalEqSlots");
  // An absent member leaves the key at its default, which is a different state from null.
  if (!slots) return;
  if (slots->is_null()) {
    b.globalEqSlotsKey = QorGeqSlotsKey::unknown;
    return;
  }
  b.globalEqSlots = readGeqSlots(*slots, b.notices);
  // Slots that could not be read become unknown, so writing this backup again gives null for them.
  b.globalEqSlotsKey = b.globalEqSlots ? QorGeqSlotsKey::present : QorGeqSlotsKey::unknown;
}

std::string appOf(const Json* app) {
  return app && app->is_string() ? app->get<std::string>() : (app && !app->is_null() ? app->dump() : "");
}

}  // namespace

std::pair<std::optional<QorBackup>, std::vector<std::string>> QorBackup::parse(std::string_view text) {
  using Result = std::pair<std::optional<QorBackup>, std::vector<std::string>>;
  // Gives either a backup with an empty list, or no backup with at least one reason.
  Json root;
  try {
    root = parseJsonNested(text);
  } catch (const FormatError&) {
    return Result{std::nullopt, {"not a JSON file"}};
  }
  if (std::optional<std::string> refusal = documentRefusal(root)) return Result{std::nullopt, {std::move(*refusal)}};

  std::vector<std::string> problems;
  // A wrong document checksum doesn't end the parse: the section readers still run and can show
  // which part is damaged.
  if (!checksumHolds(root)) problems.push_back("the file was changed or damaged (document checksum)");
  QorBackup b;
  b.presets = readPresets(root, problems);
  b.irs = readSlots(root, QorKind::ir, problems);
  b.clones = readSlots(root, QorKind::clone, problems);
  b.pedal = readPedal(root, problems);
  b.midiMap = readMidiMap(root, problems);
  b.qorSettings = readQorSettings(root, problems);
  b.order = readOrder(root, problems);
  b.globalEq = readGlobalEq(root, problems);
  readGlobals(root, b, problems);
  // Must run before the sections check, which compares the stated word with the section parsed
  // here.
  if (const Json* nam = member(root, "namModels")) b.namModels = NamBackupSection::parse(*nam, problems);
  if (readSections(root, b.sections, problems)) checkNamSectionWord(root, b, problems);
  // The steps after this add no problems: they fall back to defaults or add notices, so the result
  // stands once this point is passed.
  if (!problems.empty()) return Result{std::nullopt, std::move(problems)};

  readGeqSlotsMember(root, b);
  b.created = parseCreated(member(root, "created"));
  b.app = appOf(member(root, "app"));
  return Result{std::move(b), {}};
}

// ---- what it holds ----

bool QorBackup::has(std::string_view section) const {
  if (section == "presets") return !presets.empty();
  if (section == "scenes")
    return std::any_of(presets.begin(), presets.end(), [](const QorBackupPreset& p) {
      if (!p.scenes) return false;
      // parseQorSceneData takes a whole reply, so the two leading bytes are put back before the
      // stored scenes. Scenes that don't parse count as not held.
      Bytes reply{0x12, kQorSceneDataSub};
      reply.insert(reply.end(), p.scenes->begin(), p.scenes->end());
      try {
        return !parseQorSceneData(reply).empty();
      } catch (const FormatError&) {
        return false;
      }
    });
  if (section == "midiPedals")
    return std::any_of(presets.begin(), presets.end(), [](const QorBackupPreset& p) { return p.midiPedals.has_value(); });
  if (section == "order") return order.has_value();
  if (section == "globals") return globals.has_value();
  if (section == "qorSettings") return !qorSettings.empty();
  if (section == "globalEq") return globalEq.has_value();
  if (section == "irs") return !irs.empty();
  if (section == "clones") return !clones.empty();
  // A map that was read but has no entries counts as not held, and the same goes for a NAM section
  // without models.
  if (section == "midiMap") return midiMap && !midiMap->entries.empty();
  if (section == "namModels") return namModels && !namModels->models.empty();
  return false;
}

QorBackup QorBackup::withPresets(std::vector<QorBackupPreset> list, std::optional<NamBackupSection> nam,
                                 std::optional<QorBackupPedal> pedalBlock) const {
  QorBackup copy = *this;
  copy.presets = std::move(list);
  // An absent argument keeps the present section, so this can replace it but not remove it. The
  // sections list stays as it was; encode works out the namModels word anew.
  if (nam) copy.namModels = std::move(nam);
  if (pedalBlock) copy.pedal = std::move(*pedalBlock);
  return copy;
}

std::string qorNamSectionStatus(const NamBackupSection& section) {
  // Skipped entries win over the models: three models with one skipped give "partial", and so do
  // no models with one skipped.
  return !section.skipped.empty() ? "partial" : !section.models.empty() ? "complete" : "none";
}

bool QorBackup::sameMidiMap(const std::optional<QorMidiTable>& read, const QorMidiTable& written) {
  // A map that could not be read is never the same. Options are compared by their two low bits, so
  // 5 and 1 match, in line with what encode writes.
  return read && (read->options & 3) == (written.options & 3) && qorMidiSameEntries(read->entries, written.entries);
}

}  // namespace zumbralo
