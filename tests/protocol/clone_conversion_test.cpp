/*
 * Checks the conversion's cancel token, the texts of its errors and progress, and that the DSP
 * code refuses with the conversion's own state error. The first cancel calls the listeners in the
 * order they were added, and onCancel returns a function that takes its listener out again.
 */
#include "zumbralo/protocol/clone_conversion.h"

#include <gtest/gtest.h>

#include "zumbralo/protocol/clo_dsp/wavenet.h"

namespace zumbralo {
namespace {

TEST(CloCancelToken, CallsEachListenerOnceInOrderAndLateOnesAtOnce) {
  CloCancelToken token;
  std::vector<std::string> calls;
  // Declared before the listener exists, because the listener captures it by reference and calls
  // it while the token is going through its listeners.
  std::function<void()> removeFirst;
  removeFirst = token.onCancel([&] {
    calls.push_back("first");
    removeFirst();  // a listener may take itself out while the others are called
  });
  const std::function<void()> removeGone = token.onCancel([&] { calls.push_back("gone"); });
  token.onCancel([&] { calls.push_back("second"); });
  removeGone();
  EXPECT_FALSE(token.isCancelled());
  token.cancel();
  // The second call has to be without effect: calls would otherwise hold "second" twice.
  token.cancel();
  EXPECT_TRUE(token.isCancelled());
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
  // On a cancelled token the listener runs inside onCancel itself. The remover that comes back
  // must still be callable, though nothing is left to remove.
  const std::function<void()> remover = token.onCancel([&] { calls.push_back("late"); });
  remover();
  EXPECT_EQ(calls.back(), "late");
}

TEST(CloConversionErrors, DisplayTexts) {
  EXPECT_STREQ(CloConversionCancelled().what(), "NAM conversion cancelled");
  EXPECT_EQ(CloConversionTimeout(std::chrono::minutes(30), true).message(),
            "The conversion is taking too long on this computer (over 30 minutes). Try again on a more recent or "
            "more powerful computer.");
  EXPECT_EQ(CloConversionTimeout(std::chrono::minutes(30), false).message(),
            "NAM conversion took longer than 30 min and was stopped.");
  EXPECT_STREQ(CloStateError("x").what(), "Bad state: x");
  EXPECT_EQ((CloConversionProgress{0.425, CloConversionStage::inference}).toString(),
            "CloConversionProgress(42.5 %, inference)");
  EXPECT_EQ((CloConversionProgress{1, CloConversionStage::fit}).toString(), "CloConversionProgress(100.0 %, fit)");
}

TEST(CloConversionErrors, TheDspsRefusalIsTheConversionsStateError) {
  clo_dsp::Work work;
  try {
    (void)clo_dsp::runWavenet(std::vector<double>(4, 0.1), {}, work, 1.0);
    ADD_FAILURE() << "ran without a layer array";
  } catch (const CloStateError& e) {
    EXPECT_EQ(e.message(), "WaveNet has no layer arrays");
  }
}

}  // namespace
}  // namespace zumbralo
