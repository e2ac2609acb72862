// A backup file as any text: QorBackup::parse lists problems and never throws for what it checks;
// a backup it gives comes without problems, and its encoded text parses back to the same backup
// (the notices of the Global EQ slots aside, which are never written).
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/backup/qor_backup_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto [backup, problems] = QorBackup::parse(text);
  fuzz::require(backup ? problems.empty() : !problems.empty(), "a backup or its problems");
  if (!backup) return 0;
  const auto [again, againProblems] = QorBackup::parse(backup->encode());
  fuzz::require(again && againProblems.empty(), "the encoded backup parses");
  QorBackup expected = *backup;
  expected.notices.clear();
  if (expected.namModels) {
    const NamBackupSection& nam = *expected.namModels;
    const std::string state = !nam.skipped.empty() ? "partial" : !nam.models.empty() ? "complete" : "none";
    bool found = false;
    for (auto& [key, value] : expected.sections)
      if (key == "namModels") value = state, found = true;
    if (!found) expected.sections.emplace_back("namModels", state);
  }
  // A time the writer prints to the microsecond reads back to the microsecond.
  fuzz::require(again->created == expected.created, "the creation time reads back");
  expected.created = again->created;
  fuzz::require(*again == expected, "the encoded backup reads back the same");
  return 0;
}
