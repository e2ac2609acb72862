/*
 * Closes the unsaved-changes dialog in each of four ways and checks that only the discard button
 * answers true, while Cancel, the barrier and Esc all answer false.
 */
#include "zumbralo/ui/dialogs/unsaved_changes.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/support/task_outcome.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

TEST(UnsavedChangesDialog, OnlyDiscardAnswersTrue) {
  for (const char* how : {"unsaved-changes-discard", "unsaved-changes-cancel", "barrier", "Esc"}) {
    SCOPED_TRACE(how);
    // Each way gets its own window and clock, so no layer from the round before can be found by
    // mistake.
    test::KitWindow w({800, 600});
    auto answer = test_support::start(w.clock, showUnsavedChangesDialog(w.content));
    w.advance(DialogLayer::transition);
    auto* layer = w.window->findChild<DialogLayer*>("zumb-dialog-layer");
    ASSERT_TRUE(layer);
    EXPECT_EQ(w.window->findChild<KitText*>("unsaved-changes-title")->text(), "Discard unsaved changes?");
    const std::string way = how;
    if (way == "barrier") {
      QTest::mouseClick(layer, Qt::LeftButton, {}, {5, 5});
    } else if (way == "Esc") {
      QTest::keyClick(layer, Qt::Key_Escape);
    } else {
      // For the two buttons the loop's text is also the widget's object name.
      QTest::mouseClick(w.window->findChild<QWidget*>(how), Qt::LeftButton, {}, {8, 8});
    }
    w.advance(DialogLayer::transition);
    // The answer is read only after the closing transition, once the task is done.
    ASSERT_TRUE(answer->done);
    EXPECT_EQ(answer->value, way == "unsaved-changes-discard");
  }
}

}  // namespace
}  // namespace zumbralo
