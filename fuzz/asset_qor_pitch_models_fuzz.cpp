// The "qor_pitch_models" asset: a clear FormatError, or pitch models whose knob frames, select
// frames, displays and starting points can all be made without fault.
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/qor/qor_knob_display.h"
#include "zumbralo/model/qor/qor_pitch_models.h"
#include "zumbralo/protocol/qor_protocol.h"

using namespace zumbralo;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto json =
      fuzz::assetJson(std::string_view(reinterpret_cast<const char*>(data), data ? size : 0), "qor_pitch_models");
  if (!json) return 0;
  QorPitchModels pitch;
  try {
    pitch = QorPitchModels::fromJson(*json);
  } catch (const FormatError&) {
    return 0;
  }
  require(pitch.definitions().size() == pitch.models.models().size(), "a pitch model has no definition");
  for (const auto& m : pitch.models.models()) {
    // A later model with the id of an earlier one is never reached by its id.
    if (pitch.byFxId(m.fxId) != &m) continue;
    const auto select = qorPitchSelectFrame(pitch, 6, m.fxId, true);
    require(select && QorProtocol::appMessageOfFrame(*select), "a pitch model's select frame does not read back");
    for (const auto& p : m.params) {
      for (double v : {p.min.toDouble(), p.max.toDouble(), p.defaultValue.toDouble()}) {
        const auto frame = qorPitchParameterFrame(pitch, 6, m.fxId, p.algId, v, true);
        require(frame.has_value() == (m.param(p.algId) != nullptr), "a pitch knob has no frame");
        require(!frame || QorProtocol::appMessageOfFrame(*frame), "a pitch knob's frame does not read back");
      }
      if (const auto display = qorPitchKnobDisplay(pitch, 6, m.fxId, p.algId)) (void)display->text(p.min.toDouble());
    }
    (void)pitch.startingPointsOf(m.fxId);
  }
  return 0;
}
