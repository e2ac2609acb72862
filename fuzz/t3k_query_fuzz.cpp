// A link's query text through the splitter and the sign-in reply's check: never a crash, every
// key and value valid UTF-8, and only a reply for the expected state gets through.
#include <cstdint>
#include <string>

#include "zumbralo/platform/web_fetch.h"
#include "zumbralo/t3k/t3k_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const zumbralo::T3kQuery query = zumbralo::t3kQueryOf(text);
  for (const auto& [key, value] : query) {
    if (key.empty() || !zumbralo::decodeStrictUtf8(key) || !zumbralo::decodeStrictUtf8(value)) __builtin_trap();
  }
  try {
    zumbralo::t3kParseCallback(query, std::string("s"));
    if (query.at("state") != "s") __builtin_trap();
  } catch (const zumbralo::T3kException&) {
  }
  return 0;
}
