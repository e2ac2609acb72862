// The NAM section of a backup file and the model entry of a preset document as a file may hold
// them: the first byte picks the reader (even: the section through NamBackupSection::parse; odd:
// one model object through NamBackupModel::fromJson, bit 1 with `anySlot`), the rest is the JSON
// text. A reader only lists problems, never throws; what it gives comes with no problem, and its
// JSON reads back the same.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/json_nesting.h"
#include "zumbralo/model/nam_backup_section.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  fuzz::FuzzInput in(data, size);
  const int which = in.byte();
  nlohmann::ordered_json value;
  try {
    value = parseJsonNested(in.restText());
  } catch (const FormatError&) {
    return 0;
  }
  std::vector<std::string> problems;
  if (which % 2 == 0) {
    const std::optional<NamBackupSection> section = NamBackupSection::parse(value, problems);
    fuzz::require(!section || problems.empty(), "a section comes without problems");
    if (section) {
      std::vector<std::string> again;
      fuzz::require(NamBackupSection::parse(section->toJson(), again) == section && again.empty(),
                    "the written section reads back");
      for (const NamBackupModel& m : section->models)
        fuzz::require(m.slot >= 2 && m.slot <= kNamSlots && m.nam3().size() == 8192, "a model of slot 2..20");
    }
  } else {
    const bool anySlot = (which & 2) != 0;
    const std::optional<NamBackupModel> model = NamBackupModel::fromJson(value, problems, anySlot);
    fuzz::require(model ? problems.empty() : problems.size() == 1, "a model or its one problem");
    if (model) {
      std::vector<std::string> again;
      fuzz::require(NamBackupModel::fromJson(model->toJson(), again, anySlot) == model && again.empty(),
                    "the written model reads back");
    }
  }
  return 0;
}
