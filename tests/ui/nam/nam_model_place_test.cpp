// The slot dialog of a NAM preset import offscreen, found by its identifiers: the texts, the
// suggested slot, the warnings with every slot full and for a slot in use, the button that reads
// "Replace and load" and stays disabled until a slot is chosen, and the callback's answers.
#include "zumbralo/ui/nam/nam_model_place.h"

#include <gtest/gtest.h>

#include "tests/support/task_outcome.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_dialog.h"
#include "zumbralo/ui/kit/zumb_dropdown.h"

namespace zumbralo {
namespace {

using test::KitWindow;

// Slot numbers run from 1 to 20. With full false, slots 1 to 3 are in use and 4 is suggested; with
// full true all 20 are in use and suggestedSlot keeps its default. Empty slots get a name too, so
// slot 4 carries "M4" yet must be listed as "04 (empty)".
NamPlaceRequest requestOf(bool full) {
  NamPlaceRequest r;
  r.model = NamBackupModel{12, "Plexi", 0x0001ABCD, {}, {}};
  for (int slot = 1; slot <= 20; ++slot) r.names.push_back({slot, full || slot <= 3, "M" + std::to_string(slot)});
  if (!full) r.suggestedSlot = 4;
  return r;
}

class NamPlaceDialogTest : public ::testing::Test {
 protected:
  // The body runs before w is destroyed, so the window goes while the clock and the rest of w
  // still exist.
  ~NamPlaceDialogTest() override { w.window.reset(); }

  // Starts the request on the window's clock and advances by one transition, so the dialog has had
  // time to open. The returned outcome is filled in later, once a click has answered the dialog.
  std::shared_ptr<test_support::Outcome<std::optional<int>>> open(bool full) {
    NamPlace place = namModelPlaceOf(w.content);
    auto out = test_support::start(w.clock, place(requestOf(full)));
    w.advance(DialogLayer::transition);
    return out;
  }
  template <typename T = QWidget>
  T* find(const QString& key) {
    return w.window->findChild<T*>(key);
  }
  std::string text(const QString& key) {
    auto* t = find<KitText>(key);
    return t && t->isVisibleTo(w.window.get()) ? t->text().toStdString() : "<none>";
  }
  // The ASSERT leaves only this helper, not the calling test. The final advance gives the dialog
  // its closing transition before the caller checks the outcome.
  void click(const QString& key) {
    QWidget* control = find(key);
    ASSERT_TRUE(control) << key.toStdString();
    EXPECT_TRUE(test::userClick(control).released) << key.toStdString();
    w.settle();
    w.advance(DialogLayer::transition);
  }

  KitWindow w{{900, 700}};
};

TEST_F(NamPlaceDialogTest, AFreeSlotIsOfferedAndLoadsWithoutAWarning) {
  auto out = open(false);
  EXPECT_EQ(text("nam-place-title"), "Load the preset's NAM model");
  EXPECT_EQ(text("nam-place-text"),
            "This preset plays \"Plexi\" (file id 0001ABCD), which is not on the pedal yet. Choose the slot it goes "
            "into; the preset then plays it from there.");
  auto* slots = find<DropdownBase>("nam-place-slot");
  ASSERT_TRUE(slots);
  // Slot 1 is not offered, so index i stands for slot i + 2: index 2 is slot 04.
  ASSERT_EQ(slots->entries().labels.size(), 19);
  EXPECT_EQ(slots->entries().labels[0].toStdString(), "02 M2 (replace)");
  EXPECT_EQ(slots->entries().labels[2].toStdString(), "04 (empty)");
  EXPECT_EQ(slots->shownLabel().toStdString(), "04 (empty)");
  EXPECT_EQ(text("nam-place-full"), "<none>");
  EXPECT_EQ(text("nam-place-replace"), "<none>");
  EXPECT_EQ(find<ZumbButton>("nam-place-confirm")->params().label.toStdString(), "Load");

  // A slot in use: the warning and the replacing button.
  slots->entries().onPick(1);
  // Index 1 was picked, which is slot 03, one of the three in use.
  w.settle();
  EXPECT_EQ(text("nam-place-replace"),
            "Slot 03 holds \"M3\": it is replaced, and the presets that play it will play \"Plexi\".");
  EXPECT_EQ(find<ZumbButton>("nam-place-confirm")->params().label.toStdString(), "Replace and load");
  click("nam-place-confirm");
  ASSERT_TRUE(out->done);
  // The outer optional says the task delivered a value; the inner one is the chosen slot.
  EXPECT_EQ(out->value, std::optional<std::optional<int>>(3));
}

TEST_F(NamPlaceDialogTest, WithEverySlotFullNothingIsSuggestedAndLoadWaitsForAPick) {
  auto out = open(true);
  EXPECT_EQ(text("nam-place-full"), "Every slot 02\u201320 holds a model: pick one to replace.");
  // This pointer is used again after the pick, so the dialog must update the button in place
  // rather than rebuild it.
  auto* confirm = find<ZumbButton>("nam-place-confirm");
  EXPECT_FALSE(confirm->isEnabled());
  EXPECT_EQ(find<DropdownBase>("nam-place-slot")->entries().selected, std::nullopt);
  find<DropdownBase>("nam-place-slot")->entries().onPick(18);
  w.settle();
  EXPECT_TRUE(confirm->isEnabled());
  EXPECT_EQ(confirm->params().label.toStdString(), "Replace and load");
  EXPECT_EQ(text("nam-place-full"), "Every slot 02\u201320 holds a model: pick one to replace.") << "it stays";
  click("nam-place-confirm");
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->value, std::optional<std::optional<int>>(20));
}

TEST_F(NamPlaceDialogTest, CancelAndAGoneContextAnswerNothing) {
  auto out = open(false);
  click("nam-place-cancel");
  ASSERT_TRUE(out->done);
  // Cancelling still completes with a value, and that value is an empty slot choice.
  ASSERT_TRUE(out->value);
  EXPECT_FALSE(*out->value);

  // The callback is made while its context lives and called after the context is deleted. It must
  // then finish with an empty answer and open no dialog.
  auto* gone = new QWidget(w.content);
  NamPlace place = namModelPlaceOf(gone);
  delete gone;
  auto late = test_support::start(w.clock, place(requestOf(false)));
  w.settle();
  ASSERT_TRUE(late->done);
  ASSERT_TRUE(late->value);
  EXPECT_FALSE(*late->value);
  EXPECT_FALSE(find("nam-place-dialog"));
}

}  // namespace
}  // namespace zumbralo
