// A configuration file's text through the merge: never a crash, the API base only a safe one
// without trailing "/", every text valid UTF-8.
#include <cstdint>
#include <string>

#include <QString>

#include "zumbralo/t3k/t3k_config.h"

namespace {
bool validUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdString() == text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const zumbralo::T3kConfig start("", "https://site.example.com/app/t3k_callback.html", "https://api.example.net/api/v1");
  const zumbralo::T3kConfig merged = start.merged(text);
  if (!zumbralo::t3kIsSafeApiBase(merged.apiBase()) || merged.apiBase().ends_with('/') ||
      !validUtf8(merged.clientId()) || !validUtf8(merged.redirectUri()) || !validUtf8(merged.toString())) {
    __builtin_trap();
  }
  (void)merged.api("/tones", {{"q", merged.clientId()}});
  return 0;
}
