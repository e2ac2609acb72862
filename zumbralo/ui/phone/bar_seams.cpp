/*
 * Passes a theme write on to the function held by a provider.
 */
#include "zumbralo/ui/phone/bar_seams.h"

namespace zumbralo {
namespace {

QCoro::Task<QorOpResult> themeNotWritten(int) {
  co_return QorOpResult{.ok = false, .message = "Theme not changed", .names = std::nullopt, .code = QorOpCode::done};
}

}  // namespace

BarSeams BarSeams::none() { return {.namWriteTheme = themeNotWritten}; }

const StateProvider<BarSeams> barSeamsProvider{"barSeamsProvider", [](Ref&) { return BarSeams::none(); }};

QCoro::Task<QorOpResult> namWriteTheme(ProviderContainer& container, int number) {
  // Copied out, so that the function lives in this coroutine's frame for as long as its task is
  // awaited, even if the provider's value changes.
  const auto write = container.read(barSeamsProvider).namWriteTheme;
  QorOpResult result = co_await write(number);
  co_return result;
}

}  // namespace zumbralo
