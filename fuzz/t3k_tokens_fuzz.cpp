// Stored token text through its decoder, and a token reply, read as the client reads a reply,
// through its reader: never a crash, and whatever reads back encodes to the same tokens again.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/t3k/t3k_client.h"
#include "zumbralo/t3k/t3k_tokens.h"

namespace {
void check(bool ok) {
  if (!ok) {
    __builtin_trap();
  }
}
void roundTrips(const zumbralo::T3kTokens& tokens) {
  const auto again = zumbralo::T3kTokens::decode(tokens.encode());
  check(again && again->accessToken() == tokens.accessToken() && again->refreshToken() == tokens.refreshToken() &&
        again->expiry().toMSecsSinceEpoch() == tokens.expiry().toMSecsSinceEpoch());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto stored = zumbralo::T3kTokens::decode(text)) {
    roundTrips(*stored);
  }
  // A reply is read as the client reads it: refused past the nesting bound before it is parsed.
  zumbralo::HttpResponse response;
  response.status = 200;
  response.body = QByteArray::fromStdString(text);
  std::optional<nlohmann::json> reply;
  try {
    reply = zumbralo::t3kReplyJson(response);
  } catch (const zumbralo::T3kException&) {
    return 0;
  }
  try {
    const auto tokens = zumbralo::T3kTokens::fromResponse(reply.value_or(nlohmann::json()),
                                                          QDateTime::fromMSecsSinceEpoch(1'765'000'000'000),
                                                          std::string("prev"));
    check(!tokens.accessToken().empty() && tokens.expiry().isValid());
    roundTrips(tokens);
  } catch (const zumbralo::FormatError&) {
  }
  return 0;
}
