/*
 * Checks that copying text reports whether a clipboard took it, using a fake one placed in the
 * provider container, and that a container without one answers false.
 */
#include "zumbralo/platform/clipboard.h"

#include <gtest/gtest.h>

#include "zumbralo/platform/fake_clipboard.h"

namespace zumbralo {
namespace {

bool copy(ProviderContainer& c, std::string text) {
  std::optional<bool> took;
  detach([](ProviderContainer& c, std::string text, std::optional<bool>& out) -> QCoro::Task<void> {
    out = co_await copyTextToClipboard(c, std::move(text));
  }(c, std::move(text), took));
  // Throws if the coroutine has not finished, so an unfinished copy cannot pass for a refusal.
  return took.value();
}

TEST(CopyTextToClipboard, AnswersWhetherTheClipboardTookTheText) {
  auto clipboard = std::make_shared<FakeClipboard>();
  ProviderContainer c({clipboardProvider.overrideWithValue(clipboard)});
  EXPECT_TRUE(copy(c, "11 2A 01 03"));
  clipboard->setAccepting(false);
  EXPECT_FALSE(copy(c, "refused"));
  // The refused text leaves no trace; only the accepted one is kept.
  EXPECT_EQ(clipboard->texts(), std::vector<std::string>{"11 2A 01 03"});
}

TEST(CopyTextToClipboard, AnswersFalseWithoutAClipboard) {
  ProviderContainer bare;
  EXPECT_FALSE(copy(bare, "text"));
}

}  // namespace
}  // namespace zumbralo
