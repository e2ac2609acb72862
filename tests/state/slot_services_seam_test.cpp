/*
 * Runs the remember and forget calls of the seam in a container without overrides and expects both
 * tasks to have ended, without error, once started.
 */
#include "zumbralo/state/slot_services_seam.h"

#include <gtest/gtest.h>

#include "tests/support/task_outcome.h"

namespace zumbralo {
namespace {

using test_support::start;

TEST(SlotServicesSeam, UntilTheServicesExistNothingIsRemembered) {
  ProviderContainer container;
  for (const auto& ending : {start(t3kRemember(container, T3kPick{}, 1, "A")),
                             start(t3kForgetSlot(container, QorKind::clone, 3))}) {
    EXPECT_TRUE(ending->done);
    EXPECT_EQ(ending->error, "");
  }
}

}  // namespace
}  // namespace zumbralo
