// A link the program forwards, through the application's channel handler, the callback test and
// a waiting sign-in window's query reading. Input: the link's text. The handler always answers an
// empty success; the window completes exactly when the text parses as a link of the callback's
// scheme and host, with the query the link carries (every key and value valid UTF-8), and asks
// the program to close its window once.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/platform/web_fetch.h"
#include "zumbralo/t3k/t3k_popup.h"
#include "zumbralo/runtime/task_utils.h"

namespace {

QCoro::Task<void> awaitResult(std::shared_ptr<zumbralo::T3kPopup> popup, std::optional<zumbralo::T3kQuery>* out) {
  *out = co_await popup->result();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  int closes = 0;
  auto popup = std::make_shared<NativeT3kPopup>(t3kDeepLinks(), [&closes] { ++closes; });
  const program::ChannelReply reply = t3kHandleDeepLinkCall("link", QVariant(text));
  fuzz::require(reply.kind == program::ChannelReply::Kind::success && !reply.value.isValid(), "empty success");
  const QUrl link(text, QUrl::TolerantMode);
  const bool callback = link.isValid() && !link.scheme().isEmpty() && isT3kCallbackLink(link);
  fuzz::require(popup->hasResult() == callback, "completes exactly on a callback link");
  // Awaited only once it has come: a wait for a result that never comes is never let go.
  std::optional<T3kQuery> result;
  if (popup->hasResult()) detach(awaitResult(popup, &result), "fuzz popup");
  fuzz::require(result.has_value() == callback, "the result is there to take");
  fuzz::require(closes == (callback ? 1 : 0), "closes once on completion");
  if (result) {
    fuzz::require(*result == t3kCallbackQuery(link), "the link's own query");
    for (const auto& [key, value] : *result) {
      fuzz::require(!key.empty() && decodeStrictUtf8(key) && decodeStrictUtf8(value), "query in valid UTF-8");
    }
  }
  popup->dispose();
  fuzz::require(closes == 1, "closed once in all");
  return 0;
}
