// The community catalogue: the file on the custom firmware's site that lists the presets players
// share, each with its display data, the pedal it was made on and the SHA-256 of its preset
// document. Everything in it is outside input: the reader keeps what the rules allow entry by
// entry and refuses the whole file only when it is no catalogue at all; a document is used only
// when its bytes match the digest the catalogue gives.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QCoroTask>
#include <QUrl>
#include <nlohmann/json_fwd.hpp>

#include "zumbralo/model/device_model.h"
#include "zumbralo/platform/web_fetch.h"

namespace zumbralo {

struct CommunityPreset {
  std::string id;
  std::string name;
  DeviceModel pedal = DeviceModel::unknown;
  std::string author = "Unknown";
  std::optional<std::string> authorLink;
  std::optional<std::string> authorLinkLabel;
  std::vector<std::string> genres;
  std::string description;
  std::string guitar;
  std::string tuning;
  std::string voicedFor;
  std::string controls;
  std::string file;
  // Lower-case hexadecimal.
  std::string sha256;
  std::optional<std::string> audio;

  // The voiced-for words in the form shown: "Headphones · FRFR / PA · Amp input".
  std::string voicedForLabel() const;
  // No tuning given, or "standard" in any case.
  bool standardTuning() const;

  // None when `value` is no object, a required text is missing or blank, or the pedal is not one
  // of the three.
  static std::optional<CommunityPreset> fromJson(const nlohmann::json& value);
  // The pedal named by any JSON value (its printed form when it is no string), upper-cased and
  // compared whole: "CV", "CINDERVANE", "CINDER VANE", and the same for the other two; unknown
  // otherwise.
  static DeviceModel pedalOf(const nlohmann::json& value);

  bool operator==(const CommunityPreset&) const = default;
};

struct CommunityCatalog {
  static inline constexpr std::string_view type = "helvaran-qor-community-catalog";

  std::vector<CommunityPreset> presets;
  // Where the catalogue was read; preset files are resolved against it.
  QUrl url;
  std::optional<std::string> updated;

  // None when the text is no JSON object of the catalogue's type and a schema of at most 1 (or
  // nests deeper than kJsonNestingLimit). Never throws.
  static std::optional<CommunityCatalog> parse(std::string_view text, const QUrl& url);
  // `file` as a URI reference against the catalogue's own address.
  QUrl resolve(const std::string& file) const;

  bool operator==(const CommunityCatalog&) const = default;
};

// The failure of a document's download or check, in words for the user.
class CommunityError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The checked preset document from its bytes: the bytes must match the preset's digest, be
// UTF-8 and hold a JSON object. Fails with a CommunityError naming the preset.
nlohmann::ordered_json communityPresetDocFrom(const QByteArray& bytes, const CommunityPreset& preset);

// Downloads the preset's document through `fetch` and checks it (communityPresetDocFrom); no
// bytes fail with "could not download <name>: check the connection".
QCoro::Task<nlohmann::ordered_json> fetchCommunityPresetDoc(BytesFetcher fetch, CommunityCatalog catalog,
                                                            CommunityPreset preset);

}  // namespace zumbralo
