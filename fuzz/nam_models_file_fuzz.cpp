// The models backup file's reader on any text: it gives models and problems and never throws.
// Every model it gives is a checked 8192-byte NAM3 file in slot 1..20, and a file that gave
// models, written again, reads back the same models without a problem.
#include <cstdint>
#include <string>

#include <QDateTime>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/nam/nam_models_file.h"

using zumbralo::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const NamBackupRead read = namBackupDecode(text);
  for (const NamBackupSlot& model : read.models) {
    require(model.slot >= 1 && model.slot <= 20, "a slot 1..20");
    require(model.nam3.size() == 8192, "a whole NAM3 file");
  }
  if (read.models.empty()) return 0;
  const NamBackupRead again = namBackupDecode(namBackupEncode(read.models, std::nullopt, QDateTime::fromMSecsSinceEpoch(0)));
  require(again.problems.empty() && again.models == read.models, "a written file reads back the same models");
  return 0;
}
