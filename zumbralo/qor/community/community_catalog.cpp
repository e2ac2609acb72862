/*
 * Turns the catalogue's text into presets and a downloaded file into a checked preset document.
 * Parsing first settles whether the text is a catalogue at all, then hands each entry on and drops
 * those that lack a required value, so one bad entry does not cost the rest. A download resolves
 * the preset's file against the catalogue's URL, awaits the bytes and compares their digest before
 * anything in them is decoded. That comparison relies on the digest having been lower-cased when
 * the entry was read.
 */
#include "zumbralo/qor/community/community_catalog.h"

#include <algorithm>
#include <utility>

#include <QCryptographicHash>
#include <QString>
#include <nlohmann/json.hpp>

#include "zumbralo/json/json_nesting.h"

namespace zumbralo {

namespace {

using CatalogJson = nlohmann::json;

std::string trimmedCatalogText(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// A text key counts only as a string with more than blanks in it, and is kept trimmed.
std::optional<std::string> catalogTextKey(const CatalogJson& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  std::string text = trimmedCatalogText(found->get<std::string>());
  if (text.empty()) return std::nullopt;
  return text;
}

// The fallback stands in for a missing key, a non-string and a blank text alike: an author given
// as the number 5 becomes "Unknown".
std::string catalogTextOr(const CatalogJson& object, const char* key, std::string fallback = {}) {
  return catalogTextKey(object, key).value_or(std::move(fallback));
}

// Changes A to Z only. The digest is later compared as plain text with toHex output, which is
// lower case, so "AB12" has to become "ab12" here.
std::string lowerCaseDigest(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

std::string upperCaseWord(const std::string& text) { return QString::fromStdString(text).toUpper().toStdString(); }

}  // namespace

// Splits at commas and skips blank parts; a word that is not in the table is shown as written.
// "headphones,,stage" gives "Headphones · stage". The table is matched by exact case, so "FRFR"
// stays "FRFR".
std::string CommunityPreset::voicedForLabel() const {
  std::string out;
  const QStringList parts = QString::fromStdString(voicedFor).split(',');
  for (const QString& part : parts) {
    const std::string word = part.trimmed().toStdString();
    if (word.empty()) continue;
    std::string shown = word;
    if (word == "headphones") shown = "Headphones";
    else if (word == "frfr") shown = "FRFR / PA";
    else if (word == "amp_fx_return") shown = "Amp FX return";
    else if (word == "amp_input") shown = "Amp input";
    if (!out.empty()) out += " · ";
    out += shown;
  }
  return out;
}

bool CommunityPreset::standardTuning() const {
  const QString tuned = QString::fromStdString(tuning).trimmed();
  return tuned.isEmpty() || tuned.toLower() == QStringLiteral("standard");
}

DeviceModel CommunityPreset::pedalOf(const CatalogJson& value) {
  // A string is taken by its bare text because dump() would put quotes round it and nothing would
  // match. Blanks are not trimmed, so " CV" is unknown.
  const std::string word = upperCaseWord(value.is_string() ? value.get<std::string>() : value.dump());
  if (word == "CV" || word == "CINDERVANE" || word == "CINDER VANE") return DeviceModel::cinderVane;
  if (word == "EC" || word == "EMBERCRATE" || word == "EMBER CRATE") return DeviceModel::emberCrate;
  if (word == "T2" || word == "TORVANE2" || word == "TORVANE 2") return DeviceModel::torvane2;
  return DeviceModel::unknown;
}

std::optional<CommunityPreset> CommunityPreset::fromJson(const CatalogJson& value) {
  if (!value.is_object()) return std::nullopt;
  std::optional<std::string> id = catalogTextKey(value, "id");
  std::optional<std::string> name = catalogTextKey(value, "name");
  std::optional<std::string> file = catalogTextKey(value, "file");
  std::optional<std::string> sha = catalogTextKey(value, "sha256");
  const auto pedalKey = value.find("pedal");
  const DeviceModel pedal = pedalKey == value.end() ? DeviceModel::unknown : pedalOf(*pedalKey);
  // Everything required is checked before the preset is built, so the dereferences below never
  // meet an empty optional. A missing pedal key is refused just like an unknown pedal.
  if (!id || !name || !file || !sha || pedal == DeviceModel::unknown) return std::nullopt;

  CommunityPreset preset;
  preset.id = std::move(*id);
  preset.name = std::move(*name);
  preset.pedal = pedal;
  preset.author = catalogTextOr(value, "author", "Unknown");
  preset.authorLink = catalogTextKey(value, "authorLink");
  preset.authorLinkLabel = catalogTextKey(value, "authorLinkLabel");
  // Genres are optional: anything but an array leaves the list empty, and entries that are blank
  // or no strings are skipped one by one.
  if (const auto genres = value.find("genres"); genres != value.end() && genres->is_array()) {
    for (const CatalogJson& genre : *genres) {
      if (!genre.is_string()) continue;
      std::string word = trimmedCatalogText(genre.get<std::string>());
      if (!word.empty()) preset.genres.push_back(std::move(word));
    }
  }
  preset.description = catalogTextOr(value, "description");
  preset.guitar = catalogTextOr(value, "guitar");
  preset.tuning = catalogTextOr(value, "tuning");
  preset.voicedFor = catalogTextOr(value, "voicedFor");
  preset.controls = catalogTextOr(value, "controls");
  preset.file = std::move(*file);
  preset.sha256 = lowerCaseDigest(std::move(*sha));
  preset.audio = catalogTextKey(value, "audio");
  return preset;
}

std::optional<CommunityCatalog> CommunityCatalog::parse(std::string_view text, const QUrl& url) {
  try {
    if (!jsonNestingWithin(text)) return std::nullopt;
    // With exceptions turned off, malformed text gives a discarded value, which is no object and
    // so is refused below.
    const CatalogJson root = CatalogJson::parse(text.begin(), text.end(), nullptr, false);
    if (!root.is_object()) return std::nullopt;
    const auto type = root.find("type");
    if (type == root.end() || !type->is_string() || type->get<std::string>() != CommunityCatalog::type) {
      return std::nullopt;
    }
    // An integer only: 1.0 and "1" are refused like a missing schema.
    const auto schema = root.find("schema");
    if (schema == root.end() || !schema->is_number_integer()) return std::nullopt;
    // The JSON library keeps non-negative integers as unsigned. Read as int64_t,
    // 18446744073709551615 would turn into -1 and pass as at most 1, so each kind is compared in
    // its own type.
    if (schema->is_number_unsigned() ? schema->get<std::uint64_t>() > 1 : schema->get<std::int64_t>() > 1) {
      return std::nullopt;
    }
    CommunityCatalog catalog;
    catalog.url = url;
    // A catalogue without a presets array is still accepted, with an empty list.
    if (const auto presets = root.find("presets"); presets != root.end() && presets->is_array()) {
      for (const CatalogJson& entry : *presets) {
        if (std::optional<CommunityPreset> preset = CommunityPreset::fromJson(entry)) {
          catalog.presets.push_back(std::move(*preset));
        }
      }
    }
    if (const auto updated = root.find("updated"); updated != root.end() && updated->is_string()) {
      catalog.updated = updated->get<std::string>();
    }
    return catalog;
  } catch (...) {
    return std::nullopt;
  }
}

// A relative name replaces the last path segment of the catalogue's URL, while a `file` that is
// itself an absolute URL is returned unchanged, even when it names another host.
QUrl CommunityCatalog::resolve(const std::string& file) const {
  return url.resolved(QUrl(QString::fromStdString(file)));
}

nlohmann::ordered_json communityPresetDocFrom(const QByteArray& bytes, const CommunityPreset& preset) {
  const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
  // The digest covers the raw bytes, so a change of a single blank or line ending is refused even
  // if the JSON would mean the same.
  if (digest.toStdString() != preset.sha256) {
    throw CommunityError(preset.name + ": the file does not match the catalogue (reload the page)");
  }
  const std::optional<std::string> text =
      decodeStrictUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (!text) throw CommunityError(preset.name + ": the file is not UTF-8 text");
  if (!jsonNestingWithin(*text)) throw CommunityError(preset.name + ": not a preset file");
  nlohmann::ordered_json document;
  try {
    // The catch clauses run from the particular errors to their common base, which would take them
    // all if it came first. A number such as 1e999 ends in out_of_range.
    document = nlohmann::ordered_json::parse(*text);
  } catch (const nlohmann::ordered_json::parse_error& e) {
    throw CommunityError(preset.name + ": the file is not valid JSON (the reading stopped at byte " +
                         std::to_string(e.byte) + ")");
  } catch (const nlohmann::ordered_json::out_of_range&) {
    throw CommunityError(preset.name + ": the file is not valid JSON (a number is too large)");
  } catch (const nlohmann::ordered_json::exception&) {
    throw CommunityError(preset.name + ": the file is not valid JSON");
  }
  if (!document.is_object()) throw CommunityError(preset.name + ": not a preset file");
  return document;
}

// The parameters are taken by value so that the coroutine's frame owns them: `preset` is still
// needed after the download, when the caller's objects may be gone.
QCoro::Task<nlohmann::ordered_json> fetchCommunityPresetDoc(BytesFetcher fetch, CommunityCatalog catalog,
                                                            CommunityPreset preset) {
  const QUrl uri = catalog.resolve(preset.file);
  QCoro::Task<std::optional<QByteArray>> download = fetch(uri);
  const std::optional<QByteArray> bytes = co_await std::move(download);
  if (!bytes) throw CommunityError("could not download " + preset.name + ": check the connection");
  co_return communityPresetDocFrom(*bytes, preset);
}

}  // namespace zumbralo
