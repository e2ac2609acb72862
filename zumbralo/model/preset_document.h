// The preset document, the application's own preset file: the preset JSON plus what belongs
// around it on a custom-firmware pedal (the pedal model, the firmware tag, the schema). Here the
// parts that need no application state: the document of a stored preset record and the file
// name an export suggests.
#pragma once

#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/device_model.h"

namespace zumbralo {

// The document of a stored preset record (a .prst file's, a backup's), without the schema,
// scenes and EXP tails. Throws `FormatError` "the preset inside the file is damaged" when the
// record does not decode as a state dump, and the record decoder's own format errors.
nlohmann::ordered_json recordPresetDoc(const DataAssets& assets, std::span<const std::uint8_t> record,
                                       const std::optional<std::string>& fw, bool xknobs, DeviceModel model);

// The name the export offers: the preset name ("preset" when empty) with each run of white
// space made one "_" and every character no file name may hold (< > : / \ | ? * " and control
// characters) made "_", then ".json".
std::string suggestedPresetFileName(const std::string& presetName);

// Whether the document was made on the NAM edition: a text "edition" decides ("nam"); without
// one, a "fw" tag of a NAM build, a "namModel" object or a "record" that is a NAM record (block 9
// plays a model, block 2 holds the NAM Boost) says so. Never throws for what the file holds.
bool namPresetDocIsNam(const nlohmann::ordered_json& document);

}  // namespace zumbralo
