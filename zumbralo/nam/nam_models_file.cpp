/*
 * Writes the models of a store into one JSON text and reads such a text back. Encoding parses each
 * NAM3 file for its id and stores the bytes as base64 beside their SHA-256. Decoding first judges
 * the file as a whole (nesting, JSON, type, format, slots list), where a failure ends the read
 * with a single problem, and then each entry alone, where a failure costs just that entry. The
 * hash is taken over the decoded bytes, so both directions must use sha256Hex.
 */
#include "zumbralo/nam/nam_models_file.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>

#include "nam_a2r_converter/src/nam3_file.h"
#include "zumbralo/json/json_nesting.h"
#include "zumbralo/model/preset_json.h"

namespace zumbralo {

namespace {

// namBackupDecode compares the type with this exact text, so changing it makes backups already
// written unreadable.
constexpr const char* kType = "helvaran-nam-models";
constexpr const char* kApp = "Helvaran Qor web app 1.5";
constexpr int kFormat = 1;

std::string sha256Hex(const Bytes& bytes) {
  const QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString();
}

// Eight digits and the terminator fill the nine bytes; 0x1A2B gives "00001A2B".
std::string hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

// The slot of an entry, when it is an integer 1..20.
std::optional<int> slotOf(const nlohmann::json& entry) {
  const auto it = entry.find("slot");
  if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
  // Each signedness is range-checked in its own 64-bit type before the cast to int, since casting
  // first could turn 4294967297 into 1.
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (v < 1 || v > 20) return std::nullopt;
    return static_cast<int>(v);
  }
  const auto v = it->get<std::int64_t>();
  if (v < 1 || v > 20) return std::nullopt;
  return static_cast<int>(v);
}

// The value as the problem line names it: its JSON text, null when the key is missing.
std::string valueText(const nlohmann::json& entry, const char* key) {
  const auto it = entry.find(key);
  if (it == entry.end()) return "null";
  return it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The checked model of one entry; throws with the text of the problem.
NamBackupSlot modelOf(const nlohmann::json& entry, int slot) {
  const auto nam3 = entry.find("nam3");
  if (nam3 == entry.end() || !nam3->is_string()) throw FormatError("nam3 is not a text");
  // Without the abort option Qt skips characters outside the base64 alphabet, and damage would
  // surface later as a checksum mismatch.
  const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(nam3->get<std::string>()),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) throw FormatError("nam3 is not base64");
  const Bytes bytes(decoded.decoded.begin(), decoded.decoded.end());
  const auto sha = entry.find("sha256");
  if (sha == entry.end() || !sha->is_string() || sha->get<std::string>() != sha256Hex(bytes)) {
    throw FormatError("checksum mismatch");
  }
  // Called for its exception: a matching hash shows the bytes are unchanged, not that they form a
  // NAM3 file.
  nam_a2r::parseNam3(bytes);
  std::string name = "NAM model";
  const auto n = entry.find("name");
  if (n != entry.end() && !n->is_null()) {
    if (!n->is_string()) throw FormatError("name is not a text");
    name = n->get<std::string>();
  }
  return NamBackupSlot{slot, std::move(name), bytes};
}

}  // namespace

std::string namBackupEncode(const std::vector<NamBackupSlot>& models, const std::optional<std::string>& firmware,
                            const QDateTime& now) {
  nlohmann::ordered_json file;
  file["type"] = kType;
  file["format"] = kFormat;
  // QDateTime keeps milliseconds only, so there are never microseconds to add.
  file["created"] = now.toUTC().toString("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'").toStdString();
  file["app"] = kApp;
  nlohmann::ordered_json pedal;
  pedal["firmware"] = firmware ? nlohmann::ordered_json(*firmware) : nlohmann::ordered_json(nullptr);
  file["pedal"] = pedal;
  nlohmann::ordered_json slots = nlohmann::ordered_json::array();
  for (const NamBackupSlot& model : models) {
    nlohmann::ordered_json entry;
    entry["slot"] = model.slot;
    entry["name"] = model.name;
    // A file that does not parse throws here, so no partial backup text is returned.
    entry["fileId"] = hex8(nam_a2r::parseNam3(model.nam3).fileId);
    entry["nam3"] = base64Of(model.nam3);
    entry["sha256"] = sha256Hex(model.nam3);
    slots.push_back(std::move(entry));
  }
  file["slots"] = std::move(slots);
  return file.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

NamBackupRead namBackupDecode(const std::string& text) {
  NamBackupRead read;
  // The depth is tested on the raw text, before the parser builds a tree from it.
  if (!jsonNestingWithin(text)) return {{}, {"not a JSON file"}};
  const nlohmann::json file = nlohmann::json::parse(text, nullptr, false);
  if (file.is_discarded()) return {{}, {"not a JSON file"}};
  const auto type = file.is_object() ? file.find("type") : file.end();
  if (!file.is_object() || type == file.end() || !type->is_string() || type->get<std::string>() != kType) {
    return {{}, {"not a NAM model backup file"}};
  }
  const auto format = file.find("format");
  // Format 1 passes and 2 does not; a missing or non-integer format is answered like a newer one.
  const bool older = format != file.end() && format->is_number_integer() &&
                     (format->is_number_unsigned() ? format->get<std::uint64_t>() < 2 : format->get<std::int64_t>() < 2);
  if (!older) return {{}, {"made by a newer app version: update the app"}};
  const auto slots = file.find("slots");
  // A missing or null slots key is read as an empty backup and gives no problem line.
  if (slots == file.end() || slots->is_null()) return read;
  if (!slots->is_array()) return {{}, {"damaged file (slots is not a list)"}};
  for (const nlohmann::json& entry : *slots) {
    if (!entry.is_object()) continue;
    const std::optional<int> slot = slotOf(entry);
    if (!slot) {
      read.problems.push_back("a model with slot " + valueText(entry, "slot"));
      continue;
    }
    try {
      // Entries for the same slot are all kept, in file order.
      read.models.push_back(modelOf(entry, *slot));
    } catch (const std::exception& e) {
      read.problems.push_back("slot " + std::to_string(*slot) + ": " + e.what());
    }
  }
  return read;
}

// Formats `now` in the time zone it carries, whereas namBackupEncode converts to UTC.
std::string namBackupFileName(const QDateTime& now) {
  return "helvaran-nam-models-" + now.toString("yyyyMMdd-HHmm").toStdString() + ".nammodels.json";
}

}  // namespace zumbralo
