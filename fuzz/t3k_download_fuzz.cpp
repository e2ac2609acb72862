// A downloaded model file through the check of both slot kinds: it passes or fails with
// `badFile` only. An IR file passes exactly when it is longer than 44 bytes with "RIFF" and
// "WAVE" in their places.
#include <cstdint>
#include <cstring>

#include <QByteArray>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/t3k/t3k_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const bool wav = size > 44 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
  for (const QorKind kind : {QorKind::ir, QorKind::clone}) {
    bool passed = true;
    try {
      t3kCheckFile(bytes, kind);
    } catch (const T3kException& e) {
      fuzz::require(e.kind() == T3kErrorKind::badFile, "only badFile");
      passed = false;
    }
    if (kind == QorKind::ir) fuzz::require(passed == wav, "the WAV rule");
  }
  return 0;
}
