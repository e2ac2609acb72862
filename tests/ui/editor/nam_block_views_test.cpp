// The NAM edition's notes under a block and its OUT editor, on a pedal whose state dump holds a
// preset made for another firmware.
#include "zumbralo/ui/editor/nam_block_views.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/state/preset_editor_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/knob_control.h"

namespace zumbralo::state_test {
namespace {

using test::KitWindow;

// A record the normal firmware made: no model in block 9, its tone EQ from the old NAM edition,
// a normal delay and reverb.
fixtures::PresetRecord normalRecord() {
  fixtures::PresetRecord r;
  r.volume = 64;
  r.ids = {27, 0, 0x03000001, 0, 0x0A000001, 0x70000003, 0, 0x0B000002, 0x0C000007, 0x08000001};
  // The position in this list is the block number, 0 to 9, and the ten set bits of the mask 0x3FF
  // cover the same ten blocks.
  r.onMask = 0x3FF;
  return r;
}

class NamBlockViewsTest : public PresetEditorTest {
 protected:
  // The dump has to be in place before the container opens, and the decoded state is refreshed
  // before a view is built on it. A test may call this again with another record: the new window
  // then replaces the old one.
  void openWith(bool fx, const fixtures::PresetRecord& record = normalRecord()) {
    setStateDump(record);
    open({namModeProvider.overrideWithValue(true), namFxProvider.overrideWithValue(fx),
          namIrProvider.overrideWithValue(false)});
    run(refreshDecodedState(*container));
    window = std::make_unique<KitWindow>(QSize{700, 400}, false, "graphite", 0, sharedClock);
  }
  // Parenting to the window's content hands the view to the window, which deletes it unless the
  // test does so first. Settling and then processing events lets pending updates run before the
  // caller reads the view.
  template <typename W>
  W* show(W* view) {
    view->setParent(window->content);
    view->setGeometry(0, 0, 700, 400);
    view->show();
    window->settle();
    QCoreApplication::processEvents();
    return view;
  }
  // Copies the text before deleting the view, so one test can ask about several blocks without the
  // views piling up in the window.
  QString noteUnder(int block) {
    auto* notes = show(new NamBlockNotes(*container, block));
    const QString text = notes->text();
    delete notes;
    return text;
  }
  // Views still in the window go with it here, while the container they were built on still
  // exists.
  void TearDown() override { window.reset(); }

  std::unique_ptr<KitWindow> window;
};

TEST_F(NamBlockViewsTest, ANormalPresetsNotesStandUnderTheBlocksTheEditionPlaysOtherwise) {
  openWith(true);
  // A block without a selected effect counts as 0, so a missing entry fails as a plain mismatch
  // instead of dereferencing nothing.
  EXPECT_EQ(read(currentSelectedEffectsProvider).find(9) ? *read(currentSelectedEffectsProvider).find(9) : 0, 9003);
  EXPECT_TRUE(noteUnder(9).startsWith("This preset was made for the normal Qor")) << noteUnder(9).toStdString();
  EXPECT_EQ(noteUnder(0), "");
  EXPECT_EQ(noteUnder(2), "") << "the foreign drive plays as the boost";
  EXPECT_EQ(noteUnder(5).toStdString(),
            "This preset holds the old NAM Tone EQ: the pedal plays it as Studio EQ, shown here. Save the preset to "
            "keep it that way.");
  EXPECT_EQ(noteUnder(7).toStdString(),
            "This preset holds another delay (normal Qor / stock): the NAM Qor plays it as Tape Echo, Mix / Time / "
            "F.Back kept, shown here. Save the preset to keep it that way.");
  EXPECT_TRUE(noteUnder(8).contains("plays it as Spring, Mix / Decay kept")) << noteUnder(8).toStdString();
}

TEST_F(NamBlockViewsTest, WithoutTheDelayFeatureAndForTheEditionsOwnBlocksThereIsNoNote) {
  // Same record as in the test above. Only the effects override differs, and that alone takes the
  // notes away from blocks 7 and 8.
  openWith(false);
  EXPECT_EQ(noteUnder(7), "");
  EXPECT_EQ(noteUnder(8), "");

  fixtures::PresetRecord own = normalRecord();
  // These four ids replace the ones that brought notes in the first test; blocks 0 and 2 keep
  // theirs, which had no note there either.
  own.ids[7] = 0x0B0000C0;
  own.ids[8] = 0x0C000000;
  own.ids[9] = 0x0F000000;
  own.ids[5] = 0x010000C0;
  openWith(true, own);
  for (int block : {0, 2, 5, 7, 8, 9}) EXPECT_EQ(noteUnder(block), "") << block;
}

TEST_F(NamBlockViewsTest, TheNoteFollowsTheSelectedEffect) {
  openWith(true);
  // This view stays alive through the changes below, so the text has to follow the providers
  // without a rebuild.
  auto* notes = show(new NamBlockNotes(*container, 2));
  EXPECT_EQ(notes->text(), "");
  SelectedEffects selected = read(currentSelectedEffectsProvider);
  // Block 2 had no note with the effect decoded from the dump. Effect 9002 brings the note that
  // block 9 got for 9003.
  selected.set(2, 9002);
  set(currentSelectedEffectsProvider, selected);
  EXPECT_TRUE(notes->text().startsWith("This preset was made for the normal Qor"));
  set(currentPresetDumpProvider, std::optional<std::string>());
  EXPECT_EQ(notes->text(), "") << "no current preset view";
}

TEST_F(NamBlockViewsTest, TheOutKnobEditsThePresetVolume) {
  openWith(true);
  auto* out = show(new NamOutEditor(*container, false, std::nullopt));
  ASSERT_TRUE(out->knob());
  EXPECT_EQ(out->knob()->params().value, 64);
  EXPECT_EQ(out->knob()->params().size, 100);
  EXPECT_EQ(out->knob()->params().label, "Volume");
  EXPECT_TRUE(out->knob()->params().enabled);

  mark();
  // A turn can report fractions while the preset volume is whole: 41.6 is stored as 42. Advancing
  // the clock by a second gives the write time to go out, and it must be a single frame.
  out->knob()->params().onChanged(41.6);
  advance(1s);
  EXPECT_EQ(read(currentPresetStateProvider)->presetVolume, 42);
  EXPECT_EQ(framesSinceMark().size(), 1u) << "the volume write";

  set(presetLoadingProvider, true);
  EXPECT_FALSE(out->knob()->params().enabled) << "disabled while a preset loads";
  set(presetLoadingProvider, false);

  auto* compact = show(new NamOutEditor(*container, true, std::nullopt));
  EXPECT_EQ(compact->knob()->params().size, 80);
  // A given size wins over the compact one: 55, not 80.
  auto* sized = show(new NamOutEditor(*container, true, 55.0));
  EXPECT_EQ(sized->knob()->params().size, 55);
}

TEST_F(NamBlockViewsTest, BeforeTheFirstStateDumpTheOutEditorIsEmpty) {
  openWith(true);
  set(currentPresetStateProvider, std::optional<DecodedPresetState>());
  auto* out = show(new NamOutEditor(*container, false, std::nullopt));
  EXPECT_FALSE(out->knob());
  run(refreshDecodedState(*container));
  ASSERT_TRUE(out->knob()) << "the editor fills when the dump comes";
  EXPECT_EQ(out->knob()->params().value, 64);
}

}  // namespace
}  // namespace zumbralo::state_test
