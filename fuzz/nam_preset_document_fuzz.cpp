// Preset documents through the NAM edition's reading of them: whether a document is the
// edition's (`namPresetDocIsNam`) and the model it carries (`namModelOfDoc`). Neither throws for
// anything a file holds; the model reader gives a result without problems, or none with at most
// one problem, and a model it gives reads back the same from its own JSON.
//
// The first byte picks the input's form. Even: the rest is the document's JSON text. Odd: the
// document is built from fields, so that its answer is known: a flags byte (bit 0 an "edition",
// bit 1 that edition "nam", bit 2 a NAM "fw" tag, bit 3 a "namModel" object of the demo, bit 4
// the NAM Boost in block 2, bit 5 a record that is no base64), the slot byte of the model
// object, and the byte that puts block 9's id at 0x0F000000 + byte - 1; the rest is ignored.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/json_nesting.h"
#include "zumbralo/model/nam_backup_section.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/model/preset_document.h"
#include "zumbralo/model/preset_json.h"

using namespace zumbralo;
using Json = nlohmann::ordered_json;

namespace {

void checkModelOf(const Json& document) {
  std::vector<std::string> problems;
  const auto model = namModelOfDoc(document, problems);
  fuzz::require(model ? problems.empty() : problems.size() <= 1, "a model, or none with at most one problem");
  if (!model) return;
  fuzz::require(model->first >= 1 && model->first <= kNamSlots, "a slot 1..20");
  if (!model->second) return;
  fuzz::require(model->second->slot == model->first && model->second->nam3().size() == 8192, "a whole model");
  std::vector<std::string> again;
  const auto back = namModelOfDoc(Json{{"namModel", model->second->toJson()}}, again);
  fuzz::require(back && again.empty() && back->second == model->second, "the written model reads back");
}

void built(fuzz::FuzzInput& in) {
  const int flags = in.byte();
  const int slot = in.byte();
  const int played = in.byte();
  QorPresetRecord record = namEmptyRecord();
  std::vector<std::uint32_t> ids = record.ids();
  ids[9] = 0x0F000000u + static_cast<std::uint32_t>(played) - 1u;
  if ((flags & 16) == 0) ids[2] = NamRecordId::none;
  record = record.copyWith({.ids = ids});
  Json doc = Json::object();
  if (flags & 1) doc["edition"] = (flags & 2) ? "nam" : "qor";
  if (flags & 4) doc["fw"] = "CV-NAM1.0";
  if (flags & 8) doc["namModel"] = Json{{"slot", slot}, {"demo", true}};
  doc["record"] = (flags & 32) ? std::string("not base64!") : base64Of(record.encode());
  const bool namRecord = (flags & 32) == 0 && (flags & 16) != 0 && played >= 1 && played <= kNamSlots;
  const bool want = (flags & 1) ? (flags & 2) != 0 : (flags & 4) || (flags & 8) || namRecord;
  fuzz::require(namPresetDocIsNam(doc) == want, "the edition as the fields say");
  std::vector<std::string> problems;
  const auto model = namModelOfDoc(doc, problems);
  if (flags & 8) {
    const bool good = slot >= 1 && slot <= kNamSlots;
    fuzz::require(good ? model && model->first == slot && !model->second && problems.empty()
                       : !model && problems == std::vector<std::string>{"NAM model: bad slot " + std::to_string(slot)},
                  "the demo's model object by its slot");
  } else {
    fuzz::require(!model && problems.empty(), "no model object, no model");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  if (in.byte() % 2 == 1) {
    built(in);
    return 0;
  }
  Json document;
  try {
    document = parseJsonNested(in.restText());
  } catch (const FormatError&) {
    return 0;
  }
  (void)namPresetDocIsNam(document);
  checkModelOf(document);
  return 0;
}
