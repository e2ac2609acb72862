// The program's own portable description of one preset: every block with its on/off state, its
// effect by name and its knobs by parameter name, plus volume, tempo, amp mode, chain order and,
// optionally, the exact stored preset record (base64). The writer works from the decoded dump;
// the reader gives an `ImportedPreset` keyed by module id and parameter algorithm id, with a
// warning for everything it had to skip, default or clamp.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/qor/qor_fx_models.h"
#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

// A value of the wrong JSON type in a preset document; the whole read fails.
class JsonTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ImportedPreset {
  bool isCloneMode = false;
  int presetVolume = 75;
  int presetBpm = 120;
  OrderedMap<std::int64_t, bool> moduleStates;
  SelectedEffects selectedEffects;  // the clone entry is module id 9
  ParameterValues parameters;
  std::vector<std::string> signalChain;
  std::vector<std::string> warnings;
  std::optional<std::string> presetName;
  std::optional<int> fs1Mask;
  std::optional<int> fs2Mask;
  int exactValues = 0;
  OrderedMap<std::int64_t, std::string> unknownEffects;

  bool operator==(const ImportedPreset&) const = default;

  struct Changes {
    std::optional<SelectedEffects> selectedEffects = std::nullopt;
    std::optional<ParameterValues> parameters = std::nullopt;
    std::optional<std::vector<std::string>> warnings = std::nullopt;
    std::optional<int> exactValues = std::nullopt;
  };
  ImportedPreset copyWith(Changes changes) const;
};

// `library` none: the data assets' library with the stock extras.
nlohmann::ordered_json presetToJson(const DataAssets& assets, const EffectLibrary* library,
                                    const ParameterValues& parameters, const std::string& presetName,
                                    const std::optional<Bytes>& record, const SelectedEffects& selectedEffects,
                                    const DecodedPresetState& state, bool footswitch = false);

// Throws `FormatError` "Unsupported preset version: <value>" and `JsonTypeError` for a value of
// the wrong type.
ImportedPreset importedPresetFromJson(const nlohmann::ordered_json& json, const DataAssets& assets,
                                      const QorFxLayout& layout, const EffectLibrary* library, bool useRecord);

// The 494-byte stored record of a 12 41 state-dump app message, or none.
std::optional<Bytes> presetRecordOfDump(const std::optional<Bytes>& message, const std::string& name);

// A number as the documents print it: an integer without a fraction, a real with at least one
// fraction digit ("50.0").
std::string numberText(const Number& value);

// The effect id of the first definition named exactly `name`, in the library's order.
std::optional<std::int64_t> effectIdByName(const EffectLibrary& library, const std::string& name);

std::string base64Of(const Bytes& bytes);
// Throws `FormatError` for a text that is not padded standard base64.
Bytes bytesOfBase64(const std::string& text);

}  // namespace zumbralo

namespace zumbralo {

// The bytes of a preset document as the export writes it: UTF-8, two spaces a level, ": "
// between key and value, keys in insertion order, text unescaped but for quotes, backslashes
// and control characters, integers without a fraction and reals with one ("50.0").
Bytes encodePresetDocument(const nlohmann::ordered_json& document);

}  // namespace zumbralo
