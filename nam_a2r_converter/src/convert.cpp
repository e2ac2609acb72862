#include "nam_a2r_converter/src/convert.h"

#include "nam_a2r_converter/src/nam3_file.h"

namespace nam_a2r {

std::optional<double> namInputLevelDbu(const Json& json, const Json& wavenet) {
  const auto metadataOf = [](const Json& j) -> const Json* {
    const auto it = j.find("metadata");
    return it == j.end() ? nullptr : &*it;
  };
  const Json* metadata = json.is_object() ? metadataOf(json) : nullptr;
  if ((metadata == nullptr || metadata->is_null() || (metadata->is_object() && metadata->empty())) &&
      wavenet.is_object()) {
    metadata = metadataOf(wavenet);
  }
  if (metadata == nullptr || !metadata->is_object()) return std::nullopt;
  const auto level = metadata->find("input_level_dbu");
  if (level == metadata->end() || !level->is_number()) return std::nullopt;
  return level->get<double>();
}

NamRejected shapeRefusal(const std::string& packerMessage) {
  return NamRejected("shape", shapeMessage(packerMessage));
}

Nam3Result convertNamToNam3(const std::string& text, const std::string& name) {
  const Json json = parseNamJson(text);
  const Json& wavenet = pickWavenet(json);
  const A2Model model = checkA2(wavenet, json);
  // The packer takes one shape only. Held to it here, a model of any other shape is refused
  // before the calibration pass, whose time and memory grow with the receptive field: the widest
  // the file check lets through would run for minutes before the packer refused it anyway.
  try {
    requireA2LiteShape(model);
  } catch (const Nam3Error& e) {
    throw shapeRefusal(e.message());
  }
  const std::optional<double> level = namInputLevelDbu(json, wavenet);
  A2rResult a2r = convertModel(model, name);
  std::vector<std::uint8_t> nam3;
  try {
    nam3 = packNam3(a2r.qmodel, name, level, kConversionSplit);
  } catch (const Nam3Error& e) {
    throw shapeRefusal(e.message());
  }
  Nam3File back = parseNam3(nam3);
  return Nam3Result{std::move(a2r), std::move(nam3), std::move(back.name), back.fileId, level};
}

}  // namespace nam_a2r
