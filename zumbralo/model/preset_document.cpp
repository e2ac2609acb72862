/*
 * Turns a stored preset record into the application's preset document, suggests a file name for an
 * export and tells whether a document belongs to the NAM edition. For the document, one hex dump
 * of the record goes through the state, effect and value decoders; presetToJson joins their
 * results, and the pedal-specific fields are added last.
 */
#include "zumbralo/model/preset_document.h"

#include "zumbralo/model/ember_crate.h"
#include "zumbralo/model/nam_backup_section.h"
#include "zumbralo/model/nam_tag.h"
#include "zumbralo/model/preset_json.h"
#include "zumbralo/model/prst_file.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/model/state_dump_decoders.h"

namespace zumbralo {

nlohmann::ordered_json recordPresetDoc(const DataAssets& assets, std::span<const std::uint8_t> record,
                                       const std::optional<std::string>& fw, bool xknobs, DeviceModel model) {
  const std::string dump = prstDumpHex(record);
  const std::optional<DecodedPresetState> state = PresetStateDecoder(assets.modules).decode(dump);
  if (!state) throw FormatError("the preset inside the file is damaged");
  const QorPresetRecord decoded = QorPresetRecord::decode(record);
  // The selection must be decoded before the values, because the value decoder takes it as input.
  const SelectedEffects selected = SelectedEffectsDecoder(assets.signatures).decode(dump);
  const bool emberCrate = model == DeviceModel::emberCrate;
  std::optional<EffectLibrary> library;
  if (emberCrate) library = xknobs ? emberCrateXknobsLibrary(assets) : emberCrateDecodeLibrary(assets);
  const ParameterValues values =
      ParameterValuesDecoder(assets.tables).decode(dump, selected, library ? *library : assets.libraryWithStockExtras);
  // Null makes presetToJson name effects from the stock library with extras, so on an Ember Crate
  // without xknobs the library that decoded the values is not the one that names them. The pointer
  // refers to the local `library`, which must live until that call returns.
  const EffectLibrary* naming = emberCrate && xknobs ? &*library : nullptr;
  nlohmann::ordered_json doc = presetToJson(assets, naming, values, decoded.name(),
                                            Bytes(record.begin(), record.end()), selected, *state);
  if (decoded.fs1Mask() != 0 || decoded.fs2Mask() != 0) {
    doc["footswitch"] = {{"fs1", decoded.fs1Mask()}, {"fs2", decoded.fs2Mask()}};
  }
  if (const std::optional<std::string> word = storedWord(model)) doc["device"] = *word;
  if (fw) doc["fw"] = *fw;
  return doc;
}

// A run of white space gives one "_", but forbidden characters are replaced one by one: "My  Lead:
// 1" becomes "My_Lead__1.json". Bytes from 128 up pass, so UTF-8 letters survive.
std::string suggestedPresetFileName(const std::string& presetName) {
  const std::string name = presetName.empty() ? "preset" : presetName;
  std::string out;
  bool inSpace = false;
  for (const char c : name) {
    const auto code = static_cast<unsigned char>(c);
    const bool space = c == ' ' || (code >= 9 && code <= 13);
    if (space) {
      if (!inSpace) out.push_back('_');
      inSpace = true;
      continue;
    }
    inSpace = false;
    const bool forbidden = code < 32 || code == 127 || std::string_view("<>:/\\|?*\"").find(c) != std::string_view::npos;
    out.push_back(forbidden ? '_' : c);
  }
  return out + ".json";
}

bool namPresetDocIsNam(const nlohmann::ordered_json& document) {
  if (!document.is_object()) return false;
  const auto edition = document.find("edition");
  // A text edition settles the matter even when it is not "nam"; a "fw" that is no NAM tag does
  // not, and the later signs are still tried.
  if (edition != document.end() && edition->is_string()) return edition->get<std::string>() == "nam";
  const auto fw = document.find("fw");
  if (fw != document.end() && fw->is_string() && namTagOf(fw->get<std::string>())) return true;
  const auto model = document.find("namModel");
  if (model != document.end() && model->is_object()) return true;
  const auto record = document.find("record");
  if (record == document.end() || !record->is_string()) return false;
  try {
    return namRecordIsNam(bytesOfBase64(record->get<std::string>()));
  } catch (const FormatError&) {
    return false;
  }
}

}  // namespace zumbralo
